#!/usr/bin/env bash
# Installs what is missing, builds the Linux program and the Windows program (cross-built), and
# runs all their tests: the Linux unit, DOM, UI (Qt offscreen), allocation-failure, end-to-end
# (Xvfb) and fault suites; the Debian package's checks; the README's commands in a clean clone;
# the suites again under ASan/LSan/UBSan; short fuzz runs; and the Windows tests under Wine.
#   bash scripts/test.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)

bash scripts/install-deps.sh

echo "== Linux build and tests"
cmake --preset linux -DVANTO_BUILD_TESTS=ON
cmake --build --preset linux -j "$jobs"
ctest --preset linux -j "$jobs"

echo "== Debian package (cpack): lintian, AppStream, desktop entry, the packaged program end to end"
bash packaging/test-deb.sh build/linux

echo "== The README's commands as a new user types them, in a clean clone: run, user install, launcher"
python3 tests/readme/test_readme_commands.py

echo "== Linux build under AddressSanitizer, LeakSanitizer and UBSan: unit, DOM, UI, alloc suites"
cmake --preset linux-asan
cmake --build --preset linux-asan -j "$jobs"
ctest --preset linux-asan -j "$jobs"

echo "== Fuzz targets (clang, libFuzzer, ASan, UBSan): the seeds, then a fixed number of runs each"
bash scripts/fuzz.sh --ci

echo "== Windows build (MinGW-w64) and tests under Wine"
# A build folder configured for the earlier 64-bit toolchain cannot be configured again in place.
fresh=()
if [ -f build/mingw/CMakeCache.txt ] && ! grep -q 'mingw-w64-i686\.cmake' build/mingw/CMakeCache.txt; then
  fresh=(--fresh)
fi
cmake --preset mingw "${fresh[@]}" -DVANTO_BUILD_TESTS=ON
cmake --build --preset mingw -j "$jobs"
# The Wine tests share one desktop and wineserver (scripts/wine/up.sh); stop them afterwards.
trap 'bash scripts/wine/down.sh || true' EXIT
ctest --preset mingw

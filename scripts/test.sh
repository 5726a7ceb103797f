#!/usr/bin/env bash
# Installs what is missing, builds the Linux program and the Windows program (cross-built), and
# runs all their tests: the Linux unit, DOM, UI (Qt offscreen), allocation-failure, end-to-end
# (Xvfb) and fault suites; the Debian package's checks; the README's commands in a clean clone;
# the suites again under ASan/LSan/UBSan; short fuzz runs; the Windows tests under Wine; and the
# lint (clang-format, clang-tidy).
#   bash scripts/test.sh              every stage, in this order (as CI runs it)
#   bash scripts/test.sh STAGE...     only those, in the order given:
#     fast    the Linux build and its suites that take seconds (ctest label fast)
#     linux   the Linux build and all its tests (fast, e2e, root, slow)
#     deb     the Debian package's checks (needs the linux build)
#     readme  the README's commands in a clean clone
#     asan    the fast suites again under the sanitizers
#     fuzz    short fuzz runs
#     wine    the Windows build and its tests under Wine
#     lint    clang-format and clang-tidy (scripts/lint.sh; needs the linux build)
# TEST_JOBS=N builds and tests N at a time (default: every CPU), on a machine shared with others.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${TEST_JOBS:-$(nproc)}
all=(linux deb readme asan fuzz wine lint)
stages=("$@")
((${#stages[@]})) || stages=("${all[@]}")
for stage in "${stages[@]}"; do
  case " fast ${all[*]} " in
    *" $stage "*) ;;
    *) echo "unknown stage '$stage'; stages: fast ${all[*]}" >&2; exit 2 ;;
  esac
done

bash scripts/install-deps.sh

build_linux() {
  cmake --preset linux -DVANTO_BUILD_TESTS=ON
  cmake --build --preset linux -j "$jobs"
  # Every test carries one of the labels that pick it; one without would run in no loop but the
  # whole one.
  local unlabelled
  unlabelled=$(ctest --test-dir build/linux -N -LE '^(fast|e2e|wine|root|slow)$' |
               sed -n 's/^ *Test *#[0-9]*: //p')
  if [ -n "$unlabelled" ]; then
    echo "tests without a label (fast, e2e, wine, root, slow):" >&2
    echo "$unlabelled" >&2
    return 1
  fi
}

stage_fast() {
  echo "== Linux build, the suites that take seconds"
  build_linux
  ctest --preset linux-fast
}

stage_linux() {
  echo "== Linux build and tests"
  build_linux
  ctest --preset linux -j "$jobs"
}

stage_deb() {
  echo "== Debian package (cpack): lintian, AppStream, desktop entry, the packaged program end to end"
  bash packaging/test-deb.sh build/linux
}

stage_readme() {
  echo "== The README's commands as a new user types them, in a clean clone: run, user install, launcher"
  python3 tests/readme/test_readme_commands.py
}

stage_asan() {
  echo "== Linux build under AddressSanitizer, LeakSanitizer and UBSan: the fast suites"
  cmake --preset linux-asan
  cmake --build --preset linux-asan -j "$jobs"
  ctest --preset linux-asan -j "$jobs"
}

stage_fuzz() {
  echo "== Fuzz targets (clang, libFuzzer, ASan, UBSan): the seeds, then a fixed number of runs each"
  bash scripts/fuzz.sh --ci
}

stage_wine() {
  echo "== Windows build (MinGW-w64) and tests under Wine"
  # A build folder configured for the earlier 64-bit toolchain cannot be configured again in place.
  local fresh=()
  if [ -f build/mingw/CMakeCache.txt ] && ! grep -q 'mingw-w64-i686\.cmake' build/mingw/CMakeCache.txt; then
    fresh=(--fresh)
  fi
  cmake --preset mingw "${fresh[@]}" -DVANTO_BUILD_TESTS=ON
  cmake --build --preset mingw -j "$jobs"
  # The Wine tests share one desktop and wineserver (scripts/wine/up.sh); stop them afterwards.
  trap 'bash scripts/wine/down.sh || true' EXIT
  ctest --preset mingw
}

stage_lint() {
  echo "== Lint: clang-format on every source file, clang-tidy on the Linux build's compile commands"
  [ -f build/linux/compile_commands.json ] || build_linux
  bash scripts/lint.sh
}

for stage in "${stages[@]}"; do
  "stage_$stage"
done

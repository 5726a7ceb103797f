#!/usr/bin/env bash
# The lint of CI: clang-format (the tree's .clang-format) over every C and C++ file that git
# tracks, changing nothing, and clang-tidy (the tree's .clang-tidy) on every source file of the
# Linux build's compile commands but those generated in the build folder (Qt's moc, the icon);
# any finding fails. Debian 12's clang-format and clang-tidy 14: another version formats
# differently, and would fail a tree that this one passes.
#   bash scripts/lint.sh [BUILD_DIR]   default build/linux, configured and built (generated
#                                      headers must exist); LINT_JOBS clang-tidy processes
#                                      (default: the CPUs)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${1:-build/linux}
jobs=${LINT_JOBS:-$(nproc)}

for tool in clang-format clang-tidy; do
  version=$("$tool" --version 2>/dev/null || true)
  if ! grep -q 'version 14\.' <<<"$version"; then
    echo "lint.sh: needs $tool 14 (Debian 12's, scripts/install-deps.sh); found: ${version:-none}" >&2
    exit 2
  fi
done
if [ ! -f "$build/compile_commands.json" ]; then
  echo "lint.sh: no $build/compile_commands.json: configure and build it first" \
    "(cmake --preset linux -DVANTO_BUILD_TESTS=ON && cmake --build --preset linux)" >&2
  exit 2
fi

status=0
mapfile -t sources < <(git ls-files '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
echo "clang-format: ${#sources[@]} files"
clang-format --dry-run --Werror "${sources[@]}" || status=1

mapfile -t units < <(python3 - "$build" <<'PY'
import json, os, sys
build = os.path.realpath(sys.argv[1])
seen = set()
for entry in json.load(open(os.path.join(build, "compile_commands.json"))):
    path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
    if not path.startswith(build + os.sep) and path not in seen:
        seen.add(path)
        print(path)
PY
)
echo "clang-tidy: ${#units[@]} files, $jobs at a time"
# "N warnings generated" counts what the checks that are off found: only findings are shown.
printf '%s\0' "${units[@]}" |
  xargs -0 -n 2 -P "$jobs" clang-tidy -p "$build" --quiet --warnings-as-errors='*' \
    2> >(grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' >&2) || status=1

exit "$status"

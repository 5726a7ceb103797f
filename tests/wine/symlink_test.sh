#!/usr/bin/env bash
# Settings files behind POSIX symbolic links, as a player's Wine prefix may have them, saved by
# the Windows build under Wine (Wine shows such a link as a plain file):
#   - a link to a file: that file is replaced, the link stays;
#   - a loop of links: the save is refused and both links stay;
#   - a link to nothing: the new file takes the link's place.
#   bash symlink_test.sh SAVE_TOOL.exe
set -euo pipefail
tool=$1
run=$(cd "$(dirname "$0")/../../scripts/wine" && pwd)/wine-run.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() {  # description, then a test command
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
save_in() {  # folder; prints the tool's exit status
  (cd "$1" && bash "$run" "$tool" >/dev/null 2>&1; echo $?) || true
}

mkdir -p "$work/link/real"
printf '<Property><Keep>x</Keep></Property>' >"$work/link/real/VantoConfig.xml"
ln -s real/VantoConfig.xml "$work/link/VantoConfig.xml"
status=$(save_in "$work/link")
check "a link to a file: saved" test "$status" = 0
check "a link to a file: the link stays" test -L "$work/link/VantoConfig.xml"
check "a link to a file: its target holds the new settings" \
  grep -q '<Keep>x</Keep>.*<Format>23</Format>' "$work/link/real/VantoConfig.xml"
check "a link to a file: nothing left behind" test "$(find "$work/link" -mindepth 1 | wc -l)" = 3

mkdir -p "$work/loop"
ln -s a "$work/loop/VantoConfig.xml"
ln -s VantoConfig.xml "$work/loop/a"
status=$(save_in "$work/loop")
check "a loop of links: refused" test "$status" = 2
check "a loop of links: both links stay" \
  test "$(readlink "$work/loop/VantoConfig.xml")/$(readlink "$work/loop/a")" = "a/VantoConfig.xml"
check "a loop of links: nothing left behind" test "$(find "$work/loop" -mindepth 1 | wc -l)" = 2

mkdir -p "$work/dangling"
ln -s nowhere.xml "$work/dangling/VantoConfig.xml"
status=$(save_in "$work/dangling")
check "a link to nothing: saved" test "$status" = 0
check "a link to nothing: a file in its place" \
  grep -q '<Format>23</Format>' "$work/dangling/VantoConfig.xml"

exit $((failures > 0))

#!/usr/bin/env bash
# Permission bits under Wine, which stop nothing for root: the save tool runs as the
# unprivileged user nobody, in a Wine prefix of that user's own, on folders and files whose
# owners say who may write:
#   - a folder that takes no new file, with a settings file that nobody may write: saved in
#     place (the same file, new content), nothing left behind;
#   - the same folder with a file that nobody may not write: refused, the file as it was;
#   - a folder that nobody may write, with a file that nobody may not write: refused, although
#     a rename could replace it.
# The user's home, prefix and copy of the tool lie in a private folder in /tmp, made for this
# run and removed after it: the build tree may lie in a folder that only its owner may enter.
# Needs root (to hand out the files); exits 77, "skipped", without it.
#   bash unprivileged_test.sh SAVE_TOOL.exe
set -euo pipefail
tool=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: handing files to another user needs root"
  exit 77
fi
# shellcheck source=../../scripts/wine/env.sh
. "$here/../../scripts/wine/env.sh"
bash "$here/../../scripts/wine/up.sh"  # the desktop, shared with the other tests

user=nobody
home=$(mktemp -d /tmp/vanto-unprivileged-XXXXXX)
work=$(mktemp -d)
as_user() {
  setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups \
    env HOME="$home" WINEPREFIX="$home/prefix" "$@"
}
cleanup() {
  as_user "$WINESERVER" -k >/dev/null 2>&1 || true
  as_user "$WINESERVER" -w >/dev/null 2>&1 || true
  rm -rf "$home" "$work"
}
trap cleanup EXIT
chown "$user:" "$home"
chmod 700 "$home"
chmod 755 "$work"
cp "$tool" "$home/"
tool="$home/$(basename "$tool")"
chown "$user:" "$tool"
if ! as_user env WINEDLLOVERRIDES="$VANTO_WINEBOOT_OVERRIDES" "$WINE" wineboot -i \
  </dev/null >"$home/wineboot.log" 2>&1; then
  cat "$home/wineboot.log" >&2
  exit 1
fi
as_user "$WINESERVER" -w

failures=0
check() {
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
save_in() {  # folder; prints the tool's exit status
  (cd "$1" && as_user "$WINE" "$tool" >/dev/null 2>&1; echo $?) || true
}
original='<Property><Keep>x</Keep></Property>'

# A folder of root's, which takes no new file from nobody; a settings file that nobody owns.
mkdir "$work/in-place"
printf '%s' "$original" >"$work/in-place/VantoConfig.xml"
chown "$user:" "$work/in-place/VantoConfig.xml"
inode=$(stat -c %i "$work/in-place/VantoConfig.xml")
status=$(save_in "$work/in-place")
check "no new file in the folder: saved" test "$status" = 0
check "no new file in the folder: written in place" \
  test "$(stat -c %i "$work/in-place/VantoConfig.xml")" = "$inode"
check "no new file in the folder: the new settings, the rest kept" \
  grep -q '<Keep>x</Keep>.*<Format>23</Format>' "$work/in-place/VantoConfig.xml"
check "no new file in the folder: nothing left behind" \
  test "$(find "$work/in-place" -mindepth 1 | wc -l)" = 1

# The same folder, with a file of root's.
mkdir "$work/refused"
printf '%s' "$original" >"$work/refused/VantoConfig.xml"
status=$(save_in "$work/refused")
check "a file that nobody may not write: refused" test "$status" = 2
check "a file that nobody may not write: as it was" \
  test "$(cat "$work/refused/VantoConfig.xml")" = "$original"

# A folder that nobody owns, with a file of root's: a rename could replace it, and must not.
mkdir "$work/renamable"
chown "$user:" "$work/renamable"
printf '%s' "$original" >"$work/renamable/VantoConfig.xml"
status=$(save_in "$work/renamable")
check "a file in a writable folder that nobody may not write: refused" test "$status" = 2
check "a file in a writable folder that nobody may not write: as it was" \
  test "$(cat "$work/renamable/VantoConfig.xml")" = "$original"
check "a file in a writable folder that nobody may not write: nothing left behind" \
  test "$(find "$work/renamable" -mindepth 1 | wc -l)" = 1

exit $((failures > 0))

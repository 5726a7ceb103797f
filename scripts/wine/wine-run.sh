#!/usr/bin/env bash
# Runs one Windows program under the harness's Wine (see env.sh and up.sh) and returns its exit
# status. The program's output goes to this script's output; a caller's WINEDLLOVERRIDES stays.
#   bash scripts/wine/wine-run.sh PROGRAM.exe [ARGUMENTS...]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if [ $# -lt 1 ]; then
  echo "usage: wine-run.sh PROGRAM.exe [ARGUMENTS...]" >&2
  exit 125
fi
bash "$here/up.sh"
# shellcheck source=env.sh
. "$here/env.sh"
# The program's standard error goes to a file, shown once it has ended. Wine hands its own
# standard error on to the processes it starts for the program, among them the desktop process
# (explorer.exe /desktop) that the first window of a session starts; that one outlives the
# program, and a caller reading a pipe (ctest) would wait for it to end.
errors=$(mktemp "$VANTO_WINE_DIR/stderr.XXXXXX")
status=0
"$WINE" "$@" 2>"$errors" || status=$?
cat "$errors" >&2
rm -f "$errors"
exit "$status"

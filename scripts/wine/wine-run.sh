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
exec "$WINE" "$@"

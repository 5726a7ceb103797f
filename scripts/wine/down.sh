#!/usr/bin/env bash
# Stops what up.sh started for this build: the wineservers of both prefixes (and with it the prefix's programs)
# and the X desktop. The prefix stays for the next run.
#   bash scripts/wine/down.sh
set -euo pipefail
# shellcheck source=env.sh
. "$(dirname "${BASH_SOURCE[0]}")/env.sh"
exec 9>"$VANTO_WINE_DIR/lock"
flock 9
"$WINESERVER" -k 2>/dev/null || true
WINEPREFIX="$VANTO_WINE_DIR/prefix-fresh" "$WINESERVER" -k 2>/dev/null || true
if [ -f "$vanto_desktop_state" ]; then
  # shellcheck disable=SC1090
  . "$vanto_desktop_state"
  kill "$VANTO_OPENBOX_PID" "$VANTO_XVFB_PID" 2>/dev/null || true
  rm -f "$vanto_desktop_state"
fi

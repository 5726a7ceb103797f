# shellcheck shell=bash
# The environment of every Windows test run under Wine. Source it; it sets and exports:
#   VANTO_WINE_DIR  the harness's folder inside a build (prefix, desktop state, logs); default
#                   build/mingw/wine of the tree
#   WINEPREFIX      $VANTO_WINE_DIR/prefix, made by the harness (see up.sh); with
#                   VANTO_WINE_FRESH=1 $VANTO_WINE_DIR/prefix-fresh, made as a player's prefix is
#                   (without the font substitutes), on the same desktop
#   WINEARCH=win32 (the programs are 32-bit, as the game is), WINEDEBUG=-all (or VANTO_WINEDEBUG)
#   LANG / LC_ALL   ja_JP.UTF-8, so that Wine's ANSI code page is 932 (the locale must exist:
#                   scripts/install-deps.sh generates it)
# and DISPLAY, once up.sh has started the harness's X server.
# A caller's WINEDLLOVERRIDES (for instance d3d9=n for the test d3d9.dll) is left as it is.

vanto_wine_scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
vanto_tree=$(cd "$vanto_wine_scripts/../.." && pwd)

: "${VANTO_WINE_DIR:=$vanto_tree/build/mingw/wine}"
mkdir -p "$VANTO_WINE_DIR"
VANTO_WINE_DIR=$(cd "$VANTO_WINE_DIR" && pwd)
export VANTO_WINE_DIR

if [ "${VANTO_WINE_FRESH:-}" = 1 ]; then
  export WINEPREFIX="$VANTO_WINE_DIR/prefix-fresh"
else
  export WINEPREFIX="$VANTO_WINE_DIR/prefix"
fi
export WINEARCH=win32
export WINEDEBUG="${VANTO_WINEDEBUG:--all}"  # VANTO_WINEDEBUG=+relay,... to look inside
export LANG=ja_JP.UTF-8
export LC_ALL=ja_JP.UTF-8
unset LANGUAGE
# The 32-bit loader of Debian's wine32 (what the wine wrapper picks when it is installed), and its
# own wineserver, so that nothing depends on wine64 being there or not.
if [ -z "${WINE:-}" ]; then
  if [ -x /usr/lib/wine/wine ]; then WINE=/usr/lib/wine/wine; else WINE=wine; fi
fi
if [ -z "${WINESERVER:-}" ]; then
  if [ -x /usr/lib/wine/wineserver32 ]; then
    WINESERVER=/usr/lib/wine/wineserver32
  else
    WINESERVER=wineserver
  fi
fi
export WINE WINESERVER

# Marks a complete prefix of this architecture (see up.sh).
# shellcheck disable=SC2034  # used by the scripts that source this one
vanto_prefix_ready=".vanto-ready-$WINEARCH"

# Overrides for making the prefix: no Mono or Gecko installer, so nothing asks to download.
export VANTO_WINEBOOT_OVERRIDES="mscoree,mshtml="

# The harness's X desktop, when up.sh has started it (or VANTO_WINE_DISPLAY names another one).
vanto_desktop_state="$VANTO_WINE_DIR/desktop.env"
if [ -n "${VANTO_WINE_DISPLAY:-}" ]; then
  export DISPLAY="$VANTO_WINE_DISPLAY"
elif [ -f "$vanto_desktop_state" ]; then
  # shellcheck disable=SC1090
  . "$vanto_desktop_state"
  export DISPLAY="${VANTO_DISPLAY:-}"
fi
unset WAYLAND_DISPLAY

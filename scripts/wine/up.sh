#!/usr/bin/env bash
# Brings up what every Windows test run needs, once per build; cheap when it is already up:
#   - an X desktop: Xvfb (-ac, so an unprivileged user may connect too) with openbox (binding no
#     keys) on a free display, unless one of the harness is running or VANTO_WINE_DISPLAY is set;
#   - the Wine prefix $WINEPREFIX (wineboot -i with no Mono/Gecko installer), with a Japanese
#     locale and "ＭＳ Ｐゴシック" resolving to IPAPGothic (not in the fresh prefix, see env.sh);
#   - one persistent wineserver (wineserver -p), so that each run starts fast.
# Safe to call from many tests at once (one lock, which nothing started here may inherit). Logs go to $VANTO_WINE_DIR/*.log.
#   bash scripts/wine/up.sh
set -euo pipefail
# shellcheck source=env.sh
. "$(dirname "${BASH_SOURCE[0]}")/env.sh"

locales=$(locale -a 2>/dev/null || true)
if ! grep -qix 'ja_JP\.utf-\?8' <<<"$locales"; then
  echo "up.sh: the ja_JP.UTF-8 locale is missing (bash scripts/install-deps.sh generates it)" >&2
  exit 1
fi

if [ "$WINE" = wine ] && [ -x /usr/lib/wine/wine64 ] && [ ! -x /usr/lib/wine/wine ]; then
  echo "up.sh: 32-bit Wine is missing (wine32:i386; bash scripts/install-deps.sh installs it)" >&2
  exit 1
fi

exec 9>"$VANTO_WINE_DIR/lock"
flock 9

log="$VANTO_WINE_DIR/harness.log"

# True when display n is served by the Xvfb of that process id: its socket is there and its lock
# file names that process. Another build's harness (or any other X server) may have taken the
# same free number at the same moment; its socket alone proves nothing.
owns_display() {
  local n=$1 pid=$2
  kill -0 "$pid" 2>/dev/null && [ -S "/tmp/.X11-unix/X$n" ] &&
    [ "$(tr -dc 0-9 <"/tmp/.X$n-lock" 2>/dev/null)" = "$pid" ]
}

desktop_alive() {
  [ -f "$vanto_desktop_state" ] || return 1
  # shellcheck disable=SC1090
  . "$vanto_desktop_state"
  owns_display "${VANTO_DISPLAY#:}" "$VANTO_XVFB_PID"
}

free_display() {
  local n
  for n in $(seq 90 399); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
      echo "$n"
      return 0
    fi
  done
  return 1
}

start_desktop() {
  local n xvfb wm
  for _ in 1 2 3 4 5; do
    n=$(free_display) || { echo "up.sh: no free X display" >&2; return 1; }
    # Detached from the caller's terminal and pipes, so that the caller's output ends with it.
    setsid Xvfb ":$n" -screen 0 1280x800x24 -ac -nolisten tcp -noreset </dev/null >>"$log" 2>&1 9>&- &
    xvfb=$!
    for _ in $(seq 100); do
      owns_display "$n" "$xvfb" && break
      kill -0 "$xvfb" 2>/dev/null || break
      sleep 0.05
    done
    if owns_display "$n" "$xvfb"; then
      DISPLAY=":$n" setsid openbox --config-file "$vanto_wine_scripts/openbox-rc.xml" \
        </dev/null >>"$log" 2>&1 9>&- &
      wm=$!
      for _ in $(seq 100); do
        DISPLAY=":$n" xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
        sleep 0.05
      done
      # Written aside and renamed: env.sh reads this file without the lock, and a reader that
      # met it half written would find no display and fail before its program even started.
      printf 'VANTO_DISPLAY=:%s\nVANTO_XVFB_PID=%s\nVANTO_OPENBOX_PID=%s\n' "$n" "$xvfb" "$wm" \
        >"$vanto_desktop_state.new"
      mv -f "$vanto_desktop_state.new" "$vanto_desktop_state"
      export DISPLAY=":$n"
      return 0
    fi
    wait "$xvfb" 2>/dev/null || true  # lost the race for that number: try the next one
  done
  echo "up.sh: Xvfb did not start (see $log)" >&2
  return 1
}

if [ -z "${VANTO_WINE_DISPLAY:-}" ] && ! desktop_alive; then
  start_desktop
fi

# The prefix, made once. A half-made one (an interrupted run), or one of another architecture
# (the 64-bit prefixes of earlier builds), is made again.
if [ ! -f "$WINEPREFIX/$vanto_prefix_ready" ]; then
  "$WINESERVER" -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
  echo "up.sh: making the Wine prefix $WINEPREFIX" >&2
  WINEDLLOVERRIDES="$VANTO_WINEBOOT_OVERRIDES" "$WINE" wineboot -i </dev/null >>"$log" 2>&1 9>&-
  "$WINESERVER" -w
  reg() { "$WINE" reg add "$@" /f </dev/null >>"$log" 2>&1 9>&-; }
  # The dialogs ask for "ＭＳ Ｐゴシック"; IPAPGothic is a face of the same design (and metrics).
  if [ "${VANTO_WINE_FRESH:-}" != 1 ]; then
    fonts='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes'
    reg "$fonts" /v "ＭＳ Ｐゴシック" /t REG_SZ /d IPAPGothic
    reg "$fonts" /v "MS PGothic" /t REG_SZ /d IPAPGothic
  fi
  # No menu entries or file associations of the prefix in the user's desktop.
  reg 'HKCU\Software\Wine\DllOverrides' /v winemenubuilder.exe /t REG_SZ /d ""
  "$WINESERVER" -w
  touch "$WINEPREFIX/$vanto_prefix_ready"
fi

# One wineserver for the prefix, kept until down.sh; a second start (status 2) means it runs.
# A new one starts the session's services here, with this log as their output, not in a test.
if "$WINESERVER" -p </dev/null >>"$log" 2>&1 9>&-; then
  "$WINE" cmd.exe /c exit </dev/null >>"$log" 2>&1 9>&-
fi

#!/usr/bin/env bash
# Installs every Debian package that building, running and testing VantoConfig needs, on a fresh
# machine, without asking. Safe to run again: it installs only what is missing.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config googletest libgtest-dev libgmock-dev libbenchmark-dev
  # the Linux program: Qt 6 Widgets, libxml2, the Vulkan loader and a software Vulkan device
  qt6-base-dev qt6-qpa-plugins libxml2-dev libvulkan-dev libvulkan1 mesa-vulkan-drivers libx11-dev
  fonts-ipafont-gothic fonts-vlgothic
  # end-to-end tests: a real X server, a window manager, keyboard driving, screenshots, setpriv
  xvfb xauth openbox xdotool x11-utils imagemagick util-linux python3
  # the Windows program: the MinGW-w64 cross toolchain and Wine with a Japanese locale
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64 mingw-w64-tools wine wine64 locales
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends \
    "${missing[@]}"
fi

# Wine takes its ANSI code page (932) from a Japanese locale, which must exist.
if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" sed -i 's/^# *\(ja_JP.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^ja_JP.UTF-8 UTF-8' /etc/locale.gen ||
    echo 'ja_JP.UTF-8 UTF-8' | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
  "${sudo_cmd[@]}" locale-gen
fi

#!/usr/bin/env bash
# Installs the Debian packages that building and running the Linux program need, and only those:
# no test tools, no Windows cross toolchain, no Wine, no foreign architecture. Safe to run again:
# it installs only what is missing. --list prints the packages instead, one a line.
#   bash scripts/install-run-deps.sh [--list]
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config
  # the program: Qt 6 Widgets with its X11 and Wayland platform plugins and its translations,
  # libxcb, libxml2, the Vulkan loader and a software Vulkan device (so that a machine without a
  # GPU driver lists one)
  qt6-base-dev qt6-qpa-plugins qt6-wayland qt6-translations-l10n libxcb1-dev libxml2-dev
  libvulkan-dev libvulkan1 mesa-vulkan-drivers
  # the launchers' records that are JSON (Heroic's), read with nlohmann/json
  nlohmann-json3-dev
  # the Japanese Gothic faces the dialogs are drawn in
  fonts-ipafont-gothic fonts-vlgothic
  # the desktop icons larger than 32 px, rendered from their SVG at build time
  librsvg2-bin
)

if [ "${1:-}" = --list ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

. "$(dirname "$0")/lib/apt-install.sh"
apt_install "${packages[@]}"

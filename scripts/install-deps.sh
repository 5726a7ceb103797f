#!/usr/bin/env bash
# Installs every Debian package that building, running and testing VantoConfig needs, on a fresh
# machine, without asking: those of the run command (install-run-deps.sh) and the test tools.
# Safe to run again: it installs only what is missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

mapfile -t packages < <(bash "$here/install-run-deps.sh" --list)
packages+=(
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev libx11-dev
  # end-to-end tests: a real X server, a window manager, keyboard driving, screenshots, setpriv
  xvfb xauth openbox xdotool x11-utils imagemagick util-linux python3
  # the caption's hints under a second window manager
  xfwm4
  # the same on Wayland: weston (headless), a session bus, the buttons pressed through AT-SPI from
  # Debian's Python
  weston dbus-daemon at-spi2-core python3-gi gir1.2-atspi-2.0
  # the adapter list per display and per GPU: Xorg's dummy driver with RandR for two monitors,
  # xrandr to add the second, vulkaninfo to compare the list with the devices
  xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils vulkan-tools
  # the Windows program, 32-bit x86 as the game is: the MinGW-w64 cross toolchain and 32-bit
  # Wine with a Japanese locale; 32-bit Mesa GL, without which Wine's 32-bit Direct3D 9 gives no
  # object
  g++-mingw-w64-i686 binutils-mingw-w64-i686 mingw-w64-tools wine wine32:i386 locales
  libgl1:i386 libglx-mesa0:i386 libgl1-mesa-dri:i386
  # proof: clang with libFuzzer and the sanitizers' runtime, system-call fault injection; the
  # lint (scripts/lint.sh: Debian 12's clang-format and clang-tidy, 14)
  clang libclang-rt-14-dev strace clang-format clang-tidy
  # packages: CPack's dependency lookup, lintian, AppStream and desktop-entry checks, the
  # desktop's own launcher, the zip
  dpkg-dev file lintian appstream desktop-file-utils libglib2.0-bin man-db zip unzip
  # benchmarks: xmllint as the yardstick of a whole-process round trip, and a session bus as a
  # desktop has
  libxml2-utils dbus-daemon
)

. "$here/lib/apt-install.sh"

# The 32-bit Wine and Mesa come from the i386 architecture, which must be known to dpkg first.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  as_root dpkg --add-architecture i386
fi
apt_install "${packages[@]}"

# Wine takes its ANSI code page (932) from a Japanese locale, which must exist.
if ! locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$'; then
  as_root sed -i 's/^# *\(ja_JP.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^ja_JP.UTF-8 UTF-8' /etc/locale.gen ||
    echo 'ja_JP.UTF-8 UTF-8' | as_root tee -a /etc/locale.gen >/dev/null
  as_root locale-gen
fi

#!/usr/bin/env bash
# The Debian package as a player gets it: made with cpack from a Linux build folder, checked by
# lintian (no error), appstreamcli and desktop-file-validate, then unpacked and its program run
# through the end-to-end suite's main cases, the launcher's tests and its menu entry's.
#   bash packaging/test-deb.sh BUILD_FOLDER
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: test-deb.sh BUILD_FOLDER}" && pwd)

(cd "$build" && cpack -G DEB)
version=$(sed -n 's/^project(VantoConfig VERSION \([0-9.]*\) .*/\1/p' "$root/CMakeLists.txt")
deb=$build/vantoconfig_${version}_$(dpkg --print-architecture).deb
[[ -f $deb ]] || { echo "no package $deb" >&2; exit 1; }

echo "== lintian $deb"
lintian --fail-on error --display-info "$deb"

dpkg-deb --field "$deb" Package Version Section Priority Depends Recommends
[[ $(dpkg-deb --field "$deb" Version) == "$version" ]]

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
dpkg-deb -x "$deb" "$tmp"
echo "== appstreamcli and desktop-file-validate"
appstreamcli validate --no-net "$tmp"/usr/share/metainfo/*.metainfo.xml
desktop-file-validate "$tmp"/usr/share/applications/*.desktop
# One menu entry, shown, starting the package's folder chooser; the metainfo launches that one.
entries=("$tmp"/usr/share/applications/*.desktop)
[[ ${#entries[@]} -eq 1 ]] || { echo "not one desktop entry: ${entries[*]}" >&2; exit 1; }
if grep -q '^NoDisplay=' "${entries[0]}"; then echo "the menu entry is hidden" >&2; exit 1; fi
grep -qx 'Exec=VantoConfig-chooser' "${entries[0]}"
[[ -x $tmp/usr/games/VantoConfig-chooser ]]
grep -qF "<launchable type=\"desktop-id\">${entries[0]##*/}</launchable>" \
  "$tmp"/usr/share/metainfo/*.metainfo.xml

# Each icon of its folder's size: 32 px from icon 130 itself, the larger ones from the SVG.
for png in "$tmp"/usr/share/icons/hicolor/*x*/apps/vantoconfig.png; do
  size=${png%/apps/*}
  size=${size##*/}
  file -b "$png" | grep -q "^PNG image data, ${size/x/ x }," || { echo "$png: not $size" >&2; exit 1; }
done
[[ -f $tmp/usr/share/icons/hicolor/scalable/apps/vantoconfig.svg ]]

echo "== the packaged program through the end-to-end main cases and the launcher's tests"
export VANTO_ADAPTER_NAMES=$build/tests/e2e/vanto_adapter_names
(cd "$root/tests/e2e" &&
  VANTO_PROGRAM=$tmp/usr/games/VantoConfig VANTO_ARTIFACTS=$tmp/artifacts python3 -m unittest -v \
    test_linux_program.LinuxProgram.test_ok_without_file_creates_it_with_the_defaults \
    test_linux_program.LinuxProgram.test_changed_format_adapter_and_yuv_reach_the_file \
    test_linux_program.LinuxProgram.test_the_rest_of_a_rich_file_survives)
(cd "$root/packaging/tests" && VANTO_BINDIR=$tmp/usr/games python3 -m unittest -v test_launcher)
echo "== the package's menu entry as a player starts it"
(cd "$root/packaging/tests" && VANTO_PACKAGE_ROOT=$tmp VANTO_ARTIFACTS=$root/artifacts \
  python3 -m unittest -v test_menu_entry)
echo "== $deb passed"

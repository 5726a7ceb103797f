#!/usr/bin/env bash
# The Debian package as a player gets it: made with cpack from a Linux build folder, checked by
# lintian (no error), appstreamcli and desktop-file-validate, then unpacked and its program run
# through the end-to-end suite's main cases and the launcher's tests.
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
grep -qx 'NoDisplay=true' "$tmp"/usr/share/applications/*.desktop

echo "== the packaged program through the end-to-end main cases and the launcher's tests"
export VANTO_ADAPTER_NAMES=$build/tests/e2e/vanto_adapter_names
(cd "$root/tests/e2e" &&
  VANTO_PROGRAM=$tmp/usr/games/VantoConfig VANTO_ARTIFACTS=$tmp/artifacts python3 -m unittest -v \
    test_linux_program.LinuxProgram.test_ok_without_file_creates_it_with_the_defaults \
    test_linux_program.LinuxProgram.test_changed_format_adapter_and_yuv_reach_the_file \
    test_linux_program.LinuxProgram.test_the_rest_of_a_rich_file_survives)
(cd "$root/packaging/tests" && VANTO_BINDIR=$tmp/usr/games python3 -m unittest -v test_launcher)
echo "== $deb passed"

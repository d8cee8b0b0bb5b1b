#!/usr/bin/env bash
# `make package` as the build's cpack step does it, into a throw-away folder: the .deb's name,
# control data (Depends computed from the binaries) and file list; lintian finds no error;
# unpacked with `dpkg -x` into a throw-away root, the analyser measures from there.
# Usage: CheckPackage.sh <build folder> <version> <build's vellacor-analyse>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
build=$1
version=$2
reference_analyser=$3

# cpack installs through the build's install step.
make_temp_dir tmp
keep_install_manifest "$build"

cpack --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log"; fail "cpack"; }
arch=$(dpkg --print-architecture)
deb="$tmp/out/vellacor_${version}_${arch}.deb"
[ -f "$deb" ] || { ls "$tmp/out"; fail "no $(basename "$deb")"; }

echo "== control data"
dpkg-deb --info "$deb"
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = vellacor ] || fail "Package"
[ "$(field Version)" = "$version" ] || fail "Version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture"
[ "$(field Section)" = sound ] || fail "Section"
[ "$(field Priority)" = optional ] || fail "Priority"
[ -n "$(field Maintainer)" ] || fail "Maintainer"
# The design's faces' stand-ins, and a face for Chinese, Japanese and Korean file names,
# which would otherwise show as boxes.
[ "$(field Recommends)" = "fonts-liberation2, fonts-noto-cjk" ] || fail "Recommends: $(field Recommends)"
# Depends as dpkg-shlibdeps computed it from the two binaries: the libraries they link, each
# with its lowest version, and Qt's platform plugins added by hand.
depends=$(field Depends)
depended=$(sed 's/ *([^)]*)//g; s/, */\n/g' <<<"$depends" | LC_ALL=C sort)
for package in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libavformat59 libavcodec59 \
  libavutil57 libswresample4 libopenmpt0 libsdl2-2.0-0 qt6-qpa-plugins; do
  grep -qxF "$package" <<<"$depended" || fail "Depends lacks $package: $depends"
done
# The meter is our own: libebur128 checks it in the tests, and the program does not need it.
grep -qxF libebur128-1 <<<"$depended" && fail "Depends names the tests' libebur128: $depends"
grep -Eq "(^|, )libc6 \(>= [0-9.]+\)" <<<"$depends" || fail "Depends has no computed libc6 version"
grep -q -- "-dev" <<<"$depended" && fail "Depends names a development package: $depends"

echo "== files"
listing=$(dpkg-deb --contents "$deb")
diff -u <(expected_files /usr) \
  <(awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' <<<"$listing" | LC_ALL=C sort) ||
  fail "the package's files differ from expected-files.txt under /usr"
awk '$2 != "root/root" { print; bad = 1 } END { exit bad }' <<<"$listing" ||
  fail "entries not owned by root"

echo "== lintian"
# Warnings fail too: the package has none today, and a new one is better mended than read past.
lintian --fail-on error,warning --display-info "$deb" || fail "lintian reports errors or warnings"

echo "== unpacked with dpkg -x"
dpkg -x "$deb" "$tmp/root"
check_installed_analyser "$tmp/root/usr/bin/vellacor-analyse" "$reference_analyser" \
  "$tmp/root/usr/share/vellacor/Quillamore.wav"
[ "$("$tmp/root/usr/bin/vellacor" --version)" = "vellacor $version" ] ||
  fail "the packaged window's --version"
echo "PASS"

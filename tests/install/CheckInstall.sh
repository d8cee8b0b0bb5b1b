#!/usr/bin/env bash
# `make install DESTDIR=...` as the build's install step does it, into a throw-away root:
# exactly the expected files, sound desktop entry, metainfo, icons and manual pages; the
# installed analyser measures from there; the installed window, started from there, finds
# its Quillamore.wav when the dialog is cancelled; then the uninstall step removes it all.
# Usage: CheckInstall.sh <build folder> <install prefix> <version> <build's vellacor-analyse>
#        <source folder> <artifact folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
build=$1
prefix=$2
version=$3
reference_analyser=$4
source_dir=$5
artifacts=$6

make_temp_dir tmp
keep_install_manifest "$build"

root="$tmp/root"
DESTDIR="$root" cmake --install "$build" >"$tmp/install.log" || { cat "$tmp/install.log"; fail "install"; }
cp "$manifest" "$tmp/manifest.txt"
installed="$root$prefix"

echo "== the files"
diff -u <(expected_files "$prefix") <(files_under "$root") || fail "the installed files differ from expected-files.txt"
# The manifest lists the paths without the staging root; the uninstall step adds it back.
[ "$(LC_ALL=C sort "$tmp/manifest.txt")" = "$(expected_files "$prefix")" ] ||
  fail "the manifest does not list exactly the installed files"
for program in vellacor vellacor-analyse; do
  [ -x "$installed/bin/$program" ] || fail "$program is not executable"
done

echo "== desktop entry, metainfo, icons"
desktop-file-validate "$installed/share/applications/org.vellacor.Vellacor.desktop" ||
  fail "desktop-file-validate"
appstreamcli validate --no-net "$installed/share/metainfo/org.vellacor.Vellacor.metainfo.xml" ||
  fail "appstreamcli validate"
grep -q "<release version=\"$version\"" "$installed/share/metainfo/org.vellacor.Vellacor.metainfo.xml" ||
  fail "the metainfo's releases do not list $version"
[ "$(zcat "$installed/share/doc/vellacor/changelog.gz" | head -n 1 | grep -o '([^)]*)')" = "($version)" ] ||
  fail "the changelog's latest entry is not $version"
for png in "$installed"/share/icons/hicolor/*x*/apps/org.vellacor.Vellacor.png; do
  size=$(basename "$(dirname "$(dirname "$png")")")
  file "$png" | grep -q "PNG image data, ${size%x*} x ${size#*x}," || fail "$png is not a ${size} PNG"
done

echo "== programs and manual pages"
check_help_against_manual "$installed/bin/vellacor" "$installed/share/man/man1/vellacor.1.gz" "$version"
check_help_against_manual "$installed/bin/vellacor-analyse" \
  "$installed/share/man/man1/vellacor-analyse.1.gz" "$version"
check_installed_analyser "$installed/bin/vellacor-analyse" "$reference_analyser" \
  "$installed/share/vellacor/Quillamore.wav"

echo "== the installed window"
"$here/InstalledWindowLoadsDefault.sh" "$installed/bin/vellacor" "$artifacts"

echo "== uninstall"
DESTDIR="$root" cmake -D MANIFEST="$tmp/manifest.txt" -P "$source_dir/packaging/Uninstall.cmake" >"$tmp/uninstall.log" ||
  { cat "$tmp/uninstall.log"; fail "uninstall"; }
left=$(files_under "$root")
[ -z "$left" ] || fail "the uninstall left files: $left"
for folder in share/vellacor share/doc/vellacor; do
  [ ! -e "$installed/$folder" ] || fail "the uninstall left the program's folder $folder"
done
[ -d "$installed/bin" ] || fail "the uninstall removed the shared bin folder"
echo "PASS"

# Shared steps of the install and package checks. Source it after `set -euo pipefail`.
# Starting, stopping and cleaning up (and fail) come from tests/support/processes.sh.
source "$(dirname "${BASH_SOURCE[0]}")/../support/processes.sh"

# The files an install lays out under prefix, as absolute paths, sorted.
expected_files() {
  local prefix=$1
  sed "s|^|$prefix/|" "$(dirname "${BASH_SOURCE[0]}")/expected-files.txt" | LC_ALL=C sort
}

# Every file and link under root, as absolute paths inside it, sorted.
files_under() {
  (cd "$1" && find . \( -type f -o -type l \) | sed 's|^\.||' | LC_ALL=C sort)
}

# The six value lines of vellacor-analyse run on a file (its own path left out, so two copies
# of one file compare equal); fails when the analyser does.
analyser_values() {
  local analyser=$1 file=$2 output
  output=$(LC_ALL=C "$analyser" "$file") || fail "$analyser $file exited with $?"
  grep '^  ' <<<"$output" || true
}

# Checks that an analyser run from an installed tree measures file as the build's analyser
# does, and that none of its libraries is missing.
check_installed_analyser() {
  local installed=$1 reference=$2 file=$3 values
  if ldd "$installed" | grep -q 'not found'; then
    ldd "$installed" >&2
    fail "$installed misses a library"
  fi
  values=$(analyser_values "$installed" "$file")
  # The window's six values, then max momentary, max short-term and PLR.
  [ "$(wc -l <<<"$values")" = 9 ] || fail "the installed analyser printed no nine values: $values"
  [ "$values" = "$(analyser_values "$reference" "$file")" ] ||
    fail "the installed analyser's values differ from the build's"
  # The bundled specifications are found from where the analyser is, as its data folder.
  "$installed" --list-specs | grep -q '^ebu-r128 ' ||
    fail "the installed analyser does not find its specifications"
  echo "the installed analyser measured $file:"
  echo "$values"
}

# Checks that a program's --version names version and that every long option its --help
# lists is described in its manual page.
check_help_against_manual() {
  local program=$1 manual=$2 version=$3 option
  [ "$("$program" --version)" = "$(basename "$program") $version" ] ||
    fail "$program --version does not say $version"
  local warnings
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$manual" 2>&1 >/dev/null) ||
    fail "man cannot render $manual"
  [ -z "$warnings" ] || { echo "$warnings" >&2; fail "$manual renders with warnings"; }
  # The page is read whole first: grep -q at the end of a pipe would stop reading at its
  # first match, and under pipefail zcat's broken pipe would read as a missing option.
  local page
  page=$(zcat "$manual" | sed 's/\\-/-/g')
  for option in $("$program" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    grep -q -- "$option" <<<"$page" ||
      fail "$manual does not describe $option, which $program --help lists"
  done
}

# Installing through the build's install step (cmake --install, cpack) rewrites the build
# folder's install_manifest.txt: keeps the earlier one aside in tmp (the caller's temporary
# folder, made with make_temp_dir and so removed after this puts the manifest back at exit).
keep_install_manifest() {
  local build=$1
  manifest="$build/install_manifest.txt"
  saved=""
  if [ -f "$manifest" ]; then saved="$tmp/saved_manifest.txt"; cp -p "$manifest" "$saved"; fi
  at_exit 'if [ -n "$saved" ]; then cp -p "$saved" "$manifest"; else rm -f "$manifest"; fi'
}

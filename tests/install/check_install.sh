#!/bin/sh
# `cmake --install` into a fresh prefix gives the program and its manual page, and the
# installed program runs.
# Usage: check_install.sh CMAKE BUILD_DIR SOURCE_PAGE
set -eu
cmake=$1 build=$2 source_page=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

fail() { echo "FAIL: $*"; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" >/dev/null
program=$prefix/bin/braxel
page=$prefix/share/man/man1/braxel.1
[ -x "$program" ] || fail "no executable $program"
[ -f "$page" ] || fail "no manual page $page"
cmp -s "$source_page" "$page" || fail "$page differs from $source_page"

version=$("$program" --version </dev/null) || fail "--version exits with status $?"
[ "$version" = "braxel 1.0.0" ] || fail "--version prints '$version'"
# The page's title line names the version the program reports.
grep -q "^\.TH BRAXEL 1 .*\"$version\"" "$page" || fail "the .TH line of $page does not name $version"
echo "installed $program and $page"

#!/bin/sh
# `cmake --install` into a fresh prefix gives the program, its manual page, the copyright file,
# the changelog and the service's unit, user and settings under the prefix, and the installed
# program runs and names the project's version.
# Usage: check_install.sh CMAKE BUILD_DIR SOURCE_DIR VERSION
set -eu
cmake=$1 build=$2 source=$3 expected=$4
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

fail() { echo "FAIL: $*"; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" >/dev/null
program=$prefix/bin/braxel
page=$prefix/share/man/man1/braxel.1
docs=$prefix/share/doc/braxel
[ -x "$program" ] || fail "no executable $program"
[ -f "$page" ] || fail "no manual page $page"
cmp -s "$source/man/braxel.1" "$page" || fail "$page differs from man/braxel.1"
cmp -s "$source/packaging/copyright" "$docs/copyright" || fail "no copyright file in $docs"
head -n 1 "$docs/changelog" | grep -qF "braxel ($expected) " ||
  fail "the changelog's first entry is not for $expected: $(head -n 1 "$docs/changelog")"

# The service's files follow the prefix: the unit starts the program installed beside it.
unit=$prefix/lib/systemd/system/braxel.service
[ -f "$unit" ] || fail "no unit $unit"
grep -q "^ExecStart=.* exec $program serve " "$unit" || fail "the unit does not start $program: $(grep ^ExecStart= "$unit")"
[ -f "$prefix/etc/default/braxel" ] || fail "no $prefix/etc/default/braxel"
[ -f "$prefix/lib/sysusers.d/braxel.conf" ] || fail "no $prefix/lib/sysusers.d/braxel.conf"

version=$("$program" --version </dev/null) || fail "--version exits with status $?"
[ "$version" = "braxel $expected" ] || fail "--version prints '$version'"
# The page's title line names the version the program reports.
grep -q "^\.TH BRAXEL 1 .*\"$version\"" "$page" || fail "the .TH line of $page does not name $version"
echo "installed $program, $page and $docs"

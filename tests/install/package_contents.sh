#!/bin/sh
# The package holds what a Debian user expects: the program stripped, the manual page, the
# copyright file with the licence of LICENSE, a changelog of this version, and the control
# fields that the build was given.
# Usage: package_contents.sh OUT_DIR SOURCE_DIR VERSION MAINTAINER
set -u
out=$1 source=$2 version=$3 maintainer=$4
for tool in dpkg-deb readelf gzip; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$tool not installed; skipped"
    exit 77
  fi
done
set -e
set -- "$out"/braxel_*.deb
deb=$1
[ -f "$deb" ] || { echo "FAIL: no package in $out"; exit 1; }
fail() { echo "FAIL: $*"; exit 1; }

listing=$(dpkg-deb -c "$deb")
printf '%s\n' "$listing"
for file in ./usr/bin/braxel ./usr/share/man/man1/braxel.1.gz ./usr/share/doc/braxel/copyright \
  ./usr/share/doc/braxel/changelog.gz; do
  printf '%s\n' "$listing" | awk -v f="$file" '$NF == f && $2 == "root/root" { found = 1 }
    END { exit !found }' || fail "$file is not in the package, owned by root"
done

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = braxel ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Maintainer)" = "$maintainer" ] || fail "Maintainer is '$(field Maintainer)'"
[ "$(field Section)" = hamradio ] || fail "Section is '$(field Section)'"
[ "$(field Priority)" = optional ] || fail "Priority is '$(field Priority)'"

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
dpkg-deb -x "$deb" "$tree"
docs=$tree/usr/share/doc/braxel

# A native package's changelog: this version first, signed by the maintainer.
gzip -dc "$docs/changelog.gz" >"$tree/changelog"
head -n 1 "$tree/changelog" | grep -qF "braxel ($version) " || fail "changelog begins '$(head -n 1 "$tree/changelog")'"
grep -qF -- " -- $maintainer  " "$tree/changelog" || fail "the changelog is not signed by $maintainer"

# The copyright file is machine-readable and carries the licence text of LICENSE.
head -n 1 "$docs/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' ||
  fail "the copyright file has no DEP-5 Format line"
grep -q '^License: Expat$' "$docs/copyright" || fail "the copyright file names no Expat (MIT) licence"
sed -n '/^Permission is hereby granted/,$p' "$source/LICENSE" >"$tree/licence.want"
sed -n '/^License: Expat$/,$p' "$docs/copyright" | sed -n '/^ Permission is hereby granted/,$p' |
  sed 's/^ //; s/^\.$//' >"$tree/licence.got"
[ -s "$tree/licence.want" ] || fail "LICENSE holds no permission notice"
cmp -s "$tree/licence.want" "$tree/licence.got" ||
  fail "the copyright file's licence text differs from LICENSE: $(diff "$tree/licence.want" "$tree/licence.got")"

# Stripped: no symbol table, no debugging sections.
sections=$(readelf -SW "$tree/usr/bin/braxel")
if printf '%s\n' "$sections" | grep -qE '\.(symtab|debug_[a-z]+) '; then
  fail "usr/bin/braxel is not stripped"
fi
"$tree/usr/bin/braxel" --version </dev/null | grep -qxF "braxel $version" ||
  fail "the packaged program does not print 'braxel $version'"
echo "the package holds the program, its page, copyright and changelog for $version"

#!/bin/sh
# The README's first steps and the package lists agree: the first code block is the two lines
# (the build's packages, a build with a bounded number of jobs, the program started on the
# sample log; the tests' packages and scripts/check), .ci/run runs the second line as the README
# has it, each list names a package once, and every package that the README or a configure
# hint tells the user to install is in a list.
# Usage: readme_packages.sh SOURCE_DIR
set -u
source=$1
fail() { echo "FAIL: $*"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

lines=$(sh "$source/scripts/first-steps" "$source/README.md")
[ "$(printf '%s\n' "$lines" | wc -l)" = 2 ] || fail "the README's first code block is not two lines: $lines"
first=$(printf '%s\n' "$lines" | sed -n 1p)
second=$(printf '%s\n' "$lines" | sed -n 2p)
case $first in
  "scripts/install-packages build && "*" && build/braxel examples/sample.log") ;;
  *) fail "line 1 does not install the build's packages first and start the sample log last: $first" ;;
esac
printf '%s\n' "$first" | grep -qE -- '--build build -j *("\$\(nproc\)"|[0-9]+)( |$)' ||
  fail "line 1 builds without a bound on the jobs: $first"
[ "$second" = "scripts/install-packages test && scripts/check" ] || fail "line 2 is '$second'"

# .ci/run, in a copy of the tree whose README's second line leaves a mark.
mkdir -p "$work/tree/.ci" "$work/tree/scripts"
cp "$source/.ci/run" "$work/tree/.ci/run"
cp "$source/scripts/first-steps" "$work/tree/scripts/first-steps"
printf '# x\n\n```sh\ntrue\necho "$BRAXEL_INSTALL_MISSING" > mark\n```\n\n```sh\nexit 3\n```\n' \
  >"$work/tree/README.md"
bash "$work/tree/.ci/run" </dev/null >"$work/ci.log" 2>&1 || { cat "$work/ci.log"; fail ".ci/run failed"; }
[ "$(cat "$work/tree/mark" 2>/dev/null)" = 1 ] || fail ".ci/run did not run the README's second line"

# The lists.
for list in build test; do
  sed 's/#.*//' "$source/packaging/$list-packages" | tr -s ' \t' '\n\n' | sed '/^$/d'
done | sed 's/?.*//' >"$work/packages"
bad=$(grep -vE '^[a-z0-9][a-z0-9+.-]+$' "$work/packages")
[ -z "$bad" ] || fail "not package names: $bad"
twice=$(sort "$work/packages" | uniq -d)
[ -z "$twice" ] || fail "listed twice: $twice"
[ "$(bash "$source/scripts/install-packages" --list test | sort)" = "$(sort "$work/packages")" ] ||
  fail "install-packages --list test is not the two lists"

# Every package the README names, and every one a configure hint says to install.
{
  grep -oE '`[a-z0-9][a-z0-9+.-]*-(dev|bin|client)`' "$source/README.md" | tr -d '`'
  grep -ohE '\(install [a-z0-9][a-z0-9+.-]+\)' "$source/CMakeLists.txt" \
    "$source/tests/CMakeLists.txt" | sed 's/(install //; s/)//'
} | sort -u >"$work/named"
[ -s "$work/named" ] || fail "found no package named in the README or the configure"
unlisted=$(sort -u "$work/packages" | comm -13 - "$work/named")
[ -z "$unlisted" ] || fail "named but in no list: $unlisted"
echo "the README's two lines, .ci/run and the $(wc -l <"$work/packages") listed packages agree"

#!/bin/sh
# The README's one apt-get line names the packages that .ci/run installs, no more, no fewer.
# Usage: readme_packages.sh SOURCE_DIR
source=$1
list=$(mktemp)
trap 'rm -f "$list"' EXIT
bash "$source/.ci/run" --list | sort >"$list"
got=$(sed -n 's/^apt-get install //p' "$source/README.md" | tr ' ' '\n' | sed '/^$/d' | sort)
[ -n "$got" ] || { echo "FAIL: the README has no 'apt-get install' line"; exit 1; }
if ! printf '%s\n' "$got" | diff "$list" - >/dev/null; then
  echo "FAIL: the README's apt-get line and .ci/run differ (< .ci/run, > README):"
  printf '%s\n' "$got" | diff "$list" -
  exit 1
fi
echo "the README lists the $(wc -l <"$list") packages of .ci/run"

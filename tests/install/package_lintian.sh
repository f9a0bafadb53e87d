#!/bin/sh
# lintian finds no error and no warning in the package.
# Usage: package_lintian.sh OUT_DIR
out=$1
if ! command -v lintian >/dev/null 2>&1; then
  echo "lintian not installed; skipped"
  exit 77
fi
set -- "$out"/braxel_*.deb
[ -f "$1" ] || { echo "FAIL: no package in $out"; exit 1; }
# lintian notes on stderr when it runs as root; only its findings matter.
report=$(lintian --no-tag-display-limit --color never "$1" 2>/dev/null)
status=$?
printf '%s\n' "$report"
if printf '%s\n' "$report" | grep -q '^[EW]: '; then
  echo "FAIL: lintian reports errors or warnings on $1"
  exit 1
fi
if [ "$status" -ne 0 ]; then
  echo "FAIL: lintian exits with status $status"
  exit 1
fi
echo "lintian: no error and no warning on $(basename "$1")"

#!/bin/sh
# The manual page formats without a single warning, by groff (every warning on) or by man (as
# a packager's checks read it).
# Usage: check_man_page.sh groff|man PAGE
tool=$1 page=$2
if ! command -v "$tool" >/dev/null 2>&1; then
  echo "$tool not installed; skipped"
  exit 77
fi
case $tool in
  groff) output=$(groff -man -ww -z "$page" 2>&1) ;;
  man) output=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null) ;;
esac
status=$?
if [ "$status" -ne 0 ]; then
  printf '%s failed on %s (status %s):\n%s\n' "$tool" "$page" "$status" "$output"
  exit 1
fi
if [ -n "$output" ]; then
  printf '%s warns on %s:\n%s\n' "$tool" "$page" "$output"
  exit 1
fi
echo "$tool: no warning on $page"

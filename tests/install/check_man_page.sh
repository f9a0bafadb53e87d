#!/bin/sh
# The manual page formats without a single groff warning.
# Usage: check_man_page.sh PAGE
page=$1
if ! command -v groff >/dev/null 2>&1; then
  echo "groff not installed; skipped"
  exit 77
fi
if ! output=$(groff -man -ww -z "$page" 2>&1); then
  printf 'groff failed on %s:\n%s\n' "$page" "$output"
  exit 1
fi
if [ -n "$output" ]; then
  printf 'groff warns on %s:\n%s\n' "$page" "$output"
  exit 1
fi

#!/bin/sh
# The manual page's .TH date is the day of the page's last change: the author date of the last
# commit that changed it, or today while it has changes not committed yet.
# Usage: man_page_date.sh SOURCE_DIR
source=$1 page=man/braxel.1
if ! command -v git >/dev/null 2>&1 || ! git -C "$source" rev-parse --git-dir >/dev/null 2>&1; then
  echo "no git, or not a clone; skipped"
  exit 77
fi
if [ -n "$(git -C "$source" status --porcelain -- "$page")" ]; then
  changed=$(date +%F)
else
  changed=$(git -C "$source" log -1 --format=%as -- "$page")
fi
dated=$(sed -n 's/^\.TH [^ ]* [^ ]* "\([^"]*\)".*/\1/p' "$source/$page")
[ -n "$changed" ] || { echo "FAIL: no commit changed $page"; exit 1; }
[ "$dated" = "$changed" ] || { echo "FAIL: $page is dated $dated, last changed $changed"; exit 1; }
echo "$page is dated $dated, the day of its last change"

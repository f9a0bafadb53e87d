#!/bin/sh
# The program is built hardened: a position-independent executable, its relocations read-only
# and bound at start, stack canaries, and (in an optimized build) the checked C library calls.
# Usage: hardening.sh PROGRAM OPTIMIZED(0|1)
program=$1 optimized=$2
if ! command -v readelf >/dev/null 2>&1; then
  echo "readelf not installed; skipped"
  exit 77
fi
fail() { echo "FAIL: $*"; exit 1; }
header=$(readelf -hW "$program") || fail "readelf cannot read $program"
dynamic=$(readelf -dW "$program")
segments=$(readelf -lW "$program")
symbols=$(readelf --dyn-syms -W "$program")

printf '%s\n' "$header" | grep -q 'Type: *DYN ' || fail "$program is not position-independent"
printf '%s\n' "$dynamic" | grep -q '(FLAGS_1) *Flags:.* PIE' || fail "$program has no PIE flag"
printf '%s\n' "$dynamic" | grep -q '(FLAGS) *BIND_NOW' || fail "$program has no BIND_NOW"
printf '%s\n' "$dynamic" | grep -q '(FLAGS_1) *Flags:.* NOW' || fail "$program has no NOW flag"
printf '%s\n' "$segments" | grep -q 'GNU_RELRO' || fail "$program has no RELRO segment"
printf '%s\n' "$symbols" | grep -q ' __stack_chk_fail' || fail "$program has no stack canaries"
if [ "$optimized" = 1 ]; then
  printf '%s\n' "$symbols" | grep -qE ' __[a-z_]+_chk(@|$)' || fail "$program calls no checked C library function"
fi
echo "$program: PIE, BIND_NOW, RELRO, stack canaries$([ "$optimized" = 1 ] && echo ', checked calls')"

#!/bin/sh
# Makes the Debian package of the build into OUT_DIR, as `cpack -G DEB` in the build would.
# Usage: package_build.sh CPACK BUILD_DIR OUT_DIR
set -eu
cpack=$1 build=$2 out=$3
rm -rf "$out"
mkdir -p "$out"
if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1; then
  cat "$out/cpack.log"
  echo "FAIL: cpack -G DEB failed"
  exit 1
fi
set -- "$out"/braxel_*.deb
[ -f "$1" ] || { cat "$out/cpack.log"; echo "FAIL: no braxel_*.deb in $out"; exit 1; }
echo "made $1"

#!/bin/sh
# The first command of a newcomer, on a machine with only cmake and g++ (GoogleTest, ISA-L and
# the JSON library left out): the configure says in one line that the tests are left out, and
# the build makes the program, and only the program.
# Usage: first_build.sh CMAKE SOURCE_DIR WORK_DIR CXX VERSION
set -u
cmake=$1 source=$2 work=$3 cxx=$4 version=$5
fail() { echo "FAIL: $*"; exit 1; }
rm -rf "$work"
trap 'rm -rf "$work"' EXIT
"$cmake" -S "$source" -B "$work" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=TRUE \
  -DCMAKE_DISABLE_FIND_PACKAGE_nlohmann_json=TRUE -DBRAXEL_USE_ISAL=OFF >"$work.configure.log" 2>&1 || { cat "$work.configure.log"; rm -f "$work.configure.log"; fail "configure failed"; }
notice=$(grep -c 'GoogleTest not found' "$work.configure.log")
rm -f "$work.configure.log"
[ "$notice" = 1 ] || fail "the configure says $notice times that GoogleTest is missing, not once"
start=$(date +%s)
"$cmake" --build "$work" -j2 >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "the build failed"; }
seconds=$(($(date +%s) - start))
[ -x "$work/braxel" ] || fail "no braxel in $work"
"$work/braxel" --version </dev/null | grep -qxF "braxel $version" || fail "the program does not run"
[ ! -e "$work/tests" ] || fail "the tests were configured without GoogleTest"
built=$(find "$work" -type f -perm -u+x -newer "$work/CMakeCache.txt" ! -name '*.so' ! -name '*.sh' | sed "s|^$work/||" | sort | tr '\n' ' ')
[ "$built" = "braxel " ] || fail "the build made more programs than braxel: $built"
echo "configured without GoogleTest and built braxel alone in ${seconds} s (-j2)"

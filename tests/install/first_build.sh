#!/bin/sh
# A first build on a machine that lacks packages, as the configure finds it:
#   bare       only cmake and g++: no GoogleTest, ISA-L, zlib, libpng or JSON headers. The
#              configure says what the build lacks and that the tests are left out; the build
#              makes the program, and only the program; its usage text offers neither the JSON
#              format nor gzipped logs; cpack refuses to make a package of it.
#   no-png-zlib  GoogleTest there, libpng-dev and zlib1g-dev not: the configure names the tests
#              it leaves out, and the program and the end-to-end tests still build.
#   zlib       zlib there, ISA-L not: the configure says that zlib inflates the gzipped logs,
#              and the usage text offers them.
# Usage: first_build.sh CASE CMAKE CPACK SOURCE_DIR WORK_DIR CXX VERSION
set -u
case=$1 cmake=$2 cpack=$3 source=$4 work=$5 cxx=$6 version=$7
fail() { echo "FAIL ($case): $*"; exit 1; }
rm -rf "$work" "$work.configure.log"
trap 'rm -rf "$work" "$work.configure.log"' EXIT
without() { for p in "$@"; do printf ' -DCMAKE_DISABLE_FIND_PACKAGE_%s=TRUE' "$p"; done; }
case $case in
  bare) flags="$(without GTest nlohmann_json ZLIB PNG) -DBRAXEL_USE_ISAL=OFF" targets=all ;;
  no-png-zlib) flags=$(without ZLIB PNG) targets="braxel braxel_e2e_tests" ;;
  zlib) flags="$(without GTest) -DBRAXEL_USE_ISAL=OFF" targets=braxel ;;
  *) fail "no such case" ;;
esac
# shellcheck disable=SC2086
"$cmake" -S "$source" -B "$work" -DCMAKE_CXX_COMPILER="$cxx" $flags >"$work.configure.log" 2>&1 ||
  { cat "$work.configure.log"; fail "configure failed"; }
configure=$(cat "$work.configure.log")
said() { printf '%s\n' "$configure" | tr '\n' ' ' | grep -qF "$1"; }
said_once() {
  n=$(printf '%s\n' "$configure" | grep -cF "$1")
  [ "$n" = 1 ] || { printf '%s\n' "$configure"; fail "the configure says '$1' $n times, not once"; }
}

start=$(date +%s)
for target in $targets; do
  "$cmake" --build "$work" -j2 --target "$target" >"$work/build.log" 2>&1 ||
    { cat "$work/build.log"; fail "the build of $target failed"; }
done
seconds=$(($(date +%s) - start))
"$work/braxel" --version </dev/null | grep -qxF "braxel $version" || fail "the program does not run"
usage=$("$work/braxel" --help </dev/null) || fail "--help fails"

if [ "$case" = bare ]; then
  said_once "Tests left out: the unit and end-to-end tests (install libgtest-dev)"
  said_once "Gzipped logs: not read"
  said_once "JSON reports: not made"
  said "This build has no gzipped logs, no JSON reports" || fail "the configure does not sum up what the build lacks"
  built=$(find "$work" -type f -perm -u+x -newer "$work/CMakeCache.txt" ! -name '*.so' ! -name '*.sh' |
    sed "s|^$work/||" | sort | tr '\n' ' ')
  [ "$built" = "braxel " ] || fail "the build made more programs than braxel: $built"
  printf '%s\n' "$usage" | grep -q -- '--format FORMAT *text, csv, prom, svg or html ' || fail "the usage's -f line: $(printf '%s\n' "$usage" | grep -- --format)"
  if printf '%s\n' "$usage" | grep -qi 'json\|gzip'; then fail "the usage offers JSON or gzip: $usage"; fi
  if "$cpack" -G DEB --config "$work/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1; then
    fail "cpack made a package of a build without JSON and gzip"
  fi
  grep -q "No Debian package of this build: it has no gzipped logs, no JSON reports" "$work/cpack.log" ||
    { cat "$work/cpack.log"; fail "cpack's refusal does not say why"; }
  [ -z "$(find "$work/package" -name '*.deb' 2>/dev/null)" ] || fail "a .deb was left in $work/package"
  echo "bare: built braxel alone in ${seconds} s (-j2), its usage without JSON and gzip, no package"
elif [ "$case" = zlib ]; then
  said_once "Gzipped logs: read with zlib's inflater"
  if said "This build has"; then fail "the configure says the build lacks something: $configure"; fi
  printf '%s\n' "$usage" | grep -q 'gzipped logs are read' || fail "the usage does not offer gzipped logs"
  echo "zlib: built braxel in ${seconds} s (-j2), its gzipped logs inflated with zlib"
else
  if said "GoogleTest"; then fail "the configure misses GoogleTest: $configure"; fi
  said_once "Tests left out: the report mode's end-to-end tests (install zlib1g-dev)"
  said_once "Tests left out: the SVG report's pictures (install libpng-dev)"
  printf '%s\n' "$usage" | grep -q -- '--format FORMAT *text, csv, json, prom, svg or html ' || fail "the usage's -f line lacks json"
  printf '%s\n' "$usage" | grep -q 'gzipped logs are read' || fail "the usage does not offer gzipped logs"
  [ -x "$work/tests/braxel_e2e_tests" ] || fail "no end-to-end tests built"
  echo "no-png-zlib: built braxel and the end-to-end tests in ${seconds} s (-j2)"
fi

#!/bin/sh
# scripts/install-packages, run against lists of its own with dpkg-query, apt-get, id and sudo
# played by scripts that note their calls: it installs the missing packages alone (apt-get
# update first, -y), runs nothing when none is missing, goes through sudo when not root, and
# without sudo names what is missing and fails.
# Usage: install_packages.sh SOURCE_DIR
set -u
source=$1
fail() { echo "FAIL: $*"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/scripts" "$work/packaging" "$work/bin"
cp "$source/scripts/install-packages" "$work/scripts/"
printf '# the build\ncmake   # the build\nmake\n\ng++ # the compiler\n' >"$work/packaging/build-packages"
printf 'libgtest-dev  # tests\nclang\n' >"$work/packaging/test-packages"
for tool in sed tr grep env dirname cat; do ln -s "$(command -v "$tool")" "$work/bin/$tool"; done
cat >"$work/bin/dpkg-query" <<'EOF'
#!/bin/sh
for last; do :; done
grep -qxF "$last" "$FAKE_INSTALLED" && echo 'install ok installed' || exit 1
EOF
cat >"$work/bin/apt-get" <<'EOF'
#!/bin/sh
echo "apt-get $*" >>"$FAKE_CALLS"
EOF
printf '#!/bin/sh\necho "$FAKE_UID"\n' >"$work/bin/id"
printf '#!/bin/sh\necho sudo >>"$FAKE_CALLS"\nexec "$@"\n' >"$work/sudo"
chmod +x "$work/bin/"* "$work/sudo"

# case | uid | sudo there | installed | arguments | status | calls, ; between them
cases='all there, root|0|no|cmake make g++|build|0|
two missing, root|0|no|make|build|0|apt-get update;apt-get install -y --no-install-recommends cmake g++
the tests take both lists|0|no|cmake make g++ clang|test|0|apt-get update;apt-get install -y --no-install-recommends libgtest-dev
missing, a user with sudo|1000|yes|cmake make|build|0|sudo;apt-get update;sudo;apt-get install -y --no-install-recommends g++
missing, a user without sudo|1000|no|cmake make|build|1|
all there, a user without sudo|1000|no|cmake make g++|build|0|
--missing installs nothing|0|no|make|--missing test|0|'
printf '%s\n' "$cases" | while IFS='|' read -r name uid sudo installed args want calls; do
  printf '%s\n' $installed >"$work/installed"
  : >"$work/calls"
  rm -f "$work/bin/sudo"
  [ "$sudo" = no ] || ln -s "$work/sudo" "$work/bin/sudo"
  # shellcheck disable=SC2086
  PATH=$work/bin FAKE_UID=$uid FAKE_INSTALLED=$work/installed FAKE_CALLS=$work/calls \
    "$(command -v bash)" "$work/scripts/install-packages" $args >"$work/out" 2>&1
  status=$?
  [ "$status" = "$want" ] || { cat "$work/out"; fail "$name: status $status, not $want"; }
  got=$(tr '\n' ';' <"$work/calls" | sed 's/;$//')
  [ "$got" = "$calls" ] || fail "$name: ran '$got', not '$calls'"
  case $name in
    *without\ sudo) [ "$status" = 0 ] || grep -q 'missing g++' "$work/out" ||
      fail "$name: the message does not name g++: $(cat "$work/out")" ;;
    --missing*) [ "$(cat "$work/out")" = "$(printf 'cmake\ng++\nlibgtest-dev\nclang')" ] ||
      fail "$name: printed $(cat "$work/out")" ;;
  esac
done || exit 1
echo "install-packages: installs only what is missing, as root or through sudo"

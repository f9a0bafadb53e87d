#!/bin/sh
# The package's service as systemd and a packager would check it: `systemd-analyze verify`
# finds nothing in braxel.service; its sandboxing keeps `systemd-analyze security` at an exposure
# of 2.0 or less; it runs as the system user braxel, which the package's postinst makes from its
# sysusers.d file (no login shell, a system UID); it is Type=notify exactly when the build tells
# systemd that it is ready; the package enables and starts nothing and keeps /etc/default/braxel as a conffile;
# and the unit's commands, run as systemd would run them, refuse an empty BRAXEL_LOGS with a
# message naming the file and give `braxel serve` each address of BRAXEL_LISTEN as a --listen,
# the store in the state directory and each log as a word of its own.
# Usage: service_unit.sh OUT_DIR HAVE_SYSTEMD (ON or OFF)
set -u
out=$1 have_systemd=$2
for tool in dpkg-deb systemd-analyze systemd-sysusers; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$tool not installed; skipped"
    exit 77
  fi
done
fail() { echo "FAIL: $*"; exit 1; }
set -- "$out"/braxel_*.deb
deb=$1
[ -f "$deb" ] || fail "no package in $out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/tree
dpkg-deb -x "$deb" "$tree"
dpkg-deb -e "$deb" "$work/control"
unit=$tree/usr/lib/systemd/system/braxel.service
[ -f "$unit" ] || fail "no usr/lib/systemd/system/braxel.service in the package"

# verify reads the unit as systemd would, the manual page of Documentation= from the package.
report=$(MANPATH=$tree/usr/share/man systemd-analyze verify "$unit" 2>&1)
status=$?
[ "$status" -eq 0 ] && [ -z "$report" ] || fail "systemd-analyze verify (status $status): $report"
exposure=$(systemd-analyze security --offline=yes --threshold=20 "$unit" 2>&1) ||
  fail "the unit's exposure is above 2.0: $(printf '%s\n' "$exposure" | grep -E '✗|Overall')"

key() { sed -n "s/^$1=//p" "$unit"; }
[ "$(key User)" = braxel ] && [ "$(key Group)" = braxel ] || fail "the service does not run as braxel"
[ "$(key StateDirectory)" = braxel ] || fail "StateDirectory is '$(key StateDirectory)'"
if [ "$have_systemd" = ON ]; then want=notify; else want=simple; fi
[ "$(key Type)" = "$want" ] || fail "Type is '$(key Type)', not $want for a build with libsystemd $have_systemd"

# The user, made in an empty root as the package's postinst makes it: systemd-sysusers with the
# name of the package's sysusers.d file.
grep -q '^ *systemd-sysusers braxel.conf$' "$work/control/postinst" 2>/dev/null ||
  fail "the postinst does not make the user with systemd-sysusers braxel.conf"
mkdir -p "$work/root/etc" "$work/root/usr/lib/sysusers.d"
cp "$tree/usr/lib/sysusers.d/braxel.conf" "$work/root/usr/lib/sysusers.d/"
systemd-sysusers --root="$work/root" braxel.conf >/dev/null 2>&1 ||
  fail "systemd-sysusers refuses the package's sysusers.d file"
entry=$(grep '^braxel:' "$work/root/etc/passwd") || fail "the sysusers.d file makes no user braxel"
uid=$(printf '%s\n' "$entry" | cut -d: -f3) shell=$(printf '%s\n' "$entry" | cut -d: -f7)
[ "$uid" -gt 0 ] && [ "$uid" -lt 1000 ] || fail "braxel's UID $uid is not a system UID"
[ "$shell" = /usr/sbin/nologin ] || fail "braxel's shell is $shell"
grep -q '^braxel:' "$work/root/etc/group" || fail "no group braxel"

# Installed disabled: no link into a target, no maintainer script that enables or starts it.
links=$(find "$tree" -type l)
[ -z "$links" ] || fail "the package holds links: $links"
if grep -E 'systemctl|deb-systemd-helper|deb-systemd-invoke|invoke-rc.d' "$work/control"/*inst "$work/control"/*rm \
  2>/dev/null; then
  fail "a maintainer script enables or starts the service"
fi
grep -qxF /etc/default/braxel "$work/control/conffiles" 2>/dev/null || fail "/etc/default/braxel is no conffile"
[ -f "$tree/etc/default/braxel" ] || fail "no /etc/default/braxel in the package"

# The unit's commands as systemd runs them: its $$ is a dollar sign, the settings come from the
# environment file, and a stand-in program prints the words it is given, one a line.
command_of() {
  sed -n "s/^$1=\/bin\/sh -c '\(.*\)'\$/\1/p" "$unit" | sed 's/\$\$/$/g' |
    sed "s|/usr/bin/braxel|$work/braxel|"
}
pre=$(command_of ExecStartPre) start=$(command_of ExecStart)
[ -n "$pre" ] && [ -n "$start" ] || fail "ExecStartPre and ExecStart are not /bin/sh -c '...'"
printf '#!/bin/sh\nfor word; do printf "%%s\\n" "$word"; done\n' >"$work/braxel"
chmod +x "$work/braxel"
run() {
  # shellcheck disable=SC1090
  (set -a && . "$1" && STATE_DIRECTORY=/var/lib/braxel && export STATE_DIRECTORY &&
    sh -c "$pre" && sh -c "$start") 2>&1
}
said=$(run "$tree/etc/default/braxel") && fail "the service starts with the packaged, empty BRAXEL_LOGS: $said"
printf '%s\n' "$said" | grep -q 'BRAXEL_LOGS.*/etc/default/braxel' ||
  fail "the refusal of an empty BRAXEL_LOGS does not say where to name them: $said"
printf 'BRAXEL_LOGS="/var/lib/mailbox/LOG.0  /var/lib/mailbox/LOG*"\nBRAXEL_LISTEN=\n' >"$work/logs"
words=$(run "$work/logs" | tr '\n' ' ')
[ "$words" = "serve --store /var/lib/braxel/history.db /var/lib/mailbox/LOG.0 /var/lib/mailbox/LOG* " ] ||
  fail "with the logs alone, braxel is given: $words"
printf 'BRAXEL_LOGS=/m/LOG.0\nBRAXEL_LISTEN="0.0.0.0:7473 [::]:9000"\n' >"$work/listen"
words=$(run "$work/listen" | tr '\n' ' ')
[ "$words" = "serve --store /var/lib/braxel/history.db --listen 0.0.0.0:7473 --listen [::]:9000 /m/LOG.0 " ] ||
  fail "with two addresses, braxel is given: $words"
echo "braxel.service verifies clean ($(printf '%s\n' "$exposure" | sed -n 's/.*Overall exposure level for braxel.service: //p')), Type=$want, user braxel UID $uid, installed disabled"

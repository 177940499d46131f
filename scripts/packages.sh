#!/usr/bin/env bash
# The Linux packages, built and tested as a user and an administrator meet them.
#
# - CPack packs build/ (scripts/build.sh; stripped, for /usr) into
#   dist/snakkonet_VERSION_amd64.deb (the program, its desktop entry, icons and
#   AppStream file) and
#   dist/snakkonet-server_VERSION_all.deb (the shared server's systemd unit, its
#   user and data folder); lintian must report no error.
# - `cmake --install` into a temporary folder: the desktop entry, the icons in
#   the hicolor sizes and the AppStream file where desktops look for them,
#   validated by desktop-file-validate and appstreamcli.
# - A clean Debian 12 root, made here by debootstrap with systemd as a server
#   has it: the same packages under an older version install with apt;
#   systemd-analyze verify accepts the unit; the unit is not enabled; its user
#   and /var/lib/snakkonet exist. The unit's own start command, run as the
#   unit's user with its one capability, in private namespaces where
#   chat.snakkonet.dk is 127.0.0.1 and with a test CA's certificate where
#   certbot keeps one, answers snakko-probe's secure WebSocket upgrade at /chat
#   and lets it into #danmark. The administrator enables the unit; the upgrade
#   to the real packages keeps the store, the user and the enablement; a purge
#   leaves no unit, no enablement, no folder and no user behind.
#
#   scripts/packages.sh              # everything (needs root: debootstrap, chroot)
#   scripts/packages.sh --no-chroot  # build, lintian and the installed files only
#
# DEBIAN_MIRROR names the mirror debootstrap fetches from (default
# http://deb.debian.org/debian).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/test-ca.sh

CHROOT=1
[[ ${1:-} == --no-chroot ]] && CHROOT=0
MIRROR=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
HOST=chat.snakkonet.dk
BUILD=$(realpath -m "${BUILD_DIR:-build}")
started=$SECONDS

SNAKKO_PACKAGES=1 scripts/install-deps.sh
say() { printf '== %s\n' "$*"; }

. scripts/checks.sh

WORK=$(mktemp -d /tmp/snakkonet-packages.XXXXXX)
cleanup() { rm -rf "$WORK"; }
trap cleanup EXIT

# ---- the packages ----------------------------------------------------------------
BUILD_DIR=$BUILD scripts/build.sh
VERSION=$("$BUILD/snakkonet" --version | sed -n 's/^Snakkonet //p')
rm -rf "$BUILD/packages"
cpack --config "$BUILD/CPackConfig.cmake" -B "$BUILD/packages" >"$WORK/cpack.log" 2>&1 ||
  { cat "$WORK/cpack.log" >&2; exit 1; }
mkdir -p dist
PROGRAM_DEB=dist/snakkonet_${VERSION}_amd64.deb
SERVER_DEB=dist/snakkonet-server_${VERSION}_all.deb
cp "$BUILD/packages/$(basename "$PROGRAM_DEB")" "$BUILD/packages/$(basename "$SERVER_DEB")" dist/
say "$PROGRAM_DEB, $SERVER_DEB"

say "lintian"
# Running as root is what lintian warns about first; the packages' own tags follow.
lintian --tag-display-limit 0 --fail-on error "$PROGRAM_DEB" "$SERVER_DEB" 2>&1 | grep -v 'root privileges' || true
check "lintian reports no error" lintian --fail-on error "$PROGRAM_DEB" "$SERVER_DEB" >/dev/null 2>&1

# ---- the installed files -----------------------------------------------------------
say "cmake --install"
cmake --install "$BUILD" --prefix "$WORK/install" >/dev/null
share=$WORK/install/share
check "the desktop entry is in share/applications" test -f "$share/applications/snakkonet.desktop"
check "desktop-file-validate accepts it" desktop-file-validate "$share/applications/snakkonet.desktop"
entry() { sed -n "s/^$1=//p" "$share/applications/snakkonet.desktop"; }
check "it names the categories Network;Chat;InstantMessaging;IRCClient" \
  test "$(entry Categories)" = "Network;Chat;InstantMessaging;IRCClient;"
check "it starts snakkonet with the icon snakkonet" test "$(entry Exec) $(entry Icon)" = "snakkonet snakkonet"
for size in 16 24 32 48 64 128 256; do
  icon=$share/icons/hicolor/${size}x$size/apps/snakkonet.png
  check "the ${size} px icon is a ${size} x $size PNG" test "$(identify -format '%wx%h' "$icon" 2>/dev/null)" = "${size}x$size"
done
metainfo=$share/metainfo/dk.snakkonet.snakkonet.metainfo.xml
check "appstreamcli validates the AppStream file" appstreamcli validate --no-net --pedantic "$metainfo"
check "the AppStream file has the release $VERSION" grep -q "<release version=\"$VERSION\"" "$metainfo"

if [[ $CHROOT -eq 0 ]]; then
  [[ $failures -eq 0 ]] || { echo "packages.sh: $failures checks failed" >&2; exit 1; }
  echo "packages.sh: $((SECONDS - started)) s, the chroot skipped"
  exit 0
fi
if [[ $(id -u) -ne 0 ]]; then
  echo "packages.sh: the clean Debian root needs root; skipped" >&2
  exit $((failures > 0))
fi

# ---- a clean Debian 12 root ------------------------------------------------------------
R=$WORK/root
say "debootstrap bookworm (minbase and systemd) from $MIRROR"
debootstrap_started=$SECONDS
debootstrap --variant=minbase --include=systemd bookworm "$R" "$MIRROR" >"$WORK/debootstrap.log" 2>&1 ||
  { tail -n 20 "$WORK/debootstrap.log" >&2; exit 1; }
echo "   debootstrap: $((SECONDS - debootstrap_started)) s"
cp /etc/resolv.conf "$R/etc/resolv.conf"
in_root() { chroot "$R" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive "$@"; }
# The upgrade starts from the same packages under an older version.
OLDER=0.0.1
older_depends=$(dpkg-deb -f "$SERVER_DEB" Depends | sed "s/(= $VERSION)/(= $OLDER)/")
cpack --config "$BUILD/CPackConfig.cmake" -B "$WORK/older" -D CPACK_PACKAGE_VERSION=$OLDER \
  -D "CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS=$older_depends" >"$WORK/cpack-older.log" 2>&1 ||
  { cat "$WORK/cpack-older.log" >&2; exit 1; }
cp "$PROGRAM_DEB" "$SERVER_DEB" "$WORK/older/snakkonet_${OLDER}_amd64.deb" \
  "$WORK/older/snakkonet-server_${OLDER}_all.deb" "$R/tmp/"
apt_install() {  # apt_install VERSION
  in_root apt-get install -y -q --no-install-recommends "/tmp/snakkonet_$1_amd64.deb" \
    "/tmp/snakkonet-server_$1_all.deb" >"$WORK/apt.log" 2>&1 || { tail -n 30 "$WORK/apt.log" >&2; return 1; }
}
installed() { in_root dpkg-query -W -f '${Version}' "$1"; }

say "installing both packages with apt, as version $OLDER"
apt_install $OLDER
check "snakkonet and snakkonet-server $OLDER are installed" \
  test "$(installed snakkonet) $(installed snakkonet-server)" = "$OLDER $OLDER"
UNIT=/usr/lib/systemd/system/snakkonet-shared.service
check "the unit is installed" test -f "$R$UNIT"
check "systemd-analyze verify accepts the unit" in_root systemd-analyze verify snakkonet-shared.service
check "the unit is not enabled" test ! -e "$R/etc/systemd/system/multi-user.target.wants/snakkonet-shared.service"
system_user() { [[ $(in_root getent passwd snakkonet | cut -d: -f7) == /usr/sbin/nologin ]]; }
check "the system user snakkonet exists, without a login shell" system_user
check "/var/lib/snakkonet belongs to it" test "$(in_root stat -c %U:%G:%a /var/lib/snakkonet)" = "snakkonet:snakkonet:750"

# The unit's start command as it stands, as its user, with the capability and
# the limits the unit gives it.
exec_start=$(sed -n 's/^ExecStart=//p' "$R$UNIT")
unit_user=$(sed -n 's/^User=//p' "$R$UNIT")
check "the unit runs snakkonet --shared-server as snakkonet" \
  test "${exec_start%% *} ${unit_user}" = "/usr/bin/snakkonet snakkonet"

# A certificate where certbot keeps it, readable by the server's group (README).
make_test_ca "$WORK" "Snakkonet package CA" "$HOST"
live=$R/etc/letsencrypt/live/$HOST
mkdir -p "$live"
cp "$WORK/key.pem" "$live/privkey.pem"
cp "$WORK/fullchain.pem" "$live/fullchain.pem"
in_root chgrp snakkonet /etc/letsencrypt/live "/etc/letsencrypt/live/$HOST/privkey.pem"
chmod 0750 "$R/etc/letsencrypt/live"
chmod 0640 "$live/privkey.pem"

say "the unit's start command, as $unit_user"
export R WORK HOST exec_start unit_user PROBE="$BUILD/snakko-probe"
status=0
unshare -n -m --propagation private bash -c '
  set -u
  ip link set lo up
  mount -t proc proc "$R/proc"
  printf "127.0.0.1 localhost %s\n" "$HOST" >"$WORK/hosts"
  mount --bind "$WORK/hosts" /etc/hosts
  wait_for() { for _ in $(seq 150); do grep -qF -- "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done; return 1; }
  # shellcheck disable=SC2086
  (umask 0077; exec chroot "$R" setpriv --reuid="$unit_user" --regid="$unit_user" --init-groups --no-new-privs \
    --inh-caps=+net_bind_service --ambient-caps=+net_bind_service --bounding-set=-all,+net_bind_service \
    $exec_start) 2>"$WORK/server.log" &
  server=$!
  wait_for "$WORK/server.log" "Shared server listening on" || { echo "the server did not start:"; cat "$WORK/server.log"; kill $server; exit 1; }
  mkfifo "$WORK/probe.in"
  SSL_CERT_FILE="$WORK/ca.pem" SSL_CERT_DIR="$WORK/no-certs" SNAKKO_DATA="$WORK/profile" \
    "$PROBE" --nick anna shared <"$WORK/probe.in" >"$WORK/probe.log" 2>&1 &
  probe=$!
  exec 4>"$WORK/probe.in"
  status=0
  if wait_for "$WORK/probe.log" " 001 anna "; then
    echo "JOIN #danmark" >&4
    wait_for "$WORK/probe.log" "366 anna #danmark" || status=2
  else
    status=1
  fi
  exec 4>&-
  kill $probe 2>/dev/null; wait $probe 2>/dev/null
  kill -TERM $server; wait $server || status=3
  umount "$R/proc"
  exit $status' || status=$?
check "the server answers the secure WebSocket upgrade at wss://$HOST/chat" test "$status" -ne 1
check "the probe joins #danmark there" test "$status" -ne 2
check "SIGTERM ends the server with status 0" test "$status" -ne 3
if [[ $status -ne 0 ]]; then
  echo "   the server's log:" >&2
  sed 's/^/     /' "$WORK/server.log" >&2
  echo "   the probe's log:" >&2
  sed 's/^/     /' "$WORK/probe.log" >&2 || true
fi
check "the store is in /var/lib/snakkonet, the server's own" \
  test "$(in_root stat -c %U /var/lib/snakkonet/snakko.sqlite 2>/dev/null)" = snakkonet

say "enabling the unit, then upgrading to $VERSION"
WANTS=$R/etc/systemd/system/multi-user.target.wants/snakkonet-shared.service
in_root systemctl enable snakkonet-shared.service >/dev/null 2>&1
check "systemctl enable links the unit" test -L "$WANTS"
apt_install "$VERSION"
check "snakkonet and snakkonet-server $VERSION are installed" \
  test "$(installed snakkonet) $(installed snakkonet-server)" = "$VERSION $VERSION"
check "the installed program is $VERSION" test "$(in_root snakkonet --version)" = "Snakkonet $VERSION"
check "the store stays" test "$(in_root stat -c %U /var/lib/snakkonet/snakko.sqlite 2>/dev/null)" = snakkonet
check "the user stays" system_user
check "the unit stays enabled" test -L "$WANTS"

say "purging both packages"
in_root apt-get purge -y -q snakkonet-server snakkonet >"$WORK/purge.log" 2>&1 || { tail -n 30 "$WORK/purge.log" >&2; exit 1; }
check "no unit is left" test ! -e "$R$UNIT"
check "no link to it is left" test -z "$(find "$R/etc/systemd" -name 'snakkonet*')"
check "no state of deb-systemd-helper is left" test -z "$(find "$R/var/lib/systemd" -name '*snakkonet*')"
check "no data folder is left" test ! -e "$R/var/lib/snakkonet"
check "no user or group is left" test -z "$(grep -h '^snakkonet:' "$R"/etc/{passwd,group,shadow,gshadow} || true)"
check "no program is left" test ! -e "$R/usr/bin/snakkonet"

if [[ $failures -gt 0 ]]; then
  echo "packages.sh: $failures checks failed" >&2
  exit 1
fi
echo "packages.sh: every check passed in $((SECONDS - started)) s"

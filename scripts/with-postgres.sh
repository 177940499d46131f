#!/usr/bin/env bash
# scripts/with-postgres.sh COMMAND...: runs COMMAND beside a PostgreSQL server
# of its own (Debian's postgresql 15) in a temporary folder, on a free loopback
# port, and stops it afterwards. COMMAND finds it in SNAKKO_TEST_POSTGRES
# (postgresql://snakko@127.0.0.1:PORT/postgres, trusted without a password).
# PostgreSQL refuses to run as root: under root the server runs as `nobody`.
set -euo pipefail
[[ $# -gt 0 ]] || { echo "usage: $0 COMMAND..." >&2; exit 2; }

BIN=$(pg_config --bindir 2>/dev/null || true)
[[ -x "$BIN/initdb" ]] || BIN=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
if [[ ! -x "$BIN/initdb" || ! -x "$BIN/pg_ctl" ]]; then
  echo "with-postgres: no PostgreSQL server binaries (scripts/install-deps.sh installs postgresql)" >&2
  exit 1
fi

AS=()
if [[ $(id -u) -eq 0 ]]; then
  AS=(runuser -u nobody --)
fi
DIR=$(mktemp -d /tmp/snakko-pg.XXXXXX)
chmod 0755 "$DIR"
[[ ${#AS[@]} -eq 0 ]] || chown nobody:nogroup "$DIR"
cleanup() {
  "${AS[@]}" "$BIN/pg_ctl" -D "$DIR/data" -m immediate -w stop >/dev/null 2>&1 || true
  rm -rf "$DIR"
}
trap cleanup EXIT

"${AS[@]}" "$BIN/initdb" -D "$DIR/data" -U snakko --auth=trust --encoding=UTF8 --locale=C >"$DIR/initdb.log" 2>&1 ||
  { cat "$DIR/initdb.log" >&2; exit 1; }

# A port nobody else on the machine uses; a start that loses a race for it
# tries the next. The settings go into the server's own file, so that a test
# may stop and start it again as it is.
started=0
for try in $(seq 1 20); do
  PORT=$((20000 + RANDOM % 12000))  # below the ephemeral ports (32768 up)
  cat >>"$DIR/data/postgresql.conf" <<CONF
listen_addresses = '127.0.0.1'
port = $PORT
unix_socket_directories = '$DIR'
fsync = off
max_connections = 200
CONF
  if "${AS[@]}" "$BIN/pg_ctl" -D "$DIR/data" -l "$DIR/server.log" -w -t 30 start >/dev/null 2>&1; then
    started=1
    break
  fi
done
if [[ $started -ne 1 ]]; then
  echo "with-postgres: the server did not start:" >&2
  cat "$DIR/server.log" >&2 || true
  exit 1
fi

export SNAKKO_TEST_POSTGRES="postgresql://snakko@127.0.0.1:$PORT/postgres"
export SNAKKO_TEST_POSTGRES_BIN="$BIN"
export SNAKKO_TEST_POSTGRES_DIR="$DIR"
status=0
"$@" || status=$?
exit $status

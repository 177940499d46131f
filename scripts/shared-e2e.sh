#!/usr/bin/env bash
# The real programs on the shared server as users start them: the window
# without --local reaches wss://chat.snakkonet.dk/chat (the build's host, the
# standard port 443), and snakko-probe with its built-in address. The script
# runs itself in private network and mount namespaces, where that name is
# bound to 127.0.0.1 by a hosts file of its own, the shared server listens on
# 127.0.0.1:443 with a certificate from a CA made here, and SSL_CERT_FILE
# names that CA. Needs root (the namespaces) and build/ (scripts/build.sh).
#
#   scripts/shared-e2e.sh [OUT_DIR]     (pictures in build/shared-e2e)
#
# What it checks: the window lands in #danmark and talks with the probe "luna"
# both ways; it creates an account in its account dialog; after the window
# has closed, a second probe logs in to that account; SIGTERM ends the server
# with status 0 and the window's client is told why.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/test-ca.sh

OUT=$(realpath -m "${1:-build/shared-e2e}")
BUILD=${BUILD_DIR:-build}
HOST=chat.snakkonet.dk

if [[ "${SNAKKO_E2E_INSIDE:-0}" != 1 ]]; then
  if [[ $(id -u) -ne 0 ]] || ! unshare -n -m true 2>/dev/null; then
    echo "shared-e2e: needs root and unshare for its namespaces; skipped" >&2
    exit 0
  fi
  SNAKKO_E2E_INSIDE=1 exec unshare -n -m --propagation private "$0" "$@"
fi

for tool in Xvfb xdotool import openssl ip; do
  command -v "$tool" >/dev/null || { echo "shared-e2e: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
EXE=$(realpath "$BUILD/snakkonet")
PROBE=$(realpath "$BUILD/snakko-probe")
mkdir -p "$OUT"
rm -f "$OUT"/*.png

WORK=$(mktemp -d)
PIDS=()
FAILURES=0
cleanup() {
  exec 4>&- 6>&- 2>/dev/null || true
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  FAILURES=$((FAILURES + 1))
}
wait_for() {  # wait_for COMMAND...: up to 15 s
  for _ in $(seq 150); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "shared-e2e: gave up waiting for: $*" >&2
  return 1
}
expect_line() {  # expect_line FILE TEXT: the file gets a line holding TEXT
  wait_for grep -qF -- "$2" "$1" || fail "$(basename "$1") has no line with: $2"
}

# --- the machine as the client sees it -------------------------------------------
ip link set lo up
printf '127.0.0.1 localhost %s\n::1 localhost\n' "$HOST" >"$WORK/hosts"
mount --bind "$WORK/hosts" /etc/hosts

make_test_ca "$WORK" "Snakkonet E2E CA" "$HOST"
# The machine sets these for every process; the clients here trust the test CA.
export SSL_CERT_FILE="$WORK/ca.pem" SSL_CERT_DIR="$WORK/no-certs"

"$EXE" --shared-server --cert "$WORK/fullchain.pem" --key "$WORK/key.pem" --data "$WORK/server" \
  2>"$WORK/server.log" &
SERVER_PID=$!
PIDS+=("$SERVER_PID")
wait_for grep -q "Shared server listening on" "$WORK/server.log"

# --- luna, a second user on the built-in address ------------------------------------
mkfifo "$WORK/luna.in"
"$PROBE" --nick luna shared <"$WORK/luna.in" >"$WORK/luna.log" 2>&1 &
PIDS+=("$!")
exec 4>"$WORK/luna.in"
luna() { echo "$*" >&4; }
expect_line "$WORK/luna.log" " 001 luna "
luna "JOIN #danmark"
expect_line "$WORK/luna.log" "366 luna #danmark"

# --- the window -------------------------------------------------------------------------
mkfifo "$WORK/display"
Xvfb -displayfd 5 -screen 0 1210x760x24 -nolisten tcp -noreset 5>"$WORK/display" 2>"$WORK/xvfb.log" &
PIDS+=("$!")
read -r number <"$WORK/display"
export DISPLAY=":$number"
SNAKKO_DATA="$WORK/profile" "$EXE" 2>"$WORK/window.log" &
WINDOW_PID=$!
PIDS+=("$WINDOW_PID")
wait_for xdotool search --name '^Snakkonet$'
WID=$(xdotool search --name '^Snakkonet$' | head -1)
sleep 1
key() { xdotool key "$@"; sleep 0.5; }
type_line() { xdotool type --delay 15 "$1"; key Return; }
click() { xdotool mousemove --sync "$1" "$2" click 1; sleep 0.5; }
capture() { sleep 0.5; import -window "$WID" "$OUT/$1.png"; echo "  $OUT/$1.png"; }

type_line "anna"
expect_line "$WORK/luna.log" ":anna!user@local JOIN :#danmark"
luna "PRIVMSG #danmark :Hej anna, velkommen på den fælles server!"
sleep 1
type_line "Hej luna, det virker herfra."
expect_line "$WORK/luna.log" ":anna!user@local PRIVMSG #danmark :Hej luna, det virker herfra."
capture shared_danmark

# The top bar's "Log ind" opens the account dialog with the nick in its name
# field; "Opret konto" creates the account.
click 1157 25
click 547 341
click 605 447
type_line "hemmeligt-ord"
sleep 1
luna "WHOIS anna"
expect_line "$WORK/luna.log" " 311 luna anna user local * :Registreret"
capture shared_registered

kill "$WINDOW_PID"
wait "$WINDOW_PID" 2>/dev/null || true
expect_line "$WORK/luna.log" ":anna!user@local QUIT :Offline"
[[ -s "$WORK/window.log" ]] && { fail "the window wrote to standard error:"; cat "$WORK/window.log" >&2; }

# --- a second program logs in to the account ----------------------------------------
mkfifo "$WORK/mads.in"
"$PROBE" --nick mads shared <"$WORK/mads.in" >"$WORK/mads.log" 2>&1 &
PIDS+=("$!")
exec 6>"$WORK/mads.in"
expect_line "$WORK/mads.log" " 001 mads "
echo "SNAKKO LOGIN anna :hemmeligt-ord" >&6
expect_line "$WORK/mads.log" ":Snakkonet 900 anna anna :Logget ind som anna."

# --- the server stops -----------------------------------------------------------------
kill -TERM "$SERVER_PID"
status=0
wait "$SERVER_PID" || status=$?
((status == 0)) || fail "the server ended with status $status"
expect_line "$WORK/luna.log" "ERROR :Serveren lukker ned. Prøv igen om lidt."
grep -q "Stopping (SIGTERM)" "$WORK/server.log" || fail "the server did not log its stop"

if ((FAILURES)); then
  echo "shared-e2e: $FAILURES check(s) failed; the server's log:" >&2
  cat "$WORK/server.log" >&2
  exit 1
fi
echo "shared-e2e: the window and the probes on wss://$HOST/chat: all checks passed"

#!/usr/bin/env bash
# nodes.sh BUILD_DIR: three shared-server nodes on one PostgreSQL store behind
# HAProxy (the configuration in deploy/, its addresses made local), every part
# on its own loopback port in a temporary folder and stopped at the end. Run
# under scripts/with-postgres.sh, whose server this test stops and starts.
#
# It checks: two users through HAProxy chat in #danmark; 20 clients
# registering one account name on the three nodes at once make one account;
# a node killed with SIGKILL mid-conversation: its users are back through
# HAProxy within seconds and chat again; PostgreSQL stopped: an account step
# says to try again later while chat goes on, and once it is started again the
# accounts made before every fault still log in.
set -euo pipefail
BUILD=$(realpath "$1")
ROOT=$(realpath "$(dirname "$0")/../..")
EXE=${SNAKKONET_EXE:-$BUILD/snakkonet}
PROBE=$BUILD/snakko-probe
command -v haproxy >/dev/null 2>&1 || PATH="$PATH:/usr/sbin"
: "${SNAKKO_TEST_POSTGRES:?run under scripts/with-postgres.sh}"

DIR=$(mktemp -d /tmp/snakko-nodes.XXXXXX)
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [[ -n "${KEEP:-}" ]] || rm -rf "$DIR"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*" >&2
  for f in "$DIR"/*.log; do echo "--- $f" >&2; tail -n 20 "$f" >&2; done
  exit 1
}

# One certificate, its own CA, for the public side and the nodes alike.
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost \
  -addext "subjectAltName=DNS:localhost,DNS:chat.snakkonet.dk" \
  -keyout "$DIR/key.pem" -out "$DIR/cert.pem" 2>/dev/null
cat "$DIR/cert.pem" "$DIR/key.pem" >"$DIR/site.pem"
export SSL_CERT_FILE="$DIR/cert.pem" SSL_CERT_DIR="$DIR/no-certs"

# Below the ports that with-postgres.sh picks and the ephemeral ones (32768 up).
BASE=$((10000 + RANDOM % 9000))
FRONT=$BASE
NODE_PORTS=($((BASE + 1)) $((BASE + 2)) $((BASE + 3)))
NODE_PIDS=()

start_node() {  # index
  local i=$1
  "$EXE" --shared-server --listen "127.0.0.1:${NODE_PORTS[$i]}" --cert "$DIR/cert.pem" --key "$DIR/key.pem" \
    --store "$SNAKKO_TEST_POSTGRES" --trusted-proxy 127.0.0.1 --data "$DIR/node$i" --threads 2 \
    --per-address 1000 --connects-per-minute 1000 --registers-per-hour 1000 --failed-logins-per-minute 1000 \
    >>"$DIR/node$i.log" 2>&1 &
  NODE_PIDS[$i]=$!
  PIDS+=($!)
}
for i in 0 1 2; do start_node "$i"; done

# The repository's configuration with this test's addresses and files.
sed -e "s|:::443 v4v6|127.0.0.1:$FRONT|" \
    -e "s|/etc/haproxy/certs/chat.snakkonet.dk.pem|$DIR/site.pem|" \
    -e "s|/etc/haproxy/nodes-ca.pem|$DIR/cert.pem|" \
    -e "/^ *log \/dev\/log/d" -e "/^ *user haproxy/d" -e "/^ *group haproxy/d" -e "/^ *maxconn 200000/d" \
    -e "s|10.0.0.1\([1-3]\):8443|127.0.0.1:NODE\1|" \
    "$ROOT/deploy/haproxy.cfg" >"$DIR/haproxy.cfg"
for i in 1 2 3; do sed -i "s|NODE$i|${NODE_PORTS[$((i - 1))]}|" "$DIR/haproxy.cfg"; done

wait_for() {  # file pattern seconds
  local deadline=$((SECONDS + $3))
  while ! grep -q -- "$2" "$1" 2>/dev/null; do
    [[ $SECONDS -lt $deadline ]] || return 1
    sleep 0.1
  done
}
for i in 0 1 2; do wait_for "$DIR/node$i.log" "Shared server listening" 30 || fail "node $i did not start"; done
# Started once every node listens, so that no health check has failed yet and
# HAProxy sends everyone to the first node.
haproxy -f "$DIR/haproxy.cfg" -db >"$DIR/haproxy.log" 2>&1 &
PIDS+=($!)

# A probe NAME with nick NICK on URL, fed through its own pipe (fd kept open
# in PROBE_IN_NAME); what it receives goes to NAME.out.
declare -A FEED
probe() {  # name nick url
  mkfifo "$DIR/$1.in"
  "$PROBE" --nick "$2" shared "$3" <"$DIR/$1.in" >"$DIR/$1.out" 2>&1 &
  PIDS+=($!)
  exec {fd}>"$DIR/$1.in"
  FEED[$1]=$fd
}
say() { echo "$2" >&"${FEED[$1]}"; }
FRONT_URL="wss://localhost:$FRONT/chat"
node_url() { echo "wss://localhost:${NODE_PORTS[$1]}/chat"; }

# HAProxy's first health checks pass before users come.
sleep 1

# --- Chat through HAProxy, and an account made before the faults.
probe anna gaest1 "$FRONT_URL"
probe bent gaest2 "$FRONT_URL"
wait_for "$DIR/anna.out" " 001 " 10 || fail "anna got no welcome through HAProxy"
wait_for "$DIR/bent.out" " 001 " 10 || fail "bent got no welcome through HAProxy"
say anna "JOIN #danmark"
say bent "JOIN #danmark"
say anna "SNAKKO REGISTER anna kodeord123"
wait_for "$DIR/anna.out" "Logget ind som anna" 10 || fail "anna could not register"
wait_for "$DIR/bent.out" "JOIN :#danmark" 10 || fail "bent is not in #danmark"
wait_for "$DIR/anna.out" "JOIN :#danmark" 10 || fail "anna is not in #danmark"
say bent "PRIVMSG #danmark :hej fra bent"
wait_for "$DIR/anna.out" "PRIVMSG #danmark :hej fra bent" 10 || fail "anna did not see bent's line"
say anna "PRIVMSG gaest2 :privat hej"
wait_for "$DIR/bent.out" "PRIVMSG gaest2 :privat hej" 10 || fail "bent did not get anna's private line"

# --- 20 clients register one name on the three nodes at once.
for n in $(seq 1 20); do
  probe "reg$n" "racer$n" "$(node_url $((n % 3)))"
done
for n in $(seq 1 20); do wait_for "$DIR/reg$n.out" " 001 " 10 || fail "racer $n got no welcome"; done
for n in $(seq 1 20); do say "reg$n" "SNAKKO REGISTER Kapow kodeord123"; done
deadline=$((SECONDS + 20))
while [[ $(cat "$DIR"/reg*.out | grep -c -e " 900 " -e " 400 ") -lt 20 && $SECONDS -lt $deadline ]]; do sleep 0.2; done
winners=$(cat "$DIR"/reg*.out | grep -c "Logget ind som Kapow" || true)
taken=$(cat "$DIR"/reg*.out | grep -c "Nicket er allerede registreret\|Nicket er allerede i brug" || true)
[[ $winners -eq 1 ]] || fail "$winners of 20 racing registrations of one name won"
[[ $((winners + taken)) -eq 20 ]] || fail "of 20 racing registrations, $winners won and only $taken were told the name is taken"
for n in $(seq 1 20); do say "reg$n" "QUIT"; done

# --- The node that anna and bent are on is killed mid-conversation.
# HAProxy sends everyone to the first node that answers: node 0.
kill -9 "${NODE_PIDS[0]}"
wait_for "$DIR/anna.out" "closed:" 10 || fail "anna's connection did not end with its node"
probe anna2 gaest1 "$FRONT_URL"
probe bent2 gaest2 "$FRONT_URL"
wait_for "$DIR/anna2.out" " 001 " 10 || fail "anna is not back through HAProxy after a node died"
wait_for "$DIR/bent2.out" " 001 " 10 || fail "bent is not back through HAProxy after a node died"
say anna2 "JOIN #danmark"
wait_for "$DIR/anna2.out" "JOIN :#danmark" 10 || fail "anna is not back in #danmark"
say bent2 "JOIN #danmark"
wait_for "$DIR/bent2.out" "JOIN :#danmark" 10 || fail "bent is not back in #danmark"
say anna2 "SNAKKO LOGIN anna kodeord123"
wait_for "$DIR/anna2.out" "Logget ind som anna" 10 || fail "anna's account does not log in after a node died"
say bent2 "PRIVMSG #danmark :er du der igen?"
wait_for "$DIR/anna2.out" "PRIVMSG #danmark :er du der igen?" 10 || fail "no chat after a node died"

# --- PostgreSQL stopped: accounts say so, chat goes on; started: back.
pg() {
  if [[ $(id -u) -eq 0 ]]; then runuser -u nobody -- "$SNAKKO_TEST_POSTGRES_BIN/pg_ctl" "$@"
  else "$SNAKKO_TEST_POSTGRES_BIN/pg_ctl" "$@"; fi
}
probe carl gaest3 "$FRONT_URL"
wait_for "$DIR/carl.out" " 001 " 10 || fail "carl got no welcome"
pg -D "$SNAKKO_TEST_POSTGRES_DIR/data" -m fast -w stop >/dev/null
say carl "SNAKKO LOGIN kapow kodeord123"
wait_for "$DIR/carl.out" "Kontoerne kan ikke nås lige nu. Prøv igen om lidt." 10 ||
  fail "an account step while PostgreSQL is down did not say to try again later"
say bent2 "PRIVMSG #danmark :databasen er væk"
wait_for "$DIR/anna2.out" "PRIVMSG #danmark :databasen er væk" 10 || fail "chat stopped with PostgreSQL"
pg -D "$SNAKKO_TEST_POSTGRES_DIR/data" -l "$SNAKKO_TEST_POSTGRES_DIR/server.log" -w start >/dev/null
sleep 2.5  # a node tries the database again at most every 2 s
say carl "SNAKKO LOGIN kapow kodeord123"
wait_for "$DIR/carl.out" "Logget ind som kapow" 10 || fail "the raced account does not log in after PostgreSQL came back"
probe dora gaest4 "$(node_url 2)"
wait_for "$DIR/dora.out" " 001 " 10 || fail "node 2 gave no welcome"
say dora "SNAKKO REGISTER dorte kodeord123"
wait_for "$DIR/dora.out" "Logget ind som dorte" 10 || fail "no new account on another node after PostgreSQL came back"
grep -q "PostgreSQL store: lost" "$DIR"/node*.log || fail "no node logged the lost database"
grep -q "PostgreSQL store: connected again" "$DIR"/node*.log || fail "no node logged the database back"

echo "nodes: 1 passed, 0 failed"

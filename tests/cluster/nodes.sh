#!/usr/bin/env bash
# nodes.sh BUILD_DIR: three shared-server nodes on one Redis (--cluster)
# and one PostgreSQL store behind HAProxy (the configuration in deploy/, its
# addresses made local), every part on its own loopback port in a temporary
# folder and stopped at the end. Run under scripts/with-postgres.sh, whose
# server this test stops and starts.
#
# It checks: users on different nodes chat in #danmark and in private, see
# each other in the member list, and so do users that HAProxy spreads over
# the nodes; a channel's topic, modes, kicks and heir reach members on other
# nodes; a guest's nick elsewhere cannot be registered; 50 clients on the three nodes racing for one nick: one gets it;
# 20 clients registering one account name on the three nodes at once make one
# account; a node killed with SIGKILL mid-conversation: the others see its
# users quit, its users are back through HAProxy and get their nicks back
# once the dead node's claims expire; Redis restarted mid-conversation: the
# nodes assert their users again (a nick held before is still refused on
# another node) and chat goes on; PostgreSQL stopped: an account step says to
# try again later while chat goes on, and once it is started again the
# accounts made before every fault still log in.
set -euo pipefail
BUILD=$(realpath "$1")
ROOT=$(realpath "$(dirname "$0")/../..")
EXE=${SNAKKONET_EXE:-$BUILD/snakkonet}
PROBE=$BUILD/snakko-probe
command -v haproxy >/dev/null 2>&1 || PATH="$PATH:/usr/sbin"
command -v redis-server >/dev/null 2>&1 || PATH="$PATH:/usr/bin"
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
REDIS_PORT=$((BASE + 4))
REDIS_PID=

# Nothing kept on disk: a restart starts it empty, as after a lost machine.
start_redis() {
  redis-server --bind 127.0.0.1 --port "$REDIS_PORT" --dir "$DIR" --save "" --appendonly no \
    >>"$DIR/redis.log" 2>&1 &
  REDIS_PID=$!
  PIDS+=($!)
}

start_node() {  # index
  local i=$1
  "$EXE" --shared-server --listen "127.0.0.1:${NODE_PORTS[$i]}" --cert "$DIR/cert.pem" --key "$DIR/key.pem" \
    --store "$SNAKKO_TEST_POSTGRES" --cluster "redis://127.0.0.1:$REDIS_PORT" --trusted-proxy 127.0.0.1 --data "$DIR/node$i" --threads 2 \
    --per-address 1000 --connects-per-minute 1000 --registers-per-hour 1000 --failed-logins-per-minute 1000 \
    >>"$DIR/node$i.log" 2>&1 &
  NODE_PIDS[$i]=$!
  PIDS+=($!)
}
start_redis
deadline=$((SECONDS + 10))
until grep -q "Ready to accept connections" "$DIR/redis.log" 2>/dev/null; do
  [[ $SECONDS -lt $deadline ]] || { cat "$DIR/redis.log" >&2; exit 1; }
  sleep 0.1
done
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
# Started once every node listens, so that no health check has failed yet.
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

# Waits until NAME.out holds PATTERN COUNT times.
wait_count() {  # pattern count seconds files...
  local pattern=$1 count=$2 deadline=$((SECONDS + $3))
  shift 3
  while [[ $(cat "$@" 2>/dev/null | grep -c -- "$pattern" || true) -lt $count ]]; do
    [[ $SECONDS -lt $deadline ]] || return 1
    sleep 0.2
  done
}

# --- Users on different nodes: anna on node 0, bent on node 1.
probe anna gaest1 "$(node_url 0)"
probe bent gaest2 "$(node_url 1)"
wait_for "$DIR/anna.out" " 001 " 10 || fail "anna got no welcome on node 0"
wait_for "$DIR/bent.out" " 001 " 10 || fail "bent got no welcome on node 1"
say anna "JOIN #danmark"
wait_for "$DIR/anna.out" "gaest1!user@local JOIN :#danmark" 10 ||
  fail "anna is not in #danmark"
say bent "JOIN #danmark"
wait_for "$DIR/bent.out" "353 gaest2 = #danmark :@Q .*gaest1" 10 || fail "bent's member list lacks anna on the other node"
wait_for "$DIR/anna.out" "gaest2!user@local JOIN :#danmark" 10 || fail "anna did not see bent join on the other node"
say anna "SNAKKO REGISTER anna kodeord123"
wait_for "$DIR/anna.out" "Logget ind som anna" 10 || fail "anna could not register"
wait_for "$DIR/bent.out" "gaest1!user@local NICK :anna" 10 || fail "bent did not see anna's new nick"
say bent "PRIVMSG #danmark :hej fra bent"
wait_for "$DIR/anna.out" "gaest2!user@local PRIVMSG #danmark :hej fra bent" 10 || fail "anna did not see bent's line"
say anna "PRIVMSG #danmark :hej fra anna"
wait_for "$DIR/bent.out" "anna!user@local PRIVMSG #danmark :hej fra anna" 10 || fail "bent did not see anna's line"
say anna "PRIVMSG gaest2 :privat hej"
wait_for "$DIR/bent.out" "anna!user@local PRIVMSG gaest2 :privat hej" 10 || fail "bent did not get anna's private line"
say bent "PRIVMSG anna :privat svar"
wait_for "$DIR/anna.out" "gaest2!user@local PRIVMSG anna :privat svar" 10 || fail "anna did not get bent's private line"
say bent "WHOIS anna"
wait_for "$DIR/bent.out" "311 gaest2 anna user local \* :Registreret" 10 || fail "bent's WHOIS does not find anna"
# A guest's nick on node 2 cannot be registered from node 1, and the attempt
# leaves no account behind: the guest registers it herself.
probe olga olga "$(node_url 2)"
wait_for "$DIR/olga.out" " 001 " 10 || fail "olga got no welcome on node 2"
say bent "SNAKKO REGISTER olga kodeord123"
wait_for "$DIR/bent.out" "400 gaest2 :Nicket er allerede i brug." 10 || fail "bent could register the nick of a guest elsewhere"
say olga "SNAKKO REGISTER olga kodeord123"
wait_for "$DIR/olga.out" "Logget ind som olga" 10 || fail "olga cannot register her own nick after bent tried"

# A channel of anna's runs across the nodes: her topic, modes and kick reach
# bent on the other node, who is no operator there.
say anna "JOIN #hygge"
wait_for "$DIR/anna.out" "353 anna = #hygge :@anna" 10 || fail "anna is not the operator of her new channel"
say bent "JOIN #hygge"
wait_for "$DIR/bent.out" "353 gaest2 = #hygge :.*@anna" 10 || fail "bent's member list of #hygge lacks the operator anna"
say anna "TOPIC #hygge :hyggeligt"
wait_for "$DIR/bent.out" "anna!user@local TOPIC #hygge :hyggeligt" 10 || fail "bent did not see anna's topic"
say bent "TOPIC #hygge"
wait_for "$DIR/bent.out" "332 gaest2 #hygge :hyggeligt" 10 || fail "bent's node does not know the topic"
say bent "MODE #hygge +o anna"
wait_for "$DIR/bent.out" "400 gaest2 :Kun en kanaloperatør kan gøre det." 10 || fail "bent on the other node is an operator"
say anna "MODE #hygge +v gaest2"
wait_for "$DIR/bent.out" "anna!user@local MODE #hygge +v gaest2" 10 || fail "bent did not see anna give him voice"
wait_for "$DIR/bent.out" "353 gaest2 = #hygge :.*+gaest2" 10 || fail "bent's member list does not show his voice"
say anna "KICK #hygge gaest2 :farvel"
wait_for "$DIR/bent.out" "anna!user@local KICK #hygge gaest2 :farvel" 10 || fail "bent did not see anna kick him"
say bent "PRIVMSG #hygge :er jeg her?"
wait_for "$DIR/bent.out" "400 gaest2 :Du er ikke i den kanal." 10 || fail "bent is still in #hygge after the kick"
say anna "NAMES #hygge"
wait_for "$DIR/anna.out" "353 anna = #hygge :@anna$" 10 || fail "anna's member list of #hygge still holds bent"

# Lines of one sender arrive in the order sent.
for n in 1 2 3 4 5; do say anna "PRIVMSG #danmark :linje $n"; done
wait_for "$DIR/bent.out" "PRIVMSG #danmark :linje 5" 10 || fail "bent did not get anna's five lines"
[[ $(grep -o "PRIVMSG #danmark :linje [0-9]" "$DIR/bent.out" | tr -d '\n') == \
   "PRIVMSG #danmark :linje 1PRIVMSG #danmark :linje 2PRIVMSG #danmark :linje 3PRIVMSG #danmark :linje 4PRIVMSG #danmark :linje 5" ]] ||
  fail "anna's lines reached bent out of order"

# --- Users that HAProxy spreads over the nodes meet the others.
for n in 1 2 3; do probe "front$n" "front$n" "$FRONT_URL"; done
for n in 1 2 3; do wait_for "$DIR/front$n.out" " 001 " 10 || fail "front$n got no welcome through HAProxy"; done
for n in 1 2 3; do say "front$n" "JOIN #danmark"; done
wait_count "front[123]!user@local JOIN :#danmark" 3 10 "$DIR/anna.out" || fail "anna did not see the three join"
say bent "PRIVMSG #danmark :til alle"
wait_count "PRIVMSG #danmark :til alle" 4 10 "$DIR"/front?.out "$DIR/anna.out" || fail "a user behind HAProxy missed bent's line"
say front1 "PRIVMSG gaest2 :hej bent"
wait_for "$DIR/bent.out" "front1!user@local PRIVMSG gaest2 :hej bent" 10 || fail "bent did not get front1's private line"

# --- 50 clients on the three nodes race for one nick.
for n in $(seq 1 50); do
  probe "nick$n" Kaptajn "$(node_url $((n % 3)))"
done
# Fifty TLS handshakes at once take a while on a loaded machine under the
# sanitizers.
if ! wait_count " 001 \| 400 " 50 60 "$DIR"/nick*.out; then
  for n in $(seq 1 50); do
    grep -q " 001 \| 400 " "$DIR/nick$n.out" || { echo "--- nick$n.out" >&2; cat "$DIR/nick$n.out" >&2; }
  done
  fail "not every nick racer got an answer"
fi
winners=$(cat "$DIR"/nick*.out | grep -c " 001 Kaptajn " || true)
taken=$(cat "$DIR"/nick*.out | grep -c "Nicket er allerede i brug" || true)
[[ $winners -eq 1 ]] || fail "$winners of 50 clients racing for one nick got it"
[[ $taken -eq 49 ]] || fail "of 50 clients racing for one nick, only $taken were told it is in use"
for n in $(seq 1 50); do say "nick$n" "QUIT"; done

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

# --- anna's node is killed mid-conversation. Once its claims have expired
# the others see her quit, and she is back through HAProxy under her nick.
say bent "PRIVMSG #danmark :er du der?"
wait_for "$DIR/anna.out" "PRIVMSG #danmark :er du der?" 10 || fail "anna did not see bent's line before her node died"
kill -9 "${NODE_PIDS[0]}"
wait_for "$DIR/anna.out" "closed:" 10 || fail "anna's connection did not end with its node"
probe anna2 gaest5 "$FRONT_URL"
wait_for "$DIR/anna2.out" " 001 " 10 || fail "anna is not back through HAProxy after a node died"
say anna2 "JOIN #danmark"
wait_for "$DIR/anna2.out" "JOIN :#danmark" 10 || fail "anna is not back in #danmark"
# A dead node's claims last at most 15 s; its users are taken out of the
# channels within two renewals (5 s each) after that.
wait_for "$DIR/bent.out" "anna!user@local QUIT :Offline" 40 || fail "bent did not see anna quit with her node"
say anna2 "SNAKKO LOGIN anna kodeord123"
wait_for "$DIR/anna2.out" "Logget ind som anna" 10 || fail "anna's nick was not free again after her node died"
wait_for "$DIR/bent.out" "gaest5!user@local NICK :anna" 10 || fail "bent did not see anna back"
say bent "PRIVMSG #danmark :er du der igen?"
wait_for "$DIR/anna2.out" "PRIVMSG #danmark :er du der igen?" 10 || fail "no chat after a node died"

# --- Redis restarted mid-conversation: erik on node 2 keeps his nick and
# hears bent on node 1.
probe erik erik "$(node_url 2)"
wait_for "$DIR/erik.out" " 001 " 10 || fail "erik got no welcome on node 2"
say erik "JOIN #danmark"
wait_for "$DIR/erik.out" "JOIN :#danmark" 10 || fail "erik is not in #danmark"
kill -9 "$REDIS_PID"
wait "$REDIS_PID" 2>/dev/null || true
say bent "PRIVMSG #danmark :uden redis"
wait_for "$DIR/bent.out" "erik!user@local JOIN :#danmark" 10 || fail "bent did not see erik join"
start_redis
wait_count "Redis connected again" 2 20 "$DIR/node1.log" "$DIR/node2.log" || fail "the nodes did not reconnect to Redis"
grep -q "Cluster: Redis lost" "$DIR/node1.log" || fail "node 1 did not log the lost Redis"
sleep 1
say bent "PRIVMSG #danmark :redis er tilbage"
wait_for "$DIR/erik.out" "gaest2!user@local PRIVMSG #danmark :redis er tilbage" 10 ||
  fail "erik did not hear bent after Redis restarted"
say erik "PRIVMSG gaest2 :stadig her"
wait_for "$DIR/bent.out" "erik!user@local PRIVMSG gaest2 :stadig her" 10 || fail "no private line after Redis restarted"
say erik "NAMES #danmark"
wait_for "$DIR/erik.out" "353 erik = #danmark :.*gaest2" 10 || fail "erik's member list lacks bent after Redis restarted"
probe erik2 erik "$(node_url 1)"
wait_for "$DIR/erik2.out" "Nicket er allerede i brug" 10 || fail "erik's nick was free on node 1 after Redis restarted"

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
say bent "PRIVMSG #danmark :databasen er væk"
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

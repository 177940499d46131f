#!/usr/bin/env bash
# Load benchmark of the shared community server (`snakkonet --shared-server`)
# against InspIRCd from Debian, both over secure WebSocket (TLS, /chat, one
# IRC line per text message), side by side in each run of bench/shared_load:
# connect+join of N clients into #danmark, server memory per connection, and
# the latency, losses and server CPU of 10 lines/s sent into the channel.
# Every size runs ROUNDS times, each round on freshly started servers, and the
# summary gives medians and ranges. Everything listens on loopback only; run
# it in a private network namespace so its ports never meet other work:
#
#   unshare -n sh -c 'ip link set lo up && scripts/bench-shared.sh'
#   ROUNDS=1 OUR_SIZES=19900 PEER_SIZES= scripts/bench-shared.sh    # ours alone
#   SNAKKONET=/path/to/snakkonet scripts/bench-shared.sh            # another build
#   scripts/bench-shared.sh --duration-s 10                         # extra shared_load options
#
# InspIRCd joins cost N^2 (every JOIN goes to every member), so it runs only
# at PEER_SIZES; it also finishes each registration a fixed second after
# NICK and USER (by design), which sets a floor of N / in-flight seconds on
# its connect+join. Its WebSocket module refuses an upgrade without an Origin
# header, so its clients send one (the window sends none). When the
# executable has no shared-server mode, our target is skipped and said so.
# Results stay in OUT_DIR (default $BUILD_DIR/bench-shared).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/test-ca.sh
. scripts/load-bench.sh

SNAKKO_BENCH_PEER=1 scripts/install-deps.sh
build_load_tool

ROUNDS=${ROUNDS:-3}
OUR_SIZES=${OUR_SIZES-2000 5000 19900}
PEER_SIZES=${PEER_SIZES-2000 5000}
HOST=${HOST:-chat.snakkonet.dk}
OUR_PORT=${OUR_PORT:-17443}
PEER_PORT=${PEER_PORT:-17444}
OUT_DIR=${OUT_DIR:-$BUILD_DIR/bench-shared}
RUN_TIMEOUT=${RUN_TIMEOUT:-1800}   # one run of shared_load, every target

make_work bench-shared

# The servers share SERVER_CPUS and the load tool gets LOAD_CPUS, so the two
# do not compete; CPU 0 is left to the rest of the machine.
PIN_SERVER=()
PIN_LOAD=()
if command -v taskset >/dev/null && [[ $(nproc) -ge 8 ]]; then
  if [[ $(nproc) -ge 15 ]]; then
    SERVER_CPUS=${SERVER_CPUS:-1-4}
    LOAD_CPUS=${LOAD_CPUS:-5-14}
  else
    SERVER_CPUS=${SERVER_CPUS:-1,2}
    LOAD_CPUS=${LOAD_CPUS:-3-7}
  fi
  PIN_SERVER=(taskset -c "$SERVER_CPUS")
  PIN_LOAD=(taskset -c "$LOAD_CPUS")
fi
# How many CPUs a list such as 1-4,7 names: the worker threads of our server.
cpu_count() {
  local n=0 part
  IFS=, read -ra parts <<<"$1"
  for part in "${parts[@]}"; do
    if [[ $part == *-* ]]; then n=$((n + ${part#*-} - ${part%-*} + 1)); else n=$((n + 1)); fi
  done
  echo "$n"
}
SERVER_THREADS=${SERVER_THREADS:-$(cpu_count "${SERVER_CPUS:-0-1}")}

# The certificate, for the host names and the address the clients may use.
CERTS=$WORK/certs
make_test_ca "$CERTS" "Snakkonet benchmark CA" "$HOST" chat.snakkonet.dk localhost 127.0.0.1

# InspIRCd on a TLS port carrying WebSocket: text frames, any origin, limits
# and flood checks raised so it refuses none of the load, pings rare.
mkdir -p "$WORK/inspircd"
cat >"$WORK/inspircd/inspircd.conf" <<EOF
<server name="bench.local" description="benchmark peer" network="Bench">
<admin name="bench" nick="bench" email="bench@localhost">
<path configdir="$WORK/inspircd" datadir="$WORK/inspircd" logdir="$WORK/inspircd" runtimedir="$WORK/inspircd">
<pid file="$WORK/inspircd/inspircd.pid">
<module name="ssl_gnutls">
<module name="sha1">
<module name="websocket">
<sslprofile name="bench" provider="gnutls" certfile="$CERTS/cert.pem" keyfile="$CERTS/key.pem"
            dhfile="" cafile="" crlfile="" requestclientcert="no">
<bind address="127.0.0.1" port="$PEER_PORT" type="clients" sslprofile="bench" hook="websocket">
<websocket defaultmode="text">
<wsorigin allow="*">
<connect allow="*"
         timeout="300"
         pingfreq="3600"
         resolvehostnames="no"
         localmax="100000"
         globalmax="100000"
         maxconnwarn="no"
         limit="100000"
         threshold="100000000"
         commandrate="1000000000"
         fakelag="no"
         softsendq="1048576"
         hardsendq="104857600"
         recvq="104857600">
<performance netbuffersize="10240" somaxconn="4096" softlimit="19900" clonesonconnect="no" quietbursts="yes">
<limits maxnick="30" maxchan="64">
<channels users="100" opers="100">
<options hostintopic="no" defaultmodes="nt">
<security hideserver="" userstats="" customversion="">
EOF

# Every client comes from 127.0.0.1 and the talker sends 10 lines/s, so the
# public limits per address and per connection are raised, as the peer's are.
OUR_LIMITS=(--per-address 1000000 --connects-per-minute 100000000 --flood-burst 1000000 --flood-rate 100000
            --flood-queue 1000000)
OURS=1
if [[ ! -x "$SNAKKONET" ]]; then
  echo "no $SNAKKONET: our server is skipped"
  OURS=0
elif ! timeout 10 env -u DISPLAY -u WAYLAND_DISPLAY "$SNAKKONET" --help 2>&1 | grep -q -- --shared-server; then
  echo "$SNAKKONET --help lists no --shared-server: trying it anyway"
fi

start_ours() {  # N ROUND
  local dir=$WORK/snakko-$1-$2
  mkdir -p "$dir"
  # Without a display an executable lacking the mode stops with an error
  # instead of opening the window.
  env -u DISPLAY -u WAYLAND_DISPLAY "${PIN_SERVER[@]}" "$SNAKKONET" --shared-server \
    --listen "127.0.0.1:$OUR_PORT" --cert "$CERTS/cert.pem" --key "$CERTS/key.pem" --data "$dir" \
    --max-connections "$1" --threads "$SERVER_THREADS" "${OUR_LIMITS[@]}" 2>"$dir/err.log" &
  OUR_PID=$!
  PIDS+=("$OUR_PID")
  if ! wait_port "$OUR_PORT" "$OUR_PID"; then
    stop_server "$OUR_PID" TERM
    echo "$SNAKKONET has no shared-server mode (yet): our server is skipped."
    sed -n 1,3p "$dir/err.log"
    OURS=0
    return 1
  fi
}

start_peer() {
  # From its own folder: InspIRCd raises its core limit, and its TLS module
  # crashes on the way out of a SIGTERM, so it is stopped with SIGKILL.
  (cd "$WORK/inspircd" && exec "${PIN_SERVER[@]}" /usr/sbin/inspircd --config="$WORK/inspircd/inspircd.conf" \
    --nofork --nolog --runasroot >"$WORK/inspircd/out.log" 2>&1) &
  PEER_PID=$!
  PIDS+=("$PEER_PID")
  if ! wait_port "$PEER_PORT" "$PEER_PID"; then
    echo "InspIRCd did not start:" >&2
    cat "$WORK/inspircd/out.log" >&2
    return 1
  fi
}

runs_at() {  # N "SIZES"
  [[ " $2 " == *" $1 "* ]]
}

mkdir -p "$OUT_DIR"
OUT=$(cd "$OUT_DIR" && pwd)
echo "servers on CPUs ${SERVER_CPUS:-any} (our server: $SERVER_THREADS threads), load on ${LOAD_CPUS:-any}; results in $OUT"
STATUS=0
SIZES=$(printf '%s\n' $OUR_SIZES $PEER_SIZES | sort -n -u)
for N in $SIZES; do
  REPORTS=()
  for ROUND in $(seq "$ROUNDS"); do
    TARGETS=()
    if [[ $OURS == 1 ]] && runs_at "$N" "$OUR_SIZES" && start_ours "$N" "$ROUND"; then
      TARGETS+=(--target "snakkonet=$OUR_PORT:$OUR_PID:full")
    fi
    if runs_at "$N" "$PEER_SIZES"; then
      start_peer || exit 1
      TARGETS+=(--target "inspircd=$PEER_PORT:$PEER_PID:origin")
    fi
    if [[ ${#TARGETS[@]} -eq 0 ]]; then
      echo "== $N clients: no server to measure"
      break
    fi
    echo "== $N clients, round $ROUND of $ROUNDS"
    COMMAND=(timeout --kill-after=10 "$RUN_TIMEOUT" "${PIN_LOAD[@]}" "$LOAD" --ca "$CERTS/ca.pem" --host "$HOST"
             --clients "$N" "${TARGETS[@]}" --report "$OUT/n$N-r$ROUND.tsv" "$@")
    run_load "$OUT/n$N-r$ROUND" "${COMMAND[@]}"
    if [[ -n ${OUR_PID:-} ]]; then
      stop_server "$OUR_PID" TERM
      cp "$WORK/snakko-$N-$ROUND/err.log" "$OUT/snakkonet-n$N-r$ROUND.log"
    fi
    [[ -n ${PEER_PID:-} ]] && stop_server "$PEER_PID" KILL
    OUR_PID= PEER_PID=
  done
  summarise "summary-n$N.txt"
done
exit "$STATUS"

#!/usr/bin/env bash
# Load benchmark of several shared-server nodes on one Redis (`--cluster`),
# with bench/shared_load's secure WebSocket clients as the window behaves:
# all in #danmark, spread evenly over the nodes (two load workers per node),
# 10 lines/s from one talker. For 1, 2 and 3 nodes with 10,000 clients per
# node: connect+join, memory per connection, deliveries/s, delivery p99,
# lines lost, the nodes' CPU per delivered line and Redis's apart. The
# one-node run is a node with --cluster too, so that the growth from 1 to 3
# nodes is the cluster's own. Every size runs ROUNDS times on freshly started
# nodes and Redis, and the summary gives medians and ranges. Everything
# listens on loopback only; run it in a private network namespace:
#
#   unshare -n sh -c 'ip link set lo up && scripts/bench-cluster.sh'
#   NODES="1 3" PER_NODE=2000 ROUNDS=1 scripts/bench-cluster.sh   # a quick look
#   scripts/bench-cluster.sh --duration-s 10                      # extra shared_load options
#
# Each node gets NODE_THREADS worker threads pinned to CPUs of its own, Redis
# one CPU, the load tool the rest; CPU 0 is left to the rest of the machine.
# Results stay in OUT_DIR (default $BUILD_DIR/bench-cluster).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/test-ca.sh
. scripts/load-bench.sh

scripts/install-deps.sh
build_load_tool

ROUNDS=${ROUNDS:-3}
NODES=${NODES:-1 2 3}
PER_NODE=${PER_NODE:-10000}
NODE_THREADS=${NODE_THREADS:-2}
HOST=${HOST:-chat.snakkonet.dk}
BASE_PORT=${BASE_PORT:-17450}
REDIS_PORT=${REDIS_PORT:-17449}
OUT_DIR=${OUT_DIR:-$BUILD_DIR/bench-cluster}
RUN_TIMEOUT=${RUN_TIMEOUT:-1800}

make_work bench-cluster

# CPUs: node i on 1+i*NODE_THREADS.., Redis after the largest cluster's
# nodes, the load tool on the rest.
MAX_NODES=$(printf '%s\n' $NODES | sort -n | tail -1)
PIN=0
if command -v taskset >/dev/null && [[ $(nproc) -ge $((MAX_NODES * NODE_THREADS + 4)) ]]; then
  PIN=1
  REDIS_CPU=$((1 + MAX_NODES * NODE_THREADS))
  LOAD_CPUS=$((REDIS_CPU + 1))-$(($(nproc) - 1))
fi
node_cpus() { echo "$((1 + $1 * NODE_THREADS))-$(((1 + $1) * NODE_THREADS))"; }
# Started in the background, the subshell becomes the command, so that $!
# is the process measured.
pin() {  # CPUS COMMAND...: the command on those CPUs when pinning
  local cpus=$1
  shift
  if [[ $PIN == 1 ]]; then exec taskset -c "$cpus" "$@"; else exec "$@"; fi
}

CERTS=$WORK/certs
make_test_ca "$CERTS" "Snakkonet benchmark CA" "$HOST" chat.snakkonet.dk localhost 127.0.0.1

# One address and one talker at 10 lines/s: the public limits are raised.
LIMITS=(--per-address 1000000 --connects-per-minute 100000000 --flood-burst 1000000 --flood-rate 100000
        --flood-queue 1000000)

mkdir -p "$OUT_DIR"
OUT=$(cd "$OUT_DIR" && pwd)
echo "nodes of $NODE_THREADS threads, $PER_NODE clients each; pinned: $PIN; load $(cut -d' ' -f1-3 /proc/loadavg); results in $OUT"
STATUS=0
for N in $NODES; do
  REPORTS=()
  CLIENTS=$((N * PER_NODE))
  for ROUND in $(seq "$ROUNDS"); do
    RUN=$WORK/n$N-r$ROUND
    mkdir -p "$RUN"
    pin "${REDIS_CPU:-0}" redis-server --bind 127.0.0.1 --port "$REDIS_PORT" --dir "$RUN" --save "" \
      --appendonly no >"$RUN/redis.log" 2>&1 &
    REDIS_PID=$!
    PIDS+=("$REDIS_PID")
    wait_port "$REDIS_PORT" "$REDIS_PID" || { echo "Redis did not start" >&2; cat "$RUN/redis.log" >&2; exit 1; }
    PORTS=() NODE_PIDS=()
    for ((i = 0; i < N; i++)); do
      PORT=$((BASE_PORT + i))
      pin "$(node_cpus "$i")" env -u DISPLAY -u WAYLAND_DISPLAY "$SNAKKONET" --shared-server \
        --listen "127.0.0.1:$PORT" --cert "$CERTS/cert.pem" --key "$CERTS/key.pem" --data "$RUN/node$i" \
        --cluster "redis://127.0.0.1:$REDIS_PORT" --threads "$NODE_THREADS" "${LIMITS[@]}" \
        2>"$RUN/node$i.log" &
      NODE_PIDS+=($!)
      PIDS+=($!)
      PORTS+=("$PORT")
      wait_port "$PORT" "$!" || { echo "node $i did not start" >&2; cat "$RUN/node$i.log" >&2; exit 1; }
    done
    TARGET="nodes$N=$(IFS=+; echo "${PORTS[*]}"):$(IFS=+; echo "${NODE_PIDS[*]}"):redis=$REDIS_PID"
    echo "== $N nodes, $CLIENTS clients, round $ROUND of $ROUNDS"
    COMMAND=(timeout --kill-after=10 "$RUN_TIMEOUT")
    [[ $PIN == 1 ]] && COMMAND+=(taskset -c "$LOAD_CPUS")
    COMMAND+=("$LOAD" --ca "$CERTS/ca.pem" --host "$HOST" --clients "$CLIENTS" --workers $((2 * N))
              --target "$TARGET" --report "$OUT/n$N-r$ROUND.tsv" "$@")
    run_load "$OUT/n$N-r$ROUND" "${COMMAND[@]}"
    for ((i = 0; i < N; i++)); do
      stop_server "${NODE_PIDS[$i]}"
      cp "$RUN/node$i.log" "$OUT/node$i-n$N-r$ROUND.log"
    done
    stop_server "$REDIS_PID"
  done
  summarise "summary-n$N.txt"
done
echo "load afterwards $(cut -d' ' -f1-3 /proc/loadavg)"
exit "$STATUS"

#!/usr/bin/env bash
# Load benchmark of the local server against two reference servers from
# Debian, side by side in one run of bench/server_load. All listen on loopback
# only: our server on its fixed 127.0.0.1:17433 (the real executable with
# `--server`, data folder in a temp folder), InspIRCd on 127.0.0.1:17434 with
# flood and queue limits raised so that it refuses none of the load, and
# ngIRCd on 127.0.0.1:17435. ngIRCd throttles every client that sends quickly
# and cannot be told not to, so it runs only the phases that send little (the
# registration latency and the paced talk); it checks the tool's figures
# against a second, independent server. Extra arguments go to server_load (for
# example --deliveries 5000000). On a machine with enough cores the servers
# share SERVER_CPUS and the load tool gets LOAD_CPUS, so the two do not
# compete.
#
#   scripts/bench-server.sh            # builds build-bench, runs everything
#   BUILD_DIR=build scripts/bench-server.sh
#   SNAKKONET=/path/to/snakkonet scripts/bench-server.sh   # another build
#   PHASES=fanout,paced scripts/bench-server.sh             # only these phases
#   PEERS=none scripts/bench-server.sh       # our server alone, for comparing builds
set -euo pipefail
cd "$(dirname "$0")/.."

SNAKKO_BENCH_PEER=1 scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build-bench}
if [[ ! -f "$BUILD_DIR/build.ninja" ]]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSNAKKO_TESTS=OFF >/dev/null
fi
cmake --build "$BUILD_DIR" --target snakkonet server_load >/dev/null
SNAKKONET=${SNAKKONET:-$BUILD_DIR/snakkonet}

# Both servers and the load tool may hold thousands of sockets.
ulimit -n "$(ulimit -Hn)"

WORK=$(mktemp -d /tmp/snakko-bench-XXXXXX)
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

PIN_SERVER=()
PIN_LOAD=()
if command -v taskset >/dev/null && [[ $(nproc) -ge 8 ]]; then
  PIN_SERVER=(taskset -c "${SERVER_CPUS:-1,2}")
  PIN_LOAD=(taskset -c "${LOAD_CPUS:-3-7}")
fi

PEER_PORT=17434
NGIRCD_PORT=17435
mkdir -p "$WORK/inspircd" "$WORK/ngircd" "$WORK/snakko"
cat >"$WORK/inspircd/inspircd.conf" <<EOF
<server name="bench.local" description="benchmark peer" network="Bench">
<admin name="bench" nick="bench" email="bench@localhost">
<path configdir="$WORK/inspircd" datadir="$WORK/inspircd" logdir="$WORK/inspircd" runtimedir="$WORK/inspircd">
<pid file="$WORK/inspircd/inspircd.pid">
<bind address="127.0.0.1" port="$PEER_PORT" type="clients">
<connect allow="*"
         timeout="60"
         pingfreq="600"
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
<performance netbuffersize="10240" somaxconn="4096" softlimit="19000" clonesonconnect="no" quietbursts="yes">
<limits maxnick="30" maxchan="64">
<channels users="100" opers="100">
<options hostintopic="no" defaultmodes="nt">
<security hideserver="" userstats="" customversion="">
EOF

cat >"$WORK/ngircd/ngircd.conf" <<EOF
[Global]
	Name = bench.ngircd
	Info = benchmark peer
	Listen = 127.0.0.1
	Ports = $NGIRCD_PORT
	MotdPhrase = "bench"
	PidFile = $WORK/ngircd/ngircd.pid
	ServerUID = $(id -u)
	ServerGID = $(id -g)
[Limits]
	MaxConnections = 0
	MaxConnectionsIP = 0
	MaxJoins = 0
	PingTimeout = 600
	PongTimeout = 600
[Options]
	DNS = no
	Ident = no
	PAM = no
EOF

# PEERS=none leaves the reference servers out: a comparison of two of our
# builds then takes a fraction of the time, and more rounds fit.
PEERS=${PEERS:-all}
if [[ $PEERS != none ]]; then
  "${PIN_SERVER[@]}" /usr/sbin/inspircd --config="$WORK/inspircd/inspircd.conf" --nofork --nolog --runasroot \
    >"$WORK/inspircd/out.log" 2>&1 &
  PEER_PID=$!
  PIDS+=("$PEER_PID")

  "${PIN_SERVER[@]}" /usr/sbin/ngircd --nodaemon --config "$WORK/ngircd/ngircd.conf" >"$WORK/ngircd/out.log" 2>&1 &
  NGIRCD_PID=$!
  PIDS+=("$NGIRCD_PID")
fi

SNAKKO_DATA="$WORK/snakko" "${PIN_SERVER[@]}" "$SNAKKONET" --server 2>"$WORK/snakko/err.log" &
SNAKKO_PID=$!
PIDS+=("$SNAKKO_PID")

wait_port() {
  for _ in $(seq 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  echo "nothing listens on 127.0.0.1:$1" >&2
  cat "$WORK"/*/*.log >&2 || true
  return 1
}
wait_port 17433
if [[ $PEERS != none ]]; then
  wait_port "$PEER_PORT"
  wait_port "$NGIRCD_PORT"
fi

# PHASES narrows every target to those phases; ngircd runs only the two it can.
PHASES=${PHASES:-}
ONLY=${PHASES:+:$PHASES}
NGIRCD_PHASES=reglat,paced
if [[ -n "$PHASES" ]]; then
  NGIRCD_PHASES=$(tr ',' '\n' <<<"$PHASES" | grep -xE 'reglat|paced' | paste -sd, || true)
fi
TARGETS=(--target "snakkonet=17433:$SNAKKO_PID$ONLY")
if [[ $PEERS != none ]]; then
  TARGETS+=(--target "inspircd=$PEER_PORT:$PEER_PID$ONLY")
  [[ -n "$NGIRCD_PHASES" ]] && TARGETS+=(--target "ngircd=$NGIRCD_PORT:$NGIRCD_PID:$NGIRCD_PHASES")
fi
echo "${PIN_LOAD[*]} $BUILD_DIR/bench/server_load ${TARGETS[*]} $*"
"${PIN_LOAD[@]}" "$BUILD_DIR/bench/server_load" "${TARGETS[@]}" "$@"

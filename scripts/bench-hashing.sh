#!/usr/bin/env bash
# What password hashing costs the other users of the local server: runs
# bench/hash_load against `snakkonet --server` on 127.0.0.1:17433 with its data
# folder in a temp folder. SNAKKONET=path measures another build of the server
# (an older one, for a before/after comparison); SERVER_CPUS=list pins the
# server to those CPUs (e.g. "1,2" for a two-core machine). Extra arguments go
# to hash_load (for example --seconds 5). Run it inside a private network
# namespace when other programs may use the port.
#
#   scripts/bench-hashing.sh
#   SNAKKONET=/tmp/old/build-bench/snakkonet SERVER_CPUS=1,2 scripts/bench-hashing.sh
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build-bench}
if [[ ! -f "$BUILD_DIR/build.ninja" ]]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSNAKKO_TESTS=OFF >/dev/null
fi
cmake --build "$BUILD_DIR" --target snakkonet hash_load >/dev/null
SERVER=${SNAKKONET:-$BUILD_DIR/snakkonet}

WORK=$(mktemp -d /tmp/snakko-hashing-XXXXXX)
SERVER_PID=
cleanup() {
  if [[ -n "$SERVER_PID" ]]; then kill "$SERVER_PID" 2>/dev/null || true; wait "$SERVER_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

PIN=()
if [[ -n "${SERVER_CPUS:-}" ]]; then PIN=(taskset -c "$SERVER_CPUS"); fi
SNAKKO_DATA="$WORK" "${PIN[@]}" "$SERVER" --server 2>"$WORK/err.log" &
SERVER_PID=$!
for _ in $(seq 100); do
  if (exec 3<>/dev/tcp/127.0.0.1/17433) 2>/dev/null; then break; fi
  sleep 0.1
done

echo "server: ${PIN[*]} $SERVER --server"
"$BUILD_DIR/bench/hash_load" --port 17433 "$@"

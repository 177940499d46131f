# Sourced by the benchmarks that drive servers with bench/shared_load
# (bench-shared.sh, bench-cluster.sh): the build, the work folder and its
# clean-up, waiting for and stopping servers, and one run of the load tool.

# The servers and every load worker hold thousands of sockets.
ulimit -n "$(ulimit -Hn)"

# build_load_tool: BUILD_DIR (a Release build) with the program and the load
# tool; sets SNAKKONET (unless given) and LOAD.
build_load_tool() {
  BUILD_DIR=${BUILD_DIR:-build-bench}
  if [[ ! -f "$BUILD_DIR/build.ninja" ]]; then
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSNAKKO_TESTS=OFF >/dev/null
  fi
  cmake --build "$BUILD_DIR" --target snakkonet shared_load >/dev/null
  SNAKKONET=${SNAKKONET:-$BUILD_DIR/snakkonet}
  LOAD=$BUILD_DIR/bench/shared_load
  "$LOAD" --self-check
}

# make_work NAME: WORK, a temporary folder removed at the end with every
# process in PIDS (servers) and the load tool (TOOL_PID; its workers end when
# it does).
make_work() {
  WORK=$(mktemp -d "/tmp/snakko-$1-XXXXXX")
  PIDS=()
  TOOL_PID=
  trap cleanup_work EXIT
  trap 'exit 130' INT TERM
}
cleanup_work() {
  # timeout hands SIGTERM on to shared_load.
  [[ -n $TOOL_PID ]] && kill -TERM "$TOOL_PID" 2>/dev/null
  for p in "${PIDS[@]}"; do kill -9 "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}

wait_port() {  # PORT PID: true once something listens, false if PID died first
  for _ in $(seq 100); do
    kill -0 "$2" 2>/dev/null || return 1
    if (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  return 1
}

stop_server() {  # PID [SIGNAL]: the signal (TERM), then (bounded) SIGKILL
  kill -"${2:-TERM}" "$1" 2>/dev/null || true
  for _ in $(seq 100); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  kill -9 "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
} 2>/dev/null  # nor the shell's notice of a killed job

# run_load BASE COMMAND...: one run of the load tool, its output shown and
# kept in BASE.txt; its report BASE.tsv, when written, is added to REPORTS.
# The command runs in the background, so that a signal to the script ends
# the run at once; a failed run sets STATUS.
run_load() {
  local base=$1
  shift
  echo "$*"
  "$@" >"$base.txt" 2>&1 &
  TOOL_PID=$!
  tail -n +1 -f --pid="$TOOL_PID" "$base.txt" &
  local tail_pid=$!
  wait "$TOOL_PID" || STATUS=1
  wait "$tail_pid" || true
  TOOL_PID=
  [[ -f "$base.tsv" ]] && REPORTS+=("$base.tsv")
  return 0
}

# summarise NAME: the medians and ranges of REPORTS, also in OUT/NAME.
summarise() {
  if [[ ${#REPORTS[@]} -gt 0 ]]; then
    echo
    "$LOAD" --summary "${REPORTS[@]}" | tee "$OUT/$1" || STATUS=1
    echo
  fi
}

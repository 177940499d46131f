#!/usr/bin/env bash
# Benchmarks of the real window under a virtual X server (Xvfb with Mesa's
# software OpenGL; a real GPU is faster, never slower):
#   - idle CPU: the window with its text field focused and nothing happening,
#     measured from the process's own CPU time over 10 s (goal: under 1 % of
#     one core), on the first-run screen and in #danmark on the local server,
#     and there with rows of text selected (xdotool drags across them);
#   - start to first frame: bench/window_start, the median of 7 runs.
# The local server binds 127.0.0.1:17433; run it in a network namespace when
# the port may be in use:
#   unshare -n sh -c 'ip link set lo up && scripts/bench-window.sh'
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
cmake --build "$BUILD_DIR" --target snakkonet window_start >/dev/null
EXE="$BUILD_DIR/snakkonet"

WORK=$(mktemp -d)
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

mkfifo "$WORK/display"
Xvfb -displayfd 5 -screen 0 1400x900x24 -nolisten tcp -noreset 5>"$WORK/display" 2>/dev/null &
PIDS+=($!)
read -r number <"$WORK/display"
export DISPLAY=":$number"

SNAKKO_DATA="$WORK/server" "$EXE" --server 2>/dev/null &
PIDS+=($!)
for _ in $(seq 100); do (exec 3<>/dev/tcp/127.0.0.1/17433) 2>/dev/null && break; sleep 0.1; done

TICKS=$(getconf CLK_TCK)
cpu_ticks() {  # utime + stime of a process, in clock ticks
  awk '{ print $14 + $15 }' "/proc/$1/stat"
}

# Drags across the first rows of #danmark (the join line and Q's greeting)
# and leaves the pointer on the text.
select_rows() {
  xdotool mousemove --sync 330 250 mousedown 1
  sleep 0.2
  xdotool mousemove --sync 500 280
  sleep 0.2
  xdotool mousemove --sync 700 296 mouseup 1
}

# idle NAME PROFILE [ACTION]: the window on PROFILE, left alone after it
# settled (and after ACTION, a command that acts on it).
idle() {
  SNAKKO_DATA="$2" "$EXE" --local 2>/dev/null &
  local pid=$!
  PIDS+=("$pid")
  sleep 4
  if [[ -n "${3:-}" ]]; then
    "$3"
    sleep 2
  fi
  local before after
  before=$(cpu_ticks "$pid")
  sleep 10
  after=$(cpu_ticks "$pid")
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  awk -v t=$((after - before)) -v hz="$TICKS" -v name="$1" \
    'BEGIN { printf "idle CPU, %s: %.2f %% of one core (%d ticks in 10 s)\n", name, 100 * t / hz / 10, t }'
}

mkdir -p "$WORK/first-run" "$WORK/chat" "$WORK/selected"
printf 'anna' >"$WORK/chat/nick-local.txt"
printf 'bo' >"$WORK/selected/nick-local.txt"
idle "first-run screen, nick field focused" "$WORK/first-run"
idle "#danmark, input line focused" "$WORK/chat"
idle "#danmark, rows of text selected" "$WORK/selected" select_rows

times=()
for _ in 1 2 3 4 5 6 7; do
  mkdir -p "$WORK/start"
  times+=("$(SNAKKO_DATA="$WORK/start" "$BUILD_DIR/bench/window_start" --local)")
done
printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END {
  printf "start to first frame: median %.1f ms (min %.1f, max %.1f, %d runs)\n", v[int((NR + 1) / 2)], v[1], v[NR], NR }'

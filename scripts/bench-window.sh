#!/usr/bin/env bash
# Benchmarks of the real window under a virtual X server (Xvfb with Mesa's
# software OpenGL; a real GPU is faster, never slower):
#   - idle CPU: the window with its text field focused and nothing happening,
#     measured from the process's own CPU time over 10 s (goal: under 1 % of
#     one core), on the first-run screen and in #danmark on the local server,
#     and there with rows of text selected (xdotool drags across them);
#   - a busy channel: bench/busy_channel puts 2,000 members in #danmark and
#     one of them talks at 100 lines/s; the window's CPU over 10 s of it (the
#     whole process, Mesa's rendering threads included; goal under 15 % of
#     one core), beside a second window with one rendering thread
#     (LP_NUM_THREADS=1) and irssi and WeeChat in tmux, all in the channel at
#     once, three rounds (BUSY_ROUNDS);
#   - start to first frame: bench/window_start, the median of 7 runs.
# The local server binds 127.0.0.1:17433; run it in a network namespace when
# the port may be in use:
#   unshare -n sh -c 'ip link set lo up && scripts/bench-window.sh'
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
cmake --build "$BUILD_DIR" --target snakkonet window_start busy_channel >/dev/null
# The terminal clients beside the window in the busy channel.
SNAKKO_BENCH_CLIENTS=1 scripts/install-deps.sh
# SNAKKONET=path measures another build of the window (before and after a change).
EXE=${SNAKKONET:-$BUILD_DIR/snakkonet}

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
  xdotool mousemove --sync 330 250
  sleep 0.2
  xdotool mousedown 1
  sleep 0.2
  xdotool mousemove --sync 500 280
  sleep 0.2
  xdotool mousemove --sync 700 296
  sleep 0.2
  xdotool mouseup 1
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

# busy_round: every client in the busy channel at once; the CPU of each over
# the same 10 s of talk, in % of one core.
busy_round() {
  local load="$WORK/busy.out"
  "$BUILD_DIR/bench/busy_channel" --members 2000 --rate 100 --seconds 22 --wait-s 8 >"$load" 2>"$WORK/busy.err" &
  local load_pid=$!
  PIDS+=("$load_pid")
  for _ in $(seq 600); do grep -q joined "$load" && break; sleep 0.1; done
  grep -q joined "$load" || { echo "busy channel: the members did not join" >&2; cat "$WORK/busy.err" >&2; exit 1; }

  rm -rf "$WORK/anna" "$WORK/bo" "$WORK/irssi" "$WORK/weechat"
  mkdir -p "$WORK/anna" "$WORK/bo" "$WORK/irssi" "$WORK/weechat"
  printf 'anna' >"$WORK/anna/nick-local.txt"
  printf 'bo' >"$WORK/bo/nick-local.txt"
  SNAKKO_DATA="$WORK/anna" "$EXE" --local 2>/dev/null &
  local window=$!
  SNAKKO_DATA="$WORK/bo" LP_NUM_THREADS=1 "$EXE" --local 2>/dev/null &
  local single=$!
  PIDS+=("$window" "$single")
  tmux -L snakko-bench kill-server 2>/dev/null || true
  HOME="$WORK/irssi" tmux -L snakko-bench new-session -d -x 200 -y 50 \
    "irssi --connect=127.0.0.1 --port=17433 --nick=irssipeer"
  HOME="$WORK/weechat" tmux -L snakko-bench new-window -d \
    "weechat --dir $WORK/weechat -r '/server add bench 127.0.0.1/17433 -notls; /set irc.server.bench.nicks weepeer; /connect bench'"
  sleep 3
  tmux -L snakko-bench send-keys -t 0 "/join #danmark" Enter
  tmux -L snakko-bench send-keys -t 1 "/join #danmark" Enter
  local irssi weechat
  irssi=$(pgrep -n -x irssi)
  weechat=$(pgrep -n -x weechat)
  # The talk starts 8 s after everybody joined; measure well inside it.
  sleep 7
  local before=() after=()
  for p in "$window" "$single" "$irssi" "$weechat"; do before+=("$(cpu_ticks "$p")"); done
  sleep 10
  for p in "$window" "$single" "$irssi" "$weechat"; do after+=("$(cpu_ticks "$p")"); done
  local rss
  rss=$(awk '/VmRSS/ { print $2 }' "/proc/$window/status")
  echo "$(( after[0] - before[0] )) $(( after[1] - before[1] )) $(( after[2] - before[2] )) $(( after[3] - before[3] )) $rss"
  kill "$window" "$single" "$load_pid" 2>/dev/null || true
  wait "$window" "$single" "$load_pid" 2>/dev/null || true
  tmux -L snakko-bench kill-server 2>/dev/null || true
}

for _ in $(seq "${BUSY_ROUNDS:-3}"); do busy_round; done >"$WORK/busy.rounds"
awk -v hz="$TICKS" '
  function median(a, n,   i, j, t) {
    for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  { for (c = 1; c <= 4; c++) v[c, NR] = 100 * $c / hz / 10; r[NR] = $5 / 1024 }
  END {
    split("this window|this window, LP_NUM_THREADS=1|irssi|WeeChat", name, "|")
    for (c = 1; c <= 4; c++) {
      lo = hi = v[c, 1]
      for (i = 1; i <= NR; i++) { x[i] = v[c, i]; if (x[i] < lo) lo = x[i]; if (x[i] > hi) hi = x[i] }
      printf "busy channel (2,000 members, 100 lines/s), %s: median %.1f %% of one core (%.1f-%.1f, %d rounds)\n",
        name[c], median(x, NR), lo, hi, NR
    }
    for (i = 1; i <= NR; i++) y[i] = r[i]
    printf "busy channel, this window resident: median %.0f MB\n", median(y, NR)
  }' "$WORK/busy.rounds"

times=()
for _ in 1 2 3 4 5 6 7; do
  mkdir -p "$WORK/start"
  times+=("$(SNAKKO_DATA="$WORK/start" "$BUILD_DIR/bench/window_start" --local)")
done
printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END {
  printf "start to first frame: median %.1f ms (min %.1f, max %.1f, %d runs)\n", v[int((NR + 1) / 2)], v[1], v[NR], NR }'

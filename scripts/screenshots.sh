#!/usr/bin/env bash
# Pictures of the real window under a virtual X server (Xvfb, Mesa's software
# OpenGL): the first-run screen, #danmark with two users talking, every
# dialog, a window 989 wide and the window at twice the scale. A local server
# runs for it and a scripted second client (snakko-probe as "luna") talks.
#
#   scripts/screenshots.sh [--check] [OUT_DIR]      (pictures in build/screenshots)
#
# --check also checks each picture's size and samples the palette's colours
# where the panels are. Needs build/ (scripts/build.sh). When the Windows
# program is built (scripts/windows.sh), it runs too, under Wine on the same
# kind of display, for windows_first_run.png and windows_danmark.png. The local server binds
# 127.0.0.1:17433: where something else may use the port, run it in a network
# namespace:  unshare -n sh -c 'ip link set lo up && scripts/screenshots.sh --check'
#
# A scene is a function `scene_NAME` that acts on the running window and ends
# with `capture NAME`; `check_NAME` (optional) checks the picture. Add scenes
# to SCENES_1X (the window at scale 1, in order) or SCENES_2X.
set -euo pipefail
cd "$(dirname "$0")/.."

CHECK=0
if [[ "${1:-}" == "--check" ]]; then
  CHECK=1
  shift
fi
OUT=$(realpath -m "${1:-build/screenshots}")
BUILD=${BUILD_DIR:-build}
EXE="$BUILD/snakkonet"
PROBE="$BUILD/snakko-probe"
for tool in Xvfb xrdb xdotool import convert; do
  command -v "$tool" >/dev/null || { echo "screenshots: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
[[ -x "$EXE" && -x "$PROBE" ]] || { echo "screenshots: build first (scripts/build.sh)" >&2; exit 1; }
mkdir -p "$OUT"
rm -f "$OUT"/*.png

WORK=$(mktemp -d)
SERVER_PID="" PROBE_PID="" MADS_PID="" WINDOW_PID="" XVFB_PID="" WID="" SCALE=1 WINE_SESSION=0
FAILURES=0

stop() {  # stop PID...: ends the processes this script started, by id
  for pid in "$@"; do
    [[ -n "$pid" ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  done
}
cleanup() {
  exec 4>&- 6>&- 2>/dev/null || true
  stop "$WINDOW_PID"
  ((WINE_SESSION)) && "$WINESERVER" -k 2>/dev/null
  stop "$PROBE_PID" "$MADS_PID" "$SERVER_PID" "$XVFB_PID"
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  FAILURES=$((FAILURES + 1))
}

# Waits up to 10 s for a command to succeed.
wait_for() {
  for _ in $(seq 100); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "screenshots: gave up waiting for: $*" >&2
  return 1
}

port_open() { (exec 3<>/dev/tcp/127.0.0.1/17433) 2>/dev/null; }

start_server() {
  SNAKKO_DATA="$WORK/server" "$EXE" --server 2>"$WORK/server.log" &
  SERVER_PID=$!
  wait_for port_open
}

# The second client: lines written to fd 4 go to the server as luna's.
start_luna() {
  mkfifo "$WORK/luna.in"
  "$PROBE" --nick luna local <"$WORK/luna.in" >"$WORK/luna.log" 2>&1 &
  PROBE_PID=$!
  exec 4>"$WORK/luna.in"
  wait_for grep -q " 001 " "$WORK/luna.log"
  luna "JOIN #danmark"
}
luna() { echo "$*" >&4; }

# A third user for the member list: lines written to fd 6 go out as mads's.
start_mads() {
  mkfifo "$WORK/mads.in"
  "$PROBE" --nick mads local <"$WORK/mads.in" >"$WORK/mads.log" 2>&1 &
  MADS_PID=$!
  exec 6>"$WORK/mads.in"
  wait_for grep -q " 001 " "$WORK/mads.log"
}
mads() { echo "$*" >&6; }

# A virtual screen whose X resources give GLFW the content scale.
start_display() {
  SCALE=$1
  local size=$2 fifo="$WORK/display"
  rm -f "$fifo"
  mkfifo "$fifo"
  # -noreset: the resources set below must outlive xrdb's own connection.
  Xvfb -displayfd 5 -screen 0 "${size}x24" -nolisten tcp -noreset 5>"$fifo" 2>"$WORK/xvfb.log" &
  XVFB_PID=$!
  local number
  read -r number <"$fifo"
  export DISPLAY=":$number"
  echo "Xft.dpi: $((96 * SCALE))" | xrdb -nocpp -merge -
}

start_window() {
  SNAKKO_DATA="$WORK/profile" "$EXE" --local 2>"$WORK/window.log" &
  WINDOW_PID=$!
  find_window
}

find_window() {
  wait_for xdotool search --name '^Snakkonet$'
  WID=$(xdotool search --name '^Snakkonet$' | head -1)
  sleep 1
}

stop_window() {
  stop "$WINDOW_PID"
  WINDOW_PID=""
  if [[ -s "$WORK/window.log" ]]; then
    fail "the window wrote to standard error:"
    cat "$WORK/window.log" >&2
  fi
}

# Positions and sizes below are logical points; `px` scales them.
px() { echo $(($1 * SCALE)); }
click() {
  xdotool mousemove --sync "$(px "$1")" "$(px "$2")" click 1
  sleep 0.5
}
key() {
  xdotool key "$@"
  sleep 0.5
}
type_line() {
  xdotool type --delay 15 "$1"
  key Return
}
capture() {
  sleep 0.5
  import -window "$WID" "$OUT/$1.png"
  echo "  $OUT/$1.png"
}

# --- checks --------------------------------------------------------------------

pixel() {  # pixel PICTURE X Y (pixels): RRGGBB
  convert "$OUT/$1.png" -format "%[hex:u.p{$2,$3}]" info: | cut -c1-6
}

expect_size() {  # expect_size NAME WIDTH HEIGHT (points)
  local got
  got=$(identify -format '%wx%h' "$OUT/$1.png")
  [[ "$got" == "$(px "$2")x$(px "$3")" ]] || fail "$1 is $got, not $(px "$2")x$(px "$3")"
}

expect_colour() {  # expect_colour NAME WHAT X Y RRGGBB (points)
  local got want=$5
  got=$(pixel "$1" "$(px "$3")" "$(px "$4")")
  local d r g b
  for i in 0 2 4; do
    d=$(( 16#${got:$i:2} - 16#${want:$i:2} ))
    (( d >= -1 && d <= 1 )) || { fail "$1: $2 at ($3,$4) is #$got, not #$want"; return; }
  done
}

# The pixels of a picture's box X0,Y0 to X1,Y1 (points) that have a colour.
pixels_of() {  # pixels_of NAME X0 Y0 X1 Y1 RRGGBB: one "y count" line per row
  local x0 y0 w h
  x0=$(px "$2") y0=$(px "$3") w=$(px $(($4 - $2))) h=$(px $(($5 - $3)))
  convert "$OUT/$1.png" -crop "${w}x${h}+${x0}+${y0}" +repage txt:- |
    awk -v want="#$6" 'toupper(substr($3, 1, 7)) == want { split($1, at, "[,:]"); n[at[2]]++ }
      END { for (y in n) print y, n[y] }'
}

expect_pixels() {  # expect_pixels NAME WHAT X0 Y0 X1 Y1 RRGGBB MIN: at least MIN such pixels (at scale 1)
  local got
  got=$(pixels_of "$1" "$3" "$4" "$5" "$6" "$7" | awk '{ s += $2 } END { print s + 0 }')
  ((got >= $8 * SCALE * SCALE)) || fail "$1: $2: $got pixels of #$7 in ($3,$4)-($5,$6), fewer than $8"
}

expect_line() {  # expect_line NAME WHAT X0 Y0 X1 Y1 RRGGBB MIN: a row of at least MIN such pixels
  local got
  got=$(pixels_of "$1" "$3" "$4" "$5" "$6" "$7" | awk '$2 > m { m = $2 } END { print m + 0 }')
  ((got >= $8 * SCALE)) || fail "$1: $2: no row of $8 pixels of #$7 in ($3,$4)-($5,$6) (longest $got)"
}

# The palette and what it looks like under the dialog backdrop (black at alpha 100).
BG_DARK=15111F BG_PANEL=221C2F BG_CHAT=1C1827
DIMMED_DARK=0D0A13

check_main_panels() {  # check_main_panels NAME WIDTH: the panels of a main window
  local name=$1 width=$2 side=237
  ((width < 990)) && side=194
  expect_size "$name" "$width" 760
  expect_colour "$name" "top bar" $((width / 2 + 40)) 3 $BG_DARK
  expect_colour "$name" "rail" 4 400 $BG_DARK
  expect_colour "$name" "side list" $((66 + side - 12)) 600 $BG_PANEL
  expect_colour "$name" "identity strip" $((66 + side - 8)) 757 $BG_DARK
  expect_colour "$name" "header" $((66 + side + 120)) 52 $BG_PANEL
  expect_colour "$name" "chat area" $((66 + side + 3)) 400 $BG_CHAT
  expect_colour "$name" "tab bar" $((width - 200)) 758 $BG_DARK
  # Right of a narrow side list the chat begins; a wide one would still be there.
  expect_colour "$name" "first chat column" $((66 + side + 1)) 300 $BG_CHAT
}

check_dialog() {  # check_dialog NAME: a dialog in front of a dimmed main window
  expect_size "$1" 1210 760
  expect_colour "$1" "dimmed rail" 4 400 $DIMMED_DARK
  # The dialog's own left padding: 20 inside its edge, left of the 370-wide form.
  expect_colour "$1" "dialog padding" $((605 - 185 - 10)) 380 $BG_PANEL
}

# --- scenes at scale 1 ---------------------------------------------------------

scene_first_run() { capture first_run; }
check_first_run() {  # check_first_run [NAME]
  local name=${1:-first_run}
  expect_size "$name" 1210 760
  expect_colour "$name" "background" 5 5 $BG_DARK
  expect_colour "$name" "background" 1200 750 $BG_DARK
  expect_colour "$name" "card" $((605 - 205)) 380 $BG_PANEL
}

scene_danmark() {
  type_line "anna"
  sleep 1
  luna "PRIVMSG #danmark :Hej anna! Velkommen på Snakkonet."
  sleep 0.5
  type_line "Hej luna, tak! Hvor er her hyggeligt."
  luna "PRIVMSG #danmark :Skal vi lave en kanal til fredagsmix? 🎶"
  sleep 1
  capture danmark
}
check_danmark() {
  check_main_panels danmark 1210
  expect_colour danmark "member list" 1205 400 $BG_PANEL
}

# Emoji in colour in a message, the topic and the input line, and symbols in
# the text's colours, in a channel of anna's (she may set its topic).
scene_emoji() {
  type_line "/join #kaffe"
  luna "JOIN #kaffe"
  sleep 0.5
  luna "PRIVMSG #kaffe :Godmorgen 😀 Kaffe ☕ og kage 🎂 – ✓ → ♥ ★"
  type_line "/topic Fredagsmix 😀 🎉 kl. 20"
  # xdotool types a character that no key has through a key it maps for a
  # moment; text after it gives the window time to read the key.
  xdotool type --delay 40 "Jeg kommer 😀 nu"
  sleep 1
  capture emoji
  key ctrl+a BackSpace
}
# The emoji's yellow (#FACD2D) has red 205 above blue. No colour of the
# palette has more than 129 (#F9B778), and no panel any, so neither text nor a
# fill blended over a panel gives such a pixel: only a glyph drawn in its own
# colours does. The regions leave out the avatars.
expect_emoji() {  # expect_emoji NAME WHAT X Y WIDTH HEIGHT (points)
  local count
  count=$(convert "$OUT/$1.png" -crop "$(px "$5")x$(px "$6")+$(px "$3")+$(px "$4")" +repage \
    -fx 'r - b > 160/255 && g > 120/255' -format '%[fx:round(mean * w * h)]' info:)
  ((count >= 6)) || fail "$1: no emoji in colour in the $2 (only $count pixels of its yellow)"
}
check_emoji() {
  check_main_panels emoji 1210
  expect_emoji emoji "message" 365 100 625 530
  expect_emoji emoji "topic" 303 50 690 50
  expect_emoji emoji "input line" 365 636 625 64
}

dialog_scene() {  # dialog_scene NAME OPENER...: opens a dialog, captures it, closes it
  local name=$1
  shift
  "$@"
  capture "$name"
  key Escape
  # The pointer rests where it shows no tooltip.
  xdotool mousemove --sync "$(px 600)" "$(px 400)"
}
scene_dialog_join() { dialog_scene dialog_join type_line "/join"; }
scene_dialog_account() { dialog_scene dialog_account type_line "/q"; }
scene_dialog_network() { dialog_scene dialog_network type_line "/server"; }
scene_dialog_commands() { dialog_scene dialog_commands type_line "/help"; }
scene_dialog_private() { dialog_scene dialog_private type_line "/query"; }
scene_dialog_nick() { dialog_scene dialog_nick click 160 733; }
scene_dialog_topic() { dialog_scene dialog_topic click 745 75; }
for d in join account network commands private nick topic; do
  eval "check_dialog_$d() { check_dialog dialog_$d; }"
done

# The conversation view: a run of two lines from luna under one header, the
# server's refusal as an error line ("!"), Q's greeting with its badge.
scene_conversation_social() {
  luna "PRIVMSG #danmark :Jeg tager kage med."
  luna "PRIVMSG #danmark :Og kaffe til alle, der kommer før otte."
  sleep 0.5
  type_line "/topic Fredagsmix kl. 20"
  sleep 1
  capture conversation_social
}
check_conversation_social() {
  check_main_panels conversation_social 1210
  expect_colour conversation_social "member list" 1205 400 $BG_PANEL
}

# The same lines in the compact view: one label per line in monospace.
scene_conversation_irc() {
  click 1080 24
  sleep 0.5
  capture conversation_irc
  click 1021 24
  click 650 680  # the view choice took the keyboard; the input line gets it back
}
check_conversation_irc() {
  check_main_panels conversation_irc 1210
  expect_colour conversation_irc "member list" 1205 400 $BG_PANEL
}

# A channel of anna's with an operator, a voiced member and an ordinary one.
scene_channel_members() {
  type_line "/join #fredagsmix"
  sleep 0.5
  luna "JOIN #fredagsmix"
  start_mads
  mads "JOIN #fredagsmix"
  sleep 0.5
  type_line "/voice luna"
  sleep 0.5
  mads "PRIVMSG #fredagsmix :Hvem tager musikken med?"
  sleep 1
  capture channel_members
}
check_channel_members() {
  check_main_panels channel_members 1210
  expect_colour channel_members "member list" 1205 400 $BG_PANEL
}

# A private conversation: no member list, the chat reaches the right edge.
scene_private_conversation() {
  luna "PRIVMSG anna :Har du tid til en kop kaffe bagefter?"
  sleep 0.5
  type_line "/query luna"
  type_line "Ja, om ti minutter ved baren."
  sleep 1
  capture private_conversation
  # A line that arrives repaints the messages alone; mapped again, the window
  # draws the same frame whole.
  luna "PRIVMSG anna :Godt, jeg holder en plads til dig."
  sleep 1
  capture private_conversation_part
  xdotool windowunmap --sync "$WID"
  xdotool windowmap --sync "$WID"
  sleep 1
  capture private_conversation_whole
}
check_private_conversation() {
  check_main_panels private_conversation 1210
  expect_colour private_conversation "chat to the right edge" 1205 400 $BG_CHAT
  local differ
  differ=$(compare -metric AE "$OUT/private_conversation_part.png" "$OUT/private_conversation_whole.png" null: 2>&1 || true)
  [[ "$differ" == "0" ]] || fail "private_conversation: drawn in parts and drawn whole, $differ pixels differ"
}

# Text in #danmark as a user handles it: luna's line that names anna (the bar
# at its left edge, the nick in bold) with an address under the pointer
# (underlined, its tooltip), and rows selected with a drag. The view sticks
# to the bottom, so the places below count from the last line up.
scene_conversation_text() {
  click 180 264  # #danmark in the side list
  luna "PRIVMSG #danmark :Billederne fra sidst ligger her."
  luna "PRIVMSG #danmark :anna: se https://snakkonet.dk/fredagsmix/billeder/2024 inden i aften."
  sleep 1
  # A hand's pace: the toolkit reads the pointer once a frame, so a press
  # counts where the pointer is when the window draws next.
  xdotool mousemove --sync "$(px 330)" "$(px 560)"
  sleep 0.2
  xdotool mousedown 1
  sleep 0.2
  xdotool mousemove --sync "$(px 500)" "$(px 580)"
  sleep 0.2
  xdotool mousemove --sync "$(px 420)" "$(px 603)"
  sleep 0.2
  xdotool mouseup 1
  sleep 0.3
  xdotool mousemove --sync "$(px 560)" "$(px 603)"
  sleep 0.5
  capture conversation_text
}
check_conversation_text() {
  check_main_panels conversation_text 1210
  expect_colour conversation_text "mention bar" 310 598 C899FF
  expect_colour conversation_text "left of the bar" 304 598 $BG_CHAT
  expect_pixels conversation_text "selection" 321 500 995 620 6D44AE 3000
  expect_pixels conversation_text "tooltip of the address" 321 500 995 632 $BG_PANEL 1500
  expect_line conversation_text "underline of the address" 440 590 580 622 C899FF 120
}

scene_narrow_989() {
  xdotool windowsize "$WID" 989 760
  sleep 1
  capture narrow_989
  xdotool windowsize "$WID" 1210 760
  sleep 0.5
}
check_narrow_989() { check_main_panels narrow_989 989; }

SCENES_1X=(first_run danmark dialog_join dialog_account dialog_network dialog_commands dialog_private
  dialog_nick dialog_topic narrow_989 conversation_social conversation_irc channel_members private_conversation emoji
  conversation_text)

# --- scenes at scale 2 ---------------------------------------------------------

scene_scale_2() {
  luna "PRIVMSG #danmark :Nu er du tilbage i dobbelt størrelse."
  sleep 1
  capture scale_2
}
check_scale_2() {
  check_main_panels scale_2 1210
  # The focused input box's outline is 2 pixels wide, both of them whole:
  # its top edge, half-way along, in pixels (the scene's input panel).
  local x=800 y top=""
  for y in $(seq 1300 1330); do
    if [[ "$(pixel scale_2 $x "$y")" == "6D44AE" ]]; then top=$y; break; fi
  done
  if [[ -z "$top" ]]; then
    fail "scale_2: no outline of the input box at x=$x"
  elif [[ "$(pixel scale_2 $x $((top + 1)))" != "6D44AE" || "$(pixel scale_2 $x $((top + 2)))" == "6D44AE" ]]; then
    fail "scale_2: the input box's outline at ($x,$top) is not two whole pixels"
  fi
}

SCENES_2X=(scale_2)

# --- run -----------------------------------------------------------------------

run_scenes() {
  for scene in "$@"; do
    "scene_$scene"
    if ((CHECK)) && declare -F "check_$scene" >/dev/null; then
      "check_$scene"
    fi
  done
}

echo "screenshots in $OUT:"
start_server
start_luna

start_display 1 1400x900
start_window
run_scenes "${SCENES_1X[@]}"
stop_window
stop "$XVFB_PID"

start_display 2 2560x1600
start_window
run_scenes "${SCENES_2X[@]}"
stop_window

# --- the Windows program under Wine --------------------------------------------

WIN_EXE=build-windows/snakkonet.exe
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver

# A Wine session of its own on the display: the prefix scripts/windows.sh
# made, a wineserver started in this network namespace (Wine opens sockets
# there) after any other one of the prefix has ended.
start_wine() {
  local cache=${SNAKKO_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/snakkonet-windows} version
  version=$(dpkg-query -W -f='${Version}' wine64)
  export WINEPREFIX=$cache/wine-${version//[:~]/_} WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="
  [[ -f $WINEPREFIX/.ready ]] || { fail "no Wine prefix in $WINEPREFIX (scripts/windows.sh makes it)"; return 1; }
  "$WINESERVER" -w
  "$WINESERVER" -p
  WINE_SESSION=1
  "$WINE" wineboot </dev/null >/dev/null 2>&1
}

start_windows_window() {
  SNAKKO_DATA="Z:$WORK/winprofile" "$WINE" "$WIN_EXE" --local 2>"$WORK/window.log" &
  WINDOW_PID=$!
  find_window
}

scene_windows_first_run() { capture windows_first_run; }
check_windows_first_run() { check_first_run windows_first_run; }
scene_windows_danmark() {
  type_line "bo"
  sleep 1
  luna "PRIVMSG #danmark :Hej bo! Nu også fra Windows."
  sleep 0.5
  type_line "Hej luna, det virker."
  sleep 1
  capture windows_danmark
}
check_windows_danmark() {
  check_main_panels windows_danmark 1210
  expect_colour windows_danmark "member list" 1205 400 $BG_PANEL
}

if [[ -f $WIN_EXE && -x $WINE ]]; then
  stop "$XVFB_PID"
  echo "the Windows program under Wine:"
  start_display 1 1400x900
  if start_wine; then
    start_windows_window
    run_scenes windows_first_run windows_danmark
    stop_window
    "$WINESERVER" -k
    WINE_SESSION=0
  fi
fi

if ((CHECK)); then
  if ((FAILURES)); then
    echo "screenshots: $FAILURES check(s) failed" >&2
    exit 1
  fi
  echo "screenshots: all checks passed"
fi

#!/usr/bin/env bash
# The stand-alone app where a first week could surprise a user, on a virtual display with no audio
# device and the settings of a first start (so the wrapper mutes the input):
# - the track strip shows the track's length and the selected part's;
# - Start Recording with the input muted says so and does not record;
# - Options > Load a saved state... with a model file says what the file is;
# - Options > Reset to default state asks first: cancelled it keeps the track, confirmed it
#   clears it; a state saved before loads back, and the new window still knows about the mute.
#
# usage: app-first-week.sh APP_BINARY TOOL_BINARY WORK_DIR
set -uo pipefail

app=$1
tool=$2
work=$3
mkdir -p "$work"
work=$(cd "$work" && pwd)

source "$(dirname "$0")/harness.sh"

# No JACK server, as on a machine with no sound card.
export JACK_DEFAULT_SERVER=timbrix-first-week-none-$$
home=$work/home
rm -rf "$home"
mkdir -p "$home"

start_display first-week
HOME=$home DISPLAY=$display "$app" >"$work/app.log" 2>&1 9>&- &
app_pid=$!
pids+=($app_pid)

window_shown() { DISPLAY=$display xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }
window_absent() { ! DISPLAY=$display xdotool search --name "$1" >/dev/null 2>&1; }
wait_for_window() { wait_until 60 0.1 window_shown "$1"; } # title pattern
window_gone() { wait_until 60 0.1 window_absent "$1"; }
check "the window is shown" wait_for_window "^Corvane Timbrix$"
sleep 1
wid=$(DISPLAY=$display xdotool search --name "^Corvane Timbrix$" | head -n1)
eval "$(DISPLAY=$display xdotool getwindowgeometry --shell "$wid")" # X Y WIDTH HEIGHT
# The editor fills the bottom 650 x 282 of the window (under the muted input's notice).
ox=$((X + (WIDTH - 650) / 2))
oy=$((Y + HEIGHT - 282))

grab() { # name: the window as it looks now, in state-NAME.png
    DISPLAY=$display import -window root "$work/screen.png"
    convert "$work/screen.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$work/state-$1.png"
}
pixel() { # file x y -> "r,g,b"
    convert "$1" -format '%[fx:int(255*p{'"$2"','"$3"'}.r)],%[fx:int(255*p{'"$2"','"$3"'}.g)],%[fx:int(255*p{'"$2"','"$3"'}.b)]' info:
}
click() { DISPLAY=$display xdotool mousemove $((ox + $1)) $((oy + $2)) click 1; }
# The brightest grey in an area of a state picture (editor coordinates): text shows above 0.4.
brightest() { # name x y width height
    convert "$work/state-$1.png" -crop "$4x$5+$((ox - X + $2))+$((oy - Y + $3))" +repage -colorspace Gray -format '%[fx:maxima]' info:
}
bright() { awk -v m="$(brightest "$@")" 'BEGIN { exit !(m > 0.4) }'; }
# The track's name (left of the title row) and the lengths (its right end, x 336 to 416).
name_shown() { grab "$1" && bright "$1" 110 22 100 16; }
name_gone() { grab "$1" && ! bright "$1" 110 22 100 16; }

# Options, at the left of the title bar, then an item of its menu, which opens at the pointer.
options_item() { # offset of the item below the pointer: 44 save, 66 load, 98 reset
    DISPLAY=$display xdotool mousemove $((X + 37)) $((Y + 14)) click 1
    sleep 0.7
    DISPLAY=$display xdotool mousemove $((X + 37 + 90)) $((Y + 14 + $1)) click 1
}

import_track() { # path: dropped on the track strip, the class question answered
    DISPLAY=$display /usr/bin/python3 "$(dirname "$0")/xdnd-drop.py" "$wid" $((ox + 300)) $((oy + 44)) "$1" || return 1
    wait_for_window "Track Loaded!" || return 1
    DISPLAY=$display xdotool key Escape
    window_gone "Track Loaded!"
}

# ---------------------------------------------------------------- the lengths
sox -n -r 44100 -c 1 -b 16 "$work/reference.wav" synth 75 sawtooth A2 overdrive 20 gain -6 tremolo 3 80 2>/dev/null
check "a track is imported" import_track "$work/reference.wav"
check "its name is shown" wait_until 30 0.3 name_shown track
check "the lengths end the title row" bright track 336 22 80 16

# ---------------------------------------------------------------- the muted input
click 530 248
check "Start Recording with the input muted says so" wait_for_window "Input is muted"
grab muted
check "and records nothing (no Stop Recording on green)" test "$(pixel "$work/state-muted.png" $((ox - X + 449)) $((oy - Y + 262)))" != "0,32,0"
DISPLAY=$display xdotool key Return
check "the message closes" window_gone "Input is muted"

# ---------------------------------------------------------------- a model file as a saved state
options_item 44
check "the save chooser opens" wait_for_window "Save current state"
choose_path "Save current state" "$work/tone.state"
check "the state is saved" wait_until 30 0.2 test -s "$work/tone.state"
window_gone "Save current state"

sox -n -r 44100 -c 1 -b 16 "$work/playing.wav" synth 20 triangle A2 gain -10 2>/dev/null
check "the tool writes a model file" "$tool" match "$work/reference.wav" "$work/playing.wav" --out "$work/lead.krelo" --quiet
options_item 66
check "the load chooser opens" wait_for_window "Load a saved state"
choose_path "Load a saved state" "$work/lead.krelo"
check "a model file is named as one" wait_for_window "State load error"
DISPLAY=$display xdotool key Return
check "the message closes" window_gone "State load error"
check "the track is still there" name_shown after-model-file

# ---------------------------------------------------------------- the reset asks first
options_item 98
check "the reset asks first" wait_for_window "Reset to default state?"
DISPLAY=$display xdotool key Escape
check "Cancel closes the question" window_gone "Reset to default state?"
sleep 0.5
check "and keeps the track" name_shown reset-cancelled

options_item 98
wait_for_window "Reset to default state?"
DISPLAY=$display xdotool key Return
check "Reset closes the question" window_gone "Reset to default state?"
check "and clears the track" wait_until 30 0.3 name_gone reset-done

options_item 66
check "the load chooser opens again" wait_for_window "Load a saved state"
choose_path "Load a saved state" "$work/tone.state"
check "the saved state brings its track back" wait_until 60 0.3 name_shown state-loaded

click 530 248
check "the window after the reset knows about the mute too" wait_for_window "Input is muted"
DISPLAY=$display xdotool key Return
window_gone "Input is muted"

gone() { ! kill -0 "$1" 2>/dev/null; } # pid
kill -INT $app_pid
check "the app quits on SIGINT" wait_until 60 0.2 gone $app_pid
wait $app_pid
status=$?
check "cleanly (got $status)" test "$status" -eq 0

summary ""

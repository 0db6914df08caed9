#!/usr/bin/env bash
# The real stand-alone app end to end: a JACK server with the dummy backend, a virtual display,
# the app with its audio device set to JACK, a tone played into one of its inputs and its output
# recorded.
# Then the window's panels are checked at a few pixels, the app is quit with SIGINT, and it must also
# start and stay up with no sound card and no JACK server at all.
#
# Along the way a track is imported, a region selected, playing recorded and a model trained through
# the window itself, with a screenshot of each state (the user guide's pictures).
# Then a text file and a second track are dropped on the window, as from a file manager. The trained
# model must survive a restart: after SIGINT and a new start it plays the same samples for the same
# input and exports the same bytes. Then the sound panel's menu is pictured open, and the exported
# model file is loaded back, by drop and by the export button's menu (from the computed model each
# time, a state saved through Options bringing it back): the output must change and the Distortion
# and Detail sliders must be disabled.
#
# usage: app-end-to-end.sh APP_BINARY WORK_DIR [IMAGES_DIR]
#   IMAGES_DIR receives app.png, the state screenshots and sound-panel-menu.png (scripts/update-guide-images.sh).
set -uo pipefail

app=$1
work=$2
copy_to=${3:-}
mkdir -p "$work"
work=$(cd "$work" && pwd)

source "$(dirname "$0")/harness.sh"
take_jack_lock

pixel() { # file x y -> "r,g,b"
    convert "$1" -format '%[fx:int(255*p{'"$2"','"$3"'}.r)],%[fx:int(255*p{'"$2"','"$3"'}.g)],%[fx:int(255*p{'"$2"','"$3"'}.b)]' info:
}

# ---------------------------------------------------------------- 1. audio through the app
start_jack timbrix-e2e || { echo "FAIL - jackd did not start"; exit 1; }

home=$work/home
# A home left by an earlier run has once made the app's audio come out silent: start from none.
rm -rf "$home" "$work/bare-home"
# Files the run writes through choosers: one left over would bring an overwrite question.
rm -f "$work"/*.krelo "$work/computed.state"
mkdir -p "$home/.config"
cat >"$home/.config/Corvane Timbrix.settings" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES><VALUE name="audioSetup"><DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system" audioDeviceRate="44100.0" audioDeviceBufferSize="64" audioDeviceInChans="11" audioDeviceOutChans="11"/></VALUE><VALUE name="shouldMuteInput" val="0"/></PROPERTIES>
XML

start_display jack
HOME=$home DISPLAY=$display "$app" >"$work/app.log" 2>&1 9>&- &
app_pid=$!
pids+=($app_pid)

app_ports() { port_exists "Corvane Timbrix:in_1" && port_exists "Corvane Timbrix:out_1"; }
check "app registers its JACK ports" wait_until 120 0.2 app_ports
sleep 1 # the ports exist a moment before the device starts its callbacks

jack_disconnect system:capture_1 "Corvane Timbrix:in_1" 2>/dev/null
jack_disconnect system:capture_2 "Corvane Timbrix:in_2" 2>/dev/null
# A 1 kHz tone at -20 dBFS: the fresh app has no model and plays its input dry, so the tone's level
# shows whether it entered once.
sox -n -r 44100 -c 1 -b 16 "$work/tone.wav" synth 4 sine 1000 vol 0.1
jack_rec -f "$work/out.wav" -d 3 "Corvane Timbrix:out_1" >/dev/null 2>&1 9>&- &
rec_pid=$!
pids+=($rec_pid)
sleep 0.3
sndfile-jackplay --autoconnect="Corvane Timbrix:in_1" "$work/tone.wav" >/dev/null 2>&1 9>&- &
pids+=($!)
# With one input port connected the framework's JACK device delivers one active input, which the
# stand-alone player copies onto both of the processor's inputs: the tone must still enter once.
first_input_only() {
    jack_lsp -c "Corvane Timbrix:in_1" | grep -q jackplay && [ "$(jack_lsp -c "Corvane Timbrix:in_2" | wc -l)" -eq 1 ]
}
check "only the first input is connected" wait_until 60 0.1 first_input_only
wait $rec_pid

# The steady middle of the recording: the tone starts about 0.3 s in and lasts past its end.
rms=$(sox "$work/out.wav" -n trim 1 1.5 stat 2>&1 | awk '/RMS +amplitude/ {print $3}')
freq=$(sox "$work/out.wav" -n stat 2>&1 | awk '/Rough +frequency/ {print $3}')
echo "     output RMS $rms (the tone's is 0.0707), rough frequency $freq Hz"
check "the tone comes out of the app at its level" awk -v r="${rms:-0}" 'BEGIN { exit !(r > 0.064 && r < 0.075) }'
check "at the tone's pitch" awk -v f="${freq:-0}" 'BEGIN { exit !(f > 950 && f < 1050) }'

# ---------------------------------------------------------------- 2. the window
sleep 0.5
DISPLAY=$display import -window root "$work/app-screen.png"
wid=$(DISPLAY=$display xdotool search --name "^Corvane Timbrix$" | head -n1)
geometry=$(DISPLAY=$display xdotool getwindowgeometry --shell "$wid")
eval "$geometry" # X Y WIDTH HEIGHT
# The editor fills the bottom 650 x 282 of the window's client area.
ox=$((X + (WIDTH - 650) / 2))
oy=$((Y + HEIGHT - 282))
convert "$work/app-screen.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$work/app.png"
echo "     window ${WIDTH}x${HEIGHT} at ${X},${Y}; editor at ${ox},${oy}"

expect_pixel() { # name x y r,g,b (editor coordinates)
    local got
    got=$(pixel "$work/app-screen.png" $((ox + $2)) $((oy + $3)))
    check "$1 at ($2, $3) is $4 (got $got)" test "$got" = "$4"
}
expect_pixel "background" 3 3 "0,0,0"
expect_pixel "track panel" 300 14 "20,20,20"
expect_pixel "sound panel" 40 210 "20,20,20"
expect_pixel "divider" 548 150 "43,43,43"
expect_pixel "record panel backing" 160 226 "20,20,20"
expect_pixel "gap between panels" 300 83 "0,0,0"

# ---------------------------------------------------------------- 2b. the user's road, pictured
grab() { # name: the window as it looks now, in state-NAME.png
    DISPLAY=$display import -window root "$work/screen.png"
    convert "$work/screen.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$work/state-$1.png"
}
shot() { # name: the window once it has settled
    sleep 0.3
    grab "$1"
}
# The window pictured again and again until a condition on the picture holds, for at most LIMIT s.
grab_until() { # name limit pause condition...
    local name=$1 end=$((SECONDS + $2)) pause=$3
    shift 3
    while :; do
        grab "$name"
        "$@" && return 0
        [ "$SECONDS" -lt "$end" ] || return 1
        sleep "$pause"
    done
}
state_pixel() { # name x y (editor coordinates) -> "r,g,b"
    pixel "$work/state-$1.png" $((ox - X + $2)) $((oy - Y + $3))
}
click() { DISPLAY=$display xdotool mousemove $((ox + $1)) $((oy + $2)) click 1; }
window_shown() { DISPLAY=$display xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }
window_absent() { ! DISPLAY=$display xdotool search --name "$1" >/dev/null 2>&1; }
wait_for_window() { wait_until 60 0.1 window_shown "$1"; } # title pattern
window_gone() { wait_until 60 0.1 window_absent "$1"; }

# A driven riff of 30 s as the reference.
sox -n -r 44100 -c 1 -b 16 "$work/reference.wav" synth 30 sawtooth A2 overdrive 20 gain -6 tremolo 3 80 2>/dev/null
# The import button opens the framework's own chooser (no zenity here): choose_path.
click 62 44
check "the import chooser opens" wait_for_window "Please select the track"
choose_path "Please select the track" "$work/reference.wav"
check "the class question follows the import" wait_for_window "Track Loaded!"
sleep 0.5
shot class-question
DISPLAY=$display xdotool key Escape # Lead
check "the question closes" window_gone "Track Loaded!"
shot track-loaded

# The start handle (left end of the timeline, under its baseline) dragged a fifth of the way in.
DISPLAY=$display xdotool mousemove $((ox + 97)) $((oy + 52)) mousedown 1 mousemove $((ox + 130)) $((oy + 52)) \
    mousemove $((ox + 160)) $((oy + 52)) mouseup 1
shot region-selected
check "the region moved off the track's start" test "$(state_pixel region-selected 97 49)" != "$(state_pixel track-loaded 97 49)"

# Recording: playing into the input while the capture runs. A soft triangle, like a clean guitar,
# is far from the driven track, so the model-ready picture shows a match well below the dry one.
sox -n -r 44100 -c 1 -b 16 "$work/playing.wav" synth 20 triangle A2 tremolo 3 80 gain -10 2>/dev/null
click 530 248
sndfile-jackplay --autoconnect="Corvane Timbrix:in_1" "$work/playing.wav" >/dev/null 2>&1 9>&- &
play_pid=$!
pids+=($play_pid)
sleep 6
shot recording
check "the recording picture shows Stop Recording on green" \
    test "$(state_pixel recording 449 262)" = "0,32,0"
wait $play_pid
click 530 248 # Stop Recording: training starts
# Training lasts about a second on an idle machine: pictures are taken at once, one after another,
# and the first that shows it is kept.
training_shown() { [ "$(state_pixel training 449 262)" = "64,0,0" ]; }
grab_until training 60 0 training_shown
check "the training picture catches Cancel Training on red" training_shown
training_over() {
    DISPLAY=$display xdotool search --name "error" >/dev/null 2>&1 \
        || [ "$(state_pixel model-ready 585 180)" != "$(state_pixel training 585 180)" ]
}
grab_until model-ready 240 0.2 training_over
sleep 0.5
shot model-ready
check "no error box after training" bash -c "! DISPLAY=$display xdotool search --name 'error' >/dev/null 2>&1"

# ---------------------------------------------------------------- 2c. a file dropped from a file manager
# Dropped on the track strip, a file imports as a chosen one: what is not audio gets the import
# error, a second track the class question and its name in the strip.
drop_file() { # path
    DISPLAY=$display /usr/bin/python3 "$(dirname "$0")/xdnd-drop.py" "$wid" $((ox + 300)) $((oy + 44)) "$1"
}
name_row() { # screenshot, format: a property of the track strip's name row
    convert "$1" -crop 200x16+$((ox - X + 100))+$((oy - Y + 22)) +repage -colorspace Gray -format "$2" info:
}
drop_step() {
    echo "not a track" >"$work/notes.txt"
    check "a dropped text file is delivered" drop_file "$work/notes.txt"
    check "and refused with the import error" wait_for_window "Track import error"
    check "no class question for it" bash -c "! DISPLAY=$display xdotool search --name 'Track Loaded!' >/dev/null 2>&1"
    DISPLAY=$display xdotool key Return
    check "the error box closes" window_gone "Track import error"

    sox -n -r 44100 -c 1 -b 16 "$work/dropped-riff.wav" synth 20 square E2 overdrive 10 gain -8 2>/dev/null
    check "a dropped track is delivered" drop_file "$work/dropped-riff.wav"
    check "the class question follows the drop" wait_for_window "Track Loaded!"
    DISPLAY=$display xdotool key Escape
    check "and closes" window_gone "Track Loaded!"
    shot dropped
    check "the dropped track replaces the chosen one" test "$(name_row "$work/state-dropped.png" '%#')" != \
        "$(name_row "$work/state-track-loaded.png" '%#')"
    check "its name is shown" awk -v m="$(name_row "$work/state-dropped.png" '%[fx:maxima]')" 'BEGIN { exit !(m > 0.5) }'
}
drop_step

if [ -n "$copy_to" ]; then
    mkdir -p "$copy_to"
    cp "$work/app.png" "$copy_to/app.png"
    for state in class-question track-loaded region-selected recording training model-ready; do
        cp "$work/state-$state.png" "$copy_to/$state.png"
    done
fi

# ---------------------------------------------------------------- 2d. the tone survives a restart
# A probe after a second and a half of silence. The probe as played is recorded beside the app's
# output: a feed the player damaged (it can fall behind on a busy machine) is played again, and the
# two runs' outputs are compared from the same input sample on.
sox -n -r 44100 -c 1 -b 16 "$work/probe.wav" synth 2 sawtooth A2 tremolo 3 80 gain -10 pad 1.5 0 2>/dev/null
sox "$work/probe.wav" -t s32 "$work/probe.raw"
onset() { # raw s32 file -> index of the first non-zero sample
    od -An -v -t d4 -w4 "$1" | awk '$1 != 0 { print NR - 1; found = 1; exit } END { if (!found) print -1 }'
}
probe_onset=$(onset "$work/probe.raw")
probe_length=$((44100 * 2))
record_probe() { # name: $work/name.out.raw (the app's output), name.in.raw (the probe as played)
    local name=$1 try at play rec
    for try in 1 2 3; do
        # The framework's JACK device plays only into connected ports (and saves that set as its
        # channels): both outputs stay routed to the system, as a player's are, so that out_1
        # carries the result whatever was connected when the settings were last saved.
        jack_connect "Corvane Timbrix:out_1" system:playback_1 2>/dev/null
        jack_connect "Corvane Timbrix:out_2" system:playback_2 2>/dev/null
        jack_disconnect system:capture_1 "Corvane Timbrix:in_1" 2>/dev/null
        jack_disconnect system:capture_2 "Corvane Timbrix:in_2" 2>/dev/null
        rm -f "$work/play.fifo"
        mkfifo "$work/play.fifo"
        sndfile-jackplay --wait="Corvane Timbrix:in_1" "$work/probe.wav" <"$work/play.fifo" >/dev/null 2>&1 9>&- &
        play=$!
        pids+=($play)
        exec 7>"$work/play.fifo"
        wait_until 60 0.1 port_exists jackplay:out_1
        jack_rec -f "$work/$name.wav" -d 6 "Corvane Timbrix:out_1" jackplay:out_1 >/dev/null 2>&1 9>&- 7>&- &
        rec=$!
        pids+=($rec)
        sleep 0.5
        echo >&7
        exec 7>&-
        wait $rec
        wait $play 2>/dev/null
        sox "$work/$name.wav" -t s32 "$work/$name.out.raw" remix 1
        sox "$work/$name.wav" -t s32 "$work/$name.in.raw" remix 2
        at=$(onset "$work/$name.in.raw")
        [ "$at" -ge 0 ] && cmp -s -n $((probe_length * 4)) -i $((at * 4)):$((probe_onset * 4)) "$work/$name.in.raw" "$work/probe.raw" \
            && return 0
        echo "     the probe reached the app damaged (try $try)"
    done
    return 1
}
export_model() { # file: the export button, its menu's first item (22 px high, below the button), then the framework's save dialog
    click 373 248
    sleep 0.5
    click 349 285
    wait_for_window "Export .krelo file" || return 1
    choose_path "Export .krelo file" "$1"
    window_gone "Export .krelo file" && wait_until 60 0.1 test -s "$1"
}
check "the probe is recorded before the restart" record_probe before
check "the model is exported before the restart" export_model "$work/before.krelo"
gone() { ! kill -0 "$1" 2>/dev/null; } # pid
kill -INT $app_pid
check "app quits on SIGINT" wait_until 60 0.2 gone $app_pid
wait $app_pid; status=$?
check "app exit status is 0 (got $status)" test "$status" -eq 0

app_settings="$home/.config/Corvane Timbrix.settings"
check "the settings file holds the tone" grep -q 'name="filterState"' "$app_settings"

HOME=$home DISPLAY=$display "$app" >"$work/app-restart.log" 2>&1 9>&- &
app_pid=$!
pids+=($app_pid)
check "the app starts again" wait_until 120 0.2 app_ports
check "its window is back" wait_for_window "^Corvane Timbrix$"
sleep 2
wid=$(DISPLAY=$display xdotool search --name "^Corvane Timbrix$" | head -n1)
eval "$(DISPLAY=$display xdotool getwindowgeometry --shell "$wid")"
ox=$((X + (WIDTH - 650) / 2))
oy=$((Y + HEIGHT - 282))
check "the probe is recorded after the restart" record_probe after
check "the restored model is exported" export_model "$work/after.krelo"
track_back() { [ "$(name_row "$work/state-restored.png" '%#')" = "$(name_row "$work/state-dropped.png" '%#')" ]; }
grab_until restored 120 0.3 track_back
check "the track is loaded again in the background" track_back
check "the export after the restart has the same bytes" cmp -s "$work/before.krelo" "$work/after.krelo"

in_before=$(onset "$work/before.in.raw")
in_after=$(onset "$work/after.in.raw")
echo "     the probe goes in at sample $in_before before and $in_after after the restart"
check "the model's output to the probe is not silence" bash -c \
    "od -An -v -t d4 -w4 -j $((in_before * 4)) -N $((probe_length * 4)) '$work/before.out.raw' | awk '\$1 != 0 { n++ } END { exit !(n > 44100) }'"
check "the restored model plays the same samples for the same input (2 s)" \
    cmp -n $((probe_length * 4)) -i $((in_before * 4)):$((in_after * 4)) "$work/before.out.raw" "$work/after.out.raw"

# ---------------------------------------------------------------- 2e. the sound panel's menu, a model file loaded
# The sound panel's menu opens at the pointer on a right click in the panel (here above the
# Distortion slider); the picture of it open is the guide's.
menu_open() { [ "$(state_pixel sound-panel-menu 330 100)" != "20,20,20" ]; }
menu_closed() { grab sound-panel-closed && [ "$(state_pixel sound-panel-closed 330 100)" = "20,20,20" ]; }
DISPLAY=$display xdotool mousemove $((ox + 300)) $((oy + 93)) click 3
grab_until sound-panel-menu 60 0.2 menu_open
check "the sound panel's menu opens on a right click" menu_open
sleep 0.5
grab sound-panel-menu
DISPLAY=$display xdotool key Escape
check "and closes on Escape" wait_until 60 0.2 menu_closed

# A slider is drawn with its orange fill only while enabled: the share of orange pixels along its bar.
orange_share() { # name y (editor coordinates of the bar's top)
    convert "$work/state-$1.png" -crop 496x16+$((ox - X + 40))+$((oy - Y + $2)) +repage \
        -fx '(r > 0.8 && g > 0.5 && g < 0.8 && b < 0.2) ? 1 : 0' -format '%[fx:mean]' info:
}
bars_look() { # enabled|disabled name: both bars (Distortion's top at y 128, Detail's at 186)
    local d t
    d=$(orange_share "$2" 128) t=$(orange_share "$2" 186)
    if [ "$1" = enabled ]; then
        awk -v d="$d" -v t="$t" 'BEGIN { exit !(d > 0.05 && t > 0.05) }'
    else
        awk -v d="$d" -v t="$t" 'BEGIN { exit !(d == 0 && t == 0) }'
    fi
}
sliders_look() { # enabled|disabled name: the window is pictured again until both bars look so
    grab_until "$2" 60 0.3 bars_look "$1" "$2"
}
# How far an output is from another for the same probe: the residual's RMS over the first one's,
# and the level difference in dB, over the probe's two seconds from the sample it went in.
output_change() { # name-before name-after -> "ratio dB"
    python3 - "$work/$1" "$(onset "$work/$1.in.raw")" "$work/$2" "$(onset "$work/$2.in.raw")" "$probe_length" <<'PY'
import array, math, sys
def take(stem, at, n):
    a = array.array("i")
    with open(stem + ".out.raw", "rb") as f:
        f.seek(int(at) * 4)
        a.frombytes(f.read(int(n) * 4))
    return a
n = int(sys.argv[5])
a, b = take(sys.argv[1], sys.argv[2], n), take(sys.argv[3], sys.argv[4], n)
ra = math.sqrt(sum(x * x for x in a) / n)
rb = math.sqrt(sum(x * x for x in b) / n)
rd = math.sqrt(sum((x - y) ** 2 for x, y in zip(a, b)) / n)
print("%.4f %.2f" % (rd / ra if ra > 0 else 0.0, 20 * math.log10(rb / ra) if ra > 0 and rb > 0 else 0.0))
PY
}
# A load that does nothing leaves the computed model playing the same samples: a real one changes
# them by far more than a twentieth of their RMS (the file has its own input and output levels).
output_changed() { # name-before name-after
    local change
    change=$(output_change "$1" "$2")
    echo "     $2 against $1: residual ${change% *} of the RMS, level ${change#* } dB"
    awk -v r="${change% *}" 'BEGIN { exit !(r > 0.05) }'
}
# A button's menu item, clicked once the menu covers the item's place (root coordinates).
screen_pixel_is_not() { # x y r,g,b
    DISPLAY=$display import -window root "$work/menu-screen.png" && [ "$(pixel "$work/menu-screen.png" "$1" "$2")" != "$3" ]
}
menu_item() { # button-x button-y item-x item-y
    local before
    DISPLAY=$display import -window root "$work/menu-screen.png"
    before=$(pixel "$work/menu-screen.png" "$3" "$4")
    DISPLAY=$display xdotool mousemove "$1" "$2" click 1
    wait_until 60 0.2 screen_pixel_is_not "$3" "$4" "$before" || return 1
    DISPLAY=$display xdotool mousemove "$3" "$4" click 1
}
# Options, at the left of the title bar, then an item of its menu, which opens at the pointer.
options_item() { # offset of the item below the pointer: 44 save, 66 load
    menu_item $((X + 37)) $((Y + 14)) $((X + 37 + 90)) $((Y + 14 + $1))
}
back_to_computed() { # the state saved while the computed model played, loaded again
    options_item 66 || return 1
    wait_for_window "Load a saved state" || return 1
    choose_path "Load a saved state" "$work/computed.state"
    window_gone "Load a saved state"
}

check "the computed model's sliders are enabled" sliders_look enabled sliders-computed
check "Options opens its menu" options_item 44
check "the state is saved through Options" wait_for_window "Save current state"
choose_path "Save current state" "$work/computed.state"
check "into the chosen file" wait_until 60 0.2 test -s "$work/computed.state"
window_gone "Save current state"

# By drop: the exported file on the window, against the computed model's output after the restart.
check "an exported model file dropped on the window is delivered" drop_file "$work/before.krelo"
check "the dropped model file disables Distortion and Detail" sliders_look disabled sliders-dropped
# The editor loads a dropped model file while it takes the drop: any message about it is up by now.
check "no class question and no error for it" bash -c \
    "! DISPLAY=$display xdotool search --name 'Track Loaded!|error' >/dev/null 2>&1"
check "the probe is recorded with the dropped file" record_probe dropped
check "the dropped file changes the output" output_changed after dropped

# By the export button's menu: from the computed model again, through the framework's chooser.
check "the saved state brings the computed model back" back_to_computed
check "with Distortion and Detail enabled" sliders_look enabled sliders-computed-again
check "the probe is recorded with the computed model again" record_probe computed-again
load_by_menu() { # file: the export button, its menu's second item (below the button), then the chooser
    menu_item $((ox + 373)) $((oy + 248)) $((ox + 349)) $((oy + 307)) || return 1
    wait_for_window "Load .krelo file" || return 1
    choose_path "Load .krelo file" "$1"
    window_gone "Load .krelo file"
}
check "Load model file... takes the exported file" load_by_menu "$work/before.krelo"
check "the loaded model file disables Distortion and Detail" sliders_look disabled sliders-menu-loaded
check "no error box for it" bash -c "! DISPLAY=$display xdotool search --name 'error' >/dev/null 2>&1"
check "the probe is recorded with the loaded file" record_probe menu-loaded
check "the loaded file changes the output" output_changed computed-again menu-loaded

if [ -n "$copy_to" ]; then
    cp "$work/state-sound-panel-menu.png" "$copy_to/sound-panel-menu.png"
fi

kill -INT $app_pid
wait_until 60 0.2 gone $app_pid
wait $app_pid; status=$?
check "the restarted app quits cleanly (got $status)" test "$status" -eq 0

# ---------------------------------------------------------------- 3. no sound card, no JACK server
stop_all
unset JACK_DEFAULT_SERVER
export JACK_DEFAULT_SERVER=timbrix-e2e-none-$$
bare_home=$work/bare-home
mkdir -p "$bare_home"
start_display bare
HOME=$bare_home DISPLAY=$display "$app" >"$work/app-bare.log" 2>&1 9>&- &
bare_pid=$!
pids+=($bare_pid)
check "its window is shown" wait_for_window "^Corvane Timbrix$"
sleep 3
check "app stays up with no audio device" kill -0 $bare_pid
DISPLAY=$display import -window root "$work/app-bare-screen.png"
kill -INT $bare_pid
wait_until 60 0.2 gone $bare_pid
wait $bare_pid; status=$?
check "and quits cleanly (got $status)" test "$status" -eq 0

summary ""

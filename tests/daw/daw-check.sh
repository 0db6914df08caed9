#!/usr/bin/env bash
# The plug-in in a real DAW: Ardour 7 (Debian's package), driven headless by its Lua session tool
# (session.lua) and its export tool, on the VST3 and the LV2 from a staging install. For each
# format, on a mono track with Strict-I/O on (what Ardour's Add Track dialog makes) and on a stereo
# track: a 48 kHz session with a test file on the track (a click, then a 1 kHz tone), the plug-in
# inserted, the session rendered; the tone must come out at the input's level (a fresh instance has
# no model) and the click where the input's is (Ardour compensates the reported latency). Then a
# session with a computed model (a state made by the project's own workflow, put where Ardour keeps
# the plug-in's state in a saved session) and changed controls is saved, reopened in a new process with the same values, and must render
# the same samples.
#
# Ardour's own export crashes or hangs now and then with no plug-in at all. Every Ardour step runs
# under gdb with a time limit: a crash or hang with no frame of our library on the stack is retried
# (at most three attempts), one with our library on it fails at once.
#
# usage: daw-check.sh RELEASE_BUILD_DIR WORK_DIR
set -uo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
here=$root/tests/daw
build=$(cd "$1" && pwd)
work=$2
mkdir -p "$work"
work=$(cd "$work" && pwd)
started=$(date +%s)

source "$root/tests/e2e/harness.sh"

# Every control takes effect at the block it arrives with, a state holds the host's values and sound
# after silence does not depend on how long the host's pre-roll was, so two renders of one saved
# session come out bit-identical. Ardour's export now and then places a whole render 16 samples
# apart, the track with no plug-in included: renders are compared at the same point of the session,
# read from that track's click. DAW_REPEATABLE_RENDER_CHECKS=0 relaxes the comparison to -30 dB (the
# same model and values) for looking into a difference.
repeatable_render_checks=${DAW_REPEATABLE_RENDER_CHECKS:-1}
step_limit=${DAW_STEP_SECONDS:-240}
attempts=3
retried=0

# ---------------------------------------------------------------- the bundles, installed
stage=$work/stage
rm -rf "$stage"
DESTDIR=$stage cmake --install "$build" --prefix /usr/local >"$work/install.log" 2>&1
check "cmake --install into a staging folder" test $? -eq 0
vst3dir=$stage/usr/local/lib/vst3
lv2dir=$stage/usr/local/lib/lv2

# Ardour's settings and caches: this run's own, from scratch.
home=$work/home
rm -rf "$home"
mkdir -p "$home"
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache
export VST3_PATH=$vst3dir
# Debian's LV2 folder brings the vocabulary the plug-in's class and ports are described in.
export LV2_PATH=$lv2dir:/usr/lib/x86_64-linux-gnu/lv2:/usr/lib/lv2
export DEBUGINFOD_URLS=
# What Debian's wrapper scripts set, so that the tools themselves run under gdb.
export LD_LIBRARY_PATH=/usr/lib/ardour7${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
export ARDOUR_DATA_PATH=/usr/share/ardour7 ARDOUR_CONFIG_PATH=/etc/ardour7 ARDOUR_DLL_PATH=/usr/lib/ardour7
export VAMP_PATH=/usr/lib/ardour7/vamp
start_display daw
export DISPLAY=$display

# ---------------------------------------------------------------- running Ardour
# One Ardour step: 0 when it ends well; a crash or hang is retried when our library is not on the
# stack that failed, and fails at once when it is.
ardour_step() { # log, command...
    local log=$1 attempt gdb_pid inferior waited hung stack
    shift
    for attempt in $(seq "$attempts"); do
        gdb -q -batch -nx \
            -ex "set pagination off" -ex "set confirm off" -ex "set print thread-events off" \
            -ex "handle SIGPIPE nostop noprint pass" -ex "handle SIG32 SIG33 SIG34 nostop noprint pass" \
            -ex run -ex "echo @@current\n" -ex "bt 40" -ex "echo @@main\n" -ex "thread 1" -ex "bt 40" \
            -ex "echo @@all\n" -ex "thread apply all bt 30" -ex kill \
            --args "$@" >"$log" 2>&1 9>&- &
        gdb_pid=$!
        # gdb stops the step for its stacks when it hangs: an abort signal from here.
        waited=0
        hung=
        while kill -0 "$gdb_pid" 2>/dev/null; do
            sleep 1
            waited=$((waited + 1))
            if [ "$waited" -eq "$step_limit" ]; then
                hung=1
                inferior=$(pgrep -P "$gdb_pid" | head -n1)
                [ -n "$inferior" ] && kill -ABRT "$inferior"
            elif [ "$waited" -ge $((step_limit + 60)) ]; then
                inferior=$(pgrep -P "$gdb_pid" | head -n1)
                [ -n "$inferior" ] && kill -KILL "$inferior"
                kill -KILL "$gdb_pid"
            fi
        done
        wait "$gdb_pid"
        if [ -z "$hung" ] && grep -q "^\[Inferior 1 (process [0-9]*) exited normally\]" "$log"; then
            return 0
        fi
        if [ -z "$hung" ] && grep -q "^\[Inferior 1 (process [0-9]*) exited with code" "$log"; then
            echo "     $(basename "$log"): $(grep -m1 "exited with code" "$log")"
            grep -aE "assert|[Ee]rror" "$log" | grep -v "^BFD\|debug_info" | head -n 5 | sed 's/^/     /'
            return 1
        fi
        if [ -n "$hung" ]; then
            stack=$(sed -n '/^@@main$/,/^@@all$/p' "$log")
            echo "     $(basename "$log"): no end within $step_limit s; the main thread:"
        else
            stack=$(sed -n '/^@@current$/,/^@@main$/p' "$log")
            echo "     $(basename "$log"): $(grep -m1 "received signal" "$log")"
        fi
        if grep -q "Corvane Timbrix" <<<"$stack"; then
            echo "     our library is on the stack:"
            grep -E "^#" <<<"$stack" | head -n 12 | sed -E 's/^(#[0-9]+) +0x[0-9a-f]+ in /\1 /; s/^/       /' | cut -c1-160
            return 1
        fi
        retried=$((retried + 1))
        cp "$log" "$log.attempt$attempt"
        echo "     Ardour's own failure (attempt $attempt of $attempts), in:"
        grep -E "^#" <<<"$stack" | grep -vE "/(nptl|signal|stdlib|malloc|posix|sysdeps)/|libc\.so" | head -n 3 |
            sed -E 's/^(#[0-9]+) +0x[0-9a-f]+ in /\1 /; s/^/       /' | cut -c1-160
    done
    return 1
}

lua_step() { # log, then NAME=VALUE settings for session.lua
    local log=$1 setting
    shift
    (
        for setting in "$@"; do export "${setting?}"; done
        ardour_step "$log" /usr/lib/ardour7/luasession "$here/session.lua"
    )
}

render() { # session folder, name, output file
    rm -f "$3"
    ardour_step "$3.log" /usr/lib/ardour7/utils/ardour7-export -b float -o "$3" "$1" "$2" && test -s "$3"
}

value_of() { # key, file of key=value lines
    sed -n "s/^$1=//p" "$2" | head -n1
}

placed() { # two renders: how far apart Ardour placed them, when it did
    local samples
    samples=$(python3 "$here/audio.py" placement "$1" "$2")
    [ "${samples:-0}" != 0 ] && echo " (Ardour placed the second $samples samples later)"
}

control_lines() { # a Lua step's log: its control values, sorted
    grep -a "^control " "$1" | sort
}

# ---------------------------------------------------------------- the plug-ins as Ardour finds them
/usr/lib/ardour7/ardour-vst3-scanner -f "$vst3dir/Corvane Timbrix.vst3" >"$work/vst3-scan.log" 2>&1
check "Ardour's VST3 scanner reads the bundle" test $? -eq 0

python3 "$here/audio.py" input "$work/take.wav"
python3 "$here/audio.py" reference "$work/reference.wav"
cp "$work/take.wav" "$work/take-R.wav"

session_with_take() { # case, track (mono|stereo), then NAME=VALUE settings for session.lua
    local case=$1 track=$2 dir=$work/sessions/$1
    shift 2
    rm -rf "$dir"
    mkdir -p "$work/sessions"
    lua_step "$work/$case-create.log" DAW_STEP=create DAW_DIR="$dir" DAW_NAME=check DAW_TRACK="$track" "$@" || return 1
    python3 "$here/region.py" "$dir" check Reference "$work/reference.wav" || return 1
    if [ "$track" = mono ]; then
        python3 "$here/region.py" "$dir" check Guitar "$work/take.wav"
    else
        python3 "$here/region.py" "$dir" check Guitar "$work/take.wav" "$work/take-R.wav"
    fi
}

# ---------------------------------------------------------------- level and timing per track and format
# The take's level is compared with Ardour's own rendering of the track with no plug-in (its panner
# applies to both alike); its click with the reference track's, rendered in the same pass.
for track in mono stereo; do
    echo "  -- a $track track$([ $track = mono ] && echo " with Strict-I/O"), no plug-in"
    session_with_take dry-$track $track DAW_FORMAT=none && render "$work/sessions/dry-$track" check "$work/dry-$track.wav"
    check "dry-$track: Ardour renders the track" test $? -eq 0
    python3 "$here/audio.py" measure "$work/dry-$track.wav" >"$work/dry-$track.txt" 2>&1
    ref_rms=$(value_of rms0 "$work/dry-$track.txt")
    expected_offset=$(value_of expected_offset "$work/dry-$track.txt")
    echo "     tone at RMS ${ref_rms:-?}, the click $(value_of offset "$work/dry-$track.txt") samples after the reference's"
    check "dry-$track: the tone comes through" awk -v r="${ref_rms:-0}" 'BEGIN { exit !(r > 0.04) }'
    check "dry-$track: the click where the file has it" test "$(value_of offset "$work/dry-$track.txt")" = "$expected_offset"

    for format in VST3 LV2; do
        case=$format-$track
        echo "  -- $format on the $track track"
        session_with_take "$case" $track DAW_FORMAT=$format
        check "$case: a session with the plug-in on the track" test $? -eq 0
        check "$case: Ardour sees the reported latency (87 samples at 48 kHz)" grep -q "^latency 87$" "$work/$case-create.log"
        [ $track = mono ] && check "$case: the track has Strict-I/O on" grep -q "^strict-io true$" "$work/$case-create.log"
        render "$work/sessions/$case" check "$work/$case.wav"
        check "$case: rendered" test $? -eq 0
        python3 "$here/audio.py" measure "$work/$case.wav" >"$work/$case.txt" 2>&1
        rms=$(value_of rms0 "$work/$case.txt")
        offset=$(value_of offset "$work/$case.txt")
        echo "     tone at RMS ${rms:-?} (without the plug-in $ref_rms), the click $offset samples after the reference's"
        check "$case: the tone comes out at the input's level (within 0.5 dB)" \
            awk -v r="${rms:-0}" -v i="${ref_rms:-1}" 'BEGIN { exit !(r > i * 0.944 && r < i * 1.059) }'
        check "$case: both outputs carry it" test "$(value_of rms1 "$work/$case.txt")" = "$rms"
        check "$case: the click lands where the input's does" test "$offset" = "$expected_offset"
        check "$case: every sample finite" test "$(value_of finite "$work/$case.txt")" = 1

        # Bypassed or with the model off the plug-in keeps its reported latency: the click stays put.
        for mode in model-off bypass; do
            # The LV2's controls are the framework's LV2 properties, named by their URIs in Ardour.
            setting=DAW_SET=Model=0
            [ $format = LV2 ] && setting=DAW_SET=property-urn:corvane:timbrix:model=0
            [ $mode = bypass ] && setting=DAW_BYPASS=1
            lua_step "$work/$case-$mode.log" DAW_STEP=open DAW_DIR="$work/sessions/$case" DAW_NAME=check "$setting" &&
                render "$work/sessions/$case" check "$work/$case-$mode.wav"
            python3 "$here/audio.py" measure "$work/$case-$mode.wav" >"$work/$case-$mode.txt" 2>&1
            check "$case: $mode keeps the click where the input's is" \
                test "$(value_of offset "$work/$case-$mode.txt")" = "$expected_offset"
        done
    done
done

# ---------------------------------------------------------------- a computed model, saved and reopened
"$build/tests/daw/timbrix_daw_state" "$work/model.state" >"$work/model-state.log" 2>&1
check "a state with a computed model from the project's own workflow" test $? -eq 0
sed 's/^/     /' "$work/model-state.log"

for format in VST3 LV2; do
    case=$format-model
    dir=$work/sessions/$case
    echo "  -- $format: a computed model and changed controls, saved and reopened"
    # The LV2's controls are the framework's LV2 properties, named by their URIs in Ardour.
    changes="Output Volume=0.4;Track Volume=0.3"
    [ $format = LV2 ] && changes="property-urn:corvane:timbrix:outputVolume=0.4;property-urn:corvane:timbrix:trackVolume=0.3"
    session_with_take "$case" mono DAW_FORMAT=$format && python3 "$here/state.py" "$dir" check "$work/model.state" >"$work/$case-state.log" 2>&1 &&
        lua_step "$work/$case-saved.log" DAW_STEP=open DAW_DIR="$dir" DAW_NAME=check "DAW_SET=$changes"
    check "$case: a session saved with the model's state and changed controls" test $? -eq 0
    render "$dir" check "$work/$case-first.wav"
    check "$case: rendered" test $? -eq 0
    lua_step "$work/$case-reopen.log" DAW_STEP=open DAW_DIR="$dir" DAW_NAME=check
    check "$case: reopened in a new process" test $? -eq 0
    # Ardour 7.3 neither reads an LV2 property's value from the plug-in nor saves it: it shows
    # the LV2's controls as 0 and reads 0 after reopening. The plug-in's own state keeps them; the
    # comparison of the two formats' renders below shows that.
    control_lines "$work/$case-saved.log" | grep -v "^control property-\|^control hidden" >"$work/$case-saved.txt"
    control_lines "$work/$case-reopen.log" | grep -v "^control property-\|^control hidden" >"$work/$case-reopened.txt"
    sed 's/^/     saved: /' "$work/$case-saved.txt"
    check "$case: the reopened session has the saved values" diff -u "$work/$case-saved.txt" "$work/$case-reopened.txt"
    render "$dir" check "$work/$case-again.wav"
    difference=$(python3 "$here/audio.py" difference "$work/$case-first.wav" "$work/$case-again.wav")
    apart=$(python3 "$here/audio.py" apart "$work/$case-first.wav" "$work/$case-again.wav")
    echo "     the renders before and after reopening: largest difference ${difference:-?}, ${apart:-?} dB apart$(placed "$work/$case-first.wav" "$work/$case-again.wav")"
    if [ "$repeatable_render_checks" = 1 ]; then
        check "$case: renders the same samples after reopening" test "${difference:-x}" = 0
    else
        check "$case: renders the same model and values after reopening (within -30 dB)" \
            awk -v d="${apart:-0}" 'BEGIN { exit !(d == "-inf" || d < -30) }'
    fi
    python3 "$here/audio.py" measure "$work/$case-first.wav" >"$work/$case.txt" 2>&1
    echo "     tone at RMS $(value_of rms0 "$work/$case.txt") (no model: $(value_of rms0 "$work/$format-mono.txt"))"
    fresh=$(python3 "$here/audio.py" difference "$work/$case-first.wav" "$work/$format-mono.wav")
    check "$case: the model changes the sound" awk -v d="${fresh:-0}" 'BEGIN { exit !(d > 0.01) }'
done
# The two formats were given the same state and the same changes: after reopening they must render
# alike, which shows the LV2 restored the values Ardour cannot show. To the sample: Ardour hands the
# VST3 two input channels (a copy) and the LV2 one, the input mix takes a copy once, and the bridge
# starts the sound after silence at the same phase whatever pre-roll each format got.
formats=$(python3 "$here/audio.py" difference "$work/VST3-model-again.wav" "$work/LV2-model-again.wav")
formats_apart=$(python3 "$here/audio.py" apart "$work/VST3-model-again.wav" "$work/LV2-model-again.wav")
echo "     the VST3's and the LV2's renders after reopening: largest difference ${formats:-?}, ${formats_apart:-?} dB apart$(placed "$work/VST3-model-again.wav" "$work/LV2-model-again.wav")"
if [ "$repeatable_render_checks" = 1 ]; then
    check "the LV2 restores the same model and values as the VST3 (the same samples)" test "${formats:-x}" = 0
else
    check "the LV2 restores the same model and values as the VST3 (within -30 dB)" \
        awk -v d="${formats_apart:-0}" 'BEGIN { exit !(d == "-inf" || d < -30) }'
fi

echo "     Ardour's own failures retried: $retried; the stage took $(($(date +%s) - started)) s"
summary "DAW check: "

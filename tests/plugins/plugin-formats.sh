#!/usr/bin/env bash
# The plug-in formats as hosts meet them, from an installed copy: `cmake --install` into a staging
# folder (DESTDIR), Steinberg's validator on the VST3 (its extensive tests too), lv2info on the LV2,
# jalv hosting the LV2 on a dummy JACK server with tones played through it, the framework-hosting
# tests on both bundles under a virtual display, and `make uninstall` from the staging folder.
#
# usage: plugin-formats.sh RELEASE_BUILD_DIR WORK_DIR
set -uo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
work=$2
validator=${VST3_VALIDATOR:-/opt/vst3sdk-validator/validator}
uri=urn:corvane:timbrix
mkdir -p "$work"
work=$(cd "$work" && pwd)

source "$root/tests/e2e/harness.sh"

# ---------------------------------------------------------------- 1. install into a staging folder
stage=$work/stage
prefix=/usr/local
rm -rf "$stage"
DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1
check "cmake --install into DESTDIR" test $? -eq 0
installed=$stage$prefix
vst3=$installed/lib/vst3/Corvane\ Timbrix.vst3
lv2dir=$installed/lib/lv2
check "the app is on the PATH as corvane-timbrix" test -x "$installed/bin/corvane-timbrix"
check "the tool is installed" test -x "$installed/bin/timbrix"
check "the VST3 bundle with its module" test -f "$vst3/Contents/x86_64-linux/Corvane Timbrix.so" -a -f "$vst3/Contents/Resources/moduleinfo.json"
check "the LV2 bundle with its manifest" test -f "$lv2dir/Corvane Timbrix.lv2/manifest.ttl" -a -f "$lv2dir/Corvane Timbrix.lv2/libCorvane Timbrix.so"
check "the desktop entry starts the installed app" grep -qx "Exec=corvane-timbrix" "$installed/share/applications/corvane-timbrix.desktop"
check "the desktop entry's icon" test -f "$installed/share/icons/hicolor/48x48/apps/corvane-timbrix.png"

# ---------------------------------------------------------------- 2. Steinberg's validator
validate() { # log name, then the validator's options
    local log=$work/$1.log status
    shift
    "$validator" "$@" "$vst3" >"$log" 2>&1
    status=$?
    grep -E "^Result:" "$log" | sed 's/^/     /'
    [ $status -eq 0 ] && grep -qE '^Result: [0-9]+ tests passed, 0 tests failed' "$log"
}
check "the VST3 validator passes every test" validate vst3-validator
# Every speaker arrangement in and out, every block size, parameter flushes: about a second.
check "and its extensive tests" validate vst3-validator-extensive -e

# ---------------------------------------------------------------- 3. lv2info
# lv2-dev's bundles hold the core vocabulary, without which lilv cannot name the plug-in's class.
export LV2_PATH=$lv2dir:/usr/lib/x86_64-linux-gnu/lv2:/usr/lib/lv2
lv2info "$uri" >"$work/lv2info.txt" 2>&1
info() { grep -qE "$1" "$work/lv2info.txt"; }
check "lv2info finds the plug-in by its URI" info "^$uri\$"
check "named Corvane Timbrix" info "Name: +Corvane Timbrix\$"
check "an effect: a distortion plug-in" info "Class: +Distortion Plugin\$"
check "it reports its latency on a port" info "Has latency: +yes, reported by port"
check "with the state interface" info "Extension Data: +http://lv2plug.in/ns/ext/state#interface"
for port in audio_in_1 audio_in_2 audio_out_1 audio_out_2 latency; do
    check "port $port" info "Symbol: +$port\$"
done
check "no MIDI port" bash -c "! grep -q 'midi#MidiEvent' '$work/lv2info.txt'"

# ---------------------------------------------------------------- 4. jalv on a dummy JACK server
take_jack_lock
rm -f "$work/lv2-out.wav" "$work/jack-latency.txt"
start_jack timbrix-plugin-formats
check "a JACK server with the dummy backend starts" test $? -eq 0

# jalv reads commands from its standard input and quits at its end: hold a pipe open meanwhile.
client=timbrix-lv2
rm -f "$work/jalv.in"
mkfifo "$work/jalv.in"
jalv -p -x -n "$client" "$uri" <"$work/jalv.in" >"$work/jalv.log" 2>&1 9>&- &
pids+=($!)
exec 7>"$work/jalv.in"
for _ in $(seq 100); do jack_lsp 2>/dev/null | grep -q "$client:audio_out_1" && break; sleep 0.2; done
check "jalv hosts the LV2 as a JACK client" bash -c "jack_lsp | grep -q '^$client:audio_in_1$'"
sleep 1

# 2 s of 1 kHz, then 2 s of 100 Hz, both at -20 dBFS. A fresh instance has no model yet and plays
# its input dry: both tones come through at their level (the starting chain's 400 Hz high-pass
# would take the second down by about 24 dB).
sox -n -r 44100 -c 1 -b 16 "$work/hi.wav" synth 2 sine 1000 vol 0.1
sox -n -r 44100 -c 1 -b 16 "$work/lo.wav" synth 2 sine 100 vol 0.1
sox "$work/hi.wav" "$work/lo.wav" "$work/tones.wav"
jack_rec -f "$work/lv2-out.wav" -d 5 "$client:audio_out_1" >/dev/null 2>&1 9>&- &
rec_pid=$!
pids+=($rec_pid)
sleep 0.3
sndfile-jackplay --autoconnect="$client:audio_in_1" "$work/tones.wav" >/dev/null 2>&1 9>&- &
pids+=($!)
wait $rec_pid

stat_of() { # file start length field
    sox "$1" -n trim "$2" "$3" stat 2>&1 | awk -v f="$4" '$0 ~ f {print $NF}'
}
hi=$(stat_of "$work/lv2-out.wav" 0.8 1 "RMS +amplitude")
hi_freq=$(stat_of "$work/lv2-out.wav" 0.8 1 "Rough +frequency")
lo=$(stat_of "$work/lv2-out.wav" 2.8 1 "RMS +amplitude")
echo "     1 kHz out at RMS $hi ($hi_freq Hz), 100 Hz out at RMS $lo (the tones' is 0.0707)"
check "the 1 kHz tone comes through at its level" awk -v r="${hi:-0}" 'BEGIN { exit !(r > 0.064 && r < 0.075) }'
check "at its pitch" awk -v f="${hi_freq:-0}" 'BEGIN { exit !(f > 950 && f < 1050) }'
check "with no model the 100 Hz tone comes through dry, at its level" awk -v r="${lo:-0}" 'BEGIN { exit !(r > 0.064 && r < 0.075) }'
# jalv hands the plug-in's reported latency on to JACK as its ports' latency.
jack_lsp -l "$client:" >"$work/jack-latency.txt" 2>&1
check "JACK sees the reported latency (80 samples at 44.1 kHz)" grep -q "latency = \[ 80 80 \]" "$work/jack-latency.txt"

# jalv leaves at the end of its input.
exec 7>&-
stop_all
flock -u 9

# ---------------------------------------------------------------- 5. hosted through the framework
start_display host
# The instance lifetimes run 500 times each under the sanitizers (tests/host/sanitized-lifetimes.sh);
# here a few dozen, against the installed copies.
DISPLAY=$display TIMBRIX_HOST_LIFETIMES=${TIMBRIX_HOST_LIFETIMES:-40} \
TIMBRIX_VST3_BUNDLE=$vst3 TIMBRIX_LV2_BUNDLE="$lv2dir/Corvane Timbrix.lv2" \
    "$build/tests/host/timbrix_plugin_host_tests_artefacts/Release/timbrix_plugin_host_tests" --gtest_brief=1 \
    >"$work/host-tests.log" 2>&1
status=$?
# Each lilv world also reads the bundle's path as a URI and says so, and serd reports the bad state
# blobs it is fed: both left out here, kept in the log.
grep -avE "invalid URI|^error: \(string\)|^$" "$work/host-tests.log" | tail -n 30 | sed 's/^/     /'
check "the framework hosts both bundles (tests/host)" test $status -eq 0

# ---------------------------------------------------------------- 6. uninstall
make -s -C "$root" uninstall DESTDIR="$stage" PREFIX="$prefix" >"$work/uninstall.log" 2>&1
check "make uninstall removes every installed file" bash -c "[ -z \"\$(find '$stage' -type f -o -type l)\" ]"

summary "plug-in formats: "

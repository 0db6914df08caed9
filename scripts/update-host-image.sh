#!/usr/bin/env bash
# Refreshes docs/images/plugin-editor-in-host.png: the VST3's editor as the framework's own plug-in
# host shows it (tests/host, its --screenshot mode) under a virtual display, a 30 s riff imported
# through the editor. Look at the picture before committing it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
work=$build/host-image
mkdir -p "$work"
source "$root/tests/e2e/harness.sh"

cmake --build "$build/release" -j2 --target timbrix_plugin_host_tests >"$work/build.log"
sox -n -r 44100 -c 2 -b 16 "$work/riff.wav" synth 30 sawtooth A2 overdrive 20 gain -6 tremolo 3 80
start_display image
DISPLAY=$display "$build/release/tests/host/timbrix_plugin_host_tests_artefacts/Release/timbrix_plugin_host_tests" \
    --screenshot VST3 "$root/docs/images/plugin-editor-in-host.png" "$work/riff.wav"

#!/usr/bin/env bash
# Checks the code's format, then builds and runs every test: the release suite, the real app end to end, the plug-in
# bundles installed, validated and hosted, both bundles in a real DAW, then the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer (the test binary, and the tool through its own tests), then the threaded tests under
# ThreadSanitizer; in each sanitizer's tree the plug-in bundles are built too and hosted through many instance
# lifetimes. The sanitizer trees build in the background during the release stages, and each sanitizer's runs share
# the cores. Each stage's header says how far into the run it starts.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
jobs=$(nproc)
prefix=${JUCE_PREFIX:-/opt/juce-8.0.6}

stage() { printf '== %s (at %d:%02d)\n' "$1" $((SECONDS / 60)) $((SECONDS % 60)); }

# Runs jobs ("tag:command"), at most $jobs at once, each line of their output marked with its tag: the
# sanitized suites and the hosted lifetimes each keep about one core busy, so two at a time fill both.
run_jobs() ( # tag:command...
    running=0 status=0
    for spec in "$@"; do
        if ((running == jobs)); then
            wait -n || status=1
            running=$((running - 1))
        fi
        (eval "${spec#*:}" 2>&1 | sed -u "s|^|[${spec%%:*}] |"
            exit "${PIPESTATUS[0]}") &
        running=$((running + 1))
    done
    while ((running > 0)); do
        wait -n || status=1
        running=$((running - 1))
    done
    exit $status
)
# A test binary's tests as COUNT jobs (gtest's sharding), small enough to keep both cores busy to the end.
shards() { # count, binary, arguments...
    local count=$1 binary=$2 shard
    shift 2
    for ((shard = 0; shard < count; ++shard)); do
        printf '%s %d/%d:GTEST_TOTAL_SHARDS=%d GTEST_SHARD_INDEX=%d %q --gtest_brief=1' \
            "$(basename "$binary")" "$shard" "$count" "$count" "$shard" "$binary"
        printf ' %q' "$@"
        printf '\n'
    done
}

stage "format"
bash "$root/scripts/check-format.sh"

# A warning in our own code fails the build here (the Makefile configures the same tree the same way,
# so nothing is compiled twice).
stage "release build"
cmake -S "$root" -B "$build/release" -DTIMBRIX_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$build/release" -j"$jobs"

source "$root/scripts/sanitizer-tree.sh"
# Both sanitizer trees build one after the other in the background, at idle priority, while the release
# stages run: those leave a core idle much of the time (the app, JACK and Ardour wait on audio and the
# display), and keep the processors whenever they want them. A tree's stage waits for its build.
# The tool's tests run the tool built in the same tree, so the tool runs under the sanitizers too.
declare -A sanitizer_targets=(
    [address]="timbrix_tests timbrix timbrix_cli_tests CorvaneTimbrix_VST3 CorvaneTimbrix_LV2"
    [thread]="timbrix_threaded_tests CorvaneTimbrix_VST3 CorvaneTimbrix_LV2")
rm -f "$build"/{address,thread}-build.status
(chrt --idle -p 0 $BASHPID >/dev/null || true
    for kind in address thread; do
        status=0
        # shellcheck disable=SC2086 # the targets are words
        sanitizer_build "$kind" ${sanitizer_targets[$kind]} >"$build/$kind-build.log" 2>&1 || status=$?
        echo "$status $SECONDS" >"$build/$kind-build.status"
    done) &
sanitizer_builds=$!
stop_tree() { local child; for child in $(pgrep -P "$1"); do stop_tree "$child"; done; kill "$1" 2>/dev/null; }
# A failing stage ends the run: the builds then go too.
trap 'stop_tree $sanitizer_builds || true' EXIT
wait_for_build() { # kind
    local status=$build/$1-build.status at
    while [ ! -s "$status" ] && kill -0 "$sanitizer_builds" 2>/dev/null; do
        sleep 2
    done
    cat "$build/$1-build.log"
    if [ ! -s "$status" ] || [ "$(cut -d' ' -f1 "$status")" != 0 ]; then
        echo "the $1 sanitizer's build failed" >&2
        exit 1
    fi
    at=$(cut -d' ' -f2 "$status")
    printf '   (built in the background by %d:%02d)\n' $((at / 60)) $((at % 60))
}

stage "release tests"
(cd "$build/release" && ctest --output-on-failure -j"$jobs")

stage "the real app end to end (virtual display, dummy JACK server)"
bash "$root/tests/e2e/app-end-to-end.sh" \
    "$build/release/CorvaneTimbrix_artefacts/Release/Standalone/Corvane Timbrix" "$build/e2e"
bash "$root/tests/e2e/app-first-week.sh" \
    "$build/release/CorvaneTimbrix_artefacts/Release/Standalone/Corvane Timbrix" "$build/release/tools/timbrix/timbrix" \
    "$build/e2e-first-week"

stage "the plug-in formats: install, VST3 validator, lv2info, jalv, hosted through the framework"
cmake --build "$build/release" -j"$jobs" --target timbrix_plugin_host_tests
bash "$root/tests/plugins/plugin-formats.sh" "$build/release" "$build/plugins"

stage "a real DAW: both bundles in Ardour, on a mono Strict-I/O track and a stereo track"
cmake --build "$build/release" -j"$jobs" --target timbrix_daw_state
bash "$root/tests/daw/daw-check.sh" "$build/release" "$build/daw"

# The framework opens display :0 when DISPLAY is empty, and a hosted run's virtual display can be :0
# while the suites run beside it: it would become theirs and vanish under them. They run with none.
export DISPLAY=:none
lifetimes() { bash "$root/tests/host/sanitized-lifetimes.sh" "$1" "$build/$1" "$build/release" "$build/sanitized-bundles"; }

stage "address and undefined-behaviour sanitizers: the suite, the tool through its tests, the plug-in bundles hosted"
wait_for_build address
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$root/tests/ubsan-suppressions.txt
mapfile -t address_jobs < <(echo "bundles:lifetimes address"
    shards 4 "$build/address/tests/timbrix_tests"
    shards 2 "$build/address/tests/cli/timbrix_cli_tests")
run_jobs "${address_jobs[@]}"
unset ASAN_OPTIONS UBSAN_OPTIONS

stage "thread sanitizer: the threaded tests, the plug-in bundles hosted"
wait_for_build thread
# The subset must hold every threaded test of the whole suite.
threaded() { "$1" --gtest_list_tests --gtest_filter='*Threaded*' | grep -c '^  '; }
if [ "$(threaded "$build/release/tests/timbrix_tests")" != "$(threaded "$build/thread/tests/timbrix_threaded_tests")" ]; then
    echo "timbrix_threaded_tests lacks threaded tests that timbrix_tests has" >&2
    exit 1
fi
run_jobs "bundles:lifetimes thread" \
    "threaded tests:TSAN_OPTIONS='halt_on_error=1 second_deadlock_stack=1' $(printf %q "$build/thread/tests/timbrix_threaded_tests") --gtest_filter='*Threaded*' --gtest_brief=1"
stage "done"

#!/usr/bin/env bash
# Checks the code's format, then builds and runs every test: the release suite, the real app end to end, the plug-in
# bundles installed, validated and hosted, both bundles in a real DAW, then the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer (the test binary, and the tool through its own tests), then the threaded tests under
# ThreadSanitizer; in each sanitizer's tree the plug-in bundles are built too and hosted through many instance
# lifetimes. Each stage's header says how far into the run it starts.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
jobs=$(nproc)
prefix=${JUCE_PREFIX:-/opt/juce-8.0.6}

stage() { printf '== %s (at %d:%02d)\n' "$1" $((SECONDS / 60)) $((SECONDS % 60)); }

# A test binary's tests split into one process per core (gtest's sharding), each line marked with its
# shard: the sanitized suites spend most of their time on one thread.
sharded() { # binary, arguments
    local shard pids=() status=0
    for ((shard = 0; shard < jobs; ++shard)); do
        (GTEST_TOTAL_SHARDS=$jobs GTEST_SHARD_INDEX=$shard "$@" 2>&1 | sed -u "s/^/[$shard] /"
            exit "${PIPESTATUS[0]}") &
        pids+=($!)
    done
    for shard in "${pids[@]}"; do wait "$shard" || status=1; done
    return $status
}

stage "format"
bash "$root/scripts/check-format.sh"

# A warning in our own code fails the build here (the Makefile configures the same tree the same way,
# so nothing is compiled twice).
stage "release build"
cmake -S "$root" -B "$build/release" -DTIMBRIX_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$build/release" -j"$jobs"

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

source "$root/scripts/sanitizer-tree.sh"
lifetimes() { bash "$root/tests/host/sanitized-lifetimes.sh" "$1" "$build/$1" "$build/release" "$build/sanitized-bundles"; }

stage "address and undefined-behaviour sanitizers"
# The tool's tests run the tool built in the same tree, so the tool runs under the sanitizers too.
sanitizer_build address timbrix_tests timbrix timbrix_cli_tests CorvaneTimbrix_VST3 CorvaneTimbrix_LV2
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$root/tests/ubsan-suppressions.txt
sharded "$build/address/tests/timbrix_tests" --gtest_brief=1
"$build/address/tests/cli/timbrix_cli_tests" --gtest_brief=1
unset ASAN_OPTIONS UBSAN_OPTIONS
stage "the plug-in bundles under the address sanitizer: instance lifetimes, hosted through the framework"
lifetimes address

stage "thread sanitizer (threaded tests)"
sanitizer_build thread timbrix_threaded_tests CorvaneTimbrix_VST3 CorvaneTimbrix_LV2
# The subset must hold every threaded test of the whole suite.
threaded() { "$1" --gtest_list_tests --gtest_filter='*Threaded*' | grep -c '^  '; }
if [ "$(threaded "$build/release/tests/timbrix_tests")" != "$(threaded "$build/thread/tests/timbrix_threaded_tests")" ]; then
    echo "timbrix_threaded_tests lacks threaded tests that timbrix_tests has" >&2
    exit 1
fi
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    "$build/thread/tests/timbrix_threaded_tests" --gtest_filter='*Threaded*' --gtest_brief=1
stage "the plug-in bundles under the thread sanitizer: instance lifetimes, hosted through the framework"
lifetimes thread
stage "done"

#!/usr/bin/env bash
# The plug-in bundles built under a sanitizer, hosted by the release build's host program with the
# sanitizer's runtime preloaded (the host itself is not instrumented; the runtime must come first in
# the process for the instrumented bundle to load), through many instance lifetimes each
# (PluginHost.ManyLifetimes), under a virtual display so that the editor opens too. Any report of
# the sanitizer ends the run with a failure.
#
# usage: sanitized-lifetimes.sh address|thread SANITIZER_BUILD_DIR RELEASE_BUILD_DIR WORK_DIR
set -uo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
kind=$1
sanitized=$(cd "$2" && pwd)
release=$(cd "$3" && pwd)
work=$4
mkdir -p "$work"
work=$(cd "$work" && pwd)
host=$release/tests/host/timbrix_plugin_host_tests_artefacts/Release/timbrix_plugin_host_tests
bundles=$sanitized/CorvaneTimbrix_artefacts/$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$sanitized/CMakeCache.txt")
lifetimes=${TIMBRIX_HOST_LIFETIMES:-500}

source "$root/tests/e2e/harness.sh"

case $kind in
address)
    runtime=$(gcc -print-file-name=libasan.so)
    # Leak checking is off as in the test binary's run: the framework keeps its singletons to the end.
    environment=(ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
        "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$root/tests/ubsan-suppressions.txt")
    ;;
thread)
    runtime=$(gcc -print-file-name=libtsan.so)
    # The host is not instrumented: its own accesses and atomics are invisible, so its interceptor
    # calls (its shared pointers freed, its waits) would look racy; ignore_noninstrumented_modules
    # keeps reports to the instrumented bundle. The framework's message-thread lock leaves one entry
    # mutex held per instance (tests/tsan-suppressions.txt), which overflows the deadlock detector's
    # table of held locks after 64 instances: detect_deadlocks=0.
    environment=("TSAN_OPTIONS=halt_on_error=1 ignore_noninstrumented_modules=1 detect_deadlocks=0 suppressions=$root/tests/tsan-suppressions.txt")
    ;;
*)
    echo "usage: $0 address|thread SANITIZER_BUILD_DIR RELEASE_BUILD_DIR WORK_DIR" >&2
    exit 2
    ;;
esac

start_display "$kind"
log=$work/lifetimes-$kind.log
env "${environment[@]}" LD_PRELOAD="$runtime" DISPLAY="$display" TIMBRIX_HOST_LIFETIMES="$lifetimes" \
    TIMBRIX_VST3_BUNDLE="$bundles/VST3/Corvane Timbrix.vst3" TIMBRIX_LV2_BUNDLE="$bundles/LV2/Corvane Timbrix.lv2" \
    "$host" --gtest_filter='*ManyLifetimes*' --gtest_brief=1 >"$log" 2>&1
status=$?
# As in plugin-formats.sh: lilv's notes on the bundle's path and serd's on bad blobs stay in the log.
grep -avE "invalid URI|^error: \(string\)|^$" "$log" | tail -n 40 | sed 's/^/     /'
check "$kind sanitizer: $lifetimes lifetimes of each bundle, no report" \
    bash -c "[ $status -eq 0 ] && ! grep -aqE '^(==[0-9]+==ERROR|WARNING: ThreadSanitizer|SUMMARY: [A-Za-z]+Sanitizer)|runtime error:' '$log'"
summary "$kind-sanitized bundles: "

#!/usr/bin/env bash
# The plug-in bundles built under AddressSanitizer and under ThreadSanitizer, each hosted by the release build's
# host program through many instance lifetimes (tests/host/sanitized-lifetimes.sh). The bundles share the library's
# objects with the sanitizer trees `make test` builds, so after it this costs the bundles' own code and the runs.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
jobs=$(nproc)
prefix=${JUCE_PREFIX:-/opt/juce-8.0.6}

cmake --build "$build/release" -j"$jobs" --target timbrix_plugin_host_tests timbrix_direct_run
for kind in address thread; do
    cmake -S "$root" -B "$build/$kind" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
        -DTIMBRIX_SANITIZER="$kind" -DTIMBRIX_BUILD_BENCH=OFF >/dev/null
    cmake --build "$build/$kind" -j"$jobs" --target CorvaneTimbrix_VST3 CorvaneTimbrix_LV2
done

echo "== the plug-in bundles under the sanitizers: instance lifetimes, hosted through the framework"
for kind in address thread; do
    bash "$root/tests/host/sanitized-lifetimes.sh" "$kind" "$build/$kind" "$build/release" "$build/sanitized-bundles"
done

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
source "$root/scripts/sanitizer-tree.sh"
for kind in address thread; do
    sanitizer_build "$kind" CorvaneTimbrix_VST3 CorvaneTimbrix_LV2
done

echo "== the plug-in bundles under the sanitizers: instance lifetimes, hosted through the framework"
for kind in address thread; do
    bash "$root/tests/host/sanitized-lifetimes.sh" "$kind" "$build/$kind" "$build/release" "$build/sanitized-bundles"
done

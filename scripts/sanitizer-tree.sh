# Sourced by run-tests.sh and run-sanitized-hosts.sh, which set root, build, jobs and prefix: both
# configure a sanitizer tree the same way, so neither recompiles what the other built.
#   sanitizer_build address|thread TARGET...
sanitizer_build() {
    local kind=$1 dir=$build/$1
    shift
    local type=()
    if [ "$kind" = address ]; then
        # Release, as the release tree: the framework's objects then come from the compiler cache and
        # our own code is instrumented at -O1 -g1 (cmake/Toolchain.cmake).
        type=(-DCMAKE_BUILD_TYPE=Release)
    else
        # -O1 -g1: fast enough to compile JUCE under the sanitizer, still with line numbers in reports.
        type=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
            -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG")
    fi
    cmake -S "$root" -B "$dir" -DCMAKE_PREFIX_PATH="$prefix" "${type[@]}" -DTIMBRIX_SANITIZER="$kind" \
        -DTIMBRIX_BUILD_BENCH=OFF >/dev/null
    cmake --build "$dir" -j"$jobs" --target "$@"
}

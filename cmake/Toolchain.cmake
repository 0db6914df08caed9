# Compiler settings shared by every target: ccache, exact float arithmetic, sanitizers.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    set(CMAKE_C_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
endif()

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
    set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)
endif()

# The DSP is specified operation by operation in single precision: never fuse a*b+c.
add_compile_options(-ffp-contract=off -Wno-psabi)

set(TIMBRIX_SANITIZER "" CACHE STRING "Build with a sanitizer: address or thread (empty for none)")
# Undefined behaviour stays recoverable so that tests/ubsan-suppressions.txt can name the framework's
# known harmless cases; the runs halt on any other report (UBSAN_OPTIONS=halt_on_error=1).
# In the address tree the framework's code (its modules in the shared library, the plug-in wrappers)
# compiles exactly as in the release tree (configure both as Release), so the compiler cache hands
# this tree the release tree's objects instead of compiling the framework again. Our own code, the
# tests and the tools are instrumented, at -O1 -g1 (TIMBRIX_OWN_CODE_FLAGS, put on by
# cmake/Warnings.cmake). The framework's own loops then go unchecked; its copies, allocations and
# frees still pass through the sanitizer's interceptors. The thread tree instruments everything: a
# framework object freed or synchronised out of the sanitizer's sight would read as a race.
set(TIMBRIX_OWN_CODE_FLAGS "")
if(TIMBRIX_SANITIZER STREQUAL "address")
    set(TIMBRIX_OWN_CODE_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -O1 -g1)
    add_link_options(-fsanitize=address,undefined)
elseif(TIMBRIX_SANITIZER STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT TIMBRIX_SANITIZER STREQUAL "")
    message(FATAL_ERROR "TIMBRIX_SANITIZER must be empty, 'address' or 'thread'")
endif()

# The fuzz tree (clang only): every object instrumented for libFuzzer's coverage, with AddressSanitizer
# and UndefinedBehaviorSanitizer (recoverable, as above); the fuzz targets themselves link libFuzzer.
option(TIMBRIX_FUZZ "Build the libFuzzer targets under tests/fuzz" OFF)
if(TIMBRIX_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "TIMBRIX_FUZZ needs clang (CC=clang-16 CXX=clang++-16)")
    endif()
    if(NOT TIMBRIX_SANITIZER STREQUAL "")
        message(FATAL_ERROR "TIMBRIX_FUZZ brings its own sanitizers; leave TIMBRIX_SANITIZER empty")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()

# Front door: `make run` launches the app, `make test` builds and runs every test.
SHELL := /bin/bash
ROOT := $(abspath $(dir $(lastword $(MAKEFILE_LIST))))
BUILD ?= $(ROOT)/build
JOBS ?= $(shell nproc)
JUCE_PREFIX ?= /opt/juce-8.0.6
export CCACHE_BASEDIR := $(ROOT)
export CCACHE_NOHASHDIR := 1

CMAKE_ARGS := -DCMAKE_PREFIX_PATH=$(JUCE_PREFIX) -DCMAKE_BUILD_TYPE=Release -DTIMBRIX_WARNINGS_AS_ERRORS=ON
APP := $(BUILD)/release/CorvaneTimbrix_artefacts/Release/Standalone/Corvane Timbrix

.PHONY: setup build run test test-sanitized-hosts test-release test-asan test-tsan bench install uninstall fuzz fuzz-build format clean

setup:
	@if [ "$$(id -u)" -eq 0 ]; then bash $(ROOT)/scripts/setup.sh; else sudo bash $(ROOT)/scripts/setup.sh; fi

$(BUILD)/release/CMakeCache.txt: | setup
	cmake -S $(ROOT) -B $(BUILD)/release $(CMAKE_ARGS)

build: setup $(BUILD)/release/CMakeCache.txt
	cmake --build $(BUILD)/release -j$(JOBS)

run: build
	"$(APP)"

test: build
	bash $(ROOT)/scripts/run-tests.sh "$(BUILD)"

# Only the plug-in bundles under ASan and TSan through many hosted lifetimes (a stage of `make test` too).
test-sanitized-hosts: build
	bash $(ROOT)/scripts/run-sanitized-hosts.sh "$(BUILD)"

bench: build
	$(BUILD)/release/bench/timbrix_bench

# `make install` puts the app (corvane-timbrix), the tool, the VST3 and LV2 bundles and a desktop entry
# under PREFIX; DESTDIR stages them elsewhere. `make uninstall` (same PREFIX and DESTDIR) removes them.
PREFIX ?= /usr/local
INSTALLED := bin/corvane-timbrix bin/timbrix "lib/vst3/Corvane Timbrix.vst3" "lib/lv2/Corvane Timbrix.lv2" \
	share/applications/corvane-timbrix.desktop share/icons/hicolor/48x48/apps/corvane-timbrix.png

install: build
	cmake --install $(BUILD)/release --prefix "$(PREFIX)"

uninstall:
	cd "$(DESTDIR)$(PREFIX)" && rm -rf $(INSTALLED)

# Fuzzing (not part of `make test`): a clang tree instrumented for libFuzzer, ASan and UBSan.
# `make fuzz FUZZ_RUNS=1000000` runs each target that many times; FUZZ_TARGETS picks some,
# FUZZ_MAX_SECONDS (0: none) ends each one sooner, FUZZ_TIMEOUT (2 s) is the limit for one input.
FUZZ_RUNS ?= 1000000
FUZZ_MAX_SECONDS ?= 0
FUZZ_TARGETS ?= fuzz_track_load fuzz_model_file fuzz_tone_state
FUZZ_CMAKE_ARGS := -DCMAKE_PREFIX_PATH=$(JUCE_PREFIX) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
	-DTIMBRIX_FUZZ=ON -DTIMBRIX_BUILD_TESTS=OFF -DTIMBRIX_BUILD_BENCH=OFF

$(BUILD)/fuzz/CMakeCache.txt: | setup
	CC=clang-16 CXX=clang++-16 cmake -S $(ROOT) -B $(BUILD)/fuzz $(FUZZ_CMAKE_ARGS)

fuzz-build: setup $(BUILD)/fuzz/CMakeCache.txt
	cmake --build $(BUILD)/fuzz -j$(JOBS) --target $(FUZZ_TARGETS) fuzz_seeds

fuzz: fuzz-build
	FUZZ_MAX_SECONDS=$(FUZZ_MAX_SECONDS) bash $(ROOT)/scripts/run-fuzz.sh $(BUILD)/fuzz $(FUZZ_RUNS) $(FUZZ_TARGETS)

# `make test` fails on code that .clang-format would change; this formats it in place.
format:
	bash $(ROOT)/scripts/check-format.sh --fix

clean:
	rm -rf $(BUILD)

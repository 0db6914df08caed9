# Front door: `make run` launches the app, `make test` builds and runs every test.
SHELL := /bin/bash
ROOT := $(abspath $(dir $(lastword $(MAKEFILE_LIST))))
BUILD ?= $(ROOT)/build
JOBS ?= $(shell nproc)
JUCE_PREFIX ?= /opt/juce-8.0.6
export CCACHE_BASEDIR := $(ROOT)
export CCACHE_NOHASHDIR := 1

CMAKE_ARGS := -DCMAKE_PREFIX_PATH=$(JUCE_PREFIX) -DCMAKE_BUILD_TYPE=Release
APP := $(BUILD)/release/CorvaneTimbrix_artefacts/Release/Standalone/Corvane Timbrix

.PHONY: setup build run test test-release test-asan test-tsan bench clean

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

bench: build
	$(BUILD)/release/bench/timbrix_bench

clean:
	rm -rf $(BUILD)

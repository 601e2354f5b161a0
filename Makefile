# Kestrova developer entry points.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
CMAKE_ARGS ?=
DATA_DIR ?= $(BUILD_DIR)/run-data

FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 3600
FUZZ_JOBS ?= $(JOBS)

.PHONY: deps configure build test bench fuzz run clean format format-check

deps:
	@bash scripts/install-deps

configure:
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_ARGS) >/dev/null

build: deps configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build format-check
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 600

bench: build
	@bash scripts/bench

# Every fuzz target for FUZZ_SECONDS (FUZZ_JOBS at a time), in its own clang build folder.
fuzz: deps
	@CC=clang-16 CXX=clang++-16 cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DKESTROVA_FUZZ=ON -DKESTROVA_FUZZ_SECONDS=$(FUZZ_SECONDS) $(CMAKE_ARGS) >/dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS) --target kestrova_fuzzers
	@cd $(FUZZ_DIR) && ctest -L fuzz --output-on-failure -j $(FUZZ_JOBS)

# Only the window program, not the tests; DATA_DIR may hold spaces (make run DATA_DIR="/tmp/my shop").
run: deps configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target kestrova
	@bash scripts/run "$(BUILD_DIR)" "$(DATA_DIR)"

clean:
	@rm -rf $(BUILD_DIR)

# The C++ sources follow .clang-format; CI refuses a tree that does not.
FORMAT_FILES = $(shell git ls-files '*.cpp' '*.h')

format:
	@clang-format -i $(FORMAT_FILES)

format-check:
	@clang-format --dry-run -Werror $(FORMAT_FILES) || { echo "make format: the sources above are not formatted" >&2; exit 1; }

# Kestrova developer entry points.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
CMAKE_ARGS ?=
DATA_DIR ?= $(BUILD_DIR)/run-data

.PHONY: deps configure build test bench run clean format format-check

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

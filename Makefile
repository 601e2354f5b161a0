# Kestrova developer entry points.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
# CTest's slots, and its "browser" slots: a browser or window test (its host and Chromium or
# WebKit) keeps about two cores busy, so there is one browser slot per two cores, at least two;
# the other slots run the unit tests beside them. A 2-core machine runs two browser tests and
# two unit tests side by side.
CTEST_JOBS ?= $(shell n=$(JOBS); [ "$$n" -lt 4 ] && n=4; echo $$n)
BROWSER_SLOTS ?= $(shell n=$$(( $(JOBS) / 2 )); [ "$$n" -lt 2 ] && n=2; echo $$n)
# CTest's resource file for the browser slots, written into the build folder given.
define browser_slots
printf '{"version":{"major":1,"minor":0},"local":[{"browser":[{"id":"0","slots":%s}]}]}\n' $(BROWSER_SLOTS) \
  >$(1)/ctest-resources.json
endef
CMAKE_ARGS ?=
DATA_DIR ?= $(BUILD_DIR)/run-data

FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 3600
FUZZ_JOBS ?= $(JOBS)

.PHONY: deps configure build test bench fuzz fuzz-build run clean format format-check asan asan-build tsan tsan-build soak

# SKIP_DEPS=1 when the packages are known to be in (CI installs them once, then builds in parallel).
deps:
	@[ -n "$(SKIP_DEPS)" ] || bash scripts/install-deps

configure:
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_ARGS) >/dev/null

build: deps configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build format-check
	@$(call browser_slots,$(BUILD_DIR))
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(CTEST_JOBS) --timeout 600 --resource-spec-file ctest-resources.json

bench: build
	@BUILD_DIR="$(BUILD_DIR)" bash scripts/bench

# Every fuzz target for FUZZ_SECONDS (FUZZ_JOBS at a time), in its own clang build folder.
fuzz-build: deps
	@CC=clang-16 CXX=clang++-16 cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DKESTROVA_FUZZ=ON -DKESTROVA_FUZZ_SECONDS=$(FUZZ_SECONDS) $(CMAKE_ARGS) >/dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS) --target kestrova_fuzzers

# FUZZ_EXCLUDE: a pattern of targets to leave out.
fuzz: fuzz-build
	@cd $(FUZZ_DIR) && ctest -L fuzz --output-on-failure -j $(FUZZ_JOBS) $(if $(FUZZ_EXCLUDE),-E "$(FUZZ_EXCLUDE)")

# Only the window program, not the tests; DATA_DIR may hold spaces (make run DATA_DIR="/tmp/my shop").
run: deps configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target kestrova
	@bash scripts/run "$(BUILD_DIR)" "$(DATA_DIR)"

clean:
	@rm -rf $(BUILD_DIR) build-asan build-tsan $(FUZZ_DIR)

# Eight busy hours at the till at full speed, in under fifteen minutes (tests/soak/soak.js).
soak: build
	@cd $(BUILD_DIR) && ctest -R fiscal_certs_setup >/dev/null
	@KESTROVA_E2E_HOST=$(BUILD_DIR)/src/app/kestrova-e2e-host KESTROVA_FISCAL_CERTS=$(BUILD_DIR)/tests/fiscal-certs \
	  node tests/soak/soak.js --hours 8 --hour-seconds 90 --sales-per-hour 60 --down-hour 3

# The whole suite again under the sanitizers, each in its own build folder. Suppressions are for
# libraries outside the project only, each with its reason (tests/sanitizers/). The soak is left
# out (label soak): it checks that memory stays flat, and a sanitizer's own bookkeeping (the
# address sanitizer's quarantine of freed memory) grows by design. SAN_EXCLUDE names further
# labels to leave out (CI: SAN_EXCLUDE="|e2e").
SAN_EXCLUDE ?=
# -Og: GCC's undefined-behaviour checks make -O2 builds three to four times slower to compile
# (one server source takes minutes); the checks themselves are the same at -Og.
SAN_OPT = -Og -g -DNDEBUG
SAN_CMAKE = -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$(SAN_OPT)" \
	"-DCMAKE_C_FLAGS_RELWITHDEBINFO=$(SAN_OPT)" -DKESTROVA_BUILD_BENCH=OFF -DKESTROVA_SLIM_DEBUG=ON $(CMAKE_ARGS)
SAN_DIR = $(CURDIR)/tests/sanitizers
asan-build: deps
	@cmake -S . -B build-asan $(SAN_CMAKE) -DKESTROVA_SANITIZE=address,undefined >/dev/null
	@cmake --build build-asan -j $(JOBS)

asan: asan-build
	@$(call browser_slots,build-asan)
	@cd build-asan && ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1 \
	  LSAN_OPTIONS=suppressions=$(SAN_DIR)/lsan.supp:print_suppressions=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$(SAN_DIR)/ubsan.supp \
	  ctest --output-on-failure -j $(JOBS) --timeout 900 -LE "soak$(SAN_EXCLUDE)" --resource-spec-file ctest-resources.json

# The GTK window is left out too: its toolkit is not built for ThreadSanitizer (label gui).
tsan-build: deps
	@cmake -S . -B build-tsan $(SAN_CMAKE) -DKESTROVA_SANITIZE=thread >/dev/null
	@cmake --build build-tsan -j $(JOBS)

tsan: tsan-build
	@$(call browser_slots,build-tsan)
	@cd build-tsan && TSAN_OPTIONS=suppressions=$(SAN_DIR)/tsan.supp:halt_on_error=1:second_deadlock_stack=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 900 -LE "gui|soak$(SAN_EXCLUDE)" --resource-spec-file ctest-resources.json

# The C++ sources follow .clang-format; CI refuses a tree that does not.
FORMAT_FILES = $(shell git ls-files '*.cpp' '*.h')

format:
	@clang-format -i $(FORMAT_FILES)

format-check:
	@clang-format --dry-run -Werror $(FORMAT_FILES) || { echo "make format: the sources above are not formatted" >&2; exit 1; }

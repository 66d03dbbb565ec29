# Corvane: `make run` and `make test` do all set-up on a fresh Debian 12 machine.
BUILD_DIR ?= build
ASAN_BUILD_DIR ?= build-asan
JOBS ?= $(shell nproc)
# LeakSanitizer needs whole stacks (GLib has no frame pointers) to match its suppressions.
SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizers/lsan.supp:print_suppressions=0 \
	UBSAN_OPTIONS=print_stacktrace=1

.PHONY: deps configure build test bench bench-screens check-asan run clean

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 300

# Speed figures of calls, and of the PBX client, on 127.0.0.1 (a few minutes); not part of `make test`.
bench: build
	@$(BUILD_DIR)/tools/corvane-bench/corvane-bench
	@$(BUILD_DIR)/tools/corvane-pbx-bench/corvane-pbx-bench

# How long the office console screen takes to come on screen and to follow one change, for offices of
# 20, 100 and 300 staff (milliseconds); not part of `make test`.
bench-screens: build
	@$(BUILD_DIR)/tools/screen-bench/corvane-screen-bench

# The tests again, built with AddressSanitizer and UndefinedBehaviorSanitizer in a folder of their own.
check-asan: deps
	@cmake -S . -B $(ASAN_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_SANITIZE=ON >/dev/null
	@$(SANITIZER_ENV) cmake --build $(ASAN_BUILD_DIR) -j $(JOBS)
	@cd $(ASAN_BUILD_DIR) && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS) --timeout 600

run: build
	@scripts/run-app $(BUILD_DIR)

clean:
	@rm -rf $(BUILD_DIR) $(ASAN_BUILD_DIR)

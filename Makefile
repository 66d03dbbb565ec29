# Corvane: `make run` and `make test` do all set-up on a fresh Debian 12 machine.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: deps configure build test bench run clean

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 300

# Speed figures of calls on 127.0.0.1 (a minute or two); not part of `make test`.
bench: build
	@$(BUILD_DIR)/tools/corvane-bench/corvane-bench

run: build
	@scripts/run-sim $(BUILD_DIR)

clean:
	@rm -rf $(BUILD_DIR)

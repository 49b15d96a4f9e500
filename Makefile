# Two entry points: `make run` and `make test`. Both install what is missing
# (Debian packages, the frontend's npm packages) before they build.
SHELL := /bin/bash
BUILD := build
JOBS := $(shell nproc)
# New build directories use Ninja: it schedules every source of a build as
# soon as what it includes exists, where Make finishes each library before
# starting the sources of what links it. A directory already configured keeps
# its generator.
export CMAKE_GENERATOR ?= Ninja
# clang compiles the host and the sanitizer build: about three fifths of
# GCC's processor time for this tree, and half with the sanitizers, which a
# two-core machine waits for. Its directory also holds the symbolizer that
# names the lines of a sanitizer report's stack. A build directory already
# configured keeps its compiler.
LLVM := /usr/lib/llvm-16/bin
CLANG := CC=$(LLVM)/clang CXX=$(LLVM)/clang++

.PHONY: all deps frontend host run test test-frontend test-host test-e2e test-webkit test-sanitize tsan

all: host

deps:
	@scripts/install-deps

frontend/node_modules/.ci-stamp: frontend/package-lock.json | deps
	cd frontend && npm ci --no-audit --no-fund
	@touch $@

frontend: frontend/node_modules/.ci-stamp
	cd frontend && npm run build

host: frontend
	$(CLANG) cmake -S . -B $(BUILD)
	cmake --build $(BUILD) -j$(JOBS)

run: host
	@scripts/run $(BUILD)

# Every stage below, the independent ones side by side (scripts/test-all),
# ending with a line per stage and its wall time.
test:
	@BUILD=$(BUILD) SANITIZE_BUILD=$(SANITIZE_BUILD) JOBS=$(JOBS) \
	  LLVM=$(LLVM) FUZZ_TEST_SECONDS=$(FUZZ_TEST_SECONDS) scripts/test-all

test-frontend: frontend/node_modules/.ci-stamp
	cd frontend && npm run lint && npm run typecheck && \
	  TAVRIN_BACKEND_BINARY=$(abspath $(BUILD))/backend/tavrin-backend npm test

test-host: host
	scripts/test-host $(BUILD)

test-e2e: host
	cd frontend && npm run e2e

# The main journeys again in WebKitGTK, the engine the desktop window runs.
test-webkit: host
	cd frontend && npm run e2e:webkit

# One clang build in a directory of its own serves two checks: the unit and
# process tests of the host, the framework and the stand-in under
# AddressSanitizer + UndefinedBehaviorSanitizer (tavrin_sanitized_tests; the
# window tests stay on the plain build), and the libFuzzer targets of fuzz/
# (tavrin_fuzzers), which need the same sanitizers. Built apart, every
# library was compiled twice.
# `make fuzz` fuzzes each target for FUZZ_SECONDS; `make test` replays the
# seeds and fuzzes each for FUZZ_TEST_SECONDS.
.PHONY: sanitize-configure fuzz fuzz-build test-fuzz
SANITIZE_BUILD := build-asan
FUZZ_SECONDS := 60
FUZZ_TEST_SECONDS := 5

sanitize-configure: deps
	$(CLANG) cmake -S . -B $(SANITIZE_BUILD) -DTAVRIN_SANITIZE=address -DTAVRIN_FUZZ=ON

fuzz-build: sanitize-configure
	cmake --build $(SANITIZE_BUILD) -j$(JOBS) --target tavrin_fuzzers

fuzz: fuzz-build
	PATH=$(LLVM):$$PATH scripts/fuzz $(SANITIZE_BUILD) $(FUZZ_SECONDS)

test-fuzz: fuzz-build
	PATH=$(LLVM):$$PATH scripts/fuzz --replay $(SANITIZE_BUILD) $(FUZZ_TEST_SECONDS)

test-sanitize: frontend sanitize-configure
	cmake --build $(SANITIZE_BUILD) -j$(JOBS) --target tavrin_sanitized_tests
	scripts/test-sanitized $(SANITIZE_BUILD)

# The stand-in's database key against a fault at every call of the
# credential store, over every sequence of up to three steps (`make test`
# runs those of up to two).
.PHONY: key-faults
key-faults: host
	TAVRIN_KEY_FAULT_STEPS=3 ctest --test-dir $(BUILD) -R KeyMoveFaultsTest -j$(JOBS) --output-on-failure

# The threaded parts (task runtime, broker server and integration switch,
# launcher and exit watch) under ThreadSanitizer. Not part of `make test`.
TSAN_BUILD := build-tsan
TSAN_TESTS := webframe_tests tavrin_integration_broker_tests tavrin_supervision_tests

tsan: frontend
	cmake -S . -B $(TSAN_BUILD) -DTAVRIN_SANITIZE=thread
	cmake --build $(TSAN_BUILD) -j$(JOBS) --target $(TSAN_TESTS)
	scripts/test-sanitized $(TSAN_BUILD)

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
	cmake -S . -B $(BUILD)
	cmake --build $(BUILD) -j$(JOBS)

run: host
	@scripts/run $(BUILD)

# Every stage below, the independent ones side by side (scripts/test-all),
# ending with a line per stage and its wall time.
test:
	@BUILD=$(BUILD) SANITIZE_BUILD=$(SANITIZE_BUILD) FUZZ_BUILD=$(FUZZ_BUILD) JOBS=$(JOBS) \
	  FUZZ_LLVM=$(FUZZ_LLVM) FUZZ_TEST_SECONDS=$(FUZZ_TEST_SECONDS) scripts/test-all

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

# The libFuzzer targets (fuzz/), built with clang in a directory of their own.
# `make fuzz` fuzzes each for FUZZ_SECONDS; `make test` replays the seeds and
# fuzzes each for FUZZ_TEST_SECONDS.
.PHONY: fuzz fuzz-build test-fuzz
FUZZ_BUILD := build-fuzz
FUZZ_SECONDS := 60
FUZZ_TEST_SECONDS := 5
# clang and the symbolizer that names the lines of a finding's stack.
FUZZ_LLVM := /usr/lib/llvm-16/bin

fuzz-build: deps
	CC=$(FUZZ_LLVM)/clang CXX=$(FUZZ_LLVM)/clang++ cmake -S . -B $(FUZZ_BUILD) -DTAVRIN_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j$(JOBS) --target tavrin_fuzzers

fuzz: fuzz-build
	PATH=$(FUZZ_LLVM):$$PATH scripts/fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS)

test-fuzz: fuzz-build
	PATH=$(FUZZ_LLVM):$$PATH scripts/fuzz --replay $(FUZZ_BUILD) $(FUZZ_TEST_SECONDS)

# The unit and process tests of the host, the framework and the stand-in
# under AddressSanitizer + UndefinedBehaviorSanitizer, in a build directory of
# their own; only their programs (tavrin_sanitized_tests) are built.
SANITIZE_BUILD := build-asan

test-sanitize: frontend
	cmake -S . -B $(SANITIZE_BUILD) -DTAVRIN_SANITIZE=address
	cmake --build $(SANITIZE_BUILD) -j$(JOBS) --target tavrin_sanitized_tests
	scripts/test-sanitized $(SANITIZE_BUILD)

# The threaded parts (task runtime, broker server and integration switch,
# launcher and exit watch) under ThreadSanitizer. Not part of `make test`.
TSAN_BUILD := build-tsan
TSAN_TESTS := webframe_tests tavrin_integration_broker_tests tavrin_supervision_tests

tsan: frontend
	cmake -S . -B $(TSAN_BUILD) -DTAVRIN_SANITIZE=thread
	cmake --build $(TSAN_BUILD) -j$(JOBS) --target $(TSAN_TESTS)
	scripts/test-sanitized $(TSAN_BUILD)

# Two entry points: `make run` and `make test`. Both install what is missing
# (Debian packages, the frontend's npm packages) before they build.
SHELL := /bin/bash
BUILD := build
JOBS := $(shell nproc)

.PHONY: all deps frontend host run test test-frontend test-host test-e2e test-sanitize tsan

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

test: host test-frontend test-host test-e2e test-sanitize

test-frontend: frontend/node_modules/.ci-stamp
	cd frontend && npm run lint && npm run typecheck && \
	  TAVRIN_BACKEND_BINARY=$(abspath $(BUILD))/backend/tavrin-backend npm test

test-host: host
	scripts/test-host $(BUILD)

test-e2e: host
	cd frontend && npm run e2e

# The unit and process tests of the host, the framework and the stand-in
# under AddressSanitizer + UndefinedBehaviorSanitizer, in a build directory of
# their own; only their programs are built.
SANITIZE_BUILD := build-asan
SANITIZED_TESTS := webframe_tests webframe_updater_tests embed_tool_tests devbackend_tests \
  tavrin_base_tests tavrin_storage_tests tavrin_state_tests tavrin_crash_tests tavrin_commands_tests \
  tavrin_supervision_tests tavrin_updates_tests tavrin_window_tests tavrin_embedded_assets_tests \
  tavrin_integration_broker_tests tavrin_desktop_commands_tests tavrin_startup_tests

test-sanitize: frontend
	cmake -S . -B $(SANITIZE_BUILD) -DTAVRIN_SANITIZE=address
	cmake --build $(SANITIZE_BUILD) -j$(JOBS) --target $(SANITIZED_TESTS)
	scripts/test-sanitized $(SANITIZE_BUILD)

# The threaded parts (task runtime, broker server and integration switch,
# launcher and exit watch) under ThreadSanitizer. Not part of `make test`.
TSAN_BUILD := build-tsan
TSAN_TESTS := webframe_tests tavrin_integration_broker_tests tavrin_supervision_tests

tsan: frontend
	cmake -S . -B $(TSAN_BUILD) -DTAVRIN_SANITIZE=thread
	cmake --build $(TSAN_BUILD) -j$(JOBS) --target $(TSAN_TESTS)
	scripts/test-sanitized $(TSAN_BUILD)

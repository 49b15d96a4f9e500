# Two entry points: `make run` and `make test`. Both install what is missing
# (Debian packages, the frontend's npm packages) before they build.
SHELL := /bin/bash
BUILD := build
JOBS := $(shell nproc)

.PHONY: all deps frontend host run test test-frontend test-host test-e2e test-webkit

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

test: host test-frontend test-host test-e2e test-webkit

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

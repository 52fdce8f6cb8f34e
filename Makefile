# Thin wrapper over CMake. See README.md.
MAKEFLAGS += --no-print-directory
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX  ?= /usr/local
RELEASE := build/release
ASAN    := build/asan
BENCH   := build/bench

.PHONY: all deps build test test-release test-asan demo bench install clean

all: build

deps:
	@bash scripts/deps.sh

build: deps
	@cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(RELEASE) -j$(JOBS)

test-release: deps
	@cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(RELEASE) -j$(JOBS)
	@ctest --test-dir $(RELEASE) --output-on-failure -j$(JOBS)

test-asan: deps
	@cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DZPDB_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN) -j$(JOBS)
	@ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest --test-dir $(ASAN) --output-on-failure -j$(JOBS)

test: test-release test-asan

demo: build
	@./$(RELEASE)/zpdb demo

bench: deps
	@cmake -S . -B $(BENCH) -DCMAKE_BUILD_TYPE=Release -DZPDB_BUILD_BENCH=ON >/dev/null
	@cmake --build $(BENCH) -j$(JOBS)
	@for b in $(BENCH)/bench/zpdb_bench_*; do if [ -x "$$b" ]; then "$$b" || exit 1; fi; done

install: build
	@cmake --install $(RELEASE) --prefix $(PREFIX)

clean:
	@rm -rf build

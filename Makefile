# Thin wrapper over CMake. See README.md.
MAKEFLAGS += --no-print-directory
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX  ?= /usr/local
RELEASE := build/release
ASAN    := build/asan
BENCH   := build/bench
FUZZ    := build/fuzz
# make fuzz: every target (or FUZZ_TARGETS="layout csv") for FUZZ_SECONDS each.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?= $(patsubst fuzz/%_fuzz.cpp,%,$(wildcard fuzz/*_fuzz.cpp))
# ccache speeds up rebuilds when it is installed (it is not required).
CMAKE_FLAGS := $(if $(shell command -v ccache 2>/dev/null),-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# What ccache must overlook to cache files built with precompiled headers.
export CCACHE_SLOPPINESS ?= pch_defines,time_macros,include_file_mtime,include_file_ctime,file_macro

.PHONY: all deps build test test-all test-release test-asan demo bench fuzz install check-install clean

all: build

deps:
	@bash scripts/deps.sh

build: deps
	@cmake $(CMAKE_FLAGS) -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(RELEASE) -j$(JOBS)

test-release: deps
	@cmake $(CMAKE_FLAGS) -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(RELEASE) -j$(JOBS)
	@ctest --test-dir $(RELEASE) --output-on-failure -j$(JOBS)

test-asan: deps
	@cmake $(CMAKE_FLAGS) -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DZPDB_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN) -j$(JOBS)
	@ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  ctest --test-dir $(ASAN) --output-on-failure -j$(JOBS)

# Every test once, under AddressSanitizer and UndefinedBehaviorSanitizer (the
# stricter run; it keeps a fresh machine's build and run within 15 minutes).
# test-all also runs them against the Release build.
test: test-asan

test-all: test-release test-asan

# The demo builds only what it runs: the command and its library (no tests).
demo: deps
	@cmake $(CMAKE_FLAGS) -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(RELEASE) -j$(JOBS) --target zpdb_cli
	@./$(RELEASE)/zpdb demo
	@rm -rf $(RELEASE)/demo && mkdir -p $(RELEASE)/demo
	@echo; echo "== zpdb new: a load dictionary proposed from a layout and key fields"
	@./$(RELEASE)/zpdb new data/examples/census_m.txt --layout data/examples/census_m.ddf \
	  --levels PROV:PROVINCE,DIST:DISTRICT,DWNUM:DWELLING -o $(RELEASE)/demo/census.dic
	@echo; echo "== zpdb build"
	@./$(RELEASE)/zpdb build $(RELEASE)/demo/census.dic -o $(RELEASE)/demo/census.db
	@echo; echo "== zpdb info"
	@./$(RELEASE)/zpdb info $(RELEASE)/demo/census.db
	@echo; echo "== zpdb freq and zpdb table: answers from the database"
	@./$(RELEASE)/zpdb freq $(RELEASE)/demo/census.db SEX
	@./$(RELEASE)/zpdb table $(RELEASE)/demo/census.db AGE SEX --recode 'AGE=0-14=1,15-64=2,65-120=3' --area PROVINCE=01

bench: deps
	@cmake $(CMAKE_FLAGS) -S . -B $(BENCH) -DCMAKE_BUILD_TYPE=Release -DZPDB_BUILD_BENCH=ON -DZPDB_BUILD_TESTS=OFF >/dev/null
	@cmake --build $(BENCH) -j$(JOBS)
	@found=0; for b in $(BENCH)/bench/zpdb_bench_*; do \
	  if [ -f "$$b" ] && [ -x "$$b" ]; then found=1; echo "== $$(basename $$b)"; "$$b" || exit 1; fi; \
	done; [ $$found -eq 1 ] || echo "no benchmarks built"

# The fuzz targets of fuzz/, built with clang and libFuzzer in their own
# folder (not part of `make test`; the saved inputs are replayed there).
fuzz:
	@bash scripts/deps.sh --fuzz
	@cmake $(CMAKE_FLAGS) -S . -B $(FUZZ) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
	  "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" -DZPDB_BUILD_FUZZ=ON -DZPDB_BUILD_TESTS=OFF >/dev/null
	@cmake --build $(FUZZ) -j$(JOBS) --target $(addprefix zpdb_fuzz_,$(FUZZ_TARGETS))
	@bash scripts/run_fuzz.sh $(FUZZ) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# The prefix is part of the configuration: the library looks for its
# installed message catalogues there.
install: deps
	@cmake $(CMAKE_FLAGS) -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=$(abspath $(PREFIX)) >/dev/null
	@cmake --build $(RELEASE) -j$(JOBS) --target zpdb zpdb_cli
	@cmake --install $(RELEASE)

# Builds and runs a small outside program against an installed zpdb (CMake
# package and pkg-config). Not part of `make test`.
check-install:
	@bash scripts/check_install.sh $(PREFIX)

clean:
	@rm -rf build

# Front door of the project.
#   make test   install what is missing, build, run every test suite
#               (release build, then the sanitizer build), then a short
#               run of each fuzz target
#   make demo   build and serve the demo shop at http://127.0.0.1:8080/
#               (quarn as CGI; make demo-fastcgi and make demo-spawn-fcgi
#               serve it with quarn as FastCGI)
#   make fuzz   build the fuzz targets and run each for FUZZ_SECONDS (default 600)
#   make bench  build and run the benchmark suite (bench/run.sh; not part of
#               make test); BENCH_QUICK=1 for a short run that is not kept

BUILD      := build
SAN_BUILD  := build-asan
FUZZ_BUILD := build-fuzz
JOBS       := $(shell nproc 2>/dev/null || echo 2)

# Ninja when the machine has it; a build directory keeps the generator it
# was first configured with.
generator = $(if $(wildcard $(1)/CMakeCache.txt),,$(if $(shell command -v ninja),-G Ninja))

.PHONY: all deps build test test-release test-sanitize test-fuzz fuzz fuzz-build demo demo-fastcgi demo-spawn-fcgi bench clean

all: build

deps:
	@scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) $(call generator,$(BUILD)) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

# The suites run against a throw-away PostgreSQL server as well as SQLite.
test-release: build
	scripts/with-postgres.sh ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-sanitize: deps
	cmake -S . -B $(SAN_BUILD) $(call generator,$(SAN_BUILD)) -DCMAKE_BUILD_TYPE=Debug -DQUARN_SANITIZE=ON
	cmake --build $(SAN_BUILD) -j $(JOBS)
	scripts/with-postgres.sh ctest --test-dir $(SAN_BUILD) --output-on-failure -j $(JOBS)

# The fuzz targets (fuzz/): clang with libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, in a build directory of their own.
FUZZ_TARGETS := compiler pcode cgi settings dialect
FUZZ_SECONDS ?= 600

fuzz-build: deps
	cmake -S . -B $(FUZZ_BUILD) $(call generator,$(FUZZ_BUILD)) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_COMPILER=clang++ -DQUARN_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz-all

# Each target in turn for FUZZ_SECONDS; findings in fuzz/findings/<target>/.
fuzz: fuzz-build
	fuzz/run.sh long $(FUZZ_BUILD)/bin $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# Every seed and regression input once, then a short fixed-seed run of each target.
test-fuzz: fuzz-build
	fuzz/run.sh smoke $(FUZZ_BUILD)/bin $(FUZZ_TARGETS)

test: test-release test-sanitize test-fuzz

demo: build
	scripts/demo.sh

demo-fastcgi: build
	scripts/demo.sh fastcgi

demo-spawn-fcgi: build
	scripts/demo.sh spawn-fcgi

# Quarn against its baselines (a C floor, php-fpm, /bin/true) measured in
# the same run; the figures are kept in bench/results/.
bench: build
	bench/run.sh

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(FUZZ_BUILD)

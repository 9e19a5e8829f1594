# Front door of the project.
#   make test   install what is missing, build, run every test suite
#               (release build, then the sanitizer build)
#   make demo   build and serve the demo shop at http://127.0.0.1:8080/

BUILD      := build
SAN_BUILD  := build-asan
JOBS       := $(shell nproc 2>/dev/null || echo 2)

# Ninja when the machine has it; a build directory keeps the generator it
# was first configured with.
generator = $(if $(wildcard $(1)/CMakeCache.txt),,$(if $(shell command -v ninja),-G Ninja))

.PHONY: all deps build test test-release test-sanitize demo bench clean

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

test: test-release test-sanitize

demo: build
	scripts/demo.sh

# Whole-request timings against a C floor measured in the same run.
bench: build
	bench/requests.sh

clean:
	rm -rf $(BUILD) $(SAN_BUILD)

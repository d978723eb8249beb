# Thin wrapper over CMake. `make run` builds and starts Quorvane; `make test` builds with the
# sanitizers and runs every test.
JOBS ?= $(shell nproc)
CMAKE ?= cmake

.PHONY: all build run test bench unit tsan fuzz format clean

all: build

build:
	$(CMAKE) -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUORVANE_TESTS=OFF
	$(CMAKE) --build build -j $(JOBS) --target quorvane

run: build
	./build/quorvane

unit:
	$(CMAKE) -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_SANITIZE=ON
	$(CMAKE) --build build-test -j $(JOBS)
	ctest --test-dir build-test --output-on-failure -j $(JOBS)

test: unit

bench:
	$(CMAKE) -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DQUORVANE_TESTS=OFF -DQUORVANE_BENCH=ON
	$(CMAKE) --build build-bench -j $(JOBS)
	@for b in build-bench/bench_*; do [ -x "$$b" ] && "$$b" || exit 1; done

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build build-test build-bench build-tsan build-fuzz

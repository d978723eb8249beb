# Thin wrapper over CMake. `make run` builds and starts Quorvane; `make test` builds with the
# sanitizers and runs every test.
JOBS ?= $(shell nproc)
CMAKE ?= cmake

.PHONY: all deps deps-build deps-test deps-bench deps-deb build run install deb test bench unit tsan fuzz format clean

all: build

# The Debian packages a target needs, installed when missing: deps-SET installs one set of
# tools/install-deps.sh (build, test, bench, deb), deps all of them.
deps:
	@bash tools/install-deps.sh build test bench deb
deps-build deps-test deps-bench deps-deb:
	@bash tools/install-deps.sh $(@:deps-%=%)

build: deps-build
	$(CMAKE) -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUORVANE_TESTS=OFF
	$(CMAKE) --build build -j $(JOBS) --target quorvane

run: build
	./build/quorvane

# The program, its manual page, completion and service under PREFIX, staged under DESTDIR.
PREFIX ?= /usr/local
install: build
	DESTDIR="$(DESTDIR)" $(CMAKE) --install build --prefix "$(PREFIX)"

# The Debian package build/quorvane_VERSION_ARCH.deb, of the Release build (see
# cmake/Packaging.cmake).
deb: deps-deb
	$(MAKE) build
	cd build && cpack -G DEB

unit: deps-test
	$(CMAKE) -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_SANITIZE=ON
	$(CMAKE) --build build-test -j $(JOBS)
	ctest --test-dir build-test --output-on-failure -j $(JOBS)

# The tick thread against the monitor loop, and the presenter thread, under ThreadSanitizer.
tsan: deps-test
	$(CMAKE) -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_TSAN=ON
	$(CMAKE) --build build-tsan -j $(JOBS) --target monitor_tests console_tests
	TSAN_OPTIONS=halt_on_error=1 ./build-tsan/monitor_tests --gtest_filter='*Concurrency*'
	TSAN_OPTIONS=halt_on_error=1 ./build-tsan/console_tests --gtest_filter='Presenter.*'

# A bounded libFuzzer run of every fuzz target (clang). fuzz/NAME.options holds a target's own
# libFuzzer flags.
FUZZ_SECONDS ?= 60
fuzz: deps-test
	CXX=clang++-14 $(CMAKE) -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_FUZZ=ON -DQUORVANE_TESTS=OFF
	$(CMAKE) --build build-fuzz -j $(JOBS)
	@for f in build-fuzz/fuzz_*; do \
		[ -x "$$f" ] || continue; \
		name=$$(basename $$f); \
		mkdir -p build-fuzz/corpus-$$name; \
		"$$f" -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 $$(cat fuzz/$$name.options 2>/dev/null) build-fuzz/corpus-$$name fuzz/seeds 2>&1 | tail -n 25 || exit 1; \
	done

# The unit and end-to-end tests run last, so that their summary closes the output.
test: fuzz tsan unit

bench: deps-bench
	$(CMAKE) -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DQUORVANE_TESTS=OFF -DQUORVANE_BENCH=ON
	$(CMAKE) --build build-bench -j $(JOBS)
	@for b in build-bench/bench_*; do [ -x "$$b" ] && "$$b" || exit 1; done
	bash bench/bench_live.sh build-bench
	bash bench/bench_replay.sh build-bench

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build build-test build-bench build-tsan build-fuzz

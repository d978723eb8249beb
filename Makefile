# Thin wrapper over CMake. `make run` builds and starts Quorvane; `make test` builds with the
# sanitizers and runs every test.
JOBS ?= $(shell nproc)
CMAKE ?= cmake

.PHONY: all deps deps-build deps-test deps-bench deps-deb build run install deb test bench unit tsan fuzz format format-check tidy clean

all: build

# The Debian packages a target needs, installed when missing: deps-SET installs one set of
# tools/install-deps.sh (build, test, bench, deb), deps all of them.
deps:
	@bash tools/install-deps.sh build test bench deb
deps-build deps-test deps-bench deps-deb:
	@bash tools/install-deps.sh $(@:deps-%=%)

build: deps-build
	$(CMAKE) --preset release
	$(CMAKE) --build --preset release -j $(JOBS)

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
	$(CMAKE) --preset sanitize
	$(CMAKE) --build --preset sanitize -j $(JOBS)
	ctest --preset sanitize -j $(JOBS)

# The tick thread against the monitor loop, the presenter thread, and the metrics writer's
# and endpoint's threads against the ticks that hand them records, under ThreadSanitizer.
tsan: deps-test
	$(CMAKE) --preset tsan
	$(CMAKE) --build --preset tsan -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1 ./build-tsan/monitor_tests --gtest_filter='*Concurrency*'
	TSAN_OPTIONS=halt_on_error=1 ./build-tsan/console_tests --gtest_filter='Presenter.*'
	TSAN_OPTIONS=halt_on_error=1 ./build-tsan/export_tests --gtest_filter='MetricsWriter*:Endpoint*'

# A bounded libFuzzer run of every fuzz target (clang). fuzz/NAME.options holds a target's own
# libFuzzer flags.
FUZZ_SECONDS ?= 60
fuzz: deps-test
	$(CMAKE) --preset fuzz
	$(CMAKE) --build --preset fuzz -j $(JOBS)
	@for f in build-fuzz/fuzz_*; do \
		[ -x "$$f" ] || continue; \
		name=$$(basename $$f); \
		mkdir -p build-fuzz/corpus-$$name; \
		"$$f" -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 $$(cat fuzz/$$name.options 2>/dev/null) build-fuzz/corpus-$$name fuzz/seeds 2>&1 | tail -n 25 || exit 1; \
	done

# The unit and end-to-end tests run last, so that their summary closes the output.
test: fuzz tsan unit

# The live bench (libpcap's paths and counting in the kernel, over a veth pair of its own) says
# SKIPPED where it cannot run (not root, no network namespaces); it pins itself to cores 10-14.
bench: deps-bench
	$(CMAKE) --preset bench
	$(CMAKE) --build --preset bench -j $(JOBS)
	@for b in build-bench/bench_*; do [ -x "$$b" ] && "$$b" || exit 1; done
	bash bench/bench_live.sh build-bench
	bash bench/bench_replay.sh build-bench

# clang-format 14, as the check wants it: other versions lay some constructs out differently.
CLANG_FORMAT ?= clang-format-14
format:
	$(CLANG_FORMAT) -i $$(git ls-files '*.c' '*.cpp' '*.h')

# Whether every tracked C and C++ file is as `make format` leaves it (CI runs it).
format-check: deps-test
	@CLANG_FORMAT=$(CLANG_FORMAT) bash tools/check-format.sh

# clang-tidy over src/ (.clang-tidy), for reading: warnings never fail it, and a count of
# each check's warnings closes the output.
tidy: deps-test
	$(CMAKE) --preset tidy
	@bash tools/tidy.sh build-tidy $(JOBS)

clean:
	rm -rf build build-test build-bench build-tsan build-fuzz build-tidy

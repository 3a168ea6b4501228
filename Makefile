# The two entry points of the README. Both install what is missing first.
JOBS ?= $(shell nproc)

# ccache, when installed, keeps compiled objects between builds. Paths are hashed
# relative to the tree, so another clone of the same commit reuses them.
ifneq ($(shell command -v ccache 2>/dev/null),)
LAUNCH := -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
CCACHE_MAXSIZE ?= 15G
export CCACHE_MAXSIZE
endif

.PHONY: run test test-build build deps clean fuzz release-check tsan tsan-build fuzz-build
# Seconds of each fuzz target's run: fewer where the cores are few, so that the runs
# on a small machine take about as long as on a larger one (the long campaigns are
# run outside CI).
FUZZ_SECONDS ?= $(shell [ $(JOBS) -ge 4 ] && echo 15 || echo 4)

deps:
	scripts/install-deps

# Release-style build of the program, then run it.
build: deps
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLARK_BUILD_TESTS=OFF -DLARK_BUILD_BENCH=OFF \
	  -DLARK_UNITY=ON $(LAUNCH)
	cmake --build build -j $(JOBS) --target larkspool

run: build
	./build/app/Larkspool

# The tests: warnings are errors, and everything runs under AddressSanitizer and
# UndefinedBehaviorSanitizer, optimised (-O1: the optimiser reaches faults that
# unoptimised code hides, and the tests run faster) with line tables for the stacks
# of a report. The tests' own sources alone are not optimised (TEST_CODE_OPT): they
# are long functions of assertions, which compile in half the time at -O0. Compiled in
# batches (a unity build). The benchmarks build in release-check, where their figures
# mean something.
TEST_OPT := -O1 -g1
TEST_CODE_OPT := -O0
test: test-build
	cd build-test && ctest --output-on-failure -j $(JOBS)

# The build of `make test` without running the tests (CI starts other builds beside
# the tests once it is done: .ci/run).
test-build: deps
	cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLARK_WERROR=ON -DLARK_SANITIZE=ON \
	  -DLARK_UNITY=ON -DLARK_BUILD_BENCH=OFF -DLARK_TEST_CODE_OPT='$(TEST_CODE_OPT)' \
	  -DCMAKE_C_FLAGS_DEBUG='$(TEST_OPT)' -DCMAKE_CXX_FLAGS_DEBUG='$(TEST_OPT)' $(LAUNCH)
	cmake --build build-test -j $(JOBS)

# The optimised build of the product and the benchmarks with warnings as errors,
# compiled but not run: g++ warns of some things only when it inlines, so CI compiles
# this configuration besides the tests. -O2, as `make build` compiles the program
# (CMake's Release would be -O3): the benchmarks measure the code that ships.
release-check: deps
	cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DLARK_WERROR=ON -DLARK_UNITY=ON \
	  -DCMAKE_C_FLAGS_RELEASE='-O2 -DNDEBUG' -DCMAKE_CXX_FLAGS_RELEASE='-O2 -DNDEBUG' $(LAUNCH)
	cmake --build build-release -j $(JOBS) --target release_check

# ThreadSanitizer over the code that starts threads: the libraries it needs and the
# tests of threads, the message queue, sockets and the image library's workers
# (tests/CMakeLists.txt lists them).
tsan: tsan-build
	cd build-tsan && ctest --output-on-failure -j $(JOBS) -L tsan

# The build of `make tsan` without running its tests (CI builds it beside other tests).
tsan-build: deps
	cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLARK_WERROR=ON -DLARK_TSAN=ON \
	  -DLARK_UNITY=ON -DLARK_BUILD_BENCH=OFF -DLARK_TEST_CODE_OPT='$(TEST_CODE_OPT)' \
	  -DCMAKE_C_FLAGS_DEBUG='$(TEST_OPT)' -DCMAKE_CXX_FLAGS_DEBUG='$(TEST_OPT)' $(LAUNCH)
	cmake --build build-tsan -j $(JOBS) --target tsan_tests

# Builds the fuzz targets with clang and runs each for FUZZ_SECONDS on a copy of its
# seed corpus, as many at a time as there are cores (scripts/fuzz-run says how).
# Unoptimised: the build takes half the time it takes at -O1, which a run of seconds
# would not win back (a long campaign outside CI is better built at -O1). The corpora
# are also replayed by the optimised sanitizer build of `make test` (the fuzz_replay
# tests), where the optimiser can bring out undefined behaviour. Line tables are enough
# for the stacks of a finding, and keep the statically linked targets small on disk.
FUZZ_TEXT_TARGETS ?= feed http_response inifile url
FUZZ_TEXT_MAX_LEN ?= 262144
fuzz: fuzz-build
	scripts/fuzz-run build-fuzz $(FUZZ_SECONDS) $(JOBS) "$(FUZZ_TEXT_TARGETS)" $(FUZZ_TEXT_MAX_LEN)

# The build of `make fuzz` without running the targets (CI builds it beside other tests).
fuzz-build: deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLARK_FUZZ=ON \
	  -DLARK_UNITY=ON \
	  -DCMAKE_C_FLAGS_RELWITHDEBINFO='-O0 -gline-tables-only -DNDEBUG' \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO='-O0 -gline-tables-only -DNDEBUG' $(LAUNCH)
	cmake --build build-fuzz -j $(JOBS) --target fuzz_targets

clean:
	rm -rf build build-test build-fuzz build-release build-tsan

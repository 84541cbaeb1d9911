# The two commands a newcomer needs: `make run` and `make test`.
# Everything else here is a building block of those two (or of `make bench`).

BUILD      ?= build/release
ASAN_BUILD ?= build/asan
FUZZ_BUILD ?= build/fuzz
TSAN_BUILD ?= build/tsan
JOBS       ?= $(shell nproc)
CMAKE_GEN  := -G Ninja
# Rebuilds and several checkouts of the project share compiled objects when ccache is there.
ifneq ($(shell command -v ccache),)
CMAKE_GEN  += -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
endif

.PHONY: run test bench bench-batch build asan tsan fuzz deps clean screenshots

deps:
	@scripts/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# Non-window tests run a second time under AddressSanitizer and UBSan.
asan: deps
	@cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DVESQUIN_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)

# The sorting engine sorts one file on several threads: the engine's tests, the differential
# ones against the literal sorting included, run a third time under ThreadSanitizer. Only the
# core's tests are built there.
TSAN_TESTS := ^(SortingDifferential|CoincidenceSorting|SortingThreads|UsableProcessors|EventFile)\.
tsan: deps
	@cmake -S . -B $(TSAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DVESQUIN_TSAN=ON >/dev/null
	@cmake --build $(TSAN_BUILD) -j $(JOBS) --target vesquin_core_tests

# Window tests run under the sanitizers too; Qt's own allocations that live until exit are not
# leaks of ours.
test: build asan tsan
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) -LE window
	ASAN_OPTIONS=detect_leaks=0 ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) -L window
	TSAN_OPTIONS=halt_on_error=1 ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(JOBS) \
	    -R '$(TSAN_TESTS)' 

run: build
	@scripts/run-demo.sh $(BUILD)

# Every window drawn under Xvfb into build/screenshots/.
screenshots: build
	@scripts/screenshots.sh $(BUILD)

bench: build
	@$(BUILD)/bench/vesquin_bench
	@$(BUILD)/bench/vesquin_results_bench
	@$(BUILD)/bench/vesquin_follow_bench

# A campaign of 60 simulated files through vesquin-run --batch (3.6 GB of data, made once in
# $(BUILD)/bench-data), locally and, as root, on a single-node Slurm cluster of its own.
bench-batch: build
	@python3 bench/batch_bench.py $(BUILD) --slurm

# libFuzzer targets need clang; they are built only on request.
fuzz:
	@scripts/install-deps.sh fuzz
	@cmake -S . -B $(FUZZ_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DCMAKE_CXX_COMPILER=clang++ -DVESQUIN_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)

clean:
	rm -rf build

# The two commands a newcomer needs: `make run` and `make test`.
# Everything else here is a building block of those two (or of `make bench`).

BUILD      ?= build/release
ASAN_BUILD ?= build/asan
FUZZ_BUILD ?= build/fuzz
JOBS       ?= $(shell nproc)
CMAKE_GEN  := -G Ninja
# Rebuilds and several checkouts of the project share compiled objects when ccache is there.
ifneq ($(shell command -v ccache),)
CMAKE_GEN  += -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
endif

.PHONY: run test bench build asan fuzz deps clean screenshots

deps:
	@scripts/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# Non-window tests run a second time under AddressSanitizer and UBSan.
asan: deps
	@cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DVESQUIN_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)

# Window tests run under the sanitizers too; Qt's own allocations that live until exit are not
# leaks of ours.
test: build asan
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) -LE window
	ASAN_OPTIONS=detect_leaks=0 ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) -L window

run: build
	@scripts/run-demo.sh $(BUILD)

# Every window drawn under Xvfb into build/screenshots/.
screenshots: build
	@scripts/screenshots.sh $(BUILD)

bench: build
	@$(BUILD)/bench/vesquin_bench
	@$(BUILD)/bench/vesquin_results_bench

# libFuzzer targets need clang; they are built only on request.
fuzz:
	@scripts/install-deps.sh fuzz
	@cmake -S . -B $(FUZZ_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DCMAKE_CXX_COMPILER=clang++ -DVESQUIN_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)

clean:
	rm -rf build

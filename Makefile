# Front door of the build. `make check` is what CI runs.
BUILD ?= build
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
CMAKE_COMMON = -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON

.PHONY: check setup build test bench fuzz tsan clean demo

# Installs packages and caches sources only when something is missing.
setup:
	@scripts/setup --check || scripts/setup

# Everything under AddressSanitizer and UndefinedBehaviorSanitizer.
check: setup
	cmake -S . -B $(BUILD)/check $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DCMAKE_C_FLAGS_DEBUG="-g -O1" -DTOLVANE_SANITIZE=ON
	cmake --build $(BUILD)/check -j $(JOBS)
	ctest --test-dir $(BUILD)/check -j $(JOBS) --output-on-failure --timeout 300

# An optimised build without sanitizers.
build: setup
	cmake -S . -B $(BUILD)/release $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD)/release -j $(JOBS)

# Builds the engine and the demo game's pack, lays the program beside the
# pack and runs it in a window; without a display it runs headless on SDL's
# offscreen driver (and says so).
demo: setup
	cmake -S . -B $(BUILD)/release $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD)/release -j $(JOBS) --target demo_game
	cd $(BUILD)/release/examples/demo/run && ./tolvane

test: build
	ctest --test-dir $(BUILD)/release -j $(JOBS) --output-on-failure

bench: build
	@for b in $(BUILD)/release/bench/*_bench; do [ -x "$$b" ] && "$$b" || true; done

# libFuzzer targets with clang; each runs FUZZ_SECONDS. The readers act on
# the sizes pictures claim (up to 16384 a side), which a sanitizer build can
# turn into more than libFuzzer's default 2 GB: the limit is set above that.
# fuzz/lsan.supp names the one library whose held memory looks lost.
fuzz: setup
	CC=clang CXX=clang++ cmake -S . -B $(BUILD)/fuzz $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DTOLVANE_FUZZ=ON -DTOLVANE_TESTS=OFF -DTOLVANE_BENCH=OFF
	cmake --build $(BUILD)/fuzz -j $(JOBS)
	@set -e; for f in $(BUILD)/fuzz/fuzz/*_fuzz; do \
	  name=$$(basename $$f); mkdir -p $(BUILD)/fuzz/corpus/$$name; \
	  echo "== $$name"; LSAN_OPTIONS=suppressions=$(CURDIR)/fuzz/lsan.supp $$f -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=8192 \
	    $(BUILD)/fuzz/corpus/$$name fuzz/corpus/$$name; done

# The threaded tests under ThreadSanitizer.
tsan: setup
	cmake -S . -B $(BUILD)/tsan $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVANE_TSAN=ON \
	  -DTOLVANE_BENCH=OFF
	cmake --build $(BUILD)/tsan -j $(JOBS)
	ctest --test-dir $(BUILD)/tsan -j $(JOBS) -L thread --output-on-failure

clean:
	rm -rf $(BUILD)

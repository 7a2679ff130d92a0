# Thin driver over CMake; `make run` and `make test` set up everything on a fresh machine.
BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 30
JOBS       ?= $(shell nproc)
PREFIX     ?= /usr/local
# Status chatter stays out of the way; notices (Qt 6 Widgets not found) and warnings still show.
CMAKE_LOG  ?= --log-level=NOTICE

.PHONY: all setup configure build install run test bench bench-playback bench-pacing bench-script asan-test tsan-test fuzz fuzz-run format clean

all: build

setup:
	@scripts/setup

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_LOG)

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The programs, their manual pages, the desktop entry, MIME type and icon under PREFIX (DESTDIR works too).
install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

run: build
	@scripts/run-demo $(BUILD)

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The side-by-side figures against cairo; BENCH_ARGS passes options (e.g. --png-dir DIR).
bench: configure
	@cmake --build $(BUILD) -j $(JOBS) --target brainmark-bench
	@$(BUILD)/bench/brainmark-bench $(BENCH_ARGS)

# Whole-player playback through the headless host: frames per second, render share, dirty vs. full.
bench-playback: configure
	@cmake --build $(BUILD) -j $(JOBS) --target brainmark-bench-playback
	@$(BUILD)/bench/brainmark-bench-playback

# The desktop player's frame pacing: frame rates reached against the movies' own, and a still movie's CPU.
bench-pacing: configure
	@cmake --build $(BUILD) -j $(JOBS) --target brainmark-bench-pacing
	@$(BUILD)/bench/brainmark-bench-pacing

# The action interpreter against duktape and mujs on the same small programs.
bench-script: configure
	@cmake --build $(BUILD) -j $(JOBS) --target brainmark-bench-script
	@$(BUILD)/bench/brainmark-bench-script

asan-test: setup
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRAINMARK_SANITIZE=ON $(CMAKE_LOG)
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# The tests whose threads meet at the mixer (the sound layer's, and the player's streams) under
# ThreadSanitizer.
tsan-test: setup
	@cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRAINMARK_TSAN=ON $(CMAKE_LOG)
	@cmake --build $(TSAN_BUILD) -j $(JOBS) --target brainmark_tests_sound brainmark_tests_core
	@TSAN_OPTIONS=halt_on_error=1 $(TSAN_BUILD)/tests/brainmark_tests_sound
	@TSAN_OPTIONS=halt_on_error=1 $(TSAN_BUILD)/tests/brainmark_tests_core --gtest_filter='SoundPlayer*'

fuzz: setup
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRAINMARK_FUZZ=ON $(CMAKE_LOG)
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)

# Runs every fuzz target for FUZZ_SECONDS on a corpus seeded with the movies moviekit writes.
fuzz-run: fuzz
	@scripts/run-fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS)

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	@rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)

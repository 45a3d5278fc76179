# The two commands of the README:
#   make test             install dependencies, build, run every test (normal, address/undefined
#                         sanitizer, thread sanitizer and zlib-only builds)
#   make play [FILE=...]  install dependencies, build, play a file with vexaplay (without FILE:
#                         the demo animation the build writes, build/examples/demo.mng)
# Other targets: make build, make bench, make fuzz, make clean.

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD_DIR ?= build
ASAN_DIR ?= build-asan
# ThreadSanitizer cannot share a build with AddressSanitizer: the whole suite runs in a third one.
TSAN_DIR ?= build-tsan
# The zlib-only engine (no ISA-L), whose tests also run with the portable row routines forced.
ZLIB_DIR ?= build-zlib
FILE ?= $(BUILD_DIR)/examples/demo.mng
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 600
# The inflate back-end the fuzzer runs against: ON for ISA-L, OFF for zlib.
FUZZ_ISAL ?= ON
# More libFuzzer options, e.g. FUZZ_FLAGS=-fork=4 for four workers that go on past a finding.
FUZZ_FLAGS ?=
CMAKE_FLAGS ?=

.PHONY: deps build build-asan build-tsan build-zlib test play bench fuzz clean

deps:
	bash scripts/install-deps

build: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXA_WERROR=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j$(JOBS)

build-asan: deps
	cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DVEXA_SANITIZE=ON -DVEXA_BUILD_BENCH=OFF -DVEXA_WERROR=ON $(CMAKE_FLAGS)
	cmake --build $(ASAN_DIR) -j$(JOBS)

build-tsan: deps
	cmake -S . -B $(TSAN_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXA_TSAN=ON -DVEXA_BUILD_BENCH=OFF -DVEXA_WERROR=ON $(CMAKE_FLAGS)
	cmake --build $(TSAN_DIR) -j$(JOBS)

build-zlib: deps
	cmake -S . -B $(ZLIB_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXA_ISAL=OFF -DVEXACONV_LIBDEFLATE=OFF -DVEXA_BUILD_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(ZLIB_DIR) -j$(JOBS)

test: build build-asan build-tsan build-zlib
	cd $(BUILD_DIR) && ctest --output-on-failure -j$(JOBS)
	cd $(ZLIB_DIR) && VEXA_PORTABLE=1 ctest --output-on-failure -j$(JOBS)
	cd $(ASAN_DIR) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
		ctest --output-on-failure -j$(JOBS)
	cd $(TSAN_DIR) && TSAN_OPTIONS=halt_on_error=1:abort_on_error=1 ctest --output-on-failure -j$(JOBS)

play: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$SDL_VIDEODRIVER" ]; then \
		echo "make play: no display is reachable; using SDL's dummy video driver (nothing will be shown)"; \
		SDL_VIDEODRIVER=dummy $(BUILD_DIR)/player/vexaplay "$(FILE)"; \
	else \
		$(BUILD_DIR)/player/vexaplay "$(FILE)"; \
	fi

bench: build
	$(BUILD_DIR)/bench/vexa_bench
	@if [ -d $(BUILD_DIR)/python/vexa ] && [ -x $(BUILD_DIR)/bench/vexa_bench_player ]; then \
		/usr/bin/python3 bench/bench_python.py $(BUILD_DIR); fi

# A bounded fuzzing session on a seed corpus of PngSuite, the sample streams and every earlier
# finding, with the chunk-aware mutator and the dictionary. An input that takes more than 2 s
# or 2 GiB is a finding like a crash; findings are written to $(FUZZ_DIR)/findings/.
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEXA_FUZZ=ON \
		-DVEXA_BUILD_TESTS=OFF -DVEXA_BUILD_BENCH=OFF -DVEXA_BUILD_PLAYER=OFF -DVEXA_ISAL=$(FUZZ_ISAL)
	cmake --build $(FUZZ_DIR) -j$(JOBS) --target vexa_fuzz
	rm -rf $(FUZZ_DIR)/corpus && mkdir -p $(FUZZ_DIR)/corpus
	cp tests/data/pngsuite/*.png $(FUZZ_DIR)/corpus/
	cp fuzz/seeds/* tests/data/fuzz-regressions/* $(FUZZ_DIR)/corpus/
	mkdir -p $(FUZZ_DIR)/findings
	ASAN_OPTIONS=detect_leaks=1 $(FUZZ_DIR)/fuzz/vexa_fuzz -max_total_time=$(FUZZ_SECONDS) \
		-timeout=2 -rss_limit_mb=2048 -malloc_limit_mb=2048 -dict=fuzz/vexa.dict \
		-artifact_prefix=$(FUZZ_DIR)/findings/ -print_final_stats=1 $(FUZZ_FLAGS) $(FUZZ_DIR)/corpus

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(TSAN_DIR) $(ZLIB_DIR) $(FUZZ_DIR) $(FUZZ_DIR)-zlib build-clang

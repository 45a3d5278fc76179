# The two commands of the README:
#   make test             install dependencies, build, run every test (normal and sanitizer builds)
#   make play FILE=...    install dependencies, build, play a file with vexaplay
# Other targets: make build, make bench, make fuzz, make clean.

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD_DIR ?= build
ASAN_DIR ?= build-asan
FILE ?= examples/demo.mng
CMAKE_FLAGS ?=

.PHONY: deps build build-asan test play bench fuzz clean

deps:
	bash scripts/install-deps

build: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j$(JOBS)

build-asan: deps
	cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DVEXA_SANITIZE=ON -DVEXA_BUILD_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(ASAN_DIR) -j$(JOBS)

test: build build-asan
	cd $(BUILD_DIR) && ctest --output-on-failure -j$(JOBS)
	cd $(ASAN_DIR) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --output-on-failure -j$(JOBS)

play: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$SDL_VIDEODRIVER" ]; then \
		echo "make play: no display is reachable; using SDL's dummy video driver (nothing will be shown)"; \
		SDL_VIDEODRIVER=dummy $(BUILD_DIR)/player/vexaplay "$(FILE)"; \
	else \
		$(BUILD_DIR)/player/vexaplay "$(FILE)"; \
	fi

bench: build
	$(BUILD_DIR)/bench/vexa_bench

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR)

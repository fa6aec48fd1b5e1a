# Thin wrapper over CMake and CTest; see README.md.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

SANITIZE_DIR ?= build-sanitize

.PHONY: all deps configure build run test test-sanitize clean

all: build

deps:
	@scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD_DIR)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@if [ -z "$$DISPLAY$$WAYLAND_DISPLAY" ] && [ -z "$$QT_QPA_PLATFORM" ]; then \
		echo "tavrel: no display (DISPLAY is not set); to run it under Xvfb: xvfb-run -a $(BUILD_DIR)/src/tavrel"; \
		exit 1; \
	fi
	$(BUILD_DIR)/src/tavrel

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure

test-sanitize: deps
	cmake -S . -B $(SANITIZE_DIR) -DTAVREL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	cd $(SANITIZE_DIR) && ctest --output-on-failure

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR)

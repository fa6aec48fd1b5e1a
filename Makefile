# Thin wrapper over CMake and CTest; see README.md.
# QT=6 builds with Qt 6 instead of Qt 5, in its own folder.
QT ?= 5
BUILD_DIR ?= $(if $(filter 6,$(QT)),build-qt6,build)
JOBS ?= $(shell nproc)

SANITIZE_DIR ?= build-sanitize
WINDOWS_DIR ?= build-windows
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60

.PHONY: all deps configure build run test test-sanitize fuzz bench package test-package test-debian13 windows test-windows clean

all: build

deps:
	@scripts/install-deps qt$(QT)

configure: deps
	cmake -S . -B $(BUILD_DIR) -DTAVREL_QT=$(QT)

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

test-sanitize:
	@scripts/install-deps qt5
	cmake -S . -B $(SANITIZE_DIR) -DTAVREL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	cd $(SANITIZE_DIR) && ctest --output-on-failure

# The corpus that the fuzzer grows stays in $(FUZZ_DIR)/corpus, out of git;
# small bitmaps of each form in tests/fuzz/fuzz-seeds seed it, and BMP Suite's
# good files too when TAVREL_BMP_CORPUS is set.
# Leaks are looked for once, when the run ends, not after each input: each
# look stops every thread, some 150 times in 30 s, and clang 14's
# LeakSanitizer now and then crashes doing so. A leak still shows at the
# end, as what leaked stays unreachable.
fuzz:
	@scripts/install-deps qt5 fuzz
	cmake -S . -B $(FUZZ_DIR) -DTAVREL_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(FUZZ_DIR) --target fuzz_header -j $(JOBS)
	mkdir -p $(FUZZ_DIR)/corpus
	cd $(FUZZ_DIR) && LSAN_OPTIONS=suppressions=$(CURDIR)/tests/support/lsan.supp:print_suppressions=0 \
		tests/fuzz/fuzz_header -max_total_time=$(FUZZ_SECONDS) -max_len=2048 -detect_leaks=0 \
		corpus $(CURDIR)/tests/fuzz/fuzz-seeds $${TAVREL_BMP_CORPUS:+$$TAVREL_BMP_CORPUS/g}

bench:
	@scripts/install-deps qt$(QT) bench
	cmake -S . -B $(BUILD_DIR) -DTAVREL_QT=$(QT)
	cmake --build $(BUILD_DIR) --target bench_tavrel -j $(JOBS)
	$(BUILD_DIR)/tests/bench/bench_tavrel

package: build
	@scripts/install-deps package
	cd $(BUILD_DIR) && cpack

# Installs the package into this machine, checks it and removes it again.
test-package: package
	scripts/test-package $(BUILD_DIR)/tavrel_*_amd64.deb

# make test and make test QT=6 on Debian 13, in a Debian 13 root of their
# own; needs root.
test-debian13:
	scripts/test-debian13

# Tavrel for 64-bit Windows, cross-built with MinGW-w64 against a Qt that
# scripts/build-qt-windows builds once from Debian's source and keeps in
# /var/cache/tavrel: $(WINDOWS_DIR)/tavrel-VERSION-windows-x64.zip and
# tavrel-VERSION-windows-x64-setup.exe.
windows:
	@scripts/install-deps windows
	qt=$$(scripts/build-qt-windows) && \
	cmake -S . -B $(WINDOWS_DIR) -DCMAKE_TOOLCHAIN_FILE=windows/mingw-w64.cmake \
		-DCMAKE_BUILD_TYPE=Release -DTAVREL_WINDOWS_QT="$$qt"
	cmake --build $(WINDOWS_DIR) --target windows_packages -j $(JOBS)

# The tests, the packages and the installed program under Wine.
test-windows: windows
	cmake --build $(WINDOWS_DIR) -j $(JOBS)
	scripts/test-windows $(WINDOWS_DIR)

clean:
	rm -rf build build-qt6 $(SANITIZE_DIR) $(FUZZ_DIR) $(WINDOWS_DIR)

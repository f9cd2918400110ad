# The two commands of the README: `make run` and `make test`. Both set the machine up first.
BUILD ?= build
BUILD_TYPE ?= RelWithDebInfo
CMAKE_FLAGS ?= -DKASANEMI_WERROR=ON
JOBS ?= $(shell nproc)

.PHONY: all setup build run test package fuzz clean windows test-windows package-windows

all: build

setup:
	bash scripts/setup

build: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j$(JOBS)

run: build
	$(BUILD)/kasanemi

test: build
	bash scripts/run-tests $(BUILD)

package: build
	bash scripts/package $(BUILD) dist

# Each fuzz target for FUZZ_SECONDS (clang build in build-fuzz).
FUZZ_SECONDS ?= 20
fuzz: setup
	bash scripts/fuzz $(FUZZ_SECONDS)

# The Windows x64 build, cross-compiled with mingw-w64; its tests run under Wine.
WINDOWS_BUILD ?= build-windows

windows:
	bash scripts/windows/build $(WINDOWS_BUILD) dist/windows

test-windows: windows
	bash scripts/windows/test $(WINDOWS_BUILD)

# Both Windows hand-out forms in dist/windows-package/ (the packer runs under Wine).
package-windows: windows
	bash scripts/windows/package $(WINDOWS_BUILD) dist/windows-package

clean:
	rm -rf $(BUILD) $(WINDOWS_BUILD)

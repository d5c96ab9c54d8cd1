# Two entry points do the whole set-up on a fresh Debian 12 machine:
#   make play   installs what is missing, builds, and starts the game
#   make test   installs what is missing, builds, and runs every test
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: play test deps configure build bench clean

play: build
	./scripts/play $(BUILD_DIR)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 600

deps:
	./scripts/install-deps

configure: deps
	@if [ ! -f $(BUILD_DIR)/build.ninja ]; then \
	  cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS); \
	fi

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

bench: build
	./scripts/bench $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR)

# Two entry points do the whole set-up on a fresh Debian 12 machine:
#   make play   installs what is missing, builds, and starts the game
#   make test   installs what is missing, builds, and runs every test
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

FUZZ_SECONDS ?= 60
SANITIZE_BUILD_DIR ?= build-sanitize

.PHONY: play test deps configure build bench clean fuzz test-sanitize test-fresh test-hosts bench-hosts

play: build
	./scripts/play $(BUILD_DIR)

test: build
	@KESTRUN_TEST_DEPS=1 ./scripts/install-deps || \
	  echo "make test: PostgreSQL could not be installed; the tests of the server's PostgreSQL store are skipped"
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 600

# The server across simulated hosts (network namespaces; needs root, else skipped with the reason):
# 200 players through HAProxy while an instance, a database link and the primary database fail.
test-hosts: build
	@KESTRUN_HOSTS=1 ./scripts/install-deps || echo "make test-hosts: the test bed's packages could not be installed"
	./scripts/test-hosts $(BUILD_DIR)

# Requests per second and p50/p99 through the balancer with 1, 2 and 3 instances, at 20 ms between
# hosts and without delay.
bench-hosts: build
	@KESTRUN_HOSTS=1 ./scripts/install-deps || echo "make bench-hosts: the test bed's packages could not be installed"
	./scripts/bench-hosts $(BUILD_DIR)

deps:
	./scripts/install-deps

configure: deps
	@if [ ! -f $(BUILD_DIR)/build.ninja ]; then \
	  cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS); \
	fi

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

bench: build
	KESTRUN_BENCH=1 ./scripts/install-deps
	./scripts/bench $(BUILD_DIR)

# libFuzzer targets (clang) in build-fuzz, each run FUZZ_SECONDS; fails on any crash, leak or timeout.
fuzz:
	FUZZ_SECONDS=$(FUZZ_SECONDS) JOBS=$(JOBS) ./scripts/fuzz

# The whole suite built with AddressSanitizer and UBSan (leak detection on) in its own build directory.
test-sanitize: deps
	./scripts/test-sanitize $(SANITIZE_BUILD_DIR) $(JOBS)

# The README's two commands on a new minimal Debian 12 root (debootstrap; needs root or sudo).
test-fresh:
	./scripts/test-fresh

# The Debian games layout under PREFIX: the game in games/, the tools and the server in bin/, the data in
# share/games/kestrun; DESTDIR stages it (the programs find their data relative to themselves).
PREFIX ?= /usr/local
.PHONY: install deb
install: configure
	cmake -S . -B $(BUILD_DIR) -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	cmake --build $(BUILD_DIR) -j $(JOBS)
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR)

# The kestrun, kestrun-data and kestrun-server packages, built with dpkg-buildpackage from a copy of the
# tree, into $(DEB_DIR)/.
DEB_DIR ?= build-deb
deb:
	KESTRUN_DEB=1 ./scripts/install-deps
	./scripts/make-deb $(DEB_DIR) $(JOBS)

clean:
	rm -rf $(BUILD_DIR)

# Front door: `make run` and `make test` set everything up on a fresh Debian 12 machine.
BUILD ?= build
JOBS ?= $(shell nproc)
SCREEN := -screen 0 1920x1080x24

.PHONY: all setup configure build run test test-unit test-e2e test-asan bench install package package-check clean

all: build

setup:
	@scripts/setup

configure: setup
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo > $(BUILD).configure.log || (cat $(BUILD).configure.log; false)

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@scripts/run-demo $(BUILD)

# Every test, GUI ones on a private X screen and session bus.
test: build
	@xvfb-run -a -s "$(SCREEN)" dbus-run-session -- ctest --test-dir $(BUILD) --output-on-failure -j 2

test-unit: build
	@ctest --test-dir $(BUILD) -L unit --output-on-failure -j $(JOBS)

test-e2e: build
	@xvfb-run -a -s "$(SCREEN)" dbus-run-session -- ctest --test-dir $(BUILD) -L e2e --output-on-failure

# The unit tests under AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: setup
	@cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DORVANEL_SANITIZE=ON > build-asan.configure.log || (cat build-asan.configure.log; false)
	@cmake --build build-asan -j $(JOBS) --target unit_tests
	@ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 build-asan/tests/unit_tests

bench: build
	@scripts/bench $(BUILD)

# The user's files only, under CMAKE_INSTALL_PREFIX (default /usr/local);
# DESTDIR=… stages them elsewhere.
install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD)

# The Debian package, built and checked with lintian, into $(BUILD)/package/.
package: setup
	@scripts/package $(BUILD)/package

# The package installed, started and removed again in a clean Debian 12 root (root; minutes; needs the mirror).
package-check: package
	@scripts/package-check $(BUILD)/package/orvanel-desktop_*_$$(dpkg-architecture -qDEB_HOST_ARCH).deb $(BUILD)/package-check

clean:
	rm -rf $(BUILD) build-asan $(BUILD).configure.log build-asan.configure.log

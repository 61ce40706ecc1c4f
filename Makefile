# Front door: `make run` and `make test` set everything up on a fresh Debian 12 machine.
BUILD ?= build
JOBS ?= $(shell nproc)
# CI (CI=true) builds with our warnings as errors.
WERROR ?= $(if $(filter true,$(CI)),ON,OFF)
# The tests' X screen. -noreset: each test is a process of its own, and with
# the last client gone the server would reset, refusing the next test's
# connection now and then while it does.
SCREEN := -screen 0 1920x1080x24 -noreset

.PHONY: all setup configure build run test test-unit test-e2e test-asan test-in-root fuzz bench soak startup-stress install package package-check format lint clean

all: build

setup:
	@scripts/setup

configure: setup
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANEL_WERROR=$(WERROR) > $(BUILD).configure.log || (cat $(BUILD).configure.log; false)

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

# Every test, the program and the tests built with AddressSanitizer and
# UndefinedBehaviorSanitizer; GUI tests on a private X screen and session bus.
test-asan: setup
	@cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DORVANEL_SANITIZE=ON > build-asan.configure.log || (cat build-asan.configure.log; false)
	@cmake --build build-asan -j $(JOBS)
	@scripts/test-asan build-asan

# Every fuzz target for FUZZ_SECONDS (default 60) each, in a build of its own
# with the release's clang (scripts/release); FUZZ_RUNS=N runs N executions
# each instead.
fuzz: setup
	@clang=$$(scripts/release clang) && CC=clang-$$clang CXX=clang++-$$clang cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANEL_FUZZ=ON > build-fuzz.configure.log || (cat build-fuzz.configure.log; false)
	@cmake --build build-fuzz -j $(JOBS) --target fuzzers
	@scripts/fuzz build-fuzz

bench: build
	@scripts/bench $(BUILD)

# The bridge under sustained and heavy page requests (a benchmark, not a test).
soak: build
	@scripts/soak $(BUILD)

# Hundreds of starts and closes under load and on one CPU, each watched for a
# hang (a stress run, not a test; STARTS=N for another number).
startup-stress: build
	@scripts/startup-stress $(BUILD) $(STARTS)

# The user's files only, under CMAKE_INSTALL_PREFIX (default /usr/local);
# DESTDIR=… stages them elsewhere.
install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD)

# The Debian package for this machine's release, built and checked with
# lintian, into $(BUILD)/package/; with SUITE=bookworm or SUITE=trixie, for
# that release, built in a clean root of it, into $(BUILD)/package-$(SUITE)/
# (root; minutes; needs the mirror).
SUITE ?=
PACKAGE_DIR = $(BUILD)/package$(if $(SUITE),-$(SUITE))
package: setup
	@scripts/package $(PACKAGE_DIR) $(SUITE)

# That package installed, started and removed again in a clean root of its
# release (root; minutes; needs the mirror).
package-check: package
	@scripts/package-check $(PACKAGE_DIR)/orvanel-desktop_*_$$(dpkg-architecture -qDEB_HOST_ARCH).deb \
	  $(BUILD)/package-check$(if $(SUITE),-$(SUITE)) $(SUITE)

# `make test` (or ROOT_TARGET=test-asan, say) in a clean root of the release
# SUITE (default this machine's), with that release's own packages (root;
# needs the mirror).
ROOT_TARGET ?= test
test-in-root: setup
	@scripts/test-in-root $(or $(SUITE),$$(scripts/release codename)) \
	  $(BUILD)/test-in-root$(if $(SUITE),-$(SUITE))$(if $(filter-out test,$(ROOT_TARGET)),-$(ROOT_TARGET)) $(ROOT_TARGET)

# Every C++ file of ours in the house style (.clang-format), by the one
# clang-format both releases have.
CXX_FILES = git ls-files '*.cpp' '*.hpp'
format: setup
	@$(CXX_FILES) | xargs clang-format-19 -i

# The checks CI runs before the tests: the same C++ files as `make format`
# formats, checked without a change, and the page scripts under ESLint
# (tools/lint: its pinned version and config; scripts/setup installs it there).
lint: setup
	@$(CXX_FILES) | xargs clang-format-19 --dry-run -Werror
	@tools/lint/node_modules/.bin/eslint --config tools/lint/eslint.config.js src/shell/bridge/scripts demo

clean:
	rm -rf $(BUILD) build-asan build-fuzz $(BUILD).configure.log build-asan.configure.log build-fuzz.configure.log

# make:      build the programs (the packages they need: make setup).
# Only setup, test, run, bench and deb install packages.
# make bench: build Release in BUILD-bench, print each figure beside its
#            peer and its target.
# make test: install what is missing, build, run every test.
# make run:  install what building and running need (not the tests' tools),
#            build, then open the editor on the demo document.
# make install, make uninstall: into PREFIX (under DESTDIR, if given).
# make deb:  a Debian package, wenju_VERSION_ARCH.deb in the build folder.
BUILD ?= build
PREFIX ?= /usr/local
JOBS  ?= $(shell nproc 2>/dev/null || echo 2)

# The build's own makes need not say which folder they enter and leave.
MAKEFLAGS += --no-print-directory

# configure DIR ARGS: cmake's configure step, its output kept in
# DIR/configure.log and shown only when it fails; what it left out of the
# build is said in any case.
configure = mkdir -p $(1) && { cmake -S . -B $(1) $(2) >$(1)/configure.log 2>&1 || \
	{ cat $(1)/configure.log; echo "configure failed (log: $(1)/configure.log; make setup installs what the build needs)"; exit 1; }; } && \
	{ grep ' are left out' $(1)/configure.log || true; }

.PHONY: all setup build test run bench clean fuzz fuzz-long fuzzers install uninstall deb

all: build

setup:
	@sh scripts/setup

build:
	@$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	@cmake --build $(BUILD) -j $(JOBS)

# make test and make fuzz build the test programs (WENJU_TESTS on); make
# install and make deb build without them, and plain make as the build
# folder was last set up (without them in a new one).  make test's builds
# take a compiler's warning for an error (WENJU_WERROR on); make install
# and make deb do not, and plain make as the folder was set up (not in a
# new one).
test: setup
	@$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo -DWENJU_TESTS=ON -DWENJU_WERROR=ON)
	@cmake --build $(BUILD) -j $(JOBS)
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@$(call configure,$(BUILD)-san,-DCMAKE_BUILD_TYPE=Debug -DWENJU_SANITIZE=ON -DWENJU_TESTS=ON -DWENJU_WERROR=ON)
	@cmake --build $(BUILD)-san -j $(JOBS)
	@cd $(BUILD)-san && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
		UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)
	@$(MAKE) fuzz FUZZ_SECONDS=$(FUZZ_TEST_SECONDS) FUZZ_WERROR=ON

# make fuzz: every fuzz harness, built with clang and libFuzzer in a tree of
# its own, runs FUZZ_SECONDS from its seed corpus in tests/fuzz/corpus and
# says how many inputs it ran a second.  make fuzz-long runs each for
# FUZZ_SECONDS (an hour unless given), then keeps its finds of at most
# FUZZ_KEEP_BYTES bytes that reach new code in tests/fuzz/corpus.
# FUZZ_WERROR=ON (as make test gives it) takes warnings for errors there.
FUZZ_SECONDS ?= 60
FUZZ_TEST_SECONDS ?= 5
FUZZ_KEEP_BYTES ?= 4096
FUZZ_LONG_SECONDS = $(if $(filter file,$(origin FUZZ_SECONDS)),3600,$(FUZZ_SECONDS))
# The list's checksum is among the flags, so that a changed list builds the
# tree again.
FUZZ_NOCOV = $(CURDIR)/tests/fuzz/nocoverage.txt
FUZZ_FLAGS = -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer \
	-fsanitize-coverage-ignorelist=$(FUZZ_NOCOV) -DWENJU_NOCOVERAGE=$(firstword $(shell cksum <$(FUZZ_NOCOV)))
fuzz: fuzzers
	@sh tests/fuzz/run.sh $(BUILD)-fuzz $(FUZZ_SECONDS)

fuzz-long: fuzzers
	@sh tests/fuzz/run.sh $(BUILD)-fuzz $(FUZZ_LONG_SECONDS) $(FUZZ_KEEP_BYTES)

fuzzers:
	@command -v clang++ >/dev/null 2>&1 || { echo "make fuzz needs clang (make setup installs it)"; exit 1; }
	@export CC=clang CXX=clang++; $(call configure,$(BUILD)-fuzz,-DCMAKE_BUILD_TYPE=RelWithDebInfo -DWENJU_FUZZ=ON -DWENJU_TESTS=ON $(if $(FUZZ_WERROR),-DWENJU_WERROR=ON) \
		-DCMAKE_C_FLAGS="$(FUZZ_FLAGS)" -DCMAKE_CXX_FLAGS="$(FUZZ_FLAGS)")
	@! grep -q 'GoogleTest not found' $(BUILD)-fuzz/configure.log || \
		{ echo "make fuzz needs GoogleTest: the harnesses are built with the tests (make setup installs it)"; exit 1; }
	@cmake --build $(BUILD)-fuzz -j $(JOBS) --target fuzzers >$(BUILD)-fuzz/build.log 2>&1 || \
		{ cat $(BUILD)-fuzz/build.log; exit 1; }

run:
	@sh scripts/setup build
	@$(MAKE) build
	@sh scripts/run $(BUILD)

# make bench: the benchmarks on a Release build of their own, as users
# build the programs, beside the build folder.
bench: setup
	@$(call configure,$(BUILD)-bench,-DCMAKE_BUILD_TYPE=Release)
	@cmake --build $(BUILD)-bench -j $(JOBS)
	@sh bench/run $(BUILD)-bench

# The prefix is a setting of the build tree, so that the installed programs
# are built for it.
install:
	@$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=$(PREFIX) -DWENJU_TESTS=OFF -DWENJU_WERROR=OFF)
	@cmake --build $(BUILD) -j $(JOBS)
	@cmake --install $(BUILD)

uninstall:
	@cmake --build $(BUILD) --target uninstall

# The package is built in a tree of its own, for /usr, with Debian's build
# flags (hardened); like make test, it installs what the build needs, so
# that a bare machine can make it.  MAINTAINER="Name <address>" signs it;
# by default DEBFULLNAME and DEBEMAIL, else git's user, else the author of
# the newest commit.
MAINTAINER ?=
debflags = $$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get $(1))
deb: setup
	@$(call configure,$(BUILD)-deb,-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr -DWENJU_TESTS=OFF -DWENJU_WERROR=OFF \
		-DCMAKE_C_FLAGS="$(call debflags,CFLAGS) $(call debflags,CPPFLAGS)" \
		-DCMAKE_CXX_FLAGS="$(call debflags,CXXFLAGS) $(call debflags,CPPFLAGS)" \
		-DCMAKE_EXE_LINKER_FLAGS="$(call debflags,LDFLAGS)" -DWENJU_MAINTAINER="$(MAINTAINER)")
	@cmake --build $(BUILD)-deb -j $(JOBS)
	@cd $(BUILD)-deb && cpack -G DEB -B $(CURDIR)/$(BUILD) >$(CURDIR)/$(BUILD)-deb/cpack.log 2>&1 || \
		{ cat $(CURDIR)/$(BUILD)-deb/cpack.log; echo "make deb MAINTAINER='Name <address>' names the package's maintainer"; exit 1; }
	@rm -rf $(BUILD)/_CPack_Packages
	@for f in $(BUILD)/wenju_*.deb; do echo "$$f, maintainer $$(dpkg-deb -f "$$f" Maintainer)"; done

clean:
	rm -rf $(BUILD) $(BUILD)-san $(BUILD)-fuzz $(BUILD)-deb $(BUILD)-bench

# make test: install what is missing, build, run every test.
# make run:  the same set-up, then open the editor on the demo document.
# make install, make uninstall: into PREFIX (under DESTDIR, if given).
# make deb:  a Debian package, wenju_VERSION_ARCH.deb in the build folder.
BUILD ?= build
PREFIX ?= /usr/local
JOBS  ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all setup build test run bench clean fuzz install uninstall deb

all: build

setup:
	@sh scripts/setup

build: setup
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@cmake -S . -B $(BUILD)-san -DCMAKE_BUILD_TYPE=Debug -DWENJU_SANITIZE=ON >/dev/null
	@cmake --build $(BUILD)-san -j $(JOBS)
	@cd $(BUILD)-san && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
		UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=$(FUZZ_TEST_SECONDS)

# make fuzz: every fuzz harness, built with clang and libFuzzer in a tree of
# its own, runs FUZZ_SECONDS from its seed corpus in tests/fuzz/corpus.
FUZZ_SECONDS ?= 60
FUZZ_TEST_SECONDS ?= 5
FUZZ_FLAGS = -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
fuzz: setup
	@CC=clang CXX=clang++ cmake -S . -B $(BUILD)-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWENJU_FUZZ=ON \
		-DCMAKE_C_FLAGS="$(FUZZ_FLAGS)" -DCMAKE_CXX_FLAGS="$(FUZZ_FLAGS)" >/dev/null
	@cmake --build $(BUILD)-fuzz -j $(JOBS) --target fuzzers
	@sh tests/fuzz/run.sh $(BUILD)-fuzz $(FUZZ_SECONDS)

run: build
	@sh scripts/run $(BUILD)

bench: build
	@sh bench/run $(BUILD)

# The prefix is a setting of the build tree, so that the installed programs
# are built for it.
install: setup
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)
	@cmake --install $(BUILD)

uninstall:
	@cmake --build $(BUILD) --target uninstall

# The package is built in a tree of its own, for /usr.
deb: setup
	@cmake -S . -B $(BUILD)-deb -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
	@cmake --build $(BUILD)-deb -j $(JOBS)
	@cd $(BUILD)-deb && cpack -G DEB -B $(CURDIR)/$(BUILD) >/dev/null
	@rm -rf $(BUILD)/_CPack_Packages
	@ls $(BUILD)/wenju_*.deb

clean:
	rm -rf $(BUILD) $(BUILD)-san $(BUILD)-fuzz $(BUILD)-deb

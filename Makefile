# make test: install what is missing, build, run every test.
# make run:  the same set-up, then open the editor on the demo document.
BUILD ?= build
JOBS  ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all setup build test run bench clean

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

run: build
	@sh scripts/run $(BUILD)

clean:
	rm -rf $(BUILD) $(BUILD)-san $(BUILD)-fuzz

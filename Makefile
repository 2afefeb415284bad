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

run: build
	@sh scripts/run $(BUILD)

clean:
	rm -rf $(BUILD)

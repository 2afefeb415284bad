// common.h - what the harnesses share: a private working directory and
// small file helpers (beside the tests' own in tests/files.h).
#pragma once

#include "tests/files.h"

#include <stddef.h>

// Makes a fresh directory under TMPDIR (or /dev/shm, or /tmp) for this
// process, enters it and returns its path; the same one on later calls.
const char *fuzzdir(void);

// Reads up to cap bytes of name into buf; the count, or -1 when absent.
long getfile(const char *name, void *buf, long cap);

// Reports a broken property of the code under test and aborts, so that the
// fuzzer keeps the input.
[[noreturn]] void fuzzfail(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

#!/bin/sh
# Runs every fuzz harness of a libFuzzer build tree for some seconds, all at
# once, each from its seed corpus.  What a run finds new goes to the build
# tree's corpus, never into the source tree; a crash leaves its input in
# BUILD/fuzz-artifacts and fails the run.
#   run.sh BUILD SECONDS
set -u
build=$(cd "$1" && pwd)	# the harnesses work in a directory of their own
seconds=$2
src=$(cd "$(dirname "$0")" && pwd)
bin=$build/tests/fuzz
out=$build/fuzz-runs
mkdir -p "$out" "$build/fuzz-artifacts"
pids=""
names=""
for h in "$bin"/fuzz_*; do
	[ -x "$h" ] || continue
	name=${h##*/fuzz_}
	mkdir -p "$out/corpus/$name"
	seeds=$src/corpus/$name
	[ -d "$seeds" ] || seeds=""
	# rss_limit_mb and timeout make a runaway allocation or a hang a
	# finding rather than a stuck run.
	"$h" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
		-print_final_stats=1 \
		-artifact_prefix="$build/fuzz-artifacts/$name-" \
		"$out/corpus/$name" $seeds >"$out/$name.log" 2>&1 &
	pids="$pids $!"
	names="$names $name"
done
[ -n "$names" ] || { echo "fuzz: no harnesses in $bin" >&2; exit 1; }
fail=0
set -- $names
for pid in $pids; do
	name=$1
	shift
	if wait "$pid"; then
		runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/$name.log" | tail -1)
		echo "fuzz $name: ${runs:-?} runs in ${seconds}s, nothing found"
	else
		fail=1
		echo "fuzz $name: FAILED; the report:" >&2
		grep -E -A30 'ERROR|fuzz: |Test unit written|deadly signal|SUMMARY' "$out/$name.log" | head -60 >&2
		echo "(whole log: $out/$name.log)" >&2
	fi
done
exit $fail

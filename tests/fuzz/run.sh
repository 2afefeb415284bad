#!/bin/sh
# Runs every fuzz harness of a libFuzzer build tree for some seconds, all at
# once, each from its seed corpus, and prints how many inputs each ran a
# second (one process, so one core, each) beside the edges its seeds reach
# (a pass over the seeds alone, -runs=0, before the run): the figure the
# next campaign starts from.  What a run finds new goes to the
# build tree's corpus, never into the source tree; a crash leaves its input
# in BUILD/fuzz-artifacts and fails the run.
#   run.sh BUILD SECONDS [KEEPBYTES]
# With KEEPBYTES, the inputs of at most that many bytes that the run found
# and that reach code the seeds do not are then merged into the seed
# corpus in tests/fuzz/corpus (libFuzzer's -merge), to be committed.
set -u
build=$(cd "$1" && pwd)	# the harnesses work in a directory of their own
seconds=$2
keep=${3:-}
src=$(cd "$(dirname "$0")" && pwd)
bin=$build/tests/fuzz
out=$build/fuzz-runs
mkdir -p "$out" "$build/fuzz-artifacts"
# Each harness runs in an environment of its own, as every test does.
own="sh $src/../ownenv"
# The seeds' edges: every harness's pass over its seeds, all at once.
pids=""
for h in "$bin"/fuzz_*; do
	[ -x "$h" ] || continue
	name=${h##*/fuzz_}
	[ -d "$src/corpus/$name" ] || continue
	$own "$h" -runs=0 -timeout=10 -rss_limit_mb=2048 "$src/corpus/$name" >"$out/$name.seeds.log" 2>&1 &
	pids="$pids $!"
done
for pid in $pids; do
	wait "$pid"
done
edges() {	# edges NAME: what the seeds reach, or ? when the pass said nothing
	e=$(sed -n 's/.* cov: \([0-9]*\) .*/\1/p' "$out/$1.seeds.log" 2>/dev/null | tail -1)
	echo "${e:-?}"
}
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
	$own "$h" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
		-print_final_stats=1 \
		-artifact_prefix="$build/fuzz-artifacts/$name-" \
		"$out/corpus/$name" $seeds >"$out/$name.log" 2>&1 &
	pids="$pids $!"
	names="$names $name"
done
[ -n "$names" ] || { echo "fuzz: no harnesses in $bin" >&2; exit 1; }
stat() {	# stat NAME FIELD: a figure of the final statistics
	sed -n "s/^stat::$2: *//p" "$out/$1.log" | tail -1
}
fail=0
set -- $names
for pid in $pids; do
	name=$1
	shift
	if wait "$pid"; then
		printf 'fuzz %-10s %10s runs in %ss, %7s a second, seeds reach %5s edges, nothing found\n' "$name:" \
			"$(stat "$name" number_of_executed_units)" "$seconds" \
			"$(stat "$name" average_exec_per_sec)" "$(edges "$name")"
	else
		fail=1
		echo "fuzz $name: FAILED; the report:" >&2
		grep -E -A30 'ERROR|fuzz: |Test unit written|deadly signal|SUMMARY' "$out/$name.log" | head -60 >&2
		echo "(whole log: $out/$name.log)" >&2
	fi
done
[ $fail = 0 ] && [ -n "$keep" ] || exit $fail

# The small finds, merged into the seeds: only those that reach new code
# are copied in.
for name in $names; do
	small=$out/small/$name
	rm -rf "$small"
	mkdir -p "$small" "$src/corpus/$name"
	find "$out/corpus/$name" -type f -size -"$((keep + 1))"c -exec cp {} "$small/" \;
	before=$(ls "$src/corpus/$name" | wc -l)
	if ! $own "$bin/fuzz_$name" -merge=1 -timeout=10 -rss_limit_mb=2048 \
		"$src/corpus/$name" "$small" >"$out/$name.merge.log" 2>&1; then
		echo "fuzz $name: the merge failed (log: $out/$name.merge.log)" >&2
		exit 1
	fi
	echo "fuzz $name: $(($(ls "$src/corpus/$name" | wc -l) - before)) inputs of at most $keep bytes kept in tests/fuzz/corpus/$name"
done

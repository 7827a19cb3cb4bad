#!/bin/sh
# Runs every fuzz target for a bounded time, from the documents of the tests and a few
# number tokens as seeds. A crash or a difference stops with the input that caused it.
# usage: fuzz/run_fuzzers.sh [SECONDS_EACH]   (after cmake --workflow --preset fuzz)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/fuzz/fuzz
seconds=${1:-20}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

mkdir -p "$work/documents" "$work/numbers" "$work/doubles" "$work/artifacts"
cp "$root"/tests/golden/*.dae "$root"/tests/samples/*.dae "$root"/examples/*.dae "$work/documents/"
i=0
for token in 1.5 -2e-3 .5 5. 2d2 0.0078125 0.1234565 2251799813685246.25 1e23 1e400 -1e-400 \
	9007199254740993 4.9406564584124654e-324 4294967296 -5 12abc; do
	printf '\001%s' "$token" > "$work/numbers/$i"
	i=$((i + 1))
done
# the doubles 0.0078125, 1e23, 2^53 + 0.5 steps and the largest double, as little-endian bytes
printf '\000\000\000\000\000\000\200\077' > "$work/doubles/0078125"
printf '\152\225\332\033\276\052\025\104' > "$work/doubles/1e23"
printf '\377\377\377\377\377\377\357\177' > "$work/doubles/max"

run() {
	target=$1
	seeds=$2
	echo "== $target, $seconds s"
	mkdir -p "$work/corpus_$target"
	"$build/$target" -max_total_time="$seconds" -dict="$root/fuzz/collada.dict" \
		-artifact_prefix="$work/artifacts/" -print_final_stats=1 "$work/corpus_$target" "$seeds" 2>&1 |
		grep -E 'stat::number_of_executed_units|ERROR|SUMMARY|Test unit written' || true
	if ls "$work/artifacts/"* > /dev/null 2>&1; then
		echo "$target found a failing input:"
		od -c "$work/artifacts/"* | head -n 20
		exit 1
	fi
}

run fuzz_conversion "$work/documents"
if [ -x "$build/fuzz_check" ]; then
	run fuzz_check "$work/documents"
fi
if [ -x "$build/fuzz_xml" ]; then
	run fuzz_xml "$work/documents"
fi
run fuzz_numbers "$work/numbers"
run fuzz_fixed_format "$work/doubles"
echo "fuzz: every target ran without a finding"

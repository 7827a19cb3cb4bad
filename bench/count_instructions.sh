#!/bin/sh
# Instructions per input byte, counted by callgrind: repeatable on a noisy machine.
# usage: bench/count_instructions.sh [SIZE_MB]   (after cmake --workflow --preset bench)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/bench
size=${1:-10}
mkdir -p "$build/docs"
doc=$build/docs/many_$size.dae
[ -f "$doc" ] || "$build/bench/generate_document" "$size" many 3 "$doc"
bytes=$(wc -c < "$doc")

count() {
	valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 > /dev/null |
		sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}

# report LABEL COMMAND...: the count for COMMAND DOC
report() {
	label=$1
	shift
	n=$(count "$@" "$doc")
	awk -v label="$label" -v n="$n" -v bytes="$bytes" -v doc="$(basename "$doc")" \
		'BEGIN { printf "%s, %s: %d instructions, %.2f per input byte\n", doc, label, n, n / bytes }'
}

report mirvek_obj "$build/mirvek_obj"
report "wc -w" wc -w

#!/bin/sh
# mirvek_check at scale: peak memory and wall time beside mirvek_obj on the generated
# documents of bench/ (one geometry and many), in interleaved rounds.
# usage: bench/check_scale.sh [SIZE_MB] [ROUNDS]   (after cmake --workflow --preset bench; needs GNU time)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/bench
size=${1:-1000}
rounds=${2:-3}
docs=$build/docs
mkdir -p "$docs"
for program in "$build/mirvek_obj" "$build/mirvek_check" "$build/bench/generate_document"; do
	[ -x "$program" ] || { echo "$program is missing: run cmake --workflow --preset bench first"; exit 1; }
done

# run PROGRAM DOC: prints "SECONDS KB" of one run, the output dropped
run() {
	/usr/bin/time -f '%e %M' -o "$docs/usage.txt" "$1" "$2" > /dev/null || [ $? -le 1 ]
	tail -n 1 "$docs/usage.txt"
}

median() {
	sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

printf '%-12s %12s %12s %8s %14s %14s\n' document "mirvek_obj s" "check s" ratio "obj peak KB" "check peak KB"
for kind in many one; do
	doc=$docs/${kind}_$size.dae
	[ -f "$doc" ] || "$build/bench/generate_document" "$size" "$kind" 1 "$doc"
	"$build/mirvek_check" "$doc" | tail -n 1
	: > "$docs/obj.txt"
	: > "$docs/check.txt"
	i=0
	while [ $i -lt "$rounds" ]; do
		run "$build/mirvek_obj" "$doc" >> "$docs/obj.txt"
		run "$build/mirvek_check" "$doc" >> "$docs/check.txt"
		i=$((i + 1))
	done
	obj_s=$(cut -d' ' -f1 < "$docs/obj.txt" | median)
	check_s=$(cut -d' ' -f1 < "$docs/check.txt" | median)
	obj_kb=$(cut -d' ' -f2 < "$docs/obj.txt" | sort -n | tail -n 1)
	check_kb=$(cut -d' ' -f2 < "$docs/check.txt" | sort -n | tail -n 1)
	printf '%-12s %12s %12s %8s %14s %14s\n' "${kind}_$size" "$obj_s" "$check_s" \
		"$(echo "$check_s $obj_s" | awk '{ printf "%.2f", $1 / $2 }')" "$obj_kb" "$check_kb"
done

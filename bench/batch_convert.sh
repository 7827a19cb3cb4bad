#!/bin/sh
# Documents per second when converting many small documents: 10,000 copies of the examples
# and the exporters' samples, one by one in a shell loop, with xargs -P and with GNU
# parallel, at 1, 2 and all cores. usage: bench/batch_convert.sh [PROGRAM] [COUNT]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$root/build/release/mirvek_obj}
count=${2:-10000}
[ -x "$program" ] || { echo "$program is missing: run cmake --workflow --preset release first"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
mkdir "$work/bin" "$work/assets"
ln -s "$program" "$work/bin/mirvek_obj"
PATH=$work/bin:$PATH

set -- "$root"/examples/*.dae "$root"/tests/samples/*.dae "$root"/tests/golden/*.dae
i=0
while [ $i -lt "$count" ]; do
	for doc in "$@"; do
		[ $i -lt "$count" ] || break
		cp "$doc" "$work/assets/$i.dae"
		i=$((i + 1))
	done
done
bytes=$(cat "$work"/assets/*.dae | wc -c)
cores=$(nproc)
echo "$count documents, $((bytes / count)) bytes each on average, $cores cores"
cd "$work"

# measure NAME COMMAND: wall time of COMMAND, in documents per second
measure() {
	rm -f assets/*.obj
	start=$(date +%s.%N)
	sh -c "$2"
	end=$(date +%s.%N)
	made=$(find assets -name '*.obj' | wc -l)
	[ "$made" -eq "$count" ] || { echo "$1: $made outputs, expected $count"; exit 1; }
	echo "$start $end" | awk -v n="$count" -v name="$1" '{ printf "%-36s %7.2f s %9.0f documents/s\n", name, $2 - $1, n / ($2 - $1) }'
}

measure "shell loop" 'for f in assets/*.dae; do mirvek_obj "$f" > "${f%.dae}.obj"; done'
for jobs in 1 2 "$cores"; do
	measure "find | xargs -P $jobs" "find assets -name '*.dae' -print0 | xargs -0 -P $jobs -I{} sh -c 'mirvek_obj \"\$1\" > \"\${1%.dae}.obj\"' _ {}"
done
if command -v parallel > /dev/null 2>&1; then
	for jobs in 1 2 "$cores"; do
		measure "GNU parallel -j $jobs" "find assets -name '*.dae' | parallel --will-cite -j $jobs 'mirvek_obj {} > {.}.obj'"
	done
else
	echo "GNU parallel is not installed (Debian's package parallel): left out"
fi

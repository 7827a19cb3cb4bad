#!/bin/sh
# Peak memory of mirvek_obj on documents that are one huge token, and that its output is
# the expected one. The documents are streamed through a FIFO or are sparse, so they take
# no disk space. usage: bench/bounded_memory.sh [PROGRAM] [SIZE_BYTES]   (needs GNU time)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$root/build/release/mirvek_obj}
size=${2:-1073741824}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

# measure NAME [BYTES]: runs the program on $work/doc; its output must be BYTES long, or
# without BYTES the same as $work/expected
measure() {
	/usr/bin/time -f %M -o "$work/rss" "$program" "$work/doc" > "$work/out"
	bytes=$(wc -c < "$work/out")
	if [ $# -gt 1 ]; then
		[ "$bytes" = "$2" ] && verdict=same || verdict=DIFFERENT
	else
		cmp -s "$work/out" "$work/expected" && verdict=same || verdict=DIFFERENT
	fi
	printf '%-42s peak RSS %7d KB   output %10d bytes, %s as expected\n' "$1" "$(cat "$work/rss")" "$bytes" "$verdict"
	rm -f "$work/out"
}

# stream COMMAND: the document is what COMMAND writes, through a FIFO
stream() {
	rm -f "$work/doc"
	mkfifo "$work/doc"
	sh -c "$1" > "$work/doc" &
}

stream "head -c $size /dev/zero | tr '\\0' 7"
measure "one token of $size digits" 0

rm -f "$work/doc"
truncate -s "$size" "$work/doc"
measure "one token of $size bytes 0 (sparse file)" 0

# the group name is the whole token, so the output holds it all: \ng TOKEN1\n
stream "printf '<geometry'; head -c $((size - 9)) /dev/zero | tr '\\0' a"
measure "<geometry and $((size - 9)) letters" $((size + 5))

# a million digits 7 with the exponent -999999 are 7.777...
stream "printf '<geometry>\\n<mesh>\\n<source>\\n<float_array>'; head -c 1000000 /dev/zero | tr '\\0' 7; printf 'e-999999</float_array>\\n'"
printf '\ng <geometry>1\nv 7.777778 ' > "$work/expected"
measure "a number of a million digits"

# --xml on a document of one geometry whose position array is one line of size bytes: the
# structure is a few records, the array is streamed, so memory stays that of the reader's
# blocks (the document goes through a FIFO, so --xml first copies it to a temporary file)
if ! "$program" --xml /dev/null 2>&1 | grep -q "not in this build"; then
	vertices=$((size / 8))
	stream "printf '<COLLADA><library_geometries><geometry id=\"g\"><mesh><source id=\"p\"><float_array id=\"a\">'; \
		yes '1.5 2 3' | head -c $((vertices * 8)); \
		printf '</float_array><technique_common><accessor source=\"#a\" count=\"%d\" stride=\"3\"><param name=\"X\"/><param name=\"Y\"/><param name=\"Z\"/></accessor></technique_common></source><vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices></mesh></geometry></library_geometries></COLLADA>' $vertices"
	/usr/bin/time -f %M -o "$work/rss" "$program" --xml "$work/doc" > "$work/out"
	printf '%-42s peak RSS %7d KB   output %10d bytes, %s v lines\n' "--xml, one array of $size bytes" \
		"$(cat "$work/rss")" "$(wc -c < "$work/out")" "$(grep -c '^v ' "$work/out")"
	rm -f "$work/out"
fi

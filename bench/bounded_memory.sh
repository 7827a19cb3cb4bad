#!/bin/sh
# Peak memory of mirvek_obj on documents that are one huge token, and that its output is
# the expected one. The documents are streamed through a FIFO or are sparse, so they take
# no disk space. Then --xml on a scene of many instances of one geometry, beside the geometry
# alone, from bench/generate_document (GENERATOR; by default the one built beside PROGRAM, else
# the bench preset's); --scene measures that alone.
# usage: bench/bounded_memory.sh [--scene] [PROGRAM] [SIZE_BYTES] [GENERATOR]   (needs GNU time)
set -eu
scene_only=false
if [ "${1:-}" = --scene ]; then
	scene_only=true
	shift
fi
root=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$root/build/release/mirvek_obj}
size=${2:-1073741824}
generator=${3:-$(dirname "$program")/bench/generate_document}
[ -x "$generator" ] || generator=$root/build/bench/bench/generate_document
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

# measure NAME [BYTES]: runs the program on $work/doc; its output must be BYTES long, or
# without BYTES the same as $work/expected
# (a document that is no COLLADA ends with status 1 after its output: the status is shown)
measure() {
	run_status=0
	/usr/bin/time -f %M -o "$work/rss" "$program" "$work/doc" > "$work/out" 2> /dev/null || run_status=$?
	bytes=$(wc -c < "$work/out")
	if [ $# -gt 1 ]; then
		[ "$bytes" = "$2" ] && verdict=same || verdict=DIFFERENT
	else
		cmp -s "$work/out" "$work/expected" && verdict=same || verdict=DIFFERENT
	fi
	printf '%-42s peak RSS %7d KB   output %10d bytes, %s as expected, status %d\n' "$1" \
		"$(tail -n 1 "$work/rss")" "$bytes" "$verdict" "$run_status"
	rm -f "$work/out"
}

# stream COMMAND: the document is what COMMAND writes, through a FIFO
stream() {
	rm -f "$work/doc"
	mkfifo "$work/doc"
	sh -c "$1" > "$work/doc" &
}

# --xml on scenes of 1 and 10000 nodes, each node placing the same geometry of 3000 triangles
# with a translate and a rotate of its own, beside the document of that geometry alone: the
# output is one group per node, but the memory must stay that of the geometry alone plus a
# small record per node. Each document is run twice: to /dev/null for the peak memory and the
# wall time, then into a count of its lines by kind, which must be the geometry's times the
# nodes, with one usemtl line per triangle list (the triangles' material is bound).
scene_step() {
	if "$program" --xml --local /dev/null 2>&1 | grep -q "unknown option"; then
		echo "--xml scene: this mirvek_obj writes no scene (it knows no --local), not measured"
		return 0
	fi
	if [ ! -x "$generator" ]; then
		echo "--xml scene: no generate_document (build with -DMIRVEK_BENCH=ON, or name it), not measured"
		return 0
	fi
	"$generator" 1 scene 1 "$work/scene.dae"
	if ! grep -q '<visual_scene' "$work/scene.dae"; then
		echo "--xml scene: $generator writes no scene (built before it could), not measured"
		return 0
	fi
	# scene NAME NODES: measures --xml on the scene of NODES nodes (0: the geometry alone, no
	# visual scene, written as --local writes it) and prints its line without the newline; sets
	# peak (KB) and lines (the counts of lines "g usemtl v vt vn f other"); an exit status other
	# than 0 is named at the end of the line
	scene() {
		"$generator" "$2" scene 1 "$work/scene.dae"
		status=0
		/usr/bin/time -f '%M %e' -o "$work/usage" "$program" --xml "$work/scene.dae" > /dev/null || status=$?
		peak=$(tail -n 1 "$work/usage" | cut -d' ' -f1)
		peak=$(cut -d' ' -f1 "$work/usage")
		"$program" --xml "$work/scene.dae" | LC_ALL=C awk '
			{ bytes += length($0) + 1 }
			$1 == "g" { g++; next } $1 == "usemtl" { m++; next } $1 == "v" { v++; next }
			$1 == "vt" { t++; next } $1 == "vn" { n++; next } $1 == "f" { f++; next } { o++ }
			END { printf "%.0f %d %d %d %d %d %d %d\n", bytes, g, m, v, t, n, f, o }' > "$work/counts"
		lines=$(cut -d' ' -f2- "$work/counts")
		printf '%-42s peak RSS %7d KB %7.2f s   output %10d bytes, %d groups' "$1" "$peak" \
			"$(tail -n 1 "$work/usage" | cut -d' ' -f2)" "$(cut -d' ' -f1 "$work/counts")" "${lines%% *}"
		[ $status = 0 ] || printf ', STATUS %d' $status
	}
	# placed NODES: the line counts for the geometry placed by NODES nodes
	placed() {
		echo "$1 $(($1 * lists)) $(($1 * v)) $(($1 * vt)) $(($1 * vn)) $(($1 * f)) 0"
	}
	# verdict NODES: ends the line of the scene of NODES nodes
	verdict() {
		if [ "$lines" = "$(placed "$1")" ]; then
			echo ", line counts same as expected"
		else
			echo ", line counts DIFFERENT (g usemtl v vt vn f other: $lines, not $(placed "$1"))"
		fi
	}
	scene "--xml, one geometry of 3000 triangles" 0
	lists=$(grep -c '<triangles' "$work/scene.dae" || true)
	read -r _ _ v vt vn f _ <<-EOF
		$lines
	EOF
	[ "$lines" = "1 0 $v $vt $vn $f 0" ] && echo ", $v v, $f f lines" || echo ", lines DIFFERENT: $lines"
	scene "--xml, 1 node placing it" 1
	one=$peak
	verdict 1
	nodes=10000
	scene "--xml, $nodes nodes placing it" $nodes
	verdict $nodes
	printf '%-42s %7d bytes a node more than 1 node\n' "--xml, scene: peak RSS" \
		$(((peak - one) * 1024 / (nodes - 1)))
}
if $scene_only; then
	scene_step
	exit 0
fi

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

scene_step

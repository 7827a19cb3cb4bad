#!/bin/sh
# The README's commands for converting many documents at once write the same bytes as
# converting them one by one, names with spaces included.
# usage: batch_test.sh TESTS_DIR PROGRAM
set -u
tests=$1
program=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
passed=0
failed=0

# the documented commands call mirvek_obj by name
mkdir "$work/bin"
ln -s "$program" "$work/bin/mirvek_obj"
PATH=$work/bin:$PATH

# a tree of documents: the exporters' samples, the examples, in folders and with spaces
make_tree() {
	mkdir -p "$1/assets/props" "$1/assets/a room"
	for doc in "$tests"/samples/*.dae "$tests"/golden/*.dae "$tests"/../examples/*.dae; do
		cp "$doc" "$1/assets/props/"
		cp "$doc" "$1/assets/a room/copy of $(basename "$doc")"
	done
}

# compare NAME DIR: every document's .obj in DIR is what converting it alone writes
compare() {
	bad=0
	count=0
	for doc in "$2"/assets/*/*.dae; do
		mirvek_obj "$doc" > "$work/one.obj"
		cmp -s "$work/one.obj" "${doc%.dae}.obj" || { echo "FAIL: $1: ${doc#"$2"/} differs"; bad=1; }
		count=$((count + 1))
	done
	[ "$count" -gt 0 ] || bad=1
	if [ $bad -eq 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
}

make_tree "$work/loop"
(cd "$work/loop" && for f in assets/*/*.dae; do mirvek_obj "$f" > "${f%.dae}.obj"; done)
compare "a shell loop" "$work/loop"

make_tree "$work/xargs"
(cd "$work/xargs" && find assets -name '*.dae' -print0 |
	xargs -0 -P "$(nproc)" -I{} sh -c 'mirvek_obj "$1" > "${1%.dae}.obj"' _ {}) ||
	{ echo "FAIL: xargs reported a failure"; failed=$((failed + 1)); }
compare "find | xargs -P" "$work/xargs"

if command -v parallel > /dev/null 2>&1; then
	make_tree "$work/parallel"
	(cd "$work/parallel" && find assets -name '*.dae' | parallel --will-cite 'mirvek_obj {} > {.}.obj') ||
		{ echo "FAIL: parallel reported a failure"; failed=$((failed + 1)); }
	compare "GNU parallel" "$work/parallel"
fi

# a document that cannot be read makes xargs report a failure (status 123)
make_tree "$work/broken"
ln -s "$work/nowhere.dae" "$work/broken/assets/props/missing.dae"
(cd "$work/broken" && find assets -name '*.dae' -print0 |
	xargs -0 -P "$(nproc)" -I{} sh -c 'mirvek_obj "$1" > "${1%.dae}.obj"' _ {}) 2> "$work/err"
got=$?
if [ $got -eq 123 ] && grep -q 'missing.dae file open error.' "$work/err"; then
	passed=$((passed + 1))
else
	echo "FAIL: a document that cannot be read: xargs status $got"
	failed=$((failed + 1))
fi

echo "batch: $passed passed, $failed failed"
[ "$failed" -eq 0 ]

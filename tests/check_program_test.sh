#!/bin/sh
# Black-box tests of the mirvek_check program: its reports on the exporters' documents, its
# options, and its exit statuses. usage: check_program_test.sh TESTS_DIR PROGRAM
set -u
tests=$1
program=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
passed=0
failed=0

# expect NAME STATUS: the last run's status; its output must hold what $work/want holds
expect() {
	if [ "$got" != "$2" ]; then
		echo "FAIL: $1: exit status $got, expected $2"
		failed=$((failed + 1))
	elif ! cmp -s "$work/out" "$work/want"; then
		echo "FAIL: $1: the output differs"
		diff "$work/want" "$work/out" | head -n 10
		failed=$((failed + 1))
	else
		passed=$((passed + 1))
	fi
}

# Each exporter document: the report exactly as kept beside it, 0 when faithful, else 1.
for doc in "$tests"/samples/*.dae; do
	"$program" "$doc" > "$work/out" 2> "$work/err"
	got=$?
	cp "${doc%.dae}.check" "$work/want"
	if grep -q '^differs' "$work/want"; then status=1; else status=0; fi
	expect "$(basename "$doc")" $status
done

"$program" --help > "$work/out" 2>&1
got=$?
"$program" -h > "$work/want" 2>&1
expect "--help and -h print the same" 0
grep -q '^usage: mirvek_check FILE.dae$' "$work/out" || { echo "FAIL: --help has no usage line"; failed=$((failed + 1)); }

"$program" --version > "$work/out" 2>&1
got=$?
grep -q '^mirvek_check [0-9][0-9.]*$' "$work/out" && cp "$work/out" "$work/want" || : > "$work/want"
expect "--version" 0

# usage errors: the usage text on standard error, status 2, nothing on standard output
"$program" > "$work/out" 2> "$work/err"
got=$?
: > "$work/want"
expect "no argument" 2
grep -q '^usage: mirvek_check FILE.dae$' "$work/err" || { echo "FAIL: no usage for no argument"; failed=$((failed + 1)); }

"$program" "$tests/samples/blender_cube_tri.dae" "$tests/samples/blender_cube_tri.dae" > "$work/out" 2> "$work/err"
got=$?
expect "two documents" 2

# a path named like an option, given as ./--help
cp "$tests/samples/blender_cube_tri.dae" "$work/--help"
(cd "$work" && "$program" ./--help > "$work/out" 2> "$work/err")
got=$?
cp "$tests/samples/blender_cube_tri.check" "$work/want"
expect "./--help is a path" 0

# a document past a limit of the XML reading (more entity declarations than it keeps):
# status 2, the reason and its place on standard error, no report
{
	printf '<?xml version="1.0"?>\n<!DOCTYPE COLLADA [\n'
	seq 0 10000 | sed 's/.*/<!ENTITY e& "x">/'
	printf ']>\n<COLLADA/>\n'
} > "$work/declarations.dae"
"$program" "$work/declarations.dae" > "$work/out" 2> "$work/err"
got=$?
: > "$work/want"
expect "10001 entity declarations" 2
echo "mirvek_check: cannot check $work/declarations.dae: line 10003, column 16: more than 10000 entity declarations" |
	cmp -s - "$work/err" || { echo "FAIL: the message on 10001 entity declarations:"; cat "$work/err"; failed=$((failed + 1)); }

# the document is read twice, so it must be a file, not a pipe
cat "$tests/samples/blender_cube_tri.dae" | "$program" /dev/stdin > "$work/out" 2> "$work/err"
got=$?
expect "a pipe" 2
grep -q 'it is not a regular file$' "$work/err" || { echo "FAIL: no message for a pipe"; failed=$((failed + 1)); }

# a report that cannot be written is a failure, not a verdict
if [ -w /dev/full ]; then
	"$program" "$tests/samples/blender_cube_tri.dae" > /dev/full 2> "$work/err"
	got=$?
	: > "$work/out"
	: > "$work/want"
	expect "report to a full device" 2
fi

echo "check program: $passed passed, $failed failed"
[ "$failed" -eq 0 ]

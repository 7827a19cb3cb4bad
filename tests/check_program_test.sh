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

# standard input, a pipe and a FIFO: the report and status of the same document as a file
# (the sample that differs, so that both statuses and the report's every line are compared)
for name in blender_cube_tri blender_two_materials_tri; do
	doc="$tests/samples/$name.dae"
	"$program" "$doc" > "$work/want"
	want_status=$?
	cat "$doc" | "$program" - > "$work/out" 2> "$work/err"
	got=$?
	expect "$name through standard input" $want_status
	cat "$doc" | "$program" /dev/stdin > "$work/out" 2> "$work/err"
	got=$?
	expect "$name through a pipe named /dev/stdin" $want_status
	# the check opens the FIFO first and waits for its writer, as cat does
	rm -f "$work/fifo"
	mkfifo "$work/fifo"
	"$program" "$work/fifo" > "$work/out" 2> "$work/err" &
	checker=$!
	sleep 0.2
	cat "$doc" > "$work/fifo"
	wait $checker
	got=$?
	expect "$name through a FIFO" $want_status
done
# a message names standard input as such
printf '<COLLADA>' | "$program" - > "$work/out" 2> "$work/err"
got=$?
: > "$work/want"
expect "a document cut short on standard input" 2
grep -q '^mirvek_check: standard input: not well-formed XML: ' "$work/err" ||
	{ echo "FAIL: standard input not named:"; cat "$work/err"; failed=$((failed + 1)); }

# options: unknown ones refused with the usage line, -- ending them, none after the file
"$program" --bogus "$tests/samples/blender_cube_tri.dae" > "$work/out" 2> "$work/err"
got=$?
: > "$work/want"
expect "an unknown option" 2
printf 'mirvek_check: unknown option --bogus (a file of that name is ./--bogus)\nusage: mirvek_check FILE.dae\n' |
	cmp -s - "$work/err" || { echo "FAIL: the message on --bogus:"; cat "$work/err"; failed=$((failed + 1)); }
(cd "$work" && "$program" -- --help > "$work/out" 2> "$work/err")
got=$?
cp "$tests/samples/blender_cube_tri.check" "$work/want"
expect "-- --help is a path" 0
"$program" "$tests/samples/blender_cube_tri.dae" --help > "$work/out" 2> "$work/err"
got=$?
: > "$work/want"
expect "an option after the file" 2

# Limits of the reading, on inputs made as they are read, never written to disk: status 2
# and a message naming the limit. The check stops reading at the limit, and the producer
# ends at its next write.
limit() { # NAME MESSAGE: the last run
	: > "$work/want"
	expect "$1" 2
	grep -q "$2" "$work/err" || { echo "FAIL: $1: no message on the limit:"; cat "$work/err"; failed=$((failed + 1)); }
}
x_bytes() { head -c "$1" /dev/zero | tr '\0' x; }
{ printf '<COLLADA>\n<!--'; x_bytes 33554432; printf -- '-->\n</COLLADA>\n'; } |
	"$program" - > "$work/out" 2> "$work/err"
got=$?
limit "a 32 MB comment" '^mirvek_check: cannot check standard input: line 2, column 0: a piece of markup (a tag, comment or declaration) longer than 4 MiB$'
rm -f "$work/fifo"
mkfifo "$work/fifo"
"$program" "$work/fifo" > "$work/out" 2> "$work/err" &
checker=$!
# (in a subshell, which the end of the reading ends)
(printf '<COLLADA a="'; x_bytes 1073741824; printf '"/>\n') > "$work/fifo" 2> /dev/null
wait $checker
got=$?
limit "a 1 GB attribute through a FIFO" 'line 1, column 0: a piece of markup (a tag, comment or declaration) longer than 4 MiB$'
{ printf '<?xml version="1.0"?>\n<!DOCTYPE COLLADA [\n'; seq 0 2000000 | sed 's/.*/<!ENTITY e& "x">/'; printf ']>\n<COLLADA/>\n'; } |
	"$program" - > "$work/out" 2> "$work/err"
got=$?
limit "2 million entity declarations" 'line 10003, column 16: more than 10000 entity declarations$'
{ printf '<?xml version="1.0"?>\n<!DOCTYPE COLLADA [\n<!--'; x_bytes 16777216; printf -- '-->\n]>\n<COLLADA/>\n'; } |
	"$program" - > "$work/out" 2> "$work/err"
got=$?
limit "a 16 MB DOCTYPE" 'a piece of markup (a tag, comment or declaration) longer than 4 MiB$'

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

#!/bin/sh
# Black-box tests of the mirvek_obj program: for every exit path, the exact bytes of
# standard output and standard error, and the exit status.
# usage: system_test.sh TESTS_DIR PROGRAM [EMULATOR]
# A Windows program (PROGRAM.exe, run by EMULATOR) writes CR LF line ends on standard
# output and standard error: its expected bytes are the others with every LF made CR LF.
set -u
tests=$1
program=$2
emulator=${3:-}
root=$(cd "$tests/.." && pwd)
case $program in
*.exe) windows=1 ;;
*) windows= ;;
esac

# platform_text: standard input as the program writes it on this platform
platform_text() {
	if [ -n "$windows" ]; then
		perl -pe 's/\n/\r\n/g'
	else
		cat
	fi
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

passed=0
failed=0

fail() {
	echo "FAIL: $1"
	failed=$((failed + 1))
}

# expect NAME STATUS STDOUT_FILE STDERR_TEXT: compares the last run with what is expected.
expect() {
	name=$1
	status=$2
	stdout_file=$3
	stderr_text=$4
	printf '%s' "$stderr_text" | platform_text > "$work/expected_err"
	platform_text < "$stdout_file" > "$work/expected_out"
	if [ "$got_status" != "$status" ]; then
		fail "$name: exit status $got_status, expected $status"
	elif ! cmp -s "$work/out" "$work/expected_out"; then
		fail "$name: standard output differs"
		cmp "$work/out" "$work/expected_out" | head -n 3
	elif ! cmp -s "$work/err" "$work/expected_err"; then
		fail "$name: standard error differs"
		echo "  got: $(cat "$work/err")"
	else
		passed=$((passed + 1))
	fi
}

# run ARGS...: runs the program, keeping its output, errors and status. Under an emulator a
# run now and then ends with status 1 and no output nor message before the program starts
# (Wine, seen in CI); every status 1 of the program itself has a message, so such a run is
# made once more.
run() {
	$emulator "$program" "$@" > "$work/out" 2> "$work/err"
	got_status=$?
	if [ -n "$emulator" ] && [ "$got_status" = 1 ] && [ ! -s "$work/out" ] &&
		! grep -q 'mirvek_obj\|usage\|file open error' "$work/err"; then
		echo "a run under the emulator ended with status 1 and no message: run again"
		$emulator "$program" "$@" > "$work/out" 2> "$work/err"
		got_status=$?
	fi
}

: > "$work/empty"

# Every document with a golden output beside it, as it is and with CR LF line ends.
for doc in "$tests"/golden/*.dae "$tests"/samples/*.dae "$root"/examples/*.dae; do
	golden=${doc%.dae}.obj
	name=$(basename "$doc")
	run "$doc"
	expect "$name" 0 "$golden" ""
	sed 's/$/\r/' "$doc" > "$work/crlf.dae"
	run "$work/crlf.dae"
	expect "$name with CR LF line ends" 0 "$golden" ""
done

doc=$tests/golden/worked_example.dae
golden=$tests/golden/worked_example.obj

run "$doc" --help extra
expect "arguments after the first: the first converted, the rest named on standard error" 0 "$golden" \
	"mirvek_obj: converting $doc only; 2 further arguments ignored (one document at a time)
mirvek_obj: --help comes after the file, so it is not read as an option: options go before it
"
run "$doc" "$doc"
expect "one argument after the first" 0 "$golden" \
	"mirvek_obj: converting $doc only; 1 further argument ignored (one document at a time)
"

# the options, and standard input as -
run --help
tr -d '\r' < "$work/out" > "$work/help"
expect "--help" 0 "$work/help" ""
grep -q '^usage: mirvek_obj .*FILE.dae' "$work/help" || fail "--help has no usage line"
run -h
expect "-h" 0 "$work/help" ""
run --version
printf 'mirvek_obj %s\n' "${MIRVEK_VERSION:-}" > "$work/version"
[ -n "${MIRVEK_VERSION:-}" ] || tr -d '\r' < "$work/out" > "$work/version" # run by hand: any version
expect "--version" 0 "$work/version" ""
$emulator "$program" - < "$doc" > "$work/out" 2> "$work/err"
got_status=$?
expect "- reads standard input" 0 "$golden" ""
sed 's/$/\r/' "$doc" | $emulator "$program" - > "$work/out" 2> "$work/err"
got_status=$?
expect "- reads standard input in text mode, CR LF too" 0 "$golden" ""
$emulator "$program" - < /proc/self/mem > "$work/out" 2> "$work/err"
got_status=$?
if [ -r /proc/self/mem ] && [ -z "$windows" ]; then
	expect "standard input that cannot be read" 1 "$work/empty" "mirvek_obj: cannot read standard input: Input/output error
"
fi
cp "$doc" "$work/--help"
(cd "$work" && $emulator "$program" ./--help > "$work/out" 2> "$work/err")
got_status=$?
expect "./--help is a path" 0 "$golden" ""

# options: unknown ones refused, -- ends them, -o writes through a temporary file
run --bogus "$doc"
expect "an unknown option" 1 "$work/empty" "mirvek_obj: unknown option --bogus (a file of that name is ./--bogus)
usage: mirvek_obj [-o FILE.obj] [--absolute] [--xml [XML OPTIONS]] FILE.dae (--help lists them)
"
cp "$doc" "$work/-x"
(cd "$work" && $emulator "$program" -- -x > "$work/out" 2> "$work/err")
got_status=$?
expect "-- ends the options" 0 "$golden" ""
run -o "$work/o.obj" "$doc"
cp "$work/o.obj" "$work/out"
expect "-o FILE" 0 "$golden" ""
ls "$work"/o.obj.tmp-* > /dev/null 2>&1 && fail "-o left its temporary file" || passed=$((passed + 1))
printf 'kept' > "$work/kept.obj"
printf 'kept' > "$work/kept"
run -o "$work/kept.obj" "$work/missing.dae"
cp "$work/kept.obj" "$work/out"
expect "-o FILE on a failed run: FILE untouched" 1 "$work/kept" "$work/missing.dae file open error.
"
ls "$work"/kept.obj.tmp-* > /dev/null 2>&1 && fail "a failed -o left its temporary file" || passed=$((passed + 1))
run -o "$work/missing_folder/o.obj" "$doc"
grep -q "^mirvek_obj: cannot write $work/missing_folder/o.obj: " "$work/err" && [ "$got_status" = 1 ] &&
	passed=$((passed + 1)) || fail "-o into a missing folder: status $got_status"
cp "$doc" "$work/same.dae"
run -o "$work/same.dae" "$work/same.dae"
expect "-o the input itself" 1 "$work/empty" "mirvek_obj: $work/same.dae is the input; nothing written
"
cmp -s "$doc" "$work/same.dae" && passed=$((passed + 1)) || fail "-o the input changed the input"
run -o
expect "-o without a file" 1 "$work/empty" "mirvek_obj: -o needs a file name
usage: mirvek_obj [-o FILE.obj] [--absolute] [--xml [XML OPTIONS]] FILE.dae (--help lists them)
"
if [ -z "$windows" ]; then
	$emulator "$program" "$work/same.dae" > "$work/same.dae" 2> "$work/err"
	got_status=$?
	: > "$work/out"
	expect "standard output the input file" 1 "$work/empty" \
		"mirvek_obj: standard output is the input $work/same.dae, which the shell has emptied; use -o FILE.obj
"
	# -o over what is not a regular file: a device or a FIFO is written in place, a symbolic
	# link is followed; a file replaced keeps its permissions
	run -o /dev/null "$doc"
	[ "$got_status" = 0 ] && [ -c /dev/null ] && passed=$((passed + 1)) || fail "-o /dev/null: status $got_status"
	rm -f "$work/out_fifo"
	mkfifo "$work/out_fifo"
	cat "$work/out_fifo" > "$work/from_fifo" &
	reader=$!
	run -o "$work/out_fifo" "$doc"
	wait "$reader"
	[ "$got_status" = 0 ] && [ -p "$work/out_fifo" ] && cmp -s "$work/from_fifo" "$golden" &&
		passed=$((passed + 1)) || fail "-o a FIFO: status $got_status"
	rm -f "$work/link.obj" "$work/target.obj"
	printf 'old' > "$work/target.obj"
	chmod 600 "$work/target.obj"
	ln -s target.obj "$work/link.obj"
	run -o "$work/link.obj" "$doc"
	[ "$got_status" = 0 ] && [ -L "$work/link.obj" ] && cmp -s "$work/target.obj" "$golden" &&
		[ "$(stat -c %a "$work/target.obj")" = 600 ] && passed=$((passed + 1)) ||
		fail "-o through a symbolic link, a file of mode 600: status $got_status"
	# ended by a signal while the input has not all come: the temporary file goes, FILE is
	# never made (TERM: a background job of a script ignores INT, and so does the program)
	rm -f "$work/fifo"
	mkfifo "$work/fifo"
	$emulator "$program" -o "$work/late.obj" "$work/fifo" 2> /dev/null &
	pid=$!
	exec 7> "$work/fifo"
	printf '<geometry\n' >&7
	sleep 1
	kill -TERM "$pid"
	for _ in 1 2 3 4 5 6 7 8 9 10; do
		kill -0 "$pid" 2> /dev/null || break
		sleep 1
	done
	kill -KILL "$pid" 2> /dev/null
	wait "$pid"
	exec 7>&-
	if [ -e "$work/late.obj" ] || ls "$work"/late.obj.tmp-* > /dev/null 2>&1; then
		fail "an interrupt under -o left a file"
	else
		passed=$((passed + 1))
	fi
fi

# input that is no COLLADA document: what was converted stays, status 1
run "$work/empty"
expect "empty input" 1 "$work/empty" "mirvek_obj: $work/empty is not a COLLADA document (it is empty)
"
printf '\037\213\010\000 <geometry' > "$work/doc.gz"
run "$work/doc.gz"
printf '\ng <geometry1\n' > "$work/gz.obj"
expect "gzip data" 1 "$work/gz.obj" "mirvek_obj: $work/doc.gz is not a COLLADA document (it is gzip data: gunzip -c it first)
"

run
expect "no argument" 1 "$work/empty" "usage: mirvek_obj FILE.dae
"

run "$work/missing.dae"
expect "missing file" 1 "$work/empty" "$work/missing.dae file open error.
"

run ""
expect "empty path" 1 "$work/empty" " file open error.
"

run "$work"
expect "directory" 1 "$work/empty" "$work file open error.
"

if [ -w /dev/full ]; then
	$emulator "$program" "$doc" > /dev/full 2> "$work/err"
	got_status=$?
	: > "$work/out"
	expect "output to a full device" 1 "$work/empty" "mirvek_obj: cannot write output: No space left on device
"
fi

$emulator "$program" "$doc" >&- 2> "$work/err"
got_status=$?
: > "$work/out"
expect "output to a closed descriptor" 1 "$work/empty" "mirvek_obj: cannot write output: Bad file descriptor
"

# reads of a process's own memory at offset 0 fail
if [ -r /proc/self/mem ] && [ -z "$windows" ]; then
	run /proc/self/mem
	expect "read error" 1 "$work/empty" "mirvek_obj: cannot read /proc/self/mem: Input/output error
"
fi

# a FIFO whose writer stops part way through a list: what came is converted, and the
# status says it ended there
rm -f "$work/fifo"
mkfifo "$work/fifo"
printf '<COLLADA>\n<geometry>\n<mesh>\n<source>\n<float_array>1 2 3 4' > "$work/fifo" &
printf '\ng <geometry>1\nv 1.000000 2.000000 3.000000 \nv 4.000000 ' > "$work/partial.obj"
run "$work/fifo"
expect "FIFO whose writer closes early" 1 "$work/partial.obj" "mirvek_obj: $work/fifo ends inside a list of positions or indices, and so does the output: the document is cut short, or laid out otherwise (mirvek_check tells which)
"
wait

# output into a pipe whose reader has gone: more output than a pipe holds
{
	printf '<geometry>\n<mesh>\n<source>\n<float_array>'
	i=0
	while [ $i -lt 2000 ]; do
		printf '1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 '
		i=$((i + 1))
	done
	printf '</float_array>\n'
} > "$work/big.dae"
{ $emulator "$program" "$work/big.dae" 2> "$work/err"; echo $? > "$work/status"; } | head -c 10 > "$work/out"
got_status=$(cat "$work/status")
if [ -z "$windows" ]; then
	# the system ends a writer to a closed pipe with SIGPIPE, as for any other program
	[ "$got_status" = 141 ] && [ ! -s "$work/err" ] && passed=$((passed + 1)) ||
		fail "reader of the output exits early: status $got_status, error $(cat "$work/err")"
else
	# Windows has no such signal: the failed write is reported
	grep -q '^mirvek_obj: cannot write output: ' "$work/err" && [ "$got_status" = 1 ] &&
		passed=$((passed + 1)) || fail "reader of the output exits early: status $got_status"
fi

# more than 4 GiB of spaces before a geometry: no offset or size is a 32-bit one (a long
# is 32 bits on Windows). Streamed through a FIFO, so it takes no disk; left out under
# valgrind, where it would take many minutes; MIRVEK_SKIP_LARGE=1 leaves it out anywhere.
case "$emulator ${MIRVEK_SKIP_LARGE:-}" in
*valgrind* | *1) large= ;;
*) large=yes ;;
esac
if [ -n "$large" ]; then
	rm -f "$work/fifo"
	mkfifo "$work/fifo"
	{ head -c 4500000000 /dev/zero | tr '\0' ' '; cat "$doc"; } > "$work/fifo" &
	run "$work/fifo"
	expect "4.5 GB of spaces before the document" 0 "$golden" ""
	wait
fi

echo "system: $passed passed, $failed failed"
[ "$failed" -eq 0 ]

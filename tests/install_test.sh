#!/bin/sh
# Installs the build into a scratch root with DESTDIR and runs the installed program.
# usage: install_test.sh CMAKE BUILD_DIR TESTS_DIR
set -eu
cmake=$1
build=$2
tests=$3
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT INT TERM

DESTDIR=$root "$cmake" --install "$build" --prefix /usr/local > /dev/null
test -x "$root/usr/local/bin/mirvek_obj" || { echo "FAIL: no bin/mirvek_obj"; exit 1; }
test -f "$root/usr/local/share/man/man1/mirvek_obj.1.gz" || { echo "FAIL: no share/man/man1/mirvek_obj.1.gz"; exit 1; }
"$root/usr/local/bin/mirvek_obj" "$tests/samples/blender_cube_tri.dae" > "$root/out.obj"
cmp "$root/out.obj" "$tests/samples/blender_cube_tri.obj" || { echo "FAIL: installed program's output"; exit 1; }
passed=1
if [ -x "$build/mirvek_check" ]; then
	# built where expat is found: installed beside mirvek_obj, with its manual page
	test -f "$root/usr/local/share/man/man1/mirvek_check.1.gz" || { echo "FAIL: no share/man/man1/mirvek_check.1.gz"; exit 1; }
	"$root/usr/local/bin/mirvek_check" "$tests/samples/blender_cube_tri.dae" > "$root/report" ||
		{ echo "FAIL: installed mirvek_check's status"; exit 1; }
	cmp "$root/report" "$tests/samples/blender_cube_tri.check" || { echo "FAIL: installed mirvek_check's report"; exit 1; }
	passed=2
fi
echo "install: $passed passed, 0 failed"

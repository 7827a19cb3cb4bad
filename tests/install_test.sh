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
test -f "$root/usr/local/share/man/man1/mirvek_obj.1" || { echo "FAIL: no share/man/man1/mirvek_obj.1"; exit 1; }
"$root/usr/local/bin/mirvek_obj" "$tests/samples/blender_cube_tri.dae" > "$root/out.obj"
cmp "$root/out.obj" "$tests/samples/blender_cube_tri.obj" || { echo "FAIL: installed program's output"; exit 1; }
echo "install: 1 passed, 0 failed"

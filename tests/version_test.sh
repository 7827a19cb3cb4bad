#!/bin/sh
# The version is written once, in CMakeLists.txt's project(): the programs, the manual pages
# and the Debian changelog must all say the same.
# usage: version_test.sh VERSION BUILD_DIR SOURCE_DIR
set -u
version=$1
build=$2
source=$3
passed=0
failed=0

# same NAME GOT WANT
same() {
	if [ "$2" = "$3" ]; then
		passed=$((passed + 1))
	else
		echo "FAIL: $1 says \"$2\", expected \"$3\""
		failed=$((failed + 1))
	fi
}

same "mirvek_obj --version" "$("$build/mirvek_obj" --version)" "mirvek_obj $version"
same "the mirvek_obj manual page" "$(sed -n 's/^\.TH MIRVEK_OBJ 1 [^ ]* "\([^"]*\)".*/\1/p' "$build/man/mirvek_obj.1")" "mirvek_obj $version"
if [ -x "$build/mirvek_check" ]; then
	same "mirvek_check --version" "$("$build/mirvek_check" --version)" "mirvek_check $version"
	same "the mirvek_check manual page" "$(sed -n 's/^\.TH MIRVEK_CHECK 1 [^ ]* "\([^"]*\)".*/\1/p' "$build/man/mirvek_check.1")" "mirvek_check $version"
fi
same "the Debian changelog" "$(sed -n '1s/^mirvek-obj (\([^)]*\)).*/\1/p' "$source/doc/debian/changelog")" "$version"
echo "version: $passed passed, $failed failed"
[ "$failed" -eq 0 ]

#!/bin/sh
# Builds a static expat for the Windows program from Debian's expat source package, cross
# compiled with the project's MinGW-w64 toolchain, and installs its headers and libexpat.a.
# usage: cmake/windows_expat.sh TARGET   (the windows preset reads build/windows-expat)
# Leaves TARGET/include/expat.h, TARGET/lib/libexpat.a and TARGET/debian-source (the source
# package's name and version); does nothing when they are already there. Fetching the source
# needs a deb-src entry: where the machine has none, one is added (as root) beside each
# Debian archive entry the machine already uses, with the same URIs and suites.
set -eu
[ $# -eq 1 ] || { echo "usage: $0 TARGET" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
target=$(cd "$1" && pwd)

if [ -f "$target/debian-source" ] && [ -f "$target/lib/libexpat.a" ] && [ -f "$target/include/expat.h" ]; then
	echo "windows expat: already in $target ($(cat "$target/debian-source"))"
	exit 0
fi

# The lines apt reads: one-line entries in *.list files, deb822 stanzas in *.sources files.
list_files=$(ls /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2> /dev/null || true)
stanza_files=$(ls /etc/apt/sources.list.d/*.sources 2> /dev/null || true)

has_source_entry() {
	# shellcheck disable=SC2086 # the file lists are split on purpose
	{ [ -n "$list_files" ] && grep -qsE '^[[:space:]]*deb-src[[:space:]]' $list_files; } ||
		{ [ -n "$stanza_files" ] && grep -qsiE '^Types:.*[[:space:]]deb-src([[:space:]]|$)' $stanza_files; }
}

# Source entries copied from the binary entries of the release the machine runs (its own
# suite and the -updates / -security ones beside it); every entry when it names no release.
# shellcheck source=/dev/null
codename=$(. /etc/os-release 2> /dev/null && echo "${VERSION_CODENAME:-}")
# shellcheck disable=SC2086 # the file lists are split on purpose
add_source_entries() {
	entries=$(mktemp)
	if [ -n "$stanza_files" ]; then
		awk -v release="$codename" '
			function suite_matches(suites,    n, i, part) {
				if (release == "") return 1
				n = split(suites, part, /[[:space:]]+/)
				for (i = 1; i <= n; i++)
					if (part[i] == release || index(part[i], release "-") == 1) return 1
				return 0
			}
			function flush() {
				if (binary && enabled && suite_matches(suites)) printf "%s%s", (printed++ ? "\n" : ""), body
				body = ""; binary = 0; enabled = 1; suites = ""
			}
			BEGIN { enabled = 1 }
			FNR == 1 && NR > 1 { flush() }
			/^[[:space:]]*$/ { flush(); next }
			/^#/ { next }
			tolower($1) == "types:" {
				for (i = 2; i <= NF; i++) if ($i == "deb") binary = 1
				body = body "Types: deb-src\n"; next
			}
			tolower($1) == "enabled:" && tolower($2) == "no" { enabled = 0 }
			tolower($1) == "suites:" { suites = $0; sub(/^[^:]*:[[:space:]]*/, "", suites) }
			tolower($1) == "architectures:" { next }
			{ body = body $0 "\n" }
			END { flush() }
		' $stanza_files > "$entries"
		if [ -s "$entries" ]; then
			chmod 644 "$entries"
			mv "$entries" /etc/apt/sources.list.d/mirvek-deb-src.sources
		else
			rm -f "$entries"
		fi
	fi
	if [ -n "$list_files" ]; then
		# deb [options] URI SUITE COMPONENTS...  ->  deb-src [options] URI SUITE COMPONENTS...
		awk -v release="$codename" '
			$1 != "deb" { next }
			{
				i = 2
				if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
				suite = $(i + 1)
				if (release != "" && suite != release && index(suite, release "-") != 1) next
				sub(/^deb/, "deb-src"); print
			}
		' $list_files > "$entries"
		if [ -s "$entries" ]; then
			chmod 644 "$entries"
			mv "$entries" /etc/apt/sources.list.d/mirvek-deb-src.list
		else
			rm -f "$entries"
		fi
	fi
	rm -f "$entries"
	[ -f /etc/apt/sources.list.d/mirvek-deb-src.sources ] || [ -f /etc/apt/sources.list.d/mirvek-deb-src.list ] ||
		{ echo "windows expat: no Debian archive entry in /etc/apt to copy a deb-src entry from" >&2; exit 1; }
}

updated=no
if ! has_source_entry; then
	echo "windows expat: adding deb-src entries beside the machine's Debian archive entries"
	add_source_entries
	apt-get update -qq
	updated=yes
fi
if [ -z "$(apt-cache showsrc expat 2> /dev/null)" ] && [ $updated = no ]; then
	apt-get update -qq
fi

work=$target/work
rm -rf "$work"
mkdir -p "$work/source"
# The newest version first; an archive whose index is newer than its pool (a 404 for the
# newest source) falls back to the next one it lists.
versions=$(apt-cache showsrc expat | sed -n 's/^Version: //p' | sort -u -r -V)
[ -n "$versions" ] || { echo "windows expat: apt knows no source package expat" >&2; exit 1; }
fetched=
for version in $versions; do
	if (cd "$work/source" && apt-get source -qq -o APT::Sandbox::User=root "expat=$version" > apt-source.log 2>&1); then
		fetched=$version
		break
	fi
	echo "windows expat: expat $version could not be fetched:" >&2
	grep '^E:' "$work/source/apt-source.log" >&2 || true
	find "$work/source" -mindepth 1 -maxdepth 1 ! -name apt-source.log -exec rm -rf {} +
done
[ -n "$fetched" ] || { echo "windows expat: no version of the expat source could be fetched" >&2; exit 1; }
# the library's CMake project is in expat/ inside the upstream tree
source_dir=$(find "$work/source" -mindepth 3 -maxdepth 3 -name CMakeLists.txt -path '*/expat/*' -printf '%h\n' | head -n 1)
[ -n "$source_dir" ] || { echo "windows expat: no expat/CMakeLists.txt in the source of $fetched" >&2; exit 1; }
echo "windows expat: building expat $fetched for x86_64-w64-mingw32"
# Debian builds expat with its configure script, which defines the feature switches as 1, and
# its security patches test `#if XML_DTD == 1`; expat's CMake template defines them empty,
# which that line cannot compare. Defined as 1 here, as configure does.
sed -i -E 's/^#cmakedefine (XML_(ATTR_INFO|DEV_URANDOM|DTD|NS))$/#cmakedefine \1 1/' "$source_dir/expat_config.h.cmake"

cmake -S "$source_dir" -B "$work/build" -Wno-dev \
	-DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
	-DCMAKE_BUILD_TYPE=Release \
	-DCMAKE_INSTALL_PREFIX="$target" \
	-DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF \
	-DEXPAT_BUILD_DOCS=OFF -DEXPAT_SHARED_LIBS=OFF > "$work/configure.log" ||
	{ cat "$work/configure.log" >&2; exit 1; }
cmake --build "$work/build" -j "$(nproc)" > "$work/build.log" || { cat "$work/build.log" >&2; exit 1; }
cmake --install "$work/build" > "$work/install.log" || { cat "$work/install.log" >&2; exit 1; }
if [ ! -f "$target/lib/libexpat.a" ] || [ ! -f "$target/include/expat.h" ]; then
	echo "windows expat: the install left no lib/libexpat.a or include/expat.h in $target" >&2
	exit 1
fi
rm -rf "$work"
# written last: its presence says the rest is complete
echo "expat $fetched" > "$target/debian-source"
echo "windows expat: expat $fetched in $target"

#!/bin/sh
# Runs a command with a Wine prefix of its own in build/windows, and a wineserver kept
# running for it, so that each Windows test starts at once; removes both afterwards.
# usage: tests/wine_session.sh COMMAND...   (for example: cmake --workflow --preset windows)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
WINEPREFIX=$root/build/windows/wineprefix
WINEDEBUG=-all
export WINEPREFIX WINEDEBUG
mkdir -p "$WINEPREFIX"

cleanup() {
	wineserver -k 2> /dev/null || true
	rm -rf "$WINEPREFIX"
}
trap cleanup EXIT INT TERM

wineserver -p
# a new prefix reports its creation on standard error: create it before any test runs
/usr/lib/wine/wine64 wineboot < /dev/null > /dev/null 2>&1
"$@"

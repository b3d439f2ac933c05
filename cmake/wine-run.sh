#!/bin/sh
# Runs a Windows program under Wine for ctest and test discovery. The program's
# output goes through a file: a Wine server or service that the program starts
# outlives it and would otherwise hold ctest's output pipe open, so that ctest
# waited for it as for an unfinished test.
#   wine-run.sh [--64] PROGRAM [ARGUMENTS]   (--64: a 64-bit program, Wine's 64-bit loader)
wine=wine
if [ "$1" = --64 ]; then
  shift
  wine=/usr/lib/wine/wine64
  [ -x "$wine" ] || wine=wine64
fi
output=$(mktemp) || exit 1
"$wine" "$@" </dev/null >"$output" 2>&1
status=$?
cat "$output"
rm -f "$output"
exit $status

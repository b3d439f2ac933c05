#!/bin/sh
# Runs a Windows program under Wine for ctest and test discovery. The program's
# output goes through a file: a Wine server or service that the program starts
# outlives it and would otherwise hold ctest's output pipe open, so that ctest
# waited for it as for an unfinished test.
output=$(mktemp) || exit 1
wine "$@" </dev/null >"$output" 2>&1
status=$?
cat "$output"
rm -f "$output"
exit $status

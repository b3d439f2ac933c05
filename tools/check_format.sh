#!/usr/bin/env bash
# Checks that every tracked C++ file is as .clang-format lays it out; prints the
# places that differ and exits non-zero if any does. Changes nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z -- '*.cpp' '*.h' '*.c' | xargs -0 clang-format --dry-run --Werror

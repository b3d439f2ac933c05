#!/usr/bin/env bash
# Installs what is needed, builds every configuration and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh

# Every tracked C++ file as .clang-format lays it out.
tools/check_format.sh

# The debug build treats warnings as errors; the release build is what ships.
for preset in debug release; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done

# Sanitizer builds, short fuzz runs and the cost of silence (the long runs are tools/soak.sh).
tools/reliability.sh

# The 32-bit and 64-bit Windows libraries, their tests and their editor under Wine.
tools/test_windows.sh

# The release packages, unpacked into empty folders and loaded from there.
tools/test_package.sh

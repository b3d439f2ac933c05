#!/usr/bin/env bash
# Builds the 32-bit Windows library (Korvelin.dll) and its tests with the
# mingw-w64 cross toolchain and runs them under Wine on a virtual display:
# the DLL's export and import check, the host-level tests, the Windows dialog
# tests, and the comparison of what the DLL computes with what Korvelin.so
# computes after the same host calls (chunks and audio, byte for byte).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$root/build/windows
reference_build=$build/linux-reference
reference=$build/reference

for tool in i686-w64-mingw32-g++-posix wine wineboot wineserver xvfb-run; do
  command -v "$tool" >/dev/null || { echo "test_windows: $tool is missing (tools/setup.sh installs it)" >&2; exit 1; }
done

# The Linux library and the state dump, built as the release is, write the reference.
cmake -S . -B "$reference_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVELIN_BENCH=OFF >/dev/null
cmake --build "$reference_build" --target Korvelin state-dump
rm -rf "$reference"
"$reference_build/tests/windows/state-dump" "$reference_build/Korvelin.so" tests/plugin/data "$reference"

# The Windows build; its state test compares against the reference.
cmake --preset windows -DKORVELIN_STATE_REFERENCE="$reference" >/dev/null
cmake --build --preset windows

# A private Wine prefix, set up once without the runtime installers' prompts.
export WINEPREFIX=$build/wineprefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  timeout 300 wineboot -i </dev/null >/dev/null 2>&1 || { echo "test_windows: Wine setup failed" >&2; exit 1; }
  # Its server, started without a display, must be gone before the tests start one.
  timeout 60 wineserver -w
fi

# The dialogs need a display. One Wine server (and its services) serves every test
# program and goes when the tests are done.
status=0
timeout 1800 xvfb-run -a -s "-screen 0 1024x768x24" \
  sh -c 'wineserver -p; ctest --preset windows; status=$?; wineserver -k; exit $status' || status=$?
exit $status

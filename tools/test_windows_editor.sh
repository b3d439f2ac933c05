#!/usr/bin/env bash
# The Windows editor under Wine: builds Korvelin.dll and the editor's Windows
# tests with the mingw-w64 cross toolchain, then, on a virtual X server, runs the
# host program that opens the editor in a real window (its pixels against the
# headless picture, clicks, a drag with the mouse captured, keys, the wheel, the
# about box, teardown) and the bitmap tests that read the DLL's resources.
# What the window showed is left in <build>/tests/editor/editor_win32*.png.
#   tools/test_windows_editor.sh [build folder]   (default: build/windows, the
#   folder of the "windows" preset, shared with tools/test_windows.sh; a folder
#   named windows64, or one configured with the x86-64 toolchain, holds the 64-bit
#   library and runs in a 64-bit prefix)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-$root/build/windows}
case $build in /*) ;; *) build=$root/$build ;; esac

preset=windows mingw=i686-w64-mingw32 arch=win32
if grep -qs '^CMAKE_TOOLCHAIN_FILE:.*mingw-x86_64' "$build/CMakeCache.txt" ||
   { [ ! -f "$build/CMakeCache.txt" ] && [ "$(basename "$build")" = windows64 ]; }; then
  preset=windows64 mingw=x86_64-w64-mingw32 arch=win64
fi

for tool in $mingw-g++-posix $mingw-windres wine wineboot wineserver xvfb-run; do
  command -v "$tool" >/dev/null || { echo "test_windows_editor: $tool is missing (tools/setup.sh installs it)" >&2; exit 1; }
done

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake --preset $preset -B "$build" >/dev/null
fi
cmake --build "$build" --target Korvelin editor_window_tests editor_tests

# A private Wine prefix, set up once.
tools/wine_prefix.sh "$build/wineprefix" $arch
export WINEPREFIX=$build/wineprefix WINEARCH=$arch WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# A Wine server still running from before (the setup, an earlier run) keeps the
# desktop it started without a display: wait for it to end first.
timeout 60 wineserver -w || { echo "test_windows_editor: a Wine server of $WINEPREFIX does not end" >&2; exit 1; }

# The windows need a display; here there is one, so a test that finds none fails
# instead of skipping. The Wine server goes when the tests are done, so that the
# virtual server can end.
export KORVELIN_NEED_DISPLAY=1
status=0
timeout 600 xvfb-run -a -s "-screen 0 1024x768x24" \
  sh -c 'ctest --test-dir "$1" -R "^(Win32Window|Bitmaps)\." --output-on-failure; status=$?; wineserver -k; exit $status' \
  sh "$build" || status=$?
if [ $status -eq 0 ]; then
  echo "test_windows_editor: the window's pictures are in $build/tests/editor/editor_win32*.png"
fi
exit $status

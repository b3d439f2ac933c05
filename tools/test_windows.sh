#!/usr/bin/env bash
# Builds the Windows libraries (Korvelin.dll, 32-bit and 64-bit) and their tests
# with the mingw-w64 cross toolchains and runs them under Wine on a virtual
# display, each in a Wine prefix of its own: the DLL's kind, export and import
# check, the host-level tests, the editor's window, the Windows dialog tests, and
# the comparison of what each DLL computes with what Korvelin.so computes after
# the same host calls (chunks and audio, byte for byte, and chunks saved by one
# build loaded into the other). The 64-bit library is compared with the 32-bit
# one as well. The 64-bit build also makes Korvelin.clap and runs its checks: the
# file's kind, export and imports, the CLAP host-level tests and its Win32 editor.
#   tools/test_windows.sh [32|64]   (default: both)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build32=$root/build/windows
build64=$root/build/windows64
reference_build=$build32/linux-reference
reference=$build32/reference
wine64=/usr/lib/wine/wine64

case "${1:-both}" in
  32) widths=(32) ;;
  64) widths=(64) ;;
  both) widths=(32 64) ;;
  *) echo "usage: tools/test_windows.sh [32|64]" >&2; exit 2 ;;
esac

for tool in i686-w64-mingw32-g++-posix x86_64-w64-mingw32-g++-posix wine wineboot wineserver xvfb-run "$wine64"; do
  command -v "$tool" >/dev/null || { echo "test_windows: $tool is missing (tools/setup.sh installs it)" >&2; exit 1; }
done

# The Linux library and the state dump, built as the release is, write the reference.
cmake -S . -B "$reference_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVELIN_BENCH=OFF >/dev/null
cmake --build "$reference_build" --target Korvelin state-dump
rm -rf "$reference"
"$reference_build/tests/windows/state-dump" "$reference_build/Korvelin.so" tests/plugin/data "$reference"

# The Windows builds; their state tests compare against the reference, and the
# 64-bit one also against what the 32-bit one wrote (its tests run first).
for width in "${widths[@]}"; do
  if [ "$width" = 32 ]; then
    cmake --preset windows -DKORVELIN_STATE_REFERENCE="$reference" >/dev/null
    cmake --build --preset windows
  else
    references=$reference
    [ "${widths[0]}" = 32 ] && references="$reference;$build32/tests/windows/state"
    cmake --preset windows64 -DKORVELIN_STATE_REFERENCE="$references" >/dev/null
    cmake --build --preset windows64
  fi
done

# A private Wine prefix per width, set up once.
for width in "${widths[@]}"; do
  if [ "$width" = 32 ]; then
    tools/wine_prefix.sh "$build32/wineprefix" win32
  else
    tools/wine_prefix.sh "$build64/wineprefix" win64
  fi
done
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

# The windows and dialogs need a display; here there is one, so a window test that
# finds none fails instead of skipping. One Wine server (and its services) per prefix
# serves every test program of that width and goes when its tests are done.
export KORVELIN_NEED_DISPLAY=1
suites=()
for width in "${widths[@]}"; do
  if [ "$width" = 32 ]; then suites+=("windows:$build32/wineprefix"); else suites+=("windows64:$build64/wineprefix"); fi
done
status=0
timeout 2400 xvfb-run -a -s "-screen 0 1024x768x24" sh -c '
  status=0
  for suite in "$@"; do
    preset=${suite%%:*}
    export WINEPREFIX=${suite#*:}
    echo "test_windows: ctest --preset $preset"
    wineserver -p
    ctest --preset "$preset" || status=1
    wineserver -k
  done
  exit $status' sh "${suites[@]}" || status=$?
exit $status

#!/usr/bin/env bash
# Sets up a private Wine prefix once, without the runtime installers' prompts:
#   tools/wine_prefix.sh PREFIX win32|win64
# A 32-bit prefix runs on Wine's 32-bit loader, a 64-bit one on its 64-bit loader.
set -euo pipefail
prefix=$1
case "${2:-}" in
  win32) loader=wine ;;
  win64) loader=/usr/lib/wine/wine64 ;;
  *) echo "usage: tools/wine_prefix.sh PREFIX win32|win64" >&2; exit 2 ;;
esac
[ -f "$prefix/system.reg" ] && exit 0
export WINEPREFIX=$prefix WINEARCH=$2 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
timeout 300 "$loader" wineboot -i </dev/null >/dev/null 2>&1 ||
  { echo "wine_prefix: Wine setup of $prefix failed" >&2; exit 1; }
# Its server, started without a display, must be gone before a test starts one.
timeout 60 wineserver -w

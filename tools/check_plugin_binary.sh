#!/usr/bin/env bash
# The plug-in exports exactly its entry names (by default the VST 2 pair; the
# second argument names others, sorted, separated by spaces) and needs nothing
# beyond the C++ runtime, libc, libm and the window system's client library (its editor).
set -euo pipefail
so="$1"
expected="${2:-VSTPluginMain main} "
exports=$(nm -D --defined-only "$so" | awk '{print $3}' | sort | tr '\n' ' ')
if [ "$exports" != "$expected" ]; then
  echo "unexpected exports: $exports"; exit 1
fi
needed=$(readelf -d "$so" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p' | sort | tr '\n' ' ')
for lib in $needed; do
  case "$lib" in
    libstdc++.so.*|libgcc_s.so.*|libc.so.*|libm.so.*|libX11.so.*) ;;
    *) echo "unexpected dependency: $lib"; exit 1 ;;
  esac
done
echo "exports: $exports; needs: $needed"

#!/usr/bin/env bash
# Regenerates resources/*.bmp from tools/bitmap_artwork.cpp.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/bitmaps
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVELIN_TESTS=OFF \
  -DKORVELIN_BENCH=OFF >/dev/null
cmake --build "$build" --target make_bitmaps
"$build/tools/make_bitmaps" resources

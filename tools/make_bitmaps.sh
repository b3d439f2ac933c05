#!/usr/bin/env bash
# Regenerates resources/*.bmp from tools/bitmap_artwork.cpp.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset bitmaps >/dev/null
cmake --build --preset bitmaps
build/bitmaps/tools/make_bitmaps resources

#!/usr/bin/env bash
# Rewrites the factory bank in examples/presets/ (the bank, one program file
# each, and its README with the program table) from the description in
# tools/factory/factory_bank.cpp. Copy the table into docs/guide.md afterwards if
# it changed; the factory tests check both.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset release >/dev/null
cmake --build --preset release --target make_factory_bank >/dev/null
build/release/tools/factory/make_factory_bank examples/presets examples/presets
echo "examples/presets/ rewritten"

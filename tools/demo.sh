#!/usr/bin/env bash
# Installs what is needed, builds the plug-in and runs it through the probe:
# identity, parameters, programs, then a built-in signal with a held note.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target Korvelin plugin-probe
build/release/host/plugin-probe build/release/Korvelin.so "$@"

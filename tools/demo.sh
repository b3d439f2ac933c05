#!/usr/bin/env bash
# Installs what is needed, builds the plug-in and the render tool, and renders
# the tool's own excitation (noise bursts and clicks) with a short phrase of
# notes through Korvelin. The audio, its spectrogram and its waveform go to
# out/demo/ (or the folder given as the first argument); further arguments go
# to vst-render.
set -euo pipefail
cd "$(dirname "$0")/.."

out=out/demo
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  out=$1
  shift
fi

# Only what ships is built: the plug-in and the render tool.
tools/setup.sh demo
cmake --preset ship >/dev/null
cmake --build --preset ship

mkdir -p "$out"
# Notes on channel 1 bring out single keys of the resonating chord (key k is
# note k + 12); the last note, on channel 2, opens the feedback path on A2,
# with a little more feedback level (18), sustain (25) and release (26) than
# the default program has.
build/ship/host/render/vst-render build/ship/Korvelin.so \
  --excitation bursts,clicks --length 6 --rate 48000 --tail 3 \
  --note A2,0.0,1.2 --note C3,1.0,1.2 --note E3,2.0,1.2 --note A3,3.0,1.5 \
  --note G3,3.5,1.0 --note A2,4.5,3.0,100,2 \
  --param 18=0.15 --param 25=0.7 --param 26=0.4 \
  -o "$out/korvelin-demo.wav" \
  --spectrogram "$out/korvelin-demo-spectrogram.png" \
  --waveform "$out/korvelin-demo-waveform.png" \
  "$@"

echo
echo "Listen to $out/korvelin-demo.wav"
echo "Look at   $out/korvelin-demo-spectrogram.png and $out/korvelin-demo-waveform.png"

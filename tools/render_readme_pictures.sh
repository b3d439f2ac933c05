#!/usr/bin/env bash
# Makes the pictures the README shows. Of vst-render: the demo's phrase with
# the feedback path and the volume turned up until it clips, drawn as its
# spectrogram (linear, and on a log frequency axis with note names) and as its
# waveform with the clipped stretches marked (docs/render/). Of the factory
# bank: tools/demo.sh's spectrogram and waveform (docs/demo/). Of the editor:
# the headless picture the editor tests draw (docs/editor.png), which those
# tests then hold the committed file to. Rerun it after a change to any of them.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target Korvelin vst-render >/dev/null

out=docs/render
mkdir -p "$out"
build/release/host/render/vst-render build/release/Korvelin.so \
  --excitation bursts,clicks --length 6 --rate 48000 \
  --note A2,0.0,1.2 --note C3,1.0,1.2 --note E3,2.0,1.2 --note A3,3.0,1.5 \
  --note G3,3.5,1.0 --note A2,4.5,3.0,100,2 \
  --param 18=0.3 --param 25=0.7 --param 26=0.4 --param 27=1 \
  -o "$out/.clipping.wav" \
  --spectrogram "$out/linear-frequencies.png" --waveform "$out/waveform.png" \
  --log-spectrogram "$out/pitch-frequencies.png" --frequency-range 50:8000 || status=$?
rm -f "$out/.clipping.wav"

# The factory programs' demo; only its pictures are kept.
demo=$(mktemp -d /tmp/korvelin-demo.XXXXXX)
trap 'rm -rf "$demo"' EXIT
tools/demo.sh "$demo" >/dev/null
mkdir -p docs/demo
cp "$demo/korvelin-demo-spectrogram.png" docs/demo/frequencies.png
cp "$demo/korvelin-demo-waveform.png" docs/demo/waveform.png

# The editor as its test draws it: the test writes the picture before it compares.
cmake --build --preset release --target editor_tests >/dev/null
build/release/tests/editor/editor_tests --gtest_filter='ReadmePicture.*' >/dev/null || true
cp build/release/tests/editor/readme-editor.png docs/editor.png
exit "${status:-0}"

#!/usr/bin/env bash
# vst-render renders Korvelin.vst3 as it renders the VST 2 build: the same file,
# byte for byte, from the same input, notes (keys and the feedback voice on
# channel 2) and parameter settings, by index for VST 2 and by name for VST 3.
set -euo pipefail
render="$1" vst="$2" vst3="$3"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
python3 - <<'PY'
import struct, wave, random
random.seed(5)
with wave.open("in.wav", "wb") as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(44100)
    w.writeframes(b"".join(struct.pack("<hh", random.randint(-9000, 9000), random.randint(-9000, 9000))
                           for _ in range(44100)))
def vlq(n):
    b = [n & 0x7F]; n >>= 7
    while n: b.insert(0, (n & 0x7F) | 0x80); n >>= 7
    return bytes(b)
events = [(0, b"\x90\x2d\x64"), (240, b"\x91\x39\x5a"), (480, b"\x80\x2d\x00"),
          (240, b"\x90\x3e\x7f"), (480, b"\x81\x39\x00"), (240, b"\x80\x3e\x00")]
track = b"".join(vlq(d) + m for d, m in events) + b"\x00\xff\x2f\x00"
with open("notes.mid", "wb") as f:
    f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480) + b"MTrk" + struct.pack(">I", len(track)) + track)
PY
"$render" "$vst" -i in.wav --midi notes.mid -o vst2.wav --param 27=0.7 --param 18=0.4 --block 300
"$render" "$vst3" -i in.wav --midi notes.mid -o vst3.wav --param Volume=0.7 \
  --param "Feedback level=0.4" --block 300
cmp vst2.wav vst3.wav
# A name the VST 3 bundle does not have is refused.
if "$render" "$vst3" -i in.wav -o bad.wav --param "No such=0.5" 2>/dev/null; then
  echo "an unknown parameter name was accepted"; exit 1
fi
echo "the VST 3 render equals the VST 2 render"

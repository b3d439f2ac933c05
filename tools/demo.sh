#!/usr/bin/env bash
# Installs what is needed, builds the plug-in and the render tool, and plays a
# few programs of the factory bank (examples/presets/korvelin-factory.fxb), one
# after the other, each on the render tool's noise bursts with the notes it
# wants. The joined audio, its spectrogram and
# its waveform go to out/demo/ (or the folder given as the first argument),
# with each program's part beside them; further arguments go to every
# vst-render call.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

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
out=$(cd "$out" && pwd)
render=$root/build/ship/host/render/vst-render
plugin=$root/build/ship/Korvelin.so

# program number (from 0), part name, then the excitation and the notes.
# (The render tool's clicks are of opposite sign left and right: the resonators,
# which hear the sum of both inputs, do not hear them.)
parts=(
  "0|just-major-chord|--excitation bursts --length 3"
  "5|metallic-plate|--excitation bursts --length 2"
  "8|channel-2-drone|--excitation bursts --length 4 --note C2,0.2,3.5,100,2"
  "12|swelling-pad|--excitation bursts --length 4 --note C3,0,3.5 --note E3,0,3.5 --note G3,0,3.5 --note C4,0,3.5"
  "7|tritave-gamelan|--excitation bursts --length 2"
  "10|sitar-buzz|--excitation bursts --length 3 --note D3,0,0.8 --note A3,0.8,0.8 --note D4,1.6,1.2"
)
files=()
for part in "${parts[@]}"; do
  IFS='|' read -r program name how <<<"$part"
  # The programs name their tuning maps by file name: the render runs beside them.
  # shellcheck disable=SC2086
  (cd "$root/examples/presets" && "$render" "$plugin" -q --rate 48000 --tail 2 \
    --load-preset korvelin-factory.fxb --program "$program" $how \
    -o "$out/$name.wav" "$@")
  files+=("$out/$name.wav")
done
sox "${files[@]}" "$out/korvelin-demo.wav"

# The pictures of the whole demo: sox's spectrogram, and the waveform's
# extremes per column drawn by gnuplot.
sox -V1 "$out/korvelin-demo.wav" -n spectrogram -o "$out/korvelin-demo-spectrogram.png" \
  -t "Korvelin factory programs: $(IFS=' '; for p in "${parts[@]}"; do IFS='|' read -r _ n _ <<<"$p"; printf '%s ' "$n"; done)" \
  -x 1000 -Y 600
sox "$out/korvelin-demo.wav" -t dat - | awk -v columns=1200 '
  /^;/ { if ($2 == "Sample" && $3 == "Rate") rate = $4; next }
  { t[NR] = $1; l[NR] = $2; r[NR] = $3; n = NR }
  END {
    per = int(n / columns) + 1
    for (i = 1; i <= n; i += per) {
      lo1 = hi1 = l[i]; lo2 = hi2 = r[i]
      for (j = i; j < i + per && j <= n; j++) {
        if (l[j] < lo1) lo1 = l[j]; if (l[j] > hi1) hi1 = l[j]
        if (r[j] < lo2) lo2 = r[j]; if (r[j] > hi2) hi2 = r[j]
      }
      print t[i], lo1, hi1, lo2, hi2
    }
  }' >"$out/.waveform.dat"
gnuplot <<EOF
set terminal pngcairo size 1200,420 font 'sans,9'
set output '$out/korvelin-demo-waveform.png'
set multiplot layout 2,1 title 'Korvelin factory programs, one after the other'
set yrange [-1:1]
set grid
set xlabel 'seconds'
set ylabel 'left'
plot '$out/.waveform.dat' using 1:2:3 with filledcurves lc rgb '#2b5d8a' notitle
set ylabel 'right'
plot '$out/.waveform.dat' using 1:4:5 with filledcurves lc rgb '#2b5d8a' notitle
unset multiplot
EOF
rm -f "$out/.waveform.dat"

echo
echo "Listen to $out/korvelin-demo.wav"
echo "Look at   $out/korvelin-demo-spectrogram.png and $out/korvelin-demo-waveform.png"

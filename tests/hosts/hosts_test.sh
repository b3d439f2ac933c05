#!/usr/bin/env bash
# Korvelin in hosts nobody here wrote, run headless, against vst-render of
# Korvelin.so. One check per call; exit 77 (a skip, with a message) where the
# host or the Linux build it is compared with is missing.
#
#   hosts_test.sh ardour VST_RENDER KORVELIN_SO
#       Ardour 7 loads Korvelin.so as a Linux VST 2 plug-in, at 44.1 and 48 kHz.
#   hosts_test.sh ardour-vst3 VST_RENDER KORVELIN_SO KORVELIN_VST3
#       Ardour 7 finds Korvelin.vst3 with its VST 3 scanner and loads it, at
#       44.1 and 48 kHz.
#   hosts_test.sh lmms VST_RENDER KORVELIN_SO KORVELIN_DLL
#       LMMS runs the 32-bit Korvelin.dll under Wine through its VST server.
set -euo pipefail

check="$1"
vst_render="$2"
korvelin_so="$3"
here=$(cd "$(dirname "$0")" && pwd)
lv2_ardour=$(cd "$here/../lv2/ardour" && pwd)

work=$(mktemp -d /tmp/korvelin-hosts.XXXXXX)
trap 'rm -rf "$work"' EXIT

skip() { echo "SKIP: $*"; exit 77; }
need() { command -v "$1" >/dev/null 2>&1 || skip "$1 is not installed (tools/setup.sh installs it)"; }
fail() { echo "FAIL: $*"; exit 1; }

{ [ -x "$vst_render" ] && [ -f "$korvelin_so" ]; } ||
  skip "no Linux build at $(dirname "$korvelin_so") to compare with (cmake --preset debug && cmake --build --preset debug)"
need sox

# RMS of the ring from 0.35 s to 0.75 s, after the burst from 0.25 s to 0.3 s;
# its strongest frequency from 0.35 s on.
ring_level() { sox "$1" -n trim 0.35 0.4 stat 2>&1 | awk '/RMS +amplitude/ { print $3 }'; }
ring_peak() {
  sox "$1" -n remix - trim 0.35 0.05 stat -freq 2>&1 |
    awk 'NF == 2 && $1 + 0 > 20 && $1 + 0 < 5000 && $2 + 0 > best { best = $2 + 0; f = $1 } END { print f }'
}
# Whether A is within the share TOLERANCE of B.
within() { awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(b > 0 && d <= t * b) }'; }
# A host's render rings on after the burst as vst-render's does: the level
# within 12 %, the strongest frequency within 1 %.
rings_as() {
  local what=$1 host=$2 reference=$3
  local level reference_level pitch reference_pitch
  level=$(ring_level "$host")
  reference_level=$(ring_level "$reference")
  awk -v r="$level" 'BEGIN { exit !(r > 0.001) }' || fail "$what: no ring after the burst (RMS $level)"
  within "$level" "$reference_level" 0.12 || fail "$what: ring RMS $level, vst-render's $reference_level"
  pitch=$(ring_peak "$host")
  reference_pitch=$(ring_peak "$reference")
  within "$pitch" "$reference_pitch" 0.01 || fail "$what: rings at $pitch Hz, vst-render's at $reference_pitch Hz"
  echo "$what: rings (RMS $level, vst-render's $reference_level) at $pitch Hz (vst-render's $reference_pitch Hz)"
}

case "$check" in
ardour)
  need ardour7-lua
  # Ardour's scanner writes what it learns of a VST 2 plug-in to its cache; run
  # without its editor, Ardour reads the plug-ins from that cache alone.
  scanner=/usr/lib/ardour7/ardour-vst-scanner
  [ -x "$scanner" ] || skip "$scanner is missing (the ardour package installs it)"
  # Korvelin alone on the VST 2 path, and a configuration and cache of the
  # test's own: Ardour finds the burst processor and the export preset there,
  # and leaves the user's alone.
  # No LV2 plug-ins at all: with the system's, Ardour 7.3 loads a synthesiser
  # for its MIDI audition, and now and then crashes beside it even in an empty
  # session.
  export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" LXVST_PATH="$work/vst" LV2_PATH="$work/lv2"
  mkdir -p "$XDG_CONFIG_HOME/ardour7/scripts" "$XDG_CONFIG_HOME/ardour7/export" "$LXVST_PATH" "$LV2_PATH"
  cp "$lv2_ardour/korvelin_test_burst.lua" "$XDG_CONFIG_HOME/ardour7/scripts/"
  cp "$lv2_ardour/ardour_float.preset" "$XDG_CONFIG_HOME/ardour7/export/"
  # Ardour takes the cache only when it is newer than the plug-in, to the
  # second: the copy is dated a minute back.
  cp "$korvelin_so" "$LXVST_PATH/"
  touch -d "@$(($(date +%s) - 60))" "$LXVST_PATH/Korvelin.so"
  LD_LIBRARY_PATH=/usr/lib/ardour7 "$scanner" -q "$LXVST_PATH/Korvelin.so" >"$work/scan.log" 2>&1 ||
    fail "Ardour's scanner rejects Korvelin.so: $(cat "$work/scan.log")"
  # Feedback level, feedback cutoff, volume and mix away from their defaults:
  # the ring is about a quarter quieter than with the defaults.
  params="18=0.55,21=0.4,27=0.9,28=0.8"
  render_params=()
  for p in ${params//,/ }; do render_params+=(--param "$p"); done
  for rate in 44100 48000; do
    run="$work/$rate"
    # As in the LV2 check: a step in which Ardour 7.3 aborts in glibc's heap
    # check, or ends in a segmentation fault inside free(), tearing down a
    # finished export (in Ardour's own code) runs again from a clean folder, up
    # to three times; nothing else is tried twice.
    ardour_step() {
      local try status
      for try in 1 2 3; do
        rm -rf "$run/$2" && mkdir -p "$run/$2"
        [ "$1" = create ] && rm -rf "$run/session"
        status=0
        KORVELIN_STEP=$1 KORVELIN_FORMAT=vst KORVELIN_LABEL=$2 KORVELIN_RATE=$rate KORVELIN_WORK="$run" \
          KORVELIN_PARAMS="$params" KORVELIN_BURST_SCRIPT="$lv2_ardour/korvelin_test_burst.lua" \
          timeout 100 ardour7-lua "$lv2_ardour/ardour_session.lua" >"$run/$2.log" 2>&1 || status=$?
        [ "$try" -lt 3 ] &&
          { { [ "$status" -eq 134 ] &&
            grep -qE 'munmap_chunk|double free or corruption|free\(\): invalid|malloc\(\)|corrupted' "$run/$2.log"; } ||
            [ "$status" -eq 139 ]; } || break
        echo "Ardour crashed tearing down its export in the $2 step at $rate Hz; once more"
      done
      [ "$status" -eq 0 ] || fail "Ardour ($2) at $rate Hz: $(grep -v 'encoder is not available' "$run/$2.log")"
    }
    session="$run/session/korvelin.ardour"
    ardour_step create first
    # Ardour keeps a VST 2 plug-in's state as the chunk it asks the plug-in for,
    # and each parameter's value once more as its own.
    grep -q '<chunk ' "$session" || fail "the session at $rate Hz saved no chunk"
    ardour_step reload reloaded
    # Without Ardour's own copies of the values, the chunk alone brings the
    # parameters back.
    sed -i '/<Controllable name="[^"]*"[^>]* parameter="[0-9]*"\/>/d' "$session"
    ! grep -q ' parameter="18"' "$session" || fail "Ardour's copy of the parameters stayed in the session"
    ardour_step reload chunk
    sox -t raw -r "$rate" -c 2 -e floating-point -b 32 -L "$run/burst.raw" "$run/burst.wav"
    "$vst_render" "$korvelin_so" -q -i "$run/burst.wav" -o "$run/vst.wav" --bits float --tail 0 \
      "${render_params[@]}" || fail "vst-render at $rate Hz"
    # Ardour runs the plug-in in real time while it sets the session up, so
    # its LFOs stand elsewhere when the export begins: the renders agree in
    # level and pitch, not sample for sample.
    rings_as "Ardour at $rate Hz" "$run"/first/*.wav "$run/vst.wav"
    rings_as "Ardour at $rate Hz, reopened" "$run"/reloaded/*.wav "$run/vst.wav"
    rings_as "Ardour at $rate Hz, reopened from the chunk alone" "$run"/chunk/*.wav "$run/vst.wav"
  done
  ;;

ardour-vst3)
  korvelin_vst3="$4"
  need ardour7-lua
  [ -d "$korvelin_vst3" ] || skip "no bundle at $korvelin_vst3"
  scanner=/usr/lib/ardour7/ardour-vst3-scanner
  [ -x "$scanner" ] || skip "$scanner is missing (the ardour package installs it)"
  # Korvelin alone on the VST 3 path (Ardour takes VST3_PATH on its first run,
  # with a configuration of the test's own), no VST 2 or LV2 plug-ins, and a
  # cache of the test's own.
  export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" LXVST_PATH="$work/vst" LV2_PATH="$work/lv2"
  export VST3_PATH="$work/vst3" HOME="$work/home"
  mkdir -p "$XDG_CONFIG_HOME/ardour7/scripts" "$XDG_CONFIG_HOME/ardour7/export" "$LXVST_PATH" "$LV2_PATH" \
    "$VST3_PATH" "$HOME"
  cp "$lv2_ardour/korvelin_test_burst.lua" "$XDG_CONFIG_HOME/ardour7/scripts/"
  cp "$lv2_ardour/ardour_float.preset" "$XDG_CONFIG_HOME/ardour7/export/"
  cp -r "$korvelin_vst3" "$VST3_PATH/Korvelin.vst3"
  # The cache counts only when newer than the binary, to the second, and only for
  # the absolute path Ardour itself uses.
  touch -d "@$(($(date +%s) - 60))" "$VST3_PATH/Korvelin.vst3/Contents/x86_64-linux/Korvelin.so"
  LD_LIBRARY_PATH=/usr/lib/ardour7 "$scanner" -f "$VST3_PATH/Korvelin.vst3" >"$work/scan.log" 2>&1 ||
    fail "Ardour's VST 3 scanner rejects Korvelin.vst3: $(cat "$work/scan.log")"
  ls "$XDG_CACHE_HOME"/ardour7/vst/*.v3i >/dev/null 2>&1 || fail "the VST 3 scanner wrote no cache: $(cat "$work/scan.log")"
  # Feedback level, feedback cutoff, volume and mix away from their defaults, by
  # the VST 3 list's order (and their values are the plain ones).
  params="0=0.55,2=0.4,8=0.9,9=0.8"
  render_params=(--param "Feedback level=0.55" --param "Feedback cutoff=0.4" --param "Volume=0.9"
    --param "Mix=0.8")
  for rate in 44100 48000; do
    run="$work/$rate"
    ardour_step() {
      local try status
      for try in 1 2 3; do
        rm -rf "$run/$2" && mkdir -p "$run/$2"
        [ "$1" = create ] && rm -rf "$run/session"
        status=0
        KORVELIN_STEP=$1 KORVELIN_FORMAT=vst3 KORVELIN_LABEL=$2 KORVELIN_RATE=$rate KORVELIN_WORK="$run" \
          KORVELIN_PARAMS="$params" KORVELIN_BURST_SCRIPT="$lv2_ardour/korvelin_test_burst.lua" \
          timeout 100 ardour7-lua "$lv2_ardour/ardour_session.lua" >"$run/$2.log" 2>&1 || status=$?
        # As the LV2 and VST 2 checks: a step in which Ardour 7.3 aborts in glibc's
        # heap check tearing down a finished export runs again, up to three times. The same teardown
        # (ExportGraphBuilder::reset, in Ardour's own code) also ends in a segmentation
        # fault inside free() now and then, with no line of its own; every step
        # exports, so any step may meet it.
        [ "$try" -lt 3 ] &&
          { { [ "$status" -eq 134 ] &&
            grep -qE 'munmap_chunk|double free or corruption|free\(\): invalid|malloc\(\)|corrupted' "$run/$2.log"; } ||
            [ "$status" -eq 139 ]; } || break
        echo "Ardour crashed tearing down its export in the $2 step at $rate Hz; once more"
      done
      [ "$status" -eq 0 ] || fail "Ardour ($2) at $rate Hz: $(grep -v 'encoder is not available' "$run/$2.log")"
    }
    session="$run/session/korvelin.ardour"
    ardour_step create first
    # Ardour keeps a VST 3 plug-in's state as the component's state in its chunk,
    # and each parameter's value once more as a port of its own.
    grep -q 'type="vst3"' "$session" || fail "the session at $rate Hz holds no VST 3 plug-in"
    grep -q '<chunk>' "$session" || fail "the session at $rate Hz saved no chunk"
    ardour_step reload reloaded
    # Without Ardour's own copies of the values, the chunk alone brings them back.
    sed -i '/<Port id="[0-9]*" value="[^"]*"\/>/d' "$session"
    ! grep -q '<Port id="18"' "$session" || fail "Ardour's copy of the parameters stayed in the session"
    ardour_step reload chunk
    sox -t raw -r "$rate" -c 2 -e floating-point -b 32 -L "$run/burst.raw" "$run/burst.wav"
    "$vst_render" "$korvelin_vst3" -q -i "$run/burst.wav" -o "$run/vst3.wav" --bits float --tail 0 \
      "${render_params[@]}" || fail "vst-render at $rate Hz"
    rings_as "Ardour (VST 3) at $rate Hz" "$run"/first/*.wav "$run/vst3.wav"
    rings_as "Ardour (VST 3) at $rate Hz, reopened" "$run"/reloaded/*.wav "$run/vst3.wav"
    rings_as "Ardour (VST 3) at $rate Hz, reopened from the chunk alone" "$run"/chunk/*.wav "$run/vst3.wav"
  done
  ;;

lmms)
  korvelin_dll="$4"
  need lmms
  need wine
  need xvfb-run
  [ -x /usr/lib/i386-linux-gnu/lmms/RemoteVstPlugin ] ||
    skip "LMMS's VST server is not installed (lmms-vst-server:i386; tools/setup.sh installs it)"
  # LMMS keeps its settings and folders in a home of the test's own.
  export HOME="$work/home"
  mkdir -p "$HOME"
  cp "$korvelin_dll" "$work/Korvelin.dll"
  # Wine's side of the VST server needs a display: the one the tests run on,
  # else a virtual one of its own.
  display=()
  [ -n "${DISPLAY:-}" ] || display=(xvfb-run -a)
  for rate in 44100 48000; do
    run="$work/$rate"
    mkdir -p "$run"
    # A 50 ms burst at 0.25 s (the same noise every run) on a sample track of
    # LMMS's, Korvelin on that track's effect chain, fully wet. LMMS renders
    # offline, at the rate it is given and without oversampling.
    sox -R -n -r "$rate" -c 2 -e floating-point -b 32 "$run/burst.wav" synth 0.05 whitenoise vol 0.5 pad 0.25 1.7
    sed -e "s|@DLL@|$work/Korvelin.dll|g" -e "s|@BURST@|$run/burst.wav|g" "$here/lmms/korvelin_burst.mmp" \
      >"$run/project.mmp"
    timeout 120 "${display[@]}" lmms --allowroot render "$run/project.mmp" -o "$run/lmms.wav" -f wav -a \
      -s "$rate" -x 1 -i linear </dev/null >"$run/lmms.log" 2>&1 ||
      fail "LMMS did not render at $rate Hz: $(grep -v ELFCLASS "$run/lmms.log")"
    grep -q 'unique ID: QZRB' "$run/lmms.log" ||
      fail "LMMS did not load Korvelin: $(grep -v ELFCLASS "$run/lmms.log")"
    "$vst_render" "$korvelin_so" -q -i "$run/burst.wav" -o "$run/vst.wav" --bits float --tail 0 ||
      fail "vst-render at $rate Hz"
    rings_as "LMMS with the 32-bit DLL under Wine at $rate Hz" "$run/lmms.wav" "$run/vst.wav"
  done
  ;;

*)
  fail "unknown check $check"
  ;;
esac

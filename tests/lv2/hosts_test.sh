#!/usr/bin/env bash
# The LV2 bundle against the tools and hosts Debian packages. One check per
# call; exit 77 (a skip, with a message) where the check's program is missing.
#
#   hosts_test.sh CHECK LV2_FOLDER VST_RENDER KORVELIN_SO WAV_EQUAL
#
# CHECK is turtle, lv2info, schema, lv2file, factory, jalv or ardour. LV2_FOLDER holds Korvelin.lv2.
set -euo pipefail

check="$1"
lv2_folder="$2"
vst_render="$3"
korvelin_so="$4"
wav_equal="$5"
bundle="$lv2_folder/Korvelin.lv2"
uri="urn:korvelin:comb-resonator"
ports=17

work=$(mktemp -d /tmp/korvelin-lv2-hosts.XXXXXX)
cleanup() {
  if [ -n "${jack_pid:-}" ]; then kill "$jack_pid" 2>/dev/null || true; wait "$jack_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

need() {
  if ! command -v "$1" >/dev/null 2>&1; then
    echo "SKIP: $1 is not installed (tools/setup.sh installs it)"
    exit 77
  fi
}

fail() { echo "FAIL: $*"; exit 1; }

# Only our bundle on the plug-in path, so nothing else's warnings count.
export LV2_PATH="$lv2_folder"

# The factory bank and its maps: the sources', or an installed copy's.
factory=${KORVELIN_FACTORY_FOLDER:-$(cd "$(dirname "$0")/../../examples/presets" && pwd)}

case "$check" in
factory)
  need lv2file
  need sox
  # The factory bank's LV2 presets against its bank file, program by program:
  # lv2file chooses the preset by its label; vst-render loads the bank and runs
  # beside the maps the programs name. The presets bring their maps along,
  # which the plug-in writes to the user's cache, since lv2file gives no folder.
  # An installed factory bundle lies beside Korvelin.lv2; the sources' in lv2/.
  presets_bundle=$lv2_folder/korvelin-factory.lv2
  if [ -d "$presets_bundle" ]; then
    export LV2_PATH="$lv2_folder"
  else
    presets_bundle=$factory/lv2/korvelin-factory.lv2
    export LV2_PATH="$lv2_folder:$factory/lv2"
  fi
  export XDG_CACHE_HOME="$work/cache"
  sox -n -r 44100 -c 2 -e floating-point -b 32 "$work/burst.wav" synth 0.05 whitenoise vol 0.5 pad 0 0.5
  labels=$(sed -n 's/^\trdfs:label "\(.*\)" ;$/\1/p' "$presets_bundle/presets.ttl")
  [ "$(printf '%s\n' "$labels" | wc -l)" -eq 32 ] || fail "32 factory presets expected"
  program=0
  while IFS= read -r label; do
    lv2file -i "$work/burst.wav" -o "$work/lv2.wav" -b 512 --ignore-clipping -P "$label" "$uri" \
      >"$work/log" 2>&1 || fail "lv2file with \"$label\": $(cat "$work/log")"
    (cd "$factory" && "$vst_render" "$korvelin_so" -q -i "$work/burst.wav" -o "$work/vst.wav" \
      --bits float --block 512 --load-preset korvelin-factory.fxb --program "$program" --tail 0) \
      || fail "vst-render with program $program"
    "$wav_equal" "$work/lv2.wav" "$work/vst.wav" >/dev/null || fail "\"$label\" renders differ"
    program=$((program + 1))
  done <<<"$labels"
  # Each map the programs name came along with its preset.
  for map in "$factory"/*.tun; do
    ls "$work/cache/korvelin/tunings/"*"-$(basename "$map")" >/dev/null 2>&1 \
      || fail "no preset brought $(basename "$map")"
  done
  echo "the 32 factory presets render as the factory bank's programs, their maps brought along"
  ;;

turtle)
  need serdi
  for ttl in "$bundle"/*.ttl; do
    serdi -q -i turtle -o ntriples "$ttl" >/dev/null 2>"$work/errors" || fail "$ttl: $(cat "$work/errors")"
    [ ! -s "$work/errors" ] || fail "$ttl: $(cat "$work/errors")"
  done
  echo "every Turtle file of the bundle parses"
  ;;

lv2info)
  need lv2info
  lv2info "$uri" >"$work/info" 2>"$work/errors" || fail "lv2info failed: $(cat "$work/errors")"
  [ ! -s "$work/errors" ] || fail "lv2info complained: $(cat "$work/errors")"
  grep -q 'Name: *Korvelin Comb Resonator' "$work/info" || fail "no name"
  grep -q "Class: *http://lv2plug.in/ns/extensions/ui#X11UI" "$work/info" || fail "no X11 editor"
  grep -q 'Required Features: *http://lv2plug.in/ns/ext/urid#map' "$work/info" || fail "urid:map not required"
  grep -q 'http://lv2plug.in/ns/ext/state#interface' "$work/info" || fail "no state interface"
  listed=$(grep -c '^	Port [0-9]*:' "$work/info")
  [ "$listed" -eq "$ports" ] || fail "$listed ports listed, $ports expected"
  # The bundle has no presets of its own; beside it, the factory bundle's 32, by name.
  listed_presets=$(awk '/^\tPresets:/ { on = 1; next } on && /^\t +[^ ]/ { sub(/^\t +/, ""); print; next } { on = 0 }' "$work/info" | LC_ALL=C sort)
  if [ -d "$lv2_folder/korvelin-factory.lv2" ]; then
    expected_presets=$(sed -n 's/^\trdfs:label "\(.*\)" ;$/\1/p' "$lv2_folder/korvelin-factory.lv2/presets.ttl" | LC_ALL=C sort)
    [ "$(wc -l <<<"$expected_presets")" -eq 32 ] || fail "the factory bundle holds no 32 presets"
  else
    expected_presets=""
  fi
  [ "$listed_presets" = "$expected_presets" ] ||
    fail "the presets listed are not the factory programs: $(diff <(echo "$expected_presets") <(echo "$listed_presets") | head -5)"
  presets=$(grep -c . <<<"$listed_presets" || true)
  echo "lv2info lists $listed ports, the editor and $presets presets without a warning"
  ;;

schema)
  need sord_validate
  need lv2info
  # The description against the schemas Debian ships with lv2-dev.
  schemas=()
  for spec in schemas core event atom buf-size midi options presets resize-port state ui urid units instance-access; do
    for ttl in /usr/lib/lv2/$spec.lv2/*.ttl; do [ -f "$ttl" ] && schemas+=("$ttl"); done
  done
  [ ${#schemas[@]} -gt 0 ] || { echo "SKIP: the LV2 schemas are not installed (lv2-dev)"; exit 77; }
  sord_validate "${schemas[@]}" "$bundle"/*.ttl >"$work/validation" 2>&1 \
    || fail "the schemas find fault: $(head -20 "$work/validation")"
  if grep -Ei '^(error|warning)' "$work/validation" >"$work/problems"; then
    fail "the schemas find fault: $(head -20 "$work/problems")"
  fi
  # Ports dense and in order, each control's default inside its range.
  lv2info "$uri" >"$work/info" 2>/dev/null
  awk -v ports="$ports" '
    /^\tPort [0-9]+:/ { sub(":", "", $2); if ($2 != next_index) { print "port " $2 " where " next_index " was due"; bad = 1 } next_index++ }
    /Minimum:/ { min = $2 } /Maximum:/ { max = $2 }
    /Default:/ { if ($2 < min || $2 > max) { print "default " $2 " outside " min " to " max; bad = 1 } defaults++ }
    END { if (next_index != ports) { print next_index " ports"; bad = 1 } if (defaults != ports - 6) { print defaults " defaults"; bad = 1 } exit bad }
  ' next_index=0 "$work/info" || fail "the ports break the rules"
  echo "the description meets the schemas; $ports ports dense and in order, defaults in range"
  ;;

lv2file)
  need lv2file
  need sox
  # An input burst, then the ring: lv2file against vst-render, knob by knob.
  for rate in 44100 48000; do
    sox -n -r "$rate" -c 2 -e floating-point -b 32 "$work/burst-$rate.wav" \
      synth 0.05 whitenoise vol 0.5 pad 0 0.5
    lv2file -i "$work/burst-$rate.wav" -o "$work/lv2-$rate.wav" -b 512 --ignore-clipping \
      -p feedback_level:0.55 -p feedback_cutoff:0.4 -p mix:0.8 -p volume:0.9 "$uri" >"$work/log" 2>&1 \
      || fail "lv2file at $rate Hz: $(cat "$work/log")"
    "$vst_render" "$korvelin_so" -q -i "$work/burst-$rate.wav" -o "$work/vst-$rate.wav" \
      --bits float --block 512 --tail 0 \
      --param 18=0.55 --param 21=0.4 --param 28=0.8 --param 27=0.9 || fail "vst-render at $rate Hz"
    "$wav_equal" "$work/lv2-$rate.wav" "$work/vst-$rate.wav" || fail "renders differ at $rate Hz"
  done
  ;;

jalv)
  need jalv
  need jackd
  server="korvelin-test-$$"
  export JACK_DEFAULT_SERVER="$server"
  jackd --no-realtime -n "$server" -d dummy -r 48000 -p 256 >"$work/jack.log" 2>&1 &
  jack_pid=$!
  for _ in $(seq 1 50); do
    grep -qi 'dummy\|engine' "$work/jack.log" 2>/dev/null && break
    sleep 0.1
  done
  sleep 0.5
  kill -0 "$jack_pid" 2>/dev/null || fail "jackd did not start: $(cat "$work/jack.log")"
  # jalv runs the plug-in until it is stopped; it must load it and process without error.
  (sleep 3; echo "controls") | timeout 10 jalv -n korvelin-jalv -c feedback_level=0.4 "$uri" \
    >"$work/jalv.log" 2>&1 &
  jalv_pid=$!
  sleep 4
  kill -INT "$jalv_pid" 2>/dev/null || true
  wait "$jalv_pid" 2>/dev/null || true
  grep -qi 'error\|fail\|unable' "$work/jalv.log" && fail "jalv: $(cat "$work/jalv.log")"
  grep -q 'feedback_level' "$work/jalv.log" || fail "jalv showed no controls: $(cat "$work/jalv.log")"
  grep -q 'Block length: *256' "$work/jalv.log" || fail "jalv did not run on the server: $(cat "$work/jalv.log")"
  echo "jalv ran the plug-in on JACK's dummy backend"
  ;;

ardour)
  need ardour7-lua
  need sox
  here=$(cd "$(dirname "$0")" && pwd)
  # A configuration of the test's own: Ardour finds the burst processor and the
  # export preset there, and leaves the user's configuration alone.
  export XDG_CONFIG_HOME="$work/config"
  mkdir -p "$XDG_CONFIG_HOME/ardour7/scripts" "$XDG_CONFIG_HOME/ardour7/export"
  cp "$here/ardour/korvelin_test_burst.lua" "$XDG_CONFIG_HOME/ardour7/scripts/"
  cp "$here/ardour/ardour_float.preset" "$XDG_CONFIG_HOME/ardour7/export/"
  # RMS of the ring from 0.35 s to 0.75 s; its strongest frequency from 0.35 s on.
  ring_level() { sox "$1" -n trim 0.35 0.4 stat 2>&1 | awk '/RMS +amplitude/ { print $3 }'; }
  ring_peak() {
    sox "$1" -n remix - trim 0.35 0.05 stat -freq 2>&1 |
      awk 'NF == 2 && $1 + 0 > 20 && $1 + 0 < 5000 && $2 + 0 > best { best = $2 + 0; f = $1 } END { print f }'
  }
  # Whether A is within the share TOLERANCE of B.
  within() { awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(b > 0 && d <= t * b) }'; }
  for rate in 44100 48000; do
    run="$work/$rate"
    mkdir -p "$run/first" "$run/reloaded"
    for step in create reload; do
      # Now and then Ardour 7.3 aborts in glibc's heap check, or ends in a
      # segmentation fault inside free(), while it tears down a finished export
      # on its process thread (ExportGraphBuilder::reset: the backtrace is
      # Ardour's own, and every step exports). Such a step, and only such, runs
      # again from a clean folder, up to three times (on two loaded cores two
      # such crashes in a row were seen).
      for try in 1 2 3; do
        status=0
        KORVELIN_STEP=$step KORVELIN_RATE=$rate KORVELIN_WORK="$run" \
          KORVELIN_BURST_SCRIPT="$here/ardour/korvelin_test_burst.lua" \
          timeout 100 ardour7-lua "$here/ardour/ardour_session.lua" >"$run/$step.log" 2>&1 || status=$?
        [ "$try" -lt 3 ] &&
          { { [ "$status" -eq 134 ] &&
            grep -qE 'munmap_chunk|double free or corruption|free\(\): invalid|malloc\(\)|corrupted' "$run/$step.log"; } ||
            [ "$status" -eq 139 ]; } || break
        echo "Ardour crashed tearing down its export in the $step step at $rate Hz; once more"
        if [ "$step" = create ]; then
          rm -rf "$run/session" "$run/first" && mkdir -p "$run/first"
        else
          rm -rf "$run/reloaded" && mkdir -p "$run/reloaded"
        fi
      done
      [ "$status" -eq 0 ] || fail "Ardour ($step) at $rate Hz: $(grep -v 'encoder is not available' "$run/$step.log")"
    done
    first=$(ls "$run"/first/*.wav)
    reloaded=$(ls "$run"/reloaded/*.wav)
    sox -t raw -r "$rate" -c 2 -e floating-point -b 32 -L "$run/burst.raw" "$run/burst.wav"
    "$vst_render" "$korvelin_so" -q -i "$run/burst.wav" -o "$run/vst.wav" --bits float \
      --tail 0 || fail "vst-render at $rate Hz"
    # Ardour runs the plug-in in real time while it sets the session up, so
    # its LFOs stand elsewhere when the export begins: the renders agree in
    # level and pitch, not sample for sample.
    ring_ardour=$(ring_level "$first")
    ring_vst=$(ring_level "$run/vst.wav")
    ring_reloaded=$(ring_level "$reloaded")
    # The resonators ring on after the 50 ms burst (from 0.25 s to 0.3 s).
    awk -v r="$ring_ardour" 'BEGIN { exit !(r > 0.001) }' \
      || fail "no ring after the burst at $rate Hz (RMS $ring_ardour)"
    within "$ring_ardour" "$ring_vst" 0.12 || fail "ring at $rate Hz: RMS $ring_ardour, vst-render's $ring_vst"
    # In tune at the session's rate: the ring's strongest frequency is
    # vst-render's with the plug-in at that rate.
    pitch_ardour=$(ring_peak "$first")
    pitch_vst=$(ring_peak "$run/vst.wav")
    within "$pitch_ardour" "$pitch_vst" 0.01 || fail "pitch at $rate Hz: $pitch_ardour Hz, vst-render's $pitch_vst Hz"
    # A session saved and loaded again renders the same ring.
    within "$ring_reloaded" "$ring_ardour" 0.12 || fail "reloaded at $rate Hz: RMS $ring_reloaded against $ring_ardour"
    within "$(ring_peak "$reloaded")" "$pitch_ardour" 0.01 || fail "the reloaded session rings at another pitch"
    echo "Ardour at $rate Hz: rings (RMS $ring_ardour, vst-render's $ring_vst) at $pitch_ardour Hz" \
      "(vst-render's $pitch_vst Hz); the reloaded session the same"
  done
  ;;

*)
  fail "unknown check $check"
  ;;
esac

#!/usr/bin/env bash
# The checking builds, run by the test command: address and undefined-behaviour
# checks over the whole suite, thread and realtime checks over the concurrency
# tests, a short run of every fuzz target, and the instruction count of silence
# after a burst against noise. The long runs are in tools/soak.sh.
#
#   tools/reliability.sh              everything above
#   tools/reliability.sh cost BLOCKS  only the instruction count, over BLOCKS blocks
set -euo pipefail
cd "$(dirname "$0")/.."

# Silence after a burst may cost at most 1.2 times the instructions of noise.
instruction_ratio() {
  local blocks="$1"
  cmake --preset soak >/dev/null
  cmake --build --preset soak --target reliability_cost
  local probe=build/soak/tests/reliability/reliability_cost
  local out=build/soak/callgrind
  mkdir -p "$out"
  local failed=0
  for program in default all; do
    local counts=()
    for signal in noise silence; do
      valgrind --tool=callgrind --callgrind-out-file="$out/$program.$signal" \
        --collect-atstart=no --toggle-collect=korvelinMeasuredBlocks \
        "$probe" "$signal" "$blocks" "$program" >/dev/null 2>"$out/$program.$signal.log"
      counts+=("$(awk '/^summary:/ {print $2}' "$out/$program.$signal")")
    done
    if ! awk -v n="${counts[0]}" -v s="${counts[1]}" -v p="$program" -v b="$blocks" 'BEGIN {
        r = s / n
        printf "instructions, program %s, %d blocks of 512: noise %d, silence after a burst %d, ratio %.3f\n", p, b, n, s, r
        exit !(n > 0 && r <= 1.2) }'; then
      echo "reliability: silence costs more than 1.2 times noise" >&2
      failed=1
    fi
  done
  return "$failed"
}

if [ "${1:-}" = cost ]; then
  instruction_ratio "${2:-200}"
  exit
fi

for preset in asan tsan rtsan fuzz; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done
instruction_ratio 200

#!/usr/bin/env bash
# The long runs, with the figures for the reliability note: every fuzz target to
# ten million executions, the processing soak, the stress tests, 1000 lifecycle
# cycles and more, as many editor cycles in an X server (Xvfb), random states,
# and the instruction count of silence against noise. Takes about an hour on a
# machine with many cores, far longer on two.
#
#   tools/soak.sh [all|tests|fuzz] [EXECUTIONS_PER_TARGET [SOAK_FACTOR [FUZZ_JOBS]]]
#
# FUZZ_SECONDS, if set, ends every fuzzing process after that many seconds, so
# that the figures show what was reached when the executions take longer.
# SOAK_FACTOR multiplies the length of the soak, stress, state and lifecycle
# tests (1 is what the test command runs). FUZZ_JOBS fuzzing processes run at
# once for the reader and chunk targets, four times as many for the session
# target, whose every input builds and closes an instance; the executions of a
# target are split among its processes.
set -euo pipefail
cd "$(dirname "$0")/.."

part="${1:-all}"
executions="${2:-10000000}"
factor="${3:-20}"
jobs="${4:-3}"
mkdir -p build/soak
figures="build/soak/figures-$part.txt"
: >"$figures"
note() { echo "$*" | tee -a "$figures"; }
status=0

run_tests() {

# Processing soak, state, lifecycle and stress, optimised, then stress under the
# thread checker.
cmake --preset soak >/dev/null
cmake --build --preset soak --target reliability_tests reliability_cost Korvelin
start=$(date +%s)
KORVELIN_SOAK_FACTOR="$factor" build/soak/tests/reliability/reliability_tests \
  | tee build/soak/reliability.log | grep -E '^\[ +(OK|FAILED) +\]|^(soak|lifecycle|editor lifecycle|blocks|hand-overs)'
grep -q '^\[  PASSED  \]' build/soak/reliability.log
note "reliability tests at soak factor $factor: $(( $(date +%s) - start )) s"
note "$(grep '^soak:' build/soak/reliability.log)"
note "$(grep '^lifecycle:' build/soak/reliability.log)"
note "$(grep '^editor lifecycle:' build/soak/reliability.log)"
note "random states: $(( 1000 * factor )) get-set-get round trips, each also into a fresh instance"
note "stress, whole programs: $(grep '^hand-overs checked' build/soak/reliability.log)"
note "stress, everything at once: $(grep '^blocks:' build/soak/reliability.log)"

cmake --preset tsan >/dev/null
cmake --build --preset tsan
KORVELIN_SOAK_FACTOR="$factor" TSAN_OPTIONS=halt_on_error=1 \
  build/tsan/tests/reliability/reliability_tests --gtest_filter='Concurrency.*' \
  | tee build/soak/tsan.log | grep -E '^\[ +(OK|FAILED) +\]|^(blocks|hand-overs)'
grep -q '^\[  PASSED  \]' build/soak/tsan.log
note "thread checker, stress at factor $factor: $(grep -E '^(blocks|hand-overs)' build/soak/tsan.log | tr '\n' ';')"

# Leaks over the lifecycle cycles, under the leak checker of the address build.
cmake --preset asan >/dev/null
cmake --build --preset asan --target reliability_tests Korvelin
KORVELIN_SOAK_FACTOR="$factor" ASAN_OPTIONS=detect_leaks=1 \
  build/asan/tests/reliability/reliability_tests --gtest_filter='Lifecycle.*' \
  | tee build/soak/asan_lifecycle.log | grep -E '^\[ +(OK|FAILED) +\]|^(editor )?lifecycle'
grep -q '^\[  PASSED  \]' build/soak/asan_lifecycle.log
note "leak checker over $(grep '^lifecycle:' build/soak/asan_lifecycle.log | cut -d, -f1 | cut -d' ' -f2) lifecycle cycles: no leak"
note "leak checker over $(grep '^editor lifecycle:' build/soak/asan_lifecycle.log | cut -d' ' -f3) editor cycles: no leak; $(grep '^editor lifecycle:' build/soak/asan_lifecycle.log | cut -d';' -f3-)"

# Instruction counts.
tools/reliability.sh cost 2000 | grep '^instructions' | tee -a "$figures"
}

# Fuzzing: each target split over its processes until $executions in all.
run_fuzz() {
cmake --preset fuzz >/dev/null
local targets=(tun_reader_fuzz chunk_fuzz dispatcher_fuzz midi_file_fuzz clap_state_fuzz kbm_pair_fuzz
  lv2_state_fuzz)
cmake --build --preset fuzz --target "${targets[@]}"
local pids=()
for target in "${targets[@]}"; do
  local n="$jobs"
  # A CLAP state holds the whole bank: its inputs are as long as that.
  local max_len=8192
  [ "$target" = clap_state_fuzz ] && max_len=240000
  [ "$target" = dispatcher_fuzz ] && n=$(( jobs * 4 ))
  [ "$n" -gt 0 ] || n=1
  local per_job=$(( (executions + n - 1) / n ))
  local work="build/soak/fuzz/$target"
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/artifacts"
  echo "$n" >"$work/processes"
  (
    cd "$work"
    ASAN_OPTIONS=detect_leaks=1 "../../../fuzz/fuzz/$target" -jobs="$n" -workers="$n" \
      -runs="$per_job" ${FUZZ_SECONDS:+-max_total_time="$FUZZ_SECONDS"} -timeout=1 -max_len="$max_len" -artifact_prefix=artifacts/ -print_final_stats=1 \
      corpus "../../../../fuzz/corpus/$target" >driver.log 2>&1
  ) &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
for target in "${targets[@]}"; do
  local work="build/soak/fuzz/$target"
  local done_runs seconds crashes coverage
  done_runs=$(cat "$work"/fuzz-*.log 2>/dev/null | awk '/^stat::number_of_executed_units:/ {n += $2} END {print n + 0}')
  seconds=$(cat "$work"/fuzz-*.log 2>/dev/null | awk '/^Done [0-9]+ runs/ {if ($5 > s) s = $5} END {print s + 0}')
  crashes=$(find "$work/artifacts" -type f | wc -l)
  # The most edges any one process had covered.
  coverage=$(cat "$work"/fuzz-*.log 2>/dev/null | grep -o 'cov: [0-9]*' | awk '{if ($2 > c) c = $2} END {print c + 0}')
  note "fuzz $target: $done_runs executions in $(cat "$work/processes") processes, longest $seconds s, coverage $coverage edges, corpus $(ls "$work/corpus" | wc -l) inputs, $crashes crash/timeout/leak artifacts"
  [ "$crashes" -eq 0 ] || status=1
  [ "$done_runs" -ge "$executions" ] || status=1
done
}

case "$part" in
  all) run_tests; run_fuzz ;;
  tests) run_tests ;;
  fuzz) run_fuzz ;;
  *) echo "usage: $0 [all|tests|fuzz] [EXECUTIONS_PER_TARGET [SOAK_FACTOR [FUZZ_JOBS]]]" >&2; exit 2 ;;
esac
echo "figures: $figures"
exit "$status"

#!/usr/bin/env bash
# Runs the test command as CI does, from fresh clones of a commit, each pinned to
# two cores of its own, several at once, and prints each run's time and result:
#   tools/two_core_runs.sh [RUNS [COMMIT]]   (default: 5 runs of HEAD)
# Run k takes cores 2k and 2k+1 and starts a minute after run k-1, so that the
# runs' virtual displays and Wine set-ups do not start in the same second. The
# clones and their logs stay in a temporary folder, named at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
commit=$(git rev-parse "${2:-HEAD}")
cores=$(nproc)
if [ $((2 * runs)) -gt "$cores" ]; then
  echo "two_core_runs: $runs runs need $((2 * runs)) cores, this machine has $cores" >&2
  exit 2
fi
# Each run builds every configuration of the test command: about 12 GB.
free_kib=$(df -Pk /tmp | awk 'NR == 2 {print $4}')
if [ "$free_kib" -lt $((13 * 1024 * 1024 * runs)) ]; then
  echo "two_core_runs: $runs runs need about $((13 * runs)) GB in /tmp, $((free_kib / 1024 / 1024)) GB are free" >&2
  exit 2
fi
work=$(mktemp -d /tmp/korvelin-two-cores.XXXXXX)
origin=$PWD
for k in $(seq 0 $((runs - 1))); do
  git clone -q "$origin" "$work/run$k"
  git -C "$work/run$k" checkout -q "$commit"
  [ -d "$origin/../shared" ] && [ ! -e "$work/shared" ] && cp -r "$origin/../shared" "$work/shared"
done
for k in $(seq 0 $((runs - 1))); do
  (
    sleep $((60 * k))
    start=$(date +%s)
    status=0
    (cd "$work/run$k" && CI=true taskset -c "$((2 * k)),$((2 * k + 1))" bash .ci/run) \
      >"$work/run$k.log" 2>&1 </dev/null || status=$?
    echo "run $k (cores $((2 * k)),$((2 * k + 1))): exit $status after $(( $(date +%s) - start )) s" \
      >"$work/run$k.result"
  ) &
done
wait
cat "$work"/run*.result
echo "two_core_runs: logs in $work"
! grep -qv 'exit 0 ' "$work"/run*.result

#!/usr/bin/env bash
# The folder tree's "expand all" of 10,100 folders beside `find -type d` over
# the same tree (Release build): both wall times and their ratio.
#   QUORL_BENCH_DIR  where the tree goes (default /tmp/quorl_bench)
set -euo pipefail
cd "$(dirname "$0")/../../.."
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
root=${QUORL_BENCH_DIR:-/tmp/quorl_bench}
export QUORL_BENCH_DIR=$root
bin=build-bench
cmake -S . -B "$bin" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORL_TESTS=OFF -DQUORL_BENCH=ON >/dev/null
cmake --build "$bin" -j "${JOBS:-3}" --target fm_browser_bench >/dev/null
ours=$("$bin/fm_browser_bench" --benchmark_filter=BM_FolderTreeExpandAll10k \
  --benchmark_format=csv 2>/dev/null | awk -F, '/BM_FolderTreeExpandAll10k/ { print $3 }')
best=""
for i in 1 2 3 4 5 6 7; do
  start=$(date +%s%N)
  find "$root/tree10k" -type d >/dev/null
  t=$(( ($(date +%s%N) - start) / 1000 ))
  if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
done
awk -v o="$ours" -v f="$best" 'BEGIN {
  printf "expand all (10,100 folders): %.1f ms; find -type d: %.1f ms; ratio %.2f\n", o, f / 1000, o / (f / 1000)
  printf "goal: <= 500 ms and <= 5x find: %s\n", (o <= 500 && o <= 5 * f / 1000) ? "met" : "NOT met" }'

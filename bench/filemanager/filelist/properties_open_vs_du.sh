#!/usr/bin/env bash
# The Properties of a 100,000-file tree left open for a while (Release
# build), beside du -sb walking the same tree back to back at the same
# spacing (a rest of max(1 s, 4 x the last walk) after each walk) for the
# same time. Both are timed as whole processes by quorl_bench_time, pinned
# to one core; the judged figure is our processor share, CPU time over wall
# time. Goal: at most 25 % of a core.
#   QUORL_BENCH_DIR    where the tree goes (default /tmp/quorl_bench)
#   QUORL_OPEN_SECONDS how long the Properties stay open (default 20)
#   QUORL_BENCH_CORES  the cores both sides run on (default 1)
set -euo pipefail
cd "$(dirname "$0")/../../.."
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
root=${QUORL_BENCH_DIR:-/tmp/quorl_bench}
seconds=${QUORL_OPEN_SECONDS:-20}
cores=${QUORL_BENCH_CORES:-1}
tree=$root/tree100k
bin=build-bench
cmake -S . -B "$bin" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORL_TESTS=OFF -DQUORL_BENCH=ON >/dev/null
cmake --build "$bin" -j "${JOBS:-3}" --target quorl_bench_props quorl_bench_time >/dev/null

# 100 folders of 1,000 small files.
if [ "$(find "$tree" -type f 2>/dev/null | wc -l)" != 100000 ]; then
  rm -rf "$tree"
  mkdir -p "$tree"
  for d in $(seq -w 0 99); do
    mkdir -p "$tree/d$d"
    (cd "$tree/d$d" && seq -f "f%04g.txt" 0 999 | xargs -n 500 touch)
  done
fi

# du at the Properties' spacing, for the same time.
peer=$(mktemp)
trap 'rm -f "$peer"' EXIT
cat >"$peer" <<'PEER'
end=$(( $(date +%s%N) + $2 * 1000000000 ))
while [ "$(date +%s%N)" -lt "$end" ]; do
  start=$(date +%s%N)
  du -sb "$1" >/dev/null
  walk=$(( $(date +%s%N) - start ))
  rest=$(( walk * 4 > 1000000000 ? walk * 4 : 1000000000 ))
  now=$(date +%s%N)
  [ $(( now + rest )) -gt "$end" ] && rest=$(( end - now ))
  [ "$rest" -gt 0 ] && sleep "$(awk -v n="$rest" 'BEGIN { printf "%.3f", n / 1e9 }')"
done
PEER

pin=(taskset -c "$cores")
du -sb "$tree" >/dev/null  # one warm-up walk: both sides meet a cached tree
read -r ours_wall ours_cpu ours_code < <("${pin[@]}" "$bin/quorl_bench_time" \
  "$bin/quorl_bench_props" "$tree" "$seconds")
read -r peer_wall peer_cpu peer_code < <("${pin[@]}" "$bin/quorl_bench_time" \
  bash "$peer" "$tree" "$seconds")
[ "$ours_code" = 0 ] && [ "$peer_code" = 0 ] || { echo "a side failed" >&2; exit 1; }
awk -v ow="$ours_wall" -v oc="$ours_cpu" -v pw="$peer_wall" -v pc="$peer_cpu" -v s="$seconds" 'BEGIN {
  printf "Properties of 100,000 files open %d s: cpu %.0f ms, wall %.0f ms, share %.1f %% of a core\n",
    s, oc / 1000, ow / 1000, 100 * oc / ow
  printf "du -sb at the same spacing:          cpu %.0f ms, wall %.0f ms, share %.1f %% of a core\n",
    pc / 1000, pw / 1000, 100 * pc / pw
  printf "cpu ratio %.2f; goal: <= 25 %% of a core: %s\n", oc / pc, (oc / ow <= 0.25) ? "met" : "NOT met" }'

#!/usr/bin/env bash
# Runs the file-system benchmarks and the standard tools on the same trees and
# prints our time over theirs (lower is better; the goal is at most 1.5).
#   listing a 100,000-entry folder   vs  find DIR -maxdepth 1 -printf '%s %T@ %y\n'
#   a folder-size walk               vs  du -sb
#   a search of 1,000,000 names      vs  the 200 ms budget
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR="$PWD"
root=${QUORL_BENCH_DIR:-/tmp/quorl_bench}
export QUORL_BENCH_DIR=$root
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORL_TESTS=OFF -DQUORL_BENCH=ON >/dev/null
cmake --build build-bench --target fm_ops_bench >/dev/null

json=$(mktemp)
trap 'rm -f "$json"' EXIT
build-bench/fm_ops_bench --benchmark_format=json --benchmark_min_time=1 >"$json"

ours() {  # mean real time in ms of a named benchmark
  awk -v name="$1" '
    $0 ~ "\"name\": \"" name "\"" { found = 1 }
    found && /"real_time"/ { gsub(/[^0-9.e+-]/, "", $2); print $2; exit }' "$json"
}

best_of() {  # fastest of 5 runs of a command, in ms
  local best=""
  for _ in 1 2 3 4 5; do
    local s e
    s=$(date +%s%N)
    "$@" >/dev/null
    e=$(date +%s%N)
    local ms=$(( (e - s) / 1000000 ))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  echo "$best"
}

list_ours=$(ours BM_ListFolder100k)
list_find=$(best_of find "$root/flat" -maxdepth 1 -printf '%s %T@ %y\n')
size_ours=$(ours BM_FolderSizeTree)
size_du=$(best_of du -sb "$root/tree")
search_ours=$(ours BM_IndexSearch1M)
wild_ours=$(ours BM_IndexWildcard1M)

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b <= 0) b = 1; printf "%.2f", a / b }'; }
printf '%-34s %10s %10s %7s\n' "benchmark" "ours ms" "tool ms" "ratio"
printf '%-34s %10.1f %10d %7s\n' "listing 100,000 entries (find)" "$list_ours" "$list_find" "$(ratio "$list_ours" "$list_find")"
printf '%-34s %10.1f %10d %7s\n' "folder size walk (du -sb)" "$size_ours" "$size_du" "$(ratio "$size_ours" "$size_du")"
printf '%-34s %10.1f %10d %7s\n' "search 1,000,000 names (budget)" "$search_ours" 200 "$(ratio "$search_ours" 200)"
printf '%-34s %10.1f %10d %7s\n' "wildcard 1,000,000 names (budget)" "$wild_ours" 200 "$(ratio "$wild_ours" 200)"

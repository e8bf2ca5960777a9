#!/usr/bin/env bash
# Lists a trash of 10,000 items with trash-list and with Quorl's recycle bin,
# and builds the recycle bin's menu (its count and size) over it, on the same
# folder, and prints the ratios. Needs trash-cli and `make bench` (or
# build-bench/fm_ops_bench and build-bench/fm_filelist_bench).
set -euo pipefail
cd "$(dirname "$0")/.."
bench=${QUORL_BENCH_BINARY:-build-bench/fm_ops_bench}
menu_bench=${QUORL_MENU_BENCH_BINARY:-build-bench/fm_filelist_bench}
[ -x "$bench" ] || { echo "build the benchmarks first: make bench"; exit 2; }
command -v trash-list >/dev/null || { echo "trash-list is missing (package trash-cli)"; exit 2; }

data=$(mktemp -d /tmp/quorl-trash-list-XXXXXX)
trap 'rm -rf "$data"' EXIT
mkdir -p "$data/Trash/files" "$data/Trash/info"
for i in $(seq 0 9999); do
  name="item $i.txt"
  if (( i % 10 == 0 )); then mkdir "$data/Trash/files/$name"; echo x > "$data/Trash/files/$name/inner"
  else echo "content $i" > "$data/Trash/files/$name"; fi
  printf '[Trash Info]\nPath=/home/user/Documents/item%%20%d.txt\nDeletionDate=2026-01-02T03:04:05\n' "$i" \
    > "$data/Trash/info/$name.trashinfo"
done

best_ms() {  # best of three runs of a command, in milliseconds
  local best=
  for _ in 1 2 3; do
    local start end
    start=$(date +%s%N); "$@" >/dev/null; end=$(date +%s%N)
    local ms=$(( (end - start) / 1000000 ))
    if [ -z "$best" ] || (( ms < best )); then best=$ms; fi
  done
  echo "$best"
}

lines=$(XDG_DATA_HOME="$data" trash-list | grep -c "$data\|/home/user/Documents" || true)
echo "trash-list sees $lines items"
ref=$(XDG_DATA_HOME="$data" best_ms trash-list)
ours=$(QUORL_TRASH_BENCH_DATA="$data" "$bench" --benchmark_filter=BM_ListRecycleBin \
  --benchmark_format=csv 2>/dev/null | awk -F, '/BM_ListRecycleBin/ {printf "%d", $3 + 0.5}')
echo "trash-list: ${ref} ms   Quorl: ${ours} ms   ratio trash-list/Quorl: $(awk -v a="$ref" -v b="$ours" 'BEGIN { if (b < 1) b = 1; printf "%.1f", a / b }')"
if [ -x "$menu_bench" ]; then
  # CPU time (user + system) of one trash-list run, the best of three.
  ref_cpu=$(for _ in 1 2 3; do
    { TIMEFORMAT='%U %S'; time XDG_DATA_HOME="$data" trash-list >/dev/null 2>&1; } 2>&1
  done | awk '{ ms = ($1 + $2) * 1000; if (!best || ms < best) best = ms } END { printf "%d", best }')
  # CPU time of one menu, median of five runs: after a menu (records seen
  # unchanged are not read again), after a listing of the bin, and the first
  # menu of a process (every record read).
  QUORL_TRASH_BENCH_DATA="$data" "$menu_bench" --benchmark_filter='BM_TrashMenu' \
    --benchmark_repetitions=5 --benchmark_report_aggregates_only=true --benchmark_format=csv \
    2>/dev/null | awk -F, -v ref="$ref_cpu" '
      /_median"?,/ {
        name = $1; gsub(/"/, "", name); sub(/_median$/, "", name)
        if (ref < 1) ref = 1
        printf "%-26s %6.1f ms CPU   trash-list: %d ms CPU   ratio menu/trash-list: %.3f\n", name, $4, ref, $4 / ref
      }'
fi

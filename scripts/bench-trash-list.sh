#!/usr/bin/env bash
# Lists a trash of 10,000 items with trash-list and with Quorl's recycle bin,
# on the same folder, and prints the ratio. Needs trash-cli and `make bench`
# (or build-bench/fm_ops_bench).
set -euo pipefail
cd "$(dirname "$0")/.."
bench=${QUORL_BENCH_BINARY:-build-bench/fm_ops_bench}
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

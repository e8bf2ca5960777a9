#!/usr/bin/env bash
# Copies the same large file with the file-operation manager and with `cp`
# and prints our time over cp's (the goal is at most 1.2). Also prints the
# time of moving a 10,000-file folder within one device (one rename).
#   QUORL_BENCH_DIR         where the files go (default /tmp/quorl_copy_bench)
#   QUORL_COPY_BENCH_BYTES  size of the file (default 1 GiB)
set -euo pipefail
cd "$(dirname "$0")/../../.."
export CCACHE_BASEDIR="$PWD"
root=${QUORL_BENCH_DIR:-/tmp/quorl_copy_bench}
export QUORL_BENCH_DIR=$root
mkdir -p "$root"
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORL_TESTS=OFF -DQUORL_BENCH=ON >/dev/null
cmake --build build-bench --target fm_ops_bench >/dev/null

json=$(mktemp)
trap 'rm -f "$json"' EXIT
build-bench/fm_ops_bench --benchmark_filter='BM_CopyLargeFile|BM_MoveFolderOf10000Files' \
  --benchmark_format=json >"$json"

ours() {  # real time of a named benchmark, in its unit
  awk -v name="$1" '
    $0 ~ "\"name\": \"" name { found = 1 }
    found && /"real_time"/ { gsub(/[^0-9.e+-]/, "", $2); print $2; exit }' "$json"
}

best=""
for _ in 1 2 3; do
  rm -f "$root/cp_copy.bin"
  s=$(date +%s%N)
  cp "$root/big.bin" "$root/cp_copy.bin"
  e=$(date +%s%N)
  t=$(( (e - s) / 1000000 ))
  if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
done
rm -f "$root/cp_copy.bin"

copy=$(ours BM_CopyLargeFile)
move=$(ours BM_MoveFolderOf10000Files)
awk -v o="$copy" -v c="$best" 'BEGIN { printf "copy of big.bin: ours %.1f ms, cp %d ms, ratio %.2f (goal <= 1.2)\n", o, c, (c > 0 ? o / c : 0) }'
echo "move of a 10,000-file folder: ${move} us (one rename)"

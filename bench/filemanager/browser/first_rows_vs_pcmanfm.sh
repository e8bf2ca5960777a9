#!/usr/bin/env bash
# A folder of 100,000 files shown by the program and by pcmanfm, whole
# processes on one private Xvfb, run for run (A B B A ...) after one warm-up
# run of each: the time from the start to the last change of the screen
# (the rows and status drawn and nothing moving for QUORL_QUIET_MS, default
# 20 s; the program's first-visit reading of the files is over by then), the CPU the
# process used until then; for the program also its CPU at idle over
# IDLE seconds afterwards and the time from a `touch` of a new file in the
# folder to the screen showing it. Each run has a home, configuration,
# cache and runtime folder of its own (a first start, no folder cache).
#   bench/filemanager/browser/first_rows_vs_pcmanfm.sh
#   QUORL_BENCH_RUNS   pairs (default 3)
#   QUORL_BENCH_DIR    where the folder is made (default /tmp/quorl_bench)
#   QUORL_PROGRAM      the program to measure (default: a Release build)
#   QUORL_IDLE_SECONDS the idle period (default 30)
set -euo pipefail
cd "$(dirname "$0")/../../.."
runs=${QUORL_BENCH_RUNS:-3}
idle_seconds=${QUORL_IDLE_SECONDS:-30}
# pcmanfm shows its empty window first and the rows seconds later (it stays
# busy long after): the screen must stay the same longer than that gap.
quiet_ms=${QUORL_QUIET_MS:-20000}
root=${QUORL_BENCH_DIR:-/tmp/quorl_bench}
program=${QUORL_PROGRAM:-}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORL_TESTS=OFF \
  -DQUORL_BENCH=ON >/dev/null
targets=(quorl_bench_screen)
[ -z "$program" ] && targets+=(quorl)
cmake --build build-bench -j "${JOBS:-3}" --target "${targets[@]}" >/dev/null
program=${program:-build-bench/quorl}
screen=build-bench/quorl_bench_screen
command -v pcmanfm >/dev/null || { echo "pcmanfm is missing (scripts/install-deps.sh)"; exit 1; }

# The folder of the in-process benchmark: 100,000 files of ten kinds and
# 100 subfolders.
folder="$root/browser100000"
if [ ! -e "$folder/.done" ]; then
  mkdir -p "$folder"
  python3 - "$folder" <<'EOF'
import os, sys
d = sys.argv[1]
ext = ["txt", "png", "jpg", "mp3", "wav", "pdf", "dat", "cpp", "h", "md"]
for i in range(100000):
    with open(os.path.join(d, "item_%d.%s" % (i, ext[i % 10])), "w") as f:
        f.write("x" * (i % 200))
for i in range(100):
    os.makedirs(os.path.join(d, "sub_%d" % i), exist_ok=True)
open(os.path.join(d, ".done"), "w").close()
EOF
fi

work=$(mktemp -d /tmp/quorl_rows_bench.XXXXXX)
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -f "$folder"/aaa_touched_*
  rm -rf "$work"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
until [ -s "$work/display" ]; do sleep 0.01; done
export DISPLAY=":$(head -n1 "$work/display")"
hz=$(getconf CLK_TCK)

now_ns() { date +%s%N; }
cpu_ticks() { awk '{print $14 + $15 + $16 + $17}' "/proc/$1/stat"; }
ticks_ms() { awk -v t="$1" -v hz="$hz" 'BEGIN {printf "%.0f", t * 1000 / hz}'; }

# settle START_NS QUIET_MS: the time of the screen's last change once it
# stayed the same for the quiet period ("none" when it never changed).
settle() {
  "$screen" "$1" "$2" 180000 | awk '{print $1}'
}

# measure NAME RECORD COMMAND...: one run; with RECORD=1 appends
# "rows_ms cpu_ms [idle_pct touch_ms]" to the file of NAME.
run=0
measure() {
  local name=$1 record=$2; shift 2
  run=$((run + 1))
  local home="$work/home-$name-$run"
  mkdir -p "$home" && mkdir -p -m 700 "$home/runtime"
  local t0 pid shown
  t0=$(now_ns)
  HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" \
    XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/runtime" "$@" >/dev/null 2>&1 &
  pid=$!
  shown=$(settle "$t0" "$quiet_ms")
  kill -0 "$pid" 2>/dev/null || { echo "$name ended early" >&2; exit 1; }
  local cpu line
  cpu=$(ticks_ms "$(cpu_ticks "$pid")")
  line="$shown $cpu"
  if [ "$name" = quorl ]; then
    local c0 c1 idle touched
    c0=$(cpu_ticks "$pid"); sleep "$idle_seconds"; c1=$(cpu_ticks "$pid")
    idle=$(awk -v d=$((c1 - c0)) -v hz="$hz" -v s="$idle_seconds" \
      'BEGIN {printf "%.2f", d / hz / s * 100}')
    # The watcher takes its first picture before the touch, 0.3 s ahead.
    t0=$(( $(now_ns) + 300000000 ))
    settle "$t0" 3000 >"$work/touched" &
    local watcher=$!
    while [ "$(now_ns)" -lt "$t0" ]; do sleep 0.01; done
    touch "$folder/aaa_touched_$run"
    wait "$watcher"
    touched=$(cat "$work/touched")
    line="$line $idle $touched"
  fi
  kill "$pid"; wait "$pid" 2>/dev/null || true
  rm -f "$folder"/aaa_touched_*
  [ "$record" = 1 ] && echo "$line" >>"$work/$name"
  return 0
}

quorl_cmd=("$program" "$folder")
pcmanfm_cmd=(pcmanfm --no-desktop "$folder")
# Warm-up: both meet the same page cache.
QUORL_IDLE_SAVED=$idle_seconds
idle_seconds=1
measure quorl 0 "${quorl_cmd[@]}"; measure pcmanfm 0 "${pcmanfm_cmd[@]}"
idle_seconds=$QUORL_IDLE_SAVED
for r in $(seq 1 "$runs"); do
  if [ $((r % 2)) -eq 1 ]; then
    measure quorl 1 "${quorl_cmd[@]}"; measure pcmanfm 1 "${pcmanfm_cmd[@]}"
  else
    measure pcmanfm 1 "${pcmanfm_cmd[@]}"; measure quorl 1 "${quorl_cmd[@]}"
  fi
done

median() { sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
col() { awk -v c="$2" '{print $c}' "$work/$1" | median; }
echo "each run (quorl: rows_ms cpu_ms idle_pct touch_ms; pcmanfm: rows_ms cpu_ms):"
paste "$work/quorl" "$work/pcmanfm"
printf '%-24s %10s %10s\n' "median of $runs" quorl pcmanfm
printf '%-24s %10s %10s\n' "start_to_rows_ms" "$(col quorl 1)" "$(col pcmanfm 1)"
printf '%-24s %10s %10s\n' "cpu_to_rows_ms" "$(col quorl 2)" "$(col pcmanfm 2)"
printf '%-24s %10s\n' "idle_cpu_pct_${idle_seconds}s" "$(col quorl 3)"
printf '%-24s %10s\n' "touch_shown_ms" "$(col quorl 4)"
echo "goals: rows >= 5 x faster than pcmanfm:" \
  "$(awk -v a="$(col quorl 1)" -v b="$(col pcmanfm 1)" 'BEGIN {printf "%.1f x", b / a}')," \
  "idle cpu < 1 %, touch shown <= 200 ms"

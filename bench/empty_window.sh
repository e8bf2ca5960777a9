#!/usr/bin/env bash
# The program's empty window beside pcmanfm's, whole processes on one
# private Xvfb, run for run (A B B A ...): time from start to the first
# mapped window, resident memory and threads at idle, CPU at idle, and CPU
# per resize of the window. Prints the medians and each goal.
#   bench/empty_window.sh
#   QUORL_BENCH_RUNS   pairs (default 5)
#   QUORL_PROGRAM      the program to measure (default: a Release build)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${QUORL_BENCH_RUNS:-5}
program=${QUORL_PROGRAM:-}
if [ -z "$program" ]; then
  export CCACHE_BASEDIR="$PWD"
  cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORL_TESTS=OFF \
    -DQUORL_BENCH=ON >/dev/null
  cmake --build build-bench --target quorl >/dev/null
  program=build-bench/quorl
fi
command -v pcmanfm >/dev/null || { echo "pcmanfm is missing (scripts/install-deps.sh)"; exit 1; }

work=$(mktemp -d /tmp/quorl_window_bench.XXXXXX)
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# Xvfb picks a free display and writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
until [ -s "$work/display" ]; do sleep 0.01; done
export DISPLAY=":$(head -n1 "$work/display")"
hz=$(getconf CLK_TCK)

now_ns() { date +%s%N; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

# measure NAME COMMAND...: one run; appends "start_ms rss_kb threads idle_pct resize_ms".
measure() {
  local name=$1; shift
  local home="$work/home-$name"
  # A runtime folder of its own: a program already running elsewhere would
  # otherwise take the start over through its single-instance socket.
  mkdir -p "$home" && mkdir -p -m 700 "$home/runtime"
  local t0 pid wid
  t0=$(now_ns)
  HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_RUNTIME_DIR="$home/runtime" "$@" \
    >/dev/null 2>&1 &
  pid=$!
  wid=""
  until [ -n "$wid" ]; do
    kill -0 "$pid" 2>/dev/null || { echo "$name ended before showing a window" >&2; exit 1; }
    wid=$(timeout 5 xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n1 || true)
  done
  local t1
  t1=$(now_ns)
  sleep 2
  local rss threads c0 c1
  rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
  threads=$(awk '/^Threads:/ {print $2}' "/proc/$pid/status")
  c0=$(cpu_ticks "$pid"); sleep 5; c1=$(cpu_ticks "$pid")
  local idle
  idle=$(awk -v d=$((c1 - c0)) -v hz="$hz" 'BEGIN {printf "%.2f", d / hz / 5 * 100}')
  # 40 resizes, each given time to be drawn; the CPU of the settling
  # period after the last is counted too.
  c0=$(cpu_ticks "$pid")
  for i in $(seq 1 40); do
    xdotool windowsize "$wid" $((500 + (i % 2) * 300 + i * 7)) $((400 + (i % 2) * 200 + i * 5))
    sleep 0.05
  done
  sleep 0.5
  c1=$(cpu_ticks "$pid")
  local resize
  resize=$(awk -v d=$((c1 - c0)) -v hz="$hz" 'BEGIN {printf "%.2f", d / hz * 1000 / 40}')
  kill "$pid"; wait "$pid" 2>/dev/null || true
  echo "$(( (t1 - t0) / 1000000 )) $rss $threads $idle $resize" >>"$work/$name"
}

for r in $(seq 1 "$runs"); do
  if [ $((r % 2)) -eq 1 ]; then
    measure quorl "$program"; measure pcmanfm pcmanfm --no-desktop "$work"
  else
    measure pcmanfm pcmanfm --no-desktop "$work"; measure quorl "$program"
  fi
done

median() { sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
col() { awk -v c="$2" '{print $c}' "$work/$1" | median; }
printf '%-22s %10s %10s\n' "median of $runs" quorl pcmanfm
for c in 1:start_to_window_ms 2:idle_rss_kb 3:idle_threads 4:idle_cpu_pct 5:cpu_per_resize_ms; do
  printf '%-22s %10s %10s\n' "${c#*:}" "$(col quorl "${c%%:*}")" "$(col pcmanfm "${c%%:*}")"
done
q_start=$(col quorl 1); p_start=$(col pcmanfm 1)
q_rss=$(col quorl 2); p_rss=$(col pcmanfm 2)
echo "goals: start <= 0.5 x pcmanfm: $(awk -v a="$q_start" -v b="$p_start" 'BEGIN {printf "%.2f x", a / b}')," \
  "rss <= 1.5 x: $(awk -v a="$q_rss" -v b="$p_rss" 'BEGIN {printf "%.2f x", a / b}')," \
  "threads <= 6, idle cpu < 0.5 %, resize <= 8 ms"

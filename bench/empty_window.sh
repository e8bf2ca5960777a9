#!/usr/bin/env bash
# The program beside pcmanfm, whole processes on one private Xvfb, both
# opening the same folder: time and CPU from start to the first frame,
# resident memory and threads at rest, CPU at rest, and CPU per resize of
# the window. Prints medians, spreads and each goal.
#
# One long-lived watcher (quorl_bench_first_frame) starts every run itself
# (an argument vector, a clean environment: DISPLAY, PATH, HOME and
# XDG_RUNTIME_DIR) and sees the first frame through the X server, the same
# way for both programs: the program's first ordinary top-level window is
# mapped AND drawing has reached it after which it no longer shows one flat
# colour. A server-painted background or a window cleared before its content
# is laid out is not a frame; the first real picture is. The watcher is told
# by the server's Damage reports (no polling, no process started per look)
# and reads the picture through shared memory. CPU is the program's own
# processor time (all threads) at that moment.
#
# Xvfb runs with -noreset: a server that resets when its last client leaves
# would make a first connection wait for the reset. Each program keeps its
# own HOME across runs, so the warm-up run (a first start, reported apart)
# makes its settings, and fills the program's cache of rendered icons
# (~/.cache/quorl), so the measured runs are ordinary starts. A program
# that restores its last windows and opens its argument in another is left
# with one window at the end of each run (see the watcher). A run that ends
# before its first frame, or shows none in 20 s, is reported as a failure
# and the next run goes on.
#   bench/empty_window.sh
#   QUORL_BENCH_RUNS    pairs, alternating A B, B A (default 11)
#   QUORL_BENCH_FOLDER  the folder both open (default: an empty one)
#   QUORL_BENCH_IDLE    0 skips CPU at rest and per resize (default 1)
#   QUORL_BENCH_CORES   cores for the watcher and both programs (taskset);
#                       default: unpinned, as a user runs them
#   QUORL_PROGRAM       the program to measure (default: a Release build)
#   QUORL_BENCH_PEER    another build of the program to measure it against
#                       (labelled "before") instead of pcmanfm
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${QUORL_BENCH_RUNS:-11}
program=${QUORL_PROGRAM:-}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORL_TESTS=OFF \
  -DQUORL_BENCH=ON >/dev/null
targets=(quorl_bench_first_frame)
[ -z "$program" ] && targets+=(quorl) && program=build-bench/quorl
cmake --build build-bench -j "${JOBS:-3}" --target "${targets[@]}" >/dev/null
peer_label=pcmanfm
peer_program=pcmanfm
if [ -n "${QUORL_BENCH_PEER:-}" ]; then
  peer_label=before
  peer_program=$QUORL_BENCH_PEER
else
  command -v pcmanfm >/dev/null || { echo "pcmanfm is missing (scripts/install-deps.sh)"; exit 1; }
fi

work=$(mktemp -d /tmp/quorl_window_bench.XXXXXX)
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
folder=${QUORL_BENCH_FOLDER:-$work/folder}
mkdir -p "$folder"
# Xvfb picks a free display and writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
until [ -s "$work/display" ]; do sleep 0.01; done
export DISPLAY=":$(head -n1 "$work/display")"

watch=(build-bench/quorl_bench_first_frame --runs "$runs" --home "$work/home")
[ "${QUORL_BENCH_IDLE:-1}" = 0 ] || watch+=(--idle)
[ -n "${QUORL_BENCH_CORES:-}" ] && watch=(taskset -c "$QUORL_BENCH_CORES" "${watch[@]}")
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
"${watch[@]}" quorl "$program" "$folder" -- "$peer_label" "$peer_program" "$folder" >"$work/runs"
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

python3 bench/first_frame_table.py "$work/runs" quorl "$peer_label"
echo "load average before: $load_before, after: $load_after"

#!/usr/bin/env bash
# Whole-process comparisons of the file manager's jobs with the standard
# tools, run for run: each job is a small program of ours (bench/programs)
# doing the one job, timed against the tool on the same tree, interleaved
# A B B A A B ... after one warm-up run of each (so both meet the same cache
# state), and judged by the median of the pairwise ratios, printed beside
# its goal.
#   bench/compare.sh [list] [size] [copy] [save] [startup] [midi] [resize]
#   (default: all but resize)
#   QUORL_BENCH_DIR     where the trees go (default /tmp/quorl_bench)
#   QUORL_BENCH_RUNS    pairs per job (default 21)
#   QUORL_COPY_BYTES    size of the copied file (default 256 MiB)
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR="$PWD"
root=${QUORL_BENCH_DIR:-/tmp/quorl_bench}
runs=${QUORL_BENCH_RUNS:-21}
copy_bytes=${QUORL_COPY_BYTES:-268435456}
export QUORL_BENCH_DIR=$root
jobs=("$@")
[ ${#jobs[@]} -eq 0 ] && jobs=(list size copy save startup midi)
mkdir -p "$root"

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORL_TESTS=OFF -DQUORL_BENCH=ON >/dev/null
cmake --build build-bench --target fm_ops_bench quorl_bench_list quorl_bench_size quorl_bench_copy \
  quorl_bench_save quorl_bench_midi quorl >/dev/null
bin=build-bench

# The listing and size trees are the ones the in-process benchmarks use;
# their first run makes them.
"$bin/fm_ops_bench" --benchmark_filter='BM_ListFolder100k|BM_FolderSizeTree' \
  --benchmark_min_time=0.01 >/dev/null 2>&1
# A deeper tree: 4 levels of 8 folders, 10 files in each of the 4,096 at the bottom.
if [ ! -e "$root/deep/.done" ]; then
  rm -rf "$root/deep"
  mkdir -p "$root"/deep/{0..7}/{0..7}/{0..7}/{0..7}
  for d in "$root"/deep/*/*/*/*; do printf '%s\n' "$d"/f{0..9}; done | xargs touch
  find "$root/deep" -name f3 | xargs -n 1000 sh -c 'for f; do printf "%0999d" 0 > "$f"; done' sh
  touch "$root/deep/.done"
fi

now() { echo "${EPOCHREALTIME/./}"; }  # microseconds, without starting a process

prepare() { :; }  # run untimed before every run (set by a job)

# time_us CMD...: one run's wall time in microseconds.
time_us() {
  prepare
  local s e
  s=$(now)
  "$@" >/dev/null 2>&1
  e=$(now)
  echo $((e - s))
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# paired LABEL GOAL -- OURS... -- THEIRS...
paired() {
  local label=$1 goal=$2
  shift 3
  local ours=() theirs=()
  while [ "$1" != "--" ]; do ours+=("$1"); shift; done
  shift
  theirs=("$@")
  time_us "${ours[@]}" >/dev/null
  time_us "${theirs[@]}" >/dev/null
  local ratios=() a_times=() b_times=() a b
  for ((i = 0; i < runs; i++)); do
    if ((i % 2 == 0)); then
      a=$(time_us "${ours[@]}"); b=$(time_us "${theirs[@]}")
    else
      b=$(time_us "${theirs[@]}"); a=$(time_us "${ours[@]}")
    fi
    a_times+=("$a"); b_times+=("$b")
    ratios+=("$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.4f", a / (b > 0 ? b : 1) }')")
  done
  local ratio am bm
  ratio=$(printf '%s\n' "${ratios[@]}" | median)
  am=$(printf '%s\n' "${a_times[@]}" | median)
  bm=$(printf '%s\n' "${b_times[@]}" | median)
  awk -v l="$label" -v r="$ratio" -v g="$goal" -v a="$am" -v b="$bm" 'BEGIN {
    printf "%-40s %9.2f %9.2f %7.2f  goal <= %.2f  %s\n", l, a / 1000, b / 1000, r, g,
           (r <= g ? "met" : "NOT MET") }'
}

# --- start-up: both programs open the same folder under one Xvfb ---
# first_window CLASS CMD...: starts the program, polls the X server (the same
# xwininfo loop for both) until a viewable top-level window of that class
# exists, then lets it idle a second; prints the microseconds to the window
# and the resident kilobytes, and ends the program.
first_window() {
  local class=$1 s e pid id rss
  shift
  rm -rf "$root/startup-home" "$root/startup-run"
  mkdir -p "$root/startup-home" "$root/startup-run"
  chmod 700 "$root/startup-run"
  s=$(now)
  env -i HOME="$root/startup-home" XDG_RUNTIME_DIR="$root/startup-run" DISPLAY="$display" \
    PATH=/usr/bin:/bin SDL_AUDIODRIVER=dummy "$@" >/dev/null 2>&1 &
  pid=$!
  while :; do
    id=$(xwininfo -display "$display" -root -tree 2>/dev/null |
      awk -v c="\"$class\")" 'index($0, c) { print $1 }' | head -n 1)
    if [ -n "$id" ] && xwininfo -display "$display" -id "$id" 2>/dev/null | grep -q IsViewable; then
      break
    fi
  done
  e=$(now)
  sleep 1
  rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status")
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  echo "$((e - s)) $rss"
}

startup_job() {
  local fd_file="$root/xvfb-display" xvfb ours theirs ratios=() mem_ratios=() a_t=() b_t=() a_m=() b_m=()
  mkdir -p "$root/startup-folder"
  for i in $(seq 1 200); do : >"$root/startup-folder/file$i.txt"; done
  rm -f "$fd_file"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fd_file" 2>/dev/null &
  xvfb=$!
  until [ -s "$fd_file" ]; do sleep 0.05; done
  display=":$(head -n 1 "$fd_file")"
  first_window quorl "$bin/quorl" "$root/startup-folder" >/dev/null
  first_window Pcmanfm pcmanfm "$root/startup-folder" >/dev/null
  for ((i = 0; i < runs; i++)); do
    if ((i % 2 == 0)); then
      ours=$(first_window quorl "$bin/quorl" "$root/startup-folder")
      theirs=$(first_window Pcmanfm pcmanfm "$root/startup-folder")
    else
      theirs=$(first_window Pcmanfm pcmanfm "$root/startup-folder")
      ours=$(first_window quorl "$bin/quorl" "$root/startup-folder")
    fi
    a_t+=("${ours% *}"); b_t+=("${theirs% *}"); a_m+=("${ours#* }"); b_m+=("${theirs#* }")
    ratios+=("$(awk -v a="${ours% *}" -v b="${theirs% *}" 'BEGIN { printf "%.4f", a / b }')")
    mem_ratios+=("$(awk -v a="${ours#* }" -v b="${theirs#* }" 'BEGIN { printf "%.4f", a / b }')")
  done
  kill "$xvfb"
  wait "$xvfb" 2>/dev/null || true
  awk -v a="$(printf '%s\n' "${a_t[@]}" | median)" -v b="$(printf '%s\n' "${b_t[@]}" | median)" \
    -v r="$(printf '%s\n' "${ratios[@]}" | median)" 'BEGIN {
    printf "%-40s %9.2f %9.2f %7.2f  goal <= 0.50  %s\n", "start-up to first window (pcmanfm)",
           a / 1000, b / 1000, r, (r <= 0.5 ? "met" : "NOT MET") }'
  awk -v a="$(printf '%s\n' "${a_m[@]}" | median)" -v b="$(printf '%s\n' "${b_m[@]}" | median)" \
    -v r="$(printf '%s\n' "${mem_ratios[@]}" | median)" 'BEGIN {
    printf "%-40s %7.1f MB %6.1f MB %7.2f  goal <= 1.50  %s\n", "  idle resident memory", a / 1024,
           b / 1024, r, (r <= 1.5 ? "met" : "NOT MET") }'
}

printf '%-40s %9s %9s %7s\n' "job (ours vs tool, whole processes)" "ours ms" "tool ms" "ratio"
for job in "${jobs[@]}"; do
  case $job in
    resize)
      # Not in the default list: it needs the image converter (imagemagick).
      cmake --build build-bench --target quorl_bench_resize >/dev/null
      [ -e "$root/photo.ppm" ] ||
        convert -seed 7 -size 4000x3000 plasma: -depth 8 "$root/photo.ppm"
      paired "4000x3000 photo to 256x192 (convert)" 1.0 \
        -- "$bin/quorl_bench_resize" "$root/photo.ppm" 256x192 "$root/resized.ppm" \
        -- convert "$root/photo.ppm" -resize 256x192 "$root/reference.ppm"
      printf '%-40s %s dB  goal >= 35\n' "  PSNR against the converter" \
        "$(compare -metric PSNR "$root/resized.ppm" "$root/reference.ppm" null: 2>&1 || true)"
      ;;
    list)
      paired "listing 100,000 entries (find -printf)" 0.5 -- "$bin/quorl_bench_list" "$root/flat" \
        -- find "$root/flat" -maxdepth 1 -printf '%s %T@ %y\n'
      ;;
    size)
      paired "size walk, 40,000 files (du -sb)" 1.0 -- "$bin/quorl_bench_size" "$root/tree" \
        -- du -sb "$root/tree"
      paired "size walk, deep tree (du -sb)" 1.0 -- "$bin/quorl_bench_size" "$root/deep" \
        -- du -sb "$root/deep"
      ;;
    copy)
      [ -e "$root/big.bin" ] && [ "$(stat -c %s "$root/big.bin")" = "$copy_bytes" ] ||
        head -c "$copy_bytes" /dev/urandom >"$root/big.bin"
      prepare() { rm -rf "$root/copy.out"; }
      paired "copy of a $((copy_bytes >> 20)) MiB file (cp)" 1.0 \
        -- "$bin/quorl_bench_copy" "$root/big.bin" "$root/copy.out" -- cp "$root/big.bin" "$root/copy.out"
      paired "copy of 40,000 files (cp -r)" 1.0 \
        -- "$bin/quorl_bench_copy" "$root/tree" "$root/copy.out" -- cp -r "$root/tree" "$root/copy.out"
      prepare() { :; }
      rm -rf "$root/copy.out"
      ;;
    save)
      # Not against a tool: the store's save against a cleared heap buffer,
      # each in a fresh process; the goal is in milliseconds. Judged on the
      # thread's CPU time, which a busy machine stretches less than wall time.
      flat=() heap=()
      for ((i = 0; i < runs; i++)); do
        flat+=("$("$bin/quorl_bench_save" "$root/save.dat")")
        heap+=("$("$bin/quorl_bench_save" "$root/save.dat" --heap)")
      done
      rm -f "$root/save.dat"
      col() { local c=$1; shift; printf '%s\n' "$@" | cut -d' ' -f"$c" | median; }
      awk -v a="$(col 1 "${flat[@]}")" -v b="$(col 1 "${heap[@]}")" \
        -v ac="$(col 2 "${flat[@]}")" -v bc="$(col 2 "${heap[@]}")" 'BEGIN {
        printf "%-40s %9.2f %9.2f %7.2f  (wall)\n", "one-off save, 100,000 records (heap)", a, b, a / b
        printf "%-40s %9.2f %9.2f %7.2f  goal <= 40 ms  %s\n", "  the same, CPU time", ac, bc, ac / bc,
               (ac <= 40 ? "met" : "NOT MET") }'
      ;;
    startup) startup_job ;;
    midi)
      [ -e "$root/load.mid" ] || "$bin/quorl_bench_midi" --make "$root/load.mid" 1048576
      paired "import of a 1 MiB MIDI file (midicsv)" 0.5 -- "$bin/quorl_bench_midi" "$root/load.mid" \
        -- midicsv "$root/load.mid"
      ;;
    *) echo "unknown job $job" >&2; exit 2 ;;
  esac
done

#!/usr/bin/env bash
# The speed goals, each measured beside its peer doing the same work, printed
# as one table: measure, ours (CPU and wall), peer (CPU and wall), the ratios,
# the spread of the judged figure, the goal and whether it is met.
#
# Whole processes are timed by quorl_bench_time (wall time, and user + system
# time of the process and everything it waited for), both sides pinned to the
# same cores with taskset, interleaved A B B A ... after one warm-up run of
# each so both meet the same cache state. Where a floor program exists (the
# least the same job can do: bench/programs/*Floor.cpp), ours, the floor and
# the peer take turns in rounds, and the row against the floor is printed
# under the row against the peer, both from the same runs. In-process figures come from the
# Google Benchmark executables run under the same pinning. Ratios are the
# medians of the run-by-run ratios; the spread is their 25th..75th percentile.
#
#   bench/compare.sh [JOB]...   jobs: list size copy save folderdata icon
#                               picker audiometa jpeg render redraw text
#                               startup midi midicols play firstrows click
#                               thumbnail resize (default: all but resize,
#                               which needs the image converter)
#   QUORL_BENCH_DIR     where the trees and files go (default /tmp/quorl_bench)
#   QUORL_BENCH_RUNS    pairs per whole-process job (default 11)
#   QUORL_BENCH_REPS    repetitions of an in-process measure (default 5)
#   QUORL_BENCH_CORES   the cores both sides run on (default: the machine's
#                       last core, the one least used by everything else)
#   QUORL_BENCH_COLD_RUNS  rounds of a cold-cache pass (default 11: reads from the
#                       disk spread wide, and the median of three swung by a
#                       tenth from run to run; with a build writing beside,
#                       single pairs of the cold listing read 0.85 to 1.29,
#                       a median of seven 1.16 and one of eleven 1.00); a
#                       cold pass needs /proc/sys/vm/drop_caches writable
#                       (root)
#   QUORL_COPY_BYTES    size of the large copied file (default 1 GiB)
#   QUORL_AUDIO_FILES   number of audio files made (default 1000)
#   QUORL_OTHER_FS      a folder on another file system, for moves across
#                       file systems (default /dev/shm)
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
root=${QUORL_BENCH_DIR:-/tmp/quorl_bench}
runs=${QUORL_BENCH_RUNS:-11}
reps=${QUORL_BENCH_REPS:-5}
cores=${QUORL_BENCH_CORES:-$(($(nproc) - 1))}
cold_runs=${QUORL_BENCH_COLD_RUNS:-11}
copy_bytes=${QUORL_COPY_BYTES:-1073741824}
audio_files=${QUORL_AUDIO_FILES:-1000}
export QUORL_BENCH_DIR=$root
jobs=("$@")
[ ${#jobs[@]} -eq 0 ] && jobs=(list size copy save folderdata icon picker audiometa jpeg render redraw text startup midi midicols play firstrows click thumbnail)
mkdir -p "$root"

bin=build-bench
cmake -S . -B "$bin" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORL_TESTS=OFF -DQUORL_BENCH=ON >/dev/null
cmake --build "$bin" -j "${JOBS:-4}" --target quorl_bench_time quorl_bench_list quorl_bench_size \
  quorl_bench_list_floor quorl_bench_size_floor quorl_bench_copy quorl_bench_move quorl_bench_save quorl_bench_icon quorl_bench_picker quorl_bench_audiometa quorl_bench_imagemeta quorl_bench_midi quorl_bench_midicols quorl quorl_bench_first_frame fm_ops_bench \
  fm_model_bench fm_browser_bench graphics_bench audio_bench ui_bench quorl_bench_folderdata -- -k 0 >/dev/null ||
  echo "compare.sh: not every benchmark built; the jobs of those that did not fail" >&2

pin=(taskset -c "$cores")
timer=("${pin[@]}" "$bin/quorl_bench_time")

# Statistics over numbers on standard input, one a line.
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print 0; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
spread() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) { print "-"; exit }
  lo = v[int((NR - 1) * 0.25) + 1]; hi = v[int((NR - 1) * 0.75 + 0.999) + 1]
  printf "%.2f-%.2f", lo, hi }'; }

printf '%-46s %9s %9s %9s %9s %6s %6s %11s %5s %-16s %s\n' measure "ours cpu" "ours wall" "peer cpu" \
  "peer wall" "cpu x" "wall x" spread load goal met
printf '%-46s %9s %9s %9s %9s %6s %6s %11s %5s\n' "" ms ms ms ms ratio ratio "(judged)" "1 min"

# row MEASURE OURS_CPU OURS_WALL PEER_CPU PEER_WALL CPU_RATIO WALL_RATIO SPREAD GOAL MET
# The machine's load as the row is printed stands beside it: a goal missed at
# a load of 20 and one missed on a quiet machine are different findings.
row() {
  awk -v m="$1" -v a="$2" -v b="$3" -v c="$4" -v d="$5" -v r="$6" -v w="$7" -v s="$8" -v g="$9" \
    -v ok="${10}" -v l="$(cut -d' ' -f1 /proc/loadavg)" \
    'function f(x) { return x == "-" ? "-" : sprintf("%.2f", x) }
    BEGIN { printf "%-46s %9s %9s %9s %9s %6s %6s %11s %5s %-16s %s\n", m, f(a), f(b), f(c), f(d), f(r), f(w), s, l, g, ok }'
}

prepare() { :; }  # run untimed before every timed run (set by a job)

# One timed run: "wall_ms cpu_ms"; fails when the program failed.
timed() {
  prepare
  local out
  out=$("${timer[@]}" "$@")
  set -- $out
  [ "$3" = 0 ] || { echo "failed ($3): $*" >&2; return 1; }
  awk -v w="$1" -v c="$2" 'BEGIN { printf "%.3f %.3f\n", w / 1000, c / 1000 }'
}

# judge MEASURE BASIS GOAL OURS PEER: OURS and PEER hold one "wall cpu"
# line per run, run i of each made in the same round; prints the row of the
# medians, judged on the median of the round-by-round ratios (GOAL "-": none).
# BASIS: cpu, wall, or both (both ratios must meet the goal).
judge() {
  local label=$1 basis=$2 goal=$3 a=$4 b=$5
  local rc rw mc mw judged met goal_text
  rc=$(paste -d' ' <(printf '%s\n' "$a") <(printf '%s\n' "$b") |
    awk '{ printf "%.4f\n", $2 / ($4 > 0 ? $4 : 0.001) }')
  rw=$(paste -d' ' <(printf '%s\n' "$a") <(printf '%s\n' "$b") |
    awk '{ printf "%.4f\n", $1 / ($3 > 0 ? $3 : 0.001) }')
  mc=$(printf '%s\n' "$rc" | median)
  mw=$(printf '%s\n' "$rw" | median)
  case $basis in
    cpu) judged=$(printf '%s\n' "$rc" | spread) ;;
    wall) judged=$(printf '%s\n' "$rw" | spread) ;;
    # Both must hold: the spread of the larger of the two ratios, run by run.
    both) judged=$(paste -d' ' <(printf '%s\n' "$rc") <(printf '%s\n' "$rw") |
      awk '{ print ($1 > $2 ? $1 : $2) }' | spread) ;;
  esac
  if [ "$goal" = - ]; then
    goal_text="(no goal)" met=-
  else
    met=$(awk -v c="$mc" -v w="$mw" -v g="$goal" -v k="$basis" 'BEGIN {
      ok = (k == "cpu") ? c <= g : (k == "wall") ? w <= g : (c <= g && w <= g); print ok ? "met" : "NOT MET" }')
    goal_text="$basis <= $goal"
    [ "$basis" = both ] && goal_text="cpu,wall <= $goal"
  fi
  row "$label" "$(printf '%s\n' "$a" | col 2)" "$(printf '%s\n' "$a" | col 1)" \
    "$(printf '%s\n' "$b" | col 2)" "$(printf '%s\n' "$b" | col 1)" "$mc" "$mw" \
    "$judged" "$goal_text" "$met"
}

# paired MEASURE BASIS GOAL RUNS -- OURS... -- PEER...
paired() {
  local label=$1 basis=$2 goal=$3 n=$4
  shift 5
  local ours=() peer=()
  while [ "$1" != "--" ]; do ours+=("$1"); shift; done
  shift
  peer=("$@")
  # A single run (a slow peer) goes without warm-up: the job's files were
  # read just before.
  if ((n > 1)); then
    timed "${ours[@]}" >/dev/null
    timed "${peer[@]}" >/dev/null
  fi
  local a b i la="" lb=""
  for ((i = 0; i < n; i++)); do
    if ((i % 2 == 0)); then a=$(timed "${ours[@]}"); b=$(timed "${peer[@]}")
    else b=$(timed "${peer[@]}"); a=$(timed "${ours[@]}"); fi
    la+="$a"$'\n' lb+="$b"$'\n'
  done
  judge "$label" "$basis" "$goal" "${la%$'\n'}" "${lb%$'\n'}"
}

# floored MEASURE PEER_BASIS PEER_GOAL FLOOR_LABEL FLOOR_BASIS FLOOR_GOAL RUNS
#   -- OURS... -- FLOOR... -- PEER... [-- KEPT...]
# Ours, the floor and the peer in rounds, the order turning every round
# (ours floor peer, floor peer ours, peer ours floor), after a warm-up run of
# each unless the runs are cold (prepare drops the caches). Two rows from the
# same runs: against the peer, then against the floor. A fourth program (the
# floor that also keeps its output; $kept_label says how) joins the rounds
# and adds a row of its own, not judged.
floored() {
  local label=$1 peer_basis=$2 peer_goal=$3 floor_label=$4 floor_basis=$5 floor_goal=$6 n=$7
  shift 8
  local progs=("" "" "" "") k=0
  while (($#)); do
    if [ "$1" = "--" ]; then k=$((k + 1)); else progs[k]+="$1"$'\x1f'; fi
    shift
  done
  local -a ours floor peer kept
  IFS=$'\x1f' read -r -a ours <<<"${progs[0]%$'\x1f'}"
  IFS=$'\x1f' read -r -a floor <<<"${progs[1]%$'\x1f'}"
  IFS=$'\x1f' read -r -a peer <<<"${progs[2]%$'\x1f'}"
  IFS=$'\x1f' read -r -a kept <<<"${progs[3]%$'\x1f'}"
  local m=$((${#kept[@]} ? 4 : 3))
  if [ "${cold:-0}" = 0 ] && ((n > 1)); then
    timed "${ours[@]}" >/dev/null
    timed "${floor[@]}" >/dev/null
    timed "${peer[@]}" >/dev/null
    ((m < 4)) || timed "${kept[@]}" >/dev/null
  fi
  local i j la="" lf="" lp="" lk="" t
  for ((i = 0; i < n; i++)); do
    for ((j = 0; j < m; j++)); do
      case $(((i + j) % m)) in
        0) t=$(timed "${ours[@]}"); la+="$t"$'\n' ;;
        1) t=$(timed "${floor[@]}"); lf+="$t"$'\n' ;;
        2) t=$(timed "${peer[@]}"); lp+="$t"$'\n' ;;
        3) t=$(timed "${kept[@]}"); lk+="$t"$'\n' ;;
      esac
    done
  done
  judge "$label" "$peer_basis" "$peer_goal" "${la%$'\n'}" "${lp%$'\n'}"
  judge "  ours / floor ($floor_label)" "$floor_basis" "$floor_goal" "${la%$'\n'}" "${lf%$'\n'}"
  ((m < 4)) || judge "  ours / floor keeping ${kept_label:-its output}" "$floor_basis" - \
    "${la%$'\n'}" "${lk%$'\n'}"
}

# Whether a cold pass can run: the caches can be dropped (as root).
can_drop_caches() {
  sync && { echo 3 >/proc/sys/vm/drop_caches; } 2>/dev/null
}
drop_caches() { sync; echo 3 >/proc/sys/vm/drop_caches; }
# One file's pages out of the cache (it is never written while measured).
drop_file() { dd if="$1" iflag=nocache count=0 status=none; }

# inproc EXECUTABLE NAME: one line "real_ms cpu_ms" per repetition of a
# Google benchmark (NAME and its suffixes such as /iterations:3), pinned like
# the rest. With a third argument, that counter's value is added to each line.
inproc() {
  local exe=$1 name=$2 counter=${3:-}
  "${pin[@]}" "$bin/$exe" --benchmark_filter="^$name(/|\$)" --benchmark_repetitions="$reps" \
    --benchmark_format=csv 2>/dev/null |
    awk -F, -v n="$name" -v c="$counter" '
      NR == 1 { for (i = 1; i <= NF; i++) { h = $i; gsub(/"/, "", h); if (c != "" && h == c) col = i }; next }
      { id = $1; gsub(/"/, "", id) }
      (id == n || index(id, n "/") == 1) && id !~ /_(mean|median|stddev|cv)$/ && $3 != "" {
        s = ($5 ~ /ns/) ? 1e-6 : ($5 ~ /us/) ? 1e-3 : ($5 ~ /ms/) ? 1 : 1000
        printf "%.4f %.4f", $3 * s, $4 * s
        if (c != "") printf " %s", (col ? $col : 0)
        printf "\n" }'
}

# inproc2 EXECUTABLE A B: two Google benchmarks in one process, their
# repetitions interleaved at random so that both meet the same load; lines
# "A real_ms cpu_ms" and "B real_ms cpu_ms".
inproc2() {
  local exe=$1 a=$2 b=$3
  "${pin[@]}" "$bin/$exe" --benchmark_filter="^($a|$b)(/|\$)" --benchmark_repetitions="$reps" \
    --benchmark_enable_random_interleaving=true --benchmark_format=csv 2>/dev/null |
    awk -F, -v a="$a" -v b="$b" '
      NR == 1 { next }
      { id = $1; gsub(/"/, "", id) }
      id ~ /_(mean|median|stddev|cv)$/ || $3 == "" { next }
      { t = (id == a || index(id, a "/") == 1) ? "A" : (id == b || index(id, b "/") == 1) ? "B" : ""
        s = ($5 ~ /ns/) ? 1e-6 : ($5 ~ /us/) ? 1e-3 : ($5 ~ /ms/) ? 1 : 1000
        if (t != "") printf "%s %.4f %.4f\n", t, $3 * s, $4 * s }'
}

# counters EXECUTABLE NAME COUNTER...: per repetition of a Google benchmark
# (NAME and its suffixes), pinned like the rest, one line of the counters'
# values in the order given.
counters() {
  local exe=$1 name=$2
  shift 2
  "${pin[@]}" "$bin/$exe" --benchmark_filter="^$name(/|\$)" --benchmark_repetitions="$reps" \
    --benchmark_format=csv 2>/dev/null | awk -F, -v n="$name" -v want="$*" '
      NR == 1 { for (i = 1; i <= NF; i++) { h = $i; gsub(/"/, "", h); c[h] = i }; k = split(want, w, " "); next }
      { id = $1; gsub(/"/, "", id) }
      (id == n || index(id, n "/") == 1) && id !~ /_(mean|median|stddev|cv)$/ && $3 != "" {
        line = ""
        for (j = 1; j <= k; j++) line = line (j > 1 ? " " : "") $c[w[j]]
        print line }'
}

# The lines of one side of inproc2's output, without the tag.
side() { awk -v t="$1" '$1 == t { print $2, $3 }'; }

col() { cut -d' ' -f"$1" | median; }

# An absolute goal on an in-process figure: MEASURE EXE NAME GOAL_MS BASIS
absolute() {
  local label=$1 exe=$2 name=$3 goal=$4 basis=${5:-cpu}
  local lines
  lines=$(inproc "$exe" "$name")
  [ -n "$lines" ] || { row "$label" - - - - - - - "<= $goal ms" "no figure"; return; }
  local c w judged
  w=$(printf '%s\n' "$lines" | col 1)
  c=$(printf '%s\n' "$lines" | col 2)
  judged=$(printf '%s\n' "$lines" | cut -d' ' -f"$([ "$basis" = cpu ] && echo 2 || echo 1)" | spread)
  if [ "$goal" = - ]; then
    row "$label" "$c" "$w" - - - - "$judged" "(no goal)" -
    return
  fi
  row "$label" "$c" "$w" - - - - "$judged" "$basis <= $goal ms" \
    "$(awk -v x="$([ "$basis" = cpu ] && echo "$c" || echo "$w")" -v g="$goal" 'BEGIN { print x <= g ? "met" : "NOT MET" }')"
}

# Two in-process figures side by side: MEASURE EXE OURS PEER GOAL
inproc_pair() {
  local label=$1 exe=$2 ours=$3 peer=$4 goal=$5
  local both a b
  both=$(inproc2 "$exe" "$ours" "$peer")
  a=$(printf '%s\n' "$both" | side A)
  b=$(printf '%s\n' "$both" | side B)
  [ -n "$a" ] && [ -n "$b" ] || { row "$label" - - - - - - - "cpu <= $goal" "no figure"; return; }
  local ratios
  ratios=$(paste -d' ' <(printf '%s\n' "$a") <(printf '%s\n' "$b") |
    awk '{ printf "%.4f\n", $2 / ($4 > 0 ? $4 : 1e-9) }')
  local rc rw
  rc=$(printf '%s\n' "$ratios" | median)
  rw=$(awk -v x="$(printf '%s\n' "$a" | col 1)" -v y="$(printf '%s\n' "$b" | col 1)" 'BEGIN { printf "%.4f", x / y }')
  row "$label" "$(printf '%s\n' "$a" | col 2)" "$(printf '%s\n' "$a" | col 1)" \
    "$(printf '%s\n' "$b" | col 2)" "$(printf '%s\n' "$b" | col 1)" "$rc" "$rw" \
    "$(printf '%s\n' "$ratios" | spread)" "cpu <= $goal" \
    "$(awk -v r="$rc" -v g="$goal" 'BEGIN { print r <= g ? "met" : "NOT MET" }')"
}

# The trees of the listing and size walks are the ones the in-process
# benchmarks use; their first run makes them.
make_trees() {
  [ -e "$root/flat/.done" ] && [ -e "$root/tree/.done" ] ||
    "$bin/fm_ops_bench" --benchmark_filter='BM_ListFolder100k|BM_FolderSizeTree' \
      --benchmark_min_time=0.01 >/dev/null 2>&1
  # And one shaped as users' folders are: 100,000 entries, 5 % subfolders,
  # 3 % symbolic links (a third dangling), hard links and sparse files.
  python3 bench/make_user_tree.py "$root/user" 100000
}
# The same two shapes at a million entries, for the listing's rows.
# Where a million entries' time goes beside the floor's (perf, one core, a
# quiet machine): the status calls and the kernel's lookups are the same
# work in both, and the listing's own code takes about what the floor's
# takes (its date cache is cheaper than the floor's per-day table, its
# copying of names and fields a little dearer). What is left is the memory
# the floor does not keep, 160 bytes an entry: the floor with only the
# writing of 160 bytes an entry into fresh memory added took 5-7 % more
# (flat, UTC: 1,180 -> 1,260 ms), and the listing ~1 % more than that; the
# rows "ours / floor keeping" measure this in every run.
# Entries of 128 bytes would save ~1.5 % of it; written past the cache
# (non-temporal stores) they cost 15 % more, not less.
# Where that memory comes from matters more than its size on a virtual
# machine that hands freed memory back to its host in whole 2 MB blocks
# (free page reporting): a huge page is such a block, backed by the host
# anew at its first write, while small pages are mostly taken from memory
# the machine still holds. A program that writes 160 MB took 430-460 ms in
# huge pages and 60-90 ms in small ones; the million-entry listing took
# 0.81-0.88 of its time once its entries left huge pages (rows 1.22-1.36 ->
# 1.07-1.09, paired runs). At 100,000 entries, small pages are 8-10 % faster
# after a quiet spell of 3 s; run back to back, 1-4 % slower, as huge pages
# freed by the run before are taken again before they go back to the host.
# On an earlier machine of this kind huge pages were ~10 % faster at a
# million; small pages were kept as they never wait for the kernel to
# gather a huge page either.
make_million_trees() {
  python3 bench/make_user_tree.py "$root/user1m" 1000000
  [ -e "$root/flat1m/.done" ] || python3 - "$root/flat1m" <<'PY'
import os, sys
top = sys.argv[1]
os.makedirs(top, exist_ok=True)
for i in range(1000000):
    with open(os.path.join(top, "file_%d.dat" % i), "wb") as f:
        f.write(b"x" * (i % 300))
open(os.path.join(top, ".done"), "w").close()
PY
}

# 10,000 small files (0..4 KiB) in 100 folders, modes and times varied, and
# links as users' trees have them: in every folder three symbolic links (to a
# file beside it, to a folder, dangling) and two hard links to its files.
make_small_files() {
  local dir=$root/small
  [ "$(cat "$dir/.done" 2>/dev/null)" = links ] && return
  rm -rf "$dir"
  mkdir -p "$dir"/d{00..99}
  local d i
  for d in "$dir"/d*; do
    for i in {00..99}; do head -c $(((RANDOM % 64) * 64)) /dev/urandom >"$d/f$i"; done
    chmod 640 "$d"/f1*
    touch -d '2024-05-01 12:00:00' "$d"/f2*
    ln -s f00 "$d/to-file"
    ln -s ../d00 "$d/to-folder"
    ln -s gone "$d/dangling"
    ln "$d/f30" "$d/f30-again"
    ln "$d/f31" "$d/../d00/f31-from-${d##*/}"
  done
  echo links >"$dir/.done"
}

# copy_check LABEL SOURCE: copies SOURCE with ours and with cp -a and prints a
# row saying whether the two copies are the same: every item's kind, mode,
# size, modification time (to the nanosecond) and link target, and the
# contents of every file. Hard links as the file operations' copy makes
# them: every name a file of its own (cp -a links them again), so the
# copy's names of a source inode must share none.
copy_check() {
  local label=$1 src=$2 a=$root/check.ours b=$root/check.peer why=""
  rm -rf "$a" "$b"
  "$bin/quorl_bench_copy" "$src" "$a" || why="ours failed"
  cp -a "$src" "$b" || why="cp -a failed"
  if [ -z "$why" ]; then
    local items shared
    items=$(diff <(find "$a" -printf '%P %y %m %s %T@ %l\n' | sort) \
      <(find "$b" -printf '%P %y %m %s %T@ %l\n' | sort) | grep -c '^[<>]' || true)
    [ "$items" = 0 ] || why="$items lines of kinds, modes, sizes, times or targets differ"
    diff -r --no-dereference "$a" "$b" >/dev/null 2>&1 || why="${why:+$why; }contents differ"
    shared=$(find "$a" -type f -links +1 | grep -c . || true)
    [ "$shared" = 0 ] || why="${why:+$why; }$shared names of ours share a file"
  fi
  rm -rf "$a" "$b"
  row "  $label: the copy against cp -a's" - - - - - - - "the same" \
    "$([ -z "$why" ] && echo "the same, met" || echo "$why, NOT MET")"
}

# The audio files of the metadata job: MP3 (constant and variable bit rates,
# the variable ones with a 200 kB cover picture in their tag), FLAC, WAV,
# AIFF and Ogg Vorbis, with varied rates, channels, lengths and titles, made
# by ffmpeg and sox; each tool's values recorded once.
make_audio_files() {
  local dir=$root/audio
  [ "$(cat "$dir/.done" 2>/dev/null)" = titles ] && [ "$(wc -l <"$dir/list")" = "$audio_files" ] &&
    [ -s "$dir/values.ffprobe" ] && return
  rm -rf "$dir"
  mkdir -p "$dir"
  local rates=(22050 32000 44100 48000) i rate ch dur title f pids=()
  # Noise, so that the picture stays about 200 kB as a JPEG.
  ffmpeg -v error -y -f lavfi -i "nullsrc=s=560x560,geq=lum='random(1)*255':cb=128:cr=128" \
    -frames:v 1 -q:v 3 "$dir/cover.jpeg"
  # Titles in several scripts, UTF-8 in every format's tag (a WAV file's
  # too, in its RIFF INFO list); what was written is what counts.
  local names=("Song %d" "Chanson n° %d, été" "歌 %d · 春" "Песня %d")
  : >"$dir/list"
  : >"$dir/values.written"
  for ((i = 0; i < audio_files; i++)); do
    rate=${rates[i % 4]} ch=$((i % 3 ? 2 : 1)) dur=$((1 + i % 4)).$((i % 10))
    # shellcheck disable=SC2059
    title=$(printf "${names[i % 4]}" "$i")
    case $((i % 6)) in
      0) f=$dir/$i.mp3
         ffmpeg -v error -y -f lavfi -i "sine=frequency=$((200 + i)):sample_rate=$rate:duration=$dur" \
           -ac "$ch" -c:a libmp3lame -b:a $((64 + 32 * (i % 5)))k -metadata "title=$title" "$f" & ;;
      1) f=$dir/$i.mp3
         ffmpeg -v error -y -f lavfi -i "sine=frequency=$((200 + i)):sample_rate=$rate:duration=$dur" \
           -i "$dir/cover.jpeg" -map 0:a -map 1:v -c:v copy -disposition:v attached_pic \
           -ac "$ch" -c:a libmp3lame -q:a $((i % 10)) -metadata "title=$title" "$f" & ;;
      2) f=$dir/$i.flac
         sox -q -n -r "$rate" -c "$ch" -b 16 --comment "TITLE=$title" "$f" synth "$dur" sine $((200 + i)) vol 0.5 & ;;
      3) f=$dir/$i.wav
         ffmpeg -v error -y -f lavfi -i "sine=frequency=$((200 + i)):sample_rate=$rate:duration=$dur" \
           -ac "$ch" -c:a pcm_s16le -metadata "title=$title" "$f" & ;;
      4) f=$dir/$i.aiff title=
         sox -q -n -r "$rate" -c "$ch" -b 16 "$f" synth "$dur" sine $((200 + i)) vol 0.5 & ;;
      5) f=$dir/$i.ogg
         sox -q -n -r "$rate" -c "$ch" --comment "TITLE=$title" "$f" synth "$dur" sine $((200 + i)) vol 0.5 & ;;
    esac
    pids+=($!)
    echo "$f" >>"$dir/list"
    printf '%s\t%s\t%s\t%s\n' "$f" "$rate" "$ch" "$title" >>"$dir/values.written"
    if ((${#pids[@]} >= 4)); then wait "${pids[@]}"; pids=(); fi
  done
  wait
  # ffprobe's values, one line a file: rate, channels, duration, title.
  while read -r f; do
    ffprobe -v error -select_streams a:0 -show_entries \
      stream=sample_rate,channels:format=duration:format_tags=title:stream_tags=title \
      -of default=noprint_wrappers=1 "$f" |
      awk -v f="$f" -F= '$1 == "sample_rate" { r = $2 } $1 == "channels" { c = $2 }
        $1 == "duration" { d = $2 } tolower($1) == "tag:title" { t = substr($0, index($0, "=") + 1) }
        END { printf "%s\t%s\t%s\t%.3f\t%s\n", f, r, c, d, t }'
  done <"$dir/list" >"$dir/values.ffprobe"
  # exiftool's: rate, channels (by each format's own tag; an MP3's channel
  # mode 3 is mono) and title.
  exiftool -fast -T -f -FileName -SampleRate -NumChannels# -Channels# -AudioChannels# \
    -ChannelMode# -Title -@ "$dir/list" | awk -F'\t' -v d="$dir" '{
      c = $3 != "-" ? $3 : $4 != "-" ? $4 : $5 != "-" ? $5 : $6 == "-" ? "-" : $6 == 3 ? 1 : 2
      printf "%s/%s\t%s\t%s\t%s\n", d, $1, $2, c, $7 == "-" ? "" : $7 }' >"$dir/values.exiftool"
  echo titles >"$dir/.done"
}

# The photos of the JPEG job: 1,000 files of 20 sizes (16x16 to 4000x3000)
# and qualities made by ffmpeg, some turned grey or progressive by mogrify;
# two in three given EXIF by exiftool (one process for all), each its own
# mix of camera, exposure, lens, date, GPS and thumbnail fields.
make_jpeg_files() {
  local dir=$root/jpeg
  [ -e "$dir/.done" ] && [ "$(wc -l <"$dir/list")" = 1000 ] && return
  rm -rf "$dir"
  mkdir -p "$dir"
  local sizes=(16x16 40x30 64x48 100x75 160x120 240x180 320x240 400x300 480x360 640x480
    800x600 1024x768 1280x720 1280x960 1600x1200 1920x1080 2048x1536 2560x1440 3000x2000
    4000x3000) k n
  for ((k = 0; k < 20; k++)); do
    n=$((k < 10 ? 60 : k < 16 ? 50 : 25))
    ffmpeg -v error -y -f lavfi -i "testsrc2=size=${sizes[k]}:rate=25" -frames:v "$n" \
      -q:v $((2 + k % 9)) "$dir/s${k}_%03d.jpg"
  done
  ls "$dir"/*.jpg >"$dir/list"
  awk 'NR % 7 == 3' "$dir/list" | xargs mogrify -colorspace Gray
  awk 'NR % 11 == 5' "$dir/list" | xargs mogrify -interlace JPEG
  ffmpeg -v error -y -f lavfi -i testsrc2=size=160x120 -frames:v 1 "$dir/thumbnail.jpeg"
  local i=0 f refs=(N S) lons=(E W) units=(inches cm) flashes=(0 1 5 7 9 16 24 25 31 65)
  : >"$dir/exif.args"
  while read -r f; do
    i=$((i + 1))
    ((i % 3 == 0)) && continue
    {
      printf '%s\n' "-Make=Cam$((i % 7))" "-Model=Model $((i % 5))" "-FNumber=$((1 + i % 16)).$((i % 10))" \
        "-ExposureTime=1/$((125 * (1 + i % 9)))" "-ISO=$((100 * (1 + i % 8)))" \
        "-FocalLength=$((18 + i % 100))" "-DateTimeOriginal=2024:0$((1 + i % 9)):1$((i % 10)) 12:34:$((10 + i % 50))" \
        "-Orientation#=$((1 + i % 8))" "-XResolution=$((i % 2 ? 72 : 300))" \
        "-YResolution=$((i % 2 ? 72 : 300))" "-ResolutionUnit=${units[i % 2]}" \
        "-Flash#=${flashes[i % 10]}" "-MeteringMode#=$((i % 7))" "-LightSource#=$((i % 4))" \
        "-ExposureProgram#=$((i % 9))" "-ExposureCompensation=-$((i % 3)).$((i % 10))"
      ((i % 4 == 0)) && printf '%s\n' "-GPSLatitude=$((i % 90)).$((i % 1000))" \
        "-GPSLatitudeRef=${refs[i % 2]}" "-GPSLongitude=$((i % 180)).$((i % 997))" \
        "-GPSLongitudeRef=${lons[(i / 4) % 2]}" "-GPSAltitude=$((i % 3000))" "-GPSAltitudeRef#=$((i % 2))"
      ((i % 5 == 0)) && printf '%s\n' "-LensMake=LensCo" "-LensModel=Zoom $((i % 4))" \
        "-SerialNumber=SN$i" "-Software=Editor $((i % 3))" "-Copyright=Owner $((i % 6))" \
        "-ImageDescription=Photo $i" "-EXIF:LensInfo=$((10 + i % 20)) $((50 + i % 100)) 2.8 5.6"
      ((i % 7 == 0)) && printf '%s\n' "-CreateDate=2023:12:0$((1 + i % 9)) 08:00:00" \
        "-SubSecTimeOriginal=$((i % 1000))" "-ModifyDate=2025:01:02 03:04:05" \
        "-DigitalZoomRatio=1.$((i % 10))" "-FocalLengthIn35mmFormat=$((24 + i % 200))" \
        "-FocalPlaneXResolution=$((1000 + i))" "-FocalPlaneYResolution=$((1000 + i))" \
        "-FocalPlaneResolutionUnit#=$((2 + i % 2))"
      ((i % 6 == 0)) && printf '%s\n' "-ShutterSpeedValue=1/$((60 * (1 + i % 5)))" \
        "-ApertureValue=$((2 + i % 6)).0" "-BrightnessValue=$((i % 9)).5" "-SubjectDistance=$((1 + i % 20)).25"
      ((i % 9 == 0)) && printf '%s\n' "-GPSDOP=$((1 + i % 5)).5" "-GPSDifferential#=$((i % 2))" \
        "-GPSMapDatum=WGS-84" "-GPSDateStamp=2024:03:0$((1 + i % 9))" "-GPSTimeStamp=1$((i % 10)):2$((i % 10)):30"
      ((i % 10 == 0)) && printf '%s\n' "-ThumbnailImage<=$dir/thumbnail.jpeg"
      printf '%s\n' "$f" -execute
    } >>"$dir/exif.args"
  done <"$dir/list"
  exiftool -@ "$dir/exif.args" -common_args -q -overwrite_original >/dev/null
  touch "$dir/.done"
}


# --- start-up: both programs open the same folder under one Xvfb ---
# One watcher starts every run and sees each first frame through the X
# server, the same way for both (bench/empty_window.sh says how); the table
# takes the medians of the round-by-round ratios.
# The clock starts at the spawn, after the watcher has copied the saved
# home into place. It used to start before the copy: deleting the last run's
# files and copying ours (about 30 files, an icon cache of 77 kB) took tens
# of milliseconds on this machine's ext4 under load (perf sched, one start at
# load 7: the spawn came 148 ms after the clock started, the frame 33 ms
# after the spawn), pcmanfm's two files far less. The same program, 21 pairs
# each, back to back at load 10: 93.3 ms wall against pcmanfm's 107.3, 0.85x,
# with the copy inside the clock; 35.2 against 83.5, 0.42x, without.
# Where the time from spawn to the first frame goes (perf with DWARF call
# graphs, 8 starts, load 15-20, perf's own cost included: ~34 ms of CPU a
# start): the main thread ~20 ms (the exec and the loader ~9, the SDL/X start
# ~3, the first drawing ~4), the application thread ~10 ms (settings and the
# application ~1.5, building the window ~5 with its text measured, the
# folder read and its 200 entries' status ~3, the root's folders looked into
# for the tree ~0.8), the page-readying helper ~2.7 ms; the X server ~3 ms.
# The rows' icon cost 3.5-5 ms of the first drawing: the MIME database
# (0.6-1 ms), ~90 stat calls looking for the theme's PNG (0.2-0.3 ms), the
# scaler's filter bank (605 fractional filters, 1.2-1.4 ms), decoding and
# scaling (~0.7 ms). The scaled picture now comes from the rendered icon
# store and the theme search looks only into theme folders that are there:
# 21 pairs at load 21, CPU 29.5 -> 25.9 ms a start (-9 %), wall 35.8 -> 30.5.
# The row (21 pairs) then read 29.8 ms wall (26.7 CPU) against pcmanfm's
# 89.4 (76.8) at load 20.7: 0.34x, spread 0.32-0.36; and 28.4 (25.0) against
# 77.1 (68.8) at load 18.7: 0.36x, 0.34-0.40. Before both changes, at load
# 20.6: 92.9 against 116.8, 0.81x.
# The warm-up run (a first start: the drives window, then the folder's) now
# and then left "a window did not close on WM_DELETE_WINDOW": ours, in
# about one first start in four. The quit of the drives window marked it for
# drawing (its welcome notice went), a quitting window's drawing was skipped
# with the mark left set and the same picture presented again on every pass
# of the main loop (strace on the X server: ~3,400 MIT-SHM puts and round
# trips a second), so the window's thread, waiting in UIWindowBase::Quit for
# the lock each pass took, never got it. A quitting window now has nothing
# to present, and the close completes. The timed runs (restarts) never
# showed it, and the warm-up's figures are not counted.
# Measured earlier, before the saved homes (the clock then started at the
# spawn; load 5-8): of Quorl's ~115 ms to its first frame,
# the exec and the shared libraries take ~45 ms before main (an empty program
# 9 ms; Debian's SDL2 brings 37 of the 58 libraries loaded, ~36 ms, mostly
# relocation faults on this virtual machine); the SDL/X video start ~11 %,
# the folder tree ~10 %, settings and the application ~7 %, shared-memory
# pages ~6 %, layout ~5 %, sending the first frame (1.6 MB through the X
# socket) ~5 %. The shaping libraries are no longer loaded for Latin names.
# On a quiet machine (load 0.5) the row read 54 ms against pcmanfm's 97 ms,
# 0.55x. On one core nothing of the loading can overlap the program's own
# work (37 ms from spawn to the first constructor at load 6, against the
# 48 ms that 0.5x allows here). Tried and not kept: SDL opened on a thread
# of its own at the top of main (the program then starts with 12 libraries
# instead of 58), no gain: 52.5 against 47.4 ms on two cores, 53.8 against
# 53.5 on eight, 21 pairs each. The C library lets no thread start while
# it maps and relocates a library, and the application thread, the
# window's and the helpers start in that time, so the loading still comes
# first. More cores do not help either program on this virtual machine
# (all eight: ours 60.5 ms, pcmanfm 112.8, 0.54x). Where one core's time
# goes (perf, 20 starts as the row makes them, to the first frame): the
# loader ~30 %, the kernel's page and file work ~33 % (a start takes
# ~2,470 page faults to its first frame, a third of them in the loader, and
# each costs ~11 us on this virtual machine: 4 MB of fresh memory written
# takes 10.9 ms; more malloc arenas or fewer, and malloc's huge pages, left
# the count or the row as they were), the C library ~10 %, the X server ~5 %, the
# program's own code ~15 %, of it half the helper that readies the
# window's pages (without it the start is 4 % slower: the drawing takes
# the traps instead). Of what the program controls, that helper is the
# largest single part (~4 ms) and pays for itself, and the rest is spread
# thin (the application thread's own code ~2 ms, the main thread's ~1.5 ms).
# Measured again on a quiet machine (load 1-2), 21 pairs: 51.5 ms wall, 47.9
# CPU, against pcmanfm's 98.8, 0.53x (0.50-0.55); with a build of the
# project beside it (load 8) 84.5 against 140.2, 0.54x. To its main() the
# process takes 16.1 ms of CPU, an empty program linked to the same shared
# libraries 15.5 and one linked to none 1.5: the libraries the display
# library brings (audio servers' clients, Wayland, the session bus and
# their own) cost ~14 ms of every start, more than a quarter of it, and
# only a first frame drawn before that library is loaded (in a window made
# without it, handed to it afterwards) would leave them out. The display
# library's start itself, on the main thread, is ~16 % of that thread: the
# X connection, the X library's locale files and the input method (needed
# for composed and dead keys in the name editor). The MIME database, which
# the first rows' icons wait for, took 2.1 ms read line by line through a
# stream, 1.5 ms read whole (the row 0.54 -> 0.53).
# The window's first frames are now drawn in ordinary memory in huge pages
# and sent, and the memory shared with the server is readied after the
# first frame: a 4 KB page first written costs a trap on this virtual
# machine even once the kernel backed it (1.6 MB: ~4.5 ms, whoever writes
# it), a huge page one (0.15 ms where the machine still backs the memory,
# 3 ms where it must back it anew). The same program before and after,
# 21 pairs under one watcher: 0.88x the wall time (0.70-1.11). The row
# then read 0.46 (0.44-0.47) at load 1.2, 61.6 ms against pcmanfm's 133.1
# (the machine slower for both that hour), resident and threads as before;
# with a build of the project beside it (load 8.8) 0.50 (0.47-0.64).
startup_job() {
  local fd_file="$root/xvfb-display" xvfb out
  mkdir -p "$root/startup-folder"
  for i in $(seq 1 200); do : >"$root/startup-folder/file$i.txt"; done
  rm -rf "$fd_file" "$root/startup-home"
  # The server, the watcher and so both programs run on the job's cores.
  "${pin[@]}" Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$fd_file" 2>/dev/null &
  xvfb=$!
  until [ -s "$fd_file" ]; do sleep 0.05; done
  # The frame counted is the one that shows the folder's rows (its list area
  # holds rows of text), in whichever window: a restart restores the window
  # of the folder the last run showed, the same folder.
  # Every run starts from the same saved state: the homes one run of each
  # program leaves (settings, the window it restores), copied in afresh
  # before every run, so that no run sees the windows of the runs before it.
  local programs=(quorl --list-area 0.05,0.3,0.95,0.9 "$bin/quorl" "$root/startup-folder"
    -- pcmanfm --list-area 0.3,0.2,0.95,0.9 pcmanfm "$root/startup-folder")
  rm -rf "$root/startup-saved"
  DISPLAY=":$(head -n 1 "$fd_file")" "${pin[@]}" "$bin/quorl_bench_first_frame" --runs 0 \
    --home "$root/startup-saved" "${programs[@]}" >/dev/null
  DISPLAY=":$(head -n 1 "$fd_file")" "${pin[@]}" "$bin/quorl_bench_first_frame" --runs "$runs" \
    --home "$root/startup-home" --home-from "$root/startup-saved" "${programs[@]}" >"$root/startup-runs"
  # Ours again on a folder shaped as users' are: 20,000 entries, subfolders
  # nested three deep, links of every kind, hard links, files of many types
  # (their icons and type names looked up). pcmanfm took 26 s on such a
  # folder here, so a ratio would say nothing: the row has a goal of its own.
  python3 bench/make_user_tree.py "$root/startup-tree" 20000
  local tree_program=(quorl --list-area 0.05,0.3,0.95,0.9 "$bin/quorl" "$root/startup-tree")
  rm -rf "$root/startup-tree-saved"
  DISPLAY=":$(head -n 1 "$fd_file")" "${pin[@]}" "$bin/quorl_bench_first_frame" --runs 0 \
    --home "$root/startup-tree-saved" "${tree_program[@]}" >/dev/null
  DISPLAY=":$(head -n 1 "$fd_file")" "${pin[@]}" "$bin/quorl_bench_first_frame" --runs "$runs" \
    --home "$root/startup-tree-home" --home-from "$root/startup-tree-saved" "${tree_program[@]}" \
    >"$root/startup-tree-runs"
  kill "$xvfb"
  wait "$xvfb" 2>/dev/null || true
  out=$(python3 bench/first_frame_table.py "$root/startup-runs" quorl pcmanfm --row)
  set -- $out
  row "start-up to the folder's rows (pcmanfm)" "$1" "$2" "$3" "$4" "$5" "$6" "$7" "wall <= 0.5" \
    "$(awk -v r="$6" 'BEGIN { print (r != "-" && r <= 0.5) ? "met" : "NOT MET" }')"
  row "  resident at rest, MB (pcmanfm)" - "$8" - "$9" - "${10}" "${11}" "ratio <= 1.5" \
    "$(awk -v r="${10}" 'BEGIN { print (r != "-" && r <= 1.5) ? "met" : "NOT MET" }')"
  # Counted, not timed: the ours and peer columns hold thread counts.
  # Counted by hand as well, once a 100,000-entry folder shown had settled
  # (its processor time still for ten seconds; load 20-35): a users' tree
  # (make_user_tree.py) 8 threads before and 6 after the change watches of
  # a window (its tab, the tree, the drives) came to share one thread, and
  # 9 in the second its size reader waited for another job; a folder of
  # 100,000 empty files 8 and 6; the 20,000-entry users' tree 8 and 6. What
  # is left: the main thread, the application's, the single-instance
  # listener, the window's two and the watcher's. The users' tree of
  # 100,000 took ~5 minutes to settle here (~470 s of processor time, nearly
  # all the size readers', in statx and directory reads).
  row "  threads at rest, count (pcmanfm)" - "${12}" - "${13}" - - - "ours <= 6" \
    "$(awk -v n="${12}" 'BEGIN { print (n != "-" && n <= 6) ? "met" : "NOT MET" }')"
  local tree_walls tree_wall tree_cpu
  tree_walls=$(awk '$1 == "quorl" && $11 == "ok" { print $3 }' "$root/startup-tree-runs")
  tree_wall=$(printf '%s\n' "$tree_walls" | median)
  tree_cpu=$(awk '$1 == "quorl" && $11 == "ok" { print $4 }' "$root/startup-tree-runs" | median)
  row "start-up to the rows of a users' tree, 20,000 entries" "$tree_cpu" "$tree_wall" - - - - \
    "$(printf '%s\n' "$tree_walls" | spread)" "wall <= 250 ms" \
    "$(awk -v w="$tree_wall" -v n="$(printf '%s\n' "$tree_walls" | grep -c .)" \
      'BEGIN { print (n > 0 && w <= 250) ? "met" : "NOT MET" }')"
}

# First rows of a 100,000-entry folder shaped as users' are (subfolders,
# links), whole process beside pcmanfm, as the X server shows them: a frame counts once the program's list area holds
# rows of text (at least ten pixel rows of it more than one colour), not
# the frame around a list still being read. Each run is a first start (a
# fresh home): ours opens its drives window, then the folder's, whose
# frames alone count; pcmanfm opens one window. pcmanfm takes tens of
# seconds here, so the pairs are few (QUORL_BENCH_FIRSTROWS_RUNS, 3).
first_rows_job() {
  local fd_file="$root/xvfb-display" xvfb i n=${QUORL_BENCH_FIRSTROWS_RUNS:-3} watch
  make_trees
  rm -f "$fd_file" "$root/first-rows-runs"
  "${pin[@]}" Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$fd_file" 2>/dev/null &
  xvfb=$!
  until [ -s "$fd_file" ]; do sleep 0.05; done
  watch=(env DISPLAY=":$(head -n 1 "$fd_file")" "${pin[@]}" "$bin/quorl_bench_first_frame" --runs 0
    --timeout-ms 180000)
  for i in $(seq 1 "$n"); do
    rm -rf "$root/first-rows-home"
    "${watch[@]}" --home "$root/first-rows-home" quorl --window 2 --list-area 0.05,0.3,0.95,0.9 \
      "$bin/quorl" "$root/user" >>"$root/first-rows-runs"
    rm -rf "$root/first-rows-home"
    "${watch[@]}" --home "$root/first-rows-home" pcmanfm --list-area 0.3,0.2,0.95,0.9 \
      pcmanfm "$root/user" >>"$root/first-rows-runs"
  done
  kill "$xvfb"
  wait "$xvfb" 2>/dev/null || true
  rm -rf "$root/first-rows-home"
  local ours peer
  ours=$(awk '$1 == "quorl" && $11 == "ok" { print $3 }' "$root/first-rows-runs" | median)
  peer=$(awk '$1 == "pcmanfm" && $11 == "ok" { print $3 }' "$root/first-rows-runs" | median)
  row "first rows, 100,000 entries, whole process (pcmanfm)" - "$ours" - "$peer" - \
    "$(awk -v a="$ours" -v b="$peer" 'BEGIN { printf "%.4f", (b > 0 ? a / b : 0) }')" - "(no goal)" -
}

# A click on a row while a 100,000-entry folder's status is read and the
# watches of its 5,000 subfolders are added (the users' tree): the
# program started on the folder (a first start, a fresh home each run: it
# opens its drives window, then the folder's), the row under the click in
# the folder's window once it shows rows; the time until that row is drawn
# selected, as the X server shows it (goal: 100 ms). Measured beside a
# -j 8 Debug build of the tree in the same session (load 10-12): 16.9 ms
# while the subfolders' watches were added at normal priority (a slice of
# them took 7-9 ms of the core between the click and the drawn row), 11.5
# ms with the watcher's thread and the low-priority workers at the lowest;
# most of what is left is the status reader's share (below normal).
click_job() {
  local fd_file="$root/xvfb-display" xvfb i clicks
  make_trees
  rm -f "$fd_file" "$root/click-runs"
  "${pin[@]}" Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$fd_file" 2>/dev/null &
  xvfb=$!
  until [ -s "$fd_file" ]; do sleep 0.05; done
  for i in $(seq 1 "$runs"); do
    rm -rf "$root/click-home"
    DISPLAY=":$(head -n 1 "$fd_file")" "${pin[@]}" "$bin/quorl_bench_first_frame" --runs 0 \
      --home "$root/click-home" --list-area 0.05,0.3,0.95,0.9 --click 0.3,0.5 --click-window 2 \
      quorl "$bin/quorl" "$root/user" >>"$root/click-runs"
  done
  kill "$xvfb"
  wait "$xvfb" 2>/dev/null || true
  clicks=$(awk '$11 == "ok" && $10 != "-" { print $10 }' "$root/click-runs")
  [ -n "$clicks" ] || { row "click answered during a status pass" - - - - - - - "wall <= 100 ms" "no figure"; return; }
  local w
  w=$(printf '%s\n' "$clicks" | median)
  row "click answered, 100,000 entries, 5,000 subfolders" - "$w" - - - - "$(printf '%s\n' "$clicks" | spread)" \
    "wall <= 100 ms" "$(awk -v x="$w" 'BEGIN { print x <= 100 ? "met" : "NOT MET" }')"
}

# Thumbnails made as the folder store makes them, in the child program that
# bounds them (2 s, 1 GiB; a stop ended within 0.5 s): camera photos and
# ordinary icons drawn, the shapes that held a worker for minutes ended.
# Each run is a process of its own, which ends its child after the file, so
# the peak is that file's child's.
# thumbnail_runs FILE [ARGS]: "wall cpu peak stop result" a line, one per run.
thumbnail_runs() {
  local file=$1 i
  shift
  for ((i = 0; i < runs; i++)); do
    "${pin[@]}" "$bin/quorl_bench_thumbnail" "$@" "$file" | awk 'NR == 2 { print $3, $4, $5, $6, $2 }'
  done
}
# The child's deadline is 2000 ms, and killing and collecting a child that
# reached it takes a few more: the goal is that a file ends within about
# 2 s, so a file the bound cut off meets it with this slack.
thumbnail_deadline_ms=2000
thumbnail_slack_ms=100
thumbnail_row() {
  local label=$1 goal=$2 lines=$3 w c slowest peak stop
  w=$(printf '%s\n' "$lines" | col 1)
  c=$(printf '%s\n' "$lines" | col 2)
  # Like the peak and the stop, the wall time is judged on the slowest run.
  slowest=$(printf '%s\n' "$lines" | cut -d' ' -f1 | sort -g | tail -n 1)
  peak=$(printf '%s\n' "$lines" | cut -d' ' -f3 | sort -g | tail -n 1)
  stop=$(printf '%s\n' "$lines" | cut -d' ' -f4 | sort -g | tail -n 1)
  local results
  results=$(printf '%s\n' "$lines" | cut -d' ' -f5 | sort -u | tr '\n' ' ')
  case $goal in
    wall) row "$label: ${results% }, slowest $slowest ms, peak $peak MiB" "$c" "$w" - - - - - \
      "slowest wall <= $thumbnail_deadline_ms + $thumbnail_slack_ms ms, <= 1024 MiB" \
      "$(awk -v w="$slowest" -v l="$((thumbnail_deadline_ms + thumbnail_slack_ms))" -v p="$peak" \
        'BEGIN { print w <= l && p <= 1024 ? "met" : "NOT MET" }')" ;;
    stop) row "$label: ${results% }, slowest stop $stop ms" "$c" "$w" - - - - - "stop <= 500 ms" \
      "$(awk -v s="$stop" 'BEGIN { print s <= 500 ? "met" : "NOT MET" }')" ;;
  esac
}
thumbnail_job() {
  local dir="$root/thumbnails" icons
  cmake --build "$bin" --target quorl_bench_thumbnail >/dev/null
  mkdir -p "$dir"
  [ -e "$dir/picture8k.svg" ] || python3 bench/make_thumbnail_files.py "$dir"
  # Camera photos: noise over a test picture, as detailed as a sensor's.
  [ -e "$dir/photo24.jpg" ] || ffmpeg -v error -y -f lavfi -i "testsrc2=size=6000x4000,noise=alls=25:allf=t" \
    -frames:v 1 -q:v 2 "$dir/photo24.jpg"
  [ -e "$dir/photo50.jpg" ] || ffmpeg -v error -y -f lavfi -i "testsrc2=size=8660x5774,noise=alls=25:allf=t" \
    -frames:v 1 -q:v 2 "$dir/photo50.jpg"
  thumbnail_row "thumbnail, 24 MP camera JPEG" wall "$(thumbnail_runs "$dir/photo24.jpg")"
  thumbnail_row "thumbnail, 50 MP camera JPEG" wall "$(thumbnail_runs "$dir/photo50.jpg")"
  thumbnail_row "thumbnail, 16-bit grey PNG, 8000 by 8000" wall "$(thumbnail_runs "$dir/grey16.png")"
  thumbnail_row "thumbnail, 10 KB SVG of 10,000 letters" wall "$(thumbnail_runs "$dir/letters.svg")"
  thumbnail_row "thumbnail, 2 MB SVG holding a 20000 by 20000 PNG" wall "$(thumbnail_runs "$dir/picture.svg")"
  thumbnail_row "thumbnail, SVG holding an 8000 by 8000 PNG" wall "$(thumbnail_runs "$dir/picture8k.svg")"
  for file in letters.svg picture8k.svg grey16.png photo50.jpg; do
    thumbnail_row "  stopped 100 ms into $file" stop "$(thumbnail_runs "$dir/$file" --stop-after 100)"
  done
  # The cost of the child on small files: every SVG icon of the installed
  # icon themes through the serving child (started once, given icon after
  # icon), through a child of its own each (as before the child served
  # more than one), and drawn in this process (not judged).
  mapfile -t icons < <(find /usr/share/icons -name '*.svg' 2>/dev/null | sort)
  if [ ${#icons[@]} -gt 0 ]; then
    local serving single own
    serving=$("${pin[@]}" "$bin/quorl_bench_thumbnail" "${icons[@]}" | tail -n 1)
    single=$("${pin[@]}" "$bin/quorl_bench_thumbnail" --process-per-file "${icons[@]}" | tail -n 1)
    own=$("${pin[@]}" "$bin/quorl_bench_thumbnail" --in-process "${icons[@]}" | tail -n 1)
    icon_row() {
      local label=$1 line=$2 a b c d
      a=$(echo "$line" | sed 's/.*CPU per file mean \([0-9.]*\).*/\1/')
      b=$(echo "$line" | sed 's/.*median \([0-9.]*\) ms.*/\1/')
      c=$(echo "$own" | sed 's/.*CPU per file mean \([0-9.]*\).*/\1/')
      d=$(echo "$own" | sed 's/.*median \([0-9.]*\) ms.*/\1/')
      row "$label" "$a" "$b" "$c" "$d" \
        "$(awk -v x="$a" -v y="$c" 'BEGIN { print (y > 0 ? x / y : "-") }')" \
        "$(awk -v x="$b" -v y="$d" 'BEGIN { print (y > 0 ? x / y : "-") }')" - "(no goal)" -
    }
    icon_row "icon theme SVGs (${#icons[@]}), per icon, serving child" "$serving"
    icon_row "  the same, a child process per icon" "$single"
  fi
}

# A pair of folder-data reads (a fresh process each: 100,000 records, then
# 1,000,000) kept in small, large and ratios (of the nanoseconds per record
# in quorl_bench_folderdata's column COLUMN, default 4: the CPU time of
# turning the bytes into records); per_record_row MEASURE [COLUMN BASIS]
# prints the row of the pairs kept.
keep_pair() {
  local c=${3:-4}
  small+=("$1") large+=("$2")
  ratios+=("$(awk -v x="$(echo "$2" | cut -d' ' -f"$c")" -v y="$(echo "$1" | cut -d' ' -f"$c")" \
    'BEGIN { printf "%.4f", x / (y > 0 ? y : 0.001) }')")
}
per_record_row() {
  local c=${2:-4} basis=${3:-cpu}
  per=$(printf '%s\n' "${ratios[@]}" | median)
  row "$1" "$(printf '%s\n' "${large[@]}" | col "$c")" - \
    "$(printf '%s\n' "${small[@]}" | col "$c")" - "$per" - "$(printf '%s\n' "${ratios[@]}" | spread)" \
    "$basis <= 1.1" "$(awk -v r="$per" 'BEGIN { print r <= 1.1 ? "met" : "NOT MET" }')"
}

# midi_in_process MEASURE GOAL RUNS FILE: rounds of one process importing
# FILE 20 times (the median import) beside one midicsv run, in turns; judged
# on CPU time, the median of the round-by-round ratios.
midi_in_process() {
  local label=$1 goal=$2 n=$3 file=$4 i a b la="" lb=""
  for ((i = 0; i < n; i++)); do
    if ((i % 2 == 0)); then
      a=$("${pin[@]}" "$bin/quorl_bench_midi" --in-process 20 "$file"); b=$(timed midicsv "$file")
    else
      b=$(timed midicsv "$file"); a=$("${pin[@]}" "$bin/quorl_bench_midi" --in-process 20 "$file")
    fi
    la+="$a"$'\n' lb+="$b"$'\n'
  done
  judge "$label" cpu "$goal" "${la%$'\n'}" "${lb%$'\n'}"
}

for job in "${jobs[@]}"; do
  case $job in
    list)
      make_trees
      make_million_trees
      # Both print name, size, modification time in whole seconds and kind,
      # in UTC (the listing keeps the time as local time, packed). Every row
      # runs in UTC and again in a zone with daylight saving, where a
      # listing must ask the zone for the days it meets: the floor asks it
      # once per distinct day (twice, for the day's first and last second),
      # and on a day whose offset changes, for every time met on it.
      # The listing keeps what it lists, a FileEntry an entry; the floor
      # keeps nothing. The floor run again keeping records of that size shows
      # what holding the output costs beside it (not judged).
      bytes=$("$bin/quorl_bench_list" "$root/flat" --bytes)
      keep_bytes=$(printf '%.0f' "$bytes")
      kept_label="$keep_bytes B an entry"
      for zone in UTC Europe/Berlin; do
        export TZ=$zone
        for tree in flat user flat1m user1m; do
          case $tree in
            flat) what="100,000 entries, flat" ;;
            user) what="100,000 entries, user" ;;
            flat1m) what="1,000,000 entries, flat" ;;
            user1m) what="1,000,000 entries, user" ;;
          esac
          floored "listing $what, $zone (find -printf)" cpu - \
            "getdents64 + statx, dates packed" cpu 1.1 "$runs" \
            -- "$bin/quorl_bench_list" "$root/$tree" \
            -- "$bin/quorl_bench_list_floor" "$root/$tree" \
            -- find "$root/$tree" -mindepth 1 -maxdepth 1 -printf '%f %s %Ts %y\n' \
            -- "$bin/quorl_bench_list_floor" "$root/$tree" --keep "$keep_bytes"
          # The same lines for everything but folders and links to them,
          # whose size a listing does not read (the size walk counts it). An
          # entry tells a device (FIFO, socket, character or block device) by
          # one flag: find's four kinds of them are read as that one. Both
          # print their times read back as UTC, find in the zone: compared
          # in UTC only.
          if [ "$zone" = UTC ]; then
            differ=$(diff <("$bin/quorl_bench_list" "$root/$tree" | grep -v ' 18446744073709551615 ' | sort) \
              <(find "$root/$tree" -mindepth 1 -maxdepth 1 \( -type d -o -xtype d \) -prune -o \
                -printf '%f %s %Ts %y\n' 2>/dev/null | sed 's/ [pscb]$/ D/' | sort) | grep -c '^[<>]' || true)
            row "  lines that differ from find's" - - - - - - - "0" \
              "$differ, $([ "$differ" = 0 ] && echo met || echo NOT MET)"
          fi
          floor_differ=$(diff <("$bin/quorl_bench_list" "$root/$tree" | sort) \
            <("$bin/quorl_bench_list_floor" "$root/$tree" | sed 's/ [pscb]$/ D/' | sort) | grep -c '^[<>]' || true)
          row "  lines that differ from the floor's" - - - - - - - "0" \
            "$floor_differ, $([ "$floor_differ" = 0 ] && echo met || echo NOT MET)"
        done
        # Cold: the caches dropped before every run, so the folder's records
        # and inodes come from the disk (wall time: what a user waits).
        if can_drop_caches; then
          prepare() { drop_caches; }
          cold=1 floored "listing 100,000 entries, user, cold, $zone (find)" wall - \
            "getdents64 + statx, dates packed" wall 1.1 "$cold_runs" \
            -- "$bin/quorl_bench_list" "$root/user" \
            -- "$bin/quorl_bench_list_floor" "$root/user" \
            -- find "$root/user" -mindepth 1 -maxdepth 1 -printf '%f %s %Ts %y\n'
          prepare() { :; }
        else
          row "listing, cold" - - - - - - - "wall <= 1.1" "no figure: the caches cannot be dropped here"
        fi
      done
      unset TZ
      row "  memory per listed entry (bytes)" - - - - - - - "<= 160 B" \
        "$bytes B, $(awk -v b="$bytes" 'BEGIN { print b <= 160 ? "met" : "NOT MET" }')"
      ;;
    size)
      make_trees
      for tree in tree user; do
        what="40,000 files"
        [ "$tree" = user ] && what="users' 100,000 entries"
        floored "size walk, $what (du -sb)" cpu 1.0 \
          "getdents64 + statx, inodes once" cpu 1.05 "$runs" \
          -- "$bin/quorl_bench_size" "$root/$tree" \
          -- "$bin/quorl_bench_size_floor" "$root/$tree" \
          -- du -sb "$root/$tree"
      done
      if can_drop_caches; then
        prepare() { drop_caches; }
        cold=1 floored "size walk, users' entries, cold (du -sb)" wall 1.0 \
          "getdents64 + statx, inodes once" wall 1.05 "$cold_runs" \
          -- "$bin/quorl_bench_size" "$root/user" \
          -- "$bin/quorl_bench_size_floor" "$root/user" \
          -- du -sb "$root/user"
        prepare() { :; }
      else
        row "size walk, cold" - - - - - - - "wall <= 1.05" "no figure: the caches cannot be dropped here"
      fi
      ours=$("$bin/quorl_bench_size" "$root/user" | cut -f1)
      peer=$(du -sb "$root/user" | cut -f1)
      floor=$("$bin/quorl_bench_size_floor" "$root/user" | cut -f1)
      row "  bytes counted, ours / du's / the floor's" - - - - - - - "equal" \
        "$ours / $peer / $floor, $([ "$ours" = "$peer" ] && [ "$ours" = "$floor" ] && echo met || echo NOT MET)"
      ;;
    copy)
      [ -e "$root/big.bin" ] && [ "$(stat -c %s "$root/big.bin")" = "$copy_bytes" ] ||
        head -c "$copy_bytes" /dev/urandom >"$root/big.bin"
      make_small_files
      prepare() { rm -rf "$root/copy.out"; }
      # The peer is cp -a: modes, times and extended attributes kept as the
      # file operations keep them (it also keeps the owner, which a copy by
      # its owner leaves as it is anyway, and hard links).
      paired "copy of a $((copy_bytes >> 20)) MiB file (cp -a)" both 1.0 "$runs" \
        -- "$bin/quorl_bench_copy" "$root/big.bin" "$root/copy.out" \
        -- cp -a "$root/big.bin" "$root/copy.out"
      copy_check "$((copy_bytes >> 20)) MiB file" "$root/big.bin"
      paired "copy of 10,000 small files, links (cp -a)" both 1.0 "$runs" \
        -- "$bin/quorl_bench_copy" "$root/small" "$root/copy.out" \
        -- cp -a "$root/small" "$root/copy.out"
      copy_check "10,000 small files" "$root/small"
      # Across file systems a move keeps owners, links and attributes, as
      # mv (cp -a, then the source removed) does.
      other=${QUORL_OTHER_FS:-/dev/shm}/quorl_bench_$$
      if [ "$(stat -c %d "$root")" != "$(stat -c %d "${other%/*}")" ]; then
        prepare() { rm -rf "$other" "$root/move.src"; cp -a "$root/small" "$root/move.src"; }
        paired "move of 10,000 files to another fs (mv)" both 1.0 "$runs" \
          -- "$bin/quorl_bench_move" "$root/move.src" "$other" -- mv "$root/move.src" "$other"
        rm -rf "$other" "$root/move.src"
      fi
      prepare() { :; }
      rm -rf "$root/copy.out"
      ;;
    save)
      # The store's save against a cleared heap buffer, each in a fresh
      # process; the goal is in milliseconds of the thread's CPU time.
      flat=() heap=()
      for ((i = 0; i < runs; i++)); do
        flat+=("$("${pin[@]}" "$bin/quorl_bench_save" "$root/save.dat")")
        heap+=("$("${pin[@]}" "$bin/quorl_bench_save" "$root/save.dat" --heap)")
      done
      rm -f "$root/save.dat"
      fc=$(printf '%s\n' "${flat[@]}" | col 2)
      row "one-off save, 100,000 records (heap buffer)" "$fc" "$(printf '%s\n' "${flat[@]}" | col 1)" \
        "$(printf '%s\n' "${heap[@]}" | col 2)" "$(printf '%s\n' "${heap[@]}" | col 1)" - - \
        "$(printf '%s\n' "${flat[@]}" | cut -d' ' -f2 | spread)" "cpu <= 40 ms" \
        "$(awk -v x="$fc" 'BEGIN { print x <= 40 ? "met" : "NOT MET" }')"
      ;;
    folderdata)
      lines=$(inproc fm_model_bench ReadFolderData/100000)
      small=$(printf '%s\n' "$lines" | col 2)
      row "folder.dat read, 100,000 records x 5 tags" "$small" "$(printf '%s\n' "$lines" | col 1)" \
        - - - - "$(printf '%s\n' "$lines" | cut -d' ' -f2 | spread)" "cpu <= 30 ms" \
        "$(awk -v x="$small" 'BEGIN { print x <= 30 ? "met" : "NOT MET" }')"
      # Linear: the cost per record at a million within 1.1 times that at
      # 100,000, every read cold (the same goal as a fresh process's). In
      # process: both sizes are read in turns within each iteration, so that
      # they meet the same load, and ten folders of 100,000 are kept until
      # the tenth is read, so that both sides take as much fresh memory as
      # a million's records do; per repetition: the ratio and the
      # nanoseconds per record at each size (thread CPU time).
      lines=$(counters fm_model_bench ReadFolderDataLinearity per_record_ratio ns_per_record_1M \
        ns_per_record_100k)
      if [ -z "$lines" ]; then
        row "  the same at 1,000,000 (per record vs 100,000)" - - - - - - - "cpu <= 1.1" "no figure"
      else
        per=$(printf '%s\n' "$lines" | col 1)
        row "  ns per record at 1,000,000 (vs 100,000)" "$(printf '%s\n' "$lines" | col 2)" - \
          "$(printf '%s\n' "$lines" | col 3)" - "$per" - "$(printf '%s\n' "$lines" | cut -d' ' -f1 | spread)" \
          "cpu <= 1.1" "$(awk -v r="$per" 'BEGIN { print r <= 1.1 ? "met" : "NOT MET" }')"
      fi
      # And a fresh process for every read, the two sizes alternating: per
      # pair the ratio of the nanoseconds per record (thread CPU time of the
      # read), then how that time splits between user space and the kernel
      # (first touches of fresh pages), and the CPU time of loading the file.
      cmake --build "$bin" -j "${JOBS:-4}" --target quorl_bench_folderdata >/dev/null
      fd=$bin/quorl_bench_folderdata
      # Records shaped as users tag files: 0 to 9 tags each, texts all different.
      for n in 100000 1000000; do
        [ -s "$root/users-$n.dat" ] || "$fd" --make "$root/users-$n.dat" "$n"
        "${pin[@]}" "$fd" "$root/users-$n.dat" >/dev/null  # the file into the page cache
      done
      small=() large=() ratios=()
      for ((i = 0; i < runs; i++)); do
        if ((i % 2 == 0)); then
          a=$("${pin[@]}" "$fd" "$root/users-100000.dat"); b=$("${pin[@]}" "$fd" "$root/users-1000000.dat")
        else
          b=$("${pin[@]}" "$fd" "$root/users-1000000.dat"); a=$("${pin[@]}" "$fd" "$root/users-100000.dat")
        fi
        keep_pair "$a" "$b"
      done
      per_record_row "  users' records, a fresh process per read"
      printf '  %s\n' "$(awk -v lu="$(printf '%s\n' "${large[@]}" | col 5)" \
        -v ls="$(printf '%s\n' "${large[@]}" | col 6)" -v su="$(printf '%s\n' "${small[@]}" | col 5)" \
        -v ss="$(printf '%s\n' "${small[@]}" | col 6)" -v ll="$(printf '%s\n' "${large[@]}" | col 7)" \
        -v sl="$(printf '%s\n' "${small[@]}" | col 7)" 'BEGIN {
          printf "ns per record, user + kernel: 1,000,000 %.0f + %.0f, 100,000 %.0f + %.0f; ", lu, ls, su, ss
          printf "loading the file: %.0f ms, %.1f ms", ll, sl }')"
      # Cold: the file's pages dropped from the cache before every read, so
      # its bytes come from the disk. Judged on the whole read from the file
      # (its bytes loaded, then turned into records), wall time per record:
      # a warm read's figures would not show the disk at all. Only the
      # file's own pages go (dd's nocache), which is all
      # a cold read of it needs; dropping every cache also frees a gigabyte
      # or more at once, which a virtual machine with free-page reporting
      # hands back to its host. Either way most of the kernel's share is the
      # clearing of fresh pages, and on such a machine the host's backing
      # them: it swings with the host's state (at load 9: 103 to 501 ns a
      # record at 1,000,000 in one series), so the row's spread is wide.
      if can_drop_caches; then
        small=() large=() ratios=()
        for ((i = 0; i < cold_runs; i++)); do
          if ((i % 2 == 0)); then
            drop_file "$root/users-100000.dat"; a=$("${pin[@]}" "$fd" "$root/users-100000.dat")
            drop_file "$root/users-1000000.dat"; b=$("${pin[@]}" "$fd" "$root/users-1000000.dat")
          else
            drop_file "$root/users-1000000.dat"; b=$("${pin[@]}" "$fd" "$root/users-1000000.dat")
            drop_file "$root/users-100000.dat"; a=$("${pin[@]}" "$fd" "$root/users-100000.dat")
          fi
          keep_pair "$a" "$b" 9
        done
        per_record_row "  the whole read from the file, cold cache" 9 wall
        cpu_ratios=$(for ((i = 0; i < ${#large[@]}; i++)); do
          awk -v x="$(echo "${large[$i]}" | cut -d' ' -f10)" -v y="$(echo "${small[$i]}" | cut -d' ' -f10)" \
            'BEGIN { printf "%.4f\n", x / (y > 0 ? y : 0.001) }'; done | median)
        printf '  %s\n' "$(awk -v ll="$(printf '%s\n' "${large[@]}" | col 8)" \
          -v sl="$(printf '%s\n' "${small[@]}" | col 8)" -v cr="$cpu_ratios" 'BEGIN {
            printf "cold, the whole read (wall): 1,000,000 %.0f ms, 100,000 %.1f ms; its CPU per record 1,000,000 / 100,000: %.2f", ll, sl, cr }')"
      else
        row "  the same, cold cache" - - - - - - - "cpu <= 1.1" "no figure: the caches cannot be dropped here"
      fi
      ;;
    icon)
      # In process, our icon and the SVG library's own render of the same
      # document take turns in blocks of renders, each block timed on the
      # thread's processor clock, so both meet the same load: per repetition
      # the median of the block-by-block ratios; the spread is that of the
      # repetitions' medians. Separate runs of the two drift apart by more
      # than the difference being judged.
      load=$(cut -d' ' -f1-3 /proc/loadavg)
      label="icon 24 px, in process (the SVG library's render)"
      lines=$(counters graphics_bench BM_OneIconBesideSvgLibrary ours_us library_us ratio)
      if [ -z "$lines" ]; then
        row "$label" - - - - - - - "cpu <= 1.0" "no figure"
      else
        ratio=$(printf '%s\n' "$lines" | col 3)
        row "$label" "$(printf '%s\n' "$lines" | col 1 | awk '{ print $1 / 1000 }')" - \
          "$(printf '%s\n' "$lines" | col 2 | awk '{ print $1 / 1000 }')" - "$ratio" - \
          "$(printf '%s\n' "$lines" | cut -d' ' -f3 | spread)" "cpu <= 1.0" \
          "$(awk -v r="$ratio" 'BEGIN { print r <= 1.0 ? "met" : "NOT MET" }')"
        printf '  %s\n' "$(printf '%s\n' "$lines" | awk -v n="$reps" '{ o = o sprintf(" %.3f", $3) }
          END { print "per repetition (" n "):" o }')"
        printf '  %s\n' "$(awk -v a="$(printf '%s\n' "$lines" | col 1)" \
          -v b="$(printf '%s\n' "$lines" | col 2)" \
          'BEGIN { printf "per icon: ours %.1f us, the library'"'"'s %.1f us", a, b }')"
      fi
      svg=$root/gear.svg
      "$bin/quorl_bench_icon" --document >"$svg"
      # A process lasts 7 ms: more pairs than the default cost nothing.
      paired "icon 24 px, whole process (rsvg-convert)" cpu 1.0 "$((runs > 41 ? runs : 41))" \
        -- "$bin/quorl_bench_icon" "$svg" "$root/ours.png" \
        -- rsvg-convert -w 24 -h 24 -o "$root/theirs.png" "$svg"
      printf '  load (1, 5, 15 min) before: %s, after: %s\n' "$load" "$(cut -d' ' -f1-3 /proc/loadavg)"
      ;;
    picker)
      # The icon picker opening on 200 SVG files, drawn at its 36-pixel size,
      # against rsvg-convert run once per file by a shell loop.
      dir=$root/picker
      rm -rf "$dir" && mkdir -p "$dir"
      "$bin/quorl_bench_icon" --document >"$dir/gear.svg"
      for ((i = 0; i < 200; i++)); do cp "$dir/gear.svg" "$dir/icon$i.svg"; done
      rm "$dir/gear.svg"
      paired "icon picker, 200 SVG files (rsvg-convert loop)" both 0.5 5 \
        -- "$bin/quorl_bench_picker" "$dir" 36 \
        -- sh -c 'for f in "$1"/*.svg; do rsvg-convert -w 36 "$f" >/dev/null || exit 1; done' \
        sh "$dir"
      ours=$(timed "$bin/quorl_bench_picker" "$dir" 36)
      row "  the same, wall time on its own" - "${ours% *}" - - - - - "wall <= 1000 ms" \
        "$(awk -v w="${ours% *}" 'BEGIN { print w <= 1000 ? "met" : "NOT MET" }')"
      ;;
    audiometa)
      make_audio_files
      dir=$root/audio
      "$bin/quorl_bench_audiometa" "$dir/list" >"$dir/values.ours"
      # Judged: every file's rate, channels and title against what was
      # written, the duration against ffprobe's within 30 ms (MP3 encoder
      # delay and padding).
      wrong=$(paste "$dir/values.ours" "$dir/values.written" "$dir/values.ffprobe" | awk -F'\t' '
        $1 != $6 || $2 != $7 || $3 != $8 || $5 != $9 || ($4 - $13 > 0.03 || $13 - $4 > 0.03) {
          n++; if (n <= 5) print "wrong: " $0 > "/dev/stderr" } END { print n + 0 }')
      # And where the peers read otherwise, for the record: exiftool reads a
      # RIFF INFO title as Latin-1, and its durations are estimates (with
      # -fast it reads no further than the first pages).
      mismatches=$(paste "$dir/values.ours" "$dir/values.ffprobe" | awk -F'\t' '
        $1 != $6 || $2 != $7 || $3 != $8 || $5 != $10 || ($4 - $9 > 0.03 || $9 - $4 > 0.03) {
          n++; if (n <= 5) print "differs: " $0 > "/dev/stderr" } END { print n + 0 }')
      differ_exiftool=$(paste "$dir/values.ours" "$dir/values.exiftool" | awk -F'\t' '
        $1 != $6 || $2 != $7 || $3 != $8 || $5 != $9 {
          n++; if (n <= 5) print "differs: " $0 > "/dev/stderr" } END { print n + 0 }')
      pairs=$((runs > 10 ? runs : 10))
      paired "audio metadata, $audio_files files (exiftool -fast)" cpu 0.1 "$pairs" \
        -- "$bin/quorl_bench_audiometa" "$dir/list" \
        -- exiftool -fast -T -f -FileName -SampleRate -NumChannels# -Channels# -AudioChannels# \
        -ChannelMode# -Duration# -Title -@ "$dir/list"
      paired "audio metadata, $audio_files files (ffprobe a file)" cpu 0.1 "$pairs" \
        -- "$bin/quorl_bench_audiometa" "$dir/list" \
        -- xargs -a "$dir/list" -d '\n' -n 1 ffprobe -v error -show_entries \
        stream=sample_rate,channels:format=duration:format_tags=title
      row "  files with a value not as written" - - - - - - - "0" \
        "$wrong, $([ "$wrong" = 0 ] && echo met || echo NOT MET)"
      row "  files ffprobe reads otherwise" - - - - - - - "(no goal)" "$mismatches"
      row "  files exiftool reads otherwise" - - - - - - - "(no goal)" "$differ_exiftool"
      ;;
    jpeg)
      # Every item of every file against exiftool's value of the same field
      # (bench/jpeg_values.py maps the names), exiftool asked for those
      # fields alone.
      make_jpeg_files
      dir=$root/jpeg
      tags=(-FileName)
      while read -r tag; do tags+=("-$tag"); done < <(python3 bench/jpeg_values.py --tags)
      "$bin/quorl_bench_imagemeta" "$dir/list" >"$dir/values.ours"
      exiftool -fast -n -T -f "${tags[@]}" -@ "$dir/list" >"$dir/values.exiftool" 2>/dev/null
      read -r differ fields < <(python3 bench/jpeg_values.py "$dir/values.ours" "$dir/values.exiftool")
      paired "JPEG metadata, 1,000 files (exiftool -fast)" cpu 0.1 "$((runs > 10 ? runs : 10))" \
        -- "$bin/quorl_bench_imagemeta" "$dir/list" \
        -- exiftool -fast -n -T -f "${tags[@]}" -@ "$dir/list"
      row "  files whose values differ from exiftool's" - - - - - - - "0" \
        "$differ ($fields fields), $([ "$differ" = 0 ] && echo met || echo NOT MET)"
      ;;
    render)
      # Ours and the reference in turns, one render each, the order turning
      # every round, so that both meet the same load (all of ours, then all
      # of the reference's, read 1.15 at load 14 with a spread of 1.00 to
      # 1.15); judged on the median of the round-by-round ratios.
      lines="" peer=""
      for ((i = 0; i < reps; i++)); do
        if ((i % 2 == 0)); then
          a=$(reps=1 inproc audio_bench BM_OfflineRender3Minutes)
          b=$(reps=1 inproc audio_bench BM_ReferenceRender3Minutes child_cpu_ms)
        else
          b=$(reps=1 inproc audio_bench BM_ReferenceRender3Minutes child_cpu_ms)
          a=$(reps=1 inproc audio_bench BM_OfflineRender3Minutes)
        fi
        lines+="$a"$'\n' peer+="$b"$'\n'
      done
      lines=${lines%$'\n'} peer=${peer%$'\n'}
      ratios=$(paste -d' ' <(printf '%s\n' "$lines") <(printf '%s\n' "$peer") |
        awk '{ printf "%.4f\n", $2 / ($5 > 0 ? $5 : 1e-9) }')
      r=$(printf '%s\n' "$ratios" | median)
      row "offline render 3 min, GM SoundFont (reference)" "$(printf '%s\n' "$lines" | col 2)" \
        "$(printf '%s\n' "$lines" | col 1)" "$(printf '%s\n' "$peer" | col 3)" \
        "$(printf '%s\n' "$peer" | col 1)" "$r" - "$(printf '%s\n' "$ratios" | spread)" \
        "cpu <= 1.11" "$(awk -v r="$r" 'BEGIN { print r <= 1.11 ? "met" : "NOT MET" }')"
      ;;
    redraw)
      absolute "full redraw 1080p, list of 1,000 rows" ui_bench BM_FullRedrawList1080p 8
      ;;
    firstrows)
      # A first visit: the folder read, its entries joined and the window
      # drawn, on the pinned cores (wall: the listing's helpers count too).
      absolute "first rows, 100,000-entry folder, in process" fm_browser_bench \
        BM_BrowserFirstRowsDrawn100k 150 wall
      # What the status calls leave: the same folder's names alone.
      make_trees
      absolute "  its names and types alone (100,000 flat)" fm_ops_bench BM_ListFolderNames100k - wall
      first_rows_job
      ;;
    text)
      absolute "measure 10,000 names in mixed scripts" graphics_bench BM_MeasureFileNames -
      ;;
    startup) startup_job ;;
    click) click_job ;;
    midi)
      [ -e "$root/load.mid" ] || "$bin/quorl_bench_midi" --make "$root/load.mid" 1048576
      # Not quite the same work: midicsv formats and prints every event (to
      # /dev/null), ours keeps every note in the import record and prints a
      # count; the row's label says so. On the shared virtual machine every
      # 4 KB page a process first writes costs 20-40 us, so the import reads
      # the file in 32 KiB blocks and makes its notes' 2 MB in huge pages
      # (143 page faults, 912 before). What is left of ours (25-35 ms CPU at
      # a load of 15-20, midicsv 55-90 ms) is mostly the start of the
      # process: the program printing its usage alone takes about 19 ms (an
      # empty C program 6-10); parsing twice (count, then read), the notes
      # and classifying take the other 6-10 ms.
      paired "1 MiB MIDI import (midicsv prints all events)" both 0.5 "$((runs < 10 ? 10 : runs))" \
        -- "$bin/quorl_bench_midi" "$root/load.mid" -- midicsv "$root/load.mid"
      # The generated load favours a reader: eight tracks of even notes. The
      # same size shaped as songs are (fifteen tracks, running status, chords,
      # controllers, pitch bends, varied delta times) keeps the row honest.
      [ -e "$root/varied.mid" ] || "$bin/quorl_bench_midi" --make-varied "$root/varied.mid" 1048576
      paired "1 MiB varied MIDI import (midicsv prints all)" both 0.5 "$((runs < 10 ? 10 : runs))" \
        -- "$bin/quorl_bench_midi" "$root/varied.mid" -- midicsv "$root/varied.mid"
      # Shapes made by a generator of their own (bench/make_midi_shapes.py):
      # a piano score, a drum track, dense controllers, two hundred short
      # tracks, system-exclusive and meta events every two beats and a long
      # pedalled piano part, at 1 MiB and at 64 KiB, where the start of the
      # process weighs most. Each twice: as a whole process, and as a running
      # program imports file after file (the median of 20 imports in one
      # process, each round beside one midicsv run).
      for shape in piano drums controllers tracks sysex pedalpiano; do
        for size in 1048576 65536; do
          file=$shape-$((size >> 10))k
          [ -e "$root/$file.mid" ] || python3 bench/make_midi_shapes.py "$shape" "$root/$file.mid" "$size"
          goal=0.5
          [ "$size" = 65536 ] && goal=1.0
          paired "$((size >> 10)) KiB $shape MIDI import (midicsv prints all)" both "$goal" \
            "$((runs < 10 ? 10 : runs))" -- "$bin/quorl_bench_midi" "$root/$file.mid" -- midicsv "$root/$file.mid"
          midi_in_process "  the same, in a running program (midicsv)" "$goal" "$((runs < 10 ? 10 : runs))" \
            "$root/$file.mid"
        done
      done
      for file in load varied piano-1024k drums-1024k controllers-1024k tracks-1024k sysex-1024k \
        pedalpiano-1024k; do
        ours_notes=$("$bin/quorl_bench_midi" "$root/$file.mid")
        peer_notes=$(midicsv "$root/$file.mid" | awk -F', *' '$3 == "Note_on_c" && $6 > 0 { n++ } END { print n + 0 }')
        row "  notes of $file.mid, ours / midicsv's" - - - - - - - "equal" \
          "$ours_notes / $peer_notes, $([ "$ours_notes" = "$peer_notes" ] && echo met || echo NOT MET)"
      done
      ;;
    midicols)
      dir=$root/midicols
      [ -e "$dir/list" ] || { mkdir -p "$dir" && "$bin/quorl_bench_midicols" --make "$dir" 1000; }
      pairs=$((runs < 10 ? 10 : runs))
      # The one-process peer: a small reader of its own that walks every
      # event of each file; it finds no key, so the row leans its way.
      peer=(/usr/bin/python3 bench/midi_columns_peer.py "$dir/list")
      "$bin/quorl_bench_midicols" "$dir/list" >"$dir/values.ours"
      "${peer[@]}" >"$dir/values.peer"
      # midicsv's format, track count, tempo and signature of every file.
      while IFS= read -r path; do
        midicsv "$path" | awk -F', *' -v p="$path" '
          $3 == "Header" { f = $4; t = $5 }
          $3 == "Tempo" && !tempo { tempo = sprintf("%.2f", 60000000 / $4) }
          $3 == "Time_signature" && !sig { sig = $4 "/" (2 ^ $5) }
          END { printf "%s\t%s\t%s\t%s\t%s\n", p, f, t, tempo, sig }'
      done <"$dir/list" >"$dir/values.midicsv"
      # Files whose five values differ from ours in the given file.
      differ() {
        paste "$dir/values.ours" "$1" | awk -F'\t' '
          $1 != $6 || $2 != $7 || $3 != $8 || $4 != $9 || $5 != $10 {
            n++; if (n <= 5) print "differs: " $0 > "/dev/stderr" } END { print n + 0 }'
      }
      paired "MIDI columns, 1,000 files (midicsv a file)" cpu 0.1 "$pairs" \
        -- "$bin/quorl_bench_midicols" "$dir/list" \
        -- xargs -a "$dir/list" -d '\n' -n 1 midicsv
      paired "MIDI columns, 1,000 files (1-process reader)" cpu 1 "$pairs" \
        -- "$bin/quorl_bench_midicols" "$dir/list" -- "${peer[@]}"
      # A file's share of a whole run, the start of the process and the
      # loading of the chord and scale libraries included.
      per_file=()
      for ((i = 0; i < pairs; i++)); do
        t=$(timed "$bin/quorl_bench_midicols" "$dir/list")
        per_file+=("$(awk -v c="${t#* }" 'BEGIN { printf "%.4f", c / 1000 }')")
      done
      c=$(printf '%s\n' "${per_file[@]}" | median)
      row "  MIDI columns a file (start included)" "$c" - - - - - \
        "$(printf '%s\n' "${per_file[@]}" | spread)" "cpu <= 1 ms" \
        "$(awk -v c="$c" 'BEGIN { print c <= 1 ? "met" : "NOT MET" }')"
      for other in midicsv peer; do
        mismatches=$(differ "$dir/values.$other")
        row "  files whose values differ from $([ $other = peer ] && echo "the reader" || echo midicsv)'s" \
          - - - - - - - "0" \
          "$mismatches, $([ "$mismatches" = 0 ] && echo met || echo NOT MET)"
      done
      ;;
    play)
      cmake --build "$bin" --target quorl_bench_play >/dev/null
      sf2=/usr/share/sounds/sf2/TimGM6mb.sf2
      [ -e "$root/gm.mid" ] || "$bin/quorl_bench_play" --make "$root/gm.mid" 180
      [ -e "$root/separated.mid" ] || "$bin/quorl_bench_play" --make "$root/separated.mid" 60 separated
      # Reverb and chorus off, gain 0.2, 48 kHz on both sides; the speed goal
      # is 0.9 of the reference's speed, a time ratio of 1.11.
      paired "3-minute GM file to WAV (fluidsynth -F)" both 1.11 "$runs" \
        -- "$bin/quorl_bench_play" "$root/gm.mid" "$sf2" "$root/play.wav" 0.2 \
        -- fluidsynth -ni -q -R 0 -C 0 -g 0.2 -r 48000 -F "$root/play-ref.wav" "$sf2" "$root/gm.mid"
      "$bin/quorl_bench_play" "$root/separated.mid" "$sf2" "$root/sep.wav" 0.2 >/dev/null
      fluidsynth -ni -q -R 0 -C 0 -g 0.2 -r 48000 -F "$root/sep-ref.wav" "$sf2" "$root/separated.mid"
      read -r worst ours_onsets peer_onsets ends < <(python3 bench/play_onsets.py "$root/sep.wav" "$root/sep-ref.wav")
      row "  onsets of separated notes, frames apart" - - - - - - - "<= 64" \
        "$worst ($ours_onsets/$peer_onsets onsets), $([ "$worst" -le 64 ] && echo met || echo NOT MET)"
      row "  end of the sound, frames apart" - - - - - - - "<= 480" \
        "$ends, $([ "${ends#-}" -le 480 ] && echo met || echo NOT MET)"
      ;;
    thumbnail) thumbnail_job ;;
    resize)
      cmake --build "$bin" --target quorl_bench_resize >/dev/null
      [ -e "$root/photo.ppm" ] ||
        convert -seed 7 -size 4000x3000 plasma: -depth 8 "$root/photo.ppm"
      paired "4000x3000 photo to 256x192 (convert)" cpu 1.0 "$runs" \
        -- "$bin/quorl_bench_resize" "$root/photo.ppm" 256x192 "$root/resized.ppm" \
        -- convert "$root/photo.ppm" -resize 256x192 "$root/reference.ppm"
      row "  PSNR against the converter, dB" - - - - - - - ">= 35" \
        "$(compare -metric PSNR "$root/resized.ppm" "$root/reference.ppm" null: 2>&1 || true)"
      ;;
    *) echo "unknown job $job" >&2; exit 2 ;;
  esac
done

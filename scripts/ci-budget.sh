#!/usr/bin/env bash
# Measures what a newcomer and CI wait for, on two cores, from fresh clones
# of the committed tree: `.ci/run` with an empty compiler cache (cold) and
# again with the cache the cold run filled (warm), the build `make run` does
# before it starts the window, and `make test`. Prints minutes (wall) and
# CPU minutes per step, then the slowest tests of the CI run (anything over
# 10 s under the sanitizers wants a reason).
#
#   scripts/ci-budget.sh [--cores LIST] [--only ci-cold,ci-warm,run,test] [--cache DIR]
#
# Every clone is of the commit checked out when the script starts. --cache
# names the compiler cache of the CI runs (default: a new, empty one), so
# that a warm run alone can be measured against a cache filled before.
#
# Run it on a quiet machine: it pins every step to LIST (default 0,1) and
# reads its figures as they come, so anything else on those cores shows.
# The packages must be installed already (scripts/install-deps.sh).
set -euo pipefail

cores=0,1
only=ci-cold,ci-warm,run,test
cache=""
while [ $# -gt 0 ]; do
  case "$1" in
    --cores) cores=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    --cache) cache=$2; shift 2 ;;
    *) echo "usage: $0 [--cores LIST] [--only ci-cold,ci-warm,run,test] [--cache DIR]" >&2; exit 2 ;;
  esac
done
jobs=$(taskset -c "$cores" nproc)

top=$(cd "$(dirname "$0")/.." && pwd)
commit=$(git -C "$top" rev-parse HEAD)
work=$(mktemp -d "${TMPDIR:-/tmp}/quorl-budget.XXXXXX")
# The steps' logs outlive the clones, so that a failed step can be read.
logs=$(mktemp -d "${TMPDIR:-/tmp}/quorl-budget-logs.XXXXXX")
trap 'rm -rf "$work"; echo "Logs of the steps: $logs" >&2' EXIT
results="$logs/results"
: >"$results"

wants() { [[ ",$only," == *",$1,"* ]]; }

# The same commit for every step: a cache filled from another commit would
# make the warm run look cold.
clone() {
  git clone -q --no-hardlinks "$top" "$work/$1"
  git -C "$work/$1" checkout -q "$commit"
  echo "$work/$1"
}

# measure NAME CACHE_DIR DIR COMMAND...: runs COMMAND in DIR pinned to the
# cores, with its own compiler cache, and records wall and CPU minutes.
measure() {
  local name=$1 cache=$2 dir=$3
  shift 3
  local log="$logs/$name.log" start end status=0
  echo "== $name ($*), log in $log" >&2
  start=$(date +%s.%N)
  (cd "$dir" && CCACHE_DIR="$cache" CCACHE_MAXSIZE=20G JOBS="$jobs" CI=true \
     /usr/bin/time -f '%U %S' -o "$logs/$name.cpu" taskset -c "$cores" "$@") \
    >"$log" 2>&1 || status=$?
  end=$(date +%s.%N)
  local cpu
  # time(1) writes a line of its own before the figures when the step fails.
  cpu=$(tail -n 1 "$logs/$name.cpu" 2>/dev/null | awk '{printf "%.1f", ($1 + $2) / 60}')
  printf '%-8s %6.1f min wall %8s CPU min  %s\n' "$name" \
    "$(echo "($end - $start) / 60" | bc -l)" "$cpu" \
    "$(if [ $status -ne 0 ]; then echo "FAILED ($status)"; else grep -E 'tests passed|tests failed' "$log" | tail -1 || echo built; fi)" \
    | tee -a "$results" >&2
}

if [ -z "$cache" ]; then
  cache="$work/ccache"
fi
mkdir -p "$cache"

if wants ci-cold; then
  measure ci-cold "$cache" "$(clone ci-cold)" bash .ci/run
fi
if wants ci-warm; then
  # A second clone in another folder, as CI makes: the cache fills from the
  # cold run (or is empty when the cold run was not asked for).
  measure ci-warm "$cache" "$(clone ci-warm)" bash .ci/run
fi
if wants run; then
  # What `make run` does before it starts the window; an empty cache.
  mkdir -p "$work/ccache-run"
  d=$(clone run)
  measure run "$work/ccache-run" "$d" bash -c \
    'make configure && cmake --build build --target quorl -j "$JOBS"'
fi
if wants test; then
  mkdir -p "$work/ccache-test"
  measure test "$work/ccache-test" "$(clone test)" make test
fi

echo
echo "Two cores ($cores), fresh clones:"
cat "$results"

# The slowest tests of the sanitizer run, from CTest's own record of it.
for name in ci-warm ci-cold; do
  costs="$work/$name/build-address/Testing/Temporary/CTestCostData.txt"
  if [ -f "$costs" ]; then
    echo
    echo "Slowest tests under the sanitizers ($name; over 10 s want a reason):"
    awk 'NF == 3 && $1 != "---" { printf "%8.1f s  %s\n", $3, $1 }' "$costs" | sort -rn | head -15
    break
  fi
done

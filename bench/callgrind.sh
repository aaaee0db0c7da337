#!/usr/bin/env bash
# Counts the instructions from one call of FUNCTION to the next while a
# benchmark runs, under callgrind: a figure that stays put on a loaded
# machine, where times do not. Prints the median over the later half of the
# calls (the first ones load fonts and warm caches), e.g.
#   bench/callgrind.sh build-bench/bench/bench_chart BM_Regenerate 'TPolarGraph::DrawTo'
set -euo pipefail
if [ $# -ne 3 ]; then
  echo "usage: $0 PROGRAM BENCHMARK FUNCTION" >&2
  exit 2
fi
program=$1 benchmark=$2 function=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# A dump before each call: each holds what one round of the benchmark's loop
# cost, the call and the little around it.
QT_QPA_PLATFORM=offscreen valgrind --tool=callgrind --dump-before="$function*" \
  --callgrind-out-file="$scratch/out" \
  "$program" --benchmark_filter="^$benchmark\$" --benchmark_min_time=2 >/dev/null 2>"$scratch/log" \
  || { cat "$scratch/log" >&2; exit 1; }
# The dumps in the order they were made; the first holds the start-up.
calls=$(for dump in $(ls "$scratch"/out.* | sort -t. -k2 -n); do
  awk '/^totals:/ { print $2 }' "$dump"
done | awk '$1 > 0')
# The later half of the calls is the steady state.
echo "$calls" | tail -n $(( ($(echo "$calls" | wc -l) + 1) / 2 )) | sort -n \
  | awk -v f="$function" '{ v[NR] = $1 } END { printf "%s: median of %d calls %d instructions\n", f, NR, v[int((NR + 1) / 2)] }'

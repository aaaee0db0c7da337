#!/usr/bin/env bash
# Builds the benchmarks (optimised, in build-bench/ or $VORN_BENCH_DIR), runs
# every bench_* program and, where bench/peers/<program>.py exists, its peer
# (numpy or matplotlib doing the same work), then prints one table:
#   what, ours, peer, ratio (peer time / our time: above 1 we are faster).
# A peer prints one line per case, "<benchmark name> <seconds per iteration>",
# the name exactly that of the matching Google Benchmark case.
# Extra arguments go to every benchmark program (e.g. --benchmark_filter=...);
# VORN_BENCH_JOBS limits the build's parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh >&2
dir=${VORN_BENCH_DIR:-build-bench}
# Only the table goes to standard output.
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORN_BENCHMARKS=ON >/dev/null
cmake --build "$dir" -j"${VORN_BENCH_JOBS:-$(nproc)}" --target benchmarks >&2

# The distribution's Python carries numpy and matplotlib; a personal
# interpreter first on PATH may not.
python=${VORN_PYTHON:-}
if [ -z "$python" ]; then
  for candidate in python3 /usr/bin/python3; do
    if "$candidate" -c 'import numpy, matplotlib' 2>/dev/null; then
      python=$candidate
      break
    fi
  done
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/run" "$scratch/config" "$scratch/data"
chmod 700 "$scratch/run"
export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/run" \
       XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data" \
       QT_QPA_PLATFORM=offscreen MPLBACKEND=Agg

shopt -s nullglob
for program in "$dir"/bench/bench_*; do
  [ -x "$program" ] && [ -f "$program" ] || continue
  name=$(basename "$program")
  echo "== $name" >&2
  # The median of five runs of each case, as the peers take theirs.
  "$program" --benchmark_format=json --benchmark_out="$scratch/$name.json" \
             --benchmark_out_format=json --benchmark_repetitions=5 \
             --benchmark_report_aggregates_only=true "$@" >/dev/null
  peer=bench/peers/$name.py
  if [ -f "$peer" ]; then
    if [ -n "$python" ]; then
      echo "== $peer" >&2
      "$python" "$peer" >"$scratch/$name.peer"
    else
      echo "no Python with numpy and matplotlib: $peer skipped" >&2
    fi
  fi
done

"${python:-python3}" - "$scratch" <<'PY'
import glob, json, os, sys

scratch = sys.argv[1]
unit = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def human(seconds):
    for name, scale in (("s", 1.0), ("ms", 1e-3), ("µs", 1e-6)):
        if seconds >= scale:
            return f"{seconds / scale:.3g} {name}"
    return f"{seconds / 1e-9:.3g} ns"


rows = []
for path in sorted(glob.glob(os.path.join(scratch, "*.json"))):
    program = os.path.basename(path)[: -len(".json")]
    with open(path) as f:
        text = f.read()
    # A filter that matched none of a program's cases leaves its file empty.
    if not text.strip():
        continue
    runs = json.loads(text)["benchmarks"]
    # Medians where there are repetitions, single runs otherwise.
    ours = [dict(b, name=b["run_name"]) for b in runs
            if b.get("run_type") == "aggregate" and b.get("aggregate_name") == "median"]
    if not ours:
        ours = [b for b in runs if b.get("run_type", "iteration") == "iteration"]
    peers = {}
    peer_path = os.path.join(scratch, program + ".peer")
    if os.path.exists(peer_path):
        with open(peer_path) as f:
            for line in f:
                parts = line.split()
                if len(parts) == 2:
                    peers[parts[0]] = float(parts[1])
    for b in ours:
        seconds = b["real_time"] * unit[b.get("time_unit", "ns")]
        peer = peers.get(b["name"])
        rows.append((f"{program} {b['name']}", human(seconds),
                     human(peer) if peer is not None else "-",
                     f"{peer / seconds:.2f}x" if peer is not None else "-"))

header = ("what", "ours", "peer", "ratio")
widths = [max(len(r[i]) for r in rows + [header]) for i in range(4)]
line = lambda r: " | ".join(c.ljust(w) if i == 0 else c.rjust(w) for i, (c, w) in enumerate(zip(r, widths)))
print(line(header))
print("-+-".join("-" * w for w in widths))
for r in rows:
    print(line(r))
PY

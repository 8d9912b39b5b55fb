#!/usr/bin/env bash
# Builds the benchmarks in an optimised native build and runs them (all, or those
# named), then prints a table of every benchmark that has a limit: a pair
# BM_<Name> and BM_<Name>_Limit (with the same arguments) in one program, with
# the ratio of their CPU times (CPU time, so that other work on a shared machine
# weighs less). KX_BENCH_REPETITIONS=N runs each benchmark N times and compares
# the medians.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/setup.sh" >/dev/null
cmake -S "$root" -B "$root/build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKX_BENCHMARKS=ON -DKX_TESTS=OFF >/dev/null
cmake --build "$root/build/bench" -j "$(nproc)" >/dev/null
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
repetitions=${KX_BENCH_REPETITIONS:-1}
for exe in "$root"/build/bench/bench/*; do
  [ -x "$exe" ] && [ -f "$exe" ] || continue
  name=$(basename "$exe")
  if [ $# -eq 0 ] || [[ " $* " == *" $name "* ]]; then
    "$exe" --benchmark_repetitions="$repetitions" --benchmark_out="$results/$name.json" --benchmark_out_format=json ||
      { echo "$name failed"; rm -f "$results/$name.json"; }
  fi
done

python3 - "$results" <<'EOF'
import glob, json, os, statistics, sys

TO_NS = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}

def cpu_times(path):
    """Median CPU time in ns of each benchmark of one program's JSON output."""
    runs = {}
    with open(path) as f:
        for b in json.load(f)["benchmarks"]:
            if b.get("run_type", "iteration") != "iteration" or b.get("error_occurred"):
                continue
            name = b.get("run_name", b["name"])
            runs.setdefault(name, []).append(b["cpu_time"] * TO_NS[b.get("time_unit", "ns")])
    return {name: statistics.median(times) for name, times in runs.items()}

def limit_name(name):
    """BM_X/args -> BM_X_Limit/args."""
    base, slash, args = name.partition("/")
    return base + "_Limit" + slash + args

def shown(ns):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= scale:
            return "%.3g %s" % (ns / scale, unit)
    return "%.3g ns" % ns

rows = []
for path in sorted(glob.glob(os.path.join(sys.argv[1], "*.json"))):
    times = cpu_times(path)
    for name, ns in times.items():
        base = name.partition("/")[0]
        if base.endswith("_Limit") or limit_name(name) not in times:
            continue
        limit = times[limit_name(name)]
        rows.append((name, shown(ns), shown(limit), "%.2f" % (ns / limit) if limit > 0 else "-"))

print()
print("Benchmarks against their limits (CPU time):")
if not rows:
    print("  (none run)")
    sys.exit(0)
headers = ("benchmark", "time", "limit", "ratio")
widths = [max(len(r[i]) for r in rows + [headers]) for i in range(4)]
for r in [headers] + rows:
    print("  " + "  ".join(r[i].ljust(widths[i]) if i == 0 else r[i].rjust(widths[i]) for i in range(4)))
EOF

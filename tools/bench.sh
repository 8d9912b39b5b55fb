#!/usr/bin/env bash
# Builds the benchmarks in an optimised native build and runs them (all, or those
# named), then prints a table of every benchmark that has a limit: a pair
# BM_<Name> and BM_<Name>_Limit (or BM_<Name>_Limit<Kind>, a second measure of
# the same work) with the same arguments in one program, with the ratio of
# their CPU times (CPU time, so that other work on a shared machine weighs
# less), or of their wall-clock times for benchmarks measured that way
# (UseRealTime: work the device or other threads do). KX_BENCH_REPETITIONS=N
# runs each benchmark N times and compares the medians.
#   tools/bench.sh [NAME...]
#   tools/bench.sh --wine [NAME...]   the Windows build's benchmark programs
#       (bench/win*.cpp and the portable ones built for Windows, in build/win64,
#       configured by tools/test.sh) under Wine, in the test environment of
#       KX_TEST_ENV or one of their own
# A program that does not use the benchmark library (one that measures over
# seconds of real time, as the sound clock) runs without the library's flags
# and prints its own figures.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
repetitions=${KX_BENCH_REPETITIONS:-1}

# run NAME COMMAND... : one benchmark program, its JSON report into $results
# (the path as the program sees it: with out_prefix, Wine's drive, before it).
# Benchmarks and their repetitions run interleaved in random order, so that a
# benchmark and its limit share the load of a shared machine over the same
# stretch of time.
out_prefix=""
run() {
  local name=$1
  shift
  if grep -q '<benchmark/benchmark.h>' "$root/bench/$name.cpp"; then
    "$@" --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true \
      --benchmark_out="$out_prefix$results/$name.json" --benchmark_out_format=json ||
      { echo "$name failed"; rm -f "$results/$name.json"; }
  else
    "$@" || echo "$name failed"
  fi
}

if [ "${1:-}" = "--wine" ]; then
  shift
  build=$root/build/win64
  [ -f "$build/build.ninja" ] || { echo "bench.sh: configure build/win64 first (tools/test.sh)" >&2; exit 1; }
  names=("$@")
  if [ ${#names[@]} -eq 0 ]; then
    mapfile -t names < <(ninja -C "$build" -t targets all | sed -n 's|^bench/\([^:/]*\)\.exe:.*|\1|p')
  fi
  ninja -C "$build" -j4 "${names[@]}" >/dev/null
  if [ -z "${KX_TEST_ENV:-}" ]; then
    state=$(mktemp -d)
    trap 'bash "$root/tools/test-env.sh" stop "$state"; rm -rf "$state" "$results"' EXIT
    bash "$root/tools/test-env.sh" start "$state"
    export KX_TEST_ENV=$state/env
  fi
  out_prefix=Z:
  cd "$build/bench"
  for name in "${names[@]}"; do run "$name" bash "$root/tools/wine-run.sh" "./$name.exe"; done
else
  # The native benchmarks need only the Debian packages, not the cross-built libraries.
  bash "$root/tools/setup.sh" packages >/dev/null
  cmake -S "$root" -B "$root/build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKX_BENCHMARKS=ON -DKX_TESTS=OFF >/dev/null
  cmake --build "$root/build/bench" -j "$(nproc)" >/dev/null
  for exe in "$root"/build/bench/bench/*; do
    [ -x "$exe" ] && [ -f "$exe" ] || continue
    name=$(basename "$exe")
    if [ $# -eq 0 ] || [[ " $* " == *" $name "* ]]; then run "$name" "$exe"; fi
  done
fi

python3 - "$results" <<'EOF'
import glob, json, os, statistics, sys

TO_NS = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}

def times_of(path):
    """Median time in ns of each benchmark of one program's JSON output: CPU
    time, or wall-clock time for those measured so (named .../real_time)."""
    runs = {}
    with open(path) as f:
        for b in json.load(f)["benchmarks"]:
            if b.get("run_type", "iteration") != "iteration" or b.get("error_occurred"):
                continue
            name = b.get("run_name", b["name"])
            field = "real_time" if name.endswith("/real_time") else "cpu_time"
            runs.setdefault(name, []).append(b[field] * TO_NS[b.get("time_unit", "ns")])
    return {name: statistics.median(times) for name, times in runs.items()}

def limits_of(name, times):
    """The limits of BM_X/args: BM_X_Limit/args and any BM_X_Limit<Kind>/args
    (a second measure of the same work, e.g. with the pauses the benchmark
    is asked to make), each as (its name after BM_X, its time). A limit
    without the benchmark's leading numeric arguments is the limit of each of
    them (BM_X_Limit/real_time for BM_X/4/real_time: one limit for every type
    of a family)."""
    base, _, args = name.partition("/")
    parts = args.split("/") if args else []
    while parts and parts[0].lstrip("-").isdigit():
        parts.pop(0)
    shared = "/".join(parts)
    found = []
    for other, ns in sorted(times.items()):
        other_base, _, other_args = other.partition("/")
        if other_base.startswith(base + "_Limit") and other_args in (args, shared):
            found.append((other_base[len(base):], ns))
    return found

def shown(ns):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= scale:
            return "%.3g %s" % (ns / scale, unit)
    return "%.3g ns" % ns

rows = []
for path in sorted(glob.glob(os.path.join(sys.argv[1], "*.json"))):
    times = times_of(path)
    for name, ns in times.items():
        if "_Limit" in name.partition("/")[0]:
            continue
        for kind, limit in limits_of(name, times):
            rows.append((name, kind, shown(ns), shown(limit), "%.2f" % (ns / limit) if limit > 0 else "-"))

print()
print("Benchmarks against their limits (CPU time; wall-clock time for .../real_time):")
if not rows:
    print("  (none run)")
    sys.exit(0)
headers = ("benchmark", "against", "time", "limit", "ratio")
widths = [max(len(r[i]) for r in rows + [headers]) for i in range(5)]
for r in [headers] + rows:
    print("  " + "  ".join(r[i].ljust(widths[i]) if i < 2 else r[i].rjust(widths[i]) for i in range(5)))
EOF

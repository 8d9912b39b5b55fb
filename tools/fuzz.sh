#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while (seconds, default 20),
# as many at once as there are cores (each target runs on one).
# Corpora live in fuzz/corpus/<target>/ (seeds committed; findings are not): a run
# works on a copy under build/fuzz/corpus and writes its findings and log under build/fuzz.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
ls "$root"/fuzz/*.cpp >/dev/null 2>&1 || { echo "no fuzz targets"; exit 0; }
# Line tables are all the debug information a finding's stack trace needs.
CC=clang CXX=clang++ cmake -S "$root" -B "$root/build/fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
  -DKX_FUZZ=ON -DKX_TESTS=OFF -DKX_WARNINGS_AS_ERRORS=OFF >/dev/null
# clang's own warnings are not yet errors in this build; a failed build shows its errors.
cmake --build "$root/build/fuzz" -j "$(nproc)" >"$root/build/fuzz/build.log" 2>&1 ||
  { grep -E 'error|FAILED' "$root/build/fuzz/build.log" | head -n 40; exit 1; }
mkdir -p "$root/build/fuzz/artifacts" "$root/build/fuzz/logs"

# One target: its output goes to a log, of which the last lines are printed when it ends.
run_target() {
  local name=$1 corpus="$root/build/fuzz/corpus/$1" log="$root/build/fuzz/logs/$1.log" rc=0
  mkdir -p "$corpus"
  [ -d "$root/fuzz/corpus/$name" ] && cp -r "$root/fuzz/corpus/$name/." "$corpus/"
  "$root/build/fuzz/fuzz/$name" -max_total_time="$seconds" -print_final_stats=0 \
    -artifact_prefix="$root/build/fuzz/artifacts/$name-" "$corpus" >"$log" 2>&1 || rc=$?
  printf '== fuzz %s (%ss)%s\n%s\n' "$name" "$seconds" "$([ $rc -eq 0 ] || echo ": FINDING, exit $rc")" \
    "$(tail -n 3 "$log")"
  return $rc
}
export -f run_target
export root seconds

# xargs answers non-zero when any target did: a finding fails the run.
for src in "$root"/fuzz/*.cpp; do basename "$src" .cpp; done |
  xargs -P "$(nproc)" -I{} bash -c 'run_target "$1"' _ {}

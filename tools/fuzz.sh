#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while (seconds, default 20),
# as many at once as there are cores (each target runs on one).
# Corpora live in fuzz/corpus/<target>/ (seeds committed; findings are not): a run
# works on a copy under build/fuzz/corpus and writes its findings and log under build/fuzz.
# KX_FUZZ_BUILD names a build that has made the targets already (the test command's
# native build, whose library its tests share): the targets run from there, and the
# corpora, findings and logs go there too.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
ls "$root"/fuzz/*.cpp >/dev/null 2>&1 || { echo "no fuzz targets"; exit 0; }
build=${KX_FUZZ_BUILD:-$root/build/fuzz}
if [ -z "${KX_FUZZ_BUILD:-}" ]; then
  # Line tables are all the debug information a finding's stack trace needs.
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -gline-tables-only -DNDEBUG" \
    -DKX_FUZZ=ON -DKX_TESTS=OFF -DKX_WARNINGS_AS_ERRORS=OFF >/dev/null
  # clang's own warnings are not yet errors in this build; a failed build shows its errors.
  cmake --build "$build" -j "$(nproc)" >"$build/build.log" 2>&1 ||
    { grep -E 'error|FAILED' "$build/build.log" | head -n 40; exit 1; }
fi
mkdir -p "$build/artifacts" "$build/logs"
# Undefined behaviour stops a target as a finding, with its stack, whatever else
# the caller's options say (a later setting wins). Without it the sanitizer
# prints a report and lets the run go on, and the run passes.
export UBSAN_OPTIONS="print_stacktrace=1:${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}halt_on_error=1"

# One target: its output goes to a log, of which the last lines are printed when it ends.
run_target() {
  local name=$1 corpus="$build/corpus/$1" log="$build/logs/$1.log" rc=0
  mkdir -p "$corpus"
  [ -d "$root/fuzz/corpus/$name" ] && cp -r "$root/fuzz/corpus/$name/." "$corpus/"
  "$build/fuzz/$name" -max_total_time="$seconds" -print_final_stats=0 \
    -artifact_prefix="$build/artifacts/$name-" "$corpus" >"$log" 2>&1 || rc=$?
  printf '== fuzz %s (%ss)%s\n%s\n' "$name" "$seconds" "$([ $rc -eq 0 ] || echo ": FINDING, exit $rc")" \
    "$(tail -n 3 "$log")"
  return $rc
}
export -f run_target
export root build seconds

# xargs answers non-zero when any target did: a finding fails the run.
for src in "$root"/fuzz/*.cpp; do basename "$src" .cpp; done |
  xargs -P "$(nproc)" -I{} bash -c 'run_target "$1"' _ {}

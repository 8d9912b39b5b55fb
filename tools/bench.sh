#!/usr/bin/env bash
# Builds the benchmarks in an optimised native build and runs them (all, or those named).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/setup.sh" >/dev/null
cmake -S "$root" -B "$root/build/bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKX_BENCHMARKS=ON -DKX_TESTS=OFF >/dev/null
cmake --build "$root/build/bench" -j "$(nproc)" >/dev/null
for exe in "$root"/build/bench/bench/*; do
  [ -x "$exe" ] && [ -f "$exe" ] || continue
  name=$(basename "$exe")
  if [ $# -eq 0 ] || [[ " $* " == *" $name "* ]]; then "$exe"; fi
done

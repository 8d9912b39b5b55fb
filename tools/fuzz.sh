#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while (seconds, default 20).
# Corpora live in fuzz/corpus/<target>/ (seeds committed; findings are not).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
ls "$root"/fuzz/*.cpp >/dev/null 2>&1 || { echo "no fuzz targets"; exit 0; }
CC=clang CXX=clang++ cmake -S "$root" -B "$root/build/fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKX_FUZZ=ON -DKX_TESTS=OFF >/dev/null
cmake --build "$root/build/fuzz" -j "$(nproc)" >/dev/null
for src in "$root"/fuzz/*.cpp; do
  name=$(basename "$src" .cpp)
  corpus="$root/build/fuzz/corpus/$name"
  mkdir -p "$corpus"
  [ -d "$root/fuzz/corpus/$name" ] && cp -r "$root/fuzz/corpus/$name/." "$corpus/"
  echo "== fuzz $name (${seconds}s)"
  "$root/build/fuzz/fuzz/$name" -max_total_time="$seconds" -print_final_stats=0 "$corpus" 2>&1 | tail -n 3
done

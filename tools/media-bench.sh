#!/usr/bin/env bash
# Decoding speed of the media DLL under Wine against the ffmpeg tool on the
# same clip in the same run: frames per second of both and their ratio, and
# ms per frame-accurate seek. Builds what it needs in the win64 build.
#   tools/media-bench.sh [BUILD_DIR]   (default build/win64)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/win64}
ninja -C "$build" -j4 winMediaBench >/dev/null
clip=$build/tests/MediaFixtures/bench720.mp4

state=$(mktemp -d)
trap 'bash "$root/tools/test-env.sh" stop "$state"; rm -rf "$state"' EXIT
bash "$root/tools/test-env.sh" start "$state"

# The limit: the tool's own decoding to null output, with its default threads
# (the DLL's video decoder also uses as many threads as the machine has) and
# with one thread.
tool_fps() {
  local out frames secs
  out=$(ffmpeg -hide_banner -nostdin -benchmark "$@" -i "$clip" -f null - 2>&1)
  frames=$(printf '%s\n' "$out" | grep -o 'frame= *[0-9]*' | tail -1 | grep -o '[0-9]*$')
  secs=$(printf '%s\n' "$out" | grep -o 'rtime=[0-9.]*' | tail -1 | cut -d= -f2)
  awk -v f="$frames" -v s="$secs" 'BEGIN { printf "%.1f", f / s }'
}
limit=$(tool_fps)
limit1=$(tool_fps -threads 1)

ours_out=$(cd "$build/tests" && KX_TEST_ENV=$state/env bash "$root/tools/wine-run.sh" ./winMediaBench.exe "Z:$clip" | tr -d "\r")
printf '%s\n' "$ours_out"
ours=$(printf '%s\n' "$ours_out" | sed -n 's/^decode:.*: \([0-9.]*\) frames\/s$/\1/p')
echo "ffmpeg tool to null: $limit frames/s (default threads), $limit1 frames/s (-threads 1)"
awk -v o="$ours" -v l="$limit" -v l1="$limit1" \
  'BEGIN { printf "ratio (ours / tool): %.2f against default threads, %.2f against one thread\n", o / l, o / l1 }'

#!/usr/bin/env bash
# The demo show measured as a user meets it, side by side with its limits in one
# run (bench/wine/winDemoBench.cpp says how each figure is taken):
#   - time from start to the first frame shown, against a minimal Direct3D 9
#     program (bench/wine/winMinimalD3D9.cpp) under the same Wine;
#   - frames per second through the fade into slide 2 with each drawer, against
#     the bare loops of the drawers' own benchmarks (BM_WinTransitionFrame_Limit
#     under Wine, BM_FadeFrame_Limit natively), also scaled to the demo's
#     800 x 600 by their pixel counts;
#   - the player's peak working set through slides 1 to 3 less that of the
#     minimal program of its drawer (winMinimalD3D9, bench/wine/winMinimalGdi.cpp),
#     against the decoded pictures of those slides (4 bytes a pixel).
# Builds what it needs in build/win64 (and GdiEffectBench in build/bench), packs
# the demo show onto the built player when it is missing, and starts a test
# environment of its own (or uses the one of KX_TEST_ENV).
#   tools/demo-bench.sh            every figure
#   tools/demo-bench.sh memory     the memory figures only
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/win64
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
[ -f "$build/build.ninja" ] || { echo "demo-bench.sh: configure build/win64 first (tools/test.sh or tools/play.sh)" >&2; exit 1; }
only=${1:-}
case "$only" in "" | memory) ;; *) echo "usage: tools/demo-bench.sh [memory]" >&2; exit 2 ;; esac
ninja -C "$build" -j4 ZelViewer ZelPack MediaDll DemoMaterial winDemoBench winMinimalD3D9 winMinimalGdi \
  winTransitionBench >/dev/null
bench=$root/build/bench
if [ -z "$only" ]; then
  cmake -S "$root" -B "$bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKX_BENCHMARKS=ON -DKX_TESTS=OFF >/dev/null
  ninja -C "$bench" -j4 GdiEffectBench >/dev/null
fi

# A test environment of its own, or the one KX_TEST_ENV names.
state=$(mktemp -d)
if [ -z "${KX_TEST_ENV:-}" ]; then
  trap 'bash "$root/tools/test-env.sh" stop "$state"; rm -rf "$state"' EXIT
  bash "$root/tools/test-env.sh" start "$state"
  export KX_TEST_ENV=$state/env
else
  trap 'rm -rf "$state"' EXIT
fi
demo=$build/demo/Demo.exe
if [ ! -s "$demo" ] || [ "$demo" -ot "$build/ZelViewer.exe" ] || [ "$demo" -ot "$build/demo/made" ]; then
  ZELPACK="bash $root/tools/wine-run.sh $build/tools/ZelPack/ZelPack.exe" \
    bash "$root/tools/make-demo-show" "$build/demo" "$build/ZelViewer.exe" "$demo" >/dev/null
fi

# The player's figures and the minimal program's, in one run.
out=$(cd "$build/tests" && bash "$root/tools/wine-run.sh" ./winDemoBench.exe "Z:$build/tests/winMinimalD3D9.exe" \
  "Z:$build/tests/winMinimalGdi.exe" "Z:$demo" $only | tr -d '\r')
printf '%s\n' "$out"

# The drawers' bare loops: frames per second of one iteration, and at 800 x 600.
limit_fps() {  # JSON file, benchmark name, frame pixels
  python3 - "$@" <<'EOF'
import json, re, sys
path, name, pixels = sys.argv[1], sys.argv[2], int(sys.argv[3])
TO_S = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1}
for b in json.load(open(path))["benchmarks"]:
    # A fixed iteration count is part of the name ("/iterations:10").
    if re.sub(r"/iterations:\d+", "", b["name"]) == name:
        fps = 1 / (b["real_time"] * TO_S[b["time_unit"]])
        print("%.1f frames/s at its %s pixels, %.1f frames/s at 800 x 600" % (fps, pixels, fps * pixels / (800 * 600)))
EOF
}
if [ -z "$only" ]; then
  json=$state/bench.json
  (cd "$build/bench" && bash "$root/tools/wine-run.sh" ./winTransitionBench.exe \
    --benchmark_filter='BM_WinTransitionFrame_Limit|BM_WinTransitionFrame/2/' --benchmark_out="Z:$json" --benchmark_out_format=json >/dev/null)
  echo "limit, Direct3D drawer (BM_WinTransitionFrame_Limit, 1280 x 1024): $(limit_fps "$json" BM_WinTransitionFrame_Limit/real_time $((1280 * 1024)))"
  echo "       its fade (BM_WinTransitionFrame/2):                      $(limit_fps "$json" BM_WinTransitionFrame/2/real_time $((1280 * 1024)))"
  "$bench/bench/GdiEffectBench" --benchmark_filter='BM_FadeFrame(_Limit)?$' --benchmark_out="$json" --benchmark_out_format=json >/dev/null
  echo "limit, software drawer (BM_FadeFrame_Limit, 1920 x 1080):     $(limit_fps "$json" BM_FadeFrame_Limit $((1920 * 1080)))"
  echo "       its fade (BM_FadeFrame):                                 $(limit_fps "$json" BM_FadeFrame $((1920 * 1080)))"
fi

# The decoded pictures of slides 1 to 3 (slide 3 has texts only).
pictures=0
for picture in sunset.jpg grid.bmp; do
  read -r w h < <(identify -format '%w %h\n' "$build/demo/show/$picture" | head -1)
  pictures=$((pictures + w * h * 4))
done
awk -v p="$pictures" 'BEGIN { printf "pictures of slides 1-3, decoded: %.1f MB\n", p / 1048576 }'
printf '%s\n' "$out" | sed -n 's/^memory: player (\([a-zA-Z0-9]*\)).*difference \([-0-9.]*\) MB$/\1 \2/p' |
  while read -r drawer diff; do
    awk -v d="$diff" -v p="$pictures" -v n="$drawer" \
      'BEGIN { printf "memory ratio (%s): %.2f of the pictures (goal 1.5)\n", n, d * 1048576 / p }'
  done

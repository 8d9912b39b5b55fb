#!/usr/bin/env bash
# What a seek costs the decoding thread in each decoder DLL, under Wine: three
# minutes of noise in every format the DLLs decode, each sought to 10 s before
# its end (bench/wine/winDecoderSeekBench.cpp prints the timings). Builds what
# it needs in the win64 build.
#   tools/decoder-seek-bench.sh [BUILD_DIR [DLL_DIR]]   (default build/win64, its own DLLs)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/win64}
ninja -C "$build" -j4 winDecoderSeekBench >/dev/null
dlls=${2:-$build/tools/DecoderDll}

state=$(mktemp -d)
trap 'bash "$root/tools/test-env.sh" stop "$state"; rm -rf "$state"' EXIT
files=$state/files
mkdir -p "$files"
sox -D -n -r 44100 -c 2 -b 16 "$files/noise.wav" synth 180 whitenoise vol 0.5
for ext in ogg opus wma aac m4a; do
  codec=$(case $ext in ogg) echo libvorbis ;; opus) echo libopus ;; wma) echo wmav2 ;; *) echo aac ;; esac)
  ffmpeg -v error -y -i "$files/noise.wav" -c:a "$codec" "$files/noise.$ext"
done
jmac c2 "$files/noise.wav" "$files/noise.ape" >/dev/null

bash "$root/tools/test-env.sh" start "$state"
win() { printf 'Z:%s' "$1" | tr '/' '\\'; }
args=()
for ext in ogg opus wma aac m4a ape; do args+=("$(win "$files/noise.$ext")"); done
(cd "$build" && KX_TEST_ENV=$state/env bash "$root/tools/wine-run.sh" ./tests/winDecoderSeekBench.exe "$(win "$dlls")" \
  "${args[@]}" | tr -d '\r')

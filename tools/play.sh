#!/usr/bin/env bash
# Plays a show under 64-bit Wine, from a fresh Debian 12 machine (run as root):
#   bash tools/play.sh              makes the demo show and plays it
#   bash tools/play.sh SHOW.exe     plays that packed show
# Installs what is missing (tools/setup.sh), builds the Windows player and its
# DLLs (and the container tool for the demo) in build/win64, and plays the show
# on the display of $DISPLAY when there is one that answers, with the sound
# server of the session when there is one. Without a display it plays on a
# virtual display with a null sound sink and saves a picture of the screen one
# second into each slide (every second for a show whose timeline it cannot read)
# into build/play/shots. Exits with the player's exit code.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -le 1 ] || { echo "usage: bash tools/play.sh [SHOW.exe]" >&2; exit 2; }
show=""
if [ $# -eq 1 ]; then
  [ -f "$1" ] || { echo "play.sh: no show $1" >&2; exit 2; }
  show=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
fi
out="$root/build/win64"
play="$root/build/play"
deps=${DEPS_CACHE:-/var/cache/kx-player-deps}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-20G}
step_start=$SECONDS
step() { echo "== $1 (at $((SECONDS - step_start)) s)"; }

step "set-up"
bash "$root/tools/setup.sh"

step "build"
mkdir -p "$out"
# Configured as tools/test.sh configures it, so both share one build folder.
if [ ! -f "$out/build.ninja" ]; then
  cmake -S "$root" -B "$out" -G Ninja -DKX_DEPS_ROOT="$deps" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$out.configure.log" 2>&1 || { cat "$out.configure.log"; exit 1; }
fi
targets=(ZelViewer MediaDll)
[ -z "$show" ] && targets+=(ZelPack)
cmake --build "$out" -j "$(nproc)" --target "${targets[@]}" >"$out.play-build.log" 2>&1 ||
  { grep -v '^\[' "$out.play-build.log"; exit 1; }

# The Wine prefix, a virtual display and a null sink of this run (tools/test-env.sh);
# the user's own display and sound server replace them when they answer.
step "environment"
env_dir=$(mktemp -d /tmp/kx-play.XXXXXX)
user_display=${DISPLAY:-}
user_pulse=${PULSE_SERVER:-}
user_runtime=${XDG_RUNTIME_DIR:-}
player_pid=""
finish() {
  [ -n "$player_pid" ] && kill "$player_pid" 2>/dev/null || true
  bash "$root/tools/test-env.sh" stop "$env_dir"
  rm -rf "$env_dir"
}
trap finish EXIT
bash "$root/tools/test-env.sh" start "$env_dir" >/dev/null
# shellcheck disable=SC1091
. "$env_dir/env"
virtual=1
if [ -n "$user_display" ] && DISPLAY="$user_display" xdpyinfo >/dev/null 2>&1; then
  export DISPLAY="$user_display"
  virtual=0
  if XDG_RUNTIME_DIR="$user_runtime" PULSE_SERVER="$user_pulse" pactl info >/dev/null 2>&1; then
    export XDG_RUNTIME_DIR="$user_runtime"
    if [ -n "$user_pulse" ]; then export PULSE_SERVER="$user_pulse"; else unset PULSE_SERVER; fi
  fi
fi

timeline=""
if [ -z "$show" ]; then
  step "demo show"
  # Beside the build's Common folder, where the player finds the media DLL.
  show="$out/demo/Demo.exe"
  bash "$root/tools/make-demo-show" "$out/demo" "$out/ZelViewer.exe" "$show"
  timeline="$out/demo/show/Project.zel"
fi

# One second into each slide: the slide ends ("opt_synchpos" N) of the show's settings.
shot_times() {
  if [ -n "$timeline" ]; then
    local count ends previous=0 end
    count=$(sed -n 's/^opt_slidescount=\([0-9]*\).*/\1/p' "$timeline" | head -1)
    for n in $(seq 1 "${count:-0}"); do
      end=$(sed -n "s/^opt_synchpos$n=\\([0-9]*\\).*/\\1/p" "$timeline" | head -1)
      ends+="$((previous + 1000)) "
      previous=${end:-$previous}
    done
    echo "$ends"
  fi
}

# The show's first frame moves its window from its hidden place onto the screen:
# the show's clock starts about then.
window_on_screen() {
  local id
  for id in $(xwininfo -root -children 2>/dev/null | awk '
      /^ +0x/ && match($0, /[0-9]+x[0-9]+\+-?[0-9]+\+-?[0-9]+/) {
        split(substr($0, RSTART, RLENGTH), g, /[x+]/)
        if (g[1] >= 100 && g[2] >= 100 && g[3] >= 0 && g[4] >= 0) print $1 }'); do
    xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && return 0
  done
  return 1
}

shoot_slides() {
  local shots="$play/shots" start now t k=0
  rm -rf "$shots"; mkdir -p "$shots"
  local waited=0
  while kill -0 "$player_pid" 2>/dev/null && ! window_on_screen && [ "$waited" -lt 1200 ]; do
    sleep 0.05; waited=$((waited + 1))
  done
  start=$(date +%s%N)
  local times; times=$(shot_times)
  [ -n "$times" ] || times=$(seq 1000 1000 3600000)
  for t in $times; do
    now=$((($(date +%s%N) - start) / 1000000))
    [ "$t" -gt "$now" ] && sleep "$(awk -v d=$((t - now)) 'BEGIN { printf "%.3f", d / 1000 }')"
    kill -0 "$player_pid" 2>/dev/null || break
    k=$((k + 1))
    xwd -root -display "$DISPLAY" | convert xwd:- "$shots/$(printf '%03d' "$k")-at-${t}ms.png"
  done
  echo "play.sh: $k pictures of the screen in $shots"
}

# Nobody can answer a box on a virtual display: a show whose timeline is known
# gets 15 s past its last picture to end by itself.
end_unanswered() {
  local waited=0
  while kill -0 "$player_pid" 2>/dev/null && [ "$waited" -lt 150 ]; do sleep 0.1; waited=$((waited + 1)); done
  if kill -0 "$player_pid" 2>/dev/null; then
    echo "play.sh: the player did not end by itself; its last picture shows why" >&2
    xwd -root -display "$DISPLAY" | convert xwd:- "$play/shots/still-running.png"
    kill "$player_pid"
  fi
}

step "play"
cd "$(dirname "$show")"
/usr/lib/wine/wine64 "$show" &
player_pid=$!
if [ "$virtual" -eq 1 ]; then
  shoot_slides
  [ -n "$timeline" ] && end_unanswered
fi
status=0
wait "$player_pid" || status=$?
player_pid=""
echo "play.sh: the player ended with exit code $status after $((SECONDS - step_start)) s"
exit "$status"

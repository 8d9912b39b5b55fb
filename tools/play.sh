#!/usr/bin/env bash
# Plays a show under 64-bit Wine, from a fresh Debian 12 machine (run as root):
#   bash tools/play.sh              makes the demo show and plays it
#   bash tools/play.sh SHOW.exe     plays that packed show
# Installs what is missing (tools/setup.sh), builds the Windows player and its
# DLLs (and the container tool for the demo) in build/win64, and plays the show
# on the display of $DISPLAY when there is one that answers, with the sound
# server of the session when there is one. Without a display it plays on a
# virtual display with a null sound sink and saves pictures into build/play/shots:
# for the demo the frame one second into each slide, as the player drew it at
# that show time (its "-frameshots"), so a loaded machine cannot move them; for
# another show, whose timeline it cannot read, the screen every second. Exits
# with the player's exit code.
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
slide_ends() {
  local count n
  count=$(sed -n 's/^opt_slidescount=\([0-9]*\).*/\1/p' "$timeline" | head -1)
  for n in $(seq 1 "${count:-0}"); do sed -n "s/^opt_synchpos$n=\\([0-9]*\\).*/\\1/p" "$timeline" | head -1; done
}
shot_times() {
  local previous=0 end
  for end in $(slide_ends); do
    echo $((previous + 1000))
    previous=$end
  done
}
show_seconds() {
  local last=0 end
  for end in $(slide_ends); do last=$end; done
  echo $((last / 1000))
}

# The show's first frame moves its window from its hidden place onto the screen.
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

# A picture of the screen; the player may end while it is taken, which costs
# that picture only.
shoot_screen() {
  xwd -root -display "$DISPLAY" 2>/dev/null | convert xwd:- "$1" 2>/dev/null || rm -f "$1"
}

# Another show: the screen every second from its window's first showing. A
# fresh Wine prefix on a loaded machine can take minutes to show it.
shoot_every_second() {
  local k=0 waited_from=$SECONDS
  while kill -0 "$player_pid" 2>/dev/null && ! window_on_screen && [ $((SECONDS - waited_from)) -lt 600 ]; do
    sleep 0.2
  done
  while kill -0 "$player_pid" 2>/dev/null; do
    k=$((k + 1))
    shoot_screen "$shots/$(printf '%03d' "$k")-at-${k}s.png"
    sleep 1
  done
}

# The frames the player wrote for the demo ("Demo-at-T.bmp" beside it), as PNGs.
collect_frame_shots() {
  local k=0 t
  for t in $(shot_times); do
    k=$((k + 1))
    if [ -f "$frame_stem-at-$t.bmp" ] && convert "$frame_stem-at-$t.bmp" "$shots/$(printf '%03d' "$k")-at-${t}ms.png"; then
      rm -f "$frame_stem-at-$t.bmp"
    else
      echo "play.sh: no frame at $t ms" >&2
    fi
  done
}

# Nobody can answer a box on a virtual display: the demo gets its length and
# five minutes more (a loaded machine starts it slowly) to end by itself.
end_unanswered() {
  local limit=$(($1 + 300)) from=$SECONDS
  while kill -0 "$player_pid" 2>/dev/null && [ $((SECONDS - from)) -lt "$limit" ]; do sleep 0.5; done
  if kill -0 "$player_pid" 2>/dev/null; then
    echo "play.sh: the player did not end by itself; the picture still-running.png shows why" >&2
    shoot_screen "$shots/still-running.png"
    kill "$player_pid"
  fi
}

step "play"
cd "$(dirname "$show")"
shots="$play/shots"
frame_stem="${show%.*}"
words=()
if [ "$virtual" -eq 1 ]; then
  rm -rf "$shots"; mkdir -p "$shots"
  if [ -n "$timeline" ]; then
    rm -f "$frame_stem"-at-*.bmp
    # shellcheck disable=SC2207
    words=(-frameshots $(shot_times))
  fi
fi
# Wine's own errors of the play are kept: when the player ends badly they say
# what the system refused it.
mkdir -p "$play"
wine_log="$play/wine.log"
WINEDEBUG=err+all,fixme-all /usr/lib/wine/wine64 "$show" "${words[@]}" 2>"$wine_log" &
player_pid=$!
status=0
if [ "$virtual" -eq 1 ] && [ -n "$timeline" ]; then
  end_unanswered "$(show_seconds)"
  wait "$player_pid" || status=$?
  collect_frame_shots
elif [ "$virtual" -eq 1 ]; then
  shoot_every_second
  wait "$player_pid" || status=$?
else
  wait "$player_pid" || status=$?
fi
player_pid=""
[ "$virtual" -eq 1 ] && echo "play.sh: $(find "$shots" -name '*.png' | wc -l) pictures in $shots"
echo "play.sh: the player ended with exit code $status after $((SECONDS - step_start)) s"
if [ "$status" -ne 0 ] && [ -s "$wine_log" ]; then
  echo "play.sh: the last of Wine's errors ($wine_log):" >&2
  tail -n 20 "$wine_log" >&2
fi
exit "$status"

#!/usr/bin/env bash
# Installs everything the build, the tests and the program need on a Debian 12
# machine (run as root), and cross-builds libjpeg-turbo, mpg123 and a trimmed
# FFmpeg for both MinGW targets from Debian's own source packages. Built libraries are cached
# outside the work tree, keyed by package version and target, so a second run
# only checks what is there.
set -euo pipefail

CACHE=${DEPS_CACHE:-/var/cache/kx-player-deps}
JOBS=${JOBS:-$(nproc)}
PACKAGES=(cmake ninja-build g++ ccache g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix mingw-w64-tools binutils-mingw-w64
  libz-mingw-w64-dev wine64 xvfb xauth x11-utils pulseaudio pulseaudio-utils fonts-wine fonts-liberation
  nasm dpkg-dev googletest libbenchmark-dev libinih-dev zlib1g-dev libjpeg62-turbo-dev libjpeg-turbo-progs libmpg123-dev
  clang libclang-rt-14-dev libfreetype-dev pkg-config imagemagick x11-apps bzip2 xz-utils python3 unicode-data sox lame
  fonts-liberation2 fonts-dejavu-core fonts-noto-core ffmpeg
  openjdk-17-jre-headless libjmac-java cups cups-client cups-bsd printer-driver-cups-pdf libcups2
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev)

log() { printf '[setup] %s\n' "$*"; }

install_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    log "installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
  if dpkg-query -W -f='${Status}' wine32 2>/dev/null | grep -q 'install ok installed'; then
    log "wine32 is installed; it cannot run here and breaks /usr/bin/wine (we use wine64 directly)"
  fi
}

# A source entry derived from the machine's own sources file, so no address is written here.
enable_sources() {
  local src=/etc/apt/sources.list.d/debian-src.sources
  if [ ! -f "$src" ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources > "$src"
    apt-get update -q
  fi
}

# Prints "<version>" of a source package as the machine's lists know it. awk reads to the
# end: quitting early would break apt-cache's pipe, and pipefail would stop the script.
source_version() {
  apt-cache showsrc "$1" 2>/dev/null | awk '/^Version:/ && v == "" {v = $2} END {print v}'
}

# Fetches the .orig tarball of a source package into $CACHE/src and prints its path.
fetch_orig() {
  local pkg=$1 ver=$2 dir="$CACHE/src/$1-$2"
  mkdir -p "$dir"
  if ! ls "$dir"/*.orig.tar.* >/dev/null 2>&1; then
    # The mirror can lack the upstream signature file: check for the tarball, not the exit code.
    (cd "$dir" && apt-get source --download-only "$pkg=$ver" >/dev/null 2>&1 || true)
  fi
  ls "$dir"/*.orig.tar.* 2>/dev/null | grep -v '\.asc$' | head -n 1
}

toolchain_file() {
  local arch=$1 file="$CACHE/toolchain-$1.cmake"
  cat > "$file" <<TC
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR $arch)
set(CMAKE_C_COMPILER $arch-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER $arch-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER $arch-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$arch-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
TC
  echo "$file"
}

build_libjpeg() {
  local arch=$1 ver=$2 prefix=$3 tarball=$4 work
  work=$(mktemp -d)
  tar -xf "$tarball" -C "$work"
  local srcdir
  srcdir=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)
  local nasmfmt=win64; [ "$arch" = i686 ] && nasmfmt=win32
  cmake -S "$srcdir" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$CACHE/toolchain-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DENABLE_SHARED=OFF -DWITH_TURBOJPEG=OFF \
    -DCMAKE_ASM_NASM_OBJECT_FORMAT=$nasmfmt -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
  cmake --build "$work/build" -j "$JOBS" >/dev/null
  cmake --install "$work/build" >/dev/null
  rm -rf "$work"
}

# The 64-bit library through mpg123's own CMake port, without the serial configure
# script of the autotools build, which takes most of its time. The port knows no
# run-time choice of decoder for 32-bit x86 (it would build for the SSE of the
# building machine alone), so the 32-bit library keeps the configure script and its
# decoders for every x86 processor. Either way only libmpg123 is built and installed:
# the build links nothing else of the package (its output and signal libraries and
# its programs took a third of the 32-bit build).
build_mpg123() {
  local arch=$1 ver=$2 prefix=$3 tarball=$4 work
  work=$(mktemp -d)
  tar -xf "$tarball" -C "$work"
  local srcdir
  srcdir=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)
  if [ "$arch" = x86_64 ]; then
    cmake -S "$srcdir/ports/cmake" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$CACHE/toolchain-$arch.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DBUILD_LIBOUT123=OFF >/dev/null
    cmake --build "$work/build" -j "$JOBS" --target libmpg123 >/dev/null
    install_library "$prefix" "$work/build/src/libmpg123/libmpg123.a" \
      "$work/build/src/libmpg123/mpg123.h" "$srcdir/src/libmpg123/fmt123.h"
  else
    (cd "$srcdir" && ./configure --host=$arch-w64-mingw32 CC=$arch-w64-mingw32-gcc-posix \
       --disable-shared --enable-static --disable-dependency-tracking >/dev/null &&
       make -j "$JOBS" src/libmpg123/libmpg123.la >/dev/null)
    install_library "$prefix" "$srcdir/src/libmpg123/.libs/libmpg123.a" \
      "$srcdir/src/libmpg123/mpg123.h" "$srcdir/src/libmpg123/fmt123.h"
  fi
  rm -rf "$work"
}

# install_library <prefix> <static library> <header>...: what the build links and
# includes, where it looks for them (<prefix>/lib, <prefix>/include).
install_library() {
  local prefix=$1 lib=$2
  shift 2
  install -D -m 644 "$lib" "$prefix/lib/$(basename "$lib")"
  install -D -m 644 -t "$prefix/include" "$@"
}

# The configure flags shared by both targets, from tools/ffmpeg-flags.txt, and the
# key of the cache folder they build into (a hash of those lines; cmake/KxFFmpeg.cmake
# computes the same one). A changed list builds beside the old folder, never over it.
FFMPEG_FLAGS_FILE="$(dirname "${BASH_SOURCE[0]}")/ffmpeg-flags.txt"
ffmpeg_flags() { grep '^[^#]' "$FFMPEG_FLAGS_FILE"; }
ffmpeg_key() { ffmpeg_flags | sha256sum | cut -c1-12; }

build_ffmpeg() {
  local arch=$1 ver=$2 prefix=$3 tarball=$4 work flags
  mapfile -t flags < <(ffmpeg_flags)
  work=$(mktemp -d)
  tar -xf "$tarball" -C "$work"
  local srcdir ffarch=x86_64
  srcdir=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)
  [ "$arch" = i686 ] && ffarch=x86
  (cd "$srcdir" && ./configure --prefix="$prefix" --enable-cross-compile --target-os=mingw32 \
     --arch=$ffarch --cross-prefix=$arch-w64-mingw32- --cc=$arch-w64-mingw32-gcc-posix \
     --cxx=$arch-w64-mingw32-g++-posix --pkg-config=pkg-config "${flags[@]}" >/dev/null &&
     make -j "$JOBS" >/dev/null 2>"$work/make.log" &&
     make install >/dev/null 2>>"$work/make.log") || { tail -n 40 "$work/make.log" >&2; exit 1; }
  rm -rf "$work"
}

# Google Benchmark for the benchmarks that run under Wine (bench/win*.cpp), 64-bit only.
# Built without GCC's interprocedural register allocation: with it, the library's
# calls into a template it shares with a benchmark (std::mt19937's refill, which
# the random interleaving's std::shuffle draws on) assume the registers its own
# copy leaves alone, but the linker keeps the benchmark's copy, which may use them:
# the shuffle's iterator in r10 came back as a stack address and the run crashed.
build_benchmark() {
  local arch=$1 ver=$2 prefix=$3 tarball=$4 work
  work=$(mktemp -d)
  tar -xf "$tarball" -C "$work"
  local srcdir
  srcdir=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)
  cmake -S "$srcdir" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$CACHE/toolchain-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DBENCHMARK_ENABLE_TESTING=OFF -DBENCHMARK_ENABLE_GTEST_TESTS=OFF \
    -DBENCHMARK_ENABLE_WERROR=OFF -DCMAKE_CXX_FLAGS=-fno-ipa-ra -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
  cmake --build "$work/build" -j "$JOBS" >/dev/null
  cmake --install "$work/build" >/dev/null
  rm -rf "$work"
}

# Every library is built for both targets, all at once: their configure scripts run
# on one core each, so on a small machine they overlap with the others' compiling.
# A build logs to $CACHE/logs; the set-up says how long each took.
BUILD_PIDS=()
BUILD_NAMES=()

# The processor seconds (user and system) in a file that the builtin times wrote:
# a build's share of a small machine, which its wall time beside the others does not say.
cpu_seconds() {
  awk 'NR == 2 { for (i = 1; i <= 2; i++) { split($i, t, /[ms]/); s += t[1] * 60 + t[2] } } END { printf "%d", s }' "$1"
}

# start_cached <package> <builder> [key]: one prefix per package version and target
# (and key, when the build has one), linked as <package> (or <package>-<key>) once built.
# ARCHS names the targets (both unless set).
start_cached() {
  local pkg=$1 builder=$2 key=${3:-} ver tarball name
  ver=$(source_version "$pkg")
  [ -n "$ver" ] || { echo "no source version for $pkg" >&2; exit 1; }
  name=$pkg-$ver${key:+-$key}
  for arch in ${ARCHS:-x86_64 i686}; do
    local prefix="$CACHE/$arch/$name"
    LINKS+=("$arch/$pkg${key:+-$key}:$arch/$name")
    if [ -f "$prefix/.done" ]; then continue; fi
    tarball=$(fetch_orig "$pkg" "$ver")
    [ -n "$tarball" ] || { echo "could not fetch the source of $pkg $ver" >&2; exit 1; }
    log "cross-building $name for $arch"
    rm -rf "$prefix"
    (
      start=$SECONDS
      "$builder" "$arch" "$ver" "$prefix" "$tarball" >"$CACHE/logs/$arch-$pkg.log" 2>&1
      touch "$prefix/.done"
      # times reports this subshell's children, the build; in a command substitution
      # it would report a new shell's.
      times >"$CACHE/logs/$arch-$pkg.times"
      log "built $name for $arch in $((SECONDS - start)) s ($(cpu_seconds "$CACHE/logs/$arch-$pkg.times") s of CPU)"
    ) &
    BUILD_PIDS+=($!)
    BUILD_NAMES+=("$arch-$pkg")
  done
}

# Waits for every build; a failed one shows the end of its log and fails the set-up.
wait_builds() {
  local i failed=0
  for i in "${!BUILD_PIDS[@]}"; do
    if ! wait "${BUILD_PIDS[$i]}"; then
      echo "building ${BUILD_NAMES[$i]} failed:" >&2
      tail -n 40 "$CACHE/logs/${BUILD_NAMES[$i]}.log" >&2
      failed=1
    fi
  done
  [ $failed -eq 0 ] || exit 1
  local link
  for link in "${LINKS[@]}"; do ln -sfn "$CACHE/${link#*:}" "$CACHE/${link%%:*}"; done
}

# setup.sh [packages|libraries]: both steps unless one is named. tools/test.sh installs
# the packages first and cross-builds the libraries beside its native builds.
step=${1:-all}
case "$step" in all | packages | libraries) ;; *) echo "usage: setup.sh [packages|libraries]" >&2; exit 2 ;; esac
[ "$step" = libraries ] || install_packages
[ "$step" = packages ] && exit 0
enable_sources
mkdir -p "$CACHE/logs"
for arch in x86_64 i686; do toolchain_file "$arch" >/dev/null; done
LINKS=()
start_cached libjpeg-turbo build_libjpeg
# The key marks the recipe above, so that a folder of an earlier one (r1: the
# configure script on both targets; r2: the whole package) is not taken for it.
start_cached mpg123 build_mpg123 r3
start_cached ffmpeg build_ffmpeg "$(ffmpeg_key)"
# Only the 64-bit build has the benchmarks (the 32-bit one builds no tests).
# r2: built without interprocedural register allocation.
ARCHS=x86_64 start_cached benchmark build_benchmark r2
wait_builds
log "ready (cache: $CACHE)"

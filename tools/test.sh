#!/usr/bin/env bash
# Installs what is missing, builds every configuration and runs all tests:
#   native   portable units under AddressSanitizer and UndefinedBehaviorSanitizer (clang;
#            the same build makes the fuzz targets)
#   tsan     the test programs that start threads, under ThreadSanitizer
#   win64    the Windows build, run under 64-bit Wine (virtual display, null sound sink)
#   win32    the 32-bit Windows build of the library, the program and its DLLs, compiled and
#            linked only (it cannot run here; the tests run in the 64-bit build)
#   fuzz     a short run of every libFuzzer target (built by the native build)
# Exits non-zero when a build or a test fails. The last line sums the test cases.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build"
jobs=$(nproc)
status=0
deps=${DEPS_CACHE:-/var/cache/kx-player-deps}
# The compiler cache serves every clone of the tree: paths inside it are hashed
# relative to the build folder, and the folder itself is not part of the key.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-20G}

# Each phase says how long it took, so the time of a run can be read from its log.
phase_start=$SECONDS
phase_done() { echo "   ($1: $((SECONDS - phase_start)) s)"; phase_start=$SECONDS; }

# The test programs built and run under ThreadSanitizer (folders under tests/): those
# whose tests start threads, directly or in the code under test. Dialogs, Forms,
# 3DBasics, NavPanel and TextOut start none (a run of each under strace made no thread),
# so ThreadSanitizer has no race to find in them; a program that starts one joins here.
tsan_programs=(3DEngine Application2 DrawController GdiEngine Graphics KxLib Music Video VectorGraphics ZelClasses
  ZelLib2 ZelViewer)

bash "$root/tools/setup.sh" packages || exit 1
phase_done packages
mkdir -p "$out"
# Only the Windows builds need the cross-built libraries: they build beside the
# native builds, whose compiling fills the cores the libraries' configure scripts leave.
setup_start=$SECONDS
bash "$root/tools/setup.sh" libraries >"$out/setup.log" 2>&1 &
setup_pid=$!

# configure_and_build NAME CMAKE-ARGUMENTS... [-- TARGETS...]: every target unless named.
configure_and_build() {
  local name=$1; shift
  local args=() targets=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do args+=("$1"); shift; done
  [ $# -gt 0 ] && { shift; targets=(--target "$@"); }
  echo "== build $name"
  cmake -S "$root" -B "$out/$name" -G Ninja "${args[@]}" >"$out/$name.configure.log" 2>&1 ||
    { cat "$out/$name.configure.log"; return 1; }
  local rc=0
  cmake --build "$out/$name" -j "$jobs" "${targets[@]}" >"$out/$name.build.log" 2>&1 || rc=$?
  grep -v '^\[' "$out/$name.build.log" || true
  phase_done "build $name"
  return $rc
}

# The sanitizer builds keep line tables and function names, which their reports print,
# and no descriptions of variables: those cost compile, link and disk and nothing here reads them.
sanitized=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1)
# One clang build serves the native tests and the fuzz targets: the library is compiled
# once, for AddressSanitizer and UndefinedBehaviorSanitizer with the fuzzers' coverage.
CC=clang CXX=clang++ configure_and_build native -DKX_SANITIZE=address -DKX_FUZZ=ON "${sanitized[@]}" || status=1
configure_and_build tsan -DKX_SANITIZE=thread "${sanitized[@]}" -- "${tsan_programs[@]/%/_tests}" || status=1
echo "== set-up (cross-built libraries)"
setup_rc=0
wait "$setup_pid" || setup_rc=$?
cat "$out/setup.log"
echo "   (set-up: $((SECONDS - setup_start)) s, beside the native builds)"
phase_done "waiting for the set-up"
[ "$setup_rc" -eq 0 ] || exit 1
configure_and_build win64 -DKX_DEPS_ROOT="$deps" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo || status=1
# The 32-bit build is optimised as the 64-bit one, without debug information: nothing runs it here.
# No test needs it, so it builds at the lowest priority beside the tests: it takes the
# processor time that the waiting test programs leave and next to none from the busy ones.
echo "== build win32 (beside the tests; its log comes after them)"
(
  renice -n 19 -p "$BASHPID" >/dev/null
  configure_and_build win32 -DKX_DEPS_ROOT="$deps" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DKX_TESTS=OFF
) >"$out/win32.log" 2>&1 &
win32_pid=$!

xml="$out/test-results"
rm -rf "$xml"; mkdir -p "$xml/native" "$xml/tsan" "$xml/win64"

# run_ctest NAME [SLOTS]: as many test programs at once as there are cores, unless
# SLOTS says otherwise.
run_ctest() {
  local name=$1 slots=${2:-$jobs}
  echo "== test $name"
  rm -f "$out/$name/Testing/Temporary/LastTestsFailed.log"
  (cd "$out/$name" && ctest -j "$slots" --output-on-failure) || status=1
  phase_done "test $name"
}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Two slots a core here too: the sound and thread tests wait, so with one program a core
# the native phase kept about half of two cores busy.
GTEST_OUTPUT="xml:$xml/native/" run_ctest native $((2 * jobs))
echo "== test tsan"
rm -f "$out/tsan/Testing/Temporary/LastTestsFailed.log"
GTEST_OUTPUT="xml:$xml/tsan/" TSAN_OPTIONS=halt_on_error=1 setarch "$(uname -m)" -R bash -c \
  "cd '$out/tsan' && ctest -j $jobs --output-on-failure -R '^($(IFS='|'; echo "${tsan_programs[*]}"))\$'" || status=1
phase_done "test tsan"

envdir=$(mktemp -d /tmp/kx-test-env.XXXXXX)
cleanup() { bash "$root/tools/test-env.sh" stop "$envdir"; rm -rf "$envdir"; }
trap cleanup EXIT
if bash "$root/tools/test-env.sh" start "$envdir"; then
  rm -f "$out/test-deaths.log"
  # Two slots a core: the Windows test programs mostly wait (cmake/KxWineTestSchedule.cmake
  # gives the busy ones two slots and says which run on their own).
  KX_TEST_ENV="$envdir/env" KX_GTEST_XML_DIR="$xml/win64" KX_TEST_DEATHS="$out/test-deaths.log" \
    run_ctest win64 $((2 * jobs))
else
  echo "the Wine test environment did not start"; status=1
fi

# A short run of every fuzz target (native, clang, sanitizers): a finding fails the run.
echo "== fuzz (smoke)"
KX_FUZZ_BUILD="$out/native" bash "$root/tools/fuzz.sh" 10 || status=1
phase_done fuzz

win32_rc=0
wait "$win32_pid" || win32_rc=$?
cat "$out/win32.log"
phase_done "waiting for the win32 build"
[ "$win32_rc" -eq 0 ] || status=1

# A failing test program's output is long and printed far above: its failures
# and its last lines again here, so the end of the log says what went wrong
# (also when the program died before it could write its report).
for name in native tsan win64; do
  failed_list="$out/$name/Testing/Temporary/LastTestsFailed.log"
  [ -s "$failed_list" ] || continue
  cut -d: -f2 "$failed_list" | while read -r test; do
    echo "== failed: $name $test"
    awk -v t="$test" 'index($0, "\"" t "\" start time:") == 1 {f = 1; next}
      f && /^<end of output>/ {f = 0} f' "$out/$name/Testing/Temporary/LastTest.log" >"$out/$name.$test.failed.log"
    grep -vE '^\[ +(OK|RUN) +\]' "$out/$name.$test.failed.log" |
      grep -E "Failure|FAILED|rror|xception|terminate|wine:|Assert" | head -40
    echo "   ... its last lines:"
    tail -n 25 "$out/$name.$test.failed.log"
  done
done

if [ -s "$out/test-deaths.log" ]; then
  echo "== test programs that died under Wine before their report (each ran again):"
  cat "$out/test-deaths.log"
fi

# Sum the test cases of every report: "N passed, N failed".
total=0; failed=0
for f in "$xml"/*/*.xml; do
  [ -f "$f" ] || continue
  line=$(grep -m1 '<testsuites' "$f")
  t=$(sed -n 's/.* tests="\([0-9]*\)".*/\1/p' <<<"$line")
  e=$(sed -n 's/.* failures="\([0-9]*\)".*/\1/p' <<<"$line")
  total=$((total + ${t:-0})); failed=$((failed + ${e:-0}))
done
[ "$status" -ne 0 ] && [ "$failed" -eq 0 ] && failed=1
echo "$((total - failed)) passed, $failed failed"
exit $status

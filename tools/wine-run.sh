#!/usr/bin/env bash
# Runs a Windows program under 64-bit Wine in the test environment that
# tools/test-env.sh started (its variables are in $KX_TEST_ENV, or already set).
# gtest's XML report goes to $KX_GTEST_XML_DIR when that is set.
set -u
if [ -z "${WINEPREFIX:-}" ] && [ -n "${KX_TEST_ENV:-}" ] && [ -f "$KX_TEST_ENV" ]; then
  # shellcheck disable=SC1090
  . "$KX_TEST_ENV"
fi
if [ -z "${WINEPREFIX:-}" ]; then
  echo "wine-run.sh: no test environment (run the tests with tools/test.sh)" >&2
  exit 2
fi
if [ -n "${KX_GTEST_XML_DIR:-}" ]; then
  name=$(basename "$1" .exe)
  export GTEST_OUTPUT="xml:Z:$(printf '%s' "$KX_GTEST_XML_DIR/$name.xml" | tr '/' '\\')"
fi
# The programs that play sound run with the test environment's real-time
# priority, as its sound server does (tools/test-env.sh).
priority=""
case " ${KX_REALTIME_PROGRAMS:-} " in
  *" $(basename "$1" .exe) "*) priority=${KX_REALTIME:-} ;;
esac
[ -n "${KX_GTEST_XML_DIR:-}" ] || exec $priority /usr/lib/wine/wine64 "$@"

# A test program that died before it wrote its report (a crash, not a failed
# test: those end with code 1 and a report) runs once more, and the death is
# written to $KX_TEST_DEATHS, which tools/test.sh prints at its end.
report="$KX_GTEST_XML_DIR/$name.xml"
for attempt in 1 2; do
  rm -f "$report"
  $priority /usr/lib/wine/wine64 "$@"
  rc=$?
  if [ "$rc" -eq 0 ] || [ -f "$report" ] || [ "$attempt" -eq 2 ]; then exit "$rc"; fi
  echo "wine-run.sh: $name ended with code $rc before writing its report: running it again" >&2
  [ -n "${KX_TEST_DEATHS:-}" ] && echo "$name: ended with code $rc before writing its report, then ran again" >>"$KX_TEST_DEATHS"
done

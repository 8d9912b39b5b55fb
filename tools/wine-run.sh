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
case " ${KX_REALTIME_PROGRAMS:-} " in
  *" $(basename "$1" .exe) "*) [ -n "${KX_REALTIME:-}" ] && exec $KX_REALTIME /usr/lib/wine/wine64 "$@" ;;
esac
exec /usr/lib/wine/wine64 "$@"

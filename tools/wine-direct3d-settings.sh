#!/usr/bin/env bash
# Writes one program's Direct3D settings into the Wine prefix of the test
# environment (tools/test-env.sh), as DWORD values of
# HKCU\Software\Wine\AppDefaults\PROGRAM\Direct3D, so that the program sees
# another adapter than the others: Wine reads them when its Direct3D library
# loads, which is with the program, before any code of the program runs.
#   wine-direct3d-settings.sh PROGRAM.exe NAME=VALUE...   (VALUE decimal or 0x...)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=${1:?program file name}
shift
for setting in "$@"; do
  bash "$here/wine-run.sh" reg add "HKCU\\Software\\Wine\\AppDefaults\\$program\\Direct3D" \
    /v "${setting%%=*}" /t REG_DWORD /d "${setting#*=}" /f >/dev/null
done

// The faults the probe programs make on request; the tests check how the
// program reports each one and that it ends with exit code 1.
#pragma once

#include <cstring>

#include "qpExceptions.h"
#include "qpUnits.h"

KX_COMMON_EXCEPTION(EProbeFailure, TCommonException);

inline volatile int ProbeZero = 0;
inline volatile uintptr_t ProbeTarget = 0x10;

inline int RunFaultProbe(const char* action) {
  InitializeUnits();
  if (std::strcmp(action, "write-violation") == 0) {
    *reinterpret_cast<volatile int*>(ProbeTarget) = 1;
  } else if (std::strcmp(action, "divide-by-zero") == 0) {
    volatile int result = 7 / ProbeZero;
    (void)result;
  } else if (std::strcmp(action, "uncaught") == 0) {
    throw EProbeFailure();
  } else if (std::strcmp(action, "abort") == 0) {
    throw EAbort("quiet");
  } else if (std::strcmp(action, "assertion") == 0) {
    KX_ASSERT_MSG(ProbeZero == 1, "probe check");
  }
  FinalizeUnits();
  return 0;
}

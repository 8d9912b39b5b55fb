/*
 * Ends a child process with its verdict, printing detail on failure.
 */
#include "kxThreadTestSupport.h"

#include <cstdio>

#include "qpSystem.h"

void EndChild(bool ok, const std::string& detail) {
  if (!ok) std::fprintf(stderr, "%s\n", detail.c_str());
  qpSystem::ExitProcessNow(ok ? 0 : 1);
}

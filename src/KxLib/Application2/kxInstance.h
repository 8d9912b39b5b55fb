// The name of the mutex that tells a second copy of a program file that one is
// already running: "Instance_ID", the decimal hashes (HashOfW) of the program's
// full path, of its folder (without the final backslash) and of its file name,
// then the file name, with no separators. A copy under another name or in
// another folder gets another name.
#pragma once

#include "qpTypes.h"

WideString InstanceMutexName(const WideString& programPath);

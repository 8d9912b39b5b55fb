// COM for worker threads on Windows.
#include <windows.h>
#include <objbase.h>

#include "qpComThreads.h"

namespace qpComThreadsOS {

// S_FALSE (already initialised on this thread) also wants its uninitialise.
bool Initialize() { return SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)); }
void Uninitialize() { CoUninitialize(); }

}  // namespace qpComThreadsOS

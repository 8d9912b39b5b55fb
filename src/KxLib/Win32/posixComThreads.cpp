// The native build has no COM: the apartment calls succeed and do nothing, so
// the counting of worker threads behaves as on Windows.
#include "qpComThreads.h"

namespace qpComThreadsOS {

bool Initialize() { return true; }
void Uninitialize() {}

}  // namespace qpComThreadsOS

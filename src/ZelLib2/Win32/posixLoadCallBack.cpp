#include "qpLoadCallBack.h"

// Raising a process's priority needs privileges a native test run does not
// have; the native build keeps the priority it started with.
void SetProcessPriorityHigh(bool) {}

/*
 * Switches the whole process between high and normal priority class.
 */
#include <windows.h>

#include "qpLoadCallBack.h"

void SetProcessPriorityHigh(bool high) {
  SetPriorityClass(GetCurrentProcess(), high ? HIGH_PRIORITY_CLASS : NORMAL_PRIORITY_CLASS);
}

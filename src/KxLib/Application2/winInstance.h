// The instance mutex: made when the unit starts, named after the program file
// (InstanceMutexName), kept open for the whole run. The first copy of a program
// file owns it; IsAnotherInstanceRunning (the screen-saver hook) answers whether
// another copy does.
#pragma once

#include "qpTypes.h"

// The name the unit made its mutex with (in the ANSI code page).
const AnsiString& InstanceMutexNameA();

void winInstanceInitialize();
void winInstanceFinalize();

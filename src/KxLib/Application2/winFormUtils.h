// Installs the system's pointer position and clock for the mouse monitors.
#pragma once

void winFormUtilsInitialize();
void winFormUtilsFinalize();

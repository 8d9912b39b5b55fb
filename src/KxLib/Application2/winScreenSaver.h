// The screen-saver state of the program on Windows: installs the procedures of
// the screen-saver hooks over SystemParametersInfoA and puts the settings back
// at shut-down. The instance unit installs the instance check.
#pragma once

void winScreenSaverInitialize();
void winScreenSaverFinalize();

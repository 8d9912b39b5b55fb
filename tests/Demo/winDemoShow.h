// The demo show of tools/make-demo-show as the tests find it: packed onto the
// built player when the tests start (the DemoPack step of fixtures.cmake).
#pragma once

#include <string>

#include "kxTestSupport.h"

inline std::string DemoShowPath() { return KX_DEMO_SHOW; }
inline std::string PlayerPath() { return TestBinDir() + "\\..\\ZelViewer.exe"; }

// The demo's window: 800 x 600, without border.
constexpr int DemoWidth = 800;
constexpr int DemoHeight = 600;

// How a test sees the platform's loadable modules: the file name a module has
// here, and whether the process has one loaded (the module loader's own view,
// not the binding's).
#pragma once

#include <string>

#include "qpTypes.h"

// The path of the module `name` in the folder `dir` ("/" separated), with the
// platform's suffix (".dll" or ".so") and separators.
WideString ModulePathIn(const std::string& dir, const char* name);

// Whether the module at that full path is loaded in this process now.
bool ModuleLoaded(const WideString& path);

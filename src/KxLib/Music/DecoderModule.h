// Loading the code module of a decoder DLL and finding its exports: the one
// platform service the decoder DLL binding needs. winDecoderModule.cpp loads
// DLLs; posixDecoderModule.cpp, the native stand-in, loads shared objects.
#pragma once

#include "qpTypes.h"

using TModuleHandle = void*;

// Loads the module at a full path; it is never searched for, and a relative or
// bare name is refused. Nil when it does not load.
TModuleHandle LoadDecoderModule(const WideString& path);
// The address of an export, nil when the module has none of that name.
void* DecoderModuleExport(TModuleHandle module, const char* name);
void FreeDecoderModule(TModuleHandle module);
// Whether a library of the system loads from the system folder (it is loaded
// and freed again at once).
bool SystemLibraryLoads(const WideString& name);

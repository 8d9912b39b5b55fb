// Temporary folders of the run: each named by a GUID in square brackets under
// one root, made on request and deleted with their contents when the program's
// units end. Safe to use from any thread.
#pragma once

#include "qpTypes.h"

// The root: %TMP%, else %TEMP%, else %WINDIR%\TEMP, else the program's folder
// + "TEMP" (made when missing), else the program's folder.
WideString GetTempRootW(bool withSlash);
// A new folder root + "[XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX]", registered for
// deletion. A root that is not a folder is the assertion "Temp Path not Found";
// a root in which no folder can be made raises EFileError after a few attempts.
WideString CreateTempFolder(bool withSlash);
// Deletes every registered folder (failures are ignored) and forgets the root.
void DeleteTempFolders();

void kxTempManagerInitialize();
void kxTempManagerFinalize();

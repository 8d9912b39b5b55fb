// The startup window's show. In the child process started with "-startup"
// the project settings are replaced, as they are opened, by a one-slide
// project whose slide is the show's "dialog_startup": a window of the startup
// size ("opt_startupwidth" x "opt_startupheight", 640 x 480 by default) with
// the caption "stw_caption", without music, transitions, password or
// run-on-exit program, that stops after its one second. The show's "FileMap",
// "dialog_help" and custom dialogs ("custom_dialog" + k naming "dialog_" + k +
// "_" for k = 1 .. "opt_customdialogscount", the numbering the slide producer
// reads) come along.
//
// The filter runs on the thread that opens the project (the GUI thread); every
// other name passes it untouched.
#pragma once

#include "kxStreamUtils.h"
#include "qpTypes.h"

class TIniFile;
class TIniStorage;

// The most custom dialogs the derived project lists.
inline constexpr int32_t MaxStartupCustomDialogs = 100000;

// The derived project of a show's settings (the caller owns it); null when the
// show has no "dialog_startup", "main" or "FileMap".
TIniFile* MakeStartupProject(const TIniStorage& show);

// The post-open filter: for the remembered project entry (exact comparison)
// the stream is parsed and replaced by the derived project, saved into a new
// memory stream at position 0. A project that does not parse or lacks the
// sections is not rewritten: the stream is handed back as it is, read as far
// as the parse went, and the show's loader takes what it still yields.
void FilterStartupProject(const WideString& fileName, TStream*& stream);

// Installs FilterStartupProject as the loader's startup filter.
void kxZelStartupFilterInitialize();
void kxZelStartupFilterFinalize();

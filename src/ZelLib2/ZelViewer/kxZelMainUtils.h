// What the main form decides from the command line and the show's settings,
// apart from its window: the command-line helpers, the texts of the command
// lines it starts and returns to, the run-on-exit decision of a close, the
// cursor settings of a show, and the media DLL a show provides.
//
// Command line (qpCommandLine): "filename", "exename", "slide" (1-based),
// "display", "frameshots" (show times in ms) are options with values;
// "-startup" (exact), "/s" and "/S" are words. GUI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "qpTypes.h"

class TCommandsStorage;
class TIniStorage;
class TStringList;
class TZelShowLocator;

// Every "/" becomes "\".
WideString NormalizeSlashes(const WideString& text);
// The value word at the index of an option; empty when there is none.
WideString ReadCommandValue(TCommandsStorage& commands, const WideString& name, int32_t index);
// The 0-based start slide of "slide"; 0 when it is missing or not a positive number.
int32_t SlideFromCommandLine(TCommandsStorage& commands);
// The show times of "frameshots" in ascending order, each once; words that are
// not whole numbers of 0 or more are left out.
std::vector<double> FrameShotsFromCommandLine(TCommandsStorage& commands);
// Whether a word of the command line is exactly the word.
bool HasCommandLineWord(TStringList& words, const WideString& word);
// With two or more parameters after the program, the last one as a decimal
// 64-bit number (the window handle a parent added); 0 when it is none.
uint64_t OwnerWindowFromCommandLine(TStringList& words);

// The command line that returns to a show: the path in double quotes, then
// " -slide " and the 1-based slide.
WideString RunStackItemText(const WideString& showPath, int32_t slidePosition);
// The command line of the startup-window child.
WideString StartupChildCommandLine(const WideString& programPath, bool executable, const WideString& showName,
                                   bool hasDisplay, const WideString& display);

// What a close runs: kind 12 (open a show) for "opt_runapponexit" 2, kind 10
// (run a program) for any other mode above 0, with "opt_runapponexitfn";
// mode 0 when the close did not come from an exit action or the end of the
// show, or when "opt_runapponexitiflastslide" (1) asks for the last slide
// and the show did not end there.
struct TRunOnExit {
  int32_t Mode = 0;
  uint8_t Kind = 0;  // 0 none
  WideString Text;
};
TRunOnExit DecideRunOnExit(const TIniStorage& settings, bool endedAtLastSlide, bool allowed);

// The cursor of a show ("opt_hidecursor"): 1 hidden at once and never by idle
// time; 2 hidden after "opt_hc2_hideinterval" seconds of idle time, and at
// start with "opt_hc2_hideonstartup"; otherwise never hidden.
struct TCursorHiding {
  int32_t IntervalMs = 0;  // 0 never by idle time
  bool HiddenAtStart = false;
};
TCursorHiding CursorHidingOf(const TIniStorage& settings);

// The caption of the show's window ("opt_scr_caption").
WideString ShowCaption(const TIniStorage& settings);

// The media DLL for the show, once per process: the show container's own
// "ffmpeg.dll" entry, written into a new temporary folder, else the stand-in
// "..\Common\FFmpeg.dll" beside the program when it exists; the path stays
// empty otherwise. A show on disk provides none: a DLL is never taken from a
// show's folder or the current directory. Returns the path chosen.
WideString ProvideFFmpegDll(TZelShowLocator* show);
// Forgets the chosen path (the program's end).
void ClearProvidedFFmpegDll();

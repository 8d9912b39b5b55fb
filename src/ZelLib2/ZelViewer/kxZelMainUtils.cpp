/*
 * Turns the command line, the show's settings and the show container into plain values for the
 * main form. The command-line and settings functions keep no state and build a fresh result on
 * each call. Slide numbers are 1-based in text and 0-based in code, so SlideFromCommandLine
 * subtracts one and RunStackItemText adds it back. Only the DLL part remembers anything:
 * DllProvided and FFMpegDllPath hold the first choice until ClearProvidedFFmpegDll resets both.
 */
#include "kxZelMainUtils.h"

#include <algorithm>

#include "FFMpegDll.h"
#include "DllDec.h"
#include "kxIniFile.h"
#include "kxTempManager.h"
#include "kxZelLoader2.h"
#include "qpCommandLine.h"
#include "qpFileStream.h"
#include "qpFileUtils.h"
#include "qpStringUtils.h"

WideString NormalizeSlashes(const WideString& text) {
  WideString result = text;
  for (WideChar& c : result)
    if (c == u'/') c = u'\\';
  return result;
}

WideString ReadCommandValue(TCommandsStorage& commands, const WideString& name, int32_t index) {
  TCommand* command = nullptr;
  if (!commands.Find(name, command)) return u"";
  const TCommandItem* item = command->GetItem(index);
  return item ? item->Text() : u"";
}

int32_t SlideFromCommandLine(TCommandsStorage& commands) {
  TCommand* command = nullptr;
  if (!commands.Find(u"slide", command) || !command->GetItem(0)) return 0;
  const int32_t slide = command->GetItem(0)->AsInteger(0);
  // "5" gives 4, while 1, 0 and -3 all give 0, so the result is never negative.
  return slide > 0 ? slide - 1 : 0;
}

std::vector<double> FrameShotsFromCommandLine(TCommandsStorage& commands) {
  std::vector<double> times;
  TCommand* command = nullptr;
  if (!commands.Find(u"frameshots", command)) return times;
  for (int32_t i = 0; i < command->GetCount(); ++i) {
    // The default of -1 sends a word that is no number the same way as a negative time: the test
    // below drops it.
    const int32_t ms = command->GetItem(i)->AsInteger(-1);
    if (ms >= 0) times.push_back(ms);
  }
  // std::unique removes only equal neighbours, so the sort must come first: 500, 200, 500 becomes
  // 200, 500.
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  return times;
}

bool HasCommandLineWord(TStringList& words, const WideString& word) {
  for (int32_t i = 0; i < words.GetCount(); ++i)
    if (words.GetString(i) == word) return true;
  return false;
}

uint64_t OwnerWindowFromCommandLine(TStringList& words) {
  // The first word is the program.
  if (words.GetCount() < 3) return 0;
  const WideString last = words.GetString(words.GetCount() - 1);
  uint64_t value = 0;
  return ParseDigits(last, false, UINT64_MAX, value) ? value : 0;
}

WideString RunStackItemText(const WideString& showPath, int32_t slidePosition) {
  // Widened before the addition, so that the largest 32-bit position cannot overflow; position 4
  // gives "-slide 5".
  return u"\"" + showPath + u"\" -slide " + IntToStrW(static_cast<int64_t>(slidePosition) + 1);
}

WideString StartupChildCommandLine(const WideString& programPath, bool executable, const WideString& showName,
                                   bool hasDisplay, const WideString& display) {
  // Quoted: the system would try the path up to each blank as a program first.
  WideString line =
      u"\"" + programPath + u"\"" + (executable ? u" -exename " : u" -filename ") + u"\"" + showName + u"\" -startup";
  if (hasDisplay) line += u" -display " + display;
  return line;
}

TRunOnExit DecideRunOnExit(const TIniStorage& settings, bool endedAtLastSlide, bool allowed) {
  TRunOnExit result;
  result.Mode = settings.ReadInteger(u"main", u"opt_runapponexit", 0);
  if (settings.ReadBool(u"main", u"opt_runapponexitiflastslide", true) && !endedAtLastSlide) result.Mode = 0;
  if (!allowed) result.Mode = 0;
  // A negative setting stays in Mode as it was read, but Kind remains 0 and Text empty.
  if (result.Mode <= 0) return result;
  result.Kind = result.Mode == 2 ? 12 : 10;
  result.Text = settings.ReadString(u"main", u"opt_runapponexitfn", u"");
  return result;
}

TCursorHiding CursorHidingOf(const TIniStorage& settings) {
  TCursorHiding hiding;
  switch (settings.ReadInteger(u"main", u"opt_hidecursor", 0)) {
    case 1:
      hiding.HiddenAtStart = true;
      break;
    case 2: {
      // The product needs 64 bits: 3000000 seconds are 3000000000 ms, which the clamp lowers to
      // INT32_MAX. A negative interval becomes 0, which means never by idle time.
      const int64_t ms = static_cast<int64_t>(settings.ReadInteger(u"main", u"opt_hc2_hideinterval", 0)) * 1000;
      hiding.IntervalMs = static_cast<int32_t>(std::clamp<int64_t>(ms, 0, INT32_MAX));
      hiding.HiddenAtStart = settings.ReadBool(u"main", u"opt_hc2_hideonstartup", false);
      break;
    }
  }
  return hiding;
}

WideString ShowCaption(const TIniStorage& settings) {
  return settings.ReadString(u"Main", u"opt_scr_caption", u"ZelViewer v5.6");
}

namespace {

bool DllProvided = false;

// The show container's "ffmpeg.dll" in a new temporary folder; empty when the
// show is not a container or has none.
WideString ExtractShowDll(TZelShowLocator* show) {
  if (!show || !dynamic_cast<TPackedFileSource*>(show->Accessor()->Source())) return u"";
  // Asks the source itself, so neither the accessor's filter nor its fall-back opener has a part
  // in the answer.
  TOwned<TStream> entry(show->Accessor()->Source()->OpenStream(u"ffmpeg.dll"));
  if (!entry) return u"";
  const WideString path = CreateTempFolder(true) + u"ffmpeg.dll";
  SaveStreamToFile(*entry, path);
  return path;
}

}  // namespace

WideString ProvideFFmpegDll(TZelShowLocator* show) {
  // An empty path counts as an answer too: later calls return it without looking again, even for
  // another show.
  if (DllProvided) return FFMpegDllPath;
  WideString path = ExtractShowDll(show);
  if (path.empty()) {
    const WideString standIn = ExpandFileNameW(u"..\\Common\\FFmpeg.dll", true);
    if (FileExistsW(standIn)) path = standIn;
  }
  // Set only after the extraction, so one that raises leaves the next call free to try again.
  DllProvided = true;
  FFMpegDllPath = path;
  if (!path.empty()) LoadFFmpegDll(path);
  return path;
}

void ClearProvidedFFmpegDll() {
  DllProvided = false;
  FFMpegDllPath.clear();
}

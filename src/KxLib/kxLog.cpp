#include "kxLog.h"

#include <algorithm>
#include <charconv>

#include "kxUTF8.h"
#include "qpExceptions.h"
#include "qpFileStream.h"
#include "qpFileUtils.h"
#include "qpSystem.h"
#include "qpTime.h"

TLog* MutedLog = nullptr;

namespace {

TLog* GlobalLog = nullptr;
TSystemTime LogStartTime;
uint32_t LogStartCount = 0;

const char ByteOrderMark[] = "\xEF\xBB\xBF";
const WideString BannerEquals(64, u'=');
const WideString BannerDashes(64, u'-');

WideString DecimalW(int64_t value) {
  char buffer[24];
  char* end = std::to_chars(buffer, buffer + sizeof(buffer), value).ptr;
  return WideString(buffer, end);
}

// Date and time as the banners give them: 14.12.2026 16:50:03.045.
WideString BannerTimeText(const TSystemTime& time) {
  return SystemTimeToText(time, u"", tpHours | tpMinutes | tpSeconds | tpMilliseconds);
}

template <class T, class Format>
void AddJoined(TLog& log, const WideString& prefix, std::span<const T> values, const WideString& suffix, Format format) {
  WideString text = prefix;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += u", ";
    text += format(values[i]);
  }
  text += suffix;
  log.Add(text);
}

WideString FloatText(double value) { return FloatToStrW(value, 16); }

// Clears both line prefixes for the banner and restores them, also when a line raises.
class TBannerScope {
public:
  explicit TBannerScope(TLog& log) : FLog(log), FShowThreadID(log.ShowThreadID), FShowTime(log.ShowTime) {
    log.ShowThreadID = false;
    log.ShowTime = false;
  }
  ~TBannerScope() {
    FLog.ShowThreadID = FShowThreadID;
    FLog.ShowTime = FShowTime;
  }

private:
  TLog& FLog;
  bool FShowThreadID, FShowTime;
};

void AppendFourByteUTF8(AnsiString& out, uint32_t codePoint) {
  out += static_cast<char>(0xF0 | (codePoint >> 18));
  out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
  out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (codePoint & 0x3F));
}

bool IsSurrogate(WideChar c) { return c >= 0xD800 && c <= 0xDFFF; }
bool IsHighSurrogate(WideChar c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(WideChar c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

// --- Line text ---------------------------------------------------------------------

WideString ComposeLogLine(const WideString& prefix, std::optional<uint32_t> threadID, std::optional<uint32_t> elapsedMs,
                          const WideString& text) {
  WideString line = prefix;
  if (threadID) {
    line += u'#';
    line += IntToHexW(*threadID, 4);
    line += u' ';
  }
  if (elapsedMs) {
    line += u'[';
    line += DecimalW(*elapsedMs);
    line += u"] ";
  }
  line += text;
  return line;
}

// Text goes through the common encoder in the pieces between surrogates; most
// lines hold none and go in one piece.
AnsiString LogTextToUTF8(const WideString& text) {
  auto nextSurrogate = [&text](size_t from) -> size_t {
    return std::find_if(text.begin() + static_cast<ptrdiff_t>(from), text.end(), IsSurrogate) - text.begin();
  };
  size_t stop = nextSurrogate(0);
  if (stop == text.size()) return WideToUTF8(text);
  std::u16string_view all(text);
  AnsiString out = WideToUTF8(all.substr(0, stop));
  while (stop < text.size()) {
    size_t next = stop + 1;
    if (IsHighSurrogate(text[stop]) && next < text.size() && IsLowSurrogate(text[next])) {
      AppendFourByteUTF8(out, 0x10000 + ((static_cast<uint32_t>(text[stop]) - 0xD800) << 10) + (text[next] - 0xDC00u));
      ++next;
    } else {
      out += "\xEF\xBF\xBD";  // U+FFFD: a lone half stands for no character
    }
    stop = nextSurrogate(next);
    out += WideToUTF8(all.substr(next, stop - next));
  }
  return out;
}

// --- TLog ------------------------------------------------------------------------------

TLog::TLog() : OnOutput(TLogOutputEvent::Of<&TLog::Output>(this)) {}

void TLog::Add(const WideString& text) {
  std::optional<uint32_t> threadID, elapsed;
  if (ShowThreadID) threadID = qpSystem::CurrentThreadId();
  if (ShowTime) elapsed = LogElapsedMs();
  if (OnOutput) OnOutput(ComposeLogLine(Prefix, threadID, elapsed, text));
}

void TLog::AddInt(const WideString& prefix, const WideString& suffix, int64_t value) {
  Add(prefix + DecimalW(value) + suffix);
}

void TLog::AddFloat(const WideString& prefix, const WideString& suffix, double value) {
  Add(prefix + FloatText(value) + suffix);
}

void TLog::AddFloats(const WideString& prefix, std::span<const double> values, const WideString& suffix) {
  AddJoined(*this, prefix, values, suffix, FloatText);
}

void TLog::AddBool(const WideString& prefix, bool value, const WideString& suffix) {
  Add(prefix + (value ? u"True" : u"False") + suffix);
}

void TLog::AddInts(const WideString& prefix, std::span<const int64_t> values, const WideString& suffix) {
  AddJoined(*this, prefix, values, suffix, DecimalW);
}

void TLog::AddPoint(const WideString& prefix, const TPoint& point, const WideString& suffix) {
  const int64_t members[] = {point.X, point.Y};
  AddInts(prefix, members, suffix);
}

void TLog::MarkTime(uint32_t& mark) { mark = GetTickMs(); }

void TLog::AddElapsed(const WideString& prefix, uint32_t mark, const WideString& suffix) {
  Add(prefix + DecimalW(GetTickMs() - mark) + suffix);
}

void TLog::AddStartBanner() {
  TBannerScope scope(*this);
  Add(u"");
  Add(BannerEquals);
  Add(u"Program : " + ProgramFileName);
  Add(u"started : " + BannerTimeText(LogStartTime));
  Add(BannerEquals);
}

void TLog::AddStopBanner() {
  TBannerScope scope(*this);
  TSystemTime now;
  GetLocalSystemTime(now);
  Add(u"");
  Add(BannerDashes);
  Add(u"Program stoped : " + BannerTimeText(now) + u" (work time : " + DecimalW(LogElapsedMs()) + u" ms)");
  Add(BannerDashes);
}

// --- TExclLog ----------------------------------------------------------------------------

TExclLog::TExclLog() : FLock(New<TCriticalSection>()) {}

void TExclLog::Dispose() {
  FLock.Reset();
  TLog::Dispose();
}

void TExclLog::Add(const WideString& text) {
  TLockGuard<TCriticalSection> guard(*FLock);
  TLog::Add(text);
}

bool TExclLog::Flush(uint32_t timeoutMs) {
  if (!FLock->TryEnter(timeoutMs)) return false;
  FlushLocked();
  FLock->Leave();
  return true;
}

// --- TStreamLog --------------------------------------------------------------------------

void TStreamLog::SetStream(TStream* stream, bool owns) {
  if (stream != FStream) {
    ReleaseStream();
    FStream = stream;
    FWriteFailing = false;
  }
  FOwnsStream = owns;
}

void TStreamLog::ReleaseStream() {
  TStream* stream = std::exchange(FStream, nullptr);
  if (FOwnsStream) Free(stream);
}

void TStreamLog::Dispose() {
  ReleaseStream();
  TExclLog::Dispose();
}

// The mark, the line and its CR LF go out in one write. A write that fails
// drops its line and nothing more: what it left of the line is cut off again
// (as far as the stream lets it), and the next line is tried as usual, so a disk
// that is full for a while loses only the lines written meanwhile.
void TStreamLog::Output(const WideString& line) {
  if (!FStream) return;
  AnsiString bytes = LogTextToUTF8(line);
  bytes += "\r\n";
  int64_t start = -1;
  bool appending = false;
  try {
    start = FStream->GetPosition();
    const int64_t size = FStream->GetSize();
    appending = size == start;
    if (size == 0) bytes.insert(0, ByteOrderMark);
    FStream->WriteAnsiString(bytes);
    FWriteFailing = false;
  } catch (const std::exception& failure) {
    DropFailedLine(start, appending, failure);
  }
}

void TStreamLog::DropFailedLine(int64_t start, bool appending, const std::exception& failure) {
  if (!FWriteFailing) DebugOutput(std::string("The log drops a line it cannot write: ") + failure.what());
  FWriteFailing = true;
  if (start < 0) return;
  try {
    if (appending && FStream->GetSize() > start) FStream->SetSize(start);
    FStream->SetPosition(start);
  } catch (const std::exception&) {
    // The stream keeps what it took of the line; the next line follows it.
  }
}

// --- TMemLog and TFileLog ------------------------------------------------------------------

TMemLog::TMemLog(bool saveToFile, const WideString& fileName) {
  if (saveToFile) FFileName = fileName.empty() ? DefaultLogFileName() : fileName;
  SetStream(New<TMemoryStream>(), true);
}

void TMemLog::FlushLocked() {
  if (FFileName.empty() || !Stream() || Stream()->GetSize() == 0) return;
  const int64_t position = Stream()->GetPosition();
  try {
    SaveStreamToFile(*Stream(), FFileName);
  } catch (...) {
    // The text is lost; the end of the program goes on.
  }
  Stream()->SetPosition(position);
}

void TMemLog::ReleaseStream() {
  if (Stream() && Stream()->GetSize() > 0) {
    FlushLocked();
    FFileName.clear();  // written once
  }
  TStreamLog::ReleaseStream();
}

TFileLog::TFileLog(const WideString& fileName, bool append) {
  WideString name = fileName.empty() ? DefaultLogFileName() : fileName;
  TFileStream* file = New<TFileStream>();
  try {
    file->Open(name, faGenericRead | faGenericWrite, fsShareRead, append ? fcOpenAlways : fcCreateAlways);
    if (append) file->SetPosition(file->GetSize());
  } catch (const Exception&) {  // cannot be opened (or, appending, not read to its end)
    Free(file);
    return;
  }
  SetStream(file, true);
}

// --- Globals -------------------------------------------------------------------------------

TLog* GetLog() { return GlobalLog; }

void SetLog(TLog* log) {
  if (log && log == GlobalLog) return;
  TLog* old = std::exchange(GlobalLog, log ? log : New<TLog>());
  Free(old);
}

uint32_t LogElapsedMs() { return GetTickMs() - LogStartCount; }

WideString DefaultLogFileName() { return ChangeFileExtW(ProgramFileName, u".log"); }

namespace {
// A failure that ends the program writes out what the log holds, so that a
// TMemLog's text reaches its file. The log is not freed: the threads that go on
// until the process ends may still be adding lines. A thread that holds the
// log's lock for good (it failed inside Add) costs the text, not the end.
constexpr uint32_t ProgramEndFlushMs = 2000;
void FlushLogAtProgramEnd() { GetLog()->Flush(ProgramEndFlushMs); }
}  // namespace

void kxLogInitialize() {
  GetLocalSystemTime(LogStartTime);
  LogStartCount = GetTickMs();
  GlobalLog = New<TLog>();
  MutedLog = New<TLog>();
  SetProgramEndHook(FlushLogAtProgramEnd);
}

void kxLogFinalize() {
  SetProgramEndHook(nullptr);
  FreeAndNil(MutedLog);
  FreeAndNil(GlobalLog);
}

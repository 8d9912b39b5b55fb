// The diagnostic log: an optional text trace of what the player does. The global
// log (GetLog) is a plain TLog, whose lines go nowhere, unless the program
// installs a TFileLog (lines written straight to a file) or a TMemLog (text kept
// in memory and written to the file when the log is freed). MutedLog is always
// a plain TLog: lines written to it never reach a file.
//
// Log text is UTF-8 with a byte-order mark at the start of the file, every line
// ending in CR LF.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "kxMethod.h"
#include "qpStreams.h"
#include "qpThreads2.h"
#include "qpTypes.h"

// Receives each finished line.
using TLogOutputEvent = TMethod<void(const WideString& line)>;

class TLog : public TCommonObject {
public:
  // OnOutput points at the log's own Output; prefix empty, flags off.
  TLog();

  // The raw sink of one finished line; drops it here.
  virtual void Output(const WideString& line) {}
  // Composes the line (Prefix, thread id, time, text) and hands it to OnOutput.
  virtual void Add(const WideString& text);
  // Writes out what the log holds so far and stays in use; a log that writes
  // every line at once has nothing to do. Other threads may go on adding: the
  // log waits at most timeoutMs for a line under way, then gives up (false).
  virtual bool Flush(uint32_t timeoutMs) { return true; }

  void AddInt(const WideString& prefix, const WideString& suffix, int64_t value);
  // The value with up to 16 decimals, trailing zeros cut ("2.5", "3").
  void AddFloat(const WideString& prefix, const WideString& suffix, double value);
  void AddFloats(const WideString& prefix, std::span<const double> values, const WideString& suffix);
  void AddBool(const WideString& prefix, bool value, const WideString& suffix);
  void AddInts(const WideString& prefix, std::span<const int64_t> values, const WideString& suffix);
  // The point's members as "x, y".
  void AddPoint(const WideString& prefix, const TPoint& point, const WideString& suffix);
  // Stores the millisecond clock in mark, for AddElapsed.
  void MarkTime(uint32_t& mark);
  // The milliseconds since mark.
  void AddElapsed(const WideString& prefix, uint32_t mark, const WideString& suffix);
  // The frame of a run: program path and start time, then stop time and work
  // time. Written with the thread-id and time prefixes off, while no other
  // thread writes.
  void AddStartBanner();
  void AddStopBanner();

  TLogOutputEvent OnOutput;
  WideString Prefix;
  bool ShowThreadID = false;
  bool ShowTime = false;
};

// Serialises whole lines: composing and writing one line happen inside the lock.
class TExclLog : public TLog {
public:
  TExclLog();
  void Add(const WideString& text) override;
  // FlushLocked inside the lock.
  bool Flush(uint32_t timeoutMs) override;

protected:
  void Dispose() override;
  // Raises nothing.
  virtual void FlushLocked() {}

private:
  TOwned<TCriticalSection> FLock;
};

// Writes each line to a stream. A write error drops that line (with a line to
// the debugger output when writing starts to fail) and never reaches the
// caller: a full disk must not stop the show. The next line is tried again.
class TStreamLog : public TExclLog {
public:
  void Output(const WideString& line) override;
  // Records owns and, when stream differs from the current one, lets the
  // current one go (under the ownership flag it was given with) and keeps stream.
  void SetStream(TStream* stream, bool owns);
  TStream* Stream() const { return FStream; }

protected:
  // Frees the stream when the log owns it and forgets it in any case.
  virtual void ReleaseStream();
  void Dispose() override;

private:
  // Cuts what a failed write left of its line off again (the line began at
  // start, at the end of the stream when appending).
  void DropFailedLine(int64_t start, bool appending, const std::exception& failure);

  TStream* FStream = nullptr;
  bool FOwnsStream = false;
  bool FWriteFailing = false;  // the last write failed (reported once)
};

// Keeps the text in a memory stream and writes it to FileName once, when the log
// lets go of it (a log that received no line writes no file).
class TMemLog : public TStreamLog {
public:
  // With saveToFile, the text goes to fileName, or to DefaultLogFileName when
  // fileName is empty; without it the text is never saved.
  TMemLog(bool saveToFile, const WideString& fileName);
  const WideString& FileName() const { return FFileName; }

protected:
  void ReleaseStream() override;
  // Saves the text so far to the file (once more at the release, with what
  // came since).
  void FlushLocked() override;

private:
  WideString FFileName;
};

// Writes to a file opened for reading and writing, shared for reading. append
// false creates or truncates it; append true opens it (creating it when missing)
// and adds to its end. A file that cannot be opened leaves the log without a
// stream: its lines are dropped.
class TFileLog : public TStreamLog {
public:
  TFileLog(const WideString& fileName, bool append);
};

// The global log; never null between the unit's start-up and shut-down.
TLog* GetLog();
// Null installs a new plain TLog; the log already installed changes nothing;
// any other log frees the installed one and takes its place (the global log
// owns what it holds).
void SetLog(TLog* log);
// The log of trace lines that must never reach a file.
extern TLog* MutedLog;

// The milliseconds since the log unit started (wraps with the clock).
uint32_t LogElapsedMs();
// The program's full path with the extension ".log".
WideString DefaultLogFileName();

// The line TLog.Add makes of text: prefix, then "#" and the thread id in at
// least four upper-case hexadecimal digits and a blank when a thread id is
// given, then "[", the milliseconds and "] " when they are given, then text.
WideString ComposeLogLine(const WideString& prefix, std::optional<uint32_t> threadID, std::optional<uint32_t> elapsedMs,
                          const WideString& text);
// The bytes of a log line: UTF-8 in which a surrogate pair becomes one 4-byte
// sequence and a lone surrogate U+FFFD, so any UTF-8 reader can read the log.
AnsiString LogTextToUTF8(const WideString& text);

// Unit start-up: takes the start time and count, installs a plain global log and
// MutedLog, and makes the end of the program after a failure flush the global
// log (without freeing it: other threads may still add lines). Shut-down frees
// both logs (a TMemLog writes its file then).
void kxLogInitialize();
void kxLogFinalize();

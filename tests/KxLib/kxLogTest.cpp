/*
 * Checks how logs compose their lines, encode them as UTF-8 and write them to streams, files and
 * memory, and how the global log is replaced. The TLogLines tests catch each line through OnOutput
 * before it is encoded, while the file and memory tests compare exact bytes, mostly after freeing
 * the log. Across the writing logs the byte-order mark goes out with the first line, each line
 * ends in CR LF, and a failing target costs lines but does not raise an exception in the caller.
 * The last tests run several threads against one log to check its lock.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "kxIniTestSupport.h"
#include "kxLog.h"
#include "kxTestSupport.h"
#include "qpFileStream.h"
#include "qpFileUtils.h"
#include "qpStreams.h"
#include "qpSystem.h"
#include "qpTime.h"

namespace {

// Makes one UTF-16 unit from each byte without decoding, so it is right for ASCII text only.
WideString Widen(const std::string& text) { return WideString(text.begin(), text.end()); }

#ifdef _WIN32
const char PathDelimiter = '\\';
#else
const char PathDelimiter = '/';
#endif

// The files the tests made, removed when all tests have run.
class TTestFiles : public testing::Environment {
public:
  std::vector<std::string> Paths;
  void TearDown() override {
    // The result is ignored: some of the tests expect their file never to appear.
    for (const std::string& path : Paths) std::remove(path.c_str());
  }
};
// Google Test takes ownership of a registered environment and deletes it, so nothing here may free
// it. The pointer only lets TestFile reach the list of paths.
TTestFiles* const TestFiles = static_cast<TTestFiles*>(testing::AddGlobalTestEnvironment(new TTestFiles));

// A file of the test in the build folder, removed before the test uses it.
std::string TestFile(const std::string& name) {
  std::string path = TestBinDir() + PathDelimiter + name;
  // A leftover of an earlier run would upset the tests that expect no file, or that append to a
  // missing one.
  std::remove(path.c_str());
  TestFiles->Paths.push_back(path);
  return path;
}

// A file in a folder that does not exist.
std::string UnreachableFile() { return TestBinDir() + PathDelimiter + "kxLogNoSuchFolder" + PathDelimiter + "x.log"; }

// Opens for reading only, so the check does not create the file it asks about.
bool FileThere(const std::string& path) { return std::ifstream(path, std::ios::binary).good(); }

// A missing file gives an empty string, the same as an empty one; use FileThere to tell them
// apart.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // the test goes on. Binary mode keeps CR LF as it is.
  std::ofstream(path, std::ios::binary) << bytes;
}

const std::string BOM = "\xEF\xBB\xBF";
const std::string DateTimePattern = R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d\.\d{3})";

// The lines of a log text without its byte-order mark; every line must end in CR LF.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  // The mark is skipped only at the very start; a second one further on would stay in its line and
  // fail the comparison.
  size_t start = text.compare(0, 3, BOM) == 0 ? 3 : 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      // A fatal assertion cannot be used in a function that returns a value, so this records the
      // failure and drops the unfinished tail.
      ADD_FAILURE() << "line without CR LF: " << text.substr(start);
      break;
    }
    lines.push_back(text.substr(start, end - start));
    // Two CR LF in a row give an empty line, which the banner checks count on.
    start = end + 2;
  }
  return lines;
}

// Collects the lines a plain log composes.
struct TLines {
  std::vector<std::string> Lines;
  void Take(const WideString& line) { Lines.push_back(AsciiOf(line)); }
};

class TLogLines : public testing::Test {
protected:
  TOwned<TLog> Log{New<TLog>()};
  TLines Out;
  // The event keeps the address of Out, so no line may be added once the collector is gone.
  void SetUp() override { Log->OnOutput = TLogOutputEvent::Of<&TLines::Take>(&Out); }
  // The placeholder makes a missing line fail as a readable comparison, since back() on an empty
  // vector is undefined.
  std::string Last() const { return Out.Lines.empty() ? std::string("<none>") : Out.Lines.back(); }
};

TEST(ComposeLogLine, PrefixThreadIdTimeAndText) {
  struct TCase {
    const char16_t* Prefix;
    // An absent value leaves its part out altogether, while an elapsed time of 0 still prints as
    // [0]. The id has at least four hex digits, so 0x5 becomes #0005 and 0x12345 stays #12345. A
    // space follows the id and the time, but none is put after the prefix.
    std::optional<uint32_t> ThreadID, Elapsed;
    const char* Line;
  } const cases[] = {
      {u"", 0x0A3C, 15230, "#0A3C [15230] TZelEngine: OpenShow Async"},
      {u"", std::nullopt, std::nullopt, "TZelEngine: OpenShow Async"},
      {u"P> ", std::nullopt, std::nullopt, "P> TZelEngine: OpenShow Async"},
      {u"", 0x5, std::nullopt, "#0005 TZelEngine: OpenShow Async"},
      {u"", 0xFFF, std::nullopt, "#0FFF TZelEngine: OpenShow Async"},
      {u"", 0x12345, std::nullopt, "#12345 TZelEngine: OpenShow Async"},
      {u"", 0xFFFFFFFF, std::nullopt, "#FFFFFFFF TZelEngine: OpenShow Async"},
      {u"", std::nullopt, 0, "[0] TZelEngine: OpenShow Async"},
      {u"P>", 0x1000, 4294967295u, "P>#1000 [4294967295] TZelEngine: OpenShow Async"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(AsciiOf(ComposeLogLine(c.Prefix, c.ThreadID, c.Elapsed, u"TZelEngine: OpenShow Async")), c.Line);
}

// Floats print in a short form without exponent or trailing zeros: 3.0 as 3, -1e20 in full, and
// negative zero as 0. An empty span leaves just the two surrounding texts. The value comes last in
// AddInt and AddFloat, but between the texts in AddBool and AddPoint.
TEST_F(TLogLines, NumberHelpers) {
  // C++ has no arrays of length zero, so the empty spans are made from one element with a length
  // of 0.
  const double noFloats[] = {0};
  const int64_t noInts[] = {0};
  const double floats[] = {1.5, 2.0, -0.25};
  const int64_t ints[] = {1, -2, INT64_MAX};
  struct TCase {
    std::function<void()> Call;
    const char* Line;
  } const cases[] = {
      {[&] { Log->AddInt(u"n=", u";", -5); }, "n=-5;"},
      {[&] { Log->AddInt(u"", u"", INT64_MIN); }, "-9223372036854775808"},
      {[&] { Log->AddFloat(u"f=", u"", 2.5); }, "f=2.5"},
      {[&] { Log->AddFloat(u"f=", u"", 3.0); }, "f=3"},
      {[&] { Log->AddFloat(u"", u"", 0.1); }, "0.1"},
      {[&] { Log->AddFloat(u"", u"", 1.0 / 3); }, "0.3333333333333333"},
      {[&] { Log->AddFloat(u"", u"", -1e20); }, "-100000000000000000000"},
      {[&] { Log->AddFloat(u"", u"", -0.0); }, "0"},
      {[&] { Log->AddFloats(u"[", std::span(noFloats, 0), u"]"); }, "[]"},
      {[&] { Log->AddFloats(u"[", floats, u"]"); }, "[1.5, 2, -0.25]"},
      {[&] { Log->AddInts(u"<", std::span(noInts, 0), u">"); }, "<>"},
      {[&] { Log->AddInts(u"<", ints, u">"); }, "<1, -2, 9223372036854775807>"},
      {[&] { Log->AddBool(u"b ", true, u"."); }, "b True."},
      {[&] { Log->AddBool(u"b ", false, u"."); }, "b False."},
      {[&] { Log->AddPoint(u"at ", TPoint{3, -4}, u"!"); }, "at 3, -4!"},
      {[&] { Log->AddPoint(u"", TPoint{INT32_MIN, INT32_MAX}, u""); }, "-2147483648, 2147483647"},
      {[&] { Log->Add(u""); }, ""},
  };
  for (const TCase& c : cases) {
    c.Call();
    EXPECT_EQ(Last(), c.Line);
  }
  EXPECT_EQ(Out.Lines.size(), std::size(cases));  // one line per call
}

TEST_F(TLogLines, ElapsedSinceAMark) {
  uint32_t mark = 0;
  Log->MarkTime(mark);
  EXPECT_LE(TickDiff(GetTickMs(), mark), 1000);
  // Moves the mark 250 ms into the past. The subtraction is unsigned and may wrap: a mark of 100
  // becomes 4294967146, still 250 ticks earlier.
  Log->AddElapsed(u"took ", mark - 250, u" ms");
  std::smatch m;
  // The match results point into this string, so it has to be a named variable that outlives them.
  std::string line = Last();
  ASSERT_TRUE(std::regex_match(line, m, std::regex(R"(took (\d+) ms)"))) << line;
  EXPECT_GE(std::stoul(m[1]), 250u);
  // Leaves five seconds of slack for a slow machine.
  EXPECT_LT(std::stoul(m[1]), 5250u);
}

TEST_F(TLogLines, FlagsPutThreadIdAndTimeBeforeTheText) {
  Log->Prefix = u"P:";
  Log->ShowThreadID = true;
  Log->Add(u"x");
  // The id is formatted here on the same thread that added the line, so the two must agree.
  EXPECT_EQ(Last(), "P:#" + AsciiOf(IntToHexW(qpSystem::CurrentThreadId(), 4)) + " x");
  Log->ShowThreadID = false;
  Log->ShowTime = true;
  Log->Add(u"y");
  std::string line = Last();
  std::smatch m;
  ASSERT_TRUE(std::regex_match(line, m, std::regex(R"(P:\[(\d+)\] y)"))) << line;
  // Read after the line was composed, so it is an upper bound for the time printed in it.
  EXPECT_LE(std::stoul(m[1]), LogElapsedMs());
}

TEST_F(TLogLines, BannersClearTheFlagsForTheirLinesOnly) {
  Log->Prefix = u"P:";
  Log->ShowThreadID = true;
  Log->ShowTime = true;
  Log->AddStartBanner();
  Log->AddStopBanner();
  // The banner lines below show neither id nor time, yet both flags must be set again afterwards.
  // The prefix stays on every banner line, even the empty ones.
  EXPECT_TRUE(Log->ShowThreadID);
  EXPECT_TRUE(Log->ShowTime);
  const std::string equals(64, '='), dashes(64, '-');
  // Five lines from the start banner and four from the stop banner; fatal, because the checks
  // below index into them.
  ASSERT_EQ(Out.Lines.size(), 9u);
  EXPECT_EQ(Out.Lines[0], "P:");
  EXPECT_EQ(Out.Lines[1], "P:" + equals);
  EXPECT_EQ(Out.Lines[2], "P:Program : " + AsciiOf(ProgramFileName));
  EXPECT_TRUE(std::regex_match(Out.Lines[3], std::regex("P:started : " + DateTimePattern))) << Out.Lines[3];
  EXPECT_EQ(Out.Lines[4], "P:" + equals);
  EXPECT_EQ(Out.Lines[5], "P:");
  EXPECT_EQ(Out.Lines[6], "P:" + dashes);
  // The time of day and the work time differ from run to run, so only their form is matched.
  EXPECT_TRUE(std::regex_match(Out.Lines[7], std::regex("P:Program stoped : " + DateTimePattern +
                                                        R"( \(work time : \d+ ms\))")))
      << Out.Lines[7];
  EXPECT_EQ(Out.Lines[8], "P:" + dashes);
}

// A valid surrogate pair becomes one four-byte sequence. Each half without its partner becomes
// U+FFFD, the bytes EF BF BD. In D800 D83D DE00 the first unit is followed by another high half,
// so it is replaced alone and the remaining two still combine to U+1F600.
TEST(LogTextToUTF8, FourByteSequencesOutsideTheBasicPlane) {
  struct TCase {
    std::u16string Text;
    // Where a letter such as b follows an escape, the literal is split, because the compiler would
    // read the letter as another hex digit.
    std::string Bytes;
  } const cases[] = {
      {u"", ""},
      {u"abc", "abc"},
      {u"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {u"\U00010000", "\xF0\x90\x80\x80"},
      {u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
      {u"x\U0001F600y\u20AC\U0001F601", "x\xF0\x9F\x98\x80y\xE2\x82\xAC\xF0\x9F\x98\x81"},
      {std::u16string(u"a") + char16_t(0xD800), "a\xEF\xBF\xBD"},               // a high half at the end
      {std::u16string(1, char16_t(0xDC00)) + u"b", "\xEF\xBF\xBD" "b"},          // a low half alone
      {std::u16string{char16_t(0xDC00), char16_t(0xD800)}, "\xEF\xBF\xBD\xEF\xBF\xBD"},  // in the wrong order
      {std::u16string{char16_t(0xD800), char16_t(0xD83D), char16_t(0xDE00)}, "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
  };
  for (const TCase& c : cases) EXPECT_EQ(LogTextToUTF8(c.Text), c.Bytes);
}

// --- File and memory logs ------------------------------------------------------------

TEST(TFileLog, NewFileStartsWithTheMarkAndTheBanner) {
  std::string path = TestFile("kxLogNew.log");
  WriteFileBytes(path, "old text that the truncation removes");
  TLog* log = New<TFileLog>(Widen(path), false);
  log->AddStartBanner();
  log->Add(u"TZelEngine: OpenShow Async \U0001F600");
  log->AddStopBanner();
  // Freed before reading, so the log has finished with the file.
  Free(log);
  std::string bytes = FileBytes(path);
  // The mark (3 bytes), the banner's empty first line (2), 64 equals signs and their CR LF (2): 71
  // bytes in all.
  EXPECT_EQ(bytes.substr(0, 3 + 2 + 64 + 2), BOM + "\r\n" + std::string(64, '=') + "\r\n");
  // The search starts at 1 to pass over the mark at 0; any further hit would be a second one.
  EXPECT_EQ(bytes.find(BOM, 1), std::string::npos);
  std::vector<std::string> lines = LinesOf(bytes);
  // Five lines of start banner, one of text and four of stop banner.
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[2], "Program : " + AsciiOf(ProgramFileName));
  EXPECT_TRUE(std::regex_match(lines[3], std::regex("started : " + DateTimePattern))) << lines[3];
  // LinesOf returns raw bytes, so the emoji is compared as UTF-8 and not as a question mark.
  EXPECT_EQ(lines[5], "TZelEngine: OpenShow Async \xF0\x9F\x98\x80");
  EXPECT_EQ(lines[6], "");
  EXPECT_EQ(lines[7], std::string(64, '-'));
  EXPECT_TRUE(std::regex_match(lines[8], std::regex("Program stoped : " + DateTimePattern +
                                                    R"( \(work time : \d+ ms\))")))
      << lines[8];
}

TEST(TFileLog, AppendingAddsNoSecondMark) {
  struct TCase {
    const char* Name;
    // False leaves the file absent, which differs from an existing file of no bytes, though both
    // end up the same.
    bool Exists;
    std::string Before, After;
  } const cases[] = {
      {"kxLogAppend.log", true, BOM + "one\r\n", BOM + "one\r\ntwo\r\n"},
      {"kxLogAppendMissing.log", false, "", BOM + "two\r\n"},
      {"kxLogAppendEmpty.log", true, "", BOM + "two\r\n"},  // an empty file gets the mark
  };
  for (const TCase& c : cases) {
    std::string path = TestFile(c.Name);
    if (c.Exists) WriteFileBytes(path, c.Before);
    Free(New<TFileLog>(Widen(path), true));  // opening alone adds nothing
    // The mark is not written on opening but together with the first line, so a log that gets no
    // line leaves the content as it was.
    EXPECT_EQ(FileBytes(path), c.Exists ? c.Before : "") << c.Name;
    TLog* log = New<TFileLog>(Widen(path), true);
    log->Add(u"two");
    Free(log);
    EXPECT_EQ(FileBytes(path), c.After) << c.Name;
  }
}

TEST(TFileLog, FileThatCannotBeOpenedDropsTheLines) {
  std::string path = UnreachableFile();
  TFileLog* log = New<TFileLog>(Widen(path), false);
  // A null stream is how the log shows that it has no file; adding and freeing must still work.
  EXPECT_EQ(log->Stream(), nullptr);
  log->Add(u"lost");
  Free(log);
  EXPECT_FALSE(FileThere(path));
}

// A memory stream whose writes of the given lines (counted from 1) fail, like
// a disk that is full for a while: nothing taken, or half of the bytes.
class TFlakyStream : public TMemoryStream {
public:
  // The failing numbers count calls of Write. They match line numbers only as long as the log
  // passes each line in a single call, with the mark and the first line together.
  TFlakyStream(std::vector<int> failing, bool partial) : FFailing(std::move(failing)), FPartial(partial) {}
  int32_t Write(TConstByteSpan buffer, int32_t offset, int32_t count) override {
    ++FWrites;
    if (std::find(FFailing.begin(), FFailing.end(), FWrites) == FFailing.end())
      return TMemoryStream::Write(buffer, offset, count);
    // Reports the short count truthfully. Of the five bytes of "two" and its CR LF, two are
    // stored, and the log has to take them back before the next line.
    return FPartial ? TMemoryStream::Write(buffer, offset, count / 2) : 0;
  }

private:
  std::vector<int> FFailing;
  bool FPartial;
  int FWrites = 0;
};

// A line that fails is lost as a whole and leaves no trace in the stream. If it was the first, the
// mark is lost with it and must go out again with the next line that succeeds.
TEST(TStreamLog, AFailedWriteDropsItsLineAndTheNextLineIsTriedAgain) {
  const struct {
    const char* What;
    std::vector<int> Failing;
    bool Partial;
    std::string Text;
  } cases[] = {
      {"second line refused", {2}, false, BOM + "one\r\nthree\r\nfour\r\n"},
      {"second line half written", {2}, true, BOM + "one\r\nthree\r\nfour\r\n"},
      {"two lines in a row", {2, 3}, true, BOM + "one\r\nfour\r\n"},
      {"the first line: the mark goes with the next", {1}, true, BOM + "two\r\nthree\r\nfour\r\n"},
      {"the last line", {4}, true, BOM + "one\r\ntwo\r\nthree\r\n"},
      {"every line", {1, 2, 3, 4}, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    auto* stream = New<TFlakyStream>(c.Failing, c.Partial);
    TStreamLog* log = New<TStreamLog>();
    // False leaves the stream with the test, which reads it after the log is gone and frees it
    // itself.
    log->SetStream(stream, false);
    for (const char16_t* line : {u"one", u"two", u"three", u"four"}) EXPECT_NO_THROW(log->Add(line));
    Free(log);
    // Compares exactly GetSize() bytes, so remains of a half-written line would show up here.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream->Memory()), static_cast<size_t>(stream->GetSize())),
              c.Text);
    Free(stream);
  }
}

TEST(TStreamLog, WriteErrorOfARealFile) {
  std::string path = TestFile("kxLogReadOnly.log");
  WriteFileBytes(path, BOM + "kept\r\n");
  TStreamLog* log = New<TStreamLog>();
  // The handle allows reading only, so each write is refused by the system. True hands the stream
  // over to the log, which frees it.
  log->SetStream(New<TFileStream>(Widen(path), faGenericRead, fsShareRead, fcOpenExisting), true);
  EXPECT_NO_THROW(log->Add(u"refused by the handle"));
  // A second line shows that the log stays usable after the first refusal.
  EXPECT_NO_THROW(log->Add(u"refused again"));
  Free(log);
  EXPECT_EQ(FileBytes(path), BOM + "kept\r\n");
}

TEST(TMemLog, WritesItsFileOnceAtReleaseAndOnlyWithText) {
  std::string empty = TestFile("kxMemLogEmpty.log");
  // No line was added, so releasing the log must not create even an empty file.
  Free(New<TMemLog>(true, Widen(empty)));
  EXPECT_FALSE(FileThere(empty));

  std::string path = TestFile("kxMemLog.log");
  TMemLog* log = New<TMemLog>(true, Widen(path));
  // The name is kept as given, which is why the path must be built with the platform's own
  // delimiter.
  EXPECT_EQ(AsciiOf(log->FileName()), path);
  log->Add(u"one");
  log->Add(u"\u20AC");
  EXPECT_FALSE(FileThere(path));  // kept in memory until the end
  Free(log);
  EXPECT_EQ(FileBytes(path), BOM + "one\r\n\xE2\x82\xAC\r\n");
}

TEST(TMemLog, FileNames) {
  TOwned<TMemLog> unsaved(New<TMemLog>(false, u"ignored.log"));
  // With saving switched off the given name is dropped, and the line added below goes nowhere.
  EXPECT_TRUE(unsaved->FileName().empty());
  unsaved->Add(u"never saved");
  // An empty name with saving on falls back to the default. Adding a line to this log would leave
  // a file beside the test program.
  TOwned<TMemLog> byDefault(New<TMemLog>(true, u""));
  EXPECT_EQ(byDefault->FileName(), DefaultLogFileName());  // no line: no file at the end
}

TEST(TMemLog, FailureToSaveIsSwallowed) {
  std::string path = UnreachableFile();
  TMemLog* log = New<TMemLog>(true, Widen(path));
  log->Add(u"lost");
  // The file is written during the release, so this is where the failure would come out.
  EXPECT_NO_THROW(Free(log));
  EXPECT_FALSE(FileThere(path));
}

TEST(DefaultLogFileName, IsTheProgramPathWithTheLogExtension) {
  std::string name = AsciiOf(DefaultLogFileName());
  // Ties the test to the name of the test program; renaming that target means changing this text.
  const std::string expectedEnd = "KxLib_tests.log";
  ASSERT_GE(name.size(), expectedEnd.size());
  EXPECT_EQ(name.substr(name.size() - expectedEnd.size()), expectedEnd);
  // Cutting four characters removes the log extension. The program path is cut to the same length,
  // so the check holds whether or not the program has an extension of its own.
  EXPECT_EQ(AsciiOf(ProgramFileName).substr(0, name.size() - 4), name.substr(0, name.size() - 4));
}

// Lines of several threads never interleave, and each carries its own thread id.
TEST(TExclLog, LinesOfThreadsStayWhole) {
  TMemLog* log = New<TMemLog>(false, u"");
  log->ShowThreadID = true;
  constexpr int Threads = 6, Lines = 300;
  std::vector<std::thread> threads;
  // Sized before the threads start, so no slot moves. Each thread writes only its own slot, and
  // the slots are read after the joins.
  std::vector<std::string> ids(Threads);
  for (int t = 0; t < Threads; ++t)
    threads.emplace_back([log, t, &ids] {
      ids[t] = AsciiOf(IntToHexW(qpSystem::CurrentThreadId(), 4));
      for (int i = 0; i < Lines; ++i) log->AddInt(u"thread " + Widen(std::to_string(t)) + u" line ", u" end", i);
    });
  for (std::thread& t : threads) t.join();
  TStream* stream = log->Stream();
  std::string text(static_cast<size_t>(stream->GetSize()), '\0');
  // Writing left the position at the end of the text, so it has to go back before reading.
  stream->SetPosition(0);
  stream->ReadAnsiChars(text, 1, static_cast<int32_t>(text.size()));
  // The line number expected next from each thread. Threads may alternate freely, but the lines of
  // one thread must keep their order.
  std::vector<int> next(Threads, 0);
  // One digit for the thread number, so the pattern holds for up to ten threads.
  std::regex linePattern(R"(#([0-9A-F]{4,8}) thread (\d) line (\d+) end)");
  for (const std::string& line : LinesOf(text)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, linePattern)) << line;
    int t = std::stoi(m[2]);
    EXPECT_EQ(m[1].str(), ids[t]);
    EXPECT_EQ(std::stoi(m[3]), next[t]++);
  }
  // No line was lost: each thread's count ends at 300.
  for (int t = 0; t < Threads; ++t) EXPECT_EQ(next[t], Lines);
  Free(log);
}

// --- The global logs ---------------------------------------------------------------------

TEST(GlobalLog, SetLogReplacesFreesAndNeverLeavesNull) {
  // A borrowed pointer: the installed log belongs to the global slot and dies when another
  // replaces it.
  TLog* plain = GetLog();
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->ClassName(), "TLog");
  // Installing the same log again must not free it, or the slot would be left with a dead object.
  SetLog(plain);  // the installed one: nothing changes
  EXPECT_EQ(GetLog(), plain);

  std::string path = TestFile("kxLogGlobal.log");
  TMemLog* memory = New<TMemLog>(true, Widen(path));
  SetLog(memory);  // frees the plain log
  EXPECT_EQ(GetLog(), memory);
  GetLog()->Add(u"global");
  // Must not turn up in the file, whose content is checked below.
  MutedLog->Add(u"muted");
  // Null does not empty the slot: a fresh plain log takes the place, so callers can use GetLog()
  // without a check.
  SetLog(nullptr);  // frees the memory log, which writes its file
  ASSERT_NE(GetLog(), nullptr);
  EXPECT_EQ(GetLog()->ClassName(), "TLog");
  EXPECT_EQ(FileBytes(path), BOM + "global\r\n");
}

TEST(GlobalLog, MutedLogIsAPlainLog) {
  ASSERT_NE(MutedLog, nullptr);
  EXPECT_EQ(MutedLog->ClassName(), "TLog");
  EXPECT_NE(MutedLog, GetLog());
}

// Holds the line of one Add inside the log's lock until told to go on.
struct TLineHolder {
  TMemLog* Log = nullptr;
  std::atomic<bool> Holding{false};
  std::atomic<bool> GoOn{false};
  void Take(const WideString& line) {
    // Set before the wait, so that the test knows the line is inside the lock when it calls Flush.
    Holding = true;
    while (!GoOn) SleepMs(1);
    // OnOutput takes the place of the normal output, so the line reaches the log's memory only if
    // it is passed on here.
    Log->Output(line);
  }
};

TEST(TMemLog, FlushWritesTheTextSoFarKeepsTheLogAndGivesUpWhileALineIsHeld) {
  std::string path = TestFile("kxMemLogFlush.log");
  TOwned<TMemLog> log(New<TMemLog>(true, Widen(path)));
  // Added before the event is set, so this line goes straight to memory.
  log->Add(u"one");
  TLineHolder holder;
  holder.Log = log.Get();
  log->OnOutput = TLogOutputEvent::Of<&TLineHolder::Take>(&holder);
  // Needs its own thread, because Add does not return until the holder is told to go on.
  std::thread adder([&] { log->Add(u"two"); });
  while (!holder.Holding) SleepMs(1);
  const uint32_t start = GetTickMs();
  EXPECT_FALSE(log->Flush(100));  // "two" is under way in the lock
  // Flush waits its full time for the lock before giving up. The unsigned difference stays right
  // when the tick counter wraps.
  EXPECT_GE(GetTickMs() - start, 100u);
  EXPECT_FALSE(FileThere(path));
  holder.GoOn = true;
  adder.join();
  // The adder has left the lock, so both lines are written although the log lives on.
  EXPECT_TRUE(log->Flush(1000));
  EXPECT_EQ(FileBytes(path), BOM + "one\r\ntwo\r\n");
  // Passes through the holder as well, but GoOn is still true, so it does not wait.
  log->Add(u"three");  // goes on after what was written
  log.Reset();
  // The release neither repeats the flushed lines nor writes a second mark.
  EXPECT_EQ(FileBytes(path), BOM + "one\r\ntwo\r\nthree\r\n");
}

// A failure that ends the program writes the global log out while other
// threads may still be adding to it: the log stays installed and whole.
TEST(GlobalLog, TheProgramEndWritesTheLogWhileOtherThreadsGoOnAdding) {
  std::string path = TestFile("kxLogProgramEnd.log");
  SetLog(New<TMemLog>(true, Widen(path)));
  GetLog()->Add(u"first");
  // Setting a hook returns the one before it. Putting null in and the old one straight back is how
  // the test gets hold of it, so that it can call it without ending the program.
  TProgramEndHook hook = SetProgramEndHook(nullptr);
  SetProgramEndHook(hook);
  ASSERT_NE(hook, nullptr);
  std::atomic<bool> stop{false};
  std::atomic<int> added{0};
  std::thread adder([&] {
    while (!stop) {
      GetLog()->Add(u"from another thread");
      // Counted after Add has returned, so each counted line is already in the log.
      ++added;
    }
  });
  while (added < 50) SleepMs(1);
  hook();
  while (added < 100) SleepMs(1);  // the log still takes lines
  stop = true;
  adder.join();
  GetLog()->Add(u"last");
  // The log is still installed and has not been released, so the file holds what the hook wrote.
  const std::vector<std::string> written = LinesOf(FileBytes(path));
  // The line "first" and at least the 50 lines counted before the hook ran.
  ASSERT_GE(written.size(), 51u);
  EXPECT_EQ(written[0], "first");
  for (size_t i = 1; i < written.size(); ++i) EXPECT_EQ(written[i], "from another thread") << i;
  // Frees the log and writes the rest. This is possible only now, after the join, because the
  // adder used the log through GetLog().
  SetLog(nullptr);
  const std::vector<std::string> all = LinesOf(FileBytes(path));
  // The two extra lines are "first" and "last".
  EXPECT_EQ(all.size(), static_cast<size_t>(added.load()) + 2);
  EXPECT_EQ(all.back(), "last");
}

}  // namespace

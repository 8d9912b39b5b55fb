/*
 * Checks how a command line is cut into words and filed as options with values. ParseCommandLine
 * fills a list with the words in order and a storage keyed by lower-case option name without its
 * dash; values ahead of the first option go under the empty name. TParsed holds both results, and
 * Words, Values and Options copy them into standard containers for comparison. The last tests read
 * the globals that hold the test program's own command line.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "qpCommandLine.h"

namespace {

using TOptions = std::map<WideString, std::vector<WideString>>;

std::vector<WideString> Words(TStringList& list) {
  std::vector<WideString> words;
  for (int32_t i = 0; i < list.GetCount(); ++i) words.push_back(list.GetString(i));
  return words;
}

// An option without values gives an empty vector, which the tables write as {}.
std::vector<WideString> Values(TCommand* command) {
  std::vector<WideString> values;
  for (int32_t i = 0; i < command->GetCount(); ++i) values.push_back(command->GetItem(i)->Text());
  return values;
}

// Every option of the storage with its values (walking the buckets through GetBucket).
TOptions Options(TCommandsStorage& storage) {
  TOptions options;
  // The cast relies on the storage holding nothing but TCommand entries. The map sorts by key, so
  // bucket order does not affect a comparison.
  for (int32_t b = 0; b < storage.BucketCount(); ++b)
    for (TKeyItem* e = storage.GetBucket(static_cast<uint32_t>(b))->FirstEntry(); e; e = e->NextEntry())
      options[e->Key()] = Values(static_cast<TCommand*>(e));
  return options;
}

// Inside this struct the member Words hides the helper function of the same name.
struct TParsed {
  TOwned<TStringList> Words = MakeOwned<TStringList>();
  TOwned<TCommandsStorage> Storage = MakeOwned<TCommandsStorage>();
  explicit TParsed(const WideString& text) { ParseCommandLine(text, *Words, *Storage); }
};

// A word that begins with a dash opens an option, and the words after it are its values up to the
// next such word. So "-slide 2 -slide 5" collects 2 and 5 under one name, while "-offset -5"
// leaves offset empty and opens an option named 5.
TEST(ParseCommandLine, Grammar) {
  struct {
    const char* Name;
    WideString Text;
    // Empty quoted words stay in this list although they are not filed as values, so the two
    // expectations can differ.
    std::vector<WideString> Words;
    TOptions Options;
  } cases[] = {
      {"quoted value with a blank", u"prog.exe -Slide 3 -FileName \"C:\\My Shows\\a.zel\"",
       {u"prog.exe", u"-Slide", u"3", u"-FileName", u"C:\\My Shows\\a.zel"},
       {{u"", {u"prog.exe"}}, {u"slide", {u"3"}}, {u"filename", {u"C:\\My Shows\\a.zel"}}}},
      {"quotes inside a word", u"prog.exe a\"b c\"d", {u"prog.exe", u"ab cd"}, {{u"", {u"prog.exe", u"ab cd"}}}},
      {"repeated option", u"prog.exe -slide 2 -slide 5", {u"prog.exe", u"-slide", u"2", u"-slide", u"5"},
       {{u"", {u"prog.exe"}}, {u"slide", {u"2", u"5"}}}},
      {"option without values", u"prog.exe -gdi", {u"prog.exe", u"-gdi"}, {{u"", {u"prog.exe"}}, {u"gdi", {}}}},
      {"negative number is an option", u"prog.exe -offset -5", {u"prog.exe", u"-offset", u"-5"},
       {{u"", {u"prog.exe"}}, {u"offset", {}}, {u"5", {}}}},
      {"unterminated quote", u"prog.exe -filename \"C:\\a b -log", {u"prog.exe", u"-filename", u"C:\\a b -log"},
       {{u"", {u"prog.exe"}}, {u"filename", {u"C:\\a b -log"}}}},
      {"tabs and control characters", u"\tprog.exe\t-GDI\r\n\x01x  ", {u"prog.exe", u"-GDI", u"x"},
       {{u"", {u"prog.exe"}}, {u"gdi", {u"x"}}}},
      {"a lone dash names the empty option", u"prog.exe -a - x", {u"prog.exe", u"-a", u"-", u"x"},
       {{u"", {u"prog.exe", u"x"}}, {u"a", {}}}},
      {"upper-case options fold, values stay", u"p -DISPLAY Two -Display one", {u"p", u"-DISPLAY", u"Two", u"-Display", u"one"},
       {{u"", {u"p"}}, {u"display", {u"Two", u"one"}}}},
      {"empty words are skipped", u"p \"\" -e \"\"\"\" v", {u"p", u"", u"-e", u"", u"v"}, {{u"", {u"p"}}, {u"e", {u"v"}}}},
      {"quoted dash is still an option", u"p \"-Q\" \"-\"q", {u"p", u"-Q", u"-q"}, {{u"", {u"p"}}, {u"q", {}}}},
      {"nothing at all", u"  \t ", {}, {}},
  };
  for (const auto& c : cases) {
    TParsed parsed(c.Text);
    EXPECT_EQ(Words(*parsed.Words), c.Words) << c.Name;
    EXPECT_EQ(Options(*parsed.Storage), c.Options) << c.Name;
  }
}

TEST(ParseCommandLine, LookupsOfTheStorage) {
  TParsed parsed(u"prog.exe -gdi -slide 2 -slide 5");
  EXPECT_TRUE(parsed.Storage->Exists(u"gdi"));
  EXPECT_FALSE(parsed.Storage->Exists(u"GDI"));  // names are looked up in lower case
  TCommand* gdi = nullptr;
  ASSERT_TRUE(parsed.Storage->Find(u"gdi", gdi));
  EXPECT_EQ(gdi->GetCount(), 0);
  // An index out of range answers null and does not raise. With no values even 0 is out of range;
  // with two, 2 and -1 are.
  EXPECT_EQ(gdi->GetItem(0), nullptr);
  TCommand* slide = nullptr;
  ASSERT_TRUE(parsed.Storage->Find(u"slide", slide));
  EXPECT_EQ(slide->GetItem(0)->AsInteger(0), 2);
  EXPECT_EQ(slide->GetItem(2), nullptr);
  EXPECT_EQ(slide->GetItem(-1), nullptr);

  // Starts non-null, so the check below shows that a failed Find clears its result.
  TCommand* missing = slide;
  EXPECT_FALSE(parsed.Storage->Find(u"log", missing));
  EXPECT_EQ(missing, nullptr);
  bool created = false;
  TCommand* log = parsed.Storage->GetOrAddNew(u"log", created);
  EXPECT_TRUE(created);
  EXPECT_EQ(log->GetCount(), 0);
  EXPECT_EQ(parsed.Storage->GetOrAdd(u"log"), log);

  // "-startup" and "/s" are found among the words, exactly.
  TParsed child(u"prog.exe -exename \"C:\\a.exe\" -startup /s");
  // Indexes count from 0: the program is 0, the quoted path is the single word 2, and -1 means no
  // exact match.
  EXPECT_EQ(child.Words->IndexOf(u"-startup"), 3);
  EXPECT_EQ(child.Words->IndexOf(u"-Startup"), -1);
  EXPECT_EQ(child.Words->IndexOf(u"/S"), -1);
  EXPECT_EQ(child.Words->IndexOf(u"/s"), 4);
}

// The word reads as StrToIntDefW reads it: leading blanks, a sign, decimal
// digits or hexadecimal ones after "$", "x" or "0x"; anything else, or a value
// beyond 32 bits, gives the default.
TEST(TCommandItem, AsInteger) {
  struct {
    WideString Text;
    int32_t Expected;
  } cases[] = {{u"3", 3},   {u"12", 12}, {u"0", 0},   {u"-7", -7},  {u" 4", 4},          {u"$10", 16},
               {u"x3", 3},  {u"3x", -1}, {u"abc", -1}, {u"", -1},   {u"99999999999", -1}, {u"3 ", -1}};
  // The default is -1, so a row expecting -1 stands for a refused text; a real "-1" could not be
  // told apart from it.
  for (const auto& c : cases) EXPECT_EQ(MakeOwned<TCommandItem>(c.Text)->AsInteger(-1), c.Expected) << c.Text.size();
}

TEST(UnquoteWord, TakesThePartAndDropsQuotes) {
  // The numbers are a start counted from 1 and a count, quotes included: five units from 2 are
  // b"cd", which leaves bcd. A start of 0 uses up one of the count, so two units of "abc" from
  // there give only "a".
  EXPECT_EQ(UnquoteWord(u"ab\"cd\"ef", 2, 5), u"bcd");
  EXPECT_EQ(UnquoteWord(u"\"\"", 1, 2), u"");
  EXPECT_EQ(UnquoteWord(u"abc", 2, 10), u"bc");  // clamped to the text
  EXPECT_EQ(UnquoteWord(u"abc", 0, 2), u"a");
  EXPECT_EQ(UnquoteWord(u"abc", 2, -1), u"");
}

// The test parses nothing itself, so the globals must be filled before it runs. Their contents
// vary with how the program was started, hence the loose checks.
TEST(CommandLineGlobals, HoldTheProcessCommandLine) {
  ASSERT_NE(Commands, nullptr);
  ASSERT_NE(CommandWords, nullptr);
  EXPECT_FALSE(CommandExeName.empty());
  EXPECT_FALSE(CommandLineText.empty());
  ASSERT_GE(CommandWords->GetCount(), 1);
  // The program path and anything before the first option file under the empty name.
  EXPECT_TRUE(Commands->Exists(u""));
}

// The GUI, engine and loader threads all ask the command line: lookups of
// present and missing options, and the creation of missing ones, at once.
TEST(CommandLineGlobals, ReadFromSeveralThreadsAtOnce) {
  const WideString firstWord = CommandWords->GetString(0);
  // The threads count their failures here, and the one expectation is checked after all have been
  // joined.
  std::atomic<int> failures{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    // The number t is copied because the loop changes it while threads run. The other locals are
    // shared by reference, which holds because the joins come before they go out of scope.
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      // Odd rounds use this name, threadopta to threadoptf, which no other thread asks for; even
      // rounds have all six ask for the same missing one.
      const WideString mine = u"threadopt" + WideString(1, static_cast<WideChar>(u'a' + t));
      for (int k = 0; k < 2000; ++k) {
        TCommand* command = nullptr;
        if (!Commands->Find(u"", command) || command->GetItem(0) == nullptr) ++failures;
        // This and the "-startup" check hold only if the test program is started without those
        // options.
        if (Commands->Exists(u"no-such-option")) ++failures;
        if (Commands->GetOrAdd(k % 2 ? mine : WideString(u"shared-missing"))->GetCount() != 0) ++failures;
        if (CommandWords->GetString(0) != firstWord) ++failures;
        if (CommandWords->IndexOf(u"-startup") != -1) ++failures;
      }
    });
  }
  // Releases the waiting threads together; otherwise the first could finish its rounds before the
  // last had started.
  go = true;
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace

/*
 * Loads short INI texts from memory streams and checks the tree of sections, key lines and blocks,
 * the errors reported, the text saved back, and the typed readers on top. A line that fits no form
 * is dropped and reported through OnError, and its kind sets the bit 1 << kind in LastLoadErrors;
 * the load still answers true unless something stops the parse. Handlers and limits must be set
 * before LoadFromStream, which uses them while it runs. Most tests compare a whole tree through
 * its DumpTree text.
 */
#include <gtest/gtest.h>

#include <cfloat>

#include "kxIniFile.h"
#include "kxIniTestSupport.h"

namespace {

// One call of OnError. Kind 0 is an end with no open block to close, 1 a block left open, 2 a line
// that is no item; a callback may raise kinds of its own. Line counts from 0, Position from 1.
struct TReportedError {
  uint8_t Kind;
  int32_t Line, Position;
  bool operator==(const TReportedError&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it in failure messages. Kind is cast
// to int because a uint8_t would print as a character.
void PrintTo(const TReportedError& e, std::ostream* os) {
  *os << "{kind " << int(e.Kind) << ", line " << e.Line << ", pos " << e.Position << "}";
}

// Loads the bytes, collecting the errors the file reports.
TOwned<TIniFile> LoadReporting(const std::string& bytes, std::vector<TReportedError>& errors) {
  TOwned<TIniFile> ini = MakeOwned<TIniFile>();
  // The handler refers to the caller's vector and stays set in the returned file, so the vector
  // must outlive any later load through it.
  ini->OnError = [&errors](TIniFile&, uint8_t kind, int32_t line, int32_t position) {
    errors.push_back({kind, line, position});
  };
  TOwned<TMemoryStream> stream = StreamOf(bytes);
  ini->LoadFromStream(stream.Get());
  return ini;
}

TEST(TIniParser, ClassifiesEveryLineOfTheFormat) {
  // Each line is parsed inside a section. A dropped line is an error of kind 2,
  // a block left open one of kind 1; the load answers true all the same.
  const struct {
    const char* Line;
    // K is a key line, C a comment, T a line kept as plain text, _ a blank line and B(name:value)
    // a block. Children follow in square brackets.
    const char* Tree;  // of the section
    uint32_t Errors;   // one bit (1 << kind) per kind of error
  } cases[] = {
      {"", "_", 0},
      {"  \t ", "_", 0},
      {"; anything", "C", 0},
      {";", "C", 0},
      {"   ;indented", "C", 0},
      {"=12", "T(=12)", 0},
      {"[]", "T([])", 0},
      {"[ ]", "T([ ])", 0},
      {"[main", "T([main)", 0},
      {"opt_slidescount=12", "K(opt_slidescount=12)", 0},
      {"opt_slidescount   =   12", "K(opt_slidescount=12)", 0},
      {"  key\t= a = b ; c [d]\t ", "K(key=a = b ; c [d])", 0},
      {"ClipGUID=", "K(ClipGUID=)", 0},
      {"object videoclip", "B(:videoclip)", 0b010},
      {"Object  videoclip", "B(:videoclip)", 0b010},
      {"object X:videoclip", "B(X:videoclip)", 0b010},
      {"OBJECT A : image", "B(A:image)", 0b010},
      {"object a:b : c", "B(a:b:c)", 0b010},
      {"object", "B(:)", 0b010},
      {"two words", "", 0b100},
      {"x", "", 0b100},
      {"objects here", "", 0b100},
  };
  for (const auto& c : cases) {
    // The break after the line starts no further line, so an empty case gives one blank item, not
    // two. The object cases report kind 1 because the text ends with no end line.
    TOwned<TIniFile> ini = LoadIni(std::string("[s]\n") + c.Line + "\n");
    TIniSection* s = ini->FindSection(u"s");
    ASSERT_NE(s, nullptr) << c.Line;
    EXPECT_EQ(DumpTree(*s), c.Tree) << c.Line;
    EXPECT_TRUE(ini->LastLoadResult()) << c.Line;
    EXPECT_EQ(ini->LastLoadErrors(), c.Errors) << c.Line;
  }
}

TEST(TIniParser, SectionsKeepTheirHeadersAndNestBlocks) {
  TOwned<TIniFile> ini = LoadIni(
      "top=1\n"
      "[ Slide1 ] trailing words\n"
      "object A : image\n"
      "  k=v\n"
      "  object\n"
      "  end\n"
      "END\n"
      "[main]\n");
  EXPECT_TRUE(ini->LastLoadResult());
  // An end line, in any letter case, stays in the tree as the last text item of the block it
  // closes: T(  end) in the inner block, T(END) in the outer. The key before the first header
  // belongs to the document itself.
  EXPECT_EQ(DumpTree(*ini), "K(top=1),S(Slide1)[B(A:image)[K(k=v),B(:)[T(  end)],T(END)]],S(main)");
  EXPECT_EQ(ini->FindSection(u"slide1")->Header(), u"[ Slide1 ] trailing words");
}

TEST(TIniParser, ReportsErrorsAndKeepsWhatParsed) {
  std::vector<TReportedError> errors;
  TOwned<TIniFile> ini = LoadReporting(
      "[a]\n"
      "end\n"           // line 1: no block open
      "  two words\n"   // line 2: no item
      "object open\n"   // left open by the section header
      "[b]\n"
      "end\n"           // line 5: the open block is not current
      "k=1\n",
      errors);
  EXPECT_TRUE(ini->LastLoadResult());
  EXPECT_EQ(ini->LastLoadErrors(), 0b111u);
  EXPECT_EQ(errors, (std::vector<TReportedError>{
                        {0, 1, 1}, {2, 2, 3}, {0, 5, 1}, {1, 6, 1}}));
  EXPECT_EQ(DumpTree(*ini), "S(a)[B(:open)],S(b)[K(k=1)]");
  // The dropped lines are gone after saving.
  EXPECT_EQ(SaveIni(*ini), SavedText({"[a]", "object open", "[b]", "k=1"}));
}

TEST(TIniFile, AStrayLineAndAnUnclosedLastBlockStillLoad) {
  // As a show's project settings load: no error handler is set.
  const std::string text =
      "[main]\n"
      "opt_SlidesCount=2\n"
      "stray words\n"
      "[Slide1]\n"
      "opt_Duration=5\n"
      "object Obj0 : image\n"
      "  File=a.jpg\n";
  TOwned<TMemoryStream> stream = StreamOf(text);
  TOwned<TIniFile> ini = MakeOwned<TIniFile>();
  EXPECT_TRUE(ini->LoadFromStream(stream.Get()));
  EXPECT_TRUE(ini->LastLoadResult());
  EXPECT_EQ(ini->LastLoadErrors(), 0b110u);  // kinds 1 and 2
  EXPECT_EQ(ini->ReadInteger(u"main", u"opt_SlidesCount", 0), 2);
  // Section and key names are found whatever their letter case: slide1 finds [Slide1], and file
  // below finds File.
  EXPECT_EQ(ini->ReadInteger(u"slide1", u"opt_Duration", 0), 5);
  const TIniObject* block = ini->FindSection(u"Slide1")->FirstObject();
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->GetValue(), u"image");
  EXPECT_EQ(block->ReadString(u"file", u""), u"a.jpg");
  // Every good line is kept; only the stray one is gone.
  EXPECT_EQ(SaveIni(*ini), SavedText({"[main]", "opt_SlidesCount=2", "[Slide1]", "opt_Duration=5",
                                      "object Obj0 : image", "  File=a.jpg"}));
}

TEST(TIniParser, ACallbackCanStopTheParse) {
  std::vector<TReportedError> errors;
  TOwned<TIniFile> ini = MakeOwned<TIniFile>();
  ini->OnError = [&errors](TIniFile&, uint8_t kind, int32_t line, int32_t position) {
    errors.push_back({kind, line, position});
  };
  // The word arrives in lower case, so GROUP matches here. True opens a block of class
  // TIniExtraObject; an EIniParseError thrown from here ends the load with the given kind.
  ini->OnKeyword = [](const WideString& word) {
    if (word == u"stop") throw EIniParseError(7);
    return word == u"group";
  };
  TOwned<TMemoryStream> stream = StreamOf("GROUP g : v\n  k=1\nend\nstop\nlater=1\n");
  EXPECT_FALSE(ini->LoadFromStream(stream.Get()));
  EXPECT_FALSE(ini->LastLoadResult());
  EXPECT_EQ(ini->LastLoadErrors(), 0x80u);
  EXPECT_EQ(errors, (std::vector<TReportedError>{{7, 3, 1}}));
  EXPECT_EQ(DumpTree(*ini), "B(g:v)[K(k=1),T(end)]");
  auto* block = dynamic_cast<TIniExtraObject*>(ini->FirstObject());
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->Keyword(), u"group");

  // An error handler that raises stops the load at the offending line.
  TOwned<TIniFile> strict = MakeOwned<TIniFile>();
  strict->OnError = [](TIniFile&, uint8_t kind, int32_t, int32_t) { throw EIniParseError(kind); };
  TOwned<TMemoryStream> stray = StreamOf("[s]\na=1\nstray words\nb=2\n");
  EXPECT_FALSE(strict->LoadFromStream(stray.Get()));
  // The handler rethrows the kind it was given, 2, so the bit is the same 0b100 as for a dropped
  // line; the difference is the false answer and the missing b=2.
  EXPECT_EQ(strict->LastLoadErrors(), 0b100u);
  EXPECT_EQ(DumpTree(*strict), "S(s)[K(a=1)]");
}

// A bound on lines stops the parse at the first line beyond it (a line that
// is there, blank or not; the last line break starts none), keeping what came before.
TEST(TIniFile, ALineLimitRefusesLongerTexts) {
  struct TCase {
    const char* Text;
    int32_t Limit;
    bool Loads;
    const char* Tree;
  } cases[] = {
      {"[s]\na=1\n\n", 3, true, "S(s)[K(a=1),_]"},
      {"[s]\na=1\n\n\n", 3, false, "S(s)[K(a=1),_]"},
      {"[s]\r\na=1\r\nb=2", 3, true, "S(s)[K(a=1),K(b=2)]"},
      {"[s]\r\na=1\r\nb=2\r\nc=3", 3, false, "S(s)[K(a=1),K(b=2)]"},
      {"\n\n\n\n\n", 0, true, "_,_,_,_,_"},  // no bound
  };
  // The first text has three lines, the third blank, and fits a limit of 3. One more break adds a
  // fourth line, blank as well, and that is enough to refuse the text while the first three lines
  // stay in the tree.
  for (const TCase& c : cases) {
    std::vector<TReportedError> errors;
    TOwned<TIniFile> ini = MakeOwned<TIniFile>();
    ini->LineLimit = c.Limit;
    ini->OnError = [&errors](TIniFile&, uint8_t kind, int32_t line, int32_t position) {
      errors.push_back({kind, line, position});
    };
    TOwned<TMemoryStream> stream = StreamOf(c.Text);
    EXPECT_EQ(ini->LoadFromStream(stream.Get()), c.Loads) << c.Text;
    EXPECT_EQ(DumpTree(*ini), c.Tree) << c.Text;
    EXPECT_EQ(ini->LastLoadErrors(), c.Loads ? 0u : 1u << iekTooManyLines) << c.Text;
    EXPECT_EQ(errors.size(), c.Loads ? 0u : 1u) << c.Text;
    // The size check above does not end the test when it fails, so errors[0] needs this guard.
    if (!c.Loads && !errors.empty()) {
      EXPECT_EQ(errors[0].Kind, iekTooManyLines) << c.Text;
    }
  }
}

// Parsed items share the memory of their parse; they outlive the document that
// parsed them wherever they move, and freeing them in any order gives it all
// back (the sanitizer build reports a use after the memory went, or a leak).
TEST(TIniFile, ParsedItemsOutliveTheirDocumentWhereverTheyMove) {
  TOwned<TIniFile> loaded = LoadIni("top=0\n[a]\nx=1\nobject o : v\n  y=2\nend\n[b]\nz=3\n");
  TOwned<TIniFile> first = MakeOwned<TIniFile>();
  TOwned<TIniFile> second = MakeOwned<TIniFile>();
  // SetOwner takes the section out of the loaded document and hands it to the other one, which
  // frees it from then on.
  loaded->FindSection(u"a")->SetOwner(first.Get());
  loaded->FindSection(u"b")->SetOwner(second.Get());
  loaded.Reset();  // the key line "top=0" goes with it
  EXPECT_EQ(first->ReadString(u"A", u"X", u""), u"1");
  EXPECT_EQ(first->FindSection(u"a")->FirstObject()->ReadString(u"Y", u""), u"2");
  EXPECT_EQ(second->ReadInteger(u"b", u"z", 0), 3);
  // Freeing an item also unlinks it from its section, so the save below no longer has x=1.
  Free(first->FindSection(u"a")->FindIdent(u"x"));
  EXPECT_EQ(SaveIni(*first), SavedText({"[a]", "object o : v", "  y=2", "end"}));
  // Both sections came from one parse; the second must stay readable after the first has gone.
  first.Reset();
  EXPECT_EQ(SaveIni(*second), SavedText({"[b]", "z=3"}));
}

// An error handler may free what the parse has made so far; the parse goes on
// (here the next line starts a section, so nothing refers to what went).
TEST(TIniParser, AHandlerThatEmptiesTheDocumentMidwayLeavesTheRestSound) {
  TOwned<TIniFile> ini = MakeOwned<TIniFile>();
  ini->OnError = [](TIniFile& file, uint8_t, int32_t, int32_t) { file.Clear(); };
  TOwned<TMemoryStream> stream = StreamOf("[s]\na=1\nstray words\n[t]\nb=2\n");
  EXPECT_TRUE(ini->LoadFromStream(stream.Get()));
  // The stray line comes after [s] and a=1 were made, so Clear removes those two and only what
  // follows is left.
  EXPECT_EQ(DumpTree(*ini), "S(t)[K(b=2)]");
  EXPECT_EQ(ini->ReadString(u"t", u"b", u""), u"2");
  EXPECT_EQ(ini->FindSection(u"s"), nullptr);
}

TEST(TIniFile, EmptyTextsLoadAsEmptyDocuments) {
  // No bytes at all, a lone UTF-8 byte-order mark and a lone UTF-16 little-endian one.
  for (const std::string& bytes : {std::string(), std::string("\xEF\xBB\xBF"), std::string("\xFF\xFE")}) {
    TOwned<TIniFile> ini = LoadIni(bytes);
    EXPECT_TRUE(ini->LastLoadResult());
    EXPECT_EQ(ini->GetFirst(), nullptr);
    // Saving writes the UTF-8 mark even when there is no line to follow it.
    EXPECT_EQ(SaveIni(*ini), "\xEF\xBB\xBF");
  }
}

TEST(TIniFile, SavingKeepsEveryUnchangedLine) {
  const std::vector<std::string> lines = {
      "; settings of a show",  "",
      "[main]",                "opt_SlidesCount   =   12   ; twelve",
      "Caption=Caf\xC3\xA9 \xE2\x82\xAC",  "ClipGUID=",
      "=odd",                  "[bad",
      "",                      "[Slide1]  # trailing",
      "\tobject A : image",    "\t  file=a.jpg",
      "\t  object",            "\t  end",
      "\tend",
  };
  const std::string text = SavedText(lines);
  TOwned<TIniFile> ini = LoadIni(text);
  EXPECT_TRUE(ini->LastLoadResult());
  EXPECT_EQ(SaveIni(*ini), text);

  // Changing one value changes that line alone.
  ini->WriteString(u"MAIN", u"opt_slidescount", u"13");
  std::vector<std::string> changed = lines;
  // The value runs to the end of the line, so "; twelve" is replaced along with 12. The spelling
  // of the name and the blanks around the equals sign stay, although the caller wrote the name in
  // lower case.
  changed[3] = "opt_SlidesCount   =   13";
  EXPECT_EQ(SaveIni(*ini), SavedText(changed));
}

// The text as UTF-16 with its byte-order mark.
std::string Utf16Of(const WideString& text, bool bigEndian) {
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (WideChar c : text) {
    const char high = static_cast<char>(c >> 8), low = static_cast<char>(c & 0xFF);
    // U+20AC becomes 20 AC in big-endian order and AC 20 in little-endian, matching the order of
    // the mark above.
    out += bigEndian ? std::string{high, low} : std::string{low, high};
  }
  return out;
}

TEST(TIniFile, SavesAnyEncodingAsUtf8WithCrLf) {
  // In the first source \n\r is a single break and the lone \r another, which gives the same four
  // lines as in the other two.
  const std::string expected = SavedText({"[s]", "k=\xE2\x82\xAC", "", ";last"});
  // Every kind of break; the line of blanks comes back empty.
  const std::string sources[] = {
      Utf16Of(u"[s]\n\rk=\u20AC\r\n \t\r;last", false),
      Utf16Of(u"[s]\r\nk=\u20AC\n \r\n;last", true),
      "\xEF\xBB\xBF[s]\nk=\xE2\x82\xAC\n\t\r\n;last",
  };
  for (const std::string& source : sources) EXPECT_EQ(SaveIni(*LoadIni(source)), expected) << testing::PrintToString(source);
}

TEST(TIniFile, TextWithLoneSurrogatesLoadsAndSavesAlike) {
  // Encoded surrogates without their other half, in UTF-8 and in UTF-16.
  const std::string utf8 = SavedText({"k=\xED\xA0\x80" "a\xED\xB0\x80"});
  // The length 12 is needed because the UTF-16 text is full of zero bytes. The literals are split
  // before "a" since it is a hex digit and would be taken into the escape. D800 is ED A0 80 in
  // UTF-8 and DC00 is ED B0 80.
  for (const std::string& source : {utf8, std::string("\xFF\xFEk\0=\0\x00\xD8" "a\0\x00\xDC", 12)}) {
    TOwned<TIniFile> ini = LoadIni(source);
    EXPECT_EQ(ini->FindIdent(u"k")->GetValue(), u"\xD800" "a\xDC00");
    const std::string saved = SaveIni(*ini);
    EXPECT_EQ(saved, utf8);
    EXPECT_EQ(SaveIni(*LoadIni(saved)), saved);
  }
}

TEST(TIniFile, ADecodingErrorRaisesAndKeepsWhatParsed) {
  TOwned<TIniFile> ini = MakeOwned<TIniFile>();
  // The bad byte lies beyond the first block the parser decodes.
  TOwned<TMemoryStream> stream = StreamOf("\xEF\xBB\xBF[a]\nk=1\n" + std::string(5000, 'x') + "=\n\xFF\n");
  // A decoding error reaches the caller as an exception, while a parse error only makes the load
  // answer false. Section [a] was parsed before the bad byte was decoded, so it remains.
  EXPECT_THROW(ini->LoadFromStream(stream.Get()), EInvalidChar);
  EXPECT_FALSE(ini->LastLoadResult());
  ASSERT_NE(ini->FindSection(u"a"), nullptr);
  // A new load starts from an empty document.
  TOwned<TMemoryStream> good = StreamOf("[b]\n");
  EXPECT_TRUE(ini->LoadFromStream(good.Get()));
  EXPECT_EQ(DumpTree(*ini), "S(b)");
}

TEST(TIniFile, AShortTextCutInsideACharacterKeepsItsLines) {
  TOwned<TMemoryStream> stream = StreamOf("\xEF\xBB\xBF[main]\r\nopt_SlidesCount=3\r\nCaption=Caf\xC3");
  TOwned<TIniFile> ini = MakeOwned<TIniFile>();
  // C3 opens a two-byte character whose second byte is absent. Unlike the invalid byte in the test
  // above, this raises nothing: the fragment is dropped and the value ends at "Caf".
  EXPECT_TRUE(ini->LoadFromStream(stream.Get()));
  EXPECT_EQ(ini->ReadInteger(u"main", u"opt_SlidesCount", 0), 3);
  EXPECT_EQ(ini->ReadString(u"main", u"Caption", u"none"), u"Caf");
}

// Takes no more than limit bytes.
class TFullStream : public TMemoryStream {
public:
  explicit TFullStream(int64_t limit) : FLimit(limit) {}
  // Cuts the count down to the room left and returns what was written, as a full disk would. With
  // a limit of 10 and 8 bytes stored, a write of 5 stores 2.
  int32_t Write(TConstByteSpan buffer, int32_t offset, int32_t count) override {
    const int64_t room = std::max<int64_t>(0, FLimit - GetSize());
    return TMemoryStream::Write(buffer, offset, static_cast<int32_t>(std::min<int64_t>(count, room)));
  }

private:
  int64_t FLimit;
};

TEST(TIniFile, SavingToAFullStreamAnswersFalse) {
  std::string text = "[s]\n";
  // The text comes to about 149000 bytes, more than the largest limit below, so no save can fit.
  for (int i = 0; i < 5000; ++i) text += "key" + std::to_string(i) + "=some value of the key\n";
  TOwned<TIniFile> ini = LoadIni(text);
  for (int64_t limit : {0, 10, 40000, 100000}) {
    TOwned<TFullStream> stream = MakeOwned<TFullStream>(limit);
    EXPECT_FALSE(ini->SaveToStream(stream.Get())) << limit;
    EXPECT_LE(stream->GetSize(), limit);
  }
  EXPECT_FALSE(ini->SaveToStream(nullptr));
}

// --- Typed readers ------------------------------------------------------------------

class TypedReaders : public testing::Test {
protected:
  void SetUp() override {
    Ini = LoadIni(
        "[r]\n"
        "one=1\nzero=0\nminus=-5\nplus=+1\nword=true\nyes=yes\nempty=\nhex=$10\nblank= 1\n"
        "rgba=300, -4, 10, 128\nrgb3=1,2,3\nlist=1, 2, 3\nbadlist=1, x, 3\nspoilt=1 ,2\n"
        "rect4=0, 0, 1, 1\nrect5=1,2,3,4,5\nrect6=1, 2, 3, 4, 5.5, -6\nfloat=2.5\nfloatcomma=2,5\n"
        "point=3,-4\nfpoint=0.5, 1e2\nhuge=1e300, -1e300\nnames=Beta\nstrings=a, b ,c,,\n");
    Section = Ini->FindSection(u"r");
  }
  TOwned<TIniFile> Ini;
  // Belongs to Ini and is valid only while Ini keeps it. GoogleTest builds a new fixture for each
  // test, so changes do not carry over.
  TIniSection* Section = nullptr;
};

TEST_F(TypedReaders, IntegersAndFlags) {
  // A leading $ marks a hexadecimal number: $10 is 16.
  EXPECT_EQ(IniReadInteger(Section, u"HEX", 0), 16);
  EXPECT_EQ(IniReadInteger(Section, u"blank", 7), 1);
  EXPECT_EQ(IniReadInteger(Section, u"word", 7), 7);
  // The default is 64 bits wide but the result keeps its low 32 bits: 0x100000005 gives 5.
  EXPECT_EQ(IniReadIntegerDef64(Section, u"missing", 0x100000005LL), 5);
  EXPECT_EQ(IniReadIntegerDef64(Section, u"minus", 0x100000005LL), -5);
  const struct {
    const char16_t* Key;
    bool Default, Result;
  } flags[] = {
      {u"one", false, true}, {u"zero", true, false}, {u"minus", false, true}, {u"plus", false, false},
      {u"plus", true, true}, {u"word", false, false}, {u"yes", true, true},  {u"empty", true, true},
      {u"empty", false, false}, {u"blank", false, true}, {u"hex", false, false}, {u"missing", true, true},
  };
  // A non-zero number is true, a negative one or one after a blank included. The key plus is tried
  // with both defaults and returns each, so +1 is not taken as a number here.
  for (const auto& f : flags) EXPECT_EQ(IniReadBool(Section, f.Key, f.Default), f.Result) << Utf8Of(f.Key);
}

TEST_F(TypedReaders, Lists) {
  int32_t two[2] = {-9, -9};
  // The result counts the items in the text, not those stored: two slots are filled and 3 is
  // returned, so a caller must not use it as an index bound.
  EXPECT_EQ(IniReadIntegers(Section, u"list", two), 3);
  EXPECT_EQ(two[0], 1);
  EXPECT_EQ(two[1], 2);
  int32_t three[3];
  EXPECT_EQ(IniReadIntegers(Section, u"badlist", three), -2);  // ~1: the item at index 1
  EXPECT_EQ(IniReadIntegers(Section, u"badlist", std::span<int32_t>(three, 1)), 3);  // x is counted, not parsed
  // The first item is "1 " with its trailing blank, which is not a number, so the failure is at
  // index 0 and the result is ~0 = -1.
  EXPECT_EQ(IniReadIntegers(Section, u"spoilt", three), ~0);
  EXPECT_EQ(IniReadIntegers(Section, u"empty", three), ~0);  // one empty item
  // A missing key gives 0, which keeps it apart from an empty value, where one empty item fails
  // and gives -1.
  EXPECT_EQ(IniReadIntegers(Section, u"missing", three), 0);
  EXPECT_EQ(IniReadIntegers(nullptr, u"list", three), 0);

  WideString items[4];
  // Blanks before an item are skipped and those after it kept. The two commas at the end make two
  // empty items, the second of which has no slot but is counted.
  EXPECT_EQ(IniReadStrings(Section, u"strings", items), 5);
  EXPECT_EQ(items[0], u"a");
  EXPECT_EQ(items[1], u"b ");
  EXPECT_EQ(items[2], u"c");
  EXPECT_EQ(items[3], u"");
  EXPECT_EQ(IniReadStrings(Section, u"empty", items), 1);

  double floats[2];
  EXPECT_EQ(IniReadFloats(Section, u"fpoint", floats), 2);
  EXPECT_EQ(floats[1], 100.0);
  // The comma always separates items, so 2,5 is two numbers here and no valid single number for
  // IniReadFloat below.
  EXPECT_EQ(IniReadFloats(Section, u"floatcomma", floats), 2);
  EXPECT_EQ(IniReadFloats(Section, u"badlist", floats), -2);
}

TEST_F(TypedReaders, NumbersColoursPointsAndRectangles) {
  EXPECT_EQ(IniReadFloat(Section, u"float", -1), 2.5);
  EXPECT_EQ(IniReadFloat(Section, u"floatcomma", -1), -1);
  // Each part is clamped to 0..255: 300 becomes FF, -4 becomes 00, 10 is 0A, and the fourth, 128,
  // is the alpha 80 in the top byte.
  EXPECT_EQ(IniReadRGBA(Section, u"rgba", 1), 0x80FF000Au);
  EXPECT_EQ(IniReadRGBA(Section, u"rgb3", 1), 1u);

  TColorTriple triple;
  IniReadRGB(Section, u"rgb3", triple, 0);
  EXPECT_EQ(triple.R, 1);
  EXPECT_EQ(triple.G, 2);
  EXPECT_EQ(triple.B, 3);
  // The value has four parts where three are wanted, so the default is used and split into its
  // bytes.
  IniReadRGB(Section, u"rgba", triple, 0x112233);
  EXPECT_EQ(triple.R, 0x11);
  EXPECT_EQ(triple.G, 0x22);
  EXPECT_EQ(triple.B, 0x33);

  EXPECT_EQ(IniReadPoint(Section, u"point", TPoint{}), (TPoint{3, -4}));
  EXPECT_EQ(IniReadPoint(Section, u"list", TPoint{7, 8}), (TPoint{7, 8}));
  const TPointF p = IniReadFloatPoint(Section, u"fpoint", PointF(0, 0));
  EXPECT_EQ(p.X, 0.5f);
  EXPECT_EQ(p.Y, 100.0f);
  const TPointF huge = IniReadFloatPoint(Section, u"huge", PointF(1, 1));
  // 1e300 fits a double but not a float; it is limited to the largest float rather than turned
  // into infinity.
  EXPECT_EQ(huge.X, FLT_MAX);
  EXPECT_EQ(huge.Y, -FLT_MAX);

  const TRectF def = RectF(9, 9, 9, 9);
  TRectF rect;
  TPointF pair;
  IniReadFloatRect(Section, u"rect4", def, rect, pair);
  EXPECT_EQ(rect.Left, 0.0f);
  EXPECT_EQ(rect.Right, 1.0f);
  EXPECT_EQ(rect.Bottom, 1.0f);
  // Four numbers set only the rectangle, and the pair is then marked with -1, -1.
  EXPECT_EQ(pair.X, -1.0f);
  EXPECT_EQ(pair.Y, -1.0f);
  IniReadFloatRect(Section, u"rect6", def, rect, pair);
  EXPECT_EQ(rect.Left, 1.0f);
  EXPECT_EQ(rect.Top, 2.0f);
  EXPECT_EQ(rect.Right, 3.0f);
  EXPECT_EQ(rect.Bottom, 4.0f);
  EXPECT_EQ(pair.X, 5.5f);
  EXPECT_EQ(pair.Y, -6.0f);
  // Only four or six numbers are accepted. Five give the default rectangle and a pair of 0, 0,
  // which differs from the -1, -1 of a valid four.
  IniReadFloatRect(Section, u"rect5", def, rect, pair);
  EXPECT_EQ(rect.Left, 9.0f);
  EXPECT_EQ(pair.X, 0.0f);
  EXPECT_EQ(pair.Y, 0.0f);
}

TEST_F(TypedReaders, Names) {
  const WideString names[] = {u"alpha", u"beta", u"Beta"};
  EXPECT_EQ(IniReadEnum(Section, u"names", names, -1), 2);
  // Without regard to case the first match wins, so "Beta" stops at "beta", index 1, before its
  // exact form at 2.
  EXPECT_EQ(IniReadEnumNoCase(Section, u"names", names, -1), 1);
  EXPECT_EQ(IniReadEnum(Section, u"word", names, -1), -1);
  EXPECT_EQ(IniReadEnum(Section, u"missing", names, -1), -1);
}

TEST_F(TypedReaders, AMissingSectionGivesEveryDefault) {
  // A null section is valid input for the readers, so callers can pass on a failed FindSection
  // unchecked.
  const TCommonIniSection* none = Ini->FindSection(u"absent");
  ASSERT_EQ(none, nullptr);
  const WideString names[] = {u"a"};
  EXPECT_EQ(IniReadInteger(none, u"one", 3), 3);
  EXPECT_EQ(IniReadIntegerDef64(none, u"one", 4), 4);
  EXPECT_EQ(IniReadFloat(none, u"float", 0.25), 0.25);
  EXPECT_TRUE(IniReadBool(none, u"zero", true));
  EXPECT_EQ(IniReadEnum(none, u"names", names, 5), 5);
  EXPECT_EQ(IniReadEnumNoCase(none, u"names", names, 6), 6);
  WideString items[1];
  EXPECT_EQ(IniReadStrings(none, u"strings", items), 0);
  double floats[1];
  EXPECT_EQ(IniReadFloats(none, u"fpoint", floats), 0);
  TColorTriple triple;
  IniReadRGB(none, u"rgb3", triple, 0x010203);
  EXPECT_EQ(triple.R, 1);
  EXPECT_EQ(IniReadRGBA(none, u"rgba", 0x12345678u), 0x12345678u);
  EXPECT_EQ(IniReadPoint(none, u"point", (TPoint{1, 2})), (TPoint{1, 2}));
  EXPECT_EQ(IniReadFloatPoint(none, u"fpoint", PointF(3, 4)).Y, 4.0f);
  TRectF rect;
  TPointF pair;
  IniReadFloatRect(none, u"rect4", RectF(1, 2, 3, 4), rect, pair);
  // RectF takes the right edge second, hence 2 and not 3.
  EXPECT_EQ(rect.Right, 2.0f);
  EXPECT_EQ(pair.X, 0.0f);
}

}  // namespace

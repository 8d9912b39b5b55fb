/*
 * Checks the INI document classes from the outside: a test parses a short text with LoadIni or
 * builds an empty TIniStorage, calls the read, write or copy methods and compares what comes back.
 * Exact lines are compared through LinesOf, which records what SaveToWriter emits, and the item
 * structure through DumpTree. Sections and blocks taken from a document are plain pointers into
 * it, so the document has to outlive their use.
 */
#include <gtest/gtest.h>

#include "kxIniStorage.h"
#include "kxIniTestSupport.h"
#include "kxStrings.h"

namespace {

// The lines a document writes, as narrow text ("" for NewLine).
class TLineRecorder : public IIniWriter {
public:
  void NewLine() override { Lines.push_back(""); }
  void WriteLine(std::u16string_view text) override { Lines.push_back(Utf8Of(WideString(text))); }
  std::vector<std::string> Lines;
};

std::vector<std::string> LinesOf(const TIniStorage& document) {
  TLineRecorder recorder;
  // EXPECT_TRUE and not ASSERT_TRUE, since the fatal form cannot be used in a function that
  // returns a value; after a failed save the lines recorded so far are returned.
  EXPECT_TRUE(document.SaveToWriter(recorder));
  return recorder.Lines;
}

using Lines = std::vector<std::string>;

TEST(TIniStorage, FindsSectionsAndKeysWithoutRegardToCase) {
  TOwned<TIniFile> ini = LoadIni("[Main]\nOPT_SlidesCount = Twelve  Items \t\n");
  EXPECT_TRUE(ini->SectionExists(u"main"));
  EXPECT_TRUE(ini->SectionExists(u"MAIN"));
  // The blank and tab at the end of the value are dropped, while the two blanks inside it stay.
  EXPECT_EQ(ini->ReadString(u"mAiN", u"opt_slidescount", u"?"), u"Twelve  Items");
  // A lookup ignores case, but the item keeps the spelling it was loaded with.
  EXPECT_EQ(ini->FindSection(u"main")->FindIdent(u"OPT_SLIDESCOUNT")->GetName(), u"OPT_SlidesCount");
  EXPECT_EQ(ini->ReadString(u"other", u"opt_slidescount", u"?"), u"?");
  EXPECT_EQ(ini->ReadString(u"main", u"missing", u"?"), u"?");
}

TEST(TIniStorage, NamesMatchAsTheirLowerCaseDoes) {
  // 74 characters; the last row asks for one x fewer, so a comparison that stops at a common
  // prefix would be caught.
  const WideString longName = u"Opt_" + WideString(70, u'X');
  const struct {
    WideString Written, Asked;
    bool Found;
  } cases[] = {
      {u"OPT_Duration", u"opt_duration", true},
      {u"Key@", u"key@", true},
      {u"Key@", u"key`", false},  // only A..Z fold: @ and ` stay apart
      {u"A^Z", u"a^z", true},
      {u"A^Z", u"a~z", false},
      {u"a_b", u"a-b", false},
      {u"\u00DCber", u"\u00FCBER", true},  // beyond ASCII: through the system's lower case
      {u"\u00DCber", u"uber", false},
      {longName, u"opt_" + WideString(70, u'x'), true},
      {longName, u"opt_" + WideString(69, u'x'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8Of(c.Written) + " asked as " + Utf8Of(c.Asked));
    // U+FEFF becomes the UTF-8 byte order mark of the loaded bytes, which matters for the rows
    // with letters beyond ASCII.
    TOwned<TIniFile> ini = LoadIni(Utf8Of(u"\uFEFF[" + c.Written + u"]\n" + c.Written + u"=v\n"));
    EXPECT_EQ(ini->SectionExists(c.Asked), c.Found);
    // The section is asked for in its written spelling, so a mismatch here comes from the key
    // alone.
    EXPECT_EQ(ini->ReadString(c.Written, c.Asked, u"?"), c.Found ? u"v" : u"?");
  }
}

TEST(TIniStorage, AKeyGivenTwiceReadsItsLastValue) {
  TOwned<TIniFile> ini = LoadIni("[s]\nk=first\nK=second\nempty=\n");
  EXPECT_EQ(ini->ReadString(u"s", u"k", u"?"), u"second");
  // A key with nothing after the equals sign exists, so its empty value is returned and not the
  // default.
  EXPECT_EQ(ini->ReadString(u"s", u"empty", u"?"), u"");
}

TEST(TIniStorage, WriteStringAddsSectionsAndKeysWhereTheyBelong) {
  TOwned<TIniStorage> doc = MakeOwned<TIniStorage>();
  doc->WriteString(u"first", u"a", u"1");  // an empty document gets no blank line first
  doc->WriteString(u"second", u"b", u"2");
  doc->WriteString(u"first", u"c", u"3");
  // The late key c joins its own section, above the blank line that was put in front of [second].
  EXPECT_EQ(LinesOf(*doc), (Lines{"[first]", "a=1", "c=3", "", "[second]", "b=2"}));

  // A new key stays before the section's trailing comment and blank line.
  TOwned<TIniFile> ini = LoadIni("[s]\nold=1 ; remark\n; trailing\n\n[t]\n");
  ini->WriteString(u"s", u"new", u"2");
  ini->WriteString(u"s", u"old", u"9");  // from the value's first character to the end
  // The value of old ran to the end of its line, so "1 ; remark" as a whole gave way to "9".
  EXPECT_EQ(LinesOf(*ini), (Lines{"[s]", "old=9", "new=2", "; trailing", "", "[t]"}));

  // After a text line the new section follows without a blank line.
  TOwned<TIniFile> loose = LoadIni("; only a comment\n");
  loose->WriteInteger(u"n", u"v", -42);
  EXPECT_EQ(LinesOf(*loose), (Lines{"; only a comment", "[n]", "v=-42"}));
}

TEST(TIniStorage, LineBreaksInWrittenTextBecomeBlanks) {
  TOwned<TIniStorage> doc = MakeOwned<TIniStorage>();
  // CR and LF each become one blank, so "\r\n" leaves two. Without this the text "[evil]" would
  // stand on a line of its own and load as a section.
  doc->WriteString(u"s\r\n[x]", u"k\n", u"a\r\n[evil]\rb");
  EXPECT_EQ(LinesOf(*doc), (Lines{"[s  [x]]", "k =a  [evil] b"}));
  // Asking with the original line breaks must still find the key, although both names were stored
  // with blanks.
  EXPECT_EQ(doc->ReadString(u"s\r\n[x]", u"k\n", u""), u"a  [evil] b");
  doc->FindSection(u"s  [x]")->SetName(u"t\nu");
  EXPECT_EQ(LinesOf(*doc)[0], "[t u]");
  TIniObject* block = New<TIniObject>(u"object a:b", 8, 1, 10, 0);
  // From here on the block belongs to doc; the test does not free it itself.
  block->SetOwner(doc.Get());
  block->SetValue(u"v\rw");
  block->SetName(u"n\nm");
  EXPECT_EQ(block->Header(), u"object n m:v w");
}

TEST(TIniStorage, ObjectBlocksTakeNewKeysIndentedBeforeNestedBlocks) {
  TOwned<TIniFile> ini = LoadIni(
      "[s]\n"
      "  object A : image\n"
      "    k=1\n"
      "    object inner\n"
      "    end\n"
      "  end\n");
  TIniObject* block = ini->FindSection(u"s")->FirstObject();
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->Indent(), 2);
  // The new key takes the four blanks of its neighbour k=1, not the block's own indent of two.
  block->WriteString(u"added", u"2");
  EXPECT_EQ(LinesOf(*ini), (Lines{"[s]", "  object A : image", "    k=1", "    added=2", "    object inner", "    end",
                                  "  end"}));
  EXPECT_EQ(block->NextObject(block->FirstObject()), nullptr);
  // A header word without a colon is the value, not the name.
  EXPECT_EQ(block->FirstObject()->GetValue(), u"inner");
}

TEST(TIniStorage, RenamingASectionReindexesItAtTheEnd) {
  TOwned<TIniFile> ini = LoadIni("[a]\nk=1\n[b]\nk=2\n");
  TIniSection* a = ini->FindSection(u"a");
  // Setting the name a section already has must not move it; only the real change below does.
  a->SetName(u"a");
  EXPECT_EQ(DumpTree(*ini), "S(a)[K(k=1)],S(b)[K(k=2)]");
  a->SetName(u"Renamed");
  EXPECT_EQ(DumpTree(*ini), "S(b)[K(k=2)],S(Renamed)[K(k=1)]");
  EXPECT_FALSE(ini->SectionExists(u"a"));
  // The section object itself is moved, not rebuilt, so pointers to it stay valid and its keys go
  // along.
  EXPECT_EQ(ini->FindSection(u"renamed"), a);
  EXPECT_EQ(ini->ReadString(u"RENAMED", u"k", u""), u"1");
}

TEST(TIniStorage, RepeatedSectionNamesAddressTheLastAndKeepTheirOwnKeys) {
  TOwned<TIniFile> ini = LoadIni("[dup]\nk=1\nonly=first\n[x]\n[DUP]\nk=2\n");
  // FindSection answers the last of equal names, so the first one is reached as the first item of
  // the document.
  auto* first = dynamic_cast<TIniSection*>(ini->GetFirst());
  TIniSection* last = ini->FindSection(u"dup");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first, last);
  EXPECT_EQ(last->GetName(), u"DUP");
  EXPECT_EQ(ini->ReadString(u"dup", u"k", u""), u"2");
  // A lookup by name does not fall back to an earlier section of the same name when the key is
  // missing in the last one.
  EXPECT_EQ(ini->ReadString(u"dup", u"only", u"missing"), u"missing");
  EXPECT_EQ(first->ReadString(u"only", u""), u"first");
  ini->WriteString(u"dup", u"w", u"3");
  EXPECT_EQ(last->ReadString(u"w", u""), u"3");

  // Taking the last one out leaves the first one, now found again.
  Free(last);
  // Freeing the section also takes it out of the document and its name lookup; last must not be
  // used after this.
  EXPECT_EQ(ini->FindSection(u"dup"), first);
  EXPECT_EQ(ini->ReadString(u"dup", u"k", u""), u"1");
  EXPECT_EQ(DumpTree(*ini), "S(dup)[K(k=1),K(only=first)],S(x)");
}

TEST(TIniStorage, GetSectionNamesListsSectionsInOrder) {
  TOwned<TIniFile> ini = LoadIni("top=1\n[one]\nobject o\nend\n[Two]\n");
  TOwned<TStringList> names = MakeOwned<TStringList>();
  ini->GetSectionNames(names.Get());
  // A null list is accepted and does nothing. Neither the key above the first section nor the
  // block inside [one] shows up among the names.
  ini->GetSectionNames(nullptr);
  ASSERT_EQ(names->GetCount(), 2);
  EXPECT_EQ(names->GetString(0), u"one");
  EXPECT_EQ(names->GetString(1), u"Two");
}

TEST(TIniStorage, ReadsNumbersByTheValueRules) {
  TOwned<TIniFile> ini = LoadIni(
      "[n]\nhex=0x1A\nlead=   12\ntrail=12  \ninner=1 2\nf=2.5\ncomma=2,5\nbool=-3\nzero=0\nword=yes\n");
  EXPECT_EQ(ini->ReadInteger(u"n", u"hex", -1), 26);
  EXPECT_EQ(ini->ReadInteger(u"n", u"lead", -1), 12);
  // Loading has already cut the blanks at the end; IniStrToInt itself refuses "1 ", as its own
  // test shows.
  EXPECT_EQ(ini->ReadInteger(u"n", u"trail", -1), 12);
  EXPECT_EQ(ini->ReadInteger(u"n", u"inner", -1), -1);
  EXPECT_EQ(ini->ReadInteger(u"missing", u"hex", -1), -1);
  EXPECT_EQ(ini->ReadFloat(u"n", u"f", -1), 2.5);
  // Only a point separates decimals, so "2,5" is no number and yields the default.
  EXPECT_EQ(ini->ReadFloat(u"n", u"comma", -1), -1);
  // Every integer but 0 counts as true. A word such as "yes" is no integer and gives back the
  // default, hence the two opposite defaults below.
  EXPECT_TRUE(ini->ReadBool(u"n", u"bool", false));
  EXPECT_FALSE(ini->ReadBool(u"n", u"zero", true));
  EXPECT_TRUE(ini->ReadBool(u"n", u"word", true));
  EXPECT_FALSE(ini->ReadBool(u"n", u"word", false));
}

TEST(IniStrToInt, FollowsTheIntegerRules) {
  // Blanks may lead but not trail, and $, x or 0x starts a hexadecimal number. Its eight digits
  // fill all 32 bits, so $FFFFFFFF reads as -1. Leading zeros count towards the eight: $00000010
  // is 16, while one more zero makes it fail.
  const struct {
    const char16_t* Text;
    bool Ok;
    int32_t Value;
  } cases[] = {
      {u"0", true, 0},
      {u"  +17", true, 17},
      {u"-2147483648", true, INT32_MIN},
      {u"2147483647", true, INT32_MAX},
      {u"2147483648", false, 0},
      {u"-2147483649", false, 0},
      {u"99999999999999999999999999", false, 0},
      {u"$10", true, 16},
      {u"x1f", true, 31},
      {u"X1F", true, 31},
      {u"0x1A", true, 26},
      {u"0X1a", true, 26},
      {u"-$10", true, -16},
      {u"$FFFFFFFF", true, -1},
      {u"$00000010", true, 16},
      {u"$000000010", false, 0},  // at most eight hexadecimal digits
      {u"$000000001", false, 0},
      {u"0x000000001", false, 0},
      {u"$100000000", false, 0},
      {u"00000000000000000000017", true, 17},  // no such bound on decimal digits
      {u"", false, 0},
      {u"   ", false, 0},
      {u"-", false, 0},
      {u"$", false, 0},
      {u"0x", false, 0},
      {u"\t1", false, 0},
      {u"1\t", false, 0},
      {u"1 ", false, 0},
      {u"1 2", false, 0},
      {u"12a", false, 0},
      {u"\uFF11", false, 0},  // a fullwidth digit is no digit
  };
  for (const auto& c : cases) {
    int32_t value = 12345;
    EXPECT_EQ(IniStrToInt(c.Text, value), c.Ok) << Utf8Of(c.Text);
    // After a failed conversion the output is left unchecked, so callers should not rely on it.
    if (c.Ok) {
      EXPECT_EQ(value, c.Value) << Utf8Of(c.Text);
    }
  }
}

TEST(TIniStorage, CopiesKeepEveryLineInOrder) {
  const std::string text =
      "lead=0\n; note\n[s]\nk = v\n\nobject A:b\n  x=1\n  object c\n  end\n  after=2\nend\n[t]\n=text\n";
  TOwned<TIniFile> ini = LoadIni(text);
  TOwned<TIniStorage> copy = MakeOwned<TIniStorage>();
  copy->Assign(*ini);
  EXPECT_EQ(LinesOf(*copy), LinesOf(*ini));
  // Lookups by name must work in the copy too, so its items have to be indexed and not just lined
  // up.
  EXPECT_EQ(copy->ReadString(u"s", u"k", u""), u"v");
  // An empty section name does not stand for the keys above the first section; those are found
  // through the document's own FindIdent.
  EXPECT_EQ(copy->ReadString(u"", u"lead", u"?"), u"?");
  EXPECT_EQ(copy->FindIdent(u"lead")->GetValue(), u"0");
  EXPECT_EQ(copy->FindSection(u"s")->FirstObject()->ReadString(u"after", u""), u"2");
  copy->Assign(*copy);  // assigning a document to itself changes nothing
  EXPECT_EQ(LinesOf(*copy), LinesOf(*ini));

  // A block copied into a parsed block goes before its "end" line.
  TIniObject* target = ini->FindSection(u"s")->FirstObject();
  ini->FindSection(u"t")->WriteString(u"k", u"1");
  TOwned<TIniFile> other = LoadIni("object moved\n  m=1\nend\n");
  other->FirstObject()->CloneTo(target);
  // The copy lands after after=2 and before the closing line, which is held as an ordinary text
  // item at the end of the block. The inner "  end" keeps its indent.
  EXPECT_EQ(DumpTree(*target), "K(x=1),B(:c)[T(  end)],K(after=2),B(:moved)[K(m=1),T(end)],T(end)");
  // Into a section it goes at the end.
  other->FirstObject()->CloneTo(ini->FindSection(u"t"));
  EXPECT_EQ(DumpTree(*ini->FindSection(u"t")), "K(k=1),T(=text),B(:moved)[K(m=1),T(end)]");
}

TEST(TIniObject, SetNameAndSetValueKeepTheHeaderReadable) {
  // Each row sets the name first, then the value. "object videoclip" has only a value, so naming
  // it N has to add the colon: "object N:image". With an empty name no colon is added, but one
  // already there stays, as in "object :y". Blanks around an existing colon are kept.
  const struct {
    const char* Header;  // parsed in a section
    const char16_t* Name;
    const char16_t* Value;
    const char* Result;
  } cases[] = {
      {"object A : image", u"Long", u"video", "object Long : video"},
      {"object videoclip", u"", u"image", "object image"},
      {"object videoclip", u"N", u"image", "object N:image"},
      {"object A:", u"A", u"v", "object A:v"},
      {"object", u"", u"v", "object v"},
      {"object", u"N", u"v", "object N:v"},
      {"object :x", u"", u"y", "object :y"},
  };
  for (const auto& c : cases) {
    TOwned<TIniFile> ini = LoadIni(std::string("[s]\n") + c.Header + "\nend\n");
    TIniObject* block = ini->FindSection(u"s")->FirstObject();
    ASSERT_NE(block, nullptr) << c.Header;
    block->SetName(c.Name);
    block->SetValue(c.Value);
    EXPECT_EQ(Utf8Of(WideString(block->Header())), c.Result) << c.Header;
    // The header reads back as the same name and value.
    TOwned<TIniFile> again = LoadIni(SaveIni(*ini));
    TIniObject* reread = again->FindSection(u"s")->FirstObject();
    EXPECT_EQ(reread->GetName(), c.Name) << c.Header;
    EXPECT_EQ(reread->GetValue(), c.Value) << c.Header;
  }
}

TEST(TIniStorage, DeepNestingCostsNoStack) {
  // Many thousand open blocks: loading, saving, copying and freeing iterate.
  constexpr int Depth = 100000;
  std::string text = "[deep]\n";
  for (int i = 0; i < Depth; ++i) text += "object o\n";
  for (int i = 0; i < Depth; ++i) text += "end\n";
  TOwned<TIniFile> ini = LoadIni(text);
  EXPECT_TRUE(ini->LastLoadResult());
  const std::string saved = SaveIni(*ini);
  // Byte order mark 3, "[deep]" 6 and its line end 2; then for each level "object o" 8, "end" 3
  // and two line ends of 2. That is 11 + 100000 * 15 = 1500011 bytes.
  EXPECT_EQ(saved.size(), 3 + 6 + 2 + static_cast<size_t>(Depth) * (8 + 2 + 3 + 2));
  TOwned<TIniFile> copy = MakeOwned<TIniFile>();
  copy->Assign(*ini);
  EXPECT_EQ(SaveIni(*copy), saved);
  TIniObject* innermost = copy->FindSection(u"deep")->FirstObject();
  for (TIniObject* next; (next = innermost->FirstObject()) != nullptr;) innermost = next;
  // A write at the deepest level must also get by without a call for each block around it.
  innermost->WriteString(u"k", u"v");
  copy.Reset();
  ini.Reset();
}

TEST(TIniStorage, SaveToWriterAnswersFalseWhenTheWriterFails) {
  class TFailingWriter : public IIniWriter {
  public:
    void NewLine() override { throw EAbort("full"); }
    void WriteLine(std::u16string_view) override {}
  } writer;
  // The empty line is what makes the document call NewLine, and so what sets off the exception.
  TOwned<TIniFile> ini = LoadIni("[a]\n\n");
  // SaveToWriter catches the writer's exception and reports it as false; the document keeps its
  // items.
  EXPECT_FALSE(ini->SaveToWriter(writer));
  EXPECT_EQ(DumpTree(*ini), "S(a)[_]");
}

TEST(TIniStorage, ProgrammingErrorsAssert) {
  TOwned<TIniStorage> doc = MakeOwned<TIniStorage>();
  TOwned<TIniComment> comment = MakeOwned<TIniComment>(u";", 1);
  TOwned<TIniComment> other = MakeOwned<TIniComment>(u";", 1);
  try {
    comment->AddChild(other.Get());
    // Reached only if nothing was thrown; FAIL then records the failure and leaves the test.
    FAIL();
  } catch (const EAbort& e) {
    EXPECT_NE(std::string(e.what()).find("TIniComment cann`t has subitems"), std::string::npos) << e.what();
  }
  try {
    // A whole document is copied with Assign; CloneTo is for the items inside one.
    doc->CloneTo(doc.Get());
    FAIL();
  } catch (const EAbort& e) {
    EXPECT_NE(std::string(e.what()).find("Method not applicable"), std::string::npos) << e.what();
  }
  // Copying a block into itself would never end.
  TOwned<TIniFile> ini = LoadIni("object a\nend\n");
  EXPECT_THROW(ini->FirstObject()->CloneTo(ini->FirstObject()), EAbort);
}

}  // namespace

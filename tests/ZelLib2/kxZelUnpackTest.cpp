/*
 * Packs small shows into temporary files, opens them again with TZelUnpack and checks what comes
 * back. In a packed show, program bytes are followed by entry data, a deflated structure block
 * that indexes the entries, and a trailer pointing at that block. The structure gives FindEntry a
 * position, packing mode and size, and OpenEntryStream turns these, with a stream from OpenFile,
 * into readable content. Faulty files come either from edits to the writer's index before it is
 * written or from bytes put together by hand.
 */
#include "kxZelUnpack.h"

#include <gtest/gtest.h>

#include <thread>

#include "kxIniFile.h"
#include "kxShowFixtures.h"
#include "kxTestSupport.h"
#include "qpStringUtils.h"
#include "qpZLib.h"

namespace {

const AnsiString Program = "MZ a program part in front of the container";
const AnsiString Project = "\xEF\xBB\xBF[main]\r\nZelVersion=2.1\r\nopt_slidescount=3\r\n";

// One mode is applied to three kinds of entry: a short project text, a 150000-byte picture, and an
// empty file that has to come back as zero bytes.
std::vector<TShowEntry> ShowEntries(uint8_t mode) {
  return {{u"Project.zel", Project, mode},
          {u"C:\\Pictures\\sea.jpg", PatternText(150000, 1), mode},  // several inflate and copy pieces
          {u"empty.txt", "", mode}};
}

// Puts the lowest byte first, as the trailer stores it: 3 becomes 03 followed by seven zero bytes.
// The unsigned cast lets negative values such as -1 be shifted as plain bit patterns.
AnsiString Int64Bytes(int64_t value) {
  AnsiString bytes(8, '\0');
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(static_cast<uint64_t>(value) >> (8 * i));
  return bytes;
}


// Reaches an entry's index section while the writer still holds it, so a test can change or drop
// keys before the file is written. The name goes through EntrySectionName first, because the index
// uses that spelling.
TIniSection* EntrySection(TZelPackWriter& writer, const WideString& name) {
  return writer.Structure().FindSection(EntrySectionName(name));
}

// Runs the case on the file: opened, with that error text.
void ExpectOpen(const WideString& file, bool open, const WideString& errorText = u"") {
  TOwned<TZelUnpack> container(New<TZelUnpack>(file));
  EXPECT_EQ(container->IsOpen(), open);
  EXPECT_EQ(Narrow(container->ErrorText()), Narrow(errorText));
  // Starts non-empty so that the check below proves a failed probe clears it.
  WideString version = u"x";
  EXPECT_EQ(ProbeShowFile(file, version), open);
  if (!open) {
    EXPECT_TRUE(version.empty());
  }
}

}  // namespace

TEST(ContainerKey, IsThirtyTwoUpperCaseHexDigits) {
  const AnsiString& key = ContainerKey();
  ASSERT_EQ(key.size(), 32u);
  for (char c : key) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << key;
}

// A plain trailer is an 8-byte structure position and ".dne"; a relocatable one adds 8 bytes
// holding the end as it was when written. End is the offset just after the magic, and Shift is
// that offset minus the written end: 8 + 8 + 4 = 20, so a written 15 gives 5 and a written 26
// gives -6. Fewer than 12 bytes up to the end of the magic make no trailer, and neither does a
// shift that overflows 64 bits.
TEST(ReadContainerTrailer, TellsTheVariantFromTheLastBytes) {
  struct {
    const char* What;
    AnsiString Bytes;
    bool Found;
    int64_t End, Shift;
  } const cases[] = {
      {"plain", "program" + Int64Bytes(3) + ".dne", true, 19, 0},
      {"relocatable", "program-" + Int64Bytes(3) + ".dne" + Int64Bytes(15), true, 20, 5},
      {"moved back", "program-" + Int64Bytes(3) + ".dne" + Int64Bytes(26), true, 20, -6},
      // The structure position's bytes read ".dne" too: the last bytes decide.
      {"plain that reads as relocatable", "program-.dne" + Int64Bytes(3).substr(4) + ".dne", true, 20, 0},
      {"no magic", "program-" + Int64Bytes(3) + ".dnf" + Int64Bytes(15), false, 0, 0},
      {"empty", "", false, 0, 0},
      {"magic only", ".dne", false, 0, 0},
      {"no room for the structure position", "1234567.dne", false, 0, 0},
      {"just the trailer", Int64Bytes(0) + ".dne", true, 12, 0},
      {"relocatable without room", "1234567.dne" + Int64Bytes(0), false, 0, 0},
      {"written end that overflows the shift", "program-" + Int64Bytes(3) + ".dne" + Int64Bytes(INT64_MIN), false, 0,
       0},
  };
  for (const auto& c : cases) {
    TOwned<TStringStream> file(New<TStringStream>(c.Bytes));
    TContainerTrailer trailer;
    ASSERT_EQ(ReadContainerTrailer(*file, trailer), c.Found) << c.What;
    if (!c.Found) continue;
    EXPECT_EQ(trailer.End, c.End) << c.What;
    EXPECT_EQ(trailer.Shift, c.Shift) << c.What;
  }
}

TEST(TZelUnpack, ReadsBothTrailerVariantsInEveryPackingMode) {
  for (TZelTrailerKind trailer : {ztPlain, ztRelocatable}) {
    // Mode 7 is not a known packing mode and has to read like a stored entry.
    for (uint8_t mode : {pmStored, pmDeflated, pmEnciphered, uint8_t(7)}) {
      SCOPED_TRACE(testing::Message() << "trailer " << int(trailer) << ", mode " << int(mode));
      const std::vector<TShowEntry> entries = ShowEntries(mode);
      TZelPackOptions options;
      options.Trailer = trailer;
      options.Version = u"4.5.1";
      const WideString file = WriteShow(Program, entries, options);
      TOwned<TZelUnpack> container(New<TZelUnpack>(file));
      ASSERT_TRUE(container->IsOpen());
      EXPECT_EQ(Narrow(container->Version()), "4.5.1");
      EXPECT_EQ(container->EntryShift(), 0);
      const int64_t fileSize = static_cast<int64_t>(ReadFileBytes(file).size());
      // The 8 bytes of the written end in a relocatable file lie after End, so they come off the
      // file size.
      EXPECT_EQ(container->End(), trailer == ztPlain ? fileSize : fileSize - 8);
      int64_t position = 0, size = 0;
      uint8_t foundMode = 0;
      ASSERT_TRUE(container->FindEntry(u"project.ZEL", position, foundMode, size));
      EXPECT_EQ(position, static_cast<int64_t>(Program.size()));
      EXPECT_EQ(foundMode, mode);
      if (mode != pmDeflated) {
        EXPECT_EQ(size, static_cast<int64_t>(Project.size()));
      }
      for (const TShowEntry& entry : entries) EXPECT_EQ(EntryBytes(*container, entry.Name), entry.Bytes);
    }
  }
}

TEST(TZelUnpack, EnciphersEntriesWithTheKeyFromTheirFirstByte) {
  const AnsiString plain = PatternText(100, 3);
  const WideString file = WriteShow(Program, {{u"a.bin", "padding", pmStored}, {u"b.bin", plain, pmEnciphered}});
  TOwned<TZelUnpack> container(New<TZelUnpack>(file));
  ASSERT_TRUE(container->IsOpen());
  EXPECT_EQ(container->Key(), ContainerKey());
  int64_t position = 0, size = 0;
  uint8_t mode = 0;
  ASSERT_TRUE(container->FindEntry(u"b.bin", position, mode, size));
  // Opened as stored, the entry comes out as its raw file bytes, which makes the XOR visible.
  TOwned<TStream> stored(OpenEntryStream(container->OpenFile(), pmStored, true, "", size, position));
  const AnsiString raw = ReadStreamBytes(*stored);
  ASSERT_EQ(raw.size(), plain.size());
  const AnsiString& key = ContainerKey();
  // The key index counts from the entry's own first byte and wraps at 32, so byte 32 uses the
  // first key digit again. The 7 bytes of a.bin in front would throw the result off if counting
  // began at the first entry.
  for (size_t i = 0; i < raw.size(); ++i) ASSERT_EQ(raw[i], char(plain[i] ^ key[i % key.size()])) << i;
}

TEST(TZelUnpack, EntryWithoutAKnownPackingModeIsStored) {
  // A mode beyond a byte saturates rather than wrapping (257 would be 1, deflated).
  struct {
    const char16_t* Value;  // null: "_pm" is left out
    uint8_t Mode;
  } const cases[] = {{nullptr, 0}, {u"7", 7}, {u"257", 255}, {u"-1", 0}, {u"x", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Value ? Narrow(c.Value) : "missing");
    const WideString file = WriteShow(Program, ShowEntries(pmStored), {}, [&](TZelPackWriter& writer) {
      TIniSection* section = EntrySection(writer, u"Project.zel");
      if (c.Value) section->WriteString(u"_pm", c.Value);
      else Free(section->FindIdent(u"_pm"));
    });
    TOwned<TZelUnpack> container(New<TZelUnpack>(file));
    int64_t position = 0, size = 0;
    // Starts at 9, a value no case expects, so FindEntry must set the mode itself, even when the
    // answer is 0.
    uint8_t mode = 9;
    ASSERT_TRUE(container->FindEntry(u"Project.zel", position, mode, size));
    EXPECT_EQ(mode, c.Mode);
    EXPECT_EQ(EntryBytes(*container, u"Project.zel"), Project);
  }
}

// Square brackets delimit section headers in an ini file, so the index writes them as angle
// brackets. Both spellings reach the entry, but a name with the brackets removed finds nothing.
TEST(TZelUnpack, FindsEntriesNamedWithSquareBracketsUnderAngleBrackets) {
  const WideString name = u"C:\\Temp\\[4F2A-11]\\slide[2].jpg";
  EXPECT_EQ(Narrow(EntrySectionName(name)), "C:\\Temp\\<4F2A-11>\\slide<2>.jpg");
  const WideString file = WriteShow(Program, {{name, "picture", pmStored}});
  TOwned<TZelUnpack> container(New<TZelUnpack>(file));
  EXPECT_NE(container->Struc()->Ini().FindSection(u"c:\\temp\\<4f2a-11>\\SLIDE<2>.JPG"), nullptr);
  EXPECT_EQ(EntryBytes(*container, name), "picture");
  EXPECT_EQ(EntryBytes(*container, u"C:\\Temp\\<4F2A-11>\\slide<2>.jpg"), "picture");
  EXPECT_EQ(EntryBytes(*container, u"C:\\Temp\\4F2A-11\\slide2.jpg"), "(missing)");
}

// The container moves when the program part in front of it grows.
TEST(TZelUnpack, MovedContainerOpensOnlyWhenAllowed) {
  const int64_t growth = 37;
  for (bool allowModify : {false, true}) {
    SCOPED_TRACE(allowModify);
    TZelPackOptions options;
    options.Trailer = ztRelocatable;
    options.AllowModify = allowModify;
    const std::vector<TShowEntry> entries = ShowEntries(pmDeflated);
    const WideString file = WriteShow(Program, entries, options);
    // The trailer still records the old end, so 37 bytes put in front give a shift of 37. The
    // index keeps its old positions and FindEntry adds the shift: the first entry moves from 43,
    // the length of the program part, to 80. Without AllowModify such a file is refused.
    WriteFileBytes(file, AnsiString(growth, 'G') + ReadFileBytes(file));
    TOwned<TZelUnpack> container(New<TZelUnpack>(file));
    if (!allowModify) {
      EXPECT_FALSE(container->IsOpen());
      EXPECT_EQ(Narrow(container->ErrorText()), "Slide-show File Modified");
      continue;
    }
    ASSERT_TRUE(container->IsOpen());
    EXPECT_EQ(container->EntryShift(), growth);
    int64_t position = 0, size = 0;
    uint8_t mode = 0;
    ASSERT_TRUE(container->FindEntry(u"Project.zel", position, mode, size));
    EXPECT_EQ(position, static_cast<int64_t>(Program.size()) + growth);
    for (const TShowEntry& entry : entries) EXPECT_EQ(EntryBytes(*container, entry.Name), entry.Bytes);
  }
}

// The shift is the real structure position S minus the written one, so a written S - 10 gives 10.
// Without AllowModify the text itself has to match, which is why a leading zero is refused
// although the number is equal. With it, an earlier position is accepted, while one after S, a
// non-number, or a difference that overflows 64 bits counts as damage.
TEST(TZelUnpack, ChecksTheWrittenStructurePosition) {
  // The text of "strucpos" from the structure position S.
  using TText = std::function<WideString(int64_t s)>;
  struct {
    const char* What;
    TText StrucPos;
    bool AllowModify;
    const char16_t* Error;  // null: opens
    int64_t Shift;
  } const cases[] = {
      {"absent", [](int64_t) { return u""; }, false, nullptr, 0},
      {"equal", [](int64_t s) { return IntToStrW(s); }, false, nullptr, 0},
      {"leading zero", [](int64_t s) { return u"0" + IntToStrW(s); }, false, u"Slide-show File Modified", 0},
      {"leading zero, allowed", [](int64_t s) { return u"0" + IntToStrW(s); }, true, nullptr, 0},
      {"before S, allowed", [](int64_t s) { return IntToStrW(s - 10); }, true, nullptr, 10},
      {"after S", [](int64_t s) { return IntToStrW(s + 1); }, true, u"Slide-show File Damaged", 0},
      {"no number", [](int64_t) { return u"12a"; }, true, u"Slide-show File Damaged", 0},
      {"shift beyond 64 bits", [](int64_t) { return u"-9223372036854775808"; }, true, u"Slide-show File Damaged", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TZelPackOptions options;
    options.AllowModify = c.AllowModify;
    // The edit sets the text once S is known, before the writer reads the options.
    const WideString file = WriteShow(Program, ShowEntries(pmStored), options, [&](TZelPackWriter& writer) {
      options.StrucPos = c.StrucPos(writer.StructurePosition());
    });
    TOwned<TZelUnpack> container(New<TZelUnpack>(file));
    EXPECT_EQ(container->IsOpen(), c.Error == nullptr);
    EXPECT_EQ(Narrow(container->ErrorText()), c.Error ? Narrow(c.Error) : "");
    EXPECT_EQ(container->EntryShift(), c.Shift);
  }
}

// Position and size must each be a whole, non-negative number within the signed 32-bit range.
// 2147483648 is one too large, and $FFFFFFF0 would wrap to -16 in 32 bits. A refused entry hides
// only itself; the container still opens.
TEST(TZelUnpack, RefusesEntriesThatTheIndexDoesNotPlace) {
  struct {
    const char16_t* Key;
    const char16_t* Value;  // null: the key is left out
  } const cases[] = {
      {u"_ps", nullptr},      {u"_sz", nullptr},        {u"_ps", u"-1"},         {u"_ps", u"-2"},
      {u"_sz", u"-7"},        {u"_ps", u"abc"},         {u"_sz", u"2147483648"}, {u"_ps", u"$FFFFFFF0"},
      {u"_sz", u"12 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.Key) + " " + (c.Value ? Narrow(c.Value) : "missing"));
    const WideString file = WriteShow(Program, ShowEntries(pmStored), {}, [&](TZelPackWriter& writer) {
      TIniSection* section = EntrySection(writer, u"Project.zel");
      if (c.Value) section->WriteString(c.Key, c.Value);
      else Free(section->FindIdent(c.Key));
    });
    TOwned<TZelUnpack> container(New<TZelUnpack>(file));
    ASSERT_TRUE(container->IsOpen());
    int64_t position = 0, size = 0;
    uint8_t mode = 0;
    EXPECT_FALSE(container->FindEntry(u"Project.zel", position, mode, size));
    EXPECT_TRUE(container->FindEntry(u"empty.txt", position, mode, size));  // the others stay
  }
}

// 2147483647 is the largest value the index accepts, so FindEntry still succeeds and the error
// comes only when the stream is opened against the actual file size.
TEST(TZelUnpack, EntryBeyondTheFileRaisesWhenOpened) {
  for (const char16_t* key : {u"_ps", u"_sz"}) {
    const WideString file = WriteShow(Program, ShowEntries(pmStored), {}, [&](TZelPackWriter& writer) {
      EntrySection(writer, u"Project.zel")->WriteString(key, u"2147483647");
    });
    TOwned<TZelUnpack> container(New<TZelUnpack>(file));
    int64_t position = 0, size = 0;
    uint8_t mode = 0;
    ASSERT_TRUE(container->FindEntry(u"Project.zel", position, mode, size));
    try {
      TOwned<TStream> entry(OpenEntryStream(container->OpenFile(), mode, true, container->Key(), size, position));
      ADD_FAILURE() << "no exception";
    } catch (const EStreamError& e) {
      EXPECT_EQ(e.Message, "Insufficient Source Size");
    }
  }
}

TEST(TZelUnpack, RefusesFilesThatHoldNoUsableContainer) {
  const AnsiString project = "[main]\r\n";
  // A well-formed structure block at the start of the file.
  TOwned<TStringStream> text(New<TStringStream>(project));
  TOwned<TMemoryStream> deflated(New<TMemoryStream>());
  DeflateRaw(*text, *deflated);
  deflated->SetPosition(0);
  const AnsiString block = ReadStreamBytes(*deflated);
  const int64_t blockEnd = static_cast<int64_t>(block.size());
  // Where the trailer points decides most cases: 0 covers the whole block and opens, blockEnd
  // leaves zero bytes for it, blockEnd + 5 lies past it and -1 before the file. In the last case
  // End is 1 + 8 + 4 = 13, so the shift 13 - (INT64_MIN + 21) = 2^63 - 8 still fits, but adding
  // the position 8 gives 2^63, one above the 64-bit maximum. These refusals carry no error text,
  // unlike that of a file that is not there.
  struct {
    const char* What;
    AnsiString Bytes;
    const char16_t* Error;
  } const cases[] = {
      {"no magic", "just a program", u""},
      {"a structure block", block + Int64Bytes(0) + ".dne", nullptr},
      {"an empty structure block", block + Int64Bytes(blockEnd) + ".dne", u""},
      {"a structure block after the trailer", block + Int64Bytes(blockEnd + 5) + ".dne", u""},
      {"a structure block before the file", block + Int64Bytes(-1) + ".dne", u""},
      {"a structure position beyond 64 bits", "-" + Int64Bytes(8) + ".dne" + Int64Bytes(INT64_MIN + 21), u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const WideString file = TempFileName();
    WriteFileBytes(file, c.Bytes);
    ExpectOpen(file, c.Error == nullptr, c.Error ? c.Error : u"");
  }
  ExpectOpen(TempFileName(), false, u"Slideshow File not Found");
}

// Unlike a bad trailer, a structure block that does not inflate makes the constructor raise.
// ProbeShowFile has to absorb that and answer false with an empty version.
TEST(TZelUnpack, DamagedStructureBlockRaisesOutOfCreate) {
  const WideString file = TempFileName();
  WriteFileBytes(file, "\xFF\xFF\xFF\xFF not deflate data" + Int64Bytes(0) + ".dne");
  EXPECT_THROW(TOwned<TZelUnpack>(New<TZelUnpack>(file)), EZDecompressionError);
  WideString version = u"x";
  EXPECT_FALSE(ProbeShowFile(file, version));
  EXPECT_TRUE(version.empty());
}

TEST(TZelUnpack, ProbeGivesTheVersionText) {
  TZelPackOptions options;
  options.Version = u"7.0.2";
  WideString version;
  EXPECT_TRUE(ProbeShowFile(WriteShow(Program, ShowEntries(pmStored), options), version));
  EXPECT_EQ(Narrow(version), "7.0.2");
  EXPECT_TRUE(ProbeShowFile(WriteShow(Program, ShowEntries(pmStored)), version));
  EXPECT_EQ(Narrow(version), "");
}

TEST(TZelUnpack, ClosedContainerFindsAndOpensNothing) {
  TOwned<TZelUnpack> container(New<TZelUnpack>(WriteShow(Program, ShowEntries(pmStored))));
  ASSERT_TRUE(container->IsOpen());
  container->Close();
  EXPECT_FALSE(container->IsOpen());
  EXPECT_EQ(container->Struc(), nullptr);
  int64_t position = 0, size = 0;
  uint8_t mode = 0;
  EXPECT_FALSE(container->FindEntry(u"Project.zel", position, mode, size));
  EXPECT_EQ(container->OpenFile(), nullptr);
  EXPECT_EQ(container->OpenBlockStream(pmStored, 1, 0), nullptr);
}

// With the ownership flag set, the source must be freed even when opening raises; without it, the
// source stays with the caller, who frees it below. Asking for 11 bytes of a 10-byte stream forces
// the failure.
TEST(OpenEntryStream, OwnsItsSourceAlsoWhenItFails) {
  struct TWatchedStream : TMemoryStream {
    bool* Disposed = nullptr;
    void Dispose() override {
      *Disposed = true;
      TMemoryStream::Dispose();
    }
  };
  EXPECT_EQ(OpenEntryStream(nullptr, pmStored, true, ContainerKey(), 1, 0), nullptr);
  for (bool owns : {false, true}) {
    bool disposed = false;
    TWatchedStream* source = New<TWatchedStream>();
    source->Disposed = &disposed;
    source->WriteAnsiString("0123456789");
    EXPECT_THROW(OpenEntryStream(source, pmDeflated, owns, ContainerKey(), 11, 0), EStreamError);
    EXPECT_EQ(disposed, owns);
    if (!owns) Free(source);
  }
}

// Each entry stream gets its own file stream from OpenFile, so the alternating reads must not move
// each other's position. The 7-byte buffer does not divide the 32-digit key, so pieces start at
// varying places in it.
TEST(TZelUnpack, EntryStreamsReadIndependently) {
  const std::vector<TShowEntry> entries = ShowEntries(pmEnciphered);
  TOwned<TZelUnpack> container(New<TZelUnpack>(WriteShow(Program, entries)));
  auto open = [&](const WideString& name) {
    int64_t position = 0, size = 0;
    uint8_t mode = 0;
    EXPECT_TRUE(container->FindEntry(name, position, mode, size));
    return TOwned<TStream>(OpenEntryStream(container->OpenFile(), mode, true, container->Key(), size, position));
  };
  TOwned<TStream> first = open(entries[0].Name), second = open(entries[1].Name);
  AnsiString a, b;
  uint8_t buffer[7];
  // Runs until both streams are exhausted; the shorter one has to go on returning 0 while the
  // longer one is read.
  for (int32_t n = 1, m = 1; n > 0 || m > 0;) {
    n = first->Read(buffer, 0, sizeof buffer);
    a.append(reinterpret_cast<char*>(buffer), n);
    m = second->Read(buffer, 0, sizeof buffer);
    b.append(reinterpret_cast<char*>(buffer), m);
  }
  EXPECT_EQ(a, entries[0].Bytes);
  EXPECT_EQ(b, entries[1].Bytes);
}

// One container serves both threads, which open their own entry streams in three packing modes.
// Mismatches go into an atomic counter that is judged only after the join, when no thread can
// still add to it.
TEST(TZelUnpack, TwoThreadsReadEveryEntryAtOnce) {
  std::vector<TShowEntry> entries = ShowEntries(pmDeflated);
  entries.push_back({u"stored.bin", PatternText(70000, 5), pmStored});
  entries.push_back({u"enciphered.bin", PatternText(70000, 6), pmEnciphered});
  TOwned<TZelUnpack> container(New<TZelUnpack>(WriteShow(Program, entries)));
  ASSERT_TRUE(container->IsOpen());
  std::atomic<int32_t> wrong{0};
  auto readAll = [&] {
    for (int round = 0; round < 5; ++round)
      for (const TShowEntry& entry : entries)
        if (EntryBytes(*container, entry.Name) != entry.Bytes) ++wrong;
  };
  std::thread other(readAll);
  readAll();
  other.join();
  EXPECT_EQ(wrong, 0);
}

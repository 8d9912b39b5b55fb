/*
 * Checks the way from a file on disk to an open show: the parsers of FileMap and RotationState
 * lines, the mapped source that applies them, the choice of the container file, and the two
 * openers, which return a locator or null. The opening tests write temporary files, open them and
 * compare the bytes, names or error texts that come back. Project supplies a small project that
 * can be timed, and Contents reads a stream and frees it. Some tests change globals such as the
 * replacement pair, LoadCallBack, StartupFilter or the command words, and have to restore them
 * because later tests share the process.
 */
#include "kxZelLoader2.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "kxShowFixtures.h"
#include "kxShowSettings.h"
#include "kxTestSupport.h"
#include "kxZelSource2.h"
#include "qpFileUtils.h"
#include "qpCommandLine.h"
#include "qpLoadCallBack.h"

namespace {

// A timed project with its FileMap and RotationState lines.
AnsiString Project(const std::string& extraMain = "", const std::string& fileMap = "",
                   const std::string& rotations = "") {
  // The text begins with a UTF-8 byte order mark. Two slides with positions 1000 and 2000 give a
  // total duration of 2000. Each argument must end its own lines with CR LF, because the next
  // section header follows directly.
  return "\xEF\xBB\xBF[main]\r\nZelVersion=5.6\r\nopt_slidescount=2\r\nopt_synchpos1=1000\r\nopt_synchpos2=2000\r\n" +
         extraMain + "[FileMap]\r\n" + fileMap + "[RotationState]\r\n" + rotations;
}

// Takes ownership of the stream. A null stream gives "(none)", which keeps a missing file apart
// from an empty one.
AnsiString Contents(TStream* stream) {
  if (!stream) return "(none)";
  TOwned<TStream> owned(stream);
  return ReadStreamBytes(*owned);
}

std::atomic<int32_t> LoadCalls{0};
bool CountLoadCalls(TCommonObject*) {
  ++LoadCalls;
  return true;
}

// The file's bytes through a mapped source.
struct TMappedFixture {
  TRef<TMappedFileSource> Source = MakeRef<TMappedFileSource>();
  AnsiString Open(const WideString& name) { return Contents(Source->OpenStream(name)); }
};

}  // namespace

// The line is split at an "=" outside quotes, so the one in "C:\a=b.jpg" stays in the name. Blanks
// around each side go, then one enclosing pair of quotes: ""a"" becomes "a" with its inner quotes,
// and a lone opening quote stays in the target. A quote that is never closed covers the rest of
// the line, its "=" included.
TEST(ParseFileMapLine, QuotesEqualsAndEmptySides) {
  struct {
    const char16_t* Line;
    bool Valid;
    const char* Name;
    const char* Target;
  } cases[] = {
      {u";\"C:\\a=b.jpg\"=\"D:\\c.jpg\"", true, "C:\\a=b.jpg", "D:\\c.jpg"},
      {u";  \"sea.jpg\"  =  \"hill.jpg\"  ", true, "sea.jpg", "hill.jpg"},
      {u";sea.jpg=hill.jpg", true, "sea.jpg", "hill.jpg"},
      {u"sea.jpg=hill.jpg", true, "sea.jpg", "hill.jpg"},  // no semicolon: a key line
      {u";\"sea.jpg\"=\"hill.jpg", true, "sea.jpg", "\"hill.jpg"},  // one pair of quotes only
      {u";\"\"a\"\"=b", true, "\"a\"", "b"},
      {u";sea.jpg", false, "", ""},                  // no "="
      {u";sea.jpg=", false, "", ""},                 // "=" last
      {u";sea.jpg= ", false, "", ""},                // an empty target
      {u";=hill.jpg", false, "", ""},                // an empty name
      {u";\"\"=\"hill.jpg\"", false, "", ""},        // empty inside its quotes
      {u";\"sea=hill.jpg", false, "", ""},           // the only "=" is quoted
      {u"", false, "", ""},
      {u";", false, "", ""},
  };
  for (const auto& c : cases) {
    // The question marks show up in the comparison if a valid line leaves an output unset. After a
    // refused line the outputs are not looked at.
    WideString name = u"?", target = u"?";
    EXPECT_EQ(ParseFileMapLine(c.Line, name, target), c.Valid) << Narrow(c.Line);
    if (c.Valid) {
      EXPECT_EQ(Narrow(name), c.Name);
      EXPECT_EQ(Narrow(target), c.Target);
    }
  }
}

// Stricter than the FileMap parser: semicolon, quotes and "=" must follow one another without
// blanks, and only blanks after the code are let through. The name reaches to the quote that meets
// the "=", so ;"a"b"=8 gives A"B. Names come back in upper case, and the codes accepted are 1, 3,
// 6 and 8.
TEST(ParseRotationLine, QuotedNameAndOrientationCode) {
  struct {
    const char16_t* Line;
    bool Valid;
    const char* Name;
    uint8_t Code;
  } cases[] = {
      {u";\"C:\\Pictures\\Sea.jpg\"=6", true, "C:\\PICTURES\\SEA.JPG", 6},
      {u";\"a\"=1", true, "A", 1},
      {u";\"a\"=3", true, "A", 3},
      {u";\"a\"=8  ", true, "A", 8},
      {u";\"a\"b\"=8", true, "A\"B", 8},
      {u";\"a\"=2", false, "", 0},   // no EXIF turn of ours
      {u";\"a\"=0", false, "", 0},
      {u";\"a\"=x", false, "", 0},
      {u";\"a\"=", false, "", 0},
      {u";\"a\"=+6", false, "", 0},  // decimal digits only
      {u";\"\"=6", false, "", 0},    // an empty name
      {u";\"a\" = 6", false, "", 0}, // the quote must meet the "="
      {u"; \"a\"=6", false, "", 0},
      {u"\"a\"=6", false, "", 0},
      {u";a=6", false, "", 0},
      {u";\"a=6", false, "", 0},
  };
  for (const auto& c : cases) {
    WideString name = u"?";
    // 99 is no valid code, so a code that was never written is noticed.
    uint8_t code = 99;
    EXPECT_EQ(ParseRotationLine(c.Line, name, code), c.Valid) << Narrow(c.Line);
    if (c.Valid) {
      EXPECT_EQ(Narrow(name), c.Name);
      EXPECT_EQ(code, c.Code);
    }
  }
}

TEST(TMappedFileSource, FollowsChainsAndEndsCycles) {
  const WideString real = TempFileName(u".jpg");
  WriteFileBytes(real, "picture bytes");
  TMappedFixture f;
  // Names match without regard to case: a.jpg leads to B.JPG, which is found as b.jpg and leads on
  // to the disk file.
  f.Source->AddMapping(u"a.jpg", u"B.JPG");
  f.Source->AddMapping(u"b.jpg", real);
  f.Source->AddMapping(u"first.jpg", real);
  f.Source->AddMapping(u"FIRST.JPG", u"missing.jpg");  // a second target is never used
  // A name mapped to itself, but for its case, is the shortest cycle; opening it must end with
  // null and not loop.
  f.Source->AddMapping(u"self.jpg", u"Self.jpg");
  f.Source->AddMapping(u"ping.jpg", u"pong.jpg");
  f.Source->AddMapping(u"pong.jpg", u"ping.jpg");
  // A chain without a cycle can also end in a name that no file has, which gives null as well.
  f.Source->AddMapping(u"gone.jpg", u"nowhere.jpg");
  struct {
    const char16_t* Name;
    const char* Bytes;
  } cases[] = {
      {u"A.jpg", "picture bytes"},  {u"first.jpg", "picture bytes"}, {u"self.jpg", "(none)"},
      {u"ping.jpg", "(none)"},      {u"PONG.JPG", "(none)"},         {u"gone.jpg", "(none)"},
  };
  for (const auto& c : cases) EXPECT_EQ(f.Open(c.Name), c.Bytes) << Narrow(c.Name);
  EXPECT_EQ(f.Open(real), "picture bytes");  // unmapped: the disk file
  // After a cycle the next chain is followed in full again.
  EXPECT_EQ(f.Open(u"a.jpg"), "picture bytes");
}

TEST(TMappedFileSource, RotationTableTurnsPicturesByName) {
  TMappedFixture f;
  EXPECT_FALSE(f.Source->DecoderHookFactory());  // nothing to turn: no factory
  // The last line has no semicolon, so it is an ordinary key and turns nothing. Code 1 is a valid
  // line but means upright, so that picture gets no hook either.
  TOwned<TIniFile> settings(NewSettings({"[RotationState]", ";\"C:\\half.jpg\"=3", ";\"c:\\right.jpg\"=6",
                                         ";\"C:\\LEFT.jpg\"=8", ";\"C:\\upright.jpg\"=1", "\"C:\\key.jpg\"=6"}));
  f.Source->LoadRotationState(*settings->FindSection(u"RotationState"));
  // The loop below calls the factory, so the test must stop here if there is none.
  ASSERT_TRUE(f.Source->DecoderHookFactory());
  struct {
    const char16_t* Name;
    TDecoderHook Hook;
    bool Swapped;
  } cases[] = {
      {u"c:\\HALF.JPG", RotateImage180Hook, false}, {u"C:\\right.jpg", RotateImageRightHook, true},
      {u"C:\\left.jpg", RotateImageLeftHook, true}, {u"C:\\upright.jpg", nullptr, false},
      {u"C:\\key.jpg", nullptr, false},             {u"C:\\other.jpg", nullptr, false},
  };
  for (const auto& c : cases) {
    // New parameters for each row, because the factory changes them in place.
    TImageParams params;
    params.FileName = c.Name;
    params.Width = 640;
    params.Height = 480;
    // This call also adjusts the size, so the checks of Width and Height have to follow it. A
    // quarter turn makes 640 x 480 into 480 x 640; a half turn keeps it.
    EXPECT_EQ(f.Source->DecoderHookFactory()(params), c.Hook) << Narrow(c.Name);
    EXPECT_EQ(params.Width, c.Swapped ? 480 : 640);
    EXPECT_EQ(params.Height, c.Swapped ? 640 : 480);
  }
}

TEST(ChooseContainerFile, BundleFoldersAndTheReplacementPair) {
  const WideString folder = ExtractFilePathW(TempFileName(u".x"), true);
  const WideString bundle = folder + u"Show.app";
  const WideString data = bundle + u"\\Contents\\Resources\\slideshow.dat";
  ASSERT_TRUE(ForceDirectoriesW(ExtractFilePathW(data, false)));
  WriteFileBytes(data, "container");
  // This folder holds the same data file as the other bundle, so only the case of its extension
  // can make the difference.
  const WideString upperBundle = folder + u"Other.APP";
  ASSERT_TRUE(ForceDirectoriesW(upperBundle + u"\\Contents\\Resources"));
  WriteFileBytes(upperBundle + u"\\Contents\\Resources\\slideshow.dat", "container");
  struct {
    WideString Path, Expected;
  } cases[] = {
      {folder + u"Show.exe", folder + u"Show.exe"},
      {folder + u"Show.EXE", folder + u"Show.EXE"},
      {bundle, data},
      {upperBundle, upperBundle},  // ".APP" is no bundle
      {folder + u"Empty.app", folder + u"Empty.app"},
      {folder + u"Show", folder + u"Show"},
  };
  for (const auto& c : cases) EXPECT_EQ(Narrow(ChooseContainerFile(c.Path)), Narrow(c.Expected));
  // An executable that a show file stands for is opened as it is named.
  SetReplacementPair(bundle, folder + u"show.zel");
  // The pair is compared without regard to case, and the path comes back as the caller spelled it.
  EXPECT_EQ(Narrow(ChooseContainerFile(folder + u"SHOW.app")), Narrow(folder + u"SHOW.app"));
  // With an empty show file the pair stands for nothing, and the bundle leads to its data file
  // again.
  SetReplacementPair(bundle, u"");
  EXPECT_EQ(Narrow(ChooseContainerFile(bundle)), Narrow(data));
  SetReplacementPair(u"", u"");
}

TEST(OpenShowExecutable, OpensTheContainersProjectAndItsFileMap) {
  const WideString exe = WriteShow(
      "MZ program", {{u"Project.zel", Project("", ";\"C:\\sea.jpg\"=\"packed.jpg\"\r\n"), pmDeflated},
                     {u"packed.jpg", "packed bytes", pmEnciphered}});
  // Success must clear the text, so it starts out filled.
  WideString error = u"?";
  TOwned<TZelShowLocator> locator(OpenShowExecutable(exe, error));
  ASSERT_TRUE(locator) << Narrow(error);
  EXPECT_TRUE(error.empty());
  EXPECT_EQ(Narrow(locator->Version()), "5.6");
  EXPECT_EQ(Narrow(locator->EntryName()), "Project.zel");
  EXPECT_EQ(Narrow(locator->Accessor()->BaseFolder()), Narrow(ExtractFilePathW(exe, true)));
  EXPECT_EQ(locator->GetSource()->SlideCount(), 2);
  // Repeated calls hand out the same object, not a newly parsed source each time.
  EXPECT_EQ(locator->GetSource(), locator->GetSource());
  // A mapped name is looked up among the entries.
  EXPECT_EQ(Contents(locator->Accessor()->OpenStream(u"c:\\SEA.jpg")), "packed bytes");
  // This name has neither a mapping nor an entry.
  EXPECT_EQ(Contents(locator->Accessor()->OpenStream(u"missing.jpg")), "(none)");
}

TEST(OpenShowExecutable, RefusalsAndTheirTexts) {
  TZelPackOptions moved;
  moved.StrucPos = u"12";
  const WideString damaged = WriteShow("MZ", {{u"Project.zel", Project(), pmStored}}, moved);
  // Only a name: the case of the missing file relies on nothing being written under it.
  const WideString noFile = TempFileName();
  const WideString noContainer = TempFileName();
  WriteFileBytes(noContainer, "MZ just a program");
  // The untimed show has two slides but a position for the first only. A file without a container
  // is refused with an empty text, so callers must go by the null result and not by the text.
  struct {
    const char* What;
    WideString File;
    const char* Error;
  } cases[] = {
      {"no project settings", WriteShow("MZ", {{u"other.txt", "x", pmStored}}), "Executable SlideShow Open Error"},
      {"a show without slides",
       WriteShow("MZ", {{u"Project.zel", "[main]\r\nopt_slidescount=0\r\n", pmStored}}), "Executable SlideShow Open Error"},
      {"a show that cannot be timed",
       WriteShow("MZ", {{u"Project.zel", "[main]\r\nopt_slidescount=2\r\nopt_synchpos1=5\r\n", pmStored}}),
       "Executable SlideShow Open Error"},
      {"a moved container", damaged, "Slide-show File Modified"},
      {"no such file", noFile, "Slideshow File not Found"},
      {"no container", noContainer, ""},
  };
  for (const auto& c : cases) {
    WideString error = u"?";
    EXPECT_EQ(OpenShowExecutable(c.File, error), nullptr) << c.What;
    EXPECT_EQ(Narrow(error), c.Error) << c.What;
  }
}

TEST(OpenShowExecutable, RefusesAStructureBlockThatInflatesBeyondReason) {
  // Small files asking for a huge structure text: 65 MB of comment text
  // deflates to some 64 KB; 2 million empty lines (2 MB, some 2 KB deflated)
  // would become 2 million items of the parsed text.
  struct {
    const char* What;
    AnsiString Text;
  } cases[] = {
      {"65 MB of text", AnsiString(65u << 20, ';')},
      {"more than 2^21 line breaks", AnsiString((1u << 21) + 1, '\n')},
      {"as many pairs of CR LF", AnsiString((1u << 21) + 2, '\r')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const WideString file = TempFileName();
    {
      // The surrounding block closes the file before the reader opens it.
      TOwned<TFileStream> out(New<TFileStream>(file, faGenericWrite, fsShareRead, fcCreateAlways));
      out->WriteAnsiString("MZ");
      TOwned<TStringStream> text(New<TStringStream>(c.Text));
      DeflateRaw(*text, *out);
      // A container built by hand: two bytes of program, the deflated structure, its position as
      // eight bytes and the magic at the very end. The structure starts at 2, right behind "MZ".
      const int64_t structurePosition = 2;
      out->WriteBytes(TConstByteSpan(reinterpret_cast<const uint8_t*>(&structurePosition), 8), 8);
      out->WriteAnsiString(ContainerMagic);
    }
    // The constructor throws, while the two functions below must keep the exception inside and
    // answer with false or with null and a text.
    EXPECT_THROW(New<TZelUnpack>(file), EStreamWriteError);
    WideString version;
    EXPECT_FALSE(ProbeShowFile(file, version));
    WideString error;
    EXPECT_EQ(OpenShowExecutable(file, error), nullptr);
    EXPECT_EQ(Narrow(error), "Slide-show File Damaged");
  }
}

// The project settings are held to the caps of a settings text: deflated ones
// as they inflate, stored ones by the parse's bound on lines; other entries
// are not.
TEST(OpenShowExecutable, RefusesProjectSettingsBeyondTheCapsOfASettingsText) {
  const AnsiString lines(MaxSettingsTextLines, '\n');  // with the project's own lines, beyond the bound
  // Each CR LF is one line break of two bytes, so this text is twice MaxSettingsTextLines long.
  const AnsiString pairs = [] {
    AnsiString t;
    for (int32_t i = 0; i < MaxSettingsTextLines; ++i) t += "\r\n";
    return t;
  }();
  struct {
    const char* What;
    AnsiString Text;
    uint8_t Mode;
    bool Opens;
  } cases[] = {
      {"deflated lines beyond the bound", Project() + pairs, pmDeflated, false},
      {"deflated text beyond 64 MB", Project() + ";" + AnsiString(64u << 20, 'x') + "\r\n", pmDeflated, false},
      {"stored lines beyond the bound", Project() + lines, pmStored, false},
      {"enciphered lines beyond the bound", Project() + lines, pmEnciphered, false},
      {"deflated lines within the bound", Project() + AnsiString(MaxSettingsTextLines / 2, '\n'), pmDeflated, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const WideString exe =
        WriteShow("MZ", {{u"Project.zel", c.Text, c.Mode}, {u"lines.bin", pairs + pairs, pmDeflated}});
    WideString error;
    TOwned<TZelShowLocator> locator(OpenShowExecutable(exe, error));
    EXPECT_EQ(static_cast<bool>(locator), c.Opens) << Narrow(error);
    if (!locator) {
      EXPECT_EQ(Narrow(error), "Executable SlideShow Open Error");
      // A refused show has no accessor to ask for the other entry.
      continue;
    }
    // An entry that is no settings text inflates whole.
    TOwned<TStream> other(locator->Accessor()->Source()->OpenStream(u"lines.bin"));
    ASSERT_TRUE(other);
    // Two copies of a text of MaxSettingsTextLines pairs, two bytes each, make four times that
    // number.
    EXPECT_EQ(other->GetSize(), static_cast<int64_t>(4) * MaxSettingsTextLines);
  }
}

TEST(OpenShowExecutable, OpensAContainerOfManyEntries) {
  // 5,000 entries: a structure text beyond a real show's, within its caps.
  std::vector<TShowEntry> entries{{u"Project.zel", Project(), pmStored}};
  for (int32_t i = 0; i < 5000; ++i) {
    const std::string name = "picture" + std::to_string(i) + ".jpg";
    entries.push_back({WideString(name.begin(), name.end()), "x", pmStored});
  }
  const WideString exe = WriteShow("MZ", entries);
  WideString error;
  TOwned<TZelShowLocator> locator(OpenShowExecutable(exe, error));
  ASSERT_TRUE(locator) << Narrow(error);
  // The last of the entries, so the structure must have been read to its end.
  EXPECT_EQ(Contents(locator->Accessor()->Source()->OpenStream(u"picture4999.jpg")), "x");
}

TEST(TPackedFileSource, EntriesArriveInPiecesOfAtMost256BytesWithALoadCallEach) {
  // 10000 is no multiple of 256, so the last piece is a short one.
  const AnsiString bytes = PatternText(10000, 7);
  const WideString exe =
      WriteShow("MZ", {{u"Project.zel", Project(), pmStored}, {u"stored.bin", bytes, pmStored},
                       {u"deflated.bin", bytes, pmDeflated}, {u"enciphered.bin", bytes, pmEnciphered}});
  WideString error;
  TOwned<TZelShowLocator> locator(OpenShowExecutable(exe, error));
  ASSERT_TRUE(locator);
  TFileSource* source = locator->Accessor()->Source();
  // The previous callback is kept and put back after the loop, or later tests would go on
  // counting.
  const TLoadCallBack saved = LoadCallBack.exchange(CountLoadCalls);
  for (const char16_t* name : {u"stored.bin", u"deflated.bin", u"enciphered.bin"}) {
    SCOPED_TRACE(Narrow(name));
    TOwned<TStream> entry(source->OpenStream(name));
    ASSERT_TRUE(entry);
    // Set to zero after the stream is opened, so that only the calls made while reading count.
    LoadCalls = 0;
    AnsiString read;
    std::vector<uint8_t> buffer(100000);
    // A read may return less than was asked for; the loop goes on until one returns nothing.
    for (int32_t n; (n = entry->Read(buffer, 0, static_cast<int32_t>(buffer.size()))) > 0;)
      read.append(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(n));
    EXPECT_EQ(read, bytes);
    // One call for every piece of 256 bytes (the last one shorter), though
    // every read asked for all of it.
    EXPECT_EQ(LoadCalls.load(), (10000 + 255) / 256);
  }
  LoadCallBack = saved;
  // The entry streams keep their source: an entry outlives the show.
  TOwned<TStream> late(source->OpenStream(u"stored.bin"));
  // The locator goes while the stream is still unread. From here on the plain source pointer must
  // not be used, as it does not keep the source alive.
  locator.Reset();
  EXPECT_EQ(Contents(late.Release()), bytes);
}

TEST(OpenShowFile, BaseFolderComesFromTheExecutableItStandsFor) {
  // A show file has no container beside which to look, so its base folder is that of the
  // executable named in opt_exefn. An empty name and a missing one both give an empty folder.
  struct {
    const char* What;
    std::string Exe;
    std::string Folder;
  } cases[] = {
      {"named executable", "opt_exefn=D:\\Out\\show.exe\r\n", "D:\\Out\\"},
      {"empty name", "opt_exefn=\r\n", ""},
      {"no name", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const WideString file = TempFileName(u".zel");
    WriteFileBytes(file, Project(c.Exe));
    TOwned<TZelShowLocator> locator(OpenShowFile(file));
    ASSERT_TRUE(locator);
    EXPECT_EQ(Narrow(locator->Accessor()->BaseFolder()), c.Folder);
    EXPECT_EQ(Narrow(locator->EntryName()), Narrow(file));
    // The total is the position of the last slide.
    EXPECT_EQ(locator->GetSource()->TotalDuration(), 2000);
  }
}

// A show file that brings the key of an open with it still gets a key of its
// own for every open, so that each open draws its own transitions.
TEST(OpenShowFile, EveryOpenHasAKeyOfItsOwn) {
  const WideString file = TempFileName(u".zel");
  // The saved key stands there twice in different case, so an open that replaced just one of the
  // lines could still return the old value.
  WriteFileBytes(file, Project("ShowOpenKey={saved key}\r\nshowopenkey={saved key}\r\n"));
  TOwned<TZelShowLocator> first(OpenShowFile(file));
  TOwned<TZelShowLocator> second(OpenShowFile(file));
  ASSERT_TRUE(first && second);
  const WideString key = first->GetSource()->Main()->ReadString(SOpenKey, u"");
  EXPECT_FALSE(key.empty());
  EXPECT_NE(Narrow(key), "{saved key}");
  EXPECT_NE(Narrow(second->GetSource()->Main()->ReadString(SOpenKey, u"")), Narrow(key));
}

TEST(OpenShowFile, RefusesWhatCannotBeOpenedParsedOrTimed) {
  const WideString untimed = TempFileName(u".zel");
  WriteFileBytes(untimed, "[main]\r\nopt_slidescount=3\r\n");
  const WideString undecodable = TempFileName(u".zel");
  WriteFileBytes(undecodable, "\xFF\xFE\x00");  // a UTF-16 mark and half a character
  // Nothing was written under this name. OpenShowFile has no error text to fill; null is all a
  // caller learns.
  EXPECT_EQ(OpenShowFile(TempFileName(u".zel")), nullptr);
  EXPECT_EQ(OpenShowFile(untimed), nullptr);
  EXPECT_EQ(OpenShowFile(undecodable), nullptr);
}

TEST(OpenShowExecutable, ReplacedExecutableOpensItsShowFile) {
  const WideString show = TempFileName(u".zel");
  WriteFileBytes(show, Project("opt_exefn=C:\\Out\\built.exe\r\n"));
  // The pair and the path opened below differ in case and must still match. The executable itself
  // is never written, since only the show file is read.
  SetReplacementPair(u"C:\\Out\\Built.EXE", show);
  WideString error = u"?";
  TOwned<TZelShowLocator> locator(OpenShowExecutable(u"c:\\out\\built.exe", error));
  // Cleared before the assertion, which would otherwise leave the pair set for later tests when it
  // fails.
  SetReplacementPair(u"", u"");
  ASSERT_TRUE(locator);
  EXPECT_EQ(Narrow(locator->EntryName()), Narrow(show));
  EXPECT_TRUE(error.empty());
}

TEST(TZelShowLocator, FeedsAMappedDiskSourceItsFileMap) {
  const WideString picture = TempFileName(u".jpg");
  WriteFileBytes(picture, "disk picture");
  const WideString show = TempFileName(u".zel");
  // Both sections use the path from authoring time as their key: the map leads it to the picture
  // on disk, and the rotation belongs to that path and not to the picture's own.
  WriteFileBytes(show, Project("", ";\"C:\\Authoring\\sea.jpg\"=\"" + Narrow(picture) + "\"\r\n",
                               ";\"C:\\Authoring\\sea.jpg\"=8\r\n"));
  TOwned<TZelShowLocator> locator(OpenShowFile(show));
  ASSERT_TRUE(locator);
  EXPECT_EQ(Contents(locator->Accessor()->OpenStream(u"C:\\Authoring\\sea.jpg")), "disk picture");
  // RotationOf is asked of the mapped source, so this also checks that a show file gets a source
  // of that type.
  auto* source = dynamic_cast<TMappedFileSource*>(locator->Accessor()->Source());
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->RotationOf(u"c:\\authoring\\SEA.JPG"), 8);
}

TEST(CurrentShow, ReplacingFreesThePreviousShow) {
  const WideString show = TempFileName(u".zel");
  WriteFileBytes(show, Project());
  // Plain pointers, because SetCurrentShow takes over the locators; an owner here would free them
  // a second time.
  TZelShowLocator* first = OpenShowFile(show);
  TZelShowLocator* second = OpenShowFile(show);
  ASSERT_TRUE(first && second);
  SetCurrentShow(first);
  EXPECT_EQ(CurrentShow(), first);
  SetCurrentShow(second);  // first is freed (ASan tells otherwise)
  EXPECT_EQ(CurrentShow(), second);
  // Null frees the second show and leaves none current for the tests that follow.
  SetCurrentShow(nullptr);
  EXPECT_EQ(CurrentShow(), nullptr);
}

TEST(InstallStartupFilter, OnlyInTheStartupChildTheFilterSeesTheProject) {
  const WideString show = TempFileName(u".zel");
  WriteFileBytes(show, Project());
  WideString filtered;
  // The filter writes to a local variable, so it must be removed before the test returns.
  StartupFilter = [&](const WideString& fileName, TStream*&) { filtered = fileName; };
  {
    TOwned<TZelShowLocator> plain(OpenShowFile(show));
    ASSERT_TRUE(plain);
    EXPECT_TRUE(filtered.empty());
  }
  // With this word on the command line the process passes for the startup child. It is deleted by
  // the index that Add returned, before an assertion can end the test.
  const int32_t word = CommandWords->Add(u"-startup");
  TOwned<TZelShowLocator> child(OpenShowFile(show));
  CommandWords->Delete(word);
  StartupFilter = nullptr;
  ASSERT_TRUE(child);
  EXPECT_EQ(Narrow(filtered), Narrow(show));
  // The open also records the entry name in this global, which is emptied afterwards for later
  // tests.
  EXPECT_EQ(Narrow(StartupProjectEntry), Narrow(show));
  StartupProjectEntry.clear();
}

/*
 * Builds small slide-show settings in memory, turns them into the one-slide startup project and
 * compares the result with fixed text. MakeStartupProject is tried on parsed settings, while
 * FilterStartupProject is tried on streams, where it may swap the caller's pointer for a derived
 * project. The filter test depends on the global StartupProjectEntry, which has to be set before
 * the first call and is cleared at the end.
 */
#include "kxZelStartupFilter.h"

#include <gtest/gtest.h>

#include "../KxLib/kxTestStreams.h"
#include "kxShowSettings.h"
#include "kxZelLoader2.h"
#include "qpStreams.h"

namespace {

AnsiString Saved(const TIniFile& document) {
  TOwned<TMemoryStream> stream(New<TMemoryStream>());
  EXPECT_TRUE(document.SaveToStream(stream.Get()));
  stream->SetPosition(0);
  const TBytes bytes = ReadAll(*stream);
  return AnsiString(bytes.begin() + 3, bytes.end());  // after the byte-order mark
}

// The lines are picked for what the golden text below shows: some values are overwritten in place,
// the Music object and the old slide1 content disappear, and the dialog_startup body becomes the
// new slide1. With opt_customdialogscount=2, dialog_1_ survives but dialog_3_ does not.
const AnsiString Show = JoinLines({
    "[main]",
    "opt_slidescount=12",
    "opt_startupwidth=800",
    "opt_usepass=1",
    "opt_pass=secret",
    "opt_repeat=repeat",
    "opt_runapponexit=2",
    "opt_runapponexitfn=next.exe",
    "opt_customdialogscount=2",
    "custom_dialog1=About",
    "object Music:Track",
    "  file=song.mp3",
    "end",
    "opt_logo=1",
    "[slide1]",
    "picture=a.jpg",
    "[dialog_startup]",
    "object Button:Run",
    "  Action=closedialog",
    "end",
    "[FileMap]",
    ";\"a.jpg\"=\"b.jpg\"",
    "[dialog_1_]",
    "DialogPause=1",
    "[dialog_3_]",
    "DialogPause=0",
});

TEST(MakeStartupProject, DerivesTheOneSlideProject) {
  TOwned<TIniFile> show(NewSettings(Show));
  TOwned<TIniFile> project(MakeStartupProject(*show));
  ASSERT_TRUE(project);
  // Keys already present keep their place and new ones follow at the end of the section, so order
  // matters in this comparison. The count of 2 with only custom_dialog1 given yields
  // custom_dialog2=NotFound.
  const AnsiString golden = JoinLines({
      "[main]",
      "opt_slidescount=1",
      "opt_startupwidth=800",
      "opt_usepass=0",
      "opt_pass=secret",
      "opt_repeat=stop",
      "opt_runapponexit=0",
      "opt_runapponexitfn=",
      "opt_customdialogscount=2",
      "custom_dialog1=About",
      "opt_logo=0",
      "opt_fcp=0",
      "opt_scr_full=0",
      "opt_scr_fullfixedsize=0",
      "opt_scr_width=800",
      "opt_scr_height=480",
      "opt_scr_caption=Startup Window",
      "opt_hidecursor=0",
      "opt_synch_count=0",
      "opt_synchpos1=1000",
      "opt_synch_pointscount=1",
      "opt_fx_enable=0",
      "opt_fx_neweffectscount=0",
      "opt_runapponexitiflastslide=1",
      "opt_lockf1=1",
      "custom_dialog2=NotFound",
      "",
      "[slide1]",
      "object Button:Run",
      "  Action=closedialog",
      "end",
      "",
      "[FileMap]",
      ";\"a.jpg\"=\"b.jpg\"",
      "",
      "[dialog_1_]",
      "DialogPause=1",
  });
  EXPECT_EQ(Saved(*project), golden);
}

TEST(MakeStartupProject, NeedsTheStartupDialogMainAndFileMap) {
  for (const char* missing : {"dialog_startup", "main", "FileMap"}) {
    AnsiString text;
    // Builds the other two sections, each with a dummy key, so only the absent section can explain
    // the null result.
    for (const char* section : {"main", "dialog_startup", "FileMap"})
      if (std::string(section) != missing) text += JoinLines({("[" + std::string(section) + "]").c_str(), "k=1"});
    TOwned<TIniFile> show(NewSettings(text));
    EXPECT_FALSE(MakeStartupProject(*show)) << missing;
  }
}

TEST(FilterStartupProject, ReplacesOnlyTheProjectEntry) {
  StartupProjectEntry = u"Project.zel";
  TStream* picture = New<TStringStream>(Show);
  TStream* const original = picture;
  FilterStartupProject(u"project.zel", picture);  // the comparison is exact
  EXPECT_EQ(picture, original);
  TCommonObject::Free(picture);

  TStream* project = New<TStringStream>(Show);
  FilterStartupProject(u"Project.zel", project);
  ASSERT_TRUE(project);
  EXPECT_EQ(project->GetPosition(), 0);
  TOwned<TStream> derived(project);
  TOwned<TIniFile> settings(New<TIniFile>());
  ASSERT_TRUE(settings->LoadFromStream(derived.Get()));
  // The defaults 0 and true differ from the expected values, so a missing key cannot pass.
  EXPECT_EQ(settings->ReadInteger(u"main", u"opt_slidescount", 0), 1);
  EXPECT_FALSE(settings->ReadBool(u"main", u"opt_usepass", true));

  // A project without the sections, or one that does not parse, is handed
  // back as it is, read as far as the parse went.
  const AnsiString incompleteText = JoinLines({"[main]", "opt_slidescount=2", "[slide1]"});
  TStream* incomplete = New<TStringStream>(incompleteText);
  TStream* const given = incomplete;
  FilterStartupProject(u"Project.zel", incomplete);
  EXPECT_EQ(incomplete, given);
  EXPECT_EQ(incomplete->GetPosition(), static_cast<int64_t>(incompleteText.size()));
  TCommonObject::Free(incomplete);
  auto* failing = New<TTestStream>(TBytes(Show.begin(), Show.end()));
  // The read raises inside the filter, which has to swallow the exception and leave the pointer
  // alone.
  failing->RaiseOnRead = true;  // a project that does not decode
  TStream* unparsed = failing;
  FilterStartupProject(u"Project.zel", unparsed);
  EXPECT_EQ(unparsed, failing);
  TCommonObject::Free(unparsed);
  StartupProjectEntry.clear();
}

}  // namespace

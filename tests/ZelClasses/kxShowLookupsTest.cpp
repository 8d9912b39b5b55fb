#include <gtest/gtest.h>

#include "kxShowLookups.h"
#include "kxZelTestSupport.h"

namespace {

const char* const Show =
    "[main]\n"
    "opt_slidescount=3\n"
    "opt_synchpos0=999\n"
    "opt_synchpos1=4000\n"
    "opt_synchpos2=9000\n"
    "object lower: videoboss\n"
    "end\n"
    "object tracks: VideoBoss\n"
    "  object c1: videoclip\n    ClipGUID={A}\n  end\n"
    "  object c2: VideoClip\n    ClipGUID={B}\n  end\n"
    "end\n"
    "[Slide1]\n"
    "object v: video\n  ClipGUID={FIRST}\nend\n"
    "[Slide2]\n"
    "object old: video\n  ClipGUID={OLD}\nend\n"
    "[Slide2]\n"  // the later of two sections of one name is the slide
    "object k: keypoint\n  object v: video\n    ClipGUID={KEY}\n  end\nend\n"
    "object b: box\n  object k: keypoint\n  end\n  object v: MainVideo\n    ClipGUID={B}\n  end\nend\n"
    "[slide3]\n"
    "object v: video\n  ClipGUID={B}\nend\n"
    "object w: video\n  ClipGUID={THIRD}\nend\n"
    "[Slide4]\n"  // beyond opt_slidescount
    "object v: video\n  ClipGUID={LATE}\nend\n";

TEST(ShowLookups, FindClipSlideStart) {
  TOwned<TIniFile> ini = LoadSettings(Show);
  const struct {
    const char16_t* Clip;
    double Start;
  } cases[] = {
      {u"{FIRST}", 0},    // the first slide starts at 0 whatever opt_synchpos0 holds
      {u"{B}", 4000},     // inside a box, on the second slide before the third
      {u"{THIRD}", 9000},
      {u"{NONE}", -1},    // on no slide
      {u"{KEY}", -1},     // key-point blocks are not searched
      {u"{OLD}", -1},     // in the hidden one of two sections of one name
      {u"{LATE}", -1},    // beyond the slide count
      {u"", 0},           // any clip
  };
  for (const auto& c : cases) EXPECT_EQ(FindClipSlideStart(ini.Get(), c.Clip), c.Start) << (c.Clip[0] ? 'x' : '-');
  EXPECT_EQ(FindClipSlideStart(nullptr, u"{B}"), -1);
  TOwned<TIniFile> noMain = LoadSettings("[Slide1]\nobject v: video\nend\n");
  EXPECT_EQ(FindClipSlideStart(noMain.Get(), u""), -1);
}

// A count read from the show is no reason for billions of lookups.
TEST(ShowLookups, HugeSlideCountFindsItsSlidesAtOnce) {
  TOwned<TIniFile> ini = LoadSettings(
      "[main]\nopt_slidescount=2147483647\nopt_synchpos1999999999=77\n"
      "[Slide2000000000]\nobject v: video\nend\n[Slide07]\nobject v: video\nend\n");
  EXPECT_EQ(FindClipSlideStart(ini.Get(), u""), 77);
}

TEST(ShowLookups, ContainsVideo) {
  TOwned<TIniFile> ini = LoadSettings(Show);
  TIniSection* second = ini->FindSection(u"slide2");
  EXPECT_TRUE(ContainsVideo(second, u"{B}"));
  EXPECT_TRUE(ContainsVideo(second, u""));
  EXPECT_FALSE(ContainsVideo(second, u"{b}"));  // GUIDs compare exactly
  EXPECT_FALSE(ContainsVideo(ini->FindSection(u"main"), u""));  // the boss holds clips, no videos
  EXPECT_FALSE(ContainsVideo(nullptr, u""));
}

TEST(ShowLookups, NestingBeyondTheBoundIsSkipped) {
  for (int32_t depth : {MaxBlockNesting - 1, MaxBlockNesting, 5000}) {
    std::string text = "[Slide1]\n";
    for (int32_t d = 0; d < depth; d++) text += "object b: box\n";
    text += "object v: video\nend\n";
    for (int32_t d = 0; d < depth; d++) text += "end\n";
    TOwned<TIniFile> ini = LoadSettings(text);
    EXPECT_EQ(ContainsVideo(ini->FindSection(u"Slide1"), u""), depth < MaxBlockNesting) << depth;
  }
}

TEST(ShowLookups, VideoBossAndClips) {
  TOwned<TIniFile> ini = LoadSettings(Show);
  TCommonIniSection* boss = FindVideoBoss(ini->FindSection(u"main"));
  ASSERT_TRUE(boss);
  EXPECT_EQ(boss->GetName(), u"tracks");  // not the block of kind "videoboss"
  TOwned<TIniFile> lowerOnly = LoadSettings("[main]\nobject x: videoboss\nend\n");
  EXPECT_EQ(FindVideoBoss(lowerOnly->FindSection(u"main")), nullptr);

  TCommonIniSection* clip = FindVideoClip(boss, u"{B}");
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->GetName(), u"c2");  // the kind compared without regard to case
  EXPECT_EQ(FindVideoClip(boss, u"{C}"), nullptr);
  EXPECT_EQ(FindVideoClip(nullptr, u"{B}"), nullptr);
  EXPECT_EQ(TracksBlockName, u"tracks");
}

TEST(ShowLookups, IndexedNames) {
  EXPECT_EQ(FormatIndexedName(u"movies\\a:b.avi", 3), u"3:movies\\a:b.avi");
  EXPECT_EQ(FormatIndexedName(u"", -1), u"-1:");
  const struct {
    const char16_t* Text;
    const char16_t* Stripped;
  } cases[] = {{u"3:movies\\a:b.avi", u"movies\\a:b.avi"}, {u"no colon", u""}, {u":x", u"x"}, {u"7:", u""}};
  for (const auto& c : cases) EXPECT_EQ(StripIndex(c.Text), c.Stripped);
}

}  // namespace

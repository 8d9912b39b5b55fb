/*
 * Checks how the music settings of a show become play lists and per-slide sound windows. The first
 * tests build lists directly and check cycling, appending and shuffling. The later ones write
 * settings text, wrap it in a show source and construct a music source over it, whose flags, show
 * list and slide infos are then read back. Music comes in two layouts, flat numbered keys and
 * nested object blocks, and both end in the same lists and infos. Where order depends on chance, a
 * scripted random has to be installed before the draw is made.
 */
#include "kxZelMusicSource2.h"

#include <gtest/gtest.h>

#include <map>

#include "kxCaptureLog.h"
#include "kxScriptedRandom.h"
#include "kxZelMusicTestSupport.h"
#include "kxZelSlideRandom.h"
#include "qpStringUtils.h"

namespace {

// Names the items m1, m2 and so on in the order given. Add puts each one at the end of the list so
// far, so lengths 10000, 10000, 10000 start at 0, 10000 and 20000.
TOwned<TPlayList> ListOf(std::initializer_list<double> lengths, bool repeat = false) {
  TOwned<TPlayList> list(New<TPlayList>(repeat));
  int32_t n = 0;
  for (double length : lengths) list->Add(u"m" + IntToStrW(++n), length);
  return list;
}

// An index past the end wraps, and each whole pass adds the list's total to the start: index 8 of
// 3 items is item 2 after two passes, 2 * 30000 + 20000 = 80000. This holds although the list is
// built with Repeat false, so the caller has to decide whether a list may go round.
TEST(TPlayList, ItemInfoCyclesThroughTheList) {
  TOwned<TPlayList> list = ListOf({10000, 10000, 10000});
  EXPECT_EQ(list->Total(), 30000);
  struct {
    int32_t Index;
    const char16_t* Name;
    double Start;
  } cases[] = {{0, u"m1", 0}, {2, u"m3", 20000}, {3, u"m1", 30000}, {4, u"m2", 40000}, {8, u"m3", 80000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Index);
    const TMusicItemInfo item = TPlayList::ItemInfo(*list, c.Index);
    EXPECT_EQ(item.Name, c.Name);
    EXPECT_EQ(item.Start, c.Start);
    EXPECT_EQ(item.Length, 10000);
  }
  // An empty list has nothing to wrap onto and yields a nameless item, whereas a negative index
  // raises EAbort.
  TOwned<TPlayList> empty(New<TPlayList>(true));
  EXPECT_TRUE(TPlayList::ItemInfo(*empty, 5).Name.empty());
  EXPECT_THROW(TPlayList::ItemInfo(*list, -1), EAbort);
}

// Append takes the item's own times, so items may overlap or come out of order. Here a ends at
// 6000 and b already at 2000; the total stays 6000, and Add then places c there, not after b.
TEST(TPlayList, AppendKeepsTheLargestEnd) {
  TOwned<TPlayList> list(New<TPlayList>(false));
  EXPECT_EQ(list->Append({u"a", 5000, 0, 1000}), 0);
  EXPECT_EQ(list->Append({u"b", 1000, 0, 1000}), 1);
  EXPECT_EQ(list->Total(), 6000);
  EXPECT_EQ(list->Add(u"c", 500), 2);
  EXPECT_EQ(list->Item(2).Start, 6000);
  list->Clear();
  EXPECT_EQ(list->Count(), 0);
  EXPECT_EQ(list->Total(), 0);
}

// Each pass must be a complete permutation, so that no item is repeated or left out before the
// others have been heard. Pass counts of 0 and below still give one pass.
TEST(TPlayList, CopyShuffledHoldsEveryItemOncePerPass) {
  TOwned<TPlayList> source = ListOf({1000, 2000, 3000, 4000});
  for (int32_t passes : {7, 1, 0, -3}) {
    SCOPED_TRACE(passes);
    TScriptedRandom random;
    // 7331 shares no factor with 1000, so the 40 scripted values are all different and no two
    // draws tie.
    for (int32_t i = 0; i < 40; ++i) random.Script.push_back((i * 7331) % 1000);
    TShowRandomScope scope(random);
    TOwned<TPlayList> copy(New<TPlayList>(true));
    copy->CopyShuffled(*source, passes);
    const int32_t expected = std::max(passes, 1);
    ASSERT_EQ(copy->Count(), 4 * expected);
    // The random is reseeded once per pass, not once per copy.
    EXPECT_EQ(random.Reseeds, expected);
    for (int32_t pass = 0; pass < expected; ++pass) {
      std::map<WideString, int32_t> seen;
      for (int32_t i = 0; i < 4; ++i) {
        const TMusicItemInfo& item = copy->Item(pass * 4 + i);
        ++seen[item.Name];
        // ListOf gave m3 the length 3000, so the digit in the name tells whether name and length
        // were moved together.
        EXPECT_EQ(item.Length, 1000 * std::stoi(std::string(item.Name.begin() + 1, item.Name.end())));
      }
      EXPECT_EQ(seen.size(), 4u);
    }
    EXPECT_EQ(copy->Total(), 10000 * expected);
  }
}

// --- TZelMusicSource --------------------------------------------------------------

// Three slides ending at 10 s, 20 s and 30 s, transitions of 1 s.
AnsiString EffectShow(const AnsiString& mainKeys, const AnsiString& slides) {
  // The main keys have to come before the slides: the first slide header closes [main], and a key
  // after it would belong to that slide.
  return "[main]\r\nopt_slidescount=3\r\nopt_fx_enable=1\r\nopt_fx_eff3=1\r\nopt_fx_time=1000\r\n"
         "opt_synchpos1=10000\r\nopt_synchpos2=20000\r\nopt_synchpos3=30000\r\n" +
         mainKeys + slides;
}

// Slide 1 asks for 15000 ms but its slide lasts 10000, so the sound is cut. Slide 2's sound of @
// counts as no sound, while its personal list of 4000 + 6000 ms is kept because the show is not
// synchronised.
TEST(TZelMusicSource, FlatLayout) {
  const AnsiString slides =
      "[Slide1]\r\nSound=one.wav\r\nSoundLength=15000\r\n"
      "[Slide2]\r\nSound=@\r\nUsePersonal=1\r\nMusicAction=2\r\nMusicCount=2\r\nSubMusic1=s1.mp3\r\n"
      "SubMusicLength1=4000\r\nSubMusic2=s2.mp3\r\nSubMusicLength2=6000\r\n"
      "[Slide3]\r\nSound=three.wav\r\n";
  TOwned<TZelSource> show = MusicSourceOf(EffectShow("opt_usemusic=1\r\nopt_music_count=3\r\nopt_music1=a.mp3\r\n"
                                               "opt_lengthlist1=30000\r\nopt_music2=b.mp3\r\nopt_music3=c.mp3\r\n"
                                               "opt_lengthlist3=45000\r\nopt_rndmusic=1\r\n",
                                               slides));
  TOwned<TZelMusicSource> music(New<TZelMusicSource>(show.Get()));
  EXPECT_TRUE(music->UsesMusic);
  EXPECT_TRUE(music->RepeatMusic);  // "opt_repeatmusic" defaults to 1
  EXPECT_TRUE(music->ShowPlayList().Repeat);
  EXPECT_TRUE(music->RandomMusic);
  EXPECT_TRUE(music->CutSounds);
  EXPECT_FALSE(music->Synchronised);
  const TPlayList& list = music->ShowPlayList();
  ASSERT_EQ(list.Count(), 2);  // b.mp3 has no length
  // RandomMusic is only recorded here: the list itself stays in written order. With b.mp3 left
  // out, c.mp3 starts right where a.mp3 ends.
  EXPECT_EQ(list.Item(1).Name, u"c.mp3");
  EXPECT_EQ(list.Item(1).Start, 30000);
  // The duration comes from the end of the last slide, not from the 75000 ms of music.
  EXPECT_EQ(music->GetShowDuration(), 30000);
  ASSERT_EQ(music->GetSlideCount(), 3);
  const TSlideMusicInfo& one = music->GetSlideInfo(0);
  EXPECT_EQ(one.SlideNumber, 1);
  EXPECT_EQ(one.Sound, u"one.wav");
  EXPECT_EQ(one.SoundLength, 10000);  // cut to the slide
  EXPECT_EQ(one.PlayList.Get(), nullptr);
  const TSlideMusicInfo& two = music->GetSlideInfo(1);
  EXPECT_TRUE(two.Sound.empty());
  ASSERT_NE(two.PlayList.Get(), nullptr);
  EXPECT_EQ(two.PlayList->Count(), 2);
  EXPECT_EQ(two.PlayList->Total(), 10000);
  const TSlideMusicInfo& three = music->GetSlideInfo(2);
  EXPECT_EQ(three.SlideNumber, 0);  // the last slide
  EXPECT_EQ(three.Timing.Start, 20000);
  EXPECT_EQ(three.SoundLength, 10000);  // no length of its own: its window
}

// Without cutting, a given length stands even if it outlasts the slide, as 15000 does on slide 1.
// Slide 2 gives none, so it gets its window: from its start at 10000 to 30000, since slide 3 has
// no sound to end it sooner.
TEST(TZelMusicSource, FullyPlayedSoundsKeepTheirLengthAndFillTheirWindow) {
  TOwned<TZelSource> show = MusicSourceOf(
      EffectShow("opt_usemusic=1\r\nopt_fullyplaysound=1\r\nopt_syncmode=1\r\n",
           "[Slide1]\r\nSound=one.wav\r\nSoundLength=15000\r\n"
           "[Slide2]\r\nSound=two.wav\r\nUsePersonal=1\r\nMusicAction=2\r\nMusicCount=1\r\nSubMusic1=s.mp3\r\n"
           "SubMusicLength1=1000\r\n"));
  TOwned<TZelMusicSource> music(New<TZelMusicSource>(show.Get()));
  EXPECT_FALSE(music->CutSounds);
  EXPECT_EQ(music->GetSlideInfo(0).SoundLength, 15000);
  EXPECT_EQ(music->GetSlideInfo(1).SoundLength, 20000);  // to the end of the last slide
  EXPECT_EQ(music->GetSlideInfo(1).PlayList.Get(), nullptr);  // synchronised: no slide lists
}

// The show has a list entry with a length and a slide sound, yet without opt_usemusic not even the
// slide infos are made.
TEST(TZelMusicSource, WithoutMusicNothingIsRead) {
  TOwned<TZelSource> show = MusicSourceOf(EffectShow("opt_music_count=1\r\nopt_music1=a.mp3\r\nopt_lengthlist1=1000\r\n",
                                               "[Slide1]\r\nSound=one.wav\r\n"));
  TOwned<TZelMusicSource> music(New<TZelMusicSource>(show.Get()));
  EXPECT_FALSE(music->UsesMusic);
  EXPECT_EQ(music->GetSlideCount(), 0);
  EXPECT_EQ(music->ShowPlayList().Count(), 0);
}

// A list whose lengths total 0 would never move on in time, so neither the show nor the slide may
// keep one. The count also claims two billion entries where two are written, and reading must
// still end promptly.
TEST(TZelMusicSource, ListsThatCannotAdvanceAreDropped) {
  TCaptureLogScope log;
  TOwned<TZelSource> show = MusicSourceOf(
      EffectShow("opt_usemusic=1\r\nopt_music_count=2000000000\r\nopt_music1=a.mp3\r\nopt_lengthlist1=0\r\n"
           "opt_music2=b.mp3\r\nopt_lengthlist2=-5\r\n",
           "[Slide1]\r\nUsePersonal=1\r\nMusicAction=2\r\nMusicCount=1\r\nSubMusic1=s.mp3\r\nSubMusicLength1=0\r\n"));
  TOwned<TZelMusicSource> music(New<TZelMusicSource>(show.Get()));
  EXPECT_EQ(music->ShowPlayList().Count(), 0);
  EXPECT_EQ(music->GetSlideInfo(0).PlayList.Get(), nullptr);
  EXPECT_TRUE(log.Log->Has(u"lengths total 0"));
}

TEST(TZelMusicSource, MusicObjectLayout) {
  // The track asks for random order, but opt_disablemusicrandom overrides it, which makes the
  // order of the items predictable below.
  const AnsiString mainKeys =
      "opt_disablemusicrandom=1\r\n"
      "object Music: TMusic\r\nobject T: TMusicTrack\r\nIsRandom=1\r\n"
      "object A: TMusicItem\r\nFileName=a.mp3\r\nDuration=30000\r\nend\r\n"
      "object B: TMusicItem\r\nFileName=b.mp3\r\nDuration=45000\r\nend\r\nend\r\n"
      "object O: TMusicOptions\r\nIsRepeat=1\r\nend\r\nend\r\n";
  const AnsiString slides =
      "[Slide1]\r\nobject Music: TMusic\r\nobject SoundComment: TSoundComment\r\nFileName=talk.wav\r\n"
      "Duration=25000\r\nend\r\nend\r\n"
      "[Slide2]\r\nobject v: video\r\nFileName=clip.avi\r\nDuration=3000\r\nStartZELTime=500\r\nend\r\n"
      "[Slide3]\r\nUsePersonal=1\r\nMusicAction=2\r\nobject Music: TMusic\r\nobject T: TMusicTrack\r\n"
      "object C: TMusicItem\r\nFileName=c.mp3\r\nDuration=7000\r\nend\r\nend\r\nend\r\n";
  for (bool cut : {true, false}) {
    SCOPED_TRACE(cut);
    TOwned<TZelSource> show = MusicSourceOf(EffectShow(mainKeys + (cut ? "" : "opt_fullyplaysound=1\r\n"), slides));
    TOwned<TZelMusicSource> music(New<TZelMusicSource>(show.Get()));
    // No opt_usemusic is written in this layout; the music objects are enough to turn music on.
    EXPECT_TRUE(music->UsesMusic);
    EXPECT_TRUE(music->RandomDisabled);
    EXPECT_TRUE(music->RepeatMusic);
    ASSERT_EQ(music->ShowPlayList().Count(), 1);
    // The whole track becomes a single list item of 30000 + 45000 ms, whose name holds the
    // composite text that ReadComposite parses.
    EXPECT_EQ(music->ShowPlayList().Item(0).Length, 75000);
    const TReadComposite showMusic = ReadComposite(music->ShowPlayList().Item(0).Name);
    ASSERT_EQ(showMusic.Items.size(), 2u);
    EXPECT_EQ(showMusic.Items[0].FileName, "a.mp3");  // random disabled: written order
    ASSERT_EQ(music->GetSlideCount(), 3);
    // Slide 1's comment: its window is the slide alone when cut, else up to the
    // last slide (no later slide has a comment).
    EXPECT_EQ(music->GetSlideInfo(0).SoundLength, cut ? 10000 : 25000);
    const TReadComposite talk = ReadComposite(music->GetSlideInfo(0).Sound);
    ASSERT_EQ(talk.Items.size(), 1u);
    EXPECT_EQ(talk.Items[0].FileName, "talk.wav");
    // The video starts 500 ms into the slide and runs 3000, so its sound ends at 3500, well inside
    // the slide.
    EXPECT_EQ(music->GetSlideInfo(1).SoundLength, 3500);  // the video's sound
    const TSlideMusicInfo& three = music->GetSlideInfo(2);
    EXPECT_TRUE(three.Sound.empty());
    ASSERT_NE(three.PlayList.Get(), nullptr);
    EXPECT_EQ(three.PlayList->Count(), 1);
    EXPECT_EQ(three.PlayList->Total(), 7000);
    EXPECT_FALSE(three.PlayList->Repeat);  // its own block has no options
  }
}

TEST(TZelMusicSource, SlideInfosFollowTheSlideOrder) {
  // The project's order is drawn once, here, and every reader of the show shares it.
  const AnsiString keys = "opt_usemusic=1\r\nopt_random=1\r\nProjectFilePath=C:\\music-order-test.zel\r\n";
  {
    TScriptedRandom random({900, 100, 500});  // keys: Slide1 900, Slide2 100, Slide3 500
    TShowRandomScope scope(random);
    // The order must be drawn while the scripted random is in place. The show below is made after
    // that scope has ended, and finds the order already drawn for the same project path.
    TOwned<TIniFile> order(NewSettings(EffectShow(keys, "")));
    ASSERT_NE(GetSlideRandomList(order.Get()), nullptr);
  }
  TOwned<TZelSource> show =
      MusicSourceOf(EffectShow(keys,
                         "[Slide1]\r\nSound=one.wav\r\n[Slide2]\r\nSound=two.wav\r\n[Slide3]\r\nSound=three.wav\r\n"));
  TOwned<TZelMusicSource> music(New<TZelMusicSource>(show.Get()));
  ASSERT_EQ(music->GetSlideCount(), 3);
  // Lower keys come first: 100, 500, 900 gives slides 2, 3, 1.
  EXPECT_EQ(music->GetSlideInfo(0).Sound, u"two.wav");
  EXPECT_EQ(music->GetSlideInfo(1).Sound, u"three.wav");
  EXPECT_EQ(music->GetSlideInfo(2).Sound, u"one.wav");
}

// Slides 2 and 3 are counted but have no section. They still get an info each, so indexes keep
// matching the slides, and the gap is logged instead of stopping the load.
TEST(TZelMusicSource, AMissingSlideSectionHasNoMusic) {
  TCaptureLogScope log;
  TOwned<TZelSource> show = MusicSourceOf(EffectShow("opt_usemusic=1\r\n", "[Slide1]\r\nSound=one.wav\r\n"));
  TOwned<TZelMusicSource> music(New<TZelMusicSource>(show.Get()));
  ASSERT_EQ(music->GetSlideCount(), 3);
  EXPECT_EQ(music->GetSlideInfo(0).SoundLength, 10000);  // its window: the slide
  EXPECT_TRUE(music->GetSlideInfo(1).Sound.empty());
  EXPECT_TRUE(log.Log->Has(u"Slide not Found"));
}

}  // namespace

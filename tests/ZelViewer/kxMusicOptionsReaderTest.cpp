/*
 * Checks how settings text with nested music blocks becomes one composed sound: items follow one
 * another within a track, tracks lie over each other, and pauses, crosses, fades and volumes turn
 * into start times and volume envelopes. A test builds a document in memory, runs ReadMusic on its
 * block and reads the result back through MusicName or SoundText. Fixed cases pin single rules,
 * and a separate model is then compared with the reader over random blocks. The last part covers
 * CollectVideoSounds, which gathers the sounds of one slide's videos. One reader may serve several
 * reads: random keys last across them, options do not.
 */
#include "kxMusicOptionsReader.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "kxCaptureLog.h"
#include "kxIniFile.h"
#include "kxScriptedRandom.h"
#include "kxZelMusicTestSupport.h"

namespace {

// A "Music" block in section "main" from the lines of its body.
struct TMusicDoc {
  // Music points into Doc, so it is valid only while this object lives. Doc must stay declared
  // first, because members are initialised in that order and Music is looked up in it.
  TOwned<TIniFile> Doc;
  const TIniObject* Music = nullptr;
  explicit TMusicDoc(const AnsiString& body)
      : Doc(NewSettings("[main]\r\nobject Music: TMusic\r\n" + body + "end\r\n")),
        Music(FindChildBlock(Doc->FindSection(u"main"), u"Music")) {}
};

// The name serves as block name and file name, so "a" gives a.mp3. Extra keys must end with a line
// break, or "end" would join the last of them.
AnsiString Item(const char* name, int32_t duration, const AnsiString& extra = "") {
  return AnsiString("object ") + name + ": TMusicItem\r\nFileName=" + name + ".mp3\r\nDuration=" +
         std::to_string(duration) + "\r\n" + extra + "end\r\n";
}

// The extra keys go before the items, so that they are read as keys of the track and not of an
// item.
AnsiString Track(const AnsiString& items, const char* extra = "") {
  return AnsiString("object T: TMusicTrack\r\n") + extra + items + "end\r\n";
}

TEST(TMusicOptionsReader, TracksStartTogetherAndTheLongestGivesTheLength) {
  TMusicDoc doc(Track(Item("a", 30000)) + Track(Item("b", 20000) + Item("c", 25000)));
  TOwned<TMusicOptionsReader> reader(New<TMusicOptionsReader>());
  // The second argument lists video sounds to be laid beside the sound comment. The third, when
  // true, keeps random tracks in their written order.
  reader->ReadMusic(doc.Music, {}, false);
  // The second track lasts 20000 + 25000 = 45000 and outlasts the 30000 of the first.
  EXPECT_EQ(reader->MusicLength, 45000);
  const TReadComposite music = ReadComposite(reader->MusicName);
  ASSERT_TRUE(music.Loaded);
  EXPECT_EQ(music.Duration, 45000);
  ASSERT_EQ(music.Items.size(), 3u);
  EXPECT_EQ(music.Items[0].TimeLine, 0);
  EXPECT_EQ(music.Items[1].TimeLine, 0);  // the second track starts at 0 too
  EXPECT_EQ(music.Items[2].TimeLine, 20000);
  EXPECT_EQ(reader->FileNames, (std::vector<WideString>{u"a.mp3", u"b.mp3", u"c.mp3"}));
}

TEST(TMusicOptionsReader, ACrossFadeOverlapsTheItemBefore) {
  TMusicDoc doc(Track(Item("a", 10000, "StartTime=300\r\n") + Item("b", 5000, "CrossMode=0\r\nCross=2000\r\n")));
  TOwned<TMusicOptionsReader> reader(New<TMusicOptionsReader>());
  reader->ReadMusic(doc.Music, {}, false);
  const TReadComposite music = ReadComposite(reader->MusicName);
  ASSERT_EQ(music.Items.size(), 2u);
  // StartTime is where playing begins within the file; it does not move the item on the time line.
  EXPECT_EQ(music.Items[0].BeginTime, 300);
  EXPECT_EQ(music.Items[0].Envelopes, (std::vector<TPoints>{{{8000, 1000}, {10000, 0}}}));  // A fades out under B
  // The item starts 2000 before the first one ends, 10000 - 2000, and the total shrinks by the
  // same 2000 to 13000. Envelope times count from the start of their own item, hence 0 to 2000
  // here and 8000 to 10000 above.
  EXPECT_EQ(music.Items[1].TimeLine, 8000);
  EXPECT_EQ(music.Items[1].Envelopes, (std::vector<TPoints>{{{0, 0}, {2000, 1000}}}));
  EXPECT_EQ(reader->MusicLength, 13000);
}

TEST(TMusicOptionsReader, ItemTimingAndEnvelopes) {
  struct TCase {
    const char* Name;
    AnsiString Items;
    int32_t Length;
    // Both lists have one entry for each item that is kept. The row with volume 0 thus lists only
    // its second item, at 1000, while the length still counts both.
    std::vector<int32_t> TimeLines;
    // Each point is a time in milliseconds and a level from 0 to 1000, so a volume of 50 percent
    // gives a plateau of 500.
    std::vector<std::vector<TPoints>> Envelopes;
  } cases[] = {
      {"fades and volume", Item("a", 6000, "FadeIn=500\r\nFadeOut=1000\r\nVolume=50\r\n"), 6000, {0},
       {{{{0, 0}, {500, 500}, {5000, 500}, {6000, 0}}}}},
      {"volume alone holds over the item", Item("a", 6000, "Volume=30\r\n"), 6000, {0}, {{{{0, 300}, {6000, 300}}}}},
      {"unchanged item has no envelope", Item("a", 6000), 6000, {0}, {{}}},
      {"a pause of cross mode 1 moves the item", Item("a", 1000) + Item("b", 1000, "CrossMode=1\r\nPause=700\r\n"),
       2700, {0, 1700}, {{}, {}}},
      {"a pause without cross mode 1 is ignored", Item("a", 1000) + Item("b", 1000, "Pause=700\r\n"), 2000, {0, 1000},
       {{}, {}}},
      {"the first item's cross fades it in where it stands", Item("a", 1000, "Cross=400\r\n"), 1000, {0},
       {{{{0, 0}, {400, 1000}}}}},
      {"volume 0 deletes the item, its time stays", Item("a", 1000, "Volume=0\r\n") + Item("b", 1000), 2000, {1000},
       {{}}},
      {"envelope text with the item's begin", Item("a", 2000, "StartTime=1000\r\nVolumeParams=88200:32768\r\n"), 2000,
       {0}, {{{{1000, 500}}}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TMusicDoc doc(Track(c.Items));
    TOwned<TMusicOptionsReader> reader(New<TMusicOptionsReader>());
    reader->ReadMusic(doc.Music, {}, false);
    EXPECT_EQ(reader->MusicLength, c.Length);
    const TReadComposite music = ReadComposite(reader->MusicName);
    // The loop below uses one index for the composed items and both expected lists, so a wrong
    // count has to end the test here.
    ASSERT_EQ(music.Items.size(), c.TimeLines.size());
    for (size_t i = 0; i < music.Items.size(); ++i) {
      EXPECT_EQ(music.Items[i].TimeLine, c.TimeLines[i]);
      EXPECT_EQ(music.Items[i].Envelopes, c.Envelopes[i]);
    }
  }
}

TEST(TMusicOptionsReader, RandomTracksAreShuffledByKeysUnlessDisabled) {
  const AnsiString items = Item("a", 1000) + Item("b", 1000) + Item("c", 1000);
  TMusicDoc doc(Track(items, "IsRandom=1\r\n"));
  // Each draw plus one becomes the key of the next item: a gets 6, b gets 2, c gets 4. Sorting by
  // rising key gives b, c, a.
  TScriptedRandom random({5, 1, 3});  // keys 6, 2, 4
  TShowRandomScope scope(random);
  TOwned<TMusicOptionsReader> reader(New<TMusicOptionsReader>());
  reader->ReadMusic(doc.Music, {}, true);
  EXPECT_EQ(reader->FileNames, (std::vector<WideString>{u"a.mp3", u"b.mp3", u"c.mp3"}));
  // Random tells what the block asks for, even on a read that was told not to shuffle. Such a read
  // draws no numbers at all.
  EXPECT_TRUE(reader->Random);
  EXPECT_EQ(random.Next, 0u);
  reader->ReadMusic(doc.Music, {}, false);
  EXPECT_EQ(reader->FileNames, (std::vector<WideString>{u"b.mp3", u"c.mp3", u"a.mp3"}));
  EXPECT_EQ(random.Ranges, (std::vector<int32_t>{16776960, 16776960, 16776960}));
  // A second read draws nothing: the key counter starts again on the keys drawn.
  reader->ReadMusic(doc.Music, {}, false);
  EXPECT_EQ(reader->FileNames, (std::vector<WideString>{u"b.mp3", u"c.mp3", u"a.mp3"}));
  EXPECT_EQ(random.Next, 3u);
}

TEST(TMusicOptionsReader, KeysRepeatAfter256Entries) {
  TScriptedRandom random;
  // All the values differ, so a repeated key can only come from reuse. With 300 of them the script
  // would not run out if the reader drew a number for each of the 260 keys.
  for (int32_t i = 0; i < 300; ++i) random.Script.push_back(i * 7919);
  TShowRandomScope scope(random);
  TOwned<TMusicOptionsReader> reader(New<TMusicOptionsReader>());
  std::vector<int32_t> keys;
  for (int32_t i = 0; i < 260; ++i) keys.push_back(reader->NextRandomKey());
  for (int32_t k : keys) {
    // A draw lies from 0 up to but not including 16776960, and adding one moves the keys to 1
    // through 16776960.
    EXPECT_GE(k, 1);
    EXPECT_LE(k, 16776960);
  }
  EXPECT_EQ(keys[256], keys[0]);
  EXPECT_EQ(keys[259], keys[3]);
  // Only 256 numbers are drawn for 260 keys; the last four are the first four again.
  EXPECT_EQ(random.Next, 256u);
}

TEST(TMusicOptionsReader, OptionsOfTheBlockAndNoneForAnother) {
  TMusicDoc doc(Track(Item("a", 1000)) + "object O: TMusicOptions\r\nIsRepeat=1\r\nIsMute=1\r\nMuteVolume=40\r\nend\r\n");
  TMusicDoc plain(Track(Item("a", 1000)));
  TOwned<TMusicOptionsReader> reader(New<TMusicOptionsReader>());
  reader->ReadMusic(doc.Music, {}, false);
  EXPECT_TRUE(reader->Repeat);
  EXPECT_EQ(reader->MuteVolume, 40);
  // The same reader now gets a block without options, so what the first read left behind must give
  // way to the defaults.
  reader->ReadMusic(plain.Music, {}, false);
  EXPECT_FALSE(reader->Repeat);
  EXPECT_EQ(reader->MuteVolume, 100);
}

TEST(TMusicOptionsReader, SoundCommentIsPlacedAfterItsPauseAndClippedToTheAllowedLength) {
  const AnsiString comment = "object SoundComment: TSoundComment\r\nFileName=talk.wav\r\nDuration=8000\r\n"
                             "Pause=1000\r\nStartTime=250\r\nend\r\n";
  TMusicDoc doc(comment);
  TOwned<TMusicOptionsReader> reader(New<TMusicOptionsReader>());
  // Cuts the comment from 8000 to 5000, not counting its pause. The video sound passed in keeps
  // its 7000.
  reader->AllowedSoundLength = 5000;
  reader->ReadMusic(doc.Music, {{u"clip.avi", 2000, 100, 7000, 0.5f}}, false);
  const TReadComposite sound = ReadComposite(reader->SoundText);
  ASSERT_EQ(sound.Items.size(), 2u);
  EXPECT_EQ(sound.Items[0].FileName, "talk.wav");
  EXPECT_EQ(sound.Items[0].TimeLine, 1000);
  EXPECT_EQ(sound.Items[0].Duration, 5000);
  EXPECT_EQ(sound.Items[0].BeginTime, 250);
  EXPECT_EQ(sound.Items[1].FileName, "clip.avi");
  // The volume of 0.5 becomes a level of 500 held over the whole item.
  EXPECT_EQ(sound.Items[1].Envelopes, (std::vector<TPoints>{{{0, 500}, {7000, 500}}}));
  // The video ends at 2000 + 7000, later than the comment's 1000 + 5000.
  EXPECT_EQ(reader->SoundLength, 9000);  // the video's end
  // Zero means no limit, so the comment is back at its full 8000. The sum happens to be 9000
  // again, this time without a video.
  reader->AllowedSoundLength = 0;
  reader->ReadMusic(doc.Music, {}, false);
  EXPECT_EQ(reader->SoundLength, 9000);  // 8000 + the pause
  // A file name of ERROR yields no sound, and its 8000 must not count towards the length.
  TMusicDoc error("object S: TSoundComment\r\nFileName=ERROR\r\nDuration=8000\r\nend\r\n");
  reader->ReadMusic(error.Music, {}, false);
  EXPECT_EQ(reader->SoundLength, 0);
}

TEST(TMusicOptionsReader, DeeplyNestedTracksAreCutAndLogged) {
  AnsiString body;
  // The test does not pin the limit itself; it only requires that 5000 levels are beyond it.
  for (int32_t i = 0; i < 5000; ++i) body += "object T: TMusicTrack\r\n";
  body += Item("deep", 1000);
  for (int32_t i = 0; i < 5000; ++i) body += "end\r\n";
  TMusicDoc doc(Item("top", 2000) + body);
  TCaptureLogScope log;
  TOwned<TMusicOptionsReader> reader(New<TMusicOptionsReader>());
  reader->ReadMusic(doc.Music, {}, false);
  // Everything inside the nesting is dropped, while the item outside it is kept and still gives
  // the length. Such an item needs no track around it.
  EXPECT_EQ(reader->FileNames, (std::vector<WideString>{u"top.mp3"}));
  EXPECT_EQ(reader->MusicLength, 2000);
  EXPECT_TRUE(log.Log->Has(u"nested too deep"));
}

// --- The composed music against a model ------------------------------------------

// One item of a random music block as written, and what the composed sound
// must hold of it, worked out from the rules of the format.
struct TModelItem {
  // Times are in milliseconds and Volume in percent. Cross has an effect only with CrossMode 0 and
  // Pause only with CrossMode 1, though a random item may carry both.
  int32_t Duration = 0, StartTime = 0, CrossMode = 0, Cross = 0, Pause = 0, FadeIn = 0, FadeOut = 0, Volume = 100;
};

struct TModelResult {
  std::vector<TReadItem> Items;  // the items not deleted, in order
  int32_t Length = 0;
};

// Lays out each track from 0 with a running position and takes the longest track as the length. An
// item depends on its neighbours both ways: its own cross pulls it back over the one before, and
// the cross of the one after fades it out.
TModelResult ComposeModel(const std::vector<std::vector<TModelItem>>& tracks) {
  TModelResult result;
  int64_t longest = 0;
  for (const std::vector<TModelItem>& track : tracks) {
    int64_t position = 0, length = 0;
    for (size_t i = 0; i < track.size(); ++i) {
      const TModelItem& m = track[i];
      const TModelItem* next = i + 1 < track.size() ? &track[i + 1] : nullptr;
      // Tests the length reached so far, not the index. An item that follows only items of zero
      // duration still counts as first, so its cross fades it in without moving it.
      const bool first = length == 0;
      if (m.CrossMode == 1 && m.Pause > 0) position += m.Pause, length += m.Pause;
      TReadItem item;
      item.TimeLine = static_cast<int32_t>(position);
      item.BeginTime = m.StartTime;
      item.Duration = m.Duration;
      const int32_t v = m.Volume * 10;
      if (m.FadeIn > 0 || m.FadeOut > 0 || v != 1000) {
        TPoints fade;
        if (m.FadeIn > 0) fade.insert(fade.end(), {{0, 0}, {m.FadeIn, v}});
        if (m.FadeOut > 0) fade.insert(fade.end(), {{m.Duration - m.FadeOut, v}, {m.Duration, 0}});
        // The flat line is needed only without fades, because fade points already carry the
        // volume. An item of 6000 at volume 30 gets {0, 300}, {6000, 300}.
        if (v != 1000 && fade.empty()) fade = {{0, v}, {m.Duration, v}};
        // Pushed before the cross, and kept as an envelope of its own: the comparison depends on
        // this order and on the two not being merged.
        item.Envelopes.push_back(fade);
      }
      TPoints cross;
      if (m.CrossMode == 0 && m.Cross > 0) {
        cross = {{0, 0}, {m.Cross, 1000}};
        if (!first) {
          position -= m.Cross, length -= m.Cross;
          // A cross longer than what lies before it would start the item below 0. After 500 ms of
          // music a cross of 2000 gives -1500, which becomes 0, while position and length do keep
          // the -1500.
          item.TimeLine = std::max(item.TimeLine - m.Cross, 0);
        }
      }
      if (next && next->CrossMode == 0 && next->Cross > 0)
        cross.insert(cross.end(), {{m.Duration - next->Cross, 1000}, {m.Duration, 0}});
      // The points are not clipped to the item: one of 500 before a cross of 2000 has its fade
      // begin at -1500.
      if (!cross.empty()) item.Envelopes.push_back(cross);
      position += m.Duration, length += m.Duration;
      // Left out only after position has moved on, so a silent item leaves its time as a gap. Its
      // cross still acts on the items around it.
      if (m.Volume != 0) result.Items.push_back(item);
    }
    // Starting from 0 means that a block of empty tracks has length 0.
    longest = std::max(longest, length);
  }
  result.Length = static_cast<int32_t>(longest);
  return result;
}

// Writes every key, zeros included. The running number keeps block and file names distinct within
// a block.
AnsiString ItemText(const TModelItem& m, int32_t n) {
  return "object I" + std::to_string(n) + ": TMusicItem\r\nFileName=f" + std::to_string(n) + ".mp3\r\nDuration=" +
         std::to_string(m.Duration) + "\r\nStartTime=" + std::to_string(m.StartTime) + "\r\nCrossMode=" +
         std::to_string(m.CrossMode) + "\r\nCross=" + std::to_string(m.Cross) + "\r\nPause=" +
         std::to_string(m.Pause) + "\r\nFadeIn=" + std::to_string(m.FadeIn) + "\r\nFadeOut=" +
         std::to_string(m.FadeOut) + "\r\nVolume=" + std::to_string(m.Volume) + "\r\nend\r\n";
}

TEST(TMusicOptionsReader, ComposesRandomBlocksAsTheModelDoes) {
  // The seed is fixed and the standard fixes the generator's sequence, so each run tests the same
  // blocks.
  std::mt19937 random(46);
  // Both ends are included. The remainder is used because the results of the standard
  // distributions differ between libraries.
  const auto pick = [&](int32_t lo, int32_t hi) { return lo + static_cast<int32_t>(random() % (hi - lo + 1)); };
  for (int32_t round = 0; round < 250; ++round) {
    std::vector<std::vector<TModelItem>> tracks(static_cast<size_t>(pick(1, 3)));
    AnsiString body;
    int32_t n = 0;
    for (std::vector<TModelItem>& track : tracks) {
      AnsiString items;
      // A track may come out with no items at all.
      track.resize(static_cast<size_t>(pick(0, 5)));
      for (TModelItem& m : track) {
        // Fades and crosses within the item, as an authoring tool writes them.
        m.Duration = pick(0, 4) == 0 ? 0 : pick(1, 20) * 500;
        m.StartTime = pick(0, 3) * 250;
        m.CrossMode = pick(0, 2) == 0 ? 1 : 0;
        // At most half of this item, yet it can still be longer than the item before, which is the
        // case where the model holds the start at 0.
        m.Cross = pick(0, 1) ? pick(0, m.Duration / 2) : 0;
        m.Pause = pick(0, 1) ? pick(0, 3000) : 0;
        m.FadeIn = pick(0, 1) ? pick(0, m.Duration / 4) : 0;
        m.FadeOut = pick(0, 1) ? pick(0, m.Duration / 4) : 0;
        // About one item in six is silent and so deleted; half of the others play at full volume,
        // the rest at 1 to 100.
        m.Volume = pick(0, 5) == 0 ? 0 : (pick(0, 1) ? 100 : pick(1, 100));
        items += ItemText(m, n++);
      }
      body += Track(items);
    }
    // A failure prints the whole block, which can then be tried on its own.
    SCOPED_TRACE(body);
    TMusicDoc doc(body);
    TOwned<TMusicOptionsReader> reader(New<TMusicOptionsReader>());
    reader->ReadMusic(doc.Music, {}, false);
    const TModelResult expected = ComposeModel(tracks);
    // Stops at the first block that differs, and the checks on the counts below also guard the
    // indexing in the loop.
    ASSERT_EQ(reader->MusicLength, expected.Length);
    const TReadComposite music = ReadComposite(reader->MusicName);
    ASSERT_EQ(music.Duration, expected.Length);
    ASSERT_EQ(music.Items.size(), expected.Items.size());
    for (size_t i = 0; i < music.Items.size(); ++i) {
      EXPECT_EQ(music.Items[i].TimeLine, expected.Items[i].TimeLine) << i;
      EXPECT_EQ(music.Items[i].BeginTime, expected.Items[i].BeginTime) << i;
      EXPECT_EQ(music.Items[i].Duration, expected.Items[i].Duration) << i;
      EXPECT_EQ(music.Items[i].Envelopes, expected.Items[i].Envelopes) << i;
    }
    // Compared with all the items written, not with those kept: the file of a silent item is still
    // listed.
    ASSERT_EQ(static_cast<int32_t>(reader->FileNames.size()), n);
  }
}

// --- CollectVideoSounds -----------------------------------------------------------

std::string Describe(const TExtraMusicItems& items) {
  // Writes an item as name@start+begin/duration, so "own.avi@1000+250/6700;" starts 1000 into the
  // slide, plays from 250 in the file and lasts 6700. Copying the name character by character
  // suits the plain ASCII names used here.
  std::string text;
  for (const TExtraMusicItem& i : items)
    text += std::string(i.FileName.begin(), i.FileName.end()) + "@" + std::to_string(i.TimeLine) + "+" +
            std::to_string(i.BeginTime) + "/" + std::to_string(i.Duration) + ";";
  return text;
}

TEST(TMusicOptionsReader, CollectVideoSoundsTable) {
  // The keys passed in go into [main], ahead of the settings shared by the rows. The clips
  // declared there are referred to by their ClipGUID from the slides' video objects.
  auto mainWith = [](const AnsiString& keys) -> AnsiString {
    return "[main]\r\n" + keys + "opt_slidescount=3\r\nopt_synchpos1=5000\r\nopt_synchpos2=12000\r\nopt_synchpos3=20000\r\n"
      "opt_fx_eff1=\r\nopt_fx_eff2=AB\r\nopt_fx_time=1000\r\n"
      "object tracks: VideoBoss\r\n"
      "  object c1: videoclip\r\n  ClipGUID={ONE}\r\n  FileName=one.avi\r\n  Duration=30000\r\n"
      "  StartVideoTime=400.4\r\n  StartZELTime=600\r\n  end\r\n"
      "  object c2: videoclip\r\n  ClipGUID={TWO}\r\n  FileName=two.avi\r\n  Duration=30000\r\n  LoadFromDisk=1\r\n  end\r\n"
      "  object c3: videoclip\r\n  ClipGUID={MUTE}\r\n  FileName=mute.avi\r\n  Mute=1\r\n  end\r\n"
      "end\r\n"
      "[Slide1]\r\nobject v: video\r\nClipGUID={ONE}\r\nend\r\n";
  };
  const AnsiString main = mainWith("");
  const char* const nextWithEffect = "[Slide3]\r\nPers_Effect=1\r\nEffect_Class=2\r\nEffectTime=700\r\n";
  // The slide has an effect setting of its own, but class 0 means no transition. The 700 is then
  // not added, and the show's 1000 does not take its place.
  const char* const nextWithoutEffect = "[Slide3]\r\nPers_Effect=1\r\nEffect_Class=0\r\nEffectTime=700\r\n";
  // Starts 1000 into the slide and would run far beyond it, so what remains is the window less
  // 1000: 7700 - 1000 = 6700 with a transition of 700, 7000 with the show's own 1000, and 6000
  // with none.
  const AnsiString own = "object v: video\r\nFileName=own.avi\r\nDuration=20000\r\nStartZELTime=1000\r\n"
                         "StartVideoTime=250\r\nend\r\n";
  struct TCase {
    const char* Name;
    AnsiString Settings;
    const char* Expected;
  } cases[] = {
      // Window of slide 2: from 5000, 12000 - 5000 + the transition out of 700.
      {"own keys cut to the window", main + "[Slide2]\r\n" + own + nextWithEffect, "own.avi@1000+250/6700;"},
      {"no transition out", main + "[Slide2]\r\n" + own + nextWithoutEffect, "own.avi@1000+250/6000;"},
      {"show transition when the next slide has none of its own", main + "[Slide2]\r\n" + own + "[Slide3]\r\n",
       "own.avi@1000+250/7000;"},
      {"transitions off", mainWith("opt_fx_enable=0\r\n") + "[Slide2]\r\n" + own + "[Slide3]\r\n", "own.avi@1000+250/6000;"},
      {"muted", main + "[Slide2]\r\nobject v: video\r\nFileName=m.avi\r\nDuration=900\r\nMute=1\r\nend\r\n", ""},
      {"clip begun on an earlier slide", main + "[Slide2]\r\nobject v: video\r\nClipGUID={ONE}\r\nend\r\n", ""},
      {"clip of this slide from disk, once",
       main + "[Slide2]\r\nobject v: video\r\nClipGUID={TWO}\r\nend\r\nobject w: mainvideo\r\nClipGUID={TWO}\r\nend\r\n",
       "LoadFromDisk:two.avi@0+0/30000;"},
      {"muted clip", main + "[Slide2]\r\nobject v: video\r\nClipGUID={MUTE}\r\nend\r\n", ""},
      {"inside a box, not inside a key point",
       main + "[Slide2]\r\nobject b: box\r\n" + own + "end\r\nobject k: keypoint\r\n" + own + "end\r\n" +
           nextWithEffect,
       "own.avi@1000+250/6700;"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TOwned<TIniFile> doc(NewSettings(c.Settings));
    const TIniSection* slide = doc->FindSection(u"Slide2");
    // The slide is dereferenced in the next line, so a missing section has to end the test here.
    ASSERT_NE(slide, nullptr);
    EXPECT_EQ(Describe(TMusicOptionsReader::CollectVideoSounds(*doc, *slide)), c.Expected);
  }
  // The first slide's clip is its own; without "main" nothing limits the window.
  TOwned<TIniFile> doc(NewSettings(main));
  // The clip keeps its 30000 although the first slide ends at 5000, so a clip is not cut to the
  // slide as a video with its own keys is. The 400.4 in the settings is read as 400.
  EXPECT_EQ(Describe(TMusicOptionsReader::CollectVideoSounds(*doc, *doc->FindSection(u"Slide1"))),
            "one.avi@600+400/30000;");
  TOwned<TIniFile> bare(NewSettings("[Slide2]\r\n" + own));
  EXPECT_EQ(Describe(TMusicOptionsReader::CollectVideoSounds(*bare, *bare->FindSection(u"Slide2"))),
            "own.avi@1000+250/20000;");
}

}  // namespace

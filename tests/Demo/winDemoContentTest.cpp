// The demo show as the player's own readers see it: the container opens, the
// timeline and each slide's transition are the ones tools/make-demo-show
// writes, and every picture and sound it names is in the show and decodes.
#include <gtest/gtest.h>

#include "kxImage.h"
#include "kxIniFile.h"
#include "kxUTF8.h"
#include "kxZelActions.h"
#include "kxZelFileAccessor2.h"
#include "kxZelLoader2.h"
#include "kxZelSource2.h"
#include "winDemoShow.h"

namespace {

TOwned<TZelShowLocator> OpenDemo() {
  WideString error;
  TOwned<TZelShowLocator> show(OpenShowExecutable(UTF8ToWide(DemoShowPath()), error));
  EXPECT_TRUE(show) << WideToUTF8(error);
  return show;
}

TEST(DemoShow, HasTenSlidesOfThreeSecondsWithATransitionOfEachFamily) {
  TOwned<TZelShowLocator> show = OpenDemo();
  ASSERT_TRUE(show);
  TZelSource* source = show->GetSource();
  ASSERT_EQ(source->SlideCount(), 10);
  EXPECT_EQ(source->TotalDuration(), 30000);
  EXPECT_EQ(source->RepeatMode(), 1) << "the show closes at its end";
  // Fade, fade, push, slide, mosaic, circle mask, page roll, clock hand, 3-D swap, lines.
  const int32_t types[10] = {2, 2, 12, 13, 1, 4, 14, 3, 17, 9};
  const int32_t variants[10] = {1, 1, 1, 2, 1, 2, 1, 1, 1, 1};
  for (int32_t i = 0; i < 10; ++i) {
    const TSlideInfo& slide = source->Timeline()[static_cast<size_t>(i)];
    EXPECT_EQ(slide.Start, i * 3000.0) << "slide " << i + 1;
    EXPECT_EQ(slide.End, (i + 1) * 3000.0) << "slide " << i + 1;
    EXPECT_EQ(slide.TransitionIn, 1000) << "slide " << i + 1;
    const TSlideEffect& effect = source->SlideEffect(i);
    EXPECT_EQ(effect.Type, types[i]) << "slide " << i + 1;
    EXPECT_EQ(effect.Variant, variants[i]) << "slide " << i + 1;
  }
}

TEST(DemoShow, EveryPictureDecodesAtItsSizeAndEverySoundIsThere) {
  TOwned<TZelShowLocator> show = OpenDemo();
  ASSERT_TRUE(show);
  struct TPicture {
    const char16_t* Name;
    int32_t Width, Height;
  };
  const TPicture pictures[] = {{u"sunset.jpg", 1024, 768}, {u"grid.bmp", 800, 600},  {u"rings.jpg", 800, 600},
                               {u"disc.bmp", 400, 400},    {u"card.jpg", 600, 400},  {u"nav\\back.bmp", 64, 48},
                               {u"nav\\fwd_hover.bmp", 32, 32}};
  for (const TPicture& p : pictures) {
    TOwned<TImage> image(show->Accessor()->LoadImage(p.Name));
    ASSERT_TRUE(image) << WideToUTF8(p.Name);
    EXPECT_EQ(image->Width(), p.Width) << WideToUTF8(p.Name);
    EXPECT_EQ(image->Height(), p.Height) << WideToUTF8(p.Name);
  }
  for (const char16_t* name : {u"track1.mp3", u"track2.mp3", u"whoosh.mp3", u"clip.avi", u"nav\\skin.ini"}) {
    TOwned<TStream> entry(show->Accessor()->Source()->OpenStream(name));
    ASSERT_TRUE(entry) << WideToUTF8(name);
    EXPECT_GT(entry->GetSize(), 1000) << WideToUTF8(name);
  }
}

// Slide 4's button opens the show's one dialog: its action names it as the
// list of custom dialogs does, and the dialog's section is there.
TEST(DemoShow, TheButtonOpensTheShowsDialog) {
  TOwned<TZelShowLocator> show = OpenDemo();
  ASSERT_TRUE(show);
  const TIniStorage& settings = *show->Settings();
  const TIniSection* slide = settings.FindSection(u"Slide4");
  ASSERT_TRUE(slide);
  const TIniObject* button = slide->FirstObject();
  ASSERT_TRUE(button);
  const TZelActionInfo action = ActionFromCommand(button->ReadString(u"Action", u""));
  EXPECT_EQ(action.Kind, akOpenDialog);
  EXPECT_EQ(WideToUTF8(action.Text), WideToUTF8(settings.ReadString(u"main", u"custom_dialog1", u"")));
  EXPECT_TRUE(settings.FindSection(u"dialog_1_"));
}

}  // namespace

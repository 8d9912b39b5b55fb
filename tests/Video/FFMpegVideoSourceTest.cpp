// The frame source over the fake media DLL: parameters, plane copies, the
// grey table, GetFrame24, and what failures log.
#include <gtest/gtest.h>

#include <algorithm>

#include "FFMpegVideoSource.h"
#include "VideoTestSupport.h"
#include "kxFakeYUVImage.h"

namespace {

// The clip must be in the fake before the constructor runs, because the media is opened there and
// the parameters are read from it.
TOwned<TWinVideoSource> OpenSource(const TFakeClip& clip) {
  FakeBinding();
  TFakeMediaDll::Instance().Clip = clip;
  return TOwned<TWinVideoSource>(New<TWinVideoSource>(New<TMemoryStream>(), u"clip.mp4", true));
}

TEST(TWinVideoSource, GreyTableEndsAtVideoBlackAndWhite) {
  // The table squeezes 0..255 into the video range 16..235 and packs each level as a 5-6-5 pixel,
  // dividing by 8 for red and blue and by 4 for green. For 255 the level is 235, which gives 29,
  // 58 and 29.
  std::array<uint16_t, 256> table = TWinVideoSource::MakeGreyTable();
  EXPECT_EQ(table[0], (2 << 11) | (4 << 5) | 2);       // 16: 16 div 8 = 2, 16 div 4 = 4
  EXPECT_EQ(table[255], (29 << 11) | (58 << 5) | 29);  // 235
  EXPECT_EQ(table[128], (15 << 11) | (31 << 5) | 15);  // round(128 x 219 / 255 + 16) = 126
}

TEST(TWinVideoSource, ReadsTheClipsParameters) {
  TFakeClip clip;
  clip.Width = 720;
  clip.Height = 576;
  clip.AspectNum = 64;
  clip.AspectDen = 45;
  clip.VideoCodec = VideoCodecMPEG4;
  clip.InterlacedFrames = {0};
  auto source = OpenSource(clip);
  ASSERT_TRUE(source->HasMedia());
  const TVideoParams& p = source->VideoParams;
  EXPECT_EQ(p.Width, 720);
  EXPECT_EQ(p.Height, 576);
  EXPECT_DOUBLE_EQ(p.FramesPerSecond, 25);
  EXPECT_EQ(p.FrameCount, 250);
  // 720 x 64 to 576 x 45 reduces to 16:9. The code here is 2, whereas AspectKindOf answers 1 for
  // the same numbers, so the two numberings must not be mixed.
  EXPECT_EQ(p.AspectCode, 2);
  // Frame 0 is marked interlaced, which lies within the first three frames that the detection
  // looks at.
  EXPECT_TRUE(p.Interlaced);
  EXPECT_FALSE(p.BottomFieldFirst);
  EXPECT_EQ(p.CodecName, u"MPEG4");
}

TEST(TWinVideoSource, RefusesMediaWithoutVideoOrWithAnUnusableSize) {
  // Each pair spoils one dimension only: zero, negative, 16385 (one above 16384) and a far too
  // large height. A null result therefore points at that dimension's check.
  const std::pair<int32_t, int32_t> sizes[] = {{0, 8}, {16, -2}, {16385, 8}, {16, 100000}};
  for (auto [w, h] : sizes) {
    TFakeClip clip;
    clip.Width = w;
    clip.Height = h;
    FakeBinding();
    TFakeMediaDll::Instance().Clip = clip;
    EXPECT_EQ(OpenWinVideoSource(New<TMemoryStream>(), true, u"clip.mp4"), nullptr) << w << "x" << h;
  }
  TFakeClip audio;
  audio.HasVideo = false;
  FakeBinding();
  TFakeMediaDll::Instance().Clip = audio;
  EXPECT_EQ(OpenWinVideoSource(New<TMemoryStream>(), true, u"song.mp4"), nullptr);
  // A null stream must give null as well, before anything tries to read from it.
  EXPECT_EQ(OpenWinVideoSource(nullptr, true, u"song.mp4"), nullptr);
}

TEST(TWinVideoSource, OpensThroughTheRegisteredOpener) {
  FakeBinding();
  TFakeMediaDll::Instance().Clip = TFakeClip();
  TFrameSource* source = OpenVideoSource(New<TMemoryStream>(), true, u"clip.mp4");
  ASSERT_NE(source, nullptr);
  // The width of 16 is the fake clip's default, which shows that the general opener reached the
  // fake media.
  EXPECT_EQ(source->VideoParams.Width, 16);
  Free(source);
}

// Compares the image with the fake's formula for frame f, so a correct copy of the wrong frame
// fails too. Chroma is halved in both directions: 18 x 6 luma samples go with 9 x 3 of U and of V.
// A failed assertion leaves only this helper, and the calling test goes on.
void ExpectFrame(TFakeYUVImage& image, int32_t f, int32_t width, int32_t rows) {
  for (int32_t y = 0; y < rows; ++y)
    for (int32_t x = 0; x < width; ++x) ASSERT_EQ(image.At(ypY, x, y), FakeY(f, x, y)) << x << "," << y;
  for (int32_t y = 0; y < rows / 2; ++y)
    for (int32_t x = 0; x < width / 2; ++x) {
      ASSERT_EQ(image.At(ypU, x, y), FakeU(f, x, y)) << x << "," << y;
      ASSERT_EQ(image.At(ypV, x, y), FakeV(f, x, y)) << x << "," << y;
    }
}

TEST(TWinVideoSource, CopiesPlanesRowPairsAndLeavesAnOddLastRow) {
  TFakeClip clip;
  clip.Width = 18;
  // Rows are copied in pairs, since one chroma row serves two luma rows. Height 7 gives three
  // pairs, rows 0 to 5, and row 6 must keep the fill value.
  clip.Height = 7;
  auto source = OpenSource(clip);
  TRef<TFakeYUVImage> image = MakeRef<TFakeYUVImage>(18, 7);
  ASSERT_TRUE(source->GetFrame(3, *image));
  ExpectFrame(*image, 3, 18, 6);
  for (int32_t x = 0; x < 18; ++x) EXPECT_EQ(image->At(ypY, x, 6), TFakeYUVImage::Fill);
  EXPECT_EQ(image->At(ypY, 18, 0), TFakeYUVImage::Fill);  // nothing past the row
  EXPECT_EQ(image->Finishes.load(), 1);
  EXPECT_EQ(image->Locked.load(), 0);
  EXPECT_EQ(image->Locks.load(), 3);
}

TEST(TWinVideoSource, CopiesOnlyTheOverlapOfFrameAndImage) {
  TFakeClip clip;
  clip.Width = 32;
  clip.Height = 16;
  auto source = OpenSource(clip);
  TRef<TFakeYUVImage> small = MakeRef<TFakeYUVImage>(10, 6);
  ASSERT_TRUE(source->GetFrame(1, *small));
  ExpectFrame(*small, 1, 10, 6);
  TRef<TFakeYUVImage> big = MakeRef<TFakeYUVImage>(40, 20);
  ASSERT_TRUE(source->GetFrame(2, *big));
  ExpectFrame(*big, 2, 32, 16);
  // Column 32 and row 16 are the first ones outside the 32 x 16 frame, so they must still hold the
  // fill value.
  EXPECT_EQ(big->At(ypY, 32, 0), TFakeYUVImage::Fill);
  EXPECT_EQ(big->At(ypY, 0, 16), TFakeYUVImage::Fill);
}

TEST(TWinVideoSource, GreyImagesGetTheTableOfEachY) {
  auto source = OpenSource(TFakeClip());
  TRef<TFakeYUVImage> image = MakeRef<TFakeYUVImage>(16, 8, true);
  ASSERT_TRUE(source->GetFrame(5, *image));
  std::array<uint16_t, 256> table = TWinVideoSource::MakeGreyTable();
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 16; ++x) ASSERT_EQ(image->GreyAt(x, y), table[FakeY(5, x, y)]);
  // Grey output is a single plane, so one lock is enough, where a colour image takes three.
  EXPECT_EQ(image->Locks.load(), 1);
}

TEST(TWinVideoSource, ALockFailureUnlocksThePlanesAlreadyObtained) {
  auto source = OpenSource(TFakeClip());
  // The plane constants serve as counts here: planes are locked in the order 0, 1, 2, and a
  // refused attempt counts as a lock. Refusing U (1) gives two attempts and one unlock, that of Y.
  // The image must not be finished after a failure.
  for (int32_t refused : {ypY, ypU, ypV}) {
    TRef<TFakeYUVImage> image = MakeRef<TFakeYUVImage>(16, 8);
    image->RefusedPlane = refused;
    EXPECT_FALSE(source->GetFrame(4, *image)) << refused;
    EXPECT_EQ(image->Locks.load(), refused + 1) << refused;
    EXPECT_EQ(image->Unlocks.load(), refused) << refused;
    EXPECT_EQ(image->Locked.load(), 0) << refused;
    EXPECT_EQ(image->Finishes.load(), 0) << refused;
  }
  TRef<TFakeYUVImage> grey = MakeRef<TFakeYUVImage>(16, 8, true);
  grey->RefusedPlane = ypGrey;
  EXPECT_FALSE(source->GetFrame(4, *grey));
}

TEST(TWinVideoSource, NullPlanesGiveFalseAndALogLine) {
  // Created before the source, so lines logged while opening would be caught too; the comparison
  // demands that the expected line is the only one.
  TLinesLog log;
  TFakeClip clip;
  clip.NullPlanes = true;
  auto source = OpenSource(clip);
  TRef<TFakeYUVImage> image = MakeRef<TFakeYUVImage>(16, 8);
  EXPECT_FALSE(source->GetFrame(0, *image));
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"YUV data not found"});
}

TEST(TWinVideoSource, AFrameThatCannotBeDecodedLogsGetFrameError) {
  TLinesLog log;
  TFakeClip clip;
  clip.Frames = 5;
  auto source = OpenSource(clip);
  TRef<TFakeYUVImage> image = MakeRef<TFakeYUVImage>(16, 8);
  // Index 400 lies beyond both the 5 frames that can be decoded and the length the container
  // claims.
  EXPECT_FALSE(source->GetFrame(400, *image));
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"GetFrame Error"});
}

// A request past the real end decodes the frames up to the end into the one
// buffer before it fails: the source must not take that picture for the frame
// it held before.
TEST(TWinVideoSource, AFailedDecodeForgetsTheFrameItHeld) {
  TLinesLog log;
  TFakeClip clip;
  clip.Frames = 20;
  clip.Duration = 800000;  // 20 frames: index 21 lies past the end
  auto source = OpenSource(clip);
  TRef<TFakeYUVImage> image = MakeRef<TFakeYUVImage>(16, 8);
  ASSERT_TRUE(source->GetFrame(17, *image));
  EXPECT_FALSE(source->GetFrame(21, *image));  // frames 18 and 19 decoded, then the end
  // The buffer was last written with frame 19. If the source still believed it held 17, it would
  // deliver that picture, so 17 has to be decoded again.
  ASSERT_TRUE(source->GetFrame(17, *image));
  ExpectFrame(*image, 17, 16, 8);
}

TEST(TWinVideoSource, AFrameDecodedAlreadyIsNoError) {
  TLinesLog log;
  auto source = OpenSource(TFakeClip());
  TRef<TFakeYUVImage> image = MakeRef<TFakeYUVImage>(16, 8);
  ASSERT_TRUE(source->GetFrame(7, *image));
  TDirectBitmap bitmap(16, 8, R8G8B8);
  // Asked for the frame it already stands on, the binding's SeekFrame answers SeekNothingToDo.
  // That has to pass as success, without a line in the log.
  ASSERT_TRUE(source->GetFrame24(7, bitmap));
  ASSERT_TRUE(source->GetFrame(7, *image));
  EXPECT_TRUE(log.Lines().empty());
}

TEST(TWinVideoSource, GetFrame24ConvertsOnceForTheCurrentFrame) {
  auto source = OpenSource(TFakeClip());
  TRef<TFakeYUVImage> image = MakeRef<TFakeYUVImage>(16, 8);
  ASSERT_TRUE(source->GetFrame(9, *image));
  TFakeCalls& calls = TFakeMediaDll::Calls(source->Handle());
  // Taken after GetFrame, so any further decode caused by the two GetFrame24 calls would show.
  int32_t decodes = calls.Decodes;
  TDirectBitmap bitmap(16, 8, R8G8B8);
  ASSERT_TRUE(source->GetFrame24(9, bitmap));
  ASSERT_TRUE(source->GetFrame24(9, bitmap));
  EXPECT_EQ(calls.Decodes, decodes);  // the frame decoded for GetFrame
  EXPECT_EQ(calls.Conversions, 1);    // converted once, then reused
  // The fake converts Y to red, U to green and V to blue; bitmaps store blue, green, red.
  const TColorTriple* row = reinterpret_cast<const TColorTriple*>(bitmap.Row(3));
  EXPECT_EQ(row[5].R, FakeY(9, 5, 3));
  EXPECT_EQ(row[5].G, FakeU(9, 5, 3));
  EXPECT_EQ(row[5].B, FakeV(9, 5, 3));
}

TEST(TWinVideoSource, RgbMediaIsDeliveredWithoutConversion) {
  TFakeClip clip;
  clip.PixelFormat = PixelFormatRGB24;
  auto source = OpenSource(clip);
  TDirectBitmap bitmap(10, 4, R8G8B8);  // smaller than the frame: the overlap
  ASSERT_TRUE(source->GetFrame24(11, bitmap));
  const TColorTriple* row = reinterpret_cast<const TColorTriple*>(bitmap.Row(2));
  // Pixel 9 is the last column of the 10-wide bitmap, so this checks the copy right up to the edge
  // of the overlap.
  EXPECT_EQ(row[9].R, FakeY(11, 9, 2));
  EXPECT_EQ(row[9].B, FakeV(11, 9, 2));
  // The rows are filled as three-byte triples; a bitmap with four bytes per pixel has another
  // layout and must be refused.
  TDirectBitmap wrong(16, 8, A8R8G8B8);
  EXPECT_FALSE(source->GetFrame24(11, wrong));
}

}  // namespace

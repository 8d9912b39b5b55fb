/*
 * Tests the sharing of decoded pictures by name: images loaded from one source under one name hold
 * the same store, and the store goes when the last of them is freed. The cache tests fill a fake
 * source, call LoadCachedImage and compare stores, the source's Opens counter and the number of
 * live handles. Further tests cover the placeholders given for missing or broken files, loaders
 * that raise or are cancelled, and loads from several threads. The placeholder renderer, the
 * registered loaders and the load callback mode outlast a single call, so tests that change a
 * renderer or the mode put it back.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "SysImage.h"
#include "kxFakeFileSource.h"
#include "kxFakeText.h"
#include "kxJpegWriter.h"
#include "kxPictureWriter.h"
#include "kxZelImageCache.h"
#include "qpLoadCallBack.h"

namespace {

// Makes a valid file in which every pixel byte is 0x40, since the tests look at its size and not
// its content. Rows are padded to a multiple of four bytes: at width 2 a row is 6 bytes of pixels
// and 8 in the file.
TBytes BitmapFile(int32_t w, int32_t h) {
  TBmpFile f;
  f.Width = w;
  f.Height = h;
  f.BitCount = 24;
  f.Pixels = TBytes(static_cast<size_t>(BmpRowStride(24, w)) * h, 0x40);
  return WriteBmpFile(f);
}

// Each call makes a new source, and stores are kept per source, so a test does not get a picture
// that another one loaded under the same name.
TRef<TFakeFileSource> SourceWith(std::initializer_list<std::pair<const WideString, TBytes>> files) {
  auto source = MakeRef<TFakeFileSource>();
  source->Files = files;
  return source;
}

TEST(LoadCachedImage, OneNameInAnyCaseSharesOneStorePerSource) {
  auto source = SourceWith({{u"pic.bmp", BitmapFile(4, 3)}});
  TOwned<TImage> lower(LoadCachedImage(source.Get(), u"pic.bmp"));
  TOwned<TImage> upper(LoadCachedImage(source.Get(), u"PIC.BMP"));
  ASSERT_TRUE(lower && upper);
  EXPECT_EQ(lower->Store(), upper->Store());
  EXPECT_EQ(lower->Width(), 4);
  // The second load differs only in case and is answered from the store, without opening the file
  // again.
  EXPECT_EQ(source->Opens, 1);
  TOwned<TImage> clone(upper->Clone());
  EXPECT_TRUE(dynamic_cast<TZelAccessorImage*>(clone.Get()));
  EXPECT_EQ(clone->Store(), lower->Store());

  // Name and bytes are the same as above and only the source differs, so a second store proves
  // that the source is part of what the cache looks up.
  auto other = SourceWith({{u"pic.bmp", BitmapFile(4, 3)}});
  EXPECT_NE(other->SourceId(), source->SourceId());
  TOwned<TImage> elsewhere(LoadCachedImage(other.Get(), u"pic.bmp"));
  EXPECT_NE(elsewhere->Store(), lower->Store()) << "another source decodes its own";
}

TEST(LoadCachedImage, TheLastImageGoneTheNameIsDecodedAgain) {
  auto source = SourceWith({{u"again.bmp", BitmapFile(2, 2)}});
  // The counter covers the whole process, so the test compares with the value at its start and not
  // with zero.
  const int32_t live = LiveImageHandles();
  TOwned<TImage> first(LoadCachedImage(source.Get(), u"again.bmp"));
  EXPECT_TRUE(IsImageNameCached(u"AGAIN.bmp"));
  EXPECT_EQ(LiveImageHandles(), live + 1);
  // Freeing the last image drops the store at once; no later clean-up is needed before the name
  // counts as uncached.
  first.Reset();
  EXPECT_EQ(LiveImageHandles(), live);
  EXPECT_FALSE(IsImageNameCached(u"again.bmp")) << "an empty name list leaves the cache";
  TOwned<TImage> second(LoadCachedImage(source.Get(), u"again.bmp"));
  EXPECT_EQ(source->Opens, 2);
}

// Counts each request through userData before it looks at the name, so declined names are counted
// too. Null means that the name is not its own and the files are tried next. Searching backwards
// from position 0 makes rfind a plain prefix test.
TImage* GrayPicture(void* userData, TFileSource*, const WideString& fileName) {
  ++*static_cast<int32_t*>(userData);
  if (fileName.rfind(u"Gray: ", 0) != 0) return nullptr;
  return ImageFromBitmap(CreateSysBitmap(5, 5, A8R8G8B8), true, fileName);
}

TEST(LoadCachedImage, SynthesisCallbacksAnswerBeforeTheFiles) {
  auto source = SourceWith({{u"file.bmp", BitmapFile(2, 2)}});
  int32_t asked = 0;
  TOwned<TCallbackHandle> handle(source->AddImageCallback(GrayPicture, &asked));
  TOwned<TImage> made(LoadCachedImage(source.Get(), u"Gray: file.bmp"));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->Width(), 5);
  EXPECT_EQ(source->Opens, 0) << "a made picture never touches the files";
  TOwned<TImage> file(LoadCachedImage(source.Get(), u"file.bmp"));
  EXPECT_EQ(file->Width(), 2);
  // One request was answered and one, for file.bmp, was declined.
  EXPECT_EQ(asked, 2);
  handle.Reset();  // unregisters
  // The made picture has to go as well: while it lived, its store would answer the name and the
  // next load would never reach the files.
  made.Reset();
  TOwned<TImage> placeholder(LoadCachedImage(source.Get(), u"Gray: file.bmp"));
  EXPECT_EQ(asked, 2);
  // One open was for file.bmp and one for the "Gray: " name, which now finds no callback and no
  // file.
  EXPECT_EQ(source->Opens, 2);
}

// Holds the arguments of the latest call of RecordingTextRenderer. Each call replaces them all, so
// a test has to look at them before it causes another placeholder.
struct TRendered {
  std::vector<WideString> Lines;
  TColorARGB Text = 0, Background = 0;
  double Scale = 0;
};
TRendered Rendered;

// Returns a picture 7 pixels wide, by which a test can tell that the image it got came from here.
TImage* RecordingTextRenderer(const std::vector<WideString>& lines, TColorARGB text, TColorARGB background, double scale) {
  Rendered = {lines, text, background, scale};
  return ImageFromBitmap(CreateSysBitmap(7, 3, A8R8G8B8), true, WideString());
}

// Puts a renderer in place of the one the text producer installed, for the scope.
class TRendererScope {
public:
  // Passing null takes the renderer away, which leads to the plain placeholder. Scopes may be
  // nested, because each one restores what it found.
  explicit TRendererScope(TPlaceholderTextRenderer renderer) : FPrevious(PlaceholderTextRenderer) {
    PlaceholderTextRenderer = renderer;
  }
  ~TRendererScope() { PlaceholderTextRenderer = FPrevious; }
  // A copy would restore the saved renderer a second time, at the end of its own life.
  TRendererScope(const TRendererScope&) = delete;
  TRendererScope& operator=(const TRendererScope&) = delete;

private:
  TPlaceholderTextRenderer FPrevious;
};

// A source whose mapping table sends A to B and B back to A.
class TCircularSource : public TFakeFileSource {
public:
  // Each mapped name comes back into this method through OpenMappedName, so Opens counts every
  // step round the circle. Without a limit on the depth it would never return.
  TStream* OpenStream(const WideString& fileName) override {
    ++Opens;
    if (fileName == u"a.bmp") return OpenMappedName(u"b.bmp");
    if (fileName == u"b.bmp") return OpenMappedName(u"a.bmp");
    return nullptr;
  }
};

TEST(LoadCachedImage, ANameMappedBackToItselfIsNotFound) {
  auto source = MakeRef<TCircularSource>();
  TRendererScope recording(RecordingTextRenderer);
  TOwned<TImage> image(LoadCachedImage(source.Get(), u"a.bmp"));
  ASSERT_TRUE(image);
  EXPECT_EQ(Rendered.Lines.front(), u"Image not found:");
  // The first open is not a mapped one, which accounts for the extra 1.
  EXPECT_EQ(source->Opens, TFileSource::MaxMappingDepth + 1);
}

TEST(MakePlaceholderImage, NamesTheFileWithTheHeaderOfWhatWentWrong) {
  // The two flags act independently: Video picks the first word of the header and LoadError the
  // rest. The full name is split into file name and folder, and the folder loses its trailing
  // separator.
  struct TCase {
    bool LoadError, Video;
    const char16_t* Header;
  } cases[] = {
      {false, false, u"Image not found:"},
      {true, false, u"Image load error:"},
      {false, true, u"Video not found:"},
      {true, true, u"Video load error:"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(PlaceholderLines(u"C:\\Show\\pics\\a.jpg", c.LoadError, c.Video),
              (std::vector<WideString>{c.Header, u"a.jpg", u"Path:", u"C:\\Show\\pics"}));
}

TEST(MakePlaceholderImage, IsDrawnByTheInstalledTextRendererInYellowOnBlue) {
  TRendererScope recording(RecordingTextRenderer);
  // A hundred letters are no bitmap. The file is found but cannot be decoded, which has to give
  // the load error header and not the one for a missing file.
  auto source = SourceWith({{u"junk.bmp", TBytes(100, 'j')}});
  TOwned<TImage> missing(LoadCachedImage(source.Get(), u"pics\\missing.bmp"));
  EXPECT_EQ(Rendered.Lines, (std::vector<WideString>{u"Image not found:", u"missing.bmp", u"Path:", u"pics"}));
  EXPECT_EQ(Rendered.Text, 0xFFFFFF00u);
  EXPECT_EQ(Rendered.Background, 0xFF0000FFu);
  EXPECT_EQ(Rendered.Scale, 0.25);
  EXPECT_EQ(missing->Width(), 7);
  TOwned<TImage> junk(LoadCachedImage(source.Get(), u"junk.bmp"));
  EXPECT_EQ(Rendered.Lines.front(), u"Image load error:");
}

// Reads the pixel at (x, y) of an image's first level.
TColorARGB PixelOf(TImage* image, int32_t x, int32_t y) {
  TColorARGB pixel = 0;
  image->Store()->GetBitmap(0, A8R8G8B8)->GetPixels32({&pixel, 1}, 0, x, y, 1);
  return pixel;
}

TEST(MakePlaceholderImage, AMissingOrBrokenPictureIsDrawnByTheTextProducer) {
  TFakeVectorizerScope fake;  // square glyphs of 10 x 16 pixels at 72 points
  auto source = SourceWith({{u"broken.bmp", TBytes(100, 'j')}});
  // The names take the two ways to a placeholder: the first is not in the source, the second is
  // there but cannot be decoded. The second also has no folder, yet both pictures are 22 pixels
  // high, so the empty folder line keeps its place.
  for (const char16_t* name : {u"pics\\gone.bmp", u"broken.bmp"}) {
    TOwned<TImage> image(LoadCachedImage(source.Get(), name));
    ASSERT_TRUE(image);
    // "Image not found:" and "Image load error:" (16 and 17 glyphs) at a
    // quarter scale are the widest of four lines of 5 pixels.
    EXPECT_EQ(image->Height(), 22);
    // A glyph is 2.5 pixels wide at a quarter scale. 16 glyphs take 40 pixels and with 2 of margin
    // make 42; 17 take 42.5, which with the margin is rounded up to 45.
    EXPECT_EQ(image->Width(), name[0] == u'p' ? 42 : 45);
    EXPECT_EQ(PixelOf(image.Get(), 0, 0), 0xFF0000FFu) << "blue margin";
    EXPECT_EQ(PixelOf(image.Get(), 2, 2), 0xFFFFFF00u) << "yellow ink of the first glyph";
    EXPECT_EQ(PixelOf(image.Get(), 2, 20), 0xFF0000FFu) << "below the last line's glyphs";
  }
}

TEST(MakePlaceholderImage, AHugeNameGivesAPictureOfBoundedWidth) {
  // A show can name a picture with 100,000 characters: before, its placeholder
  // was a picture of about 300 MB that took minutes to draw.
  const WideString longName = u"C:\\" + WideString(50000, u'd') + u"\\" + WideString(50000, u'f') + u".bmp";
  const std::vector<WideString> lines = PlaceholderLines(longName, false, false);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], WideString(4096, u'f')) << "each line is cut to 4096 characters";
  // The folder has 50,003 characters and is cut on its own, at the end, so the drive stays
  // readable.
  EXPECT_EQ(lines[3].size(), 4096u);
  EXPECT_EQ(lines[3].substr(0, 4), u"C:\\d");

  TFakeVectorizerScope fake;  // 10 pixels per character at 72 points
  TOwned<TImage> drawn(MakePlaceholderImage(longName, false, false));
  ASSERT_TRUE(drawn);
  // 4096 times 2.5 is 10,240, and 2 pixels of margin are added. That is under 16,384, so the
  // renderer cuts nothing more.
  EXPECT_EQ(drawn->Width(), 10242) << "4096 characters at 2.5 pixels and the margins";
  EXPECT_EQ(drawn->Height(), 22);

  // At scale 1 the 4096 characters are 40,960 pixels: the renderer cuts the
  // line in proportion to fit 16,384 (1638 characters and the margins).
  TOwned<TImage> wide(PlaceholderTextRenderer({u"Image not found:", WideString(4096, u'w')}, PlaceholderTextColor,
                                              PlaceholderBackground, 1));
  ASSERT_TRUE(wide);
  // 1638 characters of 10 pixels and 2 of margin make 16,382; one more character would be 16,392
  // and too wide.
  EXPECT_EQ(wide->Width(), 16382);
  EXPECT_EQ(wide->Height(), 42);

  // The plain placeholder estimates its width from the text, so it needs the same limit, and here
  // it ends exactly on it.
  TRendererScope none(nullptr);
  TOwned<TImage> plain(MakePlaceholderImage(longName, false, false));
  EXPECT_EQ(plain->Width(), 16384);
}

TEST(MakePlaceholderImage, ALineNarrowerAtItsEndIsCutWithinItsWidth) {
  // 350 wide characters and then narrow ones: cutting in proportion to the
  // average width removes too little each time, and would give up after its
  // rounds with the plain placeholder.
  TFakeVectorizerScope fake(u"W", 40);
  // With 40 pixels for a W and 10 for an i, the line is 51,460 pixels wide. One proportional cut
  // leaves about 1304 characters, which still take 23,540, because the wide ones all stand at the
  // front.
  const WideString name = WideString(350, u'W') + WideString(3746, u'i');
  TOwned<TImage> image(PlaceholderTextRenderer({u"Image not found:", name}, PlaceholderTextColor,
                                               PlaceholderBackground, 1));
  ASSERT_TRUE(image) << "drawn by the text producer";
  EXPECT_LE(image->Width(), 16384);
  EXPECT_GE(image->Width(), 8192) << "at most halved past the proportional cut";
}

TEST(CutPlaceholderLine, KeepsSurrogatePairsWhole) {
  // Length counts UTF-16 units, and U+1F600 takes two of them. In the text of four units around
  // it, a cut at 3 ends right behind the pair, while a cut at 2 would leave half a character. A
  // length past the end changes nothing.
  const struct {
    const char16_t* Line;
    size_t Length;
    const char16_t* Cut;
  } cases[] = {
      {u"abcdef", 3, u"abc"},
      {u"abc", 3, u"abc"},
      {u"ab", 5, u"ab"},
      {u"a\U0001F600b", 2, u"a"},  // the pair would be split: one less
      {u"a\U0001F600b", 3, u"a\U0001F600"},
      {u"abc", 0, u""},
  };
  for (const auto& c : cases) {
    WideString line = c.Line;
    CutPlaceholderLine(line, c.Length);
    EXPECT_EQ(line, c.Cut) << c.Length;
  }
}

TEST(MakePlaceholderImage, WithoutATextRendererIsAPlainBluePicture) {
  TRendererScope none(nullptr);
  TOwned<TImage> image(MakePlaceholderImage(u"folder\\name.bmp", false, false));
  ASSERT_TRUE(image);
  EXPECT_GT(image->Width(), 16 * 8);  // the estimated width of "Image not found:"
  EXPECT_GT(image->Height(), 4 * 16);
  // The class is passed so that the bitmap comes back as a TSysBitmap, on which the static_cast
  // relies.
  auto* bitmap = static_cast<TSysBitmap*>(image->Store()->GetBitmap(0, A8R8G8B8, &TSysBitmap::ClassInfo));
  const uint8_t* p = bitmap->ScanLine(image->Height() / 2) + 4 * (image->Width() / 2);
  // The bytes lie in memory as blue, green, red, alpha, so this is opaque blue, 0xFF0000FF. The
  // middle of the picture is read, where drawn text could have left other colours.
  EXPECT_EQ(std::vector<uint8_t>(p, p + 4), (std::vector<uint8_t>{255, 0, 0, 255}));
}

// A loader of ".raise" names that raises, and one of ".wait" names that lets a
// load finish only once two loads are inside it at the same time.
TBitmapStore* RaisingLoader(TStream*, const WideString&, bool, const TDecoderHookFactory&) {
  throw EStreamReadError("raised by the loader");
}

// Gate guards Inside and TimedOut, and GateChanged is signalled whenever Inside grows. Inside is
// never set back, so once two loads have been in, later ones pass without waiting.
std::mutex Gate;
std::condition_variable GateChanged;
int32_t Inside = 0;
bool TimedOut = false;

// Enters, wakes a load that may already be waiting, and then waits until a second one is inside.
// The wait gives up the lock, so the other load can get in. If decoding one name blocked decoding
// another, the second would never arrive; after five seconds TimedOut is set and the test fails
// instead of hanging.
TBitmapStore* MeetingLoader(TStream* stream, const WideString& fileName, bool ownsStream,
                            const TDecoderHookFactory&) {
  {
    std::unique_lock<std::mutex> lock(Gate);
    ++Inside;
    GateChanged.notify_all();
    // The condition is checked before waiting, so the second load to arrive goes straight on, and
    // it is checked again after each wake-up.
    if (!GateChanged.wait_for(lock, std::chrono::seconds(5), [] { return Inside >= 2; })) TimedOut = true;
  }
  // The stream belongs to the loader only when ownsStream says so; otherwise the caller still
  // needs it.
  if (ownsStream) Free(stream);
  TSysBitmap* bitmap = CreateSysBitmap(1, 1, R8G8B8);
  return New<TWrapperBitmapStore>(fileName, bitmap, true, TDecoderHookFactory());
}

// Registration lasts for the whole process and more than one test needs these loaders, in whatever
// order they run, so the flag keeps them from being registered twice. It is called before a test
// starts its threads, so a plain bool is enough.
void RegisterTestLoaders() {
  static bool registered = false;
  if (registered) return;
  RegisterImageLoader(RaisingLoader, {u".raise"});
  RegisterImageLoader(MeetingLoader, {u".wait"});
  registered = true;
}

TEST(LoadCachedImage, ALoaderThatRaisesLeavesTheNameUnloadedAndUnlocked) {
  RegisterTestLoaders();
  auto source = SourceWith({{u"bad.raise", TBytes(10, 1)}});
  const int32_t live = LiveImageHandles();
  EXPECT_THROW(LoadCachedImage(source.Get(), u"bad.raise"), EStreamReadError);
  EXPECT_EQ(LiveImageHandles(), live) << "the reference of the failed load is released";
  // The second request must raise as well. A lock left held by the first would block it, and a
  // half-made entry would give it an image without content.
  EXPECT_THROW(LoadCachedImage(source.Get(), u"bad.raise"), EStreamReadError);
  EXPECT_EQ(source->Opens, 2) << "the next request tries again";
}

TEST(LoadCachedImage, ALoadTheLoadCallbackStoppedIsTriedAgain) {
  auto source = SourceWith({{u"stopped.bmp", TBytes(100, 'j')}});
  SetLoadCallBackMode(lcmCancel);
  TImage* stopped = LoadCachedImage(source.Get(), u"stopped.bmp");
  // Set back before the first check, so that the next load, which has to succeed, does not run in
  // cancel mode.
  SetLoadCallBackMode(lcmContinue);
  // A cancelled load gives null and no placeholder, although these bytes could not have been
  // decoded anyway. The result is not kept, so the next request opens the file again.
  EXPECT_EQ(stopped, nullptr);
  TOwned<TImage> placeholder(LoadCachedImage(source.Get(), u"stopped.bmp"));
  EXPECT_TRUE(placeholder);
  EXPECT_EQ(source->Opens, 2);
}

TEST(LoadCachedImage, TwoThreadsAskingForOneNameDecodeItOnce) {
  auto source = SourceWith({{u"shared.bmp", BitmapFile(64, 64)}});
  // Each thread writes to a slot of its own, and the slots are read after both joins, so no lock
  // is needed.
  TImage* images[2] = {};
  std::thread a([&] { images[0] = LoadCachedImage(source.Get(), u"shared.bmp"); });
  std::thread b([&] { images[1] = LoadCachedImage(source.Get(), u"SHARED.bmp"); });
  a.join();
  b.join();
  ASSERT_TRUE(images[0] && images[1]);
  EXPECT_EQ(images[0]->Store(), images[1]->Store());
  // Whichever thread comes second has to wait for the first one's decode or find it finished; a
  // second open would mean that both had decoded.
  EXPECT_EQ(source->Opens, 1);
  Free(images[0]);
  Free(images[1]);
}

TEST(LoadCachedImage, TwoNamesDecodeInParallel) {
  RegisterTestLoaders();
  auto source = SourceWith({{u"one.wait", TBytes(4, 1)}, {u"two.wait", TBytes(4, 2)}});
  TImage* images[2] = {};
  std::thread a([&] { images[0] = LoadCachedImage(source.Get(), u"one.wait"); });
  std::thread b([&] { images[1] = LoadCachedImage(source.Get(), u"two.wait"); });
  a.join();
  b.join();
  // Read without the lock, which is fine here because both threads have ended.
  EXPECT_FALSE(TimedOut) << "one decode waited for the other";
  ASSERT_TRUE(images[0] && images[1]);
  EXPECT_NE(images[0]->Store(), images[1]->Store());
  Free(images[0]);
  Free(images[1]);
}

// Eight threads over eight names in the three file formats (bitmap file,
// packed picture, JPEG), each through an accessor of its own over one source:
// every round loads a name, asks levels 0 to 2 in the level's own format and
// two others, clones the image, frees the first, asks the clone again and
// frees it, so that names are decoded, shared, released and decoded again
// while other threads hold and ask them.
TEST(LoadCachedImage, ThreadsLoadingAskingCloningAndFreeingShareStoresSafely) {
  constexpr int32_t Names = 8, Threads = 8, Rounds = 200;
  // Odd sizes make the rounding of the levels visible: the widths go 37, 19, 10 and the heights
  // 23, 12, 6, where plain halving would give 18 and 9, 11 and 5.
  constexpr int32_t W = 37, H = 23;
  TBmpFile bmp;
  bmp.Width = W;
  bmp.Height = H;
  bmp.BitCount = 24;
  bmp.Pixels = TBytes(static_cast<size_t>(BmpRowStride(24, W)) * H, 0x40);
  const TBytes bitmapFile = WriteBmpFile(bmp);
  auto source = MakeRef<TFakeFileSource>();
  std::vector<WideString> names;
  for (int32_t i = 0; i < Names; ++i) {
    const WideString stem = u"stress" + WideString(1, static_cast<char16_t>(u'0' + i));
    // Names 0, 3 and 6 are bitmap files, 1, 4 and 7 packed pictures, 2 and 5 JPEGs. The list is
    // complete before the first thread starts, and the threads only read it.
    switch (i % 3) {
      case 0: names.push_back(stem + u".bmp"); source->Files[names.back()] = bitmapFile; break;
      case 1: names.push_back(stem + u".kxgfx"); source->Files[names.back()] = PackBitmapFile(bitmapFile, W, H, "s"); break;
      default: names.push_back(stem + u".jpg"); source->Files[names.back()] = WriteJpeg({.Width = W, .Height = H}); break;
    }
  }
  const int32_t live = LiveImageHandles();
  // The threads add up their failures here, and a single check after the joins reports them.
  std::atomic<int32_t> wrong{0};
  auto work = [&](int32_t thread) {
    TOwned<TFileAccessor> accessor(New<TFileAccessor>(source.Get()));
    for (int32_t round = 0; round < Rounds; ++round) {
      // As 3 and 8 have no common factor, the eight threads start on eight different names, and
      // each thread meets every name 25 times in its 200 rounds. They meet on a name as soon as
      // some run ahead of others.
      TOwned<TImage> image(accessor->LoadImage(names[static_cast<size_t>((thread * 3 + round) % Names)]));
      if (!image) {
        ++wrong;
        continue;
      }
      for (int32_t level = 0; level <= 2; ++level)
        for (TCommonPixelFormat* format : {static_cast<TCommonPixelFormat*>(nullptr), A8R8G8B8, R8G8B8}) {
          // A null format asks for the level in its own format, and the other two may need a
          // conversion, so several threads can request the same conversion of one store at once.
          TBitmap* bitmap = image->Store()->GetBitmap(level, format);
          if (!bitmap || bitmap->Width() != ((W - 1) >> level) + 1 || bitmap->Height() != ((H - 1) >> level) + 1)
            ++wrong;
        }
      TOwned<TImage> clone(image->Clone());
      // The original goes while the clone is still in use, so the clone alone has to keep the
      // store alive for the request below.
      image.Reset();
      if (clone->Store()->GetBitmap(round % 3, A8R8G8B8)->Width() != ((W - 1) >> (round % 3)) + 1) ++wrong;
    }
  };
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < Threads; ++t) threads.emplace_back(work, t);
  // After the joins all images made by the threads are gone, so a handle that is still alive now
  // would be a leaked reference.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(LiveImageHandles(), live) << "every handle released with its last image";
  for (const WideString& name : names) EXPECT_FALSE(IsImageNameCached(name));
  EXPECT_GT(source->Opens.load(), Names) << "names were decoded again once released";
}

}  // namespace

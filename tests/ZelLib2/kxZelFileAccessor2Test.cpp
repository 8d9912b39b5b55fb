/*
 * Exercises the way from a file name to a stream or an image, and a cache stream that loads
 * another stream block by block. An accessor asks its source for a name, passes the opened stream
 * through a filter if one is set, and turns to a fall-back opener when the source has nothing. The
 * disk tests work on a real file in a temporary folder, while the others use a fake source or
 * bytes in memory.
 */
#include <gtest/gtest.h>

#include "CacheStream.h"
#include "kxFakeFileSource.h"
#include "kxTempManager.h"
#include "qpFileStream.h"

namespace {

WideString WriteTempFile(const WideString& name, const AnsiString& text) {
  // The folder is made on the first call and shared by later ones, so a repeated name would write
  // to the same path. The name is appended directly, so the folder text has to end in its
  // separator.
  static const WideString folder = CreateTempFolder(true);
  const WideString path = folder + name;
  TOwned<TStringStream> content(New<TStringStream>(text));
  SaveStreamToFile(*content, path);
  return path;
}

TEST(TFileAccessor, ResolveFileNameFallsBackToTheBaseFolder) {
  const WideString existing = WriteTempFile(u"resolve.txt", "x");
  TOwned<TFileAccessor> accessor(CreateDiskFileAccessor());
  accessor->SetBaseFolder(ExtractFilePathW(existing, false));
  // A name that does not exist as given is looked up in the base folder by its last part alone,
  // which is why a path through two absent folders still finds resolve.txt. A name found nowhere
  // must come back unchanged.
  struct TCase {
    WideString Name;
    bool Found;
    WideString Resolved;
  } cases[] = {
      {existing, true, existing},
      {u"no-such-folder\\deeper\\resolve.txt", true, existing},
      {u"resolve.txt", true, existing},
      {u"no-such-folder\\missing.txt", false, u"no-such-folder\\missing.txt"},
  };
  for (TCase& c : cases) {
    // ResolveFileName rewrites its argument, so it gets a copy and the message can still show the
    // name that was asked for.
    WideString name = c.Name;
    EXPECT_EQ(accessor->ResolveFileName(name), c.Found) << std::string(c.Name.begin(), c.Name.end());
    EXPECT_EQ(name, c.Resolved);
  }
  TOwned<TStream> disk(accessor->OpenDiskFile(u"elsewhere\\resolve.txt"));
  ASSERT_TRUE(disk);
  EXPECT_EQ(disk->GetSize(), 1);
  EXPECT_EQ(accessor->OpenDiskFile(u"missing.txt"), nullptr);
}

TEST(TFileAccessor, OpensThroughItsSourceFilterAndFallBack) {
  auto source = MakeRef<TFakeFileSource>();
  source->Files[u"a.txt"] = {'a', 'b'};
  TOwned<TFileAccessor> accessor(New<TFileAccessor>(source.Get()));
  accessor->SetBaseFolder(u"base");
  TOwned<TStream> plain(accessor->OpenStream(u"a.txt"));
  ASSERT_TRUE(plain);
  auto* window = dynamic_cast<TPartialStream*>(plain.Get());
  ASSERT_TRUE(window) << "opened files are read through a window";
  EXPECT_EQ(window->ChunkSize(), 256) << "that calls the load callback";
  EXPECT_EQ(window->GetSize(), 2);

  // The filter receives the stream by reference and takes it over: it has to free the one it
  // replaces, or that one would leak.
  accessor->SetFilter([](const WideString&, TStream*& stream) {
    Free(stream);
    stream = New<TStringStream>("filtered");
  });
  accessor->SetFallbackOpener([](const WideString& name) -> TStream* {
    return name == u"stored" ? New<TStringStream>("fallback") : nullptr;
  });
  TOwned<TStream> filtered(accessor->OpenStream(u"a.txt"));
  EXPECT_EQ(filtered->GetSize(), 8);
  TOwned<TStream> fallback(accessor->OpenStream(u"stored"));
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->GetSize(), 8);
  // Had the filter run without an opened stream, its 8 bytes would come back here instead of null.
  EXPECT_EQ(accessor->OpenStream(u"none"), nullptr);

  TOwned<TFileAccessor> clone(accessor->Clone());
  EXPECT_EQ(clone->Source(), source.Get());
  EXPECT_EQ(clone->BaseFolder(), u"base");
  TOwned<TStream> unfiltered(clone->OpenStream(u"a.txt"));
  EXPECT_EQ(unfiltered->GetSize(), 2) << "the filter is not copied";
  EXPECT_EQ(clone->OpenStream(u"stored"), nullptr) << "nor the fall-back opener";
}

TEST(TFileAccessor, LoadsDiskPicturesAndPlaceholders) {
  TOwned<TFileAccessor> accessor(CreateDiskFileAccessor());
  TOwned<TImage> missing(accessor->LoadImage(u"no-such-folder\\no-such.bmp"));
  ASSERT_TRUE(missing) << "a placeholder";
  EXPECT_TRUE(static_cast<bool>(missing->Store()->Progress())) << "the store reports to the load callback";
  EXPECT_TRUE(missing->Store()->Progress()(0.5f));
  EXPECT_NE(GlobalFileAccessor, nullptr);
  // The real source answers a missing file with null and does not raise.
  EXPECT_EQ(MakeRef<TRealFileSource>()->OpenStream(u"no-such-folder\\no-such.bmp"), nullptr);
}

// --- TCacheStream -------------------------------------------------------------------

TEST(TCacheStream, LoadsWholeBlocksInOrderAndStopsAtTheEnd) {
  TOwned<TMemoryStream> bytes(New<TMemoryStream>());
  TBytes data(6000);
  // The pattern repeats every 256 bytes, because 7 is odd, so a read that is off by less than that
  // gives a wrong value.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  bytes->WriteBytes(data, static_cast<int32_t>(data.size()));
  // The window shows bytes 1000 to 5999, so position p of the cache is byte 1000 + p of the data.
  TOwned<TPartialStream> window(New<TPartialStream>(bytes.Get(), 1000, 5000, false));
  TOwned<TCacheStream> cache(New<TCacheStream>(window.Get()));
  EXPECT_EQ(cache->GetSize(), 5000);
  EXPECT_EQ(cache->Loaded(), 0);

  uint8_t read[10] = {};
  EXPECT_EQ(cache->Read(read, 0, 10), 10);
  // Ten bytes were asked for, but loading goes by whole blocks of 4096.
  EXPECT_EQ(cache->Loaded(), 4096);
  EXPECT_EQ(read[3], static_cast<uint8_t>(1003 * 7));
  // Moving the position is enough to load everything before it. The end itself is a valid
  // position; one past it raises EAbort.
  cache->SetPosition(5000);
  EXPECT_EQ(cache->Loaded(), 8192);  // the second block holds 904 bytes of the window
  EXPECT_EQ(cache->Read(read, 0, 10), 0);
  EXPECT_THROW(cache->SetPosition(5001), EAbort);

  cache->SetPosition(4990);
  EXPECT_EQ(cache->Read(read, 0, 10), 10);
  // Position 4990 plus index 9 is 4999, the last byte of the window and byte 5999 of the data.
  EXPECT_EQ(read[9], static_cast<uint8_t>(5999 * 7));
  EXPECT_EQ(cache->GetPosition(), 5000);
}

}  // namespace

/*
 * Tests the music loader against fake sound output and a fake file source, then the unpacking of
 * decoder libraries from a show. A channel travels in a container to the loader's queue, is opened
 * on the loader's own thread and comes back through PlayerQueue, where the handler adds it to
 * Returned. PlayerQueue moves only when the test calls ProcessMessages, so waiting for a channel
 * means pumping it. The decoder tests share process-wide state such as OggDecoder and the decoder
 * folder, so each one calls CleanUpDecoders.
 */
#include "kxZelMusicLoader2.h"

#include <gtest/gtest.h>

#include <mutex>

#include "DllDec.h"
#include "MusicClasses.h"
#include "kxCaptureLog.h"
#include "kxFakeFileSource.h"
#include "kxFakeWaveOut.h"
#include "kxModuleProbe.h"
#include "kxMusicOptionsReader.h"
#include "kxTempManager.h"
#include "kxZelMusicTestSupport.h"
#include "qpFileAPI.h"
#include "qpFileStream.h"
#include "qpFileUtils.h"
#include "qpTime.h"

namespace {

// Shares reading, so the extracted library can be read while the decoder still has it bound.
TBytes FileBytes(const WideString& path) {
  TOwned<TFileStream> file(New<TFileStream>(path, faGenericRead, fsShareRead, fcOpenExisting));
  TBytes bytes(static_cast<size_t>(file->GetSize()));
  file->ReadBytes(bytes, static_cast<int32_t>(bytes.size()));
  return bytes;
}

void WriteFile(const WideString& path, const TBytes& bytes) {
  TOwned<TFileStream> file(New<TFileStream>(path, faGenericWrite, 0, fcCreateAlways));
  file->WriteBytes(bytes, static_cast<int32_t>(bytes.size()));
}

// Loader is built on raw pointers to Accessor, PlayerQueue and Device, which the fixture owns and
// must keep alive until Loader is gone.
class MusicLoaderTest : public ::testing::Test {
protected:
  void SetUp() override {
    Device = New<TMusicPlayerClass>();
    Source->Files[u"three.wav"] = ToneWav(3000);
    Accessor = New<TFileAccessor>(Source.Get());
    PlayerQueue = New<TThreadEventList>();
    PlayerQueue->OnEvent = TThreadEventHandler::Of<&MusicLoaderTest::OnPlayerEvent>(this);
    // Built but not started: a test that needs the loader's thread calls Start itself, and one
    // that calls OpenStream directly does not need it.
    Loader = New<TMusicLoader>(Accessor, PlayerQueue, Device);
  }
  void TearDown() override {
    // The loader goes first because it was given the other objects. Returned is emptied before
    // Device is freed, since its channels can hold audio channels that belong to the device.
    Free(Loader);
    Returned.clear();
    Free(PlayerQueue);
    Free(Device);
    Free(Accessor);
  }
  // Runs inside ProcessMessages on the test's thread, so Returned needs no lock. The TRef keeps
  // the channel alive after its container is gone.
  void OnPlayerEvent(TCommonObject*, int32_t code, void* data, bool& handled) {
    handled = true;
    if (code != MusicEventChannelOpened) return;
    Returned.push_back(TRef<TZelChannel>::Share(static_cast<TChannelContainer*>(data)->Channel()));
  }
  TRef<TZelChannel> NewChannel(const WideString& name, int32_t offset, double start, double end, int32_t id = 7) {
    TRef<TZelChannel> channel = MakeRef<TZelChannel>(&Operator);
    channel->FileName = name;
    channel->FileOffset = offset;
    channel->StartTime = start;
    channel->EndTime = end;
    channel->ItemId.store(id);
    return channel;
  }
  // Hands the channel to the loader and waits for it to come back.
  bool OpenThroughLoader(const TRef<TZelChannel>& channel) {
    const size_t before = Returned.size();
    Loader->Queue()->PostEvent(LoaderEventOpenChannel, New<TChannelContainer>(channel.Get()));
    // Waits about five seconds at most, 500 rounds of 10 ms. A timeout, a second arrival or a
    // different channel makes the result false, so channels must be sent one at a time.
    for (int32_t i = 0; i < 500 && Returned.size() == before; ++i) {
      PlayerQueue->ProcessMessages();
      SleepMs(10);
    }
    return Returned.size() == before + 1 && Returned.back().Get() == channel.Get();
  }

  TFakeSoundOutputScope Sound;
  TRef<TFakeFileSource> Source = MakeRef<TFakeFileSource>();
  TFileAccessor* Accessor = nullptr;
  TMusicPlayerClass* Device = nullptr;
  TThreadEventList* PlayerQueue = nullptr;
  TMusicLoader* Loader = nullptr;
  TChannelOperator Operator;
  std::vector<TRef<TZelChannel>> Returned;
};

TEST_F(MusicLoaderTest, AnOpenedChannelEndsWithItsFile) {
  Loader->Start();
  struct {
    int32_t Offset;
    // ExpectedEnd is the smaller of End and Start + (3000 - Offset). The last row gives 5000 -
    // 1000 = 4000, which lies before its start.
    double Start, End, ExpectedEnd;
  } cases[] = {
      {1000, 5000, 20000, 7000},  // 3 s file from 1 s: 2 s from 5000
      {1000, 5000, 6000, 6000},   // ends before the file does
      {0, 0, 3000, 3000},
      {4000, 5000, 20000, 4000},  // from past the file's end: over before it starts
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.End);
    TRef<TZelChannel> channel = NewChannel(u"three.wav", c.Offset, c.Start, c.End);
    ASSERT_TRUE(OpenThroughLoader(channel));
    ASSERT_NE(channel->AudioChannel, nullptr);
    EXPECT_EQ(channel->AudioChannel->GetPosition(), c.Offset);
    EXPECT_EQ(channel->EndTime.load(), c.ExpectedEnd);
  }
  EXPECT_EQ(Device->ChannelCount(), 4);
  // Released through the loader: freed there with the last reference.
  for (TRef<TZelChannel>& channel : Returned)
    Loader->Queue()->PostEvent(LoaderEventReleaseChannel, New<TChannelContainer>(channel.Get()));
  // Returned must let go too; a reference left here would keep the channels open and the count
  // would not reach 0.
  Returned.clear();
  for (int32_t i = 0; i < 500 && Device->ChannelCount() > 0; ++i) SleepMs(10);
  EXPECT_EQ(Device->ChannelCount(), 0);
}

TEST_F(MusicLoaderTest, ChannelsNotWantedOrNotFoundComeBackUnopened) {
  TCaptureLogScope log;
  Loader->Start();
  // Id -1 makes the loader hand the channel back unopened and without an error, though the file
  // exists. A missing file, in contrast, is logged and leaves EndTime as it was.
  TRef<TZelChannel> unwanted = NewChannel(u"three.wav", 0, 0, 1000, -1);
  ASSERT_TRUE(OpenThroughLoader(unwanted));
  EXPECT_EQ(unwanted->AudioChannel, nullptr);
  EXPECT_FALSE(log.Log->Has(u"Channel Create ERROR"));
  TRef<TZelChannel> missing = NewChannel(u"missing.wav", 0, 0, 1000);
  ASSERT_TRUE(OpenThroughLoader(missing));
  EXPECT_EQ(missing->AudioChannel, nullptr);
  EXPECT_EQ(missing->EndTime.load(), 1000);
  EXPECT_TRUE(log.Log->Has(u"+++++++++++++++++++ Channel Create ERROR"));
  EXPECT_EQ(Device->ChannelCount(), 0);
}

TEST_F(MusicLoaderTest, TheDiskPrefixOpensFromDiskEvenWhenTheShowHoldsTheName) {
  const WideString path = CreateTempFolder(true) + u"same.wav";
  WriteFile(path, ToneWav(2000));
  // The same path holds 3 s in the show and 2 s on disk, so the stream's size tells which one was
  // opened.
  Source->Files[path] = ToneWav(3000);
  TOwned<TStream> fromShow(Loader->OpenStream(path));
  TOwned<TStream> fromDisk(Loader->OpenStream(LoadFromDiskPrefix + path));
  ASSERT_TRUE(fromShow && fromDisk);
  EXPECT_EQ(fromShow->GetSize(), static_cast<int64_t>(ToneWav(3000).size()));
  EXPECT_EQ(fromDisk->GetSize(), static_cast<int64_t>(ToneWav(2000).size()));
  EXPECT_EQ(TOwned<TStream>(Loader->OpenStream(LoadFromDiskPrefix + WideString(u"nowhere.wav"))).Get(), nullptr);
}

TEST_F(MusicLoaderTest, QueuedChannelsStartTogetherAtTheEndOfTheStep) {
  Loader->Start();
  TRef<TZelChannel> a = NewChannel(u"three.wav", 0, 0, 3000);
  TRef<TZelChannel> b = NewChannel(u"three.wav", 500, 0, 3000);
  ASSERT_TRUE(OpenThroughLoader(a));
  ASSERT_TRUE(OpenThroughLoader(b));
  a->Play();  // not ready yet: nothing
  EXPECT_FALSE(a->Playing);
  // Opening does not set Ready, so the test does; until then Play has no effect.
  a->Ready = b->Ready = true;
  a->Play();
  b->Play();
  // Play only queues the channel in Operator; StartQueuedChannels starts both and empties the
  // queue.
  EXPECT_EQ(Operator.Count(), 2);
  EXPECT_FALSE(a->AudioChannel->IsPlaying());
  EXPECT_FALSE(b->AudioChannel->IsPlaying());
  StartQueuedChannels(Operator);
  EXPECT_EQ(Operator.Count(), 0);
  EXPECT_TRUE(a->AudioChannel->IsPlaying());
  EXPECT_TRUE(b->AudioChannel->IsPlaying());
  a->Stop();
  EXPECT_TRUE(a->Stopped);
  EXPECT_FALSE(a->AudioChannel->IsPlaying());
  // A channel stopped before its step ended only leaves the queue.
  b->Stop();
  b->Play();
  b->Stop();
  EXPECT_EQ(Operator.Count(), 0);
  EXPECT_FALSE(b->Playing);
  // Drops the fixture's references, so a and b release the channels when the body ends, before
  // TearDown frees the loader and device.
  Returned.clear();
}

// --- Decoder extraction ------------------------------------------------------------

TEST(ExtractDecoders, AShowWithoutDecodersMakesNoFolder) {
  TOwned<TIniFile> settings(NewSettings("[main]\r\nopt_slidescount=1\r\n"));
  auto source = MakeRef<TFakeFileSource>();
  TOwned<TFileAccessor> accessor(New<TFileAccessor>(source.Get()));
  ExtractDecoders(accessor.Get(), *settings);
  EXPECT_TRUE(DecoderFolder().empty());
  EXPECT_TRUE(WmaDecoderPath().empty());
  EXPECT_EQ(source->Opens.load(), 0);
  CleanUpDecoders();
  EXPECT_TRUE(ExtractFile(accessor.Get(), WideString(), u"zelogg.dll").empty());
}

// Counts the opens of one name.
class TCountingSource : public TFakeFileSource {
public:
  std::atomic<int32_t> OggOpens{0};
  TStream* OpenStream(const WideString& fileName) override {
    if (fileName == u"codecs\\ogg.bin") ++OggOpens;
    return TFakeFileSource::OpenStream(fileName);
  }
};

TEST(ExtractDecoders, TheShowsOwnEntryIsBoundFromANewFolderAndDeletedAtCleanUp) {
  TCaptureLogScope log;
  // A real loadable module is needed, because extraction also binds the library it writes.
  const WideString module = ModulePathIn(KX_FAKE_DECODER_DIR, "FakeDecoder");
  // The WMA entry lies beside the show on disk only: it is not taken.
  const WideString diskOnly = CreateTempFolder(true) + u"wma.bin";
  WriteFile(diskOnly, FileBytes(module));
  TOwned<TIniFile> settings(NewSettings("[main]\r\nopt_oggpath=codecs\\ogg.bin\r\nopt_wmapath=" +
                                        AnsiString(diskOnly.begin(), diskOnly.end()) + "\r\n"));
  auto source = MakeRef<TCountingSource>();
  source->Files[u"codecs\\ogg.bin"] = FileBytes(module);
  TOwned<TFileAccessor> accessor(New<TFileAccessor>(source.Get()));
  ExtractDecoders(accessor.Get(), *settings);
  // Copied now because clean-up empties DecoderFolder, and the check that the folder is gone still
  // needs its path.
  const WideString folder = DecoderFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_NE(folder.find(u"["), WideString::npos);  // a folder of its own
  // The file on disk gets a fixed name, not that of the show's entry, ogg.bin; the folder path
  // already ends in a separator.
  EXPECT_EQ(OggDecoderPath(), folder + u"zelogg.dll");
  ASSERT_NE(OggDecoder, nullptr);
  EXPECT_TRUE(OggDecoder->Ready());
  EXPECT_EQ(FileBytes(OggDecoderPath()), FileBytes(module));
  EXPECT_TRUE(WmaDecoderPath().empty());
  EXPECT_FALSE(FileExistsW(folder + u"zelwma.dll"));
  // A second player finds the decoder known and extracts nothing.
  ExtractDecoders(accessor.Get(), *settings);
  EXPECT_EQ(source->OggOpens.load(), 1);
  CleanUpDecoders();
  EXPECT_EQ(OggDecoder, nullptr);
  EXPECT_FALSE(DirectoryExistsW(ExcludeTrailingBackslashW(folder)));
  EXPECT_TRUE(DecoderFolder().empty());
}

TEST(ExtractDecoders, ADecoderThatDoesNotBindLeavesNoPath) {
  TCaptureLogScope log;
  TOwned<TIniFile> settings(NewSettings("[main]\r\nopt_oggpath=bad.bin\r\n"));
  auto source = MakeRef<TFakeFileSource>();
  // The entry exists and can be read, so the failure comes from binding: these bytes are no
  // library.
  source->Files[u"bad.bin"] = TBytes(100, 0x5A);
  TOwned<TFileAccessor> accessor(New<TFileAccessor>(source.Get()));
  ExtractDecoders(accessor.Get(), *settings);
  EXPECT_TRUE(OggDecoderPath().empty());
  EXPECT_TRUE(log.Log->Has(u"OGG INITIALIZE FAILED"));
  // The next player tries again.
  const int32_t opens = source->Opens.load();
  ExtractDecoders(accessor.Get(), *settings);
  EXPECT_GT(source->Opens.load(), opens);
  const WideString folder = DecoderFolder();
  CleanUpDecoders();
  EXPECT_FALSE(DirectoryExistsW(ExcludeTrailingBackslashW(folder)));
}

}  // namespace

/*
 * Carries sound channels through their life: a channel reaches the loader in a queue message, gets
 * an audio channel from the device and travels back to the player's queue whether or not that
 * worked. Playing it takes two stages, a flag with an entry in the operator's list and then one
 * common start of that list. The loader also serves the device's stream requests through hooks. A
 * separate part saves decoder libraries to a temporary folder under one lock; they must be unbound
 * before that folder is deleted.
 */
#include "kxZelMusicLoader2.h"

#include <algorithm>
#include <mutex>

#include "DllDec.h"
#include "MusicClasses.h"
#include "kxIniStorage.h"
#include "kxLog.h"
#include "kxMusicOptionsReader.h"
#include "kxTempManager.h"
#include "kxZelFileAccessor2.h"
#include "qpFileAPI.h"
#include "qpFileStream.h"
#include "qpFileUtils.h"
#include "qpStringUtils.h"
#include "kxUTF8.h"
#include "qpTime.h"

namespace {

constexpr int32_t ChannelFadeMs = 10;

void LogTime(const WideString& prefix, uint32_t since) {
  GetLog()->AddInt(prefix, WideString(), TickDiff(GetTickMs(), since));
}

// The process-wide decoder folder and paths.
std::mutex DecoderLock;
WideString TempFolder, WmaPath, OggPath;

// The hook data is the loader itself, set in the constructor, so the loader has to live as long as
// the device may open streams.
TStream* OpenLoaderStream(void* data, TCommonObject*, const WideString& name) {
  return static_cast<TMusicLoader*>(data)->OpenStream(name);
}

void ReleaseLoaderStream(void*, TCommonObject*, TStream* stream) { Free(stream); }

}  // namespace

// --- TZelChannel ----------------------------------------------------------------

void TZelChannel::Play() {
  // A second call while playing returns here, so the operator's list holds a channel at most once
  // and one Remove is enough.
  if (!Ready || Playing) return;
  Playing = true;
  Operator->Add(this);
}

void TZelChannel::Stop() {
  if (!Playing) return;
  Playing = false;
  if (Operator->Remove(this)) return;  // never started: nothing sounds yet
  const uint32_t start = GetTickMs();
  if (AudioChannel) AudioChannel->Stop(ChannelFadeMs);
  LogTime(u"+++++++++++++++++++ Channel " + FileName + u" Stop Time ", start);
  // After a later Play, Playing is true again while Stopped stays true until StartQueuedChannels
  // starts the sound. Dispose reads the pair and so does not stop a channel that is merely queued
  // again.
  Stopped = true;
}

void TZelChannel::Dispose() {
  if (AudioChannel) {
    const uint32_t start = GetTickMs();
    if (Playing && !Stopped) AudioChannel->Stop(ChannelFadeMs);
    FreeAndNil(AudioChannel);
    LogTime(u"+++++++++++++++++++ Destroy Channel " + FileName + u" Time ", start);
  }
  TCommonRefObject::Dispose();
}

// --- TChannelOperator -----------------------------------------------------------

bool TChannelOperator::Remove(TZelChannel* channel) {
  auto it = std::find(FChannels.begin(), FChannels.end(), channel);
  if (it == FChannels.end()) return false;
  FChannels.erase(it);
  return true;
}

bool TChannelOperator::Contains(const TZelChannel* channel) const {
  return std::find(FChannels.begin(), FChannels.end(), channel) != FChannels.end();
}

void StartQueuedChannels(TChannelOperator& op) {
  for (TZelChannel* channel : op.FChannels) {
    // A channel whose opening failed is skipped but keeps Playing true, so its item still runs to
    // its end time in silence.
    if (!channel->AudioChannel) continue;
    const uint32_t start = GetTickMs();
    channel->AudioChannel->Play(ChannelFadeMs);
    channel->Stopped = false;
    LogTime(u"+++++++++++++++++++ Play Channel " + channel->FileName + u" Time ", start);
  }
  op.FChannels.clear();
}

// --- TMusicLoader ---------------------------------------------------------------

TMusicLoader::TMusicLoader(TFileAccessor* accessor, TThreadEventList* playerQueue, TMusicPlayer* device)
    : FLock(New<TSafeCriticalSection>()), FDevice(device), FPlayerQueue(playerQueue), FAccessor(accessor) {
  KX_ASSERT(accessor);
  if (device) {
    device->SetOpenStreamHook({&OpenLoaderStream, this});
    device->SetReleaseStreamHook({&ReleaseLoaderStream, this});
  }
}

TStream* TMusicLoader::OpenStream(const WideString& name) {
  constexpr size_t prefixLength = std::char_traits<char16_t>::length(LoadFromDiskPrefix);
  if (name.compare(0, prefixLength, LoadFromDiskPrefix) == 0) return FAccessor->OpenDiskFile(name.substr(prefixLength));
  return FAccessor->OpenStream(name);
}

void TMusicLoader::HandleMessage(TCommonObject*, int32_t code, void* data, bool& handled) {
  // The void pointer goes through TCommonObject because dynamic_cast cannot start from void; a
  // null or another kind of object gives null and is left unhandled.
  auto* container = dynamic_cast<TChannelContainer*>(static_cast<TCommonObject*>(data));
  // A release needs nothing more: the queue frees the container, and with it
  // the reference it holds, after this returns.
  if (code != LoaderEventOpenChannel || !container) return;
  handled = true;
  OpenChannel(*container->Channel());
}

void TMusicLoader::OpenChannel(TZelChannel& channel) {
  // An id of -1 means that the item ended while its request was waiting, so no sound is opened for
  // it.
  if (channel.ItemId.load() >= 0 && FDevice && !channel.AudioChannel) {
    channel.AudioChannel = FDevice->CreateChannel(channel.FileName, channel.FileOffset);
    if (!channel.AudioChannel) GetLog()->Add(u"+++++++++++++++++++ Channel Create ERROR");
  }
  if (channel.AudioChannel) {
    // The sound cannot play past the end of its file.
    const double fileEnd =
        channel.StartTime + (static_cast<double>(channel.AudioChannel->GetLength()) - channel.FileOffset);
    // The end is lowered, never raised: with a start of 5000, a length of 3000 and a file offset
    // of 500 the sound ends at 7500, so an end of 9000 becomes 7500 and one of 7000 stays.
    if (fileEnd < channel.EndTime.load()) channel.EndTime.store(fileEnd);
  }
  // Also an unopened channel goes back, so that its item learns of it.
  FPlayerQueue->PostEvent(MusicEventChannelOpened, New<TChannelContainer>(&channel));
}

void TMusicLoader::Step() {
  Queue()->ProcessMessages();
  SleepMs(10);
}

// --- Decoder extraction ---------------------------------------------------------

WideString ExtractFile(TFileAccessor* accessor, const WideString& entryName, const WideString& fileName) {
  if (entryName.empty() || !accessor) return WideString();
  // The show's own entries only: a decoder is never taken from beside the show.
  TOwned<TStream> entry(OpenSourceStream(accessor->Source(), entryName));
  if (!entry) return WideString();
  try {
    std::lock_guard<std::mutex> guard(DecoderLock);
    if (TempFolder.empty()) TempFolder = CreateTempFolder(true);
    const WideString path = TempFolder + fileName;
    // The file is closed when this scope ends, so ExtractDecoder binds a file that is completely
    // written.
    TOwned<TFileStream> file(New<TFileStream>(path, faGenericWrite, 0, fcCreateAlways));
    entry->SetPosition(0);
    const int64_t size = entry->GetSize();
    if (file->CopyFrom(*entry, size) != size) return WideString();
    return path;
  } catch (const std::exception& e) {
    GetLog()->Add(u"A decoder could not be saved: " + fileName + u": " + UTF8ToWideLenient(e.what()));
    return WideString();
  }
}

namespace {

// One decoder: its entry, extracted and bound unless a path is known.
void ExtractDecoder(TFileAccessor* accessor, const TIniStorage& settings, const char16_t* key,
                    const char16_t* fileName, WideString& known, bool (*bind)(const WideString&),
                    const char16_t* failure) {
  {
    // ExtractFile takes the same lock, which is not recursive, so this scope has to end before the
    // call below.
    std::lock_guard<std::mutex> guard(DecoderLock);
    if (!known.empty()) return;
  }
  WideString path = ExtractFile(accessor, settings.ReadString(u"main", key, WideString()), fileName);
  if (path.empty()) return;
  if (!bind(path)) {
    // The path stays empty after a failed bind, so a later call tries again and CleanUpDecoders
    // does not unload what was never bound.
    path.clear();
    GetLog()->Add(failure);
  }
  std::lock_guard<std::mutex> guard(DecoderLock);
  known = path;
}

}  // namespace

void ExtractDecoders(TFileAccessor* accessor, const TIniStorage& settings) {
  ExtractDecoder(accessor, settings, u"opt_wmapath", u"zelwma.dll", WmaPath, &LoadWmaDecoder,
                 u"WMA INITIALIZE FAILED");
  ExtractDecoder(accessor, settings, u"opt_oggpath", u"zelogg.dll", OggPath, &LoadOggDecoder,
                 u"OGG INITIALIZE FAILED");
}

void CleanUpDecoders() {
  std::lock_guard<std::mutex> guard(DecoderLock);
  try {
    if (!TempFolder.empty()) {
      // Windows does not delete the file of a loaded library, so the decoders are unbound before
      // the folder goes.
      if (!WmaPath.empty()) UnloadWmaDecoder();
      if (!OggPath.empty()) UnloadOggDecoder();
      if (!DeleteDirectoryW(ExcludeTrailingBackslashW(TempFolder)))
        GetLog()->Add(u"+++++++++++++++++++ Delete Forlder ERROR: " + TempFolder);
    }
  } catch (const std::exception&) {
    // The program is ending; the folder is left to the temporary folders' clean-up.
  }
  // This runs also when the deletion failed: a later ExtractDecoders then makes a new folder and
  // binds again.
  TempFolder.clear();
  WmaPath.clear();
  OggPath.clear();
}

WideString DecoderFolder() {
  std::lock_guard<std::mutex> guard(DecoderLock);
  return TempFolder;
}

WideString WmaDecoderPath() {
  std::lock_guard<std::mutex> guard(DecoderLock);
  return WmaPath;
}

WideString OggDecoderPath() {
  std::lock_guard<std::mutex> guard(DecoderLock);
  return OggPath;
}

void kxZelMusicLoader2Finalize() { CleanUpDecoders(); }

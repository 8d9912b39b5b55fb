#include "MusicChannel.h"

#include <cmath>
#include <cstring>

#include "ChannelKiller.h"
#include "MusicClasses.h"
#include "StreamWrapper.h"
#include "WaveRing.h"
#include "kxSaturate.h"
#include "qpTime.h"

TFadeOutCue::TFadeOutCue(TWaveOutBuffer* buffer, uint32_t end, const TWaveFormatEx& format)
    : FBuffer(buffer), FEnd(end), FRingBytes(RingSize(format)), FBytesPerSecond(format.nAvgBytesPerSec) {}

bool TFadeOutCue::BytesToEnd(const TWaveFormatEx& format, uint32_t& bytes) {
  std::lock_guard<std::mutex> guard(FLock);
  uint32_t cursor = 0;
  if (!FBuffer || !FBuffer->GetPlayCursor(cursor) || FBytesPerSecond == 0) return false;
  const uint32_t ahead = RingForward(cursor, FEnd, FRingBytes);
  // The end is a fade past the flush margin ahead when asked: a cursor "ahead" of
  // it by more than half the ring has passed it.
  const uint32_t left = ahead > FRingBytes / 2 ? 0 : ahead;
  bytes = static_cast<uint32_t>(double(left) * format.nAvgBytesPerSec / FBytesPerSecond);
  return true;
}

void TFadeOutCue::Detach() {
  std::lock_guard<std::mutex> guard(FLock);
  FBuffer = nullptr;
}

TMusicChannel::TMusicChannel(TChannelMusic* channel, const TMediaInfo& info, TWaveOutDevice* device)
    : FChannel(channel), FInfo(info), FFormat(TWavConverter::OutputFormatOf(info)), FFade(FFormat.wBitsPerSample, FFormat.nChannels) {
  // A format the ring cannot divide by (no rate, no channels, a few bytes per
  // second) or one the fades cannot handle gets no buffer: the instance never opens.
  const bool usable = IsRingFormat(FFormat) && (FFormat.wBitsPerSample == 8 || FFormat.wBitsPerSample == 16) &&
                      FFormat.nBlockAlign == FFade.BytesPerFrame();
  if (usable && device) FBuffer = device->CreateBuffer(FFormat);
  if (FBuffer) {
    FBuffer->OnPrefill = TWaveOutCallback::Of<&TMusicChannel::OnPrefill>(this);
    FBuffer->OnRewrite = TWaveOutCallback::Of<&TMusicChannel::OnRewrite>(this);
    FBuffer->OnRefill = TWaveOutCallback::Of<&TMusicChannel::OnRefill>(this);
    FCreated = FBuffer->IsCreated();
  }
}

static TOpenStreamHook OpenHookOf(TChannelMusic* channel) {
  TMusicPlayerClass* player = channel ? channel->Player() : nullptr;
  return player ? player->GetOpenStreamHook() : TOpenStreamHook{};
}

bool TMusicChannel::Open(const WideString& fileName) {
  KX_ASSERT_MSG(FChannel != nullptr, "Owner is not a TChannelMusic");
  FFileName = fileName;
  const WideString plain = StripStreamOffset(fileName);
  const bool composite = CompositeNameTest && CompositeNameTest(fileName);
  if (!composite) {
    const TOpenStreamHook hook = OpenHookOf(FChannel);
    if (FChannel->Player()) FReleaseHook = FChannel->Player()->GetReleaseStreamHook();
    try {
      if (FInfo.Kind == mkMpeg && FInfo.Embedded != 0 && FInfo.DataOffset > 0) {
        FStream = StreamWrapper->OpenShifted(this, plain, FInfo.DataOffset, hook);
        FInfo.DataOffset = 0;
      } else {
        FStream = StreamWrapper->Open(this, plain, hook);
      }
    } catch (const std::exception&) {
      FStream = nullptr;  // a file that cannot be opened gives no sound
    }
  }
  if (!FStream && CompositeConverterHook) {
    FConverter = CompositeConverterHook(FChannel->Player(), fileName, FInfo);
  } else if (FStream && WavConverterFactory) {
    FConverter = WavConverterFactory(FStream, fileName, FInfo);
  }
  if (!FConverter) return false;
  FConverter->SetStream(FStream);
  return FConverter->Open(FInfo);
}

void TMusicChannel::Prepare(int32_t ms) {
  FStartPosition = ms;
  KX_ASSERT_MSG(FState.load() == TMusicChannelState::Prepared, "Prepare of an instance that plays");
  FConverter->Seek(ms < 0 ? 0 : static_cast<uint32_t>(ms));
  const uint32_t n = FBuffer->GetPrefillSize();
  FPrefill.resize(n);
  FEnded.store(!FConverter->Fill(n));
  std::memcpy(FPrefill.data(), FConverter->Output().Data(), n);
  FConverter->Output().Consume(n);
  FHasPrefill = true;
}

int32_t TMusicChannel::MsToFrames(int32_t ms) const {
  const int64_t frames = int64_t{ms} * FFormat.nSamplesPerSec / 1000;
  return frames <= 0 ? 1 : static_cast<int32_t>(frames > INT32_MAX ? INT32_MAX : frames);
}

void TMusicChannel::Play(int32_t fadeInMs) { PlayFrom(fadeInMs, TSoundMoment{GetTickMs(), 0, nullptr}); }

void TMusicChannel::PlayFrom(int32_t fadeInMs, const TSoundMoment& start) {
  if (!FHasPrefill) Prepare(0);
  FStartAt = start;
  FState.store(TMusicChannelState::Playing);
  FFade.StartFadeIn(MsToFrames(fadeInMs));
  FBuffer->Start();
}

void TMusicChannel::Stop(int32_t fadeOutMs) {
  const uint32_t now = GetTickMs();
  const int32_t fadeFrames = MsToFrames(fadeOutMs);
  // An earlier Stop's cue is detached before it is replaced: nothing else would end its reads.
  if (FFadeOutEnd.Cue) FFadeOutEnd.Cue->Detach();
  FFade.StartFadeOut(fadeFrames);
  FState.store(TMusicChannelState::Stopping);
  FFlushPending.store(true);
  FBuffer->Flush();
  // Heard unfaded from the play cursor up to where the flush begins, then the
  // fade. Where play stood and how far the fade begins from it are both taken
  // from the cursors the flush read: the played time counted on with the timer
  // would add what a cursor moving in steps has not yet moved.
  const uint32_t bytesPerSecond = FFormat.nAvgBytesPerSec;
  TFlushPoint point;
  const bool noted = FBuffer->GetFlushPoint(point);
  const uint32_t flushBytes = noted ? point.Distance : RingFlushMargin(FFormat);
  const int64_t flushMs = (int64_t{flushBytes} * 1000 + bytesPerSecond - 1) / bytesPerSecond;
  const int32_t heard = noted ? PositionAt(point.PlayedMs) : GetPosition();
  FResumePosition.store(SaturateToInt32(int64_t{heard} + flushMs + (fadeOutMs > 0 ? fadeOutMs : 0)));
  FFadeOutEnd = {now, flushBytes * 1000.0 / bytesPerSecond + fadeFrames * 1000.0 / FFormat.nSamplesPerSec, nullptr};
  if (noted) {
    const uint32_t end = (point.Start + static_cast<uint32_t>(fadeFrames) * FFormat.nBlockAlign) % RingSize(FFormat);
    FFadeOutEnd.Cue = std::make_shared<TFadeOutCue>(FBuffer, end, FFormat);
  }
}

int32_t TMusicChannel::PositionAt(int32_t playedMs) const {
  // While the lead plays the sound still stands at its start.
  const int32_t played = playedMs - FLeadMs.load();
  return (played > 0 ? played : 0) + FStartPosition;
}

int32_t TMusicChannel::GetPosition() { return PositionAt(FBuffer->GetPlayedTime()); }

void TMusicChannel::SetVolume(float volume) { FBuffer->SetVolume(volume); }

bool TMusicChannel::IsReleaseDue() {
  const int32_t delay = FReleaseDelay.load();
  if (delay < 0) return false;
  const auto elapsed = static_cast<int64_t>(GetTickMs() - FReleaseStamp.load());
  std::lock_guard<std::mutex> guard(FReleaseLock);
  uint32_t cursor = 0;
  if (!FOutputEnding && FBuffer->GetPlayCursor(cursor)) {
    // The cursor moves less than the ring between two looks (every 10 ms).
    FReleaseBytes -= RingForward(FReleaseCursor, cursor, RingSize(FFormat));
    FReleaseCursor = cursor;
    if (FReleaseBytes <= 0) return true;
  }
  // A cursor that stopped (a device that no longer reports) leaves the timer.
  return elapsed > int64_t{delay} + ReleaseBoundMs;
}

TFadeSilenceHandler TMusicChannel::SilenceHandler() {
  return TFadeSilenceHandler::Of<&TMusicChannel::ScheduleRelease>(this);
}

uint32_t TMusicChannel::LeadBytes(uint32_t count) const {
  // Measured when the ring is filled, just before the buffer plays: the time the
  // buffer took to start is not waited again. By the stopped buffer's cursor
  // while it can be read, else by the system timer.
  uint32_t cued = 0;
  if (FStartAt.Cue && FStartAt.Cue->BytesToEnd(FFormat, cued)) return WholeFrames(cued < count ? cued : count, FFormat);
  const double ms = FStartAt.Ms - TickDiff(GetTickMs(), FStartAt.Tick);
  if (!(ms > 0)) return 0;
  const double bytes = ms * FFormat.nAvgBytesPerSec / 1000.0;
  return WholeFrames(bytes < count ? static_cast<uint32_t>(bytes) : count, FFormat);
}

uint32_t TMusicChannel::CopyPrefill(uint8_t* destination, uint32_t count) {
  if (FPrefillAt >= FPrefill.size()) return 0;
  const size_t left = FPrefill.size() - FPrefillAt;
  const uint32_t n = count < left ? count : static_cast<uint32_t>(left);
  FFade.CopyFaded(destination, FPrefill.data() + FPrefillAt, n, SilenceHandler());
  FPrefillAt += n;
  if (FPrefillAt == FPrefill.size()) {
    FPrefill = TBytes();
    FPrefillAt = 0;
  }
  return n;
}

void TMusicChannel::OnPrefill(TWaveOutBuffer*, uint8_t* destination, uint32_t count) {
  const uint32_t lead = LeadBytes(count);
  FLeadMs.store(static_cast<int32_t>(uint64_t{lead} * 1000 / FFormat.nAvgBytesPerSec));
  const uint8_t quiet = FFormat.wBitsPerSample == 8 ? 128 : 0;
  std::memset(destination, quiet, lead);
  const uint32_t n = lead + CopyPrefill(destination + lead, count - lead);
  if (n < count) std::memset(destination + n, quiet, count - n);
  // A sound that ended inside the block ends in the ring unless the lead pushed
  // its last bytes to the first refill, which then hands it to the killer.
  if (FEnded.load() && FPrefill.empty()) ScheduleRelease(0);
}

void TMusicChannel::OnRewrite(TWaveOutBuffer*, uint8_t* destination, uint32_t count) {
  FFade.BeginRewrite();
  FFade.ApplyFade(destination, count, SilenceHandler());
  FFlushPending.store(false);  // the rewrite after Stop has set the release
}

void TMusicChannel::OnRefill(TWaveOutBuffer*, uint8_t* destination, uint32_t count) {
  const uint32_t done = CopyPrefill(destination, count);
  if (done == count) return;
  const uint32_t n = count - done;
  const bool ended = !FConverter->Fill(n);
  FEnded.store(ended || FEnded.load());
  FFade.CopyFaded(destination + done, FConverter->Output().Data(), n, SilenceHandler());
  FConverter->Output().Consume(n);
  if (ended) ScheduleRelease(0);
}

int32_t TMusicChannel::ComputeReleaseDelay(uint64_t bytes) {
  const double ms = std::round(double(bytes) / FFormat.nAvgBytesPerSec * 1000.0);
  int32_t delay = ms > 1e9 ? 1000000000 : static_cast<int32_t>(ms);
  if (delay <= 0) delay += 2000;
  return delay + 20;
}

void TMusicChannel::ScheduleRelease(uint32_t offsetBytes) {
  if (FDisposing.load()) return;
  const uint32_t now = GetTickMs();
  // The queued bytes first, the cursor after: the cursor can only have moved on
  // meanwhile, which makes the release later, never earlier.
  const uint64_t bytes = uint64_t{FBuffer->GetQueuedBytes()} + offsetBytes;
  uint32_t cursor = 0;
  const bool readable = FBuffer->GetPlayCursor(cursor);
  const auto note = [&](int32_t delay) {
    std::lock_guard<std::mutex> guard(FReleaseLock);
    FReleaseCursor = cursor;
    // An unreadable cursor leaves the release to the timer alone.
    FReleaseBytes = readable ? static_cast<int64_t>(bytes) : INT64_MAX;
    FReleaseStamp.store(now);
    FReleaseDelay.store(delay);
  };
  if (FReleaseDelay.load() == -1) {
    note(ComputeReleaseDelay(bytes));
    GetChannelKiller()->Add(this);
  } else if (FFlushPending.load()) {
    // After Stop the silence may come sooner than a release set before (the end of
    // the source, or a refill pass that faded the queue's end before the rewrite
    // pass came): the earlier release wins.
    const int32_t delay = ComputeReleaseDelay(bytes);
    const int64_t left = int64_t{FReleaseDelay.load()} - static_cast<int32_t>(now - FReleaseStamp.load());
    if (delay < left) note(delay);
  }
}

void TMusicChannel::EndOutput() {
  // A pass still running while the buffer stops must not hand the instance to the
  // killer again, and its callbacks still need the buffer.
  FDisposing.store(true);
  {
    std::lock_guard<std::mutex> guard(FReleaseLock);
    FOutputEnding = true;  // the killer reads the cursor no more
  }
  if (FFadeOutEnd.Cue) FFadeOutEnd.Cue->Detach();  // nor the instance that took over
  Free(FBuffer);  // stops the refill thread first: no callback runs after this
  FBuffer = nullptr;
}

void TMusicChannel::Dispose() {
  EndOutput();
  FreeAndNil(FConverter);
  FPrefill = TBytes();
  KX_ASSERT_MSG(FChannel != nullptr, "Owner is not a TChannelMusic");
  // The release hook was taken when the stream was opened, so the stream goes
  // back to its opener even when the player is already gone.
  if (FStream) {
    StreamWrapper->Release(this, FStream, FReleaseHook);
    FStream = nullptr;
  }
  TCommonObject::Dispose();
}

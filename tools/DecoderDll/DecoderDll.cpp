// A decoder DLL over FFmpeg: the five exports of DecoderDllApi.h. One source
// builds every decoder DLL; KX_DECODER_FORMATS (a comma list of demuxer names)
// says which containers this one accepts, so each DLL recognises only its own
// sound format, as the engine's extension dispatch expects.
//
// Streams are read only through the engine's callbacks table (an AVIOContext over
// Read64/Seek64/Size64). Output is 16-bit interleaved PCM at the source's rate,
// mono or stereo (more channels are mixed down to stereo). No C++ exception and
// no FFmpeg error leaves an export: failures answer 0 or deliver nothing.
//
// Seeking is sample-exact. Where the container's seek and the decoded frames'
// timestamps are right (ContainerSeekIsExact), SetPosition seeks the container
// a little before the time and the first frame's timestamp tells how many
// samples to drop. Elsewhere the sound is opened again and decoded from its
// start, the samples before the time counted off; SetPosition hands that to a
// thread of the decoder's own, so the caller (and a mixer that places an item
// ahead of its time) is not held up, and the next Decode waits for what is left.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <thread>
#include <vector>

#include "DecoderDllApi.h"
#include "OggLastPage.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace {

constexpr int IoBufferSize = 32768;
// How far before the time a container seek goes: frames of the transform
// codecs need the frame before them, and a demuxer may place a packet late.
constexpr int64_t SeekPrerollMs = 250;

struct TSource {
  void* Stream;
  const TDecoderStreamCallbacks* Callbacks;
};

int ReadPacket(void* opaque, uint8_t* buffer, int size) {
  auto* source = static_cast<TSource*>(opaque);
  int64_t got = source->Callbacks->Read64(source->Stream, buffer, size);
  if (got <= 0) return AVERROR_EOF;
  return static_cast<int>(std::min<int64_t>(got, size));
}

int64_t SeekStream(void* opaque, int64_t offset, int whence) {
  auto* source = static_cast<TSource*>(opaque);
  if (whence & AVSEEK_SIZE) return source->Callbacks->Size64(source->Stream);
  uint32_t origin;
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: origin = 0; break;
    case SEEK_CUR: origin = 1; break;
    case SEEK_END: origin = 2; offset = -offset; break;  // the engine counts back from the end
    default: return -1;
  }
  int64_t position = source->Callbacks->Seek64(source->Stream, offset, origin);
  return position < 0 ? -1 : position;
}

bool AcceptedFormat(const char* name) {
  // FFmpeg names a demuxer by a comma list of its aliases ("mov,mp4,m4a,3gp,3g2,mj2").
  std::string_view accepted = KX_DECODER_FORMATS;
  std::string_view names = name;
  while (!names.empty()) {
    size_t comma = names.find(',');
    std::string_view one = names.substr(0, comma);
    std::string_view rest = accepted;
    while (!rest.empty()) {
      size_t c = rest.find(',');
      if (rest.substr(0, c) == one) return true;
      rest = c == std::string_view::npos ? std::string_view() : rest.substr(c + 1);
    }
    names = comma == std::string_view::npos ? std::string_view() : names.substr(comma + 1);
  }
  return false;
}

// Whether a seek of this container, with the timestamps of the frames decoded
// after it, gives the samples a decode from the start gives (checked against the
// ffmpeg tool's decode of each format at many times). ASF stamps its packets in
// whole ms, so a seek there lands up to a ms off; after a seek in ADTS (no
// index) the decoded samples differ from a decode from the start by more than
// rounding. Those two are counted from the start.
bool ContainerSeekIsExact(const char* demuxer, AVCodecID codec) {
  const std::string_view name = demuxer;
  if (name == "ogg") return codec == AV_CODEC_ID_VORBIS || codec == AV_CODEC_ID_OPUS;
  return name == "ape" || name.starts_with("mov,");
}

// One opened sound: the container read through the callbacks, its first audio
// stream's decoder and the conversion to 16-bit PCM.
class TDecoder {
public:
  // user and write receive the PCM; a decoder made only to read the media information has none.
  TDecoder(void* stream, const TDecoderStreamCallbacks* callbacks, void* user = nullptr,
           TDecoderWriteProc write = nullptr)
      : FSource{stream, callbacks}, FUser(user), FWrite(write) {}
  ~TDecoder();
  TDecoder(const TDecoder&) = delete;
  TDecoder& operator=(const TDecoder&) = delete;

  bool Open();
  uint32_t LengthMs() const;
  TWaveFormatEx Format() const;
  // Delivers the next decoded frame; 0 (nothing delivered) at the end.
  int32_t Decode();
  // Moves to *ms (negative times to 0) and writes back the time reached.
  void SetPosition(int32_t* ms);

private:
  // What NextFrame found.
  enum class TFrame { Ready, End, Lost };

  void Close();
  bool OpenContainer();
  bool OpenCodec();
  bool OpenResampler();
  // Reads up to the next packet of the stream into FPacket; false at the end.
  bool ReadOwnPacket();
  // Sends the next packet of the stream (the flush packet at the end); false
  // when none is left.
  bool FeedPacket();
  // Decodes until a frame holds samples at or after the target: Ready with them
  // in FPcm; Lost when the first frame after a container seek has no timestamp
  // or does not lie wholly before the target.
  TFrame NextFrame();
  // Converts a frame into FPcm, less the samples before the target; false when
  // none is left.
  bool TakeFrame(const AVFrame& frame);
  // The first frame after a container seek: the samples to drop before the
  // target; false when the frame cannot tell or does not lie wholly before it.
  bool PlaceAfterSeek(const AVFrame& frame);
  bool SeekContainer(int64_t sample);
  // Opens the sound again and decodes up to the sample (the counting thread's
  // body, or the fallback of a seek that lost its place).
  void CountFromStart(int64_t sample);
  void StartCounting(int64_t sample);
  // Waits for the counting thread; every other entry point calls this first,
  // so the decoder is never used by two threads at once.
  void FinishCounting();

  TSource FSource;
  void* FUser;
  TDecoderWriteProc FWrite;
  AVIOContext* FIo = nullptr;
  AVFormatContext* FFormat = nullptr;
  AVCodecContext* FCodec = nullptr;
  SwrContext* FResampler = nullptr;
  AVPacket* FPacket = nullptr;
  AVFrame* FFrame = nullptr;
  int FStreamIndex = -1;
  int FOutChannels = 0;
  bool FFlushed = false;
  bool FOpen = false;
  bool FExactSeek = false;   // ContainerSeekIsExact for this sound
  int64_t FOggLastPage = -1;  // where an Ogg stream's last page begins; -1 none or not Ogg
  int64_t FSkipSamples = 0;  // samples still to drop before the seek target
  int64_t FSeekSample = -1;  // the target of a container seek not yet placed
  std::vector<uint8_t> FPcm;
  size_t FPcmFrom = 0, FPcmBytes = 0;  // the undelivered part of FPcm
  std::thread FCounter;
  std::atomic<bool> FCancel{false};
};

TDecoder::~TDecoder() {
  FCancel = true;
  FinishCounting();
  Close();
}

bool TDecoder::OpenContainer() {
  auto* buffer = static_cast<unsigned char*>(av_malloc(IoBufferSize));
  if (!buffer) return false;
  FIo = avio_alloc_context(buffer, IoBufferSize, 0, &FSource, ReadPacket, nullptr, SeekStream);
  if (!FIo) {
    av_free(buffer);
    return false;
  }
  FSource.Callbacks->Seek64(FSource.Stream, 0, 0);
  const AVInputFormat* format = nullptr;
  if (av_probe_input_buffer2(FIo, &format, "", nullptr, 0, 0) < 0 || !format || !AcceptedFormat(format->name))
    return false;
  FFormat = avformat_alloc_context();
  if (!FFormat) return false;
  FFormat->pb = FIo;
  FFormat->flags |= AVFMT_FLAG_CUSTOM_IO;
  if (avformat_open_input(&FFormat, "", format, nullptr) < 0) return false;  // frees the context on failure
  if (avformat_find_stream_info(FFormat, nullptr) < 0) return false;
  FStreamIndex = av_find_best_stream(FFormat, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  return FStreamIndex >= 0;
}

bool TDecoder::OpenCodec() {
  const AVCodecParameters* parameters = FFormat->streams[FStreamIndex]->codecpar;
  const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
  if (!codec) return false;
  FCodec = avcodec_alloc_context3(codec);
  if (!FCodec || avcodec_parameters_to_context(FCodec, parameters) < 0) return false;
  FCodec->pkt_timebase = FFormat->streams[FStreamIndex]->time_base;
  if (avcodec_open2(FCodec, codec, nullptr) < 0) return false;
  if (FCodec->sample_rate <= 0 || FCodec->ch_layout.nb_channels <= 0) return false;
  FOutChannels = FCodec->ch_layout.nb_channels == 1 ? 1 : 2;
  FPacket = av_packet_alloc();
  FFrame = av_frame_alloc();
  return FPacket && FFrame;
}

bool TDecoder::OpenResampler() {
  AVChannelLayout out;
  av_channel_layout_default(&out, FOutChannels);
  int result = swr_alloc_set_opts2(&FResampler, &out, AV_SAMPLE_FMT_S16, FCodec->sample_rate, &FCodec->ch_layout,
                                   FCodec->sample_fmt, FCodec->sample_rate, 0, nullptr);
  av_channel_layout_uninit(&out);
  return result >= 0 && swr_init(FResampler) >= 0;
}

bool TDecoder::Open() {
  Close();  // what a reopen that failed half-way left open is given back first
  FOpen = OpenContainer() && OpenCodec() && OpenResampler();
  FExactSeek = FOpen && ContainerSeekIsExact(FFormat->iformat->name, FCodec->codec_id);
  FOggLastPage = FOpen && std::string_view(FFormat->iformat->name) == "ogg" ? LastOggPage(FFormat->pb) : -1;
  return FOpen;
}

uint32_t TDecoder::LengthMs() const {
  const AVStream* stream = FFormat->streams[FStreamIndex];
  int64_t ms = -1;
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
    ms = av_rescale_q(stream->duration, stream->time_base, AVRational{1, 1000});
  else if (FFormat->duration != AV_NOPTS_VALUE && FFormat->duration > 0)
    ms = av_rescale(FFormat->duration, 1000, AV_TIME_BASE);
  return ms <= 0 ? 0 : static_cast<uint32_t>(std::min<int64_t>(ms, UINT32_MAX));
}

TWaveFormatEx TDecoder::Format() const {
  TWaveFormatEx format = {};
  format.wFormatTag = WaveFormatPcm;
  format.nChannels = static_cast<uint16_t>(FOutChannels);
  format.nSamplesPerSec = static_cast<uint32_t>(FCodec->sample_rate);
  format.wBitsPerSample = 16;
  format.nBlockAlign = static_cast<uint16_t>(FOutChannels * 2);
  format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
  return format;
}

bool TDecoder::ReadOwnPacket() {
  for (;;) {
    if (av_read_frame(FFormat, FPacket) < 0) return false;
    if (FPacket->stream_index == FStreamIndex) return true;
    av_packet_unref(FPacket);
  }
}

bool TDecoder::FeedPacket() {
  if (FFlushed) return false;
  if (!ReadOwnPacket()) {
    FFlushed = true;
    return avcodec_send_packet(FCodec, nullptr) >= 0;
  }
  // A damaged packet is dropped; the decoder goes on with the next one.
  avcodec_send_packet(FCodec, FPacket);
  av_packet_unref(FPacket);
  return true;
}

bool TDecoder::PlaceAfterSeek(const AVFrame& frame) {
  const AVStream* stream = FFormat->streams[FStreamIndex];
  if (frame.best_effort_timestamp == AV_NOPTS_VALUE) return false;
  const int64_t origin = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
  const int64_t start =
      av_rescale_q(frame.best_effort_timestamp - origin, stream->time_base, AVRational{1, FCodec->sample_rate});
  // The frame that holds the target must not be the first one decoded: a
  // transform codec's first frame after a seek lacks its overlap.
  if (start + frame.nb_samples > FSeekSample) return false;
  FSkipSamples = FSeekSample - start;
  FSeekSample = -1;
  return true;
}

bool TDecoder::TakeFrame(const AVFrame& frame) {
  // A frame wholly before the target is not converted (the conversion keeps no
  // samples back: input and output rates are the same).
  if (FSkipSamples >= frame.nb_samples && swr_get_delay(FResampler, FCodec->sample_rate) == 0) {
    FSkipSamples -= frame.nb_samples;
    return false;
  }
  int room = swr_get_out_samples(FResampler, frame.nb_samples);
  if (room <= 0) return false;
  FPcm.resize(static_cast<size_t>(room) * FOutChannels * 2);
  uint8_t* out = FPcm.data();
  int n = swr_convert(FResampler, &out, room, const_cast<const uint8_t**>(frame.extended_data), frame.nb_samples);
  if (n <= 0) return false;
  const int from = static_cast<int>(std::min<int64_t>(FSkipSamples, n));
  FSkipSamples -= from;
  FPcmFrom = static_cast<size_t>(from) * FOutChannels * 2;
  FPcmBytes = static_cast<size_t>(n - from) * FOutChannels * 2;
  return FPcmBytes > 0;
}

TDecoder::TFrame TDecoder::NextFrame() {
  for (;;) {
    int result = avcodec_receive_frame(FCodec, FFrame);
    if (result == 0) {
      const bool placed = FSeekSample < 0 || PlaceAfterSeek(*FFrame);
      const bool taken = placed && TakeFrame(*FFrame);
      av_frame_unref(FFrame);
      if (!placed) return TFrame::Lost;
      if (taken) return TFrame::Ready;
      continue;  // a frame wholly before the target
    }
    if (result != AVERROR(EAGAIN) || !FeedPacket()) return TFrame::End;
    if (FCancel) return TFrame::End;
  }
}

int32_t TDecoder::Decode() {
  FinishCounting();
  if (!FOpen) return 0;
  if (FPcmBytes == 0) {
    TFrame frame = NextFrame();
    if (frame == TFrame::Lost) {
      // The container's seek could not place the stream: count from the start.
      CountFromStart(FSeekSample);
      frame = FPcmBytes > 0 ? TFrame::Ready : TFrame::End;
    }
    if (frame != TFrame::Ready) return 0;
  }
  const auto bytes = static_cast<uint32_t>(FPcmBytes);
  FPcmBytes = 0;
  FWrite(FUser, FPcm.data() + FPcmFrom, bytes);
  return static_cast<int32_t>(bytes);
}

void TDecoder::Close() {
  av_frame_free(&FFrame);
  av_packet_free(&FPacket);
  swr_free(&FResampler);
  avcodec_free_context(&FCodec);
  avformat_close_input(&FFormat);
  if (FIo) av_freep(&FIo->buffer);
  avio_context_free(&FIo);
  FFlushed = false;
  FOpen = false;
  FSeekSample = -1;
  FSkipSamples = 0;
  FPcmBytes = 0;
}

bool TDecoder::SeekContainer(int64_t sample) {
  const AVStream* stream = FFormat->streams[FStreamIndex];
  const int64_t origin = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;
  bool held = false;  // FPacket holds the first packet after the seek
  for (int64_t preroll = SeekPrerollMs;; preroll *= 2) {
    const int64_t from = std::max<int64_t>(sample - av_rescale(preroll, FCodec->sample_rate, 1000), 0);
    const int64_t ts = origin + av_rescale_q(from, AVRational{1, FCodec->sample_rate}, stream->time_base);
    // The last key point at or before ts.
    if (avformat_seek_file(FFormat, FStreamIndex, INT64_MIN, ts, ts, 0) < 0) return false;
    held = ReadOwnPacket();
    // After a seek into the last page of an Ogg stream, which is trimmed at
    // its end, the demuxer's timestamps come out early; from a page before
    // it they are carried on into it right. So a landing there goes further
    // back, and a sound of a single page is counted from its start.
    if (!held || FOggLastPage < 0 || FPacket->pos < FOggLastPage) break;
    av_packet_unref(FPacket);
    if (from == 0) return false;
  }
  avcodec_flush_buffers(FCodec);
  if (held) {
    avcodec_send_packet(FCodec, FPacket);
    av_packet_unref(FPacket);
  }
  swr_close(FResampler);
  if (swr_init(FResampler) < 0) return false;
  FFlushed = false;
  FPcmBytes = 0;
  FSkipSamples = 0;
  FSeekSample = sample;
  return true;
}

void TDecoder::CountFromStart(int64_t sample) {
  Close();
  if (!Open()) return;
  FSkipSamples = sample;
  NextFrame();  // the frame that holds the target waits in FPcm for Decode
}

void TDecoder::StartCounting(int64_t sample) {
  FCancel = false;
  try {
    FCounter = std::thread([this, sample]() noexcept {
      try {
        CountFromStart(sample);
      } catch (...) {
        FOpen = false;  // the decoder then delivers nothing
      }
    });
  } catch (...) {
    CountFromStart(sample);  // no thread to be had: here and now
  }
}

void TDecoder::FinishCounting() {
  if (FCounter.joinable()) FCounter.join();
}

void TDecoder::SetPosition(int32_t* ms) {
  FCancel = true;  // a count still running for an earlier position is not needed
  FinishCounting();
  FCancel = false;
  const int32_t target = std::max<int32_t>(*ms, 0);
  *ms = target;
  if (!FOpen && !Open()) return;
  const int64_t sample = av_rescale(target, FCodec->sample_rate, 1000);
  // Near the start, decoding from it is as cheap as a seek, and it keeps the
  // decoder's trimming of the first samples (the priming of AAC).
  if (sample <= av_rescale(SeekPrerollMs, FCodec->sample_rate, 1000)) return CountFromStart(sample);
  if (FExactSeek && SeekContainer(sample)) return;
  StartCounting(sample);
}

template <class TResult, class TWork>
TResult Guarded(TResult failure, TWork work) noexcept {
  try {
    return work();
  } catch (...) {
    return failure;
  }
}

}  // namespace

extern "C" {

uint8_t KX_CDECL GetMediaInfo(void* stream, const TDecoderStreamCallbacks* callbacks, uint32_t* lengthMs,
                              uint32_t* dataOffset, TWaveFormatEx* format) {
  return Guarded<uint8_t>(0, [&]() -> uint8_t {
    if (!callbacks || !lengthMs || !dataOffset || !format) return 0;
    TDecoder decoder(stream, callbacks);
    if (!decoder.Open()) return 0;
    *lengthMs = decoder.LengthMs();
    *dataOffset = 0;  // the decoder finds its data itself
    *format = decoder.Format();
    return 1;
  });
}

TDecoderHandle KX_CDECL CreateDecoder(void* stream, const TDecoderStreamCallbacks* callbacks, uintptr_t,
                                      void* user, TDecoderWriteProc write) {
  return Guarded<TDecoderHandle>(0, [&]() -> TDecoderHandle {
    if (!callbacks || !write) return 0;
    auto* decoder = new (std::nothrow) TDecoder(stream, callbacks, user, write);
    if (decoder && !decoder->Open()) {
      delete decoder;
      decoder = nullptr;
    }
    return reinterpret_cast<TDecoderHandle>(decoder);
  });
}

void KX_CDECL DestroyDecoder(TDecoderHandle decoder) {
  Guarded<int>(0, [&] {
    delete reinterpret_cast<TDecoder*>(decoder);
    return 0;
  });
}

int32_t KX_CDECL Decode(TDecoderHandle decoder) {
  return Guarded<int32_t>(0, [&] {
    auto* d = reinterpret_cast<TDecoder*>(decoder);
    return d ? d->Decode() : 0;
  });
}

void KX_CDECL SetPosition(TDecoderHandle decoder, int32_t* ms) {
  Guarded<int>(0, [&] {
    if (decoder && ms) reinterpret_cast<TDecoder*>(decoder)->SetPosition(ms);
    return 0;
  });
}

}  // extern "C"

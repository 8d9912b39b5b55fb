// A decoder DLL over FFmpeg: the five exports of DecoderDllApi.h. One source
// builds every decoder DLL; KX_DECODER_FORMATS (a comma list of demuxer names)
// says which containers this one accepts, so each DLL recognises only its own
// sound format, as the engine's extension dispatch expects.
//
// Streams are read only through the engine's callbacks table (an AVIOContext over
// Read64/Seek64/Size64). Output is 16-bit interleaved PCM at the source's rate,
// mono or stereo (more channels are mixed down to stereo). No C++ exception and
// no FFmpeg error leaves an export: failures answer 0 or deliver nothing.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "DecoderDllApi.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace {

constexpr int IoBufferSize = 32768;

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
  int32_t Decode();
  void SetPosition(int32_t* ms);

private:
  bool OpenContainer();
  bool OpenCodec();
  bool OpenResampler();
  // Sends the next packet of the stream (the flush packet at the end); false
  // when none is left.
  bool FeedPacket();
  // Converts a decoded frame and delivers it, less the samples before the seek target.
  int32_t Deliver(const AVFrame& frame);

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
  int64_t FSkipUntil = AV_NOPTS_VALUE;  // the seek target in the stream's time base
  std::vector<uint8_t> FPcm;
};

TDecoder::~TDecoder() {
  av_frame_free(&FFrame);
  av_packet_free(&FPacket);
  swr_free(&FResampler);
  avcodec_free_context(&FCodec);
  avformat_close_input(&FFormat);
  if (FIo) av_freep(&FIo->buffer);
  avio_context_free(&FIo);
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

bool TDecoder::Open() { return OpenContainer() && OpenCodec() && OpenResampler(); }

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

bool TDecoder::FeedPacket() {
  if (FFlushed) return false;
  for (;;) {
    int result = av_read_frame(FFormat, FPacket);
    if (result < 0) {
      FFlushed = true;
      return avcodec_send_packet(FCodec, nullptr) >= 0;
    }
    bool ours = FPacket->stream_index == FStreamIndex;
    // A damaged packet is dropped; the decoder goes on with the next one.
    if (ours) avcodec_send_packet(FCodec, FPacket);
    av_packet_unref(FPacket);
    if (ours) return true;
  }
}

int32_t TDecoder::Deliver(const AVFrame& frame) {
  int64_t skip = 0;
  if (FSkipUntil != AV_NOPTS_VALUE && frame.pts != AV_NOPTS_VALUE) {
    AVRational base = FFormat->streams[FStreamIndex]->time_base;
    skip = av_rescale_q(FSkipUntil - frame.pts, base, AVRational{1, frame.sample_rate});
  }
  if (skip >= frame.nb_samples) return 0;
  FSkipUntil = AV_NOPTS_VALUE;
  int room = swr_get_out_samples(FResampler, frame.nb_samples);
  if (room <= 0) return 0;
  FPcm.resize(static_cast<size_t>(room) * FOutChannels * 2);
  uint8_t* out = FPcm.data();
  int n = swr_convert(FResampler, &out, room, const_cast<const uint8_t**>(frame.extended_data), frame.nb_samples);
  if (n <= 0) return 0;
  int from = static_cast<int>(std::clamp<int64_t>(skip, 0, n));
  uint32_t bytes = static_cast<uint32_t>(n - from) * FOutChannels * 2;
  if (bytes > 0) FWrite(FUser, FPcm.data() + static_cast<size_t>(from) * FOutChannels * 2, bytes);
  return static_cast<int32_t>(bytes);
}

int32_t TDecoder::Decode() {
  for (;;) {
    int result = avcodec_receive_frame(FCodec, FFrame);
    if (result == 0) {
      int32_t bytes = Deliver(*FFrame);
      av_frame_unref(FFrame);
      if (bytes > 0) return bytes;
      continue;  // a frame wholly before the seek target
    }
    if (result != AVERROR(EAGAIN) || !FeedPacket()) return 0;
  }
}

void TDecoder::SetPosition(int32_t* ms) {
  int32_t target = std::max<int32_t>(*ms, 0);
  AVStream* stream = FFormat->streams[FStreamIndex];
  int64_t timestamp = av_rescale_q(target, AVRational{1, 1000}, stream->time_base);
  if (stream->start_time != AV_NOPTS_VALUE) timestamp += stream->start_time;
  if (av_seek_frame(FFormat, FStreamIndex, timestamp, AVSEEK_FLAG_BACKWARD) < 0) {
    // A container without an index: from the start, decoding up to the target.
    avio_seek(FIo, 0, SEEK_SET);
    av_seek_frame(FFormat, FStreamIndex, stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time,
                  AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
  }
  avcodec_flush_buffers(FCodec);
  swr_close(FResampler);
  swr_init(FResampler);
  FFlushed = false;
  FSkipUntil = timestamp;
  *ms = target;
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
  return Guarded<int32_t>(0, [&] { return decoder ? reinterpret_cast<TDecoder*>(decoder)->Decode() : 0; });
}

void KX_CDECL SetPosition(TDecoderHandle decoder, int32_t* ms) {
  Guarded<int>(0, [&] {
    if (decoder && ms) reinterpret_cast<TDecoder*>(decoder)->SetPosition(ms);
    return 0;
  });
}

}  // extern "C"

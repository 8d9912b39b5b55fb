// Arbitrary bytes through the media DLL built with the player (its source,
// compiled natively over the system's FFmpeg of the same version), read through
// the library's stream callbacks as a show's clips and sounds are. The record
// the DLL fills must be the one FFmpeg itself gives for the same bytes read from
// memory; then the video and audio paths run a little: pictures are whole
// (every row of Width bytes readable), audio never fills more bytes than
// offered, in whole frames, also after seeks; read to its end, the audio adds
// up to the length of the frames FFmpeg's own decoding loop gives (at the PCM's
// rate), and the end stays the end; the binding's preparation of the record
// keeps its values in range.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "FFMpegMedia.h"
#include "FFMpegRecords.h"
#include "qpUnits.h"

// The DLL's entry points (tools/MediaDll/MediaDll.cpp, linked into this program).
extern "C" {
TMediaHandle* OpenMediaFile(const char* name, void* stream, const TDecoderStreamCallbacks* callbacks);
void CloseMediaFile(TMediaHandle* h);
TFrameBuffer* AllocBuffer(TMediaHandle* h, int32_t format);
TFrameBuffer* AllocBufferWithData(TMediaHandle* h, int32_t format);
void FreeBuffer(TFrameBuffer* buffer);
int32_t ConvertFrame(TMediaHandle* h, TFrameBuffer* source, TFrameBuffer* destination, int32_t, int32_t);
int32_t GetNextVideoFrame(TMediaHandle* h, TFrameBuffer* buffer, int32_t);
int32_t SeekFile(TMediaHandle* h, int32_t stream, int64_t timestamp, int32_t flags);
int32_t GetFormatName(TMediaHandle* h, char* text, int32_t size, int32_t);
void GetFrameInfo(TFrameBuffer* buffer);
void GetAudioInfo(TMediaHandle* h, int32_t selector, TAudioInfo* info);
int32_t OpenAudioStream(TMediaHandle* h, int32_t selector);
void CloseAudioStream(TMediaHandle* h);
int32_t GetNextAudioFrame(TMediaHandle* h, uint8_t* buffer, int32_t* count);
int32_t AfterAudioSeek(TMediaHandle* h, int32_t);
}

namespace {

constexpr int IOBufferSize = 65536;  // as the DLL's, so both read alike
constexpr int64_t MaxPicture = 1 << 20;  // pixels decoded per frame here; larger frames only probe
constexpr int VideoFrames = 6, AudioFrames = 12;

void Check(bool condition) {
  if (!condition) std::abort();
}

// The second path: FFmpeg reading the bytes from memory itself.
struct TMemoryInput {
  const uint8_t* Data;
  int64_t Size, Position = 0;
};

int ReadMemory(void* opaque, uint8_t* buffer, int size) {
  TMemoryInput& in = *static_cast<TMemoryInput*>(opaque);
  int64_t n = std::min<int64_t>(size, in.Size - in.Position);
  if (n <= 0) return AVERROR_EOF;
  std::memcpy(buffer, in.Data + in.Position, static_cast<size_t>(n));
  in.Position += n;
  return static_cast<int>(n);
}

int64_t SeekMemory(void* opaque, int64_t offset, int whence) {
  TMemoryInput& in = *static_cast<TMemoryInput*>(opaque);
  int64_t base;
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return in.Size;
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = in.Position; break;
    case SEEK_END: base = in.Size; break;
    default: return -1;
  }
  if (base + offset < 0) return -1;
  in.Position = base + offset;
  return in.Position;
}

// What FFmpeg itself says of the bytes, in the record's terms.
struct TProbe {
  bool Opened = false;
  std::string Format;
  int VideoStream = -1, AudioStream = -1, AudioStreams = 0, Width = 0, Height = 0;
  int64_t Duration = 0;
};

// The bytes opened by FFmpeg from memory, closed at the end.
class TMemoryFormat {
public:
  TMemoryFormat(const uint8_t* data, size_t size, const char* name) : FIn{data, static_cast<int64_t>(size)} {
    uint8_t* buffer = static_cast<uint8_t*>(av_malloc(IOBufferSize));
    FIO = avio_alloc_context(buffer, IOBufferSize, 0, &FIn, ReadMemory, nullptr, SeekMemory);
    Format = avformat_alloc_context();
    Format->pb = FIO;
    Format->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&Format, name, nullptr, nullptr) < 0) return;  // it has freed the context itself
    if (avformat_find_stream_info(Format, nullptr) < 0) avformat_close_input(&Format);
  }
  ~TMemoryFormat() {
    avformat_close_input(&Format);
    av_freep(&FIO->buffer);
    avio_context_free(&FIO);
  }
  AVFormatContext* Format = nullptr;  // null when the bytes do not open

private:
  TMemoryInput FIn;
  AVIOContext* FIO = nullptr;
};

TProbe ProbeFromMemory(const uint8_t* data, size_t size, const char* name) {
  TProbe probe;
  TMemoryFormat memory(data, size, name);
  AVFormatContext* f = memory.Format;
  if (!f) return probe;
  probe.Opened = true;
  probe.Format = f->iformat->name;
  if (probe.Format == "matroska,webm") probe.Format = "matroska";
  probe.VideoStream = std::max(-1, av_find_best_stream(f, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0));
  probe.AudioStream = std::max(-1, av_find_best_stream(f, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0));
  for (unsigned i = 0; i < f->nb_streams; ++i)
    if (f->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) ++probe.AudioStreams;
  if (probe.VideoStream >= 0) {
    probe.Width = f->streams[probe.VideoStream]->codecpar->width;
    probe.Height = f->streams[probe.VideoStream]->codecpar->height;
  }
  probe.Duration = f->duration == AV_NOPTS_VALUE ? 0 : f->duration;
  return probe;
}

// The length of the first audio stream as FFmpeg's own loop decodes it, in
// samples at the rate the stream opens with (the rate of the DLL's PCM). The
// DLL gives every sample of each stretch at one format, resampled to that rate
// when it has another, its share rounded: the slack grows by one for each
// stretch resampled.
struct TAudioLength {
  bool Known = false;
  double Samples = 0, Slack = 2;
};

TAudioLength DecodedAudioLength(const uint8_t* data, size_t size, const char* name) {
  TAudioLength length;
  TMemoryFormat memory(data, size, name);
  AVFormatContext* f = memory.Format;
  if (!f) return length;
  int stream = -1;
  for (unsigned i = 0; i < f->nb_streams && stream < 0; ++i)
    if (f->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) stream = static_cast<int>(i);
  if (stream < 0) return length;
  const AVCodec* codec = avcodec_find_decoder(f->streams[stream]->codecpar->codec_id);
  AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (!ctx) return length;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  ctx->pkt_timebase = f->streams[stream]->time_base;
  if (avcodec_parameters_to_context(ctx, f->streams[stream]->codecpar) >= 0 && avcodec_open2(ctx, codec, nullptr) >= 0 &&
      ctx->sample_rate > 0) {
    const int outRate = ctx->sample_rate;  // the decoder's own rate follows the frames
    int inRate = outRate, inFormat = ctx->sample_fmt;  // what the DLL's resampler takes in
    AVChannelLayout inLayout = {};
    av_channel_layout_copy(&inLayout, &ctx->ch_layout);
    bool ended = false, failed = false;
    int damaged = 0;  // in a row: the DLL passes over 64 before it takes the audio as ended
    auto damage = [&] { return ++damaged == 64; };
    for (;;) {
      int r = avcodec_receive_frame(ctx, frame);
      if (r == 0) {
        damaged = 0;
        if (frame->sample_rate <= 0) {
          failed = true;  // the DLL cannot convert it either
          break;
        }
        bool rebuilt = frame->sample_rate != inRate || frame->format != inFormat ||
                       av_channel_layout_compare(&frame->ch_layout, &inLayout) != 0;
        if (rebuilt && frame->sample_rate != outRate) length.Slack += 1;
        inRate = frame->sample_rate;
        inFormat = frame->format;
        av_channel_layout_uninit(&inLayout);
        av_channel_layout_copy(&inLayout, &frame->ch_layout);
        length.Samples += static_cast<double>(frame->nb_samples) * outRate / inRate;
        av_frame_unref(frame);
        continue;
      }
      if (r == AVERROR_EOF) break;
      if (r != AVERROR(EAGAIN)) {
        if (damage()) break;
        continue;
      }
      if (ended) break;
      if (av_read_frame(f, packet) >= 0) {
        if (packet->stream_index == stream) {
          r = avcodec_send_packet(ctx, packet);
          if (r < 0 && r != AVERROR(EAGAIN) && r != AVERROR_INVALIDDATA && damage()) {
            av_packet_unref(packet);
            break;
          }
        }
        av_packet_unref(packet);
      } else {
        avcodec_send_packet(ctx, nullptr);
        ended = true;
      }
    }
    length.Known = !failed;
    av_channel_layout_uninit(&inLayout);
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&ctx);
  return length;
}

// Reads every byte of a picture's rows, so that a short plane shows.
unsigned ReadPlane(const uint8_t* plane, int32_t stride, int32_t rowBytes, int32_t rows) {
  Check(plane != nullptr && stride >= rowBytes);
  unsigned sum = 0;
  for (int32_t y = 0; y < rows; ++y)
    for (int32_t x = 0; x < rowBytes; ++x) sum += plane[static_cast<size_t>(y) * stride + x];
  return sum;
}

void CheckYuvPicture(const TMediaHandle& h, const TFrameBuffer& b) {
  const TPictureData& p = *b.Picture;
  ReadPlane(p.Planes[0], p.Strides[0], h.Width, h.Height);
  ReadPlane(p.Planes[1], p.Strides[1], (h.Width + 1) / 2, (h.Height + 1) / 2);
  ReadPlane(p.Planes[2], p.Strides[2], (h.Width + 1) / 2, (h.Height + 1) / 2);
}

void RunVideo(TMediaHandle* h) {
  if (h->VideoStream < 0 || h->Width <= 0 || h->Height <= 0 ||
      static_cast<int64_t>(h->Width) * h->Height > MaxPicture)
    return;
  TFrameBuffer* yuv = AllocBuffer(h, PixelFormatYUV420);
  TFrameBuffer* rgb = AllocBufferWithData(h, PixelFormatRGB24);
  Check(yuv && rgb);
  for (int i = 0; i < VideoFrames; ++i) {
    if (i == VideoFrames / 2) SeekFile(h, h->VideoStream, 0, SeekVideoBackward);
    if (GetNextVideoFrame(h, yuv, 0) < 0) continue;
    CheckYuvPicture(*h, *yuv);
    GetFrameInfo(yuv);
    if (ConvertFrame(h, yuv, rgb, PixelFormatYUV420, PixelFormatRGB24) >= 0)
      ReadPlane(rgb->Picture->Planes[0], rgb->Picture->Strides[0], 3 * h->Width, h->Height);
  }
  FreeBuffer(rgb);
  FreeBuffer(yuv);
}

void RunAudio(TMediaHandle* h) {
  if (h->AudioStreamCount <= 0) return;
  TAudioInfo info = {};
  GetAudioInfo(h, 0, &info);
  if (OpenAudioStream(h, 0) <= 0) return;
  Check(info.Channels == 1 || info.Channels == 2);
  static uint8_t pcm[AudioBufferSize];
  const int32_t rooms[] = {4096, 6, AudioBufferSize, 1};  // small ones leave samples for the next read
  for (int i = 0; i < AudioFrames; ++i) {
    if (i == AudioFrames / 2) {
      SeekFile(h, h->AudioStream, 0, SeekAudioByTime);
      AfterAudioSeek(h, 0);
    }
    int32_t room = rooms[i % 4], count = room;
    GetNextAudioFrame(h, pcm, &count);
    Check(count >= 0 && count <= room);
    Check(count % (2 * info.Channels) == 0);
  }
  CloseAudioStream(h);
}

// Reads the audio of a fresh handle to its end, in rooms of several sizes: the
// PCM adds up to what FFmpeg's own loop decodes, and after the end (success
// with 0 bytes) the next read gives nothing either.
void CheckAudioToTheEnd(const uint8_t* data, size_t size, const char* name) {
  TAudioLength want = DecodedAudioLength(data, size, name);
  TOwned<TMemoryStream> stream(New<TMemoryStream>());
  stream->Write(TConstByteSpan(data, size), 0, static_cast<int32_t>(size));
  stream->SetPosition(0);
  TMediaHandle* h = OpenMediaFile(name, stream.Get(), &DecoderStreamCallbacks);
  if (!h) return;
  if (h->AudioStreamCount > 0 && OpenAudioStream(h, 0) > 0) {
    TAudioInfo info = {};
    GetAudioInfo(h, 0, &info);
    static uint8_t pcm[AudioBufferSize];
    const int32_t rooms[] = {4096, 6, AudioBufferSize, 1200};
    constexpr int MaxReads = 20000;
    int64_t frames = 0;
    bool failed = false, ended = false;
    for (int i = 0; i < MaxReads && !failed && !ended; ++i) {
      int32_t count = rooms[i % 4];
      failed = GetNextAudioFrame(h, pcm, &count) < 0;
      ended = !failed && count == 0;
      frames += count / (2 * info.Channels);
    }
    if (ended) {
      int32_t count = AudioBufferSize;
      Check(GetNextAudioFrame(h, pcm, &count) == 0 && count == 0);
      if (want.Known) Check(std::fabs(static_cast<double>(frames) - want.Samples) <= want.Slack);
    }
    CloseAudioStream(h);
  }
  CloseMediaFile(h);
}

// The binding's own work on the record: the frame count and aspect stay sane.
void CheckPreparation(const TMediaHandle& record, const std::string& format) {
  TMediaHandle h = record;
  TVideoDataEx extra;
  h.Extra = &extra;
  PrepareMediaHandle(h, ContainerKindOf(format));
  Check(h.StartTime >= 0);
  int32_t aspect = AspectKindOf(h);
  Check(aspect >= 0 && aspect <= 2);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitializeUnits();
  av_log_set_level(AV_LOG_QUIET);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The name only helps the probe: the first byte picks it.
  static const char* const Names[] = {"clip.mpg", "clip.ts", "clip.flv", "clip.wmv", "clip.mp4", "clip.mkv",
                                      "clip.avi", "sound.ogg", "sound.ape", "sound.aac", "sound.mp3", "sound.wav"};
  const char* name = Names[data[0] % std::size(Names)];
  ++data;
  --size;

  TProbe probe = ProbeFromMemory(data, size, name);
  TOwned<TMemoryStream> stream(New<TMemoryStream>());
  stream->Write(TConstByteSpan(data, size), 0, static_cast<int32_t>(size));
  stream->SetPosition(0);
  TMediaHandle* h = OpenMediaFile(name, stream.Get(), &DecoderStreamCallbacks);
  Check((h != nullptr) == probe.Opened);
  if (!h) return 0;

  char format[256] = {};
  int32_t length = GetFormatName(h, format, sizeof(format), 0);
  Check(length >= 0 && probe.Format == std::string(format, std::min<size_t>(length, sizeof(format) - 1)));
  Check(h->VideoStream == probe.VideoStream && h->AudioStream == probe.AudioStream);
  Check(h->AudioStreamCount == probe.AudioStreams && h->Duration == probe.Duration);
  Check(h->Width == probe.Width && h->Height == probe.Height);
  CheckPreparation(*h, probe.Format);

  RunVideo(h);
  RunAudio(h);
  CloseMediaFile(h);
  CheckAudioToTheEnd(data, size, name);
  return 0;
}

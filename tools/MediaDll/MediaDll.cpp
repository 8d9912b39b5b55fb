// The media DLL shipped with the player: the 24 entry points of the binding
// (FFMpegRecords.h) over the FFmpeg libraries, linked in statically.
//
// A media is read only through the stream callbacks the binding passes
// (Read64, Seek64, Size64). A handle decodes video or audio: while it decodes
// one kind, packets of the other are dropped (the player opens a handle per
// use). Pictures delivered into a handle's buffers are always the handle's
// Width x Height (a frame of another size is scaled). Audio comes out as
// interleaved 16-bit PCM at the stream's rate, in one or two channels (more
// are mixed down to two), never more bytes than the caller offers; damaged
// frames are passed over, and success with no bytes is the end of the audio.
//
// Seek flags: 9 (video backward) and 8 (audio by timestamp) seek to the key
// frame at or before the timestamp, 4 (video forward) to the one at or after
// it, 0 on the default stream (timestamp in microseconds) to the one at or
// before. In MPEG transport streams every seek time, in MPEG program streams
// every video seek time, counts from the media's start, as the binding gives
// them. After a seek the stream's current timestamp is that of the first
// packet read there, so the caller can tell where the seek landed.
//
// No C++ exception leaves an entry point: each catches everything and answers
// its failure value.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <iterator>
#include <cstring>
#include <string>

#include "FFMpegRecords.h"
#include "OggLastPage.h"

#define EXPORT extern "C"

namespace {

constexpr int IOBufferSize = 65536;
constexpr int MaxDamagedFrames = 64;  // in a row, before the audio counts as ended

struct TDllHandle {
  TMediaHandle Record = {};  // first: the binding sees this part
  void* Stream = nullptr;
  const TDecoderStreamCallbacks* Callbacks = nullptr;
  AVFormatContext* Format = nullptr;
  AVIOContext* IO = nullptr;
  AVCodecContext* Video = nullptr;
  AVCodecContext* Audio = nullptr;
  AVPacket* Packet = nullptr;
  AVPacket* Pending = nullptr;  // a packet read to find where a seek landed, not decoded yet
  AVFrame* Frame = nullptr;
  AVFrame* AudioFrame = nullptr;
  SwrContext* Resampler = nullptr;
  // The resampler of the format before a change, or the last one at the end:
  // it still owes RetiredOwed samples of its last input, given out first.
  SwrContext* Retired = nullptr;
  int64_t RetiredOwed = 0;
  int RetiredReach = 0;  // silence it takes to push them out, in input samples
  SwsContext* Scaler = nullptr;
  int AudioChannels = 0, AudioRate = 0;  // the PCM given out: fixed when the audio opens
  AVChannelLayout InLayout = {};          // what the resampler takes in: the last frame's
  int InFormat = -1, InRate = 0;
  bool ResamplerFull = false;   // the last convert filled the caller's room: the resampler may hold more
  bool ReadEnded = false;       // the demuxer has no more packets
  bool VideoDrained = false, AudioDrained = false;  // the decoder was told the input ended
  bool VideoAwaitsKey = false;  // after a seek: pictures before the first key frame lack their references
  bool AudioEnded = false;  // the audio gave its end: it stays there until a seek
  // An audio seek decodes up to its time itself: AudioFrame then holds the frame
  // with the time in it, HeldSkip samples of it lying before the time.
  bool AudioHeld = false;
  int HeldSkip = 0;
  int64_t HeldEnd = NoMediaTime;  // that frame's end, in the audio time base
  bool AudioPlaced = false;       // the last audio seek stands at its time: AfterAudioSeek has nothing to do
  bool AtStart = true;            // nothing was read since the demuxer opened
  // How far the timestamps of the decoded frames run ahead of the samples a
  // decode from the start gives (a decoder whose first frames give nothing: WMA),
  // in the audio time base; learnt from the first frame decoded from the start.
  int64_t AudioLead = NoMediaTime;
  bool AudioFromStart = true;  // the next audio frame decoded is the sound's first
  int64_t VideoPts = NoMediaTime, AudioPts = NoMediaTime;
  int64_t OggLastPage = -1;  // where an Ogg stream's last page begins; -1 none or not Ogg
  std::string Name;  // the name the media was opened under, for opening it again
  std::string FormatName;
};

struct TDllBuffer {
  TFrameBuffer Record = {};  // first
  TPictureData Picture = {};
  TDllHandle* Owner = nullptr;
  int Format = 0;
  bool OwnData = false;
  AVFrame* Frame = nullptr;
};

TDllHandle* Of(TMediaHandle* h) { return reinterpret_cast<TDllHandle*>(h); }
TDllBuffer* Of(TFrameBuffer* b) { return reinterpret_cast<TDllBuffer*>(b); }

// --- Reading through the callbacks -----------------------------------------------------

int ReadPacket(void* opaque, uint8_t* buffer, int size) {
  TDllHandle* h = static_cast<TDllHandle*>(opaque);
  int64_t n = h->Callbacks->Read64(h->Stream, buffer, size);
  return n > 0 ? static_cast<int>(n) : AVERROR_EOF;
}

int64_t SeekStream(void* opaque, int64_t offset, int whence) {
  TDllHandle* h = static_cast<TDllHandle*>(opaque);
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return h->Callbacks->Size64(h->Stream);
    case SEEK_SET: return h->Callbacks->Seek64(h->Stream, offset, 0);
    case SEEK_CUR: return h->Callbacks->Seek64(h->Stream, offset, 1);
    case SEEK_END: return h->Callbacks->Seek64(h->Stream, -offset, 2);  // origin 2 counts back from the end
    default: return -1;
  }
}

int64_t MicrosecondsOf(int64_t t, AVRational base) {
  return t == AV_NOPTS_VALUE ? NoMediaTime : av_rescale_q(t, base, AVRational{1, 1000000});
}

int32_t CodecNumber(const AVCodecParameters* p) {
  switch (p->codec_id) {
    case AV_CODEC_ID_MPEG2VIDEO: return VideoCodecMPEG2;
    case AV_CODEC_ID_MPEG4: return p->codec_tag == MKTAG('X', 'V', 'I', 'D') ? VideoCodecXviD : VideoCodecMPEG4;
    case AV_CODEC_ID_H264: return VideoCodecH264;
    default: return 0;
  }
}

// The container names the binding knows, whatever this FFmpeg calls them.
std::string ShortName(const char* name) {
  std::string s = name ? name : "";
  if (s == "matroska,webm") return "matroska";
  return s;
}

AVCodecContext* OpenDecoder(AVStream* stream, bool threads) {
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) return nullptr;
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  if (!ctx) return nullptr;
  if (avcodec_parameters_to_context(ctx, stream->codecpar) < 0) {
    avcodec_free_context(&ctx);
    return nullptr;
  }
  ctx->pkt_timebase = stream->time_base;
  if (threads) ctx->thread_count = 0;  // as many as the machine has
  if (avcodec_open2(ctx, codec, nullptr) < 0) avcodec_free_context(&ctx);
  return ctx;
}

// The demuxer over the callbacks: the format context and its I/O context,
// which the format context does not free itself (custom I/O).
void CloseDemuxer(AVFormatContext*& format, AVIOContext*& io) {
  avformat_close_input(&format);
  if (io) {
    av_freep(&io->buffer);
    avio_context_free(&io);
  }
}

// Opens the media from its first byte: both contexts, or neither and false.
bool OpenDemuxer(TDllHandle* h, const char* name, AVFormatContext*& format, AVIOContext*& io) {
  format = nullptr;
  io = nullptr;
  h->Callbacks->Seek64(h->Stream, 0, 0);  // a stream opened again is read from its start too
  uint8_t* buffer = static_cast<uint8_t*>(av_malloc(IOBufferSize));
  io = buffer ? avio_alloc_context(buffer, IOBufferSize, 0, h, ReadPacket, nullptr, SeekStream) : nullptr;
  if (!io) {
    av_free(buffer);
    return false;
  }
  format = avformat_alloc_context();
  if (!format) {
    CloseDemuxer(format, io);
    return false;
  }
  format->pb = io;
  format->flags |= AVFMT_FLAG_CUSTOM_IO;
  // avformat_open_input frees the format context when it fails.
  if (avformat_open_input(&format, name, nullptr, nullptr) < 0 || avformat_find_stream_info(format, nullptr) < 0) {
    CloseDemuxer(format, io);
    return false;
  }
  return true;
}

void FreeHandle(TDllHandle* h) {
  avcodec_free_context(&h->Video);
  avcodec_free_context(&h->Audio);
  av_packet_free(&h->Packet);
  av_packet_free(&h->Pending);
  av_frame_free(&h->Frame);
  av_frame_free(&h->AudioFrame);
  swr_free(&h->Resampler);
  swr_free(&h->Retired);
  av_channel_layout_uninit(&h->InLayout);
  sws_freeContext(h->Scaler);
  CloseDemuxer(h->Format, h->IO);
  delete h;
}

void FillRecord(TDllHandle* h) {
  TMediaHandle& r = h->Record;
  AVFormatContext* f = h->Format;
  r.CurrentFrame = -1;
  r.VideoStream = av_find_best_stream(f, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (r.VideoStream < 0) r.VideoStream = -1;
  r.AudioStream = av_find_best_stream(f, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (r.AudioStream < 0) r.AudioStream = -1;
  for (unsigned i = 0; i < f->nb_streams; ++i)
    if (f->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) ++r.AudioStreamCount;
  r.StartTime = f->start_time == AV_NOPTS_VALUE ? NoMediaTime : f->start_time;
  r.Duration = f->duration == AV_NOPTS_VALUE ? 0 : f->duration;
  if (r.VideoStream >= 0) {
    AVStream* s = f->streams[r.VideoStream];
    AVRational rate = s->avg_frame_rate.num > 0 && s->avg_frame_rate.den > 0 ? s->avg_frame_rate : s->r_frame_rate;
    r.RateNum = rate.num;
    r.RateDen = rate.den;
    r.StreamRateNum = s->r_frame_rate.num;
    r.StreamRateDen = s->r_frame_rate.den;
    r.TicksPerFrame = 1;
    if (s->start_time != AV_NOPTS_VALUE) r.StartTime = MicrosecondsOf(s->start_time, s->time_base);
    r.VideoCodec = CodecNumber(s->codecpar);
    r.Width = s->codecpar->width;
    r.Height = s->codecpar->height;
    AVRational aspect = s->sample_aspect_ratio.num ? s->sample_aspect_ratio : s->codecpar->sample_aspect_ratio;
    r.AspectNum = aspect.num;
    r.AspectDen = aspect.num ? aspect.den : 1;
    r.PixelFormat = s->codecpar->format < 0 ? PixelFormatYUV420 : s->codecpar->format;
    r.VideoTimeBaseNum = s->time_base.num;
    r.VideoTimeBaseDen = s->time_base.den;
  }
  if (r.AudioStream >= 0) {
    AVRational base = f->streams[r.AudioStream]->time_base;
    r.AudioTimeBaseNum = base.num;
    r.AudioTimeBaseDen = base.den;
  }
}

// --- Decoding ---------------------------------------------------------------------------

// The next packet of the stream (the pending one first); false at the end.
bool NextPacket(TDllHandle* h, int stream) {
  if (h->Pending) {
    bool mine = h->Pending->stream_index == stream;
    if (mine) av_packet_move_ref(h->Packet, h->Pending);
    av_packet_free(&h->Pending);
    if (mine) return true;
  }
  while (!h->ReadEnded) {
    h->AtStart = false;
    if (av_read_frame(h->Format, h->Packet) < 0) {
      h->ReadEnded = true;
      break;
    }
    if (h->Packet->stream_index == stream) return true;
    av_packet_unref(h->Packet);  // the other kind: this handle does not decode it
  }
  return false;
}

enum class TDecoded { Frame, End, Damaged };

// Decodes the next frame of a stream into frame: a frame, the end of the
// stream, or damage (a packet or frame the decoder refused; decoding goes on
// after it on the next call).
TDecoded DecodeNext(TDllHandle* h, AVCodecContext* ctx, int stream, AVFrame* frame, bool& drained) {
  for (;;) {
    int r = avcodec_receive_frame(ctx, frame);
    if (r == 0) return TDecoded::Frame;
    if (r == AVERROR_EOF) return TDecoded::End;
    if (r != AVERROR(EAGAIN)) return TDecoded::Damaged;
    if (drained) return TDecoded::End;
    if (NextPacket(h, stream)) {
      r = avcodec_send_packet(ctx, h->Packet);
      av_packet_unref(h->Packet);
      if (r < 0 && r != AVERROR(EAGAIN) && r != AVERROR_INVALIDDATA) return TDecoded::Damaged;
    } else {
      avcodec_send_packet(ctx, nullptr);  // the input ended: take what the decoder still holds
      drained = true;
    }
  }
}

void DropHeldAudio(TDllHandle* h) {
  if (h->AudioHeld) av_frame_unref(h->AudioFrame);
  h->AudioHeld = false;
  h->HeldSkip = 0;
}

void ResetDecoding(TDllHandle* h) {
  if (h->Video) avcodec_flush_buffers(h->Video);
  if (h->Audio) avcodec_flush_buffers(h->Audio);
  h->ReadEnded = false;
  h->VideoDrained = h->AudioDrained = false;
  h->VideoAwaitsKey = true;
  h->AudioEnded = false;
  DropHeldAudio(h);
  h->AudioPlaced = false;
  h->AudioFromStart = false;
  av_packet_free(&h->Pending);
}

void PointAtFrame(TDllBuffer* b, AVFrame* frame) {
  for (int i = 0; i < 4; ++i) {
    b->Picture.Planes[i] = i < 3 ? frame->data[i] : nullptr;
    b->Picture.Strides[i] = i < 3 ? frame->linesize[i] : 0;
  }
  b->Record.Picture = &b->Picture;
}

bool EnsureOwnPicture(TDllBuffer* b) {
  TMediaHandle& r = b->Owner->Record;
  if (b->Frame->data[0] && b->Frame->width == r.Width && b->Frame->height == r.Height && b->Frame->format == b->Format)
    return true;
  av_frame_unref(b->Frame);
  b->Frame->width = r.Width;
  b->Frame->height = r.Height;
  b->Frame->format = b->Format;
  if (av_frame_get_buffer(b->Frame, 0) < 0) return false;
  PointAtFrame(b, b->Frame);
  return true;
}

// Scales or converts a frame into a buffer with a picture of its own.
bool ScaleInto(TDllHandle* h, const AVFrame* source, TDllBuffer* target) {
  if (!EnsureOwnPicture(target)) return false;
  h->Scaler = sws_getCachedContext(h->Scaler, source->width, source->height, static_cast<AVPixelFormat>(source->format),
                                   target->Frame->width, target->Frame->height,
                                   static_cast<AVPixelFormat>(target->Format), SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!h->Scaler) return false;
  sws_scale(h->Scaler, source->data, source->linesize, 0, source->height, target->Frame->data, target->Frame->linesize);
  target->Frame->interlaced_frame = source->interlaced_frame;
  target->Frame->top_field_first = source->top_field_first;
  return true;
}

// A seek of an MPEG-1 or MPEG-2 stream lands where the demuxer found the time,
// often amid a group of pictures: the decoder gives the pictures there without
// the ones they refer to (grey smears), so they are passed over up to the next
// key frame.
bool SkipsToKeyFrame(const TDllHandle* h) {
  const AVCodecID codec = h->Video->codec_id;
  return codec == AV_CODEC_ID_MPEG1VIDEO || codec == AV_CODEC_ID_MPEG2VIDEO;
}
constexpr int MaxSkippedPictures = 600;  // a stream that never marks a key frame still gives pictures

// Whether a picture after a seek shows where the seek landed. Program and
// transport streams stamp their pictures; one without a time was cut from the
// stamp of its packet (a seek that lands amid a packet does that), and the
// caller, which counts frames by their times, cannot place it: it is passed
// over as a picture before the key frame is. Elementary streams have no stamps.
bool ShowsItsTime(const TDllHandle* h, const AVFrame* frame) {
  return frame->best_effort_timestamp != AV_NOPTS_VALUE || (h->FormatName != "mpeg" && h->FormatName != "mpegts");
}

bool OpenVideoDecoder(TDllHandle* h) {
  if (h->Video) return true;
  if (h->Record.VideoStream < 0) return false;
  h->Video = OpenDecoder(h->Format->streams[h->Record.VideoStream], true);
  return h->Video != nullptr;
}

// A resampler from frames of this layout, format and rate to the handle's PCM.
bool MakeResampler(TDllHandle* h, const AVChannelLayout& layout, int format, int rate) {
  AVChannelLayout in, out;
  if (av_channel_layout_copy(&in, &layout) < 0) return false;
  swr_free(&h->Resampler);
  h->ResamplerFull = false;
  av_channel_layout_uninit(&h->InLayout);
  h->InLayout = in;
  h->InFormat = format;
  h->InRate = rate;
  av_channel_layout_default(&out, h->AudioChannels);
  int r = swr_alloc_set_opts2(&h->Resampler, &out, AV_SAMPLE_FMT_S16, h->AudioRate, &h->InLayout,
                              static_cast<AVSampleFormat>(format), rate, 0, nullptr);
  if (r >= 0 && swr_init(h->Resampler) >= 0) return true;
  swr_free(&h->Resampler);
  return false;
}

// Gives out what a resampler still holds from earlier frames. The input is a
// count of 0, not a null one: a null input marks the end of the stream, after
// which the resampler takes nothing more in.
int DrainResampler(SwrContext* resampler, uint8_t** out, int capacity) {
  constexpr int MaxResamplerChannels = 64;  // the most swresample takes
  static const uint8_t nothing = 0;
  const uint8_t* none[MaxResamplerChannels];
  std::fill(std::begin(none), std::end(none), &nothing);
  return swr_convert(resampler, out, capacity, none, 0);
}

// The input samples a resampler's filter spans: swresample's default filter
// takes 32, widened by the ratio of the rates when it lowers the rate, and
// gives nothing until it holds a whole filter's worth.
int FilterReach(int inRate, int outRate) { return 34 * (inRate / std::max(outRate, 1) + 1) + 32; }

void DropRetired(TDllHandle* h) {
  swr_free(&h->Retired);
  h->RetiredOwed = 0;
}

// Ends the use of the handle's resampler (before a change of format, and at the
// end of the sound), keeping the samples it owes. Its own flush would give
// them reflected into the filter, but of an input shorter than the filter it
// gives nothing (61 samples at 22,050 Hz to 5,512 Hz gave none): silence after
// the input pushes them out instead, and only the samples owed are given out.
void RetireResampler(TDllHandle* h) {
  DropRetired(h);
  h->ResamplerFull = false;
  if (!h->Resampler) return;
  const int64_t owed = swr_get_delay(h->Resampler, h->AudioRate);
  if (owed <= 0) {
    swr_free(&h->Resampler);
    return;
  }
  h->Retired = h->Resampler;
  h->Resampler = nullptr;
  h->RetiredOwed = owed;
  h->RetiredReach = FilterReach(h->InRate, h->AudioRate);
}

// Gives out up to capacity of the samples the retired resampler owes; it goes
// when it owes none.
int DrainRetired(TDllHandle* h, uint8_t* buffer, int capacity) {
  if (!h->Retired) return 0;
  const int frameBytes = 2 * h->AudioChannels;
  const int want = static_cast<int>(std::min<int64_t>(h->RetiredOwed, capacity));
  constexpr int SilenceRounds = 3;  // the first reach suffices; more are a margin
  int n = 0;
  for (int round = 0; n < want && round <= SilenceRounds; ++round) {
    uint8_t* out[1] = {buffer + static_cast<ptrdiff_t>(n) * frameBytes};
    const int got = DrainResampler(h->Retired, out, want - n);
    if (got < 0) break;
    n += got;
    if (n < want && (round == SilenceRounds || swr_inject_silence(h->Retired, h->RetiredReach) < 0)) break;
  }
  h->RetiredOwed -= n;
  if (h->RetiredOwed <= 0 || n < want) DropRetired(h);  // all given, or no more to come
  return n;
}

// A stream may change its channels, sample format or rate midway (joined MP3
// files do): the resampler follows the frames, the PCM keeps the format it had
// when the audio opened.
bool FitResampler(TDllHandle* h, const AVFrame* frame) {
  if (h->Resampler && frame->format == h->InFormat && frame->sample_rate == h->InRate &&
      av_channel_layout_compare(&frame->ch_layout, &h->InLayout) == 0)
    return true;
  RetireResampler(h);
  return MakeResampler(h, frame->ch_layout, frame->format, frame->sample_rate);
}

// Converts the samples of a frame from skip on into the buffer, after what the
// resampler of the format before still owes: the number of samples given, -1
// on failure. What does not fit waits in the resampler.
int ConvertAudio(TDllHandle* h, const AVFrame* frame, int skip, uint8_t* buffer, int capacity) {
  if (!FitResampler(h, frame)) return -1;
  const int n = DrainRetired(h, buffer, capacity);
  const AVSampleFormat format = static_cast<AVSampleFormat>(frame->format);
  const int planar = av_sample_fmt_is_planar(format), channels = frame->ch_layout.nb_channels;
  const int step = av_get_bytes_per_sample(format) * skip * (planar ? 1 : channels);
  constexpr int MaxPlanes = 64;  // the most swresample takes
  const uint8_t* in[MaxPlanes] = {};
  for (int i = 0; i < (planar ? std::min(channels, MaxPlanes) : 1); ++i) in[i] = frame->extended_data[i] + step;
  uint8_t* out[1] = {buffer + static_cast<ptrdiff_t>(n) * 2 * h->AudioChannels};
  const int m = swr_convert(h->Resampler, out, capacity - n, in, frame->nb_samples - skip);
  return m < 0 ? -1 : n + m;
}

// The audio stream of a selector (0 the first): its index, the best one for a selector out of range.
int AudioStreamOf(TDllHandle* h, int32_t selector) {
  int n = 0;
  for (unsigned i = 0; i < h->Format->nb_streams; ++i)
    if (h->Format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && n++ == selector) return static_cast<int>(i);
  return h->Record.AudioStream;
}

// After a seek: the first packet of the stream shows where it landed.
void PeekLanding(TDllHandle* h, int stream) {
  if (stream < 0 || !NextPacket(h, stream)) return;
  int64_t pts = h->Packet->pts != AV_NOPTS_VALUE ? h->Packet->pts : h->Packet->dts;
  if (stream == h->Record.AudioStream) h->AudioPts = pts == AV_NOPTS_VALUE ? NoMediaTime : pts;
  h->Pending = av_packet_alloc();
  if (h->Pending) av_packet_move_ref(h->Pending, h->Packet);
}

// The binding counts the seek times of MPEG transport streams, and the video
// seek times of MPEG program streams, from the media's start (the start time of
// the record); FFmpeg's timestamps are the stream's own.
int64_t AbsoluteSeekTime(const TDllHandle* h, int stream, int64_t t, int32_t flags) {
  bool video = flags == SeekVideoBackward || flags == SeekVideoForward;
  bool relative = h->FormatName == "mpegts" || (video && (h->FormatName == "mpeg" || h->FormatName == "mpegvideo"));
  if (!relative || h->Record.StartTime == NoMediaTime) return t;
  AVRational base = stream >= 0 ? h->Format->streams[stream]->time_base : AVRational{1, AV_TIME_BASE};
  return t + av_rescale_q(h->Record.StartTime, AVRational{1, 1000000}, base);
}

// MPEG program and transport streams find a time by the timestamps they read
// on the way, and a seek at or before the first picture lands a group of
// pictures late, past the first key frame. From the first byte decoding gives
// the first frame there is, as a decode of the whole file does.
bool SeeksFromTheFirstByte(const TDllHandle* h, int stream, int64_t target, int32_t flags) {
  const bool mpeg = h->FormatName == "mpegts" || h->FormatName == "mpeg" || h->FormatName == "mpegvideo";
  if (!mpeg || flags != SeekVideoBackward || stream < 0 || stream != h->Record.VideoStream) return false;
  const AVStream* s = h->Format->streams[stream];
  int64_t start = s->start_time;
  if (start == AV_NOPTS_VALUE && h->Record.StartTime != NoMediaTime)
    start = av_rescale_q(h->Record.StartTime, AVRational{1, 1000000}, s->time_base);
  return start != AV_NOPTS_VALUE && target <= start;
}

// The time of the sound's first sample in the audio time base: the stream's
// start, and 0 for streams that start before 0 (the samples before 0 are the
// decoder's priming, which it drops).
int64_t FirstAudioTime(const TDllHandle* h) {
  const int64_t start = h->Format->streams[h->Record.AudioStream]->start_time;
  return std::max<int64_t>(start == AV_NOPTS_VALUE ? 0 : start, 0);
}

// Decodes one audio frame into the handle's audio frame; false at the end. The
// sound goes on after a damaged stretch, unless the damage runs on for
// MaxDamagedFrames in a row: that ends it.
bool DecodeAudioFrame(TDllHandle* h) {
  if (!h->Audio || h->AudioEnded) return false;
  TDecoded result = TDecoded::Damaged;
  for (int i = 0; i < MaxDamagedFrames && result == TDecoded::Damaged; ++i)
    result = DecodeNext(h, h->Audio, h->Record.AudioStream, h->AudioFrame, h->AudioDrained);
  if (result != TDecoded::Frame) {
    h->AudioEnded = true;
    return false;
  }
  // The time of the last decoded data: the frame's end, so that each decode moves it on
  // (after a seek it stands at the landing packet, which is the first frame's start).
  int64_t pts = h->AudioFrame->best_effort_timestamp;
  if (h->AudioFromStart && pts != AV_NOPTS_VALUE) h->AudioLead = pts - FirstAudioTime(h);
  h->AudioFromStart = false;
  if (pts != AV_NOPTS_VALUE && h->AudioFrame->sample_rate > 0)
    h->AudioPts = pts + av_rescale_q(h->AudioFrame->nb_samples, AVRational{1, h->AudioFrame->sample_rate},
                                     h->Format->streams[h->Record.AudioStream]->time_base);
  return true;
}

// --- Audio seeks ------------------------------------------------------------------------
//
// An audio seek stands at its time itself: the container is sought a while
// before it (a decoder needs frames before the time to give the samples a
// decode from the start gives there), the frames are decoded forward, and the
// samples before the time are dropped. Counting goes from the first frame's
// timestamp, since the timestamps of later frames may be rounded (ASF stamps
// whole ms). A time near the start is decoded from the start itself, with the
// demuxer and decoder as new, so the decoder's priming and the container's
// trimming of the first samples apply as in a decode of the whole file.

// How far before the time the container is sought, in microseconds. An Ogg
// seek that lands in the stream's last page goes further back (LandsInLastOggPage).
constexpr int64_t AudioPrerollUs = 1000000;

// Whether the first audio packet after a seek comes from the last page of an
// Ogg stream, whose timestamps after a seek come out early. The packet is kept
// for decoding.
bool LandsInLastOggPage(TDllHandle* h) {
  if (h->OggLastPage < 0) return false;
  PeekLanding(h, h->Record.AudioStream);
  return h->Pending && h->Pending->pos >= h->OggLastPage;
}

// Containers whose timestamps after a seek do not tell where the sound is: raw
// ADTS has no index, so its time is a guess from the byte position.
bool CountsFromTheStart(const TDllHandle* h) { return h->FormatName == "aac"; }

constexpr int MaxPlacingFrames = 1 << 22;  // bounded, but past any real sound's length

// The audio decoder anew for the stream it decodes: told nothing, primed as when opened.
bool RenewAudioDecoder(TDllHandle* h) {
  AVCodecContext* fresh = OpenDecoder(h->Format->streams[h->Record.AudioStream], false);
  if (!fresh) return false;
  avcodec_free_context(&h->Audio);
  h->Audio = fresh;
  return true;
}

// Opens the media again from its first byte, keeping the handle's record (which
// the caller has read and changed) and its decoders. A new demuxer that does
// not show the same streams is given back, and the old one stays.
bool ReopenDemuxer(TDllHandle* h) {
  AVFormatContext* format = nullptr;
  AVIOContext* io = nullptr;
  if (!OpenDemuxer(h, h->Name.c_str(), format, io)) return false;
  bool same = format->nb_streams == h->Format->nb_streams;
  for (unsigned i = 0; same && i < format->nb_streams; ++i)
    same = format->streams[i]->codecpar->codec_id == h->Format->streams[i]->codecpar->codec_id &&
           av_cmp_q(format->streams[i]->time_base, h->Format->streams[i]->time_base) == 0;
  if (!same) {
    CloseDemuxer(format, io);
    return false;
  }
  // Nothing refers to the old demuxer any more: packets hold their own data, the
  // decoders copied the streams' parameters.
  av_packet_free(&h->Pending);
  av_packet_unref(h->Packet);
  CloseDemuxer(h->Format, h->IO);
  h->Format = format;
  h->IO = io;
  h->AtStart = true;
  return true;
}

// Back to the first sample: a new demuxer (none when nothing was read since it
// opened) and a new audio decoder.
bool RewindAudio(TDllHandle* h) {
  if (!h->AtStart && !ReopenDemuxer(h)) return false;
  ResetDecoding(h);
  h->AudioFromStart = true;
  return RenewAudioDecoder(h);
}

// Decodes forward from where the demuxer stands up to the frame that holds
// target (audio time base) and holds it, less the samples before the target.
void DecodeUpTo(TDllHandle* h, int64_t time) {
  const AVRational base = h->Format->streams[h->Record.AudioStream]->time_base;
  const int64_t lead = h->AudioLead == NoMediaTime ? 0 : h->AudioLead;
  const int64_t target = time + lead;  // as the frames' timestamps count
  int64_t start = NoMediaTime;  // of the frame decoded, counted from the first one's timestamp
  for (int i = 0; i < MaxPlacingFrames && DecodeAudioFrame(h); ++i) {
    const AVFrame* frame = h->AudioFrame;
    if (frame->sample_rate <= 0) break;
    if (start == NoMediaTime) {
      if (frame->best_effort_timestamp == AV_NOPTS_VALUE) break;  // cannot tell: the sound goes on from here
      start = frame->best_effort_timestamp;
    }
    const AVRational sample{1, frame->sample_rate};
    const int64_t end = start + av_rescale_q(frame->nb_samples, sample, base);
    if (end > target) {
      h->HeldSkip = static_cast<int>(std::clamp<int64_t>(av_rescale_q(target - start, base, sample), 0,
                                                         frame->nb_samples));
      h->HeldEnd = end;
      h->AudioHeld = true;
      h->AudioPts = std::max(start, target) - lead;
      return;
    }
    av_frame_unref(h->AudioFrame);
    start = end;
  }
  if (h->AudioFrame->nb_samples > 0 && !h->AudioEnded) {
    h->HeldSkip = 0;  // a frame that could not be placed: given out whole
    h->HeldEnd = NoMediaTime;
    h->AudioHeld = true;
  }
}

// Seeks the audio to target (audio time base), or on the default stream to
// targetUs (microseconds) when stream is -1; negative on failure.
int SeekAudioTo(TDllHandle* h, int stream, int64_t target, int64_t targetUs) {
  const AVStream* s = h->Format->streams[h->Record.AudioStream];
  const int64_t first = FirstAudioTime(h);
  const int64_t preroll = av_rescale_q(AudioPrerollUs, AVRational{1, 1000000}, s->time_base);
  if (h->AudioLead == NoMediaTime && target - preroll > first) {
    // Where the timestamps stand against the samples is told by the first frame.
    if (!RewindAudio(h)) return -1;
    DecodeAudioFrame(h);
    av_frame_unref(h->AudioFrame);
  }
  bool fromStart = target - preroll <= first || CountsFromTheStart(h);
  for (int64_t back = 1; !fromStart; back *= 2) {
    int r = stream < 0 ? av_seek_frame(h->Format, -1, targetUs - back * AudioPrerollUs, AVSEEK_FLAG_BACKWARD)
                       : av_seek_frame(h->Format, stream, target - back * preroll, AVSEEK_FLAG_BACKWARD);
    if (r < 0) return r;
    ResetDecoding(h);
    if (!LandsInLastOggPage(h)) break;
    fromStart = target - 2 * back * preroll <= first;  // no page before the last one lies after the start
  }
  if (fromStart) {
    if (!RewindAudio(h)) return -1;
    if (target <= first) {  // at the first sample: nothing to decode or drop (nothing read: no reopen next time)
      h->AudioPts = target;
      h->AudioPlaced = true;
      return 0;
    }
  }
  h->VideoPts = h->AudioPts = NoMediaTime;
  DecodeUpTo(h, target);
  h->AudioEnded = false;  // the end is told by the next read, not by the placing
  h->AudioPlaced = true;
  if (h->AudioPts == NoMediaTime) h->AudioPts = target;
  return 0;
}

// Converts the frame a seek holds, less the samples before its time.
int ConvertHeldAudio(TDllHandle* h, uint8_t* buffer, int capacity) {
  AVFrame* frame = h->AudioFrame;
  h->AudioHeld = false;
  const int n = ConvertAudio(h, frame, h->HeldSkip, buffer, capacity);
  if (n >= 0 && h->HeldEnd != NoMediaTime) h->AudioPts = h->HeldEnd;
  h->HeldSkip = 0;
  av_frame_unref(frame);
  return n;
}

}  // namespace

// --- Entry points -----------------------------------------------------------------------

EXPORT TMediaHandle* OpenMediaFile(const char* name, void* stream, const TDecoderStreamCallbacks* callbacks) {
  if (!name || !stream || !callbacks) return nullptr;
  TDllHandle* h = nullptr;
  try {
    h = new TDllHandle();
    h->Stream = stream;
    h->Callbacks = callbacks;
    h->Name = name;
    h->Packet = av_packet_alloc();
    h->Frame = av_frame_alloc();
    h->AudioFrame = av_frame_alloc();
    if (!h->Packet || !h->Frame || !h->AudioFrame || !OpenDemuxer(h, name, h->Format, h->IO)) {
      FreeHandle(h);
      return nullptr;
    }
    h->FormatName = ShortName(h->Format->iformat->name);
    if (h->FormatName == "ogg") h->OggLastPage = LastOggPage(h->Format->pb);
    FillRecord(h);
    return &h->Record;
  } catch (...) {
    if (h) FreeHandle(h);
    return nullptr;
  }
}

EXPORT TMediaHandle* OpenMediaFile2(const char* name, void* stream, const TDecoderStreamCallbacks* callbacks) {
  return OpenMediaFile(name, stream, callbacks);
}

EXPORT void CloseMediaFile(TMediaHandle* h) {
  if (h) FreeHandle(Of(h));
}

EXPORT TFrameBuffer* AllocBuffer(TMediaHandle* h, int32_t format) {
  if (!h) return nullptr;
  TDllBuffer* b = new (std::nothrow) TDllBuffer();
  if (!b) return nullptr;
  b->Owner = Of(h);
  b->Format = format;
  b->Frame = av_frame_alloc();
  b->Record.Picture = &b->Picture;
  if (!b->Frame) {
    delete b;
    return nullptr;
  }
  return &b->Record;
}

EXPORT TFrameBuffer* AllocBufferWithData(TMediaHandle* h, int32_t format) {
  TFrameBuffer* buffer = AllocBuffer(h, format);
  if (!buffer) return nullptr;
  Of(buffer)->OwnData = true;
  if (h->Width > 0 && h->Height > 0) EnsureOwnPicture(Of(buffer));
  return buffer;
}

EXPORT void FreeBuffer(TFrameBuffer* buffer) {
  if (!buffer) return;
  av_frame_free(&Of(buffer)->Frame);
  delete Of(buffer);
}

EXPORT int32_t ConvertFrame(TMediaHandle* h, TFrameBuffer* source, TFrameBuffer* destination, int32_t, int32_t) {
  if (!h || !source || !destination || !Of(source)->Frame->data[0]) return -1;
  return ScaleInto(Of(h), Of(source)->Frame, Of(destination)) ? 0 : -1;
}

EXPORT int32_t GetNextVideoFrame(TMediaHandle* handle, TFrameBuffer* buffer, int32_t) {
  TDllHandle* h = Of(handle);
  if (!h || !buffer || !OpenVideoDecoder(h)) return -1;
  for (int skipped = 0;; ++skipped) {
    if (DecodeNext(h, h->Video, h->Record.VideoStream, h->Frame, h->VideoDrained) != TDecoded::Frame) return -1;
    const bool placed = h->Frame->key_frame && ShowsItsTime(h, h->Frame);
    if (!h->VideoAwaitsKey || placed || !SkipsToKeyFrame(h) || skipped == MaxSkippedPictures) break;
    av_frame_unref(h->Frame);
  }
  h->VideoAwaitsKey = false;
  int64_t pts = h->Frame->best_effort_timestamp;
  h->VideoPts = pts == AV_NOPTS_VALUE ? NoMediaTime : pts;
  TDllBuffer* b = Of(buffer);
  bool fits = h->Frame->width == h->Record.Width && h->Frame->height == h->Record.Height && h->Frame->format == b->Format;
  bool done;
  if (fits && !b->OwnData) {
    av_frame_unref(b->Frame);
    done = av_frame_ref(b->Frame, h->Frame) >= 0;
    if (done) PointAtFrame(b, b->Frame);
  } else {
    done = ScaleInto(h, h->Frame, b);
  }
  av_frame_unref(h->Frame);
  return done ? 0 : -1;
}

EXPORT int32_t SeekFile(TMediaHandle* handle, int32_t stream, int64_t timestamp, int32_t flags) {
  TDllHandle* h = Of(handle);
  if (!h || stream < -1 || stream >= static_cast<int>(h->Format->nb_streams)) return -1;
  int seekFlags = flags == SeekVideoForward ? 0 : AVSEEK_FLAG_BACKWARD;
  int64_t target = AbsoluteSeekTime(h, stream, timestamp, flags);
  const int audio = h->Record.AudioStream;
  if (h->Audio && audio >= 0 && (stream == audio || (stream == -1 && flags == SeekIterative))) {
    const AVRational base = h->Format->streams[audio]->time_base, us{1, 1000000};
    return stream == audio ? SeekAudioTo(h, stream, target, av_rescale_q(target, base, us))
                           : SeekAudioTo(h, stream, av_rescale_q(target, us, base), target);
  }
  int r = SeeksFromTheFirstByte(h, stream, target, flags) ? av_seek_frame(h->Format, -1, 0, AVSEEK_FLAG_BYTE)
                                                           : av_seek_frame(h->Format, stream, target, seekFlags);
  if (r < 0 && stream >= 0) return r;
  ResetDecoding(h);
  h->VideoPts = h->AudioPts = NoMediaTime;
  if (r < 0) return r;
  if (stream == -1 || stream == h->Record.AudioStream) PeekLanding(h, h->Record.AudioStream);
  return r;
}

EXPORT int32_t GetFormatName(TMediaHandle* handle, char* text, int32_t size, int32_t) {
  if (!handle) return 0;
  const std::string& name = Of(handle)->FormatName;
  if (text && size > 0) {
    size_t n = std::min(name.size(), static_cast<size_t>(size - 1));
    std::memcpy(text, name.data(), n);
    text[n] = 0;
  }
  return static_cast<int32_t>(name.size());
}

EXPORT void Flush(TMediaHandle* handle) {
  if (!handle) return;
  TDllHandle* h = Of(handle);
  DropHeldAudio(h);
  DropRetired(h);  // what it owes belongs to the old position too
  if (h->Audio) avcodec_flush_buffers(h->Audio);
  if (h->Resampler) {
    AVChannelLayout layout;  // a copy: making the resampler replaces the handle's
    if (av_channel_layout_copy(&layout, &h->InLayout) < 0) return;
    MakeResampler(h, layout, h->InFormat, h->InRate);  // what it held belongs to the old position
    av_channel_layout_uninit(&layout);
  }
}

EXPORT void FlushVideo(TMediaHandle* handle) {
  if (handle && Of(handle)->Video) avcodec_flush_buffers(Of(handle)->Video);
}

EXPORT void GetFrameInfo(TFrameBuffer* buffer) {
  if (!buffer) return;
  AVFrame* frame = Of(buffer)->Frame;
  buffer->Interlaced = frame->interlaced_frame;
  buffer->TopFieldFirst = frame->top_field_first;
}

EXPORT int64_t GetDtsPts(TMediaHandle*, int32_t) { return NoMediaTime; }
EXPORT int64_t GetDtsPts2(TMediaHandle*, int32_t) { return NoMediaTime; }

EXPORT void GetAudioInfo(TMediaHandle* handle, int32_t selector, TAudioInfo* info) {
  if (!handle || !info) return;
  int stream = AudioStreamOf(Of(handle), selector);
  if (stream < 0) return;
  const AVCodecParameters* p = Of(handle)->Format->streams[stream]->codecpar;
  info->SampleRate = static_cast<uint32_t>(p->sample_rate);
  info->Channels = p->ch_layout.nb_channels == 1 ? 1 : 2;
  info->BitsPerSample = 16;
}

EXPORT int32_t OpenAudioStream(TMediaHandle* handle, int32_t selector) {
  TDllHandle* h = Of(handle);
  if (!h) return 0;
  int stream = AudioStreamOf(h, selector);
  if (stream < 0) return 0;
  DropHeldAudio(h);
  h->AudioPlaced = false;
  avcodec_free_context(&h->Audio);
  swr_free(&h->Resampler);
  DropRetired(h);
  h->Audio = OpenDecoder(h->Format->streams[stream], false);
  h->AudioDrained = h->AudioEnded = false;  // a new decoder: told nothing yet
  h->AudioFromStart = h->AtStart;
  if (h->Audio) {
    h->AudioChannels = h->Audio->ch_layout.nb_channels == 1 ? 1 : 2;
    h->AudioRate = h->Audio->sample_rate;
  }
  if (!h->Audio || !MakeResampler(h, h->Audio->ch_layout, h->Audio->sample_fmt, h->Audio->sample_rate)) {
    avcodec_free_context(&h->Audio);
    return 0;
  }
  h->Record.AudioStream = stream;
  AVRational base = h->Format->streams[stream]->time_base;
  h->Record.AudioTimeBaseNum = base.num;
  h->Record.AudioTimeBaseDen = base.den;
  return 1;
}

EXPORT void CloseAudioStream(TMediaHandle* handle) {
  if (!handle) return;
  DropHeldAudio(Of(handle));
  Of(handle)->AudioPlaced = false;
  avcodec_free_context(&Of(handle)->Audio);
  swr_free(&Of(handle)->Resampler);
  DropRetired(Of(handle));
  av_channel_layout_uninit(&Of(handle)->InLayout);
}

EXPORT int32_t GetNextAudioFrame(TMediaHandle* handle, uint8_t* buffer, int32_t* count) {
  if (!count) return -1;
  int32_t room = *count;
  *count = 0;
  TDllHandle* h = Of(handle);
  if (!h || !buffer || !h->Audio || room <= 0) return -1;
  int frameBytes = 2 * h->AudioChannels;
  int capacity = room / frameBytes;
  if (capacity <= 0) return -1;  // no room for one sample
  uint8_t* out[1] = {buffer};
  h->AudioPlaced = false;
  // 0 samples with success is the end for the caller: frames that give nothing
  // (the resampler's delay takes them in) do not stop the sound.
  int n = DrainRetired(h, buffer, capacity);  // the format before a change comes first
  if (n == 0 && h->Resampler && h->ResamplerFull)
    n = DrainResampler(h->Resampler, out, capacity);  // what the last frame left over
  if (n == 0 && h->AudioHeld) n = ConvertHeldAudio(h, buffer, capacity);
  while (n == 0 && DecodeAudioFrame(h)) {
    n = ConvertAudio(h, h->AudioFrame, 0, buffer, capacity);
    av_frame_unref(h->AudioFrame);
  }
  if (n == 0) {  // the end: what the last resampler still holds
    RetireResampler(h);
    n = DrainRetired(h, buffer, capacity);
  }
  if (n < 0) return -1;
  h->ResamplerFull = h->Resampler && n == capacity;
  *count = n * frameBytes;
  return 0;
}

EXPORT int32_t AfterAudioSeek(TMediaHandle* handle, int32_t) {
  TDllHandle* h = Of(handle);
  if (h && h->AudioPlaced) return 0;  // the seek stands at its time already
  if (!h || !DecodeAudioFrame(h)) return -1;
  av_frame_unref(h->AudioFrame);
  return 0;
}

EXPORT int64_t GetCurrentPts(TMediaHandle* handle, int32_t stream) {
  TDllHandle* h = Of(handle);
  if (!h || stream < 0) return NoMediaTime;
  if (stream == h->Record.VideoStream) return h->VideoPts;
  if (stream == h->Record.AudioStream) return h->AudioPts;
  return NoMediaTime;
}

EXPORT void* CreateVideoFile() { return nullptr; }
EXPORT void* CreateAudioFile() { return nullptr; }
EXPORT void* CreateVideoAudioFile() { return nullptr; }

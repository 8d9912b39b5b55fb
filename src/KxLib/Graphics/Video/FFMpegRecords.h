// The records and entry points of the media DLL, shared by the binding and by
// the media DLL built with the player. Plain C layouts: the DLL is compiled
// against this header, and nothing here depends on the rest of the library
// except the stream callback table.
//
// The records keep the byte offsets of the DLL's original 32-bit layout on
// i686 (fields this system does not use are kept as reserved words); on
// x86_64 pointers take 8 bytes at 8-byte offsets and the fields after them
// move up. docs/MediaDll.md lists both layouts; the static_asserts below tie
// them to this header.
//
// Every entry point has the C calling convention (the caller removes the
// arguments). The DLL allocates the handle and buffer records; bigger records
// of its own may begin with them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "DecoderStreamCallbacks.h"

// A timestamp or time that is not known.
inline constexpr int64_t NoMediaTime = INT64_MIN;

// Pixel formats of frames and buffers (the numbering of the decoding library).
inline constexpr int32_t PixelFormatYUV420 = 0;     // planar Y, U, V at 4:2:0
inline constexpr int32_t PixelFormatRGB24 = 2;      // bytes red, green, blue
inline constexpr int32_t PixelFormatYUV420Alt = 39;  // taken like planar 4:2:0

// Codec numbers of TMediaHandle::VideoCodec.
inline constexpr int32_t VideoCodecMPEG2 = 2;
inline constexpr int32_t VideoCodecMPEG4 = 13;
inline constexpr int32_t VideoCodecStepByPosition = 16;  // a codec that is stepped by position
inline constexpr int32_t VideoCodecH264 = 28;
inline constexpr int32_t VideoCodecXviD = 63;

// Seek flags of SeekFile.
inline constexpr int32_t SeekVideoBackward = 9;
inline constexpr int32_t SeekVideoForward = 4;
inline constexpr int32_t SeekAudioByTime = 8;
inline constexpr int32_t SeekIterative = 0;

struct TVideoDataEx;

// The record behind a media handle. The DLL fills it when it opens a media;
// the binding writes the fields marked "binding".
struct TMediaHandle {
  int32_t CurrentFrame;       // binding: index of the frame last decoded into the caller's buffer, -1 none
  int32_t RateNum;            // frames per second as RateNum / RateDen; the binding may repair both
  int32_t RateDen;
  int32_t Reserved0;
  int64_t StartTime;          // microseconds, NoMediaTime unknown; the binding sets a negative value to 0
  int32_t VideoStream;        // index of the video stream, -1 none
  int32_t AudioStream;        // index of the selected audio stream, -1 none
  int64_t Duration;           // microseconds
  int32_t Reserved1;
  int32_t VideoCodec;         // VideoCodec* numbers; other values are other codecs
  int32_t Width;              // frame size in pixels
  int32_t Height;
  int32_t Reserved2;
  int32_t AspectNum;          // sample (pixel) aspect ratio; 0 unknown
  int32_t AspectDen;
  int32_t Reserved3;
  int64_t FrameCount;         // binding: number of frames
  int32_t PixelFormat;        // PixelFormat* of decoded frames
  int32_t TicksPerFrame;      // StreamRate ticks per frame (1 from this DLL)
  int32_t VideoTimeBaseNum;   // video timestamps count VideoTimeBaseNum / VideoTimeBaseDen seconds
  int32_t VideoTimeBaseDen;
  int32_t Reserved4[2];
  int32_t StreamRateNum;      // the stream's own frame rate
  int32_t StreamRateDen;
  int32_t AudioStreamCount;
  uint8_t* AudioBuffer;       // binding: PCM buffer of AudioBufferSize bytes, made when the audio opens
  int32_t AudioTimeBaseNum;   // audio timestamps count AudioTimeBaseNum / AudioTimeBaseDen seconds
  int32_t AudioTimeBaseDen;
  int32_t Reserved5[3];
  const char* FormatTag;      // a null-terminated byte text or null
  int32_t Reserved6[4];
  TVideoDataEx* Extra;        // binding: what the binding keeps for this handle
};

// The picture of a frame buffer: plane pointers (Y, U, V and an unused fourth;
// an RGB picture uses the first) and their row strides in bytes. The pictures
// of one handle's buffers are always the handle's Width x Height.
struct TPictureData {
  uint8_t* Planes[4];
  int32_t Strides[4];
};

// The record behind a frame buffer.
struct TFrameBuffer {
  int32_t Reserved0[6];
  int32_t Interlaced;     // after GetFrameInfo: non-zero when the last frame was interlaced
  int32_t TopFieldFirst;  // after GetFrameInfo
  int32_t Reserved1[2];
  TPictureData* Picture;  // a null first plane: the buffer holds no picture
};

// Filled by GetAudioInfo.
struct TAudioInfo {
  uint32_t SampleRate;
  uint16_t Channels;
  uint16_t Reserved0;
  int32_t Reserved1[3];
  int32_t BitsPerSample;
};

// The binding's PCM buffer of a handle, and so the most one GetNextAudioFrame may deliver.
inline constexpr int32_t AudioBufferSize = 192000;

#if defined(__x86_64__) || defined(_M_X64) || defined(__aarch64__)
static_assert(offsetof(TMediaHandle, AudioBuffer) == 120 && offsetof(TMediaHandle, AudioTimeBaseNum) == 128);
static_assert(offsetof(TMediaHandle, FormatTag) == 152 && offsetof(TMediaHandle, Extra) == 176);
static_assert(sizeof(TMediaHandle) == 184);
static_assert(offsetof(TPictureData, Strides) == 32 && sizeof(TPictureData) == 48);
#else
static_assert(offsetof(TMediaHandle, AudioBuffer) == 116 && offsetof(TMediaHandle, AudioTimeBaseNum) == 120);
static_assert(offsetof(TMediaHandle, FormatTag) == 140 && offsetof(TMediaHandle, Extra) == 160);
static_assert(offsetof(TPictureData, Strides) == 16);
#endif
static_assert(offsetof(TMediaHandle, StartTime) == 16 && offsetof(TMediaHandle, Duration) == 32);
static_assert(offsetof(TMediaHandle, VideoCodec) == 44 && offsetof(TMediaHandle, AspectNum) == 60);
static_assert(offsetof(TMediaHandle, FrameCount) == 72 && offsetof(TMediaHandle, StreamRateNum) == 104);
static_assert(offsetof(TMediaHandle, AudioStreamCount) == 112);
static_assert(offsetof(TFrameBuffer, Interlaced) == 24 && offsetof(TFrameBuffer, Picture) == 40);
static_assert(offsetof(TAudioInfo, BitsPerSample) == 20 && sizeof(TAudioInfo) == 24);

// The 24 entry points, in the order the binding binds them.
extern "C" {
// (media name, the stream, the callback table) -> handle, null on failure. The
// name's extension tells the DLL the container; the stream is read only
// through the callbacks.
typedef TMediaHandle*(KX_CDECL* TOpenMediaFile)(const char* name, void* stream, const TDecoderStreamCallbacks* callbacks);
typedef TMediaHandle*(KX_CDECL* TOpenMediaFile2)(const char* name, void* stream, const TDecoderStreamCallbacks* callbacks);
typedef void(KX_CDECL* TCloseMediaFile)(TMediaHandle* handle);
// A buffer that receives decoded frames in the pixel format.
typedef TFrameBuffer*(KX_CDECL* TAllocBuffer)(TMediaHandle* handle, int32_t pixelFormat);
// A buffer with picture memory of its own (Width x Height in the format): a conversion target.
typedef TFrameBuffer*(KX_CDECL* TAllocBufferWithData)(TMediaHandle* handle, int32_t pixelFormat);
typedef void(KX_CDECL* TFreeBuffer)(TFrameBuffer* buffer);
// Converts the source buffer's picture into the destination's; 0 on success, negative on failure.
typedef int32_t(KX_CDECL* TConvertFrame)(TMediaHandle* handle, TFrameBuffer* source, TFrameBuffer* destination,
                                         int32_t sourceFormat, int32_t destinationFormat);
// Decodes the next video frame into the buffer; 0 on success, negative at the end or on failure.
typedef int32_t(KX_CDECL* TGetNextVideoFrame)(TMediaHandle* handle, TFrameBuffer* buffer, int32_t reserved);
// Seeks the stream (-1: the default stream) to the timestamp; negative on failure.
typedef int32_t(KX_CDECL* TSeekFile)(TMediaHandle* handle, int32_t stream, int64_t timestamp, int32_t flags);
// The length of the container's short name; the name is written, terminated, when text is given and size allows.
typedef int32_t(KX_CDECL* TGetFormatName)(TMediaHandle* handle, char* text, int32_t size, int32_t reserved);
typedef void(KX_CDECL* TFlush)(TMediaHandle* handle);
typedef void(KX_CDECL* TFlushVideo)(TMediaHandle* handle);
typedef void(KX_CDECL* TGetFrameInfo)(TFrameBuffer* buffer);
typedef int64_t(KX_CDECL* TGetDtsPts)(TMediaHandle* handle, int32_t stream);
typedef int64_t(KX_CDECL* TGetDtsPts2)(TMediaHandle* handle, int32_t stream);
typedef void(KX_CDECL* TGetAudioInfo)(TMediaHandle* handle, int32_t selector, TAudioInfo* info);
// Above 0 when the audio stream of the selector (0 the first) opened.
typedef int32_t(KX_CDECL* TOpenAudioStream)(TMediaHandle* handle, int32_t selector);
typedef void(KX_CDECL* TCloseAudioStream)(TMediaHandle* handle);
// Decodes the next audio frame as PCM into the buffer. *count holds the
// buffer's size on entry and the bytes written on return (never more than the
// size); 0 bytes at the end. Negative on failure.
typedef int32_t(KX_CDECL* TGetNextAudioFrame)(TMediaHandle* handle, uint8_t* buffer, int32_t* count);
// Decodes forward after an audio seek (mode 0: at least one frame; 1: one frame), moving the current timestamp.
typedef int32_t(KX_CDECL* TAfterAudioSeek)(TMediaHandle* handle, int32_t mode);
// The timestamp of the last decoded data of the stream in its time base; NoMediaTime when unknown.
typedef int64_t(KX_CDECL* TGetCurrentPts)(TMediaHandle* handle, int32_t stream);
typedef void*(KX_CDECL* TCreateVideoFile)(void);
typedef void*(KX_CDECL* TCreateAudioFile)(void);
typedef void*(KX_CDECL* TCreateVideoAudioFile)(void);
}

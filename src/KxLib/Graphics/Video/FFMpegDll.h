// The binding of the media DLL ("ffmpeg.dll" carried by the show, else
// "..\Common\FFmpeg.dll" beside the program), through which video clips and
// sound formats the engine does not decode itself are read. It binds the DLL
// once per process, shares it among its users with a count, serialises the
// opening and closing of media, and adds what the DLL does not give: the
// container kind, frame-rate repairs, the frame count, frame-accurate seeking
// and stepping by frame index, three ways of seeking audio by time, interlace
// detection and the display aspect.
//
// Threads: AcquireFFMpegDll and ReleaseFFMpegDll on any thread (the binding
// lock). OpenMedia, CloseMedia, OpenAudio and CloseAudio on any thread, under
// the call lock they take themselves. Everything else on one handle runs on
// the thread that owns the handle (the video extractor's worker, a refill
// thread) and takes no lock.
#pragma once

#include <cstdint>

#include "FFMpegRecords.h"
#include "StreamWrapper.h"
#include "qpStreams.h"
#include "qpTypes.h"

// Container kinds, by the short name the DLL reports.
enum TContainerKind : uint8_t {
  ckOther = 0,
  ckAvi = 1,       // "avi"
  ckMatroska = 2,  // "matroska"
  ckMov = 3,       // "mov,mp4,m4a,3gp,3g2,mj2"
  ckMpeg = 4,      // "mpeg", "mpegvideo"
  ckFlv = 5,       // "flv"
  ckMpegTs = 6,    // "mpegts"
  ckAsf = 7,       // "asf"
};

// How the audio of a handle is sought by time.
enum TAudioSeekMode : uint8_t { asNone = 0, asDirect = 1, asIterative = 2, asStepping = 3 };

// What the binding keeps for each opened handle (TMediaHandle::Extra).
struct TVideoDataEx {
  uint8_t ContainerKind = ckOther;
  int64_t FirstFrameIndex = 0;  // the frame position that decoding from a seek to frame 0 reaches
  uint8_t AudioSeekMode = asNone;
  bool StepByPosition = false;
  bool FirstFrameKnown = false;  // stepping by position: FirstFrameIndex was learnt
  int32_t RangeFirst = 0;  // stepping by position: the indexes the last decoded frame covers,
  int32_t RangeNext = 0;   // from RangeFirst up to, not including, RangeNext
};

// The 24 entry points, in the order of the DLL's table.
struct TFFMpegExports {
  TOpenMediaFile OpenMediaFile;
  TOpenMediaFile2 OpenMediaFile2;
  TCloseMediaFile CloseMediaFile;
  TAllocBuffer AllocBuffer;
  TAllocBufferWithData AllocBufferWithData;
  TFreeBuffer FreeBuffer;
  TConvertFrame ConvertFrame;
  TGetNextVideoFrame GetNextVideoFrame;
  TSeekFile SeekFile;
  TGetFormatName GetFormatName;
  TFlush Flush;
  TFlushVideo FlushVideo;
  TGetFrameInfo GetFrameInfo;
  TGetDtsPts GetDtsPts;
  TGetDtsPts2 GetDtsPts2;
  TGetAudioInfo GetAudioInfo;
  TOpenAudioStream OpenAudioStream;
  TCloseAudioStream CloseAudioStream;
  TGetNextAudioFrame GetNextAudioFrame;
  TAfterAudioSeek AfterAudioSeek;
  TGetCurrentPts GetCurrentPts;
  TCreateVideoFile CreateVideoFile;
  TCreateAudioFile CreateAudioFile;
  TCreateVideoAudioFile CreateVideoAudioFile;
};
// The export names, in the same order.
extern const char* const FFMpegExportNames[24];
static_assert(sizeof(TFFMpegExports) == sizeof(FFMpegExportNames), "one name per entry point");

// How a binding loads a library and finds its exports. The system's loader
// (LoadLibrary on Windows, dlopen natively) unless tests install another.
class TLibraryLoader {
public:
  virtual ~TLibraryLoader() = default;
  // The loaded module, null when it cannot be loaded.
  virtual void* Load(const WideString& path) = 0;
  // The export's address, null when the module lacks it.
  virtual void* Symbol(void* module, const char* name) = 0;
  virtual void Unload(void* module) = 0;
};
TLibraryLoader& SystemLibraryLoader();
extern TLibraryLoader* FFMpegLibraryLoader;

class TFFMpegDll : public TCommonObject {
public:
  // Binds the DLL at path (empty: FFMpegDllPath), expanded against the
  // program's folder. An Exception with an empty message when the DLL does not
  // load or lacks any export; the module is unloaded again then.
  explicit TFFMpegDll(const WideString& path);

  // A prepared handle, or null when the media does not open or has neither
  // video nor audio. The name is the one the DLL guesses the container from:
  // the "?N" stream selector of a sound's name is taken off first.
  TMediaHandle* OpenMedia(const AnsiString& name, TStream* stream);
  void CloseMedia(TMediaHandle* h);

  // Decodes the frame of index n into buffer: the frame position reached,
  // SeekNothingToDo when the buffer holds that frame already, negative on failure.
  int64_t SeekFrame(TMediaHandle* h, int32_t n, TFrameBuffer* buffer, bool force);
  // The frame index of the last decoded video frame, -1 when unknown.
  int64_t GetFramePosition(TMediaHandle* h);
  // Converts a picture with the floating-point state the DLL was written for.
  int32_t ConvertFrameSafe(TMediaHandle* h, TFrameBuffer* source, TFrameBuffer* destination, int32_t sourceFormat,
                           int32_t destinationFormat);

  // OpenAudioStream's result (above 0 when the stream opened).
  int32_t OpenAudio(TMediaHandle* h, int32_t selector);
  void CloseAudio(TMediaHandle* h);
  // The PCM bytes the next audio frame placed in AudioBuffer (0 at the end or on failure).
  int32_t ReadAudio(TMediaHandle* h);
  // Negative when the audio cannot be sought.
  int64_t SeekAudio(TMediaHandle* h, int64_t ms);
  void GetAudioInfoRec(TMediaHandle* h, int32_t selector, TAudioInfo& info);

  // Whether the video is interlaced; topFieldFirst tells the field order then.
  bool DetectInterlace(TMediaHandle* h, bool& topFieldFirst);
  // 1 for 16:9, 2 for 4:3, 0 otherwise.
  int32_t GetAspectKind(TMediaHandle* h);

  const TFFMpegExports& Exports() const { return FExports; }

  // SeekFrame's answer when the frame asked for is the one decoded last.
  static constexpr int64_t SeekNothingToDo = -1;
  static constexpr int64_t SeekFailed = -2;

protected:
  void Dispose() override;

private:
  static TLibraryLoader& Loader();
  void Bind(const WideString& path);
  void Unbind();
  void SeekTo(TMediaHandle* h, int32_t n, bool backward);
  int64_t SeekFrameInRange(TMediaHandle* h, int32_t n, TFrameBuffer* buffer);
  void LearnFirstFrame(TMediaHandle* h, TFrameBuffer* buffer);
  int64_t FrameIndex(TMediaHandle* h);
  int64_t LandAtOrBefore(TMediaHandle* h, int64_t n, TFrameBuffer* buffer);
  int64_t SearchBackward(TMediaHandle* h, int32_t n, TFrameBuffer* buffer);
  int64_t CoarseSeek(TMediaHandle* h, int32_t n, TFrameBuffer* buffer);
  bool Decode(TMediaHandle* h, TFrameBuffer* buffer);
  int64_t AudioTimestamp(TMediaHandle* h, double microseconds);
  void ChooseAudioSeekMode(TMediaHandle* h);
  int64_t SeekAudioIterative(TMediaHandle* h, double microseconds, int64_t ts);
  int64_t SeekAudioStepping(TMediaHandle* h, int64_t ts);

  void* FModule = nullptr;
  TFFMpegExports FExports = {};
  TRef<TStreamWrapperClass> FStreamWrapper;  // the one the DLL reads through, held while bound
};

// The DLL's path: "..\Common\FFmpeg.dll" when the unit starts; the show
// replaces it with the "ffmpeg.dll" it extracts.
extern WideString FFMpegDllPath;

// The shared binding, bound on first use (path empty: FFMpegDllPath); raises
// when the DLL cannot be bound. It stays bound until the program ends.
TFFMpegDll* AcquireFFMpegDll(const WideString& path);
// Gives a reference back and clears the variable; nothing for null.
void ReleaseFFMpegDll(TFFMpegDll*& dll);
// Whether the shared binding exists (the converter factory asks this).
bool FFMpegDllLoaded();

void FFMpegDllInitialize();
void FFMpegDllFinalize();

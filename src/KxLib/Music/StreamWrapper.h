// The one gate through which every music stream is opened, read, positioned and
// released. Decoders on several refill threads and the decoder DLLs read the
// same container through shared file objects, so every operation runs under the
// wrapper's one lock, the open and release hooks included.
//
// Threads: the music loader thread (channel creation), the refill threads
// (converters reading), the channel killer thread (releases) and the decoder
// DLLs through DecoderStreamCallbacks on the refill threads. The lock is
// re-entrant for its owner, so a hook may call the wrapper again.
#pragma once

#include <cstdint>

#include "qpStreams.h"
#include "qpThreads2.h"

// How the player opens a sound file of the show: (data, owner, name stripped of
// its "?" suffix) -> a stream, or nil when the file cannot be opened.
using TOpenStreamProc = TStream* (*)(void* data, TCommonObject* owner, const WideString& name);
struct TOpenStreamHook {
  TOpenStreamProc Code = nullptr;
  void* Data = nullptr;
};
// How the player releases a stream its open hook gave: (data, owner, stream).
using TReleaseStreamProc = void (*)(void* data, TCommonObject* owner, TStream* stream);
struct TReleaseStreamHook {
  TReleaseStreamProc Code = nullptr;
  void* Data = nullptr;
};

// The composite-name test: true for a name that is a composite sound's text,
// which has no file. Installed by the composite sound unit; nil until then.
using TCompositeNameTest = bool (*)(const WideString& name);
extern TCompositeNameTest CompositeNameTest;

// Seek origins of the wrapper and the decoder callbacks: from the start, from
// the current position, offset bytes before the end.
inline constexpr uint32_t soFromBeginning = 0, soFromCurrent = 1, soFromEnd = 2;

class TStreamWrapperClass : public TCommonRefObject {
public:
  TStreamWrapperClass();

  // The hook's stream, or a file opened by OpenFile when the hook has no code.
  TStream* Open(TCommonObject* owner, const WideString& name, const TOpenStreamHook& hook);
  // As Open, then a read-only window from offset to the end over the stream.
  TStream* OpenShifted(TCommonObject* owner, const WideString& name, uint32_t offset, const TOpenStreamHook& hook);
  // Nil for a composite sound's name; else the existing file opened for reading,
  // shared for reading (EFileOpenError when it cannot be opened).
  TStream* OpenFile(const WideString& name);
  // A window releases its inner stream and is freed; any other stream goes to the
  // hook, or is freed without one. Nothing for nil.
  void Release(TCommonObject* owner, TStream* stream, const TReleaseStreamHook& hook);

  int64_t GetPosition(TStream& stream);
  int64_t GetSize(TStream& stream);
  // Positions by origin (soFrom*) and returns the position read back. Another
  // origin is a programming error.
  int64_t Seek(TStream& stream, uint32_t origin, int64_t offset);
  int32_t Read(TStream& stream, void* buffer, int32_t count);
  // Reads on after short reads until count bytes came or a read gives none;
  // returns the bytes read.
  int32_t ReadFully(TStream& stream, void* buffer, int32_t count);

  // For operations that need several steps under one hold of the lock.
  TSafeCriticalSection& Lock() { return *FLock; }

protected:
  void Dispose() override;

private:
  TOwned<TSafeCriticalSection> FLock;
};

// The process-wide wrapper: made when the unit starts; the unit's reference is
// released when it ends, and the wrapper goes (this becomes null) with the last
// reference: the stream callbacks read through it as long as a holder (the
// media DLL's binding) lives.
extern TStreamWrapperClass* StreamWrapper;

// Whether a hook's code counts as set (any value below 65,536 counts as none).
bool HookCodeAssigned(const void* code);

void StreamWrapperInitialize();
void StreamWrapperFinalize();

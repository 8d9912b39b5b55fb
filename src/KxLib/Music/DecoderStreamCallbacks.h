// The table of stream callbacks through which the decoder DLLs read the stream
// the engine gives them. Every entry has the C calling convention (the caller
// cleans the stack) and goes through StreamWrapper; the stream argument is the
// TStream handed to the DLL as an opaque pointer.
//
// The callbacks run inside the DLL's C frames, so no exception leaves them: a
// failure answers the error value of the entry (0 bytes read, -1 for a position
// or size) and is written to the debugger output.
#pragma once

#include <cstdint>

#if defined(__i386__)
#define KX_CDECL __attribute__((cdecl))
#else
#define KX_CDECL
#endif

// The largest count one Read64 call may ask for (100 MB).
inline constexpr int64_t MaxDecoderRead = 104857600;

struct TDecoderStreamCallbacks {
  uint32_t(KX_CDECL* Read)(void* stream, void* buffer, uint32_t count);
  uint32_t(KX_CDECL* Tell)(void* stream);
  uint32_t(KX_CDECL* Seek)(void* stream, int32_t offset, uint32_t origin);
  uint32_t(KX_CDECL* Size)(void* stream);
  int64_t(KX_CDECL* Read64)(void* stream, void* buffer, int64_t count);
  int64_t(KX_CDECL* Tell64)(void* stream);
  int64_t(KX_CDECL* Seek64)(void* stream, int64_t offset, uint32_t origin);
  int64_t(KX_CDECL* Size64)(void* stream);
};

extern const TDecoderStreamCallbacks DecoderStreamCallbacks;

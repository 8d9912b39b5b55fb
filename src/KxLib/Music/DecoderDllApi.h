// The interface between the engine and a decoder DLL: the five exports, their
// argument records and the write callback, defined once for the binding and for
// the decoder DLLs built here. docs/DecoderDlls.md states the layout.
//
// Every export and callback has the C calling convention (the caller removes the
// arguments). Handles are pointer-wide (0 = none), so a DLL may hand out the
// address of its decoder record on both targets. The DLL reads its stream only
// through the callbacks table and delivers 16-bit PCM in the format that its
// GetMediaInfo reported.
//
// Threads: GetMediaInfo and CreateDecoder run on the thread that creates the
// channel, Decode on the instance's refill thread, SetPosition on the thread that
// prepares the instance, DestroyDecoder on the channel killer thread; one decoder
// is never called from two threads at once.
#pragma once

#include <cstdint>

#include "DecoderStreamCallbacks.h"
#include "MusicTypes.h"

using TDecoderHandle = uintptr_t;

// Appends count bytes of decoded PCM for the decoder made with user data `user`.
using TDecoderWriteProc = void(KX_CDECL*)(void* user, const void* bytes, uint32_t count);

// Non-zero when the DLL recognises the stream; then the length in ms, a value of
// the DLL's own (stored as the data offset of the media information) and the
// PCM format of the decoded sound are filled.
using TGetMediaInfoProc = uint8_t(KX_CDECL*)(void* stream, const TDecoderStreamCallbacks* callbacks,
                                             uint32_t* lengthMs, uint32_t* dataOffset, TWaveFormatEx* format);
// A decoder positioned at the start, or 0. `reserved` is 0.
using TCreateDecoderProc = TDecoderHandle(KX_CDECL*)(void* stream, const TDecoderStreamCallbacks* callbacks,
                                                     uintptr_t reserved, void* user, TDecoderWriteProc write);
using TDestroyDecoderProc = void(KX_CDECL*)(TDecoderHandle decoder);
// Decodes the next piece and delivers it through the write callback (any number
// of calls); delivering nothing means the end of the sound. The result (the
// bytes delivered) is not used by the engine.
using TDecodeProc = int32_t(KX_CDECL*)(TDecoderHandle decoder);
// Moves the decoder to *ms; the DLL may write back the time it reached.
using TSetPositionProc = void(KX_CDECL*)(TDecoderHandle decoder, int32_t* ms);

// The export names, in the order of the binding's fields.
inline constexpr const char* DecoderExportNames[] = {"GetMediaInfo", "CreateDecoder", "DestroyDecoder", "Decode",
                                                     "SetPosition"};

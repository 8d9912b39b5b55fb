// The converter of the sounds a decoder DLL decodes (media kinds 5 to 8): the DLL
// reads its stream itself through the callbacks table, so a raw block is never
// read here; each Convert asks the DLL for one more piece of PCM, which arrives
// through AppendDecodedPcm in the decoded-PCM buffer.
//
// Threads: as every converter (WavConverter.h). Open runs on the thread that
// opens the instance, Decode on its refill thread, DestroyDecoder where the
// instance is freed (the channel killer thread).
#pragma once

#include "DllDec.h"
#include "WavConverter.h"

// The write callback of the decoder DLLs: appends count bytes to the TLocalBuffer
// named by user, growing it when its free space is below count. It runs inside
// the DLL's frames: a failure drops the bytes and is written to the debugger output.
void KX_CDECL AppendDecodedPcm(void* user, const void* bytes, uint32_t count);

class TDllConverter : public TWavConverter {
public:
  // The converter holds a reference to the decoder until it destroyed its decoder.
  explicit TDllConverter(TRef<TDllDec> decoder);

  // Empties the buffers and moves the DLL's decoder to the time.
  void Seek(uint32_t ms) override;
  // Moves the next piece the DLL decodes to the output; false when it delivers nothing.
  bool Convert(TLocalBuffer& input) override;
  // True: the DLL reads for itself.
  bool ReadBlock() override;
  // False when the DLL cannot make a decoder for the stream, so the sound reports
  // its failure instead of ending silently.
  bool Open(const TMediaInfo& info) override;

  TDecoderHandle Handle() const { return FHandle; }

protected:
  void Dispose() override;

private:
  // Decode once; whether the decoded-PCM buffer now holds bytes.
  bool DecodeInput();

  TOwned<TLocalBuffer> FDecoded;
  TRef<TDllDec> FDecoder;
  TDecoderHandle FHandle = 0;
};

/*
 * Fits a decoder that pushes PCM through a callback to converters that are asked for output.
 * Convert lets the DLL decode once, AppendDecodedPcm fills FDecoded meanwhile, and the base class
 * converts from FDecoded. Open has to succeed first: with a zero handle Convert returns false and
 * Seek does nothing.
 */
#include "DllConverter.h"

#include <cstring>

#include "qpExceptions.h"

void KX_CDECL AppendDecodedPcm(void* user, const void* bytes, uint32_t count) {
  try {
    if (!user || !bytes || count == 0) return;
    auto* buffer = static_cast<TLocalBuffer*>(user);
    // Room is made before Tail is asked for, so the copy has count bytes to write to.
    buffer->EnsureFree(count);
    std::memcpy(buffer->Tail(), bytes, count);
    buffer->Commit(count);
  } catch (const std::exception& e) {
    DebugOutput(std::string("Decoded PCM dropped: ") + e.what());
  } catch (...) {
    DebugOutput("Decoded PCM dropped");
  }
}

TDllConverter::TDllConverter(TRef<TDllDec> decoder) : FDecoded(New<TLocalBuffer>()), FDecoder(std::move(decoder)) {
  FBlockSize = 4096;
}

void TDllConverter::Dispose() {
  // The decoder writes into the decoded-PCM buffer and reads through the stream:
  // it goes first, and the DLL itself only when its last decoder is gone.
  if (FHandle != 0) FDecoder->DestroyDecoder(FHandle);
  FHandle = 0;
  FDecoded.Reset();
  TWavConverter::Dispose();
  FDecoder.Reset();
}

bool TDllConverter::Open(const TMediaInfo& info) {
  KX_ASSERT_MSG(FDecoder, "TDllConverter without a decoder");
  if (!TWavConverter::Open(info)) return false;
  const TWaveFormatEx& format = info.Format;
  FDecoded->Format = PcmWaveFormat(format.nSamplesPerSec, format.nChannels, 16);
  FDecoded->Grow(FBlockSize);
  FHandle = FDecoder->CreateDecoder(*FStream, FDecoded.Get(), AppendDecodedPcm);
  return FHandle != 0;
}

bool TDllConverter::ReadBlock() { return true; }

bool TDllConverter::DecodeInput() {
  if (FHandle == 0) return false;
  FDecoder->Decode(FHandle);
  // Bytes left from an earlier call count too, so the sound goes on until the buffer is empty as
  // well.
  return FDecoded->Count() > 0;
}

bool TDllConverter::Convert(TLocalBuffer&) {
  if (!DecodeInput()) return false;
  return TWavConverter::Convert(*FDecoded);
}

void TDllConverter::Seek(uint32_t ms) {
  if (FHandle == 0) return;
  // PCM from before the jump must not be played after it, so every stage is emptied before the
  // decoder moves.
  FInput->Clear();
  FDecoded->Clear();
  FOutput->Clear();
  if (FResampler) FResampler->DropPartialFrame();
  int32_t position = ms > INT32_MAX ? INT32_MAX : static_cast<int32_t>(ms);
  FDecoder->SetPosition(FHandle, position);
}

// The MPEG audio decoder library behind one process-wide lock. Every call into
// it by every MPEG converter goes through SharedMpg123, because the converters
// of several refill threads use it at once.
//
// SharedMpg123 exists while at least one MPEG converter does: AcquireMpg123 is
// called by each converter's constructor and ReleaseMpg123 by its Dispose; the
// first makes the object and the last frees it, under the unit's own lock.
#pragma once

#include <cstdint>

#include "MusicTypes.h"
#include "qpThreads2.h"

struct mpg123_handle_struct;
using TMpg123State = mpg123_handle_struct*;

// What one decode call gave.
enum class TMpegDecodeResult {
  Decoded,    // output was written and the library may have more
  NewFormat,  // the library read a stream header: call again
  NeedMore,   // all input is used: feed the next block
  Failed,     // the library failed: no more sound from this stream
};

class TMpg123 : public TCommonObject {
public:
  TMpg123();

  // A decoder for a stream of the given format: 16-bit signed output at its rate
  // and channels, the frames decoded as they stand (no gapless trimming; an info
  // frame plays as the silent frame it is). Nil when the library refuses.
  TMpg123State InitDecoder(const TWaveFormatEx& format);
  // Releases the decoder and the input it still holds; nothing for nil.
  void ExitDecoder(TMpg123State& state);
  // Feeds inputSize bytes (none for 0) and decodes into output (at least 4,608
  // bytes of room); done is the bytes written.
  TMpegDecodeResult Decode(TMpg123State state, const uint8_t* input, uint32_t inputSize, uint8_t* output,
                           uint32_t outputSize, uint32_t& done);

  int32_t Users() const { return FUsers; }

protected:
  void Dispose() override;

private:
  friend TMpg123* AcquireMpg123();
  friend void ReleaseMpg123();
  int32_t FUsers = 0;
  TOwned<TCriticalSection> FLock;
};

// Nil while no MPEG converter exists.
extern TMpg123* SharedMpg123;

// Adds a user, making SharedMpg123 for the first; returns it.
TMpg123* AcquireMpg123();
// Removes a user, freeing SharedMpg123 with the last.
void ReleaseMpg123();

void Mpg123Initialize();
void Mpg123Finalize();

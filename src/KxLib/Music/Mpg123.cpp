/*
 * Turns fed MPEG bytes into 16-bit PCM through mpg123 handles, each opened for one fixed output
 * format. UsersLock covers the count and lifetime of the shared object, while that object's FLock
 * serialises creating, decoding and deleting across its handles. Mpg123Initialize must run before
 * the first acquire and Mpg123Finalize after the last release, since both calls dereference
 * UsersLock.
 */
#include "Mpg123.h"

#include <mpg123.h>

#include "qpExceptions.h"

TMpg123* SharedMpg123 = nullptr;

namespace {
// Guards the making, counting and freeing of SharedMpg123.
TCriticalSection* UsersLock = nullptr;
}  // namespace

TMpg123::TMpg123() : FLock(New<TCriticalSection>()) {}

void TMpg123::Dispose() {
  FLock.Reset();
  TCommonObject::Dispose();
}

TMpg123State TMpg123::InitDecoder(const TWaveFormatEx& format) {
  TLockGuard<TCriticalSection> hold(*FLock);
  int error = MPG123_OK;
  mpg123_handle* handle = mpg123_new(nullptr, &error);
  if (handle == nullptr) return nullptr;
  int channels = format.nChannels == 1 ? MPG123_MONO : MPG123_STEREO;
  // Clearing the format table first leaves the rate and channels added next as the only output
  // mpg123 may choose. The chain stops at the first refusal.
  bool ready = mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_IGNORE_INFOFRAME, 0) == MPG123_OK &&
               mpg123_param(handle, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0) == MPG123_OK &&
               mpg123_format_none(handle) == MPG123_OK &&
               mpg123_format(handle, static_cast<long>(format.nSamplesPerSec), channels, MPG123_ENC_SIGNED_16) ==
                   MPG123_OK &&
               mpg123_open_feed(handle) == MPG123_OK;
  if (!ready) {
    // The caller gets only nil, so the half-configured handle has to be freed here.
    mpg123_delete(handle);
    return nullptr;
  }
  return handle;
}

void TMpg123::ExitDecoder(TMpg123State& state) {
  if (state == nullptr) return;
  TLockGuard<TCriticalSection> hold(*FLock);
  mpg123_delete(state);
  state = nullptr;
}

TMpegDecodeResult TMpg123::Decode(TMpg123State state, const uint8_t* input, uint32_t inputSize, uint8_t* output,
                                  uint32_t outputSize, uint32_t& done) {
  done = 0;
  if (state == nullptr) return TMpegDecodeResult::Failed;
  TLockGuard<TCriticalSection> hold(*FLock);
  size_t written = 0;
  int code = mpg123_decode(state, input, inputSize, output, outputSize, &written);
  // Set before the code is examined: mpg123 can write bytes and still ask for more input.
  done = static_cast<uint32_t>(written);
  switch (code) {
    case MPG123_OK: return TMpegDecodeResult::Decoded;
    case MPG123_NEW_FORMAT: return TMpegDecodeResult::NewFormat;
    case MPG123_NEED_MORE: return TMpegDecodeResult::NeedMore;
    default: return TMpegDecodeResult::Failed;  // MPG123_DONE and the errors
  }
}

TMpg123* AcquireMpg123() {
  TLockGuard<TCriticalSection> hold(*UsersLock);
  if (SharedMpg123 == nullptr) SharedMpg123 = New<TMpg123>();
  ++SharedMpg123->FUsers;
  return SharedMpg123;
}

void ReleaseMpg123() {
  TLockGuard<TCriticalSection> hold(*UsersLock);
  KX_ASSERT_MSG(SharedMpg123 != nullptr && SharedMpg123->FUsers > 0, "Mpg123: release without a user");
  // With two users, the first release leaves 1 and the object stays; the second frees it and nils
  // the pointer, so a later acquire makes a new one.
  if (--SharedMpg123->FUsers == 0) FreeAndNil(SharedMpg123);
}

void Mpg123Initialize() {
  mpg123_init();
  UsersLock = New<TCriticalSection>();
}

void Mpg123Finalize() {
  FreeAndNil(UsersLock);
  mpg123_exit();
}

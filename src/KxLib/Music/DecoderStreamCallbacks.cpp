#include "DecoderStreamCallbacks.h"

#include <climits>

#include "StreamWrapper.h"
#include "qpExceptions.h"

namespace {

// Runs one callback's work; anything it raises becomes the entry's error value
// (an assertion has already written its text to the debugger output).
template <class TResult, class TWork>
TResult Guarded(TResult failure, TWork work) noexcept {
  try {
    return work();
  } catch (const EAbort&) {
    return failure;
  } catch (const std::exception& e) {
    DebugOutput(std::string("Decoder stream callback: ") + e.what());
    return failure;
  } catch (...) {
    DebugOutput("Decoder stream callback: unknown exception");
    return failure;
  }
}

TStream& AsStream(void* stream) {
  KX_ASSERT_MSG(stream != nullptr, "Decoder stream callback without a stream");
  return *static_cast<TStream*>(stream);
}

// The wrapper lives while a holder does (the media DLL's binding holds it for
// its users); a DLL that reads after every holder let go gets the error value.
TStreamWrapperClass& Wrapper() {
  KX_ASSERT_MSG(StreamWrapper != nullptr, "Decoder stream callback after the stream wrapper ended");
  return *StreamWrapper;
}

int64_t ReadAny(void* stream, void* buffer, int64_t count) {
  KX_ASSERT_MSG(count <= MaxDecoderRead, "Too many");
  if (count <= 0) return 0;
  return Wrapper().Read(AsStream(stream), buffer, static_cast<int32_t>(count));
}

uint32_t KX_CDECL Read32(void* stream, void* buffer, uint32_t count) {
  return Guarded<uint32_t>(0, [&] {
    return static_cast<uint32_t>(
        Wrapper().Read(AsStream(stream), buffer, static_cast<int32_t>(std::min<uint32_t>(count, INT32_MAX))));
  });
}
uint32_t KX_CDECL Tell32(void* stream) {
  return Guarded<uint32_t>(UINT32_MAX, [&] { return static_cast<uint32_t>(Wrapper().GetPosition(AsStream(stream))); });
}
uint32_t KX_CDECL Seek32(void* stream, int32_t offset, uint32_t origin) {
  return Guarded<uint32_t>(UINT32_MAX,
                           [&] { return static_cast<uint32_t>(Wrapper().Seek(AsStream(stream), origin, offset)); });
}
uint32_t KX_CDECL Size32(void* stream) {
  return Guarded<uint32_t>(UINT32_MAX, [&] { return static_cast<uint32_t>(Wrapper().GetSize(AsStream(stream))); });
}
int64_t KX_CDECL Read64(void* stream, void* buffer, int64_t count) {
  return Guarded<int64_t>(0, [&] { return ReadAny(stream, buffer, count); });
}
int64_t KX_CDECL Tell64(void* stream) {
  return Guarded<int64_t>(-1, [&] { return Wrapper().GetPosition(AsStream(stream)); });
}
int64_t KX_CDECL Seek64(void* stream, int64_t offset, uint32_t origin) {
  return Guarded<int64_t>(-1, [&] { return Wrapper().Seek(AsStream(stream), origin, offset); });
}
int64_t KX_CDECL Size64(void* stream) {
  return Guarded<int64_t>(-1, [&] { return Wrapper().GetSize(AsStream(stream)); });
}

}  // namespace

const TDecoderStreamCallbacks DecoderStreamCallbacks = {Read32, Tell32, Seek32, Size32,
                                                        Read64, Tell64, Seek64, Size64};

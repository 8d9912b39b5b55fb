/*
 * Opens streams through a caller's hook or straight from a file, and serialises the later work on
 * them with one lock that nested calls take again. OpenShifted builds on Open, and ReadFully on
 * Read; Release undoes either kind of open, taking a shifted window apart first. The global
 * wrapper must be initialised before use, and it goes when its last reference is released.
 */
#include "StreamWrapper.h"

#include <utility>

#include "Mp3ShiftStream.h"
#include "qpExceptions.h"
#include "qpFileStream.h"

TCompositeNameTest CompositeNameTest = nullptr;
TStreamWrapperClass* StreamWrapper = nullptr;

bool HookCodeAssigned(const void* code) { return reinterpret_cast<uintptr_t>(code) >= 65536; }

TStreamWrapperClass::TStreamWrapperClass() : FLock(New<TSafeCriticalSection>()) {}

void TStreamWrapperClass::Dispose() {
  // Cleared only when this object is the global one, so disposing another wrapper leaves the
  // global in place.
  if (StreamWrapper == this) StreamWrapper = nullptr;  // its last holder let go
  FLock.Reset();
  TCommonRefObject::Dispose();
}

TStream* TStreamWrapperClass::Open(TCommonObject* owner, const WideString& name, const TOpenStreamHook& hook) {
  TLockGuard<TSafeCriticalSection> hold(*FLock);
  if (!HookCodeAssigned(reinterpret_cast<const void*>(hook.Code))) return OpenFile(name);
  return hook.Code(hook.Data, owner, name);
}

TStream* TStreamWrapperClass::OpenShifted(TCommonObject* owner, const WideString& name, uint32_t offset,
                                          const TOpenStreamHook& hook) {
  TLockGuard<TSafeCriticalSection> hold(*FLock);
  TStream* stream = Open(owner, name, hook);
  if (stream == nullptr) return nullptr;
  // The opened stream has no owner until the window takes it, so a failed construction must
  // release it before the exception goes on.
  try {
    return New<TMp3ShiftStream>(stream, offset);
  } catch (...) {
    Release(owner, stream, TReleaseStreamHook{});
    throw;
  }
}

TStream* TStreamWrapperClass::OpenFile(const WideString& name) {
  TLockGuard<TSafeCriticalSection> hold(*FLock);
  if (CompositeNameTest != nullptr && CompositeNameTest(name)) return nullptr;
  return New<TFileStream>(name, faGenericRead, fsShareRead, fcOpenExisting);
}

void TStreamWrapperClass::Release(TCommonObject* owner, TStream* stream, const TReleaseStreamHook& hook) {
  if (stream == nullptr) return;
  TLockGuard<TSafeCriticalSection> hold(*FLock);
  auto releaseOne = [&](TStream* s) {
    if (HookCodeAssigned(reinterpret_cast<const void*>(hook.Code)))
      hook.Code(hook.Data, owner, s);
    else
      Free(s);
  };
  // The open hook gave only the inner stream, so the release hook must get that one and not the
  // window. The inner pointer is fetched first because the window is gone after Free.
  if (auto* window = dynamic_cast<TMp3ShiftStream*>(stream)) {
    TStream* inner = window->Inner();
    Free(window);
    releaseOne(inner);
    return;
  }
  releaseOne(stream);
}

int64_t TStreamWrapperClass::GetPosition(TStream& stream) {
  TLockGuard<TSafeCriticalSection> hold(*FLock);
  return stream.GetPosition();
}

int64_t TStreamWrapperClass::GetSize(TStream& stream) {
  TLockGuard<TSafeCriticalSection> hold(*FLock);
  return stream.GetSize();
}

int64_t TStreamWrapperClass::Seek(TStream& stream, uint32_t origin, int64_t offset) {
  TLockGuard<TSafeCriticalSection> hold(*FLock);
  switch (origin) {
    case soFromBeginning:
      stream.SetPosition(offset);
      break;
    case soFromCurrent:
      stream.SetPosition(stream.GetPosition() + offset);
      break;
    case soFromEnd:
      // The offset counts back from the end: 128 in a stream of 1000 bytes gives position 872.
      stream.SetPosition(stream.GetSize() - offset);
      break;
    default:
      KX_ASSERT_MSG(false, "StreamWrapper: invalid seek origin");
  }
  return stream.GetPosition();
}

int32_t TStreamWrapperClass::Read(TStream& stream, void* buffer, int32_t count) {
  // Must come before the cast to size_t, which would turn a negative count into a huge span.
  if (count <= 0) return 0;
  TLockGuard<TSafeCriticalSection> hold(*FLock);
  return stream.Read(TByteSpan(static_cast<uint8_t*>(buffer), static_cast<size_t>(count)), 0, count);
}

int32_t TStreamWrapperClass::ReadFully(TStream& stream, void* buffer, int32_t count) {
  // Held over the whole loop, so no other wrapper call can move the stream between two partial
  // reads. If 65536 bytes are asked and 40000 come, the next read asks for 25536.
  TLockGuard<TSafeCriticalSection> hold(*FLock);
  auto* bytes = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count) {
    int32_t got = Read(stream, bytes + done, count - done);
    if (got <= 0) break;
    done += got;
  }
  return done;
}

namespace {
TStreamWrapperClass* UnitReference = nullptr;  // the wrapper whose first reference the unit holds
}

void StreamWrapperInitialize() { StreamWrapper = UnitReference = New<TStreamWrapperClass>(); }

// The unit gives its reference back. A holder may outlive it: the media DLL's
// binding, whose late user (a worker that outlived the wait at exit) still
// reads through the stream callbacks. The wrapper, and StreamWrapper naming it,
// stays until that holder lets go.
void StreamWrapperFinalize() {
  // Emptied first, so a second call releases nothing.
  TStreamWrapperClass* own = std::exchange(UnitReference, nullptr);
  if (own != nullptr) ReleaseObject(own);
}

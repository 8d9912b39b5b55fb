// The root object model of the library and the small value helpers every unit uses.
//
// Clean-up protocol: a class frees what it owns in Dispose (calling the inherited
// Dispose last), never in its destructor. Objects are made with New<T>(...) and
// ended with Free(obj) or, for reference-counted objects, by the last release;
// TRef<T> holds one reference and TOwned<T> owns a plain object.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "qpExceptions.h"

using WideChar = char16_t;
using WideString = std::u16string;  // UTF-16 text
using AnsiString = std::string;     // 8-bit text (UTF-8 or the ANSI code page)
using TBytes = std::vector<uint8_t>;

struct TPoint {
  int32_t X = 0, Y = 0;
  bool operator==(const TPoint&) const = default;
};

struct TRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const TRect&) const = default;
};

struct TGUID {
  uint32_t D1 = 0;
  uint16_t D2 = 0, D3 = 0;
  uint8_t D4[8] = {};
  bool operator==(const TGUID&) const = default;
};

class TCommonObject {
public:
  TCommonObject() = default;
  TCommonObject(const TCommonObject&) = delete;
  TCommonObject& operator=(const TCommonObject&) = delete;

  // The concrete class name ("TZelEngine").
  std::string ClassName() const;

  // Interface references to a plain object count nothing: it is never freed by them.
  virtual int32_t _AddRef() { return 1; }
  virtual int32_t _Release() { return 1; }

  // Ends the object: the checks before destruction, Dispose under a guard, then
  // the memory. Does nothing for null. An exception from Dispose becomes the
  // assertion "Unhandled Exception at "X" Disposing" and the object stays.
  static void Free(TCommonObject* obj);

  // Runs after the outermost constructor (New<T> calls it).
  virtual void AfterConstruction() {}

protected:
  virtual ~TCommonObject() = default;
  // Releases what the object owns. Overrides call the inherited Dispose last.
  virtual void Dispose() {}
  // Runs once before Dispose; a check here may raise and keep the object.
  virtual void BeforeDestruction() {}
  // Runs after Dispose, before the memory is released.
  virtual void AfterDispose() {}

private:
  void Destroy();
};

// A shared object: the creator holds the first reference and the release that
// brings the count to 0 destroys it, on the thread of that release.
class TCommonRefObject : public TCommonObject {
public:
  TCommonRefObject() = default;

  int32_t _AddRef() override;
  int32_t _Release() override;

  int32_t RefCount() const { return FRefCount.load(); }
  int32_t DisposalBalance() const { return FDisposalBalance.load(); }

  void AfterConstruction() override;

protected:
  void BeforeDestruction() override;
  void AfterDispose() override;

private:
  std::atomic<int32_t> FRefCount{1};
  std::atomic<int32_t> FDisposalBalance{0};
};

// Base of objects handed out as interface references (the show clock is one).
class TCommonInterfacedObject : public TCommonRefObject {};

// Makes an object and runs the checks that end its construction.
template <class T, class... Args>
T* New(Args&&... args) {
  T* obj = new T(std::forward<Args>(args)...);
  obj->AfterConstruction();  // a failed check leaves the object to the assertion's report
  return obj;
}

inline void Free(TCommonObject* obj) { TCommonObject::Free(obj); }

// Frees the object and clears the pointer (the object's own pointer first, so a
// re-entrant look at it sees null).
template <class T>
void FreeAndNil(T*& obj) {
  T* old = obj;
  obj = nullptr;
  TCommonObject::Free(old);
}

// Reference calls that check for a null object ("(nil)._AddRef call").
int32_t AddRefObject(TCommonObject* obj);
int32_t ReleaseObject(TCommonObject* obj);

// One counted reference to an object (an interface reference in the system's
// terms). Copying adds a reference; destruction releases it. A failure of the
// destruction that a dropped reference starts is reported by the assertion
// mechanism and cannot leave a destructor; Reset() lets it propagate.
template <class T>
class TRef {
public:
  TRef() = default;
  TRef(std::nullptr_t) {}
  // Adopts a reference the caller already holds (the creator's first one).
  static TRef Adopt(T* obj) {
    TRef r;
    r.FObj = obj;
    return r;
  }
  // Takes a new reference to obj.
  static TRef Share(T* obj) {
    if (obj) AddRefObject(obj);
    return Adopt(obj);
  }
  TRef(const TRef& other) : FObj(other.FObj) {
    if (FObj) AddRefObject(FObj);
  }
  template <class U>
  TRef(const TRef<U>& other) : FObj(other.Get()) {
    if (FObj) AddRefObject(FObj);
  }
  TRef(TRef&& other) noexcept : FObj(std::exchange(other.FObj, nullptr)) {}
  TRef& operator=(TRef other) noexcept {
    std::swap(FObj, other.FObj);
    return *this;
  }
  ~TRef() { ReleaseQuietly(); }

  void Reset() {
    T* old = std::exchange(FObj, nullptr);
    if (old) ReleaseObject(old);
  }
  // Gives up the reference without releasing it.
  T* Detach() { return std::exchange(FObj, nullptr); }

  T* Get() const { return FObj; }
  T* operator->() const { return FObj; }
  T& operator*() const { return *FObj; }
  explicit operator bool() const { return FObj != nullptr; }
  bool operator==(const TRef& other) const { return FObj == other.FObj; }

private:
  void ReleaseQuietly() noexcept {
    T* old = std::exchange(FObj, nullptr);
    if (!old) return;
    try {
      ReleaseObject(old);
    } catch (...) {
      // The assertion already wrote its text to the debugger output.
    }
  }
  T* FObj = nullptr;
};

// Makes a reference-counted object and hands out the creator's reference.
template <class T, class... Args>
TRef<T> MakeRef(Args&&... args) {
  return TRef<T>::Adopt(New<T>(std::forward<Args>(args)...));
}

// Owns a plain object and frees it; a failure of that Free is reported like TRef's.
template <class T>
class TOwned {
public:
  TOwned() = default;
  explicit TOwned(T* obj) : FObj(obj) {}
  TOwned(const TOwned&) = delete;
  TOwned& operator=(const TOwned&) = delete;
  TOwned(TOwned&& other) noexcept : FObj(std::exchange(other.FObj, nullptr)) {}
  TOwned& operator=(TOwned&& other) noexcept {
    if (this != &other) {
      FreeQuietly();
      FObj = std::exchange(other.FObj, nullptr);
    }
    return *this;
  }
  ~TOwned() { FreeQuietly(); }

  void Reset(T* obj = nullptr) {
    T* old = std::exchange(FObj, obj);
    TCommonObject::Free(old);
  }
  T* Release() { return std::exchange(FObj, nullptr); }
  T* Get() const { return FObj; }
  T* operator->() const { return FObj; }
  T& operator*() const { return *FObj; }
  explicit operator bool() const { return FObj != nullptr; }

private:
  void FreeQuietly() noexcept {
    T* old = std::exchange(FObj, nullptr);
    try {
      TCommonObject::Free(old);
    } catch (...) {
      // Reported by the assertion mechanism.
    }
  }
  T* FObj = nullptr;
};

template <class T, class... Args>
TOwned<T> MakeOwned(Args&&... args) {
  return TOwned<T>(New<T>(std::forward<Args>(args)...));
}

// --- Helpers -----------------------------------------------------------------

// The value of a hexadecimal digit of either case; -1 for any other character.
template <class Char>
constexpr int HexDigitValue(Char c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  return -1;
}

// Reads count hexadecimal digits of text from the 1-based position start. False
// at the first other character (value then holds the digits read so far); true
// with value 0 for a count of 0 or less.
bool HexToIntW(const WideString& text, int32_t start, int32_t count, uint32_t& value);
// As HexToIntW; the value is written only on success.
bool HexToWordW(const WideString& text, int32_t start, int32_t count, uint16_t& value);
bool HexToByteW(const WideString& text, int32_t start, int32_t count, uint8_t& value);

// 2, 4 or 8 upper-case hexadecimal digits, most significant first.
void ByteToHexW(uint8_t value, WideChar* out);
void WordToHexW(uint16_t value, WideChar* out);
void DWordToHexW(uint32_t value, WideChar* out);
// Upper-case hexadecimal, left-padded with "0" to at least count digits.
WideString IntToHexW(int64_t value, int32_t count);
AnsiString IntToHexA(int64_t value, int32_t count);

void CreateGUID(TGUID& guid);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
WideString GUIDToStringW(const TGUID& guid);
// True only for exactly that form.
bool StringToGUIDW(const WideString& text, TGUID& guid);

// Fixed notation with "." and the given decimals; trailing zeros of the fraction
// are cut, and the "." when no digit remains after it.
WideString FloatToStrW(double value, int32_t decimals);
AnsiString FloatToStrA(double value, int32_t decimals);

std::string ClassNameOf(const TCommonObject* obj);
WideString ClassNameW(const TCommonObject* obj);

inline int32_t MinInt(int32_t a, int32_t b) { return a < b ? a : b; }
// The smallest power of two not below value; 0 for 0. Values above 2^30 have no
// such 32-bit power, and negative values none at all: both are assertion failures.
int32_t NextPowerOfTwo(int32_t value);
inline bool RectIsEmpty(const TRect& r) { return !(r.Left < r.Right && r.Top < r.Bottom); }
// A minus B with 32-bit wrap-around, read as signed so that a wrapped counter compares.
inline int32_t TickDiff(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b); }

inline int32_t InterlockedIncrementInt(std::atomic<int32_t>* value) { return value->fetch_add(1) + 1; }
inline int32_t InterlockedDecrementInt(std::atomic<int32_t>* value) { return value->fetch_sub(1) - 1; }

// True when the first count bytes are equal (true for a count of 0 or less).
bool SameBytes(const void* a, const void* b, int32_t count);
void FillBytes(TBytes& bytes, int32_t count, uint8_t value);
void FillBytesAt(TBytes& bytes, int32_t offset, int32_t count, uint8_t value);
// Copies count bytes without bounds checks.
void MoveBytes(const TBytes& source, int32_t sourceOffset, TBytes& dest, int32_t destOffset, int32_t count);
// Copies at most count bytes from the 0-based offset of bytes into the 1-based
// position of text, clamped to what both hold; the text keeps its length.
int32_t CopyBytesToString(const TBytes& bytes, AnsiString& text, int32_t offset, int32_t position, int32_t count);
int32_t CopyStringToBytes(const AnsiString& text, TBytes& bytes, int32_t position, int32_t offset, int32_t count);
uint32_t ReadBigEndian32(const TBytes& bytes, int32_t index);

// The little-endian values held in a group of bytes, and the store of an int32.
int32_t BytesToInt32(const uint8_t* bytes);
int64_t BytesToInt64(const uint8_t* bytes);
float BytesToSingle(const uint8_t* bytes);
void Int32ToBytes(int32_t value, uint8_t* bytes);

// The process-wide pseudo-random sequence: an integer in 0 .. range - 1 (0 for a
// range of 0 or less). Any thread may draw; no draw is lost or repeated.
int32_t Random(int32_t range);
// Seeds the sequence from the clock.
void Randomize();

// Unit start-up and shut-down: DPI awareness and COM for the main thread.
void qpTypesInitialize();
void qpTypesFinalize();

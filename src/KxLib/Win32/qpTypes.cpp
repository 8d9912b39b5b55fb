/*
 * Carries out the ordered destruction and reference counting of the object model, and supplies the
 * conversions for hexadecimal, GUID, number and byte data. An object ends through Free, which runs
 * the checks and Dispose while the object is still whole and only then deletes it; for counted
 * objects the last _Release leads there. The hexadecimal routines are the base of the GUID ones,
 * and BytesToInt32 is the base of the wider reads. Shared state is limited to the random seed,
 * which is stepped atomically, and the counters inside each counted object.
 */
#include "qpTypes.h"

#include <charconv>
#include <chrono>
#include <cstring>
#include <typeinfo>

#include "qpSystem.h"

// --- Object protocol -----------------------------------------------------------

std::string TCommonObject::ClassName() const { return DemangledName(typeid(*this)); }

void TCommonObject::Free(TCommonObject* obj) {
  if (obj) obj->Destroy();
}

void TCommonObject::Destroy() {
  // Runs outside the try block, so a failed check here reaches the caller with its own text and
  // before Dispose has released anything.
  BeforeDestruction();
  try {
    // Called before delete because virtual calls still reach the most derived class here; inside a
    // base destructor they no longer would.
    Dispose();
  } catch (...) {
    AssertionFailure("Unhandled Exception at \"" + ClassName() + "\" Disposing", __FILE__, __LINE__);
  }
  AfterDispose();
  delete this;
}

void TCommonRefObject::AfterConstruction() {
  // The creator's reference must still be there once the constructors are through.
  if (FRefCount.load() <= 0)
    AssertionFailure("Incorrect RefObject: \"" + ClassName() +
                         "\" contruction COUNT, possible INHERITED CREATE is not call or too many _Release calls",
                     __FILE__, __LINE__);
}

int32_t TCommonRefObject::_AddRef() {
  int32_t count = FRefCount.load();
  // A compare-exchange loop instead of a plain add keeps a count that has reached 0 from rising
  // again. A failed exchange reloads count, so the test for 0 is made afresh each time.
  while (count != 0) {
    if (FRefCount.compare_exchange_weak(count, count + 1)) return count + 1;
  }
  FDisposalBalance.fetch_add(1);  // being destroyed: counted aside
  return 0;
}

int32_t TCommonRefObject::_Release() {
  int32_t count = FRefCount.load();
  while (count != 0) {
    if (FRefCount.compare_exchange_weak(count, count - 1)) {
      // Only the thread whose exchange took the count from 1 to 0 gets here, so the object is
      // freed once. After Free the object may be gone, which is why the result comes from the
      // local count and not from FRefCount.
      if (count - 1 == 0) Free(this);
      return count - 1;
    }
  }
  // The count is already 0, so this release pairs with an _AddRef made during disposal and must
  // not start a second destruction.
  FDisposalBalance.fetch_sub(1);
  return 0;
}

void TCommonRefObject::BeforeDestruction() {
  // The last _Release arrives with a count of 0. A direct Free while references remain arrives
  // with more and is stopped before Dispose.
  if (FRefCount.load() > 0)
    AssertionFailure("Disposing the Non Zerro Ref Object, possible the \"" + ClassName() + ".Free\" method direct call",
                     __FILE__, __LINE__);
}

void TCommonRefObject::AfterDispose() {
  // References taken and dropped while Dispose ran must cancel out. A balance of +1 means one
  // _AddRef without its _Release, so somebody may still hold a pointer to memory about to be
  // released.
  int32_t balance = FDisposalBalance.load();
  if (balance != 0)
    AssertionFailure("Incorrect RefObject: \"" + ClassName() + "\" methods ._AddRef and ._Release calls (" +
                         (balance > 0 ? "+" : "") + std::to_string(balance) + ") throw Disposing",
                     __FILE__, __LINE__);
}

int32_t AddRefObject(TCommonObject* obj) {
  if (!obj) AssertionFailure("(nil)._AddRef call", __FILE__, __LINE__);
  return obj->_AddRef();
}

int32_t ReleaseObject(TCommonObject* obj) {
  if (!obj) AssertionFailure("(nil)._Release call", __FILE__, __LINE__);
  return obj->_Release();
}

// --- Hexadecimal text ------------------------------------------------------------

namespace {

template <class Char>
void ToHex(uint64_t value, int digits, Char* out) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (int i = digits - 1; i >= 0; --i) {
    out[i] = static_cast<Char>(kDigits[value & 15]);
    value >>= 4;
  }
}

template <class Str>
Str IntToHex(int64_t value, int32_t count) {
  // Shifting the unsigned form brings in zeros, so the counting loop ends for negative values too:
  // -1 gives sixteen "F".
  uint64_t v = static_cast<uint64_t>(value);
  int needed = 1;
  for (uint64_t rest = v >> 4; rest; rest >>= 4) ++needed;
  // Padding stops at 64 characters, while the digits of the value are never cut. For 0x1A3 and
  // count 6, needed is 3 and digits 6, so ToHex writes behind three zeros: "0001A3".
  int digits = count > needed ? (count > 64 ? 64 : count) : needed;
  Str text(static_cast<size_t>(digits), '0');
  ToHex(v, needed, text.data() + (digits - needed));
  return text;
}

}  // namespace

bool HexToIntW(const WideString& text, int32_t start, int32_t count, uint32_t& value) {
  value = 0;
  for (int32_t i = 0; i < count; ++i) {
    // Computed in 64 bits so that an extreme start cannot overflow. A position outside the text
    // counts as a bad digit and ends the read with false.
    int64_t index = static_cast<int64_t>(start) - 1 + i;
    int digit =
        index >= 0 && index < static_cast<int64_t>(text.size()) ? HexDigitValue(text[static_cast<size_t>(index)]) : -1;
    if (digit < 0) return false;
    value = (value << 4) | static_cast<uint32_t>(digit);
  }
  return true;
}

bool HexToWordW(const WideString& text, int32_t start, int32_t count, uint16_t& value) {
  uint32_t v;
  if (!HexToIntW(text, start, count, v)) return false;
  value = static_cast<uint16_t>(v);
  return true;
}

bool HexToByteW(const WideString& text, int32_t start, int32_t count, uint8_t& value) {
  uint32_t v;
  if (!HexToIntW(text, start, count, v)) return false;
  value = static_cast<uint8_t>(v);
  return true;
}

void ByteToHexW(uint8_t value, WideChar* out) { ToHex(value, 2, out); }
void WordToHexW(uint16_t value, WideChar* out) { ToHex(value, 4, out); }
void DWordToHexW(uint32_t value, WideChar* out) { ToHex(value, 8, out); }
WideString IntToHexW(int64_t value, int32_t count) { return IntToHex<WideString>(value, count); }
AnsiString IntToHexA(int64_t value, int32_t count) { return IntToHex<AnsiString>(value, count); }

// --- GUIDs -------------------------------------------------------------------------

void CreateGUID(TGUID& guid) {
  uint8_t bytes[16];
  if (!qpSystem::NewGUID(bytes)) AssertionFailure("Assertion failure", __FILE__, __LINE__);
  // The integer fields take their bytes in the machine's own order, so on a little-endian machine
  // the first byte becomes the lowest of D1.
  std::memcpy(&guid.D1, bytes, 4);
  std::memcpy(&guid.D2, bytes + 4, 2);
  std::memcpy(&guid.D3, bytes + 6, 2);
  std::memcpy(guid.D4, bytes + 8, 8);
}

WideString GUIDToStringW(const TGUID& guid) {
  // The text starts as all dashes; the fields are written around positions 9, 14, 19 and 24, which
  // keep theirs.
  WideString text(38, u'-');
  text[0] = u'{';
  DWordToHexW(guid.D1, &text[1]);
  WordToHexW(guid.D2, &text[10]);
  WordToHexW(guid.D3, &text[15]);
  ByteToHexW(guid.D4[0], &text[20]);
  ByteToHexW(guid.D4[1], &text[22]);
  for (int i = 0; i < 6; ++i) ByteToHexW(guid.D4[2 + i], &text[25 + 2 * i]);
  text[37] = u'}';
  return text;
}

bool StringToGUIDW(const WideString& text, TGUID& guid) {
  if (text.size() != 38 || text[0] != u'{' || text[37] != u'}') return false;
  for (size_t dash : {9u, 14u, 19u, 24u})
    if (text[dash] != u'-') return false;
  // Parsed into a local first, so the caller's guid stays unchanged when a later field fails.
  TGUID g;
  uint32_t d1;
  // Positions are 1-based here, one more than the indexes GUIDToStringW writes to: D2 stands at
  // index 10 and is read from 11.
  if (!HexToIntW(text, 2, 8, d1) || !HexToWordW(text, 11, 4, g.D2) || !HexToWordW(text, 16, 4, g.D3)) return false;
  g.D1 = d1;
  if (!HexToByteW(text, 21, 2, g.D4[0]) || !HexToByteW(text, 23, 2, g.D4[1])) return false;
  for (int i = 0; i < 6; ++i)
    if (!HexToByteW(text, 26 + 2 * i, 2, g.D4[2 + i])) return false;
  guid = g;
  return true;
}

// --- Numbers as text ------------------------------------------------------------------

AnsiString FloatToStrA(double value, int32_t decimals) {
  if (decimals < 0) decimals = 0;
  if (decimals > 18) decimals = 18;
  // Large enough for any double: up to 309 digits before the point, 18 after it, the sign and the
  // point.
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, decimals);
  if (ec != std::errc()) return AnsiString();
  AnsiString text(buffer, end);
  // Zeros are cut only behind a point, so 100 with no decimals stays "100" while 2.500 becomes
  // "2.5".
  if (text.find('.') != AnsiString::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  // A small negative value can round to nothing: -0.001 with 2 decimals goes from "-0.00" to "-0"
  // and ends as "0".
  if (text == "-0") text = "0";
  return text;
}

WideString FloatToStrW(double value, int32_t decimals) {
  AnsiString text = FloatToStrA(value, decimals);
  return WideString(text.begin(), text.end());
}

std::string ClassNameOf(const TCommonObject* obj) { return obj ? obj->ClassName() : std::string(); }

WideString ClassNameW(const TCommonObject* obj) {
  std::string name = ClassNameOf(obj);
  return WideString(name.begin(), name.end());
}

int32_t NextPowerOfTwo(int32_t value) {
  // The upper bound also keeps the doubling below from overflowing: 2^30 is the largest power of
  // two an int32_t holds.
  KX_ASSERT_MSG(value >= 0 && value <= (1 << 30), "NextPowerOfTwo: value out of range");
  if (value == 0) return 0;
  int32_t power = 1;
  while (power < value) power <<= 1;
  return power;
}

// --- Random numbers ---------------------------------------------------------------

namespace {
// The linear congruential sequence of the classic run time, stepped atomically.
std::atomic<uint32_t> RandSeed{0};
}  // namespace

int32_t Random(int32_t range) {
  if (range <= 0) return 0;
  uint32_t seed = RandSeed.load(std::memory_order_relaxed), next;
  // A failed exchange reloads seed, and next is computed again from the value another thread left,
  // so each step of the sequence goes to one caller.
  do {
    next = seed * 134775813u + 1;
  } while (!RandSeed.compare_exchange_weak(seed, next, std::memory_order_relaxed));
  // Scales by the high half of the product, which stays below range: next 0x80000000 with range 10
  // gives 5.
  return static_cast<int32_t>((static_cast<uint64_t>(next) * static_cast<uint32_t>(range)) >> 32);
}

void Randomize() {
  const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  // Folds the upper half of the clock value into the lower one before the cut to 32 bits.
  RandSeed.store(static_cast<uint32_t>(ticks ^ (ticks >> 32)), std::memory_order_relaxed);
}

// --- Bytes --------------------------------------------------------------------------

bool SameBytes(const void* a, const void* b, int32_t count) {
  return count <= 0 || std::memcmp(a, b, static_cast<size_t>(count)) == 0;
}

void FillBytes(TBytes& bytes, int32_t count, uint8_t value) { FillBytesAt(bytes, 0, count, value); }

void FillBytesAt(TBytes& bytes, int32_t offset, int32_t count, uint8_t value) {
  // A negative count must not reach memset, where it would turn into a huge size. The vector is
  // not grown, so the caller sizes it first.
  if (count > 0) std::memset(bytes.data() + offset, value, static_cast<size_t>(count));
}

void MoveBytes(const TBytes& source, int32_t sourceOffset, TBytes& dest, int32_t destOffset, int32_t count) {
  // memmove allows source and dest to be the same vector with overlapping ranges.
  if (count > 0) std::memmove(dest.data() + destOffset, source.data() + sourceOffset, static_cast<size_t>(count));
}

namespace {
// An offset past the end makes a remainder negative, which gives 0. With count 10, 2 bytes left in
// the first and 4 in the second, the result is 2.
int32_t ClampedCount(int64_t count, int64_t leftInFirst, int64_t leftInSecond) {
  int64_t n = count;
  if (n > leftInFirst) n = leftInFirst;
  if (n > leftInSecond) n = leftInSecond;
  return n > 0 ? static_cast<int32_t>(n) : 0;
}
}  // namespace

int32_t CopyBytesToString(const TBytes& bytes, AnsiString& text, int32_t offset, int32_t position, int32_t count) {
  KX_ASSERT(offset >= 0 && position >= 1);
  int32_t n = ClampedCount(count, static_cast<int64_t>(bytes.size()) - offset,
                           static_cast<int64_t>(text.size()) - (position - 1));
  // The test for n comes first because with nothing to copy the position may lie beyond the text.
  if (n > 0) std::memcpy(&text[static_cast<size_t>(position - 1)], bytes.data() + offset, static_cast<size_t>(n));
  return n;
}

int32_t CopyStringToBytes(const AnsiString& text, TBytes& bytes, int32_t position, int32_t offset, int32_t count) {
  KX_ASSERT(offset >= 0 && position >= 1);
  int32_t n = ClampedCount(count, static_cast<int64_t>(text.size()) - (position - 1),
                           static_cast<int64_t>(bytes.size()) - offset);
  if (n > 0) std::memcpy(bytes.data() + offset, &text[static_cast<size_t>(position - 1)], static_cast<size_t>(n));
  return n;
}

uint32_t ReadBigEndian32(const TBytes& bytes, int32_t index) {
  // Nothing checks the range: index to index + 3 must lie within bytes.
  const uint8_t* p = bytes.data() + index;
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

int32_t BytesToInt32(const uint8_t* bytes) {
  uint32_t v = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
               (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
  return static_cast<int32_t>(v);
}

int64_t BytesToInt64(const uint8_t* bytes) {
  // Going through uint32_t prevents sign extension; otherwise a low half of FF FF FF FF would fill
  // the high half with ones.
  uint64_t low = static_cast<uint32_t>(BytesToInt32(bytes));
  uint64_t high = static_cast<uint32_t>(BytesToInt32(bytes + 4));
  return static_cast<int64_t>(low | (high << 32));
}

float BytesToSingle(const uint8_t* bytes) {
  uint32_t bits = static_cast<uint32_t>(BytesToInt32(bytes));
  float value;
  // Copies the bit pattern without converting the number: bytes 00 00 80 3F give 1.0.
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

void Int32ToBytes(int32_t value, uint8_t* bytes) {
  uint32_t v = static_cast<uint32_t>(value);
  // The lowest byte goes first whatever the machine's own order: 258 is stored as 02 01 00 00.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(v >> (8 * i));
}

// --- Unit start-up -----------------------------------------------------------------

void qpTypesInitialize() {
  qpSystem::MakeProcessDpiAware();
  qpSystem::InitializeMainThreadCOM();
}

// Undoes only the COM step of qpTypesInitialize; the DPI setting is left as it is.
void qpTypesFinalize() { qpSystem::UninitializeMainThreadCOM(); }

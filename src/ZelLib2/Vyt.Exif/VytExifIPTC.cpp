/*
 * Reads IPTC datasets from a stream, or from the Adobe APP13 segment of a JPEG, into nine records
 * and answers their values as text, dates, priorities and lists. The data object owns its sections
 * and a section owns its datasets, while each child points back to its parent: a dataset reaches
 * the UTF-8 flag and reports changes that way. Loading keeps raw bytes only; text is decoded when
 * it is asked for, so the flag in force at that moment decides the result. Freeing a dataset also
 * takes it out of its section's list.
 */
#include "VytExifIPTC.h"

#include "kxUTF8.h"
#include "qpStringUtils.h"
#include "qpTime.h"

namespace {

constexpr uint8_t TagMarker = 0x1C;
constexpr int64_t DatasetHeaderSize = 5;
constexpr uint8_t CodedCharacterSet = 90;  // record 1
const uint8_t EscPercentG[] = {0x1B, 0x25, 0x47};

// The big-endian value of count bytes.
uint32_t ReadBigEndian(TStream& stream, int32_t count) {
  uint32_t value = 0;
  for (int32_t i = 0; i < count; ++i) value = value << 8 | stream.ReadByte();
  return value;
}

}  // namespace

// Counts days from the start of year 1 and shifts them: 1 January 1900 gives 693596 - 693594 = 2.
// An impossible date answers 0, the same value as 30 December 1899, and earlier dates are
// negative.
double IPTCTryEncodeDate(int32_t year, int32_t month, int32_t day) {
  static const int32_t DaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return 0;
  const bool leap = IsLeapYear(year);
  if (day > DaysInMonth[month - 1] + (month == 2 && leap ? 1 : 0)) return 0;
  int64_t days = day;
  for (int32_t m = 1; m < month; ++m) days += DaysInMonth[m - 1] + (m == 2 && leap ? 1 : 0);
  const int64_t y = year - 1;
  days += y * 365 + y / 4 - y / 100 + y / 400;  // days before the year
  return static_cast<double>(days - 693594);     // day 0 is 30 December 1899
}

// --- Datasets ---------------------------------------------------------------------

void TIPTCTag::Dispose() {
  // Unlinking here lets a dataset be freed directly without leaving a dangling pointer in the
  // section's list.
  if (FSection) FSection->Remove(this);
  TCommonObject::Dispose();
}

void TIPTCTag::ReadData(int32_t size, TStream& stream) {
  // Bounded by what the stream holds before anything is allocated.
  if (size < 0 || size > stream.GetSize() - stream.GetPosition()) throw EStreamReadError();
  FData.assign(static_cast<size_t>(size), 0);
  if (size > 0 && stream.ReadBytes(FData, size) != size) throw EStreamReadError();
}

WideString TIPTCTag::ReadString() {
  const std::string_view bytes(reinterpret_cast<const char*>(FData.data()), FData.size());
  // Files marked UTF-8 often hold a stray 8-bit byte: it reads as U+FFFD.
  if (FSection && FSection->Owner() && FSection->Owner()->UTF8Encoded) return UTF8ToWideLenient(bytes);
  return qpStringUtilsOS::AnsiToWide(bytes);
}

// Only these numbers are shown as binary integers; a short value in another dataset, such as a
// single digit, stays text. A dataset without a section counts as text.
bool TIPTCTag::IsNumeric() {
  const uint8_t record = FSection ? FSection->Record() : 0;
  if (record == 1) return FNumber == 0 || FNumber == 20 || FNumber == 22 || FNumber == 120 || FNumber == 122;
  return record == 2 && FNumber == 0;
}

WideString TIPTCTag::AsString() {
  const size_t n = FData.size();
  // The bytes are big-endian, so 00 04 reads as "4". A numeric dataset of another length, such as
  // 3 bytes, falls through to text.
  if (IsNumeric() && (n == 1 || n == 2 || n == 4)) {
    uint32_t value = 0;
    for (uint8_t b : FData) value = value << 8 | b;
    const std::string text = std::to_string(value);
    return WideString(text.begin(), text.end());
  }
  return ReadString();
}

void TIPTCTag::Changed() {
  if (FSection) FSection->Modified = true;
}

// --- Records ----------------------------------------------------------------------

void TIPTCSection::Dispose() {
  Clear();
  FTags.Reset();
  TCommonObject::Dispose();
}

// Answers the first of repeated datasets. The early stop is right only while the numbers ascend,
// which is what Sorted stands for.
TIPTCTag* TIPTCSection::Find(uint8_t number) {
  for (TIPTCTag* tag : *this) {
    if (tag->Number() == number) return tag;
    if (Sorted && tag->Number() > number) break;
  }
  return nullptr;
}

WideString TIPTCSection::GetString(uint8_t number) {
  TIPTCTag* tag = Find(number);
  return tag ? tag->AsString() : WideString();
}

std::vector<WideString> TIPTCSection::GetStrings(uint8_t number) {
  std::vector<WideString> values;
  for (TIPTCTag* tag : *this)
    if (tag->Number() == number) values.push_back(tag->AsString());
  return values;
}

// "20240229" splits into 2024, 2 and 29; text after the eighth character is ignored. A non-digit
// turns its part into -1, which IPTCTryEncodeDate refuses, so the answer is 0.
double TIPTCSection::GetDate(uint8_t number) {
  const WideString text = GetString(number);
  if (text.size() < 8) return 0;
  auto digits = [&](size_t from, size_t count) {
    int32_t value = 0;
    for (size_t i = from; i < from + count; ++i) {
      if (text[i] < u'0' || text[i] > u'9') return -1;
      value = value * 10 + (text[i] - u'0');
    }
    return value;
  };
  return IPTCTryEncodeDate(digits(0, 4), digits(4, 2), digits(6, 2));
}

// The value is one ASCII digit, not a binary number; another length or character counts as
// missing.
TIPTCPriority TIPTCSection::GetPriority(uint8_t number) {
  TIPTCTag* tag = Find(number);
  if (!tag || tag->DataSize() != 1) return ipTagMissing;
  switch (tag->Data()[0]) {
    case '8': return ipLowest;
    case '7': return ipVeryLow;
    case '6': return ipLow;
    case '5': return ipNormal;
    case '4': return ipNormalHigh;
    case '3': return ipHigh;
    case '2': return ipVeryHigh;
    case '1': return ipHighest;
    case '9': return ipUserDefined;
    case '0': return ipReserved;
    default: return ipTagMissing;
  }
}

TIPTCTag* TIPTCSection::Append(uint8_t number) { return Insert(Count(), number); }

// An index equal to Count() appends. The section owns the new dataset, and the caller gets a
// pointer it must not keep past Delete or Clear.
TIPTCTag* TIPTCSection::Insert(int32_t index, uint8_t number) {
  KX_ASSERT_MSG(index >= 0 && index <= Count(), "TIPTCSection.Insert - Index out of Bounds");
  TIPTCTag* tag = New<TIPTCTag>(this, number);
  if (!FTags->Insert(index, tag)) {
    Free(tag);  // not in the list: its removal finds nothing
    throw EOutOfMemory("TIPTCSection.Insert");
  }
  Modified = true;
  return tag;
}

void TIPTCSection::Delete(int32_t index) {
  if (TIPTCTag* tag = Tag(index)) Free(tag);  // the dataset removes itself
}

// The loop ends because freeing a dataset shrinks the list through Remove. Going from the end
// spares moving the remaining entries.
void TIPTCSection::Clear() {
  while (Count() > 0) Delete(Count() - 1);
}

void TIPTCSection::Remove(TIPTCTag* tag) {
  // FTags is already gone if a dataset is unlinked after the list was reset, hence the null test.
  // Nothing is freed here.
  if (FTags && FTags->Remove(tag) >= 0) Modified = true;
}

// --- The records ------------------------------------------------------------------

TIPTCData::TIPTCData() {
  for (int32_t i = 0; i < 9; ++i) FSections[i] = New<TIPTCSection>(this, static_cast<uint8_t>(i + 1));
}

void TIPTCData::Dispose() {
  for (TIPTCSection*& section : FSections) FreeAndNil(section);
  TCommonObject::Dispose();
}

TIPTCSection* TIPTCData::Section(int32_t record) const {
  KX_ASSERT_MSG(record >= 1 && record <= 9, "TIPTCData - Invalid Record Number");
  return FSections[record - 1];
}

void TIPTCData::Clear() {
  for (TIPTCSection* section : FSections) section->Clear();
}

bool TIPTCData::IsEmpty() const {
  for (TIPTCSection* section : FSections)
    if (section->Count() > 0) return false;
  return true;
}

// Stops at the first byte that is not a marker or when fewer than five bytes remain, and answers
// whether it read a dataset. Datasets read before an exception stay in their sections.
bool TIPTCData::ReadDatasets(TStream& stream) {
  bool any = false;
  while (stream.GetSize() - stream.GetPosition() >= DatasetHeaderSize) {
    if (stream.ReadByte() != TagMarker) {
      stream.SetPosition(stream.GetPosition() - 1);  // given back
      break;
    }
    const uint8_t record = stream.ReadByte();
    if (record < 1 || record > 9) throw EInvalidIPTCData(Exception::Fmt("Invalid IPTC record number (%d)", record));
    const uint8_t number = stream.ReadByte();
    uint32_t size = stream.ReadWordBE();
    // A size field of 0x8004 means that the next 4 bytes hold the real size.
    if (size & 0x8000) {  // an extended size: the count of the bytes that hold it
      const int32_t count = static_cast<int32_t>(size & 0x7FFF);
      if (count != 1 && count != 2 && count != 4)
        throw EInvalidIPTCData(Exception::Fmt("Invalid IPTC tag size field (%d)", count));
      size = ReadBigEndian(stream, count);
    }
    // Tested before Append, so an oversized dataset leaves no empty entry. A size of 2^31 or more
    // that the stream does hold turns negative in the cast below, and ReadData refuses it.
    if (size > static_cast<uint64_t>(stream.GetSize() - stream.GetPosition())) throw EStreamReadError();
    TIPTCTag* tag = Section(record)->Append(number);
    tag->ReadData(static_cast<int32_t>(size), stream);
    if (record == 1 && number == CodedCharacterSet && tag->Data() == std::vector<uint8_t>(EscPercentG, EscPercentG + 3))
      UTF8Encoded = true;
    any = true;
  }
  return any;
}

void TIPTCData::LoadFromStream(TStream& stream) {
  Clear();
  // A stream without datasets says nothing about the encoding, so the earlier flag is put back.
  const bool remembered = UTF8Encoded;
  UTF8Encoded = AlwaysAssumeUTF8Encoding;
  if (!ReadDatasets(stream)) UTF8Encoded = remembered;
  for (TIPTCSection* section : FSections) {
    // Append marked the sections as modified, but loading is not an edit. Equal neighbours still
    // count as sorted: 25, 25, 80 is, 80, 25 is not.
    section->Modified = false;
    section->Sorted = true;
    for (int32_t i = 1; i < section->Count(); ++i)
      if (section->Tag(i)->Number() < section->Tag(i - 1)->Number()) section->Sorted = false;
  }
}

// The first block with IPTC data wins, and the return skips the Clear at the end. Standard
// exceptions do not reach the caller, who sees only an empty result.
void TIPTCData::LoadFromJPEG(TStream& stream) {
  try {
    TJPEGMarkers markers;
    markers.set(JpegApp13);
    TRef<TJPEGHeaderParser> parser = JPEGHeader(&stream, markers, false);
    while (parser->MoveNext()) {
      TFoundJPEGSegment* segment = parser->GetCurrent();
      if (!segment->IsAdobeApp13()) continue;
      TOwned<TAdobeApp13Enumerator> blocks = segment->GetAdobeBlocks();
      while (blocks->MoveNext()) {
        TAdobeBlock* block = blocks->Current();
        if (!block->HasIPTCData()) continue;
        block->Data()->SetPosition(0);
        LoadFromStream(*block->Data());
        return;
      }
    }
  } catch (const std::exception&) {  // not a JPEG, damaged segments or datasets
  }
  // Also drops the datasets read before a failure, so a damaged file never leaves half a set.
  Clear();
}

// Text that is not a number becomes 0 and so falls outside 1..99, like a missing dataset.
int32_t TIPTCData::GetActionAdvised() {
  const WideString text = GetAppString(42);
  const int32_t value = StrToIntDefW(text, 0);
  return value >= 1 && value <= 99 ? value : iaTagMissing;
}

void TIPTCData::GetKeywords(IStrings* dest) {
  StringsClear(dest);
  for (const WideString& keyword : Keywords()) StringsAdd(dest, keyword);
}

// Pairs by position and pads the shorter list: A, B with X gives "A=X" and "B=".
void TIPTCData::GetPairs(uint8_t first, uint8_t second, IStrings* dest) {
  StringsClear(dest);
  const std::vector<WideString> a = GetAppStrings(first), b = GetAppStrings(second);
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i)
    StringsAdd(dest, (i < a.size() ? a[i] : WideString()) + u"=" + (i < b.size() ? b[i] : WideString()));
}

void TIPTCData::GetBylineValues(IStrings* dest) { GetPairs(80, 85, dest); }
void TIPTCData::GetContentLocationValues(IStrings* dest) { GetPairs(26, 27, dest); }

// IPTC metadata: the datasets of the IPTC block of an Adobe APP13 segment,
// kept in nine records.
//
// A dataset is 0x1C, the record number (1 .. 9), the dataset number, a
// big-endian 16-bit size and the data. A size with the top bit set gives
// instead the count (1, 2 or 4) of the bytes that follow and hold the size,
// big-endian. A size never reaches past the block: such a dataset raises the
// stream's read error. Record 1 dataset 90 holding ESC % G marks the texts as
// UTF-8; otherwise they are in the ANSI code page.
#pragma once

#include <vector>

#include "VytExifJpegUtils.h"
#include "kxLists.h"
#include "kxStrings.h"

class EInvalidIPTCData : public Exception {
public:
  explicit EInvalidIPTCData(std::string message) : Exception(std::move(message)) {}
};

enum TIPTCPriority {
  ipTagMissing, ipLowest, ipVeryLow, ipLow, ipNormal, ipNormalHigh, ipHigh, ipVeryHigh, ipHighest,
  ipUserDefined, ipReserved
};
// The action advised (2:42): 1 .. 99, or iaTagMissing.
enum TIPTCActionAdvised : int32_t { iaTagMissing, iaObjectKill, iaObjectReplace, iaObjectAppend, iaObjectReference };

class TIPTCData;
class TIPTCSection;

// One dataset. Freeing it removes it from its record.
class TIPTCTag : public TCommonObject {
public:
  TIPTCTag(TIPTCSection* section, uint8_t number) : FSection(section), FNumber(number) {}
  uint8_t Number() const { return FNumber; }
  TIPTCSection* Section() const { return FSection; }
  const std::vector<uint8_t>& Data() const { return FData; }
  int32_t DataSize() const { return static_cast<int32_t>(FData.size()); }

  // Size bytes of the stream; fewer raise the stream's read error.
  void ReadData(int32_t size, TStream& stream);
  // The data as text: UTF-8 when the data says so, else ANSI.
  WideString ReadString();
  // A numeric dataset of 1, 2 or 4 bytes as its decimal value, else ReadString.
  WideString AsString();
  // Record 1 datasets 0, 20, 22, 120, 122 and record 2 dataset 0.
  bool IsNumeric();
  void Changed();

protected:
  void Dispose() override;

private:
  std::vector<uint8_t> FData;
  TIPTCSection* FSection;
  uint8_t FNumber;
};

class TIPTCSection : public TCommonObject {
public:
  TIPTCSection(TIPTCData* owner, uint8_t record) : FRecord(record), FOwner(owner), FTags(New<TList>()) {}

  uint8_t Record() const { return FRecord; }
  TIPTCData* Owner() const { return FOwner; }
  int32_t Count() const { return FTags->Count(); }
  TIPTCTag* Tag(int32_t index) const { return static_cast<TIPTCTag*>(FTags->Get(index)); }
  bool Modified = false;
  bool Sorted = true;

  // The first dataset of that number (a sorted record stops at a larger one).
  TIPTCTag* Find(uint8_t number);
  WideString GetString(uint8_t number);
  std::vector<WideString> GetStrings(uint8_t number);
  // Days since 30 December 1899 of a CCYYMMDD text; 0 when it is no valid date.
  double GetDate(uint8_t number);
  TIPTCPriority GetPriority(uint8_t number);
  TIPTCTag* Append(uint8_t number);
  // Index 0 .. Count (asserted).
  TIPTCTag* Insert(int32_t index, uint8_t number);
  void Delete(int32_t index);
  void Clear();
  // Called by a dataset that is being freed.
  void Remove(TIPTCTag* tag);

  // Range-for over the datasets.
  class TEnumerator1 {
  public:
    TEnumerator1(const TIPTCSection* section, int32_t index) : FSection(section), FIndex(index) {}
    TIPTCTag* operator*() const { return FSection->Tag(FIndex); }
    TEnumerator1& operator++() {
      ++FIndex;
      return *this;
    }
    bool operator!=(const TEnumerator1& other) const { return FIndex != other.FIndex; }

  private:
    const TIPTCSection* FSection;
    int32_t FIndex;
  };
  TEnumerator1 begin() const { return {this, 0}; }
  TEnumerator1 end() const { return {this, Count()}; }

protected:
  void Dispose() override;

private:
  uint8_t FRecord;
  TIPTCData* FOwner;
  TOwned<TList> FTags;
};

class TIPTCData : public TCommonObject {
public:
  TIPTCData();

  bool AlwaysAssumeUTF8Encoding = false;
  bool UTF8Encoded = true;

  // Record 1 .. 9 (asserted).
  TIPTCSection* Section(int32_t record) const;
  void Clear();
  bool IsEmpty() const;

  // Parses raw IPTC data from the stream's position (see the header).
  void LoadFromStream(TStream& stream);
  // The first IPTC block of the Adobe APP13 segments of the JPEG at the stream's
  // position. Never raises: any failure leaves every record empty.
  void LoadFromJPEG(TStream& stream);

  // The first value, or every value, of a record-2 dataset (empty when missing).
  WideString GetAppString(uint8_t dataset) { return Section(2)->GetString(dataset); }
  std::vector<WideString> GetAppStrings(uint8_t dataset) { return Section(2)->GetStrings(dataset); }
  // index: the record number in the low byte, the dataset number in the next.
  double GetDate(int32_t index) { return Section(index & 0xFF)->GetDate(static_cast<uint8_t>(index >> 8)); }
  TIPTCPriority GetEnvelopePriority() { return Section(1)->GetPriority(60); }
  TIPTCPriority GetUrgency() { return Section(2)->GetPriority(10); }
  int32_t GetActionAdvised();

  // Clear the list and add one line per value; the pairs give one line per
  // index, "first=second", the shorter list padded with empty values.
  void GetKeywords(IStrings* dest);
  void GetBylineValues(IStrings* dest);
  void GetContentLocationValues(IStrings* dest);

  // The properties of the IIM standard, by record and dataset.
  WideString Destination() { return Section(1)->GetString(5); }
  WideString ServiceIdentifier() { return Section(1)->GetString(30); }
  WideString EnvelopeNumberString() { return Section(1)->GetString(40); }
  WideString ProductID() { return Section(1)->GetString(50); }
  WideString UNOCode() { return Section(1)->GetString(100); }
  double DateSent() { return GetDate(1 | 70 << 8); }
  WideString ObjectTypeRef() { return GetAppString(3); }
  WideString ObjectAttributeRef() { return GetAppString(4); }
  WideString ObjectName() { return GetAppString(5); }
  WideString EditStatus() { return GetAppString(7); }
  std::vector<WideString> SubjectRefs() { return GetAppStrings(12); }
  WideString CategoryCode() { return GetAppString(15); }
  std::vector<WideString> SupplementaryCategories() { return GetAppStrings(20); }
  WideString FixtureIdentifier() { return GetAppString(22); }
  std::vector<WideString> Keywords() { return GetAppStrings(25); }
  std::vector<WideString> ContentLocationCodes() { return GetAppStrings(26); }
  std::vector<WideString> ContentLocationNames() { return GetAppStrings(27); }
  double ReleaseDate() { return GetDate(2 | 30 << 8); }
  double ExpirationDate() { return GetDate(2 | 37 << 8); }
  WideString SpecialInstructions() { return GetAppString(40); }
  double DateCreated() { return GetDate(2 | 55 << 8); }
  double DigitalCreationDate() { return GetDate(2 | 62 << 8); }
  WideString OriginatingProgram() { return GetAppString(65); }
  WideString ProgramVersion() { return GetAppString(70); }
  WideString ObjectCycleCode() { return GetAppString(75); }
  std::vector<WideString> Bylines() { return GetAppStrings(80); }
  std::vector<WideString> BylineTitles() { return GetAppStrings(85); }
  WideString City() { return GetAppString(90); }
  WideString SubLocation() { return GetAppString(92); }
  WideString ProvinceOrState() { return GetAppString(95); }
  WideString CountryCode() { return GetAppString(100); }
  WideString CountryName() { return GetAppString(101); }
  WideString OriginalTransmissionRef() { return GetAppString(103); }
  WideString Headline() { return GetAppString(105); }
  WideString Credit() { return GetAppString(110); }
  WideString Source() { return GetAppString(115); }
  WideString CopyrightNotice() { return GetAppString(116); }
  std::vector<WideString> Contacts() { return GetAppStrings(118); }
  WideString CaptionOrAbstract() { return GetAppString(120); }
  std::vector<WideString> WritersOrEditors() { return GetAppStrings(122); }
  WideString ImageTypeCode() { return GetAppString(130); }
  WideString LanguageIdentifier() { return GetAppString(135); }
  WideString AudioTypeCode() { return GetAppString(150); }

protected:
  void Dispose() override;

private:
  // Appends datasets while at least 5 bytes remain; true when any was read.
  bool ReadDatasets(TStream& stream);
  void GetPairs(uint8_t first, uint8_t second, IStrings* dest);

  TIPTCSection* FSections[9];
};

// Days since 30 December 1899 of a Gregorian date, or 0 for no valid date.
double IPTCTryEncodeDate(int32_t year, int32_t month, int32_t day);

/*
 * Turns timed sound items and master envelopes into one string and back. Saving writes the items
 * to a settings document, which the one-line writer turns into text behind the marker. Loading
 * splits the text at each marker, decodes every piece into a document of its own and copies it,
 * renumbered and shifted, into one joined document, from which the items are then read. Key names
 * and section numbers therefore have to change in the save and load methods together. Item
 * sections count from 0 without gaps, because both reading loops stop at the first number that
 * does not load.
 */
#include "CompositeParams.h"

#include "kxParser.h"
#include "kxSaturate.h"
#include "qpStreams.h"
#include "qpStringUtils.h"

namespace {

constexpr size_t GuidLength = std::char_traits<char16_t>::length(CompositeSoundGuid);

bool StartsWithGuid(std::u16string_view text) { return text.starts_with(CompositeSoundGuid); }

bool IsQuoted(std::u16string_view value) {
  // The size test keeps a lone quote from counting as both ends; FileNameOfValue would otherwise
  // take size - 2 of a one-character value.
  return value.size() >= 2 && value.front() == u'"' && value.back() == u'"';
}

// The settings reader drops the blanks at either end of a value, so a file name
// with such blanks is written between double quotes, and so is one that looks
// quoted itself (no file name on Windows holds a quote). Every other name is
// written as it is, as the show's own texts have it.
WideString FileNameValue(const WideString& name) {
  const bool blankEnd = !name.empty() && (IsBlankChar(name.front()) || IsBlankChar(name.back()));
  // A name that already looks quoted gets a second pair, since the reader strips exactly one: "a"
  // is stored as ""a"" and comes back as "a".
  return blankEnd || IsQuoted(name) ? u'"' + name + u'"' : name;
}

WideString FileNameOfValue(const WideString& value) {
  return IsQuoted(value) ? value.substr(1, value.size() - 2) : value;
}

}  // namespace

// Doubling each "/" keeps the line's own characters apart from the "/n" end mark: a/n is written
// as a//n/n and decodes to a/n again.
void TIni2Str::WriteLine(std::u16string_view text) {
  for (char16_t c : text) {
    FText += c;
    if (c == u'/') FText += u'/';
  }
  FText += u"/n";
}

bool DecodeOneLine(std::u16string_view oneLine, WideString& text) {
  text.clear();
  WideString line;
  for (size_t i = 0; i < oneLine.size(); ++i) {
    const char16_t c = oneLine[i];
    if (c != u'/') {
      line += c;
      continue;
    }
    // The index moves on to the character after the "/", so the loop's own step then skips the
    // whole pair.
    if (++i == oneLine.size()) return false;
    if (oneLine[i] == u'/') {
      line += u'/';
    } else if (oneLine[i] == u'n') {
      text += line;
      text += u"\r\n";
      line.clear();
    } else {
      return false;
    }
  }
  return true;  // a line without its "/n" is not part of the document
}

bool OneLineToDocument(std::u16string_view oneLine, TIniFile& document) {
  WideString text;
  if (!DecodeOneLine(oneLine, text)) return false;
  TOwned<TMemoryStream> stream(New<TMemoryStream>());
  // The byte order mark of little-endian UTF-16 goes before the characters.
  const uint8_t bom[2] = {0xFF, 0xFE};
  stream->WriteBytes(bom, 2);
  for (char16_t c : text) stream->WriteWideChar(c);
  // Writing left the position at the end; the document has to be read from the mark on.
  stream->SetPosition(0);
  try {
    return document.LoadFromStream(stream.Get());
  } catch (const std::exception&) {
    return false;
  }
}

// With beginTime 250, the pair "44100:32768" becomes the point 750 ms, volume 500. The envelope is
// added before any pair is read, so a text without a valid pair still uses up one.
void TCompositeItem::LoadVolumeParams(const WideString& text, int32_t beginTime) {
  TVolumeParams* envelope = AddVolumeParams();
  if (!envelope) return;
  std::u16string_view rest = text;
  while (!rest.empty()) {
    const size_t comma = rest.find(u',');
    const std::u16string_view pair = rest.substr(0, comma);
    // The last pair has no comma, and npos + 1 wraps to 0: without this test substr would return
    // the same rest again and the loop would not end.
    rest = comma == std::u16string_view::npos ? std::u16string_view() : rest.substr(comma + 1);
    const size_t colon = pair.find(u':');
    int64_t sample = 0, gain = 0;
    if (colon == std::u16string_view::npos || !TryStrToInt64W(pair.substr(0, colon), sample) ||
        !TryStrToInt64W(pair.substr(colon + 1), gain))
      continue;
    const int32_t time = RoundToInt32(static_cast<double>(sample) / 44100 * 1000);
    // The subtraction is done in 64 bits and then saturated, so extreme times cannot overflow. A
    // point before beginTime gets a negative time.
    envelope->AddPoint(SaturateToInt32(int64_t{time} - beginTime),
                       RoundToInt32(static_cast<double>(gain) / 65536 * 1000));
  }
}

void TCompositeItem::Save(TIniStorage& document, int32_t i, int32_t shift) {
  const WideString section = IntToStrW(i);
  document.WriteString(section, u"FileName", FileNameValue(FileName));
  // Only the place on the timeline moves; BeginTime and Duration are written unchanged. The sum
  // saturates instead of wrapping.
  document.WriteInteger(section, u"TimeLine", SaturatedSum(shift, TimeLine));
  document.WriteInteger(section, u"BeginTime", BeginTime);
  document.WriteInteger(section, u"Duration", Duration);
  FEnvelopes->Save(document, section);
}

bool TCompositeItem::Load(const TIniStorage& document, int32_t i) {
  const WideString section = IntToStrW(i);
  FileName = FileNameOfValue(document.ReadString(section, u"FileName", u""));
  // A missing section reads as an empty name, and this is how the loops that count sections
  // upwards find their end.
  if (FileName.empty()) return false;
  TimeLine = document.ReadInteger(section, u"TimeLine", 0);
  BeginTime = document.ReadInteger(section, u"BeginTime", 0);
  Duration = document.ReadInteger(section, u"Duration", 0);
  return FEnvelopes->Load(document, section);
}

void TCompositeParams::Dispose() {
  Clear();
  TCommonObject::Dispose();
}

void TCompositeParams::Clear() {
  FItems.clear();
  FMainVolume.Reset();
  Duration = 0;
}

TCompositeItem* TCompositeParams::AddItem(const WideString& fileName, int32_t timeLine) {
  // The list owns the item and the caller gets a plain pointer. It survives growth of the vector,
  // which moves the owners and not the items, but not DeleteItem or Clear.
  FItems.emplace_back(NewItem());
  TCompositeItem* item = FItems.back().Get();
  item->FileName = fileName;
  item->TimeLine = timeLine;
  return item;
}

void TCompositeParams::DeleteItem(TCompositeItem* item) {
  std::erase_if(FItems, [item](const TOwned<TCompositeItem>& i) { return i.Get() == item; });
}

TVolumeParams* TCompositeParams::AddMainVolume() {
  if (!FMainVolume) FMainVolume = MakeOwned<TVolumeParamsList>(false);
  return FMainVolume->Add();
}

// Only the items move out: Duration and the master envelopes stay, and TakeMainVolume hands over
// the latter.
std::vector<TOwned<TCompositeItem>> TCompositeParams::TakeItems() { return std::move(FItems); }

void TCompositeParams::SaveToText(WideString& text) {
  TOwned<TIniFile> document(New<TIniFile>());
  document->WriteInteger(u"Main", u"Duration", Duration);
  for (int32_t i = 0; i < ItemCount(); ++i) Item(i).Save(*document, i, 0);
  if (FMainVolume && FMainVolume->Count() > 0) FMainVolume->Save(*document, u"MainVolume");
  TOwned<TIni2Str> writer(New<TIni2Str>());
  text = document->SaveToWriter(*writer) ? CompositeSoundGuid + writer->Text() : WideString();
}

// The parser reports no error: a text without a valid piece leaves the document empty, so Duration
// reads as 0 and the result is false. Whatever was read stays in the params even when the result
// is false.
bool TCompositeParams::LoadFromText(const WideString& text) {
  Clear();
  TOwned<TIniFile> document(New<TIniFile>());
  ParseCompositeText(text, *document);
  Duration = document->ReadInteger(u"Main", u"Duration", 0);
  for (int32_t i = 0;; ++i) {
    TOwned<TCompositeItem> item(NewItem());
    if (!item->Load(*document, i)) break;
    FItems.push_back(std::move(item));
  }
  if (document->SectionExists(u"MainVolume")) {
    FMainVolume = MakeOwned<TVolumeParamsList>(false);
    // Master envelopes that fail to load are dropped as a whole and do not make the sound fail.
    if (!FMainVolume->Load(*document, u"MainVolume")) FMainVolume.Reset();
  }
  return Duration > 0 && !FItems.empty();
}

void TCompositeParams::FillMediaInfo(TMediaInfo& info) const {
  info = TMediaInfo{};
  info.Kind = mkComposite;
  // A negative duration would turn into a huge unsigned length.
  info.LengthMs = Duration > 0 ? static_cast<uint32_t>(Duration) : 0;
  info.Format = DeviceWaveFormat;
}

namespace {

// Adds one piece's items and duration to the joined document and takes its
// master envelopes, which replace an earlier piece's.
void JoinPiece(TIniFile& piece, TIniFile& result, int32_t& nextItem, int32_t& duration,
               TOwned<TVolumeParamsList>& master) {
  // If the pieces before gave 2 items and 3000 ms, this piece's item 0 at 500 ms becomes section 2
  // at 3500 ms.
  for (int32_t i = 0;; ++i) {
    TOwned<TCompositeItem> item(New<TCompositeItem>());
    if (!item->Load(piece, i)) break;
    item->Save(result, nextItem++, duration);
  }
  // The total grows only after the items are saved, since they are shifted by the length of the
  // earlier pieces alone. It is rewritten for each piece, so the last value written covers them
  // all.
  duration = SaturatedSum(duration, piece.ReadInteger(u"Main", u"Duration", 0));
  result.WriteInteger(u"Main", u"Duration", duration);
  if (piece.SectionExists(u"MainVolume")) {
    TOwned<TVolumeParamsList> pieceMaster(New<TVolumeParamsList>(false));
    if (pieceMaster->Load(piece, u"MainVolume")) master = std::move(pieceMaster);
  }
}

}  // namespace

void ParseCompositeText(const WideString& text, TIniFile& result) {
  const std::u16string_view all = text;
  size_t position = 0;
  int32_t nextItem = 0, duration = 0;
  TOwned<TVolumeParamsList> master;
  // Each pass ends at the next marker or at the end of the text, so position never exceeds the
  // size and substr cannot throw; the empty rest ends the loop. An invalid piece adds neither
  // items nor duration, so later pieces are not shifted for it.
  while (StartsWithGuid(all.substr(position))) {
    position += GuidLength;
    const size_t end = std::min(all.find(CompositeSoundGuid, position), all.size());
    TOwned<TIniFile> piece(New<TIniFile>());
    if (OneLineToDocument(all.substr(position, end - position), *piece))
      JoinPiece(*piece, result, nextItem, duration, master);
    position = end;
  }
  // Written once, so none of the points of a replaced master stays in the document.
  if (master) master->Save(result, u"MainVolume");
}

bool IsCompositeSoundName(const WideString& name) { return !name.empty() && StartsWithGuid(name); }

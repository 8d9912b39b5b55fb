// The JPEG segment walk and the IPTC reader over arbitrary bytes: LoadFromJPEG
// never raises; every dataset it keeps is a run of the input's own bytes with a
// record of 1 to 9; written out again as datasets and read back, the records
// come out the same (a round trip through the fixture writer). A full segment
// walk with every marker wanted never runs past the input. Every text getter
// answers without raising; text marked UTF-8 gives at most one unit a byte and,
// where the bytes are valid UTF-8, the strict decoder's own text.
#include <cstdint>
#include <string_view>

#include "VytExifIPTC.h"
#include "kxStrings.h"
#include "kxUTF8.h"
#include "kxMetadataWriter.h"
#include "qpUnits.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

TOwned<TMemoryStream> StreamOf(const uint8_t* data, size_t size) {
  TOwned<TMemoryStream> stream(New<TMemoryStream>());
  stream->WriteBytes(TConstByteSpan(data, size), static_cast<int32_t>(size));
  stream->SetPosition(0);
  return stream;
}

void WalkAll(const uint8_t* data, size_t size) {
  TOwned<TMemoryStream> stream = StreamOf(data, size);
  TJPEGMarkers all;
  all.set();
  try {
    TRef<TJPEGHeaderParser> parser = JPEGHeader(stream.Get(), all, false);
    int64_t last = 0;
    while (parser->MoveNext()) {
      TFoundJPEGSegment* s = parser->GetCurrent();
      Check(s->GetOffset() >= last && s->GetOffset() + s->GetTotalSize() <= static_cast<int64_t>(size));
      last = s->GetOffset();
      if (s->IsAdobeApp13()) {
        TOwned<TAdobeApp13Enumerator> blocks = s->GetAdobeBlocks();
        while (blocks->MoveNext()) Check(blocks->Current()->Data()->GetSize() <= s->Data()->GetSize());
      }
    }
  } catch (const std::exception&) {
  }
}

void ReadTexts(TIPTCData& iptc) {
  for (int32_t record = 1; record <= 9; ++record)
    for (TIPTCTag* tag : *iptc.Section(record)) {
      const WideString text = tag->AsString();
      if (!iptc.UTF8Encoded || tag->IsNumeric()) continue;
      Check(text.size() <= tag->Data().size());
      const std::string_view bytes(reinterpret_cast<const char*>(tag->Data().data()), tag->Data().size());
      try {
        Check(UTF8ToWide(bytes) == text);
      } catch (const std::exception&) {  // not valid UTF-8: the strict decoder refuses it
      }
    }
  TOwned<TStringList> lines(New<TStringList>());
  iptc.GetKeywords(lines.Get());
  iptc.GetBylineValues(lines.Get());
  iptc.GetContentLocationValues(lines.Get());
  for (uint8_t dataset = 0; dataset < 255; ++dataset) iptc.GetAppStrings(dataset);
  (void)iptc.City();
  (void)iptc.ObjectName();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    InitializeUnits();
    return true;
  }();
  (void)started;
  WalkAll(data, size);
  TOwned<TMemoryStream> stream = StreamOf(data, size);
  TOwned<TIPTCData> iptc(New<TIPTCData>());
  iptc->AlwaysAssumeUTF8Encoding = size % 2 == 1;  // half the inputs read as UTF-8 even unmarked
  iptc->LoadFromJPEG(*stream);
  ReadTexts(*iptc);
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  TByteVector written;
  for (int32_t record = 1; record <= 9; ++record)
    for (TIPTCTag* tag : *iptc->Section(record)) {
      const std::string bytes(tag->Data().begin(), tag->Data().end());
      Check(bytes.empty() || input.find(bytes) != input.npos);
      const TByteVector d = IptcDataset(static_cast<uint8_t>(record), tag->Number(), bytes, true);
      written.insert(written.end(), d.begin(), d.end());
    }
  if (written.empty()) return 0;
  TOwned<TMemoryStream> again = StreamOf(written.data(), written.size());
  TOwned<TIPTCData> copy(New<TIPTCData>());
  copy->LoadFromStream(*again);
  for (int32_t record = 1; record <= 9; ++record) {
    TIPTCSection* a = iptc->Section(record);
    TIPTCSection* b = copy->Section(record);
    Check(a->Count() == b->Count() && a->Sorted == b->Sorted);
    for (int32_t i = 0; i < a->Count(); ++i)
      Check(a->Tag(i)->Number() == b->Tag(i)->Number() && a->Tag(i)->Data() == b->Tag(i)->Data());
  }
  return 0;
}

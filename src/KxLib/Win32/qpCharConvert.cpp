/*
 * Converts bytes of an ANSI code page to wide characters through tables built once per page. The
 * TAnsiCodePage constructor asks the system for the character of each single byte and each lead
 * and trail pair, so Convert needs only look-ups. A converter holds the source bytes and a read
 * position that moves on with each Convert call, so a long text can be fetched in pieces. The
 * global page exists only between qpCharConvertInitialize and qpCharConvertFinalize and is null
 * outside them.
 */
#include "qpCharConvert.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

TAnsiCodePage* AnsiCodePage = nullptr;

}  // namespace

// --- TAnsiCodePage ---------------------------------------------------------------------

TAnsiCodePage::TAnsiCodePage(uint32_t codePage) : FCodePage(codePage) {
  int next = 0;  // the first byte not yet in the table
  auto addSingleBytes = [&](int upTo) {
    for (; next < upTo; ++next) {
      uint8_t b = static_cast<uint8_t>(next);
      FChars[next] = qpCharConvertOS::ConvertSequence(codePage, &b, 1);
    }
  };
  // Ranges must ascend, as next only moves forward. With a single range 0x81 to 0x9F, bytes 0 to
  // 0x80 are filled as single, the range gets 31 pair tables, and the call after the loop fills
  // 0xA0 to 0xFF.
  for (const auto& [first, last] : qpCharConvertOS::LeadByteRanges(codePage)) {
    if (first < next || last < first) continue;  // a range out of order gives nothing
    addSingleBytes(first);
    for (; next <= last; ++next) {
      TDBCSInfo* info = New<TDBCSInfo>();
      FLeadBytes[next].Reset(info);
      uint8_t pair[2] = {static_cast<uint8_t>(next), 0};
      for (int trail = 0; trail < 256; ++trail) {
        pair[1] = static_cast<uint8_t>(trail);
        info->Chars[trail] = qpCharConvertOS::ConvertSequence(codePage, pair, 2);
      }
    }
  }
  addSingleBytes(256);
}

void TAnsiCodePage::Dispose() {
  for (TOwned<TDBCSInfo>& info : FLeadBytes) info.Reset();
  TCodePage::Dispose();
}

TOwned<TCharConverter> TAnsiCodePage::CreateConverter() {
  return TOwned<TCharConverter>(New<TAnsiConverter>(this));
}

// --- TCharConverter --------------------------------------------------------------------

void TCharConverter::SetPosition(int32_t position) { FPosition = std::clamp(position, 0, std::max(Size() - 1, 0)); }

void TCharConverter::SetData(std::string_view bytes) {
  KX_ASSERT_MSG(bytes.size() <= INT32_MAX, "TCharConverter: data too large");
  FData.assign(bytes.begin(), bytes.end());
  FPosition = 0;
}

void TCharConverter::SetDataRange(const uint8_t* bytes, int32_t start, int32_t count) {
  // Clips the block to the existing data, which never grows. With Size() 10, start -3 and count 5,
  // the first three bytes are skipped and two land at 0. Working in 64 bits keeps the negation
  // from overflowing.
  int64_t from = 0, to = start, n = count;
  if (to < 0) {
    from = -to;
    n -= from;
    to = 0;
  }
  n = std::min<int64_t>(n, Size() - to);
  if (n > 0) std::memcpy(FData.data() + to, bytes + from, static_cast<size_t>(n));
}

// --- TAnsiConverter --------------------------------------------------------------------

int32_t TAnsiConverter::Convert(WideString& text, int32_t index, int32_t count) {
  KX_ASSERT_MSG(index >= 1 && static_cast<size_t>(index) <= text.size() + 1, "TAnsiConverter: index outside the text");
  // The budget counts source bytes, not characters, and is capped by the room from the 1-based
  // index on. A pair costs 2 but writes one character, so the output can't overrun.
  int64_t budget = std::min<int64_t>(count, static_cast<int64_t>(text.size()) - index + 1);
  WideChar* out = text.data() + (index - 1);
  int32_t written = 0;
  const int32_t size = Size();
  while (budget > 0 && FPosition < size) {
    uint8_t b = FData[static_cast<size_t>(FPosition)];
    const TDBCSInfo* lead = FCodePage->LeadByte(b);
    if (!lead) {
      out[written++] = FCodePage->Char(b);
      FPosition += 1;
      budget -= 1;
    } else {
      // A lead byte whose trail byte is past the budget or the data stays unread, and the position
      // remains on it. With count 1 such a call returns 0.
      if (budget < 2 || FPosition + 1 >= size) break;
      out[written++] = lead->Chars[FData[static_cast<size_t>(FPosition) + 1]];
      FPosition += 2;
      budget -= 2;
    }
  }
  return written;
}

// --- Unit ------------------------------------------------------------------------------

TAnsiCodePage* GlobalAnsiCodePage() { return AnsiCodePage; }

void qpCharConvertInitialize() { AnsiCodePage = New<TAnsiCodePage>(qpCharConvertOS::ChooseAnsiCodePage()); }

void qpCharConvertFinalize() { FreeAndNil(AnsiCodePage); }

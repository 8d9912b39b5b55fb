#include "kxAnsiReader.h"

#include <algorithm>

#include "qpStreams.h"

const TTextReaderClass TAnsiReader::Class = {
    "TAnsiReader", [](TStream* s) { return s != nullptr; }, [](TStream* s) -> TTextReader* { return New<TAnsiReader>(s); }};

TAnsiReader::TAnsiReader(TStream* stream) : TAnsiReader(stream, *GlobalAnsiCodePage()) {}

TAnsiReader::TAnsiReader(TStream* stream, TCodePage& codePage)
    : TTextReader(stream),
      FConverter(codePage.CreateConverter()),
      FBlock(static_cast<size_t>(BlockSize)),
      FStreamPos(stream ? stream->GetPosition() : 0) {
  FConverter->SetData(std::string_view(reinterpret_cast<const char*>(FBlock.data()), FBlock.size()));
}

int32_t TAnsiReader::ReadChars(WideString& text, int32_t index, int32_t count) {
  count = RoomFor(text, index, count);
  int32_t stored = 0;
  while (stored < count) {
    // Each unit takes at least one byte, so a byte budget of the units still
    // wanted (and never more than the block holds) bounds the units written.
    // A pair spends two of the budget for one unit: what it leaves unwritten
    // is converted on the next pass.
    const int32_t left = FBlockBytes - FConverter->Position();
    const int32_t converted = left > 0 ? FConverter->Convert(text, index + stored, std::min(count - stored, left)) : 0;
    stored += converted;
    if (converted > 0) continue;
    // Nothing converted: with two bytes or more left, one unit is wanted and a
    // lead byte comes next; with fewer, the block is used up but for a lead
    // byte whose trail byte the next block brings.
    if (left >= 2) {
      stored += ConvertPair(text, index + stored);
      continue;
    }
    if (!NextBlock()) break;
  }
  FCharIndex += stored;
  return stored;
}

int32_t TAnsiReader::ConvertPair(WideString& text, int32_t index) {
  // A budget of one unit stopped conversion before a lead byte: its two bytes
  // give one unit (the converter wants room for two).
  WideString units(2, u'\0');
  FConverter->Convert(units, 1, 2);
  text[static_cast<size_t>(index - 1)] = units[0];
  return 1;
}

bool TAnsiReader::NextBlock() {
  const int32_t rest = FBlockBytes - FConverter->Position();
  if (rest > 0) std::copy_n(FBlock.begin() + (FBlockBytes - rest), rest, FBlock.begin());
  const int32_t room = BlockSize - rest;
  const int32_t got = FStream ? std::clamp(FStream->Read(TByteSpan(FBlock), rest, room), 0, room) : 0;
  FStreamPos += got;
  // A lead byte that the stream's end leaves without its trail byte is dropped.
  FBlockBytes = got > 0 ? rest + got : 0;
  FConverter->SetDataRange(FBlock.data(), 0, FBlockBytes);
  FConverter->SetPosition(0);
  return got > 0;
}

TOwned<TTextPosition> TAnsiReader::GetPosition() {
  return TOwned<TTextPosition>(New<TAnsiPosition>(FCharIndex, this, FStreamPos - (FBlockBytes - FConverter->Position())));
}

void TAnsiReader::SetPosition(const TTextPosition& position) {
  const auto* p = dynamic_cast<const TAnsiPosition*>(&position);
  if (!p || p->Reader() != this) throw EIncorrectPositionValue();
  if (FCharIndex == p->CharIndex()) return;
  FCharIndex = p->CharIndex();
  FStreamPos = p->StreamPosition();
  FBlockBytes = 0;
  FConverter->SetPosition(0);
  SeekStream(FStreamPos);
}

void TAnsiReader::Dispose() {
  FConverter.Reset();
  TTextReader::Dispose();
}

void kxAnsiReaderInitialize() { RegisterTextReader(TAnsiReader::Class); }

/*
 * Turns lines of text into the items of a settings document. Parse resets the state, then
 * ParseLine looks at the first non-blank character of a line and hands over to the section, key or
 * keyword routine, which work on FText with 1-based positions from FPosition on. New items go into
 * FCurrent: a section header replaces it, an opened block saves the old one on FStack, and "end"
 * takes it back. FArena is set only while Parse runs, so the line routines depend on being called
 * from there.
 */
#include "kxIniParser.h"

#include "kxLists.h"
#include "qpStringUtils.h"

namespace {

// Lambdas rather than functions, so that the scanners inline them.
constexpr auto IsWordEnd = [](WideChar c) { return IsBlankChar(c) || c == u'='; };
constexpr auto IsIndentChar = [](WideChar c) { return c < 0x21; };

// The bit of an error kind in ErrorKinds; kinds above 31 share the last bit.
uint32_t KindBit(uint8_t kind) { return 1u << (kind < 31 ? kind : 31); }

}  // namespace

TIniParser::TIniParser(TStream* stream) : TTextParser(stream), FStack(New<TList>()) {}

void TIniParser::Dispose() {
  FreeAndNil(FStack);
  TTextParser::Dispose();
}

bool TIniParser::Parse(TIniStorage* document) {
  KX_ASSERT(document);
  FDocument = document;
  FCurrent = document;
  FStack->Clear();
  FErrorKinds = 0;
  // The items of this parse come from an arena of their own, which outlives
  // the parse as long as any of them lives.
  FArena = TIniArena::Create();
  // Runs on every way out, so the arena is let go even when a decoding or stream error passes
  // through.
  struct TEndParse {
    TIniArena*& Arena;
    ~TEndParse() {
      Arena->EndParse();
      Arena = nullptr;
    }
  } endParse{FArena};
  try {
    if (Reset()) {
      do {
        if (LineLimit > 0 && LineNumber() >= LineLimit) throw EIniParseError(iekTooManyLines);
        ParseLine();
      } while (ReadLine());
    }
    // Stands inside the try, so that a callback that raises EIniParseError on this last report
    // also makes Parse answer false.
    if (FStack->Count() > 0) Report(iekOpenBlocks);
  } catch (const EIniParseError& e) {
    FErrorKinds |= KindBit(e.Kind);
    try {
      if (OnError) OnError(*this, e.Kind);
    } catch (const EIniParseError&) {
      // already stopping
    }
    return false;
  }
  return true;
}

void TIniParser::ParseLine() {
  FPosition = SkipWhile(1, FLength, IsBlankChar);
  if (FPosition > FLength) return Add(New<TIniEmptyLine_>());
  switch (FText[static_cast<size_t>(FPosition - 1)]) {
    case u';': return Add(NewParsedItem<TIniComment_>(*FArena, FText, FPosition));
    case u'=': return Add(NewParsedItem<TIniTextLine_>(*FArena, FText));
    case u'[': return ParseSection();
    default: break;
  }
  const int32_t wordEnd = SkipUntil(FPosition, FLength, IsWordEnd);
  if (!ParseIdent(wordEnd)) ParseKeyword(wordEnd);
}

void TIniParser::ParseSection() {
  const int32_t nameStart = SkipWhile(FPosition + 1, FLength, IsBlankChar);
  // The search starts one past the first character of the name, so a name has at least one: "[]]"
  // is a section named "]".
  const int32_t close = nameStart <= FLength ? FindChar(nameStart + 1, FLength, u"]") : FLength + 1;
  if (close > FLength) return Add(NewParsedItem<TIniTextLine_>(*FArena, FText));
  const int32_t nameEnd = SkipBackWhile(nameStart, close - 1, IsBlankChar);
  auto* section = NewParsedItem<TIniSection_>(*FArena, FText, nameStart, nameEnd - nameStart + 1);
  // The owner is the document, not FCurrent. FStack stays as it is, so blocks left open before the
  // header still count as open at the end of the text.
  section->SetOwner(FDocument);
  FCurrent = section;
}

bool TIniParser::ParseIdent(int32_t wordEnd) {
  int32_t equals = wordEnd;
  if (equals > FLength || FText[static_cast<size_t>(equals - 1)] != u'=') {
    equals = SkipWhile(wordEnd, FLength, IsBlankChar);
    if (equals > FLength || FText[static_cast<size_t>(equals - 1)] != u'=') return false;
  }
  const int32_t nameEnd = SkipBackWhile(FPosition, equals - 1, IsBlankChar);
  const int32_t valueStart = SkipWhile(equals + 1, FLength, IsBlankChar);
  Add(NewParsedItem<TIniIdent_>(*FArena, FText, FPosition, nameEnd - FPosition + 1, valueStart));
  return true;
}

void TIniParser::ParseKeyword(int32_t wordEnd) {
  const int32_t wordLength = wordEnd - FPosition;
  // Lower-casing makes a new string, so without a callback it is done only for words as long as
  // "end" or "object".
  if (OnKeyword || wordLength == 3 || wordLength == 6) {
    const WideString word =
        LowerCaseW(FText.substr(static_cast<size_t>(FPosition - 1), static_cast<size_t>(wordLength)));
    if (word == u"object") return OpenBlock(wordEnd, nullptr);
    if (word == u"end") return CloseBlock();
    if (OnKeyword && OnKeyword(word)) return OpenBlock(wordEnd, &word);
  }
  Report(iekBadLine);
}

void TIniParser::OpenBlock(int32_t wordEnd, const WideString* keyword) {
  FPosition = SkipWhile(wordEnd, FLength, IsBlankChar);
  // For "object Box : TBox" the rest starts at 8 and the colon is at 12, which gives a name length
  // of 3 and a value start of 14.
  const int32_t colon = FindCharBack(FPosition, FLength, u":");
  int32_t nameLength = 0;
  int32_t valueStart = FPosition;
  if (colon >= FPosition) {
    nameLength = SkipBackWhile(FPosition, colon - 1, IsBlankChar) - FPosition + 1;
    valueStart = SkipWhile(colon + 1, FLength, IsBlankChar);
  }
  const int32_t indent = SkipWhile(1, FLength, IsIndentChar) - 1;
  TIniObject* block;
  if (keyword)
    block = New<TIniExtraObject>(*keyword, FText, FPosition, nameLength, valueStart, indent);
  else
    block = NewParsedItem<TIniObject_>(*FArena, FText, FPosition, nameLength, valueStart, indent);
  Add(block);
  // Add has to come before this, as it puts the block into the collection that is still FCurrent.
  FStack->Add(FCurrent);
  FCurrent = block;
}

void TIniParser::CloseBlock() {
  if (!FCurrent->AsObject() || FStack->Count() == 0) return Report(iekEndOutsideBlock);
  Add(NewParsedItem<TIniTextLine_>(*FArena, FText));
  FCurrent = static_cast<TIniCollection*>(FStack->Extract(FStack->Count() - 1));
}

void TIniParser::Add(TCommonIniItem* item) { item->SetOwner(FCurrent); }

void TIniParser::Report(uint8_t kind) {
  FErrorKinds |= KindBit(kind);
  if (OnError) OnError(*this, kind);
}

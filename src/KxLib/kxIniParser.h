// The settings parser: reads a text, line by line, into a settings document.
//
// The text format, one item per line, classified after its leading blanks by
// the first rule that applies:
//   1. nothing but blanks: a blank line (saved back as an empty line);
//   2. ";" first: a comment;
//   3. "=" first: a text line, kept as it is;
//   4. "[" first: a section header when a non-blank follows (after any blanks)
//      and a "]" comes after that character; the name runs to the last
//      non-blank before that "]", and what follows the "]" stays in the header.
//      Any other "[" line is a text line. A header starts a new section of the
//      document, whatever object blocks are open;
//   5. a first word (up to a blank or "=") that ends at "=", or is followed by
//      "=" after blanks: a key line, name up to the last non-blank before the
//      first "=", value from the first non-blank after it;
//   6. otherwise the first word, lower-cased, as a keyword: "object" opens a
//      block (the rest of the line is split at its last ":" into a name and a
//      value; without ":" all of it is the value), "end" closes the innermost
//      block and becomes its last line, a word the keyword callback accepts
//      opens a block like "object"; anything else is an error of kind 2 and
//      the line is dropped.
// There is no quoting and no escape; a value never continues on the next line.
#pragma once

#include <cstdint>
#include <functional>

#include "kxIniStorage.h"
#include "kxTextReader.h"

class TIniParser;

// Error kinds of a parse.
enum : uint8_t {
  iekEndOutsideBlock = 0,  // "end" while no object block is open (the line is dropped)
  iekOpenBlocks = 1,       // object blocks still open at the end of the text
  iekBadLine = 2,          // a line that is no item of the format (dropped)
  iekTooManyLines = 3,     // more lines than the parse's LineLimit (the parse stops)
};

// Nothing in the library raises it; an error or keyword callback may, to stop
// the parse.
class EIniParseError : public TCommonException {
public:
  explicit EIniParseError(uint8_t kind) : Kind(kind) { BuildMessage(); }
  uint8_t Kind;
};

using TIniParseErrorEvent = std::function<void(TIniParser& parser, uint8_t kind)>;
// Gets the lower-cased first word of a line; true when it opens a block.
using TIniKeywordEvent = std::function<bool(const WideString& word)>;

// The items the parser makes.
class TIniEmptyLine_ : public TIniEmptyLine {};
class TIniTextLine_ : public TIniTextLine {
public:
  using TIniTextLine::TIniTextLine;
};
class TIniComment_ : public TIniComment {
public:
  using TIniComment::TIniComment;
};
class TIniIdent_ : public TIniIdent {
public:
  using TIniIdent::TIniIdent;
};
class TIniSection_ : public TIniSection {
public:
  using TIniSection::TIniSection;
};
class TIniObject_ : public TIniObject {
public:
  using TIniObject::TIniObject;
};
// A block opened by a keyword of the keyword callback.
class TIniExtraObject : public TIniObject {
public:
  TIniExtraObject(const WideString& keyword, const WideString& header, int32_t nameStart, int32_t nameLength,
                  int32_t valueStart, int32_t indent)
      : TIniObject(header, nameStart, nameLength, valueStart, indent), FKeyword(keyword) {}
  const WideString& Keyword() const { return FKeyword; }

private:
  WideString FKeyword;
};

class TIniParser : public TTextParser {
public:
  // Opens the stream through the text reader registry; the stream is not owned.
  explicit TIniParser(TStream* stream);

  // Reads the whole text into the document (which should be empty). Errors of
  // the text never stop the parse: offending lines are dropped, the rest is
  // read and the answer is true (ErrorKinds tells which kinds were met, so a
  // caller can report them). False only when a callback stopped the parse
  // with EIniParseError (its kind is reported), or the text has more lines
  // than LineLimit (iekTooManyLines). Decoding and stream errors pass through.
  bool Parse(TIniStorage* document);
  // The error kinds met by the last Parse, one bit (1 << kind) each; kinds
  // above 31 (raised by a callback) share bit 31.
  uint32_t ErrorKinds() const { return FErrorKinds; }

  TIniParseErrorEvent OnError;
  TIniKeywordEvent OnKeyword;
  // The most lines a text may have, 0 for no bound: every line is an item of
  // the document, so a caller whose texts come from outside bounds them.
  int32_t LineLimit = 0;

protected:
  void Dispose() override;

private:
  void ParseLine();
  void ParseSection();
  // Key line when the first word ends at "=" or is followed by one.
  bool ParseIdent(int32_t wordEnd);
  void ParseKeyword(int32_t wordEnd);
  void OpenBlock(int32_t wordEnd, const WideString* keyword);
  void CloseBlock();
  void Add(TCommonIniItem* item);
  void Report(uint8_t kind);

  TList* FStack;  // the collections that were current when blocks opened
  TIniStorage* FDocument = nullptr;
  TIniCollection* FCurrent = nullptr;
  TIniArena* FArena = nullptr;  // of the parse under way
  uint32_t FErrorKinds = 0;
};

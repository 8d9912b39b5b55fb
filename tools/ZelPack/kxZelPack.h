// Writes a show container (the layout the player's container reader reads):
// the entries one after another, the structure text raw-deflated, and the
// trailer. A host tool of the repository, for test fixtures and demo shows; not
// part of the player.
#pragma once

#include <cstdint>
#include <optional>

#include "qpStreams.h"

class TIniFile;

KX_COMMON_EXCEPTION(EZelPackError, TCommonException);

// The key of enciphered entries: the player's own, so that it reads what is packed.
const AnsiString& PackKey();

enum TZelTrailerKind : uint8_t {
  ztPlain,        // the file ends with the magic
  ztRelocatable,  // the written end follows the magic, so the container may move
};

struct TZelPackOptions {
  TZelTrailerKind Trailer = ztPlain;
  bool AllowModify = false;
  // "zelversion"; left out when empty.
  WideString Version;
  // The text of "strucpos": the decimal structure position when not given,
  // none at all when empty.
  std::optional<WideString> StrucPos;
};

// Appends one container to an output stream, from the output's position on.
// Positions are recorded as output positions, so the output holds the program
// from its start.
class TZelPackWriter : public TCommonObject {
public:
  explicit TZelPackWriter(TStream& output);

  // Writes content, from its position to its end, as the entry name. Mode 1
  // deflates it, mode 2 enciphers it with the key, every other mode stores it
  // as it is; "_pm" records the mode. Raises EZelPackError for a name already
  // written (names are compared without regard to case, as the reader does) and
  // for an entry that the index cannot record (beyond 2,147,483,647 bytes).
  void AddEntry(const WideString& name, TStream& content, uint8_t mode);
  void AddEntry(const WideString& name, const AnsiString& bytes, uint8_t mode);

  // The structure document so far, one section per entry: a test may change it
  // before Finish to make a container the writer would not make.
  TIniFile& Structure() const { return *FStructure; }
  // Where the structure block will begin.
  int64_t StructurePosition() const { return FOutput.GetPosition(); }

  // Writes "$protection$", the structure block and the trailer.
  void Finish(const TZelPackOptions& options);

protected:
  void Dispose() override;

private:
  TStream& FOutput;
  TIniFile* FStructure;
};

// Raw deflate (no header) of source from its position to its end into dest;
// returns the number of bytes written.
int64_t DeflateRaw(TStream& source, TStream& dest);

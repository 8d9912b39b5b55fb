// The show container appended to a program file: its trailer, its structure
// document (one section per entry and "$protection$") and its entries, each
// opened as a stream of its own.
//
// Layout, all integers little-endian, E the end of the magic:
//   entry byte runs ... | structure block S .. E-12 (raw deflate) |
//   structure position (int64) at E-12 | ".dne" at E-4 | [written end (int64)]
// The written end is there in the relocatable variant only; it tells how far
// the container has moved towards the end of the file since it was written.
#pragma once

#include <cstdint>

#include "qpFileStream.h"
#include "qpStreams.h"

class TIniFile;
class TIniSection;

inline constexpr const char16_t* SSlideshowFileNotFound = u"Slideshow File not Found";
inline constexpr const char16_t* SSlideShowFileModified = u"Slide-show File Modified";
inline constexpr const char16_t* SSlideShowFileDamaged = u"Slide-show File Damaged";

// The magic before the end of every container (bytes 2E 64 6E 65).
inline constexpr char ContainerMagic[] = ".dne";
inline constexpr int32_t ContainerMagicSize = 4;

// The section of the container's own settings.
inline constexpr const char16_t* SProtectionSection = u"$protection$";

// Packing modes of an entry; every other value is stored as well.
inline constexpr uint8_t pmStored = 0;
inline constexpr uint8_t pmDeflated = 1;
inline constexpr uint8_t pmEnciphered = 2;

// The key of enciphered entries built into this program (32 upper-case
// hexadecimal digits, a build setting).
const AnsiString& ContainerKey();

struct TContainerTrailer {
  int64_t End = 0;    // E: the end of the magic
  int64_t Shift = 0;  // how far the container moved since it was written
};

// Reads the trailer at the end of file. A file ending in the magic is the plain
// variant, even when it could also be read as relocatable. False when the file
// holds no container (too short, no magic, or a written end that gives no shift).
bool ReadContainerTrailer(TStream& file, TContainerTrailer& trailer);

// The parsed structure document, shared by reference.
class TUnpackStruc : public TCommonRefObject {
public:
  TUnpackStruc();

  TIniFile& Ini() const { return *FIni; }
  // The section of an entry name (after EntrySectionName); null when missing.
  TIniSection* FindEntrySection(const WideString& entryName) const;

protected:
  void Dispose() override;

private:
  TIniFile* FIni;
};

// One opened container. After construction its state is only read, so entries
// may be looked up and opened from any thread; each entry stream reads through
// a file handle of its own (OpenFile).
class TZelUnpack : public TCommonObject {
public:
  // Opens the file and the container in it. When that fails the container is
  // closed and ErrorText tells why (empty when the file holds no container).
  // Failures while reading, inflating or parsing the structure block raise.
  explicit TZelUnpack(const WideString& fileName);

  bool IsOpen() const { return static_cast<bool>(FFile); }
  // Releases the structure document and the file; nothing is found afterwards.
  void Close();

  // The entry's position in the file, packing mode and stored size. False when
  // the container is closed, the entry is missing, or its "_ps" or "_sz" is
  // missing, not a number or negative.
  bool FindEntry(const WideString& name, int64_t& position, uint8_t& mode, int64_t& size) const;
  // A new read-only stream on the container file (the caller owns it); null
  // when the container is closed or the file cannot be opened.
  TStream* OpenFile() const;
  // An entry-shaped stream on the container's own file stream (not owned by
  // it): used for the structure block. Null when the container is closed.
  TStream* OpenBlockStream(uint8_t mode, int64_t size, int64_t position);

  const WideString& FileName() const { return FFileName; }
  const WideString& Version() const { return FVersion; }
  const WideString& ErrorText() const { return FErrorText; }
  const AnsiString& Key() const { return FKey; }
  int64_t End() const { return FEnd; }
  int64_t EntryShift() const { return FEntryShift; }
  // Null once closed.
  TUnpackStruc* Struc() const { return FStruc.Get(); }

protected:
  void Dispose() override;

private:
  bool Open();
  // The structure text of the block at [position, position + size), inflated
  // into memory; a text beyond 64 MB raises EStreamWriteError.
  TStream* InflateStructureBlock(int64_t size, int64_t position);
  // The "$protection$" position check of the structure block at s.
  bool CheckPosition(int64_t s);

  TOwned<TFileStream> FFile;
  int64_t FEnd = 0;
  int64_t FEntryShift = 0;
  TRef<TUnpackStruc> FStruc;
  WideString FFileName;
  WideString FVersion;
  WideString FErrorText;
  AnsiString FKey;
};

// Settings texts of real shows stay below these: the structure text of a show
// of tens of thousands of files, the project settings of hundreds of slides of
// twenty objects each (some 500 lines a slide), skins. Every line of a text
// becomes an item of its own when parsed (some 100 bytes for an empty line,
// 300 for an object block and its end under Wine), so a text beyond them is
// refused before it costs gigabytes (64 MB of line breaks deflate to 64 KB),
// and one within them costs at most some 80 MB.
inline constexpr int64_t MaxSettingsTextSize = 64 << 20;
inline constexpr int32_t MaxSettingsTextLines = 1 << 18;

// The stream of an entry at [position, position + size) of source: the window
// itself for stored entries, a memory copy of the inflated entry for mode 1,
// the window seen through the cipher with key for mode 2. Null for a null
// source. When ownsSource the result owns the source, and a failure frees it.
// A window beyond the end of source raises EStreamError "Insufficient Source
// Size". A settings text inflates only within MaxSettingsTextSize and twice
// MaxSettingsTextLines line breaks (bytes CR and LF, so that a CR LF pair
// counts twice); beyond either it raises EStreamWriteError.
TStream* OpenEntryStream(TStream* source, uint8_t mode, bool ownsSource, const AnsiString& key, int64_t size,
                         int64_t position, bool settingsText = false);

// Whether an entry's name is that of a settings text: ".zel" (the project
// settings) or ".ini" (skins), in any case.
bool IsSettingsTextName(const WideString& entryName);

// The section name of an entry: every "[" becomes "<" and every "]" becomes ">".
WideString EntrySectionName(const WideString& entryName);

// Whether the file holds a container that opens; its version text when it does.
// Never raises.
bool ProbeShowFile(const WideString& fileName, WideString& version);

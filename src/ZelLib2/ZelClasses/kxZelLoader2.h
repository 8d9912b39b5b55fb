// Opening a show: from a show executable (the container appended to a program
// file) or from a show file on disk (the project settings saved under any
// name, with pictures and sounds as loose files). Either way the result is a
// show locator: a file accessor over a source that opens every file the show
// names, the parsed project settings and, on request, the show source.
//
// Project settings layout (sections, names without regard to case):
//   "main"           show-wide keys, most beginning "opt_"; the nested block "Music"
//   "FileMap"        comment lines ;"name"="file to open instead"
//   "RotationState"  comment lines ;"file name"=EXIF orientation code (1, 3, 6, 8)
//   "slide1" .. "slide" + "opt_slidescount"   the slides and their objects
//   "dialog_help", "dialog_startup", "dialog_" + i + "_"   dialog slides
//
// Threads: the sources' OpenStream runs on the GUI thread and the loader
// threads, under the source's lock (OpenSourceStream takes it); the name map
// and the rotation table are filled while the locator is made and only read
// afterwards (their lookups write the hash lists' caches, hence the lock), and
// every entry stream reads through a file handle of its own. The current show
// and the replacement pair belong to the GUI thread.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "kxZelFileAccessor2.h"

class TIniFile;
class TIniSection;
class TZelSource;
class TZelUnpack;

inline constexpr const char16_t* SProjectEntry = u"Project.zel";
inline constexpr const char16_t* SExecutableOpenError = u"Executable SlideShow Open Error";

// Disk files, some opened under other names (the show's "FileMap") and some
// pictures turned on loading (its "RotationState").
class TMappedFileSource : public TFileSource {
public:
  // The first target of a mapped name, opened through this source again (a
  // chain of mappings is followed; one that loops gives null after
  // MaxMappingDepth steps); else the disk file, opened for reading with read
  // sharing; null when it cannot be opened.
  TStream* OpenStream(const WideString& fileName) override;

  // Names are matched upper-cased; a name mapped twice keeps its first target.
  void AddMapping(const WideString& name, const WideString& target);
  // The first target of the name; false when it is not mapped.
  bool FindMapping(const WideString& name, WideString& target) const;
  // Every line of the section that ParseFileMapLine accepts.
  void LoadFileMap(const TIniSection& section);
  // Every comment line of the section that ParseRotationLine accepts. The
  // first entry installs GetImageTransform as the decoder-hook factory.
  void LoadRotationState(const TIniSection& section);
  // The EXIF orientation code of a file name; 0 when it has none.
  uint8_t RotationOf(const WideString& fileName) const;

  // The turn of a picture by its name: code 3 the half turn, 6 and 8 the
  // quarter turns those orientations call for (width and height exchanged);
  // code 1 and names without a code none.
  TDecoderHook GetImageTransform(const WideString& fileName, int32_t& width, int32_t& height) const;

protected:
  // The name's own stream when it is not mapped.
  virtual TStream* OpenUnmapped(const WideString& fileName);

private:
  std::unordered_map<WideString, WideString> FNameMap;  // upper-cased name -> first target
  std::unordered_map<WideString, uint8_t> FRotations;   // upper-cased name -> orientation code
};

// The entries of a show container.
class TPackedFileSource : public TMappedFileSource {
public:
  // Takes the container over.
  explicit TPackedFileSource(TZelUnpack* container);

  TZelUnpack& Container() const { return *FContainer; }

protected:
  void Dispose() override;
  // The entry of the name through a file handle of its own, in a window that
  // calls the load callback after every 256 bytes read; null when the
  // container has no such entry or it cannot be read.
  TStream* OpenUnmapped(const WideString& fileName) override;

private:
  TOwned<TZelUnpack> FContainer;
};

// A mapped line of "FileMap": one leading ";" skipped; the first "=" outside
// double quotes splits it (it may not be the last character); both sides
// trimmed of blanks and one pair of enclosing double quotes, and not empty.
bool ParseFileMapLine(std::u16string_view line, WideString& name, WideString& target);
// A comment line of "RotationState": ;"name"=code, the code 1, 3, 6 or 8; the
// name (upper-cased) not empty.
bool ParseRotationLine(std::u16string_view line, WideString& name, uint8_t& code);

class TZelShowLocator : public TCommonObject {
public:
  // Loads the project settings of the entry name through the accessor and
  // feeds a mapped source its "FileMap" and "RotationState". A null accessor
  // is an assertion failure.
  TZelShowLocator(TFileAccessor* accessor, const WideString& entryName, bool ownsAccessor);

  // Made on first request over the accessor and the settings, owning neither.
  // A show that cannot be timed raises EZelSourceError.
  TZelSource* GetSource();

  TFileAccessor* Accessor() const { return FAccessor; }
  // Null when they could not be loaded.
  TIniFile* Settings() const { return FSettings.Get(); }
  const WideString& EntryName() const { return FEntryName; }
  const WideString& Version() const { return FVersion; }

protected:
  void Dispose() override;

private:
  TFileAccessor* FAccessor;
  bool FOwnsAccessor;
  TOwned<TIniFile> FSettings;
  WideString FEntryName;
  WideString FVersion;
  TOwned<TZelSource> FSource;
};

// The parsed settings of the named file (through the accessor's filter);
// null when it cannot be opened or does not parse.
TIniFile* LoadProjectSettings(TFileAccessor* accessor, const WideString& name);

// A show executable's locator; null with the container's error text (possibly
// empty), or "Executable SlideShow Open Error" when it holds no project
// settings or a show that cannot be timed. An executable replaced by a show
// file (the replacement pair) opens that file.
TZelShowLocator* OpenShowExecutable(const WideString& fileName, WideString& errorText);
// A show file's locator, its base folder that of "opt_exefn"; null when the
// file cannot be opened or parsed or its show cannot be timed.
TZelShowLocator* OpenShowFile(const WideString& fileName);
// An accessor over a new mapped source of disk files.
TFileAccessor* CreateMappedFileAccessor();

// The file to open as the container of an executable path: the path itself,
// or for a bundle folder (extension exactly ".app") its
// "Contents\Resources\slideshow.dat" when that exists.
WideString ChooseContainerFile(const WideString& executablePath);

// With the word "-startup" on the command line: remembers the project's entry
// name and makes the startup filter the accessor's post-open filter.
void InstallStartupFilter(TFileAccessor* accessor, const WideString& projectEntry);
// The filter of the startup window's child process (installed by its unit)
// and the project entry it acts on.
extern TStreamFilter StartupFilter;
extern WideString StartupProjectEntry;

// The executable a show file stands for and that show file (set by the main
// form when it opens a show file whose "opt_exefn" is set).
void SetReplacementPair(const WideString& executable, const WideString& showFile);
const WideString& ReplacedExecutable();
const WideString& ReplacementShowFile();

// The show the main form plays; replacing it frees the previous one (a fault
// while freeing it is swallowed).
TZelShowLocator* CurrentShow();
void SetCurrentShow(TZelShowLocator* locator);

void kxZelLoader2Finalize();

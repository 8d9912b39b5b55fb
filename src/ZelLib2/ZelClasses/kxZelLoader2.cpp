/*
 * Opens a show and holds the one being played. A name goes through an accessor to a file source,
 * which looks it up in the name map and then opens either a loose disk file or a container entry.
 * The locator reads the project settings that way and feeds two of their sections back into the
 * same source, so later opens by name are redirected and pictures turned. Both openers install the
 * startup filter before making the locator, because its constructor already reads through the
 * accessor, and then build the show source as a test that the show is usable. The replacement
 * pair, the startup entry and the current show are process-wide.
 */
#include "kxZelLoader2.h"

#include "kxIniFile.h"
#include "kxStreamUtils.h"
#include "kxZelSource2.h"
#include "kxZelUnpack.h"
#include "qpCommandLine.h"
#include "qpFileUtils.h"
#include "qpLoadCallBack.h"
#include "qpStringUtils.h"

TStreamFilter StartupFilter;
WideString StartupProjectEntry;

namespace {

// An empty ReplacementFile means that no pair is set, whatever ReplacedExe holds.
WideString ReplacedExe;
WideString ReplacementFile;
// Owned here: SetCurrentShow frees the locator it replaces.
TZelShowLocator* Current = nullptr;

// The piece a packed entry asks its window for; a window with a callback
// reads at most 256 bytes at a time whatever is asked.
constexpr int32_t EntryProgressChunk = 32768;

std::u16string_view Unquoted(std::u16string_view text) {
  // The size test keeps a lone quote from counting as both the opening and the closing one. A text
  // of just two quotes becomes empty, which ParseFileMapLine then rejects.
  if (text.size() >= 2 && text.front() == u'"' && text.back() == u'"') return text.substr(1, text.size() - 2);
  return text;
}

// The first "=" that no double quote before it has opened; npos when none.
size_t UnquotedEquals(std::u16string_view text) {
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    // The quote state flips before the equals sign is tested. For "a=b"=c the sign at index 2 is
    // inside quotes and is passed over, and the result is 5.
    if (text[i] == u'"') quoted = !quoted;
    if (text[i] == u'=' && !quoted) return i;
  }
  return std::u16string_view::npos;
}

// The text lines of a section, comment lines and key lines alike.
template <class TVisit>
void ForEachLine(const TIniSection& section, TVisit visit) {
  // The next item is read from the current one after the visit, so a visitor must not free the
  // line it is given.
  for (const TCommonIniItem* item = section.GetFirst(); item; item = item->Next())
    if (const auto* line = dynamic_cast<const TIniTextLine*>(item)) visit(*line);
}

bool SameExecutable(const WideString& fileName) {
  // The whole path text is compared without regard to case; two spellings of one file, such as a
  // relative and a full path, do not match.
  return !ReplacementFile.empty() && LowerCaseW(fileName) == LowerCaseW(ReplacedExe);
}

// The source of a container's entries and an accessor over it, its base
// folder that of the file; null with the container's error text.
TFileAccessor* OpenPackedShowAccessor(const WideString& fileName, WideString& errorText) {
  TOwned<TZelUnpack> container;
  try {
    container.Reset(New<TZelUnpack>(fileName));
  } catch (const Exception&) {
    // A structure block that does not inflate, or inflates beyond reason.
    errorText = SSlideShowFileDamaged;
    return nullptr;
  }
  if (!container->IsOpen()) {
    errorText = container->ErrorText();
    return nullptr;
  }
  TRef<TPackedFileSource> source = MakeRef<TPackedFileSource>(container.Release());
  TFileAccessor* accessor = New<TFileAccessor>(source.Get());
  accessor->SetBaseFolder(ExtractFilePathW(fileName, true));
  return accessor;
}

// Whether the show's slides can be timed (which makes its show source).
bool CanBeTimed(TZelShowLocator& locator) {
  // GetSource keeps what it makes, so a successful test leaves the show source ready for later
  // callers. Exceptions of other types pass through to the caller.
  try {
    locator.GetSource();
    return true;
  } catch (const EZelSourceError&) {
    return false;
  }
}

}  // namespace

// --- Lines of the settings ----------------------------------------------------------------

bool ParseFileMapLine(std::u16string_view line, WideString& name, WideString& target) {
  if (!line.empty() && line.front() == u';') line.remove_prefix(1);
  const size_t equals = UnquotedEquals(line);
  // An equals sign at the very end is refused here; a right side of blanks only gets past this
  // test and is refused once trimmed. The outputs are written only when the whole line is
  // accepted.
  if (equals == std::u16string_view::npos || equals + 1 == line.size()) return false;
  // The trimmed texts need names of their own, because the views made from them below must stay
  // valid until the assignments.
  const WideString leftText = TrimW(line.substr(0, equals)), rightText = TrimW(line.substr(equals + 1));
  const std::u16string_view left = Unquoted(leftText), right = Unquoted(rightText);
  if (left.empty() || right.empty()) return false;
  name.assign(left);
  target.assign(right);
  return true;
}

bool ParseRotationLine(std::u16string_view line, WideString& name, uint8_t& code) {
  if (line.size() < 2 || line[0] != u';' || line[1] != u'"') return false;
  const std::u16string_view rest = line.substr(2);
  // The name ends at the first quote directly followed by an equals sign, so it may itself contain
  // an equals sign. For ;"a.jpg"=6 the rest is a.jpg"=6, close is 5, the code text starts at 7,
  // and the result is A.JPG with code 6.
  const size_t close = rest.find(u"\"=");
  if (close == std::u16string_view::npos || close == 0) return false;
  int32_t value = 0;
  // TryStrToIntW gives 0 on success.
  if (TryStrToIntW(TrimW(rest.substr(close + 2)), value) != 0) return false;
  if (value != 1 && value != 3 && value != 6 && value != 8) return false;
  name = UpperCaseW(rest.substr(0, close));
  code = static_cast<uint8_t>(value);
  return true;
}

// --- TMappedFileSource -------------------------------------------------------------------------

TStream* TMappedFileSource::OpenStream(const WideString& fileName) {
  WideString target;
  if (FindMapping(fileName, target)) return OpenMappedName(target);
  return OpenUnmapped(fileName);
}

TStream* TMappedFileSource::OpenUnmapped(const WideString& fileName) {
  try {
    // A failed open arrives as an exception and leaves as null, which callers such as
    // LoadProjectSettings take as a missing file.
    return New<TFileStreamEx>(fileName, faGenericRead, fsShareRead, fcOpenExisting);
  } catch (const Exception&) {
    return nullptr;
  }
}

void TMappedFileSource::AddMapping(const WideString& name, const WideString& target) {
  FNameMap.emplace(UpperCaseW(name), target);  // the first target stays
}

bool TMappedFileSource::FindMapping(const WideString& name, WideString& target) const {
  if (FNameMap.empty()) return false;
  // The key must be upper-cased exactly as AddMapping does it, or stored names would not be found.
  // The target is left untouched on a miss.
  const auto found = FNameMap.find(UpperCaseW(name));
  if (found == FNameMap.end()) return false;
  target = found->second;
  return true;
}

void TMappedFileSource::LoadFileMap(const TIniSection& section) {
  ForEachLine(section, [this](const TIniTextLine& line) {
    WideString name, target;
    if (ParseFileMapLine(line.Line(), name, target)) AddMapping(name, target);
  });
}

void TMappedFileSource::LoadRotationState(const TIniSection& section) {
  ForEachLine(section, [this](const TIniTextLine& line) {
    WideString name;
    uint8_t code = 0;
    // ForEachLine also delivers key lines, so the type is checked here; LoadFileMap accepts both
    // kinds.
    if (!dynamic_cast<const TIniComment*>(&line) || !ParseRotationLine(line.Line(), name, code)) return;
    // This must come before the insertion below: the empty table is what marks the first accepted
    // entry, so the factory is set once however many lines follow. A show without rotation entries
    // leaves the factory alone.
    if (FRotations.empty())
      SetDecoderHookFactory([this](TImageParams& params) {
        return GetImageTransform(params.FileName, params.Width, params.Height);
      });
    // A name listed twice keeps its first code. Code 1 is stored too, though it leads to no turn.
    FRotations.emplace(name, code);
  });
}

uint8_t TMappedFileSource::RotationOf(const WideString& fileName) const {
  if (FRotations.empty()) return 0;
  const auto found = FRotations.find(UpperCaseW(fileName));
  return found == FRotations.end() ? 0 : found->second;
}

TDecoderHook TMappedFileSource::GetImageTransform(const WideString& fileName, int32_t& width, int32_t& height) const {
  switch (RotationOf(fileName)) {
    case 3:
      return RotateImage180Hook;
    case 6:
      // The exchange writes through to the image parameters the factory received: a picture of 800
      // x 600 with code 6 is announced as 600 x 800. The half turn keeps the size.
      std::swap(width, height);
      return RotateImageRightHook;
    case 8:
      std::swap(width, height);
      return RotateImageLeftHook;
    default:
      return nullptr;
  }
}

// --- TPackedFileSource -------------------------------------------------------------------------

TPackedFileSource::TPackedFileSource(TZelUnpack* container) : FContainer(container) {}

void TPackedFileSource::Dispose() {
  FContainer.Reset();
  TMappedFileSource::Dispose();
}

TStream* TPackedFileSource::OpenUnmapped(const WideString& fileName) {
  int64_t position = 0, size = 0;
  uint8_t mode = 0;
  // The disk is not tried for a name the container lacks. Mappings were already applied by the
  // inherited OpenStream.
  if (!FContainer->FindEntry(fileName, position, mode, size)) return nullptr;
  try {
    TOwned<TStream> entry(OpenEntryStream(FContainer->OpenFile(), mode, true, FContainer->Key(), size, position,
                                          IsSettingsTextName(fileName)));
    if (!entry) return nullptr;
    // The window that reports: a cipher's own window, a window around an
    // inflated copy, or the entry's window itself.
    TPartialStream* window = nullptr;
    // The cipher is tested first because its window lies inside it. If its inner stream is no
    // window, the entry is still returned, but without progress reports.
    if (auto* cipher = dynamic_cast<TCryptStream*>(entry.Get())) {
      window = dynamic_cast<TPartialStream*>(cipher->Inner());
    } else if (!(window = dynamic_cast<TPartialStream*>(entry.Get()))) {
      window = New<TPartialStream>(entry.Get(), 0, entry->GetSize(), true);
      // The new window now owns the inflated stream, so it is released before the reset; otherwise
      // the reset would free the stream the window reads. Making the window first keeps the stream
      // owned by entry should that step throw.
      entry.Release();
      entry.Reset(window);
    }
    if (window) {
      // The entry keeps its source alive for the reports.
      TRef<TPackedFileSource> self = TRef<TPackedFileSource>::Share(this);
      window->SetCallback(EntryProgressChunk, [self](TStream&) { CallLoadCallBack(self.Get()); });
    }
    return entry.Release();
  } catch (const Exception&) {
    return nullptr;  // an entry beyond the file, or one that does not inflate, is missing
  }
}

// --- TZelShowLocator ------------------------------------------------------------------------

TZelShowLocator::TZelShowLocator(TFileAccessor* accessor, const WideString& entryName, bool ownsAccessor)
    : FAccessor(accessor), FOwnsAccessor(ownsAccessor), FEntryName(entryName) {
  KX_ASSERT_MSG(accessor, "TZelShowLocator.Create - Accessor not Assigned");
  // The settings are opened before their own map is loaded, so a show's "FileMap" cannot redirect
  // the file it came from.
  FSettings.Reset(LoadProjectSettings(accessor, entryName));
  // The locator still exists without settings, with an empty version; the openers check Settings()
  // and discard it.
  if (!FSettings) return;
  FVersion = FSettings->ReadString(u"Main", u"ZelVersion", u"");
  if (auto* mapped = dynamic_cast<TMappedFileSource*>(accessor->Source())) {
    if (const TIniSection* map = FSettings->FindSection(u"FileMap")) mapped->LoadFileMap(*map);
    if (const TIniSection* rotations = FSettings->FindSection(u"RotationState")) mapped->LoadRotationState(*rotations);
  }
}

void TZelShowLocator::Dispose() {
  // The show source uses the settings and the accessor without owning them, so it goes first and
  // the accessor last.
  FSource.Reset();
  FSettings.Reset();
  if (FOwnsAccessor) Free(FAccessor);
  FAccessor = nullptr;
  TCommonObject::Dispose();
}

TZelSource* TZelShowLocator::GetSource() {
  KX_ASSERT_MSG(FSettings, "TZelShowLocator.GetSource - Settings not Loaded");
  // If the construction throws, nothing is stored and the next call tries again.
  if (!FSource) FSource.Reset(New<TZelSource>(FAccessor, false, FSettings.Get()));
  return FSource.Get();
}

// --- Opening --------------------------------------------------------------------------------

TIniFile* LoadProjectSettings(TFileAccessor* accessor, const WideString& name) {
  TOwned<TStream> stream(accessor->OpenStream(name));
  if (!stream) return nullptr;
  TOwned<TIniFile> settings(New<TIniFile>());
  settings->LineLimit = MaxSettingsTextLines;  // more than a real show holds (kxZelUnpack.h)
  try {
    if (!settings->LoadFromStream(stream.Get())) return nullptr;
  } catch (const Exception&) {
    return nullptr;
  }
  // The key of an open belongs to the open and lives in memory only: one
  // brought in by the file would make every open of the show share its
  // transitions.
  if (TIniSection* main = settings->FindSection(u"main"))
    while (TIniIdent* key = main->FindIdent(SOpenKey)) Free(key);
  return settings.Release();
}

TFileAccessor* CreateMappedFileAccessor() {
  TRef<TFileSource> source = MakeRef<TMappedFileSource>();
  return New<TFileAccessor>(source.Get());
}

TZelShowLocator* OpenShowExecutable(const WideString& fileName, WideString& errorText) {
  errorText.clear();
  // On this path errorText stays empty even when the show file fails to open.
  if (SameExecutable(fileName)) return OpenShowFile(ReplacementFile);
  TFileAccessor* accessor = OpenPackedShowAccessor(fileName, errorText);
  if (!accessor) return nullptr;
  InstallStartupFilter(accessor, SProjectEntry);
  // From here the locator owns the accessor, so the failing return below frees both.
  TOwned<TZelShowLocator> locator(New<TZelShowLocator>(accessor, SProjectEntry, true));
  // The order matters: CanBeTimed calls GetSource, which asserts that the settings are loaded.
  if (!locator->Settings() || !CanBeTimed(*locator)) {
    errorText = SExecutableOpenError;
    return nullptr;
  }
  return locator.Release();
}

TZelShowLocator* OpenShowFile(const WideString& fileName) {
  TFileAccessor* accessor = CreateMappedFileAccessor();
  InstallStartupFilter(accessor, fileName);
  TOwned<TZelShowLocator> locator(New<TZelShowLocator>(accessor, fileName, true));
  if (!locator->Settings() || !CanBeTimed(*locator)) return nullptr;
  const WideString exeName = locator->GetSource()->Main()->ReadString(u"opt_exefn", u"");
  // The base folder can only be set now, since it comes from the show just read; a packed show
  // gets its folder before its settings are loaded.
  accessor->SetBaseFolder(ExtractFilePathW(exeName, true));
  return locator.Release();
}

WideString ChooseContainerFile(const WideString& executablePath) {
  // A replaced executable is returned unchanged, so that OpenShowExecutable still recognises it
  // and opens the show file.
  if (SameExecutable(executablePath)) return executablePath;
  const WideString extension = ExtractFileExtW(executablePath);
  // Only a folder named exactly so is a bundle (the lookup of a bundle beside
  // an executable is off in this build).
  if (extension != u".app") return executablePath;
  const WideString inBundle = executablePath + u"\\Contents\\Resources\\slideshow.dat";
  return FileExistsW(inBundle) ? inBundle : executablePath;
}

void InstallStartupFilter(TFileAccessor* accessor, const WideString& projectEntry) {
  if (!CommandWords || CommandWords->IndexOf(u"-startup") < 0) return;
  // The entry name is remembered even when no filter has been installed.
  StartupProjectEntry = projectEntry;
  if (StartupFilter) accessor->SetFilter(StartupFilter);
}

// --- Process-wide state ------------------------------------------------------------------------

void SetReplacementPair(const WideString& executable, const WideString& showFile) {
  ReplacedExe = executable;
  ReplacementFile = showFile;
}

const WideString& ReplacedExecutable() { return ReplacedExe; }
const WideString& ReplacementShowFile() { return ReplacementFile; }

TZelShowLocator* CurrentShow() { return Current; }

void SetCurrentShow(TZelShowLocator* locator) {
  TZelShowLocator* previous = Current;
  // The new show is in place before the old one is freed, so code running during that release sees
  // the new one through CurrentShow. Setting the same locator again must not free it, hence the
  // comparison.
  Current = locator;
  if (previous == locator) return;
  try {
    Free(previous);
  } catch (...) {
    // The previous show is gone either way; the new one plays.
  }
}

void kxZelLoader2Finalize() {
  // Passing null frees the show still held.
  SetCurrentShow(nullptr);
  SetReplacementPair(u"", u"");
  StartupProjectEntry.clear();
  StartupFilter = nullptr;
}

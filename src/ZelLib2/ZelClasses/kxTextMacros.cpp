/*
 * Expands macros in a slide's text by running over it once per known macro: direct ones, then IPTC
 * ones, then those cut out of another macro's value. The parser asks its IMacroValues for a value
 * only when the macro occurs, so a text without EXIF or IPTC macros opens no image file. The
 * resolver answers from facts taken at BeginExpand, which must therefore come before the first
 * MacroValue, and reads the file's metadata lazily.
 */
#include "kxTextMacros.h"

#include <string_view>

#include "kxStreamUtils.h"
#include "kxZelFileAccessor2.h"
#include "qpFileUtils.h"
#include "qpStringUtils.h"

namespace {

constexpr std::u16string_view PathNameExtMacro = u"<%MainImg.PathNameExt%>";
constexpr std::u16string_view ExifDateMacro = u"<%MainImg.Exif.Date%>";
constexpr std::u16string_view ExifTimeMacro = u"<%MainImg.Exif.Time%>";

// The table serves twice: Expand goes through it to find macros, and IptcValue looks up the
// dataset number in it.
struct TIptcMacro {
  std::u16string_view Macro;
  uint8_t Dataset;  // of record 2
};

// In the order in which they are expanded.
constexpr TIptcMacro IptcMacros[] = {
    {u"<%MainImg.IPTC.DocumentTitle%>", 5},        {u"<%MainImg.IPTC.SpecialInstructions%>", 40},
    {u"<%MainImg.IPTC.AuthorByline%>", 80},        {u"<%MainImg.IPTC.AuthorTitle%>", 85},
    {u"<%MainImg.IPTC.City%>", 90},                {u"<%MainImg.IPTC.Sublocation%>", 92},
    {u"<%MainImg.IPTC.ProvinceState%>", 95},       {u"<%MainImg.IPTC.Country%>", 101},
    {u"<%MainImg.IPTC.OTR%>", 103},                {u"<%MainImg.IPTC.Headline%>", 105},
    {u"<%MainImg.IPTC.Credits%>", 110},            {u"<%MainImg.IPTC.Source%>", 115},
    {u"<%MainImg.IPTC.Copyright%>", 116},          {u"<%MainImg.IPTC.CaptionDescription%>", 120},
    {u"<%MainImg.IPTC.CaptionWriter%>", 122},
};

constexpr std::u16string_view DirectMacros[] = {
    u"<%SlideIndex%>",        u"<%SlidesCount%>",           u"<%MainImg.Width%>", u"<%MainImg.Height%>",
    u"<%MainImg.Exif.Comment%>", u"<%MainImg.Exif.Description%>", PathNameExtMacro,
};

// Folding A to Z is enough because the macro names are ASCII; any other letter has to match
// exactly.
char16_t FoldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + (u'a' - u'A')) : c; }

// The first occurrence of an ASCII macro at or after from, letters compared
// without regard to case.
size_t FindMacro(const WideString& text, std::u16string_view macro, size_t from) {
  // An empty macro would match everywhere without moving forward, and ReplaceMacro would loop for
  // ever.
  if (macro.empty() || text.size() < macro.size()) return WideString::npos;
  for (size_t at = from; at + macro.size() <= text.size(); at++) {
    size_t k = 0;
    while (k < macro.size() && FoldAscii(text[at + k]) == FoldAscii(macro[k])) k++;
    if (k == macro.size()) return at;
  }
  return WideString::npos;
}

bool ContainsMacro(const WideString& text, std::u16string_view macro) {
  return FindMacro(text, macro, 0) != WideString::npos;
}

// Every occurrence of the macro becomes the value; the values put in are not
// searched again.
void ReplaceMacro(WideString& text, std::u16string_view macro, const WideString& value) {
  size_t at = FindMacro(text, macro, 0);
  if (at == WideString::npos) return;
  WideString out;
  size_t done = 0;
  for (; at != WideString::npos; at = FindMacro(text, macro, done)) {
    out.append(text, done, at - done);
    // A value that would take the output past the limit is left out, but its macro still
    // disappears. The output only grows and the value stays the same, so later occurrences are
    // left out too.
    if (out.size() + value.size() <= MaxExpandedLength) out += value;
    done = at + macro.size();
  }
  out.append(text, done, WideString::npos);
  text = std::move(out);
}

// The name of the folder that holds the file: the text between the last two
// backslashes; empty with fewer than two.
WideString FolderNameOf(const WideString& path) {
  // For "C:\a\b.jpg" the backslashes are at 4 and 2, which gives "a". With the only backslash at
  // 0, last - 1 would wrap to npos and the second search would find the same one again.
  const size_t last = path.rfind(u'\\');
  if (last == WideString::npos || last == 0) return WideString();
  const size_t before = path.rfind(u'\\', last - 1);
  if (before == WideString::npos) return WideString();
  return path.substr(before + 1, last - before - 1);
}

struct TDerivedMacro {
  std::u16string_view Macro;
  std::u16string_view Source;  // the macro whose value it is derived from
  WideString (*Derive)(const WideString& value);
};

// Source is what the value routine is asked for, and Derive cuts the wanted part out of the
// answer. The two EXIF macros are their own source, since the routine answers both with the whole
// date-time: "d t" gives "d" and "t". Without a blank the date is the whole value and the time is
// empty.
const TDerivedMacro DerivedMacros[] = {
    {u"<%MainImg.FileName%>", PathNameExtMacro,
     [](const WideString& p) { return ChangeFileExtW(ExtractFileNameW(p), WideString()); }},
    {u"<%MainImg.PathName%>", PathNameExtMacro, [](const WideString& p) { return ChangeFileExtW(p, WideString()); }},
    {u"<%MainImg.FileNameExt%>", PathNameExtMacro, [](const WideString& p) { return ExtractFileNameW(p); }},
    {u"<%MainImg.FolderPath%>", PathNameExtMacro, [](const WideString& p) { return ExtractFilePathW(p, true); }},
    {u"<%MainImg.FolderName%>", PathNameExtMacro, FolderNameOf},
    {ExifDateMacro, ExifDateMacro, [](const WideString& d) { return d.substr(0, d.find(u' ')); }},
    {ExifTimeMacro, ExifTimeMacro,
     [](const WideString& d) {
       const size_t blank = d.find(u' ');
       return blank == WideString::npos ? WideString() : d.substr(blank + 1);
     }},
};

// Equal length and a match at 0 together make this a comparison of the whole name, ASCII case
// ignored.
bool SameMacro(const WideString& macro, std::u16string_view name) {
  return macro.size() == name.size() && FindMacro(macro, name, 0) == 0;
}

WideString Trimmed(const AnsiString& text) { return TrimW(qpStringUtilsOS::AnsiToWide(text)); }

}  // namespace

// --- TMTParser -------------------------------------------------------------------

WideString TMTParser::Expand(const WideString& text) {
  KX_ASSERT_MSG(FValues, "TMTParser.Expand without a value routine");
  FValues->BeginExpand();
  WideString result = text;
  // Each pass works on the result so far, so a value put in earlier may hold a macro that a later
  // pass expands. The order of the tables therefore matters.
  auto replace = [&](std::u16string_view macro) {
    if (ContainsMacro(result, macro)) ReplaceMacro(result, macro, FValues->MacroValue(WideString(macro)));
  };
  for (std::u16string_view macro : DirectMacros) replace(macro);
  for (const TIptcMacro& iptc : IptcMacros) replace(iptc.Macro);
  for (const TDerivedMacro& derived : DerivedMacros) {
    if (!ContainsMacro(result, derived.Macro)) continue;
    ReplaceMacro(result, derived.Macro, derived.Derive(FValues->MacroValue(WideString(derived.Source))));
  }
  return result.empty() ? WideString(u" ") : result;
}

// --- TMacroResolver --------------------------------------------------------------

void TMacroResolver::BeginExpand() {
  // Without a provider the default facts apply, which have no main image.
  FFacts = FFactsProvider ? FFactsProvider() : TMacroFacts();
  FMetadataRead = false;
}

WideString TMacroResolver::MacroValue(const WideString& macro) {
  // The sum is made in 64 bits, so the largest index does not overflow.
  if (SameMacro(macro, u"<%SlideIndex%>")) return IntToStrW(static_cast<int64_t>(FFacts.SlideIndex) + 1);
  if (SameMacro(macro, u"<%SlidesCount%>")) return IntToStrW(FFacts.SlideCount);
  // The slide numbers are answered above this test, so they work on a slide without a main image.
  // The name and size below need one, and the metadata needs it to be an image object as well.
  if (!FFacts.HasMainImage) return WideString();
  if (SameMacro(macro, PathNameExtMacro)) return FFacts.ImageName;
  if (SameMacro(macro, u"<%MainImg.Width%>")) return IntToStrW(FFacts.ImageWidth);
  if (SameMacro(macro, u"<%MainImg.Height%>")) return IntToStrW(FFacts.ImageHeight);
  if (!FFacts.MainImageIsImage) return WideString();
  LoadMetadata();
  WideString exif = ExifValue(macro);
  // ExifValue is empty for names it does not know, which is how IPTC macros get to IptcValue.
  return exif.empty() ? IptcValue(macro) : exif;
}

WideString TMacroResolver::ExifValue(const WideString& macro) {
  if (SameMacro(macro, ExifDateMacro) || SameMacro(macro, ExifTimeMacro)) return qpStringUtilsOS::AnsiToWide(FExif.DateTime);
  if (SameMacro(macro, u"<%MainImg.Exif.Comment%>")) return Trimmed(FExif.UserComment);
  if (SameMacro(macro, u"<%MainImg.Exif.Description%>")) return Trimmed(FExif.ImageDescription);
  return WideString();
}

WideString TMacroResolver::IptcValue(const WideString& macro) {
  for (const TIptcMacro& iptc : IptcMacros)
    if (SameMacro(macro, iptc.Macro)) return TrimW(FIptc->GetAppString(iptc.Dataset));
  return WideString();
}

void TMacroResolver::LoadMetadata() {
  if (FMetadataRead) return;
  // Set before the reading, so a file that fails is not opened again in the same expansion.
  FMetadataRead = true;
  // Cleared before the test for an accessor, or the values of an earlier expansion would remain.
  FExif.Clear();
  FIptc->Clear();
  if (!FFacts.Accessor) return;
  try {
    TOwned<TStream> file(FFacts.Accessor->OpenStream(FFacts.ImageName));
    if (!file) return;
    // Declared after the file, so the window is destroyed before the stream it refers to.
    TOwned<TPartialStream> window(New<TPartialStream>(file.Get(), 0, file->GetSize(), false));
    FExif.LoadFromJPEG(window.Get());
    // Both readings use the one stream, so it is set back to its start for the second.
    file->SetPosition(0);
    FIptc->LoadFromJPEG(*file);
  } catch (const Exception&) {
    // A file that cannot be read gives empty metadata.
    FExif.Clear();
    // Both are cleared, so EXIF data already read is dropped when the IPTC reading throws.
    FIptc->Clear();
  }
}

// The EXIF reader over arbitrary bytes: it never raises, and every text it
// gives is a run of the input's own bytes (or empty). The same bytes read from
// a window that starts further into a larger stream give the same fields, so
// no read depends on the window's place.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "JpegExif.h"
#include "qpUnits.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

TExif Load(const uint8_t* data, size_t size, int32_t lead) {
  TOwned<TMemoryStream> memory(New<TMemoryStream>());
  const TBytes before(static_cast<size_t>(lead), 0xFF);
  memory->WriteBytes(before, lead);
  memory->WriteBytes(TConstByteSpan(data, size), static_cast<int32_t>(size));
  TOwned<TPartialStream> window(New<TPartialStream>(memory.Get(), lead, static_cast<int64_t>(size), false));
  TExif exif;
  exif.LoadFromJPEG(window.Get());
  return exif;
}

bool InInput(const AnsiString& text, std::string_view input) { return text.empty() || input.find(text) != input.npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    InitializeUnits();
    return true;
  }();
  (void)started;
  const TExif a = Load(data, size, 0);
  const TExif b = Load(data, size, 4097);
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (const AnsiString* text : {&a.ImageDescription, &a.Make, &a.Model, &a.Copyright, &a.DateTime,
                                 &a.DateTimeOriginal, &a.DateTimeDigitized, &a.Software, &a.Artist})
    Check(InInput(*text, input) && text->size() <= 10000);
  Check(a.UserComment.size() <= 10000);
  Check(a.OrientationName.empty() || a.OrientationName == ExifOrientationName(a.Orientation));
  Check(a.ExifFound || (a.Make.empty() && a.Orientation == 0));
  Check(a.ImageDescription == b.ImageDescription && a.Make == b.Make && a.Model == b.Model &&
        a.DateTime == b.DateTime && a.UserComment == b.UserComment && a.ExposureTime == b.ExposureTime &&
        a.FNumber == b.FNumber && a.ShutterSpeed == b.ShutterSpeed && a.FocalLength == b.FocalLength &&
        a.Orientation == b.Orientation && a.ISOSpeed == b.ISOSpeed && a.ImageWidth == b.ImageWidth &&
        a.XResolution == b.XResolution && a.ExifFound == b.ExifFound && a.BigEndian == b.BigEndian);
  return 0;
}

// Text macros: slide texts may hold macros written between "<%" and "%>"
// that are replaced, before a line is rendered, by facts of the slide (its
// number, the number of slides) and of the slide's main image (its file name
// and folder, its size, its EXIF date, time, comment and description and
// fifteen IPTC fields).
//
// TMTParser finds the macros; the values come from an IMacroValues, which the
// text object implements with a TMacroResolver over the facts of its slide.
//
// Threads: a text expands its lines on the slide loader thread; nothing here
// is shared.
#pragma once

#include <functional>

#include "JpegExif.h"
#include "VytExifIPTC.h"
#include "qpTypes.h"

class TFileAccessor;

// The value routine of the parser and its owner.
class IMacroValues {
public:
  // An expansion begins: facts and metadata are taken afresh for it.
  virtual void BeginExpand() = 0;
  // The value of a macro ("<%SlideIndex%>"); empty for macros it does not know.
  virtual WideString MacroValue(const WideString& macro) = 0;

protected:
  ~IMacroValues() = default;
};

// An expanded line never grows beyond this many characters: a macro value
// (an IPTC caption of a picture) met thousands of times in one line would
// otherwise take memory without bound. Occurrences beyond it become empty.
inline constexpr size_t MaxExpandedLength = 1 << 20;

class TMTParser : public TCommonObject {
public:
  explicit TMTParser(IMacroValues* values) : FValues(values) {}

  // Replaces the macros of the text (case ignored): first the direct ones, each
  // occurrence once, with the value routine's answer, then those derived from
  // the main image's name and the EXIF date-time. An empty result is " ".
  WideString Expand(const WideString& text);

private:
  IMacroValues* FValues;
};

// What the resolver knows of the slide a text is on.
struct TMacroFacts {
  int32_t SlideIndex = 0;  // the slide's index on the timeline (shown + 1)
  int32_t SlideCount = 0;  // the host's number of slides
  bool HasMainImage = false;
  WideString ImageName;  // the main image's picture file name
  int32_t ImageWidth = 0, ImageHeight = 0;
  // The main image is an image object (not another kind marked main): only
  // then are its file's EXIF and IPTC read.
  bool MainImageIsImage = false;
  TFileAccessor* Accessor = nullptr;  // opens the main image's file
};

// The values of the macros over the facts of one slide. The main image's file
// is read at most once per expansion, at the first EXIF or IPTC macro.
class TMacroResolver : public TCommonObject, public IMacroValues {
public:
  using TFactsProvider = std::function<TMacroFacts()>;
  explicit TMacroResolver(TFactsProvider facts) : FFactsProvider(std::move(facts)) {}

  void BeginExpand() override;
  WideString MacroValue(const WideString& macro) override;

private:
  void LoadMetadata();
  WideString ExifValue(const WideString& macro);
  WideString IptcValue(const WideString& macro);

  TFactsProvider FFactsProvider;
  TMacroFacts FFacts;
  bool FMetadataRead = false;
  TExif FExif;
  TOwned<TIPTCData> FIptc{New<TIPTCData>()};
};

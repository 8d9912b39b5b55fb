/*
 * Checks how macros in a text are replaced by facts about the slide, its main image and the
 * metadata stored in that image. The parser finds the macros and asks an IMacroValues object for
 * their values; the resolver is such an object and fetches its facts through a callback for each
 * expansion. The fixture serves a photo built in memory from a fake file source. The parser's own
 * rules are tested with tiny value sources that echo the macro or return very long text.
 */
#include <gtest/gtest.h>

#include "kxFakeFileSource.h"
#include "kxJpegWriter.h"
#include "kxMetadataWriter.h"
#include "kxTextMacros.h"

namespace {

const WideString ImageName = u"C:\\Photos\\Trip\\img01.jpg";

// Stored is written under number Dataset of record 2, and Shown is the expected expansion; they
// differ where Stored has blanks at its ends.
struct TIptcField {
  const char* Macro;
  uint8_t Dataset;
  const char* Stored;
  const char16_t* Shown;
};

// Every IPTC macro with a value of its own; the blanks around values go.
const TIptcField IptcFields[] = {
    {"DocumentTitle", 5, "Title", u"Title"},
    {"SpecialInstructions", 40, "Handle with care", u"Handle with care"},
    {"AuthorByline", 80, "Ann", u"Ann"},
    {"AuthorTitle", 85, "Photographer", u"Photographer"},
    {"City", 90, "   Oslo  ", u"Oslo"},
    {"Sublocation", 92, "Harbour", u"Harbour"},
    {"ProvinceState", 95, "Viken", u"Viken"},
    {"Country", 101, "Norway", u"Norway"},
    {"OTR", 103, "T-42", u"T-42"},
    {"Headline", 105, "Ice", u"Ice"},
    {"Credits", 110, "Agency", u"Agency"},
    {"Source", 115, "Archive", u"Archive"},
    {"Copyright", 116, "(c) Ann", u"(c) Ann"},
    {"CaptionDescription", 120, " A lake ", u"A lake"},
    {"CaptionWriter", 122, "Bo", u"Bo"},
};

TBytes PhotoWithMetadata() {
  TExifBuilder exif(false);
  // The lengths are explicit because these strings contain NULs, at which std::string would
  // otherwise stop. 13 is 12 characters plus the closing NUL; the 18 below is an 8-byte prefix
  // plus 10 characters, without which only ASCII would be stored.
  exif.Text(0, 270, std::string("  Lake view \0", 13));
  exif.Text(0, 306, std::string("2010:05:12 14:30:00\0", 20));
  exif.Undefined(1, 0x9286, std::string("ASCII\0\0\0 Holiday  ", 18));
  TByteVector datasets;
  for (const TIptcField& f : IptcFields) {
    const TByteVector d = IptcDataset(2, f.Dataset, f.Stored);
    datasets.insert(datasets.end(), d.begin(), d.end());
  }
  // A second byline: the macro shows the first.
  const TByteVector second = IptcDataset(2, 80, "Cy");
  datasets.insert(datasets.end(), second.begin(), second.end());
  TByteVector segments = exif.App1();
  const TByteVector app13 = AdobeApp13(AdobeBlock(0x0404, "", datasets));
  segments.insert(segments.end(), app13.begin(), app13.end());
  return InsertSegments(WriteJpeg({}), segments, true);
}

class TextMacros : public ::testing::Test {
protected:
  void SetUp() override {
    FSource = MakeRef<TFakeFileSource>();
    FSource->Files[ImageName] = PhotoWithMetadata();
    // Present in the source but without readable metadata, unlike missing.jpg, which has no entry
    // at all.
    FSource->Files[u"broken.jpg"] = TBytes{0xFF, 0xD8, 0xFF, 0xE1, 0x00};
    FAccessor.Reset(New<TFileAccessor>(FSource.Get()));
    // Counted from 0, so the macro shows 3.
    Facts.SlideIndex = 2;
    Facts.SlideCount = 12;
    Facts.HasMainImage = true;
    Facts.ImageName = ImageName;
    Facts.ImageWidth = 640;
    Facts.ImageHeight = 480;
    Facts.MainImageIsImage = true;
    Facts.Accessor = FAccessor.Get();
  }

  // The callback hands out Facts as they are during the expansion, so tests may change them
  // between calls. The parser is declared after the resolver and so destroyed before it, while its
  // pointer is still valid. A new resolver each time means that no metadata carries over.
  WideString Expand(const WideString& text) {
    TOwned<TMacroResolver> resolver(New<TMacroResolver>([this] { return Facts; }));
    TOwned<TMTParser> parser(New<TMTParser>(resolver.Get()));
    return parser->Expand(text);
  }

  TMacroFacts Facts;
  TRef<TFakeFileSource> FSource;
  TOwned<TFileAccessor> FAccessor;
};

TEST_F(TextMacros, SlideAndImageFacts) {
  // Macro names match in any case, unknown or unclosed ones stay as written, and an expansion that
  // would be empty gives one space.
  const struct {
    const char16_t* Text;
    const char16_t* Expanded;
  } cases[] = {
      {u"<%slideindex%>", u"3"},  // the third slide, written in lower case
      {u"Slide <%SlideIndex%> of <%SLIDESCOUNT%>", u"Slide 3 of 12"},
      {u"<%MainImg.Width%>x<%MainImg.Height%>", u"640x480"},
      {u"<%MainImg.PathNameExt%>", u"C:\\Photos\\Trip\\img01.jpg"},
      {u"<%MainImg.FileName%>", u"img01"},
      {u"<%MainImg.FileNameExt%>", u"img01.jpg"},
      {u"<%MainImg.PathName%>", u"C:\\Photos\\Trip\\img01"},
      {u"<%MainImg.FolderName%>", u"Trip"},
      {u"<%MainImg.FolderPath%>", u"C:\\Photos\\Trip\\"},
      {u"<%MainImg.Exif.Date%> at <%MainImg.Exif.Time%>", u"2010:05:12 at 14:30:00"},
      {u"<%MainImg.Exif.Comment%>|<%MainImg.Exif.Description%>", u"Holiday|Lake view"},
      {u"A line without macros", u"A line without macros"},
      {u"", u" "},
      {u"<%Unknown%> <%SlideIndex", u"<%Unknown%> <%SlideIndex"},  // not a macro of the list
      {u"<%SlideIndex%><%SlideIndex%>-<%slideIndex%>", u"33-3"},
  };
  for (const auto& c : cases) EXPECT_EQ(Expand(c.Text), c.Expanded);
}

TEST_F(TextMacros, EveryIptcField) {
  for (const TIptcField& f : IptcFields) {
    const std::string macro = std::string("<%MainImg.IPTC.") + f.Macro + "%>";
    EXPECT_EQ(Expand(WideString(macro.begin(), macro.end())), f.Shown) << f.Macro;
  }
}

TEST_F(TextMacros, WithoutAReadableMainImage) {
  // The brackets make empty values visible and keep the whole result from being empty, which would
  // turn it into a single space.
  const WideString text = u"[<%MainImg.IPTC.City%>][<%MainImg.Exif.Date%>][<%MainImg.FileName%>][<%MainImg.Width%>]";
  Facts.MainImageIsImage = false;  // another kind marked main: name and size only
  EXPECT_EQ(Expand(text), u"[][][img01][640]");
  Facts.MainImageIsImage = true;
  Facts.ImageName = u"broken.jpg";
  EXPECT_EQ(Expand(text), u"[][][broken][640]");
  Facts.ImageName = u"missing.jpg";
  EXPECT_EQ(Expand(text), u"[][][missing][640]");
  // The name and width are still set in Facts, yet without a main image they are blank as well.
  Facts.HasMainImage = false;
  EXPECT_EQ(Expand(text), u"[][][][]");
  EXPECT_EQ(Expand(u"<%MainImg.IPTC.City%>"), u" ");
  // Nothing can be read without an accessor, but name and size need no file. ImageName is still
  // missing.jpg from above.
  Facts.Accessor = nullptr;
  Facts.HasMainImage = true;
  EXPECT_EQ(Expand(text), u"[][][missing][640]");
}

TEST_F(TextMacros, MetadataIsReadOncePerExpansion) {
  // Unlike in Expand, one resolver serves several expansions, so metadata wrongly kept from an
  // earlier one would show.
  TOwned<TMacroResolver> resolver(New<TMacroResolver>([this] { return Facts; }));
  TOwned<TMTParser> parser(New<TMTParser>(resolver.Get()));
  const WideString text = u"<%MainImg.IPTC.City%> <%MainImg.Exif.Date%> <%MainImg.IPTC.Headline%> <%MainImg.Exif.Comment%>";
  EXPECT_EQ(parser->Expand(text), u"Oslo 2010:05:12 Ice Holiday");
  EXPECT_EQ(FSource->Opens.load(), 1);
  Facts.ImageName = u"missing.jpg";  // the next expansion takes the facts afresh
  // Four empty values leave the three blanks between them.
  EXPECT_EQ(parser->Expand(text), u"   ");
  // The attempt on the missing file counts as well, and it is made once, not once for each of the
  // four macros.
  EXPECT_EQ(FSource->Opens.load(), 2);
  parser->Expand(u"<%SlideIndex%> <%MainImg.FileName%>");
  EXPECT_EQ(FSource->Opens.load(), 2);  // no metadata macro, no reading
}

// A value that holds its own macro is put in once, not expanded again.
class TEchoValues : public IMacroValues {
public:
  void BeginExpand() override {}
  // The macro arrives with its delimiters, so the value returned is itself text that the parser
  // would recognise.
  WideString MacroValue(const WideString& macro) override { return macro + macro; }
};

TEST(TMTParser, ValuesAreNotSearchedAgainForTheirMacro) {
  TEchoValues echo;
  TOwned<TMTParser> parser(New<TMTParser>(&echo));
  // If inserted text were searched again, each pass would double the macros and the expansion
  // would never end.
  EXPECT_EQ(parser->Expand(u"a<%SlideIndex%>b"), u"a<%SlideIndex%><%SlideIndex%>b");
  EXPECT_EQ(parser->Expand(u"<%MainImg.IPTC.City%>"), u"<%MainImg.IPTC.City%><%MainImg.IPTC.City%>");
}

class TLongValues : public IMacroValues {
public:
  void BeginExpand() override {}
  WideString MacroValue(const WideString& macro) override { return WideString(4000, u'x'); }
};

TEST(TMTParser, ExpansionIsBounded) {
  TLongValues values;
  TOwned<TMTParser> parser(New<TMTParser>(&values));
  WideString text;
  // Put in full, 2000 values of 4000 characters would come to 8,000,000.
  for (int32_t k = 0; k < 2000; k++) text += u"<%MainImg.IPTC.Headline%>.";
  const WideString expanded = parser->Expand(text);
  // The extra 2000 allows for the full stops, which are literal text and stay even when values are
  // no longer put in.
  EXPECT_LE(expanded.size(), MaxExpandedLength + 2000);
  // The limit must not cost the early values anything: the first one appears whole.
  EXPECT_EQ(expanded.substr(0, 4001), WideString(4000, u'x') + u".");
  EXPECT_EQ(expanded.find(u"<%"), WideString::npos);  // every occurrence is replaced, the late ones by nothing
}

TEST(TMTParser, ExpandWithoutValuesIsAnAssertion) {
  TOwned<TMTParser> parser(New<TMTParser>(nullptr));
  // The text has no macro, yet the call throws: a source of values is required whatever the text
  // holds.
  EXPECT_THROW(parser->Expand(u"x"), EAbort);
}

}  // namespace

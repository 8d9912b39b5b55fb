/*
 * Checks reading IPTC datasets out of JPEG files, from the segment walk down to decoded text,
 * dates and lists. The helpers build input from the inside out: datasets go into an Adobe block,
 * the block into an APP13 segment, and the segment into a small plain JPEG, which Load then feeds
 * to TIPTCData. Tests often load several files into one object, which also shows that a load
 * replaces the earlier content. Damaged data in a JPEG leaves the object empty without an
 * exception, whereas LoadFromStream on bare datasets reports a bad size field. The last test
 * drives the segment parser directly.
 */
#include <gtest/gtest.h>

#include "VytExifIPTC.h"
#include "kxJpegWriter.h"
#include "kxMetadataWriter.h"

namespace {

// The JPEG is written once, on first use, and shared by reference. Tests insert segments into
// results of their own and leave this one unchanged.
const TByteVector& PlainJpeg() {
  static const TByteVector jpeg = WriteJpeg({});
  return jpeg;
}

TByteVector Join(std::initializer_list<TByteVector> parts) {
  TByteVector out;
  for (const TByteVector& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// 0x0404 is the resource number that marks an Adobe block as IPTC data; the reader picks the block
// by it.
TByteVector IptcJpeg(const TByteVector& datasets, bool photoshop3 = true, const std::string& name = "") {
  return InsertSegments(PlainJpeg(), AdobeApp13(AdobeBlock(0x0404, name, datasets), photoshop3), true);
}

// Loads the IPTC data of a file that starts after 3 other bytes.
void Load(TIPTCData& iptc, const TByteVector& file) {
  TOwned<TMemoryStream> stream(New<TMemoryStream>());
  stream->WriteBytes(TConstByteSpan(TByteVector{1, 2, 3}), 3);
  stream->WriteBytes(TConstByteSpan(file), static_cast<int32_t>(file.size()));
  // Reading starts behind the three extra bytes, so a loader that took offsets from the start of
  // the stream instead of its current position would miss the JPEG header.
  stream->SetPosition(3);
  iptc.LoadFromJPEG(*stream);
}

TEST(TIPTCData, ReadsDatasetsOfBothAdobeHeaders) {
  const TByteVector datasets = Join({IptcDataset(2, 25, "lake"), IptcDataset(2, 90, "Oslo"),
                                     IptcDataset(2, 25, "winter"), IptcDataset(2, 105, "Ice")});
  for (bool photoshop3 : {true, false}) {
    TOwned<TIPTCData> iptc(New<TIPTCData>());
    Load(*iptc, IptcJpeg(datasets, photoshop3));
    EXPECT_EQ(iptc->City(), u"Oslo");
    EXPECT_EQ(iptc->Headline(), u"Ice");
    // For a repeated dataset the single getter returns the first value, and the list getter
    // returns them all in file order. A missing dataset yields an empty string or an empty list,
    // not an error.
    EXPECT_EQ(iptc->GetAppString(25), u"lake");
    EXPECT_EQ(iptc->GetAppStrings(25), (std::vector<WideString>{u"lake", u"winter"}));
    EXPECT_TRUE(iptc->GetAppStrings(80).empty());
    EXPECT_EQ(iptc->GetAppString(80), u"");
    EXPECT_FALSE(iptc->Section(2)->Sorted);  // 90 comes before 25
    EXPECT_FALSE(iptc->Section(2)->Modified);
  }
}

TEST(TIPTCData, BlockNamePadAndOtherBlocks) {
  const TByteVector datasets = IptcDataset(2, 90, "Bergen");
  // A name of 0 bytes takes a pad byte, of 1 byte none, of 2 bytes one again; a
  // block of another type before the IPTC block is passed over.
  for (const std::string& name : {std::string(), std::string("a"), std::string("ab")}) {
    // The name is stored behind a length byte and the two together are padded to an even size: 1 +
    // 0 needs a pad, 1 + 1 does not, 1 + 2 does. The first block carries 7 data bytes, an odd
    // count, so stepping over it has to respect the padding of data as well.
    const TByteVector blocks = Join({AdobeBlock(0x03ED, "", TByteVector(7, 0x55)), AdobeBlock(0x0404, name, datasets)});
    TOwned<TIPTCData> iptc(New<TIPTCData>());
    Load(*iptc, InsertSegments(PlainJpeg(), AdobeApp13(blocks), false));
    EXPECT_EQ(iptc->City(), u"Bergen") << "name length " << name.size();
  }
}

TEST(TIPTCData, DatasetSizes) {
  TOwned<TIPTCData> iptc(New<TIPTCData>());
  const std::string caption(40000, 'w');
  // A plain size field has 15 bits and ends at 32767, so 40000 bytes need the extended form, where
  // the high bit is set and the low bits count the size bytes that follow. The short dataset
  // behind the caption shows that reading resumes at the right byte.
  Load(*iptc, IptcJpeg(Join({IptcDataset(2, 120, caption, true), IptcDataset(2, 5, "obj")})));
  EXPECT_EQ(iptc->CaptionOrAbstract().size(), 40000u);
  EXPECT_EQ(iptc->ObjectName(), u"obj");

  // 0x8003: three size bytes are no valid size field; everything is dropped.
  TByteVector bad = Join({IptcDataset(2, 90, "Oslo"), {0x1C, 2, 120, 0x80, 0x03, 0, 0, 5}, TByteVector(5, 'x')});
  Load(*iptc, IptcJpeg(bad));
  // The city in front of the damaged dataset is well formed, yet it goes too: a failed load keeps
  // no partial result.
  EXPECT_TRUE(iptc->IsEmpty());
  // The same datasets without any JPEG around them. Here the error reaches the caller, and its
  // message names the count of size bytes found.
  TOwned<TMemoryStream> raw(New<TMemoryStream>());
  raw->WriteBytes(TConstByteSpan(bad), static_cast<int32_t>(bad.size()));
  raw->SetPosition(0);
  try {
    iptc->LoadFromStream(*raw);
    FAIL() << "no error";
  } catch (const EInvalidIPTCData& e) {
    EXPECT_STREQ(e.what(), "Invalid IPTC tag size field (3)");
  }

  // Sizes beyond the block (a 4-byte size and a plain one) read nothing and
  // allocate nothing; so does a record number outside 1 .. 9.
  for (const TByteVector& hostile :
       {TByteVector{0x1C, 2, 120, 0x80, 0x04, 0xFF, 0xFF, 0xFF, 0xF0, 'a', 'b'},
        TByteVector{0x1C, 2, 120, 0x7F, 0xFF, 'a', 'b', 'c'}, TByteVector{0x1C, 10, 5, 0, 1, 'a'}}) {
    // A good dataset comes first each time, so an empty result means the whole block was rejected.
    // The first size, 0xFFFFFFF0, would be negative in a signed 32-bit integer; the second claims
    // 32767 bytes where three remain.
    Load(*iptc, IptcJpeg(Join({IptcDataset(2, 90, "Oslo"), hostile})));
    EXPECT_TRUE(iptc->IsEmpty());
  }
}

TEST(TIPTCData, AdobeBlockDataSizeBoundedBySegment) {
  TByteVector block = AdobeBlock(0x0404, "", IptcDataset(2, 90, "Oslo"));
  // Byte 8 is the high byte of the data size: it follows a 4-byte signature, a 2-byte type, and an
  // empty name of one length byte plus one pad.
  block[8] = 0x7F;  // data size 0x7F0000xx: far beyond the segment
  TOwned<TIPTCData> iptc(New<TIPTCData>());
  Load(*iptc, InsertSegments(PlainJpeg(), AdobeApp13(block), true));
  EXPECT_TRUE(iptc->IsEmpty());
}

TEST(TIPTCData, TextEncoding) {
  const std::string utf8 = "Troms\xC3\xB8";  // o with stroke
  const TByteVector city = IptcDataset(2, 90, utf8);
  TOwned<TIPTCData> iptc(New<TIPTCData>());
  // Record 1 dataset 90 declares the character set, and ESC % G is the ISO 2022 sequence for
  // UTF-8. It shares its number with the city in record 2, so the record has to be part of the
  // lookup.
  Load(*iptc, IptcJpeg(Join({IptcDataset(1, 90, "\x1B%G"), city})));
  EXPECT_TRUE(iptc->UTF8Encoded);
  EXPECT_EQ(iptc->City(), u"Troms\u00F8");
  // Without the mark the bytes are ANSI (Windows-1252 here and under Wine).
  Load(*iptc, IptcJpeg(city));
  // The flag belongs to the file just loaded: without the mark it falls back to false, although
  // the previous load had set it.
  EXPECT_FALSE(iptc->UTF8Encoded);
  EXPECT_EQ(iptc->City(), u"Troms\u00C3\u00B8");
  iptc->AlwaysAssumeUTF8Encoding = true;
  Load(*iptc, IptcJpeg(city));
  EXPECT_EQ(iptc->City(), u"Troms\u00F8");
}

TEST(TIPTCData, InvalidUTF8MarkedAsUTF8ReadsAsReplacementCharacters) {
  struct Case {
    // Each byte that cannot be part of a valid sequence becomes one U+FFFD, so the cut-off pair E2
    // 82 gives two. Decoding then goes on with the next byte and keeps good text after a bad lead.
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {"Caf\xE9", u"Caf\uFFFD"},                         // a Latin-1 byte
      {"\x80x\xFF", u"\uFFFDx\uFFFD"},                   // a stray continuation, a byte that leads nothing
      {"a\xE2\x82", u"a\uFFFD\uFFFD"},                   // a sequence cut short by the end
      {"\xC3x\xC3\xB8", u"\uFFFDx\u00F8"},               // a lead without its continuation, then a good one
      {"\xF0\x9F\x98\x80", u"\U0001F600"},             // a 4-byte form is a surrogate pair
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
  };
  TOwned<TIPTCData> iptc(New<TIPTCData>());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    // The same bytes go in as keyword and as city, because City, AsString and GetKeywords must all
    // decode alike. The keyword is written first and is therefore Tag(0) of record 2.
    Load(*iptc, IptcJpeg(Join({IptcDataset(1, 90, "\x1B%G"), IptcDataset(2, 25, c.bytes), IptcDataset(2, 90, c.bytes)})));
    ASSERT_TRUE(iptc->UTF8Encoded);
    EXPECT_EQ(iptc->City(), c.text);
    EXPECT_EQ(iptc->Section(2)->Tag(0)->AsString(), c.text);
    TOwned<TStringList> keywords(New<TStringList>());
    iptc->GetKeywords(keywords.Get());
    ASSERT_EQ(keywords->GetCount(), 1);
    EXPECT_EQ(keywords->GetString(0), c.text);
  }
}

TEST(TIPTCData, DatesPrioritiesActionsAndNumbers) {
  TOwned<TIPTCData> iptc(New<TIPTCData>());
  // The explicit length of 2 is needed because the value starts with a zero byte, which would end
  // a C string. It is a binary number, read back below as the text 4.
  Load(*iptc, IptcJpeg(Join({IptcDataset(1, 0, std::string("\x00\x04", 2)), IptcDataset(1, 60, "3"),
                             IptcDataset(2, 10, "x"), IptcDataset(2, 42, "2"), IptcDataset(2, 55, "20091231"),
                             IptcDataset(2, 62, "20090230"), IptcDataset(2, 30, "20000229"),
                             IptcDataset(2, 37, "19000229")})));
  // Dates are day counts from 30 December 1899. An impossible date such as 30 February gives 0.0
  // rather than an error, the same value that day zero itself has.
  EXPECT_EQ(iptc->DateCreated(), 40178.0);  // 31 December 2009
  EXPECT_EQ(iptc->DigitalCreationDate(), 0.0);
  EXPECT_EQ(iptc->ReleaseDate(), 36585.0);  // 29 February 2000
  EXPECT_EQ(iptc->ExpirationDate(), 0.0);   // 1900 was no leap year
  EXPECT_EQ(iptc->GetEnvelopePriority(), ipHigh);
  EXPECT_EQ(iptc->GetUrgency(), ipTagMissing);
  EXPECT_EQ(iptc->GetActionAdvised(), 2);
  EXPECT_EQ(iptc->Section(1)->GetString(0), u"4");
  EXPECT_EQ(IPTCTryEncodeDate(1899, 12, 30), 0.0);
  EXPECT_EQ(IPTCTryEncodeDate(1, 1, 1), -693593.0);
}

TEST(TIPTCData, PairListsAndSectionEditing) {
  TOwned<TIPTCData> iptc(New<TIPTCData>());
  Load(*iptc, IptcJpeg(Join({IptcDataset(2, 80, "Ann"), IptcDataset(2, 80, "Bo"), IptcDataset(2, 85, "Editor"),
                             IptcDataset(2, 25, "k1")})));
  TOwned<TStringList> lines(New<TStringList>());
  iptc->GetBylineValues(lines.Get());
  ASSERT_EQ(lines->GetCount(), 2);
  // Names and titles are paired by position. The second name has no title and keeps its line with
  // nothing after the equals sign.
  EXPECT_EQ(lines->GetString(0), u"Ann=Editor");
  EXPECT_EQ(lines->GetString(1), u"Bo=");
  // The list still holds the two byline rows; a count of 1 afterwards shows that the getter clears
  // it first.
  iptc->GetKeywords(lines.Get());
  ASSERT_EQ(lines->GetCount(), 1);
  EXPECT_EQ(lines->GetString(0), u"k1");

  TIPTCSection* s = iptc->Section(2);
  const int32_t before = s->Count();
  s->Insert(0, 7);
  EXPECT_TRUE(s->Modified);
  EXPECT_EQ(s->Count(), before + 1);
  Free(s->Tag(0));  // freeing a dataset removes it from its record
  EXPECT_EQ(s->Count(), before);
  int32_t seen = 0;
  // Counts the datasets that point back to this record, so the total matches only if iteration
  // visits every one and the links survived the insert and the removal.
  for (TIPTCTag* tag : *s) seen += tag->Section() == s;
  EXPECT_EQ(seen, before);
}

TEST(TIPTCData, NotAJpegOrNoIptcGivesNothing) {
  TOwned<TIPTCData> iptc(New<TIPTCData>());
  // Real data is loaded first, since the empty results below would prove nothing on an object that
  // never held any.
  Load(*iptc, IptcJpeg(IptcDataset(2, 90, "Oslo")));
  ASSERT_FALSE(iptc->IsEmpty());
  Load(*iptc, TByteVector{0x89, 'P', 'N', 'G'});
  EXPECT_TRUE(iptc->IsEmpty());
  Load(*iptc, PlainJpeg());
  EXPECT_TRUE(iptc->IsEmpty());
  // Every cut of a file ends without raising.
  const TByteVector good = IptcJpeg(IptcDataset(2, 90, "Oslo"));
  // There is nothing to assert on a cut file; an exception escaping from Load would fail the test.
  // The cuts start at zero bytes.
  for (size_t cut = 0; cut < 80; ++cut) Load(*iptc, TByteVector(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)));
}

TEST(TJPEGHeaderParser, WalksSegmentsAndFindsTheEnd) {
  TOwned<TMemoryStream> stream(New<TMemoryStream>());
  const TByteVector& jpeg = PlainJpeg();
  stream->WriteBytes(TConstByteSpan(jpeg), static_cast<int32_t>(jpeg.size()));
  stream->SetPosition(0);
  TJPEGMarkers markers;
  // Only markers in this set are reported, so the walk has to step over the other segments by
  // itself.
  markers.set(0xE0).set(0xDB).set(JpegEOI);
  TRef<TJPEGHeaderParser> parser = JPEGHeader(stream.Get(), markers, false);
  std::vector<uint8_t> seen;
  int64_t eoi = -1;
  while (parser->MoveNext()) {
    seen.push_back(parser->GetCurrent()->MarkerNum);
    if (parser->GetCurrent()->MarkerNum == 0xE0) {
      // The start marker fills bytes 0 and 1, which puts the first segment at 2. Its total of 18
      // includes the 2 marker bytes in front of the 16 that its length field counts.
      EXPECT_EQ(parser->GetCurrent()->GetOffset(), 2);
      EXPECT_EQ(parser->GetCurrent()->GetTotalSize(), 18);
    }
    if (parser->GetCurrent()->MarkerNum == JpegEOI) eoi = parser->GetCurrent()->GetOffset();
  }
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen.front(), 0xE0);
  EXPECT_EQ(seen.back(), JpegEOI);
  EXPECT_EQ(eoi, static_cast<int64_t>(jpeg.size()) - 2);

  TOwned<TMemoryStream> other(New<TMemoryStream>());
  other->WriteBytes(TConstByteSpan(TByteVector{0xFF, 0xD9}), 2);
  other->SetPosition(0);
  // The data opens with an end marker instead of a start marker. The exception comes from the call
  // itself, before any MoveNext.
  EXPECT_THROW(JPEGHeader(other.Get(), markers, false), EInvalidJPEGHeader);
}

}  // namespace

/*
 * Checks how a pixel format name becomes a list of channels, how a pair of formats picks a
 * converter, and which bytes that converter writes. Most tests walk a table of cases: names go
 * through PixelFormatFactory, the resulting pair through PixelConverterFactory, destination first,
 * and the outcome is compared with literal values. Formats and converters are cached for the whole
 * process, so pointer equality is part of what is tested. Tests that register converters or race
 * to create them therefore use names of their own, which keeps the pairs of the other tests
 * untouched.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "SysPixelFormat.h"

namespace {

// Bits sums the channel widths while Bytes is the storage of a pixel, so the two can disagree:
// X4R8G8B8 has 4 + 8 + 8 + 8 = 28 bits in 4 bytes, and the empty name has 0 bits yet still takes 1
// byte.
struct TFormatCase {
  const char* Name;
  int32_t Bytes, Bits;
  bool HasAlpha, BitPacked;
  uint8_t Model;
};

TEST(TCommonPixelFormat, PropertiesFollowTheName) {
  const TFormatCase cases[] = {
      {"A8R8G8B8", 4, 32, true, false, TPixelFormat::ModelColorAlpha},
      {"R8G8B8", 3, 24, false, false, TPixelFormat::ModelColor},
      {"X8B8G8R8", 4, 32, false, false, TPixelFormat::ModelColor},
      {"R5G6B5", 2, 16, false, true, TPixelFormat::ModelColor},
      {"X1R5G5B5", 2, 16, false, true, TPixelFormat::ModelColor},
      {"A1R5G5B5", 2, 16, true, true, TPixelFormat::ModelColorAlpha},
      {"X4R8G8B8", 4, 28, false, false, TPixelFormat::ModelColor},  // an X channel never packs
      {"Y8", 1, 8, true, false, TPixelFormat::ModelAlpha},
      {"A8", 1, 8, true, false, TPixelFormat::ModelAlpha},
      {"X8", 1, 8, false, false, TPixelFormat::ModelNone},
      {"", 1, 0, false, false, TPixelFormat::ModelNone},
  };
  for (const TFormatCase& c : cases) {
    // Adds the format name to every failure below, since the expectations themselves don't say
    // which row they belong to.
    SCOPED_TRACE(c.Name);
    TCommonPixelFormat* f = PixelFormatFactory(c.Name);
    EXPECT_EQ(f->Name(), c.Name);
    EXPECT_EQ(f->BytesPerPixel(), c.Bytes);
    EXPECT_EQ(f->BitsPerPixel(), c.Bits);
    EXPECT_EQ(f->HasAlpha(), c.HasAlpha);
    EXPECT_EQ(f->BitPacked(), c.BitPacked);
    EXPECT_EQ(f->ColorModel(), c.Model);
  }
}

// Indexing "XRGBA" relies on the channel codes running X, R, G, B, A from 0. Each channel ends in
// a space, so the expected texts need the trailing one too.
std::string ChannelText(const TConvertFormat& f) {
  std::string text;
  for (const TConvertChannel& c : f.Channels) text += "XRGBA"[c.Code] + std::to_string(c.Bits) + " ";
  return text;
}

TEST(ParsePixelFormatName, ListsChannelsFromTheLowestBits) {
  const std::pair<const char*, const char*> cases[] = {
      {"A8R8G8B8", "B8 G8 R8 A8 "},
      {"R5G6B5", "B5 G6 R5 "},
      {"y8", "A8 "},              // Y is the alpha channel, letters in either case
      {"RG8", "G8 "},             // a second letter replaces the pending code
      {"R 8-G:16", "G16 R8 "},    // other characters are ignored, digit runs are whole numbers
      {"8", "X8 "},               // no letter: padding
      {"", ""},
  };
  for (const auto& [name, channels] : cases) EXPECT_EQ(ChannelText(ParsePixelFormatName(name)), channels) << name;
}

// The lookup is by exact spelling although parsing ignores case: "a8r8g8b8" gets an object of its
// own with the same channels, and asking again returns that same object.
TEST(GetPixelFormat, OneObjectPerExactName) {
  EXPECT_EQ(GetPixelFormat("A8R8G8B8"), A8R8G8B8);
  EXPECT_EQ(PixelFormatFactory("A8R8G8B8"), A8R8G8B8);
  TCommonPixelFormat* lower = GetPixelFormat("a8r8g8b8");
  EXPECT_NE(lower, A8R8G8B8);
  EXPECT_EQ(lower, GetPixelFormat("a8r8g8b8"));
  EXPECT_EQ(ChannelText(lower->Channels()), ChannelText(A8R8G8B8->Channels()));
  EXPECT_EQ(lower->BytesPerPixel(), 4);
}

// --- Converter choice ------------------------------------------------------------

struct TChoiceCase {
  // These point at the global format variables, not at the formats, so the loop dereferences twice
  // to reach a name.
  TCommonPixelFormat** Destination;
  TCommonPixelFormat** Source;
  const std::type_info& Class;
};

TEST(GetPixelConverter, ChoosesTheConverterClassOfThePair) {
  const TChoiceCase cases[] = {
      {&R8G8B8, &Y8, typeid(TAYtoRGBConvertor)},      {&B8G8R8, &Y8, typeid(TAYtoRGBConvertor)},
      {&R8G8B8, &A8, typeid(TAYtoRGBConvertor)},      {&B8G8R8, &A8, typeid(TAYtoRGBConvertor)},
      {&A8B8G8R8, &B8G8R8, typeid(TRGBToRGBA)},       {&A8R8G8B8, &R8G8B8, typeid(TRGBToRGBA)},
      {&B8G8R8, &A8B8G8R8, typeid(TRGBAToRGB)},       {&R8G8B8, &A8R8G8B8, typeid(TRGBAToRGB)},
      {&R8G8B8, &R5G6B5, typeid(TR5G6B5ToBGR8)},      {&R8G8B8, &X1R5G5B5, typeid(TX1R5G5B5ToBGR8)},
      {&A8R8G8B8, &A8R8G8B8, typeid(TDirectConvertor)}, {&R5G6B5, &R5G6B5, typeid(TDirectConvertor)},
      {&B8G8R8, &R8G8B8, typeid(TByteConvertor)},     {&A8R8G8B8, &Y8, typeid(TByteConvertor)},
      {&A8R8G8B8, &R5G6B5, typeid(TBitConvertor)},    {&R5G6B5, &A8R8G8B8, typeid(TBitConvertor)},
  };
  for (const TChoiceCase& c : cases) {
    TPixelConverter* converter = PixelConverterFactory(*c.Destination, *c.Source);
    // typeid on the dereferenced pointer gives the object's dynamic class and matches it exactly;
    // a class derived from the expected one would fail.
    EXPECT_EQ(typeid(*converter), c.Class) << (*c.Source)->Name() << "->" << (*c.Destination)->Name();
    // A second request for the pair must return the cached object, not an equal new one.
    EXPECT_EQ(converter, PixelConverterFactory(*c.Destination, *c.Source));
  }
}

// --- Converter output --------------------------------------------------------------

struct TConvertCase {
  const char* Source;
  const char* Destination;
  std::vector<uint8_t> In, Out;
};

// Runs the conversion into and out of buffers of exactly the pixels' size, so
// that AddressSanitizer sees a read or write past either end.
std::vector<uint8_t> Convert(const TConvertCase& c) {
  TCommonPixelFormat* src = PixelFormatFactory(c.Source);
  TCommonPixelFormat* dst = PixelFormatFactory(c.Destination);
  // The division drops an incomplete last pixel, so In has to hold whole source pixels.
  const int32_t count = static_cast<int32_t>(c.In.size()) / src->BytesPerPixel();
  std::vector<uint8_t> in(c.In);
  // The 0xEE fill makes a byte the converter skipped show up in the comparison, where a zero fill
  // could pass for a correct result.
  std::vector<uint8_t> out(static_cast<size_t>(count) * dst->BytesPerPixel(), 0xEE);
  ConvertPixelRun(PixelConverterFactory(dst, src), dst->BytesPerPixel(), out.data(), 0, in.data(), count);
  return out;
}

TEST(TPixelConverter, SpecialConvertersGiveExactBytes) {
  // The 16-bit converters here shift without filling the low bits: 31 becomes 31 << 3 = 248 and a
  // 6-bit 63 becomes 63 << 2 = 252. The pixel 0x8000 in X1R5G5B5 gives black because its top bit
  // is padding.
  const TConvertCase cases[] = {
      {"Y8", "R8G8B8", {7, 200}, {7, 7, 7, 200, 200, 200}},
      {"A8", "B8G8R8", {0, 255}, {0, 0, 0, 255, 255, 255}},
      {"R8G8B8", "A8R8G8B8", {10, 20, 30, 1, 2, 3}, {10, 20, 30, 255, 1, 2, 3, 255}},
      {"B8G8R8", "A8B8G8R8", {10, 20, 30}, {10, 20, 30, 255}},
      {"A8R8G8B8", "R8G8B8", {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 5, 6, 7}},
      {"A8B8G8R8", "B8G8R8", {1, 2, 3, 4}, {1, 2, 3}},
      {"R5G6B5", "R8G8B8", {0xFF, 0xFF, 0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00},
       {248, 252, 248, 0, 0, 248, 0, 252, 0, 248, 0, 0}},
      {"X1R5G5B5", "R8G8B8", {0xFF, 0xFF, 0x00, 0x7C, 0xE0, 0x03, 0x00, 0x80},
       {248, 248, 248, 0, 0, 248, 0, 248, 0, 0, 0, 0}},
      {"A8R8G8B8", "A8R8G8B8", {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
  };
  for (const TConvertCase& c : cases) EXPECT_EQ(Convert(c), c.Out) << c.Source << "->" << c.Destination;
}

TEST(TPixelConverter, GenericConvertersMoveAndFillChannels) {
  // The word 0x0821 holds 1 in each field: 5 bits widen to (1 << 3) | 7 = 15, 6 bits to (1 << 2) |
  // 3 = 7. Zero is the exception and stays 0, so black remains black. Colour or padding channels
  // the source lacks become 0; only a missing alpha is opaque.
  const TConvertCase cases[] = {
      // Whole bytes.
      {"R8G8B8", "B8G8R8", {1, 2, 3, 4, 5, 6}, {3, 2, 1, 6, 5, 4}},
      {"Y8", "A8R8G8B8", {9}, {0, 0, 0, 9}},
      {"R8G8B8", "X8B8G8R8", {1, 2, 3}, {3, 2, 1, 0}},
      {"A8R8G8B8", "A8B8G8R8", {1, 2, 3, 4}, {3, 2, 1, 4}},
      {"A8R8G8B8", "Y8", {1, 2, 3, 4}, {4}},
      {"X8B8G8R8", "A8R8G8B8", {1, 2, 3, 4}, {3, 2, 1, 255}},
      // Bit fields: widening fills the new low bits with ones, narrowing keeps the top bits.
      {"R5G6B5", "A8R8G8B8", {0xFF, 0xFF, 0x00, 0x00, 0x21, 0x08}, {255, 255, 255, 255, 0, 0, 0, 255, 15, 7, 15, 255}},
      {"A8R8G8B8", "R5G6B5", {0xFF, 0xFF, 0xFF, 0, 0x0F, 0x07, 0x0F, 0xFF}, {0xFF, 0xFF, 0x21, 0x08}},
      {"X1R5G5B5", "R5G6B5", {0xFF, 0x7F, 0x00, 0x80}, {0xFF, 0xFF, 0x00, 0x00}},
      {"R5G6B5", "X1R5G5B5", {0xFF, 0xFF}, {0xFF, 0x7F}},
      // A missing alpha is 255 reduced to the channel's width.
      {"R8G8B8", "A1R5G5B5", {0, 0, 0}, {0x00, 0x80}},
      {"A1R5G5B5", "A8R8G8B8", {0x00, 0x80, 0xFF, 0x7F}, {0, 0, 0, 255, 255, 255, 255, 0}},
  };
  for (const TConvertCase& c : cases) EXPECT_EQ(Convert(c), c.Out) << c.Source << "->" << c.Destination;
}

TEST(TBitConvert, ChannelsOfEqualWidthsShareATable) {
  // The source comes first here, the reverse of the converter factory. Red and blue share the
  // 32-entry table for 5 bits and green has 64 entries for 6, hence 96 in all; alpha has no source
  // channel, so its start is -1 and its default of 255 applies.
  TBitConvert t = MakeBitConvert(R5G6B5->Channels(), A8R8G8B8->Channels());
  EXPECT_EQ(t.TableStart[ChannelB], t.TableStart[ChannelR]);
  EXPECT_NE(t.TableStart[ChannelG], t.TableStart[ChannelR]);
  EXPECT_EQ(t.TableStart[ChannelA], -1);
  EXPECT_EQ(t.Tables.size(), 32u + 64u);
  EXPECT_EQ(t.Defaults[ChannelA], 255u);
}

TEST(TPixelConverter, EntriesAddressPixelsByTheirSize) {
  // One pixel written as the last of an exact-size buffer, from the last pixel of the source.
  const uint8_t src[] = {9, 9, 9, 9, 10, 20, 30, 40};
  std::vector<TColorTriple> rgb(3, TColorTriple{0xEE, 0xEE, 0xEE});
  // The destination position counts pixels, the source position counts bytes: 2 selects the third
  // triple, 4 the second four-byte pixel.
  PixelConverterFactory(R8G8B8, A8R8G8B8)->ConvertTo24(rgb.data(), src, 2, 4, 1);
  EXPECT_TRUE(SameTriple(rgb[0], {0xEE, 0xEE, 0xEE}) && SameTriple(rgb[1], {0xEE, 0xEE, 0xEE}));
  EXPECT_TRUE(SameTriple(rgb[2], {10, 20, 30}));

  std::vector<TColorARGB> argb(3, 0xEEEEEEEE);
  const uint8_t bgr[] = {1, 2, 3};
  PixelConverterFactory(A8R8G8B8, R8G8B8)->ConvertTo32(argb.data(), bgr, 2, 0, 1);
  // The bytes 1, 2, 3 and the added alpha 255 read as one little-endian word, which puts blue in
  // the lowest byte.
  EXPECT_EQ(argb, (std::vector<TColorARGB>{0xEEEEEEEE, 0xEEEEEEEE, 0xFF030201}));

  std::vector<uint16_t> words(2, 0xEEEE);
  PixelConverterFactory(R5G6B5, A8R8G8B8)->ConvertTo16(words.data(), src + 4, 1, 0, 1);
  EXPECT_EQ(words[0], 0xEEEE);
  // For 10, 20, 30 this is (3 << 11) | (5 << 5) | 1 = 0x18A1.
  EXPECT_EQ(words[1], ((30 >> 3) << 11) | ((20 >> 2) << 5) | (10 >> 3));

  std::vector<uint8_t> grey(2, 0xEE);
  PixelConverterFactory(Y8, A8R8G8B8)->ConvertTo8(grey.data(), src, 1, 4, 1);
  // Y8 is an alpha channel, so the result is the source's alpha of 40 and not a brightness worked
  // out from its colours.
  EXPECT_EQ(grey, (std::vector<uint8_t>{0xEE, 40}));
}

// --- Registration and threads ------------------------------------------------------

int CountingDisposed = 0;

// Makes disposal visible by counting it, then passes on to the base class so that its own clean-up
// still runs.
class TCountingConvertor : public TRGBAToRGB {
protected:
  void Dispose() override {
    ++CountingDisposed;
    TRGBAToRGB::Dispose();
  }
};

TEST(RegisterPixelConverter, ReplacesAndFreesTheCachedConverter) {
  // The suffix contains no digits and so adds no channels, but it makes a separate format object;
  // the registrations below can't replace a converter another test looks up.
  TCommonPixelFormat* dst = GetPixelFormat("B8G8R8 registered");
  TCommonPixelFormat* src = GetPixelFormat("A8B8G8R8 registered");
  CountingDisposed = 0;
  TPixelConverter* first = New<TCountingConvertor>();
  RegisterPixelConverter(dst, src, first);
  EXPECT_EQ(GetPixelConverter(dst, src), first);
  TPixelConverter* second = New<TCountingConvertor>();
  RegisterPixelConverter(dst, src, second);
  // Registering the second converter disposes of the first at once, so `first` must not be used
  // from here on. The cache owns what it is given, which is why the test frees neither.
  EXPECT_EQ(CountingDisposed, 1);
  EXPECT_EQ(GetPixelConverter(dst, src), second);
}

TEST(GetPixelConverter, ThreadsMakingPairsAtOnceShareOneConverterPerPair) {
  // Names that differ only in ignored characters: separate formats, new pairs.
  constexpr int Formats = 6, Threads = 8;
  std::vector<std::string> names;
  for (int i = 0; i < Formats; ++i) names.push_back((i % 2 ? "A8R8G8B8 threads" : "R5G6B5 threads") + std::string(i, '.'));
  // Sized before any thread starts, and each thread appends only to its own element, so no lock is
  // needed.
  std::vector<std::vector<TPixelConverter*>> seen(Threads);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t) {
    // The index t is captured by value because the loop goes on changing it; the rest is captured
    // by reference and outlives the threads thanks to the joins below.
    threads.emplace_back([&, t] {
      // Every thread waits here until all have arrived, so that their first lookups overlap
      // instead of finding pairs already made by an earlier thread.
      ready.fetch_add(1);
      while (ready.load() < Threads) std::this_thread::yield();
      for (int k = 0; k < Formats * Formats; ++k) {
        int i = (k + t) % (Formats * Formats);  // each thread starts at another pair
        // Pair i is destination i / 6 and source i % 6, so pair 8 converts from name 2 to name 1.
        TCommonPixelFormat* dst = PixelFormatFactory(names[i / Formats]);
        TCommonPixelFormat* src = PixelFormatFactory(names[i % Formats]);
        seen[t].push_back(PixelConverterFactory(dst, src));
      }
      // Thread 2 visits 2 to 35, then 0 and 1; moving its last two entries to the front lines it
      // up with thread 0.
      std::rotate(seen[t].begin(), seen[t].end() - t, seen[t].end());  // back into pair order
    });
  }
  for (std::thread& th : threads) th.join();
  // Comparing with thread 0 is enough, as equal pointers at every pair mean that all threads got
  // the same converter.
  for (int t = 1; t < Threads; ++t) EXPECT_EQ(seen[t], seen[0]) << "thread " << t;
}

}  // namespace

/*
 * Checks the inflating classes against data packed by zlib itself. Deflate makes the input, and
 * the helper functions then unpack it either by pulling from a TInflateStream or by letting a
 * TInflator push into a destination. Both ways must give the same bytes and the same errors.
 * Further tests cover seeking, a source whose position others move, wrong declared sizes, and a
 * chain of window, cipher and inflater over one file.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <string>
#include <vector>

#include "kxStreamUtils.h"
#include "kxTestStreams.h"
#include "kxZelUnpack.h"
#include "qpZlibUnpack.h"

namespace {

// Deflated by zlib itself: windowBits -15 gives raw deflate, 15 the zlib wrapping.
TBytes Deflate(const TBytes& data, int windowBits, const TBytes& dictionary = {}, int level = 6) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // zlib accepts a dictionary for wrapped data only after the init call and before the first
  // deflate call.
  if (!dictionary.empty()) deflateSetDictionary(&z, dictionary.data(), static_cast<uInt>(dictionary.size()));
  // deflateBound gives an upper limit for packing the whole input in one call, so the single
  // Z_FINISH call below must end with Z_STREAM_END.
  TBytes out(deflateBound(&z, data.size()) + 16);
  // The next_in pointer may be declared without const, but deflate doesn't write to its input.
  z.next_in = const_cast<uint8_t*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  // The buffer was sized for the worst case, so it is cut to the bytes really written, while the
  // stream state can still be read.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Text-like data (compresses well) followed by noise (does not).
TBytes SampleData() {
  TBytes data;
  for (int i = 0; i < 4000; ++i) {
    std::string line = "line " + std::to_string(i) + " of the sample text\r\n";
    data.insert(data.end(), line.begin(), line.end());
  }
  // The noise barely shrinks, so the packed data stays large and the source has to be read in
  // several refills.
  TBytes noise = PatternBytes(100000, 7);
  data.insert(data.end(), noise.begin(), noise.end());
  return data;
}

// Unpacks by pulling: the memory stream asks the inflating stream for data until it ends, as its
// size is unknown.
TBytes InflateAll(const TBytes& packed) {
  TTestStream source(packed);
  TOwned<TInflateStream> inflate(New<TInflateStream>(source, StreamSizeUnknown));
  TOwned<TMemoryStream> out(New<TMemoryStream>());
  out->LoadFromStream(*inflate);
  return StreamBytes(*out);
}

// Unpacks by pushing: the inflator reads the source and writes the pieces to the destination
// itself.
TBytes InflatorAll(const TBytes& packed) {
  TTestStream source(packed);
  TOwned<TMemoryStream> out(New<TMemoryStream>());
  TOwned<TInflator> inflator(New<TInflator>());
  inflator->Inflate(source, *out);
  return StreamBytes(*out);
}

TEST(TInflateStream, InflatesZlibMadeRawDeflateData) {
  const TBytes data = SampleData();
  const TBytes packed = Deflate(data, -15);
  EXPECT_EQ(InflateAll(packed), data);
  EXPECT_EQ(InflatorAll(packed), data);

  // With the size known, LoadFromStream sizes the buffer once and reads it whole.
  TTestStream source(packed);
  TOwned<TInflateStream> inflate(New<TInflateStream>(source, static_cast<int64_t>(data.size())));
  EXPECT_EQ(inflate->GetSize(), static_cast<int64_t>(data.size()));
  TOwned<TMemoryStream> out(New<TMemoryStream>());
  out->LoadFromStream(*inflate);
  EXPECT_EQ(out->Capacity(), static_cast<int32_t>(data.size()));
  EXPECT_EQ(StreamBytes(*out), data);
}

// The roads by which a complete deflate stream is read, each to its end.
// At most limit bytes, one Read per byte.
TBytes InflateByteByByte(const TBytes& packed, size_t limit) {
  TTestStream source(packed);
  TOwned<TInflateStream> inflate(New<TInflateStream>(source, StreamSizeUnknown));
  // The buffer holds limit bytes, and the loop ends there or at the first read that doesn't
  // deliver exactly one byte.
  TBytes out(limit);
  size_t done = 0;
  while (done < out.size() && inflate->Read(out, static_cast<int32_t>(done), 1) == 1) ++done;
  out.resize(done);
  return out;
}

TBytes InflateAsEntry(const TBytes& packed) {
  TTestStream file(packed);
  TOwned<TStream> entry(
      OpenEntryStream(&file, pmDeflated, false, ContainerKey(), static_cast<int64_t>(packed.size()), 0));
  return StreamBytes(*entry);
}

// The road's bytes; a raise is reported as a failure of the case.
TBytes Delivered(const std::function<TBytes()>& road) {
  try {
    return road();
  } catch (const Exception& e) {
    ADD_FAILURE() << e.ClassName() << ": " << e.Message;
    // The empty result lets the remaining roads and cases run on after a raise instead of ending
    // the whole test.
    return {};
  }
}

// A 32-bit BMP of one colour, bottom-up, as a picture editor saves it.
TBytes OneColourBmp(int32_t width, int32_t height, uint32_t colour) {
  // A 64 x 128 picture has 32,768 pixel bytes. With the 54 header bytes the file is 32,822 bytes
  // long, so its end falls shortly after the first 32 KB piece.
  const uint32_t pixelBytes = static_cast<uint32_t>(width * height * 4);
  TBytes bmp;
  auto put = [&](uint32_t value, int bytes) {
    // Writes the lowest byte first, the order the BMP format uses: 54 in four bytes becomes 36 00
    // 00 00 in hexadecimal.
    for (int i = 0; i < bytes; ++i) bmp.push_back(static_cast<uint8_t>(value >> (8 * i)));
  };
  bmp.push_back('B');
  bmp.push_back('M');
  put(54 + pixelBytes, 4);  // file size
  put(0, 4);
  // The pixels start after the 14 bytes of the file header and the 40 of the info header.
  put(54, 4);  // pixel data offset
  put(40, 4);  // info header size
  put(static_cast<uint32_t>(width), 4);
  put(static_cast<uint32_t>(height), 4);
  put(1, 2);   // planes
  put(32, 2);  // bits per pixel
  put(0, 4);   // uncompressed
  put(pixelBytes, 4);
  put(2835, 4);  // 72 dots per inch
  put(2835, 4);
  put(0, 4);
  put(0, 4);
  for (int32_t i = 0; i < width * height; ++i) put(colour, 4);
  return bmp;
}

// Long runs make matches that outlast an output piece and the input; every
// road must deliver every byte the inflator delivers.
TEST(TInflateStream, EveryRoadDeliversACompleteStreamWhole) {
  struct TCase {
    std::string Name;
    TBytes Data;
    int Level;
  };
  std::vector<TCase> cases = {
      {"32,769 zero bytes", TBytes(32769, 0), 6},
      {"2 x 32,768 + 100 zero bytes", TBytes(2 * 32768 + 100, 0), 6},
      {"white 64 x 128 BMP", OneColourBmp(64, 128, 0xFFFFFFFF), 6},
      {"white 64 x 128 BMP at level 9", OneColourBmp(64, 128, 0xFFFFFFFF), 9},
      {"blue 64 x 128 BMP", OneColourBmp(64, 128, 0xFF3366CC), 6},
      {"sample text and noise", SampleData(), 9},
  };
  // Around the first multiple of the 32 KB piece every size, so the last match
  // (up to 258 bytes) ends at every distance from a piece's end; around the
  // next multiples every eleventh size.
  for (size_t multiple = 32768; multiple <= 3 * 32768; multiple += 32768)
    for (size_t size = multiple - 2; size <= multiple + 258; size += multiple == 32768 ? 1 : 11)
      for (int level : {1, 9})
        cases.push_back({std::to_string(size) + " zero bytes at level " + std::to_string(level), TBytes(size, 0), level});

  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TBytes packed = Deflate(c.Data, -15, {}, c.Level);
    const TBytes expected = InflatorAll(packed);
    // The inflator's output is first proved equal to the original, so that it can serve as the
    // measure for the other roads.
    ASSERT_EQ(expected, c.Data);
    EXPECT_EQ(Delivered([&] { return InflateAll(packed); }), expected) << "in 32 KB pieces";
    // The limit is one byte more than expected, so a stream that delivers a surplus byte is
    // noticed too.
    EXPECT_EQ(Delivered([&] { return InflateByteByByte(packed, expected.size() + 1); }), expected) << "byte by byte";
    EXPECT_EQ(Delivered([&] { return InflateAsEntry(packed); }), expected) << "as an entry";
  }
}

TEST(TInflateStream, StartsAtTheSourcesPositionAndReseeksItBeforeEachRefill) {
  const TBytes data = SampleData();
  TBytes packed = Deflate(data, -15);
  TBytes stored = PatternBytes(7);
  stored.insert(stored.end(), packed.begin(), packed.end());
  TTestStream source(stored);
  // The position must be set before the inflating stream is made, because the stream takes the
  // source's position at that moment as the start of its data.
  source.Position = 7;
  TOwned<TInflateStream> inflate(New<TInflateStream>(source, StreamSizeUnknown));

  TBytes got(data.size());
  int32_t done = 0;
  while (done < static_cast<int32_t>(got.size())) {
    source.SetPosition(0);  // another reader moves the shared source between reads
    // The count may exceed what is left, and a read may return less, so the loop advances by the
    // number really delivered.
    int32_t n = inflate->Read(got, done, 20000);
    ASSERT_GT(n, 0);
    done += n;
  }
  EXPECT_EQ(got, data);
  EXPECT_EQ(inflate->GetPosition(), static_cast<int64_t>(data.size()));
  EXPECT_EQ(inflate->Read(got, 0, 10), 0);

  inflate->SetPosition(0);  // restarts at the compressed data, not at the source's 0
  EXPECT_EQ(inflate->GetPosition(), 0);
  EXPECT_EQ(inflate->ReadByte(), data[0]);
}

TEST(TInflateStream, ReadsStayInsideTheCallersBuffer) {
  const TBytes data = SampleData();
  TTestStream source(Deflate(data, -15));
  TOwned<TInflateStream> inflate(New<TInflateStream>(source, StreamSizeUnknown));
  TBytes small(10, 0xEE);
  // Only four bytes fit from index 6 to the end of a 10-byte buffer, whatever count is asked for.
  EXPECT_EQ(inflate->Read(small, 6, 1000), 4);
  EXPECT_EQ(inflate->Read(small, 10, 5), 0);
  EXPECT_EQ(inflate->Read(small, -1, 5), 0);
  // The two reads that returned 0 must not have consumed any data.
  EXPECT_EQ(inflate->GetPosition(), 4);
  EXPECT_TRUE(SameBytes(small.data() + 6, data.data(), 4));
}

TEST(TZDecompressionStream, SeeksForwardOnlyAndRestartsAtZero) {
  const TBytes data = SampleData();
  TTestStream source(Deflate(data, 15));
  TOwned<TZDecompressionStream> z(New<TZDecompressionStream>(source));
  EXPECT_EQ(z->GetSize(), StreamSizeUnknown);

  // Seeking forward inflates and discards the bytes in between. The ReadByte after it moves the
  // position on to 1001.
  EXPECT_EQ(z->Seek(1000, soCurrent), 1000);
  EXPECT_EQ(z->ReadByte(), data[1000]);
  EXPECT_EQ(z->Seek(20000, soBeginning), 20000);  // from the start past the bytes produced
  EXPECT_EQ(z->ReadByte(), data[20000]);
  EXPECT_EQ(z->Seek(0, soCurrent), 20001);

  const struct {
    int64_t offset;
    TSeekOrigin origin;
  } refused[] = {{-1, soCurrent}, {5, soBeginning}, {20001, soBeginning}, {-5, soEnd}, {5, soEnd}};
  // The position is 20001 here. Going back to 5 is refused, and so is an absolute seek to 20001
  // itself, because such a target must lie beyond the bytes already produced. From the end only
  // offset 0 is accepted.
  for (const auto& r : refused)
    EXPECT_EQ(MessageOf([&] { z->Seek(r.offset, r.origin); }),
              std::string("EZDecompressionError: ") + SInvalidZStreamOperation)
        << r.offset << " " << r.origin;

  // Zero from the start is the one way back: inflation begins again with the first compressed
  // byte.
  EXPECT_EQ(z->Seek(0, soBeginning), 0);
  EXPECT_EQ(z->ReadByte(), data[0]);
  // The size isn't known beforehand, so the stream has to be inflated to its end to find this
  // position.
  EXPECT_EQ(z->Seek(0, soEnd), static_cast<int64_t>(data.size()));
  EXPECT_THROW(z->Seek(1, soCurrent), EStreamReadError);  // past the end

  TBytes one(1);
  EXPECT_EQ(MessageOf([&] { z->Write(one, 0, 1); }), std::string("EZDecompressionError: ") + SInvalidZStreamOperation);
}

TEST(TInflateStream, SetPositionOfTheCurrentPositionDoesNothingAndSetSizeRaises) {
  const TBytes data = SampleData();
  TTestStream source(Deflate(data, -15));
  TOwned<TInflateStream> inflate(New<TInflateStream>(source, 5));
  // The declared size of 5 doesn't limit the position: byte 300 can still be reached and read.
  inflate->SetPosition(300);
  // This repetition must leave the stream as it is. An absolute Seek to the current position would
  // raise instead, as the seek test above shows.
  inflate->SetPosition(300);
  EXPECT_EQ(inflate->ReadByte(), data[300]);
  EXPECT_THROW(inflate->SetPosition(10), EZDecompressionError);
  EXPECT_THROW(inflate->SetSize(10), EZDecompressionError);
}

TEST(TInflateStream, DamagedDataRaisesAsTheInflatorDoes) {
  const TBytes data = SampleData();
  const TBytes packed = Deflate(data, -15);
  // The low bits of 0xFF announce a final block of type 3, which deflate reserves as invalid, so
  // the very first block fails.
  TBytes garbage(64, 0xFF);
  TBytes flipped = packed;
  flipped[0] ^= 0x06;  // an invalid block type
  const struct {
    const char* name;
    TBytes bytes;
  } cases[] = {
      {"truncated in the middle", TBytes(packed.begin(), packed.begin() + packed.size() / 2)},
      {"last byte missing", TBytes(packed.begin(), packed.end() - 1)},
      {"empty", TBytes()},
      {"garbage", garbage},
      {"invalid block type", flipped},
  };
  for (const auto& c : cases) {
    std::string fromStream = MessageOf([&] { InflateAll(c.bytes); });
    std::string fromInflator = MessageOf([&] { InflatorAll(c.bytes); });
    // Searching backwards from position 0 can only match at the start, so this tests the prefix.
    EXPECT_EQ(fromStream.rfind("EZDecompressionError: ", 0), 0u) << c.name << ": " << fromStream;
    EXPECT_EQ(fromStream, fromInflator) << c.name;
  }
}

TEST(TZDecompressionStream, APresetDictionaryIsAnError) {
  const TBytes data = SampleData();
  // The zlib wrapping is needed here because its header records that a dictionary was used; raw
  // deflate data has no such mark.
  TTestStream source(Deflate(data, 15, PatternBytes(100)));
  TOwned<TZDecompressionStream> z(New<TZDecompressionStream>(source));
  TBytes buffer(100);
  EXPECT_EQ(MessageOf([&] { z->Read(buffer, 0, 100); }), "EZDecompressionError: need dictionary");
}

TEST(TInflateStream, ADeclaredSizeThatIsWrongEndsInAStreamError) {
  const TBytes data = SampleData();
  const TBytes packed = Deflate(data, -15);
  const struct {
    int64_t declared;
    bool readError;  // else the memory stream refuses the size
  } cases[] = {{static_cast<int64_t>(data.size()) + 1, true},
               {int64_t{MaxMemoryStreamSize} + 1, false},
               {int64_t{1} << 40, false}};
  // One byte too many makes the load run out of data and end in a read error. A size above
  // MaxMemoryStreamSize is turned down by the memory stream.
  for (const auto& c : cases) {
    TTestStream source(packed);
    TOwned<TInflateStream> inflate(New<TInflateStream>(source, c.declared));
    TOwned<TMemoryStream> out(New<TMemoryStream>());
    if (c.readError)
      EXPECT_THROW(out->LoadFromStream(*inflate), EStreamReadError);
    else
      EXPECT_THROW(out->LoadFromStream(*inflate), EStreamError);
  }

  // Declared smaller: only that much is copied.
  TTestStream source(packed);
  TOwned<TInflateStream> inflate(New<TInflateStream>(source, 1000));
  TOwned<TMemoryStream> out(New<TMemoryStream>());
  out->LoadFromStream(*inflate);
  EXPECT_EQ(StreamBytes(*out), TBytes(data.begin(), data.begin() + 1000));
}

TEST(TInflateStream, InflatesAnEntryThroughAWindowAndACipher) {
  // The container's road: a window onto the file, deciphered, then inflated.
  const TBytes data = SampleData();
  const TBytes packed = Deflate(data, -15);
  const AnsiString key = "0123456789abcdefghijklmnopqrstuv";
  const int64_t size = static_cast<int64_t>(packed.size());
  TOwned<TMemoryStream> file(New<TMemoryStream>());
  TBytes head = PatternBytes(50);
  file->Write(head, 0, 50);
  // The file is made long enough for the entry first, so that the trailing 50 bytes can be written
  // before the entry itself.
  file->SetSize(50 + size);
  file->SetPosition(50 + size);
  file->Write(head, 0, 50);  // what follows the entry
  {
    TOwned<TPartialStream> entry(New<TPartialStream>(file.Get(), 50, size, false));
    TOwned<TCryptStream> writer(New<TCryptStream>(entry.Get(), key, false));
    // The ciphered write must cover exactly the window, between the leading and the trailing 50
    // bytes.
    EXPECT_EQ(writer->Write(packed, 0, static_cast<int32_t>(size)), static_cast<int32_t>(size));
  }

  auto* window = New<TPartialStream>(file.Get(), 50, size, false);
  window->SetCallback(32768, [](TStream&) {});
  // The last argument hands the window over to the cipher stream, which is why it has no owner of
  // its own here. The writer above passes false, since its window belongs to a TOwned.
  TOwned<TCryptStream> crypt(New<TCryptStream>(window, key, true));
  EXPECT_EQ(crypt->GetPosition(), 0);
  TOwned<TInflateStream> inflate(New<TInflateStream>(*crypt, StreamSizeUnknown));
  TOwned<TMemoryStream> out(New<TMemoryStream>());
  out->LoadFromStream(*inflate);
  EXPECT_EQ(StreamBytes(*out), data);
}

TEST(TInflator, StopsWhenTheDestinationRefusesAndPassesSourceFailuresOn) {
  const TBytes packed = Deflate(SampleData(), -15);
  TOwned<TInflator> inflator(New<TInflator>());

  TTestStream source(packed), full;
  full.WriteLimit = 40000;
  EXPECT_THROW(inflator->Inflate(source, full), EStreamWriteError);
  // The first 32,768-byte piece stays below the limit of 40,000 and the second goes past it, so
  // two writes are recorded and the inflator must stop there.
  EXPECT_EQ(full.WriteCounts.size(), 2u);  // nothing after the refused piece

  TTestStream failing(packed);
  failing.RaiseOnRead = true;
  TTestStream out;
  // The source's own exception must arrive unchanged, not turned into a decompression error.
  EXPECT_THROW(inflator->Inflate(failing, out), EStreamReadError);

  TTestStream again(packed);  // the same inflator works again afterwards
  TOwned<TMemoryStream> whole(New<TMemoryStream>());
  inflator->Inflate(again, *whole);
  EXPECT_EQ(StreamBytes(*whole), SampleData());
}

TEST(ZDecompressCheck, PassesCodesOfZeroOrMoreAndRaisesZlibsText) {
  EXPECT_EQ(ZDecompressCheck(Z_OK), Z_OK);
  // Z_STREAM_END is positive and reports a normal end, so it is returned to the caller like Z_OK;
  // zlib's error codes are negative.
  EXPECT_EQ(ZDecompressCheck(Z_STREAM_END), Z_STREAM_END);
  EXPECT_EQ(MessageOf([] { ZDecompressCheck(Z_DATA_ERROR); }), "EZDecompressionError: data error");
  EXPECT_EQ(MessageOf([] { ZDecompressCheck(Z_MEM_ERROR); }), "EZDecompressionError: insufficient memory");
  EXPECT_EQ(MessageOf([] { ZDecompressCheck(Z_BUF_ERROR); }), "EZDecompressionError: buffer error");
}

}  // namespace

/*
 * Turns fixtures and hand-made field values into bytes, streams and samples that the music tests
 * can compare. Bytes built by the WAV writer or loaded from disk are usually wrapped by StreamOf
 * before a reader sees them, while WavData and Samples16 go the other way, from a file to its
 * audio. MP3 data is decoded by mpg123 independently of the converters, or walked by frame size
 * alone. No state is kept between calls, so the helpers can be used in any order.
 */
#include "MusicTestSupport.h"

#include <mpg123.h>

#include <cstring>
#include <stdexcept>

#include "qpFileStream.h"

WideString FixturePath(const std::string& name) {
  std::string path = std::string(KX_MUSIC_FIXTURES) + "/" + name;
  // Widens char by char, which is right for an ASCII path only.
  return WideString(path.begin(), path.end());
}

TByteVector FixtureBytes(const std::string& name) {
  TOwned<TFileStream> file(New<TFileStream>(FixturePath(name), faGenericRead, fsShareRead, fcOpenExisting));
  TByteVector bytes(static_cast<size_t>(file->GetSize()));
  file->Read(TByteSpan(bytes), 0, static_cast<int32_t>(bytes.size()));
  return bytes;
}

TOwned<TMemoryStream> StreamOf(const TByteVector& bytes) {
  TOwned<TMemoryStream> stream(New<TMemoryStream>());
  stream->Write(TConstByteSpan(bytes), 0, static_cast<int32_t>(bytes.size()));
  // Writing leaves the position at the end, where a reader would find nothing.
  stream->SetPosition(0);
  return stream;
}

namespace {
// The top byte is cast before the shift, because a value of 128 or more shifted by 24 would not
// fit a signed int.
uint32_t Le32(const uint8_t* b) { return b[0] | (b[1] << 8) | (b[2] << 16) | (uint32_t(b[3]) << 24); }
void Put16(TByteVector& out, uint16_t v) {
  out.push_back(v & 0xFF);
  out.push_back(v >> 8);
}
void Put32(TByteVector& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
void PutId(TByteVector& out, const char* id) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(id[i]));
}
}  // namespace

TByteVector WavData(const TByteVector& file) {
  // Starts after "RIFF", the size and "WAVE", 12 bytes in all, and goes on only while a whole
  // 8-byte chunk header fits.
  for (size_t p = 12; p + 8 <= file.size();) {
    uint32_t size = Le32(&file[p + 4]);
    // The end is capped at the file's size, so a size field that promises too much yields just the
    // bytes present.
    if (std::memcmp(&file[p], "data", 4) == 0)
      return TByteVector(file.begin() + p + 8, file.begin() + std::min(file.size(), p + 8 + size));
    // Chunks are padded to an even length that the size field leaves out: a 5-byte chunk advances
    // 8 + 5 + 1 = 14.
    p += 8 + size + (size & 1);
  }
  throw std::runtime_error("no data chunk");
}

TByteVector TWavFile::Bytes() const {
  TByteVector out;
  PutId(out, "RIFF");
  // Holds the place of the RIFF size, which is known only once everything is written.
  Put32(out, 0);
  PutId(out, "WAVE");
  PutId(out, "fmt ");
  // The extra bytes are preceded by a 2-byte count, so 32 of them make 16 + 2 + 32 = 50.
  Put32(out, static_cast<uint32_t>(16 + (Extra.empty() ? 0 : 2 + Extra.size())));
  Put16(out, Tag);
  Put16(out, Channels);
  Put32(out, Rate);
  Put32(out, BytesPerSecond);
  Put16(out, BlockAlign);
  Put16(out, Bits);
  if (!Extra.empty()) {
    Put16(out, static_cast<uint16_t>(Extra.size()));
    out.insert(out.end(), Extra.begin(), Extra.end());
  }
  for (const auto& [id, bytes] : Before) {
    PutId(out, id.c_str());
    Put32(out, static_cast<uint32_t>(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
    if (bytes.size() & 1) out.push_back(0);
  }
  PutId(out, "data");
  // Any value but the marker is written as it stands, which lets a test declare a size that
  // disagrees with Data.
  Put32(out, DataSizeField == 0xFFFFFFFE ? static_cast<uint32_t>(Data.size()) : DataSizeField);
  out.insert(out.end(), Data.begin(), Data.end());
  // The RIFF size leaves out the "RIFF" id and the size field itself, hence the 8.
  uint32_t riffSize = static_cast<uint32_t>(out.size() - 8);
  std::memcpy(&out[4], &riffSize, 4);
  return out;
}

std::vector<int16_t> Samples16(const uint8_t* bytes, size_t count) {
  // An odd last byte is dropped, since it is only half a sample.
  std::vector<int16_t> samples(count / 2);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  return samples;
}

std::vector<int16_t> Samples16(const TByteVector& bytes) { return Samples16(bytes.data(), bytes.size()); }

TByteVector ReferenceDecode(const TByteVector& mp3, uint32_t rate, uint16_t channels) {
  mpg123_handle* mh = mpg123_new(nullptr, nullptr);
  // The info frame is decoded like any other and gapless trimming is off, so no samples are
  // removed from the start or end.
  mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_IGNORE_INFOFRAME, 0);
  mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
  // Clearing the format list first leaves one permitted output, so the decoder cannot pick another
  // rate, channel count or encoding.
  mpg123_format_none(mh);
  mpg123_format(mh, static_cast<long>(rate), channels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_SIGNED_16);
  mpg123_open_feed(mh);
  TByteVector pcm;
  std::vector<uint8_t> piece(65536);
  size_t done = 0;
  int code = mpg123_decode(mh, mp3.data(), mp3.size(), piece.data(), piece.size(), &done);
  for (;;) {
    // Appended before the code is tested, so bytes delivered together with the final code are not
    // lost. A new-format code only announces the format and decoding goes on.
    pcm.insert(pcm.end(), piece.begin(), piece.begin() + done);
    if (code != MPG123_OK && code != MPG123_NEW_FORMAT) break;
    code = mpg123_decode(mh, nullptr, 0, piece.data(), piece.size(), &done);
  }
  mpg123_delete(mh);
  return pcm;
}

std::vector<size_t> FramePositions(const TByteVector& mp3, size_t from) {
  std::vector<size_t> positions;
  for (size_t p = from; p + 4 <= mp3.size();) {
    // MPEG-1 layer III at 44,100 Hz, the one kind of stream the tests walk.
    static const uint32_t kbps[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    const uint8_t* b = &mp3[p];
    // A third byte of 0x90 has index 9, 128 kbit/s: 144000 x 128 / 44100 = 417 bytes, or 418 with
    // the padding bit set.
    uint32_t size = b[0] == 0xFF && b[1] == 0xFB && (b[2] & 0x0C) == 0 ? 144000 * kbps[b[2] >> 4] / 44100 + ((b[2] >> 1) & 1) : 0;
    if (size == 0) {
      // No frame header here, so the search moves one byte on until one matches, which steps over
      // tags.
      ++p;
      continue;
    }
    positions.push_back(p);
    p += size;
  }
  return positions;
}

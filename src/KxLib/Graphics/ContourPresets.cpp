/*
 * Holds the built-in contour curves as constant byte blobs and hands them out by index. Each curve
 * is written below as a name and a point list, which TBlob serializes at compile time; Presets
 * then lines the blobs up in index order and ContourPreset returns a view of one. The views point
 * at constants that live as long as the program, so callers neither copy nor free them.
 */
#include "ContourPresets.h"

#include <array>
#include <string_view>

#include "qpExceptions.h"

namespace {

struct TPresetPoint {
  uint16_t X, Y;
};

// A blob in the stored layout: little-endian int32 name length, the name,
// big-endian uint16 count, big-endian uint16 x and y per point. Built at
// compile time so that the blobs are plain constant bytes.
template <size_t NameLength, size_t PointCount>
struct TBlob {
  // "Linear" with its two points takes 4 + 6 + 2 + 8 = 20 bytes.
  std::array<uint8_t, 4 + NameLength + 2 + 4 * PointCount> Bytes{};

  constexpr TBlob(std::string_view name, const std::array<TPresetPoint, PointCount>& points) {
    size_t i = 0;
    for (int shift = 0; shift < 32; shift += 8) Bytes[i++] = static_cast<uint8_t>(NameLength >> shift);
    for (char c : name) Bytes[i++] = static_cast<uint8_t>(c);
    Bytes[i++] = static_cast<uint8_t>(PointCount >> 8);
    Bytes[i++] = static_cast<uint8_t>(PointCount);
    for (const TPresetPoint& p : points) {
      // The point {128, 255} becomes the bytes 00 80 00 FF.
      Bytes[i++] = static_cast<uint8_t>(p.X >> 8);
      Bytes[i++] = static_cast<uint8_t>(p.X);
      Bytes[i++] = static_cast<uint8_t>(p.Y >> 8);
      Bytes[i++] = static_cast<uint8_t>(p.Y);
    }
  }
};

// The sizeof counts the literal's terminating zero, hence the - 1. COUNT must equal the number of
// points: too many do not compile, too few leave {0, 0} points at the end.
#define KX_PRESET(NAME, COUNT, ...) \
  TBlob<sizeof(NAME) - 1, COUNT>(NAME, std::array<TPresetPoint, COUNT>{{__VA_ARGS__}})

constexpr auto Linear = KX_PRESET("Linear", 2, {0, 0}, {255, 255});
constexpr auto Cone = KX_PRESET("Cone", 3, {0, 0}, {128, 255}, {255, 0});
constexpr auto ConeInverted = KX_PRESET("Cone - Inverted", 3, {0, 255}, {128, 0}, {255, 255});
constexpr auto CoveDeep = KX_PRESET("Cove - Deep", 3, {1, 63}, {148, 110}, {192, 255});
constexpr auto CoveShallow = KX_PRESET("Cove - Shallow", 3, {0, 127}, {83, 174}, {128, 255});
constexpr auto Gaussian =
    KX_PRESET("Gaussian", 6, {0, 0}, {63, 11}, {113, 63}, {146, 194}, {191, 241}, {255, 255});
constexpr auto HalfRound = KX_PRESET("Half Round", 5, {0, 0}, {27, 84}, {81, 178}, {173, 236}, {255, 255});
constexpr auto Ring = KX_PRESET("Ring", 4, {0, 0}, {86, 255}, {172, 0}, {255, 255});
constexpr auto RingDouble =
    KX_PRESET("Ring - Double", 6, {0, 0}, {48, 255}, {105, 0}, {158, 253}, {214, 1}, {255, 255});
constexpr auto Tooth = KX_PRESET("Tooth", 5, {0, 0}, {64, 127}, {128, 1}, {193, 127}, {255, 0});

#undef KX_PRESET

// The order is the public preset index, so a new curve belongs at the end, with ContourPresetCount
// raised to match.
const std::array<std::span<const uint8_t>, ContourPresetCount> Presets{
    Linear.Bytes, Cone.Bytes,      ConeInverted.Bytes, CoveDeep.Bytes,   CoveShallow.Bytes,
    Gaussian.Bytes, HalfRound.Bytes, Ring.Bytes,       RingDouble.Bytes, Tooth.Bytes};

}  // namespace

std::span<const uint8_t> ContourPreset(int32_t index) {
  KX_ASSERT(index >= 0 && index < ContourPresetCount);
  return Presets[static_cast<size_t>(index)];
}

// Names of the generated pictures ("Button: ", ...), each family through its
// own function, chosen by the first byte. Besides no crash, each function
// checks its results against a second path.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "ButtonGenerator2.h"
#include "SysBitmap.h"
#include "kxHSL.h"
#include "kxIniFile.h"
#include "qpStreams.h"
#include "qpUnits.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// --- "Button: " ----------------------------------------------------------------------
//
// Input: a mode byte (bit 0: the name's characters are UTF-16 pairs, else one
// byte each), the name after the prefix, and after a zero byte the text of a
// skin file (a small default skin when there is none). The parse must give
// back the same fields from the name formatted of them; a name in range is
// drawn (up to 256 x 64 pixels) and compared with a plain per-pixel drawing of
// the same parts.

constexpr int32_t ButtonMaxWidth = 256;
constexpr int32_t ButtonMaxHeight = 64;

const char DefaultButtonSkin[] =
    "[NormalState]\nLeftTop=p,0,0,4,2\nTop=p,4,0,16,2\nRightTop=p,16,0,20,2\nRight=p,16,2,20,4\n"
    "RightBottom=p,16,4,20,6\nBottom=p,4,4,16,6\nLeftBottom=p,0,4,4,6\nLeft=p,0,2,4,4\nCenter=p,4,2,16,4\n";

TColorARGB ButtonSourcePixel(int32_t x, int32_t y) {
  return static_cast<TColorARGB>(0x01000193u * static_cast<uint32_t>(x * 977 + y * 131 + 7));
}

// Every part picture has the skin's size (when it is small enough to make).
struct TButtonParts {
  TButtonProducer* Producer = nullptr;
  TImage* Load(const WideString&) {
    const int32_t w = Producer->Skin().SkinWidth, h = Producer->Skin().SkinHeight;
    if (w < 1 || h < 1 || w > ButtonMaxWidth || h > ButtonMaxHeight) return nullptr;
    TSysBitmap* b = CreateSysBitmap(w, h, A8R8G8B8);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) reinterpret_cast<TColorARGB*>(b->ScanLine(y))[x] = ButtonSourcePixel(x, y);
    return ImageFromBitmap(b, true, WideString());
  }
};

// The parts' drawing, pixel by pixel from the table of the format: for each
// canvas pixel, the part covers it when its source position lies inside the
// part's rectangle (or, for the stretched parts, the column inside the inner
// rectangle), and it is drawn when that position lies in the picture.
void ReferenceButton(const TBtnIniFile& skin, int32_t state, int32_t width, TSysBitmap* canvas) {
  const int64_t W = width, H = skin.SkinHeight;
  auto part = [&](TButtonPart p) -> const TBtnIniString& { return skin.Part(state, p); };
  const int64_t rl = part(bpLeft).Right, rt = part(bpTop).Bottom;
  const int64_t rr = W - (int64_t{part(bpRight).Right} - part(bpRight).Left);
  const int64_t rb = H - (int64_t{part(bpBottom).Bottom} - part(bpBottom).Top);
  const TButtonPart order[] = {bpCenter, bpTop,      bpBottom,      bpLeft,      bpRight,
                               bpLeftTop, bpRightTop, bpRightBottom, bpLeftBottom};
  for (TButtonPart p : order) {
    const TBtnIniString& s = part(p);
    for (int64_t y = 0; y < H; ++y)
      for (int64_t x = 0; x < W; ++x) {
        int64_t u = x, v = y;
        bool cols = false, rows = false;
        if (p == bpCenter || p == bpTop || p == bpBottom) {
          cols = x >= rl && x < rr;
          u = s.Left;
        } else if (p == bpLeft || p == bpLeftTop || p == bpLeftBottom) {
          cols = x >= s.Left && x < s.Right;
        } else {
          u = x - rr + s.Left;
          cols = u >= s.Left && u < s.Right;
        }
        if (p == bpCenter || p == bpLeft || p == bpRight) {
          rows = y >= rt && y < rb;
        } else if (p == bpTop || p == bpLeftTop || p == bpRightTop) {
          rows = y >= s.Top && y < s.Bottom;
        } else {
          v = y - rb + s.Top;
          rows = v >= s.Top && v < s.Bottom;
        }
        if (!cols || !rows || u < 0 || u >= skin.SkinWidth || v < 0 || v >= skin.SkinHeight) continue;
        reinterpret_cast<TColorARGB*>(canvas->ScanLine(static_cast<int32_t>(y)))[x] =
            ButtonSourcePixel(static_cast<int32_t>(u), static_cast<int32_t>(v));
      }
  }
}

bool SameButtonFields(const TButtonName& a, const TButtonName& b) {
  return a.SkinName == b.SkinName && a.State == b.State && a.Width == b.Width && a.Hue == b.Hue &&
         a.Saturation == b.Saturation && a.Lightness == b.Lightness;
}

void FuzzButtonName(const uint8_t* data, size_t size) {
  if (size == 0) return;
  const bool wide = data[0] & 1;
  const uint8_t* end = data + size;
  const uint8_t* zero = std::find(data + 1, end, 0);
  WideString name = ButtonNamePrefix;
  if (wide)
    for (const uint8_t* p = data + 1; p + 1 < zero; p += 2) name += static_cast<char16_t>(p[0] | p[1] << 8);
  else
    for (const uint8_t* p = data + 1; p < zero; ++p) name += static_cast<char16_t>(*p);

  TButtonName fields;
  Check(ParseButtonName(name, fields));
  if (ButtonNameInRange(fields)) {
    TButtonName again;
    Check(ParseButtonName(FormatButtonName(fields.SkinName, static_cast<uint8_t>(fields.State), fields.Width,
                                           fields.Hue, fields.Saturation, fields.Lightness),
                          again));
    Check(SameButtonFields(again, fields));
  }
  if (!ButtonNameInRange(fields) || fields.Width > ButtonMaxWidth) return;

  TOwned<TButtonProducer> producer(New<TButtonProducer>(fields.SkinName));
  TButtonParts parts{producer.Get()};
  producer->ImageLoader = TButtonImageLoader::Of<&TButtonParts::Load>(&parts);
  TOwned<TMemoryStream> skinText(New<TMemoryStream>());
  if (zero < end)
    skinText->WriteBytes(TConstByteSpan(zero + 1, end), static_cast<int32_t>(end - zero - 1));
  else
    skinText->WriteAnsiString(DefaultButtonSkin);
  skinText->SetPosition(0);
  try {
    producer->LoadSkin(skinText.Get(), fields.SkinName);
  } catch (const Exception&) {
    return;  // a text the readers refuse (a decoding failure)
  }
  PartPictureCache->Clear();  // each run's own parts
  TOwned<TImage> image(producer->Produce(static_cast<uint8_t>(fields.State), fields.Width, fields.Hue,
                                         fields.Saturation, fields.Lightness));
  const TBtnIniFile& skin = producer->Skin();
  const bool drawable = fields.State < ButtonStateCount && skin.SkinWidth >= 1 && skin.SkinHeight >= 1 &&
                        skin.SkinWidth <= ButtonMaxWidth && skin.SkinHeight <= ButtonMaxHeight;
  bool named = drawable;
  for (int32_t p = 0; drawable && p < ButtonPartCount; ++p) named = named && !skin.Part(fields.State, static_cast<TButtonPart>(p)).FileName.empty();
  if (!named) return;  // the error picture (none without a vectorizer)
  Check(image && image->Width() == fields.Width && image->Height() == skin.SkinHeight);
  TOwned<TSysBitmap> expected(CreateSysBitmap(fields.Width, skin.SkinHeight, A8R8G8B8));
  ReferenceButton(skin, fields.State, fields.Width, expected.Get());
  AdjustHSL(expected.Get(), {0, 0, fields.Width, skin.SkinHeight}, nullptr, fields.Hue,
            std::clamp(fields.Saturation, -100, 100), std::clamp(fields.Lightness, -100, 100));
  auto* made = static_cast<TSysBitmap*>(image->Store()->GetBitmap(0, A8R8G8B8, &TSysBitmap::ClassInfo));
  for (int32_t y = 0; y < skin.SkinHeight; ++y)
    Check(std::memcmp(made->ScanLine(y), expected->ScanLine(y), static_cast<size_t>(fields.Width) * 4) == 0);
}

// --- Dispatch ------------------------------------------------------------------------

using TFamilyFuzz = void (*)(const uint8_t* data, size_t size);
const TFamilyFuzz Families[] = {FuzzButtonName};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitializeUnits();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Families[data[0] % std::size(Families)](data + 1, size - 1);
  return 0;
}

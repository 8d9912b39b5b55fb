// Arbitrary names of the named-picture families. The first byte chooses the
// family (its value mod 5): 0 "Button: ", 1 "Shadow: ", 2 "PresetedMask: ",
// 3 "PictureWithBorder: ", 4 the slide host's own "Gray: ", "Sepia: ",
// "Mask: " and "Text: " (asked of a host through MakeNamedPicture); the rest
// is that family's input. Each family's
// function checks, besides no crash, that a name formatted from a parse reads
// back to the same fields, and makes the picture of small requests, comparing
// it with what the parameters say it must be (a second, plain drawing where
// the family has one).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "BorderPicture.h"
#include "ButtonGenerator2.h"
#include "DropShadow2.h"
#include "MaskGenerator.h"
#include "ShadowSynthesis.h"
#include "SysBitmap.h"
#include "kxHSL.h"
#include "kxIniFile.h"
#include "kxFakeText.h"
#include "kxRectUtils.h"
#include "kxResampleReference.h"
#include "kxTestHost.h"
#include "kxTextParams.h"
#include "kxZelImageCache.h"
#include "qpStreams.h"
#include "qpUnits.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// Bytes as characters (numbers and separators are ASCII).
WideString NameOf(const WideString& prefix, const uint8_t* data, size_t size) {
  WideString name = prefix;
  for (size_t i = 0; i < size; ++i) name += static_cast<char16_t>(data[i]);
  return name;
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

// --- Shadows ----------------------------------------------------------------------
//
// A name in range is made (masks up to 64 K pixels) and compared with a
// second drawing: the canvas, the written-out blur and the colouring.

// A source without files: picture sources give the cache's placeholder.
class TNoFiles : public TFileSource {
public:
  TStream* OpenStream(const WideString&) override { return nullptr; }
};

constexpr int64_t MaxFuzzShadowPixels = 1 << 16;

bool SmallEnoughToMake(const TShadowParams& p) {
  try {
    CheckShadowParams(p);
  } catch (const EShadowError&) {
    return false;
  }
  int32_t w = p.Width, h = p.Height;
  const int32_t scale = FitShadowSize(w, h);
  const TDropShadowLayout layout = DropShadowLayout(w, h, static_cast<double>(p.Blur) / scale + 1);
  return layout.Valid && layout.MaskWidth * layout.MaskHeight <= MaxFuzzShadowPixels &&
         layout.ReducedWidth * layout.ReducedHeight <= MaxFuzzShadowPixels;
}

// The canvas's alpha drawn a second time: the source picture's level copied
// (the fuzzed sizes are never halved), the shape's fill per pixel from its
// gradient's table. False when the source has no such level.
bool ShadowCanvas(const TShadowParams& p, TFileSource* source, resample_reference::TPlane& alpha) {
  int32_t w = p.Width, h = p.Height;
  Check(FitShadowSize(w, h) == 1);
  alpha.assign(static_cast<size_t>(h), std::vector<int32_t>(static_cast<size_t>(w)));
  if (p.SourceFile != ShapeShadowSource) {
    TOwned<TFileAccessor> accessor(New<TFileAccessor>(source));
    TOwned<TImage> picture(accessor->LoadImage(p.SourceFile));
    Check(static_cast<bool>(picture));
    if (p.SourceLevel > picture->Store()->DeepestLevel()) return false;
    TBitmap* level = picture->Store()->GetBitmap(p.SourceLevel, A8R8G8B8);
    std::vector<TColorARGB> row(static_cast<size_t>(level->Width()));
    for (int32_t y = 0; y < std::min(h, level->Height()); ++y) {
      level->GetPixels32(row, 0, 0, y, level->Width());
      for (int32_t x = 0; x < std::min(w, level->Width()); ++x) alpha[y][x] = static_cast<int32_t>(row[x] >> 24);
    }
    return true;
  }
  const int64_t a0 = p.AlphaStart, a1 = p.AlphaEnd, W = w, H = h;
  for (int64_t y = 0; y < H; ++y)
    for (int64_t x = 0; x < W; ++x) {
      int64_t t = 0, d = 1;
      switch (p.AlphaStart == 255 && p.AlphaEnd == 255 ? 8 : p.GradientKind) {
        case 0: t = x + y, d = W + H; break;
        case 1: t = W - 1 - x + y, d = W + H; break;
        case 2: t = W - 1 - x + H - 1 - y, d = W + H; break;
        case 3: t = x + H - 1 - y, d = W + H; break;
        case 4: t = H - 1 - y, d = H; break;
        case 5: t = y, d = H; break;
        case 6: t = x, d = W; break;
        case 7: t = W - 1 - x, d = W; break;
        case 8: break;
        default: continue;  // transparent
      }
      alpha[y][x] = static_cast<uint8_t>(a0 + (a1 - a0) * t / d);
    }
  return true;
}

// The blur of the written-out resampling over the canvas, each mask byte m
// giving the colour at alpha m x A div 255, A the opacity's alpha.
void CheckShadowPixels(TImage* image, const TShadowParams& p, const resample_reference::TPlane& canvas) {
  std::vector<uint8_t> contour;
  if (p.Contour != 0) {
    TCurvesData curve;
    curve.LoadPreset(p.Contour);
    contour = resample_reference::ContourTable(curve.Table().data());
  }
  const resample_reference::TPlane mask = resample_reference::DropShadow(canvas, p.Blur, contour);
  const int32_t w = static_cast<int32_t>(mask[0].size()), h = static_cast<int32_t>(mask.size());
  Check(image->Width() == w && image->Height() == h);
  const uint32_t alpha = ShadowAlpha(p.Opacity);
  const uint32_t rgb = static_cast<uint32_t>(p.Color.R) << 16 | static_cast<uint32_t>(p.Color.G) << 8 | p.Color.B;
  TBitmap* made = image->Store()->GetBitmap(0, A8R8G8B8);
  std::vector<TColorARGB> row(static_cast<size_t>(w));
  for (int32_t y = 0; y < h; ++y) {
    made->GetPixels32(row, 0, 0, y, w);
    for (int32_t x = 0; x < w; ++x) Check(row[x] == (static_cast<uint32_t>(mask[y][x]) * alpha / 255 << 24 | rgb));
  }
}

void FuzzShadowName(const uint8_t* data, size_t size) {
  // Made once and kept to the end of the process: released by a static
  // destructor, the source's lock would outlive the thread's lock records.
  static TNoFiles* source = New<TNoFiles>();
  static TShadowGenerator* generator = New<TShadowGenerator>();

  const WideString name = NameOf(ShadowNamePrefix, data, size);
  TShadowParams p;
  ParseShadowName(name, p);
  Check(std::isfinite(p.Blur) && std::isfinite(p.Opacity));

  const WideString formatted = FormatShadowName(p);
  TShadowParams back;
  ParseShadowName(formatted, back);
  Check(FormatShadowName(back) == formatted);
  back.Opacity = p.Opacity;  // written with 2 decimals: compared through the name above
  Check(SameShadowParams(back, p) && back.SourceFile == p.SourceFile);

  // A nested shadow's own size is not capped here: only plain sources are made.
  if (!SmallEnoughToMake(p) || IsShadowName(p.SourceFile)) return;
  TOwned<TImage> image(SynthesizeShadowImage(generator, source, formatted));
  Check(static_cast<bool>(image));
  resample_reference::TPlane canvas;
  if (!ShadowCanvas(p, source, canvas)) return;  // no such level: the placeholder
  Check(image->Params().FileName == formatted);
  CheckShadowPixels(image.Get(), p, canvas);
}

// --- Masks and bordered pictures -------------------------------------------------
// Floats are compared whole where 16 decimals hold all their digits.
bool SameAfterSixteenDecimals(float a, float b) { return a == b || std::fabs(a) < 1e-6f; }

// Pictures of at most this many pixels are made.
constexpr int64_t MaxFuzzPixels = 1 << 16;

TMaskGenerator* Generator() {
  static TMaskGenerator* generator = New<TMaskGenerator>();
  return generator;
}

// Every pixel grey, and the mask symmetric about both centre lines.
void CheckMask(TImage* image, const TMaskParams& p) {
  Check(image->Width() == p.Width && image->Height() == p.Height);
  auto* b = static_cast<TSysBitmap*>(image->Store()->GetBitmap(0));
  Check(b->Format() == R8G8B8);
  for (int32_t y = 0; y < p.Height; ++y)
    for (int32_t x = 0; x < p.Width; ++x) {
      const uint8_t* px = b->ScanLine(y) + x * 3;
      Check(px[0] == px[1] && px[1] == px[2]);
      Check(px[0] == b->ScanLine(y)[(p.Width - 1 - x) * 3]);
      Check(px[0] == b->ScanLine(p.Height - 1 - y)[x * 3]);
    }
}

void FuzzMaskName(const uint8_t* data, size_t size) {
  const TMaskParams p = ParseMaskName(NameOf(MaskNamePrefix, data, size));
  Check(std::isfinite(p.SoftEdge) && std::isfinite(p.CornerRadius));

  const WideString name = FormatMaskName(p);
  const TMaskParams back = ParseMaskName(name);
  Check(back.Width == p.Width && back.Height == p.Height && back.ShapeType == p.ShapeType);
  Check(SameAfterSixteenDecimals(back.SoftEdge, p.SoftEdge));
  Check(SameAfterSixteenDecimals(back.CornerRadius, p.CornerRadius));
  Check(FormatMaskName(back) == name);

  if (!MaskParamsAllowed(p)) {
    Check(Generator()->MakeMask(p) == nullptr);
    return;
  }
  if (int64_t{p.Width} * p.Height > MaxFuzzPixels) return;
  TOwned<TImage> mask(Generator()->MakeMask(p));
  Check(mask && mask->Params().FileName == name);
  CheckMask(mask.Get(), p);
}

uint32_t SourcePixel(int32_t x, int32_t y) { return 0x80000000u | static_cast<uint32_t>(y) << 8 | static_cast<uint32_t>(x); }

TImage* PatternPicture(int32_t w, int32_t h) {
  TSysBitmap* b = CreateSysBitmap(w, h, A8R8G8B8);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t v = SourcePixel(x, y);
      std::memcpy(b->ScanLine(y) + x * 4, &v, 4);
    }
  return ImageFromBitmap(b, true, u"pattern");
}

// The band in the colour, the layout's pixels inside it.
void CheckBordered(TImage* image, const TBorderParams& p, TSize canvas, const TRect& r) {
  const int32_t rw = r.Right - r.Left, rh = r.Bottom - r.Top;
  const int32_t b = (canvas.Width - rw) / 2;
  Check(b >= 0 && canvas.Width == rw + 2 * b && canvas.Height == rh + 2 * b && (p.HasBorder || b == 0));
  Check(image->Width() == canvas.Width && image->Height() == canvas.Height);
  auto* bitmap = static_cast<TSysBitmap*>(image->Store()->GetBitmap(0));
  for (int32_t y = 0; y < canvas.Height; ++y)
    for (int32_t x = 0; x < canvas.Width; ++x) {
      uint32_t v = 0;
      std::memcpy(&v, bitmap->ScanLine(y) + x * 4, 4);
      const bool inside = x >= b && x < b + rw && y >= b && y < b + rh;
      Check(v == (inside ? SourcePixel(r.Left + x - b, r.Top + y - b) : p.BorderColor));
    }
}

void FuzzBorderName(const uint8_t* data, size_t size) {
  if (size < 3) return;
  // Two bytes give the picture's size (1..32 each), one the layout's scale.
  const int32_t w = data[0] % 32 + 1, h = data[1] % 32 + 1;
  const double scales[] = {1, 0, 0.001, 0.5, 2, 3.7, -1, NAN, INFINITY, 1e300};
  const double scale = scales[data[2] % std::size(scales)];
  const TBorderParams p = ParseBorderName(NameOf(BorderNamePrefix, data + 3, size - 3));
  for (float v : {p.BorderWidth, p.CropLeftH, p.CropTop, p.CropRightH, p.CropBottom, p.CropLeft, p.CropRight,
                  p.Aspect, p.Zoom, p.OffsetX, p.OffsetY})
    Check(std::isfinite(v));

  const WideString name = FormatBorderName(p);
  const TBorderParams back = ParseBorderName(name);
  Check(back.SourceFile == p.SourceFile && back.BorderColor == p.BorderColor && back.HasBorder == p.HasBorder &&
        back.Crop == p.Crop && back.FitAspect == p.FitAspect);
  Check(FormatBorderName(back) == name);
  Check(SameBorderParams(ParseBorderName(FormatBorderName(back)), back));

  const TRect layout = GetBorderLayout(p, w, h, scale);
  Check(layout.Left >= 0 && layout.Top >= 0 && layout.Right <= w && layout.Bottom <= h);
  Check(layout.Left < layout.Right && layout.Top < layout.Bottom);

  TOwned<TImage> picture(PatternPicture(w, h));
  const TSize canvas = BorderCanvasSize(p, {w, h});
  if (int64_t{canvas.Width} * canvas.Height > MaxFuzzPixels) return;
  TOwned<TImage> bordered(RenderBorderPicture(picture.Get(), p));
  Check((bordered.Get() != nullptr) == (canvas.Width > 0));
  if (bordered) CheckBordered(bordered.Get(), p, canvas, GetBorderLayout(p, w, h, 1));
}

// --- The slide host's families ------------------------------------------------------------
//
// Input: a byte choosing "Gray: ", "Sepia: ", "Mask: " or "Text: " (mod 4),
// then the rest of the name, one byte a character. The host's test pictures
// are "p32" (with alpha), "p24" and "p16" (5-6-5); a derived name of one of
// them is compared pixel for pixel with the rule written out here, any other
// name must just give a picture or null. A text name must give a picture
// whose glyph boxes lie inside it for offsets below a pixel (or the
// load-error placeholder); texts of a scale above 4 are parsed, not drawn.

TTestHost* Host = nullptr;
TFakeVectorizerScope* Vectorizer = nullptr;  // for the whole run

uint32_t HostPixel(int32_t x, int32_t y) { return static_cast<uint32_t>(x * 0x01030507u + y * 0x0B0D1113u); }

uint32_t PixelOf(TImage* image, int32_t x, int32_t y) {
  auto* b = static_cast<TSysBitmap*>(image->Store()->GetBitmap(0, A8R8G8B8, &TSysBitmap::ClassInfo));
  uint32_t v;
  std::memcpy(&v, b->ScanLine(y) + 4 * x, 4);
  return v;
}

void CheckDerived(TImage* made, const WideString& prefix, const WideString& source) {
  TOwned<TImage> original(Host->Load(source));
  Check(made && original && made->Width() == original->Width() && made->Height() == original->Height());
  for (int32_t y = 0; y < made->Height(); ++y)
    for (int32_t x = 0; x < made->Width(); ++x) {
      const uint32_t v = PixelOf(made, x, y), o = PixelOf(original.Get(), x, y);
      const uint32_t r = o >> 16 & 255, g = o >> 8 & 255, b = o & 255;
      if (prefix == GrayNamePrefix) {
        const uint32_t l = (306 * r + 601 * g + 117 * b) >> 10;
        Check(v == ((o & 0xFF000000u) | l << 16 | l << 8 | l));
      } else if (prefix == MaskFromPictureNamePrefix && source != u"p32") {
        // Without alpha: the brightest channel, at least 1.
        Check(v >> 24 == std::max<uint32_t>({r, g, b, 1}));
      } else if (prefix == SepiaNamePrefix) {
        Check((v & 0xFF000000u) == (o & 0xFF000000u));
      }
    }
}

void FuzzHostName(const uint8_t* data, size_t size) {
  if (size == 0) return;
  static const WideString prefixes[] = {GrayNamePrefix, SepiaNamePrefix, MaskFromPictureNamePrefix, TextNamePrefix};
  const WideString& prefix = prefixes[data[0] % 4];
  const WideString name = NameOf(prefix, data + 1, size - 1);
  const WideString rest = name.substr(prefix.size());
  if (prefix == TextNamePrefix) {
    std::vector<WideString> lines;
    TTextParams params = DefaultTextParams;
    ParseTextName(name, lines, params);
    if (params.Scale > 4) return;
    TOwned<TImage> text(Host->Host->MakeNamedPicture(name));
    Check(static_cast<bool>(text));
    // The boxes are where the glyphs were placed: inside the picture (and its
    // margin of a pixel) for the sub-pixel offsets texts are rendered at.
    const TPointF offset = ParseTextNameOffset(name);
    if (!(std::fabs(offset.X) < 1 && std::fabs(offset.Y) < 1)) return;
    TList* tags = text->Store()->GetTags();
    for (int32_t i = 0; i < tags->Count(); ++i)
      if (auto* boxes = dynamic_cast<TRectListWrapper*>(tags->Get(i)))
        for (int32_t k = 0; k < boxes->List().Count; ++k) {
          const TRect& r = boxes->List().Items[static_cast<size_t>(k)];
          Check(r.Left >= -1 && r.Top >= -1 && r.Right <= text->Width() + 1 && r.Bottom <= text->Height() + 1);
        }
    return;
  }
  TOwned<TImage> made(Host->Host->MakeNamedPicture(name));
  if (rest == u"p32" || rest == u"p24" || rest == u"p16") CheckDerived(made.Get(), prefix, rest);
}

// --- Dispatch ------------------------------------------------------------------------

using TFamilyFuzz = void (*)(const uint8_t* data, size_t size);
const TFamilyFuzz Families[] = {FuzzButtonName, FuzzShadowName, FuzzMaskName, FuzzBorderName, FuzzHostName};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitializeUnits();
  Vectorizer = new TFakeVectorizerScope();
  Host = new TTestHost();
  Host->AddPicture(u"p32", 7, 5, A8R8G8B8, HostPixel);
  Host->AddPicture(u"p24", 7, 5, R8G8B8, HostPixel);
  Host->AddPicture(u"p16", 7, 5, R5G6B5, HostPixel);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Families[data[0] % std::size(Families)](data + 1, size - 1);
  return 0;
}

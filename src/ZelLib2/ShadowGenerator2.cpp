/*
 * Makes drop shadows and places them under objects. CreateImageShadow and CreateShapeShadow work
 * out the effective blur, encode the parameters in a picture name and load that picture through
 * the accessor into a TShadow. MakeShadow renders one from parameters: it fills a reduced canvas
 * from a picture or a gradient shape and runs the producer over it. The producer is shared, so its
 * settings are changed under FLock. TShadow::Draw repeats the size fitting of MakeShadow to undo
 * the reduction.
 */
#include "ShadowGenerator2.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "SysBitmapUtils.h"
#include "qpLoadCallBack.h"

namespace {

constexpr TColorARGB OpaqueBlack = 0xFF000000;
constexpr double ShapeBlurDivisor = 400;
constexpr double ShapeBlurFactor = 1.1;

// Puts the producer's blur, colour and alpha back however a picture ends.
class TProducerState {
public:
  explicit TProducerState(TShadowProducer& producer)
      : FProducer(producer), FBlur(producer.Blur), FColor(producer.Color), FAlpha(producer.Alpha) {}
  ~TProducerState() {
    FProducer.Blur = FBlur;
    FProducer.Color = FColor;
    FProducer.Alpha = FAlpha;
  }
  TProducerState(const TProducerState&) = delete;
  TProducerState& operator=(const TProducerState&) = delete;

private:
  TShadowProducer& FProducer;
  double FBlur;
  TColorTriple FColor;
  uint8_t FAlpha;
};

// Rounds down between powers of two: 8 gives 3, 6 gives 2, and 1 or less gives 0.
int32_t Halvings(int32_t scale) {
  int32_t n = 0;
  while (scale > 1) {
    scale /= 2;
    ++n;
  }
  return n;
}

// Shifting rounds down, and the floor of 1 keeps a thin picture from vanishing: 5 shifted by 1 is
// 2, 1 shifted by 3 stays 1.
int32_t ShiftedSide(int32_t side, int32_t shift) { return std::max(side >> shift, 1); }

// The source picture's level reduced into the canvas by n halvings (a plain,
// clipped copy for none); each step but the last writes a bitmap of its own.
void ReduceInto(TSysBitmap* level, int32_t n, TSysBitmap* canvas) {
  if (n == 0) {
    canvas->CopyRect({0, 0, canvas->Width(), canvas->Height()}, level, {0, 0});
    return;
  }
  TOwned<TSysBitmap> previous;
  TSysBitmap* source = level;
  // For n = 3 an 800 by 600 level goes through 400 by 300 and 200 by 150, and the last halving
  // writes the canvas.
  for (int32_t i = 1; i < n; ++i) {
    TOwned<TSysBitmap> next(
        CreateSysBitmap(ShiftedSide(level->Width(), i), ShiftedSide(level->Height(), i), A8R8G8B8));
    HalveBitmap32(source, next.Get());
    // The older bitmap is freed here, after it has been read, and source must then point to the
    // new one.
    previous = std::move(next);
    source = previous.Get();
  }
  HalveBitmap32(source, canvas);
}

void DrawPictureSource(const TShadowParams& params, TFileAccessor* accessor, int32_t n, TSysBitmap* canvas) {
  TOwned<TImage> picture(accessor->LoadImage(params.SourceFile));
  if (!picture) throw EShadowError("Shadow source not loaded");
  TBitmapStore* store = picture->Store();
  if (params.SourceLevel > store->DeepestLevel()) throw EShadowError("Invalid shadow source level");
  // The level belongs to the picture's store, so picture has to live until the reduction is done.
  // A null or a bitmap of another class ends in the error below.
  auto* level = dynamic_cast<TSysBitmap*>(store->GetBitmap(params.SourceLevel, A8R8G8B8, &TSysBitmap::ClassInfo));
  if (!level) throw EShadowError("Invalid shadow source level");
  ReduceInto(level, n, canvas);
}

}  // namespace

// --- FillShadowShape ----------------------------------------------------------------

void FillShadowShape(TSysBitmap* canvas, TCommonObject* owner, uint8_t alphaStart, uint8_t alphaEnd,
                     uint8_t gradientKind) {
  const int64_t W = canvas->Width(), H = canvas->Height();
  if (gradientKind > 8 || W < 1 || H < 1) return;
  const int64_t a0 = alphaStart, span = static_cast<int64_t>(alphaEnd) - alphaStart;
  // The distance of a pixel from the gradient's start: kinds 0 to 3 start at a corner, 4 at the
  // bottom, 5 at the top, 6 at the left, 7 at the right. Kind 8 is constant, so alphaStart fills
  // the canvas.
  auto t = [&](int64_t x, int64_t y) -> int64_t {
    switch (gradientKind) {
      case 0: return x + y;
      case 1: return (W - 1 - x) + y;
      case 2: return (W - 1 - x) + (H - 1 - y);
      case 3: return x + (H - 1 - y);
      case 4: return H - 1 - y;
      case 5: return y;
      case 6: return x;
      case 7: return W - 1 - x;
      default: return 0;
    }
  };
  // The divisor exceeds the largest distance, so the end alpha is approached but not reached: kind
  // 6, width 4, alphas 0 to 200 give 0, 50, 100, 150. A falling span works alike: 200 to 0 over
  // width 3 gives 134 at x = 1.
  const int64_t d = gradientKind <= 3 ? W + H : gradientKind <= 5 ? H : W;
  for (int64_t y = H - 1; y >= 0; --y) {
    auto* row = reinterpret_cast<TColorARGB*>(canvas->ScanLine(static_cast<int32_t>(y)));
    for (int64_t x = 0; x < W; ++x) {
      // Signed division truncated toward zero; the sum stays between the two alphas.
      const auto alpha = static_cast<uint8_t>(a0 + span * t(x, y) / d);
      row[x] = static_cast<TColorARGB>(alpha) << 24;
    }
    // Called after each row; a false answer stops the fill, and the rows above keep what they
    // held.
    if (!CallLoadCallBack(owner)) return;
  }
}

// --- TShadowGenerator ---------------------------------------------------------------

TShadowGenerator::TShadowGenerator() : FLock(New<TSafeCriticalSection>()), FProducer(New<TShadowProducer>()) {}

void TShadowGenerator::Dispose() {
  FProducer.Reset();
  FLock.Reset();
  TCommonObject::Dispose();
}

void TShadowGenerator::SetupProducer(int32_t contour, float opacity, double blur, TColorTriple color) {
  // MakeShadow calls this with FLock already held, so the lock must let its holding thread enter
  // again.
  TLockGuard<TSafeCriticalSection> guard(*FLock);
  FProducer->Blur = blur;
  FProducer->Color = color;
  FProducer->Alpha = ShadowAlpha(opacity);
  FProducer->DropShadow().Curve().LoadPreset(contour);
  // Without a handler of the generator's own, the producer keeps the one it has.
  if (OnProgress) FProducer->OnProgress = OnProgress;
}

TImage* TShadowGenerator::MakeShadow(const TShadowParams& params, TFileAccessor* accessor) {
  CheckShadowParams(params);
  int32_t w = params.Width, h = params.Height;
  // Reduces w and h in place and returns the factor, which also sets the number of halvings and
  // the blur below.
  const int32_t k = FitShadowSize(w, h);
  TOwned<TSysBitmap> canvas(CreateSysBitmap(w, h, A8R8G8B8));

  // The source is loaded before the lock is taken: it may be a named picture
  // whose maker needs this generator on another thread.
  if (params.SourceFile != ShapeShadowSource) {
    DrawPictureSource(params, accessor, Halvings(k), canvas.Get());
  } else if (params.AlphaStart == 255 && params.AlphaEnd == 255) {
    canvas->FillRect({0, 0, w, h}, OpaqueBlack);
  } else {
    FillShadowShape(canvas.Get(), this, params.AlphaStart, params.AlphaEnd, params.GradientKind);
  }

  // Held from the setup until the picture is made, so that another thread cannot change the
  // settings in between. The state keeper is declared after the guard and so puts the values back
  // before the lock is released.
  TLockGuard<TSafeCriticalSection> guard(*FLock);
  TProducerState restore(*FProducer);
  SetupProducer(params.Contour, params.Opacity, params.Blur, params.Color);
  TOwned<TImage> made(ImageFromBitmap(canvas.Release(), true, FormatShadowName(params)));
  // The blur is given for the full size: 12 on a canvas reduced by 4 becomes 3. This must follow
  // SetupProducer, which sets the full value.
  FProducer->Blur /= k;
  return FProducer->Produce(made.Get());
}

// The picture is found by named while the shadow remembers params; the two differ in blur. FImage
// may stay empty, which the drawing methods check.
TShadow* TShadowGenerator::LoadShadow(const TShadowParams& params, const TShadowParams& named, bool shape,
                                      TFileAccessor* accessor) {
  TOwned<TShadow> shadow(New<TShadow>(this));
  shadow->FImage.Reset(accessor->LoadImage(FormatShadowName(named)));
  shadow->FShape = shape;
  shadow->SetParams(params);
  return shadow.Release();
}

TShadow* TShadowGenerator::CreateImageShadow(TImage* image, const TShadowParams& params, TFileAccessor* accessor,
                                             float blurScale) {
  const double blur = static_cast<double>(params.Blur) * blurScale;
  SetupProducer(params.Contour, params.Opacity, blur, params.Color);
  TShadowParams record = params;
  // An image can be its own source only with an alpha channel and a file name to load it by, and
  // unless ShapeOnly is set. Otherwise the plain shape stands in.
  const bool ownAlpha = image && image->Params().PixelFormat == A8R8G8B8 && !image->Params().FileName.empty() &&
                        !params.ShapeOnly;
  record.SourceFile = ownAlpha ? image->Params().FileName : WideString(ShapeShadowSource);
  // The name carries the blur the picture is made with, so that it alone
  // tells the picture.
  TShadowParams named = record;
  // Only the name gets the scaled blur: 8 at a scale of 0.5 is named 4, but the record keeps 8, so
  // IsSameParams compares with the caller's unscaled value.
  named.Blur = static_cast<float>(blur);
  return LoadShadow(record, named, false, accessor);
}

TShadow* TShadowGenerator::CreateShapeShadow(const TShadowParams& params, TFileAccessor* accessor) {
  TShadowParams record = params;
  NormalizeShapeSize(record);
  // The blur grows with the shape's mean side: 400 by 100 with Blur 10 gives 200 * 10 / 400 * 1.1
  // = 5.5. The size is normalised first because it enters here.
  const double blur = std::sqrt(static_cast<double>(record.Width) * record.Height) * record.Blur /
                      ShapeBlurDivisor * ShapeBlurFactor;
  SetupProducer(record.Contour, record.Opacity, blur, record.Color);
  record.SourceFile = ShapeShadowSource;
  TShadowParams named = record;
  named.Blur = static_cast<float>(blur);
  return LoadShadow(record, named, true, accessor);
}

// --- TShadow ------------------------------------------------------------------------

namespace {

TShadowGenerator* CheckedGenerator(TShadowGenerator* generator) {
  KX_ASSERT_MSG(generator, "TShadow.Create - Generator not Assigned");
  return generator;
}

// The length of the vector's x and y components.
double PlanarLength(const TPoint3F& v) { return std::hypot(static_cast<double>(v.X), static_cast<double>(v.Y)); }

TPoint3F Scaled(const TPoint3F& v, double f) {
  return {static_cast<float>(v.X * f), static_cast<float>(v.Y * f), static_cast<float>(v.Z * f)};
}

TPoint3F Moved(const TPoint3F& p, const TPoint3F& v, double f) {
  return {static_cast<float>(p.X + v.X * f), static_cast<float>(p.Y + v.Y * f), static_cast<float>(p.Z + v.Z * f)};
}

}  // namespace

TShadow::TShadow(TShadowGenerator* generator) : FGenerator(CheckedGenerator(generator)) {}

void TShadow::Dispose() {
  FImage.Reset();
  TCommonObject::Dispose();
}

void TShadow::SetParams(const TShadowParams& params) {
  FParams = params;
  // The source name is not kept, so the parameters alone do not tell which picture cast the
  // shadow.
  FParams.SourceFile.clear();
}

bool TShadow::IsSameParams(const TShadowParams& params) const {
  TShadowParams other = params;
  // CreateShapeShadow stored a normalised size, so the caller's raw size has to pass the same step
  // before comparing.
  if (FShape) NormalizeShapeSize(other);
  return SameShadowParams(FParams, other);
}

void TShadow::Draw(TDeviceDrawer* drawer, TPoint3F origin, TPointF offset, TPoint3F xAxis, TPoint3F yAxis,
                   float distance, float angle, float opacity) {
  // Written as a negation so that a NaN opacity draws nothing either.
  if (!FImage || !(opacity > 0)) return;
  if (FShape) {
    // A shape's picture stands for one object pixel per picture size.
    if (FParams.Width < 1 || FParams.Height < 1) return;
    // The axes of a shape span all of it; dividing gives the step of one pixel, so an axis of 200
    // at Width 100 becomes 2.
    xAxis = Scaled(xAxis, 1.0 / FParams.Width);
    yAxis = Scaled(yAxis, 1.0 / FParams.Height);
  }
  // The shift scales with the geometric mean of the axes' planar lengths, and Size counts as a
  // percentage: axes of length 2, distance 10 and Size 50 give 10.
  const double length = std::sqrt(PlanarLength(xAxis) * PlanarLength(yAxis)) * distance * Size / 100;
  const double radians = angle * std::numbers::pi / 180;
  const double c = std::cos(radians) * length, s = std::sin(radians) * length;
  // In the object plane the shift follows the axes and turns with the object; otherwise it goes
  // along x and y directly and leaves Z alone.
  if (FParams.InObjectPlane) {
    origin = Moved(Moved(origin, xAxis, c), yAxis, s);
  } else {
    origin.X = static_cast<float>(origin.X + c);
    origin.Y = static_cast<float>(origin.Y + s);
  }

  // The picture is its fitted size plus the blur border on each side.
  int32_t w = FParams.Width, h = FParams.Height;
  // The number of source pixels one picture pixel covers: a reduction of 4 at source level 1 gives
  // 4 * 2 = 8.
  const double scale = FitShadowSize(w, h) * std::ldexp(1.0, FParams.SourceLevel);
  // Half the extra size is the border on one side. A picture 120 wide for a fitted width of 100 at
  // scale 4 moves the origin back by 40, so that the content and not the border meets the object.
  const double a = (FImage->Width() - w) / 2.0 * scale, b = (FImage->Height() - h) / 2.0 * scale;
  origin = Moved(Moved(origin, xAxis, -a), yAxis, -b);

  TImageDrawParams params = DefaultImageDrawParams;
  params.Opacity = opacity;
  // The axes passed below are multiplied by scale, so the anchor is divided by it: an offset of 16
  // at scale 8 becomes 2.
  const TPointF anchor{static_cast<float>(offset.X / scale), static_cast<float>(offset.Y / scale)};
  drawer->DrawImage(FImage.Get(), origin, anchor, Scaled(xAxis, scale), Scaled(yAxis, scale), params);
}

void TShadow::PrepareImage(TDeviceDrawer* drawer) {
  if (FImage) drawer->PreloadImage(FImage.Get(), DefaultImageDrawParams);
}

void TShadow::ReleaseImage(TDeviceDrawer* drawer) {
  if (FImage) drawer->UnloadImage(FImage.Get());
}

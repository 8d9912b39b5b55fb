/*
 * Shows a picture file, or a buffer the size of the slide, as a slide object, with optional
 * border, crop, shadow and sprite animation. Setters that affect the picture's content only drop
 * it and mark the settings changed; LoadPicture brings in the next one when a transform, drawing
 * or preloading needs it. Loading sets the object's size, may take the animation from the
 * picture's tags and marks the shadow for renewal. A sprite's frame is worked out from the current
 * time and compared with the one last shown. The main image of a slide is found and cleared
 * through replaceable hooks that walk the object tree.
 */
#include "kxZelImage.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "ShadowGenerator2.h"
#include "SysBitmap.h"
#include "kxIniFile.h"
#include "kxParser.h"
#include "kxSaturate.h"
#include "kxShowLookups.h"
#include "kxZelMaskBorderImages.h"
#include "kxZelSlideHost.h"
#include "qpStringUtils.h"

namespace {

constexpr int32_t DefaultFrameInterval = 100;


// A decimal integer with an optional sign and nothing else, in int32.
bool ParseIntervalItem(std::u16string_view item, int32_t& value) {
  // Blanks are skipped in front only; one after the digits makes the item fail.
  size_t i = 0;
  while (i < item.size() && IsBlankChar(item[i])) ++i;
  bool negative = false;
  if (i < item.size() && (item[i] == u'-' || item[i] == u'+')) negative = item[i++] == u'-';
  if (i == item.size()) return false;
  int64_t v = 0;
  for (; i < item.size(); ++i) {
    if (item[i] < u'0' || item[i] > u'9') return false;
    v = v * 10 + (item[i] - u'0');
    // The bound of 2^31 keeps the next multiplication within int64 and still lets "-2147483648"
    // through; the range test after the loop refuses the same digits without the minus.
    if (v > int64_t{1} << 31) return false;
  }
  v = negative ? -v : v;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<int32_t>(v);
  return true;
}

// The exact type is compared, so an object of a derived class does not count as an image here.
bool IsImage(TZelObject* object) { return object && typeid(*object) == typeid(TZelImage); }

TZelSlideHost* HostOf(TZelObject* object) { return object->GetHost(); }

}  // namespace

// Lower case lets callers compare the kind without regard to case; a block that is not an object
// gives an empty kind.
WideString BlockKind(const TCommonIniSection* block) {
  const auto* object = dynamic_cast<const TIniObject*>(block);
  return object ? LowerCaseW(object->GetValue()) : WideString();
}

namespace {

}  // namespace

// --- Animation ------------------------------------------------------------------------

std::vector<int32_t> ParseAnimIntervals(const WideString& text, int32_t count) {
  // With a count of at least 1 the loop reads at least one item, so back() below has an element to
  // return.
  count = std::clamp(count, 1, MaxAnimationFrames);
  std::vector<int32_t> intervals;
  const std::u16string_view all(text);
  size_t start = 0;
  // The text with a comma appended: every item ends at a comma.
  while (static_cast<int32_t>(intervals.size()) < count && start <= all.size()) {
    const size_t comma = std::min(all.find(u',', start), all.size());
    int32_t value = 0;
    if (!ParseIntervalItem(all.substr(start, comma - start), value))
      return std::vector<int32_t>(static_cast<size_t>(count), DefaultFrameInterval);
    intervals.push_back(value);
    start = comma + 1;
  }
  // The last interval is repeated for the remaining frames: "50,100" with a count of 4 gives 50,
  // 100, 100, 100. Items beyond the count are not read, so "50,x" with a count of 1 gives 50. An
  // empty item counts as a failure, so an empty text gives the default interval for every frame.
  intervals.resize(static_cast<size_t>(count), intervals.back());
  return intervals;
}

int32_t AnimationFrameCount(const TImageAnimationParams& a) {
  // The product is made in 64 bits because columns times rows may exceed int32. The count cannot
  // exceed the cells: 4 columns, 3 rows and a count of 20 give 12.
  const int64_t cells = static_cast<int64_t>(std::max(a.Columns, 1)) * std::max(a.Rows, 1);
  return static_cast<int32_t>(std::clamp<int64_t>(std::min<int64_t>(a.Count, cells), 1, MaxAnimationFrames));
}

// A frame lasts up to and including its last moment. With intervals 100 and 200, x = 100 is still
// frame 0 and x = 101 is frame 1.
int32_t AnimationFrameAt(const TImageAnimationParams& a, double x) {
  // The list of intervals may be shorter than the frame count; the smaller number keeps the
  // indexing in range.
  const int32_t n = std::min(AnimationFrameCount(a), static_cast<int32_t>(a.Intervals.size()));
  if (n <= 0) return 0;
  int64_t cycle = 0;
  for (int32_t i = 0; i < n; ++i) cycle += a.Intervals[static_cast<size_t>(i)];
  // A cycle that takes no time would be walked for ever.
  if (cycle <= 0) return 0;
  // Written this way so that NaN becomes 0 as well as negative times.
  if (!(x > 0)) x = 0;
  // The cycle that holds x, each cycle ending at (and including) its last moment.
  double repetitions = std::floor(x / static_cast<double>(cycle));
  double within = x - repetitions * static_cast<double>(cycle);
  // With a cycle of 300, x = 300 first gives one repetition and 0 within it; this turns it into
  // none and 300, the last moment of the first cycle.
  if (within <= 0 && repetitions > 0) {
    repetitions -= 1;
    within = static_cast<double>(cycle);
  }
  // Once the repetitions are used up the last frame stays. With a cycle of 300 and a RepCount of 2
  // that holds from just after 600. A RepCount of 0 or less repeats without end.
  if (a.RepCount > 0 && repetitions >= a.RepCount) return n - 1;
  int64_t sum = 0;
  for (int32_t i = 0; i < n; ++i) {
    sum += a.Intervals[static_cast<size_t>(i)];
    if (static_cast<double>(sum) >= within) return i;
  }
  return n - 1;
}

// --- Main-image lookups ---------------------------------------------------------------

namespace {

void ClearImageMainFlag(TZelObject* object) {
  // The field is written directly, so the images that lose the flag are not marked changed.
  if (IsImage(object)) static_cast<TZelImage*>(object)->MainImage = false;
  // The recursion goes through the hook and not through this function, so a replacement hook is
  // asked at every level. The object itself must not be null.
  for (int32_t i = 0; i < object->ChildCount(); ++i) ClearMainImageHook(object->Child(i));
}

// The object is tested before its children and the first hit ends the walk. Width and height are
// filled in only when the image has a picture.
TMainImageInfo FindImageWithMainFlag(TZelObject* object) {
  if (IsImage(object) && static_cast<TZelImage*>(object)->MainImage) {
    auto* image = static_cast<TZelImage*>(object);
    TMainImageInfo info{image, true, image->ImageName};
    if (image->Picture()) {
      info.Width = image->Picture()->Width();
      info.Height = image->Picture()->Height();
    }
    return info;
  }
  for (int32_t i = 0; i < object->ChildCount(); ++i)
    if (TMainImageInfo found = FindMainImageHook(object->Child(i)); found.Image) return found;
  return {};
}

}  // namespace

TClearMainImageHook ClearMainImageHook = ClearImageMainFlag;
TFindMainImageHook FindMainImageHook = FindImageWithMainFlag;

void ClearMainImage(TZelObject* object) { ClearMainImageHook(object); }

TMainImageInfo FindMainImage(TZelObject* object) { return FindMainImageHook(object); }

TBorderParams DefaultImageBorder() {
  TBorderParams border = DefaultBorderParams;
  border.BorderWidth = 3.4f;
  border.BorderColor = 0xFFFFFFFFu;
  border.Zoom = 100;
  return border;
}

TBorderParams ReadBorderSettings(const TCommonIniSection* block) {
  TBorderParams border = DefaultImageBorder();
  border.HasBorder = IniReadBool(block, u"EnableBorder", false);
  border.Crop = IniReadBool(block, u"EnableCrop", false);
  border.FitAspect = IniReadBool(block, u"EnableAspect", false);
  border.BorderWidth = static_cast<float>(IniReadFloat(block, u"BorderWidth", 3.4));
  border.BorderColor = IniReadRGBA(block, u"BorderColor", 0xFFFFFFFFu);
  // Two rectangles carry unrelated numbers: AspectParams holds aspect, zoom and the two offsets in
  // the order left, top, right, bottom. The crops of the width come from the pair beside CropRect,
  // and a negative one there means not set, which LoadNamedPicture resolves.
  TRectF crop, aspect;
  TPointF pair, unused;
  IniReadFloatRect(block, u"CropRect", TRectF{}, crop, pair);
  IniReadFloatRect(block, u"AspectParams", TRectF{}, aspect, unused);
  border.CropLeftH = crop.Left;
  border.CropTop = crop.Top;
  border.CropRightH = crop.Right;
  border.CropBottom = crop.Bottom;
  border.CropLeft = pair.X;
  border.CropRight = pair.Y;
  border.Aspect = aspect.Left;
  border.Zoom = aspect.Top;
  border.OffsetX = aspect.Right;
  border.OffsetY = aspect.Bottom;
  return border;
}

// --- TZelImage ------------------------------------------------------------------------

TZelImage::TZelImage(TZelObject* parent, const WideString& guid) : TZelObject(parent, guid) {}

void TZelImage::Dispose() {
  FPicture.Reset();
  FOldPicture.Reset();
  FShadow.Reset();
  TZelObject::Dispose();
}

void TZelImage::ResetDefaults() {
  TZelObject::ResetDefaults();
  Border = DefaultImageBorder();
  Antialiased = true;
  Filtering = 2;
  MipLodBias = -0.5f;
  Animation = {};
  AlwaysOne = 1;
}

// The picture is not freed but parked in FOldPicture, until LoadPicture has made its next attempt
// or FreeOldPicture is called. With no picture loaded nothing happens, so a second drop keeps what
// the first one parked.
void TZelImage::DropPicture() {
  if (!FPicture) return;
  FOldPicture.Reset(FPicture.Release());
}

// Takes ownership of the picture, which may be null when a load failed; the previous one is parked
// as in DropPicture.
void TZelImage::SetPicture(TImage* picture) {
  if (FPicture) FOldPicture.Reset(FPicture.Release());
  FPicture.Reset(picture);
}

void TZelImage::FreeOldPicture() { FOldPicture.Reset(); }

// Smoothing, filtering and level bias are only handed over at drawing time, so these setters mark
// a change but keep the picture.
void TZelImage::SetAntialiased(bool value) {
  if (Antialiased != value) Changed[zcSettings] = 1;
  Antialiased = value;
}

void TZelImage::SetFiltering(uint8_t value) {
  if (Filtering != value) Changed[zcSettings] = 1;
  Filtering = value;
}

void TZelImage::SetMipLodBias(float value) {
  if (MipLodBias != value) Changed[zcSettings] = 1;
  MipLodBias = value;
}

void TZelImage::SetImageName(const WideString& value) {
  if (ImageName == value) return;
  ImageName = value;
  // The new file may carry its own tiles tag, so the next load looks for one.
  AnimationHook = true;
  DropPicture();
  Changed[zcSettings] = 1;
}

void TZelImage::SetProcessing(uint8_t value) {
  if (Processing == value) return;
  Processing = value;
  DropPicture();
  Changed[zcSettings] = 1;
}

void TZelImage::SetBorder(const TBorderParams& value) {
  // SourceFile is compared separately. LoadNamedPicture writes that field itself, so a caller that
  // does not carry the current value over causes a reload.
  if (SameBorderParams(Border, value) && Border.SourceFile == value.SourceFile) return;
  Border = value;
  DropPicture();
  Changed[zcSettings] = 1;
}

void TZelImage::SetMainImage(bool value) {
  // The slide is cleared before the flag is set; in the other order the walk would take the new
  // flag away again.
  if (value) ClearMainImage(GetSlide());
  if (MainImage != value) Changed[zcSettings] = 1;
  MainImage = value;
}

void TZelImage::SetAnimation(const TImageAnimationParams& animation) {
  if (animation == Animation) return;
  // Has to be read before Animation is replaced, to tell whether the image turns into a sprite or
  // stops being one.
  const bool wasSprite = IsSprite();
  Animation = animation;
  if (wasSprite != IsSprite() && FPicture && (Border.HasBorder || Border.Crop || Border.FitAspect))
    DropPicture();  // bordered pictures are only made for plain images
  else
    SizeFromPicture();
  Changed[zcSettings] = 1;
}

void TZelImage::SizeFromPicture() {
  if (!FPicture) return;
  Width = FPicture->Width();
  Height = FPicture->Height();
  // A sprite is as large as one cell: a picture 400 wide with 4 columns makes the object 100 wide.
  if (IsSprite()) {
    Width = RoundToInt32(static_cast<double>(Width) / std::max(Animation.Columns, 1));
    Height = RoundToInt32(static_cast<double>(Height) / std::max(Animation.Rows, 1));
  }
}

// Needs a loaded picture. The first tiles tag decides; without one the animation goes back to its
// defaults. The store's lock is held while its tags are read.
void TZelImage::RunAnimationHook() {
  AnimationHook = false;
  TImageAnimationParams animation;
  {
    TLockGuard<TCriticalSection> guard(FPicture->Store()->Lock());
    TList* tags = FPicture->Store()->GetTags();
    for (int32_t i = 0; i < tags->Count(); ++i) {
      if (auto* tiles = dynamic_cast<TTilesTag*>(tags->Get(i))) {
        animation.Columns = std::max(tiles->Columns, 1);
        animation.Rows = std::max(tiles->Rows, 1);
        animation.Count = std::max(tiles->Count, 1);
        // Columns, rows and count must be set by now, since the frame count that sizes the list is
        // worked out from them.
        animation.Intervals = ParseAnimIntervals(tiles->Intervals, AnimationFrameCount(animation));
        animation.RepCount = tiles->RepCount;
        break;
      }
    }
  }
  // Assigned directly, because SetAnimation could drop the very picture that is being loaded.
  Animation = animation;
}

void TZelImage::LoadNamedPicture() {
  TZelSlideHost* host = HostOf(this);
  if (!host) return;
  WideString name = ImageName;
  // The processing is asked for through a prefix of the name. As SourceFile takes the prefixed
  // name below, a border is put around the processed picture.
  if (Processing == ipGrayscale) name = GrayNamePrefix + name;
  if (Processing == ipSepia) name = SepiaNamePrefix + name;
  const bool bordered = (Border.HasBorder || Border.Crop || Border.FitAspect) && !IsSprite();
  if (!bordered) {
    SetPicture(host->Accessor()->LoadImage(name));
    if (FPicture) SourceWidth = FPicture->Width(), SourceHeight = FPicture->Height();
    return;
  }
  // Must be set before FormatBorderName, which makes the picture's name from the whole Border.
  Border.SourceFile = name;
  SetPicture(host->Accessor()->LoadImage(FormatBorderName(Border)));
  if (!FPicture) return;
  // A bordered picture wraps its source, and the source size is that of the inner image. Without a
  // wrapper the picture's own size stands in.
  TImageWrapper* wrapper = FindImageWrapper(FPicture.Get());
  if (!wrapper || !wrapper->Image()) {
    SourceWidth = FPicture->Width();
    SourceHeight = FPicture->Height();
    return;
  }
  SourceWidth = wrapper->Image()->Width();
  SourceHeight = wrapper->Image()->Height();
  // Crops of the width that are not set follow those of the height, in the source's proportions.
  if (SourceWidth != 0) {
    // A source of 400 by 200 has the ratio 0.5, so a CropLeftH of 0.2 gives a CropLeft of 0.1. The
    // width is the divisor, hence the test for 0.
    const double ratio = static_cast<double>(SourceHeight) / SourceWidth;
    if (Border.CropLeft < 0) Border.CropLeft = static_cast<float>(Border.CropLeftH * ratio);
    if (Border.CropRight < 0) Border.CropRight = static_cast<float>(Border.CropRightH * ratio);
  }
}

// Returns at once when a picture is there, so callers may call it before each use. After a failed
// load the picture is still null and the next call tries again.
bool TZelImage::LoadPicture() {
  if (FPicture) return true;
  if (ReplaceWithEffectBuffer) {
    // The old buffer goes before the new one is made, so the two do not exist side by side; a
    // named picture keeps its predecessor until its own load is over.
    FreeOldPicture();
    TZelObject* slide = GetSlide();
    Width = slide->Width;
    Height = slide->Height;
    if (Width >= 1 && Height >= 1)
      FPicture.Reset(ImageFromBitmap(CreateSysBitmap(Width, Height, R8G8B8), true, EffectBufferPictureName));
  } else {
    LoadNamedPicture();
  }
  FreeOldPicture();
  if (FPicture) {
    Width = FPicture->Width();
    Height = FPicture->Height();
    // Runs before SizeFromPicture, which divides by the columns and rows found here.
    if (AnimationHook) RunAnimationHook();
    SizeFromPicture();
  }
  ShadowDirty = true;
  return static_cast<bool>(FPicture);
}

int32_t TZelImage::CurrentFrame() {
  if (!IsSprite() || Animation.Intervals.empty()) return 0;
  // The time counts from the object's origin time less the offset, so a positive offset delays the
  // animation.
  return AnimationFrameAt(Animation, Keys()->CurrentTime - OriginTime(0) - Animation.Offset);
}

TImageDrawParams TZelImage::GetDrawParams() {
  TImageDrawParams p = DefaultImageDrawParams;
  p.SmoothEdges = Antialiased && !IsSprite();
  p.Opacity = GetImageOpacity();
  p.Filtering = Filtering;
  p.MipFlag = AlwaysOne != 0;
  p.MipLevel = Level;
  p.LevelBias = MipLodBias;
  p.FrameColumns = std::max(Animation.Columns, 1);
  p.FrameRows = std::max(Animation.Rows, 1);
  return p;
}

// A sprite reports a change whenever the time has moved it to another frame, even if no setting
// changed. ShownFrame is brought up to date by ClearChanged and by DrawSelf.
bool TZelImage::IsChanged() { return TZelObject::IsChanged() || (IsSprite() && CurrentFrame() != ShownFrame); }

void TZelImage::ClearChanged(bool recursive) {
  ShownFrame = CurrentFrame();
  TZelObject::ClearChanged(recursive);
}

void TZelImage::ChooseLevel(bool anySprite) {
  // The negated test also stops a NaN size. Without a picture or a usable size the level stays as
  // it was.
  if (!(ScreenSize.Width > 0 && ScreenSize.Height > 0) || !FPicture) return;
  if (IsSprite() && !anySprite) {
    Level = 0;
    return;
  }
  TZelSlideHost* host = HostOf(this);
  const double factor = host ? host->LevelFactor : static_cast<double>(1.3333f);
  // The picture is asked for somewhat larger than it appears: at a factor of 1.3333 a screen width
  // of 300 gives 400. At least 1 is kept for very small sizes.
  const int32_t w = std::max(1, RoundToInt32(factor * ScreenSize.Width));
  const int32_t h = std::max(1, RoundToInt32(factor * ScreenSize.Height));
  Level = ChooseMipLevel({FPicture->Width(), FPicture->Height()}, w, h);
}

bool TZelImage::UpdateTransform(bool recursive) {
  // The picture comes first because loading sets Width and Height; the level is chosen last, from
  // ScreenSize.
  LoadPicture();
  const bool valid = TZelObject::UpdateTransform(recursive);
  ChooseLevel();
  return valid;
}

// --- Shadow and drawing -----------------------------------------------------------------

float TZelImage::ShadowSizeMeasure() { return static_cast<float>(std::sqrt(static_cast<double>(Width) * Height)); }

// The geometric mean of the sides over 400, so 400 by 400 and 800 by 200 both give 1.
float TZelImage::ShadowBlurScale(int32_t width, int32_t height) {
  return static_cast<float>(std::sqrt(static_cast<double>(width) * height) / 400);
}

void TZelImage::PrepareShadow() {
  TZelSlideHost* host = HostOf(this);
  if (!ShadowEnable || !FPicture || FPicture->Width() <= 0 || FPicture->Height() <= 0 || !host) return;
  // Limited because the sizes below are shifted right by it, and a shift by a negative number or
  // by 32 and more is undefined.
  const int32_t level = std::clamp(Level, 0, 30);
  TShadowParams request = ShadowRequest;
  // The alphas are fixed, so a change of opacity does not make a new shadow; DrawSelf passes the
  // opacity when it draws.
  request.AlphaStart = 255;
  request.AlphaEnd = 255;
  request.GradientKind = 8;
  request.SourceLevel = Level;
  ShadowSprite = IsSprite();
  // The shadow is made at the size of the chosen level, for one cell of a sprite: 800 wide at
  // level 1 is 400, and with 4 columns 100.
  int32_t w = std::max(FPicture->Width() >> level, 1), h = std::max(FPicture->Height() >> level, 1);
  if (IsSprite()) {
    w = RoundToInt32(static_cast<double>(w) / std::max(Animation.Columns, 1));
    h = RoundToInt32(static_cast<double>(h) / std::max(Animation.Rows, 1));
  }
  request.Width = w;
  request.Height = h;
  // ShadowDirty is needed besides the comparison, because a newly loaded picture may give exactly
  // the same parameters.
  if (!FShadow || !FShadow->IsSameParams(request) || ShadowDirty)
    FShadow.Reset(host->ShadowGenerator()->CreateImageShadow(FPicture.Get(), request, host->Accessor(),
                                                             ShadowBlurScale(w, h)));
  ShadowDirty = false;
}

TPointF TZelImage::DrawOffset() { return {-RectOrigin.X, -RectOrigin.Y}; }

void TZelImage::DrawSelf(TDeviceDrawer* drawer) {
  if (!Visible || !IsFacingVisible() || Hidden) return;
  LoadPicture();
  // A main image of at most 2 by 2 is not drawn, and neither is its shadow.
  if (Width < 1 || Height < 1 || (MainImage && Width <= 2 && Height <= 2) || !FPicture) return;
  TPointF offset = DrawOffset();
  // The shadow is drawn before the picture so that it lies beneath it.
  if (ShadowEnable) {
    PrepareShadow();
    if (FShadow) {
      FShadow->Size = ShadowSizeMeasure();
      FShadow->Draw(drawer, Frame.Origin, offset, Frame.XAxis, Frame.YAxis, ShadowDistance,
                    static_cast<float>(ShadowAngle), GetOpacity());
    }
  }
  TImageDrawParams params = GetDrawParams();
  if (IsSprite()) {
    const int32_t columns = std::max(Animation.Columns, 1), rows = std::max(Animation.Rows, 1);
    const int32_t k = CurrentFrame();
    ShownFrame = k;
    // Frames run along the rows: with 4 columns frame 6 is column 2 of row 1.
    const int32_t column = k % columns, row = k / columns;
    // Whole-number division: pixels left over at the right and bottom edge belong to no cell.
    const int32_t cw = FPicture->Width() / columns, ch = FPicture->Height() / rows;
    const TRect cell{column * cw, row * ch, (column + 1) * cw, (row + 1) * ch};
    params.SourceRect = cell;
    drawer->MapFrameRect(params.SourceRect, column, row);
    offset.X += static_cast<float>(cell.Left);
    offset.Y += static_cast<float>(cell.Top);
  }
  drawer->DrawImage(FPicture.Get(), Frame.Origin, offset, Frame.XAxis, Frame.YAxis, params);
}

void TZelImage::Preload(TDeviceDrawer* drawer) {
  LoadPicture();
  if (Width > 0 && Height > 0 && FPicture && drawer->DeviceReady) {
    drawer->PreloadImage(FPicture.Get(), GetDrawParams());
    // The shadow has to exist before its image can be prepared for the device, so it is made here
    // and not at the first drawing.
    PrepareShadow();
    if (FShadow) FShadow->PrepareImage(drawer);
  }
  TZelObject::Preload(drawer);
}

// Only what the drawer holds is released; FPicture and the shadow object stay, so no file has to
// be read again.
void TZelImage::Unload(TDeviceDrawer* drawer) {
  if (FPicture) drawer->UnloadImage(FPicture.Get());
  if (FShadow) FShadow->ReleaseImage(drawer);
  TZelObject::Unload(drawer);
}

// --- Settings -----------------------------------------------------------------------------

void TZelImage::ReadSettings(const TCommonIniSection* block, bool reread) {
  static const WideString filterings[] = {u"nearest", u"bilinear", u"default"};
  static const WideString processings[] = {u"None", u"Grayscale", u"Sepia"};
  SetAntialiased(IniReadBool(block, u"Antialiased", true));
  SetFiltering(static_cast<uint8_t>(std::clamp(IniReadEnumNoCase(block, u"Filtering", filterings, 2), 0, 2)));
  SetImageName(block->ReadString(u"ImageName", WideString()));
  SetMainImage(BlockKind(block) == u"mainimage");
  // A block without this key gives 0, not the -0.5 that ResetDefaults sets.
  SetMipLodBias(static_cast<float>(IniReadFloat(block, u"MipLodBias", 0)));
  SetProcessing(static_cast<uint8_t>(std::clamp(IniReadEnum(block, u"Processing", processings, ipNone), 0, 2)));
  ReplaceWithEffectBuffer = IniReadInteger(block, u"ReplaceWithEffectBuffer", 0) != 0;

  TBorderParams border = ReadBorderSettings(block);
  // The block has no source file; without the current one SetBorder would see a difference and
  // drop the picture.
  border.SourceFile = Border.SourceFile;
  SetBorder(border);

  TImageAnimationParams animation;
  animation.Columns = std::max(IniReadInteger(block, u"AnimColumns", 1), 1);
  animation.Rows = std::max(IniReadInteger(block, u"AnimRows", 1), 1);
  animation.RepCount = IniReadInteger(block, u"AnimRepCount", 0);
  animation.Offset = IniReadFloat(block, u"AnimOffset", 0);
  const int32_t count = IniReadInteger(block, u"AnimCount", 0);
  // An animation given in the block wins over the picture's tiles tag. This has to follow
  // SetImageName, which switches the hook on for a new name.
  if (count != 0) AnimationHook = false;
  animation.Count = std::max(count, 1);
  animation.Intervals = ParseAnimIntervals(block->ReadString(u"AnimInterval", WideString()),
                                           AnimationFrameCount(animation));
  SetAnimation(animation);
  TZelObject::ReadSettings(block, reread);
}

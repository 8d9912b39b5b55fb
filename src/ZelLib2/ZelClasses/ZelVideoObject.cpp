/*
 * Shows a video on a slide: works out which moment of the file belongs to the show's time, locks
 * that decoded frame and draws it with shadow, border and pixel aspect. An object with a ClipGUID
 * takes its timing from a clip attached to the extractor wrapper and stored in the show's tracks
 * block; without one it keeps its own timing. ReadSettings opens the file before it sets times and
 * border, because the time checks and Layout need the file's length and size. Per frame,
 * PrepareFrame starts the wrapper, DrawSelf locks a frame and AfterDraw gives it back. The unit's
 * factory and hooks pass on what is not a video to the handlers installed before them.
 */
#include "ZelVideoObject.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <typeinfo>

#include "kxIniFile.h"
#include "kxLog.h"
#include "kxSaturate.h"
#include "kxShowLookups.h"
#include "kxZelObjects4.h"
#include "kxZelImageCache.h"
#include "kxZelSlide.h"
#include "kxZelSlideHost.h"
#include "qpStringUtils.h"

namespace {

TZelObjectFactory PreviousVideoObjectFactory = nullptr;
TClearMainImageHook PreviousClearHook = nullptr;
TFindMainImageHook PreviousFindHook = nullptr;

// The exact type is compared, so an object of a class derived from TZelVideo does not count; null
// gives false.
bool IsVideo(TZelObject* object) { return object && typeid(*object) == typeid(TZelVideo); }

// A value outside 0..full counts as the fallback.
double WithinLength(double ms, double full, double fallback) { return ms >= 0 && ms <= full ? ms : fallback; }


// NaN and infinity are stored as 0, so the settings hold a finite number.
WideString NumberText(double value) { return FloatToStrW(std::isfinite(value) ? value : 0, 6); }

// Every video of the tree that shows the clip lays itself out again.
void RelayoutClipVideos(TZelObject* object, const WideString& clipGuid, int32_t depth = 0) {
  // The depth limit ends the recursion, so objects nested deeper keep their old layout.
  if (depth >= MaxBlockNesting) return;
  if (IsVideo(object) && static_cast<TZelVideo*>(object)->ClipGUID == clipGuid) {
    // Layout can change Width, Height and BorderOffset, so the transform is updated after it, not
    // before.
    static_cast<TZelVideo*>(object)->Layout();
    object->UpdateTransform(true);
  }
  for (int32_t i = 0; i < object->ChildCount(); ++i) RelayoutClipVideos(object->Child(i), clipGuid, depth + 1);
}

// Writes the field directly, so Changed is not marked, and then calls the earlier hook for every
// object, videos too.
void ClearVideoMainFlag(TZelObject* object) {
  if (IsVideo(object)) static_cast<TZelVideo*>(object)->MainVideo = false;
  PreviousClearHook(object);
}

TMainImageInfo FindVideoWithMainFlag(TZelObject* object) {
  if (!IsVideo(object) || !static_cast<TZelVideo*>(object)->MainVideo) return PreviousFindHook(object);
  auto* video = static_cast<TZelVideo*>(object);
  TMainImageInfo info{video, false, video->VideoFileName()};
  TVideoParams params;
  // Without parameters, as for a file that did not open, the info still names the object and its
  // file but gets no size from here.
  if (video->Wrapper() && video->Wrapper()->GetVideoParams(params)) {
    info.Width = params.Width;
    info.Height = params.Height;
  }
  return info;
}

// ReadSettings casts the entry found here to DeinterlaceType, so the order must follow the dt
// codes.
const WideString DeinterlaceNames[] = {u"Auto", u"Wave", u"BobEven", u"BobOdd"};

}  // namespace

// --- Formulas --------------------------------------------------------------------------

double VideoTimeAt(const TVideoTiming& t, double x) {
  // z is the time at which the video starts to run. With StartZELTime 1000, ClipShift 500,
  // StartVideoTime 2000 and Duration 3000, z is 1500: x = 1000 gives 2000, x = 2500 gives 3000,
  // and x = 5000, past the end at 4500, gives 5000.
  const double z = t.StartZELTime + t.ClipShift;
  double result;
  // A DeltaTime1 later than z holds the first frame longer but does not delay the video: with z =
  // 0 and DeltaTime1 = 1000 the result jumps at x = 1000 from StartVideoTime to StartVideoTime +
  // 1000.
  if (x < std::max(t.DeltaTime1, z))
    result = t.StartVideoTime;  // the first frame until the video starts
  else if (x <= z + t.Duration)
    result = t.StartVideoTime + x - z;
  else
    result = t.StartVideoTime + t.Duration;  // the last frame is held
  // Stored lengths may run past the file's end: its last frame is shown then.
  if (t.FullLength > 0 && result > t.FullLength) result = t.FullLength;
  // With a FullLength of 4000 the held time 5000 from the example above becomes 4000; a FullLength
  // of 0 sets no limit.
  return result;
}

// The Bob types switch between codes 1 and 2 at the middle of a frame's time whatever the file
// says. Auto gives 0 for a progressive file; for an interlaced one the first half gets 2 and the
// second 1 when the top field comes first, and the reverse otherwise.
uint8_t VideoFieldToShow(uint8_t deinterlaceType, bool interlaced, bool topFieldFirst, bool firstHalf) {
  switch (deinterlaceType) {
    case dtWave: return 0;
    case dtBobEven: return firstHalf ? 1 : 2;
    case dtBobOdd: return firstHalf ? 2 : 1;
    default:
      if (!interlaced) return 0;
      return firstHalf == topFieldFirst ? 2 : 1;
  }
}

double VideoPixelAspect(uint8_t aspectCode, int32_t width, int32_t height) {
  if (width <= 0) return 1;
  if (aspectCode == 1) return height * 1.333333 / width;
  if (aspectCode == 2) return height * 1.777778 / width;
  return 1;
}

// --- TVideoClip2 -------------------------------------------------------------------------

TVideoClip2::TVideoClip2(TExtractorWrapper* wrapper, TZelSlideHost* settings) : FSettings(settings), FWrapper(wrapper) {
  KX_ASSERT(wrapper);
  // Once attached, the clip can be found by OpenVideo through FirstClip, so a later video on the
  // same wrapper reuses it.
  wrapper->AddClip(this);
  Reload();
}

void TVideoClip2::Dispose() {
  // Detached first, so that the wrapper does not hand out a clip that is being disposed of.
  FWrapper->RemoveClip(this);
  TCommonObject::Dispose();
}

// Looked up anew on each call instead of being kept. Reload and Save call it with VideoClipLock
// held and both accept null.
TCommonIniSection* TVideoClip2::Block() const {
  if (!FSettings || TracksBlockName.empty()) return nullptr;
  return FindVideoClip(FSettings->LookupBlock(TracksBlockName), Guid());
}

// The lock covers only the reading. SetFileName can reach Save, which takes the same non-recursive
// mutex, so calling it inside the inner block would deadlock.
void TVideoClip2::Reload() {
  bool fromDisk = false;
  WideString fileName;
  {
    std::lock_guard<std::mutex> guard(VideoClipLock);
    const TCommonIniSection* block = Block();
    fromDisk = IniReadBool(block, u"LoadFromDisk", false);
    fileName = block ? block->ReadString(u"FileName", WideString()) : WideString();
    Duration = IniReadFloat(block, u"Duration", 0);
    StartVideoTime = IniReadFloat(block, u"StartVideoTime", 0);
    StartZELTime = IniReadFloat(block, u"StartZELTime", 0);
    ClipCaption = block ? block->ReadString(u"ClipCaption", WideString()) : WideString();
    StartSlideIdx = IniReadInteger(block, u"StartSlideIdx", 0);
    Mute = IniReadBool(block, u"Mute", false);
    MasterID = block ? block->ReadString(u"MasterID", WideString()) : WideString();
    // Cleared first, so a StartSlideIdx of 0 means no shift; an index of 3 reads opt_synchpos3
    // from the main section.
    SyncPosition = 0;
    if (StartSlideIdx != 0 && FSettings)
      SyncPosition = IniReadFloat(FSettings->LookupBlock(u"main"), u"opt_synchpos" + IntToStrW(StartSlideIdx), 0);
  }
  // The flag is set before SetFileName, so it is already in place when the file is opened.
  FWrapper->SetOpenFromDisk(fromDisk);
  SetFileName(fileName);
}

void TVideoClip2::SetFileName(const WideString& name) {
  // With an unchanged name nothing is saved, and times just read by Reload stay as stored,
  // unchecked against the file's length.
  if (name == FWrapper->FileName()) return;
  FWrapper->Open(name);
  // The times are checked against the new file's length.
  const double duration = Duration, start = StartVideoTime;
  // -1 lies outside the range the setters accept, so neither takes the old value for an unchanged
  // one and returns early. If the new file is 5000 ms long, an old start of 7000 becomes 0 and an
  // old duration of 7000 becomes 5000.
  Duration = StartVideoTime = -1;
  SetStartVideoTime(start);
  SetDuration(duration);
  Save();
}

void TVideoClip2::SetLoadFromDisk(bool value) {
  if (FWrapper->OpenFromDisk() == value) return;
  FWrapper->SetOpenFromDisk(value);
  Save();
}

// A value outside the file becomes its full length. The sum with StartVideoTime is not checked
// here; VideoTimeAt limits it when a frame is chosen.
void TVideoClip2::SetDuration(double ms) {
  const double full = FWrapper->Duration();
  ms = WithinLength(ms, full, full);
  if (ms == Duration) return;
  Duration = ms;
  Save();
}

void TVideoClip2::SetStartVideoTime(double ms) {
  ms = WithinLength(ms, FWrapper->Duration(), 0);
  if (ms == StartVideoTime) return;
  StartVideoTime = ms;
  Save();
}

// Takes VideoClipLock itself, so callers must not hold it. StartSlideIdx and MasterID are read by
// Reload but not written here, so the block keeps what it had.
void TVideoClip2::Save() {
  std::lock_guard<std::mutex> guard(VideoClipLock);
  TCommonIniSection* block = Block();
  if (!block) return;
  block->WriteString(u"FileName", FWrapper->FileName());
  block->WriteString(u"Duration", NumberText(Duration));
  block->WriteString(u"StartVideoTime", NumberText(StartVideoTime));
  block->WriteString(u"StartZELTime", NumberText(StartZELTime));
  block->WriteString(u"LoadFromDisk", IniBoolText(FWrapper->OpenFromDisk()));
  block->WriteString(u"ClipCaption", ClipCaption);
  block->WriteString(u"Mute", IniBoolText(Mute));
  block->WriteString(u"ClipGUID", Guid());
}

// --- TZelVideo ---------------------------------------------------------------------------

TZelVideo::TZelVideo(TZelObject* parent, const WideString& guid) : TZelObject(parent, guid) {}

void TZelVideo::Dispose() {
  // The frame must go back while FWrapper still exists, because the unlocking goes through it.
  ReleaseHeldFrame();
  FWrapper.Reset();
  Clip = nullptr;
  FPlaceholder.Reset();
  FShadow.Reset();
  // FBorderFill holds its cache as a plain pointer, so it is freed by hand.
  FreeAndNil(FBorderFill.CacheSlot);
  TZelObject::Dispose();
}

void TZelVideo::ResetDefaults() {
  Duration = 10000;
  StartZELTime = 0;
  StartVideoTime = 0;
  AntialiasedBorder = true;
  BorderParams = DefaultImageBorder();
  PixelAspect = 1;
  BorderOffset = {};
  DeinterlaceType = dtAuto;
  DisplayRate = VideoDisplayRate;
  TZelObject::ResetDefaults();
}

void TZelVideo::OpenVideo() {
  // A held frame belongs to the old wrapper and has to be returned before that one is dropped.
  ReleaseHeldFrame();
  FWrapper.Reset();
  Clip = nullptr;
  TZelSlideHost* host = GetHost();
  if (!host) return;
  auto* slide = dynamic_cast<TZelSlide*>(GetSlide());
  // The slide's Tag is part of the extractor's name, so videos of one clip ask for the same
  // extractor only where the Tags agree.
  const int32_t pass = slide ? slide->Tag : 0;
  FWrapper = host->GetExtractor(FormatIndexedName(ClipGUID.empty() ? Guid : ClipGUID, pass));
  // Without a clip the file is opened later, by SetFileName.
  if (ClipGUID.empty()) return;
  // A clip already attached is read again from the settings; a new one does that in its
  // constructor.
  Clip = FWrapper->FirstClip();
  if (Clip)
    Clip->Reload();
  else
    Clip = New<TVideoClip2>(FWrapper.Get(), host);
  // Layout comes first, because a placeholder then replaces Width and Height for a file that did
  // not open.
  Layout();
  UpdatePlaceholder(Clip->Wrapper()->FileName());
}

WideString TZelVideo::VideoFileName() { return FWrapper ? FWrapper->FileName() : WideString(); }

void TZelVideo::SetFileName(const WideString& name) {
  if (!FWrapper) OpenVideo();
  if (!FWrapper) return;
  if (Clip) {
    Clip->SetFileName(name);
    // The clip's file is shared, so its other videos on this slide need the new size too, not just
    // this one.
    RelayoutClipVideos(GetSlide(), ClipGUID);
  } else {
    if (name != FWrapper->FileName()) Changed[zcSettings] = 1;
    FWrapper->Open(name);
    Layout();
  }
  // Overwrites the duration with the file's whole length, so a stored duration has to be set after
  // the file name, as ReadSettings does.
  Duration = FullLength();
  UpdatePlaceholder(name);
}

void TZelVideo::UpdatePlaceholder(const WideString& name) {
  FPlaceholder.Reset();
  const uint8_t status = FWrapper ? FWrapper->OpenStatus() : uint8_t{osNotFound};
  if (status == osOpened) return;
  FPlaceholder.Reset(MakePlaceholderImage(name, status == osNoVideo, true));
  if (!FPlaceholder) return;
  // Layout has no frame size to work from in this case, so the object takes the size of the
  // picture.
  Width = FPlaceholder->Width();
  Height = FPlaceholder->Height();
}

void TZelVideo::SetLoadFromDisk(bool value) {
  if (Clip)
    Clip->SetLoadFromDisk(value);
  else if (FWrapper)
    FWrapper->SetOpenFromDisk(value);
}

void TZelVideo::SetDuration(double ms) {
  // The object's field keeps the value as given while the clip checks its own copy; VideoTimeOf
  // uses the clip's.
  if (Clip) {
    Duration = ms;
    Clip->SetDuration(ms);
    return;
  }
  const double full = FullLength();
  ms = WithinLength(ms, full, full);
  if (ms != Duration) Changed[zcSettings] = 1;
  Duration = ms;
}

void TZelVideo::SetStartVideoTime(double ms) {
  if (Clip) {
    StartVideoTime = ms;
    Clip->SetStartVideoTime(ms);
    return;
  }
  ms = WithinLength(ms, FullLength(), 0);
  if (ms != StartVideoTime) Changed[zcSettings] = 1;
  StartVideoTime = ms;
}

void TZelVideo::SetBorderParams(const TBorderParams& params) {
  if (SameBorderParams(BorderParams, params)) return;
  BorderParams = params;
  Changed[zcSettings] = 1;
  Layout();
}

void TZelVideo::SetMainVideo(bool value) {
  // Must run before the flag is set below, since the clearing hook resets it on any video it is
  // given, this one included.
  if (value && !MainVideo) ClearMainImage(GetSlide());
  if (MainVideo != value) Changed[zcSettings] = 1;
  MainVideo = value;
}

// SourceRect is in frame pixels, Width and Height in square units. A full 720 x 576 frame with
// aspect 1.4222 gives 1024 x 576; a border of 5 percent is 28.8, rounded to 29 on each side, which
// makes 1082 x 634.
void TZelVideo::Layout() {
  TVideoParams params;
  // Without parameters the earlier size stays, for instance that of the placeholder.
  if (!FWrapper || !FWrapper->GetVideoParams(params)) return;
  PixelAspect = VideoPixelAspect(params.AspectCode, params.Width, params.Height);
  SourceRect = GetBorderLayout(BorderParams, params.Width, params.Height, PixelAspect);
  // What the layout gives is drawn from the frame: it never reaches outside.
  SourceRect.Left = std::clamp(SourceRect.Left, 0, params.Width);
  // Left has to be clamped before this, as it is the lower bound here; the rectangle may end up
  // empty but never inverted.
  SourceRect.Right = std::clamp(SourceRect.Right, SourceRect.Left, params.Width);
  SourceRect.Top = std::clamp(SourceRect.Top, 0, params.Height);
  SourceRect.Bottom = std::clamp(SourceRect.Bottom, SourceRect.Top, params.Height);
  const int32_t w = RoundToInt32((SourceRect.Right - SourceRect.Left) * PixelAspect);
  const int32_t h = SourceRect.Bottom - SourceRect.Top;
  FBorderWidth = 0;
  if (BorderParams.HasBorder) {
    // The percentage refers to the height of the whole frame, not to the part left after cropping.
    FBorderWidth = RoundToInt32(static_cast<double>(params.Height) * BorderParams.BorderWidth / 100);
    // Added in 64 bits and then saturated, so that a huge border cannot overflow.
    Width = SaturateToInt32(int64_t{w} + 2 * int64_t{FBorderWidth});
    Height = SaturateToInt32(int64_t{h} + 2 * int64_t{FBorderWidth});
    BorderOffset = {static_cast<float>(FBorderWidth), static_cast<float>(FBorderWidth)};
  } else {
    Width = w;
    Height = h;
    BorderOffset = {};
  }
}

double TZelVideo::VideoTimeOf(double x) {
  TVideoTiming t;
  t.DeltaTime1 = DeltaTime1;
  t.FullLength = FullLength();
  if (Clip) {
    t.Duration = Clip->Duration;
    t.StartZELTime = Clip->StartZELTime;
    t.StartVideoTime = Clip->StartVideoTime;
    // Turns the clip's place in the show into time counted from this slide, so a clip runs on
    // across slides. With SyncPosition 20000 and a slide origin of 25000 the shift is -5000: if
    // StartZELTime and DeltaTime1 are 0, the slide begins 5000 ms into the clip.
    t.ClipShift = Clip->SyncPosition - GetSlide()->OriginTime(0);
  } else {
    t.Duration = Duration;
    t.StartZELTime = StartZELTime;
    t.StartVideoTime = StartVideoTime;
  }
  return VideoTimeAt(t, x);
}

double TZelVideo::CurrentVideoTime() { return VideoTimeOf(Keys()->CurrentTime - GetSlide()->OriginTime(0)); }

bool TZelVideo::SetTime(bool recursive, double time) {
  if (time != Keys()->CurrentTime) Changed[zcSettings] = 1;  // a new frame at every new time
  return TZelObject::SetTime(recursive, time);
}

void TZelVideo::PrepareFrame(TDeviceDrawer* drawer, double time) {
  if (!FWrapper) return;
  FWrapper->Prepare(drawer);
  // The wrapper is started at the time within the video, not at the time passed in.
  FWrapper->Start(false, VideoTimeOf(time));
  TZelObject::PrepareFrame(drawer, time);
}

// --- Drawing -------------------------------------------------------------------------------

void TZelVideo::UpdateShadow() { UpdateShapeShadow(*this, 255, 255, SolidFillPattern, FShadow); }

void TZelVideo::DrawPlaceholder(TDeviceDrawer* drawer) {
  if (!FPlaceholder) return;
  drawer->DrawImage(FPlaceholder.Get(), Frame.Origin, {-RectOrigin.X, -RectOrigin.Y}, Frame.XAxis, Frame.YAxis,
                    DefaultImageDrawParams);
}

// Fills the whole area of the object in one colour; DrawSelf then draws the frame over it, so only
// the rim remains visible.
void TZelVideo::DrawBorder(TDeviceDrawer* drawer) {
  // The parameters are reset on each draw, but the cache has to be carried over, or it would be
  // lost without being freed.
  TCommonObject* cache = FBorderFill.CacheSlot;
  FBorderFill = TShapeFillParams{};
  FBorderFill.CacheSlot = cache;
  FBorderFill.Pattern = SolidFillPattern;
  FBorderFill.Color1 = FBorderFill.Color2 = BorderParams.BorderColor;
  FBorderFill.Width = Width;
  FBorderFill.Height = Height;
  FBorderFill.Antialiasing = AntialiasedBorder;
  FBorderFill.Opacity = GetOpacity();
  FBorderFill.Slope = Height != 0 ? static_cast<float>(static_cast<double>(Width) / Height) : 1;
  drawer->DrawGradient(Frame.Origin, {-RectOrigin.X, -RectOrigin.Y}, Frame.XAxis, Frame.YAxis, FBorderFill);
}

void TZelVideo::ReleaseHeldFrame() {
  if (!FHeld.Image) return;
  // Cleared before the unlocking, so a raise there cannot lead to a second unlock of the same
  // frame.
  FHeld = TLockedFrame();
  if (FWrapper) FWrapper->UnlockFrame();
}

void TZelVideo::DrawSelf(TDeviceDrawer* drawer) {
  // A frame a raising draw left locked goes back before another is taken.
  ReleaseHeldFrame();
  if (!Visible || !IsFacingVisible() || Hidden) return;
  UpdateShadow();
  if (ShadowEnable && FShadow) {
    // The shadow's size is the geometric mean of the picture's sides: 400 x 100 gives 200.
    if (TImage* picture = FShadow->Image())
      FShadow->Size = static_cast<float>(std::sqrt(static_cast<double>(picture->Width()) * picture->Height()));
    FShadow->Draw(drawer, Frame.Origin, {-RectOrigin.X, -RectOrigin.Y}, Frame.XAxis, Frame.YAxis, ShadowDistance,
                  static_cast<float>(ShadowAngle), GetOpacity());
  }
  TVideoParams params;
  if (!FWrapper || !FWrapper->GetVideoParams(params)) {
    DrawPlaceholder(drawer);
    return;
  }
  FWrapper->Prepare(drawer);
  const double t = CurrentVideoTime();
  // Kept in a member, because AfterDraw compares its indices and a later draw or Dispose must be
  // able to return it after a raise.
  FHeld = FWrapper->LockFrame(DisplayRate, t);
  if (!FHeld.Image) return;
  double start = 0, end = 0;
  FWrapper->FrameInfo(FHeld.DecodedIndex, start, end);
  TVideoDrawParams video;
  video.Opacity = GetOpacity();
  video.Antialiasing = AntialiasedBorder;
  // The frame's first half lasts until the middle of its time: for a frame from 40 to 80 ms, t =
  // 50 is in the first half and t = 70 in the second.
  video.Field = VideoFieldToShow(DeinterlaceType, params.Interlaced, !params.BottomFieldFirst, t < (start + end) / 2);
  video.SourceRect = SourceRect;
  const float aspect = static_cast<float>(PixelAspect);
  // The offset is in frame pixels, so X is divided by the aspect that the X axis is multiplied by
  // below: an origin of 512 at aspect 1.4222 is pixel 360. Y needs no conversion.
  TPointF offset{static_cast<float>(SourceRect.Left - RectOrigin.X / PixelAspect),
                 static_cast<float>(SourceRect.Top - RectOrigin.Y)};
  if (BorderParams.HasBorder) {
    DrawBorder(drawer);
    // The picture starts one border width inside the object, so the origin lies that much further
    // from its corner.
    offset = {static_cast<float>(SourceRect.Left - (RectOrigin.X + FBorderWidth) / PixelAspect),
              static_cast<float>(SourceRect.Top - (RectOrigin.Y + FBorderWidth))};
  }
  const TPoint3F xAxis{Frame.XAxis.X * aspect, Frame.XAxis.Y * aspect, Frame.XAxis.Z * aspect};
  drawer->DrawYUVImage(FHeld.Image, Frame.Origin, offset, xAxis, Frame.YAxis, video);
}

void TZelVideo::AfterDraw(TDeviceDrawer* drawer) {
  if (FHeld.Image) {
    TVideoParams params;
    const double rate = FWrapper && FWrapper->GetVideoParams(params) ? params.FramesPerSecond : 0;
    // The number of frames the video may advance per display step, rounded up: 25 frames per
    // second at a DisplayRate of 60 allow 1, 120 allow 2. An unknown rate allows none.
    const int64_t allowed = static_cast<int64_t>(std::ceil(rate / DisplayRate));
    const int64_t behind = std::llabs(int64_t{FHeld.DecodedIndex} - FHeld.RequestedIndex);
    Changed[zcPlacement] = behind > allowed ? 1 : 0;  // behind: drawn again at the next frame
    // Only after the comparison, since releasing clears the indices.
    ReleaseHeldFrame();
  }
  TZelObject::AfterDraw(drawer);
}

// --- Settings ------------------------------------------------------------------------------

void TZelVideo::ReadSettings(const TCommonIniSection* block, bool reread) {
  // Read before OpenVideo, which builds the extractor's name from it and decides by it whether
  // there is a clip.
  ClipGUID = block->ReadString(u"ClipGUID", WideString());
  StartZELTime = IniReadFloat(block, u"StartZELTime", 0);
  OpenVideo();
  if (Clip) {
    // Written straight to the fields: the setters would pass the values on to the clip, which has
    // already loaded its own, and save them there.
    Duration = IniReadFloat(block, u"Duration", 0);
    StartVideoTime = IniReadFloat(block, u"StartVideoTime", 0);
  } else {
    // The order matters: the flag precedes the opening, and both times are checked against the
    // length of the opened file.
    SetLoadFromDisk(IniReadBool(block, u"LoadFromDisk", false));
    SetFileName(block->ReadString(u"FileName", WideString()));
    SetDuration(IniReadFloat(block, u"Duration", 0));
    SetStartVideoTime(IniReadFloat(block, u"StartVideoTime", 0));
  }
  AntialiasedBorder = IniReadBool(block, u"AntialiasedBorder", true);
  // Comes after the file is open, because Layout does nothing without the frame size.
  SetBorderParams(ReadBorderSettings(block));
  DeinterlaceType = static_cast<uint8_t>(
      std::clamp(IniReadEnumNoCase(block, u"DeinterlaceType", DeinterlaceNames, dtAuto), 0, 3));
  // The main flag is not a key of its own but follows from the block's kind; setting it takes the
  // flag from the slide's earlier main image.
  SetMainVideo(BlockKind(block) == u"mainvideo");
  TZelObject::ReadSettings(block, reread);
}

// --- Factory and unit ----------------------------------------------------------------------

TZelObject* CreateVideoObject(const WideString& kind, TZelObject* parent, const WideString& guid) {
  // Both kinds make the same class; ReadSettings tells them apart later.
  if (kind == u"video" || kind == u"mainvideo") return New<TZelVideo>(parent, guid);
  return PreviousVideoObjectFactory ? PreviousVideoObjectFactory(kind, parent, guid) : nullptr;
}

// Each earlier handler is saved before it is replaced, so the new ones can pass on what they do
// not handle.
void ZelVideoObjectInitialize() {
  PreviousVideoObjectFactory = ZelObjectFactory;
  ZelObjectFactory = CreateVideoObject;
  PreviousClearHook = ClearMainImageHook;
  ClearMainImageHook = ClearVideoMainFlag;
  PreviousFindHook = FindMainImageHook;
  FindMainImageHook = FindVideoWithMainFlag;
}

void ZelVideoObjectFinalize() {
  // Put back only while this unit's handler is still the installed one; a handler installed later
  // stays in place.
  if (ZelObjectFactory == CreateVideoObject) ZelObjectFactory = PreviousVideoObjectFactory;
  if (ClearMainImageHook == ClearVideoMainFlag) ClearMainImageHook = PreviousClearHook;
  if (FindMainImageHook == FindVideoWithMainFlag) FindMainImageHook = PreviousFindHook;
  PreviousVideoObjectFactory = nullptr;
}

// The video object ("video", "mainvideo"): the frames of a video file on a
// slide, in step with the show time, cropped and fitted to an aspect as
// pictures are, corrected for the source's pixel aspect, in a solid border,
// with a shape shadow. Every object that names the same clip shares one
// decoder (kxExtractorWrapper) during a pass of the show, across slides; a
// video without clip has a decoder of its own.
//
// A clip (TVideoClip2) is the shared description of a video kept in the
// show's "tracks" block ("videoclip" blocks by "ClipGUID"), so that one video
// runs on across slides: its times count from the start of the slide
// StartSlideIdx (SyncPosition, main "opt_synchpos" + index).
//
// Video time for a local time x (ms since the slide began), with D Duration,
// Z StartZELTime and V StartVideoTime (the clip's when there is one):
//   with a clip, Z moves by SyncPosition - the slide's start;
//   x below max(DeltaTime1, Z) shows V;
//   then V + x - Z up to Z + D, V + D after; never past the video's end.
//
// Threads: built on the slide loader thread (ReadSettings, PrepareFrame),
// drawn on the engine thread (DrawSelf, AfterDraw); the wrapper is locked.
#pragma once

#include <cstdint>

#include "BorderPicture.h"
#include "ShadowGenerator2.h"
#include "kxExtractorWrapper.h"
#include "kxZelImage.h"
#include "kxZelObject.h"

// How interlaced frames are shown.
enum : uint8_t { dtAuto = 0, dtWave = 1, dtBobEven = 2, dtBobOdd = 3 };

// The frame rate the display is assumed to run at.
inline constexpr double VideoDisplayRate = 60;

class TVideoClip2 : public TCommonObject {
public:
  // Registers with the wrapper (which frees the clip when it goes) and reloads.
  TVideoClip2(TExtractorWrapper* wrapper, TZelSlideHost* settings);

  // Reads the clip block and opens its file.
  void Reload();
  void SetFileName(const WideString& name);
  void SetLoadFromDisk(bool value);
  void SetDuration(double ms);
  void SetStartVideoTime(double ms);
  // Writes the clip's keys back into its block of the settings in memory.
  void Save();

  const WideString& Guid() const { return FWrapper->DisplayName; }
  TExtractorWrapper* Wrapper() const { return FWrapper; }

  double Duration = 0;
  double StartZELTime = 0;
  double StartVideoTime = 0;
  bool Mute = false;
  WideString ClipCaption;
  WideString MasterID;
  int32_t StartSlideIdx = 0;
  double SyncPosition = 0;

protected:
  void Dispose() override;

private:
  TCommonIniSection* Block() const;

  TZelSlideHost* FSettings;
  TExtractorWrapper* FWrapper;
};

// What the video time depends on.
struct TVideoTiming {
  double Duration = 0;
  double StartZELTime = 0;
  double StartVideoTime = 0;
  double DeltaTime1 = 0;
  // With a clip: SyncPosition - the slide's start; 0 without.
  double ClipShift = 0;
  // The video's length; 0 when unknown (no bound then).
  double FullLength = 0;
};
// The position in the video (ms) shown at local time x.
double VideoTimeAt(const TVideoTiming& timing, double x);

// The field of an interlaced frame to show (TVideoDrawParams::Field).
uint8_t VideoFieldToShow(uint8_t deinterlaceType, bool interlaced, bool topFieldFirst, bool firstHalf);

// Horizontal stretch of a source pixel: aspect code 1 gives 4:3, 2 gives
// 16:9 on the frame's height; 1 for square pixels or a frame without width.
double VideoPixelAspect(uint8_t aspectCode, int32_t width, int32_t height);

class TZelVideo : public TZelObject {
public:
  TZelVideo(TZelObject* parent, const WideString& guid);

  void SetFileName(const WideString& name);
  void SetLoadFromDisk(bool value);
  void SetDuration(double ms);
  void SetStartVideoTime(double ms);
  void SetBorderParams(const TBorderParams& params);
  void SetMainVideo(bool value);
  // The position in the video at the object's current time.
  double CurrentVideoTime();
  // The position in the video at local time x.
  double VideoTimeOf(double x);
  // The file shown: the clip's when there is one.
  WideString VideoFileName();
  // Recomputes PixelAspect, SourceRect, the size and BorderOffset.
  void Layout();

  void AfterDraw(TDeviceDrawer* drawer) override;
  void DrawSelf(TDeviceDrawer* drawer) override;
  void ReadSettings(const TCommonIniSection* block, bool reread) override;
  bool SetTime(bool recursive, double time) override;
  void ResetDefaults() override;
  void PrepareFrame(TDeviceDrawer* drawer, double time) override;

  TExtractorWrapper* Wrapper() const { return FWrapper.Get(); }
  TImage* Placeholder() const { return FPlaceholder.Get(); }
  TShadow* Shadow() const { return FShadow.Get(); }
  const TLockedFrame& HeldFrame() const { return FHeld; }

  TVideoClip2* Clip = nullptr;
  WideString ClipGUID;
  double Duration = 10000;
  double StartZELTime = 0;
  double StartVideoTime = 0;
  double DisplayRate = VideoDisplayRate;
  TBorderParams BorderParams;
  TPointF BorderOffset;
  double PixelAspect = 1;
  TRect SourceRect{};
  uint8_t DeinterlaceType = dtAuto;
  bool AntialiasedBorder = true;
  bool MainVideo = false;

protected:
  void Dispose() override;

private:
  // Takes the wrapper of the object's key and its clip.
  void OpenVideo();
  // The placeholder of a failed open, and the object's size from it.
  void UpdatePlaceholder(const WideString& name);
  void UpdateShadow();
  void DrawPlaceholder(TDeviceDrawer* drawer);
  void DrawBorder(TDeviceDrawer* drawer);
  // A frame still held (a draw that raised after the lock) goes back.
  void ReleaseHeldFrame();
  double FullLength() { return FWrapper ? FWrapper->Duration() : 0; }

  TRef<TExtractorWrapper> FWrapper;
  TLockedFrame FHeld;
  TOwned<TImage> FPlaceholder;
  TOwned<TShadow> FShadow;
  TShapeFillParams FBorderFill;
  int32_t FBorderWidth = 0;
  bool FLaggedRedraw = false;
};

// "video" and "mainvideo" videos as the last child of parent; other kinds are
// asked of the factory installed before.
TZelObject* CreateVideoObject(const WideString& kind, TZelObject* parent, const WideString& guid);

// Installs the factory of "video" and "mainvideo" and the main-image hooks.
void ZelVideoObjectInitialize();
void ZelVideoObjectFinalize();

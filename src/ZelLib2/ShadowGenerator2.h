// Shadow pictures and the shadows of slide objects.
//
// The generator makes the picture of a "Shadow: " name (ShadowParams.h): the
// alpha of the object's picture, or a solid or gradient rectangle for a shape
// shadow, blurred, reshaped by a contour and coloured. A TShadow per slide
// object holds the shadow picture, loaded through the file accessor under its
// name (so the image cache keeps one picture per distinct shadow), and places
// it under the object when the object is drawn.
//
// Threads: the image cache asks for pictures from the slide loader thread and
// the GUI thread at once. The generator's producer is guarded by the
// generator's lock, which is held only while a picture is blurred and
// coloured: never while a picture is loaded through the cache, whose handle
// locks are taken before it (a shadow's source may itself be a named picture).
// A TShadow belongs to its slide object's thread.
#pragma once

#include <cstdint>

#include "ShadowParams.h"
#include "SysBitmap.h"
#include "kxDrawManager2.h"
#include "kxZelFileAccessor2.h"
#include "qpShadowProducer2.h"
#include "qpThreads2.h"

class TShadow;

class TShadowGenerator : public TCommonObject {
public:
  TShadowGenerator();

  // The picture of the record (as parsed from its name), named by the record's
  // name, owned by the caller. A picture source is loaded through the accessor
  // and its level SourceLevel is reduced as FitShadowSize reduces the size.
  // The producer's blur, colour and opacity are the record's for the time of
  // the call and are restored however it ends. Raises EShadowError for a
  // record CheckShadowParams refuses and for a source that gives no picture of
  // that level.
  TImage* MakeShadow(const TShadowParams& params, TFileAccessor* accessor);

  // Producer blur = blur, colour = colour, alpha = the opacity as a byte; the
  // contour preset is loaded into the drop shadow's curve (an index outside
  // the presets keeps the curve's points). Hands OnProgress to the producer
  // when it is set.
  void SetupProducer(int32_t contour, float opacity, double blur, TColorTriple color);

  // A shadow of an image object: the picture's own alpha when the picture is
  // A8R8G8B8 and named and ShapeOnly is not set, else a shape shadow. The
  // blur is the record's times blurScale (the object's size measure). The
  // caller owns the shadow.
  TShadow* CreateImageShadow(TImage* image, const TShadowParams& params, TFileAccessor* accessor, float blurScale);
  // A shape shadow of the record's aspect, normalised to 40,000 pixels, with a
  // blur of sqrt(Width x Height) x Blur / 400 x 1.1.
  TShadow* CreateShapeShadow(const TShadowParams& params, TFileAccessor* accessor);

  TShadowProducer& Producer() { return *FProducer; }
  TSafeCriticalSection& Lock() { return *FLock; }
  // The stop test of the slide host, asked after every row.
  TShadowProgressEvent OnProgress;

protected:
  void Dispose() override;

private:
  // The record's name picture through the accessor, on a new shadow.
  TShadow* LoadShadow(const TShadowParams& params, const TShadowParams& named, bool shape, TFileAccessor* accessor);

  TOwned<TSafeCriticalSection> FLock;
  TOwned<TShadowProducer> FProducer;
};

// Black pixels whose alpha runs from alphaStart to alphaEnd as the gradient
// kind tells (0..3 diagonals from the top-left, top-right, bottom-right and
// bottom-left corner, 4 up from the bottom row, 5 down from the top row, 6
// from the left column, 7 from the right column, 8 all alphaStart; other kinds
// leave the canvas alone). Rows are written bottom row first; the load
// callback is asked after each with owner (false stops).
void FillShadowShape(TSysBitmap* canvas, TCommonObject* owner, uint8_t alphaStart, uint8_t alphaEnd,
                     uint8_t gradientKind);

class TShadow : public TCommonObject {
public:
  // The generator that makes the picture is required (an assertion).
  explicit TShadow(TShadowGenerator* generator);

  // Keeps a copy of the record without its source file.
  void SetParams(const TShadowParams& params);
  const TShadowParams& Params() const { return FParams; }
  // Whether a new record would give the same shadow (a shape shadow's record is
  // normalised first); the owner makes a new shadow when it would not.
  bool IsSameParams(const TShadowParams& params) const;

  // Draws the picture under an object whose frame is origin, xAxis and yAxis:
  // moved by distance percent of the object's size measure at angle degrees,
  // scaled back by the halvings of the picture and its source level. Nothing
  // without a picture or with an opacity not above 0.
  void Draw(TDeviceDrawer* drawer, TPoint3F origin, TPointF offset, TPoint3F xAxis, TPoint3F yAxis, float distance,
            float angle, float opacity);
  // Hands the picture to the drawer ahead of drawing with the default
  // parameters, and takes it back; nothing without a picture.
  void PrepareImage(TDeviceDrawer* drawer);
  void ReleaseImage(TDeviceDrawer* drawer);

  bool IsShape() const { return FShape; }
  TShadowGenerator* Generator() const { return FGenerator; }
  TImage* Image() const { return FImage.Get(); }
  // A measure of the object's size in pixels, set by the owner before each draw.
  float Size = 0;

protected:
  void Dispose() override;

private:
  friend class TShadowGenerator;

  TShadowParams FParams;
  bool FShape = false;
  TOwned<TImage> FImage;
  TShadowGenerator* FGenerator;
};

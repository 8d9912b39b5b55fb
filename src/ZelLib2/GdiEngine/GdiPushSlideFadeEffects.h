// The software push, slide and fade. Push and slide move whole columns (or
// rows) of the inputs; the fade blends whole rows with the device layer's row
// blend, every row or, while the drawer's slow-fade logic lets it, every other
// row alternating from frame to frame.
//
// Rows here are rows of the pictures as they lie in memory (row 0 is the
// bottom line), so the vertical kinds enter from the bottom (memory row 0) or
// the top.
//
// Threads: the engine thread, inside the software drawer's frame.
#pragma once

#include <cstdint>
#include <vector>

#include "GdiEffTypes.h"

class TGdiPushSlideFadeEffects : public TGdiEffect {
public:
  enum TKind : int32_t {
    PushHorizontal = 1,
    PushVertical = 2,
    SlideFromLeft = 3,
    SlideFromBottom = 4,
    Fade = 5,
    SlideFromRight = 6,
    SlideFromTop = 7,
  };

  TKind Kind() const { return FKind; }
  // The rows the next fade frame blends when neither input asks for a full update.
  bool RowParity() const { return FRowParity; }

protected:
  TGdiPushSlideFadeEffects(TGdiEffSurface* output, TGdiEffSurface* first, TGdiEffSurface* second, TKind kind);

  void RenderAt(float position) override;
  // Push and slide read one band of lines of each input; the fade reads all.
  void CellsReadAt(float position, std::vector<uint8_t>& first, std::vector<uint8_t>& second) const override;

private:
  // The lines of each input (from, count) a push or slide frame at q copies.
  struct TLineBands {
    int32_t FirstFrom, FirstCount, SecondFrom, SecondCount;
  };
  TLineBands Bands(int32_t q) const;
  // Marks in cells (all 0 on entry) the cells holding count lines from from.
  void MarkLineCells(int32_t from, int32_t count, std::vector<uint8_t>& cells) const;
  void RenderPush(int32_t q);
  void RenderSlide(int32_t q);
  void RenderFade(int32_t q);
  // Along the kind's axis: the count of columns (or memory rows), and the copy
  // of count of them from index from of the source to index to of the output.
  bool Vertical() const;
  int32_t Lines() const;
  void CopyLines(const TEffDIB& source, int32_t from, int32_t to, int32_t count);

  TKind FKind;
  int32_t FPosition = 0;
  bool FRowParity = false;
};

// Pushes the second input out along axis 1 (horizontal) or 2 (vertical).
class TGdiPush : public TGdiPushSlideFadeEffects {
public:
  TGdiPush(TGdiEffSurface* output, int32_t axis, TGdiEffSurface* second, TGdiEffSurface* first);
};

// Slides the first input in over the second from 1 the left, 2 the right,
// 3 the bottom or 4 the top.
class TGdiSlide : public TGdiPushSlideFadeEffects {
public:
  TGdiSlide(TGdiEffSurface* output, int32_t from, TGdiEffSurface* second, TGdiEffSurface* first);
};

// Cross-fades from the second input (position 0) to the first (256).
class TGdiFade : public TGdiPushSlideFadeEffects {
public:
  TGdiFade(TGdiEffSurface* output, TGdiEffSurface* second, TGdiEffSurface* first);
};

// The fade's byte-row blend: dest[k] = second[k] + floor((first[k] - second[k])
// x w / 256) for k < count, w in 0..256 (w = 0 gives the second row, 256 the
// first). The kernel in use; plain until SelectBlendKernel runs.
using TBlendBytesProc = void (*)(uint8_t* destination, const uint8_t* first, const uint8_t* second, int32_t w,
                                 int32_t count);
extern TBlendBytesProc BlendBytes;
// The unit's initialisation, after the processor information: the device
// layer's row blend of the span kernel in use (SpanKernel: AVX2 or SSE2 on
// x86_64 processors that have them, else plain, and 32-bit builds always
// plain); all give the same bytes.
void SelectBlendKernel();

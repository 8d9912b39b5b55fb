// The software renderer's surfaces: a 24-bit picture laid out as a Windows DIB
// (rows bottom-up, each padded to 4 bytes, blue first) with a grid of 8 x 8
// cells that remember which parts changed, so that a frame repaints and sends
// to the window only the cells that need it.
//
// Coordinates of every operation are picture coordinates with y downward; cell
// (c, r) covers x in 8c .. 8c + 7 and y in 8r .. 8r + 7. Rectangles are clipped
// to the surface; nothing is read or written outside it.
//
// Threads: a surface belongs to the thread that draws the frame (the engine
// thread); it has no lock.
#pragma once

#include <cstdint>
#include <vector>

#include "kxColors.h"
#include "qpTypes.h"

// The pixels of a surface.
class TEffDIB : public TCommonObject {
public:
  // Raises EOutOfMemory beyond the library's bitmap bound; 0 x 0 is allowed.
  TEffDIB(int32_t width, int32_t height);

  // A new picture of the same size with the same pixels.
  TEffDIB* Copy() const;

  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  ptrdiff_t Stride() const { return FStride; }
  // The rows as they lie in memory, the bottom line first.
  uint8_t* Bits() { return FBits.data(); }
  const uint8_t* Bits() const { return FBits.data(); }
  // Row y counted from the top.
  uint8_t* Row(int32_t y) { return FBits.data() + static_cast<ptrdiff_t>(FHeight - 1 - y) * FStride; }
  const uint8_t* Row(int32_t y) const {
    return FBits.data() + static_cast<ptrdiff_t>(FHeight - 1 - y) * FStride;
  }

private:
  int32_t FWidth, FHeight;
  ptrdiff_t FStride;
  std::vector<uint8_t> FBits;
};

// Where a surface's pixels are shown: the window's device context (winGdiBlit)
// or a recorder in the tests. Called on the drawing thread only.
class TBlitTarget {
public:
  virtual ~TBlitTarget() = default;
  // Copies the rect-sized block of dib at (sourceX, sourceY) to rect; false when
  // the system refused.
  virtual bool Blit(const TEffDIB& dib, const TRect& rect, int32_t sourceX, int32_t sourceY) = 0;
  // Fills rect with an opaque colour; false when the system refused.
  virtual bool Fill(const TRect& rect, TColorTriple colour) = 0;
};

// One cell: dirty (its pixels changed and must be copied on), marked (it lies
// in an invalidated part of the window), and the tag the affine renderer keeps
// there (-1 when reset).
struct TGdiCell {
  uint8_t Dirty = 1;
  uint8_t Marked = 0;
  int32_t Tag = -1;
};

class TGdiEffSurface : public TCommonObject {
public:
  // Takes the picture (owned); a new size rebuilds the grid with every cell dirty.
  void SetDIB(TEffDIB* dib);
  TEffDIB* DIB() const { return FDIB; }
  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  int32_t GetColumnCount() const { return FColumns; }
  int32_t GetRowCount() const { return FRows; }
  // Write access counts as a change of the cells (see FTouched).
  TGdiCell& Cell(int32_t column, int32_t row) {
    FTouched = true;
    return FCells[Index(column, row)];
  }
  const TGdiCell& Cell(int32_t column, int32_t row) const { return FCells[Index(column, row)]; }
  bool RowHasDirtyCell(int32_t row) const;

  // Every cell: not dirty, not marked, tag -1.
  void ResetCells();
  // Every cell dirty with tag -1; marks stay.
  void SetAllDirty();
  // The cells that the rectangle touches.
  void MarkDirty(const TRect& rect);
  void MarkInvalid(const TRect& rect);
  // The cells from column ceil(left / 8) to (right - 1) div 8, rows likewise:
  // those that begin inside the rectangle.
  void ClearDirty(const TRect& rect);
  void SetTag(const TRect& rect, int32_t value);

  // Copies the rectangle's pixels into destination at the same place, clipped
  // to both pictures.
  void CopyRect(TEffDIB& destination, const TRect& rect) const;
  // Copies each run of dirty cells into destination, then resets the cells.
  void CopyDirtyTo(TEffDIB& destination);

  // The blits put the surface at (x0, y0) of the target, clipped to clip (in
  // target coordinates), and reset the cells; false when a copy failed.
  // Each run of dirty or marked cells of a row of cells.
  bool BlitCells(TBlitTarget& target, int32_t x0, const TRect& clip, int32_t y0);
  // Every second picture row: the odd ones when odd is set, else the even ones.
  bool BlitInterlaced(TBlitTarget& target, int32_t x0, bool odd, const TRect& clip, int32_t y0);
  bool BlitWhole(TBlitTarget& target, int32_t x0, const TRect& clip, int32_t y0);

  // The surface's whole content must be used this frame.
  bool FullUpdate = false;

protected:
  void Dispose() override;

private:
  size_t Index(int32_t column, int32_t row) const {
    return static_cast<size_t>(row) * static_cast<size_t>(FColumns) + static_cast<size_t>(column);
  }
  // The cell range that a rectangle clipped to the surface touches (touching)
  // or whose cells begin inside it; false when empty.
  bool CellRange(const TRect& rect, bool touching, TRect& cells) const;
  // Copies one surface rectangle (shifted by the origin, clipped) to the target.
  bool BlitPart(TBlitTarget& target, TRect rect, int32_t x0, int32_t y0, const TRect& clip) const;
  template <class F>
  void ForCells(const TRect& rect, bool touching, F&& f);
  // Calls f(row, first column, end column) for each run of cells that pass.
  template <class P, class F>
  void ForRuns(P&& pass, F&& f) const;

  int32_t FWidth = 0, FHeight = 0, FColumns = 0, FRows = 0;
  TEffDIB* FDIB = nullptr;
  std::vector<TGdiCell> FCells;
  // False while every cell is known to be reset: an unchanged frame then costs
  // no pass over the grid.
  bool FTouched = true;
};

// The intersection of two rectangles; an empty result is (0, 0, 0, 0).
TRect IntersectSurfaceRects(const TRect& a, const TRect& b);

// Copies a piece of a pixel row (the pieces do not overlap). The Windows C
// runtime's copy of a length known only at run time takes the processor's
// string move, which is slow for pieces that start off an 8-byte boundary, as
// most pieces of 24-bit rows do: there vector moves copy them at the speed of
// a whole row. The GNU C library's own copy is faster than those moves.
void CopyRowBytes(uint8_t* out, const uint8_t* in, size_t bytes);

// Widens pixels of a 24-bit row (blue, green, red) to 32 bits each, the top
// byte 0, as a window of 32 bits a pixel keeps them. The system's own
// widening of a 24-bit copy goes byte by byte and then copies its result once
// more; given 32-bit rows it only copies them. The byte shuffle does sixteen
// pixels a step where the processor has it.
void WidenRowTo32(uint32_t* out, const uint8_t* in, size_t pixels);
void WidenRowTo32Plain(uint32_t* out, const uint8_t* in, size_t pixels);
#if defined(__x86_64__) || defined(__i386__)
#define KX_HAVE_SSSE3_WIDENING 1
void WidenRowTo32SSSE3(uint32_t* out, const uint8_t* in, size_t pixels);
#endif

// A software transition: it composes the output surface from two input
// surfaces of the output's size as a position runs between the first and the
// last value. Run from first to last, the second input is what the transition
// shows at its start and the first input what it shows at its end. None of
// the surfaces is owned.
class TGdiEffect : public TCommonObject {
public:
  TGdiEffect(TGdiEffSurface* output, TGdiEffSurface* first, TGdiEffSurface* second);

  // One frame at the position, clamped to the range first.
  void Render(float position);
  // Which cells of each input the frame at the position reads (1) or leaves
  // alone (0), row by row of cells: the drawer composes only those, so a
  // cell left alone here must not be read, whatever its dirty flag says.
  // Sized to the cell grid; the position is clamped as Render clamps it.
  void CellsRead(float position, std::vector<uint8_t>& first, std::vector<uint8_t>& second) const;
  // Stores both truncated toward zero.
  void SetEffectRange(float first, float last);

  int32_t FirstPosition() const { return FFirst; }
  int32_t LastPosition() const { return FLast; }
  TGdiEffSurface* Output() const { return FOutput; }
  TGdiEffSurface* FirstInput() const { return FFirstInput; }
  TGdiEffSurface* SecondInput() const { return FSecondInput; }

protected:
  // The position lies within the range, whichever of its ends is the larger.
  virtual void RenderAt(float position) = 0;
  // The cells the frame at the (clamped) position reads; both arrive sized to
  // the grid and all 1, which is right for an effect that may read anything.
  virtual void CellsReadAt(float position, std::vector<uint8_t>& first, std::vector<uint8_t>& second) const;

  TGdiEffSurface* FOutput;
  TGdiEffSurface* FFirstInput;
  TGdiEffSurface* FSecondInput;
  // The pixels of the three surfaces, of one size (the effects are made only
  // for surfaces of the drawer's one layout).
  TEffDIB& OutputDIB() const { return *FOutput->DIB(); }
  TEffDIB& FirstDIB() const { return *FFirstInput->DIB(); }
  TEffDIB& SecondDIB() const { return *FSecondInput->DIB(); }

private:
  float ClampedPosition(float position) const;

  int32_t FFirst = 0, FLast = 0;
};

// The software page roll: the first input is a page lying flat on the second
// and rolled up on a cylinder of radius R along a roll line that moves across
// it; the rolled part is drawn shaded (and, past a quarter turn, in the back
// colour when one is asked for).
//
// Directions: 1 the page unrolls to the right, 2 to the left, 3 upward,
// 4 downward, 5 toward the bottom right, 6 toward the top right, 7 toward the
// bottom left, 8 toward the top left, as the page roll of the Direct3D drawer
// numbers them. Every direction is computed in its own frame: the picture is
// mirrored so that the page unrolls toward growing coordinates, the lines
// across the roll are columns, rows or, diagonally, pairs of 45-degree lines
// of pixels, and line u of the diagonal holds the pixels with
// floor((X + Y + W - H) / 2) = u (so one line step is one pixel step in both
// X and Y, 1.414214 pixels).
//
// Each frame recomposes only the zone of the roll (from the farthest line the
// rolled page reaches back to the last line it covers); cells outside it are
// copied from their input when the input changed or the cell changed sides.
//
// Threads: the engine thread, inside the software drawer's frame; the working
// values belong to the object, so several rolls may exist at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "GdiEffTypes.h"
#include "kxColors.h"

// The shading of a rolled run of pixels, by the rolls across columns and
// the tests: every byte times factor / 256, floored.
void ShadeBytes(uint8_t* out, const uint8_t* in, uint16_t factor, size_t count);
// The same for a run whose pixels come in reverse order: out pixel i is in
// pixel pixels - 1 - i; scratch is working memory.
void ShadeMirroredPlain(uint8_t* out, const uint8_t* in, uint16_t factor, size_t pixels,
                        std::vector<uint8_t>& scratch);
#if defined(__x86_64__) || defined(__i386__)
#define KX_HAVE_SSSE3_KERNELS 1
// The same with the byte shuffle; only where the processor has it (cfSSSE3).
void ShadeMirroredSSSE3(uint8_t* out, const uint8_t* in, uint16_t factor, size_t pixels,
                        std::vector<uint8_t>& scratch);
#endif

struct TRollParams {
  float RollSize = 2;       // R in pixels (below 2 is 2)
  float RollAngle = 3.1415927f;  // how far the page turns, at most 3 pi / 2
  float ShadeTop = 255;
  float ShadeBase = 100;
  bool UseBackColor = false;
  TColorTriple BackColor;
};

class TGdiRollEffect : public TGdiEffect {
public:
  TGdiRollEffect(const TRollParams& params, int32_t direction, TGdiEffSurface* second, TGdiEffSurface* first,
                 TGdiEffSurface* output);

  int32_t Direction() const { return FDirection; }
  float RollSize() const { return FR; }
  float RollAngle() const { return FA; }

protected:
  void RenderAt(float position) override;

private:
  enum TAxis : uint8_t { Horizontal, Vertical, Diagonal };
  // One line of the rolled page: source line, target line, the shade factor
  // (255 - g) and whether the back faces the viewer.
  struct TRolledLine {
    int32_t From, To, Factor;
    bool Back;
  };

  // The frame of the direction: X and Y of a picture pixel.
  int32_t FrameX(int32_t x) const { return FFlipX ? FWidth - 1 - x : x; }
  int32_t FrameY(int32_t y) const { return FFlipY ? FHeight - 1 - y : y; }
  // The line of the frame's pixel (X, Y).
  int32_t LineOf(int32_t X, int32_t Y) const;
  int32_t LineCount() const;
  void MapRolledLines(int32_t a);
  // The line range of the pixels of cell (c, r).
  void CellLines(int32_t c, int32_t r, int32_t& lo, int32_t& hi) const;
  // The pixels of row y from x0 to x1 (exclusive): the first input up to line
  // a, the second beyond it.
  void ComposeBase(int32_t y, int32_t x0, int32_t x1, int32_t a);
  void WriteLine(const TRolledLine& line);
  void WritePixel(uint8_t* out, const uint8_t* in, const TRolledLine& line) const;
  // Rolls across columns put the same picture columns in every row: where
  // each picture column of the zone comes from, as runs of columns, made once
  // a frame from the rolled lines.
  void PlanColumns();
  // The pixels of row y from x0 to x1 (exclusive) by the plan: the base where
  // no rolled line lands, the rolled page (or back colour) where one does.
  void ComposeColumns(int32_t y, int32_t x0, int32_t x1, int32_t a);

  int32_t FDirection;
  TAxis FAxis;
  bool FFlipX = false, FFlipY = false;
  int32_t FWidth, FHeight;
  float FR, FA;
  double FL, FC, FQ;
  TRollParams FParams;
  std::vector<TRolledLine> FLines;
  std::vector<uint8_t> FWritten;  // per target line, this frame
  std::vector<uint8_t> FCellStates;  // per cell, last frame (3: none yet)

  // A picture column of a rolled line: its source column's byte offset (-1:
  // no line lands here) and shade factor, and whether it shows the back colour.
  struct TColumnSource {
    int32_t Offset = -1;
    int32_t Factor = 0;
    bool Back = false;
  };
  // Picture columns X0 .. X1 - 1 of one kind: the base, the page read at
  // offsets stepping by +3 or -3 bytes (Step) under one shade, or any
  // sources column by column.
  struct TColumnRun {
    enum TKind : uint8_t { Base, Shaded, Columns } Kind;
    int32_t X0, X1;
    int32_t Step;
  };
  std::vector<TColumnSource> FColumns;  // per picture column, this frame
  std::vector<TColumnRun> FRuns;
  std::vector<uint16_t> FColumnFactors;  // per byte of a picture row, the shade of its column
  std::vector<uint8_t> FScratch;  // a run's gathered or shaded pixels
};

// The software page roll: the first input is a page lying flat on the second
// and rolled up on a cylinder of radius R along a roll line that moves across
// it; the rolled part is drawn shaded where it reaches (and, past a quarter
// turn, in the back colour when one is asked for).
//
// Directions: 1 the page unrolls to the right, 2 to the left, 3 upward,
// 4 downward, 5 toward the bottom right, 6 toward the top right, 7 toward the
// bottom left, 8 toward the top left. The lines across the roll are picture
// columns, picture rows or, diagonally, 45-degree lines of pixels taken two at
// a time (the line and the stair-step pixels beside it), so that one line
// step is 1.414214 pixels: line u of a roll toward growing lines (5, 6) holds
// the pixels with x + y' + W - H in 2u .. 2u + 1, of one toward smaller lines
// (7, 8) those with x + H - 1 - y' there, y' being y for 5 and 7 and H - 1 - y
// for 6 and 8. A roll toward smaller lines counts its roll line down from the
// end of its range that shows the first input: its last position across
// columns and rows, its first diagonally (a diagonal range runs the other way).
//
// A frame marks and copies the cells whose input changed or whose side of the
// roll line changed, copies a flat strip of the second input in front of the
// roll (24 lines, 16 diagonally), then draws the rolled page over them line by
// line from its far end toward the roll line: the nearer turns of the roll
// lie under the farther ones, so the first line to reach a target line keeps
// it - except diagonally, where a line drawn with the back colour is drawn
// again by a later line that reaches it facing front.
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

// The shading of a diagonal line's pixel pairs: rows pairs of 6 bytes, in
// from s to out at d, each pointer moving by its step a row; every byte
// times factor / 256, floored.
void ShadeLinePairsPlain(uint8_t* d, const uint8_t* s, ptrdiff_t targetStep, ptrdiff_t sourceStep, int64_t rows,
                         uint16_t factor);
#if defined(__x86_64__)
#define KX_HAVE_SSE2_LINE_PAIRS 1
// The same in vector lanes (SSE2, which every x86_64 processor has).
void ShadeLinePairsSSE2(uint8_t* d, const uint8_t* s, ptrdiff_t targetStep, ptrdiff_t sourceStep, int64_t rows,
                        uint16_t factor);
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
  // The cells on each side of the roll line that the cell rules copy, the
  // first input's lines that the rolled page takes and the strip of the second.
  void CellsReadAt(float position, std::vector<uint8_t>& first, std::vector<uint8_t>& second) const override;

private:
  enum TAxis : uint8_t { Diagonal, Vertical, Horizontal };

  // The roll line of a position and the farthest line the page reaches.
  int32_t RollLine(float position) const;
  int32_t FarEdge(int32_t a) const;
  // What the cell rules do to a cell at line u when the roll line moves from
  // a0 to a: bits of the output marked, the inputs' flags cleared or marked.
  enum : uint8_t { MarkOutput = 1, ClearFirst = 2, MarkFirst = 4, ClearSecond = 8, MarkSecond = 16, Covered = 32 };
  uint8_t CellRules(int32_t u, int32_t a0, int32_t a, int32_t e0) const;
  // Diagonally the rules of a cell are those of its line u (DiagonalCell):
  // per u from FMinCellLine, this frame (FCellRules).
  void DiagonalRules(int32_t a0, int32_t a, int32_t e0, std::vector<uint8_t>& rules) const;
  // A cell's rules from FCellRules, with Covered when the planned page
  // covers it whole.
  uint8_t DiagonalCellRules(int32_t column, int32_t row) const;
  // Marks the cells of the three surfaces, the output's with its inputs'.
  void MarkCells(int32_t a0, int32_t a, int32_t e0);
  int32_t DiagonalCell(int32_t x0, int32_t y0) const;
  void CopyStrip(int32_t a);
  // The strip's lines; false when it has none.
  bool StripLines(int32_t a, int64_t& from, int64_t& to) const;
  // The lines that the pixels of cell (column, row) lie on.
  void CellLines(int32_t column, int32_t row, int32_t& lo, int32_t& hi) const;
  // The page's lines in the picture, from its far end to the roll line;
  // false when there are none.
  bool PageLines(int32_t a, int64_t& from, int64_t& end) const;
  // Calls visit(from, to, factor, back) for every line of the page, from its
  // far end to the roll line, that lands inside the picture (Land).
  template <class TVisit>
  void ForEachLanding(int32_t a, TVisit&& visit) const;
  // The same for the lines that write their target (written and backShown,
  // per target line, are set on the way): the first line to reach a target,
  // and diagonally a later one facing front over one showing the back colour.
  template <class TVisit>
  void ForEachWrite(int32_t a, std::vector<uint8_t>& written, std::vector<uint8_t>& backShown, TVisit&& visit) const;
  // Where each target line comes from (FWritten, FShifts; across columns or
  // rows FColumns, diagonally the writes in order in FWrites); the extreme
  // the page reaches.
  int32_t PlanPage(int32_t a);
  void WriteRows();
  void RollDiagonal();
  // Whether the rolled page writes every pixel of cell (column, row), whose
  // pixels lie on lines lo .. hi: every line written, diagonally each from a
  // source line that has the cell's pixels inside the picture (shifts: per
  // target line, target minus source).
  bool PageCovers(int32_t column, int32_t row, int32_t lo, int32_t hi, const std::vector<uint8_t>& written,
                  const std::vector<int32_t>& shifts) const;
  // Whether the page takes pixels of cell (column, row) into the picture
  // (sourceShifts: per source line, target minus source, or NoSource).
  static constexpr int32_t NoSource = INT32_MIN;
  bool PageReads(int32_t column, int32_t row, int32_t lo, int32_t hi, const std::vector<int32_t>& sourceShifts) const;
  // Where source line `from` lands, the shade of its pixels and whether its
  // back faces the viewer; false when it lands outside the picture.
  bool Land(int32_t from, int32_t a, int32_t& to, int32_t& factor, bool& back) const;
  // How a line lands at a distance from the roll line: its target's shift
  // from the roll line, its shade and whether its back faces the viewer.
  struct TLanding {
    double Shift;
    int32_t Factor;
    bool Back;
  };
  TLanding LandingAt(int64_t distance) const;

  // Diagonal lines: pixel (x, y) lies on line floor((x + sigma y + offset) / 2);
  // moving it by d lines moves it by (d, sigma d).
  int32_t DiagonalLine(int32_t x, int32_t y) const;
  // The two pixels of line `line` in row y begin at this x.
  int64_t DiagonalX(int32_t line, int32_t y) const { return 2 * int64_t{line} - int64_t{FSigma} * y - FOffset; }
  // Writes line `from` of in to line `to` of the output: copied (factor < 0),
  // shaded, or in the shaded back colour.
  void WriteDiagonal(const TEffDIB& in, int32_t from, int32_t to, int32_t factor, bool back);

  // Across columns: the rolled page's columns for every row, planned once a
  // frame as runs.
  void PlanColumns();
  void WriteColumns();

  int32_t FDirection;
  TAxis FAxis;
  int32_t FSense, FSign = 1, FSigma = 1, FOffset = 0;
  int32_t FWidth, FHeight;
  int32_t FMinLine = 0, FMaxLine = 0;
  int32_t FMinCellLine = 0, FMaxCellLine = 0;  // diagonally, of the cells' corners
  float FR, FA;
  double FL, FC, FQ;
  TRollParams FParams;
  int32_t FLastLine = 0, FExtreme = 0;
  // Per target line, this frame: written, and written with the back colour.
  std::vector<uint8_t> FWritten, FBackShown;
  std::vector<int32_t> FShifts;  // per written target line, this frame: target minus source

  // A target column (or row) of the rolled page: its source line (-1: no
  // line lands here) and shade factor, and whether it shows the back colour.
  struct TColumnSource {
    int32_t From = -1;
    int32_t Factor = 0;
    bool Back = false;
  };
  // Picture columns X0 .. X1 - 1 of one kind: left as they are, the page read
  // from source columns stepping by +1 or -1 (Step) under one shade, or any
  // sources column by column.
  struct TColumnRun {
    enum TKind : uint8_t { Keep, Shaded, Columns } Kind;
    int32_t X0, X1;
    int32_t Step;
  };
  std::vector<TColumnSource> FColumns;  // per target column or row, this frame
  // A diagonal line write of this frame.
  struct TLineWrite {
    int32_t From, To, Factor;
    bool Back;
  };
  std::vector<TLineWrite> FWrites;
  std::vector<TLanding> FLandings;  // by distance from the roll line
  std::vector<uint8_t> FLineRules;       // per line of cells across columns or rows, this frame
  std::vector<uint8_t> FCellRules;       // diagonally, per line of a cell's corner, this frame
  std::vector<TColumnRun> FRuns;
  std::vector<uint16_t> FColumnFactors;  // per byte of a picture row, the shade of its column
  std::vector<uint8_t> FScratch;  // a run's gathered or shaded pixels
};

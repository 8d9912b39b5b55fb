// The software wipes: every pixel gets an arrival value, the position at which
// it changes from the second input to the first, once per transition. A frame
// at front F (the position in arrival units) shows the first input where the
// value is below F, the second input where it is above F + 255, and between
// them a blend through the S-curve; whole cells on one side are copied only
// when their source changed or the front just passed them.
//
// Arrival value = round(m x 256 x unit) for the effect's measure m at the pixel
// (a distance, or a clock angle in degrees), unit = 1 / band steps and band
// steps = soft width + 1 (the soft band in position units).
//
// Threads: the engine thread, inside the software drawer's frame.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "GdiEffTypes.h"

// One row of a blended run, by the wipes and the tests: pixel x of out is
// first and second blended by the weight of the first, 256 - S-curve(i) for
// i = arrivals[x] - f in 0..255 (256 before the band, 0 beyond it), floored as
// the row blend is. weights is working memory.
void BlendBandPlain(uint8_t* out, const uint8_t* first, const uint8_t* second, const int32_t* arrivals, int64_t f,
                    int32_t pixels, std::vector<uint16_t>& weights);
#if defined(__x86_64__) || defined(__i386__)
#ifndef KX_HAVE_SSE2_KERNELS
#define KX_HAVE_SSE2_KERNELS 1
#endif
// The same sixteen pixels a step; every arrival value and f within +-2^30.
void BlendBandSSE2(uint8_t* out, const uint8_t* first, const uint8_t* second, const int32_t* arrivals, int64_t f,
                   int32_t pixels, std::vector<uint16_t>& weights);
#endif

// Memory for the arrival values of wipes of one size, one wipe at a time. The
// catalogue makes it with its surfaces and hands it to each wipe it makes, so
// that no transition's frames map fresh pages for their values (under Wine
// about 2.3 ms for the 1.3 million values of 1280 x 1024, and a cell column
// at the picture's edge reaches every page); a wipe made without it, or while
// another wipe holds it, takes memory of its own.
struct TArrivalMemory {
  // Written at once (its pages mapped) when asked, else left unwritten.
  TArrivalMemory(size_t count, bool mapNow);
  std::unique_ptr<int32_t[]> Values;
  size_t Count;
};
using TSharedArrivals = std::shared_ptr<TArrivalMemory>;
// The values a wipe of the output's size needs.
size_t ArrivalCount(const TGdiEffSurface& output);

class TGdiManyEffects : public TGdiEffect {
public:
  // The arrival value of the pixel (x, y) (for the tests).
  int32_t ArrivalAt(int32_t x, int32_t y) const;
  // The smallest and largest arrival value of a cell's 64 pixels (for the tests).
  std::pair<int32_t, int32_t> CellRangeAt(int32_t column, int32_t row) const;
  // The variant of a line, a double line or a broom; 0 for the others.
  int32_t Variant() const { return FVariant; }

protected:
  struct TCellRange {
    int32_t Min, Max;
  };

  // s: the soft width in pixels (below 0 is 0); the view size gives the aspect.
  // memory: where the arrival values go (see TArrivalMemory); null for memory of its own.
  TGdiManyEffects(TGdiEffSurface* output, TGdiEffSurface* first, TGdiEffSurface* second, int32_t viewWidth,
                  int32_t viewHeight, TSharedArrivals memory);

  void RenderAt(float position) override;
  // A frame at front f reads the first input in the cells whose smallest value
  // is at most f + 256 and the second in those whose largest is at least f.
  void CellsReadAt(float position, std::vector<uint8_t>& first, std::vector<uint8_t>& second) const override;

  // The arrival values of count pixels of row y from x0, by the wipe's measure.
  virtual void MeasureRow(int32_t y, int32_t x0, int32_t count, int32_t* out) const = 0;
  // MeasureRow by measure(x, y).
  template <class M>
  void MeasureRowBy(M&& measure, int32_t y, int32_t x0, int32_t count, int32_t* out) const {
    for (int32_t i = 0; i < count; ++i) out[i] = Arrival(measure(x0 + i, y));
  }

  // Band steps and unit from a band width in position units (at least 0).
  void SetBand(int64_t softWidth);
  // Every cell's range, for a measure that runs one way (or stays) along each
  // row and each column of the pieces that the lines x = splitX and
  // y = splitY leave (NaN: no line): its extremes in a cell then lie at the
  // corners of those pieces. A cell for which whole(column, row) holds takes
  // its range from all its values instead.
  template <class P>
  void ComputeCellRanges(double splitX, double splitY, P&& whole);
  void ComputeCellRanges(double splitX, double splitY);
  // The range of all 64 values of a cell.
  TCellRange WholeCellRange(int32_t column, int32_t row) const;
  // Clock angles about (px, py) (plus 360 right of the pivot when asked):
  // their ranges, and the values of a row.
  void SetClock(double px, double py, bool plus360Right);
  void ComputeClockRanges();
  void ClockRow(int32_t y, int32_t x0, int32_t count, int32_t* out) const;
  // round(m x 256 x unit), saturated.
  int32_t Arrival(double m) const;
  // The front of a position in arrival units: round(position x 256 x unit).
  int64_t FrontAt(int32_t position) const;

  int32_t Width() const { return FOutput->Width(); }
  int32_t Height() const { return FOutput->Height(); }

  int64_t FBandSteps = 1;
  int32_t FPosition = 0;
  int32_t FPreviousPosition = 0;
  int32_t FCentreX = 0, FCentreY = 0;
  int32_t FVariant = 0;
  // Multiplies horizontal distances: (view width x height) / (view height x width).
  double FAspect = 1;
  double FUnit = 1;
  // Row-major per cell.
  std::vector<TCellRange> FRanges;

private:
  enum class TCellState : uint8_t { None, Blend, NewlyFirst, NewlySecond };
  // What a frame does with a cell's pixels.
  enum class TCellAction : uint8_t { Keep, CopyFirst, CopySecond, Blend };
  // Cells [First, End) of a row of cells, all with one action.
  struct TCellRun {
    TCellAction Action;
    int32_t First, End;
  };

  // A blended row reads its values as one piece of memory, as it reads its pixels.
  size_t Index(int32_t x, int32_t y) const {
    return static_cast<size_t>(y) * static_cast<size_t>(FStride) + static_cast<size_t>(x);
  }
  size_t CellIndex(int32_t column, int32_t row) const {
    return static_cast<size_t>(row) * static_cast<size_t>(FOutput->GetColumnCount()) + static_cast<size_t>(column);
  }
  TCellState StateOf(const TCellRange& range, int64_t f, int64_t f0) const;
  // What the frame at front f (the last frame's f0) does with a cell, from
  // whether each input changed there.
  TCellAction ActionOf(const TCellRange& range, bool firstChanged, bool secondChanged, int64_t f, int64_t f0) const;
  // Marks the output's cells of row r that the frame at fronts f and f0 (the
  // last frame's) draws, and gathers the row's runs of actions.
  void PlanCellRow(int32_t r, int64_t f, int64_t f0);
  // Picture row y by the runs: each input's cells copied, the band blended,
  // in one pass along the row.
  void ComposeRow(int32_t y, int64_t f);
  // Whether the values of the run's cells and f suit the vector kernel.
  bool KernelFits(int32_t r, const TCellRun& run, int64_t f) const;

  // The values of the cells that the runs of row r blend, where not yet made.
  void FillBlendedCells(int32_t r);

  // The arrival values are made cell by cell, when a frame first blends the
  // cell: a transition's first frame makes only the ranges (from a few pixels
  // of each cell), and the later frames the values of the few cells that the
  // band reaches anew. The memory is taken when the wipe is made and written
  // only where values are made.
  struct TClock {
    double Px = 0, Py = 0;
    bool Plus360Right = false;
  } FClock;
  TSharedArrivals FMemory;
  int32_t* FArrivals = nullptr;          // (columns x 8) x (rows x 8), row by row (see Index), in FMemory
  std::vector<uint8_t> FCellFilled;      // per cell: its values are made
  int32_t FStride = 0;
  std::vector<TCellRun> FRuns;      // of the row of cells being composed
  std::vector<uint8_t> FFits;       // per run of FRuns: the vector kernel serves it
  std::vector<uint16_t> FWeights;   // a blended row's weights, byte by byte
};

// Rings from a centre: the distance to (cx, cy).
class TGdiCircle : public TGdiManyEffects {
public:
  TGdiCircle(TGdiEffSurface* output, TGdiEffSurface* first, TGdiEffSurface* second, int32_t softWidth,
             int32_t viewWidth, int32_t viewHeight, int32_t centreX, int32_t centreY,
             TSharedArrivals memory = nullptr);

protected:
  void MeasureRow(int32_t y, int32_t x0, int32_t count, int32_t* out) const override;
};

// A straight front: 1 from the bottom right corner, 2 from the top right
// corner (both diagonal), 3 from the top, 4 from the left.
class TGdiLine : public TGdiManyEffects {
public:
  TGdiLine(TGdiEffSurface* output, TGdiEffSurface* first, TGdiEffSurface* second, int32_t softWidth,
           int32_t viewWidth, int32_t viewHeight, int32_t variant, TSharedArrivals memory = nullptr);

protected:
  void MeasureRow(int32_t y, int32_t x0, int32_t count, int32_t* out) const override;
};

// Two fronts from a line through the centre: 1 and 2 diagonal, 3 horizontal,
// 4 vertical.
class TGdiDoubleLine : public TGdiManyEffects {
public:
  TGdiDoubleLine(TGdiEffSurface* output, TGdiEffSurface* first, TGdiEffSurface* second, int32_t softWidth,
                 int32_t viewWidth, int32_t viewHeight, int32_t variant, TSharedArrivals memory = nullptr);

protected:
  void MeasureRow(int32_t y, int32_t x0, int32_t count, int32_t* out) const override;
};

// A diamond growing from the centre.
class TGdiSquare : public TGdiManyEffects {
public:
  TGdiSquare(TGdiEffSurface* output, TGdiEffSurface* first, TGdiEffSurface* second, int32_t softWidth,
             int32_t viewWidth, int32_t viewHeight, TSharedArrivals memory = nullptr);

protected:
  void MeasureRow(int32_t y, int32_t x0, int32_t count, int32_t* out) const override;
};

// A frame closing from the sides toward the centre.
class TGdiRectangle : public TGdiManyEffects {
public:
  TGdiRectangle(TGdiEffSurface* output, TGdiEffSurface* first, TGdiEffSurface* second, int32_t softWidth,
                int32_t viewWidth, int32_t viewHeight, TSharedArrivals memory = nullptr);

protected:
  void MeasureRow(int32_t y, int32_t x0, int32_t count, int32_t* out) const override;
};

// A clock hand about the centre, from straight up clockwise.
class TGdiArrow : public TGdiManyEffects {
public:
  TGdiArrow(TGdiEffSurface* output, TGdiEffSurface* first, TGdiEffSurface* second, int32_t softWidth,
            int32_t viewWidth, int32_t viewHeight, TSharedArrivals memory = nullptr);

protected:
  void MeasureRow(int32_t y, int32_t x0, int32_t count, int32_t* out) const override;
};

// A clock hand about a pivot outside the picture, variants 1..8: beyond the
// right, left, top and bottom sides, and the four corners.
class TGdiBroom : public TGdiManyEffects {
public:
  TGdiBroom(TGdiEffSurface* output, TGdiEffSurface* first, TGdiEffSurface* second, int32_t softWidth,
            int32_t viewWidth, int32_t viewHeight, int32_t variant, int32_t offset, TSharedArrivals memory = nullptr);

protected:
  void MeasureRow(int32_t y, int32_t x0, int32_t count, int32_t* out) const override;
};

// The random numbers of the mosaic: the run time's sequence seeded from the
// clock, unless a test hands its own.
class TMosaicRandom {
public:
  virtual ~TMosaicRandom() = default;
  virtual void Seed();
  // 0 .. range - 1.
  virtual int32_t Next(int32_t range);
};
TMosaicRandom& ProgramMosaicRandom();

// Mosaic cells in a DX x DY grid that switch at random times; a smaller SC
// makes each cell fade over a larger share of the transition.
class TGdiRandomEffect : public TGdiManyEffects {
public:
  TGdiRandomEffect(TGdiEffSurface* output, TGdiEffSurface* first, TGdiEffSurface* second, int32_t dx, int32_t dy,
                   int32_t sc, TMosaicRandom& random, TSharedArrivals memory = nullptr);

protected:
  void MeasureRow(int32_t y, int32_t x0, int32_t count, int32_t* out) const override;

private:
  // The mosaic cells' values in grid order (dx per row of the grid), and the
  // grid column of every x and the grid row of every y of the cells.
  std::vector<int32_t> FValues, FColumnOf, FRowOf;
  int32_t FGridColumns = 1;
};

// The clock angle of (x, y) about (px, py) in degrees, horizontal distances
// times k: 0 just right of straight up, growing clockwise (90 right, 180 down,
// 270 left); 180 straight down and 360 straight up.
double ClockAngle(double x, double y, double px, double py, double k);

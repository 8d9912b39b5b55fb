// Separable filtered resizing of one-byte-per-pixel bitmaps (an alpha or grey
// channel) in two passes, and the classic filter kernels by name.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "SysBitmap.h"

// A kernel: the weight at a distance in source pixels.
using TResampleKernel = float (*)(float x);

float BoxKernel(float x);
float TriangleKernel(float x);
float HermiteKernel(float x);
float BellKernel(float x);
float BSplineKernel(float x);
float Lanczos3Kernel(float x);
float MitchellKernel(float x);

struct TResampleKernelInfo {
  const char* Name;
  TResampleKernel Kernel;
  float Support;  // the distance beyond which the weight is 0
};
extern const std::array<TResampleKernelInfo, 7> ResampleKernels;

// Number of entries of a contour table.
constexpr size_t ResampleContourSize = 4096;

// Fills all of destination (which keeps its size, Scale times the source's on
// both axes as the caller sized it) from source with the kernel. Both bitmaps
// hold one byte per pixel (asserted). The first pass keeps 16 bits per sample.
// contour is empty or holds 4096 entries (asserted) through which the output
// is mapped. The load callback is asked with owner after each piece of work;
// false returns at once, leaving what was written.
// Raises Exception "Source bitmap too small" for a source under 2 x 2, and
// "Invalid resampling scale" for a scale that is not a finite number above 0.
void FilteredResize8(TSysBitmap* source, TSysBitmap* destination, TResampleKernel kernel, float support, float scale,
                     TCommonObject* owner, std::span<const uint8_t> contour);

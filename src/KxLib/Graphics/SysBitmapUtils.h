// Pixel operations on scan-line bitmaps: bilinear resize, binomial halving (the
// mip levels), turns, alpha tests and masks, grey and sepia tints, the washed-out
// look of disabled buttons, tiling and an alpha-over copy.
//
// 24-bit bitmaps are R8G8B8 (blue, green, red in memory), 32-bit bitmaps
// A8R8G8B8 (blue, green, red, alpha; not premultiplied). Progress is the
// bitmap's own (for two bitmaps, the destination's), reported with the fraction of
// rows done before each row; when it answers false the operation returns and the
// rows already written stay written. "Final 1" means Progress(1) after the last row.
#pragma once

#include <cstdint>

#include "SysBitmap.h"

// Fill the whole destination from the source by bilinear interpolation in 16.16
// fixed point (alpha interpolated like the colour channels). The source must hold
// a pixel; an empty destination is left alone. No progress.
void ResizeBilinear24(TSysBitmap* source, TSysBitmap* destination);
void ResizeBilinear32(TSysBitmap* source, TSysBitmap* destination);

// Sets the alpha byte of every pixel of the rectangle clipped to the bitmap; no final 1.
void SetAlphaInRect(TSysBitmap* bitmap, const TRect& rect, uint8_t alpha);

// Half-size reduction with the binomial kernel (1 2 1) x (1 2 1) / 16, edges
// clamped; the image stores pass a destination of ((W + 1) div 2, (H + 1) div 2).
// Final 1.
void HalveBitmap24(TSysBitmap* source, TSysBitmap* destination);
void HalveBitmap32(TSysBitmap* source, TSysBitmap* destination);

// Makes a 32-bit mask of a 24-bit picture of the same size: alpha is the largest
// channel (at least 1), the colour white when every pixel is grey, else the
// colour scaled to full brightness. Final 1.
void MaskFromBitmap24(TSysBitmap* source, TSysBitmap* destination);
// True when every alpha is 0 or every alpha is 255; allGrey tells whether every
// pixel looked at passed the grey test. False when Progress stops it.
bool IsAlphaUnused(TSysBitmap* bitmap, bool& allGrey);
// Turns a 32-bit bitmap into a mask in place (its alpha is ignored). Final 1.
void MakeMaskInPlace(TSysBitmap* bitmap, bool white);
// True when all pixels whose alpha is not 0 have one colour. False when Progress stops it.
bool IsSingleColor(TSysBitmap* bitmap);
// Blue, green and red 255, alpha kept. Final 1.
void WhitenColors(TSysBitmap* bitmap);
// Y = (306 R + 601 G + 117 B) >> 10 into all three channels, alpha kept. Final 1.
void GrayScale(TSysBitmap* bitmap);
// A sepia tint of Y, alpha kept. Final 1.
void SepiaTone(TSysBitmap* bitmap);

// Turn the bitmap by 180 degrees in place; Progress(1) at the end, also after a
// stop, and its answer is the result.
bool Rotate180Bitmap32(TSysBitmap* bitmap);
bool Rotate180Bitmap24(TSysBitmap* bitmap);
// Destination (source height x source width) = source turned 90 degrees
// clockwise (right) or counter-clockwise (left); Progress(1) at the end, also
// after a stop.
void RotateRight24(TSysBitmap* source, TSysBitmap* destination);
void RotateRight32(TSysBitmap* source, TSysBitmap* destination);
void RotateLeft24(TSysBitmap* source, TSysBitmap* destination);
void RotateLeft32(TSysBitmap* source, TSysBitmap* destination);

// R = G = B = (R + G + B) / 3; DisableBitmap also quarters alpha. Nothing for no
// bitmap or one that is not 4 bytes per pixel. No progress.
void DesaturateBitmap(TSysBitmap* bitmap);
void DisableBitmap(TSysBitmap* bitmap);

// Tiles sourceRect of source from tilingRect's corner over tilingRect, writing
// only inside tilingRect and clipRect (plain copies, no blending).
void TileBitmap(TSysBitmap* destination, TSysBitmap* source, const TRect& tilingRect, const TRect& clipRect,
                const TRect& sourceRect);

// Composites a width x height block of source at (sourceX, sourceY) over
// destination at (x, y), clipped to both; false when nothing is left.
bool AlphaOverCopy(TSysBitmap* destination, int32_t x, int32_t y, int32_t width, int32_t height, TSysBitmap* source,
                   int32_t sourceX, int32_t sourceY);

void SysBitmapUtilsFinalize();

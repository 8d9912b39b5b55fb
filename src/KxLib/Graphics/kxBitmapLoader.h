// The Windows bitmap file reader.
//
// The file: a 14-byte file header ("BM", file size, reserved, pixel data
// offset), an info header of S bytes of which the first 40 are read (width,
// height, planes, bits per pixel, compression, ...), the colour table at 14 + S,
// and the pixel rows, each padded to 4 bytes. All numbers little-endian.
//
// What is read, and into which format:
//   1, 4, 8 bits    rows as stored (compression 0 or 3), RLE8 (1, 8 bits only),
//                   RLE4 (2, 4 bits only): R8G8B8 through the colour table
//   16 bits         compression 0: X1R5G5B5; compression 3 (bit fields): X1R5G5B5
//                   or R5G6B5 for the two usual mask sets, any other valid masks
//                   decoded channel by channel into R8G8B8
//   24 bits         compression 0 or 3: R8G8B8
//   32 bits         compression 0: A8R8G8B8, opaque when every fourth byte is 0;
//                   compression 3: as 0 for the usual masks, else decoded by the
//                   masks into A8R8G8B8
// Embedded JPEG and PNG data (compressions 4 and 5) and every other bit count or
// compression are refused. Bit-field masks are read after a 40-byte header, from
// inside a longer one (which holds them at offset 40, the alpha mask at 52).
// Sizes are checked against the library's bitmap bound before anything is
// allocated, and a large picture against what its data can fill (kxBitmap.h):
// rows as stored byte for byte, run-length codes at most 255 pixels for two
// bytes. Rows beyond the data read as zero pixels, filled rather than decoded;
// indexed rows, which fail the file when short, are all checked for first.
#pragma once

#include "kxBitmap.h"
#include "qpStreams.h"

// Reads one file from the stream's position. Null, with the stream back at that
// position, for every refusal (a bad header field, an unsupported format, the
// stream shorter than the file size, a large picture its data cannot fill,
// damaged run-length data, short indexed rows). A stream that ends inside the colour table or the masks raises its
// read error, also after the position is restored.
TDirectBitmap* ReadBitmapFile(TStream& stream);

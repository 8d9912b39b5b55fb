#include "kxJpeg.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>

#include <jpeglib.h>
#include <jerror.h>

#include "SysBitmap.h"
#include "kxPixelFormat.h"

EJPEG::EJPEG(int32_t code) : TCommonException("JPEG error #" + std::to_string(code)), Code(code) {}

TJPEGData::TJPEGData() : FData(New<TMemoryStream>()) {}

void TJPEGData::Dispose() {
  FreeAndNil(FData);
  TCommonRefObject::Dispose();
}

namespace {

constexpr int32_t GreyLevels = 236;

// Everything libjpeg's callbacks reach. Only plain data: a longjmp out of the
// library skips no destructor.
struct TDecoderContext {
  jpeg_error_mgr Error;
  jpeg_progress_mgr ProgressMgr;
  std::jmp_buf Jump;
  const uint8_t* Bytes;         // the compressed picture, read in place
  size_t Size;
  TJpegImage* Image;
  int32_t ErrorCode;            // the message code of a fatal error
  std::exception_ptr* Raised;   // an exception of the progress event, raised after
};

TDecoderContext* ContextOf(j_common_ptr cinfo) { return static_cast<TDecoderContext*>(cinfo->client_data); }

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  TDecoderContext* ctx = ContextOf(cinfo);
  ctx->ErrorCode = cinfo->err->msg_code;
  std::longjmp(ctx->Jump, 1);
}

// Warnings are ignored: the picture is used as libjpeg recovers it.
void EmitMessage(j_common_ptr, int) {}
void OutputMessage(j_common_ptr) {}
void FormatMessage(j_common_ptr, char* buffer) { buffer[0] = 0; }
void ResetErrorMgr(j_common_ptr cinfo) {
  cinfo->err->num_warnings = 0;
  cinfo->err->msg_code = 0;
}

// The compressed bytes are the image's own memory stream: libjpeg's memory
// source reads them where they are, with no copy into a buffer of its own
// (data that ends early gets an end-of-image marker, a warning).
void AttachSource(TDecoderContext& ctx, jpeg_decompress_struct& cinfo) {
  cinfo.client_data = &ctx;
  jpeg_mem_src(&cinfo, ctx.Bytes, static_cast<unsigned long>(ctx.Size));
}

// The share of the work done, 0 to 100; no passes counted yet gives 0.
int32_t PercentDone(const jpeg_progress_mgr& p) {
  if (p.total_passes <= 0 || p.pass_limit <= 0) return 0;
  const double done = (static_cast<double>(p.pass_counter) / p.pass_limit + p.completed_passes) * 100.0 / p.total_passes;
  return static_cast<int32_t>(done + 0.5);
}

// Each scan of a file of several scans is a pass over the whole picture's
// coefficients, however few bytes it holds: a file of thousands of empty scans
// keeps a decode busy for minutes. No encoder writes anywhere near this many;
// libjpeg-turbo's own scan limit for untrusted files is the same.
constexpr int MaxScans = 500;

void ProgressStep(j_common_ptr cinfo) {
  TDecoderContext* ctx = ContextOf(cinfo);
  // libjpeg calls this at each scan's start and each row of blocks it reads.
  if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > MaxScans) {
    ctx->ErrorCode = JERR_BAD_PROGRESSION;
    std::longjmp(ctx->Jump, 1);
  }
  try {
    ctx->Image->Progress(ctx->Image, TProgressStage::Running, PercentDone(ctx->ProgressMgr));
  } catch (...) {
    *ctx->Raised = std::current_exception();
    std::longjmp(ctx->Jump, 1);
  }
}

void SetUp(TDecoderContext& ctx, TMemoryStream& data, TJpegImage* image, std::exception_ptr* raised) {
  ctx.Bytes = data.Memory();
  ctx.Size = static_cast<size_t>(data.GetSize());
  ctx.Image = image;
  ctx.ErrorCode = 0;
  ctx.Raised = raised;
  jpeg_std_error(&ctx.Error);
  ctx.Error.error_exit = ErrorExit;
  ctx.Error.emit_message = EmitMessage;
  ctx.Error.output_message = OutputMessage;
  ctx.Error.format_message = FormatMessage;
  ctx.Error.reset_error_mgr = ResetErrorMgr;
  ctx.ProgressMgr.progress_monitor = ProgressStep;
}

struct TJpegHeader {
  int32_t Width, Height;
  bool Grayscale, Progressive;
  int64_t Blocks;            // 8 x 8 blocks of every component
  int64_t CoefficientBytes;  // what libjpeg keeps of a file of several scans
  int64_t ScanDataBytes;     // entropy-coded bytes of the scans
};

// The entropy-coded bytes of the scans, counted from the first scan's data at
// from: what fills the picture's blocks. Marker segments before, between and
// after the scans (comments, application data, tables) fill none however long
// they are, so a header padded with them is no larger a picture's data.
int64_t CountScanData(const uint8_t* bytes, size_t size, size_t from) {
  int64_t count = 0;
  size_t i = from;
  while (i < size) {
    const auto* marker = static_cast<const uint8_t*>(std::memchr(bytes + i, 0xFF, size - i));
    const size_t at = marker ? static_cast<size_t>(marker - bytes) : size;
    count += static_cast<int64_t>(at - i);
    if (at + 1 >= size) break;
    const uint8_t code = bytes[at + 1];
    if (code == 0x00) {  // a stuffed data byte
      ++count;
      i = at + 2;
    } else if (code == 0xFF) {  // fill before a marker
      i = at + 1;
    } else if (code == 0xD9) {  // end of image
      break;
    } else if ((code >= 0xD0 && code <= 0xD7) || code == 0x01 || code == 0xD8) {  // markers without a length
      i = at + 2;
    } else {  // a segment, a scan's header among them: its data follows
      if (at + 4 > size) break;
      i = at + 2 + static_cast<size_t>(bytes[at + 2] << 8 | bytes[at + 3]);
    }
  }
  return count;
}

int64_t RoundUp(int64_t value, int64_t multiple) { return (value + multiple - 1) / multiple * multiple; }

// A file of several scans is decoded through one array of coefficients per
// component for the whole picture, at full size whatever the scale, each
// padded to whole sampling units and zeroed before the first scan.
void MeasureBuffers(const jpeg_decompress_struct& cinfo, TJpegHeader& header) {
  header.Blocks = 0;
  header.CoefficientBytes = 0;
  for (int ci = 0; ci < cinfo.num_components; ++ci) {
    const jpeg_component_info& c = cinfo.comp_info[ci];
    header.Blocks += static_cast<int64_t>(c.width_in_blocks) * c.height_in_blocks;
    if (header.Progressive)
      header.CoefficientBytes += RoundUp(c.width_in_blocks, c.h_samp_factor) *
                                 RoundUp(c.height_in_blocks, c.v_samp_factor) * static_cast<int64_t>(sizeof(JBLOCK));
  }
}

// A decode costs the coefficients and the full-size level; it is made only
// within the bound, and when large only when the data can fill it: every block
// costs the entropy-coded data at least one bit.
bool DecodeCostAllowed(const TJpegHeader& h, int64_t dataBytes) {
  if (h.CoefficientBytes > MaxBitmapBytes) return false;
  const int64_t cost = h.CoefficientBytes + static_cast<int64_t>(h.Width) * h.Height * 3;
  return PictureCostAllowed(cost, 8 * dataBytes, h.Blocks);
}

// Reads the header; false after a fatal error. No C++ object lives between the setjmp and the library calls.
bool ReadHeader(TDecoderContext& ctx, TJpegHeader& header) {
  jpeg_decompress_struct cinfo;
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = &ctx.Error;
  if (setjmp(ctx.Jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  AttachSource(ctx, cinfo);
  jpeg_read_header(&cinfo, TRUE);
  header.Width = static_cast<int32_t>(cinfo.image_width);
  header.Height = static_cast<int32_t>(cinfo.image_height);
  header.Grayscale = cinfo.jpeg_color_space == JCS_GRAYSCALE;
  header.Progressive = jpeg_has_multiple_scans(&cinfo);
  MeasureBuffers(cinfo, header);
  // The header ends with the first scan's: its data comes next (a source that
  // ran out stands at an end of image of libjpeg's own).
  const uint8_t* scan = cinfo.src->next_input_byte;
  header.ScanDataBytes = scan >= ctx.Bytes && scan <= ctx.Bytes + ctx.Size
                             ? CountScanData(ctx.Bytes, ctx.Size, static_cast<size_t>(scan - ctx.Bytes))
                             : 0;
  jpeg_destroy_decompress(&cinfo);
  return true;
}

// What one decode needs besides libjpeg: the bitmap made once the output size
// is known, a scratch row for grey and CMYK output, the palette.
struct TDecodeTarget {
  int32_t Scale;
  bool Smoothing, BestSpeed, Grey;
  TBitmapClass BitmapClass;
  TSysBitmap* Bitmap;      // made by the decode; freed by the caller
  uint8_t* Scratch;        // 4 x output width bytes, allocated by MakeTarget
  std::vector<uint8_t>* Palette;
  int32_t Lines;           // lines decoded
  bool (*MakeTarget)(TDecodeTarget& target, int32_t width, int32_t height);
};

// libjpeg's Adobe CMYK is stored inverted (0 is full ink); plain CMYK is not.
void CmykRowToBgr(const uint8_t* src, uint8_t* dst, int32_t width, bool inverted) {
  for (int32_t x = 0; x < width; ++x, src += 4, dst += 3) {
    const uint32_t c = inverted ? src[0] : 255u - src[0], m = inverted ? src[1] : 255u - src[1];
    const uint32_t y = inverted ? src[2] : 255u - src[2], k = inverted ? src[3] : 255u - src[3];
    dst[0] = static_cast<uint8_t>((y * k + 127) / 255);
    dst[1] = static_cast<uint8_t>((m * k + 127) / 255);
    dst[2] = static_cast<uint8_t>((c * k + 127) / 255);
  }
}

void GreyRowToBgr(const uint8_t* src, uint8_t* dst, int32_t width, const std::vector<uint8_t>& palette) {
  for (int32_t x = 0; x < width; ++x, dst += 3) {
    const uint8_t v = src[x] < palette.size() ? palette[src[x]] : src[x];
    dst[0] = dst[1] = dst[2] = v;
  }
}

// The decode proper. False after a fatal error or a raised exception (in ctx);
// the lines decoded so far stay in the target.
bool Decode(TDecoderContext& ctx, TDecodeTarget& t) {
  jpeg_decompress_struct cinfo;
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = &ctx.Error;
  if (setjmp(ctx.Jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  // What the header was measured against holds inside libjpeg as well: a
  // coefficient array beyond it is a fatal error (there is no backing store).
  cinfo.mem->max_memory_to_use = static_cast<long>(MaxBitmapBytes);
  AttachSource(ctx, cinfo);
  cinfo.progress = &ctx.ProgressMgr;
  jpeg_read_header(&cinfo, TRUE);
  cinfo.scale_num = 1;
  cinfo.scale_denom = 1u << t.Scale;
  cinfo.do_block_smoothing = t.Smoothing ? TRUE : FALSE;
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  t.Grey = cinfo.jpeg_color_space == JCS_GRAYSCALE;
  if (t.Grey) {
    cinfo.out_color_space = JCS_GRAYSCALE;
    cinfo.quantize_colors = TRUE;
    cinfo.desired_number_of_colors = GreyLevels;
  } else {
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
  }
  if (t.BestSpeed) {
    cinfo.dct_method = JDCT_IFAST;
    cinfo.dither_mode = JDITHER_ORDERED;
    cinfo.two_pass_quantize = FALSE;
  }
  jpeg_start_decompress(&cinfo);
  if (cinfo.quantize_colors && cinfo.colormap) {
    t.Palette->assign(cinfo.colormap[0], cinfo.colormap[0] + cinfo.actual_number_of_colors);
  }
  const auto width = static_cast<int32_t>(cinfo.output_width);
  if (!t.MakeTarget(t, width, static_cast<int32_t>(cinfo.output_height))) ErrorExit(reinterpret_cast<j_common_ptr>(&cinfo));
  const bool inverted = cinfo.saw_Adobe_marker;
  while (cinfo.output_scanline < cinfo.output_height) {
    uint8_t* row = t.Bitmap->ScanLine(t.Lines);
    JSAMPROW dst = (t.Grey || cmyk) ? t.Scratch : row;
    if (jpeg_read_scanlines(&cinfo, &dst, 1) != 1) break;
    if (cmyk) CmykRowToBgr(t.Scratch, row, width, inverted);
    else if (t.Grey) GreyRowToBgr(t.Scratch, row, width, *t.Palette);
    ++t.Lines;
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

// Makes the bitmap and the scratch row; false (a fatal error) for a size
// beyond the bitmap bound or memory that cannot be had.
bool MakeTarget(TDecodeTarget& t, int32_t width, int32_t height) {
  if (!BitmapSizeAllowed(width, height, 4)) return false;
  try {
    TBitmap* bitmap = DefBitmapClass(width, height, R8G8B8, t.BitmapClass, nullptr, {});
    t.Bitmap = dynamic_cast<TSysBitmap*>(bitmap);
    if (!t.Bitmap) {
      Free(bitmap);
      return false;
    }
    t.Scratch = new uint8_t[static_cast<size_t>(width) * 4];
  } catch (...) {
    return false;
  }
  return true;
}

}  // namespace

void TJpegImage::LoadFromStream(TStream& stream) { LoadFromStreamSize(stream.GetSize() - stream.GetPosition(), stream); }

void TJpegImage::LoadFromStreamSize(int64_t size, TStream& stream) {
  if (FData) FData->_Release();
  FData = nullptr;
  FHasData = false;
  TJPEGData* data = New<TJPEGData>();
  FData = data;
  if (size > 0) data->Data()->CopyFrom(stream, size);
  if (size > 0) {
    std::exception_ptr raised;
    TDecoderContext ctx;
    SetUp(ctx, *data->Data(), this, &raised);
    TJpegHeader header{};
    if (!ReadHeader(ctx, header)) throw EJPEG(ctx.ErrorCode);
    if (!BitmapSizeAllowed(header.Width, header.Height, 4)) throw EOutOfMemory("JPEG picture too large");
    if (!DecodeCostAllowed(header, header.ScanDataBytes)) throw EOutOfMemory("JPEG picture larger than its data can fill");
    data->Width = header.Width;
    data->Height = header.Height;
    data->Grayscale = header.Grayscale;
    FProgressive = header.Progressive;
  }
  FHasData = true;
  Changed();
}

TSize TJpegImage::GetSize() const { return FData ? TSize{FData->Width, FData->Height} : TSize{0, 0}; }

TSysBitmap* TJpegImage::DecodeToBitmap(int32_t scale, TBitmapClass bitmapClass) {
  KX_ASSERT_MSG(FData && scale >= 0 && scale <= 3, "TJpegImage.DecodeToBitmap - no data or scale out of range");
  const int32_t savedScale = FScale;
  FScale = scale;
  std::exception_ptr raised;
  TDecoderContext ctx;
  SetUp(ctx, *FData->Data(), this, &raised);
  FPalette.clear();
  TDecodeTarget target{scale, Smoothing, BestSpeed, false, bitmapClass, nullptr, nullptr, &FPalette, 0, MakeTarget};
  bool ok = false;
  try {
    Progress(this, TProgressStage::Starting, 0);
    ok = Decode(ctx, target);
  } catch (...) {
    raised = std::current_exception();
  }
  delete[] target.Scratch;
  TOwned<TSysBitmap> bitmap(target.Bitmap);
  FScale = savedScale;
  if (ok) {
    try {
      Progress(this, TProgressStage::Ending, 100);
    } catch (const EAbort&) {  // a stop asked for once all is decoded changes nothing
    }
    return bitmap.Release();
  }
  if (raised) {
    try {
      std::rethrow_exception(raised);
    } catch (const EAbort&) {
      if (bitmap) return bitmap.Release();  // stopped: the lines decoded so far
      throw;
    } catch (...) {
      Progress(this, TProgressStage::Ending, 0);
      throw;
    }
  }
  Progress(this, TProgressStage::Ending, 0);
  throw EJPEG(ctx.ErrorCode);
}

void TJpegImage::Progress(TCommonObject* sender, TProgressStage stage, int32_t percentDone) {
  if (OnProgress) OnProgress(sender, stage, percentDone);
}

void TJpegImage::Dispose() {
  if (FData) FData->_Release();
  FData = nullptr;
  TProgress::Dispose();
}

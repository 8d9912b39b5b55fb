// The JPEG loader over arbitrary bytes: a refusal leaves the stream where it
// was; a header that reads gives a store of its size, and one level decodes to
// the size libjpeg gives it or raises EJPEG. A colour picture that decodes must
// equal libjpeg's own jpeg_read_scanlines loop on the same bytes, byte for
// byte. The level (0 to 3) is the input's last byte's choice, whatever size
// the header claims, and the two decodes cost no more than the loader's rule
// lets a file of the input's size cost (kxFuzzCost.h).
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "kxFuzzCost.h"
#include "kxJpegLoader.h"
#include "qpUnits.h"

namespace {

// Beyond the budget the data fills at most a quarter of the 8 x 8 blocks at a
// bit a block: 32 blocks a byte, each costing 128 bytes of coefficients and
// 192 of the full-size level.
constexpr int64_t BytesPerInputByte = PictureDataShare * 8 * (128 + 192);

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

struct TReferenceError {
  jpeg_error_mgr Mgr;
  std::jmp_buf Jump;
};

[[noreturn]] void ReferenceExit(j_common_ptr cinfo) { std::longjmp(static_cast<TReferenceError*>(cinfo->client_data)->Jump, 1); }
void ReferenceMessage(j_common_ptr, int) {}

// libjpeg's own loop; false when it fails or the file is not three-channel colour.
bool Reference(const uint8_t* data, size_t size, int32_t scale, std::vector<uint8_t>& pixels, int32_t& w, int32_t& h) {
  jpeg_decompress_struct cinfo;
  std::memset(&cinfo, 0, sizeof cinfo);
  TReferenceError err;
  cinfo.err = jpeg_std_error(&err.Mgr);
  err.Mgr.error_exit = ReferenceExit;
  err.Mgr.emit_message = ReferenceMessage;
  cinfo.client_data = &err;
  if (setjmp(err.Jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  cinfo.client_data = &err;
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  if (cinfo.jpeg_color_space != JCS_YCbCr && cinfo.jpeg_color_space != JCS_RGB) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  cinfo.scale_num = 1;
  cinfo.scale_denom = 1u << scale;
  cinfo.dct_method = JDCT_IFAST;
  cinfo.do_block_smoothing = FALSE;  // as the loader decodes
  cinfo.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&cinfo);
  w = static_cast<int32_t>(cinfo.output_width);
  h = static_cast<int32_t>(cinfo.output_height);
  pixels.assign(static_cast<size_t>(w) * 3 * h, 0);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = pixels.data() + static_cast<size_t>(w) * 3 * cinfo.output_scanline;
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) break;
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    InitializeUnits();
    return true;
  }();
  (void)started;
  const TFuzzCost cost;
  TMemoryStream* stream = New<TMemoryStream>();
  stream->WriteBytes(TConstByteSpan(data, size), static_cast<int32_t>(size));
  stream->SetPosition(0);
  TBitmapStore* store = JpegLoader(stream, u"fuzz.jpg", true, nullptr);
  if (!store) {
    Check(stream->GetPosition() == 0);
    Free(stream);
    Check(cost.Within(1, 0, size));
    return 0;
  }
  // A level beyond the store's last distinct one is never made (kxImage.h).
  const int32_t level = std::min(size > 0 ? data[size - 1] % 4 : 0, store->DeepestLevel());
  {
    TBitmap* bitmap = nullptr;
    try {
      bitmap = store->GetBitmap(level);
    } catch (const EJPEG&) {
    }
    std::vector<uint8_t> reference;
    int32_t w = 0, h = 0;
    const bool colour = Reference(data, size, level, reference, w, h);
    if (bitmap) {
      Check(bitmap->Format() == R8G8B8);
      auto* sys = dynamic_cast<TSysBitmap*>(bitmap);
      Check(sys != nullptr);
      if (colour) {
        Check(bitmap->Width() == w && bitmap->Height() == h);
        for (int32_t y = 0; y < h; ++y)
          Check(std::memcmp(sys->ScanLine(y), reference.data() + static_cast<size_t>(w) * 3 * y, static_cast<size_t>(w) * 3) == 0);
      }
    } else {
      Check(!colour);  // libjpeg's own loop fails on the same bytes
    }
  }
  store->_Release();
  Check(cost.Within(2, BytesPerInputByte, size));
  return 0;
}

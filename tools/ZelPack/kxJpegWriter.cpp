/*
 * Encodes a computed test pattern as a JPEG in memory with libjpeg, and decodes JPEG bytes to BGR
 * pixels for comparison with a loader's result. Each function sets up and destroys its own codec
 * object, so calls share no state. Both keep libjpeg's standard error handler, which ends the
 * process on a fatal error, so a caller gets no failure result to test.
 */
#include "kxJpegWriter.h"

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

std::vector<uint8_t> WriteJpeg(const TJpegFixture& f) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  jpeg_mem_dest(&cinfo, &out, &outSize);
  cinfo.image_width = static_cast<JDIMENSION>(f.Width);
  cinfo.image_height = static_cast<JDIMENSION>(f.Height);
  cinfo.input_components = f.Components;
  // The input colour space has to be set before jpeg_set_defaults, which derives the file's colour
  // space and sampling from it.
  cinfo.in_color_space = f.Components == 1 ? JCS_GRAYSCALE : f.Components == 4 ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, f.Quality, TRUE);
  if (f.Components == 4 && f.PlainCmyk) jpeg_set_colorspace(&cinfo, JCS_CMYK);
  // One luma sample for each chroma sample gives 4:4:4 in place of the default 2x2, which halves
  // chroma both ways.
  if (f.FullChroma) cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = 1;
  // The scan script depends on the components and their colour space, so it is made after those
  // are settled.
  if (f.Progressive) jpeg_simple_progression(&cinfo);
  if (f.Components == 4) cinfo.write_Adobe_marker = TRUE;
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(f.Width) * f.Components);
  while (cinfo.next_scanline < cinfo.image_height) {
    const int32_t y = static_cast<int32_t>(cinfo.next_scanline);
    for (int32_t x = 0; x < f.Width; ++x)
      for (int32_t c = 0; c < f.Components; ++c) {
        // Tiles of 7 x 5 pixels put edges inside the 8 x 8 DCT blocks. At width 16, x = 7 and y =
        // 0 get no edge, so component 0 is 7 * 255 / 16 = 111 and component 1 is 151.
        const int32_t edge = ((x / 7 + y / 5) % 3 == 0) ? 90 : 0;
        row[static_cast<size_t>(x) * f.Components + c] =
            static_cast<uint8_t>((x * 255 / f.Width + y * 255 / f.Height * (c + 1) / 2 + edge + 40 * c) & 0xFF);
      }
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&cinfo, &p, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // The buffer and its size are final only after jpeg_finish_compress. libjpeg allocated it with
  // malloc and leaves it to the caller, hence the copy and the free.
  std::vector<uint8_t> bytes(out, out + outSize);
  std::free(out);
  return bytes;
}

std::vector<uint8_t> ReferenceBgr(const std::vector<uint8_t>& jpeg, int32_t scale, int32_t& width, int32_t& height) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&cinfo, TRUE);
  // Set after jpeg_read_header, which resets the decoding parameters. Scale 0 to 3 means full size
  // to an eighth, with sizes rounded up: 17 pixels at scale 1 give 9.
  cinfo.scale_num = 1;
  cinfo.scale_denom = 1u << scale;
  cinfo.dct_method = JDCT_IFAST;
  cinfo.do_block_smoothing = FALSE;  // as the loader decodes
  cinfo.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&cinfo);
  width = static_cast<int32_t>(cinfo.output_width);
  height = static_cast<int32_t>(cinfo.output_height);
  const size_t stride = static_cast<size_t>(width) * 3;
  std::vector<uint8_t> pixels(stride * height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW p = pixels.data() + stride * cinfo.output_scanline;
    jpeg_read_scanlines(&cinfo, &p, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return pixels;
}

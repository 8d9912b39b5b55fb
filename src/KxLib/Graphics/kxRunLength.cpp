/*
 * Decodes in-memory run-length data by feeding it bytewise to the template decoder.
 */
#include "kxRunLength.h"

TRunLengthEnd DecodeRunLength(std::span<const uint8_t> data, int32_t bits, const TRunLengthPlane& plane) {
  TRunLengthBytes input(data);
  return TRunLengthDecoder<TRunLengthBytes>(input, bits, plane).Decode();
}

/*
 * Names whatever format the sniffer returns, with no check between, even for empty input.
 */
#include <cstddef>
#include <cstdint>

#include "extractors/ImageExtractors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ImageFormatName(SniffImageFormat(data, size));
  return 0;
}

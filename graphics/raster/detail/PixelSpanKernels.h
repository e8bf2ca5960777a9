#pragma once

#include "graphics/raster/PixelSpans.h"

// The kernel tables of each form, defined in their own files so that only the
// vector files are built for the wider instruction sets.
extern const PixelSpanKernels kScalarSpanKernels;
extern const PixelSpanKernels kSse2SpanKernels;
extern const PixelSpanKernels kAvx2SpanKernels;

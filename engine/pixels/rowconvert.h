// Widening 8-bit RGB and grey rows into RGBA with the processor's vector instructions, chosen
// once at run time, and the display of opaque rows straight from the raw row onto an RGBA8
// canvas.
#pragma once

#include "engine/core/handle.h"

namespace vexa {

// The processor features the row routines use, detected once. The environment variable
// VEXA_PORTABLE (any value but "0") forces the portable routines, as on another processor.
struct vexa_cpufeatures {
  bool bSse2;
  bool bSsse3;
};
const vexa_cpufeatures& cpu_features();
// Detects them afresh, for the tables that other files choose when the library is loaded.
vexa_cpufeatures detect_cpu_features();

// Code that uses 256 or 512-bit registers (ISA-L's inflate, libjpeg-turbo) may return with
// their upper halves in use; the 128-bit routines that follow then run at a fraction of their
// speed on many processors until the upper state is cleared. Clears it where the processor has
// AVX; nothing otherwise.
void clear_upper_vector_state();

// iCount pixels from pSrc (3 or 1 bytes each) to opaque RGBA at pDst (4 bytes each).
using vexa_convertroutine = void (*)(const vexa_uint8* pSrc, vexa_uint8* pDst, vexa_int32 iCount);
struct vexa_rowconverters {
  vexa_convertroutine fRgb8;
  vexa_convertroutine fGrey8;
};
// The converters for a set of features, and those of this processor (chosen once).
vexa_rowconverters converters_for(const vexa_cpufeatures& sFeatures);
const vexa_rowconverters& row_converters();

// The rows' colour needs no change: no transform, and a gamma table (if any) that maps every
// byte to itself.
bool rows_uncorrected(vexa_handle pData);

// Called at the end of an image's row set-up: when the rows are 8-bit RGB or grey without
// transparency, uncorrected, and shown on an RGBA8 canvas, the process stage is dropped and the
// display routine converts the raw row straight into the canvas row.
void choose_direct_display(vexa_handle pData);

}  // namespace vexa

// Sample processing and storage: the process routines (raw row to pixel row), the store
// routines (raw row into the target image data) and the retrieve routines (stored row back to
// the pixel row).
#pragma once

#include "engine/core/handle.h"

namespace vexa {

// Process routines: convert the iRowpixels pixels of the unfiltered raw row into the pixel row,
// applying palette and tRNS (from pTargetdata when rows are stored, else from object 0), and set
// bPixelrowopaque. The indexed ones report and return VEXA_PALETTERANGE for an index beyond the
// palette, leaving the rest of the row unwritten.
vexa_retcode process_g1(vexa_handle pData);
vexa_retcode process_g2(vexa_handle pData);
vexa_retcode process_g4(vexa_handle pData);
vexa_retcode process_g8(vexa_handle pData);
vexa_retcode process_g16(vexa_handle pData);
vexa_retcode process_rgb8(vexa_handle pData);
vexa_retcode process_rgb16(vexa_handle pData);
vexa_retcode process_idx1(vexa_handle pData);
vexa_retcode process_idx2(vexa_handle pData);
vexa_retcode process_idx4(vexa_handle pData);
vexa_retcode process_idx8(vexa_handle pData);
vexa_retcode process_ga8(vexa_handle pData);
vexa_retcode process_ga16(vexa_handle pData);
vexa_retcode process_rgba8(vexa_handle pData);
vexa_retcode process_rgba16(vexa_handle pData);

// Store routines: write the iRowpixels pixels of the unfiltered raw row into row iCurrow of
// pTargetdata, at column iFirstcol and every iColstep columns after it; sub-byte samples are
// stored unscaled, one per byte. Pixels that fall outside the stored image are not written.
vexa_retcode store_g1(vexa_handle pData);
vexa_retcode store_g2(vexa_handle pData);
vexa_retcode store_g4(vexa_handle pData);
vexa_retcode store_g8(vexa_handle pData);
vexa_retcode store_g16(vexa_handle pData);
vexa_retcode store_rgb8(vexa_handle pData);
vexa_retcode store_rgb16(vexa_handle pData);
vexa_retcode store_idx1(vexa_handle pData);
vexa_retcode store_idx2(vexa_handle pData);
vexa_retcode store_idx4(vexa_handle pData);
vexa_retcode store_idx8(vexa_handle pData);
vexa_retcode store_ga8(vexa_handle pData);
vexa_retcode store_ga16(vexa_handle pData);
vexa_retcode store_rgba8(vexa_handle pData);
vexa_retcode store_rgba16(vexa_handle pData);

// Retrieve routines: read row iCurrow, columns iFirstcol .. iFirstcol + iRowpixels - 1, of
// pRetrieveimage's image data into the pixel row (8-bit, or 16-bit for the _16 ones). A row or
// column outside the stored image reads as transparent black. retrieve_idx8 reports
// VEXA_PALETTERANGE.
vexa_retcode retrieve_g8(vexa_handle pData);
vexa_retcode retrieve_g16(vexa_handle pData);
vexa_retcode retrieve_rgb8(vexa_handle pData);
vexa_retcode retrieve_rgb16(vexa_handle pData);
vexa_retcode retrieve_idx8(vexa_handle pData);
vexa_retcode retrieve_ga8(vexa_handle pData);
vexa_retcode retrieve_ga16(vexa_handle pData);
vexa_retcode retrieve_rgba8(vexa_handle pData);
vexa_retcode retrieve_rgba16(vexa_handle pData);

// The retrieve routine for a stored colour type (PNG or JNG) and bit depth; null when none.
vexa_rowroutine retrieve_routine(vexa_uint8 iColortype, vexa_uint8 iBitdepth);

}  // namespace vexa

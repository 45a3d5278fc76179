// Row processing set-up, Adam7 interlacing and clean-up.
#pragma once

#include <cstdint>

#include "engine/core/handle.h"

namespace vexa {

// Adam7 pass geometry, indexed by pass 0..6.
inline constexpr vexa_int32 interlace_row[7] = {0, 0, 4, 0, 2, 0, 1};
inline constexpr vexa_int32 interlace_rowskip[7] = {8, 8, 8, 4, 4, 2, 2};
inline constexpr vexa_int32 interlace_col[7] = {0, 4, 0, 2, 0, 1, 0};
inline constexpr vexa_int32 interlace_colskip[7] = {8, 8, 4, 4, 2, 2, 1};
inline constexpr vexa_int32 interlace_roundoff[7] = {7, 7, 3, 3, 1, 1, 0};
inline constexpr vexa_int32 interlace_divider[7] = {3, 3, 2, 2, 1, 1, 0};

// Position of a PNG sample depth among 1, 2, 4, 8, 16 (the columns of the routine tables);
// -1 for any other depth.
inline int depth_index(vexa_uint8 iDepth) {
  switch (iDepth) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    case 16: return 4;
    default: return -1;
  }
}

// The initialisation routine for a colour type, bit depth and interlace method (0 none,
// 1 Adam7); null for a combination that has none. It chooses the row routines of the kind
// (rowkinds.h), fixes the row geometry and calls init_rowproc.
vexa_rowroutine rowinit_routine(vexa_uint8 iColortype, vexa_uint8 iBitdepth, vexa_uint8 iInterlace);

// The geometry and filter routines of grey rows of sample depth iDepth (1, 2, 4, 8, 16), not
// interlaced (iInterlace 0) or Adam7 (1), as the grey initialisation routines choose them, but
// with no process or store routine and 8-bit pixel rows: the PNG-compressed alpha channel of a
// JNG. The caller chooses the store routine and then calls init_rowproc.
vexa_retcode set_alpha_rowtype(vexa_handle pData, vexa_uint8 iDepth, vexa_uint8 iInterlace);

// Finishes every initialisation routine: takes the target's image data, allocates the raw,
// prior and pixel rows and, when rows are displayed, sets up colour correction. Returns 0,
// VEXA_NOMEMORY (reported) or the colour-correction set-up's code.
vexa_retcode init_rowproc(vexa_handle pData);

// Advances to the next row to decode, and in interlaced images to the next non-empty pass.
// Only the row geometry changes; the prior row is the unfiltering's concern.
vexa_retcode next_row(vexa_handle pData);

// Every row of the image has been decoded; data that follows is discarded.
inline bool rows_complete(vexa_handle pData) {
  return pData->sRow.iPassnr >= 7 || pData->sRow.iCurrow < 0 ||
         uint64_t(pData->sRow.iCurrow) >= uint64_t(pData->sImage.iDataheight);
}

// Releases the colour-correction state and the three row buffers. Safe to call at any time.
vexa_retcode cleanup_rowproc(vexa_handle pData);

}  // namespace vexa

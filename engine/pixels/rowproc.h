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

// Initialisation routines, one per PNG colour type and bit depth, not interlaced (_ni) and
// Adam7 (_i). Each chooses the row routines, fixes the row geometry and calls init_rowproc.
vexa_retcode init_g1_ni(vexa_handle pData);
vexa_retcode init_g1_i(vexa_handle pData);
vexa_retcode init_g2_ni(vexa_handle pData);
vexa_retcode init_g2_i(vexa_handle pData);
vexa_retcode init_g4_ni(vexa_handle pData);
vexa_retcode init_g4_i(vexa_handle pData);
vexa_retcode init_g8_ni(vexa_handle pData);
vexa_retcode init_g8_i(vexa_handle pData);
vexa_retcode init_g16_ni(vexa_handle pData);
vexa_retcode init_g16_i(vexa_handle pData);
vexa_retcode init_rgb8_ni(vexa_handle pData);
vexa_retcode init_rgb8_i(vexa_handle pData);
vexa_retcode init_rgb16_ni(vexa_handle pData);
vexa_retcode init_rgb16_i(vexa_handle pData);
vexa_retcode init_idx1_ni(vexa_handle pData);
vexa_retcode init_idx1_i(vexa_handle pData);
vexa_retcode init_idx2_ni(vexa_handle pData);
vexa_retcode init_idx2_i(vexa_handle pData);
vexa_retcode init_idx4_ni(vexa_handle pData);
vexa_retcode init_idx4_i(vexa_handle pData);
vexa_retcode init_idx8_ni(vexa_handle pData);
vexa_retcode init_idx8_i(vexa_handle pData);
vexa_retcode init_ga8_ni(vexa_handle pData);
vexa_retcode init_ga8_i(vexa_handle pData);
vexa_retcode init_ga16_ni(vexa_handle pData);
vexa_retcode init_ga16_i(vexa_handle pData);
vexa_retcode init_rgba8_ni(vexa_handle pData);
vexa_retcode init_rgba8_i(vexa_handle pData);
vexa_retcode init_rgba16_ni(vexa_handle pData);
vexa_retcode init_rgba16_i(vexa_handle pData);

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
// 1 Adam7); null for a combination that has none.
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
vexa_retcode next_row(vexa_handle pData);

// Every row of the image has been decoded; data that follows is discarded.
inline bool rows_complete(vexa_handle pData) {
  return pData->sRow.iPassnr >= 7 || pData->sRow.iCurrow < 0 ||
         uint64_t(pData->sRow.iCurrow) >= uint64_t(pData->sImage.iDataheight);
}

// Bytes of iCount units of iUnit bytes plus iExtra, in 64 bits; a size that the row fields (32
// bits, signed) or the memory callbacks cannot hold is reported as VEXA_NOMEMORY. Every size of
// the row buffers goes through here.
vexa_retcode row_buffer_size(vexa_handle pData, uint64_t iCount, uint64_t iUnit, uint64_t iExtra,
                             vexa_int32* piSize);

// Releases the colour-correction state and the three row buffers. Safe to call at any time.
vexa_retcode cleanup_rowproc(vexa_handle pData);

}  // namespace vexa

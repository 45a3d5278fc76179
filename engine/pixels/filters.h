// Unfiltering of raw rows (the PNG filter types) and MNG intrapixel differencing.
#pragma once

#include "engine/core/handle.h"

namespace vexa {

// Unfilters pRawrow in place by its filter-type byte against pPriorrow. Both rows need 16 bytes
// after their data (init_rowproc allocates them so): whole pixels are loaded at a row's end. A
// type above 4 is reported and returned as VEXA_BADFILTER.
vexa_retcode filter_a_row(vexa_handle pData);
vexa_retcode filter_sub(vexa_handle pData);
vexa_retcode filter_up(vexa_handle pData);
vexa_retcode filter_average(vexa_handle pData);
vexa_retcode filter_paeth(vexa_handle pData);

// Intrapixel differencing (filter method 64): read the unfiltered row from pRawrow and write the
// undifferenced row into the same positions of pPriorrow. Only RGB and RGBA change samples.
vexa_retcode differ_g1(vexa_handle pData);
vexa_retcode differ_g2(vexa_handle pData);
vexa_retcode differ_g4(vexa_handle pData);
vexa_retcode differ_g8(vexa_handle pData);
vexa_retcode differ_g16(vexa_handle pData);
vexa_retcode differ_rgb8(vexa_handle pData);
vexa_retcode differ_rgb16(vexa_handle pData);
vexa_retcode differ_idx1(vexa_handle pData);
vexa_retcode differ_idx2(vexa_handle pData);
vexa_retcode differ_idx4(vexa_handle pData);
vexa_retcode differ_idx8(vexa_handle pData);
vexa_retcode differ_ga8(vexa_handle pData);
vexa_retcode differ_ga16(vexa_handle pData);
vexa_retcode differ_rgba8(vexa_handle pData);
vexa_retcode differ_rgba16(vexa_handle pData);

}  // namespace vexa

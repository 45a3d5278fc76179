// Delta row routines: apply the rows of a delta image to its target.
#pragma once

#include "engine/core/handle.h"
#include "engine/pixels/rowkinds.h"

namespace vexa {

// Direct routines by row kind (in the store slot): the delta has the target's colour type and
// bit depth, so each unfiltered raw row is added to (delta type 1) or replaces (type 4) the
// target's pixels at the block's place as it is decoded, and is then stored into object 0 as
// the store routine of the kind does.
extern const vexa_rowtable delta_store_routines;

// Deferred routines (fRowdelta): the stored row iCurrow - iDeltablocky of the delta object
// (pRetrieveimage) is combined with row iCurrow of the target (pTargetimage) from column
// iFirstcol on, iRowpixels pixels. Named target_delta: whole pixels (g1_g1 ... rgba16_rgba16),
// colour channels only (ga8_g8, rgba8_rgb8, ...) or the alpha channel only (ga8_a8, ...).
// Delta types 1, 2 and 3 add modulo 2^depth; the others replace.
vexa_retcode delta_g1_g1(vexa_handle pData);
vexa_retcode delta_g2_g2(vexa_handle pData);
vexa_retcode delta_g4_g4(vexa_handle pData);
vexa_retcode delta_g8_g8(vexa_handle pData);
vexa_retcode delta_g16_g16(vexa_handle pData);
vexa_retcode delta_rgb8_rgb8(vexa_handle pData);
vexa_retcode delta_rgb16_rgb16(vexa_handle pData);
vexa_retcode delta_ga8_ga8(vexa_handle pData);
vexa_retcode delta_ga16_ga16(vexa_handle pData);
vexa_retcode delta_ga8_g8(vexa_handle pData);
vexa_retcode delta_ga16_g16(vexa_handle pData);
vexa_retcode delta_ga8_a8(vexa_handle pData);
vexa_retcode delta_ga16_a16(vexa_handle pData);
vexa_retcode delta_rgba8_rgba8(vexa_handle pData);
vexa_retcode delta_rgba16_rgba16(vexa_handle pData);
vexa_retcode delta_rgba8_rgb8(vexa_handle pData);
vexa_retcode delta_rgba16_rgb16(vexa_handle pData);
vexa_retcode delta_rgba8_a8(vexa_handle pData);
vexa_retcode delta_rgba16_a16(vexa_handle pData);

// The deferred routine for a target colour type and bit depth, a delta type and the delta
// object's colour type (JNG colour types count as their PNG counterparts); null when none fits.
vexa_rowroutine delta_routine(vexa_uint8 iTargetcolortype, vexa_uint8 iTargetbitdepth,
                              vexa_uint8 iDeltatype, vexa_uint8 iDeltacolortype);

}  // namespace vexa

// Magnification routines: widen one stored row (x) or make one of the rows between two stored
// rows (y), by the MAGN methods 1 to 5.
#pragma once

#include "engine/core/handle.h"

namespace vexa {

using vexa_magnifyx = vexa_retcode (*)(vexa_handle, vexa_uint16 iMX, vexa_uint16 iML,
                                       vexa_uint16 iMR, vexa_uint32 iWidth,
                                       const vexa_uint8* pSrcline, vexa_uint8* pDstline);
using vexa_magnifyy = vexa_retcode (*)(vexa_handle, vexa_int32 iStep, vexa_int32 iCount,
                                       vexa_uint32 iWidth, const vexa_uint8* pSrcline1,
                                       const vexa_uint8* pSrcline2, vexa_uint8* pDstline);

// magnify_<layout>_x<method> and magnify_<layout>_y<method> for the layouts g8, rgb8 (methods
// 1 to 3; 4 and 5 use 2 and 3), ga8 and rgba8 (methods 1 to 5), and the same for 16-bit
// samples: g16, rgb16, ga16, rgba16.
#define VEXA_MAGNIFY_DECLARE(layout, method)                                                    \
  vexa_retcode magnify_##layout##_x##method(vexa_handle, vexa_uint16, vexa_uint16, vexa_uint16, \
                                            vexa_uint32, const vexa_uint8*, vexa_uint8*);       \
  vexa_retcode magnify_##layout##_y##method(vexa_handle, vexa_int32, vexa_int32, vexa_uint32,   \
                                            const vexa_uint8*, const vexa_uint8*, vexa_uint8*);
// clang-format off
#define VEXA_MAGNIFY_LAYOUTS(X)                                                         \
  X(g8, 1) X(g8, 2) X(g8, 3)                                                            \
  X(rgb8, 1) X(rgb8, 2) X(rgb8, 3)                                                      \
  X(ga8, 1) X(ga8, 2) X(ga8, 3) X(ga8, 4) X(ga8, 5)                                     \
  X(rgba8, 1) X(rgba8, 2) X(rgba8, 3) X(rgba8, 4) X(rgba8, 5)                           \
  X(g16, 1) X(g16, 2) X(g16, 3)                                                         \
  X(rgb16, 1) X(rgb16, 2) X(rgb16, 3)                                                   \
  X(ga16, 1) X(ga16, 2) X(ga16, 3) X(ga16, 4) X(ga16, 5)                                \
  X(rgba16, 1) X(rgba16, 2) X(rgba16, 3) X(rgba16, 4) X(rgba16, 5)
// clang-format on
VEXA_MAGNIFY_LAYOUTS(VEXA_MAGNIFY_DECLARE)
#undef VEXA_MAGNIFY_DECLARE

// The x and y routines for a stored colour type (PNG or JNG), bit depth (8 or 16; the 16-bit
// routines follow the same rules on 16-bit samples) and method 1 to 5; both null when none.
void magnify_routines(vexa_uint8 iColortype, vexa_uint8 iBitdepth, vexa_uint16 iMethodx,
                      vexa_uint16 iMethody, vexa_magnifyx* pfX, vexa_magnifyy* pfY);

}  // namespace vexa

// Compositing of the pixel row onto the application's canvas, the update region, and the
// background-restore routines that fill the pixel row with a layer's background.
#pragma once

#include "engine/core/handle.h"

namespace vexa {

// The display routine of a canvas style; null for a style that has none. A display routine
// composites the pixels of pPixelrow that fall inside the layer's source rectangle onto canvas
// row iDesttop + iCurrow - iSourcetop, then widens the update region. Pixels are clipped to the
// destination rectangle and the canvas (iWidth x iHeight); a row outside the canvas is never
// asked for. It always returns 0.
vexa_rowroutine display_routine_for_style(vexa_uint32 iCanvasstyle);

// The pixels of the current pixel row that the display routines would composite: iCount
// pixels from pixel iFirst on. False when none lands on the canvas (a row outside the layer's
// band, or clipped away whole).
bool visible_pixels(vexa_handle pData, vexa_int32* piFirst, vexa_int32* piCount);

// The RGBA8 display of an opaque row taken straight from the raw row (pixels of iPixelbytes
// bytes at pRawrow + iDataofs): fConvert widens the visible pixels into the canvas row. Rows
// shown with gaps between their pixels (Adam7) are widened onto every iColstep-th canvas pixel.
vexa_retcode display_rgba8_direct(vexa_handle pData,
                                  void (*fConvert)(const vexa_uint8*, vexa_uint8*, vexa_int32),
                                  vexa_int32 iPixelbytes);

// Where the plain RGBA8 display would copy the current row of opaque pixels: the canvas row at
// the row's first pixel when all of its iRowpixels pixels land there side by side; null when
// another display routine is chosen, or the row is clipped, spread out or outside the band. A
// row source may write such a row there itself and then call check_update_region.
vexa_uint8* whole_row_on_rgba8_canvas(vexa_handle pData);

// Widens the update region by the current row, as the display routines do after compositing.
// Rows outside the source band leave the region alone; the region never leaves the canvas.
vexa_retcode check_update_region(vexa_handle pData);

// After a displayed decoded row: sets bNeedrefresh when a progressive refresh is due.
vexa_retcode display_progressive_check(vexa_handle pData);

// Background restore routines: fill pixels 0 .. iSourceright - iSourceleft - 1 of the 8-bit
// pixel row (never more than iRowpixels) with the layer's background.
vexa_retcode restore_bkgd_bgcolor(vexa_handle pData);
vexa_retcode restore_bkgd_backcolor(vexa_handle pData);
vexa_retcode restore_bkgd_backimage(vexa_handle pData);
vexa_retcode restore_bkgd_rgb8(vexa_handle pData);
vexa_retcode restore_bkgd_bgr8(vexa_handle pData);
vexa_retcode restore_bkgd_bkgd(vexa_handle pData);

}  // namespace vexa

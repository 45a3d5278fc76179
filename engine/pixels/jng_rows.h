// JNG rows: decoded JPEG scanlines and alpha rows stored into the JNG's image object, and each
// row shown as soon as its colour and (for the colour types with alpha) its alpha are there.
// The JNG's image data holds 8-bit pixels: grey, RGB, grey + alpha or RGB + alpha.
#pragma once

#include "engine/core/handle.h"

namespace vexa {

// Colour store routines (fJpegstorerow): the scanline in pJpegrow into row iJpegrows.
vexa_retcode store_jpeg_g8(vexa_handle pData);
vexa_retcode store_jpeg_rgb8(vexa_handle pData);
vexa_retcode store_jpeg_ga8(vexa_handle pData);    // grey into the first byte, alpha untouched
vexa_retcode store_jpeg_rgba8(vexa_handle pData);  // R, G, B into the first three bytes
// The colour routine of a JNG whose rows are not kept: the RGBA scanline libjpeg wrote into the
// pixel row is corrected and composited at once.
vexa_retcode show_jpeg_pixelrow(vexa_handle pData);

// The samples per pixel libjpeg gives the colour scanlines in: 4 (RGBA, alpha 255) where they
// fill the pixel row or RGBA stored rows, else the stored layout (1 grey, 3 RGB).
int jpeg_colour_components(vexa_handle pData);
// Where libjpeg writes the next colour scanline: the pixel row when rows are not kept, the
// stored row when it has the scanline's layout and no alpha can be overwritten, else pOwnrow
// (the stream's scanline buffer, copied by the store routine).
vexa_uint8* jpeg_colour_destination(vexa_handle pData, vexa_uint8* pOwnrow);

// Alpha from a JPEG stream (fJpegalphastorerow): the scanline in pJpegrow into the alpha bytes
// of row iJpegalpharows.
vexa_retcode store_jpeg_g8_alpha(vexa_handle pData);
vexa_retcode store_jpeg_rgb8_alpha(vexa_handle pData);

// The initialisation of a JNG's PNG alpha rows for a sample depth and interlace method (null
// when none): the geometry of a grey image of that depth and the store routine that puts the
// samples, scaled to 8 bits, into the alpha bytes of the JNG's rows.
vexa_rowroutine jpeg_alpha_init_routine(vexa_uint8 iDepth, vexa_uint8 iInterlace);

// After a colour row was stored: counts it and shows what has become complete.
vexa_retcode next_jpeg_row(vexa_handle pData);
// After an alpha row was stored: counts it and shows what has become complete.
vexa_retcode next_jpeg_alpharow(vexa_handle pData);
// Shows the rows whose colour and alpha have both been stored and were not shown yet.
vexa_retcode display_jpeg_rows(vexa_handle pData);

}  // namespace vexa

// Sample processing and storage: the process routines (raw row to pixel row), the store
// routines (raw row into the target image data) and the retrieve routines (stored row back to
// the pixel row).
#pragma once

#include "engine/core/handle.h"
#include "engine/pixels/rowkinds.h"

namespace vexa {

// The three families by row kind (see rowkinds.h):
//  - process_routines: convert the iRowpixels pixels of the unfiltered raw row into the pixel
//    row, applying palette and tRNS (from pTargetdata when rows are stored, else from object 0),
//    and set bPixelrowopaque. The indexed ones report and return VEXA_PALETTERANGE for an index
//    beyond the palette, leaving the rest of the row unwritten.
//  - store_routines: write the iRowpixels pixels of the unfiltered raw row into row iCurrow of
//    pTargetdata, at column iFirstcol and every iColstep columns after it; sub-byte samples are
//    stored unscaled, one per byte. Pixels that fall outside the stored image are not written.
//  - retrieve_routines: read row iCurrow, columns iFirstcol .. iFirstcol + iRowpixels - 1, of
//    pRetrieveimage's image data into the pixel row (8-bit, or 16-bit for 16-bit kinds). A row or
//    column outside the stored image reads as transparent black. The indexed ones report
//    VEXA_PALETTERANGE.
extern const vexa_rowtable process_routines;
extern const vexa_rowtable store_routines;
extern const vexa_rowtable retrieve_routines;

// How a stored object's rows come back: its retrieve routine (null when its colour type has
// none) and whether the retrieved rows are opaque.
struct vexa_retrieval {
  vexa_rowroutine fRetrieve;
  bool bOpaque;
};

// The retrieval of a stored object by its colour type (PNG or JNG) and bit depth.
vexa_retrieval retrieve_routine(const vexa_imagedata& sImage);

// The pixels the retrieve routine would copy into the pixel row, in place in pRetrieveimage's
// image data, when they are stored in the pixel row's own layout (8-bit RGBA) and lie inside
// the stored image; null otherwise, when the row must be retrieved.
const vexa_uint8* stored_pixelrow(vexa_handle pData);

}  // namespace vexa

// The row pipeline: the one path from a decoded row to the stored object and the canvas,
// whatever the row source.
//
// How a row source feeds it:
//  1. Before the first row, the image's row set-up has run (fRowinit: an initialisation
//     routine of rowproc.h, or one of the source's own that ends in init_rowproc). It fixes the
//     row geometry (iPassnr, iCurrow, iRowstep, iFirstcol, iColstep, iRowpixels, iRowbytes),
//     allocates pRawrow, pPriorrow and pPixelrow, and chooses the row routines: fRowprocess
//     (raw row to pixel row), fRowstore (raw row into pTargetdata), fRowcorrect (colour
//     correction of the pixel row) and fRowdisplay (pixel row onto the canvas). A null routine
//     is a stage the image does not have.
//  2. For each row the source places the row's samples, unfiltered, at pRawrow + iDataofs in
//     the layout its fRowprocess and fRowstore read (for PNG rows: the colour type and bit
//     depth of the header), and calls feed_row. feed_row runs process, store, correct,
//     display and the progressive-refresh check, then advances the geometry to the next row
//     (next_row). The source stops when rows_complete says the image is done.
// Inflated PNG rows still carry their filter: they enter through feed_filtered_row, which
// unfilters the row against the prior row, undoes intrapixel differencing and then feeds it.
// Rows from libjpeg and magnified rows arrive unfiltered and call feed_row directly. Rows of a
// stored object that is shown again enter through show_stored_row.
// Each stage reports its own error; the first error stops the row and is returned unchanged.
#pragma once

#include "engine/core/handle.h"

namespace vexa {

// One unfiltered row at pRawrow + iDataofs through process, store, correct, display and the
// refresh check; then on to the next row.
vexa_retcode feed_row(vexa_handle pData);

// One complete PNG row at pRawrow (filter-type byte at iFiltertypeofs, data at iDataofs):
// unfiltered and undifferenced, then fed. Inside a JNG these rows are its alpha channel and
// are only stored.
vexa_retcode feed_filtered_row(vexa_handle pData);

// One row of a stored object shown again: retrieved from pRetrieveimage into the pixel row,
// corrected and composited, without moving to the next row. The display driver shows stored
// objects row by row through it, and a JNG its rows once both colour and alpha have arrived.
vexa_retcode show_stored_row(vexa_handle pData);

}  // namespace vexa

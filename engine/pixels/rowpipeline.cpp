// The row pipeline: the unfiltering front for PNG rows and the stages every row goes through.
#include "engine/pixels/rowpipeline.h"

#include <cstring>

#include "engine/pixels/canvas.h"
#include "engine/pixels/filters.h"
#include "engine/pixels/rowconvert.h"
#include "engine/pixels/rowproc.h"
#include "engine/pixels/samples.h"

namespace vexa {
namespace {

void swap_rows(vexa_handle pData) {
  vexa_uint8* pRow = pData->sRow.pRawrow;
  pData->sRow.pRawrow = pData->sRow.pPriorrow;
  pData->sRow.pPriorrow = pRow;
}

size_t pixel_bytes(vexa_handle pData) {
  return pData->sRow.bPixelrow16 ? 8 : 4;
}

// The correction of a row that is shown covers only the pixels that land on the canvas: the
// correction routines see that part of the pixel row as the whole of it.
vexa_retcode correct_visible(vexa_handle pData) {
  if (pData->sRow.fRowdisplay == nullptr) return pData->sRow.fRowcorrect(pData);
  vexa_int32 iFirst, iCount;
  if (!visible_pixels(pData, &iFirst, &iCount)) return VEXA_NOERROR;
  vexa_uint8* pRow = pData->sRow.pPixelrow;
  const vexa_int32 iRowpixels = pData->sRow.iRowpixels;
  pData->sRow.pPixelrow = pRow + size_t(iFirst) * pixel_bytes(pData);
  pData->sRow.iRowpixels = iCount;
  const vexa_retcode iRetcode = pData->sRow.fRowcorrect(pData);
  pData->sRow.pPixelrow = pRow;
  pData->sRow.iRowpixels = iRowpixels;
  return iRetcode;
}

vexa_retcode run_stages(vexa_handle pData) {
  if (pData->sRow.fRowprocess != nullptr)
    if (vexa_retcode iRetcode = pData->sRow.fRowprocess(pData)) return iRetcode;
  if (pData->sRow.fRowstore != nullptr)
    if (vexa_retcode iRetcode = pData->sRow.fRowstore(pData)) return iRetcode;
  if (pData->sRow.fRowcorrect != nullptr)
    if (vexa_retcode iRetcode = correct_visible(pData)) return iRetcode;
  if (pData->sRow.fRowdisplay != nullptr) {
    if (vexa_retcode iRetcode = pData->sRow.fRowdisplay(pData)) return iRetcode;
    return display_progressive_check(pData);
  }
  return VEXA_NOERROR;
}

// The alpha rows of a JNG are stored, never shown.
vexa_retcode store_row_only(vexa_handle pData) {
  if (pData->sRow.fRowstore != nullptr)
    if (vexa_retcode iRetcode = pData->sRow.fRowstore(pData)) return iRetcode;
  return next_row(pData);
}

vexa_retcode retrieve_correct_display(vexa_handle pData) {
  // A stored row in the pixel row's layout that needs no correction is composited from the
  // image data itself, without being copied into the pixel row.
  if (pData->sRow.fRowdisplay != nullptr && rows_uncorrected(pData))
    if (const vexa_uint8* pStored = stored_pixelrow(pData)) {
      vexa_uint8* pPixelrow = pData->sRow.pPixelrow;
      pData->sRow.pPixelrow = const_cast<vexa_uint8*>(pStored);  // only read by the display
      const vexa_retcode iRetcode = pData->sRow.fRowdisplay(pData);
      pData->sRow.pPixelrow = pPixelrow;
      return iRetcode;
    }
  if (pData->sRow.fRowretrieve != nullptr)
    if (vexa_retcode iRetcode = pData->sRow.fRowretrieve(pData)) return iRetcode;
  if (pData->sRow.fRowcorrect != nullptr)
    if (vexa_retcode iRetcode = pData->sRow.fRowcorrect(pData)) return iRetcode;
  if (pData->sRow.fRowdisplay != nullptr) return pData->sRow.fRowdisplay(pData);
  return VEXA_NOERROR;
}

}  // namespace

vexa_retcode show_stored_row(vexa_handle pData) {
  if (pData->sRow.fRowretrieve == nullptr || pData->sRow.fRowdisplay == nullptr ||
      pData->sRow.iColstep != 1)
    return retrieve_correct_display(pData);
  // Only the columns that land on the canvas are retrieved, corrected and composited; a row
  // that shows nothing still widens the update region through the display routine.
  vexa_int32 iFirst, iCount;
  if (!visible_pixels(pData, &iFirst, &iCount)) return pData->sRow.fRowdisplay(pData);
  const vexa_int32 iFirstcol = pData->sRow.iFirstcol;
  const vexa_int32 iRowpixels = pData->sRow.iRowpixels;
  pData->sRow.iFirstcol = iFirstcol + iFirst;
  pData->sRow.iRowpixels = iCount;
  const vexa_retcode iRetcode = retrieve_correct_display(pData);
  pData->sRow.iFirstcol = iFirstcol;
  pData->sRow.iRowpixels = iRowpixels;
  return iRetcode;
}

vexa_retcode feed_row(vexa_handle pData) {
  if (vexa_retcode iRetcode = run_stages(pData)) return iRetcode;
  return next_row(pData);
}

vexa_retcode feed_filtered_row(vexa_handle pData) {
  if (pData->sRow.pRawrow[pData->sRow.iFiltertypeofs] != 0) {
    if (vexa_retcode iRetcode = filter_a_row(pData)) return iRetcode;
  }
  // Differencing writes into the prior row; after the swap the raw row holds the undifferenced
  // samples and the prior row the unfiltered ones the next row is unfiltered against.
  const bool bDiffer = pData->sRow.fRowdiffer != nullptr;
  if (bDiffer) {
    if (vexa_retcode iRetcode = pData->sRow.fRowdiffer(pData)) return iRetcode;
    swap_rows(pData);
  }
  const vexa_int8 iPass = pData->sRow.iPassnr;
  if (vexa_retcode iRetcode = pData->sSeq.bInjhdr ? store_row_only(pData) : feed_row(pData))
    return iRetcode;
  if (!bDiffer) swap_rows(pData);
  // The first row of a pass is unfiltered against a zero row.
  if (pData->sRow.iPassnr != iPass && pData->sRow.iPassnr < 7 && pData->sRow.pPriorrow != nullptr)
    std::memset(pData->sRow.pPriorrow + pData->sRow.iDataofs, 0, size_t(pData->sRow.iRowbytes));
  return VEXA_NOERROR;
}

}  // namespace vexa

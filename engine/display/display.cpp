// The display driver's layers: the layer an image or object is shown in, the background layer,
// and the compositing of stored objects onto the canvas. Time is in display_timing.cpp, the
// replay of the animation list in display_replay.cpp.
#include "engine/display/display.h"

#include <algorithm>
#include <cstdint>

#include "engine/cms/cms.h"
#include "engine/cms/lcms_glue.h"
#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/core/sizes.h"
#include "engine/display/display_chunks.h"
#include "engine/objects/image_objects.h"
#include "engine/pixels/canvas.h"
#include "engine/pixels/rowpipeline.h"
#include "engine/pixels/rowproc.h"
#include "engine/pixels/samples.h"

namespace vexa {
namespace {

// The row-pipeline fields that the background loader and the compositing of a stored object
// take over for their own rows; the image being decoded gets them back afterwards.
struct RowState {
  vexa_int32 iSourceleft, iSourceright, iSourcetop, iSourcebottom;
  vexa_int32 iDestleft, iDestright, iDesttop, iDestbottom;
  vexa_int8 iPassnr;
  vexa_int32 iCurrow, iRowstep, iFirstcol, iColstep, iRowpixels;
  vexa_uint8* pPixelrow;
  vexa_uint32 iPixelrowsize;
  vexa_bool bPixelrow16, bPixelrowopaque;
  vexa_rowroutine fRowcorrect, fRowdisplay, fRowrestore, fRowretrieve;
  vexa_cmstransform pTransform;
};

RowState save_rowstate(vexa_handle pData) {
  return RowState{pData->sDisplay.sSource.iLeft, pData->sDisplay.sSource.iRight,
                  pData->sDisplay.sSource.iTop,  pData->sDisplay.sSource.iBottom,
                  pData->sDisplay.sDest.iLeft,   pData->sDisplay.sDest.iRight,
                  pData->sDisplay.sDest.iTop,    pData->sDisplay.sDest.iBottom,
                  pData->sRow.iPassnr,           pData->sRow.iCurrow,
                  pData->sRow.iRowstep,          pData->sRow.iFirstcol,
                  pData->sRow.iColstep,          pData->sRow.iRowpixels,
                  pData->sRow.pPixelrow,         pData->sRow.iPixelrowsize,
                  pData->sRow.bPixelrow16,       pData->sRow.bPixelrowopaque,
                  pData->sRow.fRowcorrect,       pData->sRow.fRowdisplay,
                  pData->sRow.fRowrestore,       pData->sRow.fRowretrieve,
                  pData->sColour.pTransform};
}

void restore_rowstate(vexa_handle pData, const RowState& s) {
  pData->sDisplay.sSource.iLeft = s.iSourceleft;
  pData->sDisplay.sSource.iRight = s.iSourceright;
  pData->sDisplay.sSource.iTop = s.iSourcetop;
  pData->sDisplay.sSource.iBottom = s.iSourcebottom;
  pData->sDisplay.sDest.iLeft = s.iDestleft;
  pData->sDisplay.sDest.iRight = s.iDestright;
  pData->sDisplay.sDest.iTop = s.iDesttop;
  pData->sDisplay.sDest.iBottom = s.iDestbottom;
  pData->sRow.iPassnr = s.iPassnr;
  pData->sRow.iCurrow = s.iCurrow;
  pData->sRow.iRowstep = s.iRowstep;
  pData->sRow.iFirstcol = s.iFirstcol;
  pData->sRow.iColstep = s.iColstep;
  pData->sRow.iRowpixels = s.iRowpixels;
  pData->sRow.pPixelrow = s.pPixelrow;
  pData->sRow.iPixelrowsize = s.iPixelrowsize;
  pData->sRow.bPixelrow16 = s.bPixelrow16;
  pData->sRow.bPixelrowopaque = s.bPixelrowopaque;
  pData->sRow.fRowcorrect = s.fRowcorrect;
  pData->sRow.fRowdisplay = s.fRowdisplay;
  pData->sRow.fRowrestore = s.fRowrestore;
  pData->sRow.fRowretrieve = s.fRowretrieve;
  pData->sColour.pTransform = s.pTransform;
}

// Full-width, non-interlaced rows starting at row 0 of the source rectangle.
void setup_full_rows(vexa_handle pData, vexa_int32 iStartrow, vexa_int32 iPixels) {
  pData->sRow.iPassnr = -1;
  pData->sRow.iCurrow = iStartrow;
  pData->sRow.iRowstep = 1;
  pData->sRow.iFirstcol = 0;
  pData->sRow.iColstep = 1;
  pData->sRow.iRowpixels = iPixels;
}

vexa_int32 canvas_width(vexa_handle pData) {
  return vexa_int32(std::min<vexa_uint32>(pData->sInfo.sHeader.iWidth, 0x7FFFFFFF));
}
vexa_int32 canvas_height(vexa_handle pData) {
  return vexa_int32(std::min<vexa_uint32>(pData->sInfo.sHeader.iHeight, 0x7FFFFFFF));
}

// rectangle on the canvas and the source rectangle in the object.
vexa_retcode start_layer(vexa_handle pData, vexa_image* pImage) {
  const bool bMng = pData->sInfo.iImagetype == vexa_it_mng;
  if (pData->sDisplay.iBreakpoint == vexa_breakpoint::none) {
    if (bMng && pData->sCounters.iCurrentlayer > 0 &&
        (pData->sFrame.iMode == 1 || pData->sFrame.iMode == 3)) {
      if (vexa_retcode iRetcode = interframe_delay(pData)) return iRetcode;
    } else {
      pData->sDisplay.iPendingdelay = pData->sFrame.iDelay;
    }
    if (pData->sStatus.bTimerbreak) return VEXA_NOERROR;

    if (pData->sCounters.iCurrentlayer == 0) {
      if (!bMng) {
        pData->sDisplay.bRestorebkgd = true;
      } else {
        if (vexa_retcode iRetcode = load_bkgdlayer(pData)) return iRetcode;
        if (pData->sStatus.bRunning) pData->sCounters.iCurrentlayer++;
      }
    } else if (pData->sFrame.iMode == 3) {
      if (vexa_retcode iRetcode = load_bkgdlayer(pData)) return iRetcode;
    }
  } else if (bMng && pData->sCounters.iCurrentlayer > 0 && pData->sFrame.iMode == 3) {
    // Resumed after the delay before this layer: framing mode 3 still wants its background
    // layer, which the interrupted call did not reach.
    if (vexa_retcode iRetcode = load_bkgdlayer(pData)) return iRetcode;
  }

  const vexa_imagedata* pImagedata = pImage->pImagedata;
  const int64_t iX = pImage->iPosx;
  const int64_t iY = pImage->iPosy;
  const bool bSized = pImagedata->iWidth != 0 && pImagedata->iHeight != 0;
  int64_t iLeft = std::max<int64_t>(iX, 0);
  int64_t iTop = std::max<int64_t>(iY, 0);
  int64_t iRight, iBottom;
  if (bSized) {
    iRight = std::min<int64_t>(iX + pImagedata->iWidth, canvas_width(pData));
    iBottom = std::min<int64_t>(iY + pImagedata->iHeight, canvas_height(pData));
  } else {  // the image being decoded has no size of its own yet
    iRight = std::min<int64_t>(pData->sImage.iDatawidth, canvas_width(pData));
    iBottom = std::min<int64_t>(pData->sImage.iDataheight, canvas_height(pData));
  }
  if (pData->sFrame.bClipping) {
    iLeft = std::max<int64_t>(iLeft, pData->sFrame.sClip.iLeft);
    iRight = std::min<int64_t>(iRight, pData->sFrame.sClip.iRight);
    iTop = std::max<int64_t>(iTop, pData->sFrame.sClip.iTop);
    iBottom = std::min<int64_t>(iBottom, pData->sFrame.sClip.iBottom);
  }
  if (pImage->bClipped) {
    iLeft = std::max<int64_t>(iLeft, pImage->iClipleft);
    iRight = std::min<int64_t>(iRight, pImage->iClipright);
    iTop = std::max<int64_t>(iTop, pImage->iCliptop);
    iBottom = std::min<int64_t>(iBottom, pImage->iClipbottom);
  }
  pData->sDisplay.sDest.iLeft = clamp_int32(iLeft);
  pData->sDisplay.sDest.iRight = clamp_int32(iRight);
  pData->sDisplay.sDest.iTop = clamp_int32(iTop);
  pData->sDisplay.sDest.iBottom = clamp_int32(iBottom);

  const int64_t iSrcleft = std::max<int64_t>(iLeft - iX, 0);
  const int64_t iSrctop = std::max<int64_t>(iTop - iY, 0);
  int64_t iSrcright, iSrcbottom;
  if (bSized) {
    iSrcright = std::min<int64_t>(iSrcleft + (iRight - iLeft), pImagedata->iWidth);
    iSrcbottom = std::min<int64_t>(iSrctop + (iBottom - iTop), pImagedata->iHeight);
  } else {
    iSrcright = iRight + iSrcleft - iLeft;
    iSrcbottom = iBottom + iSrctop - iTop;
  }
  pData->sDisplay.sSource.iLeft = clamp_int32(iSrcleft);
  pData->sDisplay.sSource.iTop = clamp_int32(iSrctop);
  pData->sDisplay.sSource.iRight = clamp_int32(iSrcright);
  pData->sDisplay.sSource.iBottom = clamp_int32(iSrcbottom);

  if (pData->sStatus.bRunning) pData->sCounters.iCurrentlayer++;
  return VEXA_NOERROR;
}

// The background routine by the background sources present, each later one overriding.
vexa_rowroutine choose_restore_routine(vexa_handle pData) {
  vexa_rowroutine fRestore = restore_bkgd_bgcolor;
  const bool bStill =
      pData->sInfo.iImagetype == vexa_it_png || pData->sInfo.iImagetype == vexa_it_jng;
  if (bStill && pData->sProps.bUseBKGD && receiving_object(pData)->pImagedata->bHasBKGD)
    fRestore = restore_bkgd_bkgd;
  if (pData->sCallbacks.fGetbkgdline != nullptr) {
    if (pData->sProps.iBkgdstyle == VEXA_BKGD_RGB8) fRestore = restore_bkgd_rgb8;
    if (pData->sProps.iBkgdstyle == VEXA_BKGD_BGR8) fRestore = restore_bkgd_bgr8;
  }
  if (pData->sSeq.bSeenback) {
    if ((pData->sBack.iMandatory & 2) != 0 && pData->sBack.iImageid != 0)
      fRestore = restore_bkgd_backimage;
    else if ((pData->sBack.iMandatory & 1) != 0)
      fRestore = restore_bkgd_backcolor;
  }
  return fRestore;
}

// Runs the rows of the current destination rectangle through fRowrestore (when set),
// fRowretrieve (when set), fRowcorrect and fRowdisplay, in a pixel row of its own.
// The pixel row holds iPixels pixels of iPixelbytes bytes and iSlack bytes more. With
// bUniformrows the restore routine fills a row that is the same for every row (a colour), so
// it runs for the first row only.
vexa_retcode run_rows(vexa_handle pData, vexa_int32 iRows, uint64_t iPixels, uint64_t iPixelbytes,
                      uint64_t iSlack, bool bUniformrows = false) {
  uint64_t iRowsize;
  if (!checked_size(iPixels, iPixelbytes, iSlack, kMaxAlloc, &iRowsize))
    return report_error(pData, VEXA_NOMEMORY);
  vexa_uint8* pRow;
  if (vexa_retcode iRetcode = alloc_bytes(pData, iRowsize, &pRow)) return iRetcode;
  pData->sRow.pPixelrow = pRow;
  pData->sRow.iPixelrowsize = vexa_uint32(iRowsize);
  vexa_retcode iRetcode = VEXA_NOERROR;
  for (vexa_int32 i = 0; i < iRows && iRetcode == VEXA_NOERROR; i++) {
    if (pData->sRow.fRowrestore != nullptr && (i == 0 || !bUniformrows))
      iRetcode = pData->sRow.fRowrestore(pData);
    if (iRetcode == VEXA_NOERROR) iRetcode = show_stored_row(pData);
    if (iRetcode == VEXA_NOERROR) iRetcode = next_row(pData);
  }
  free_bytes(pData, pRow, iRowsize);
  return iRetcode;
}

// The retrieve routine and row opacity for a stored object; false when its type has none.
bool choose_retrieve_routine(vexa_handle pData, const vexa_imagedata* pImagedata) {
  const vexa_retrieval sRetrieval = retrieve_routine(*pImagedata);
  if (sRetrieval.fRetrieve == nullptr) return false;
  pData->sRow.fRowretrieve = sRetrieval.fRetrieve;
  pData->sRow.bPixelrowopaque = sRetrieval.bOpaque;
  return true;
}

bool same_box(const vexa_box& a, const vexa_box& b) {
  return a.iLeft == b.iLeft && a.iRight == b.iRight && a.iTop == b.iTop && a.iBottom == b.iBottom;
}

// The part of an object whose corrected pixels are kept when sSource of it is shown: the whole
// object when it is not much larger, so that moving it or showing more of it needs no new
// correction; else only what is shown.
vexa_box corrected_area(const vexa_imagedata* pImagedata, const vexa_box& sSource) {
  const uint64_t iShown =
      uint64_t(sSource.iRight - sSource.iLeft) * uint64_t(sSource.iBottom - sSource.iTop);
  const uint64_t iWhole = uint64_t(pImagedata->iWidth) * pImagedata->iHeight;
  if (iWhole / 4 <= iShown && pImagedata->iWidth <= 0x7FFFFFFF && pImagedata->iHeight <= 0x7FFFFFFF)
    return vexa_box{0, vexa_int32(pImagedata->iWidth), 0, vexa_int32(pImagedata->iHeight)};
  return sSource;
}

// Retrieves and corrects the object's rows into corrected pixels its record keeps, for the
// correction just installed. *ppKept stays null when the budget leaves no room for them.
vexa_retcode correct_and_keep(vexa_handle pData, vexa_imagedata* pImagedata,
                              const vexa_correctedpixels** ppKept) {
  const vexa_box sSource = pData->sDisplay.sSource;
  vexa_box sArea = corrected_area(pImagedata, sSource);
  vexa_correctedpixels* pKept = keep_corrected_pixels(pData, pImagedata, sArea);
  if (pKept == nullptr && !same_box(sArea, sSource)) {
    sArea = sSource;
    pKept = keep_corrected_pixels(pData, pImagedata, sArea);
  }
  if (pKept == nullptr) return VEXA_NOERROR;
  const vexa_int32 iCurrow = pData->sRow.iCurrow;
  const vexa_int32 iFirstcol = pData->sRow.iFirstcol;
  const vexa_int32 iRowpixels = pData->sRow.iRowpixels;
  pData->sRow.iFirstcol = sArea.iLeft;
  pData->sRow.iRowpixels = sArea.iRight - sArea.iLeft;
  vexa_retcode iRetcode = VEXA_NOERROR;
  for (vexa_int32 y = sArea.iTop; y < sArea.iBottom && iRetcode == VEXA_NOERROR; y++) {
    pData->sRow.iCurrow = y;
    pData->sRow.pPixelrow = pKept->pPixels + uint64_t(y - sArea.iTop) * pKept->iRowbytes;
    iRetcode = pData->sRow.fRowretrieve(pData);
    if (iRetcode == VEXA_NOERROR) iRetcode = pData->sRow.fRowcorrect(pData);
  }
  pData->sRow.iCurrow = iCurrow;
  pData->sRow.iFirstcol = iFirstcol;
  pData->sRow.iRowpixels = iRowpixels;
  if (iRetcode != VEXA_NOERROR) {
    drop_corrected_pixels(pData, pImagedata);
    return iRetcode;
  }
  *ppKept = pKept;
  return VEXA_NOERROR;
}

// Composites the layer's rows straight from corrected pixels that cover its source rectangle.
vexa_retcode show_corrected_rows(vexa_handle pData, const vexa_correctedpixels& sKept) {
  const vexa_box& sSource = pData->sDisplay.sSource;
  const uint64_t iOffset =
      uint64_t(sSource.iLeft - sKept.sArea.iLeft) * (sKept.bPixelrow16 ? 8 : 4);
  for (vexa_int32 y = sSource.iTop; y < sSource.iBottom; y++) {
    pData->sRow.pPixelrow =
        sKept.pPixels + uint64_t(y - sKept.sArea.iTop) * sKept.iRowbytes + iOffset;
    if (vexa_retcode iRetcode = pData->sRow.fRowdisplay(pData)) return iRetcode;
    if (vexa_retcode iRetcode = next_row(pData)) return iRetcode;
  }
  return VEXA_NOERROR;
}

// Runs fWork with pImage standing in as the object that receives the current image.
template <typename Work>
vexa_retcode as_current_object(vexa_handle pData, vexa_image* pImage, Work fWork) {
  vexa_image* pSaved = pData->sObjects.pCurrentobject;
  pData->sObjects.pCurrentobject = pImage == pData->sObjects.pObjzero ? nullptr : pImage;
  vexa_retcode iRetcode = fWork();
  pData->sObjects.pCurrentobject = pSaved;
  return iRetcode;
}

}  // namespace

void set_display_routine(vexa_handle pData) {
  if (!pData->sStatus.bRunning || pData->sStatus.bFreezing) return;
  // Every drawing on the canvas chooses its routine here: what was drawn last changes.
  pData->sDisplay.pCanvasimage = nullptr;
  pData->sDisplay.pCanvasdata = nullptr;
  // A style without a display routine leaves the routine as it was.
  if (vexa_rowroutine fDisplay = display_routine_for_style(pData->sProps.iCanvasstyle))
    pData->sRow.fRowdisplay = fDisplay;
}

vexa_retcode next_layer(vexa_handle pData) {
  return start_layer(pData, receiving_object(pData));
}

vexa_retcode load_bkgdlayer(vexa_handle pData) {
  if (!pData->sStatus.bRunning || pData->sStatus.bFreezing) return VEXA_NOERROR;
  const RowState sSaved = save_rowstate(pData);

  vexa_int32 iLeft = 0, iTop = 0, iRight = canvas_width(pData), iBottom = canvas_height(pData);
  if (pData->sFrame.bClipping) {
    iLeft = std::max<vexa_int32>(pData->sFrame.sClip.iLeft, 0);
    iTop = std::max<vexa_int32>(pData->sFrame.sClip.iTop, 0);
    iRight = std::min<vexa_int32>(pData->sFrame.sClip.iRight, iRight);
    iBottom = std::min<vexa_int32>(pData->sFrame.sClip.iBottom, iBottom);
  }
  vexa_retcode iRetcode = VEXA_NOERROR;
  if (iRight >= iLeft && iBottom >= iTop) {
    pData->sDisplay.sDest.iLeft = iLeft;
    pData->sDisplay.sDest.iRight = iRight;
    pData->sDisplay.sDest.iTop = iTop;
    pData->sDisplay.sDest.iBottom = iBottom;
    pData->sDisplay.sSource.iLeft = 0;
    pData->sDisplay.sSource.iRight = iRight - iLeft;
    pData->sDisplay.sSource.iTop = 0;
    pData->sDisplay.sSource.iBottom = iBottom - iTop;
    setup_full_rows(pData, 0, canvas_width(pData));
    pData->sRow.bPixelrow16 = false;
    pData->sRow.bPixelrowopaque = true;
    set_display_routine(pData);
    pData->sRow.fRowrestore = choose_restore_routine(pData);
    pData->sRow.fRowretrieve = nullptr;
    pData->sRow.fRowcorrect = nullptr;
    // Only the application's background rows differ from row to row.
    const bool bUniform = pData->sRow.fRowrestore != restore_bkgd_rgb8 &&
                          pData->sRow.fRowrestore != restore_bkgd_bgr8;
    iRetcode = run_rows(pData, iBottom - iTop, uint64_t(canvas_width(pData)), 4, 4, bUniform);
  }
  restore_rowstate(pData, sSaved);
  return iRetcode;
}

vexa_retcode clear_canvas(vexa_handle pData) {
  const RowState sSaved = save_rowstate(pData);
  pData->sDisplay.sDest.iLeft = 0;
  pData->sDisplay.sDest.iRight = canvas_width(pData);
  pData->sDisplay.sDest.iTop = 0;
  pData->sDisplay.sDest.iBottom = canvas_height(pData);
  pData->sDisplay.sSource.iLeft = 0;
  pData->sDisplay.sSource.iRight = pData->sDisplay.sDest.iRight;
  pData->sDisplay.sSource.iTop = 0;
  pData->sDisplay.sSource.iBottom = pData->sDisplay.sDest.iBottom;
  setup_full_rows(pData, 0, canvas_width(pData));
  pData->sRow.bPixelrow16 = false;
  pData->sRow.bPixelrowopaque = true;
  set_display_routine(pData);
  pData->sRow.fRowrestore =
      nullptr;  // a zero-filled row: black, and transparent where there is alpha
  pData->sRow.fRowretrieve = nullptr;
  pData->sRow.fRowcorrect = nullptr;
  vexa_retcode iRetcode =
      run_rows(pData, canvas_height(pData), uint64_t(canvas_width(pData)), 4, 4);
  restore_rowstate(pData, sSaved);
  return iRetcode;
}

namespace {

// Limits the layer's source rectangle to sPart (object pixels), the destination with it.
void narrow_to(vexa_handle pData, const vexa_box& sPart) {
  vexa_box& sSource = pData->sDisplay.sSource;
  vexa_box& sDest = pData->sDisplay.sDest;
  const vexa_int32 iLeft = std::max(sSource.iLeft, sPart.iLeft);
  const vexa_int32 iRight = std::min(sSource.iRight, sPart.iRight);
  const vexa_int32 iTop = std::max(sSource.iTop, sPart.iTop);
  const vexa_int32 iBottom = std::min(sSource.iBottom, sPart.iBottom);
  if (iLeft >= iRight || iTop >= iBottom) {
    sSource.iBottom = sSource.iTop;  // nothing of it is on the canvas
    return;
  }
  sDest.iLeft += iLeft - sSource.iLeft;
  sDest.iTop += iTop - sSource.iTop;
  sDest.iRight = sDest.iLeft + (iRight - iLeft);
  sDest.iBottom = sDest.iTop + (iBottom - iTop);
  sSource = vexa_box{iLeft, iRight, iTop, iBottom};
}

}  // namespace

vexa_retcode display_image(vexa_handle pData, vexa_image* pImage, vexa_bool bKeeplayer,
                           const vexa_box* pChanged) {
  if (pData->sStatus.bRunning && !pData->sStatus.bFreezing &&
      pData->sDisplay.iBreakpoint == vexa_breakpoint::none && has_pending_magnification(pImage))
    if (vexa_retcode iRetcode = magnify_imageobject(pData, pImage)) return iRetcode;

  pData->sDisplay.pRetrieveimage = pImage;
  if (!bKeeplayer)
    if (vexa_retcode iRetcode = start_layer(pData, pImage)) return iRetcode;
  if (!pData->sStatus.bTimerbreak && pData->sDisplay.bRestorebkgd) {
    pData->sDisplay.bRestorebkgd = false;
    if (vexa_retcode iRetcode =
            as_current_object(pData, pImage, [pData] { return load_bkgdlayer(pData); }))
      return iRetcode;
    if (pData->sStatus.bRunning) pData->sCounters.iCurrentlayer++;
  }
  if (!pData->sStatus.bRunning || pData->sStatus.bFreezing || pData->sStatus.bTimerbreak)
    return VEXA_NOERROR;

  pData->sDisplay.iBreakpoint = vexa_breakpoint::none;
  const vexa_imagedata* pImagedata = pImage->pImagedata;
  // An object without pixels has nothing to composite.
  if (pData->sDisplay.sDest.iRight < pData->sDisplay.sDest.iLeft ||
      pData->sDisplay.sDest.iBottom < pData->sDisplay.sDest.iTop || pImagedata->pImgdata == nullptr)
    return VEXA_NOERROR;

  // Only the changed part when the canvas holds the rest of the object from its last whole
  // composite at the same place, nothing drawn since.
  const vexa_box sFulldest = pData->sDisplay.sDest;
  const bool bPartial =
      pChanged != nullptr && !bKeeplayer && pData->sDisplay.pCanvasimage == pImage &&
      pData->sDisplay.pCanvasdata == pImagedata && same_box(pData->sDisplay.sCanvasdest, sFulldest);
  const RowState sSaved = save_rowstate(pData);
  set_display_routine(pData);
  if (bPartial) narrow_to(pData, *pChanged);
  vexa_retcode iRetcode = VEXA_NOERROR;
  const vexa_box sSource = pData->sDisplay.sSource;
  // Only the rows and columns that land on the canvas are read, corrected and composited.
  if (sSource.iTop < sSource.iBottom && sSource.iLeft < sSource.iRight &&
      choose_retrieve_routine(pData, pImagedata)) {
    setup_full_rows(pData, sSource.iTop, sSource.iRight - sSource.iLeft);
    pData->sRow.iFirstcol = sSource.iLeft;
    pData->sRow.bPixelrow16 = pImagedata->iBitdepth > 8;
    pData->sRow.fRowrestore = nullptr;
    pData->sRow.fRowcorrect = nullptr;
    pData->sColour.pTransform = nullptr;
    iRetcode = init_full_cms_object(pData);
    if (iRetcode == VEXA_NOERROR) {
      const vexa_correctedpixels* pKept = nullptr;
      // A changed block is shown once; the corrected pixels serve an object shown again.
      if (!bPartial && pData->sRow.fRowdisplay != nullptr && correction_worth_keeping(pData)) {
        pKept = kept_corrected_pixels(pData, pImagedata, sSource);
        if (pKept == nullptr) iRetcode = correct_and_keep(pData, pImage->pImagedata, &pKept);
      }
      if (iRetcode == VEXA_NOERROR)
        iRetcode = pKept != nullptr ? show_corrected_rows(pData, *pKept)
                                    : run_rows(pData, sSource.iBottom - sSource.iTop,
                                               uint64_t(sSource.iRight - sSource.iLeft),
                                               pData->sRow.bPixelrow16 ? 8 : 4, 0);
    }
    vexa_clear_cms(pData);
  }
  const bool bDrawn = pData->sRow.fRowdisplay != nullptr;
  restore_rowstate(pData, sSaved);
  if (iRetcode == VEXA_NOERROR && bDrawn) {
    pData->sDisplay.pCanvasimage = pImage;
    pData->sDisplay.pCanvasdata = pImage->pImagedata;
    pData->sDisplay.sCanvasdest = sFulldest;
  }
  return iRetcode;
}

}  // namespace vexa

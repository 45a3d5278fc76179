// Display processing of the image chunks: IHDR, IDAT and IEND (of a delta image as well).
#include "engine/display/display_chunks.h"

#include "engine/core/errors.h"
#include "engine/display/display.h"
#include "engine/jpeg/jpeg_glue.h"
#include "engine/objects/image_objects.h"
#include "engine/pixels/rowproc.h"
#include "engine/pixels/zlib_glue.h"

namespace vexa {
namespace {

// A progressive JNG with alpha was not shown while its streams arrived: it is shown at its
// end, in the layer its header started.
bool jng_shown_at_end(vexa_handle pData, const vexa_image* pImage) {
  return pData->sSeq.bInjhdr &&
         (pData->sJpeg.sColour.bProgressive || pData->sJpeg.sAlpha.bProgressive) &&
         (pData->sInfo.iImagetype == vexa_it_jng || pImage->bVisible) &&
         (pData->sImage.iJngcolortype == 12 || pData->sImage.iJngcolortype == 14);
}

bool magnified_at_end(vexa_handle pData) {
  return pData->sRow.pTargetimage != nullptr && has_pending_magnification(pData->sRow.pTargetimage);
}

}  // namespace

bool image_end_shows_object(vexa_handle pData, const vexa_image* pImage) {
  return pData->sSeq.bInbasi || jng_shown_at_end(pData, pImage) || magnified_at_end(pData) ||
         has_pending_magnification(pImage);
}

// A stand-alone PNG's or JNG's image in object 0 is shown row by row and nothing composites it
// again when no playback cache keeps a copy and it is not magnified: object 0 is reset at the
// end of the image, such a file has no BASI, no delta and no later SHOW, and a timer break
// inside the image resumes at the next row, never from stored pixels. Its rows then need no
// store.
bool rows_need_store(vexa_handle pData, const vexa_image* pImage, vexa_imgtype iStandalone) {
  return pData->sInfo.iImagetype != iStandalone || pData->sProps.bCacheplayback ||
         pImage != pData->sObjects.pObjzero || pData->sSeq.bInbasi || pData->sSeq.bIndhdr ||
         has_pending_magnification(pImage);
}

vexa_retcode start_image_layer(vexa_handle pData, vexa_image* pImage, vexa_imgtype iStandalone,
                               vexa_breakpoint iResume) {
  // An object still to be magnified, or an invisible MNG object, is decoded without display.
  if (has_pending_magnification(pImage) ||
      (pData->sInfo.iImagetype != iStandalone && !pImage->bVisible))
    return VEXA_NOERROR;
  if (vexa_retcode iRetcode = next_layer(pData)) return iRetcode;
  if (pData->sStatus.bTimerbreak) {
    pData->sDisplay.iBreakpoint = iResume;
    return VEXA_NOERROR;
  }
  pData->sDisplay.iBreakpoint = vexa_breakpoint::none;
  if (pData->sDisplay.sDest.iLeft < pData->sDisplay.sDest.iRight &&
      pData->sDisplay.sDest.iTop < pData->sDisplay.sDest.iBottom && pData->sStatus.bRunning &&
      !pData->sStatus.bFreezing)
    set_display_routine(pData);
  return VEXA_NOERROR;
}

void clear_row_routines(vexa_handle pData) {
  vexa_rowstate& sRow = pData->sRow;
  sRow.fRowinit = sRow.fRowdisplay = sRow.fRowcorrect = nullptr;
  sRow.fRowstore = sRow.fRowprocess = sRow.fRowdiffer = nullptr;
  sRow.pTargetimage = nullptr;
}

vexa_retcode process_display_ihdr(vexa_handle pData) {
  // Inside a delta image the target is prepared instead of a layer started.
  if (pData->sSeq.bIndhdr) return process_display_delta_ihdr(pData);
  clear_row_routines(pData);

  vexa_image* pImage = receiving_object(pData);
  const bool bStore = pData->sSeq.bInjhdr || rows_need_store(pData, pImage, vexa_it_png);
  if (pData->sDisplay.iBreakpoint == vexa_breakpoint::none)
    if (vexa_retcode iRetcode = reset_object_details(
            pData, pImage, pData->sImage.iDatawidth, pData->sImage.iDataheight,
            pData->sImage.iBitdepth, pData->sImage.iColortype, pData->sImage.iCompression,
            pData->sImage.iFilter, pData->sImage.iInterlace, true, bStore))
      return iRetcode;

  // Rows that are not stored take the image's palette and transparency from object 0.
  pData->sRow.pTargetimage = bStore ? pImage : nullptr;
  if (vexa_retcode iRetcode =
          start_image_layer(pData, pImage, vexa_it_png, vexa_breakpoint::imageheader))
    return iRetcode;
  if (pData->sStatus.bTimerbreak) return VEXA_NOERROR;
  pData->sRow.fRowinit =
      rowinit_routine(pData->sImage.iColortype, pData->sImage.iBitdepth, pData->sImage.iInterlace);
  pData->sRow.iFiltertypeofs = 0;
  pData->sRow.iDataofs = 1;
  return VEXA_NOERROR;
}

vexa_retcode draw_pending_background(vexa_handle pData) {
  if (!pData->sDisplay.bRestorebkgd) return VEXA_NOERROR;
  pData->sDisplay.bRestorebkgd = false;
  if (vexa_retcode iRetcode = load_bkgdlayer(pData)) return iRetcode;
  if (pData->sStatus.bDisplaying && pData->sStatus.bRunning) pData->sCounters.iCurrentlayer++;
  return VEXA_NOERROR;
}

vexa_retcode run_pending_rowinit(vexa_handle pData) {
  if (pData->sRow.fRowinit == nullptr) return VEXA_NOERROR;
  // An image that never reached its IEND (a MEND inside it, then a repeat) leaves its inflate
  // stream writing into the row buffers this set-up replaces: it ends with them.
  if (pData->sZlib.bInflating)
    if (vexa_retcode iRetcode = vexazlib_inflatefree(pData)) return iRetcode;
  vexa_rowroutine fInit = pData->sRow.fRowinit;
  pData->sRow.fRowinit = nullptr;
  return fInit(pData);
}

vexa_retcode process_display_idat(vexa_handle pData, vexa_uint32 iRawlen, vexa_uint8* pRawdata) {
  if (vexa_retcode iRetcode = draw_pending_background(pData)) return iRetcode;
  if (vexa_retcode iRetcode = run_pending_rowinit(pData)) return iRetcode;
  if (!pData->sZlib.bInflating)
    if (vexa_retcode iRetcode = vexazlib_inflateinit(pData)) return iRetcode;
  return vexazlib_inflaterows(pData, iRawlen, pRawdata);
}

vexa_retcode process_display_iend(vexa_handle pData) {
  // Rows the header declared that the image data never brought: the zlib stream ended early
  // or the data stopped. They are reported once the rows that did arrive are shown. An image
  // without columns has nothing to miss.
  const bool bRowsmissing =
      pData->sZlib.bInflating && pData->sImage.iDatawidth != 0 && !rows_complete(pData);
  const bool bDeltaresumed = pData->sDisplay.iBreakpoint == vexa_breakpoint::deltaend;
  const bool bResumed = pData->sDisplay.iBreakpoint == vexa_breakpoint::imageend || bDeltaresumed;
  vexa_image* pImage = receiving_object(pData);
  const bool bRedisplay = jng_shown_at_end(pData, pImage);
  const bool bMagnify = magnified_at_end(pData);

  if (pData->sSeq.bIndhdr || bDeltaresumed) {
    // The delta decoded into object 0 is merged into its target, which is then shown.
    vexa_image* pTarget = pData->sDelta.pDeltatarget;
    if (!bDeltaresumed)
      if (vexa_retcode iRetcode = execute_delta_image(pData, pTarget, pData->sObjects.pObjzero))
        return iRetcode;
    if (pTarget != nullptr && pTarget->bVisible && pTarget->bViewable) {
      if (vexa_retcode iRetcode = display_delta_target(pData, pTarget)) return iRetcode;
      if (pData->sStatus.bTimerbreak) {
        pData->sDisplay.iBreakpoint = vexa_breakpoint::deltaend;
        return VEXA_NOERROR;
      }
    }
  } else if (pData->sSeq.bInbasi || bRedisplay || bMagnify || bResumed) {
    if (pImage->bVisible && pImage->bViewable) {
      if (vexa_retcode iRetcode = display_image(pData, pImage, bRedisplay)) return iRetcode;
      if (pData->sStatus.bTimerbreak) {
        pData->sDisplay.iBreakpoint = vexa_breakpoint::imageend;
        return VEXA_NOERROR;
      }
    }
  }

  pData->sDisplay.iBreakpoint = vexa_breakpoint::none;
  if (vexa_retcode iRetcode =
          reset_object_details(pData, pData->sObjects.pObjzero, 0, 0, 0, 0, 0, 0, 0, true))
    return iRetcode;
  // The row buffers and the colour correction exist without an inflate stream too (a JNG
  // without PNG alpha), so they are released whenever the image ends.
  if (vexa_retcode iRetcode = cleanup_rowproc(pData)) return iRetcode;
  if (pData->sZlib.bInflating)
    if (vexa_retcode iRetcode = vexazlib_inflatefree(pData)) return iRetcode;
  const bool bJpegshort = vexajpeg_ended_early(pData);
  if (vexa_retcode iRetcode = vexajpeg_decompressfree(pData)) return iRetcode;
  if (vexa_retcode iRetcode = vexajpeg_decompressfree2(pData)) return iRetcode;
  if (bResumed) clear_image_flags(pData->sSeq);  // the reader that would clear them has returned
  if ((pData->sInfo.iImagetype == vexa_it_png || pData->sInfo.iImagetype == vexa_it_jng) &&
      pData->sRow.fRowdisplay != nullptr)
    pData->sDisplay.bNeedrefresh = true;
  if (!bJpegshort && !bRowsmissing) return VEXA_NOERROR;
  // The short image ends the read: what did arrive is shown first.
  if (vexa_retcode iRetcode = display_progressive_refresh(pData, 0)) return iRetcode;
  return bJpegshort ? vexajpeg_report_early_end(pData) : report_error(pData, VEXA_IDATTOOSHORT);
}

vexa_retcode vexa_reset_objzero(vexa_handle pData) {
  vexa_image* pImage = pData->sObjects.pObjzero;
  if (pImage == nullptr) return VEXA_NOERROR;
  if (vexa_retcode iRetcode = reset_object_details(pData, pImage, 0, 0, 0, 0, 0, 0, 0, true))
    return iRetcode;
  pImage->bVisible = true;
  pImage->bViewable = true;
  pImage->iPosx = pImage->iPosy = 0;
  pImage->bClipped = false;
  pImage->iClipleft = pImage->iClipright = pImage->iCliptop = pImage->iClipbottom = 0;
  clear_magnification(pImage);
  return VEXA_NOERROR;
}

}  // namespace vexa

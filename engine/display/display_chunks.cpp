// Display processing of the image chunks: IHDR, IDAT and IEND.
#include "engine/display/display_chunks.h"

#include "engine/api/errors.h"
#include "engine/display/display.h"
#include "engine/objects/image_objects.h"
#include "engine/pixels/rowproc.h"
#include "engine/pixels/zlib_glue.h"

namespace vexa {
namespace {

bool has_pending_magnification(const vexa_image* pImage) {
  return pImage->iMagnmethodx != 0 || pImage->iMagnmethody != 0;
}

// The reader's image-nesting and seen-chunk flags, cleared when an image is complete.
void clear_image_flags(vexa_handle pData) {
  pData->bInihdr = pData->bInbasi = pData->bIndhdr = pData->bInjhdr = false;
  pData->bSeenjsep = pData->bSeenjdaa = pData->bSeenjdat = false;
  pData->bSeenplte = pData->bSeentrns = pData->bSeengama = pData->bSeenchrm = false;
  pData->bSeensrgb = pData->bSeeniccp = pData->bSeenbkgd = false;
  pData->bSeenidat = false;
}

}  // namespace

vexa_retcode process_display_ihdr(vexa_handle pData) {
  if (!pData->bIndhdr) {
    pData->fRowinit = nullptr;
    pData->fRowdisplay = nullptr;
    pData->fRowcorrect = nullptr;
    pData->fRowstore = nullptr;
    pData->fRowprocess = nullptr;
    pData->fRowdiffer = nullptr;
    pData->pTargetimage = nullptr;
  }
  // Delta images are applied to their target by the delta machinery, which does not exist yet.
  if (pData->bIndhdr) return report_error(pData, VEXA_NOTIMPLEMENTED);

  vexa_image* pImage = receiving_object(pData);
  if (pData->iBreakpoint == 0)
    if (vexa_retcode iRetcode = reset_object_details(
            pData, pImage, pData->iDatawidth, pData->iDataheight, pData->iBitdepth,
            pData->iColortype, pData->iCompression, pData->iFilter, pData->iInterlace, true))
      return iRetcode;

  pData->pTargetimage = pImage;
  // An object still to be magnified, or an invisible MNG object, is decoded without display.
  if (!has_pending_magnification(pImage) &&
      (pData->iImagetype == vexa_it_png || pImage->bVisible)) {
    if (vexa_retcode iRetcode = next_layer(pData)) return iRetcode;
    if (pData->bTimerbreak) {
      pData->iBreakpoint = 2;
      return VEXA_NOERROR;
    }
    pData->iBreakpoint = 0;
    if (pData->iDestleft < pData->iDestright && pData->iDesttop < pData->iDestbottom &&
        pData->bRunning && !pData->bFreezing)
      set_display_routine(pData);
  }
  pData->fRowinit = rowinit_routine(pData->iColortype, pData->iBitdepth, pData->iInterlace);
  pData->iFiltertypeofs = 0;
  pData->iDataofs = 1;
  return VEXA_NOERROR;
}

vexa_retcode process_display_idat(vexa_handle pData, vexa_uint32 iRawlen, vexa_uint8* pRawdata) {
  if (pData->bRestorebkgd) {
    pData->bRestorebkgd = false;
    if (vexa_retcode iRetcode = load_bkgdlayer(pData)) return iRetcode;
    if (pData->bDisplaying && pData->bRunning) pData->iCurrentlayer++;
  }
  if (pData->fRowinit != nullptr) {
    vexa_rowroutine fInit = pData->fRowinit;
    pData->fRowinit = nullptr;
    if (vexa_retcode iRetcode = fInit(pData)) return iRetcode;
  }
  if (!pData->bInflating)
    if (vexa_retcode iRetcode = vexazlib_inflateinit(pData)) return iRetcode;
  return vexazlib_inflaterows(pData, iRawlen, pRawdata);
}

vexa_retcode process_display_iend(vexa_handle pData) {
  const vexa_uint8 iEntrypoint = pData->iBreakpoint;
  vexa_image* pImage = receiving_object(pData);
  // A JNG whose alpha arrives separately needs a final redisplay; JNG decoding comes later.
  const bool bRedisplay = false;
  const bool bMagnify = pData->pTargetimage != nullptr && has_pending_magnification(pData->pTargetimage);

  if (pData->bInbasi || bRedisplay || bMagnify || (iEntrypoint != 0 && iEntrypoint != 8)) {
    if (pImage->bVisible && pImage->bViewable) {
      if (vexa_retcode iRetcode = display_image(pData, pImage, bRedisplay)) return iRetcode;
      if (pData->bTimerbreak) {
        pData->iBreakpoint = 6;
        return VEXA_NOERROR;
      }
    }
  } else if (pData->bIndhdr || iEntrypoint == 8) {
    return report_error(pData, VEXA_NOTIMPLEMENTED);  // delta images come later
  }

  pData->iBreakpoint = 0;
  if (vexa_retcode iRetcode =
          reset_object_details(pData, pData->pObjzero, 0, 0, 0, 0, 0, 0, 0, true))
    return iRetcode;
  if (pData->bInflating) {
    if (vexa_retcode iRetcode = cleanup_rowproc(pData)) return iRetcode;
    if (vexa_retcode iRetcode = vexazlib_inflatefree(pData)) return iRetcode;
  }
  if (iEntrypoint != 0) clear_image_flags(pData);
  if ((pData->iImagetype == vexa_it_png || pData->iImagetype == vexa_it_jng) &&
      pData->fRowdisplay != nullptr)
    pData->bNeedrefresh = true;
  return VEXA_NOERROR;
}

vexa_retcode vexa_reset_objzero(vexa_handle pData) {
  vexa_image* pImage = pData->pObjzero;
  if (pImage == nullptr) return VEXA_NOERROR;
  if (vexa_retcode iRetcode = reset_object_details(pData, pImage, 0, 0, 0, 0, 0, 0, 0, true))
    return iRetcode;
  pImage->bVisible = true;
  pImage->bViewable = true;
  pImage->iPosx = pImage->iPosy = 0;
  pImage->bClipped = false;
  pImage->iClipleft = pImage->iClipright = pImage->iCliptop = pImage->iClipbottom = 0;
  pImage->iMagnmethodx = pImage->iMagnmethody = 0;
  pImage->iMagnx = pImage->iMagny = 0;
  pImage->iMagnleft = pImage->iMagnright = pImage->iMagntop = pImage->iMagnbottom = 0;
  return VEXA_NOERROR;
}

}  // namespace vexa

// The list of animation objects.
#include "engine/objects/animation_objects.h"

#include <cstring>

#include "engine/display/display.h"
#include "engine/display/display_chunks.h"
#include "engine/objects/image_objects.h"

namespace vexa {

void free_all_aniobjects(vexa_handle pData) {
  vexa_objheader* p = pData->sObjects.pAnihead;
  while (p != nullptr) {
    vexa_objheader* pNext = p->pNext;
    p->fFree(pData, p);
    p = pNext;
  }
  pData->sObjects.pAnihead = nullptr;
  pData->sObjects.pAnitail = nullptr;
  // Nothing may point into the list any more: the replay position and the TERM record.
  pData->sDisplay.pCurraniobj = nullptr;
  pData->sControl.pTermaniobject = nullptr;
}

void add_ani_object(vexa_handle pData, vexa_objheader* pObject) {
  pObject->pPrev = pData->sObjects.pAnitail;
  pObject->pNext = nullptr;
  if (pData->sObjects.pAnitail != nullptr)
    pData->sObjects.pAnitail->pNext = pObject;
  else
    pData->sObjects.pAnihead = pObject;
  pData->sObjects.pAnitail = pObject;
  pObject->iAtframe = pData->sCounters.iCurrentframe;
  pObject->iAtlayer = pData->sCounters.iCurrentlayer;
  pObject->iAttime = pData->sCounters.iCurrentplaytime;
  if (pData->sStatus.bDisplaying && !pData->sStatus.bRunning &&
      pData->sDisplay.pCurraniobj == nullptr)
    pData->sDisplay.pCurraniobj = pObject;
}

}  // namespace vexa

// ---- Records of the top-level colour chunks

namespace vexa {
namespace {

template <typename T>
T* as_record(vexa_objheader* pObject) {
  return reinterpret_cast<T*>(pObject);
}

void release_global_profile(vexa_handle pData) {
  free_bytes(pData, pData->sGlobal.pGlobalprofile, pData->sGlobal.iGlobalprofilesize);
  pData->sGlobal.pGlobalprofile = nullptr;
  pData->sGlobal.iGlobalprofilesize = 0;
}

}  // namespace

vexa_retcode create_ani_plte(vexa_handle pData, vexa_uint32 iEntrycount,
                             const vexa_palette8 aEntries) {
  vexa_ani_plte* pRecord;
  if (vexa_retcode iRetcode =
          create_ani_record(pData, free_ani_plain<vexa_ani_plte>, process_ani_plte, &pRecord))
    return iRetcode;
  if (pRecord == nullptr) return VEXA_NOERROR;
  pRecord->iEntrycount = iEntrycount < 256 ? iEntrycount : 256;
  std::memcpy(pRecord->aEntries, aEntries, sizeof(pRecord->aEntries));
  return VEXA_NOERROR;
}

vexa_retcode create_ani_trns(vexa_handle pData, vexa_uint32 iRawlen, const vexa_uint8arr aRawdata) {
  vexa_ani_trns* pRecord;
  if (vexa_retcode iRetcode =
          create_ani_record(pData, free_ani_plain<vexa_ani_trns>, process_ani_trns, &pRecord))
    return iRetcode;
  if (pRecord == nullptr) return VEXA_NOERROR;
  pRecord->iRawlen = iRawlen < 256 ? iRawlen : 256;
  std::memcpy(pRecord->aRawdata, aRawdata, sizeof(pRecord->aRawdata));
  return VEXA_NOERROR;
}

vexa_retcode create_ani_gama(vexa_handle pData, const vexa_gama_fields& sFields) {
  return add_ani_record(pData, process_ani_gama, vexa_ani_gama{{}, sFields});
}

vexa_retcode create_ani_chrm(vexa_handle pData, const vexa_chrm_fields& sFields) {
  return add_ani_record(pData, process_ani_chrm, vexa_ani_chrm{{}, sFields});
}

vexa_retcode create_ani_srgb(vexa_handle pData, const vexa_srgb_fields& sFields) {
  return add_ani_record(pData, process_ani_srgb, vexa_ani_srgb{{}, sFields});
}

vexa_retcode create_ani_iccp(vexa_handle pData, vexa_bool bEmpty, vexa_uint32 iProfilesize,
                             vexa_ptr pProfile) {
  vexa_ani_iccp* pRecord;
  if (vexa_retcode iRetcode = create_ani_record(pData, free_ani_iccp, process_ani_iccp, &pRecord))
    return iRetcode;
  if (pRecord == nullptr) return VEXA_NOERROR;
  pRecord->bEmpty = bEmpty;
  if (iProfilesize != 0 && pProfile != nullptr) {
    // A failed copy leaves the record linked, without a profile; it goes with the list.
    vexa_uint8* pCopy;
    if (vexa_retcode iRetcode = alloc_bytes(pData, iProfilesize, &pCopy)) return iRetcode;
    std::memcpy(pCopy, pProfile, iProfilesize);
    pRecord->pProfile = pCopy;
    pRecord->iProfilesize = iProfilesize;
  }
  return VEXA_NOERROR;
}

vexa_retcode create_ani_bkgd(vexa_handle pData, vexa_uint16 iRed, vexa_uint16 iGreen,
                             vexa_uint16 iBlue) {
  return add_ani_record(pData, process_ani_bkgd, vexa_ani_bkgd{{}, iRed, iGreen, iBlue});
}

vexa_retcode process_ani_plte(vexa_handle pData, vexa_objheader* pObject) {
  const vexa_ani_plte* pRecord = as_record<vexa_ani_plte>(pObject);
  pData->sGlobal.bGlobalplte = true;
  pData->sGlobal.iGlobalpltecount = pRecord->iEntrycount;
  std::memcpy(pData->sGlobal.aGlobalplteentries, pRecord->aEntries,
              sizeof(pData->sGlobal.aGlobalplteentries));
  return VEXA_NOERROR;
}

vexa_retcode process_ani_trns(vexa_handle pData, vexa_objheader* pObject) {
  const vexa_ani_trns* pRecord = as_record<vexa_ani_trns>(pObject);
  pData->sGlobal.bGlobaltrns = true;
  pData->sGlobal.iGlobaltrnscount = pRecord->iRawlen;
  std::memcpy(pData->sGlobal.aGlobaltrnsraw, pRecord->aRawdata,
              sizeof(pData->sGlobal.aGlobaltrnsraw));
  return VEXA_NOERROR;
}

vexa_retcode process_ani_gama(vexa_handle pData, vexa_objheader* pObject) {
  const vexa_gama_fields* pRecord = &as_record<vexa_ani_gama>(pObject)->sFields;
  pData->sGlobal.bGlobalgama = !pRecord->bEmpty;
  pData->sGlobal.iGlobalgamma = pRecord->bEmpty ? 0 : pRecord->iGamma;
  return VEXA_NOERROR;
}

vexa_retcode process_ani_chrm(vexa_handle pData, vexa_objheader* pObject) {
  const vexa_chrm_fields* pRecord = &as_record<vexa_ani_chrm>(pObject)->sFields;
  const bool bSet = !pRecord->bEmpty;
  pData->sGlobal.bGlobalchrm = bSet;
  pData->sGlobal.iGlobalwhitepointx = bSet ? pRecord->iWhitepointx : 0;
  pData->sGlobal.iGlobalwhitepointy = bSet ? pRecord->iWhitepointy : 0;
  pData->sGlobal.iGlobalprimaryredx = bSet ? pRecord->iRedx : 0;
  pData->sGlobal.iGlobalprimaryredy = bSet ? pRecord->iRedy : 0;
  pData->sGlobal.iGlobalprimarygreenx = bSet ? pRecord->iGreenx : 0;
  pData->sGlobal.iGlobalprimarygreeny = bSet ? pRecord->iGreeny : 0;
  pData->sGlobal.iGlobalprimarybluex = bSet ? pRecord->iBluex : 0;
  pData->sGlobal.iGlobalprimarybluey = bSet ? pRecord->iBluey : 0;
  return VEXA_NOERROR;
}

vexa_retcode process_ani_srgb(vexa_handle pData, vexa_objheader* pObject) {
  const vexa_srgb_fields* pRecord = &as_record<vexa_ani_srgb>(pObject)->sFields;
  pData->sGlobal.bGlobalsrgb = !pRecord->bEmpty;
  pData->sGlobal.iGlobalrenderingintent = pRecord->bEmpty ? 0 : pRecord->iRenderingintent;
  return VEXA_NOERROR;
}

vexa_retcode process_ani_iccp(vexa_handle pData, vexa_objheader* pObject) {
  const vexa_ani_iccp* pRecord = as_record<vexa_ani_iccp>(pObject);
  if (pRecord->bEmpty) {
    pData->sGlobal.bGlobaliccp = false;
    release_global_profile(pData);
    return VEXA_NOERROR;
  }
  vexa_uint8* pCopy = nullptr;
  if (pRecord->iProfilesize != 0 && pRecord->pProfile != nullptr) {
    if (vexa_retcode iRetcode = alloc_bytes(pData, pRecord->iProfilesize, &pCopy)) return iRetcode;
    std::memcpy(pCopy, pRecord->pProfile, pRecord->iProfilesize);
  }
  release_global_profile(pData);
  pData->sGlobal.bGlobaliccp = true;
  pData->sGlobal.pGlobalprofile = pCopy;
  pData->sGlobal.iGlobalprofilesize = pCopy != nullptr ? pRecord->iProfilesize : 0;
  return VEXA_NOERROR;
}

vexa_retcode process_ani_bkgd(vexa_handle pData, vexa_objheader* pObject) {
  const vexa_ani_bkgd* pRecord = as_record<vexa_ani_bkgd>(pObject);
  pData->sGlobal.bGlobalbkgd = true;
  pData->sGlobal.iGlobalbkgdred = pRecord->iRed;
  pData->sGlobal.iGlobalbkgdgreen = pRecord->iGreen;
  pData->sGlobal.iGlobalbkgdblue = pRecord->iBlue;
  return VEXA_NOERROR;
}

vexa_retcode free_ani_iccp(vexa_handle pData, vexa_objheader* pObject) {
  vexa_ani_iccp* pRecord = as_record<vexa_ani_iccp>(pObject);
  free_bytes(pData, pRecord->pProfile, pRecord->iProfilesize);
  return free_ani_plain<vexa_ani_iccp>(pData, pObject);
}

}  // namespace vexa

// ---- decoded images

namespace vexa {
namespace {

vexa_retcode free_ani_image(vexa_handle pData, vexa_objheader* pObject) {
  return free_imageobject(pData, reinterpret_cast<vexa_image*>(pObject));
}

// Replaces the image of pTarget's data record by a copy of pSource's: size, depths, colour
// type, methods, colour-chunk data, pixels and profile. The record keeps what belongs to it
// rather than to the image (its head and release routine, its reference count, its frozen,
// concrete and viewable flags), so a record shared with other objects stays sound. The
// target is unchanged when a copy cannot be allocated.
vexa_retcode copy_imagedata(vexa_handle pData, vexa_imagedata* pTarget,
                            const vexa_imagedata* pSource) {
  image_data_changed(pData, pTarget);
  vexa_uint8* pPixels = nullptr;
  vexa_uint8* pProfile = nullptr;
  if (pSource->pImgdata != nullptr && pSource->iImgdatasize != 0) {
    if (vexa_retcode iRetcode = alloc_bytes(pData, pSource->iImgdatasize, &pPixels))
      return iRetcode;
    std::memcpy(pPixels, pSource->pImgdata, pSource->iImgdatasize);
  }
  if (pSource->pProfile != nullptr && pSource->iProfilesize != 0) {
    if (vexa_retcode iRetcode = alloc_bytes(pData, pSource->iProfilesize, &pProfile)) {
      free_bytes(pData, pPixels, pSource->iImgdatasize);
      return iRetcode;
    }
    std::memcpy(pProfile, pSource->pProfile, pSource->iProfilesize);
  }
  free_bytes(pData, pTarget->pImgdata, pTarget->iImgdatasize);
  free_bytes(pData, pTarget->pProfile, pTarget->iProfilesize);

  pTarget->iWidth = pSource->iWidth;
  pTarget->iHeight = pSource->iHeight;
  pTarget->iBitdepth = pSource->iBitdepth;
  pTarget->iColortype = pSource->iColortype;
  pTarget->iCompression = pSource->iCompression;
  pTarget->iFilter = pSource->iFilter;
  pTarget->iInterlace = pSource->iInterlace;
  pTarget->iAlphabitdepth = pSource->iAlphabitdepth;
  pTarget->iJpegcompression = pSource->iJpegcompression;
  pTarget->iJpeginterlace = pSource->iJpeginterlace;
  pTarget->iPixelsampledepth = pSource->iPixelsampledepth;
  pTarget->iAlphasampledepth = pSource->iAlphasampledepth;
  pTarget->bHasPLTE = pSource->bHasPLTE;
  pTarget->bHasTRNS = pSource->bHasTRNS;
  pTarget->bHasGAMA = pSource->bHasGAMA;
  pTarget->bHasCHRM = pSource->bHasCHRM;
  pTarget->bHasSRGB = pSource->bHasSRGB;
  pTarget->bHasICCP = pSource->bHasICCP;
  pTarget->bHasBKGD = pSource->bHasBKGD;
  pTarget->iPLTEcount = pSource->iPLTEcount;
  std::memcpy(pTarget->aPLTEentries, pSource->aPLTEentries, sizeof(pTarget->aPLTEentries));
  pTarget->iTRNSgray = pSource->iTRNSgray;
  pTarget->iTRNSred = pSource->iTRNSred;
  pTarget->iTRNSgreen = pSource->iTRNSgreen;
  pTarget->iTRNSblue = pSource->iTRNSblue;
  pTarget->iTRNScount = pSource->iTRNScount;
  std::memcpy(pTarget->aTRNSentries, pSource->aTRNSentries, sizeof(pTarget->aTRNSentries));
  pTarget->iGamma = pSource->iGamma;
  pTarget->iWhitepointx = pSource->iWhitepointx;
  pTarget->iWhitepointy = pSource->iWhitepointy;
  pTarget->iPrimaryredx = pSource->iPrimaryredx;
  pTarget->iPrimaryredy = pSource->iPrimaryredy;
  pTarget->iPrimarygreenx = pSource->iPrimarygreenx;
  pTarget->iPrimarygreeny = pSource->iPrimarygreeny;
  pTarget->iPrimarybluex = pSource->iPrimarybluex;
  pTarget->iPrimarybluey = pSource->iPrimarybluey;
  pTarget->iRenderingintent = pSource->iRenderingintent;
  pTarget->iProfilesize = pProfile != nullptr ? pSource->iProfilesize : 0;
  pTarget->pProfile = pProfile;
  pTarget->iBKGDindex = pSource->iBKGDindex;
  pTarget->iBKGDgray = pSource->iBKGDgray;
  pTarget->iBKGDred = pSource->iBKGDred;
  pTarget->iBKGDgreen = pSource->iBKGDgreen;
  pTarget->iBKGDblue = pSource->iBKGDblue;
  pTarget->iSamplesize = pSource->iSamplesize;
  pTarget->iRowsize = pSource->iRowsize;
  pTarget->iImgdatasize = pPixels != nullptr ? pSource->iImgdatasize : 0;
  pTarget->pImgdata = pPixels;
  return VEXA_NOERROR;
}

// A record copied from object 0 carries object 0's pending magnification. It is applied once,
// when the record is first shown, and then cleared on the record, so that every later replay
// shows the same, already magnified image. (Object 0 itself keeps its factors.) The
// conditions are those under which display_image would magnify.
vexa_retcode magnify_ani_image(vexa_handle pData, vexa_image* pRecord) {
  if (!pData->sStatus.bRunning || pData->sStatus.bFreezing ||
      pData->sDisplay.iBreakpoint != vexa_breakpoint::none || !has_pending_magnification(pRecord))
    return VEXA_NOERROR;
  if (vexa_retcode iRetcode = magnify_imageobject(pData, pRecord)) return iRetcode;
  pRecord->iMagnmethodx = pRecord->iMagnmethody = 0;
  pRecord->iMagnx = pRecord->iMagny = 0;
  pRecord->iMagnleft = pRecord->iMagnright = pRecord->iMagntop = pRecord->iMagnbottom = 0;
  return VEXA_NOERROR;
}

// Shows a recorded image again: in the numbered object it was decoded into, or in place of
// object 0 with object 0's placement.
vexa_retcode process_ani_image(vexa_handle pData, vexa_objheader* pObject) {
  vexa_image* pRecord = reinterpret_cast<vexa_image*>(pObject);
  vexa_retcode iRetcode = VEXA_NOERROR;
  if (pData->sSeq.bIndhdr) {
    // A delta decoded while reading: merged into its target again, always row by row.
    vexa_image* pTarget = pData->sDelta.pDeltatarget;
    if (pData->sDisplay.iBreakpoint == vexa_breakpoint::none) {
      pData->sDelta.bDeltamatch = false;
      iRetcode = execute_delta_image(pData, pTarget, pRecord);
    }
    if (iRetcode == VEXA_NOERROR && pTarget != nullptr && pTarget->bVisible && pTarget->bViewable)
      iRetcode = display_delta_target(pData, pTarget);
    if (iRetcode == VEXA_NOERROR && !pData->sStatus.bTimerbreak) pData->sSeq.bIndhdr = false;
  } else if (pData->sObjects.pCurrentobject != nullptr) {
    vexa_image* pCurrent = pData->sObjects.pCurrentobject;
    if (pData->sDisplay.iBreakpoint == vexa_breakpoint::none) {
      if (vexa_retcode iCopy = copy_imagedata(pData, pCurrent->pImagedata, pRecord->pImagedata))
        return iCopy;
      pCurrent->bViewable = pRecord->bViewable;
    }
    if (pCurrent->bVisible && pCurrent->bViewable) iRetcode = display_image(pData, pCurrent, false);
  } else {
    const vexa_image* pZero = pData->sObjects.pObjzero;
    pRecord->bVisible = pZero->bVisible;
    pRecord->bViewable = pZero->bViewable;
    pRecord->iPosx = pZero->iPosx;
    pRecord->iPosy = pZero->iPosy;
    pRecord->bClipped = pZero->bClipped;
    pRecord->iClipleft = pZero->iClipleft;
    pRecord->iClipright = pZero->iClipright;
    pRecord->iCliptop = pZero->iCliptop;
    pRecord->iClipbottom = pZero->iClipbottom;
    if (pRecord->bVisible && pRecord->bViewable) {
      iRetcode = magnify_ani_image(pData, pRecord);
      if (iRetcode == VEXA_NOERROR) iRetcode = display_image(pData, pRecord, false);
    }
  }
  if (iRetcode == VEXA_NOERROR)
    pData->sDisplay.iBreakpoint =
        pData->sStatus.bTimerbreak ? vexa_breakpoint::record : vexa_breakpoint::none;
  return iRetcode;
}

}  // namespace

vexa_retcode create_ani_image(vexa_handle pData) {
  if (!pData->sProps.bCacheplayback) return VEXA_NOERROR;
  vexa_image* pSource = pData->sSeq.bIndhdr ? pData->sObjects.pObjzero : receiving_object(pData);
  // Object 0 is reset at the end of its image: the record takes a PNG image's pixels over
  // instead of copying them, unless the end of the image still shows object 0 (BASI, a pending
  // magnification; JNG and delta images are left to copy) or another object shares its pixels.
  vexa_imagedata* pSourcedata = pSource->pImagedata;
  const bool bTakeover = pSource == pData->sObjects.pObjzero && pData->sSeq.bInihdr &&
                         !pData->sSeq.bInjhdr && !pData->sSeq.bIndhdr && !pData->sSeq.bInbasi &&
                         !has_pending_magnification(pSource) && pSourcedata->iRefcount == 1;
  vexa_uint8* pPixels = pSourcedata->pImgdata;
  const vexa_uint32 iPixelsize = pSourcedata->iImgdatasize;
  if (bTakeover) {
    image_data_changed(pData, pSourcedata);
    pSourcedata->pImgdata = nullptr;
    pSourcedata->iImgdatasize = 0;
  }
  vexa_image* pCopy;
  const vexa_retcode iClone =
      clone_imageobject(pData, 0, false, pSource->bVisible, false, false, 0, 0, 0, pSource, &pCopy);
  if (bTakeover) {
    vexa_imagedata* pOwner = iClone == VEXA_NOERROR ? pCopy->pImagedata : pSourcedata;
    pOwner->pImgdata = pPixels;
    pOwner->iImgdatasize = iPixelsize;
  }
  if (iClone != VEXA_NOERROR) return iClone;
  pCopy->sHeader.fFree = free_ani_image;
  pCopy->sHeader.fReplay = process_ani_image;
  add_ani_object(pData, &pCopy->sHeader);
  return VEXA_NOERROR;
}

}  // namespace vexa

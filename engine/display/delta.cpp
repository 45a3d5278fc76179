// Delta images (DHDR ... IEND): the target and block at DHDR, the promotion PROM asks for,
// palette patches (PPLT), the IHDR inside a delta, and the merge of the decoded delta into its
// target at IEND or when the delta's animation record is replayed.
//
// The delta's rows are always decoded into object 0 (the full replacement too), so the image
// record made at IEND holds exactly what a replay merges again: reading while displaying and
// replaying the animation list give the same frames.
#include <cstring>

#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/display/display.h"
#include "engine/display/display_chunks.h"
#include "engine/objects/image_objects.h"
#include "engine/pixels/delta_rows.h"
#include "engine/pixels/rowproc.h"

namespace vexa {
namespace {

bool displays_now(vexa_handle pData) {
  return pData->sStatus.bRunning && !pData->sStatus.bFreezing;
}

// Delta types 1 to 6 change a block of the target.
bool is_block_type(vexa_uint8 iDeltatype) {
  return iDeltatype >= 1 && iDeltatype <= 6;
}

// The colour type of the delta's own image: grey for alpha changes, the colour part for colour
// changes, the target's otherwise.
vexa_retcode delta_colortype(vexa_handle pData, vexa_uint8 iDeltatype, vexa_uint8 iTarget,
                             vexa_uint8* piColortype) {
  *piColortype = iTarget;
  if (iDeltatype == 2 || iDeltatype == 5) {
    if (iTarget != 4 && iTarget != 6 && iTarget != 12 && iTarget != 14)
      return report_error(pData, VEXA_NOALPHATARGET);
    *piColortype = 0;
  } else if (iDeltatype == 3 || iDeltatype == 6) {
    if (iTarget == 4 || iTarget == 12)
      *piColortype = 0;
    else if (iTarget == 6 || iTarget == 14)
      *piColortype = 2;
    else
      return report_error(pData, VEXA_NOALPHATARGET);
  }
  return VEXA_NOERROR;
}

// The image header and object 0 as the delta's decoding needs them, from the target as it is
// now (after a promotion as well).
vexa_retcode prepare_delta(vexa_handle pData) {
  vexa_image* pTarget = pData->sDelta.pDeltatarget;
  const vexa_imagedata* pTargetdata = pTarget->pImagedata;
  const vexa_uint8 iDeltatype = pData->sDelta.iDeltatype;
  vexa_imageheader& sImage = pData->sImage;
  sImage.iDatawidth = pTargetdata->iWidth;
  sImage.iDataheight = pTargetdata->iHeight;
  sImage.iBitdepth = pTargetdata->iBitdepth;
  sImage.iColortype = pTargetdata->iColortype;
  sImage.iCompression = pTargetdata->iCompression;
  sImage.iFilter = pTargetdata->iFilter;
  sImage.iInterlace = pTargetdata->iInterlace;
  sImage.iJngbitdepth = pTargetdata->iBitdepth;
  sImage.iJngcolortype = pTargetdata->iColortype;
  sImage.iJngalphacompression = pTargetdata->iCompression;
  sImage.iJngalphafilter = pTargetdata->iFilter;
  sImage.iJngalphainterlace = pTargetdata->iInterlace;
  sImage.iJngalphadepth = pTargetdata->iAlphabitdepth;
  sImage.iJngcompression = pTargetdata->iJpegcompression;
  sImage.iJnginterlace = pTargetdata->iJpeginterlace;
  sImage.iDeltatype = iDeltatype;
  if (is_block_type(iDeltatype)) {
    sImage.iDatawidth = pData->sDelta.iDeltablockwidth;
    sImage.iDataheight = pData->sDelta.iDeltablockheight;
  } else if (iDeltatype == 7) {
    sImage.iDatawidth = sImage.iDataheight = 0;  // no image data follows
  }
  if (vexa_retcode iRetcode =
          delta_colortype(pData, iDeltatype, pTargetdata->iColortype, &sImage.iColortype))
    return iRetcode;

  // Object 0 holds the delta. It starts with the target's palette and transparency entries, so
  // that the delta's chunks are checked and patched against them, but flagged as not carried:
  // only a palette or transparency the delta brings itself replaces the target's at the merge.
  vexa_image* pZero = pData->sObjects.pObjzero;
  if (vexa_retcode iRetcode = reset_object_details(
          pData, pZero, sImage.iDatawidth, sImage.iDataheight, sImage.iBitdepth, sImage.iColortype,
          sImage.iCompression, sImage.iFilter, sImage.iInterlace, true))
    return iRetcode;
  vexa_imagedata* pZerodata = pZero->pImagedata;
  pZerodata->iPLTEcount = pTargetdata->iPLTEcount;
  std::memcpy(pZerodata->aPLTEentries, pTargetdata->aPLTEentries, sizeof(vexa_palette8));
  pZerodata->iTRNSgray = pTargetdata->iTRNSgray;
  pZerodata->iTRNSred = pTargetdata->iTRNSred;
  pZerodata->iTRNSgreen = pTargetdata->iTRNSgreen;
  pZerodata->iTRNSblue = pTargetdata->iTRNSblue;
  pZerodata->iTRNScount = pTargetdata->iTRNScount;
  std::memcpy(pZerodata->aTRNSentries, pTargetdata->aTRNSentries, sizeof(vexa_uint8arr));
  pData->sRow.pTargetimage = pZero;
  pData->sDelta.bDeltamatch = false;
  pData->sRow.fRowinit = rowinit_routine(sImage.iColortype, sImage.iBitdepth, sImage.iInterlace);
  return VEXA_NOERROR;
}

// Copies the colour chunks the delta carries into the target.
vexa_retcode merge_colour(vexa_handle pData, vexa_imagedata* pTarget,
                          const vexa_imagedata* pDelta) {
  if (pDelta->bHasPLTE) {
    pTarget->bHasPLTE = true;
    const vexa_uint32 iCount = pDelta->iPLTEcount < 256 ? pDelta->iPLTEcount : 256;
    if (pTarget->iPLTEcount < iCount) pTarget->iPLTEcount = iCount;
    std::memcpy(pTarget->aPLTEentries, pDelta->aPLTEentries, iCount * sizeof(vexa_palette8e));
  }
  if (pDelta->bHasTRNS) {
    pTarget->bHasTRNS = true;
    pTarget->iTRNSgray = pTarget->iTRNSred = pTarget->iTRNSgreen = pTarget->iTRNSblue = 0;
    if (pDelta->iColortype == 0) {
      pTarget->iTRNSgray = pDelta->iTRNSgray;
      pTarget->iTRNScount = 0;
    } else if (pDelta->iColortype == 2) {
      pTarget->iTRNSred = pDelta->iTRNSred;
      pTarget->iTRNSgreen = pDelta->iTRNSgreen;
      pTarget->iTRNSblue = pDelta->iTRNSblue;
      pTarget->iTRNScount = 0;
    } else {
      const vexa_uint32 iCount = pDelta->iTRNScount < 256 ? pDelta->iTRNScount : 256;
      if (pTarget->iTRNScount < iCount) pTarget->iTRNScount = iCount;
      std::memcpy(pTarget->aTRNSentries, pDelta->aTRNSentries, iCount);
    }
  }
  if (pDelta->bHasBKGD) {
    pTarget->bHasBKGD = true;
    pTarget->iBKGDindex = pDelta->iBKGDindex;
    pTarget->iBKGDgray = pDelta->iBKGDgray;
    pTarget->iBKGDred = pDelta->iBKGDred;
    pTarget->iBKGDgreen = pDelta->iBKGDgreen;
    pTarget->iBKGDblue = pDelta->iBKGDblue;
  }
  if (pDelta->bHasGAMA) {
    pTarget->bHasGAMA = true;
    pTarget->iGamma = pDelta->iGamma;
  }
  if (pDelta->bHasCHRM) {
    pTarget->bHasCHRM = true;
    pTarget->iWhitepointx = pDelta->iWhitepointx;
    pTarget->iWhitepointy = pDelta->iWhitepointy;
    pTarget->iPrimaryredx = pDelta->iPrimaryredx;
    pTarget->iPrimaryredy = pDelta->iPrimaryredy;
    pTarget->iPrimarygreenx = pDelta->iPrimarygreenx;
    pTarget->iPrimarygreeny = pDelta->iPrimarygreeny;
    pTarget->iPrimarybluex = pDelta->iPrimarybluex;
    pTarget->iPrimarybluey = pDelta->iPrimarybluey;
  }
  if (pDelta->bHasSRGB) {
    pTarget->bHasSRGB = true;
    pTarget->iRenderingintent = pDelta->iRenderingintent;
  }
  if (pDelta->bHasICCP && pDelta != pTarget) {
    vexa_uint8* pProfile = nullptr;
    if (pDelta->iProfilesize != 0 && pDelta->pProfile != nullptr) {
      if (vexa_retcode iRetcode = alloc_bytes(pData, pDelta->iProfilesize, &pProfile))
        return iRetcode;
      std::memcpy(pProfile, pDelta->pProfile, pDelta->iProfilesize);
    }
    free_bytes(pData, pTarget->pProfile, pTarget->iProfilesize);
    pTarget->bHasICCP = true;
    pTarget->pProfile = pProfile;
    pTarget->iProfilesize = pProfile != nullptr ? pDelta->iProfilesize : 0;
  }
  return VEXA_NOERROR;
}

// The colour information that decides how an object's pixels look.
bool same_colour(const vexa_imagedata& a, const vexa_imagedata& b) {
  return a.bHasPLTE == b.bHasPLTE && a.iPLTEcount == b.iPLTEcount &&
         std::memcmp(a.aPLTEentries, b.aPLTEentries, sizeof(vexa_palette8)) == 0 &&
         a.bHasTRNS == b.bHasTRNS && a.iTRNScount == b.iTRNScount &&
         std::memcmp(a.aTRNSentries, b.aTRNSentries, sizeof(vexa_uint8arr)) == 0 &&
         a.iTRNSgray == b.iTRNSgray && a.iTRNSred == b.iTRNSred && a.iTRNSgreen == b.iTRNSgreen &&
         a.iTRNSblue == b.iTRNSblue && a.bHasGAMA == b.bHasGAMA && a.iGamma == b.iGamma &&
         a.bHasCHRM == b.bHasCHRM && a.iWhitepointx == b.iWhitepointx &&
         a.iWhitepointy == b.iWhitepointy && a.iPrimaryredx == b.iPrimaryredx &&
         a.iPrimaryredy == b.iPrimaryredy && a.iPrimarygreenx == b.iPrimarygreenx &&
         a.iPrimarygreeny == b.iPrimarygreeny && a.iPrimarybluex == b.iPrimarybluex &&
         a.iPrimarybluey == b.iPrimarybluey && a.bHasSRGB == b.bHasSRGB &&
         a.iRenderingintent == b.iRenderingintent && a.bHasICCP == b.bHasICCP &&
         a.pProfile == b.pProfile && a.bHasBKGD == b.bHasBKGD && a.iBKGDindex == b.iBKGDindex &&
         a.iBKGDgray == b.iBKGDgray && a.iBKGDred == b.iBKGDred && a.iBKGDgreen == b.iBKGDgreen &&
         a.iBKGDblue == b.iBKGDblue;
}

// Compositing the object again over itself leaves the canvas as it is: no alpha between 0 and
// full (a transparent colour or a palette whose alphas are all 0 or 255 qualifies).
bool composites_idempotently(const vexa_imagedata* pImage) {
  switch (pImage->iColortype) {
    case 0:
    case 2:
    case 8:
    case 10: return true;
    case 3:
      if (!pImage->bHasTRNS) return true;
      for (vexa_uint32 i = 0; i < pImage->iTRNScount && i < 256; i++)
        if (pImage->aTRNSentries[i] != 0 && pImage->aTRNSentries[i] != 255) return false;
      return true;
    default: return false;
  }
}

// A full replacement: the target takes the delta's header and pixels.
vexa_retcode replace_image(vexa_handle pData, vexa_image* pTarget, const vexa_imagedata* pDelta) {
  if (vexa_retcode iRetcode = reset_object_details(
          pData, pTarget, pDelta->iWidth, pDelta->iHeight, pDelta->iBitdepth, pDelta->iColortype,
          pDelta->iCompression, pDelta->iFilter, pDelta->iInterlace, false))
    return iRetcode;
  vexa_imagedata* pTargetdata = pTarget->pImagedata;
  if (pTargetdata->pImgdata != nullptr && pDelta->pImgdata != nullptr &&
      pTargetdata->iImgdatasize == pDelta->iImgdatasize)
    std::memcpy(pTargetdata->pImgdata, pDelta->pImgdata, pDelta->iImgdatasize);
  pTarget->bViewable = pTargetdata->bViewable = true;
  return VEXA_NOERROR;
}

// The palette patch on one record: colours and alphas set or added (modulo 256) for every
// used index below the count; the palette and transparency counts grow to the count.
void patch_palette(const vexa_pplt_fields& sPplt, vexa_uint32* piPltecount,
                   vexa_palette8e* pEntries, vexa_uint32* piTrnscount, vexa_uint8* pAlphas) {
  const vexa_uint8 iType = sPplt.iDeltatype;
  const bool bColour = iType == 0 || iType == 1 || iType == 4 || iType == 5;
  const bool bAlpha = iType >= 2;
  const bool bAdd = iType == 1 || iType == 3 || iType == 5;
  const vexa_uint32 iCount = sPplt.iCount < 256 ? sPplt.iCount : 256;
  // Indexes without an alpha entry so far were opaque.
  if (bAlpha)
    for (vexa_uint32 i = *piTrnscount; i < iCount; i++) pAlphas[i] = 255;
  for (vexa_uint32 i = 0; i < iCount; i++) {
    const vexa_pplt_entry& e = sPplt.aEntries[i];
    if (!e.bUsed) continue;
    if (bColour) {
      pEntries[i].iRed = vexa_uint8(bAdd ? pEntries[i].iRed + e.iRed : e.iRed);
      pEntries[i].iGreen = vexa_uint8(bAdd ? pEntries[i].iGreen + e.iGreen : e.iGreen);
      pEntries[i].iBlue = vexa_uint8(bAdd ? pEntries[i].iBlue + e.iBlue : e.iBlue);
    }
    if (bAlpha) pAlphas[i] = vexa_uint8(bAdd ? pAlphas[i] + e.iAlpha : e.iAlpha);
  }
  if (bColour && *piPltecount < iCount) *piPltecount = iCount;
  if (bAlpha && *piTrnscount < iCount) *piTrnscount = iCount;
}

// With bCarry the record takes the patch as transparency of its own; object 0 only keeps its
// entries current, so that its copy never carries the patch into a later merge.
void patch_imagedata(vexa_imagedata* pImage, const vexa_pplt_fields& sPplt, bool bCarry) {
  if (bCarry && !pImage->bHasTRNS && sPplt.iDeltatype >= 2) pImage->iTRNScount = 0;
  patch_palette(sPplt, &pImage->iPLTEcount, pImage->aPLTEentries, &pImage->iTRNScount,
                pImage->aTRNSentries);
  if (bCarry && sPplt.iDeltatype >= 2) pImage->bHasTRNS = true;
}

}  // namespace

vexa_retcode display_delta_target(vexa_handle pData, vexa_image* pTarget) {
  // A block change of an object whose looks are otherwise as the canvas shows them: only the
  // block needs compositing again.
  const vexa_deltastate& sDelta = pData->sDelta;
  if (is_block_type(sDelta.iDeltatype) && !sDelta.bColourchanged &&
      composites_idempotently(pTarget->pImagedata)) {
    const vexa_box sBlock{vexa_int32(sDelta.iDeltablockx),
                          vexa_int32(uint64_t(sDelta.iDeltablockx) + sDelta.iDeltablockwidth),
                          vexa_int32(sDelta.iDeltablocky),
                          vexa_int32(uint64_t(sDelta.iDeltablocky) + sDelta.iDeltablockheight)};
    return display_image(pData, pTarget, false, &sBlock);
  }
  return display_image(pData, pTarget, false);
}

vexa_retcode process_display_dhdr(vexa_handle pData, const vexa_dhdr_fields& sDhdr) {
  clear_row_routines(pData);
  pData->sDelta = vexa_deltastate{};

  vexa_image* pTarget = find_imageobject(pData, sDhdr.iObjectid);
  if (pTarget == nullptr) return report_error(pData, VEXA_NOSUCHOBJECT);
  if (!pTarget->pImagedata->bConcrete) return report_error(pData, VEXA_NOTCONCRETE);
  if (has_pending_magnification(pTarget))
    if (vexa_retcode iRetcode = magnify_imageobject(pData, pTarget)) return iRetcode;
  // A block must lie inside the target: the row routines write where it says.
  if (is_block_type(sDhdr.iDeltatype) &&
      (uint64_t(sDhdr.iBlockx) + sDhdr.iBlockwidth > pTarget->pImagedata->iWidth ||
       uint64_t(sDhdr.iBlocky) + sDhdr.iBlockheight > pTarget->pImagedata->iHeight))
    return report_error(pData, VEXA_INDEXRANGE);

  // Its pixels and palette change from here to the delta's end.
  image_data_changed(pData, pTarget->pImagedata);
  pData->sDelta.pDeltatarget = pTarget;
  pData->sDelta.iDeltaimagetype = sDhdr.iImagetype;
  pData->sDelta.iDeltatype = sDhdr.iDeltatype;
  pData->sDelta.iDeltablockwidth = sDhdr.iBlockwidth;
  pData->sDelta.iDeltablockheight = sDhdr.iBlockheight;
  pData->sDelta.iDeltablockx = sDhdr.iBlockx;
  pData->sDelta.iDeltablocky = sDhdr.iBlocky;
  return prepare_delta(pData);
}

vexa_retcode process_display_prom(vexa_handle pData, const vexa_prom_fields& sProm) {
  vexa_image* pTarget = pData->sDelta.pDeltatarget;
  if (pTarget == nullptr) return report_error(pData, VEXA_NOSUCHOBJECT);
  if (vexa_retcode iRetcode = promote_imageobject(pData, pTarget, sProm.iSampledepth,
                                                  sProm.iColortype, sProm.iFilltype))
    return iRetcode;
  pData->sDelta.bColourchanged = true;
  return prepare_delta(pData);  // the delta now follows the promoted target
}

vexa_retcode process_display_ipng(vexa_handle pData) {
  pData->sDelta.iDeltaimagetype = 1;
  return VEXA_NOERROR;
}

vexa_retcode process_display_pplt(vexa_handle pData, const vexa_pplt_fields& sPplt) {
  if (!pData->sSeq.bIndhdr) {
    // At the top level the stream's global palette and transparency change.
    vexa_globaldata& sGlobal = pData->sGlobal;
    if (!sGlobal.bGlobaltrns && sPplt.iDeltatype >= 2) sGlobal.iGlobaltrnscount = 0;
    patch_palette(sPplt, &sGlobal.iGlobalpltecount, sGlobal.aGlobalplteentries,
                  &sGlobal.iGlobaltrnscount, sGlobal.aGlobaltrnsraw);
    if (sPplt.iDeltatype != 2 && sPplt.iDeltatype != 3) sGlobal.bGlobalplte = true;
    if (sPplt.iDeltatype >= 2) sGlobal.bGlobaltrns = true;
    return VEXA_NOERROR;
  }
  // Inside a delta the target's palette changes at once, so that a patch replayed in a loop
  // builds on the last one; object 0's copy keeps the delta's own chunks checked against it.
  patch_imagedata(pData->sObjects.pObjzero->pImagedata, sPplt, false);
  pData->sDelta.bColourchanged = true;
  if (pData->sDelta.pDeltatarget != nullptr)
    patch_imagedata(pData->sDelta.pDeltatarget->pImagedata, sPplt, true);
  return VEXA_NOERROR;
}

vexa_retcode process_display_delta_ihdr(vexa_handle pData) {
  vexa_image* pTarget = pData->sDelta.pDeltatarget;
  if (pTarget == nullptr) return report_error(pData, VEXA_NOSUCHOBJECT);
  vexa_imagedata* pTargetdata = pTarget->pImagedata;
  const vexa_imageheader& sImage = pData->sImage;
  const vexa_uint8 iDeltatype = pData->sDelta.iDeltatype;

  // The delta's own header: a full replacement any, a block the block's size.
  if (vexa_retcode iRetcode = reset_object_details(
          pData, pData->sObjects.pObjzero, sImage.iDatawidth, sImage.iDataheight, sImage.iBitdepth,
          sImage.iColortype, sImage.iCompression, sImage.iFilter, sImage.iInterlace,
          iDeltatype == 0))
    return iRetcode;
  if (iDeltatype == 1 || iDeltatype == 4) {
    pTargetdata->iPixelsampledepth = sImage.iBitdepth;
    pTargetdata->iAlphasampledepth = sImage.iBitdepth;
  } else if (iDeltatype == 2 || iDeltatype == 5) {
    pTargetdata->iAlphasampledepth = sImage.iBitdepth;
  } else if (iDeltatype == 3 || iDeltatype == 6) {
    pTargetdata->iPixelsampledepth = sImage.iBitdepth;
  }
  pData->sRow.pTargetimage = pData->sObjects.pObjzero;
  // Applied while decoding only when the display runs: a stream that is only read leaves the
  // merge to the replay of its animation records.
  pData->sDelta.bDeltamatch = displays_now(pData) && (iDeltatype == 1 || iDeltatype == 4) &&
                              sImage.iBitdepth == pTargetdata->iBitdepth &&
                              sImage.iColortype == pTargetdata->iColortype;
  pData->sRow.fRowinit = rowinit_routine(sImage.iColortype, sImage.iBitdepth, sImage.iInterlace);
  pData->sRow.iFiltertypeofs = 0;
  pData->sRow.iDataofs = 1;
  return VEXA_NOERROR;
}

vexa_retcode execute_delta_image(vexa_handle pData, vexa_image* pTarget, vexa_image* pDelta) {
  if (!displays_now(pData) || pTarget == nullptr || pDelta == nullptr) return VEXA_NOERROR;
  vexa_imagedata* pTargetdata = pTarget->pImagedata;
  const vexa_imagedata* pDeltadata = pDelta->pImagedata;
  const vexa_imagedata sBefore = *pTargetdata;
  if (vexa_retcode iRetcode = merge_colour(pData, pTargetdata, pDeltadata)) return iRetcode;
  if (!same_colour(sBefore, *pTargetdata)) pData->sDelta.bColourchanged = true;
  const vexa_uint8 iDeltatype = pData->sDelta.iDeltatype;
  if (pData->sDelta.bDeltamatch || iDeltatype == 7) return VEXA_NOERROR;
  if (iDeltatype == 0) return replace_image(pData, pTarget, pDeltadata);

  // The target may have been promoted or defined again since the delta was read (a replay):
  // its rows take the delta's samples only at the same depth, and only where the target has them.
  if (pDeltadata->iBitdepth != pTargetdata->iBitdepth) return report_error(pData, VEXA_BADBITDEPTH);
  if (uint64_t(pData->sDelta.iDeltablockx) + pDeltadata->iWidth > pTargetdata->iWidth ||
      uint64_t(pData->sDelta.iDeltablocky) + pDeltadata->iHeight > pTargetdata->iHeight)
    return report_error(pData, VEXA_INDEXRANGE);
  const vexa_rowroutine fDelta = delta_routine(pTargetdata->iColortype, pTargetdata->iBitdepth,
                                               iDeltatype, pDeltadata->iColortype);
  if (fDelta == nullptr) return report_error(pData, VEXA_BADDELTAOP);

  // The rows are read from the delta object in place; the row state is the caller's again
  // afterwards.
  const vexa_rowstate sSavedrow = pData->sRow;
  vexa_image* pSavedretrieve = pData->sDisplay.pRetrieveimage;
  pData->sRow.fRowdelta = fDelta;
  pData->sRow.pTargetimage = pTarget;
  pData->sDisplay.pRetrieveimage = pDelta;
  pData->sRow.iPassnr = -1;
  pData->sRow.iRowstep = 1;
  pData->sRow.iColstep = 1;
  pData->sRow.iFirstcol = vexa_int32(pData->sDelta.iDeltablockx);
  pData->sRow.iRowpixels = vexa_int32(pDeltadata->iWidth);
  vexa_retcode iRetcode = VEXA_NOERROR;
  for (vexa_uint32 y = 0; y < pDeltadata->iHeight && iRetcode == VEXA_NOERROR; y++) {
    pData->sRow.iCurrow = vexa_int32(uint64_t(pData->sDelta.iDeltablocky) + y);
    iRetcode = fDelta(pData);
  }
  pData->sRow = sSavedrow;
  pData->sDisplay.pRetrieveimage = pSavedretrieve;
  return iRetcode;
}

}  // namespace vexa

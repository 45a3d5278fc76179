// Image objects, their reference-counted image data and the list of numbered objects.
#include "engine/objects/image_objects.h"

#include <cstring>

#include "engine/cms/cms.h"
#include "engine/core/memory.h"
#include "engine/core/sizes.h"
#include "engine/pixels/magnify.h"

namespace vexa {
namespace {

vexa_retcode free_imageobject_head(vexa_handle pData, vexa_objheader* pObject) {
  return free_imageobject(pData, reinterpret_cast<vexa_image*>(pObject));
}

vexa_retcode free_imagedata_head(vexa_handle pData, vexa_objheader* pObject) {
  return free_imagedataobject(pData, reinterpret_cast<vexa_imagedata*>(pObject));
}

// A copy of the stream's global ICC profile; none when the stream has none.
vexa_retcode copy_global_profile(vexa_handle pData, vexa_uint8** ppProfile,
                                 vexa_uint32* piProfilesize) {
  *ppProfile = nullptr;
  *piProfilesize = 0;
  if (!pData->sGlobal.bGlobaliccp || pData->sGlobal.iGlobalprofilesize == 0 ||
      pData->sGlobal.pGlobalprofile == nullptr)
    return VEXA_NOERROR;
  if (vexa_retcode iRetcode = alloc_bytes(pData, pData->sGlobal.iGlobalprofilesize, ppProfile))
    return iRetcode;
  std::memcpy(*ppProfile, pData->sGlobal.pGlobalprofile, pData->sGlobal.iGlobalprofilesize);
  *piProfilesize = pData->sGlobal.iGlobalprofilesize;
  return VEXA_NOERROR;
}

// Gives a data record the stream's global gAMA, cHRM, sRGB, iCCP and bKGD (the profile is the
// caller's copy and becomes the record's); what is absent gets the zero values of a new record.
// Palette and transparency are not global colour information.
void take_global_colour(vexa_handle pData, vexa_imagedata* pImagedata, vexa_uint8* pProfile,
                        vexa_uint32 iProfilesize) {
  pImagedata->bHasGAMA = pData->sGlobal.bGlobalgama;
  pImagedata->bHasCHRM = pData->sGlobal.bGlobalchrm;
  pImagedata->bHasSRGB = pData->sGlobal.bGlobalsrgb;
  pImagedata->bHasICCP = pData->sGlobal.bGlobaliccp;
  pImagedata->bHasBKGD = pData->sGlobal.bGlobalbkgd;
  const bool bChrm = pData->sGlobal.bGlobalchrm;
  pImagedata->iGamma = pData->sGlobal.bGlobalgama ? pData->sGlobal.iGlobalgamma : 0;
  pImagedata->iWhitepointx = bChrm ? pData->sGlobal.iGlobalwhitepointx : 0;
  pImagedata->iWhitepointy = bChrm ? pData->sGlobal.iGlobalwhitepointy : 0;
  pImagedata->iPrimaryredx = bChrm ? pData->sGlobal.iGlobalprimaryredx : 0;
  pImagedata->iPrimaryredy = bChrm ? pData->sGlobal.iGlobalprimaryredy : 0;
  pImagedata->iPrimarygreenx = bChrm ? pData->sGlobal.iGlobalprimarygreenx : 0;
  pImagedata->iPrimarygreeny = bChrm ? pData->sGlobal.iGlobalprimarygreeny : 0;
  pImagedata->iPrimarybluex = bChrm ? pData->sGlobal.iGlobalprimarybluex : 0;
  pImagedata->iPrimarybluey = bChrm ? pData->sGlobal.iGlobalprimarybluey : 0;
  pImagedata->iRenderingintent =
      pData->sGlobal.bGlobalsrgb ? pData->sGlobal.iGlobalrenderingintent : 0;
  pImagedata->pProfile = pProfile;
  pImagedata->iProfilesize = iProfilesize;
  pImagedata->iBKGDindex = 0;
  pImagedata->iBKGDgray = 0;
  pImagedata->iBKGDred = pData->sGlobal.bGlobalbkgd ? pData->sGlobal.iGlobalbkgdred : 0;
  pImagedata->iBKGDgreen = pData->sGlobal.bGlobalbkgd ? pData->sGlobal.iGlobalbkgdgreen : 0;
  pImagedata->iBKGDblue = pData->sGlobal.bGlobalbkgd ? pData->sGlobal.iGlobalbkgdblue : 0;
}

// A copy of iSize bytes in a block of its own; no block for an empty source.
vexa_retcode copy_block(vexa_handle pData, const void* pSource, vexa_uint32 iSize,
                        vexa_uint8** ppCopy) {
  *ppCopy = nullptr;
  if (iSize == 0 || pSource == nullptr) return VEXA_NOERROR;
  if (vexa_retcode iRetcode = alloc_bytes(pData, iSize, ppCopy)) return iRetcode;
  std::memcpy(*ppCopy, pSource, iSize);
  return VEXA_NOERROR;
}

// A zero-filled pixel buffer, none for an empty image.
vexa_retcode alloc_pixels(vexa_handle pData, vexa_uint32 iSize, vexa_uint8** ppPixels) {
  *ppPixels = nullptr;
  if (iSize == 0) return VEXA_NOERROR;
  return alloc_bytes(pData, iSize, ppPixels);
}

// A clipping box edge from an image size; sizes beyond the signed range stop at its end.
vexa_int32 box_edge(vexa_uint32 iSize) {
  return iSize > 0x7FFFFFFFu ? 0x7FFFFFFF : vexa_int32(iSize);
}

void clear_magnification(vexa_image* pImage) {
  pImage->iMagnmethodx = pImage->iMagnmethody = 0;
  pImage->iMagnx = pImage->iMagny = 0;
  pImage->iMagnleft = pImage->iMagnright = pImage->iMagntop = pImage->iMagnbottom = 0;
}

// Inserts a numbered object after the last object whose id is not larger.
void insert_imageobject(vexa_handle pData, vexa_image* pImage) {
  vexa_image* pAfter = pData->sObjects.pImagetail;
  while (pAfter != nullptr && pAfter->iId > pImage->iId)
    pAfter = reinterpret_cast<vexa_image*>(pAfter->sHeader.pPrev);
  if (pAfter == nullptr) {
    pImage->sHeader.pPrev = nullptr;
    pImage->sHeader.pNext = reinterpret_cast<vexa_objheader*>(pData->sObjects.pImagehead);
    if (pData->sObjects.pImagehead != nullptr)
      pData->sObjects.pImagehead->sHeader.pPrev = &pImage->sHeader;
    pData->sObjects.pImagehead = pImage;
    if (pData->sObjects.pImagetail == nullptr) pData->sObjects.pImagetail = pImage;
  } else {
    pImage->sHeader.pPrev = &pAfter->sHeader;
    pImage->sHeader.pNext = pAfter->sHeader.pNext;
    if (pAfter->sHeader.pNext != nullptr)
      pAfter->sHeader.pNext->pPrev = &pImage->sHeader;
    else
      pData->sObjects.pImagetail = pImage;
    pAfter->sHeader.pNext = &pImage->sHeader;
  }
}

// No handle pointer may outlive the object it names; a cleared current object means that
// object 0 receives the next image.
void forget_imageobject(vexa_handle pData, const vexa_image* pImage) {
  if (pData->sObjects.pCurrentobject == pImage) pData->sObjects.pCurrentobject = nullptr;
  if (pData->sDisplay.pRetrieveimage == pImage) pData->sDisplay.pRetrieveimage = nullptr;
  if (pData->sDisplay.pCloneobject == pImage) pData->sDisplay.pCloneobject = nullptr;
  if (pData->sRow.pTargetimage == pImage) pData->sRow.pTargetimage = nullptr;
  if (pData->sDelta.pDeltatarget == pImage) pData->sDelta.pDeltatarget = nullptr;
  if (pData->sDisplay.pCanvasimage == pImage) forget_canvas_image(pData, pImage->pImagedata);
}

void unlink_imageobject(vexa_handle pData, vexa_image* pImage) {
  vexa_objheader* pPrev = pImage->sHeader.pPrev;
  vexa_objheader* pNext = pImage->sHeader.pNext;
  if (pPrev != nullptr)
    pPrev->pNext = pNext;
  else if (pData->sObjects.pImagehead == pImage)
    pData->sObjects.pImagehead = reinterpret_cast<vexa_image*>(pNext);
  if (pNext != nullptr)
    pNext->pPrev = pPrev;
  else if (pData->sObjects.pImagetail == pImage)
    pData->sObjects.pImagetail = reinterpret_cast<vexa_image*>(pPrev);
  pImage->sHeader.pPrev = nullptr;
  pImage->sHeader.pNext = nullptr;
}

}  // namespace

vexa_retcode image_sizes(vexa_handle pData, uint64_t iWidth, uint64_t iHeight,
                         vexa_uint32 iSamplesize, vexa_uint32* piRowsize,
                         vexa_uint32* piImgdatasize) {
  *piRowsize = 0;
  *piImgdatasize = 0;
  uint64_t iRowsize, iImgdatasize;
  if (!checked_size(iWidth, iSamplesize, 0, kMaxAlloc, &iRowsize) ||
      !checked_size(iRowsize, iHeight, 0, kMaxAlloc, &iImgdatasize))
    return report_error(pData, VEXA_NOMEMORY);
  *piRowsize = vexa_uint32(iRowsize);
  *piImgdatasize = vexa_uint32(iImgdatasize);
  return VEXA_NOERROR;
}

vexa_uint32 stored_samplesize(vexa_uint8 iColortype, vexa_uint8 iBitdepth) {
  const bool bWide = iBitdepth > 8;
  switch (iColortype) {
    case 0:
    case 8: return bWide ? 2 : 1;
    case 3: return 1;
    case 2:
    case 10: return bWide ? 6 : 3;
    case 4:
    case 12: return bWide ? 4 : 2;
    case 6:
    case 14: return bWide ? 8 : 4;
    default: return 0;
  }
}

vexa_retcode create_imagedataobject(vexa_handle pData, vexa_bool bConcrete, vexa_bool bViewable,
                                    vexa_uint32 iWidth, vexa_uint32 iHeight, vexa_uint8 iBitdepth,
                                    vexa_uint8 iColortype, vexa_uint8 iCompression,
                                    vexa_uint8 iFilter, vexa_uint8 iInterlace,
                                    vexa_imagedata** ppObject) {
  *ppObject = nullptr;
  vexa_imagedata* pImagedata;
  if (vexa_retcode iRetcode = alloc_record(pData, &pImagedata)) return iRetcode;
  pImagedata->sHeader.fFree = free_imagedata_head;
  pImagedata->iRefcount = 1;
  pImagedata->bConcrete = bConcrete;
  pImagedata->bViewable = bViewable;
  pImagedata->iWidth = iWidth;
  pImagedata->iHeight = iHeight;
  pImagedata->iBitdepth = iBitdepth;
  pImagedata->iColortype = iColortype;
  pImagedata->iCompression = iCompression;
  pImagedata->iFilter = iFilter;
  pImagedata->iInterlace = iInterlace;
  pImagedata->iPixelsampledepth = iBitdepth;
  pImagedata->iAlphasampledepth = iBitdepth;
  pImagedata->iSamplesize = stored_samplesize(iColortype, iBitdepth);
  vexa_uint8* pProfile = nullptr;
  vexa_uint32 iProfilesize = 0;
  vexa_retcode iRetcode = image_sizes(pData, iWidth, iHeight, pImagedata->iSamplesize,
                                      &pImagedata->iRowsize, &pImagedata->iImgdatasize);
  if (iRetcode == VEXA_NOERROR)
    iRetcode = alloc_pixels(pData, pImagedata->iImgdatasize, &pImagedata->pImgdata);
  if (iRetcode == VEXA_NOERROR) iRetcode = copy_global_profile(pData, &pProfile, &iProfilesize);
  if (iRetcode != VEXA_NOERROR) {
    free_bytes(pData, pImagedata->pImgdata, pImagedata->iImgdatasize);
    free_record(pData, pImagedata);
    return iRetcode;
  }
  take_global_colour(pData, pImagedata, pProfile, iProfilesize);
  *ppObject = pImagedata;
  return VEXA_NOERROR;
}

vexa_retcode create_imageobject(vexa_handle pData, vexa_uint16 iId, vexa_bool bConcrete,
                                vexa_bool bVisible, vexa_bool bViewable, vexa_uint32 iWidth,
                                vexa_uint32 iHeight, vexa_uint8 iBitdepth, vexa_uint8 iColortype,
                                vexa_uint8 iCompression, vexa_uint8 iFilter, vexa_uint8 iInterlace,
                                vexa_int32 iPosx, vexa_int32 iPosy, vexa_bool bClipped,
                                vexa_int32 iClipleft, vexa_int32 iClipright, vexa_int32 iCliptop,
                                vexa_int32 iClipbottom, vexa_image** ppObject) {
  *ppObject = nullptr;
  vexa_image* pImage;
  if (vexa_retcode iRetcode = alloc_record(pData, &pImage)) return iRetcode;
  if (vexa_retcode iRetcode = create_imagedataobject(pData, bConcrete, bViewable, iWidth, iHeight,
                                                     iBitdepth, iColortype, iCompression, iFilter,
                                                     iInterlace, &pImage->pImagedata)) {
    free_record(pData, pImage);
    return iRetcode;
  }
  pImage->sHeader.fFree = free_imageobject_head;
  pImage->iId = iId;
  pImage->bVisible = bVisible;
  pImage->bViewable = bViewable;
  pImage->bValid =
      pData->sStatus.bDisplaying && pData->sStatus.bRunning && !pData->sStatus.bFreezing;
  pImage->iPosx = iPosx;
  pImage->iPosy = iPosy;
  pImage->bClipped = bClipped;
  pImage->iClipleft = iClipleft;
  pImage->iClipright = iClipright;
  pImage->iCliptop = iCliptop;
  pImage->iClipbottom = iClipbottom;
  if (iId != 0) insert_imageobject(pData, pImage);
  *ppObject = pImage;
  return VEXA_NOERROR;
}

vexa_retcode clone_imagedataobject(vexa_handle pData, vexa_bool bConcrete, vexa_imagedata* pSource,
                                   vexa_imagedata** ppClone) {
  *ppClone = nullptr;
  vexa_imagedata* pClone;
  if (vexa_retcode iRetcode = alloc_record(pData, &pClone)) return iRetcode;
  *pClone = *pSource;
  pClone->iRefcount = 1;
  pClone->pCmscache = nullptr;  // the copy builds its own when it is shown
  pClone->bConcrete = bConcrete;
  vexa_retcode iRetcode =
      copy_block(pData, pSource->pImgdata, pSource->iImgdatasize, &pClone->pImgdata);
  if (iRetcode == VEXA_NOERROR) {
    vexa_uint8* pProfile;
    iRetcode = copy_block(pData, pSource->pProfile, pSource->iProfilesize, &pProfile);
    pClone->pProfile = pProfile;
    if (iRetcode != VEXA_NOERROR) free_bytes(pData, pClone->pImgdata, pClone->iImgdatasize);
  }
  if (iRetcode != VEXA_NOERROR) {
    free_record(pData, pClone);
    return iRetcode;
  }
  *ppClone = pClone;
  return VEXA_NOERROR;
}

vexa_retcode clone_imageobject(vexa_handle pData, vexa_uint16 iId, vexa_bool bPartial,
                               vexa_bool bVisible, vexa_bool bAbstract, vexa_bool bHaslocation,
                               vexa_uint8 iLocationtype, vexa_int32 iPosx, vexa_int32 iPosy,
                               vexa_image* pSource, vexa_image** ppClone) {
  *ppClone = nullptr;
  // A numbered source shows its pending magnification in every copy: apply it first.
  if (pSource->iId != 0 && (pSource->iMagnmethodx != 0 || pSource->iMagnmethody != 0))
    if (vexa_retcode iRetcode = magnify_imageobject(pData, pSource)) return iRetcode;

  vexa_image* pClone;
  if (vexa_retcode iRetcode = alloc_record(pData, &pClone)) return iRetcode;
  if (bPartial) {
    pClone->pImagedata = pSource->pImagedata;
    pClone->pImagedata->iRefcount++;
  } else {
    const vexa_bool bConcrete = bAbstract ? false : pSource->pImagedata->bConcrete;
    if (vexa_retcode iRetcode =
            clone_imagedataobject(pData, bConcrete, pSource->pImagedata, &pClone->pImagedata)) {
      free_record(pData, pClone);
      return iRetcode;
    }
  }
  pClone->sHeader.fFree = free_imageobject_head;
  pClone->iId = iId;
  pClone->bVisible = bVisible;
  pClone->bViewable = pSource->bViewable;
  pClone->bClipped = pSource->bClipped;
  pClone->iClipleft = pSource->iClipleft;
  pClone->iClipright = pSource->iClipright;
  pClone->iCliptop = pSource->iCliptop;
  pClone->iClipbottom = pSource->iClipbottom;
  pClone->iMagnmethodx = pSource->iMagnmethodx;
  pClone->iMagnmethody = pSource->iMagnmethody;
  pClone->iMagnx = pSource->iMagnx;
  pClone->iMagny = pSource->iMagny;
  pClone->iMagnleft = pSource->iMagnleft;
  pClone->iMagnright = pSource->iMagnright;
  pClone->iMagntop = pSource->iMagntop;
  pClone->iMagnbottom = pSource->iMagnbottom;
  pClone->iPosx = pSource->iPosx;
  pClone->iPosy = pSource->iPosy;
  if (bHaslocation) {
    if (iLocationtype == 0) {
      pClone->iPosx = iPosx;
      pClone->iPosy = iPosy;
    } else {
      pClone->iPosx = add_saturated(pSource->iPosx, iPosx);
      pClone->iPosy = add_saturated(pSource->iPosy, iPosy);
    }
  }
  if (iId != 0) insert_imageobject(pData, pClone);
  *ppClone = pClone;
  return VEXA_NOERROR;
}

vexa_retcode reset_object_details(vexa_handle pData, vexa_image* pImage, vexa_uint32 iWidth,
                                  vexa_uint32 iHeight, vexa_uint8 iBitdepth, vexa_uint8 iColortype,
                                  vexa_uint8 iCompression, vexa_uint8 iFilter,
                                  vexa_uint8 iInterlace, vexa_bool bResetcolour,
                                  vexa_bool bPixels) {
  vexa_imagedata* pImagedata = pImage->pImagedata;
  image_data_changed(pData, pImagedata);
  const vexa_uint32 iSamplesize = stored_samplesize(iColortype, iBitdepth);
  vexa_uint32 iRowsize;
  vexa_uint32 iImgdatasize;
  if (vexa_retcode iRetcode =
          image_sizes(pData, iWidth, iHeight, iSamplesize, &iRowsize, &iImgdatasize))
    return iRetcode;
  if (!bPixels) iImgdatasize = 0;

  // Everything that can fail is allocated before anything changes.
  const bool bNewbuffer = iImgdatasize != pImagedata->iImgdatasize;
  vexa_uint8* pImgdata = nullptr;
  if (bNewbuffer)
    if (vexa_retcode iRetcode = alloc_pixels(pData, iImgdatasize, &pImgdata)) return iRetcode;
  vexa_uint8* pProfile = nullptr;
  vexa_uint32 iProfilesize = 0;
  if (bResetcolour)
    if (vexa_retcode iRetcode = copy_global_profile(pData, &pProfile, &iProfilesize)) {
      free_bytes(pData, pImgdata, iImgdatasize);
      return iRetcode;
    }

  pImagedata->iWidth = iWidth;
  pImagedata->iHeight = iHeight;
  pImagedata->iBitdepth = iBitdepth;
  pImagedata->iColortype = iColortype;
  pImagedata->iCompression = iCompression;
  pImagedata->iFilter = iFilter;
  pImagedata->iInterlace = iInterlace;
  pImagedata->iAlphabitdepth = 0;
  pImagedata->iSamplesize = iSamplesize;
  pImagedata->iRowsize = iRowsize;
  // A buffer of the same size stays, with its old contents.
  if (bNewbuffer) {
    free_bytes(pData, pImagedata->pImgdata, pImagedata->iImgdatasize);
    pImagedata->pImgdata = pImgdata;
    pImagedata->iImgdatasize = iImgdatasize;
  }
  if (iWidth != 0 && iHeight != 0 && !pImage->bClipped) {
    pImage->iClipleft = 0;
    pImage->iCliptop = 0;
    pImage->iClipright = box_edge(iWidth);
    pImage->iClipbottom = box_edge(iHeight);
  }
  if (pImage->iId != 0) clear_magnification(pImage);
  if (bResetcolour) {
    // A new image has no palette and no transparency until its own chunks give them.
    pImagedata->bHasPLTE = false;
    pImagedata->iPLTEcount = 0;
    pImagedata->bHasTRNS = false;
    pImagedata->iTRNScount = 0;
    free_bytes(pData, pImagedata->pProfile, pImagedata->iProfilesize);
    take_global_colour(pData, pImagedata, pProfile, iProfilesize);
  }
  return VEXA_NOERROR;
}

namespace {

// A sample of iFrom bits widened to iTo bits: by repeating its bits from the left (fill type
// 0), or by appending zero bits (fill type 1).
unsigned widen_sample(unsigned v, int iFrom, int iTo, vexa_uint8 iFilltype) {
  if (iFrom >= iTo) return v;
  if (iFilltype == 1) return v << (iTo - iFrom);
  unsigned iResult = 0;
  int iBits = 0;
  while (iBits < iTo) {
    iResult = (iResult << iFrom) | v;
    iBits += iFrom;
  }
  return iResult >> (iBits - iTo);
}

// The promotions of a non-indexed image (and of an indexed one to a deeper index): more
// channels, more bits, or both, never fewer.
bool promotion_allowed(vexa_uint8 iFrom, vexa_uint8 iFromdepth, vexa_uint8 iTo,
                       vexa_uint8 iTodepth) {
  if (iTodepth < iFromdepth) return false;
  switch (iFrom) {
    case 0: return iTo == 0 || iTo == 2 || iTo == 4 || iTo == 6;
    case 2: return iTo == 2 || iTo == 6;
    case 3: return iTo == 3 && iTodepth <= 8;
    case 4: return iTo == 4 || iTo == 6;
    case 6: return iTo == 6;
    default: return false;
  }
}

// The buffer of a new layout of an image's pixels, allocated zero-filled.
struct vexa_newlayout {
  vexa_uint32 iSamplesize;
  vexa_uint32 iRowsize;
  vexa_uint32 iImgdatasize;
  vexa_uint8* pPixels;
};

vexa_retcode alloc_layout(vexa_handle pData, const vexa_imagedata* pImagedata,
                          vexa_uint8 iColortype, vexa_uint8 iBitdepth, vexa_newlayout* pLayout) {
  pLayout->iSamplesize = stored_samplesize(iColortype, iBitdepth);
  if (vexa_retcode iRetcode =
          image_sizes(pData, pImagedata->iWidth, pImagedata->iHeight, pLayout->iSamplesize,
                      &pLayout->iRowsize, &pLayout->iImgdatasize))
    return iRetcode;
  return alloc_pixels(pData, pLayout->iImgdatasize, &pLayout->pPixels);
}

// The image takes the new layout in place of its old pixels.
void take_layout(vexa_handle pData, vexa_imagedata* pImagedata, const vexa_newlayout& sLayout,
                 vexa_uint8 iColortype, vexa_uint8 iBitdepth) {
  free_bytes(pData, pImagedata->pImgdata, pImagedata->iImgdatasize);
  pImagedata->pImgdata = sLayout.pPixels;
  pImagedata->iBitdepth = iBitdepth;
  pImagedata->iColortype = iColortype;
  pImagedata->iSamplesize = sLayout.iSamplesize;
  pImagedata->iRowsize = sLayout.iRowsize;
  pImagedata->iImgdatasize = sLayout.iImgdatasize;
}

// Promotes a grey, RGB, grey+alpha or RGBA image (or an indexed one to a deeper index). A new
// alpha channel is opaque except where the pixel matched the image's transparent colour.
vexa_retcode promote_samples(vexa_handle pData, vexa_image* pImage, vexa_uint8 iBitdepth,
                             vexa_uint8 iColortype, vexa_uint8 iFilltype) {
  vexa_imagedata* pImagedata = pImage->pImagedata;
  const vexa_uint8 iFrom = pImagedata->iColortype;
  const int iFromdepth = pImagedata->iBitdepth;
  if (!promotion_allowed(iFrom, vexa_uint8(iFromdepth), iColortype, iBitdepth)) return VEXA_NOERROR;
  if (iFrom == iColortype && iFromdepth == iBitdepth) return VEXA_NOERROR;
  vexa_newlayout sLayout;
  if (vexa_retcode iRetcode = alloc_layout(pData, pImagedata, iColortype, iBitdepth, &sLayout))
    return iRetcode;

  const int iFromchannels = iFrom == 2 ? 3 : iFrom == 4 ? 2 : iFrom == 6 ? 4 : 1;
  const bool bFromalpha = iFrom == 4 || iFrom == 6;
  const bool bToalpha = iColortype == 4 || iColortype == 6;
  const bool bTocolour = iColortype == 2 || iColortype == 6;
  const size_t iFrombytes = iFromdepth == 16 ? 2 : 1;
  const size_t iTobytes = iBitdepth == 16 ? 2 : 1;
  const bool bKey = pImagedata->bHasTRNS && !bFromalpha && bToalpha && iFrom != 3;
  const unsigned iOpaque = (1u << iBitdepth) - 1;
  const uint64_t iPixels = uint64_t(pImagedata->iWidth) * pImagedata->iHeight;
  const vexa_uint8* pSrc = pImagedata->pImgdata;
  vexa_uint8* pDst = sLayout.pPixels;
  for (uint64_t i = 0; pSrc != nullptr && i < iPixels; i++) {
    unsigned aIn[4] = {0, 0, 0, 0};
    for (int c = 0; c < iFromchannels; c++, pSrc += iFrombytes)
      aIn[c] = iFrombytes == 2 ? (unsigned(pSrc[0]) << 8 | pSrc[1]) : pSrc[0];
    bool bTransparent = false;
    if (bKey)
      bTransparent = iFrom == 0
                         ? aIn[0] == pImagedata->iTRNSgray
                         : aIn[0] == pImagedata->iTRNSred && aIn[1] == pImagedata->iTRNSgreen &&
                               aIn[2] == pImagedata->iTRNSblue;
    unsigned aOut[4];
    int iOut = 0;
    const int iColours = iFromchannels - (bFromalpha ? 1 : 0);
    const int iDepth = iFrom == 3 ? iBitdepth : iFromdepth;  // indexes keep their values
    for (int c = 0; c < (bTocolour ? 3 : 1); c++)
      aOut[iOut++] = iFrom == 3
                         ? aIn[0]
                         : widen_sample(aIn[iColours == 1 ? 0 : c], iDepth, iBitdepth, iFilltype);
    if (bToalpha)
      aOut[iOut++] = bFromalpha
                         ? widen_sample(aIn[iFromchannels - 1], iFromdepth, iBitdepth, iFilltype)
                         : (bTransparent ? 0 : iOpaque);
    for (int c = 0; c < iOut; c++, pDst += iTobytes) {
      if (iTobytes == 2) {
        pDst[0] = vexa_uint8(aOut[c] >> 8);
        pDst[1] = vexa_uint8(aOut[c]);
      } else {
        pDst[0] = vexa_uint8(aOut[c]);
      }
    }
  }

  take_layout(pData, pImagedata, sLayout, iColortype, iBitdepth);
  pImagedata->iPixelsampledepth = pImagedata->iAlphasampledepth = iBitdepth;
  if (bToalpha && iFrom != 3) pImagedata->bHasTRNS = false;
  return VEXA_NOERROR;
}

}  // namespace

vexa_retcode promote_imageobject(vexa_handle pData, vexa_image* pImage, vexa_uint8 iBitdepth,
                                 vexa_uint8 iColortype, vexa_uint8 iFilltype) {
  vexa_imagedata* pImagedata = pImage->pImagedata;
  image_data_changed(pData, pImagedata);
  if (pImagedata->iColortype != 3 || iColortype == 3)
    return promote_samples(pData, pImage, iBitdepth, iColortype, iFilltype);
  if (iColortype != 2 && iColortype != 6) return VEXA_NOERROR;

  // The stored layout follows the new bit depth, so the record stays consistent for every
  // routine that walks it: above 8 bits each palette byte becomes a 16-bit sample.
  const bool bWide = iBitdepth > 8;
  vexa_newlayout sLayout;
  if (vexa_retcode iRetcode = alloc_layout(pData, pImagedata, iColortype, iBitdepth, &sLayout))
    return iRetcode;
  const vexa_uint32 iSamplesize = sLayout.iSamplesize;

  // An indexed image stores one index byte per pixel; a palette never has more than 256
  // entries, whatever its counts say.
  const uint64_t iPixels = uint64_t(pImagedata->iWidth) * pImagedata->iHeight;
  const uint64_t iSourcepixels = pImagedata->pImgdata == nullptr ? 0 : pImagedata->iImgdatasize;
  const uint64_t iCount = iPixels < iSourcepixels ? iPixels : iSourcepixels;
  const vexa_uint32 iPltecount = pImagedata->iPLTEcount < 256 ? pImagedata->iPLTEcount : 256;
  const vexa_uint32 iTrnscount = pImagedata->iTRNScount < 256 ? pImagedata->iTRNScount : 256;
  const vexa_uint8* pSrc = pImagedata->pImgdata;
  vexa_uint8* pDst = sLayout.pPixels;
  for (uint64_t i = 0; i < iCount; i++, pDst += iSamplesize) {
    const vexa_uint8 iIndex = pSrc[i];
    if (iIndex >= iPltecount) continue;  // zero-filled, as the buffer came
    const vexa_palette8e& sEntry = pImagedata->aPLTEentries[iIndex];
    vexa_uint8 aSample[4] = {
        sEntry.iRed, sEntry.iGreen, sEntry.iBlue,
        iIndex < iTrnscount ? pImagedata->aTRNSentries[iIndex] : vexa_uint8(255)};
    const vexa_uint32 iChannels = iColortype == 6 ? 4 : 3;
    for (vexa_uint32 c = 0; c < iChannels; c++) {
      if (bWide) {
        pDst[2 * c] = aSample[c];
        pDst[2 * c + 1] = aSample[c];
      } else {
        pDst[c] = aSample[c];
      }
    }
  }

  take_layout(pData, pImagedata, sLayout, iColortype, iBitdepth);
  pImagedata->bHasPLTE = false;
  pImagedata->bHasTRNS = false;
  return VEXA_NOERROR;
}

namespace {

// One magnified dimension from the source size, method and edge and inner factors. A source
// dimension of 0 stays 0: with nothing to enlarge the formulas would invent edge pixels.
uint64_t magnified_size(vexa_uint32 iSize, vexa_uint16 iMethod, vexa_uint16 iFirst,
                        vexa_uint16 iInner, vexa_uint16 iLast) {
  const uint64_t n = iSize;
  if (iMethod == 0 || n == 0) return n;
  if (iMethod == 1) {
    uint64_t iNew = iFirst;
    if (n > 1) iNew += iLast;
    if (n > 2) iNew += (n - 2) * iInner;
    return iNew;
  }
  // Methods 2 to 5 add the new pixels between source pixels: ML + W - 1, plus MR - 1 when
  // W > 2, plus (W - 3) x (MX - 1) when W > 3, which sums without negative terms to these.
  if (n == 1) return iFirst;
  if (n == 2) return uint64_t(iFirst) + 1;
  return uint64_t(iFirst) + iLast + (n - 3) * iInner + 1;
}

// A method that uses a zero factor for a dimension of iSize would write nothing where the new
// size expects pixels (or rows): such a magnification is refused. The edge factor of the first
// pixel is always used, the other edge's and the inner one's only when there are pixels for
// them.
bool factors_usable(vexa_uint32 iSize, vexa_uint16 iMethod, vexa_uint16 iFirst, vexa_uint16 iInner,
                    vexa_uint16 iLast) {
  if (iMethod == 0 || iSize == 0) return true;
  const vexa_uint32 iLastfrom = iMethod == 1 ? 2 : 3;  // sizes from which MR and MX count
  if (iFirst == 0) return false;
  if (iSize >= iLastfrom && iLast == 0) return false;
  if (iSize > iLastfrom && iInner == 0) return false;
  return true;
}

}  // namespace

vexa_retcode magnify_imageobject(vexa_handle pData, vexa_image* pImage) {
  vexa_imagedata* pImagedata = pImage->pImagedata;
  image_data_changed(pData, pImagedata);
  if (!factors_usable(pImagedata->iWidth, pImage->iMagnmethodx, pImage->iMagnleft, pImage->iMagnx,
                      pImage->iMagnright) ||
      !factors_usable(pImagedata->iHeight, pImage->iMagnmethody, pImage->iMagntop, pImage->iMagny,
                      pImage->iMagnbottom))
    return report_error(pData, VEXA_BADMETHOD);
  if (pImagedata->iColortype == 3) {
    // A concrete numbered object must keep its colour type.
    if (pImagedata->bConcrete && pImage->iId != 0) return report_error(pData, VEXA_BADCOLORTYPE);
    if (vexa_retcode iRetcode =
            promote_imageobject(pData, pImage, 8, pImagedata->iTRNScount != 0 ? 6 : 2, 0))
      return iRetcode;
  }

  const vexa_uint32 iWidth = pImagedata->iWidth;
  const vexa_uint32 iHeight = pImagedata->iHeight;
  const uint64_t iNewwidth = magnified_size(iWidth, pImage->iMagnmethodx, pImage->iMagnleft,
                                            pImage->iMagnx, pImage->iMagnright);
  const uint64_t iNewheight = magnified_size(iHeight, pImage->iMagnmethody, pImage->iMagntop,
                                             pImage->iMagny, pImage->iMagnbottom);
  const vexa_uint32 iSamplesize = pImagedata->iSamplesize;
  vexa_uint32 iNewrowsize;
  vexa_uint32 iNewsize;
  if (vexa_retcode iRetcode =
          image_sizes(pData, iNewwidth, iNewheight, iSamplesize, &iNewrowsize, &iNewsize))
    return iRetcode;

  vexa_magnifyx fMagnifyx;
  vexa_magnifyy fMagnifyy;
  magnify_routines(pImagedata->iColortype, pImagedata->iBitdepth, pImage->iMagnmethodx,
                   pImage->iMagnmethody, &fMagnifyx, &fMagnifyy);

  vexa_uint8* pNew;
  if (vexa_retcode iRetcode = alloc_pixels(pData, iNewsize, &pNew)) return iRetcode;
  vexa_uint8* pWorkrow = nullptr;
  if (fMagnifyy != nullptr)
    if (vexa_retcode iRetcode = alloc_pixels(pData, iNewrowsize, &pWorkrow)) {
      free_bytes(pData, pNew, iNewsize);
      return iRetcode;
    }

  // The walk never writes beyond the new buffer, whatever the factors: rows past the last
  // output row, and pixels past the output width, are dropped.
  const vexa_uint32 iOldrowsize = pImagedata->iRowsize;
  const vexa_uint32 iCopysize = iOldrowsize < iNewrowsize ? iOldrowsize : iNewrowsize;
  vexa_uint32 iOutrow = 0;
  auto widen = [&](vexa_uint8* pSrcline) -> vexa_retcode {
    if (iOutrow >= iNewheight) return VEXA_NOERROR;
    vexa_uint8* pDstline = pNew + uint64_t(iOutrow) * iNewrowsize;
    iOutrow++;
    if (fMagnifyx != nullptr)
      return fMagnifyx(pData, pImage->iMagnx, pImage->iMagnleft, pImage->iMagnright, iWidth,
                       pSrcline, pDstline);
    if (iCopysize != 0) std::memcpy(pDstline, pSrcline, iCopysize);
    return VEXA_NOERROR;
  };

  vexa_retcode iRetcode = VEXA_NOERROR;
  if (pImagedata->pImgdata != nullptr && iNewsize != 0) {
    const vexa_uint16 iMethody = pImage->iMagnmethody;
    for (vexa_uint32 y = 0; y < iHeight && iRetcode == VEXA_NOERROR; y++) {
      vexa_uint8* pRow = pImagedata->pImgdata + uint64_t(y) * iOldrowsize;
      vexa_uint8* pNextrow = y + 1 < iHeight ? pRow + iOldrowsize : nullptr;
      iRetcode = widen(pRow);
      if (iRetcode != VEXA_NOERROR || fMagnifyy == nullptr) continue;
      if (!(y + 1 < iHeight || iHeight == 1 || iMethody == 1)) continue;
      vexa_uint32 iCount;
      if (y == 0)
        iCount = pImage->iMagntop;
      else if (iMethody == 1)
        iCount = y == iHeight - 1 ? pImage->iMagnbottom : pImage->iMagny;
      else
        iCount = y == iHeight - 2 ? pImage->iMagnbottom : pImage->iMagny;
      for (vexa_uint32 iStep = 1; iStep < iCount && iRetcode == VEXA_NOERROR; iStep++) {
        if (iOutrow >= iNewheight) break;
        iRetcode = fMagnifyy(pData, vexa_int32(iStep), vexa_int32(iCount), iWidth, pRow, pNextrow,
                             pWorkrow);
        if (iRetcode == VEXA_NOERROR) iRetcode = widen(pWorkrow);
      }
    }
  }
  free_bytes(pData, pWorkrow, iNewrowsize);
  if (iRetcode != VEXA_NOERROR) {
    free_bytes(pData, pNew, iNewsize);
    return iRetcode;
  }

  free_bytes(pData, pImagedata->pImgdata, pImagedata->iImgdatasize);
  pImagedata->pImgdata = pNew;
  pImagedata->iRowsize = iNewrowsize;
  pImagedata->iImgdatasize = iNewsize;
  pImagedata->iWidth = vexa_uint32(iNewwidth);
  pImagedata->iHeight = vexa_uint32(iNewheight);
  // Object 0 keeps its factors: every image decoded into it is enlarged the same way.
  if (pImage->iId != 0) clear_magnification(pImage);
  return VEXA_NOERROR;
}

vexa_retcode renum_imageobject(vexa_handle pData, vexa_image* pImage, vexa_uint16 iNewid,
                               vexa_bool bVisible, vexa_bool bAbstract, vexa_bool bHaslocation,
                               vexa_uint8 iLocationtype, vexa_int32 iPosx, vexa_int32 iPosy) {
  pImage->bVisible = bVisible;
  if (bHaslocation) {
    if (iLocationtype == 0) {
      pImage->iPosx = iPosx;
      pImage->iPosy = iPosy;
    } else {
      pImage->iPosx = add_saturated(pImage->iPosx, iPosx);
      pImage->iPosy = add_saturated(pImage->iPosy, iPosy);
    }
  }
  const bool bLinked = pImage->iId != 0;
  if (iNewid != 0) {
    // Its place: after the last other object whose id is not larger.
    vexa_image* pAfter = pData->sObjects.pImagetail;
    while (pAfter != nullptr && (pAfter == pImage || pAfter->iId > iNewid))
      pAfter = reinterpret_cast<vexa_image*>(pAfter->sHeader.pPrev);
    const bool bInplace =
        bLinked && pImage->sHeader.pPrev == (pAfter == nullptr ? nullptr : &pAfter->sHeader);
    if (!bInplace) {
      if (bLinked) unlink_imageobject(pData, pImage);
      pImage->iId = iNewid;
      insert_imageobject(pData, pImage);
    }
  } else if (bLinked) {
    unlink_imageobject(pData, pImage);  // objects with id 0 are never in the list
  }
  pImage->iId = iNewid;
  if (bAbstract) pImage->pImagedata->bConcrete = false;
  return VEXA_NOERROR;
}

void forget_canvas_image(vexa_handle pData, const vexa_imagedata* pImagedata) {
  if (pData->sDisplay.pCanvasdata == pImagedata) {
    pData->sDisplay.pCanvasimage = nullptr;
    pData->sDisplay.pCanvasdata = nullptr;
  }
}

void image_data_changed(vexa_handle pData, vexa_imagedata* pImagedata) {
  forget_canvas_image(pData, pImagedata);
  drop_corrected_pixels(pData, pImagedata);
}

vexa_retcode free_imagedataobject(vexa_handle pData, vexa_imagedata* pImagedata) {
  if (pImagedata->iRefcount > 0) pImagedata->iRefcount--;
  if (pImagedata->iRefcount == 0) {
    if (pData->sRow.pTargetdata == pImagedata) pData->sRow.pTargetdata = nullptr;
    free_cms_cache(pData, pImagedata);
    forget_canvas_image(pData, pImagedata);
    free_bytes(pData, pImagedata->pProfile, pImagedata->iProfilesize);
    free_bytes(pData, pImagedata->pImgdata, pImagedata->iImgdatasize);
    free_record(pData, pImagedata);
  }
  return VEXA_NOERROR;
}

vexa_retcode free_imageobject(vexa_handle pData, vexa_image* pImage) {
  forget_imageobject(pData, pImage);
  if (pImage->iId != 0) unlink_imageobject(pData, pImage);
  if (pImage->pImagedata != nullptr) free_imagedataobject(pData, pImage->pImagedata);
  free_record(pData, pImage);
  return VEXA_NOERROR;
}

vexa_image* find_imageobject(vexa_handle pData, vexa_uint16 iId) {
  for (vexa_image* p = pData->sObjects.pImagehead; p != nullptr;
       p = reinterpret_cast<vexa_image*>(p->sHeader.pNext))
    if (p->iId == iId) return p;
  return nullptr;
}

vexa_retcode drop_invalid_objects(vexa_handle pData) {
  vexa_image* p = pData->sObjects.pImagehead;
  while (p != nullptr) {
    vexa_image* pNext = reinterpret_cast<vexa_image*>(p->sHeader.pNext);
    if (!p->bValid) free_imageobject(pData, p);
    p = pNext;
  }
  return VEXA_NOERROR;
}

void free_all_imageobjects(vexa_handle pData) {
  while (pData->sObjects.pImagehead != nullptr)
    pData->sObjects.pImagehead->sHeader.fFree(pData, &pData->sObjects.pImagehead->sHeader);
  pData->sObjects.pImagetail = nullptr;
}

}  // namespace vexa

// Image objects, their reference-counted image data and the list of numbered objects.
#include "engine/objects/image_objects.h"

#include "engine/api/memory.h"

namespace vexa {
namespace {

vexa_retcode free_imageobject_head(vexa_handle pData, vexa_objheader* pObject) {
  return free_imageobject(pData, reinterpret_cast<vexa_image*>(pObject));
}

vexa_retcode free_imagedata_head(vexa_handle pData, vexa_objheader* pObject) {
  return free_imagedataobject(pData, reinterpret_cast<vexa_imagedata*>(pObject));
}

// Copies the stream's global colour information into a data record.
vexa_retcode copy_global_colour(vexa_handle pData, vexa_imagedata* pImagedata) {
  pImagedata->bHasGAMA = pData->bGlobalgama;
  pImagedata->bHasCHRM = pData->bGlobalchrm;
  pImagedata->bHasSRGB = pData->bGlobalsrgb;
  pImagedata->bHasICCP = pData->bGlobaliccp;
  pImagedata->bHasBKGD = pData->bGlobalbkgd;
  if (pData->bGlobalgama) pImagedata->iGamma = pData->iGlobalgamma;
  if (pData->bGlobalchrm) {
    pImagedata->iWhitepointx = pData->iGlobalwhitepointx;
    pImagedata->iWhitepointy = pData->iGlobalwhitepointy;
    pImagedata->iPrimaryredx = pData->iGlobalprimaryredx;
    pImagedata->iPrimaryredy = pData->iGlobalprimaryredy;
    pImagedata->iPrimarygreenx = pData->iGlobalprimarygreenx;
    pImagedata->iPrimarygreeny = pData->iGlobalprimarygreeny;
    pImagedata->iPrimarybluex = pData->iGlobalprimarybluex;
    pImagedata->iPrimarybluey = pData->iGlobalprimarybluey;
  }
  if (pData->bGlobalsrgb) pImagedata->iRenderingintent = pData->iGlobalrenderingintent;
  if (pData->bGlobaliccp && pData->iGlobalprofilesize != 0 && pData->pGlobalprofile != nullptr) {
    vexa_uint8* pProfile;
    if (vexa_retcode iRetcode = alloc_bytes(pData, pData->iGlobalprofilesize, &pProfile))
      return iRetcode;
    const vexa_uint8* pSrc = static_cast<const vexa_uint8*>(pData->pGlobalprofile);
    for (vexa_uint32 i = 0; i < pData->iGlobalprofilesize; i++) pProfile[i] = pSrc[i];
    pImagedata->iProfilesize = pData->iGlobalprofilesize;
    pImagedata->pProfile = pProfile;
  }
  if (pData->bGlobalbkgd) {
    pImagedata->iBKGDred = pData->iGlobalbkgdred;
    pImagedata->iBKGDgreen = pData->iGlobalbkgdgreen;
    pImagedata->iBKGDblue = pData->iGlobalbkgdblue;
  }
  return VEXA_NOERROR;
}

// Inserts a numbered object after the last object whose id is not larger.
void insert_imageobject(vexa_handle pData, vexa_image* pImage) {
  vexa_image* pAfter = pData->pImagetail;
  while (pAfter != nullptr && pAfter->iId > pImage->iId)
    pAfter = reinterpret_cast<vexa_image*>(pAfter->sHeader.pPrev);
  if (pAfter == nullptr) {
    pImage->sHeader.pPrev = nullptr;
    pImage->sHeader.pNext = &pData->pImagehead->sHeader;
    if (pData->pImagehead != nullptr) pData->pImagehead->sHeader.pPrev = &pImage->sHeader;
    pData->pImagehead = pImage;
    if (pData->pImagetail == nullptr) pData->pImagetail = pImage;
  } else {
    pImage->sHeader.pPrev = &pAfter->sHeader;
    pImage->sHeader.pNext = pAfter->sHeader.pNext;
    if (pAfter->sHeader.pNext != nullptr)
      pAfter->sHeader.pNext->pPrev = &pImage->sHeader;
    else
      pData->pImagetail = pImage;
    pAfter->sHeader.pNext = &pImage->sHeader;
  }
}

void unlink_imageobject(vexa_handle pData, vexa_image* pImage) {
  vexa_objheader* pPrev = pImage->sHeader.pPrev;
  vexa_objheader* pNext = pImage->sHeader.pNext;
  if (pPrev != nullptr)
    pPrev->pNext = pNext;
  else if (pData->pImagehead == pImage)
    pData->pImagehead = reinterpret_cast<vexa_image*>(pNext);
  if (pNext != nullptr)
    pNext->pPrev = pPrev;
  else if (pData->pImagetail == pImage)
    pData->pImagetail = reinterpret_cast<vexa_image*>(pPrev);
  pImage->sHeader.pPrev = nullptr;
  pImage->sHeader.pNext = nullptr;
}

}  // namespace

vexa_uint32 stored_samplesize(vexa_uint8 iColortype, vexa_uint8 iBitdepth) {
  const bool bWide = iBitdepth > 8;
  switch (iColortype) {
    case 0: case 8: return bWide ? 2 : 1;
    case 3: return 1;
    case 2: case 10: return bWide ? 6 : 3;
    case 4: case 12: return bWide ? 4 : 2;
    case 6: case 14: return bWide ? 8 : 4;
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
  const uint64_t iRowsize = uint64_t(iWidth) * pImagedata->iSamplesize;
  const uint64_t iImgdatasize = iRowsize * iHeight;
  if (iImgdatasize != 0) {
    if (iImgdatasize > kMaxAlloc) {
      free_record(pData, pImagedata);
      return report_error(pData, VEXA_NOMEMORY);
    }
    if (vexa_retcode iRetcode = alloc_bytes(pData, iImgdatasize, &pImagedata->pImgdata)) {
      free_record(pData, pImagedata);
      return iRetcode;
    }
  }
  pImagedata->iRowsize = vexa_uint32(iRowsize);
  pImagedata->iImgdatasize = vexa_uint32(iImgdatasize);
  if (vexa_retcode iRetcode = copy_global_colour(pData, pImagedata)) {
    free_bytes(pData, pImagedata->pImgdata, pImagedata->iImgdatasize);
    free_record(pData, pImagedata);
    return iRetcode;
  }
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
  if (vexa_retcode iRetcode =
          create_imagedataobject(pData, bConcrete, bViewable, iWidth, iHeight, iBitdepth,
                                 iColortype, iCompression, iFilter, iInterlace,
                                 &pImage->pImagedata)) {
    free_record(pData, pImage);
    return iRetcode;
  }
  pImage->sHeader.fFree = free_imageobject_head;
  pImage->iId = iId;
  pImage->bVisible = bVisible;
  pImage->bViewable = bViewable;
  pImage->bValid = pData->bDisplaying && pData->bRunning && !pData->bFreezing;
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

vexa_retcode free_imagedataobject(vexa_handle pData, vexa_imagedata* pImagedata) {
  if (pImagedata->iRefcount > 0) pImagedata->iRefcount--;
  if (pImagedata->iRefcount == 0) {
    free_bytes(pData, pImagedata->pProfile, pImagedata->iProfilesize);
    free_bytes(pData, pImagedata->pImgdata, pImagedata->iImgdatasize);
    free_record(pData, pImagedata);
  }
  return VEXA_NOERROR;
}

vexa_retcode free_imageobject(vexa_handle pData, vexa_image* pImage) {
  if (pImage->iId != 0) unlink_imageobject(pData, pImage);
  if (pImage->pImagedata != nullptr) free_imagedataobject(pData, pImage->pImagedata);
  free_record(pData, pImage);
  return VEXA_NOERROR;
}

vexa_image* find_imageobject(vexa_handle pData, vexa_uint16 iId) {
  for (vexa_image* p = pData->pImagehead; p != nullptr;
       p = reinterpret_cast<vexa_image*>(p->sHeader.pNext))
    if (p->iId == iId) return p;
  return nullptr;
}

vexa_retcode drop_invalid_objects(vexa_handle pData) {
  vexa_image* p = pData->pImagehead;
  while (p != nullptr) {
    vexa_image* pNext = reinterpret_cast<vexa_image*>(p->sHeader.pNext);
    if (!p->bValid) free_imageobject(pData, p);
    p = pNext;
  }
  return VEXA_NOERROR;
}

void free_all_imageobjects(vexa_handle pData) {
  while (pData->pImagehead != nullptr)
    pData->pImagehead->sHeader.fFree(pData, &pData->pImagehead->sHeader);
  pData->pImagetail = nullptr;
}

}  // namespace vexa

// Image objects, their reference-counted image data and the list of numbered objects: creation,
// clones, re-use for a new image, renumbering and release. Promotion is in promote_object.cpp,
// magnification in magnify_object.cpp.
#include "engine/objects/image_objects.h"

#include <cstring>

#include "engine/cms/cms.h"
#include "engine/core/memory.h"
#include "engine/core/sizes.h"

namespace vexa {
namespace {

// Gives free_imageobject the signature that sHeader.fFree expects. The cast holds only while
// sHeader is the first member of vexa_image; the casts between pNext or pPrev and vexa_image
// elsewhere in this unit rest on the same layout.
vexa_retcode free_imageobject_head(vexa_handle pData, vexa_objheader* pObject) {
  return free_imageobject(pData, reinterpret_cast<vexa_image*>(pObject));
}

// The same adapter for data records, so sHeader must stay the first member of vexa_imagedata too.
// A call through it gives up one reference and does not necessarily free the record.
vexa_retcode free_imagedata_head(vexa_handle pData, vexa_objheader* pObject) {
  return free_imagedataobject(pData, reinterpret_cast<vexa_imagedata*>(pObject));
}

// A copy of the stream's global ICC profile; none when the stream has none.
vexa_retcode copy_global_profile(vexa_handle pData, vexa_uint8** ppProfile,
                                 vexa_uint32* piProfilesize) {
  *ppProfile = nullptr;
  *piProfilesize = 0;
  // The flag alone is not enough: a global profile without bytes counts as none. That is still
  // success, so callers must test the pointer and not the return code to learn whether they got a
  // copy.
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
  // Flags and values are written together, so a record that is re-used keeps nothing of its former
  // colour chunks.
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
  // The previous pointer is overwritten, not freed. A new record has none; reset_object_details
  // releases the old profile before it calls this.
  pImagedata->pProfile = pProfile;
  pImagedata->iProfilesize = iProfilesize;
  // The global background is carried over as RGB only, so the index and gray forms are cleared.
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
  // Success with a null copy, so a caller can copy an absent buffer or profile without testing for
  // it first.
  if (iSize == 0 || pSource == nullptr) return VEXA_NOERROR;
  if (vexa_retcode iRetcode = alloc_bytes(pData, iSize, ppCopy)) return iRetcode;
  std::memcpy(*ppCopy, pSource, iSize);
  return VEXA_NOERROR;
}

// A clipping box edge from an image size; sizes beyond the signed range stop at its end.
vexa_int32 box_edge(vexa_uint32 iSize) {
  // For example 640 stays 640, while 0x80000000 would turn negative in a signed edge and gives
  // 0x7FFFFFFF instead.
  return iSize > 0x7FFFFFFFu ? 0x7FFFFFFF : vexa_int32(iSize);
}

// Inserts a numbered object after the last object whose id is not larger.
void insert_imageobject(vexa_handle pData, vexa_image* pImage) {
  // The search runs backwards from the tail and stops at the first id that is not larger. With ids
  // 2, 5, 9 in the list, a new 5 passes 9, stops at the old 5 and is linked between the two, so
  // equal ids keep their order of insertion.
  vexa_image* pAfter = pData->sObjects.pImagetail;
  while (pAfter != nullptr && pAfter->iId > pImage->iId)
    pAfter = reinterpret_cast<vexa_image*>(pAfter->sHeader.pPrev);
  // Either the list is empty or each id in it is larger: the object becomes the new head, and in
  // an empty list the tail as well.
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
    // Without a successor pAfter was the tail, and the new object takes over that role. This must
    // be read before pAfter's own pNext is changed below.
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
  // Needed although free_imagedataobject forgets the canvas as well: that happens only with the
  // last reference, and a record shared with a partial clone lives on while this image goes.
  if (pData->sDisplay.pCanvasimage == pImage) forget_canvas_image(pData, pImage->pImagedata);
}

// Head and tail move only if they name this object. One that is not in the list, with both links
// null, therefore leaves the list as it is.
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
  // Cleared links keep the detached object from pointing at neighbours that may be freed before it
  // is.
  pImage->sHeader.pPrev = nullptr;
  pImage->sHeader.pNext = nullptr;
}

}  // namespace

vexa_retcode alloc_pixels(vexa_handle pData, vexa_uint32 iSize, vexa_uint8** ppPixels) {
  *ppPixels = nullptr;
  // An empty image is no failure: the result is VEXA_NOERROR with a null buffer, which users of
  // pImgdata have to expect.
  if (iSize == 0) return VEXA_NOERROR;
  return alloc_bytes(pData, iSize, ppPixels);
}

void clear_magnification(vexa_image* pImage) {
  pImage->sMagn = vexa_magnification{};
}

vexa_retcode image_sizes(vexa_handle pData, uint64_t iWidth, uint64_t iHeight,
                         vexa_uint32 iSamplesize, vexa_uint32* piRowsize,
                         vexa_uint32* piImgdatasize) {
  *piRowsize = 0;
  *piImgdatasize = 0;
  uint64_t iRowsize, iImgdatasize;
  // The first product feeds the second, and a row that is too large ends the test before the
  // height is looked at. 100 x 50 pixels of 4 bytes give a row of 400 and a buffer of 20000. On
  // failure both results stay 0.
  if (!checked_size(iWidth, iSamplesize, 0, kMaxAlloc, &iRowsize) ||
      !checked_size(iRowsize, iHeight, 0, kMaxAlloc, &iImgdatasize))
    return report_error(pData, VEXA_NOMEMORY);
  *piRowsize = vexa_uint32(iRowsize);
  *piImgdatasize = vexa_uint32(iImgdatasize);
  return VEXA_NOERROR;
}

// Samples take whole bytes here, whatever the depth: 1-bit gray takes 1 byte per pixel, 16-bit
// RGBA takes 4 x 2 = 8. Types 8, 10, 12 and 14 are stored like 0, 2, 4 and 6.
vexa_uint32 stored_samplesize(vexa_uint8 iColortype, vexa_uint8 iBitdepth) {
  const bool bWide = iBitdepth > 8;
  switch (iColortype) {
    case 0:
    case 8: return bWide ? 2 : 1;
    // A palette index takes one byte at any depth.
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
  // This one reference belongs to the caller, who gives it up through free_imagedataobject.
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
  // Three steps that can fail run in sequence, each only if the one before succeeded. The profile
  // copy comes last, so the cleanup below has no profile to release.
  vexa_retcode iRetcode = image_sizes(pData, iWidth, iHeight, pImagedata->iSamplesize,
                                      &pImagedata->iRowsize, &pImagedata->iImgdatasize);
  if (iRetcode == VEXA_NOERROR)
    iRetcode = alloc_pixels(pData, pImagedata->iImgdatasize, &pImagedata->pImgdata);
  if (iRetcode == VEXA_NOERROR) iRetcode = copy_global_profile(pData, &pProfile, &iProfilesize);
  if (iRetcode != VEXA_NOERROR) {
    // Also reached before a pixel buffer exists, so it depends on free_bytes accepting a null
    // pointer.
    free_bytes(pData, pImagedata->pImgdata, pImagedata->iImgdatasize);
    free_record(pData, pImagedata);
    return iRetcode;
  }
  // From here the record owns the profile copy.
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
    // The image is not linked yet and has no data, so its bare record is released directly and not
    // through free_imageobject.
    free_record(pData, pImage);
    return iRetcode;
  }
  pImage->sHeader.fFree = free_imageobject_head;
  pImage->iId = iId;
  pImage->bVisible = bVisible;
  pImage->bViewable = bViewable;
  // An object made outside a running display, or while freezing, starts as not valid, and
  // drop_invalid_objects removes it if it is numbered.
  pImage->bValid =
      pData->sStatus.bDisplaying && pData->sStatus.bRunning && !pData->sStatus.bFreezing;
  pImage->iPosx = iPosx;
  pImage->iPosy = iPosy;
  pImage->bClipped = bClipped;
  pImage->iClipleft = iClipleft;
  pImage->iClipright = iClipright;
  pImage->iCliptop = iCliptop;
  pImage->iClipbottom = iClipbottom;
  // Linked last, when nothing can fail any more, so the list never holds a half-built object. The
  // id is not checked for duplicates here.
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
  // The assignment above also copied the source's count and its owned pointers. The count starts
  // anew, and the pointers must be replaced before the clone may be released as a record of its
  // own.
  pClone->iRefcount = 1;
  // The cache is owned by the source; left in place, it would be freed with both records.
  pClone->pCmscache = nullptr;
  pClone->bConcrete = bConcrete;
  vexa_retcode iRetcode =
      copy_block(pData, pSource->pImgdata, pSource->iImgdatasize, &pClone->pImgdata);
  if (iRetcode == VEXA_NOERROR) {
    vexa_uint8* pProfile;
    iRetcode = copy_block(pData, pSource->pProfile, pSource->iProfilesize, &pProfile);
    // Stored even on failure, when it is null, so the clone no longer names the source's profile.
    pClone->pProfile = pProfile;
    if (iRetcode != VEXA_NOERROR) free_bytes(pData, pClone->pImgdata, pClone->iImgdatasize);
  }
  if (iRetcode == VEXA_NOERROR) {
    // Comes after both copies, so a failure here has two blocks to give back.
    iRetcode = share_cms_cache(pData, pSource, pClone);
    if (iRetcode != VEXA_NOERROR) {
      free_bytes(pData, pClone->pImgdata, pClone->iImgdatasize);
      free_bytes(pData, pClone->pProfile, pClone->iProfilesize);
    }
  }
  if (iRetcode != VEXA_NOERROR) {
    // The failing step has already released the clone's own blocks. If the pixel copy failed,
    // pProfile is still the source's, so only the record itself may be freed here.
    free_record(pData, pClone);
    return iRetcode;
  }
  *ppClone = pClone;
  return VEXA_NOERROR;
}

// A partial clone shares the source's data record and gets only its own id, place, clipping and
// visibility; a full clone copies pixels and profile. The new object is complete before it enters
// the list.
vexa_retcode clone_imageobject(vexa_handle pData, vexa_uint16 iId, vexa_bool bPartial,
                               vexa_bool bVisible, vexa_bool bAbstract, vexa_bool bHaslocation,
                               vexa_uint8 iLocationtype, vexa_int32 iPosx, vexa_int32 iPosy,
                               vexa_image* pSource, vexa_image** ppClone) {
  *ppClone = nullptr;
  // A numbered source shows its pending magnification in every copy: apply it first.
  if (pSource->iId != 0 && (pSource->sMagn.iMethodx != 0 || pSource->sMagn.iMethody != 0))
    if (vexa_retcode iRetcode = magnify_imageobject(pData, pSource)) return iRetcode;

  vexa_image* pClone;
  if (vexa_retcode iRetcode = alloc_record(pData, &pClone)) return iRetcode;
  if (bPartial) {
    pClone->pImagedata = pSource->pImagedata;
    // The shared record now has one more owner. Later changes to its pixels or header fields show
    // in each object that shares it, and bAbstract has no effect on this path, since bConcrete
    // belongs to the shared record.
    pClone->pImagedata->iRefcount++;
  } else {
    // A full clone can lose concreteness but not gain it: an abstract source gives an abstract
    // copy even when bAbstract is false.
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
  // A numbered source has no pending method left at this point, as it was magnified above. A copy
  // of object 0 takes over the factors still to be applied.
  pClone->sMagn = pSource->sMagn;
  // The source's place is the default. With the source at (10, 20) and the values (5, -3),
  // location type 0 gives (5, -3) and any other type gives (15, 17).
  pClone->iPosx = pSource->iPosx;
  pClone->iPosy = pSource->iPosy;
  if (bHaslocation)
    set_location(pClone, iLocationtype, pSource->iPosx, pSource->iPosy, iPosx, iPosy);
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
  // Runs before the steps that can fail, so even a failed reset drops the canvas reference and the
  // corrected pixels. The record is then changed in place, and objects that share it through a
  // partial clone change with it.
  image_data_changed(pData, pImagedata);
  const vexa_uint32 iSamplesize = stored_samplesize(iColortype, iBitdepth);
  vexa_uint32 iRowsize;
  vexa_uint32 iImgdatasize;
  if (vexa_retcode iRetcode =
          image_sizes(pData, iWidth, iHeight, iSamplesize, &iRowsize, &iImgdatasize))
    return iRetcode;
  // The sizes were still checked and iRowsize is kept, so a record without pixels has a row size
  // but a buffer size of 0.
  if (!bPixels) iImgdatasize = 0;

  // Everything that can fail is allocated before anything changes.
  const bool bNewbuffer = iImgdatasize != pImagedata->iImgdatasize;
  vexa_uint8* pImgdata = nullptr;
  // Only the byte count decides: going from 10 x 20 to 20 x 10 pixels at the same sample size
  // keeps the buffer.
  if (bNewbuffer)
    if (vexa_retcode iRetcode = alloc_pixels(pData, iImgdatasize, &pImgdata)) return iRetcode;
  vexa_uint8* pProfile = nullptr;
  vexa_uint32 iProfilesize = 0;
  if (bResetcolour)
    if (vexa_retcode iRetcode = copy_global_profile(pData, &pProfile, &iProfilesize)) {
      // Frees only the buffer allocated above, null if the old one was to stay; the object still
      // holds its old pixels.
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
    // The old block is released with its old size, so this has to come before the two assignments.
    free_bytes(pData, pImagedata->pImgdata, pImagedata->iImgdatasize);
    pImagedata->pImgdata = pImgdata;
    pImagedata->iImgdatasize = iImgdatasize;
  }
  // An explicit clipping box survives re-use. Without one the box follows the new image, unless a
  // dimension is 0, in which case the former edges stay.
  if (iWidth != 0 && iHeight != 0 && !pImage->bClipped) {
    pImage->iClipleft = 0;
    pImage->iCliptop = 0;
    pImage->iClipright = box_edge(iWidth);
    pImage->iClipbottom = box_edge(iHeight);
  }
  // Factors pending for the replaced image must not enlarge the new one. Object 0 is exempt, as in
  // magnify_imageobject.
  if (pImage->iId != 0) clear_magnification(pImage);
  if (bResetcolour) {
    // A new image has no palette and no transparency until its own chunks give them.
    pImagedata->bHasPLTE = false;
    pImagedata->iPLTEcount = 0;
    pImagedata->bHasTRNS = false;
    pImagedata->iTRNScount = 0;
    // Must precede take_global_colour, which overwrites both pointer and size. Without
    // bResetcolour the old profile, palette and transparency stay as they are.
    free_bytes(pData, pImagedata->pProfile, pImagedata->iProfilesize);
    take_global_colour(pData, pImagedata, pProfile, iProfilesize);
  }
  return VEXA_NOERROR;
}

vexa_retcode renum_imageobject(vexa_handle pData, vexa_image* pImage, vexa_uint16 iNewid,
                               vexa_bool bVisible, vexa_bool bAbstract, vexa_bool bHaslocation,
                               vexa_uint8 iLocationtype, vexa_int32 iPosx, vexa_int32 iPosy) {
  // Visibility and place change first and do not depend on the list. The rest moves the object
  // only if the new id breaks the ascending order.
  pImage->bVisible = bVisible;
  if (bHaslocation) set_location(pImage, iLocationtype, pImage->iPosx, pImage->iPosy, iPosx, iPosy);
  // Read from the old id, before it is replaced below: a nonzero id means that the object is in
  // the list.
  const bool bLinked = pImage->iId != 0;
  if (iNewid != 0) {
    // Its place: after the last other object whose id is not larger.
    vexa_image* pAfter = pData->sObjects.pImagetail;
    // The object itself is skipped, as its old id says nothing about its new place.
    while (pAfter != nullptr && (pAfter == pImage || pAfter->iId > iNewid))
      pAfter = reinterpret_cast<vexa_image*>(pAfter->sHeader.pPrev);
    // With ids 3, 7, 9, changing 7 to 8 finds 3, already its predecessor, so the links stay.
    // Changing 7 to 10 finds 9, and the object moves to the end.
    const bool bInplace =
        bLinked && pImage->sHeader.pPrev == (pAfter == nullptr ? nullptr : &pAfter->sHeader);
    if (!bInplace) {
      if (bLinked) unlink_imageobject(pData, pImage);
      // insert_imageobject sorts by iId, so the new id has to be in place before the call.
      pImage->iId = iNewid;
      insert_imageobject(pData, pImage);
    }
  } else if (bLinked) {
    unlink_imageobject(pData, pImage);  // objects with id 0 are never in the list
  }
  // Covers the cases that set no id above: an object that kept its place and one that becomes
  // unnumbered.
  pImage->iId = iNewid;
  // The flag lies in the data record, so partial clones that share it become abstract as well.
  if (bAbstract) pImage->pImagedata->bConcrete = false;
  return VEXA_NOERROR;
}

// Compares the data and not the image, because the canvas may show these pixels through another
// object that shares the record.
void forget_canvas_image(vexa_handle pData, const vexa_imagedata* pImagedata) {
  if (pData->sDisplay.pCanvasdata == pImagedata) {
    pData->sDisplay.pCanvasimage = nullptr;
    pData->sDisplay.pCanvasdata = nullptr;
  }
}

// To be called before pixels or their meaning change, as reset_object_details and
// magnify_imageobject do.
void image_data_changed(vexa_handle pData, vexa_imagedata* pImagedata) {
  forget_canvas_image(pData, pImagedata);
  drop_corrected_pixels(pData, pImagedata);
}

vexa_retcode free_imagedataobject(vexa_handle pData, vexa_imagedata* pImagedata) {
  // Gives up one owner's reference: with a count of 2 the record stays for the other owner. The
  // test keeps the unsigned count from wrapping below 0.
  if (pImagedata->iRefcount > 0) pImagedata->iRefcount--;
  if (pImagedata->iRefcount == 0) {
    // Pointers to the record and the blocks it owns go first, since the record is needed to find
    // them.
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
  // Comes first because it still reads pImagedata, which may be freed two steps later.
  forget_imageobject(pData, pImage);
  // Must happen before the record is freed, or its neighbours would keep links to released memory.
  if (pImage->iId != 0) unlink_imageobject(pData, pImage);
  if (pImage->pImagedata != nullptr) free_imagedataobject(pData, pImage->pImagedata);
  free_record(pData, pImage);
  return VEXA_NOERROR;
}

vexa_image* find_imageobject(vexa_handle pData, vexa_uint16 iId) {
  // Only numbered objects are in the list, so id 0 gives null even when object 0 exists. If an id
  // occurs twice, the object nearer the head is returned.
  for (vexa_image* p = pData->sObjects.pImagehead; p != nullptr;
       p = reinterpret_cast<vexa_image*>(p->sHeader.pNext))
    if (p->iId == iId) return p;
  return nullptr;
}

void free_imageobjects_where(vexa_handle pData, bool (*fDrop)(const vexa_image* pImage)) {
  vexa_image* p = pData->sObjects.pImagehead;
  while (p != nullptr) {
    // Read before the call below, which may free p together with its links. For the same reason
    // fDrop must only judge the object: if it freed the next one, the saved pointer would dangle.
    vexa_image* pNext = reinterpret_cast<vexa_image*>(p->sHeader.pNext);
    if (fDrop(p)) free_imageobject(pData, p);
    p = pNext;
  }
}

vexa_retcode drop_invalid_objects(vexa_handle pData) {
  // Object 0 is not in the list and so is left alone, whatever its bValid says.
  free_imageobjects_where(pData, [](const vexa_image* p) { return !p->bValid; });
  return VEXA_NOERROR;
}

void free_all_imageobjects(vexa_handle pData) {
  // The loop ends because fFree leads to free_imageobject, which unlinks the head and so moves
  // pImagehead on. A free function that left the object linked would make it run on released
  // memory.
  while (pData->sObjects.pImagehead != nullptr)
    pData->sObjects.pImagehead->sHeader.fFree(pData, &pData->sObjects.pImagehead->sHeader);
  pData->sObjects.pImagetail = nullptr;
}

}  // namespace vexa

// The list of animation objects.
#include "engine/objects/animation_objects.h"

#include <cstring>

#include "engine/core/list.h"
#include "engine/display/display.h"
#include "engine/display/display_chunks.h"
#include "engine/objects/image_objects.h"

namespace vexa {

void free_all_aniobjects(vexa_handle pData) {
  release_list(&pData->sObjects.pAnihead, &pData->sObjects.pAnitail,
               [&](vexa_objheader* p) { p->fFree(pData, p); });
  // Nothing may point into the list any more: the replay position and the TERM record.
  pData->sDisplay.pCurraniobj = nullptr;
  pData->sControl.pTermaniobject = nullptr;
}

void add_ani_object(vexa_handle pData, vexa_objheader* pObject) {
  // The old tail becomes the predecessor before pAnitail moves on. The header's links are
  // overwritten here, so an object handed in must not be a member of another list.
  pObject->pPrev = pData->sObjects.pAnitail;
  pObject->pNext = nullptr;
  if (pData->sObjects.pAnitail != nullptr)
    pData->sObjects.pAnitail->pNext = pObject;
  else
    pData->sObjects.pAnihead = pObject;
  // From here on the list owns the object: it is released through its fFree when the list is
  // emptied.
  pData->sObjects.pAnitail = pObject;
  pObject->iAtframe = pData->sCounters.iCurrentframe;
  pObject->iAtlayer = pData->sCounters.iCurrentlayer;
  pObject->iAttime = pData->sCounters.iCurrentplaytime;
  // A replay position that is already set is not moved. When several records arrive while the
  // display is stopped, the first of them stays the starting point and the later ones are reached
  // through pNext.
  if (pData->sStatus.bDisplaying && !pData->sStatus.bRunning &&
      pData->sDisplay.pCurraniobj == nullptr)
    pData->sDisplay.pCurraniobj = pObject;
}

}  // namespace vexa

// ---- Records of the top-level colour chunks

namespace vexa {
namespace {

// Turns the header pointer of the list back into the record. This relies on sHeader being the
// first member of the record type. Nothing checks the type, so a routine may only be installed in
// records of the type it casts to.
template <typename T>
T* as_record(vexa_objheader* pObject) {
  return reinterpret_cast<T*>(pObject);
}

// Drops the stream's global profile. Pointer and size are cleared together because
// copy_global_profile reads both to decide whether there is a profile to copy.
void release_global_profile(vexa_handle pData) {
  free_bytes(pData, pData->sGlobal.pGlobalprofile, pData->sGlobal.iGlobalprofilesize);
  pData->sGlobal.pGlobalprofile = nullptr;
  pData->sGlobal.iGlobalprofilesize = 0;
}

// A PLTE or tRNS record of iCount (at most 256) of the 256 entries at pEntries.
template <typename E>
vexa_retcode add_table_record(vexa_handle pData, vexa_replayobject fReplay, vexa_uint32 iCount,
                              const E* pEntries) {
  vexa_ani_table<E>* pRecord;
  if (vexa_retcode iRetcode =
          create_ani_record(pData, free_ani_plain<vexa_ani_table<E>>, fReplay, &pRecord))
    return iRetcode;
  if (pRecord == nullptr) return VEXA_NOERROR;
  pRecord->iCount = iCount < 256 ? iCount : 256;
  std::memcpy(pRecord->aEntries, pEntries, sizeof(pRecord->aEntries));
  return VEXA_NOERROR;
}

// The replay of PLTE and tRNS: the record's table becomes the global one.
template <typename E>
vexa_retcode take_table(vexa_objheader* pObject, vexa_bool* pbGlobal, vexa_uint32* piCount,
                        E* aGlobal) {
  const vexa_ani_table<E>* pRecord = as_record<vexa_ani_table<E>>(pObject);
  *pbGlobal = true;
  *piCount = pRecord->iCount;
  std::memcpy(aGlobal, pRecord->aEntries, sizeof(pRecord->aEntries));
  return VEXA_NOERROR;
}

// An empty chunk withdraws the global value, one with data sets it.
template <typename V, typename G>
void take_global(vexa_bool bEmpty, V iValue, vexa_bool* pbGlobal, G* piGlobal) {
  *pbGlobal = !bEmpty;
  *piGlobal = bEmpty ? 0 : iValue;
}

}  // namespace

vexa_retcode create_ani_plte(vexa_handle pData, vexa_uint32 iEntrycount,
                             const vexa_palette8 aEntries) {
  return add_table_record(pData, process_ani_plte, iEntrycount, aEntries);
}

vexa_retcode create_ani_trns(vexa_handle pData, vexa_uint32 iRawlen, const vexa_uint8arr aRawdata) {
  return add_table_record(pData, process_ani_trns, iRawlen, aRawdata);
}

// The empty header in the temporary is only a placeholder. add_ani_record puts the linked header
// back after copying the values, so the list links and routines survive.
vexa_retcode create_ani_gama(vexa_handle pData, const vexa_gama_fields& sFields) {
  return add_ani_record(pData, process_ani_gama, vexa_ani_gama{{}, sFields});
}

vexa_retcode create_ani_chrm(vexa_handle pData, const vexa_chrm_fields& sFields) {
  return add_ani_record(pData, process_ani_chrm, vexa_ani_chrm{{}, sFields});
}

vexa_retcode create_ani_srgb(vexa_handle pData, const vexa_srgb_fields& sFields) {
  return add_ani_record(pData, process_ani_srgb, vexa_ani_srgb{{}, sFields});
}

// Records a profile change. It cannot use the plain add_ani_record, because the profile needs a
// block of its own and therefore a release routine that frees it.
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
    // Pointer and size are set only after the copy is complete, so free_ani_iccp and
    // process_ani_iccp see either a full profile or none.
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
  vexa_globaldata& g = pData->sGlobal;
  return take_table<vexa_palette8e>(pObject, &g.bGlobalplte, &g.iGlobalpltecount,
                                    g.aGlobalplteentries);
}

vexa_retcode process_ani_trns(vexa_handle pData, vexa_objheader* pObject) {
  vexa_globaldata& g = pData->sGlobal;
  return take_table<vexa_uint8>(pObject, &g.bGlobaltrns, &g.iGlobaltrnscount, g.aGlobaltrnsraw);
}

void take_global_gama(vexa_globaldata& sGlobal, const vexa_gama_fields& sGama) {
  take_global(sGama.bEmpty, sGama.iGamma, &sGlobal.bGlobalgama, &sGlobal.iGlobalgamma);
}

void take_global_chrm(vexa_globaldata& sGlobal, const vexa_chrm_fields& sChrm) {
  const bool bSet = !sChrm.bEmpty;
  sGlobal.bGlobalchrm = bSet;
  sGlobal.iGlobalwhitepointx = bSet ? sChrm.iWhitepointx : 0;
  sGlobal.iGlobalwhitepointy = bSet ? sChrm.iWhitepointy : 0;
  sGlobal.iGlobalprimaryredx = bSet ? sChrm.iRedx : 0;
  sGlobal.iGlobalprimaryredy = bSet ? sChrm.iRedy : 0;
  sGlobal.iGlobalprimarygreenx = bSet ? sChrm.iGreenx : 0;
  sGlobal.iGlobalprimarygreeny = bSet ? sChrm.iGreeny : 0;
  sGlobal.iGlobalprimarybluex = bSet ? sChrm.iBluex : 0;
  sGlobal.iGlobalprimarybluey = bSet ? sChrm.iBluey : 0;
}

void take_global_srgb(vexa_globaldata& sGlobal, const vexa_srgb_fields& sSrgb) {
  take_global(sSrgb.bEmpty, sSrgb.iRenderingintent, &sGlobal.bGlobalsrgb,
              &sGlobal.iGlobalrenderingintent);
}

vexa_retcode process_ani_gama(vexa_handle pData, vexa_objheader* pObject) {
  take_global_gama(pData->sGlobal, as_record<vexa_ani_gama>(pObject)->sFields);
  return VEXA_NOERROR;
}

vexa_retcode process_ani_chrm(vexa_handle pData, vexa_objheader* pObject) {
  take_global_chrm(pData->sGlobal, as_record<vexa_ani_chrm>(pObject)->sFields);
  return VEXA_NOERROR;
}

vexa_retcode process_ani_srgb(vexa_handle pData, vexa_objheader* pObject) {
  take_global_srgb(pData->sGlobal, as_record<vexa_ani_srgb>(pObject)->sFields);
  return VEXA_NOERROR;
}

// Replays a profile change in three forms: an empty chunk removes the global profile, a record
// with a profile installs a copy, and a record without one sets the flag but leaves no profile
// bytes.
vexa_retcode process_ani_iccp(vexa_handle pData, vexa_objheader* pObject) {
  const vexa_ani_iccp* pRecord = as_record<vexa_ani_iccp>(pObject);
  if (pRecord->bEmpty) {
    pData->sGlobal.bGlobaliccp = false;
    release_global_profile(pData);
    return VEXA_NOERROR;
  }
  // The global profile gets a copy of its own, because release_global_profile frees it at the next
  // change while the record must keep its bytes for later replays.
  vexa_uint8* pCopy = nullptr;
  if (pRecord->iProfilesize != 0 && pRecord->pProfile != nullptr) {
    if (vexa_retcode iRetcode = alloc_bytes(pData, pRecord->iProfilesize, &pCopy)) return iRetcode;
    std::memcpy(pCopy, pRecord->pProfile, pRecord->iProfilesize);
  }
  // The old profile goes only after the new copy exists, so a failed allocation returns with the
  // global profile unchanged.
  release_global_profile(pData);
  pData->sGlobal.bGlobaliccp = true;
  pData->sGlobal.pGlobalprofile = pCopy;
  // The size follows the copy, not the record, so a null profile is paired with size 0.
  pData->sGlobal.iGlobalprofilesize = pCopy != nullptr ? pRecord->iProfilesize : 0;
  return VEXA_NOERROR;
}

// Unlike the gamma or chromaticity records this one has no empty form, so replaying it can only
// set a background colour, not withdraw it.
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
  // The profile is freed first, since its pointer and size are read from the record that the next
  // call releases.
  free_bytes(pData, pRecord->pProfile, pRecord->iProfilesize);
  return free_ani_plain<vexa_ani_iccp>(pData, pObject);
}

}  // namespace vexa

// ---- decoded images

namespace vexa {
namespace {

// Release routine of a recorded image. The record has id 0, so free_imageobject does not try to
// unlink it from the list of numbered objects, although its header links are in use by the
// animation list.
vexa_retcode free_ani_image(vexa_handle pData, vexa_objheader* pObject) {
  return free_imageobject(pData, reinterpret_cast<vexa_image*>(pObject));
}

// Replaces the image of pTarget's data record by a copy of pSource's: size, depths, colour
// type, methods, colour-chunk data, pixels and profile. The record keeps what belongs to it
// rather than to the image (its head and release routine, its reference count, its frozen,
// concrete and viewable flags, its colour transform), so a record shared with other objects
// stays sound. The target is unchanged when a copy cannot be allocated.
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

  // A copy of the whole image, then what belongs to the record restored.
  const vexa_objheader sHeader = pTarget->sHeader;
  const vexa_uint32 iRefcount = pTarget->iRefcount;
  const vexa_bool bFrozen = pTarget->bFrozen, bConcrete = pTarget->bConcrete;
  const vexa_bool bViewable = pTarget->bViewable;
  vexa_cmscache* pCmscache = pTarget->pCmscache;
  *pTarget = *pSource;
  pTarget->sHeader = sHeader;
  pTarget->iRefcount = iRefcount;
  pTarget->bFrozen = bFrozen;
  pTarget->bConcrete = bConcrete;
  pTarget->bViewable = bViewable;
  pTarget->pCmscache = pCmscache;
  pTarget->iProfilesize = pProfile != nullptr ? pSource->iProfilesize : 0;
  pTarget->pProfile = pProfile;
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
  clear_magnification(pRecord);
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
    // A breakpoint means this record was interrupted by a timer. The merge was done before the
    // break and must not be applied to the target twice.
    if (pData->sDisplay.iBreakpoint == vexa_breakpoint::none) {
      pData->sDelta.bDeltamatch = false;
      iRetcode = execute_delta_image(pData, pTarget, pRecord);
    }
    if (iRetcode == VEXA_NOERROR && pTarget != nullptr && pTarget->bVisible && pTarget->bViewable)
      iRetcode = display_delta_target(pData, pTarget);
    // The delta stays open across a timer break, so that the resumed call comes back into this
    // branch. It is closed only once the display step has finished.
    if (iRetcode == VEXA_NOERROR && !pData->sStatus.bTimerbreak) pData->sSeq.bIndhdr = false;
  } else if (pData->sObjects.pCurrentobject != nullptr) {
    vexa_image* pCurrent = pData->sObjects.pCurrentobject;
    // As with a delta, the pixels are copied in on the first entry only; a resumed call goes
    // straight on to the display.
    if (pData->sDisplay.iBreakpoint == vexa_breakpoint::none) {
      if (vexa_retcode iCopy = copy_imagedata(pData, pCurrent->pImagedata, pRecord->pImagedata))
        return iCopy;
      // copy_imagedata leaves the viewable flags alone, so the object's flag is taken from the
      // record here.
      pCurrent->bViewable = pRecord->bViewable;
    }
    if (pCurrent->bVisible && pCurrent->bViewable) iRetcode = display_image(pData, pCurrent, false);
  } else {
    // Placement is read from object 0 at every replay and not from the time of recording, so
    // position, clipping and visibility changes replayed before this record take effect.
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
      // The enlargement has to come before the display and may fail, in which case nothing is
      // shown.
      iRetcode = magnify_ani_image(pData, pRecord);
      if (iRetcode == VEXA_NOERROR) iRetcode = display_image(pData, pRecord, false);
    }
  }
  // The breakpoint tells the next call whether this record was interrupted or finished. On an
  // error it keeps its old value.
  if (iRetcode == VEXA_NOERROR)
    pData->sDisplay.iBreakpoint =
        pData->sStatus.bTimerbreak ? vexa_breakpoint::record : vexa_breakpoint::none;
  return iRetcode;
}

}  // namespace

vexa_retcode create_ani_image(vexa_handle pData) {
  if (!pData->sProps.bCacheplayback) return VEXA_NOERROR;
  vexa_image* pSource = pData->sSeq.bIndhdr ? pData->sObjects.pObjzero : receiving_object(pData);
  // Object 0 is reset at the end of its image: the record takes a PNG or JNG image's pixels
  // over instead of copying them, unless the end of the image still shows object 0 or another
  // object shares its pixels. Delta images are left to copy.
  vexa_imagedata* pSourcedata = pSource->pImagedata;
  const bool bTakeover = pSource == pData->sObjects.pObjzero &&
                         (pData->sSeq.bInihdr || pData->sSeq.bInjhdr) && !pData->sSeq.bIndhdr &&
                         !image_end_shows_object(pData, pSource) && pSourcedata->iRefcount == 1;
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

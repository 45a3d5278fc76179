// Display processing of the MNG control chunks: object definition (DEFI, BASI, CLON, DISC),
// placement (MOVE, CLIP), visibility (SHOW), subframes (FRAM), snapshots (SAVE, SEEK),
// magnification (MAGN) and the end of the stream (MEND with the repetition TERM asks for).
//
// An operation that shows objects can be interrupted by a timer break: it then records its
// resume point and is entered again with it set, to finish what it was doing.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/core/byteorder.h"
#include "engine/core/errors.h"
#include "engine/display/display.h"
#include "engine/display/display_chunks.h"
#include "engine/objects/animation_objects.h"
#include "engine/objects/image_objects.h"
#include "engine/pixels/rowproc.h"

namespace vexa {
namespace {

vexa_image* next_object(const vexa_image* p) {
  return reinterpret_cast<vexa_image*>(p->sHeader.pNext);
}
vexa_image* previous_object(const vexa_image* p) {
  return reinterpret_cast<vexa_image*>(p->sHeader.pPrev);
}

// Visits the numbered object of every id from iFrom to iTo inclusive, upwards when iTo >= iFrom
// and downwards otherwise; each id once (the first object of an id, as find_imageobject would
// give it), ids without an object skipped. The walk follows the sorted object list, so a range
// of 65535 ids costs no more than the list. fVisit returns false to stop the walk.
template <typename Visit>
void walk_ids(vexa_handle pData, vexa_uint16 iFrom, vexa_uint16 iTo, Visit fVisit) {
  if (iTo >= iFrom) {
    for (vexa_image* p = pData->sObjects.pImagehead; p != nullptr && p->iId <= iTo;) {
      vexa_image* pNext = next_object(p);
      const vexa_image* pPrev = previous_object(p);
      if (p->iId >= iFrom && (pPrev == nullptr || pPrev->iId != p->iId))
        if (!fVisit(p)) return;
      p = pNext;
    }
  } else {
    for (vexa_image* p = pData->sObjects.pImagetail; p != nullptr && p->iId >= iTo;) {
      vexa_image* pPrev = previous_object(p);
      if (p->iId <= iFrom && (pPrev == nullptr || pPrev->iId != p->iId))
        if (!fVisit(p)) return;
      p = pPrev;
    }
  }
}

// Frame clipping off and the background layer drawn: the display goes back to its background.
vexa_retcode clear_to_background(vexa_handle pData) {
  pData->sFrame.bClipping = false;
  return load_bkgdlayer(pData);
}

}  // namespace

// ---- DEFI

namespace {

// The DEFI fields that the chunk carried, applied to an existing object.
void apply_defi(const vexa_defi_fields& sDefi, vexa_image* pImage) {
  if (sDefi.bHasdonotshow) pImage->bVisible = sDefi.iDonotshow == 0;
  if (sDefi.bHasloca) {
    pImage->iPosx = sDefi.iXlocation;
    pImage->iPosy = sDefi.iYlocation;
  }
  if (sDefi.bHasclip) {
    pImage->bClipped = true;
    pImage->iClipleft = sDefi.iLeftcb;
    pImage->iClipright = sDefi.iRightcb;
    pImage->iCliptop = sDefi.iTopcb;
    pImage->iClipbottom = sDefi.iBottomcb;
  }
}

}  // namespace

vexa_retcode process_display_defi(vexa_handle pData, const vexa_defi_fields& sDefi) {
  const vexa_uint16 iId = sDefi.iObjectid;
  if (iId == 0) {
    apply_defi(sDefi, pData->sObjects.pObjzero);
    pData->sObjects.pCurrentobject = nullptr;
    return VEXA_NOERROR;
  }
  if (vexa_image* pImage = find_imageobject(pData, iId)) {
    apply_defi(sDefi, pImage);
    pImage->bViewable = false;  // until an image is decoded into it again
    if (sDefi.bHasconcrete) pImage->pImagedata->bConcrete = sDefi.iConcrete == 1;
    pData->sObjects.pCurrentobject = pImage;
    return VEXA_NOERROR;
  }
  vexa_image* pImage;
  if (vexa_retcode iRetcode =
          create_imageobject(pData, iId, sDefi.iConcrete == 1, sDefi.iDonotshow == 0, false, 0, 0,
                             0, 0, 0, 0, 0, sDefi.iXlocation, sDefi.iYlocation, sDefi.bHasclip,
                             sDefi.iLeftcb, sDefi.iRightcb, sDefi.iTopcb, sDefi.iBottomcb, &pImage))
    return iRetcode;
  pData->sObjects.pCurrentobject = pImage;
  return VEXA_NOERROR;
}

// ---- BASI

namespace {

// Repeats one stored pixel over the whole buffer.
void fill_pixels(vexa_imagedata* pImagedata, const vexa_uint8* pPixel) {
  const vexa_uint32 iSize = pImagedata->iSamplesize;
  if (pImagedata->pImgdata == nullptr || iSize == 0) return;
  vexa_uint8* pEnd = pImagedata->pImgdata + pImagedata->iImgdatasize;
  for (vexa_uint8* p = pImagedata->pImgdata; p + iSize <= pEnd; p += iSize)
    std::memcpy(p, pPixel, iSize);
}

// One sample in the stored layout: 16-bit samples big-endian, smaller ones as the low byte.
vexa_uint8* put_sample(vexa_uint8* p, vexa_uint16 iValue, bool bWide) {
  if (bWide) {
    *p++ = vexa_uint8(iValue >> 8);
    *p++ = vexa_uint8(iValue);
  } else {
    *p++ = vexa_uint8(iValue);
  }
  return p;
}

}  // namespace

namespace {

// Fills the object with the basis colour in its stored layout; an indexed object gets the
// colour as palette entry 0, a fully transparent alpha becomes the object's tRNS.
void fill_basis_colour(vexa_imagedata* pImagedata, const vexa_basi_fields& sBasi) {
  const vexa_ihdr_fields& sHead = sBasi.sImage;
  const vexa_uint16 iRed = sBasi.iRed, iGreen = sBasi.iGreen, iBlue = sBasi.iBlue;
  const vexa_uint16 iAlpha = sBasi.iAlpha;
  const bool bHasalpha = sBasi.bHasalpha;
  const bool bWide = sHead.iBitdepth > 8;
  vexa_uint8 aPixel[8] = {};
  vexa_uint8* p = aPixel;
  switch (sHead.iColortype) {
    case 0:
      put_sample(p, iRed, bWide);
      fill_pixels(pImagedata, aPixel);
      if (bHasalpha && iAlpha == 0) {
        pImagedata->bHasTRNS = true;
        pImagedata->iTRNSgray = iRed;
      }
      break;
    case 2:
      p = put_sample(p, iRed, bWide);
      p = put_sample(p, iGreen, bWide);
      put_sample(p, iBlue, bWide);
      fill_pixels(pImagedata, aPixel);
      if (bHasalpha && iAlpha == 0) {
        pImagedata->bHasTRNS = true;
        pImagedata->iTRNSred = iRed;
        pImagedata->iTRNSgreen = iGreen;
        pImagedata->iTRNSblue = iBlue;
      }
      break;
    case 3: {
      // The basis colour is palette entry 0 and every pixel is index 0. A buffer kept from an
      // earlier image of the same size still holds that image's indices, so it is cleared.
      if (pImagedata->pImgdata != nullptr)
        std::memset(pImagedata->pImgdata, 0, pImagedata->iImgdatasize);
      const vexa_uint8 iBitdepth = sHead.iBitdepth;
      pImagedata->bHasPLTE = true;
      pImagedata->iPLTEcount = iBitdepth == 1   ? 2
                               : iBitdepth == 2 ? 4
                               : iBitdepth == 4 ? 16
                               : iBitdepth == 8 ? 256
                                                : 1;
      std::memset(pImagedata->aPLTEentries, 0, sizeof(pImagedata->aPLTEentries));
      pImagedata->aPLTEentries[0].iRed = vexa_uint8(iRed);
      pImagedata->aPLTEentries[0].iGreen = vexa_uint8(iGreen);
      pImagedata->aPLTEentries[0].iBlue = vexa_uint8(iBlue);
      if (bHasalpha && iAlpha <= 254) {
        pImagedata->bHasTRNS = true;
        pImagedata->iTRNScount = 1;
        pImagedata->aTRNSentries[0] = vexa_uint8(iAlpha);
      }
      break;
    }
    case 4:
      p = put_sample(p, iRed, bWide);
      put_sample(p, iAlpha, bWide);
      fill_pixels(pImagedata, aPixel);
      break;
    case 6:
      p = put_sample(p, iRed, bWide);
      p = put_sample(p, iGreen, bWide);
      p = put_sample(p, iBlue, bWide);
      put_sample(p, iAlpha, bWide);
      fill_pixels(pImagedata, aPixel);
      break;
    default: break;
  }
}

}  // namespace

vexa_retcode process_display_basi(vexa_handle pData, const vexa_basi_fields& sBasi) {
  const vexa_ihdr_fields& sHead = sBasi.sImage;
  vexa_image* pImage = receiving_object(pData);
  pData->sRow.fRowdisplay = nullptr;
  pData->sRow.fRowcorrect = nullptr;
  pData->sRow.fRowstore = nullptr;
  pData->sRow.fRowprocess = nullptr;
  if (vexa_retcode iRetcode = reset_object_details(
          pData, pImage, sHead.iWidth, sHead.iHeight, sHead.iBitdepth, sHead.iColortype,
          sHead.iCompression, sHead.iFilter, sHead.iInterlace, false))
    return iRetcode;
  vexa_imagedata* pImagedata = pImage->pImagedata;
  pImage->bViewable = sBasi.iViewable == 1;
  pImagedata->bViewable = sBasi.iViewable == 1;
  pData->sRow.pTargetimage = pImage;
  fill_basis_colour(pImagedata, sBasi);

  pData->sRow.fRowinit = rowinit_routine(sHead.iColortype, sHead.iBitdepth, sHead.iInterlace);
  pData->sRow.iFiltertypeofs = 0;
  pData->sRow.iDataofs = 1;
  return VEXA_NOERROR;
}

// ---- SHOW

namespace {

// Modes 6 and 7: the visible object passes on to the next existing one in the range, wrapping
// to the first; mode 6 shows the new one.
vexa_retcode show_cycle(vexa_handle pData) {
  vexa_image* pChosen = nullptr;
  bool bAftervisible = false;
  walk_ids(pData, pData->sControl.sSHOW.iFirstid, pData->sControl.sSHOW.iLastid,
           [&](vexa_image* p) {
             const bool bWasvisible = p->bVisible;
             if (bAftervisible && pChosen == nullptr) {
               p->bVisible = true;
               pChosen = p;
             } else {
               p->bVisible = false;
             }
             bAftervisible = bWasvisible;
             return true;
           });
  if (pChosen == nullptr)
    walk_ids(pData, pData->sControl.sSHOW.iFirstid, pData->sControl.sSHOW.iLastid,
             [&](vexa_image* p) {
               p->bVisible = true;
               pChosen = p;
               return false;
             });

  pData->sDisplay.iBreakpoint = vexa_breakpoint::none;
  if (pData->sControl.sSHOW.iMode == 6 && pChosen != nullptr) {
    if (vexa_retcode iRetcode = display_image(pData, pChosen, false)) return iRetcode;
    if (pData->sStatus.bTimerbreak) {
      pData->sDisplay.iBreakpoint = vexa_breakpoint::showobject;
      pData->sDisplay.iSHOWnextid = pChosen->iId;
    }
  }
  return VEXA_NOERROR;
}

// What modes 0 to 5 do to one object; true when it is to be shown.
bool show_by_mode(vexa_uint8 iMode, vexa_image* pImage) {
  switch (iMode) {
    case 0: pImage->bVisible = true; return true;
    case 1: pImage->bVisible = false; return false;
    case 2: return pImage->bVisible;
    case 3: pImage->bVisible = true; return false;
    case 4: pImage->bVisible = !pImage->bVisible; return pImage->bVisible;
    case 5: pImage->bVisible = !pImage->bVisible; return false;
    default: return false;
  }
}

}  // namespace

vexa_retcode process_display_show(vexa_handle pData, const vexa_show_fields& sShow) {
  pData->sControl.sSHOW = sShow;
  return process_display_show_walk(pData);
}

vexa_retcode process_display_show_walk(vexa_handle pData) {
  if (pData->sDisplay.iBreakpoint ==
      vexa_breakpoint::showobject) {  // mode 6 was interrupted while showing its object
    if (vexa_image* pImage = find_imageobject(pData, pData->sDisplay.iSHOWnextid))
      if (vexa_retcode iRetcode = display_image(pData, pImage, false)) return iRetcode;
    pData->sDisplay.iBreakpoint = vexa_breakpoint::none;
    return VEXA_NOERROR;
  }

  const vexa_uint16 iLast = pData->sControl.sSHOW.iLastid;
  vexa_uint16 iFrom = pData->sControl.sSHOW.iFirstid;
  if (pData->sDisplay.iBreakpoint == vexa_breakpoint::show) {
    // The object whose display a timer interrupted is shown first; the walk goes on after it.
    const vexa_uint16 iNext = pData->sDisplay.iSHOWnextid;
    if (vexa_image* pImage = find_imageobject(pData, iNext)) {
      if (vexa_retcode iRetcode = display_image(pData, pImage, false)) return iRetcode;
      if (pData->sStatus.bTimerbreak) return VEXA_NOERROR;
    }
    pData->sDisplay.iBreakpoint = vexa_breakpoint::none;
    if (iNext == iLast) return VEXA_NOERROR;
    iFrom = vexa_uint16(iNext + pData->sDisplay.iSHOWstep);
  } else {
    pData->sDisplay.iSHOWstep = iLast >= pData->sControl.sSHOW.iFirstid ? 1 : -1;
  }

  const vexa_uint8 iMode = pData->sControl.sSHOW.iMode;
  if (iMode == 6 || iMode == 7) return show_cycle(pData);

  vexa_retcode iRetcode = VEXA_NOERROR;
  pData->sDisplay.iBreakpoint = vexa_breakpoint::none;
  walk_ids(pData, iFrom, iLast, [&](vexa_image* p) {
    if (!show_by_mode(iMode, p)) return true;
    iRetcode = display_image(pData, p, false);
    if (iRetcode != VEXA_NOERROR) return false;
    if (pData->sStatus.bTimerbreak) {
      pData->sDisplay.iBreakpoint = vexa_breakpoint::show;
      pData->sDisplay.iSHOWnextid = p->iId;
      return false;
    }
    return true;
  });
  return iRetcode;
}

// ---- CLON

vexa_retcode process_display_clon(vexa_handle pData, const vexa_clon_fields& sClon) {
  const vexa_uint16 iCloneid = sClon.iCloneid;
  const vexa_uint8 iClonetype = sClon.iClonetype;
  const bool bHasloca = sClon.bHasloca;
  const vexa_uint8 iLocationtype = sClon.iLocationtype;
  const vexa_int32 iLocationx = sClon.iLocationx;
  const vexa_int32 iLocationy = sClon.iLocationy;
  // A replayed CLON whose clone waits to be shown continues there instead of cloning again.
  if (pData->sDisplay.iBreakpoint == vexa_breakpoint::clon) return process_display_clon_show(pData);

  vexa_image* pSource = find_imageobject(pData, sClon.iSourceid);
  if (pSource == nullptr) return report_error(pData, VEXA_NOSUCHOBJECT);
  // Object 0 always exists: a clone numbered 0 could never be listed, or released.
  if (iCloneid == 0 || find_imageobject(pData, iCloneid) != nullptr)
    return report_error(pData, VEXA_DUPLICATEOBJECT);

  const bool bVisible = sClon.bHasdonotshow ? sClon.iDonotshow == 0 : pSource->bVisible;
  const bool bAbstract = sClon.iConcrete == 1;
  vexa_image* pClone = nullptr;
  switch (iClonetype) {
    case 0:
    case 1:
      if (vexa_retcode iRetcode =
              clone_imageobject(pData, iCloneid, iClonetype == 1, bVisible, bAbstract, bHasloca,
                                iLocationtype, iLocationx, iLocationy, pSource, &pClone))
        return iRetcode;
      // A numbered clone is a live object like one DEFI creates; left invalid, it would be
      // dropped when the input ends, while the animation may still show it.
      pClone->bValid =
          pData->sStatus.bDisplaying && pData->sStatus.bRunning && !pData->sStatus.bFreezing;
      break;
    case 2:
      if (vexa_retcode iRetcode =
              renum_imageobject(pData, pSource, iCloneid, bVisible, bAbstract, bHasloca,
                                iLocationtype, iLocationx, iLocationy))
        return iRetcode;
      pClone = pSource;
      break;
    default: return VEXA_NOERROR;
  }

  if (pClone->bViewable && pClone->bVisible) {
    pData->sDisplay.pCloneobject = pClone;
    if (vexa_retcode iRetcode = display_image(pData, pClone, false)) return iRetcode;
    if (pData->sStatus.bTimerbreak) pData->sDisplay.iBreakpoint = vexa_breakpoint::clon;
  }
  return VEXA_NOERROR;
}

vexa_retcode process_display_clon_show(vexa_handle pData) {
  if (pData->sDisplay.pCloneobject != nullptr)
    if (vexa_retcode iRetcode = display_image(pData, pData->sDisplay.pCloneobject, false))
      return iRetcode;
  pData->sDisplay.iBreakpoint = vexa_breakpoint::none;
  return VEXA_NOERROR;
}

// ---- DISC

vexa_retcode process_display_disc(vexa_handle pData, vexa_uint32 iCount, const vexa_uint8* pIds) {
  if (iCount == 0) {  // everything that a SEEK would not keep
    vexa_image* p = pData->sObjects.pImagehead;
    while (p != nullptr) {
      vexa_image* pNext = next_object(p);
      if (!p->bFrozen) free_imageobject(pData, p);
      p = pNext;
    }
    return VEXA_NOERROR;
  }
  for (vexa_uint32 i = 0; i < iCount; i++)
    if (vexa_image* pImage = find_imageobject(pData, vexa_get_uint16(pIds + 2 * uint64_t(i))))
      free_imageobject(pData, pImage);
  return VEXA_NOERROR;
}

// ---- FRAM

vexa_retcode process_display_fram(vexa_handle pData, const vexa_fram_fields& sFram) {
  if (pData->sDisplay.iBreakpoint == vexa_breakpoint::fram)
    return process_display_fram_start(pData);
  if (vexa_retcode iRetcode = next_frame(pData, sFram)) return iRetcode;
  if (pData->sStatus.bTimerbreak) pData->sDisplay.iBreakpoint = vexa_breakpoint::fram;
  return VEXA_NOERROR;
}

vexa_retcode process_display_fram_start(vexa_handle pData) {
  // With the resume point set, this only draws the background layer if due and counts the
  // frame that the delay held back.
  vexa_retcode iRetcode = next_frame(pData, vexa_fram_fields{});
  pData->sDisplay.iBreakpoint = vexa_breakpoint::none;
  return iRetcode;
}

// ---- MOVE and CLIP

namespace {

// Visits object 0 (for id 0) and every numbered object from iFirst to iLast; nothing when the
// range is reversed.
template <typename Change>
void for_range(vexa_handle pData, vexa_uint16 iFirst, vexa_uint16 iLast, Change fChange) {
  if (iFirst > iLast) return;
  if (iFirst == 0) {
    fChange(pData->sObjects.pObjzero);
    if (iLast == 0) return;
    iFirst = 1;
  }
  walk_ids(pData, iFirst, iLast, [&](vexa_image* p) {
    fChange(p);
    return true;
  });
}

}  // namespace

vexa_retcode process_display_move(vexa_handle pData, const vexa_move_fields& sMove) {
  const vexa_uint16 iFirstid = sMove.iFirstid, iLastid = sMove.iLastid;
  const vexa_uint8 iMovetype = sMove.iMovetype;
  const vexa_int32 iMovex = sMove.iMovex, iMovey = sMove.iMovey;
  if (iMovetype > 1) return VEXA_NOERROR;
  for_range(pData, iFirstid, iLastid,
            [&](vexa_image* p) { set_location(p, iMovetype, p->iPosx, p->iPosy, iMovex, iMovey); });
  return VEXA_NOERROR;
}

vexa_retcode process_display_clip(vexa_handle pData, const vexa_clip_fields& sClip) {
  const vexa_uint16 iFirstid = sClip.iFirstid, iLastid = sClip.iLastid;
  const vexa_uint8 iCliptype = sClip.iCliptype;
  const vexa_int32 iClipl = sClip.iClipl, iClipr = sClip.iClipr;
  const vexa_int32 iClipt = sClip.iClipt, iClipb = sClip.iClipb;
  if (iCliptype > 1) return VEXA_NOERROR;
  for_range(pData, iFirstid, iLastid, [&](vexa_image* p) {
    p->bClipped = true;
    if (iCliptype == 0) {
      p->iClipleft = iClipl;
      p->iClipright = iClipr;
      p->iCliptop = iClipt;
      p->iClipbottom = iClipb;
    } else {
      p->iClipleft = add_saturated(p->iClipleft, iClipl);
      p->iClipright = add_saturated(p->iClipright, iClipr);
      p->iCliptop = add_saturated(p->iCliptop, iClipt);
      p->iClipbottom = add_saturated(p->iClipbottom, iClipb);
    }
  });
  return VEXA_NOERROR;
}

// ---- SAVE and SEEK

vexa_retcode process_display_save(vexa_handle pData) {
  // A stream has one SAVE; met again when a TERM or a loop replays it, its snapshot is there
  // already and stays.
  if (pData->sDisplay.pSavedstate != nullptr) return VEXA_NOERROR;
  return save_state(pData);
}

vexa_retcode process_display_seek(vexa_handle pData) {
  return restore_state(pData);
}

// ---- MAGN

namespace {

// Shows every object of iFirst..iLast that the new magnification concerns; a timer break
// records where the walk continues.
vexa_retcode show_magnified(vexa_handle pData, vexa_uint16 iFirst, vexa_uint16 iLast) {
  if (iFirst == 0) iFirst = 1;  // object 0 shows its magnification with its next image
  if (iFirst > iLast || pData->sStatus.bTimerbreak) return VEXA_NOERROR;
  vexa_retcode iRetcode = VEXA_NOERROR;
  walk_ids(pData, iFirst, iLast, [&](vexa_image* p) {
    if (p->bFrozen || !p->bVisible || !p->bViewable) return true;
    iRetcode = display_image(pData, p, false);
    if (iRetcode != VEXA_NOERROR) return false;
    if (pData->sStatus.bTimerbreak) {
      pData->sDisplay.iBreakpoint = vexa_breakpoint::magn;
      pData->sDisplay.iMAGNfirstid = p->iId;
      pData->sDisplay.iMAGNlastid = iLast;
      return false;
    }
    return true;
  });
  return iRetcode;
}

void set_magnification(vexa_image* pImage, const vexa_magn_fields& sMagn) {
  pImage->sMagn = vexa_magnification{sMagn.iMethodx, sMagn.iMethody, sMagn.iMX, sMagn.iMY,
                                     sMagn.iML,      sMagn.iMR,      sMagn.iMT, sMagn.iMB};
}

}  // namespace

vexa_retcode process_display_magn(vexa_handle pData, const vexa_magn_fields& sMagn) {
  const vexa_uint16 iFirstid = sMagn.iFirstid, iLastid = sMagn.iLastid;
  // A replayed MAGN interrupted while showing continues there; its values are set already.
  if (pData->sDisplay.iBreakpoint == vexa_breakpoint::magn) return process_display_magn_walk(pData);
  if (iFirstid > iLastid) return VEXA_NOERROR;

  if (iFirstid == 0) set_magnification(pData->sObjects.pObjzero, sMagn);
  vexa_retcode iRetcode = VEXA_NOERROR;
  if (iLastid == 0) return VEXA_NOERROR;
  walk_ids(pData, iFirstid == 0 ? 1 : iFirstid, iLastid, [&](vexa_image* p) {
    if (p->bFrozen) return true;
    // A magnification still pending is applied before the new one replaces it.
    if (has_pending_magnification(p)) {
      iRetcode = magnify_imageobject(pData, p);
      if (iRetcode != VEXA_NOERROR) return false;
    }
    set_magnification(p, sMagn);
    return true;
  });
  if (iRetcode != VEXA_NOERROR) return iRetcode;
  return show_magnified(pData, iFirstid, iLastid);
}

vexa_retcode process_display_magn_walk(vexa_handle pData) {
  const vexa_uint16 iFirst = pData->sDisplay.iMAGNfirstid;
  const vexa_uint16 iLast = pData->sDisplay.iMAGNlastid;
  if (vexa_image* pImage = find_imageobject(pData, iFirst)) {
    if (vexa_retcode iRetcode = display_image(pData, pImage, false)) return iRetcode;
    if (pData->sStatus.bTimerbreak) return VEXA_NOERROR;
  }
  pData->sDisplay.iBreakpoint = vexa_breakpoint::none;
  if (iFirst >= iLast) return VEXA_NOERROR;
  return show_magnified(pData, vexa_uint16(iFirst + 1), iLast);
}

// ---- MEND

namespace {

// The pause before the next repetition: what is drawn is shown, then the timer runs, even when
// nothing was left to refresh. The last frame of the pass stays for its own delay, then for
// the TERM delay; the time spent since the frame began counts toward both, as for every frame.
vexa_retcode wait_before_repetition(vexa_handle pData, vexa_uint32 iOwndelay, vexa_uint32 iDelay) {
  if (pData->sGoto.bSearching || !pData->sStatus.bRunning || pData->sStatus.bFreezing)
    return VEXA_NOERROR;
  if (vexa_retcode iRetcode = display_progressive_refresh(pData, 0)) return iRetcode;
  uint64_t iWait = iDelay != 0 ? delay_msecs(pData, iDelay) : 0;
  if (iOwndelay != 0) iWait += delay_msecs(pData, iOwndelay);
  const vexa_uint32 iElapsed = pData->sCallbacks.fGettickcount(pData) - pData->sDisplay.iSynctime;
  iWait = iWait > iElapsed ? iWait - iElapsed : 1;
  return set_delay(pData, vexa_uint32(std::min<uint64_t>(iWait, UINT32_MAX)));
}

// The repetitions still to play after this pass. They are counted from the passes this display
// has made (iIterationsdone counts this one already), not in the TERM record, so that every
// later play of the stored stream (after a display reset or a go-to) repeats as often again.
vexa_uint32 repetitions_left(vexa_handle pData, const vexa_ani_term* pTerm) {
  if (pTerm->sFields.iItermax >= kForever) return pTerm->sFields.iItermax;  // repeats for ever
  return pTerm->sFields.iItermax > pData->sCounters.iIterationsdone
             ? pTerm->sFields.iItermax - pData->sCounters.iIterationsdone
             : 0;
}

// TERM action 3: another pass through the animation while repetitions are left.
vexa_retcode repeat_animation(vexa_handle pData, vexa_ani_term* pTerm) {
  const vexa_uint32 iLeft = repetitions_left(pData, pTerm);
  if (iLeft == 0) {
    if (pTerm->sFields.iIteraction == 1) return clear_to_background(pData);
    return VEXA_NOERROR;
  }
  // The delay the last frame of this pass is still due; the next pass starts as the first did.
  const vexa_uint32 iOwndelay =
      pData->sCounters.iCurrentlayer != 0 ? pData->sDisplay.iPendingdelay : 0;
  if (vexa_retcode iRetcode = restore_state(pData)) return iRetcode;
  restart_counters(pData);
  if (pData->sCallbacks.fProcessmend != nullptr &&
      !pData->sCallbacks.fProcessmend(pData, pData->sCounters.iIterationsdone, iLeft))
    return VEXA_NOERROR;  // the application ends the repetition
  pData->sDisplay.pCurraniobj =
      &pTerm->sHeader;  // the replay goes on with the record after the TERM
  vexa_retcode iRetcode = VEXA_NOERROR;
  if (pTerm->sFields.iDelay != 0 || iOwndelay != 0) {
    iRetcode = wait_before_repetition(pData, iOwndelay, pTerm->sFields.iDelay);
  } else if (pData->sDisplay.iTimerbreaks == pData->sDisplay.iPasstimerbreaks &&
             pData->sStatus.bRunning && !pData->sStatus.bFreezing && !pData->sGoto.bSearching) {
    // A pass that asked for no timer would let the repetitions run inside one call, for ever
    // when they never end: ask for the shortest pause, so that the application gets control
    // back (and shows the pass) once per pass.
    iRetcode = set_pause(pData, 1);
  }
  pData->sDisplay.iPasstimerbreaks = pData->sDisplay.iTimerbreaks;
  return iRetcode;
}

}  // namespace

vexa_retcode process_display_mend(vexa_handle pData) {
  if (!pData->sStatus.bDisplaying || !pData->sStatus.bRunning) return VEXA_NOERROR;
  if (pData->sSeq.bSeenterm && pData->sControl.pTermaniobject != nullptr) {
    vexa_ani_term* pTerm = reinterpret_cast<vexa_ani_term*>(pData->sControl.pTermaniobject);
    pData->sCounters.iIterationsdone++;
    vexa_retcode iRetcode = VEXA_NOERROR;
    switch (pTerm->sFields.iTermaction) {
      case 1: iRetcode = clear_to_background(pData); break;
      case 3: iRetcode = repeat_animation(pData, pTerm); break;
      default: break;  // 0 and 2 leave the last frame on the canvas
    }
    if (iRetcode != VEXA_NOERROR) return iRetcode;
  }
  // The last frame reaches the screen, TERM or not.
  if (pData->sDisplay.pCurraniobj == nullptr) pData->sDisplay.bNeedrefresh = true;
  return VEXA_NOERROR;
}

}  // namespace vexa

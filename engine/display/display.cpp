// The display driver: layers, the background layer, compositing of stored objects, interframe
// delays, progressive refreshes and the replay of the animation list.
#include "engine/display/display.h"

#include <algorithm>
#include <cstdint>

#include "engine/api/errors.h"
#include "engine/api/memory.h"
#include "engine/cms/cms.h"
#include "engine/cms/lcms_glue.h"
#include "engine/objects/image_objects.h"
#include "engine/pixels/canvas.h"
#include "engine/pixels/rowproc.h"
#include "engine/pixels/samples.h"

namespace vexa {
namespace {

constexpr vexa_uint32 kForever = 0x7FFFFFFF;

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
  vexa_cmsprofile pImageprofile;
  vexa_cmstransform pTransform;
};

RowState save_rowstate(vexa_handle pData) {
  return RowState{pData->iSourceleft,   pData->iSourceright, pData->iSourcetop,
                  pData->iSourcebottom, pData->iDestleft,    pData->iDestright,
                  pData->iDesttop,      pData->iDestbottom,  pData->iPassnr,
                  pData->iCurrow,       pData->iRowstep,     pData->iFirstcol,
                  pData->iColstep,      pData->iRowpixels,   pData->pPixelrow,
                  pData->iPixelrowsize, pData->bPixelrow16,   pData->bPixelrowopaque, pData->fRowcorrect,
                  pData->fRowdisplay,   pData->fRowrestore,  pData->fRowretrieve,
                  pData->pImageprofile, pData->pTransform};
}

void restore_rowstate(vexa_handle pData, const RowState& s) {
  pData->iSourceleft = s.iSourceleft;
  pData->iSourceright = s.iSourceright;
  pData->iSourcetop = s.iSourcetop;
  pData->iSourcebottom = s.iSourcebottom;
  pData->iDestleft = s.iDestleft;
  pData->iDestright = s.iDestright;
  pData->iDesttop = s.iDesttop;
  pData->iDestbottom = s.iDestbottom;
  pData->iPassnr = s.iPassnr;
  pData->iCurrow = s.iCurrow;
  pData->iRowstep = s.iRowstep;
  pData->iFirstcol = s.iFirstcol;
  pData->iColstep = s.iColstep;
  pData->iRowpixels = s.iRowpixels;
  pData->pPixelrow = s.pPixelrow;
  pData->iPixelrowsize = s.iPixelrowsize;
  pData->bPixelrow16 = s.bPixelrow16;
  pData->bPixelrowopaque = s.bPixelrowopaque;
  pData->fRowcorrect = s.fRowcorrect;
  pData->fRowdisplay = s.fRowdisplay;
  pData->fRowrestore = s.fRowrestore;
  pData->fRowretrieve = s.fRowretrieve;
  pData->pImageprofile = s.pImageprofile;
  pData->pTransform = s.pTransform;
}

// Full-width, non-interlaced rows starting at row 0 of the source rectangle.
void setup_full_rows(vexa_handle pData, vexa_int32 iStartrow, vexa_int32 iPixels) {
  pData->iPassnr = -1;
  pData->iCurrow = iStartrow;
  pData->iRowstep = 1;
  pData->iFirstcol = 0;
  pData->iColstep = 1;
  pData->iRowpixels = iPixels;
}

vexa_int32 canvas_width(vexa_handle pData) {
  return vexa_int32(std::min<vexa_uint32>(pData->iWidth, 0x7FFFFFFF));
}
vexa_int32 canvas_height(vexa_handle pData) {
  return vexa_int32(std::min<vexa_uint32>(pData->iHeight, 0x7FFFFFFF));
}

vexa_int32 clamp32(int64_t iValue) {
  return vexa_int32(std::clamp<int64_t>(iValue, INT32_MIN, INT32_MAX));
}

bool region_empty(vexa_handle pData) {
  return vexa_uint32(pData->iUpdateleft) >= vexa_uint32(pData->iUpdateright) ||
         vexa_uint32(pData->iUpdatetop) >= vexa_uint32(pData->iUpdatebottom);
}

// Shows the changed region through the refresh callback and empties it.
vexa_retcode refresh_region(vexa_handle pData) {
  if (!pData->fRefresh(pData, vexa_uint32(pData->iUpdateleft), vexa_uint32(pData->iUpdatetop),
                       vexa_uint32(pData->iUpdateright - pData->iUpdateleft),
                       vexa_uint32(pData->iUpdatebottom - pData->iUpdatetop)))
    return report_error(pData, VEXA_APPSIGNALLED);
  pData->iUpdateleft = pData->iUpdateright = pData->iUpdatetop = pData->iUpdatebottom = 0;
  pData->bNeedrefresh = false;
  return VEXA_NOERROR;
}

// Milliseconds per tick times the tick rate, by the speed property.
vexa_uint32 speed_factor(vexa_handle pData) {
  switch (pData->iSpeed) {
    case vexa_st_fast: return 500;
    case vexa_st_slow: return 3000;
    case vexa_st_slowest: return 8000;
    default: return 1000;
  }
}

bool has_pending_magnification(const vexa_image* pImage) {
  return pImage->iMagnmethodx != 0 || pImage->iMagnmethody != 0;
}

// Starts a layer for pImage: the delay and background due before it, then the destination
// rectangle on the canvas and the source rectangle in the object.
vexa_retcode start_layer(vexa_handle pData, vexa_image* pImage) {
  const bool bMng = pData->iImagetype == vexa_it_mng;
  if (pData->iBreakpoint == 0) {
    if (bMng && pData->iCurrentlayer > 0 &&
        (pData->iFramingmode == 1 || pData->iFramingmode == 3)) {
      if (vexa_retcode iRetcode = interframe_delay(pData)) return iRetcode;
    } else {
      pData->iPendingdelay = pData->iFramedelay;
    }
    if (pData->bTimerbreak) return VEXA_NOERROR;

    if (pData->iCurrentlayer == 0) {
      if (!bMng) {
        pData->bRestorebkgd = true;
      } else {
        if (vexa_retcode iRetcode = load_bkgdlayer(pData)) return iRetcode;
        if (pData->bRunning) pData->iCurrentlayer++;
      }
    } else if (pData->iFramingmode == 3) {
      if (vexa_retcode iRetcode = load_bkgdlayer(pData)) return iRetcode;
    }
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
    iRight = std::min<int64_t>(pData->iDatawidth, canvas_width(pData));
    iBottom = std::min<int64_t>(pData->iDataheight, canvas_height(pData));
  }
  if (pData->bFrameclipping) {
    iLeft = std::max<int64_t>(iLeft, pData->iFrameclipleft);
    iRight = std::min<int64_t>(iRight, pData->iFrameclipright);
    iTop = std::max<int64_t>(iTop, pData->iFramecliptop);
    iBottom = std::min<int64_t>(iBottom, pData->iFrameclipbottom);
  }
  if (pImage->bClipped) {
    iLeft = std::max<int64_t>(iLeft, pImage->iClipleft);
    iRight = std::min<int64_t>(iRight, pImage->iClipright);
    iTop = std::max<int64_t>(iTop, pImage->iCliptop);
    iBottom = std::min<int64_t>(iBottom, pImage->iClipbottom);
  }
  pData->iDestleft = clamp32(iLeft);
  pData->iDestright = clamp32(iRight);
  pData->iDesttop = clamp32(iTop);
  pData->iDestbottom = clamp32(iBottom);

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
  pData->iSourceleft = clamp32(iSrcleft);
  pData->iSourcetop = clamp32(iSrctop);
  pData->iSourceright = clamp32(iSrcright);
  pData->iSourcebottom = clamp32(iSrcbottom);

  if (pData->bRunning) pData->iCurrentlayer++;
  return VEXA_NOERROR;
}

// The background routine by the background sources present, each later one overriding.
vexa_rowroutine choose_restore_routine(vexa_handle pData) {
  vexa_rowroutine fRestore = restore_bkgd_bgcolor;
  const bool bStill = pData->iImagetype == vexa_it_png || pData->iImagetype == vexa_it_jng;
  if (bStill && pData->bUseBKGD && receiving_object(pData)->pImagedata->bHasBKGD)
    fRestore = restore_bkgd_bkgd;
  if (pData->fGetbkgdline != nullptr) {
    if (pData->iBkgdstyle == VEXA_BKGD_RGB8) fRestore = restore_bkgd_rgb8;
    if (pData->iBkgdstyle == VEXA_BKGD_BGR8) fRestore = restore_bkgd_bgr8;
  }
  if (pData->bSeenback) {
    if ((pData->iBACKmandatory & 2) != 0 && pData->iBACKimageid != 0)
      fRestore = restore_bkgd_backimage;
    else if ((pData->iBACKmandatory & 1) != 0)
      fRestore = restore_bkgd_backcolor;
  }
  return fRestore;
}

// Runs the rows of the current destination rectangle through fRowrestore (when set),
// fRowretrieve (when set), fRowcorrect and fRowdisplay, in a pixel row of its own.
vexa_retcode run_rows(vexa_handle pData, vexa_int32 iRows, uint64_t iRowsize) {
  vexa_uint8* pRow;
  if (vexa_retcode iRetcode = alloc_bytes(pData, iRowsize, &pRow)) return iRetcode;
  pData->pPixelrow = pRow;
  pData->iPixelrowsize = vexa_uint32(iRowsize);
  vexa_retcode iRetcode = VEXA_NOERROR;
  for (vexa_int32 i = 0; i < iRows && iRetcode == VEXA_NOERROR; i++) {
    if (pData->fRowrestore != nullptr) iRetcode = pData->fRowrestore(pData);
    if (iRetcode == VEXA_NOERROR && pData->fRowretrieve != nullptr)
      iRetcode = pData->fRowretrieve(pData);
    if (iRetcode == VEXA_NOERROR && pData->fRowcorrect != nullptr)
      iRetcode = pData->fRowcorrect(pData);
    if (iRetcode == VEXA_NOERROR && pData->fRowdisplay != nullptr)
      iRetcode = pData->fRowdisplay(pData);
    if (iRetcode == VEXA_NOERROR) iRetcode = next_row(pData);
  }
  free_bytes(pData, pRow, iRowsize);
  return iRetcode;
}

// The retrieve routine and row opacity for a stored object, by colour type and depth.
bool choose_retrieve_routine(vexa_handle pData, const vexa_imagedata* pImagedata) {
  const bool bWide = pImagedata->iBitdepth > 8;
  const bool bNotrns = !pImagedata->bHasTRNS;
  vexa_rowroutine fRetrieve = nullptr;
  bool bOpaque = false;
  switch (pImagedata->iColortype) {
    case 0: fRetrieve = bWide ? retrieve_g16 : retrieve_g8; bOpaque = bNotrns; break;
    case 2: fRetrieve = bWide ? retrieve_rgb16 : retrieve_rgb8; bOpaque = bNotrns; break;
    case 3: fRetrieve = retrieve_idx8; bOpaque = bNotrns; break;
    case 4: case 12: fRetrieve = bWide ? retrieve_ga16 : retrieve_ga8; break;
    case 6: case 14: fRetrieve = bWide ? retrieve_rgba16 : retrieve_rgba8; break;
    case 8: fRetrieve = bWide ? retrieve_g16 : retrieve_g8; bOpaque = true; break;
    case 10: fRetrieve = bWide ? retrieve_rgb16 : retrieve_rgb8; bOpaque = true; break;
    default: return false;
  }
  pData->fRowretrieve = fRetrieve;
  pData->bPixelrowopaque = bOpaque;
  return true;
}

// Runs fWork with pImage standing in as the object that receives the current image.
template <typename Work>
vexa_retcode as_current_object(vexa_handle pData, vexa_image* pImage, Work fWork) {
  vexa_image* pSaved = pData->pCurrentobject;
  pData->pCurrentobject = pImage == pData->pObjzero ? nullptr : pImage;
  vexa_retcode iRetcode = fWork();
  pData->pCurrentobject = pSaved;
  return iRetcode;
}

}  // namespace

void set_display_routine(vexa_handle pData) {
  if (!pData->bRunning || pData->bFreezing) return;
  // A style without a display routine leaves the routine as it was.
  if (vexa_rowroutine fDisplay = display_routine_for_style(pData->iCanvasstyle))
    pData->fRowdisplay = fDisplay;
}

vexa_retcode set_delay(vexa_handle pData, vexa_uint32 iDelay) {
  if (iDelay == 0) iDelay = 1;
  if (!pData->fSettimer(pData, iDelay)) return report_error(pData, VEXA_APPTIMERFAILED);
  pData->bTimerbreak = true;
  return VEXA_NOERROR;
}

vexa_retcode interframe_delay(vexa_handle pData) {
  if (pData->bSearching) return VEXA_NOERROR;
  vexa_uint32 iWait = 0;
  if (pData->iPendingdelay != 0) {
    if (pData->bRunning && !region_empty(pData))
      if (vexa_retcode iRetcode = refresh_region(pData)) return iRetcode;
    const vexa_uint32 iNow = pData->fGettickcount(pData);
    pData->iRuntime = iNow - pData->iStarttime;
    const vexa_uint32 iElapsed = iNow - pData->iSynctime;
    if (pData->iTicks != 0)
      iWait = vexa_uint32(std::min<uint64_t>(
          uint64_t(pData->iPendingdelay) * speed_factor(pData) / pData->iTicks, UINT32_MAX));
    else
      iWait = pData->iImagetype == vexa_it_mng ? 1000 : 1;
    const vexa_uint32 iTimer = iWait > iElapsed ? iWait - iElapsed : 1;
    if (pData->bRunning)
      if (vexa_retcode iRetcode = set_delay(pData, iTimer)) return iRetcode;
  }
  if (pData->bRunning) pData->iCurrentplaytime += iWait;
  pData->iPendingdelay = pData->iFramedelay;
  return VEXA_NOERROR;
}

vexa_retcode display_progressive_refresh(vexa_handle pData, vexa_uint32 iDelay) {
  if (pData->bSearching || !pData->bRunning || region_empty(pData)) return VEXA_NOERROR;
  if (vexa_retcode iRetcode = refresh_region(pData)) return iRetcode;
  if (!pData->bFreezing && iDelay != 0) return set_delay(pData, iDelay);
  return VEXA_NOERROR;
}

vexa_retcode next_layer(vexa_handle pData) { return start_layer(pData, receiving_object(pData)); }

vexa_retcode load_bkgdlayer(vexa_handle pData) {
  if (!pData->bRunning || pData->bFreezing) return VEXA_NOERROR;
  const RowState sSaved = save_rowstate(pData);

  vexa_int32 iLeft = 0, iTop = 0, iRight = canvas_width(pData), iBottom = canvas_height(pData);
  if (pData->bFrameclipping) {
    iLeft = std::max<vexa_int32>(pData->iFrameclipleft, 0);
    iTop = std::max<vexa_int32>(pData->iFramecliptop, 0);
    iRight = std::min<vexa_int32>(pData->iFrameclipright, iRight);
    iBottom = std::min<vexa_int32>(pData->iFrameclipbottom, iBottom);
  }
  vexa_retcode iRetcode = VEXA_NOERROR;
  if (iRight >= iLeft && iBottom >= iTop) {
    pData->iDestleft = iLeft;
    pData->iDestright = iRight;
    pData->iDesttop = iTop;
    pData->iDestbottom = iBottom;
    pData->iSourceleft = 0;
    pData->iSourceright = iRight - iLeft;
    pData->iSourcetop = 0;
    pData->iSourcebottom = iBottom - iTop;
    setup_full_rows(pData, 0, canvas_width(pData));
    pData->bPixelrow16 = false;
    pData->bPixelrowopaque = true;
    set_display_routine(pData);
    pData->fRowrestore = choose_restore_routine(pData);
    pData->fRowretrieve = nullptr;
    pData->fRowcorrect = nullptr;
    iRetcode = run_rows(pData, iBottom - iTop, uint64_t(canvas_width(pData)) * 4 + 4);
  }
  restore_rowstate(pData, sSaved);
  return iRetcode;
}

vexa_retcode clear_canvas(vexa_handle pData) {
  const RowState sSaved = save_rowstate(pData);
  pData->iDestleft = 0;
  pData->iDestright = canvas_width(pData);
  pData->iDesttop = 0;
  pData->iDestbottom = canvas_height(pData);
  pData->iSourceleft = 0;
  pData->iSourceright = pData->iDestright;
  pData->iSourcetop = 0;
  pData->iSourcebottom = pData->iDestbottom;
  setup_full_rows(pData, 0, canvas_width(pData));
  pData->bPixelrow16 = false;
  pData->bPixelrowopaque = true;
  set_display_routine(pData);
  pData->fRowrestore = nullptr;  // a zero-filled row: black, and transparent where there is alpha
  pData->fRowretrieve = nullptr;
  pData->fRowcorrect = nullptr;
  vexa_retcode iRetcode =
      run_rows(pData, canvas_height(pData), uint64_t(canvas_width(pData)) * 4 + 4);
  restore_rowstate(pData, sSaved);
  return iRetcode;
}

vexa_retcode display_image(vexa_handle pData, vexa_image* pImage, vexa_bool bKeeplayer) {
  if (pData->bRunning && !pData->bFreezing && pData->iBreakpoint == 0 &&
      has_pending_magnification(pImage))
    if (vexa_retcode iRetcode = magnify_imageobject(pData, pImage)) return iRetcode;

  pData->pRetrieveimage = pImage;
  if (!bKeeplayer)
    if (vexa_retcode iRetcode = start_layer(pData, pImage)) return iRetcode;
  if (!pData->bTimerbreak && pData->bRestorebkgd) {
    pData->bRestorebkgd = false;
    if (vexa_retcode iRetcode =
            as_current_object(pData, pImage, [pData] { return load_bkgdlayer(pData); }))
      return iRetcode;
    if (pData->bRunning) pData->iCurrentlayer++;
  }
  if (!pData->bRunning || pData->bFreezing || pData->bTimerbreak) return VEXA_NOERROR;

  pData->iBreakpoint = 0;
  const vexa_imagedata* pImagedata = pImage->pImagedata;
  // An object without pixels has nothing to composite.
  if (pData->iDestright < pData->iDestleft || pData->iDestbottom < pData->iDesttop ||
      pImagedata->pImgdata == nullptr)
    return VEXA_NOERROR;

  const RowState sSaved = save_rowstate(pData);
  set_display_routine(pData);
  vexa_retcode iRetcode = VEXA_NOERROR;
  if (choose_retrieve_routine(pData, pImagedata)) {
    setup_full_rows(pData, pData->iSourcetop, vexa_int32(pImagedata->iWidth));
    pData->bPixelrow16 = pImagedata->iBitdepth > 8;
    pData->fRowrestore = nullptr;
    pData->fRowcorrect = nullptr;
    pData->pImageprofile = nullptr;
    pData->pTransform = nullptr;
    iRetcode = init_full_cms_object(pData);
    if (iRetcode == VEXA_NOERROR) {
      const uint64_t iRowsize = uint64_t(pImagedata->iWidth) * (pData->bPixelrow16 ? 8 : 4);
      iRetcode = run_rows(pData, pData->iSourcebottom - pData->iSourcetop, iRowsize);
    }
    vexa_clear_cms(pData);
  }
  restore_rowstate(pData, sSaved);
  return iRetcode;
}

vexa_retcode process_display(vexa_handle pData) {
  if (pData->iBreakpoint == 0 &&
      (pData->iRequestframe != 0 || pData->iRequestlayer != 0 || pData->iRequesttime != 0)) {
    pData->bSearching = true;
    if (vexa_retcode iRetcode = clear_canvas(pData)) return iRetcode;
    pData->pCurraniobj = pData->pAnihead;
  }

  vexa_retcode iRetcode = VEXA_NOERROR;
  while (pData->pCurraniobj != nullptr && !pData->bTimerbreak && !pData->bSectionbreak &&
         !pData->bFreezing) {
    vexa_objheader* pObject = pData->pCurraniobj;
    if (pData->bSearching) {  // a go-to target is reached by the first object beyond it
      if (pData->iRequestframe != 0 && pData->iRequestframe < pObject->iAtframe) {
        pData->iRequestframe = 0;
        pData->bSearching = false;
      } else if (pData->iRequestlayer != 0 && pData->iRequestlayer < pObject->iAtlayer) {
        pData->iRequestlayer = 0;
        pData->bSearching = false;
      } else if (pData->iRequesttime != 0 && pData->iRequesttime < pObject->iAttime) {
        pData->iRequesttime = 0;
        pData->bSearching = false;
      }
    }
    if (pData->iBreakpoint == 0 || pData->iBreakpoint == 99)
      iRetcode = pObject->fReplay(pData, pObject);
    else
      iRetcode = resume_display_step(pData);
    if (!pData->bTimerbreak) pData->iBreakpoint = 0;
    if (iRetcode != VEXA_NOERROR) break;
    if (!pData->bTimerbreak && !pData->bSectionbreak && pData->pCurraniobj != nullptr) {
      pData->pCurraniobj = pData->pCurraniobj->pNext;
      if (pData->pCurraniobj == nullptr && pData->iImagetype == vexa_it_mng) {
        iRetcode = process_display_mend(pData);
        if (iRetcode != VEXA_NOERROR) break;
      }
      if (pData->pCurraniobj == nullptr) pData->bNeedrefresh = true;
    }
  }
  if (iRetcode != VEXA_NOERROR) return iRetcode;

  if (!pData->bTimerbreak && pData->bNeedrefresh)
    if (vexa_retcode iRefresh = display_progressive_refresh(pData, 1)) return iRefresh;
  // A timer that interrupted a step keeps its resume point; one between objects resumes by
  // replaying the current object.
  if (pData->bTimerbreak) {
    if (pData->iBreakpoint == 0) pData->iBreakpoint = 99;
  } else {
    pData->iBreakpoint = 0;
    if (pData->pCurraniobj == nullptr) pData->bRunning = false;
  }
  return VEXA_NOERROR;
}

vexa_retcode process_display_mend(vexa_handle pData) {
  (void)pData;
  // TERM handling at the end of an MNG comes with the MNG control chunks; without it the
  // animation simply ends here.
  return VEXA_NOERROR;
}

void reset_display_state(vexa_handle pData) {
  pData->bFramestarted = false;
  pData->iCurrentframe = 0;
  pData->iCurrentlayer = 0;
  pData->iCurrentplaytime = 0;
  pData->iRequestframe = 0;
  pData->iRequestlayer = 0;
  pData->iRequesttime = 0;
  pData->bSearching = false;
  pData->bRestorebkgd = false;
  pData->iRuntime = 0;
  pData->iBreakpoint = 0;
  pData->bNeedrefresh = false;
  pData->pCurraniobj = nullptr;
  pData->iIterationsdone = 0;
  pData->pRetrieveimage = nullptr;
  pData->iUpdateleft = pData->iUpdateright = pData->iUpdatetop = pData->iUpdatebottom = 0;
  pData->iSourceleft = pData->iSourceright = pData->iSourcetop = pData->iSourcebottom = 0;
  pData->iDestleft = pData->iDestright = pData->iDesttop = pData->iDestbottom = 0;
  pData->iBACKred = pData->iBACKgreen = pData->iBACKblue = 0;
  pData->iBACKmandatory = 0;
  pData->iBACKimageid = 0;
  pData->iBACKtile = 0;
  pData->iDefaultframingmode = 1;
  pData->iDefaultdelay = 1;
  pData->iDefaulttimeout = kForever;
  pData->bDefaultclipping = false;
  pData->iDefaultclipleft = pData->iDefaultclipright = 0;
  pData->iDefaultcliptop = pData->iDefaultclipbottom = 0;
  pData->iFramingmode = 1;
  pData->iFramedelay = 1;
  pData->iFrametimeout = kForever;
  pData->bFrameclipping = false;
  pData->iFrameclipleft = pData->iFrameclipright = 0;
  pData->iFramecliptop = pData->iFrameclipbottom = 0;
  pData->iPendingdelay = 1;
  pData->bRunning = false;
  pData->bTimerbreak = false;
  pData->bSectionbreak = false;
  pData->bFreezing = false;
  pData->bResetting = false;
}

void free_savedata(vexa_handle pData) {
  // SAVE snapshots come with the MNG control chunks; nothing can hold one yet.
  pData->pSavedstate = nullptr;
}

}  // namespace vexa

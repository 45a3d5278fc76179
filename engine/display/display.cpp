// The display driver: layers, the background layer, compositing of stored objects, interframe
// delays, progressive refreshes and the replay of the animation list.
#include "engine/display/display.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/api/errors.h"
#include "engine/api/memory.h"
#include "engine/cms/cms.h"
#include "engine/cms/lcms_glue.h"
#include "engine/display/display_chunks.h"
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
  return RowState{
      pData->iSourceleft, pData->iSourceright,    pData->iSourcetop,    pData->iSourcebottom,
      pData->iDestleft,   pData->iDestright,      pData->iDesttop,      pData->iDestbottom,
      pData->iPassnr,     pData->iCurrow,         pData->iRowstep,      pData->iFirstcol,
      pData->iColstep,    pData->iRowpixels,      pData->pPixelrow,     pData->iPixelrowsize,
      pData->bPixelrow16, pData->bPixelrowopaque, pData->fRowcorrect,   pData->fRowdisplay,
      pData->fRowrestore, pData->fRowretrieve,    pData->pImageprofile, pData->pTransform};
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
  } else if (bMng && pData->iCurrentlayer > 0 && pData->iFramingmode == 3) {
    // Resumed after the delay before this layer: framing mode 3 still wants its background
    // layer, which the interrupted call did not reach.
    if (vexa_retcode iRetcode = load_bkgdlayer(pData)) return iRetcode;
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
  pData->iDestleft = clamp_int32(iLeft);
  pData->iDestright = clamp_int32(iRight);
  pData->iDesttop = clamp_int32(iTop);
  pData->iDestbottom = clamp_int32(iBottom);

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
  pData->iSourceleft = clamp_int32(iSrcleft);
  pData->iSourcetop = clamp_int32(iSrctop);
  pData->iSourceright = clamp_int32(iSrcright);
  pData->iSourcebottom = clamp_int32(iSrcbottom);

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
// With bUniformrows the restore routine fills a row that is the same for every row (a
// colour), so it runs for the first row only.
vexa_retcode run_rows(vexa_handle pData, vexa_int32 iRows, uint64_t iRowsize,
                      bool bUniformrows = false) {
  vexa_uint8* pRow;
  if (vexa_retcode iRetcode = alloc_bytes(pData, iRowsize, &pRow)) return iRetcode;
  pData->pPixelrow = pRow;
  pData->iPixelrowsize = vexa_uint32(iRowsize);
  vexa_retcode iRetcode = VEXA_NOERROR;
  for (vexa_int32 i = 0; i < iRows && iRetcode == VEXA_NOERROR; i++) {
    if (pData->fRowrestore != nullptr && (i == 0 || !bUniformrows))
      iRetcode = pData->fRowrestore(pData);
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
    case 0:
      fRetrieve = bWide ? retrieve_g16 : retrieve_g8;
      bOpaque = bNotrns;
      break;
    case 2:
      fRetrieve = bWide ? retrieve_rgb16 : retrieve_rgb8;
      bOpaque = bNotrns;
      break;
    case 3:
      fRetrieve = retrieve_idx8;
      bOpaque = bNotrns;
      break;
    case 4:
    case 12: fRetrieve = bWide ? retrieve_ga16 : retrieve_ga8; break;
    case 6:
    case 14: fRetrieve = bWide ? retrieve_rgba16 : retrieve_rgba8; break;
    case 8:
      fRetrieve = bWide ? retrieve_g16 : retrieve_g8;
      bOpaque = true;
      break;
    case 10:
      fRetrieve = bWide ? retrieve_rgb16 : retrieve_rgb8;
      bOpaque = true;
      break;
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
  pData->iTimerbreaks++;
  return VEXA_NOERROR;
}

vexa_uint32 delay_msecs(vexa_handle pData, vexa_uint32 iTicksdelay) {
  if (pData->iTicks == 0) return pData->iImagetype == vexa_it_mng ? 1000 : 1;
  // A long delay at a slow speed stops at the longest wait a 32-bit timer can ask for.
  return vexa_uint32(
      std::min<uint64_t>(uint64_t(iTicksdelay) * speed_factor(pData) / pData->iTicks, UINT32_MAX));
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
    iWait = delay_msecs(pData, pData->iPendingdelay);
    // Time already spent since the last resume counts, but a due timer still runs out.
    const vexa_uint32 iTimer = iWait > iElapsed ? iWait - iElapsed : 1;
    if (pData->bRunning)
      if (vexa_retcode iRetcode = set_delay(pData, iTimer)) return iRetcode;
  }
  if (pData->bRunning)
    pData->iCurrentplaytime =
        vexa_uint32(std::min<uint64_t>(uint64_t(pData->iCurrentplaytime) + iWait, UINT32_MAX));
  pData->iPendingdelay = pData->iFramedelay;
  return VEXA_NOERROR;
}

vexa_retcode display_progressive_refresh(vexa_handle pData, vexa_uint32 iDelay) {
  if (pData->bSearching || !pData->bRunning || region_empty(pData)) return VEXA_NOERROR;
  if (vexa_retcode iRetcode = refresh_region(pData)) return iRetcode;
  if (!pData->bFreezing && iDelay != 0) return set_delay(pData, iDelay);
  return VEXA_NOERROR;
}

namespace {

// A FRAM box: set to the four values (box type 0) or moved by them (any other type).
void set_or_move_box(vexa_uint8 iBoxtype, vexa_int32 iLeft, vexa_int32 iRight, vexa_int32 iTop,
                     vexa_int32 iBottom, vexa_int32* pLeft, vexa_int32* pRight, vexa_int32* pTop,
                     vexa_int32* pBottom) {
  if (iBoxtype == 0) {
    *pLeft = iLeft;
    *pRight = iRight;
    *pTop = iTop;
    *pBottom = iBottom;
  } else {
    *pLeft = add_saturated(*pLeft, iLeft);
    *pRight = add_saturated(*pRight, iRight);
    *pTop = add_saturated(*pTop, iTop);
    *pBottom = add_saturated(*pBottom, iBottom);
  }
}

}  // namespace

vexa_retcode next_frame(vexa_handle pData, vexa_uint8 iFramingmode, vexa_uint8 iChangedelay,
                        vexa_uint32 iDelay, vexa_uint8 iChangetimeout, vexa_uint32 iTimeout,
                        vexa_uint8 iChangeclipping, vexa_uint8 iCliptype, vexa_int32 iClipleft,
                        vexa_int32 iClipright, vexa_int32 iCliptop, vexa_int32 iClipbottom) {
  if (pData->iBreakpoint == 0) {
    // Modes 2 and 4 wait at the start of the next subframe, unless the first frame or a
    // change to a mode that waits per layer makes that delay moot.
    const vexa_uint8 iPrevious = pData->iFramingmode;
    const bool bPerframe = iPrevious == 2 || iPrevious == 4;
    if (bPerframe) {
      if (pData->iCurrentframe == 0 || iFramingmode == 1 || iFramingmode == 3)
        pData->iPendingdelay = pData->iFramedelay;
      else if (vexa_retcode iRetcode = interframe_delay(pData))
        return iRetcode;
    } else if (pData->bFramestarted && iFramingmode == 4) {
      if (vexa_retcode iRetcode = interframe_delay(pData)) return iRetcode;
    }

    if (iFramingmode != 0) {
      pData->iDefaultframingmode = iFramingmode;
      pData->iFramingmode = iFramingmode;
    } else {
      pData->iFramingmode = pData->iDefaultframingmode;
    }

    if (iChangedelay != 0) {
      if (bPerframe) pData->iPendingdelay = pData->iDefaultdelay;  // the default before this FRAM
      pData->iFramedelay = iDelay;
      if (iChangedelay == 2) pData->iDefaultdelay = iDelay;
    } else {
      pData->iFramedelay = pData->iDefaultdelay;
    }

    if (iChangetimeout != 0) {
      pData->iFrametimeout = iTimeout;
      if (iChangetimeout == 2 || iChangetimeout == 4 || iChangetimeout == 6 || iChangetimeout == 8)
        pData->iDefaulttimeout = iTimeout;
    } else {
      pData->iFrametimeout = pData->iDefaulttimeout;
    }

    if (iChangeclipping != 0) {
      pData->bFrameclipping = true;
      set_or_move_box(iCliptype, iClipleft, iClipright, iCliptop, iClipbottom,
                      &pData->iFrameclipleft, &pData->iFrameclipright, &pData->iFramecliptop,
                      &pData->iFrameclipbottom);
      if (iChangeclipping == 2) {
        pData->bDefaultclipping = true;
        set_or_move_box(iCliptype, iClipleft, iClipright, iCliptop, iClipbottom,
                        &pData->iDefaultclipleft, &pData->iDefaultclipright,
                        &pData->iDefaultcliptop, &pData->iDefaultclipbottom);
      }
    } else {
      pData->bFrameclipping = pData->bDefaultclipping;
      pData->iFrameclipleft = pData->iDefaultclipleft;
      pData->iFrameclipright = pData->iDefaultclipright;
      pData->iFramecliptop = pData->iDefaultcliptop;
      pData->iFrameclipbottom = pData->iDefaultclipbottom;
    }
  }

  // A delay that is still running holds the rest of the frame start back until the resume
  // (FRAM's resume point), so the frame is counted once.
  if (!pData->bTimerbreak) {
    if (pData->iFramingmode == 4 || pData->iCurrentlayer == 0)
      if (vexa_retcode iRetcode = load_bkgdlayer(pData)) return iRetcode;
    if (pData->bDisplaying && pData->bRunning) {
      pData->iCurrentframe++;
      pData->bFramestarted = true;
    }
  }
  return VEXA_NOERROR;
}

vexa_retcode next_layer(vexa_handle pData) {
  return start_layer(pData, receiving_object(pData));
}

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
    // Only the application's background rows differ from row to row.
    const bool bUniform =
        pData->fRowrestore != restore_bkgd_rgb8 && pData->fRowrestore != restore_bkgd_bgr8;
    iRetcode = run_rows(pData, iBottom - iTop, uint64_t(canvas_width(pData)) * 4 + 4, bUniform);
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

namespace {

bool have_target(vexa_handle pData) {
  return pData->iRequestframe != 0 || pData->iRequestlayer != 0 || pData->iRequesttime != 0;
}

// The global colour information of the stream goes back to none.
void clear_global_colour(vexa_handle pData) {
  pData->bGlobalplte = pData->bGlobaltrns = pData->bGlobalgama = pData->bGlobalchrm = false;
  pData->bGlobalsrgb = pData->bGlobaliccp = pData->bGlobalbkgd = false;
  pData->iGlobalpltecount = 0;
  pData->iGlobaltrnscount = 0;
  pData->iGlobalgamma = 0;
  pData->iGlobalwhitepointx = pData->iGlobalwhitepointy = 0;
  pData->iGlobalprimaryredx = pData->iGlobalprimaryredy = 0;
  pData->iGlobalprimarygreenx = pData->iGlobalprimarygreeny = 0;
  pData->iGlobalprimarybluex = pData->iGlobalprimarybluey = 0;
  pData->iGlobalrenderingintent = 0;
  pData->iGlobalbkgdred = pData->iGlobalbkgdgreen = pData->iGlobalbkgdblue = 0;
  free_bytes(pData, pData->pGlobalprofile, pData->iGlobalprofilesize);
  pData->pGlobalprofile = nullptr;
  pData->iGlobalprofilesize = 0;
}

void clear_back(vexa_handle pData) {
  pData->iBACKred = pData->iBACKgreen = pData->iBACKblue = 0;
  pData->iBACKmandatory = 0;
  pData->iBACKimageid = 0;
  pData->iBACKtile = 0;
}

// The framing values a display starts with: mode 1, delays of one tick, no timeout, no
// clipping.
void initial_framing(vexa_handle pData) {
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
}

// A go-to replays the animation from its first record, so everything the replay builds goes
// back to how a display starts: objects, snapshot, global colour data, BACK values, framing
// values and counters. Only the requested target stays.
vexa_retcode rewind_display(vexa_handle pData) {
  free_savedata(pData);
  free_all_imageobjects(pData);
  clear_global_colour(pData);
  if (vexa_retcode iRetcode = vexa_reset_objzero(pData)) return iRetcode;
  clear_back(pData);
  initial_framing(pData);
  pData->pCurrentobject = nullptr;
  pData->bFramestarted = false;
  pData->bRestorebkgd = false;
  pData->iCurrentframe = 0;
  pData->iCurrentlayer = 0;
  pData->iCurrentplaytime = 0;
  pData->iIterationsdone = 0;
  return VEXA_NOERROR;
}

// A target is reached by the first record that lies beyond it.
void check_target(vexa_handle pData, const vexa_objheader* pObject) {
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

// A target beyond the last record: the search ends with the whole animation composited.
void end_search(vexa_handle pData) {
  pData->bSearching = false;
  pData->iRequestframe = pData->iRequestlayer = pData->iRequesttime = 0;
}

// Continues the step of a replayed record that a timer interrupted.
vexa_retcode resume_replay_step(vexa_handle pData) {
  switch (pData->iBreakpoint) {
    case 1: return process_display_fram2(pData);
    case 3:
    case 4: return process_display_show(pData);
    case 5: return process_display_clon2(pData);
    case 9: return process_display_magn2(pData);
    default: return report_error(pData, VEXA_INTERNALERROR);
  }
}

}  // namespace

vexa_retcode process_display(vexa_handle pData) {
  if (pData->iBreakpoint == 0 && have_target(pData)) {
    pData->bSearching = true;
    if (vexa_retcode iRetcode = rewind_display(pData)) return iRetcode;
    if (vexa_retcode iRetcode = clear_canvas(pData)) return iRetcode;
    pData->pCurraniobj = pData->pAnihead;
  }

  vexa_retcode iRetcode = VEXA_NOERROR;
  while (pData->pCurraniobj != nullptr && !pData->bTimerbreak && !pData->bSectionbreak &&
         !pData->bFreezing) {
    vexa_objheader* pObject = pData->pCurraniobj;
    if (pData->bSearching) check_target(pData, pObject);
    if (pData->iBreakpoint == 0 || pData->iBreakpoint == 99)
      iRetcode = pObject->fReplay(pData, pObject);
    else
      iRetcode = resume_replay_step(pData);
    if (!pData->bTimerbreak) pData->iBreakpoint = 0;
    if (iRetcode != VEXA_NOERROR) break;
    if (!pData->bTimerbreak && !pData->bSectionbreak && pData->pCurraniobj != nullptr) {
      pData->pCurraniobj = pData->pCurraniobj->pNext;
      if (pData->pCurraniobj == nullptr && pData->iImagetype == vexa_it_mng) {
        // The search ends here, before a TERM starts the walk again: the repetitions replay
        // the same records, so a search through them would never reach its target.
        if (pData->bSearching) end_search(pData);
        iRetcode = process_display_mend(pData);  // a TERM may start the walk again
        if (iRetcode != VEXA_NOERROR) break;
      }
      if (pData->pCurraniobj == nullptr) pData->bNeedrefresh = true;
    }
  }
  if (iRetcode != VEXA_NOERROR) return iRetcode;

  if (pData->bSearching && pData->pCurraniobj == nullptr) end_search(pData);
  if (!pData->bTimerbreak && pData->bNeedrefresh)
    if (vexa_retcode iRefresh = display_progressive_refresh(pData, 1)) return iRefresh;
  // A timer that interrupted a step keeps its resume point; one between records resumes by
  // replaying the current record. A freeze keeps an interrupted step for the later resume.
  if (pData->bTimerbreak) {
    if (pData->iBreakpoint == 0) pData->iBreakpoint = 99;
  } else if (!(pData->bFreezing && pData->pCurraniobj != nullptr)) {
    pData->iBreakpoint = 0;
    if (pData->pCurraniobj == nullptr) pData->bRunning = false;
  }
  return VEXA_NOERROR;
}

vexa_retcode resume_display_step(vexa_handle pData) {
  switch (pData->iBreakpoint) {
    case 1: return process_display_fram2(pData);
    case 2: return process_display_ihdr(pData);
    case 3:
    case 4: return process_display_show(pData);
    case 5: return process_display_clon2(pData);
    case 6:
    case 8: return process_display_iend(pData);
    case 9: return process_display_magn2(pData);
    default:
      // 7 belongs to JNG headers, whose display processing does not exist yet; nothing sets it.
      return report_error(pData, VEXA_INTERNALERROR);
  }
}

namespace {

// The handle fields a snapshot holds, besides the ICC profile it keeps a copy of.
// clang-format off
#define VEXA_SAVED_FIELDS(X)                                                                   \
  X(bGlobalplte) X(bGlobaltrns) X(bGlobalgama) X(bGlobalchrm) X(bGlobalsrgb) X(bGlobaliccp)    \
  X(bGlobalbkgd) X(iBACKred) X(iBACKgreen) X(iBACKblue) X(iBACKmandatory) X(iBACKimageid)     \
  X(iBACKtile) X(iDefaultframingmode) X(iDefaultdelay) X(iDefaulttimeout) X(bDefaultclipping)  \
  X(iDefaultclipleft) X(iDefaultclipright) X(iDefaultcliptop) X(iDefaultclipbottom)            \
  X(iGlobalpltecount) X(aGlobalplteentries) X(iGlobaltrnscount) X(aGlobaltrnsraw)              \
  X(iGlobalgamma) X(iGlobalwhitepointx) X(iGlobalwhitepointy) X(iGlobalprimaryredx)            \
  X(iGlobalprimaryredy) X(iGlobalprimarygreenx) X(iGlobalprimarygreeny) X(iGlobalprimarybluex) \
  X(iGlobalprimarybluey) X(iGlobalrenderingintent) X(iGlobalbkgdred) X(iGlobalbkgdgreen)       \
  X(iGlobalbkgdblue)
// clang-format on

// Copies the snapshot's fields between the handle and a snapshot, either way.
template <typename To, typename From>
void copy_saved_fields(To* pTo, const From* pFrom) {
#define VEXA_COPY_FIELD(f)                                                                     \
  static_assert(sizeof(pTo->f) == sizeof(pFrom->f), "snapshot field " #f " has its own type"); \
  std::memcpy(&pTo->f, &pFrom->f, sizeof(pTo->f));
  VEXA_SAVED_FIELDS(VEXA_COPY_FIELD)
#undef VEXA_COPY_FIELD
}

#undef VEXA_SAVED_FIELDS

}  // namespace

vexa_retcode save_state(vexa_handle pData) {
  if (pData->pSavedstate != nullptr) return report_error(pData, VEXA_INTERNALERROR);
  vexa_savedata* pSave;
  if (vexa_retcode iRetcode = alloc_record(pData, &pSave)) return iRetcode;
  if (pData->iGlobalprofilesize != 0 && pData->pGlobalprofile != nullptr) {
    if (vexa_retcode iRetcode =
            alloc_bytes(pData, pData->iGlobalprofilesize, &pSave->pGlobalprofile)) {
      free_record(pData, pSave);
      return iRetcode;
    }
    std::memcpy(pSave->pGlobalprofile, pData->pGlobalprofile, pData->iGlobalprofilesize);
    pSave->iGlobalprofilesize = pData->iGlobalprofilesize;
  }
  copy_saved_fields(pSave, pData);
  pData->pSavedstate = pSave;

  // What exists at the SAVE survives every SEEK.
  for (vexa_image* p = pData->pImagehead; p != nullptr;
       p = reinterpret_cast<vexa_image*>(p->sHeader.pNext)) {
    p->bFrozen = true;
    p->pImagedata->bFrozen = true;
  }
  return VEXA_NOERROR;
}

vexa_retcode restore_state(vexa_handle pData) {
  if (vexa_retcode iRetcode = vexa_reset_objzero(pData)) return iRetcode;
  pData->bFramestarted = false;

  if (const vexa_savedata* pSave = pData->pSavedstate) {
    vexa_uint8* pProfile = nullptr;
    if (pSave->iGlobalprofilesize != 0 && pSave->pGlobalprofile != nullptr) {
      if (vexa_retcode iRetcode = alloc_bytes(pData, pSave->iGlobalprofilesize, &pProfile))
        return iRetcode;
      std::memcpy(pProfile, pSave->pGlobalprofile, pSave->iGlobalprofilesize);
    }
    free_bytes(pData, pData->pGlobalprofile, pData->iGlobalprofilesize);
    pData->pGlobalprofile = pProfile;
    pData->iGlobalprofilesize = pProfile != nullptr ? pSave->iGlobalprofilesize : 0;
    copy_saved_fields(pData, pSave);
    // The subframe after a SEEK starts from the defaults.
    pData->iFramingmode = pData->iDefaultframingmode;
    pData->iFramedelay = pData->iDefaultdelay;
    pData->iPendingdelay = pData->iDefaultdelay;
    pData->iFrametimeout = pData->iDefaulttimeout;
    pData->bFrameclipping = pData->bDefaultclipping;
    pData->iFrameclipleft = pData->iDefaultclipleft;
    pData->iFrameclipright = pData->iDefaultclipright;
    pData->iFramecliptop = pData->iDefaultcliptop;
    pData->iFrameclipbottom = pData->iDefaultclipbottom;
  } else {
    clear_global_colour(pData);
    // A TERM that stands later than right after MHDR repeats from there: the background and
    // the objects before it stay.
    if (!pData->bMisplacedterm) clear_back(pData);
    initial_framing(pData);
  }

  // An unfrozen object whose data record is shared with a frozen one only gives up its
  // reference: the frozen owner keeps the record.
  if (!pData->bMisplacedterm) {
    vexa_image* p = pData->pImagehead;
    while (p != nullptr) {
      vexa_image* pNext = reinterpret_cast<vexa_image*>(p->sHeader.pNext);
      if (!p->bFrozen) free_imageobject(pData, p);
      p = pNext;
    }
  }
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
  clear_back(pData);
  initial_framing(pData);
  pData->bRunning = false;
  pData->bTimerbreak = false;
  pData->bSectionbreak = false;
  pData->bFreezing = false;
  pData->bResetting = false;
}

void free_savedata(vexa_handle pData) {
  if (vexa_savedata* pSave = pData->pSavedstate) {
    free_bytes(pData, pSave->pGlobalprofile, pSave->iGlobalprofilesize);
    free_record(pData, pSave);
  }
  pData->pSavedstate = nullptr;
}

}  // namespace vexa

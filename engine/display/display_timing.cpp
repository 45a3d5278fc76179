// Time on the display: timer requests for the interframe delays and the pauses inside a frame,
// progressive refreshes of the changed region, and the framing values a FRAM sets.
#include <algorithm>
#include <cstdint>

#include "engine/core/errors.h"
#include "engine/display/display.h"
#include "engine/objects/image_objects.h"

namespace vexa {
namespace {

bool region_empty(vexa_handle pData) {
  return vexa_uint32(pData->sDisplay.sUpdate.iLeft) >=
             vexa_uint32(pData->sDisplay.sUpdate.iRight) ||
         vexa_uint32(pData->sDisplay.sUpdate.iTop) >= vexa_uint32(pData->sDisplay.sUpdate.iBottom);
}

// Shows the changed region through the refresh callback and empties it.
vexa_retcode refresh_region(vexa_handle pData) {
  if (!pData->sCallbacks.fRefresh(
          pData, vexa_uint32(pData->sDisplay.sUpdate.iLeft),
          vexa_uint32(pData->sDisplay.sUpdate.iTop),
          vexa_uint32(pData->sDisplay.sUpdate.iRight - pData->sDisplay.sUpdate.iLeft),
          vexa_uint32(pData->sDisplay.sUpdate.iBottom - pData->sDisplay.sUpdate.iTop)))
    return report_error(pData, VEXA_APPSIGNALLED);
  pData->sDisplay.sUpdate.iLeft = pData->sDisplay.sUpdate.iRight = pData->sDisplay.sUpdate.iTop =
      pData->sDisplay.sUpdate.iBottom = 0;
  pData->sDisplay.bNeedrefresh = false;
  return VEXA_NOERROR;
}

// Milliseconds per tick times the tick rate, by the speed property.
vexa_uint32 speed_factor(vexa_handle pData) {
  switch (pData->sProps.iSpeed) {
    case vexa_st_fast: return 500;
    case vexa_st_slow: return 3000;
    case vexa_st_slowest: return 8000;
    default: return 1000;
  }
}

// Starts a layer for pImage: the delay and background due before it, then the destination

}  // namespace

namespace {

vexa_retcode ask_timer(vexa_handle pData, vexa_uint32 iDelay, bool bEndsframe) {
  if (iDelay == 0) iDelay = 1;
  if (!pData->sCallbacks.fSettimer(pData, iDelay)) return report_error(pData, VEXA_APPTIMERFAILED);
  pData->sStatus.bTimerbreak = true;
  pData->sDisplay.bFrametimer = bEndsframe;
  pData->sDisplay.iTimerbreaks++;
  return VEXA_NOERROR;
}

}  // namespace

vexa_retcode set_delay(vexa_handle pData, vexa_uint32 iDelay) {
  return ask_timer(pData, iDelay, true);
}

vexa_retcode set_pause(vexa_handle pData, vexa_uint32 iDelay) {
  if (!pData->sGoto.bSearching && pData->sStatus.bRunning && !region_empty(pData))
    if (vexa_retcode iRetcode = refresh_region(pData)) return iRetcode;
  return ask_timer(pData, iDelay, false);
}

vexa_uint32 delay_msecs(vexa_handle pData, vexa_uint32 iTicksdelay) {
  if (pData->sInfo.sHeader.iTicks == 0) return pData->sInfo.iImagetype == vexa_it_mng ? 1000 : 1;
  // A long delay at a slow speed stops at the longest wait a 32-bit timer can ask for.
  return vexa_uint32(std::min<uint64_t>(
      uint64_t(iTicksdelay) * speed_factor(pData) / pData->sInfo.sHeader.iTicks, UINT32_MAX));
}

vexa_retcode interframe_delay(vexa_handle pData) {
  if (pData->sGoto.bSearching) return VEXA_NOERROR;
  vexa_uint32 iWait = 0;
  if (pData->sDisplay.iPendingdelay != 0) {
    if (pData->sStatus.bRunning && !region_empty(pData))
      if (vexa_retcode iRetcode = refresh_region(pData)) return iRetcode;
    const vexa_uint32 iNow = pData->sCallbacks.fGettickcount(pData);
    pData->sDisplay.iRuntime = iNow - pData->sDisplay.iStarttime;
    const vexa_uint32 iElapsed = iNow - pData->sDisplay.iSynctime;
    iWait = delay_msecs(pData, pData->sDisplay.iPendingdelay);
    // Time spent since the frame began (decoding, pauses) counts, but a due timer still runs
    // out.
    const vexa_uint32 iTimer = iWait > iElapsed ? iWait - iElapsed : 1;
    if (pData->sStatus.bRunning)
      if (vexa_retcode iRetcode = set_delay(pData, iTimer)) return iRetcode;
  }
  if (pData->sStatus.bRunning)
    pData->sCounters.iCurrentplaytime = vexa_uint32(
        std::min<uint64_t>(uint64_t(pData->sCounters.iCurrentplaytime) + iWait, UINT32_MAX));
  pData->sDisplay.iPendingdelay = pData->sFrame.iDelay;
  return VEXA_NOERROR;
}

vexa_retcode display_progressive_refresh(vexa_handle pData, vexa_uint32 iDelay) {
  if (pData->sGoto.bSearching || !pData->sStatus.bRunning || region_empty(pData))
    return VEXA_NOERROR;
  if (vexa_retcode iRetcode = refresh_region(pData)) return iRetcode;
  if (!pData->sStatus.bFreezing && iDelay != 0) return set_pause(pData, iDelay);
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

namespace {

// A FRAM's changes to the framing values: each change applies to this subframe, and to the
// defaults when the chunk says so; what a FRAM does not change comes from the defaults.
void take_framing(vexa_handle pData, const vexa_fram_fields& sFram, bool bPerframe) {
  vexa_framing& sCurrent = pData->sFrame;
  vexa_framing& sDefault = pData->sDefaultframe;
  if (sFram.iMode != 0) sDefault.iMode = sFram.iMode;
  sCurrent.iMode = sDefault.iMode;

  if (sFram.iChangedelay != 0) {
    if (bPerframe) pData->sDisplay.iPendingdelay = sDefault.iDelay;  // the default before it
    sCurrent.iDelay = sFram.iDelay;
    if (sFram.iChangedelay == 2) sDefault.iDelay = sFram.iDelay;
  } else {
    sCurrent.iDelay = sDefault.iDelay;
  }

  if (sFram.iChangetimeout != 0) {
    sCurrent.iTimeout = sFram.iTimeout;
    const vexa_uint8 iChange = sFram.iChangetimeout;
    if (iChange == 2 || iChange == 4 || iChange == 6 || iChange == 8)
      sDefault.iTimeout = sFram.iTimeout;
  } else {
    sCurrent.iTimeout = sDefault.iTimeout;
  }

  if (sFram.iChangeclipping != 0) {
    auto apply = [&](vexa_framing& sTo) {
      sTo.bClipping = true;
      set_or_move_box(sFram.iBoundarytype, sFram.iBoundaryl, sFram.iBoundaryr, sFram.iBoundaryt,
                      sFram.iBoundaryb, &sTo.sClip.iLeft, &sTo.sClip.iRight, &sTo.sClip.iTop,
                      &sTo.sClip.iBottom);
    };
    apply(sCurrent);
    if (sFram.iChangeclipping == 2) apply(sDefault);
  } else {
    sCurrent.bClipping = sDefault.bClipping;
    sCurrent.sClip = sDefault.sClip;
  }
}

}  // namespace

vexa_retcode next_frame(vexa_handle pData, const vexa_fram_fields& sFram) {
  if (pData->sDisplay.iBreakpoint == vexa_breakpoint::none) {
    // Modes 2 and 4 wait at the start of the next subframe, unless the first frame or a
    // change to a mode that waits per layer makes that delay moot.
    const vexa_uint8 iPrevious = pData->sFrame.iMode;
    const vexa_uint8 iMode = sFram.iMode;
    const bool bPerframe = iPrevious == 2 || iPrevious == 4;
    if (bPerframe) {
      if (pData->sCounters.iCurrentframe == 0 || iMode == 1 || iMode == 3)
        pData->sDisplay.iPendingdelay = pData->sFrame.iDelay;
      else if (vexa_retcode iRetcode = interframe_delay(pData))
        return iRetcode;
    } else if (pData->sDisplay.bFramestarted && iMode == 4) {
      if (vexa_retcode iRetcode = interframe_delay(pData)) return iRetcode;
    }
    take_framing(pData, sFram, bPerframe);
  }

  // A delay that is still running holds the rest of the frame start back until the resume
  // (FRAM's resume point), so the frame is counted once.
  if (!pData->sStatus.bTimerbreak) {
    if (pData->sFrame.iMode == 4 || pData->sCounters.iCurrentlayer == 0)
      if (vexa_retcode iRetcode = load_bkgdlayer(pData)) return iRetcode;
    if (pData->sStatus.bDisplaying && pData->sStatus.bRunning) {
      pData->sCounters.iCurrentframe++;
      pData->sDisplay.bFramestarted = true;
    }
  }
  return VEXA_NOERROR;
}

}  // namespace vexa

// The read, display and write entry points with their state rules.
//
// Every entry point checks, in this order: the handle; the image type (go functions only);
// the required callbacks; the state; the range (go functions only). A refusal is reported
// through the error routine. Then the error state is cleared and the work starts.
#include "engine/core/errors.h"
#include "engine/core/validity.h"
#include "engine/display/display.h"
#include "engine/objects/image_objects.h"
#include "engine/read/read_loop.h"
#include "engine/write/writer.h"

namespace vexa {
namespace {

// True when every listed callback is set.
template <typename... F>
bool have_callbacks(F... f) {
  return ((f != nullptr) && ...);
}

// A read, a display, a creation or a write is under way.
bool busy(vexa_handle pData) {
  const vexa_status& s = pData->sStatus;
  return s.bReading || s.bDisplaying || s.bCreating || s.bWriting;
}

vexa_uint32 ticks(vexa_handle pData) {
  return pData->sCallbacks.fGettickcount != nullptr ? pData->sCallbacks.fGettickcount(pData) : 0;
}

// Starts a display: zero the counters, take the time base.
void start_display(vexa_handle pData) {
  pData->sCounters = vexa_counters{};
  pData->sGoto = vexa_gototarget{};
  pData->sDisplay.iRuntime = 0;
  const vexa_uint32 iNow = ticks(pData);
  pData->sDisplay.iSynctime = iNow;
  pData->sDisplay.iStarttime = iNow;
  pData->sStatus.iSuspendtime = 0;
}

// How a read without display ends (vexa_read and its resume).
vexa_retcode finish_read(vexa_handle pData, vexa_retcode iRetcode) {
  if (pData->sRead.bEOF) {
    pData->sStatus.bReading = false;
    vexa_reset_rundata(pData);
  }
  if (iRetcode != VEXA_NOERROR) return iRetcode;
  if (pData->sRead.bSuspended) {
    pData->sStatus.iSuspendtime = ticks(pData);
    return VEXA_READSUSPENDED;
  }
  return VEXA_NOERROR;
}

// The codes that tell the application to wait, in order of precedence.
vexa_retcode pending_break(vexa_handle pData) {
  if (pData->sRead.bSuspended) {
    pData->sStatus.iSuspendtime = ticks(pData);
    return VEXA_READSUSPENDED;
  }
  if (pData->sStatus.bTimerbreak) return VEXA_TIMERWAIT;
  if (pData->sStatus.bSectionbreak) return VEXA_SEEKWAIT;
  return VEXA_NOERROR;
}

// How a read with display ends (vexa_readdisplay, and the resumes during such a read).
vexa_retcode finish_readdisplay(vexa_handle pData, vexa_retcode iRetcode) {
  if (pData->sRead.bEOF) {
    pData->sStatus.bReading = false;
    drop_invalid_objects(pData);
  }
  if (iRetcode != VEXA_NOERROR) return iRetcode;
  if (vexa_retcode iBreak = pending_break(pData)) return iBreak;
  pData->sStatus.bRunning = false;
  return VEXA_NOERROR;
}

// The go functions run the display driver as a resume of a stopped display does, so that the
// search composites, and end as vexa_display ends. The replay starts again from the first
// record: a step a freeze left unfinished is abandoned.
vexa_retcode go_to_target(vexa_handle pData) {
  pData->sDisplay.iBreakpoint = vexa_breakpoint::none;
  pData->sDisplay.iSynctime = ticks(pData);
  pData->sStatus.bRunning = true;
  if (vexa_retcode iRetcode = process_display(pData)) return iRetcode;
  if (pData->sStatus.bTimerbreak) return VEXA_TIMERWAIT;
  pData->sStatus.bRunning = false;
  return VEXA_NOERROR;
}

// The shared prologue of the three go functions.
vexa_retcode go_prologue(vexa_handle pData) {
  if (pData->sInfo.iImagetype != vexa_it_mng) return report_error(pData, VEXA_NOTANIMATION);
  if (!pData->sStatus.bDisplaying || pData->sStatus.bRunning || !pData->sProps.bCacheplayback)
    return report_error(pData, VEXA_NOTNOW);
  return VEXA_NOERROR;
}

// The three go functions: the checks in their order, then the target and the search.
vexa_retcode go_function(vexa_handle hHandle, vexa_uint32 iTarget,
                         vexa_uint32 vexa_mhdr_fields::*pLimit, vexa_retcode iRangeerror,
                         vexa_uint32 vexa_gototarget::*pRequest) {
  if (!valid_handle(hHandle)) return VEXA_BADHANDLE;
  if (vexa_retcode iRetcode = go_prologue(hHandle)) return iRetcode;
  if (iTarget > hHandle->sInfo.sHeader.*pLimit) return report_error(hHandle, iRangeerror);
  clear_errors(hHandle);
  hHandle->sGoto.*pRequest = iTarget;
  return go_to_target(hHandle);
}

}  // namespace
}  // namespace vexa

using namespace vexa;

extern "C" {

vexa_retcode vexa_read(vexa_handle hHandle) {
  if (!valid_handle(hHandle)) return VEXA_BADHANDLE;
  vexa_handle pData = hHandle;
  if (!have_callbacks(pData->sCallbacks.fMemalloc, pData->sCallbacks.fMemfree,
                      pData->sCallbacks.fOpenstream, pData->sCallbacks.fClosestream,
                      pData->sCallbacks.fReaddata))
    return report_error(pData, VEXA_NOCALLBACK);
  if (busy(pData) || !pData->sProps.bCacheplayback) return report_error(pData, VEXA_NOTNOW);
  clear_errors(pData);

  pData->sStatus.bReading = true;
  if (!pData->sCallbacks.fOpenstream(pData)) return VEXA_APPIOFAILED;  // not reported
  return finish_read(pData, read_graphic(pData));
}

vexa_retcode vexa_read_resume(vexa_handle hHandle) {
  if (!valid_handle(hHandle)) return VEXA_BADHANDLE;
  vexa_handle pData = hHandle;
  if (!pData->sStatus.bReading || !pData->sRead.bSuspended) return report_error(pData, VEXA_NOTNOW);
  clear_errors(pData);

  pData->sRead.bSuspended = false;
  if (pData->sStatus.bDisplaying && pData->sStatus.bRunning)
    pData->sDisplay.iSynctime =
        pData->sDisplay.iSynctime + ticks(pData) - pData->sStatus.iSuspendtime;
  vexa_retcode iRetcode = read_graphic(pData);
  // A read-and-display session ends as vexa_readdisplay does, so that the objects of a
  // running animation survive and timer waits reach the application.
  if (pData->sStatus.bDisplaying) return finish_readdisplay(pData, iRetcode);
  return finish_read(pData, iRetcode);
}

vexa_retcode vexa_readdisplay(vexa_handle hHandle) {
  if (!valid_handle(hHandle)) return VEXA_BADHANDLE;
  vexa_handle pData = hHandle;
  // openstream and closestream are called too, so they are required as for vexa_read.
  if (!have_callbacks(pData->sCallbacks.fMemalloc, pData->sCallbacks.fMemfree,
                      pData->sCallbacks.fOpenstream, pData->sCallbacks.fClosestream,
                      pData->sCallbacks.fReaddata, pData->sCallbacks.fGetcanvasline,
                      pData->sCallbacks.fRefresh, pData->sCallbacks.fGettickcount,
                      pData->sCallbacks.fSettimer))
    return report_error(pData, VEXA_NOCALLBACK);
  if (busy(pData)) return report_error(pData, VEXA_NOTNOW);
  clear_errors(pData);

  pData->sStatus.bReading = true;
  pData->sStatus.bDisplaying = true;
  pData->sStatus.bRunning = true;
  start_display(pData);
  if (!pData->sCallbacks.fOpenstream(pData)) return VEXA_APPIOFAILED;  // not reported
  return finish_readdisplay(pData, read_graphic(pData));
}

vexa_retcode vexa_display(vexa_handle hHandle) {
  if (!valid_handle(hHandle)) return VEXA_BADHANDLE;
  vexa_handle pData = hHandle;
  if (!have_callbacks(pData->sCallbacks.fMemalloc, pData->sCallbacks.fMemfree,
                      pData->sCallbacks.fGetcanvasline, pData->sCallbacks.fRefresh,
                      pData->sCallbacks.fGettickcount, pData->sCallbacks.fSettimer))
    return report_error(pData, VEXA_NOCALLBACK);
  if (busy(pData)) return report_error(pData, VEXA_NOTNOW);
  clear_errors(pData);

  pData->sStatus.bDisplaying = true;
  pData->sStatus.bRunning = true;
  start_display(pData);
  pData->sDisplay.pCurraniobj = pData->sObjects.pAnihead;
  if (vexa_retcode iRetcode = process_display(pData)) return iRetcode;
  if (pData->sStatus.bTimerbreak) return VEXA_TIMERWAIT;
  pData->sStatus.bRunning = false;
  return VEXA_NOERROR;
}

vexa_retcode vexa_display_resume(vexa_handle hHandle) {
  if (!valid_handle(hHandle)) return VEXA_BADHANDLE;
  vexa_handle pData = hHandle;
  if (!pData->sStatus.bDisplaying) return report_error(pData, VEXA_NOTNOW);
  if (pData->sStatus.bRunning && !pData->sStatus.bTimerbreak && !pData->sRead.bSuspended &&
      !pData->sStatus.bSectionbreak)
    return report_error(pData, VEXA_NOTNOW);
  clear_errors(pData);

  vexa_retcode iRetcode;
  if (pData->sStatus.bRunning) {
    // A pause inside a frame keeps the frame's start as the delay base, so that the pause
    // counts toward the frame's delay; after a delay (or a section break) the timing starts
    // afresh.
    const bool bNewbase = !pData->sStatus.bTimerbreak || pData->sDisplay.bFrametimer;
    pData->sStatus.bTimerbreak = false;
    pData->sStatus.bSectionbreak = false;
    if (pData->sStatus.bReading) {
      if (pData->sRead.bSuspended)
        pData->sDisplay.iSynctime =
            pData->sDisplay.iSynctime - pData->sStatus.iSuspendtime + ticks(pData);
      else if (bNewbase)
        pData->sDisplay.iSynctime = ticks(pData);
      pData->sRead.bSuspended = false;
      iRetcode = read_graphic(pData);
      if (pData->sRead.bEOF) {
        pData->sStatus.bReading = false;
        drop_invalid_objects(pData);
      }
    } else {
      if (bNewbase) pData->sDisplay.iSynctime = ticks(pData);
      iRetcode = process_display(pData);
    }
  } else {
    pData->sDisplay.iSynctime = ticks(pData);
    pData->sStatus.bRunning = true;
    iRetcode = process_display(pData);
  }
  if (iRetcode != VEXA_NOERROR) return iRetcode;
  if (vexa_retcode iBreak = pending_break(pData)) return iBreak;
  pData->sStatus.bRunning = false;
  pData->sStatus.bFreezing = false;
  if (pData->sStatus.bResetting) {
    pData->sStatus.bDisplaying = false;
    return vexa_reset_rundata(pData);
  }
  return VEXA_NOERROR;
}

vexa_retcode vexa_display_freeze(vexa_handle hHandle) {
  if (!valid_handle(hHandle)) return VEXA_BADHANDLE;
  vexa_handle pData = hHandle;
  if (!pData->sStatus.bDisplaying || pData->sStatus.bReading)
    return report_error(pData, VEXA_NOTNOW);
  clear_errors(pData);
  if (!pData->sStatus.bRunning) return VEXA_NOERROR;
  pData->sStatus.bFreezing = true;
  return vexa_display_resume(pData);
}

vexa_retcode vexa_display_reset(vexa_handle hHandle) {
  if (!valid_handle(hHandle)) return VEXA_BADHANDLE;
  vexa_handle pData = hHandle;
  if (!pData->sStatus.bDisplaying || pData->sStatus.bReading || !pData->sProps.bCacheplayback)
    return report_error(pData, VEXA_NOTNOW);
  clear_errors(pData);
  if (pData->sStatus.bRunning) {
    pData->sStatus.bFreezing = true;
    pData->sStatus.bResetting = true;
    return vexa_display_resume(pData);
  }
  pData->sStatus.bDisplaying = false;
  return vexa_reset_rundata(pData);
}

vexa_retcode vexa_display_goframe(vexa_handle hHandle, vexa_uint32 iFramenr) {
  return go_function(hHandle, iFramenr, &vexa_mhdr_fields::iFramecount, VEXA_FRAMERANGE,
                     &vexa_gototarget::iRequestframe);
}

vexa_retcode vexa_display_golayer(vexa_handle hHandle, vexa_uint32 iLayernr) {
  return go_function(hHandle, iLayernr, &vexa_mhdr_fields::iLayercount, VEXA_LAYERRANGE,
                     &vexa_gototarget::iRequestlayer);
}

vexa_retcode vexa_display_gotime(vexa_handle hHandle, vexa_uint32 iPlaytime) {
  return go_function(hHandle, iPlaytime, &vexa_mhdr_fields::iPlaytime, VEXA_TIMERANGE,
                     &vexa_gototarget::iRequesttime);
}

vexa_retcode vexa_write(vexa_handle hHandle) {
  if (!valid_handle(hHandle)) return VEXA_BADHANDLE;
  vexa_handle pData = hHandle;
  if (!have_callbacks(pData->sCallbacks.fMemalloc, pData->sCallbacks.fMemfree,
                      pData->sCallbacks.fOpenstream, pData->sCallbacks.fClosestream,
                      pData->sCallbacks.fWritedata))
    return report_error(pData, VEXA_NOCALLBACK);
  // A write from inside writedata would take the write buffer from the write in progress.
  if (pData->sStatus.bReading || pData->sStatus.bCreating || pData->sStatus.bWriting)
    return report_error(pData, VEXA_NOTNOW);
  clear_errors(pData);
  return write_graphic(pData);
}

vexa_retcode vexa_create(vexa_handle hHandle) {
  if (!valid_handle(hHandle)) return VEXA_BADHANDLE;
  vexa_handle pData = hHandle;
  if (!have_callbacks(pData->sCallbacks.fMemalloc, pData->sCallbacks.fMemfree))
    return report_error(pData, VEXA_NOCALLBACK);
  if (pData->sStatus.bReading || pData->sStatus.bCreating || pData->sStatus.bWriting)
    return report_error(pData, VEXA_NOTNOW);
  clear_errors(pData);
  if (vexa_retcode iRetcode = vexa_reset(pData)) return iRetcode;
  pData->sStatus.bCreating = true;
  return VEXA_NOERROR;
}

}  // extern "C"

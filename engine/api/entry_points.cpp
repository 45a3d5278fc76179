// The read, display and write entry points with their state rules.
//
// Every entry point checks, in this order: the handle; the image type (go functions only);
// the required callbacks; the state; the range (go functions only). A refusal is reported
// through the error routine. Then the error state is cleared and the work starts.
#include "engine/api/errors.h"
#include "engine/api/validity.h"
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

vexa_uint32 ticks(vexa_handle pData) {
  return pData->fGettickcount != nullptr ? pData->fGettickcount(pData) : 0;
}

// Starts a display: zero the counters, take the time base.
void start_display(vexa_handle pData) {
  pData->iCurrentframe = 0;
  pData->iCurrentlayer = 0;
  pData->iCurrentplaytime = 0;
  pData->iRequestframe = 0;
  pData->iRequestlayer = 0;
  pData->iRequesttime = 0;
  pData->iRuntime = 0;
  pData->iIterationsdone = 0;
  const vexa_uint32 iNow = ticks(pData);
  pData->iSynctime = iNow;
  pData->iStarttime = iNow;
  pData->iSuspendtime = 0;
}

// How a read without display ends (vexa_read and its resume).
vexa_retcode finish_read(vexa_handle pData, vexa_retcode iRetcode) {
  if (pData->bEOF) {
    pData->bReading = false;
    vexa_reset_rundata(pData);
  }
  if (iRetcode != VEXA_NOERROR) return iRetcode;
  if (pData->bSuspended) {
    pData->iSuspendtime = ticks(pData);
    return VEXA_READSUSPENDED;
  }
  return VEXA_NOERROR;
}

// The codes that tell the application to wait, in order of precedence.
vexa_retcode pending_break(vexa_handle pData) {
  if (pData->bSuspended) {
    pData->iSuspendtime = ticks(pData);
    return VEXA_READSUSPENDED;
  }
  if (pData->bTimerbreak) return VEXA_TIMERWAIT;
  if (pData->bSectionbreak) return VEXA_SEEKWAIT;
  return VEXA_NOERROR;
}

// How a read with display ends (vexa_readdisplay, and the resumes during such a read).
vexa_retcode finish_readdisplay(vexa_handle pData, vexa_retcode iRetcode) {
  if (pData->bEOF) {
    pData->bReading = false;
    drop_invalid_objects(pData);
  }
  if (iRetcode != VEXA_NOERROR) return iRetcode;
  if (vexa_retcode iBreak = pending_break(pData)) return iBreak;
  pData->bRunning = false;
  return VEXA_NOERROR;
}

// The go functions run the display driver as a resume of a stopped display does, so that the
// search composites, and end as vexa_display ends. The replay starts again from the first
// record: a step a freeze left unfinished is abandoned.
vexa_retcode go_to_target(vexa_handle pData) {
  pData->iBreakpoint = 0;
  pData->iSynctime = ticks(pData);
  pData->bRunning = true;
  if (vexa_retcode iRetcode = process_display(pData)) return iRetcode;
  if (pData->bTimerbreak) return VEXA_TIMERWAIT;
  pData->bRunning = false;
  return VEXA_NOERROR;
}

// The shared prologue of the three go functions.
vexa_retcode go_prologue(vexa_handle pData) {
  if (pData->iImagetype != vexa_it_mng) return report_error(pData, VEXA_NOTANIMATION);
  if (!pData->bDisplaying || pData->bRunning || !pData->bCacheplayback)
    return report_error(pData, VEXA_NOTNOW);
  return VEXA_NOERROR;
}

// The three go functions: the checks in their order, then the target and the search.
vexa_retcode go_function(vexa_handle hHandle, vexa_uint32 iTarget,
                         vexa_uint32 vexa_data_struct::*pLimit, vexa_retcode iRangeerror,
                         vexa_uint32 vexa_data_struct::*pRequest) {
  if (!valid_handle(hHandle)) return VEXA_BADHANDLE;
  if (vexa_retcode iRetcode = go_prologue(hHandle)) return iRetcode;
  if (iTarget > hHandle->*pLimit) return report_error(hHandle, iRangeerror);
  clear_errors(hHandle);
  hHandle->*pRequest = iTarget;
  return go_to_target(hHandle);
}

}  // namespace
}  // namespace vexa

using namespace vexa;

extern "C" {

vexa_retcode vexa_read(vexa_handle hHandle) {
  if (!valid_handle(hHandle)) return VEXA_BADHANDLE;
  vexa_handle pData = hHandle;
  if (!have_callbacks(pData->fMemalloc, pData->fMemfree, pData->fOpenstream,
                      pData->fClosestream, pData->fReaddata))
    return report_error(pData, VEXA_NOCALLBACK);
  if (pData->bReading || pData->bDisplaying || pData->bCreating || pData->bWriting ||
      !pData->bCacheplayback)
    return report_error(pData, VEXA_NOTNOW);
  clear_errors(pData);

  pData->bReading = true;
  if (!pData->fOpenstream(pData)) return VEXA_APPIOFAILED;  // not reported
  return finish_read(pData, read_graphic(pData));
}

vexa_retcode vexa_read_resume(vexa_handle hHandle) {
  if (!valid_handle(hHandle)) return VEXA_BADHANDLE;
  vexa_handle pData = hHandle;
  if (!pData->bReading || !pData->bSuspended) return report_error(pData, VEXA_NOTNOW);
  clear_errors(pData);

  pData->bSuspended = false;
  if (pData->bDisplaying && pData->bRunning)
    pData->iSynctime = pData->iSynctime + ticks(pData) - pData->iSuspendtime;
  vexa_retcode iRetcode = read_graphic(pData);
  // A read-and-display session ends as vexa_readdisplay does, so that the objects of a
  // running animation survive and timer waits reach the application.
  if (pData->bDisplaying) return finish_readdisplay(pData, iRetcode);
  return finish_read(pData, iRetcode);
}

vexa_retcode vexa_readdisplay(vexa_handle hHandle) {
  if (!valid_handle(hHandle)) return VEXA_BADHANDLE;
  vexa_handle pData = hHandle;
  // openstream and closestream are called too, so they are required as for vexa_read.
  if (!have_callbacks(pData->fMemalloc, pData->fMemfree, pData->fOpenstream,
                      pData->fClosestream, pData->fReaddata, pData->fGetcanvasline,
                      pData->fRefresh, pData->fGettickcount, pData->fSettimer))
    return report_error(pData, VEXA_NOCALLBACK);
  if (pData->bReading || pData->bDisplaying || pData->bCreating || pData->bWriting)
    return report_error(pData, VEXA_NOTNOW);
  clear_errors(pData);

  pData->bReading = true;
  pData->bDisplaying = true;
  pData->bRunning = true;
  start_display(pData);
  if (!pData->fOpenstream(pData)) return VEXA_APPIOFAILED;  // not reported
  return finish_readdisplay(pData, read_graphic(pData));
}

vexa_retcode vexa_display(vexa_handle hHandle) {
  if (!valid_handle(hHandle)) return VEXA_BADHANDLE;
  vexa_handle pData = hHandle;
  if (!have_callbacks(pData->fMemalloc, pData->fMemfree, pData->fGetcanvasline,
                      pData->fRefresh, pData->fGettickcount, pData->fSettimer))
    return report_error(pData, VEXA_NOCALLBACK);
  if (pData->bDisplaying || pData->bReading || pData->bCreating || pData->bWriting)
    return report_error(pData, VEXA_NOTNOW);
  clear_errors(pData);

  pData->bDisplaying = true;
  pData->bRunning = true;
  start_display(pData);
  pData->pCurraniobj = pData->pAnihead;
  if (vexa_retcode iRetcode = process_display(pData)) return iRetcode;
  if (pData->bTimerbreak) return VEXA_TIMERWAIT;
  pData->bRunning = false;
  return VEXA_NOERROR;
}

vexa_retcode vexa_display_resume(vexa_handle hHandle) {
  if (!valid_handle(hHandle)) return VEXA_BADHANDLE;
  vexa_handle pData = hHandle;
  if (!pData->bDisplaying) return report_error(pData, VEXA_NOTNOW);
  if (pData->bRunning && !pData->bTimerbreak && !pData->bSuspended && !pData->bSectionbreak)
    return report_error(pData, VEXA_NOTNOW);
  clear_errors(pData);

  vexa_retcode iRetcode;
  if (pData->bRunning) {
    pData->bTimerbreak = false;
    pData->bSectionbreak = false;
    if (pData->bReading) {
      if (pData->bSuspended)
        pData->iSynctime = pData->iSynctime - pData->iSuspendtime + ticks(pData);
      else
        pData->iSynctime = ticks(pData);
      pData->bSuspended = false;
      iRetcode = read_graphic(pData);
      if (pData->bEOF) {
        pData->bReading = false;
        drop_invalid_objects(pData);
      }
    } else {
      pData->iSynctime = ticks(pData);
      iRetcode = process_display(pData);
    }
  } else {
    pData->iSynctime = ticks(pData);
    pData->bRunning = true;
    iRetcode = process_display(pData);
  }
  if (iRetcode != VEXA_NOERROR) return iRetcode;
  if (vexa_retcode iBreak = pending_break(pData)) return iBreak;
  pData->bRunning = false;
  pData->bFreezing = false;
  if (pData->bResetting) {
    pData->bDisplaying = false;
    return vexa_reset_rundata(pData);
  }
  return VEXA_NOERROR;
}

vexa_retcode vexa_display_freeze(vexa_handle hHandle) {
  if (!valid_handle(hHandle)) return VEXA_BADHANDLE;
  vexa_handle pData = hHandle;
  if (!pData->bDisplaying || pData->bReading) return report_error(pData, VEXA_NOTNOW);
  clear_errors(pData);
  if (!pData->bRunning) return VEXA_NOERROR;
  pData->bFreezing = true;
  return vexa_display_resume(pData);
}

vexa_retcode vexa_display_reset(vexa_handle hHandle) {
  if (!valid_handle(hHandle)) return VEXA_BADHANDLE;
  vexa_handle pData = hHandle;
  if (!pData->bDisplaying || pData->bReading || !pData->bCacheplayback)
    return report_error(pData, VEXA_NOTNOW);
  clear_errors(pData);
  if (pData->bRunning) {
    pData->bFreezing = true;
    pData->bResetting = true;
    return vexa_display_resume(pData);
  }
  pData->bDisplaying = false;
  return vexa_reset_rundata(pData);
}

vexa_retcode vexa_display_goframe(vexa_handle hHandle, vexa_uint32 iFramenr) {
  return go_function(hHandle, iFramenr, &vexa_data_struct::iFramecount, VEXA_FRAMERANGE,
                     &vexa_data_struct::iRequestframe);
}

vexa_retcode vexa_display_golayer(vexa_handle hHandle, vexa_uint32 iLayernr) {
  return go_function(hHandle, iLayernr, &vexa_data_struct::iLayercount, VEXA_LAYERRANGE,
                     &vexa_data_struct::iRequestlayer);
}

vexa_retcode vexa_display_gotime(vexa_handle hHandle, vexa_uint32 iPlaytime) {
  return go_function(hHandle, iPlaytime, &vexa_data_struct::iPlaytime, VEXA_TIMERANGE,
                     &vexa_data_struct::iRequesttime);
}

vexa_retcode vexa_write(vexa_handle hHandle) {
  if (!valid_handle(hHandle)) return VEXA_BADHANDLE;
  vexa_handle pData = hHandle;
  if (!have_callbacks(pData->fMemalloc, pData->fMemfree, pData->fOpenstream,
                      pData->fClosestream, pData->fWritedata))
    return report_error(pData, VEXA_NOCALLBACK);
  if (pData->bReading || pData->bCreating) return report_error(pData, VEXA_NOTNOW);
  clear_errors(pData);
  return write_graphic(pData);
}

vexa_retcode vexa_create(vexa_handle hHandle) {
  if (!valid_handle(hHandle)) return VEXA_BADHANDLE;
  vexa_handle pData = hHandle;
  if (!have_callbacks(pData->fMemalloc, pData->fMemfree))
    return report_error(pData, VEXA_NOCALLBACK);
  if (pData->bReading || pData->bCreating || pData->bWriting)
    return report_error(pData, VEXA_NOTNOW);
  clear_errors(pData);
  if (vexa_retcode iRetcode = vexa_reset(pData)) return iRetcode;
  pData->bCreating = true;
  return VEXA_NOERROR;
}

}  // extern "C"

// The replay of the animation list, the search for a go-to target, the SAVE snapshot that SEEK
// returns to, and the reset of the display state.
#include <cstring>

#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/display/display.h"
#include "engine/display/display_chunks.h"
#include "engine/objects/image_objects.h"

namespace vexa {

namespace {

bool have_target(vexa_handle pData) {
  return pData->sGoto.iRequestframe != 0 || pData->sGoto.iRequestlayer != 0 ||
         pData->sGoto.iRequesttime != 0;
}

// The global colour information of the stream goes back to none.
void clear_global_colour(vexa_handle pData) {
  free_bytes(pData, pData->sGlobal.pGlobalprofile, pData->sGlobal.iGlobalprofilesize);
  pData->sGlobal = vexa_globaldata{};
}

void clear_back(vexa_handle pData) {
  pData->sBack = vexa_back_fields{};
}

// The framing values a display starts with: mode 1, delays of one tick, no timeout, no
// clipping.
void initial_framing(vexa_handle pData) {
  pData->sDefaultframe = vexa_framing{1, 1, kForever, false, {}};
  pData->sFrame = pData->sDefaultframe;
  pData->sDisplay.iPendingdelay = 1;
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
  pData->sObjects.pCurrentobject = nullptr;
  pData->sDisplay.bFramestarted = false;
  pData->sDisplay.bRestorebkgd = false;
  pData->sCounters = vexa_counters{};
  return VEXA_NOERROR;
}

// A target is reached by the first record that lies beyond it.
void check_target(vexa_handle pData, const vexa_objheader* pObject) {
  if (pData->sGoto.iRequestframe != 0 && pData->sGoto.iRequestframe < pObject->iAtframe) {
    pData->sGoto.iRequestframe = 0;
    pData->sGoto.bSearching = false;
  } else if (pData->sGoto.iRequestlayer != 0 && pData->sGoto.iRequestlayer < pObject->iAtlayer) {
    pData->sGoto.iRequestlayer = 0;
    pData->sGoto.bSearching = false;
  } else if (pData->sGoto.iRequesttime != 0 && pData->sGoto.iRequesttime < pObject->iAttime) {
    pData->sGoto.iRequesttime = 0;
    pData->sGoto.bSearching = false;
  }
}

// A target beyond the last record: the search ends with the whole animation composited.
void end_search(vexa_handle pData) {
  pData->sGoto.bSearching = false;
  pData->sGoto.iRequestframe = pData->sGoto.iRequestlayer = pData->sGoto.iRequesttime = 0;
}

}  // namespace

vexa_retcode process_display(vexa_handle pData) {
  if (pData->sDisplay.iBreakpoint == vexa_breakpoint::none && have_target(pData)) {
    pData->sGoto.bSearching = true;
    if (vexa_retcode iRetcode = rewind_display(pData)) return iRetcode;
    if (vexa_retcode iRetcode = clear_canvas(pData)) return iRetcode;
    pData->sDisplay.pCurraniobj = pData->sObjects.pAnihead;
  }

  vexa_retcode iRetcode = VEXA_NOERROR;
  while (pData->sDisplay.pCurraniobj != nullptr && !pData->sStatus.bTimerbreak &&
         !pData->sStatus.bSectionbreak && !pData->sStatus.bFreezing) {
    vexa_objheader* pObject = pData->sDisplay.pCurraniobj;
    if (pData->sGoto.bSearching) check_target(pData, pObject);
    if (pData->sDisplay.iBreakpoint == vexa_breakpoint::none ||
        pData->sDisplay.iBreakpoint == vexa_breakpoint::record)
      iRetcode = pObject->fReplay(pData, pObject);
    else
      iRetcode = resume_display_step(pData);
    if (!pData->sStatus.bTimerbreak) pData->sDisplay.iBreakpoint = vexa_breakpoint::none;
    if (iRetcode != VEXA_NOERROR) break;
    if (!pData->sStatus.bTimerbreak && !pData->sStatus.bSectionbreak &&
        pData->sDisplay.pCurraniobj != nullptr) {
      pData->sDisplay.pCurraniobj = pData->sDisplay.pCurraniobj->pNext;
      if (pData->sDisplay.pCurraniobj == nullptr && pData->sInfo.iImagetype == vexa_it_mng) {
        // The search ends here, before a TERM starts the walk again: the repetitions replay
        // the same records, so a search through them would never reach its target.
        if (pData->sGoto.bSearching) end_search(pData);
        iRetcode = process_display_mend(pData);  // a TERM may start the walk again
        if (iRetcode != VEXA_NOERROR) break;
      }
      if (pData->sDisplay.pCurraniobj == nullptr) pData->sDisplay.bNeedrefresh = true;
    }
  }
  if (iRetcode != VEXA_NOERROR) return iRetcode;

  if (pData->sGoto.bSearching && pData->sDisplay.pCurraniobj == nullptr) end_search(pData);
  if (!pData->sStatus.bTimerbreak && pData->sDisplay.bNeedrefresh)
    if (vexa_retcode iRefresh = display_progressive_refresh(pData, 1)) return iRefresh;
  // A timer that interrupted a step keeps its resume point; one between records resumes by
  // replaying the current record. A freeze keeps an interrupted step for the later resume.
  if (pData->sStatus.bTimerbreak) {
    if (pData->sDisplay.iBreakpoint == vexa_breakpoint::none)
      pData->sDisplay.iBreakpoint = vexa_breakpoint::record;
  } else if (!(pData->sStatus.bFreezing && pData->sDisplay.pCurraniobj != nullptr)) {
    pData->sDisplay.iBreakpoint = vexa_breakpoint::none;
    if (pData->sDisplay.pCurraniobj == nullptr) pData->sStatus.bRunning = false;
  }
  return VEXA_NOERROR;
}

vexa_retcode resume_display_step(vexa_handle pData) {
  switch (pData->sDisplay.iBreakpoint) {
    case vexa_breakpoint::fram: return process_display_fram_start(pData);
    case vexa_breakpoint::imageheader: return process_display_ihdr(pData);
    case vexa_breakpoint::jngheader: return process_display_jhdr(pData);
    case vexa_breakpoint::showobject:
    case vexa_breakpoint::show: return process_display_show_walk(pData);
    case vexa_breakpoint::clon: return process_display_clon_show(pData);
    case vexa_breakpoint::imageend:
    case vexa_breakpoint::deltaend: return process_display_iend(pData);
    case vexa_breakpoint::magn: return process_display_magn_walk(pData);
    case vexa_breakpoint::none:
    case vexa_breakpoint::record: break;
  }
  return report_error(pData, VEXA_INTERNALERROR);
}

vexa_retcode save_state(vexa_handle pData) {
  if (pData->sDisplay.pSavedstate != nullptr) return report_error(pData, VEXA_INTERNALERROR);
  vexa_savedata* pSave;
  if (vexa_retcode iRetcode = alloc_record(pData, &pSave)) return iRetcode;
  if (pData->sGlobal.iGlobalprofilesize != 0 && pData->sGlobal.pGlobalprofile != nullptr) {
    if (vexa_retcode iRetcode =
            alloc_bytes(pData, pData->sGlobal.iGlobalprofilesize, &pSave->sGlobal.pGlobalprofile)) {
      free_record(pData, pSave);
      return iRetcode;
    }
  }
  void* pProfile = pSave->sGlobal.pGlobalprofile;
  pSave->sGlobal = pData->sGlobal;
  pSave->sBack = pData->sBack;
  pSave->sDefaultframe = pData->sDefaultframe;
  if (pProfile != nullptr)
    std::memcpy(pProfile, pData->sGlobal.pGlobalprofile, pData->sGlobal.iGlobalprofilesize);
  pSave->sGlobal.pGlobalprofile = pProfile;
  pSave->sGlobal.iGlobalprofilesize = pProfile != nullptr ? pData->sGlobal.iGlobalprofilesize : 0;
  pData->sDisplay.pSavedstate = pSave;

  // What exists at the SAVE survives every SEEK.
  for (vexa_image* p = pData->sObjects.pImagehead; p != nullptr;
       p = reinterpret_cast<vexa_image*>(p->sHeader.pNext)) {
    p->bFrozen = true;
    p->pImagedata->bFrozen = true;
  }
  return VEXA_NOERROR;
}

vexa_retcode restore_state(vexa_handle pData) {
  if (vexa_retcode iRetcode = vexa_reset_objzero(pData)) return iRetcode;
  pData->sDisplay.bFramestarted = false;

  if (const vexa_savedata* pSave = pData->sDisplay.pSavedstate) {
    vexa_uint8* pProfile = nullptr;
    const vexa_globaldata& sSaved = pSave->sGlobal;
    if (sSaved.iGlobalprofilesize != 0 && sSaved.pGlobalprofile != nullptr) {
      if (vexa_retcode iRetcode = alloc_bytes(pData, sSaved.iGlobalprofilesize, &pProfile))
        return iRetcode;
      std::memcpy(pProfile, sSaved.pGlobalprofile, sSaved.iGlobalprofilesize);
    }
    free_bytes(pData, pData->sGlobal.pGlobalprofile, pData->sGlobal.iGlobalprofilesize);
    pData->sGlobal = sSaved;
    pData->sGlobal.pGlobalprofile = pProfile;
    pData->sGlobal.iGlobalprofilesize = pProfile != nullptr ? sSaved.iGlobalprofilesize : 0;
    pData->sBack = pSave->sBack;
    pData->sDefaultframe = pSave->sDefaultframe;
    // The subframe after a SEEK starts from the defaults.
    pData->sFrame = pData->sDefaultframe;
    pData->sDisplay.iPendingdelay = pData->sDefaultframe.iDelay;
  } else {
    clear_global_colour(pData);
    // A TERM that stands later than right after MHDR repeats from there: the background and
    // the objects before it stay.
    if (!pData->sControl.bMisplacedterm) clear_back(pData);
    initial_framing(pData);
    restart_counters(pData);
  }

  // An unfrozen object whose data record is shared with a frozen one only gives up its
  // reference: the frozen owner keeps the record.
  if (!pData->sControl.bMisplacedterm)
    free_imageobjects_where(pData, [](const vexa_image* p) { return !p->bFrozen; });
  return VEXA_NOERROR;
}

void restart_counters(vexa_handle pData) {
  pData->sCounters = vexa_counters{0, 0, 0, pData->sCounters.iIterationsdone};
}

void reset_display_state(vexa_handle pData) {
  pData->sCounters = vexa_counters{};
  pData->sGoto = vexa_gototarget{};
  vexa_displaystate& sDisplay = pData->sDisplay;
  sDisplay.bFramestarted = false;
  sDisplay.bRestorebkgd = false;
  sDisplay.iRuntime = 0;
  sDisplay.iBreakpoint = vexa_breakpoint::none;
  sDisplay.bNeedrefresh = false;
  sDisplay.pCurraniobj = nullptr;
  sDisplay.pRetrieveimage = nullptr;
  sDisplay.sUpdate = sDisplay.sSource = sDisplay.sDest = vexa_box{};
  clear_back(pData);
  initial_framing(pData);
  pData->sStatus.bRunning = false;
  pData->sStatus.bTimerbreak = false;
  pData->sStatus.bSectionbreak = false;
  pData->sStatus.bFreezing = false;
  pData->sStatus.bResetting = false;
}

void free_savedata(vexa_handle pData) {
  if (vexa_savedata* pSave = pData->sDisplay.pSavedstate) {
    free_bytes(pData, pSave->sGlobal.pGlobalprofile, pSave->sGlobal.iGlobalprofilesize);
    free_record(pData, pSave);
  }
  pData->sDisplay.pSavedstate = nullptr;
}

}  // namespace vexa

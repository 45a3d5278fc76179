// Animation records of the MNG control chunks: LOOP, ENDL, DEFI, BASI, CLON, BACK, FRAM, MOVE,
// CLIP, SHOW, TERM, SAVE, SEEK and MAGN, and of the delta chunks DHDR, PROM, IPNG and PPLT. Each is
// created while its chunk is read and replayed through the same display processing when the
// animation loops, restarts or is positioned.
#include <cstring>

#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/display/display.h"
#include "engine/display/display_chunks.h"
#include "engine/objects/animation_objects.h"

namespace vexa {
namespace {

// An ENDL whose LOOP cannot be found; the error table has no message for it.
constexpr vexa_retcode kNoloop = 1234;

template <typename T>
T* as_record(vexa_objheader* pObject) {
  return reinterpret_cast<T*>(pObject);
}

// The nearest LOOP of iLevel before an ENDL.
vexa_ani_loop* find_loop(vexa_objheader* pEndl, vexa_uint8 iLevel) {
  for (vexa_objheader* p = pEndl->pPrev; p != nullptr; p = p->pPrev)
    if (p->fReplay == process_ani_loop && as_record<vexa_ani_loop>(p)->sFields.iLevel == iLevel)
      return as_record<vexa_ani_loop>(p);
  return nullptr;
}

}  // namespace

// ---- creation

vexa_retcode create_ani_loop(vexa_handle pData, const vexa_loop_fields& sFields) {
  vexa_ani_loop* pRecord;
  if (vexa_retcode iRetcode =
          create_ani_record(pData, free_ani_plain<vexa_ani_loop>, process_ani_loop, &pRecord))
    return iRetcode;
  if (pRecord == nullptr) return VEXA_NOERROR;
  // The replay needs no signals: they stay with the chunk record.
  pRecord->sFields = sFields;
  pRecord->sFields.iCount = 0;
  pRecord->sFields.pSignals = nullptr;
  pRecord->iRunningcount = sFields.iRepeat;
  pRecord->iTimerbreaks = pData->sDisplay.iTimerbreaks;
  return VEXA_NOERROR;
}

vexa_retcode create_ani_endl(vexa_handle pData, const vexa_endl_fields& sFields) {
  vexa_ani_endl* pRecord;
  if (vexa_retcode iRetcode =
          create_ani_record(pData, free_ani_plain<vexa_ani_endl>, process_ani_endl, &pRecord))
    return iRetcode;
  if (pRecord != nullptr) pRecord->sFields = sFields;
  return VEXA_NOERROR;
}

vexa_retcode create_ani_defi(vexa_handle pData, const vexa_defi_fields& sFields) {
  return add_ani_record(pData, process_ani_defi, vexa_ani_defi{{}, sFields});
}

vexa_retcode create_ani_basi(vexa_handle pData, const vexa_basi_fields& sFields) {
  return add_ani_record(pData, process_ani_basi, vexa_ani_basi{{}, sFields});
}

vexa_retcode create_ani_clon(vexa_handle pData, const vexa_clon_fields& sFields) {
  return add_ani_record(pData, process_ani_clon, vexa_ani_clon{{}, sFields});
}

vexa_retcode create_ani_back(vexa_handle pData, const vexa_back_fields& sFields) {
  return add_ani_record(pData, process_ani_back, vexa_ani_back{{}, sFields});
}

vexa_retcode create_ani_fram(vexa_handle pData, const vexa_fram_fields& sFields) {
  // The name and the sync ids stay with the chunk record; the replay does not use them.
  vexa_ani_fram sRecord{{}, sFields};
  sRecord.sFields.iNamesize = 0;
  sRecord.sFields.zName = nullptr;
  sRecord.sFields.iCount = 0;
  sRecord.sFields.pSyncids = nullptr;
  return add_ani_record(pData, process_ani_fram, sRecord);
}

vexa_retcode create_ani_move(vexa_handle pData, const vexa_move_fields& sFields) {
  return add_ani_record(pData, process_ani_move, vexa_ani_move{{}, sFields});
}

vexa_retcode create_ani_clip(vexa_handle pData, const vexa_clip_fields& sFields) {
  return add_ani_record(pData, process_ani_clip, vexa_ani_clip{{}, sFields});
}

vexa_retcode create_ani_show(vexa_handle pData, const vexa_show_fields& sFields) {
  return add_ani_record(pData, process_ani_show, vexa_ani_show{{}, sFields});
}

vexa_retcode create_ani_term(vexa_handle pData, const vexa_term_fields& sFields) {
  return add_ani_record(pData, process_ani_term, vexa_ani_term{{}, sFields});
}

vexa_retcode create_ani_save(vexa_handle pData) {
  vexa_ani_save* pRecord;
  return create_ani_record(pData, free_ani_plain<vexa_ani_save>, process_ani_save, &pRecord);
}

vexa_retcode create_ani_ijng(vexa_handle pData) {
  vexa_ani_ijng* pRecord;
  return create_ani_record(pData, free_ani_plain<vexa_ani_ijng>, process_ani_ijng, &pRecord);
}

vexa_retcode create_ani_seek(vexa_handle pData) {
  vexa_ani_seek* pRecord;
  return create_ani_record(pData, free_ani_plain<vexa_ani_seek>, process_ani_seek, &pRecord);
}

vexa_retcode create_ani_magn(vexa_handle pData, const vexa_magn_fields& sFields) {
  return add_ani_record(pData, process_ani_magn, vexa_ani_magn{{}, sFields});
}

vexa_retcode create_ani_dhdr(vexa_handle pData, const vexa_dhdr_fields& sFields) {
  return add_ani_record(pData, process_ani_dhdr, vexa_ani_dhdr{{}, sFields});
}

vexa_retcode create_ani_prom(vexa_handle pData, const vexa_prom_fields& sFields) {
  return add_ani_record(pData, process_ani_prom, vexa_ani_prom{{}, sFields});
}

vexa_retcode create_ani_ipng(vexa_handle pData) {
  vexa_ani_ipng* pRecord;
  return create_ani_record(pData, free_ani_plain<vexa_ani_ipng>, process_ani_ipng, &pRecord);
}

vexa_retcode create_ani_pplt(vexa_handle pData, const vexa_pplt_fields& sFields) {
  return add_ani_record(pData, process_ani_pplt, vexa_ani_pplt{{}, sFields});
}

// ---- replay

vexa_retcode process_ani_loop(vexa_handle pData, vexa_objheader* pObject) {
  vexa_ani_loop* pRecord = as_record<vexa_ani_loop>(pObject);
  pRecord->iRunningcount = pRecord->sFields.iRepeat;
  pRecord->iTimerbreaks = pData->sDisplay.iTimerbreaks;
  pRecord->bIterationbreak = false;
  return VEXA_NOERROR;
}

vexa_retcode process_ani_endl(vexa_handle pData, vexa_objheader* pObject) {
  vexa_ani_endl* pRecord = as_record<vexa_ani_endl>(pObject);
  if (!pData->sStatus.bDisplaying || !pData->sStatus.bRunning) return VEXA_NOERROR;

  // Resumed after the timer this ENDL asked for (or after a freeze that came in between): the
  // iteration was counted then, so only the jump back to the body is left. A replay that
  // starts again from the LOOP clears the flag.
  if (pRecord->pLoop != nullptr && pRecord->pLoop->bIterationbreak) {
    pRecord->pLoop->bIterationbreak = false;
    pData->sDisplay.iBreakpoint = vexa_breakpoint::none;
    pData->sDisplay.pCurraniobj = &pRecord->pLoop->sHeader;
    return VEXA_NOERROR;
  }

  if (pRecord->pLoop == nullptr) {
    pRecord->pLoop = find_loop(pObject, pRecord->sFields.iLevel);
    if (pRecord->pLoop == nullptr) return report_error(pData, kNoloop);
  }
  vexa_ani_loop* pLoop = pRecord->pLoop;
  if (pLoop->iRunningcount >= 1 && pLoop->iRunningcount < kForever) pLoop->iRunningcount--;
  if (pLoop->iRunningcount == 0) {
    if (&pLoop->sHeader == pData->sObjects.pAnihead) pData->sSeq.bSeenloop = false;
    return VEXA_NOERROR;
  }

  if (pData->sDisplay.pCurraniobj == nullptr) {
    // The ENDL was just read: the read loop replays the body before it reads on.
    pData->sDisplay.pCurraniobj = pLoop->sHeader.pNext;
    pLoop->iTimerbreaks = pData->sDisplay.iTimerbreaks;
    return VEXA_NOERROR;
  }

  // An iteration that asked for no timer would let a loop without delays replay inside one
  // call for ever: ask for the shortest pause, so that the application gets control back (and
  // shows what the iteration drew) once per iteration. A search asks for none unless the loop
  // never ends (it could not return).
  const bool bNobreak = pData->sDisplay.iTimerbreaks == pLoop->iTimerbreaks;
  if (bNobreak && !pData->sStatus.bFreezing &&
      (!pData->sGoto.bSearching || pLoop->iRunningcount == kForever)) {
    if (vexa_retcode iRetcode = set_pause(pData, 1)) return iRetcode;
    pLoop->iTimerbreaks = pData->sDisplay.iTimerbreaks;
    pLoop->bIterationbreak = true;
    pData->sDisplay.iBreakpoint =
        vexa_breakpoint::record;  // the replay position stays on this ENDL
    return VEXA_NOERROR;
  }
  pLoop->iTimerbreaks = pData->sDisplay.iTimerbreaks;
  pData->sDisplay.pCurraniobj = &pLoop->sHeader;  // the walk goes on with the record after the LOOP
  return VEXA_NOERROR;
}

vexa_retcode process_ani_defi(vexa_handle pData, vexa_objheader* pObject) {
  return process_display_defi(pData, as_record<vexa_ani_defi>(pObject)->sFields);
}

vexa_retcode process_ani_basi(vexa_handle pData, vexa_objheader* pObject) {
  return process_display_basi(pData, as_record<vexa_ani_basi>(pObject)->sFields);
}

vexa_retcode process_ani_clon(vexa_handle pData, vexa_objheader* pObject) {
  const vexa_ani_clon* pRecord = as_record<vexa_ani_clon>(pObject);
  // The clone exists already when its display was interrupted; only showing it is left.
  if (pData->sDisplay.iBreakpoint == vexa_breakpoint::clon) return process_display_clon_show(pData);
  return process_display_clon(pData, pRecord->sFields);
}

vexa_retcode process_ani_back(vexa_handle pData, vexa_objheader* pObject) {
  pData->sBack = as_record<vexa_ani_back>(pObject)->sFields;
  return VEXA_NOERROR;
}

vexa_retcode process_ani_fram(vexa_handle pData, vexa_objheader* pObject) {
  const vexa_ani_fram* pRecord = as_record<vexa_ani_fram>(pObject);
  if (pData->sDisplay.iBreakpoint != vexa_breakpoint::none) {
    if (vexa_retcode iRetcode = process_display_fram_start(pData)) return iRetcode;
    pData->sDisplay.iBreakpoint = vexa_breakpoint::none;
    return VEXA_NOERROR;
  }
  return process_display_fram(pData, pRecord->sFields);
}

vexa_retcode process_ani_move(vexa_handle pData, vexa_objheader* pObject) {
  return process_display_move(pData, as_record<vexa_ani_move>(pObject)->sFields);
}

vexa_retcode process_ani_clip(vexa_handle pData, vexa_objheader* pObject) {
  return process_display_clip(pData, as_record<vexa_ani_clip>(pObject)->sFields);
}

vexa_retcode process_ani_show(vexa_handle pData, vexa_objheader* pObject) {
  const vexa_ani_show* pRecord = as_record<vexa_ani_show>(pObject);
  // An interrupted SHOW continues from the range it stored.
  if (pData->sDisplay.iBreakpoint == vexa_breakpoint::none)
    return process_display_show(pData, pRecord->sFields);
  return process_display_show_walk(pData);
}

// TERM acts at the end of the stream, through pTermaniobject.
vexa_retcode process_ani_term(vexa_handle, vexa_objheader*) {
  return VEXA_NOERROR;
}

vexa_retcode process_ani_save(vexa_handle pData, vexa_objheader*) {
  return process_display_save(pData);
}

vexa_retcode process_ani_ijng(vexa_handle pData, vexa_objheader*) {
  return process_display_ijng(pData);
}

vexa_retcode process_ani_seek(vexa_handle pData, vexa_objheader*) {
  return process_display_seek(pData);
}

vexa_retcode process_ani_magn(vexa_handle pData, vexa_objheader* pObject) {
  const vexa_ani_magn* pRecord = as_record<vexa_ani_magn>(pObject);
  // The new factors are set already when their display was interrupted.
  if (pData->sDisplay.iBreakpoint == vexa_breakpoint::magn) return process_display_magn_walk(pData);
  return process_display_magn(pData, pRecord->sFields);
}

// The delta opens again; the image record that follows it is merged into the target.
vexa_retcode process_ani_dhdr(vexa_handle pData, vexa_objheader* pObject) {
  pData->sSeq.bIndhdr = true;
  return process_display_dhdr(pData, as_record<vexa_ani_dhdr>(pObject)->sFields);
}

vexa_retcode process_ani_prom(vexa_handle pData, vexa_objheader* pObject) {
  return process_display_prom(pData, as_record<vexa_ani_prom>(pObject)->sFields);
}

vexa_retcode process_ani_ipng(vexa_handle pData, vexa_objheader*) {
  return process_display_ipng(pData);
}

vexa_retcode process_ani_pplt(vexa_handle pData, vexa_objheader* pObject) {
  return process_display_pplt(pData, as_record<vexa_ani_pplt>(pObject)->sFields);
}

// ---- release

}  // namespace vexa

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

// Replays a record whose display can be interrupted at iStep: resumed there, only fRest is
// left; otherwise its fields go through the display processing fDisplay again.
template <typename T, typename F>
vexa_retcode replay_resumable(vexa_handle pData, vexa_objheader* pObject, vexa_breakpoint iStep,
                              vexa_retcode (*fRest)(vexa_handle),
                              vexa_retcode (*fDisplay)(vexa_handle, const F&)) {
  if (pData->sDisplay.iBreakpoint == iStep) return fRest(pData);
  return fDisplay(pData, as_record<T>(pObject)->sFields);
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

// The records of DEFI, BASI, CLON, BACK, MOVE, CLIP, SHOW, TERM, MAGN, DHDR, PROM and PPLT
// hold a copy of their chunk's fields.
#define VEXA_FIELDS_CREATE(name)                                                           \
  vexa_retcode create_ani_##name(vexa_handle pData, const vexa_##name##_fields& sFields) { \
    return add_ani_record(pData, process_ani_##name, vexa_ani_##name{{}, sFields});        \
  }
#define VEXA_FIELDS_CREATED(X) \
  X(defi) X(basi) X(clon) X(back) X(move) X(clip) X(show) X(term) X(magn) X(dhdr) X(prom) X(pplt)
VEXA_FIELDS_CREATED(VEXA_FIELDS_CREATE)
#undef VEXA_FIELDS_CREATED
#undef VEXA_FIELDS_CREATE

// The records of SAVE, SEEK, IJNG and IPNG hold nothing: their replay is their chunk's display
// processing.
#define VEXA_MARK_RECORD(name)                                                           \
  vexa_retcode create_ani_##name(vexa_handle pData) {                                    \
    vexa_ani_##name* pRecord;                                                            \
    return create_ani_record(pData, free_ani_plain<vexa_ani_##name>, process_ani_##name, \
                             &pRecord);                                                  \
  }                                                                                      \
  vexa_retcode process_ani_##name(vexa_handle pData, vexa_objheader*) {                  \
    return process_display_##name(pData);                                                \
  }
#define VEXA_MARK_RECORDS(X) X(save) X(seek) X(ijng) X(ipng)
VEXA_MARK_RECORDS(VEXA_MARK_RECORD)
#undef VEXA_MARK_RECORDS
#undef VEXA_MARK_RECORD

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

vexa_retcode create_ani_fram(vexa_handle pData, const vexa_fram_fields& sFields) {
  // The name and the sync ids stay with the chunk record; the replay does not use them.
  vexa_ani_fram sRecord{{}, sFields};
  sRecord.sFields.iNamesize = 0;
  sRecord.sFields.zName = nullptr;
  sRecord.sFields.iCount = 0;
  sRecord.sFields.pSyncids = nullptr;
  return add_ani_record(pData, process_ani_fram, sRecord);
}

// ---- replay

// DEFI, BASI, MOVE, CLIP, PROM and PPLT replay their fields through their display processing.
#define VEXA_FIELDS_REPLAY(name)                                                        \
  vexa_retcode process_ani_##name(vexa_handle pData, vexa_objheader* pObject) {         \
    return process_display_##name(pData, as_record<vexa_ani_##name>(pObject)->sFields); \
  }
#define VEXA_FIELDS_REPLAYED(X) X(defi) X(basi) X(move) X(clip) X(prom) X(pplt)
VEXA_FIELDS_REPLAYED(VEXA_FIELDS_REPLAY)
#undef VEXA_FIELDS_REPLAYED
#undef VEXA_FIELDS_REPLAY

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

// The clone exists already when its display was interrupted; only showing it is left.
vexa_retcode process_ani_clon(vexa_handle pData, vexa_objheader* pObject) {
  return replay_resumable<vexa_ani_clon>(pData, pObject, vexa_breakpoint::clon,
                                         process_display_clon_show, process_display_clon);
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

// The new factors are set already when their display was interrupted.
vexa_retcode process_ani_magn(vexa_handle pData, vexa_objheader* pObject) {
  return replay_resumable<vexa_ani_magn>(pData, pObject, vexa_breakpoint::magn,
                                         process_display_magn_walk, process_display_magn);
}

// The delta opens again; the image record that follows it is merged into the target.
vexa_retcode process_ani_dhdr(vexa_handle pData, vexa_objheader* pObject) {
  pData->sSeq.bIndhdr = true;
  return process_display_dhdr(pData, as_record<vexa_ani_dhdr>(pObject)->sFields);
}

}  // namespace vexa

// Animation records of the MNG control chunks: LOOP, ENDL, DEFI, BASI, CLON, BACK, FRAM, MOVE,
// CLIP, SHOW, TERM, SAVE, SEEK and MAGN. Each is created while its chunk is read and replayed
// through the same display processing when the animation loops, restarts or is positioned.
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

template <typename T>
vexa_retcode free_plain(vexa_handle pData, vexa_objheader* pObject) {
  free_record(pData, as_record<T>(pObject));
  return VEXA_NOERROR;
}

// The nearest LOOP of iLevel before an ENDL.
vexa_ani_loop* find_loop(vexa_objheader* pEndl, vexa_uint8 iLevel) {
  for (vexa_objheader* p = pEndl->pPrev; p != nullptr; p = p->pPrev)
    if (p->fReplay == process_ani_loop && as_record<vexa_ani_loop>(p)->iLevel == iLevel)
      return as_record<vexa_ani_loop>(p);
  return nullptr;
}

}  // namespace

// ---- creation

vexa_retcode create_ani_loop(vexa_handle pData, vexa_uint8 iLevel, vexa_uint32 iRepeat,
                             vexa_uint8 iTermination, vexa_uint32 iItermin, vexa_uint32 iItermax,
                             vexa_uint32 iCount, const vexa_uint32* pSignals) {
  vexa_ani_loop* pRecord;
  if (vexa_retcode iRetcode = create_ani_record(pData, free_ani_loop, process_ani_loop, &pRecord))
    return iRetcode;
  if (pRecord == nullptr) return VEXA_NOERROR;
  pRecord->iLevel = iLevel;
  pRecord->iRepeat = iRepeat;
  pRecord->iTermination = iTermination;
  pRecord->iItermin = iItermin;
  pRecord->iItermax = iItermax;
  pRecord->iRunningcount = iRepeat;
  pRecord->iTimerbreaks = pData->sDisplay.iTimerbreaks;
  if (iCount != 0 && pSignals != nullptr) {
    // A failed copy leaves the record linked without signals; it goes with the list.
    vexa_uint32* pCopy;
    if (vexa_retcode iRetcode = alloc_bytes(pData, uint64_t(iCount) * sizeof(vexa_uint32), &pCopy))
      return iRetcode;
    std::memcpy(pCopy, pSignals, size_t(iCount) * sizeof(vexa_uint32));
    pRecord->pSignals = pCopy;
    pRecord->iCount = iCount;
  }
  return VEXA_NOERROR;
}

vexa_retcode create_ani_endl(vexa_handle pData, vexa_uint8 iLevel) {
  vexa_ani_endl* pRecord;
  if (vexa_retcode iRetcode = create_ani_record(pData, free_ani_endl, process_ani_endl, &pRecord))
    return iRetcode;
  if (pRecord != nullptr) pRecord->iLevel = iLevel;
  return VEXA_NOERROR;
}

vexa_retcode create_ani_defi(vexa_handle pData) {
  return add_ani_record(pData, free_ani_defi, process_ani_defi,
                        vexa_ani_defi{{},
                                      pData->sControl.iDEFIobjectid,
                                      pData->sControl.bDEFIhasdonotshow,
                                      pData->sControl.iDEFIdonotshow,
                                      pData->sControl.bDEFIhasconcrete,
                                      pData->sControl.iDEFIconcrete,
                                      pData->sControl.bDEFIhasloca,
                                      pData->sControl.iDEFIlocax,
                                      pData->sControl.iDEFIlocay,
                                      pData->sControl.bDEFIhasclip,
                                      pData->sControl.sDEFIclip.iLeft,
                                      pData->sControl.sDEFIclip.iRight,
                                      pData->sControl.sDEFIclip.iTop,
                                      pData->sControl.sDEFIclip.iBottom});
}

vexa_retcode create_ani_basi(vexa_handle pData, vexa_uint16 iRed, vexa_uint16 iGreen,
                             vexa_uint16 iBlue, vexa_bool bHasalpha, vexa_uint16 iAlpha,
                             vexa_uint8 iViewable) {
  return add_ani_record(pData, free_ani_basi, process_ani_basi,
                        vexa_ani_basi{{}, iRed, iGreen, iBlue, bHasalpha, iAlpha, iViewable});
}

vexa_retcode create_ani_clon(vexa_handle pData, vexa_uint16 iSourceid, vexa_uint16 iCloneid,
                             vexa_uint8 iClonetype, vexa_bool bHasdonotshow, vexa_uint8 iDonotshow,
                             vexa_uint8 iConcrete, vexa_bool bHasloca, vexa_uint8 iLocationtype,
                             vexa_int32 iLocationx, vexa_int32 iLocationy) {
  return add_ani_record(pData, free_ani_clon, process_ani_clon,
                        vexa_ani_clon{{},
                                      iSourceid,
                                      iCloneid,
                                      iClonetype,
                                      bHasdonotshow,
                                      iDonotshow,
                                      iConcrete,
                                      bHasloca,
                                      iLocationtype,
                                      iLocationx,
                                      iLocationy});
}

vexa_retcode create_ani_back(vexa_handle pData, vexa_uint16 iRed, vexa_uint16 iGreen,
                             vexa_uint16 iBlue, vexa_uint8 iMandatory, vexa_uint16 iImageid,
                             vexa_uint8 iTile) {
  return add_ani_record(pData, free_ani_back, process_ani_back,
                        vexa_ani_back{{}, iRed, iGreen, iBlue, iMandatory, iImageid, iTile});
}

vexa_retcode create_ani_fram(vexa_handle pData, vexa_uint8 iMode, vexa_uint8 iChangedelay,
                             vexa_uint32 iDelay, vexa_uint8 iChangetimeout, vexa_uint32 iTimeout,
                             vexa_uint8 iChangeclipping, vexa_uint8 iBoundarytype,
                             vexa_int32 iBoundaryl, vexa_int32 iBoundaryr, vexa_int32 iBoundaryt,
                             vexa_int32 iBoundaryb) {
  return add_ani_record(pData, free_ani_fram, process_ani_fram,
                        vexa_ani_fram{{},
                                      iMode,
                                      iChangedelay,
                                      iDelay,
                                      iChangetimeout,
                                      iTimeout,
                                      iChangeclipping,
                                      iBoundarytype,
                                      iBoundaryl,
                                      iBoundaryr,
                                      iBoundaryt,
                                      iBoundaryb});
}

vexa_retcode create_ani_move(vexa_handle pData, vexa_uint16 iFirstid, vexa_uint16 iLastid,
                             vexa_uint8 iMovetype, vexa_int32 iMovex, vexa_int32 iMovey) {
  return add_ani_record(pData, free_ani_move, process_ani_move,
                        vexa_ani_move{{}, iFirstid, iLastid, iMovetype, iMovex, iMovey});
}

vexa_retcode create_ani_clip(vexa_handle pData, vexa_uint16 iFirstid, vexa_uint16 iLastid,
                             vexa_uint8 iCliptype, vexa_int32 iClipl, vexa_int32 iClipr,
                             vexa_int32 iClipt, vexa_int32 iClipb) {
  return add_ani_record(
      pData, free_ani_clip, process_ani_clip,
      vexa_ani_clip{{}, iFirstid, iLastid, iCliptype, iClipl, iClipr, iClipt, iClipb});
}

vexa_retcode create_ani_show(vexa_handle pData, vexa_uint16 iFirstid, vexa_uint16 iLastid,
                             vexa_uint8 iMode) {
  return add_ani_record(pData, free_ani_show, process_ani_show,
                        vexa_ani_show{{}, iFirstid, iLastid, iMode});
}

vexa_retcode create_ani_term(vexa_handle pData, vexa_uint8 iTermaction, vexa_uint8 iIteraction,
                             vexa_uint32 iDelay, vexa_uint32 iItermax) {
  return add_ani_record(pData, free_ani_term, process_ani_term,
                        vexa_ani_term{{}, iTermaction, iIteraction, iDelay, iItermax});
}

vexa_retcode create_ani_save(vexa_handle pData) {
  vexa_ani_save* pRecord;
  return create_ani_record(pData, free_ani_save, process_ani_save, &pRecord);
}

vexa_retcode create_ani_seek(vexa_handle pData) {
  vexa_ani_seek* pRecord;
  return create_ani_record(pData, free_ani_seek, process_ani_seek, &pRecord);
}

vexa_retcode create_ani_magn(vexa_handle pData, vexa_uint16 iFirstid, vexa_uint16 iLastid,
                             vexa_uint16 iMethodx, vexa_uint16 iMX, vexa_uint16 iMY,
                             vexa_uint16 iML, vexa_uint16 iMR, vexa_uint16 iMT, vexa_uint16 iMB,
                             vexa_uint16 iMethody) {
  return add_ani_record(
      pData, free_ani_magn, process_ani_magn,
      vexa_ani_magn{{}, iFirstid, iLastid, iMethodx, iMX, iMY, iML, iMR, iMT, iMB, iMethody});
}

// ---- replay

vexa_retcode process_ani_loop(vexa_handle pData, vexa_objheader* pObject) {
  vexa_ani_loop* pRecord = as_record<vexa_ani_loop>(pObject);
  pRecord->iRunningcount = pRecord->iRepeat;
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
    pRecord->pLoop = find_loop(pObject, pRecord->iLevel);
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
  // call for ever: ask for the shortest timer, so that the application gets control back once
  // per iteration. A search asks for none unless the loop never ends (it could not return).
  const bool bNobreak = pData->sDisplay.iTimerbreaks == pLoop->iTimerbreaks;
  if (bNobreak && !pData->sStatus.bFreezing &&
      (!pData->sGoto.bSearching || pLoop->iRunningcount == kForever)) {
    if (vexa_retcode iRetcode = set_delay(pData, 1)) return iRetcode;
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
  const vexa_ani_defi* pRecord = as_record<vexa_ani_defi>(pObject);
  pData->sControl.iDEFIobjectid = pRecord->iObjectid;
  pData->sControl.bDEFIhasdonotshow = pRecord->bHasdonotshow;
  pData->sControl.iDEFIdonotshow = pRecord->iDonotshow;
  pData->sControl.bDEFIhasconcrete = pRecord->bHasconcrete;
  pData->sControl.iDEFIconcrete = pRecord->iConcrete;
  pData->sControl.bDEFIhasloca = pRecord->bHasloca;
  pData->sControl.iDEFIlocax = pRecord->iXlocation;
  pData->sControl.iDEFIlocay = pRecord->iYlocation;
  pData->sControl.bDEFIhasclip = pRecord->bHasclip;
  pData->sControl.sDEFIclip.iLeft = pRecord->iLeftcb;
  pData->sControl.sDEFIclip.iRight = pRecord->iRightcb;
  pData->sControl.sDEFIclip.iTop = pRecord->iTopcb;
  pData->sControl.sDEFIclip.iBottom = pRecord->iBottomcb;
  return process_display_defi(pData);
}

vexa_retcode process_ani_basi(vexa_handle pData, vexa_objheader* pObject) {
  const vexa_ani_basi* pRecord = as_record<vexa_ani_basi>(pObject);
  return process_display_basi(pData, pRecord->iRed, pRecord->iGreen, pRecord->iBlue,
                              pRecord->bHasalpha, pRecord->iAlpha, pRecord->iViewable);
}

vexa_retcode process_ani_clon(vexa_handle pData, vexa_objheader* pObject) {
  const vexa_ani_clon* pRecord = as_record<vexa_ani_clon>(pObject);
  // The clone exists already when its display was interrupted; only showing it is left.
  if (pData->sDisplay.iBreakpoint == vexa_breakpoint::clon) return process_display_clon_show(pData);
  return process_display_clon(pData, pRecord->iSourceid, pRecord->iCloneid, pRecord->iClonetype,
                              pRecord->bHasdonotshow, pRecord->iDonotshow, pRecord->iConcrete,
                              pRecord->bHasloca, pRecord->iLocationtype, pRecord->iLocationx,
                              pRecord->iLocationy);
}

vexa_retcode process_ani_back(vexa_handle pData, vexa_objheader* pObject) {
  const vexa_ani_back* pRecord = as_record<vexa_ani_back>(pObject);
  pData->sBack.iRed = pRecord->iRed;
  pData->sBack.iGreen = pRecord->iGreen;
  pData->sBack.iBlue = pRecord->iBlue;
  pData->sBack.iMandatory = pRecord->iMandatory;
  pData->sBack.iImageid = pRecord->iImageid;
  pData->sBack.iTile = pRecord->iTile;
  return VEXA_NOERROR;
}

vexa_retcode process_ani_fram(vexa_handle pData, vexa_objheader* pObject) {
  const vexa_ani_fram* pRecord = as_record<vexa_ani_fram>(pObject);
  if (pData->sDisplay.iBreakpoint != vexa_breakpoint::none) {
    if (vexa_retcode iRetcode = process_display_fram_start(pData)) return iRetcode;
    pData->sDisplay.iBreakpoint = vexa_breakpoint::none;
    return VEXA_NOERROR;
  }
  return process_display_fram(pData, pRecord->iMode, pRecord->iChangedelay, pRecord->iDelay,
                              pRecord->iChangetimeout, pRecord->iTimeout, pRecord->iChangeclipping,
                              pRecord->iBoundarytype, pRecord->iBoundaryl, pRecord->iBoundaryr,
                              pRecord->iBoundaryt, pRecord->iBoundaryb);
}

vexa_retcode process_ani_move(vexa_handle pData, vexa_objheader* pObject) {
  const vexa_ani_move* pRecord = as_record<vexa_ani_move>(pObject);
  return process_display_move(pData, pRecord->iFirstid, pRecord->iLastid, pRecord->iMovetype,
                              pRecord->iMovex, pRecord->iMovey);
}

vexa_retcode process_ani_clip(vexa_handle pData, vexa_objheader* pObject) {
  const vexa_ani_clip* pRecord = as_record<vexa_ani_clip>(pObject);
  return process_display_clip(pData, pRecord->iFirstid, pRecord->iLastid, pRecord->iCliptype,
                              pRecord->iClipl, pRecord->iClipr, pRecord->iClipt, pRecord->iClipb);
}

vexa_retcode process_ani_show(vexa_handle pData, vexa_objheader* pObject) {
  const vexa_ani_show* pRecord = as_record<vexa_ani_show>(pObject);
  // An interrupted SHOW continues from the range it stored.
  if (pData->sDisplay.iBreakpoint == vexa_breakpoint::none) {
    pData->sControl.iSHOWmode = pRecord->iMode;
    pData->sControl.iSHOWfromid = pRecord->iFirstid;
    pData->sControl.iSHOWtoid = pRecord->iLastid;
  }
  return process_display_show(pData);
}

// TERM acts at the end of the stream, through pTermaniobject.
vexa_retcode process_ani_term(vexa_handle, vexa_objheader*) {
  return VEXA_NOERROR;
}

vexa_retcode process_ani_save(vexa_handle pData, vexa_objheader*) {
  return process_display_save(pData);
}

vexa_retcode process_ani_seek(vexa_handle pData, vexa_objheader*) {
  return process_display_seek(pData);
}

vexa_retcode process_ani_magn(vexa_handle pData, vexa_objheader* pObject) {
  const vexa_ani_magn* pRecord = as_record<vexa_ani_magn>(pObject);
  // The new factors are set already when their display was interrupted.
  if (pData->sDisplay.iBreakpoint == vexa_breakpoint::magn) return process_display_magn_walk(pData);
  return process_display_magn(pData, pRecord->iFirstid, pRecord->iLastid, pRecord->iMethodx,
                              pRecord->iMX, pRecord->iMY, pRecord->iML, pRecord->iMR, pRecord->iMT,
                              pRecord->iMB, pRecord->iMethody);
}

// ---- release

vexa_retcode free_ani_loop(vexa_handle pData, vexa_objheader* pObject) {
  vexa_ani_loop* pRecord = as_record<vexa_ani_loop>(pObject);
  free_bytes(pData, pRecord->pSignals, uint64_t(pRecord->iCount) * sizeof(vexa_uint32));
  return free_plain<vexa_ani_loop>(pData, pObject);
}
vexa_retcode free_ani_endl(vexa_handle pData, vexa_objheader* pObject) {
  return free_plain<vexa_ani_endl>(pData, pObject);
}
vexa_retcode free_ani_defi(vexa_handle pData, vexa_objheader* pObject) {
  return free_plain<vexa_ani_defi>(pData, pObject);
}
vexa_retcode free_ani_basi(vexa_handle pData, vexa_objheader* pObject) {
  return free_plain<vexa_ani_basi>(pData, pObject);
}
vexa_retcode free_ani_clon(vexa_handle pData, vexa_objheader* pObject) {
  return free_plain<vexa_ani_clon>(pData, pObject);
}
vexa_retcode free_ani_back(vexa_handle pData, vexa_objheader* pObject) {
  return free_plain<vexa_ani_back>(pData, pObject);
}
vexa_retcode free_ani_fram(vexa_handle pData, vexa_objheader* pObject) {
  return free_plain<vexa_ani_fram>(pData, pObject);
}
vexa_retcode free_ani_move(vexa_handle pData, vexa_objheader* pObject) {
  return free_plain<vexa_ani_move>(pData, pObject);
}
vexa_retcode free_ani_clip(vexa_handle pData, vexa_objheader* pObject) {
  return free_plain<vexa_ani_clip>(pData, pObject);
}
vexa_retcode free_ani_show(vexa_handle pData, vexa_objheader* pObject) {
  return free_plain<vexa_ani_show>(pData, pObject);
}
vexa_retcode free_ani_term(vexa_handle pData, vexa_objheader* pObject) {
  return free_plain<vexa_ani_term>(pData, pObject);
}
vexa_retcode free_ani_save(vexa_handle pData, vexa_objheader* pObject) {
  return free_plain<vexa_ani_save>(pData, pObject);
}
vexa_retcode free_ani_seek(vexa_handle pData, vexa_objheader* pObject) {
  return free_plain<vexa_ani_seek>(pData, pObject);
}
vexa_retcode free_ani_magn(vexa_handle pData, vexa_objheader* pObject) {
  return free_plain<vexa_ani_magn>(pData, pObject);
}

}  // namespace vexa

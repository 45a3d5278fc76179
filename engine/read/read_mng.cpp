// Readers of the MNG chunks that shape the stream as a whole: its header and end (MHDR, MEND),
// loops (LOOP, ENDL, TERM), frames and background (FRAM, BACK) and the snapshot index (SAVE,
// SEEK). Most of them become an animation object, so that the animation replays from memory
// when it loops, and hand the same values to the display processing, which acts on them at once.
#include <cstdint>

#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/display/display.h"
#include "engine/display/display_chunks.h"
#include "engine/objects/animation_objects.h"
#include "engine/read/chunk_records.h"
#include "engine/read/compressed.h"
#include "engine/read/read_loop.h"
#include "engine/read/read_png.h"
#include "engine/read/reader_record.h"
#include "engine/read/sequence.h"

namespace vexa {
namespace {

// MHDR simplicity bits 10 to 15 announce features this engine does not have.
constexpr vexa_uint32 kUnsupportedsimplicity = 0xFC00;

// Alpha depth from the MHDR simplicity profile: without a valid profile (bit 0) anything may
// come; a valid profile without transparency (bit 3) needs none; transparency that is only
// on/off (bit 6 without bit 8) needs one bit.
vexa_uint8 simplicity_alphadepth(vexa_uint32 iSimplicity) {
  if ((iSimplicity & 0x1) == 0) return 16;
  if ((iSimplicity & 0x8) == 0) return 0;
  if ((iSimplicity & 0x40) != 0 && (iSimplicity & 0x100) == 0) return 1;
  return 16;
}

// The parts of a FRAM that stay in the chunk's bytes until the record copies them.
struct fram_views {
  const vexa_uint8* pName = nullptr;
  const vexa_uint8* pSyncids = nullptr;
  vexa_uint32 iSynccount = 0;
};

// Takes a FRAM apart: the framing mode as written, the name, and the sub-fields of the
// remainder after the name's separator (each 0 when its change byte is 0).
vexa_retcode parse_fram(vexa_handle pData, vexa_uint32 iRawlen, const vexa_uint8* pRawdata,
                        vexa_fram_fields* pFields, fram_views* pViews) {
  pFields->bEmpty = iRawlen == 0;
  if (iRawlen == 0) return VEXA_NOERROR;
  pFields->iMode = pRawdata[0];
  if (iRawlen == 1) return VEXA_NOERROR;
  pViews->pName = pRawdata + 1;
  pFields->iNamesize = find_null(pRawdata + 1, iRawlen - 1);
  // A name without its separator is a FRAM without sub-fields: MNG asks for exactly that
  // form when nothing follows the name.
  if (pFields->iNamesize == iRawlen - 1) return VEXA_NOERROR;
  const vexa_uint8* p = pRawdata + 1 + pFields->iNamesize + 1;
  const vexa_uint32 iRemainder = iRawlen - 1 - pFields->iNamesize - 1;
  if (iRemainder == 0) return VEXA_NOERROR;
  if (iRemainder < 4) return report_error(pData, VEXA_BADLENGTH);

  pFields->bHassubfields = true;
  pFields->iChangedelay = p[0];
  pFields->iChangetimeout = p[1];
  pFields->iChangeclipping = p[2];
  pFields->iChangesyncid = p[3];
  vexa_uint32 iRequired = 4;
  if (pFields->iChangedelay != 0) iRequired += 4;
  if (pFields->iChangetimeout != 0) iRequired += 4;
  if (pFields->iChangeclipping != 0) iRequired += 17;
  // Without sync ids the remainder holds exactly the announced fields; with them the rest is a
  // list of 32-bit ids.
  if (iRemainder < iRequired) return report_error(pData, VEXA_BADLENGTH);
  const vexa_uint32 iExcess = iRemainder - iRequired;
  if (pFields->iChangesyncid == 0 ? iExcess != 0 : iExcess % 4 != 0)
    return report_error(pData, VEXA_BADLENGTH);

  p += 4;
  if (pFields->iChangedelay != 0) {
    pFields->iDelay = vexa_get_uint32(p);
    p += 4;
  }
  if (pFields->iChangetimeout != 0) {
    pFields->iTimeout = vexa_get_uint32(p);
    p += 4;
  }
  if (pFields->iChangeclipping != 0) {
    chunk_values{p}.get(pFields->iBoundarytype, pFields->iBoundaryl, pFields->iBoundaryr,
                        pFields->iBoundaryt, pFields->iBoundaryb);
    p += 17;
  }
  pViews->iSynccount = iExcess / 4;
  if (pViews->iSynccount != 0) pViews->pSyncids = p;
  return VEXA_NOERROR;
}

// The framing modes of the older FRAM layout (after a 12-byte MHDR) as the display knows them.
vexa_uint8 old_framing_mode(vexa_uint8 iMode) {
  constexpr vexa_uint8 kModes[] = {0, 3, 4, 1, 1, 2};
  return iMode <= 5 ? kModes[iMode] : 1;
}

// One SAVE entry as it stands in the chunk.
struct save_entry_view {
  vexa_uint8 iEntrytype;
  vexa_uint32 aOffset[2];
  vexa_uint32 aStarttime[2];
  vexa_uint32 iLayernr;
  vexa_uint32 iFramenr;
  const vexa_uint8* pName;
  vexa_uint32 iNamesize;
};

// A 4-byte value goes in the low word, an 8-byte one fills both (high word first).
void read_save_word(const vexa_uint8* p, vexa_uint8 iSize, vexa_uint32 aWord[2]) {
  if (iSize == 4) {
    aWord[0] = 0;
    aWord[1] = vexa_get_uint32(p);
  } else {
    aWord[0] = vexa_get_uint32(p);
    aWord[1] = vexa_get_uint32(p + 4);
  }
}

// Takes the SAVE entry at *piPos of the iLen bytes at p and moves *piPos to the next one.
// Entry types 0 and 1 carry an offset, type 0 also a start time, layer and frame number; each
// entry ends with a name that runs to a zero byte or to the end of the chunk.
vexa_retcode next_save_entry(vexa_handle pData, const vexa_uint8* p, vexa_uint32 iLen,
                             vexa_uint8 iOffsetsize, vexa_uint32* piPos, save_entry_view* pEntry) {
  vexa_uint32 iPos = *piPos;
  *pEntry = save_entry_view();
  pEntry->iEntrytype = p[iPos++];
  if (pEntry->iEntrytype > 3) return report_error(pData, VEXA_BADENTRYTYPE);
  vexa_uint32 iFixed = 0;
  if (pEntry->iEntrytype <= 1) iFixed += iOffsetsize;
  if (pEntry->iEntrytype == 0) iFixed += iOffsetsize + 8;
  // Fixed fields that run past the chunk make the entry list's length wrong.
  if (iLen - iPos < iFixed) return report_error(pData, VEXA_BADLENGTH);
  if (pEntry->iEntrytype <= 1) {
    read_save_word(p + iPos, iOffsetsize, pEntry->aOffset);
    iPos += iOffsetsize;
  }
  if (pEntry->iEntrytype == 0) {
    read_save_word(p + iPos, iOffsetsize, pEntry->aStarttime);
    iPos += iOffsetsize;
    pEntry->iLayernr = vexa_get_uint32(p + iPos);
    pEntry->iFramenr = vexa_get_uint32(p + iPos + 4);
    iPos += 8;
  }
  pEntry->pName = p + iPos;
  pEntry->iNamesize = find_null(p + iPos, iLen - iPos);
  iPos += pEntry->iNamesize;
  if (iPos < iLen) {  // a separator: another entry must follow it
    if (iPos == iLen - 1) return report_error(pData, VEXA_TRAILINGNULL);
    iPos++;
  }
  *piPos = iPos;
  return VEXA_NOERROR;
}

// Parses SAVE's entry list into its record: counted in a first walk (which finds every error),
// filled in a second.
vexa_retcode fill_save_record(vexa_handle pData, vexa_uint32 iRawlen, const vexa_uint8* pRawdata,
                              vexa_chunk_save* pRecord) {
  pRecord->bEmpty = iRawlen == 0;
  if (iRawlen == 0) return VEXA_NOERROR;
  const vexa_uint8 iOffsetsize = pRawdata[0];
  if (iOffsetsize != 4 && iOffsetsize != 8) return report_error(pData, VEXA_BADOFFSETTYPE);
  pRecord->iOffsettype = iOffsetsize;

  const vexa_uint8* p = pRawdata + 1;
  const vexa_uint32 iLen = iRawlen - 1;
  vexa_uint32 iCount = 0;
  save_entry_view sEntry;
  for (vexa_uint32 iPos = 0; iPos < iLen; iCount++)
    if (vexa_retcode iRetcode = next_save_entry(pData, p, iLen, iOffsetsize, &iPos, &sEntry))
      return iRetcode;
  if (iCount == 0) return VEXA_NOERROR;

  vexa_save_entry* pEntries;
  if (vexa_retcode iRetcode =
          alloc_bytes(pData, uint64_t(iCount) * sizeof(vexa_save_entry), &pEntries))
    return iRetcode;
  pRecord->pEntries = pEntries;
  pRecord->iCount = iCount;
  vexa_uint32 iPos = 0;
  for (vexa_uint32 i = 0; i < iCount; i++) {
    if (vexa_retcode iRetcode = next_save_entry(pData, p, iLen, iOffsetsize, &iPos, &sEntry))
      return iRetcode;
    vexa_save_entry& sOut = pEntries[i];
    sOut.iEntrytype = sEntry.iEntrytype;
    sOut.iOffset[0] = sEntry.aOffset[0];
    sOut.iOffset[1] = sEntry.aOffset[1];
    sOut.iStarttime[0] = sEntry.aStarttime[0];
    sOut.iStarttime[1] = sEntry.aStarttime[1];
    sOut.iLayernr = sEntry.iLayernr;
    sOut.iFramenr = sEntry.iFramenr;
    if (vexa_retcode iRetcode =
            store_text(pData, sEntry.pName, sEntry.iNamesize, &sOut.zName, &sOut.iNamesize))
      return iRetcode;
  }
  return VEXA_NOERROR;
}

// MEND's display step: the stream ends after its processing, also when no record can be made.
vexa_retcode end_mng(vexa_handle pData) {
  if (vexa_retcode iRetcode = process_display_mend(pData)) return iRetcode;
  pData->sSeq.bInmhdr = false;
  return VEXA_NOERROR;
}

// ENDL's animation step. Without a LOOP the chunk has no effect. With one, the new ENDL record
// is replayed at once: that is what sends the read loop back over the loop body.
vexa_retcode loop_back(vexa_handle pData, const vexa_endl_fields& sEndl) {
  if (!pData->sSeq.bSeenloop) return VEXA_NOERROR;
  vexa_objheader* pBefore = pData->sObjects.pAnitail;
  if (vexa_retcode iRetcode = create_ani_endl(pData, sEndl)) return iRetcode;
  vexa_objheader* pEndl = pData->sObjects.pAnitail;
  if (pEndl != nullptr && pEndl != pBefore) return pEndl->fReplay(pData, pEndl);
  return VEXA_NOERROR;
}

// TERM's animation step. The MEND processing finds the TERM through pTermaniobject; without a
// new record there is none.
vexa_retcode animate_term(vexa_handle pData, const vexa_term_fields& sTerm) {
  vexa_objheader* pBefore = pData->sObjects.pAnitail;
  if (vexa_retcode iRetcode = create_ani_term(pData, sTerm)) return iRetcode;
  pData->sControl.pTermaniobject =
      pData->sObjects.pAnitail != pBefore ? pData->sObjects.pAnitail : nullptr;
  return VEXA_NOERROR;
}

}  // namespace

vexa_retcode read_mhdr(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  if (pData->sInfo.iSigtype != vexa_it_mng) return report_error(pData, VEXA_NOTALLOWEDHERE);
  if (pData->sSeq.bHeaderknown) return report_error(pData, VEXA_SEQUENCEERROR);
  if (iRawlen != 12 && iRawlen != 28) return report_error(pData, VEXA_BADLENGTH);

  pData->sSeq.bInmhdr = true;
  pData->sSeq.bHeaderknown = true;
  pData->sInfo.iImagetype = vexa_it_mng;
  vexa_mhdr_fields& sHeader = pData->sInfo.sHeader;
  sHeader = vexa_mhdr_fields{};
  chunk_values{pRawdata}.get(sHeader.iWidth, sHeader.iHeight, sHeader.iTicks);
  // The 12-byte form of the early drafts has no nominal counts; its LOOP and FRAM have their
  // older layouts.
  pData->sControl.bShortmhdr = iRawlen == 12;
  if (iRawlen == 28)
    chunk_values{pRawdata + 12}.get(sHeader.iLayercount, sHeader.iFramecount, sHeader.iPlaytime,
                                    sHeader.iSimplicity);
  pData->sInfo.iAlphadepth = simplicity_alphadepth(sHeader.iSimplicity);
  if ((sHeader.iSimplicity & kUnsupportedsimplicity) != 0)
    return report_error(pData, VEXA_TOOCOMPLEX);
  if (vexa_retcode iRetcode = announce_header(pData)) return iRetcode;
  pData->sInfo.iImagelevel++;
  return finish_chunk(pData, pEntry, ppRecord, sHeader, nullptr, nullptr);
}

vexa_retcode read_mend(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8*, vexa_chunkhead** ppRecord) {
  if (vexa_retcode iRetcode = check_in_mhdr(pData)) return iRetcode;
  if (iRawlen != 0) return report_error(pData, VEXA_BADLENGTH);
  return finish_chunk<vexa_chunk_mend>(pData, pEntry, ppRecord, no_fields{}, nullptr, end_mng);
}

vexa_retcode read_loop(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  if (vexa_retcode iRetcode = check_in_mhdr(pData)) return iRetcode;
  // Loops replay from the animation objects, which are only kept with play-back caching.
  if (!pData->sProps.bCacheplayback) return report_error(pData, VEXA_LOOPNOCACHE);
  if (vexa_retcode iRetcode = check_outside_image(pData)) return iRetcode;
  // Level and repeat count, then the termination condition, iteration minimum and maximum and
  // signal numbers of 4 bytes each. The older layout puts the termination condition before
  // the repeat count and so needs 6 bytes for the two.
  const bool bShort = pData->sControl.bShortmhdr;
  if (iRawlen < 5 || (iRawlen > 5 && (iRawlen - 6) % 4 != 0) || (bShort && iRawlen == 5))
    return report_error(pData, VEXA_BADLENGTH);

  pData->sSeq.bSeenloop = true;
  vexa_loop_fields sLoop{};
  sLoop.iLevel = pRawdata[0];
  if (bShort) {
    sLoop.iTermination = pRawdata[1];
    sLoop.iRepeat = vexa_get_uint32(pRawdata + 2);
  } else {
    sLoop.iRepeat = vexa_get_uint32(pRawdata + 1);
    if (iRawlen >= 6) sLoop.iTermination = pRawdata[5];
  }
  // An absent iteration minimum is 1, an absent maximum infinite.
  sLoop.iItermin = iRawlen >= 10 ? vexa_get_uint32(pRawdata + 6) : 1;
  sLoop.iItermax = iRawlen >= 14 ? vexa_get_uint32(pRawdata + 10) : kForever;
  sLoop.bHastermination = iRawlen >= 6;
  sLoop.bHasitermin = iRawlen >= 10;
  sLoop.bHasitermax = iRawlen >= 14;
  const vexa_uint32 iSignals = iRawlen > 14 ? (iRawlen - 14) / 4 : 0;
  return finish_chunk(pData, pEntry, ppRecord, sLoop, create_ani_loop, nullptr,
                      [&](vexa_chunk_loop& r) {
                        return store_array(pData, pRawdata + 14, iSignals, 4, vexa_get_uint32,
                                           &r.sFields.pSignals, &r.sFields.iCount);
                      });
}

vexa_retcode read_endl(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  if (vexa_retcode iRetcode = check_top_level(pData)) return iRetcode;
  if (iRawlen != 1) return report_error(pData, VEXA_BADLENGTH);
  return finish_chunk(pData, pEntry, ppRecord, vexa_endl_fields{pRawdata[0]}, loop_back, nullptr);
}

vexa_retcode read_back(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  if (vexa_retcode iRetcode = check_top_level(pData)) return iRetcode;
  if (!length_in(iRawlen, {6, 7, 9, 10})) return report_error(pData, VEXA_BADLENGTH);

  vexa_back_fields sBack{};
  chunk_values{pRawdata}.get(sBack.iRed, sBack.iGreen, sBack.iBlue);
  sBack.iMandatory = iRawlen >= 7 ? pRawdata[6] : 0;
  sBack.iImageid = iRawlen >= 9 ? vexa_get_uint16(pRawdata + 7) : 0;
  sBack.iTile = iRawlen >= 10 ? pRawdata[9] : 0;
  sBack.bHasmandatory = iRawlen >= 7;
  sBack.bHasimageid = iRawlen >= 9;
  sBack.bHastile = iRawlen >= 10;
  // The display driver draws the background from this state.
  pData->sSeq.bSeenback = true;
  pData->sBack = sBack;
  return finish_chunk(pData, pEntry, ppRecord, sBack, create_ani_back, nullptr);
}

vexa_retcode read_fram(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  if (vexa_retcode iRetcode = check_top_level(pData)) return iRetcode;
  vexa_fram_fields sFram{};
  fram_views sViews;
  if (vexa_retcode iRetcode = parse_fram(pData, iRawlen, pRawdata, &sFram, &sViews))
    return iRetcode;
  // The record keeps the mode as the display understands it, so that a writer never emits a
  // mode of the older layout into a stream of the current one.
  if (pData->sControl.bShortmhdr && sFram.iMode != 0) sFram.iMode = old_framing_mode(sFram.iMode);
  const vexa_uint32 iNamesize = sFram.iNamesize;
  sFram.iNamesize = 0;
  return finish_chunk(pData, pEntry, ppRecord, sFram, create_ani_fram, process_display_fram,
                      [&](vexa_chunk_fram& r) {
                        vexa_fram_fields& sOut = r.sFields;
                        if (vexa_retcode iRetcode = store_text(pData, sViews.pName, iNamesize,
                                                               &sOut.zName, &sOut.iNamesize))
                          return iRetcode;
                        return store_array(pData, sViews.pSyncids, sViews.iSynccount, 4,
                                           vexa_get_uint32, &sOut.pSyncids, &sOut.iCount);
                      });
}

vexa_retcode read_term(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  if (vexa_retcode iRetcode = check_top_level(pData)) return iRetcode;
  // TERM says how the whole animation ends, so it comes before any LOOP, and once.
  if (pData->sSeq.bSeenloop) return report_error(pData, VEXA_SEQUENCEERROR);
  if (pData->sSeq.bSeenterm) return report_error(pData, VEXA_NOTREPEATABLE);
  if (iRawlen != 1 && iRawlen != 10) return report_error(pData, VEXA_BADLENGTH);

  pData->sSeq.bSeenterm = true;
  // Its place is right after MHDR (chunk 2); a later TERM without a SAVE makes the restart
  // keep the objects and the background.
  if (!pData->sSeq.bSeensave && pData->sChunks.iChunkseq > 2) pData->sControl.bMisplacedterm = true;
  vexa_term_fields sTerm{};
  sTerm.iTermaction = pRawdata[0];
  sTerm.bHasiteration = iRawlen == 10;
  if (sTerm.bHasiteration)
    chunk_values{pRawdata + 1}.get(sTerm.iIteraction, sTerm.iDelay, sTerm.iItermax);
  if (pData->sCallbacks.fProcessterm != nullptr &&
      !pData->sCallbacks.fProcessterm(pData, sTerm.iTermaction, sTerm.iIteraction, sTerm.iDelay,
                                      sTerm.iItermax))
    return report_error(pData, VEXA_APPSIGNALLED);
  return finish_chunk(pData, pEntry, ppRecord, sTerm, animate_term, nullptr);
}

vexa_retcode read_save(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  if (vexa_retcode iRetcode = check_in_mhdr(pData)) return iRetcode;
  if (pData->sSeq.bSeensave) return report_error(pData, VEXA_SEQUENCEERROR);
  if (vexa_retcode iRetcode = check_outside_image(pData)) return iRetcode;

  pData->sSeq.bSeensave = true;
  if (pData->sCallbacks.fProcesssave != nullptr && !pData->sCallbacks.fProcesssave(pData))
    return report_error(pData, VEXA_APPSIGNALLED);
  // The entry index only matters to a writer, so it is parsed (and checked) only for the record.
  return finish_chunk<vexa_chunk_save>(
      pData, pEntry, ppRecord, no_fields{}, create_ani_save, process_display_save,
      [&](vexa_chunk_save& r) { return fill_save_record(pData, iRawlen, pRawdata, &r); });
}

vexa_retcode read_seek(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  if (vexa_retcode iRetcode = check_in_mhdr(pData)) return iRetcode;
  if (!pData->sSeq.bSeensave) return report_error(pData, VEXA_SEQUENCEERROR);
  if (vexa_retcode iRetcode = check_outside_image(pData)) return iRetcode;

  if (pData->sCallbacks.fProcessseek != nullptr) {
    scoped_text sName(pData);
    if (vexa_retcode iRetcode = sName.copy(pRawdata, iRawlen)) return iRetcode;
    if (!pData->sCallbacks.fProcessseek(pData, sName.zText))
      return report_error(pData, VEXA_APPSIGNALLED);
  }
  return finish_chunk<vexa_chunk_seek>(pData, pEntry, ppRecord, no_fields{}, create_ani_seek,
                                       process_display_seek, [&](vexa_chunk_seek& r) {
                                         return store_text(pData, pRawdata, iRawlen, &r.zName,
                                                           &r.iNamesize);
                                       });
}

}  // namespace vexa

// Readers of the MNG control chunks (MHDR, MEND, LOOP, ENDL, DEFI, BASI, CLON, PAST, DISC, BACK,
// FRAM, MOVE, CLIP, SHOW, TERM, SAVE, SEEK) and of MAGN. Most of them become an animation
// object, so that the animation replays from memory when it loops, and hand the same values to
// the display processing, which acts on them at once.
#include <cstdint>
#include <initializer_list>

#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/display/display.h"
#include "engine/display/display_chunks.h"
#include "engine/objects/animation_objects.h"
#include "engine/read/chunk_records.h"
#include "engine/read/read_loop.h"
#include "engine/read/read_png.h"
#include "engine/read/reader_record.h"
#include "engine/read/sequence.h"

namespace vexa {
namespace {

// MHDR simplicity bits 10 to 15 announce features this engine does not have.
constexpr vexa_uint32 kUnsupportedsimplicity = 0xFC00;

bool length_in(vexa_uint32 iRawlen, std::initializer_list<vexa_uint32> aAllowed) {
  for (vexa_uint32 iAllowed : aAllowed)
    if (iRawlen == iAllowed) return true;
  return false;
}

// Every control chunk stands between MHDR and MEND.
vexa_retcode check_in_mhdr(vexa_handle pData) {
  if (!pData->sSeq.bInmhdr) return report_error(pData, VEXA_SEQUENCEERROR);
  return VEXA_NOERROR;
}

// ... and, MEND aside, outside every image.
vexa_retcode check_outside_image(vexa_handle pData) {
  if (in_any_image(pData)) return report_error(pData, VEXA_SEQUENCEERROR);
  return VEXA_NOERROR;
}

vexa_retcode check_top_level(vexa_handle pData) {
  if (vexa_retcode iRetcode = check_in_mhdr(pData)) return iRetcode;
  return check_outside_image(pData);
}

// Allocates an owned array of iCount entries for a record; the caller stores pointer and count
// together, so the record's free routine stays exact.
template <typename T>
vexa_retcode alloc_array(vexa_handle pData, vexa_uint32 iCount, T** ppOut) {
  return alloc_bytes(pData, uint64_t(iCount) * sizeof(T), ppOut);
}

// Alpha depth from the MHDR simplicity profile: without a valid profile (bit 0) anything may
// come; a valid profile without transparency (bit 3) needs none; transparency that is only
// on/off (bit 6 without bit 8) needs one bit.
vexa_uint8 simplicity_alphadepth(vexa_uint32 iSimplicity) {
  if ((iSimplicity & 0x1) == 0) return 16;
  if ((iSimplicity & 0x8) == 0) return 0;
  if ((iSimplicity & 0x40) != 0 && (iSimplicity & 0x100) == 0) return 1;
  return 16;
}

// The BASI header tests of IHDR, with filter method 64 allowed (BASI only stands in an MNG).
vexa_retcode check_basi_fields(vexa_handle pData) {
  const vexa_uint8 iBitdepth = pData->sImage.iBitdepth;
  const vexa_uint8 iColortype = pData->sImage.iColortype;
  if (iBitdepth != 1 && iBitdepth != 2 && iBitdepth != 4 && iBitdepth != 8 && iBitdepth != 16)
    return report_error(pData, VEXA_BADBITDEPTH);
  if (iColortype != 0 && iColortype != 2 && iColortype != 3 && iColortype != 4 && iColortype != 6)
    return report_error(pData, VEXA_BADCOLORTYPE);
  if (iColortype == 3 && iBitdepth > 8) return report_error(pData, VEXA_BADBITDEPTH);
  if ((iColortype == 2 || iColortype == 4 || iColortype == 6) && iBitdepth < 8)
    return report_error(pData, VEXA_BADBITDEPTH);
  if (pData->sImage.iCompression != 0) return report_error(pData, VEXA_BADCOMPRESSION);
  if (pData->sImage.iFilter != 0 && pData->sImage.iFilter != 64)
    return report_error(pData, VEXA_BADFILTER);
  if (pData->sImage.iInterlace > 1) return report_error(pData, VEXA_BADINTERLACE);
  return VEXA_NOERROR;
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
    pFields->iBoundarytype = p[0];
    pFields->iBoundaryl = vexa_get_int32(p + 1);
    pFields->iBoundaryr = vexa_get_int32(p + 5);
    pFields->iBoundaryt = vexa_get_int32(p + 9);
    pFields->iBoundaryb = vexa_get_int32(p + 13);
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
  if (vexa_retcode iRetcode = alloc_array(pData, iCount, &pEntries)) return iRetcode;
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

}  // namespace

vexa_retcode read_mhdr(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  if (pData->sInfo.iSigtype != vexa_it_mng) return report_error(pData, VEXA_NOTALLOWEDHERE);
  if (pData->sSeq.bHeaderknown) return report_error(pData, VEXA_SEQUENCEERROR);
  if (iRawlen != 12 && iRawlen != 28) return report_error(pData, VEXA_BADLENGTH);

  pData->sSeq.bInmhdr = true;
  pData->sSeq.bHeaderknown = true;
  pData->sInfo.iImagetype = vexa_it_mng;
  pData->sInfo.iWidth = vexa_get_uint32(pRawdata);
  pData->sInfo.iHeight = vexa_get_uint32(pRawdata + 4);
  pData->sInfo.iTicks = vexa_get_uint32(pRawdata + 8);
  // The 12-byte form of the early drafts has no nominal counts; its LOOP and FRAM have their
  // older layouts.
  pData->sControl.bShortmhdr = iRawlen == 12;
  if (iRawlen == 28) {
    pData->sInfo.iLayercount = vexa_get_uint32(pRawdata + 12);
    pData->sInfo.iFramecount = vexa_get_uint32(pRawdata + 16);
    pData->sInfo.iPlaytime = vexa_get_uint32(pRawdata + 20);
    pData->sInfo.iSimplicity = vexa_get_uint32(pRawdata + 24);
  } else {
    pData->sInfo.iLayercount = pData->sInfo.iFramecount = pData->sInfo.iPlaytime =
        pData->sInfo.iSimplicity = 0;
  }
  pData->sInfo.iAlphadepth = simplicity_alphadepth(pData->sInfo.iSimplicity);
  if ((pData->sInfo.iSimplicity & kUnsupportedsimplicity) != 0)
    return report_error(pData, VEXA_TOOCOMPLEX);
  if (vexa_retcode iRetcode = announce_header(pData)) return iRetcode;
  pData->sInfo.iImagelevel++;

  vexa_chunk_mhdr* pRecord;
  if (vexa_retcode iRetcode = make_record(pData, pEntry, ppRecord, &pRecord)) return iRetcode;
  if (pRecord != nullptr) {
    const vexa_headerinfo& sInfo = pData->sInfo;
    pRecord->sFields = {sInfo.iWidth,      sInfo.iHeight,   sInfo.iTicks,     sInfo.iLayercount,
                        sInfo.iFramecount, sInfo.iPlaytime, sInfo.iSimplicity};
  }
  return VEXA_NOERROR;
}

vexa_retcode read_mend(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8*, vexa_chunkhead** ppRecord) {
  if (vexa_retcode iRetcode = check_in_mhdr(pData)) return iRetcode;
  if (iRawlen != 0) return report_error(pData, VEXA_BADLENGTH);
  if (vexa_retcode iRetcode = process_display_mend(pData)) return iRetcode;
  pData->sSeq.bInmhdr = false;
  vexa_chunk_mend* pRecord;
  return make_record(pData, pEntry, ppRecord, &pRecord);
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
  if (vexa_retcode iRetcode = create_ani_loop(pData, sLoop)) return iRetcode;

  vexa_chunk_loop* pRecord;
  if (vexa_retcode iRetcode = make_record(pData, pEntry, ppRecord, &pRecord)) return iRetcode;
  if (pRecord == nullptr) return VEXA_NOERROR;
  pRecord->sFields = sLoop;
  const vexa_uint32 iCount = iRawlen > 14 ? (iRawlen - 14) / 4 : 0;
  if (iCount != 0) {
    vexa_uint32* pSignals;
    if (vexa_retcode iRetcode = alloc_array(pData, iCount, &pSignals)) return iRetcode;
    for (vexa_uint32 i = 0; i < iCount; i++) pSignals[i] = vexa_get_uint32(pRawdata + 14 + 4 * i);
    pRecord->sFields.pSignals = pSignals;
    pRecord->sFields.iCount = iCount;
  }
  return VEXA_NOERROR;
}

vexa_retcode read_endl(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  if (vexa_retcode iRetcode = check_top_level(pData)) return iRetcode;
  if (iRawlen != 1) return report_error(pData, VEXA_BADLENGTH);
  const vexa_uint8 iLevel = pRawdata[0];
  // Without a LOOP the chunk has no effect. With one, the new ENDL record is replayed at once:
  // that is what sends the read loop back over the loop body.
  if (pData->sSeq.bSeenloop) {
    vexa_objheader* pBefore = pData->sObjects.pAnitail;
    if (vexa_retcode iRetcode = create_ani_endl(pData, vexa_endl_fields{iLevel})) return iRetcode;
    vexa_objheader* pEndl = pData->sObjects.pAnitail;
    if (pEndl != nullptr && pEndl != pBefore)
      if (vexa_retcode iRetcode = pEndl->fReplay(pData, pEndl)) return iRetcode;
  }

  vexa_chunk_endl* pRecord;
  if (vexa_retcode iRetcode = make_record(pData, pEntry, ppRecord, &pRecord)) return iRetcode;
  if (pRecord != nullptr) pRecord->sFields.iLevel = iLevel;
  return VEXA_NOERROR;
}

vexa_retcode read_defi(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  if (vexa_retcode iRetcode = check_top_level(pData)) return iRetcode;
  if (!length_in(iRawlen, {2, 3, 4, 12, 28})) return report_error(pData, VEXA_BADLENGTH);

  // A field the chunk omits is 0 and its "has" flag false.
  vexa_defi_fields sDefi{};
  sDefi.iObjectid = vexa_get_uint16(pRawdata);
  sDefi.bHasdonotshow = iRawlen >= 3;
  sDefi.iDonotshow = iRawlen >= 3 ? pRawdata[2] : 0;
  sDefi.bHasconcrete = iRawlen >= 4;
  sDefi.iConcrete = iRawlen >= 4 ? pRawdata[3] : 0;
  sDefi.bHasloca = iRawlen >= 12;
  if (sDefi.bHasloca) {
    sDefi.iXlocation = vexa_get_int32(pRawdata + 4);
    sDefi.iYlocation = vexa_get_int32(pRawdata + 8);
  }
  sDefi.bHasclip = iRawlen >= 28;
  if (sDefi.bHasclip) {
    sDefi.iLeftcb = vexa_get_int32(pRawdata + 12);
    sDefi.iRightcb = vexa_get_int32(pRawdata + 16);
    sDefi.iTopcb = vexa_get_int32(pRawdata + 20);
    sDefi.iBottomcb = vexa_get_int32(pRawdata + 24);
  }
  if (vexa_retcode iRetcode = create_ani_defi(pData, sDefi)) return iRetcode;
  if (vexa_retcode iRetcode = process_display_defi(pData, sDefi)) return iRetcode;

  vexa_chunk_defi* pRecord;
  if (vexa_retcode iRetcode = make_record(pData, pEntry, ppRecord, &pRecord)) return iRetcode;
  if (pRecord != nullptr) pRecord->sFields = sDefi;
  return VEXA_NOERROR;
}

vexa_retcode read_basi(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  if (vexa_retcode iRetcode = check_top_level(pData)) return iRetcode;
  if (!length_in(iRawlen, {13, 19, 21, 22})) return report_error(pData, VEXA_BADLENGTH);

  pData->sSeq.bInbasi = true;
  vexa_basi_fields sBasi{};
  sBasi.sImage = parse_header_fields(pRawdata);
  pData->sImage.iDatawidth = sBasi.sImage.iWidth;
  pData->sImage.iDataheight = sBasi.sImage.iHeight;
  take_header_fields(pData, sBasi.sImage);
  if (vexa_retcode iRetcode = check_basi_fields(pData)) return iRetcode;
  pData->sInfo.iImagelevel++;

  // The basis colour fills the image; without an alpha sample it is fully opaque.
  sBasi.bHascolour = iRawlen >= 19;
  if (sBasi.bHascolour) {
    sBasi.iRed = vexa_get_uint16(pRawdata + 13);
    sBasi.iGreen = vexa_get_uint16(pRawdata + 15);
    sBasi.iBlue = vexa_get_uint16(pRawdata + 17);
  }
  sBasi.bHasalpha = iRawlen >= 21;
  sBasi.iAlpha =
      sBasi.bHasalpha ? vexa_get_uint16(pRawdata + 19) : full_opacity(sBasi.sImage.iBitdepth);
  sBasi.bHasviewable = iRawlen >= 22;
  sBasi.iViewable = sBasi.bHasviewable ? pRawdata[21] : 0;
  if (vexa_retcode iRetcode = create_ani_basi(pData, sBasi)) return iRetcode;
  if (vexa_retcode iRetcode = process_display_basi(pData, sBasi)) return iRetcode;

  vexa_chunk_basi* pRecord;
  if (vexa_retcode iRetcode = make_record(pData, pEntry, ppRecord, &pRecord)) return iRetcode;
  if (pRecord != nullptr) pRecord->sFields = sBasi;
  return VEXA_NOERROR;
}

vexa_retcode read_clon(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  if (vexa_retcode iRetcode = check_top_level(pData)) return iRetcode;
  if (!length_in(iRawlen, {4, 5, 6, 7, 16})) return report_error(pData, VEXA_BADLENGTH);

  vexa_clon_fields sClon{};
  sClon.iSourceid = vexa_get_uint16(pRawdata);
  sClon.iCloneid = vexa_get_uint16(pRawdata + 2);
  sClon.bHasclonetype = iRawlen >= 5;
  sClon.iClonetype = sClon.bHasclonetype ? pRawdata[4] : 0;
  sClon.bHasdonotshow = iRawlen >= 6;
  sClon.iDonotshow = sClon.bHasdonotshow ? pRawdata[5] : 0;
  sClon.bHasconcrete = iRawlen >= 7;
  sClon.iConcrete = sClon.bHasconcrete ? pRawdata[6] : 0;
  sClon.bHasloca = iRawlen == 16;
  if (sClon.bHasloca) {
    sClon.iLocationtype = pRawdata[7];
    sClon.iLocationx = vexa_get_int32(pRawdata + 8);
    sClon.iLocationy = vexa_get_int32(pRawdata + 12);
  }
  if (vexa_retcode iRetcode = create_ani_clon(pData, sClon)) return iRetcode;
  if (vexa_retcode iRetcode = process_display_clon(pData, sClon)) return iRetcode;

  vexa_chunk_clon* pRecord;
  if (vexa_retcode iRetcode = make_record(pData, pEntry, ppRecord, &pRecord)) return iRetcode;
  if (pRecord != nullptr) pRecord->sFields = sClon;
  return VEXA_NOERROR;
}

vexa_retcode read_past(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  if (vexa_retcode iRetcode = check_top_level(pData)) return iRetcode;
  // The destination, then one or more source entries of 30 bytes.
  if (iRawlen < 41 || (iRawlen - 11) % 30 != 0) return report_error(pData, VEXA_BADLENGTH);

  // Pasting is recorded only; it does not change what is shown.
  vexa_chunk_past* pRecord;
  if (vexa_retcode iRetcode = make_record(pData, pEntry, ppRecord, &pRecord)) return iRetcode;
  if (pRecord == nullptr) return VEXA_NOERROR;
  pRecord->iDestid = vexa_get_uint16(pRawdata);
  pRecord->iTargettype = pRawdata[2];
  pRecord->iTargetx = vexa_get_int32(pRawdata + 3);
  pRecord->iTargety = vexa_get_int32(pRawdata + 7);
  const vexa_uint32 iCount = (iRawlen - 11) / 30;
  vexa_past_source* pSources;
  if (vexa_retcode iRetcode = alloc_array(pData, iCount, &pSources)) return iRetcode;
  pRecord->pSources = pSources;
  pRecord->iCount = iCount;
  for (vexa_uint32 i = 0; i < iCount; i++) {
    const vexa_uint8* p = pRawdata + 11 + 30 * i;
    vexa_past_source& s = pSources[i];
    s.iSourceid = vexa_get_uint16(p);
    s.iComposition = p[2];
    s.iOrientation = p[3];
    s.iOffsettype = p[4];
    s.iOffsetx = vexa_get_int32(p + 5);
    s.iOffsety = vexa_get_int32(p + 9);
    s.iBoundarytype = p[13];
    s.iBoundaryl = vexa_get_int32(p + 14);
    s.iBoundaryr = vexa_get_int32(p + 18);
    s.iBoundaryt = vexa_get_int32(p + 22);
    s.iBoundaryb = vexa_get_int32(p + 26);
  }
  return VEXA_NOERROR;
}

vexa_retcode read_disc(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  if (vexa_retcode iRetcode = check_top_level(pData)) return iRetcode;
  if (iRawlen % 2 != 0) return report_error(pData, VEXA_BADLENGTH);
  const vexa_uint32 iCount = iRawlen / 2;
  if (vexa_retcode iRetcode = process_display_disc(pData, iCount, pRawdata)) return iRetcode;

  vexa_chunk_disc* pRecord;
  if (vexa_retcode iRetcode = make_record(pData, pEntry, ppRecord, &pRecord)) return iRetcode;
  if (pRecord != nullptr && iCount != 0) {
    vexa_uint16* pIds;
    if (vexa_retcode iRetcode = alloc_array(pData, iCount, &pIds)) return iRetcode;
    for (vexa_uint32 i = 0; i < iCount; i++) pIds[i] = vexa_get_uint16(pRawdata + 2 * i);
    pRecord->pObjectids = pIds;
    pRecord->iCount = iCount;
  }
  return VEXA_NOERROR;
}

vexa_retcode read_back(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  if (vexa_retcode iRetcode = check_top_level(pData)) return iRetcode;
  if (!length_in(iRawlen, {6, 7, 9, 10})) return report_error(pData, VEXA_BADLENGTH);

  vexa_back_fields sBack{};
  sBack.iRed = vexa_get_uint16(pRawdata);
  sBack.iGreen = vexa_get_uint16(pRawdata + 2);
  sBack.iBlue = vexa_get_uint16(pRawdata + 4);
  sBack.iMandatory = iRawlen >= 7 ? pRawdata[6] : 0;
  sBack.iImageid = iRawlen >= 9 ? vexa_get_uint16(pRawdata + 7) : 0;
  sBack.iTile = iRawlen >= 10 ? pRawdata[9] : 0;
  sBack.bHasmandatory = iRawlen >= 7;
  sBack.bHasimageid = iRawlen >= 9;
  sBack.bHastile = iRawlen >= 10;
  // The display driver draws the background from this state.
  pData->sSeq.bSeenback = true;
  pData->sBack = sBack;
  if (vexa_retcode iRetcode = create_ani_back(pData, sBack)) return iRetcode;

  vexa_chunk_back* pRecord;
  if (vexa_retcode iRetcode = make_record(pData, pEntry, ppRecord, &pRecord)) return iRetcode;
  if (pRecord != nullptr) pRecord->sFields = sBack;
  return VEXA_NOERROR;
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
  if (vexa_retcode iRetcode = create_ani_fram(pData, sFram)) return iRetcode;
  if (vexa_retcode iRetcode = process_display_fram(pData, sFram)) return iRetcode;

  vexa_chunk_fram* pRecord;
  if (vexa_retcode iRetcode = make_record(pData, pEntry, ppRecord, &pRecord)) return iRetcode;
  if (pRecord == nullptr) return VEXA_NOERROR;
  pRecord->sFields = sFram;
  if (vexa_retcode iRetcode = store_text(pData, sViews.pName, iNamesize, &pRecord->sFields.zName,
                                         &pRecord->sFields.iNamesize))
    return iRetcode;
  if (sViews.iSynccount != 0) {
    vexa_uint32* pSyncids;
    if (vexa_retcode iRetcode = alloc_array(pData, sViews.iSynccount, &pSyncids)) return iRetcode;
    for (vexa_uint32 i = 0; i < sViews.iSynccount; i++)
      pSyncids[i] = vexa_get_uint32(sViews.pSyncids + 4 * i);
    pRecord->sFields.pSyncids = pSyncids;
    pRecord->sFields.iCount = sViews.iSynccount;
  }
  return VEXA_NOERROR;
}

vexa_retcode read_move(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  if (vexa_retcode iRetcode = check_top_level(pData)) return iRetcode;
  if (iRawlen != 13) return report_error(pData, VEXA_BADLENGTH);
  const vexa_move_fields sMove{vexa_get_uint16(pRawdata), vexa_get_uint16(pRawdata + 2),
                               pRawdata[4], vexa_get_int32(pRawdata + 5),
                               vexa_get_int32(pRawdata + 9)};
  if (vexa_retcode iRetcode = create_ani_move(pData, sMove)) return iRetcode;
  if (vexa_retcode iRetcode = process_display_move(pData, sMove)) return iRetcode;

  vexa_chunk_move* pRecord;
  if (vexa_retcode iRetcode = make_record(pData, pEntry, ppRecord, &pRecord)) return iRetcode;
  if (pRecord != nullptr) pRecord->sFields = sMove;
  return VEXA_NOERROR;
}

vexa_retcode read_clip(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  if (vexa_retcode iRetcode = check_top_level(pData)) return iRetcode;
  if (iRawlen != 21) return report_error(pData, VEXA_BADLENGTH);
  const vexa_clip_fields sClip{
      vexa_get_uint16(pRawdata),    vexa_get_uint16(pRawdata + 2), pRawdata[4],
      vexa_get_int32(pRawdata + 5), vexa_get_int32(pRawdata + 9),  vexa_get_int32(pRawdata + 13),
      vexa_get_int32(pRawdata + 17)};
  if (vexa_retcode iRetcode = create_ani_clip(pData, sClip)) return iRetcode;
  if (vexa_retcode iRetcode = process_display_clip(pData, sClip)) return iRetcode;

  vexa_chunk_clip* pRecord;
  if (vexa_retcode iRetcode = make_record(pData, pEntry, ppRecord, &pRecord)) return iRetcode;
  if (pRecord != nullptr) pRecord->sFields = sClip;
  return VEXA_NOERROR;
}

vexa_retcode read_show(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  if (vexa_retcode iRetcode = check_top_level(pData)) return iRetcode;
  if (!length_in(iRawlen, {0, 2, 4, 5})) return report_error(pData, VEXA_BADLENGTH);

  // An empty SHOW shows every visible object; two bytes name one object to make visible.
  vexa_show_fields sShow{};
  sShow.bEmpty = iRawlen == 0;
  sShow.bHaslastid = iRawlen >= 4;
  sShow.bHasmode = iRawlen >= 5;
  if (sShow.bEmpty) {
    sShow.iFirstid = 1;
    sShow.iLastid = 0xFFFF;
    sShow.iMode = 2;
  } else {
    sShow.iFirstid = vexa_get_uint16(pRawdata);
    sShow.iLastid = sShow.bHaslastid ? vexa_get_uint16(pRawdata + 2) : sShow.iFirstid;
    sShow.iMode = sShow.bHasmode ? pRawdata[4] : 0;
  }
  if (vexa_retcode iRetcode = create_ani_show(pData, sShow)) return iRetcode;
  if (vexa_retcode iRetcode = process_display_show(pData, sShow)) return iRetcode;

  vexa_chunk_show* pRecord;
  if (vexa_retcode iRetcode = make_record(pData, pEntry, ppRecord, &pRecord)) return iRetcode;
  if (pRecord != nullptr) pRecord->sFields = sShow;
  return VEXA_NOERROR;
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
  if (sTerm.bHasiteration) {
    sTerm.iIteraction = pRawdata[1];
    sTerm.iDelay = vexa_get_uint32(pRawdata + 2);
    sTerm.iItermax = vexa_get_uint32(pRawdata + 6);
  }
  if (pData->sCallbacks.fProcessterm != nullptr &&
      !pData->sCallbacks.fProcessterm(pData, sTerm.iTermaction, sTerm.iIteraction, sTerm.iDelay,
                                      sTerm.iItermax))
    return report_error(pData, VEXA_APPSIGNALLED);
  vexa_objheader* pBefore = pData->sObjects.pAnitail;
  if (vexa_retcode iRetcode = create_ani_term(pData, sTerm)) return iRetcode;
  // The MEND processing finds the TERM through this; without a new record there is none.
  pData->sControl.pTermaniobject =
      pData->sObjects.pAnitail != pBefore ? pData->sObjects.pAnitail : nullptr;

  vexa_chunk_term* pRecord;
  if (vexa_retcode iRetcode = make_record(pData, pEntry, ppRecord, &pRecord)) return iRetcode;
  if (pRecord != nullptr) pRecord->sFields = sTerm;
  return VEXA_NOERROR;
}

vexa_retcode read_save(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  if (vexa_retcode iRetcode = check_in_mhdr(pData)) return iRetcode;
  if (pData->sSeq.bSeensave) return report_error(pData, VEXA_SEQUENCEERROR);
  if (vexa_retcode iRetcode = check_outside_image(pData)) return iRetcode;

  pData->sSeq.bSeensave = true;
  if (pData->sCallbacks.fProcesssave != nullptr && !pData->sCallbacks.fProcesssave(pData))
    return report_error(pData, VEXA_APPSIGNALLED);
  if (vexa_retcode iRetcode = create_ani_save(pData)) return iRetcode;
  if (vexa_retcode iRetcode = process_display_save(pData)) return iRetcode;

  // The entry index only matters to a writer, so it is parsed (and checked) only for the record.
  vexa_chunk_save* pRecord;
  if (vexa_retcode iRetcode = make_record(pData, pEntry, ppRecord, &pRecord)) return iRetcode;
  if (pRecord == nullptr) return VEXA_NOERROR;
  return fill_save_record(pData, iRawlen, pRawdata, pRecord);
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
  if (vexa_retcode iRetcode = create_ani_seek(pData)) return iRetcode;
  if (vexa_retcode iRetcode = process_display_seek(pData)) return iRetcode;

  vexa_chunk_seek* pRecord;
  if (vexa_retcode iRetcode = make_record(pData, pEntry, ppRecord, &pRecord)) return iRetcode;
  if (pRecord == nullptr) return VEXA_NOERROR;
  return store_text(pData, pRawdata, iRawlen, &pRecord->zName, &pRecord->iNamesize);
}

namespace {

// The two MAGN layouts. MNG 1.0 gives the methods one byte each: first id, last id, X method
// (byte 4), MX, MY, ML, MR, MT, MB, Y method (byte 17); an older layout makes every field 16
// bits. Lengths 0, 2 and 4 read the same in both; odd lengths are MNG 1.0, even lengths from 6
// to 16 and 20 the older layout; at 18 bytes an X method in byte 4 (1 to 5) is MNG 1.0, a 0
// there with a method in byte 5 the older layout, anything else MNG 1.0.
bool magn_is_older_layout(vexa_uint32 iRawlen, const vexa_uint8* pRawdata) {
  if (iRawlen <= 4 || iRawlen % 2 != 0) return false;
  if (iRawlen != 18) return true;
  if (pRawdata[4] >= 1 && pRawdata[4] <= 5) return false;
  return pRawdata[4] == 0 && pRawdata[5] >= 1 && pRawdata[5] <= 5;
}

// A method other than 0 multiplies by its factors; a zero one would leave its pixels unwritten.
bool magn_factors_valid(const vexa_magn_fields& s) {
  if (s.iMethodx != 0 && (s.iMX == 0 || s.iML == 0 || s.iMR == 0)) return false;
  if (s.iMethody != 0 && (s.iMY == 0 || s.iMT == 0 || s.iMB == 0)) return false;
  return true;
}

}  // namespace

vexa_retcode read_magn(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  // Like every control chunk MAGN stands outside images: inside one it would change the object
  // whose rows are still arriving.
  if (!pData->sSeq.bInmhdr || in_any_image(pData)) return report_error(pData, VEXA_SEQUENCEERROR);
  const bool bOlder = magn_is_older_layout(iRawlen, pRawdata);
  if (iRawlen > 20 || iRawlen == 1 || iRawlen == 3 || (iRawlen > 18 && !bOlder))
    return report_error(pData, VEXA_BADLENGTH);

  // The offsets of X method, MX .. MB and Y method in the layout, and the size of the methods;
  // each absent field has its default, mostly another field's value.
  const vexa_uint32 iMethodsize = bOlder ? 2 : 1;
  const vexa_uint32 iFactors = 4 + iMethodsize;
  auto field16 = [&](vexa_uint32 iOffset, vexa_uint16 iDefault) {
    return iRawlen >= iOffset + 2 ? vexa_get_uint16(pRawdata + iOffset) : iDefault;
  };
  auto method = [&](vexa_uint32 iOffset, vexa_uint16 iDefault) -> vexa_uint16 {
    if (iRawlen < iOffset + iMethodsize) return iDefault;
    return bOlder ? vexa_get_uint16(pRawdata + iOffset) : pRawdata[iOffset];
  };
  vexa_magn_fields sMagn{};
  sMagn.iFirstid = field16(0, 0);
  sMagn.iLastid = field16(2, sMagn.iFirstid);
  sMagn.iMethodx = method(4, 0);
  sMagn.iMX = field16(iFactors, 1);
  sMagn.iMY = field16(iFactors + 2, sMagn.iMX);
  sMagn.iML = field16(iFactors + 4, sMagn.iMX);
  sMagn.iMR = field16(iFactors + 6, sMagn.iMX);
  sMagn.iMT = field16(iFactors + 8, sMagn.iMY);
  sMagn.iMB = field16(iFactors + 10, sMagn.iMY);
  sMagn.iMethody = method(iFactors + 12, sMagn.iMethodx);
  if (sMagn.iMethodx > 5 || sMagn.iMethody > 5) return report_error(pData, VEXA_BADMETHOD);
  if (!magn_factors_valid(sMagn)) return report_error(pData, VEXA_BADMETHOD);
  if (vexa_retcode iRetcode = create_ani_magn(pData, sMagn)) return iRetcode;
  if (vexa_retcode iRetcode = process_display_magn(pData, sMagn)) return iRetcode;

  vexa_chunk_magn* pRecord;
  if (vexa_retcode iRetcode = make_record(pData, pEntry, ppRecord, &pRecord)) return iRetcode;
  if (pRecord != nullptr) pRecord->sFields = sMagn;
  return VEXA_NOERROR;
}

}  // namespace vexa

// Readers of ancillary chunks that carry information without changing what is drawn: they are
// validated and recorded (pHYs, pHYg, sBIT, sPLT, hIST, tIME, eXPI, fPRI), ask whether the engine
// can show the stream (nEED), or are passed to the application (unknown chunks).
#include "engine/read/read_ancillary.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/read/chunk_records.h"
#include "engine/read/compressed.h"
#include "engine/read/read_loop.h"
#include "engine/read/reader_record.h"
#include "engine/read/sequence.h"

namespace vexa {
namespace {

// The chunks a nEED may ask for by id, sorted by their big-endian value for the binary search.
constexpr vexa_chunkid kSupportedchunks[] = {
    chunk_id("BACK"), chunk_id("BASI"), chunk_id("CLIP"), chunk_id("CLON"), chunk_id("DEFI"),
    chunk_id("DHDR"), chunk_id("DISC"), chunk_id("ENDL"), chunk_id("FRAM"), chunk_id("IDAT"),
    chunk_id("IEND"), chunk_id("IHDR"), chunk_id("IJNG"), chunk_id("IPNG"), chunk_id("JDAA"),
    chunk_id("JDAT"), chunk_id("JHDR"), chunk_id("JdAA"), chunk_id("LOOP"), chunk_id("MAGN"),
    chunk_id("MEND"), chunk_id("MHDR"), chunk_id("MOVE"), chunk_id("PLTE"), chunk_id("PPLT"),
    chunk_id("PROM"), chunk_id("SAVE"), chunk_id("SEEK"), chunk_id("SHOW"), chunk_id("TERM"),
    chunk_id("bKGD"), chunk_id("cHRM"), chunk_id("gAMA"), chunk_id("iCCP"), chunk_id("iTXt"),
    chunk_id("nEED"), chunk_id("sRGB"), chunk_id("tEXt"), chunk_id("tIME"), chunk_id("tRNS"),
    chunk_id("zTXt")};

constexpr bool ascending(const vexa_chunkid* pIds, size_t iCount) {
  for (size_t i = 1; i < iCount; i++)
    if (pIds[i - 1] >= pIds[i]) return false;
  return true;
}
static_assert(ascending(kSupportedchunks, std::size(kSupportedchunks)),
              "the supported chunks must stay sorted for the binary search");

// pHYs and pHYg: an empty chunk, or pixels per unit in x and y and the unit.
vexa_retcode read_physical(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                           const vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  if (iRawlen != 0 && iRawlen != 9) return report_error(pData, VEXA_BADLENGTH);
  return keep_chunk<vexa_chunk_phys>(pData, pEntry, ppRecord, [&](vexa_chunk_phys& r) {
    r.bEmpty = iRawlen == 0;
    if (iRawlen != 0) chunk_values{pRawdata}.get(r.iSizex, r.iSizey, r.iUnit);
    return VEXA_NOERROR;
  });
}

// One significant-bits byte per channel of the colour type. A type without sBIT asks for more
// than the four bytes any sBIT may have, so no length passes.
constexpr vexa_uint32 kNosbit = 5;

vexa_uint32 png_sbit_length(vexa_uint8 iColortype) {
  switch (iColortype) {
    case 0: return 1;
    case 2: return 3;
    case 3: return 3;  // the palette's red, green and blue
    case 4: return 2;
    case 6: return 4;
    default: return kNosbit;
  }
}

vexa_uint32 jng_sbit_length(vexa_uint8 iColortype) {
  switch (iColortype) {
    case 8: return 1;
    case 10: return 3;
    case 12: return 2;
    case 14: return 4;
    default: return kNosbit;
  }
}

}  // namespace

// A chunk the engine does not know: critical ones stop the read, ancillary ones go to the
// application and are kept under their own id.
vexa_retcode read_unknown(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                          vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  if (!pData->sSeq.bInmhdr && !in_any_image(pData)) return report_error(pData, VEXA_SEQUENCEERROR);
  // The ancillary bit is bit 5 of the first letter: an upper-case first letter is critical.
  if ((pData->sChunks.iChunkname & 0x20000000) == 0)
    return report_error(pData, VEXA_CRITICALUNKNOWN);
  if (pData->sCallbacks.fProcessunknown != nullptr &&
      !pData->sCallbacks.fProcessunknown(pData, pData->sChunks.iChunkname, iRawlen, pRawdata))
    return report_error(pData, VEXA_APPSIGNALLED);

  return keep_chunk<vexa_chunk_unknown>(pData, pEntry, ppRecord, [&](vexa_chunk_unknown& r) {
    // The real id at once, so that even a record whose copy failed never carries the entry's
    // "@@@@", which would be written out as a critical chunk.
    r.sHeader.iChunkname = pData->sChunks.iChunkname;
    if (vexa_retcode iRetcode = store_bytes(pData, pRawdata, iRawlen, &r.pData, &r.iDatasize))
      return iRetcode;
    if (iRawlen != 0) r.sCrc = {pData->sRead.bChunkcrc, pData->sRead.iChunkcrc};
    return VEXA_NOERROR;
  });
}

vexa_retcode read_phys(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  if (!pData->sSeq.bInmhdr && !in_any_image(pData)) return report_error(pData, VEXA_SEQUENCEERROR);
  if (pData->sSeq.bSeenidat || pData->sSeq.bSeenjdat || pData->sSeq.bSeenjdaa)
    return report_error(pData, VEXA_SEQUENCEERROR);
  return read_physical(pData, pEntry, iRawlen, pRawdata, ppRecord);
}

vexa_retcode read_phyg(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  if (!at_top_level(pData)) return report_error(pData, VEXA_SEQUENCEERROR);
  return read_physical(pData, pEntry, iRawlen, pRawdata, ppRecord);
}

vexa_retcode read_sbit(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  if (!pData->sSeq.bInmhdr && !in_any_image(pData)) return report_error(pData, VEXA_SEQUENCEERROR);
  if (pData->sSeq.bSeenplte || pData->sSeq.bSeenidat || pData->sSeq.bSeenjdat ||
      pData->sSeq.bSeenjdaa)
    return report_error(pData, VEXA_SEQUENCEERROR);
  if (iRawlen > 4) return report_error(pData, VEXA_BADLENGTH);
  // The length must fit the colour type of the image; at the top level it is empty or names
  // all four channels.
  vexa_uint8 iType = 6;
  bool bLengthok;
  if (pData->sSeq.bInjhdr) {
    iType = pData->sImage.iJngcolortype;
    bLengthok = iRawlen == jng_sbit_length(iType);
  } else if (in_image(pData)) {
    iType = pData->sImage.iColortype;
    bLengthok = iRawlen == png_sbit_length(iType);
  } else {
    bLengthok = iRawlen == 0 || iRawlen == 4;
  }
  if (!bLengthok) return report_error(pData, VEXA_BADLENGTH);

  return keep_chunk<vexa_chunk_sbit>(pData, pEntry, ppRecord, [&](vexa_chunk_sbit& r) {
    r.bEmpty = iRawlen == 0;
    if (iRawlen != 0) {
      // The colour type the length was checked against, so that the record writes back as read.
      r.iType = iType;
      std::memcpy(r.aBits, pRawdata, iRawlen);
    }
    return VEXA_NOERROR;
  });
}

vexa_retcode read_splt(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  if (!pData->sSeq.bInmhdr && !in_image(pData)) return report_error(pData, VEXA_SEQUENCEERROR);
  if (pData->sSeq.bSeenidat) return report_error(pData, VEXA_SEQUENCEERROR);

  vexa_uint32 iNamesize = 0;
  vexa_uint8 iSampledepth = 0;
  vexa_uint32 iEntriessize = 0;
  vexa_uint32 iEntrycount = 0;
  if (iRawlen != 0) {
    // name, zero byte, sample depth, then entries of red, green, blue, alpha and frequency
    iNamesize = find_null(pRawdata, iRawlen);
    if (iNamesize == iRawlen) return report_error(pData, VEXA_NOSEPARATOR);
    if (uint64_t(iNamesize) + 2 > iRawlen) return report_error(pData, VEXA_BADLENGTH);
    iSampledepth = pRawdata[iNamesize + 1];
    if (iSampledepth != 8 && iSampledepth != 16) return report_error(pData, VEXA_BADSAMPLEDEPTH);
    const vexa_uint32 iEntrysize = iSampledepth == 8 ? 6 : 10;
    iEntriessize = iRawlen - iNamesize - 2;
    if (iEntriessize % iEntrysize != 0) return report_error(pData, VEXA_BADLENGTH);
    iEntrycount = iEntriessize / iEntrysize;
  }

  return keep_chunk<vexa_chunk_splt>(pData, pEntry, ppRecord, [&](vexa_chunk_splt& r) {
    r.bEmpty = iRawlen == 0;
    if (iRawlen == 0) return VEXA_NOERROR;
    // The depth comes first: the free routine sizes the entries by it.
    r.iSampledepth = iSampledepth;
    if (vexa_retcode iRetcode = store_text(pData, pRawdata, iNamesize, &r.zName, &r.iNamesize))
      return iRetcode;
    if (iEntriessize != 0) {
      if (vexa_retcode iRetcode = alloc_bytes(pData, iEntriessize, &r.pEntries)) return iRetcode;
      std::memcpy(r.pEntries, pRawdata + iNamesize + 2, iEntriessize);
      r.iEntrycount = iEntrycount;
    }
    return VEXA_NOERROR;
  });
}

vexa_retcode read_hist(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  if (!in_image(pData)) return report_error(pData, VEXA_SEQUENCEERROR);
  if (!pData->sSeq.bSeenplte || pData->sSeq.bSeenidat)
    return report_error(pData, VEXA_SEQUENCEERROR);
  // One frequency per entry of the image's palette.
  const vexa_uint32 iEntrycount = iRawlen / 2;
  if (iRawlen % 2 != 0 || iEntrycount != pData->sImage.iPltecount || iEntrycount > 256)
    return report_error(pData, VEXA_BADLENGTH);

  return keep_chunk<vexa_chunk_hist>(pData, pEntry, ppRecord, [&](vexa_chunk_hist& r) {
    r.iEntrycount = iEntrycount;
    for (vexa_uint32 i = 0; i < iEntrycount; i++) r.aEntries[i] = vexa_get_uint16(pRawdata + 2 * i);
    return VEXA_NOERROR;
  });
}

vexa_retcode read_time(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  if (!pData->sSeq.bInmhdr && !in_any_image(pData)) return report_error(pData, VEXA_SEQUENCEERROR);
  if (iRawlen != 7) return report_error(pData, VEXA_BADLENGTH);

  return keep_chunk<vexa_chunk_time>(pData, pEntry, ppRecord, [&](vexa_chunk_time& r) {
    chunk_values{pRawdata}.get(r.iYear, r.iMonth, r.iDay, r.iHour, r.iMinute, r.iSecond);
    return VEXA_NOERROR;
  });
}

vexa_retcode read_expi(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  if (!at_top_level(pData)) return report_error(pData, VEXA_SEQUENCEERROR);
  if (iRawlen < 3) return report_error(pData, VEXA_BADLENGTH);

  return keep_chunk<vexa_chunk_expi>(pData, pEntry, ppRecord, [&](vexa_chunk_expi& r) {
    r.iSnapshotid = vexa_get_uint16(pRawdata);
    return store_text(pData, pRawdata + 2, iRawlen - 2, &r.zName, &r.iNamesize);
  });
}

vexa_retcode read_fpri(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  if (!at_top_level(pData)) return report_error(pData, VEXA_SEQUENCEERROR);
  if (iRawlen != 2) return report_error(pData, VEXA_BADLENGTH);

  return keep_chunk<vexa_chunk_fpri>(pData, pEntry, ppRecord, [&](vexa_chunk_fpri& r) {
    chunk_values{pRawdata}.get(r.iDeltatype, r.iPriority);
    return VEXA_NOERROR;
  });
}

vexa_bool check_keyword(vexa_handle pData, vexa_pchar zKeyword) {
  if (pData->sCallbacks.fProcessneed != nullptr && pData->sCallbacks.fProcessneed(pData, zKeyword))
    return true;
  const vexa_uint8* pKey = reinterpret_cast<const vexa_uint8*>(zKeyword);
  const size_t iLen = std::strlen(zKeyword);
  if (iLen == 4) {  // a chunk id
    const vexa_chunkid iId = vexa_get_uint32(pKey);
    return std::binary_search(std::begin(kSupportedchunks), std::end(kSupportedchunks), iId);
  }
  // "draft nn": the drafts up to 99 are all supported. The digits are not checked as such; the
  // number is taken as unsigned, so characters below '0' make it huge.
  if (iLen == 8 && std::strncmp(zKeyword, "draft ", 6) == 0) {
    const vexa_uint32 iDraft = vexa_uint32(10 * (int(pKey[6]) - '0') + (int(pKey[7]) - '0'));
    return iDraft <= 99;
  }
  return std::strcmp(zKeyword, "MNG-1.0") == 0;
}

vexa_retcode read_need(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  if (!at_top_level(pData)) return report_error(pData, VEXA_SEQUENCEERROR);
  if (iRawlen == 0) return report_error(pData, VEXA_BADLENGTH);

  {
    // Keywords separated by zero bytes; the copy's own terminator ends the last one.
    scoped_text sList(pData);
    if (vexa_retcode iRetcode = sList.copy(pRawdata, iRawlen)) return iRetcode;
    const vexa_uint8* pList = reinterpret_cast<const vexa_uint8*>(sList.zText);
    for (vexa_uint32 iAt = 0;;) {
      const vexa_uint32 iLen = find_null(pList + iAt, iRawlen - iAt);
      if (!check_keyword(pData, sList.zText + iAt)) return report_error(pData, VEXA_NEEDUNMET);
      if (iAt + iLen >= iRawlen) break;  // the keyword that ends at the end of the data
      iAt += iLen + 1;
    }
  }

  return keep_chunk<vexa_chunk_need>(pData, pEntry, ppRecord, [&](vexa_chunk_need& r) {
    return store_text(pData, pRawdata, iRawlen, &r.zKeywords, &r.iKeywordssize);
  });
}

}  // namespace vexa

// Writers of the ancillary chunks that carry information only (pHYs, pHYg, sBIT, sPLT, hIST,
// tIME, eXPI, fPRI, nEED) and of unknown chunks, which go out under their own id.
#include "engine/read/chunk_records.h"
#include "engine/write/writer.h"

namespace vexa {

// pHYs and pHYg (a record of the same type).
vexa_retcode write_phys(vexa_handle pData, vexa_chunkhead* pRecord) {
  const vexa_chunk_phys* p = as_record<vexa_chunk_phys>(pRecord);
  if (p->bEmpty) return write_empty(pData, pRecord);
  return write_composed(pData, pRecord, 9,
                        [&](chunk_data& o) { o.put(p->iSizex, p->iSizey, p->iUnit); });
}

vexa_retcode write_phyg(vexa_handle pData, vexa_chunkhead* pRecord) {
  return write_phys(pData, pRecord);
}

namespace {

// One significant-bits byte per channel of the colour type the chunk was read against (PNG
// types 0 to 6, JNG types 8 to 14; 6 at the top level).
vexa_uint32 sbit_length(vexa_uint8 iType) {
  switch (iType) {
    case 0:
    case 8: return 1;
    case 4:
    case 12: return 2;
    case 2:
    case 3:
    case 10: return 3;
    case 6:
    case 14: return 4;
    default: return 0;
  }
}

}  // namespace

vexa_retcode write_sbit(vexa_handle pData, vexa_chunkhead* pRecord) {
  const vexa_chunk_sbit* p = as_record<vexa_chunk_sbit>(pRecord);
  if (p->bEmpty) return write_empty(pData, pRecord);
  const vexa_uint32 iLen = sbit_length(p->iType);
  return write_composed(pData, pRecord, iLen, [&](chunk_data& o) { o.bytes(p->aBits, iLen); });
}

vexa_retcode write_splt(vexa_handle pData, vexa_chunkhead* pRecord) {
  const vexa_chunk_splt* p = as_record<vexa_chunk_splt>(pRecord);
  if (p->bEmpty) return write_empty(pData, pRecord);
  // name, zero byte, sample depth, entries of 6 (depth 8) or 10 (depth 16) bytes as read
  const uint64_t iEntries = uint64_t(p->iEntrycount) * (p->iSampledepth == 16 ? 10 : 6);
  return write_composed(pData, pRecord, uint64_t(p->iNamesize) + 2 + iEntries, [&](chunk_data& o) {
    o.bytes(p->zName, p->iNamesize);
    o.u8(0);
    o.u8(p->iSampledepth);
    o.bytes(p->pEntries, vexa_uint32(iEntries));
  });
}

vexa_retcode write_hist(vexa_handle pData, vexa_chunkhead* pRecord) {
  const vexa_chunk_hist* p = as_record<vexa_chunk_hist>(pRecord);
  return write_composed(pData, pRecord, uint64_t(p->iEntrycount) * 2, [&](chunk_data& o) {
    for (vexa_uint32 i = 0; i < p->iEntrycount; i++) o.u16(p->aEntries[i]);
  });
}

vexa_retcode write_time(vexa_handle pData, vexa_chunkhead* pRecord) {
  const vexa_chunk_time* p = as_record<vexa_chunk_time>(pRecord);
  return write_composed(pData, pRecord, 7, [&](chunk_data& o) {
    o.put(p->iYear, p->iMonth, p->iDay, p->iHour, p->iMinute, p->iSecond);
  });
}

vexa_retcode write_expi(vexa_handle pData, vexa_chunkhead* pRecord) {
  const vexa_chunk_expi* p = as_record<vexa_chunk_expi>(pRecord);
  return write_composed(pData, pRecord, 2 + uint64_t(p->iNamesize), [&](chunk_data& o) {
    o.u16(p->iSnapshotid);
    o.bytes(p->zName, p->iNamesize);
  });
}

vexa_retcode write_fpri(vexa_handle pData, vexa_chunkhead* pRecord) {
  const vexa_chunk_fpri* p = as_record<vexa_chunk_fpri>(pRecord);
  return write_composed(pData, pRecord, 2,
                        [&](chunk_data& o) { o.put(p->iDeltatype, p->iPriority); });
}

vexa_retcode write_need(vexa_handle pData, vexa_chunkhead* pRecord) {
  const vexa_chunk_need* p = as_record<vexa_chunk_need>(pRecord);
  return write_composed(pData, pRecord, p->iKeywordssize,
                        [&](chunk_data& o) { o.bytes(p->zKeywords, p->iKeywordssize); });
}

// The data goes out from the record's own block.
vexa_retcode write_unknown(vexa_handle pData, vexa_chunkhead* pRecord) {
  const vexa_chunk_unknown* p = as_record<vexa_chunk_unknown>(pRecord);
  return write_raw_chunk(pData, pRecord->iChunkname, p->iDatasize, p->pData, &p->sCrc);
}

}  // namespace vexa

// Writers of the JNG chunks (JHDR, JDAT, JDAA, JSEP) and of the delta-PNG chunks (DHDR, PROM,
// IPNG, IJNG, PPLT, DROP, DBYK, ORDR), from their records.
#include "engine/read/chunk_records.h"
#include "engine/write/writer.h"

namespace vexa {

vexa_retcode write_jhdr(vexa_handle pData, vexa_chunkhead* pRecord) {
  const vexa_jhdr_fields& s = as_record<vexa_chunk_jhdr>(pRecord)->sFields;
  return write_composed(pData, pRecord, 16, [&](chunk_data& o) {
    o.put(s.iWidth, s.iHeight, s.iColortype, s.iImagesampledepth, s.iImagecompression,
          s.iImageinterlace, s.iAlphasampledepth, s.iAlphacompression, s.iAlphafilter,
          s.iAlphainterlace);
  });
}

// JDAT and JDAA go out from the record's own block, JDAA also under the id JdAA it was read as.
vexa_retcode write_jdat(vexa_handle pData, vexa_chunkhead* pRecord) {
  const vexa_chunk_jdat* p = as_record<vexa_chunk_jdat>(pRecord);
  if (p->sFields.bEmpty) return write_empty(pData, pRecord);
  return write_raw_chunk(pData, pRecord->iChunkname, p->sFields.iDatasize, p->sFields.pData);
}

vexa_retcode write_jdaa(vexa_handle pData, vexa_chunkhead* pRecord) {
  return write_jdat(pData, pRecord);
}

// JSEP, IPNG and IJNG have no data.
#define VEXA_EMPTY_WRITER(name)                                           \
  vexa_retcode write_##name(vexa_handle pData, vexa_chunkhead* pRecord) { \
    return write_empty(pData, pRecord);                                   \
  }
VEXA_EMPTY_WRITER(jsep)
VEXA_EMPTY_WRITER(ipng)
VEXA_EMPTY_WRITER(ijng)
#undef VEXA_EMPTY_WRITER

// Object id, image type and delta type; then the block size and the block position where the
// chunk had them.
vexa_retcode write_dhdr(vexa_handle pData, vexa_chunkhead* pRecord) {
  const vexa_dhdr_fields& s = as_record<vexa_chunk_dhdr>(pRecord)->sFields;
  const uint64_t iSize = !s.bHasblocksize ? 4 : !s.bHasblockloc ? 12 : 20;
  return write_composed(pData, pRecord, iSize, [&](chunk_data& o) {
    o.put(s.iObjectid, s.iImagetype, s.iDeltatype);
    if (iSize >= 12) o.put(s.iBlockwidth, s.iBlockheight);
    if (iSize >= 20) o.put(s.iBlockx, s.iBlocky);
  });
}

vexa_retcode write_prom(vexa_handle pData, vexa_chunkhead* pRecord) {
  const vexa_prom_fields& s = as_record<vexa_chunk_prom>(pRecord)->sFields;
  return write_composed(pData, pRecord, 3,
                        [&](chunk_data& o) { o.put(s.iColortype, s.iSampledepth, s.iFilltype); });
}

// Delta type, then each run of consecutive used entries as one group: first and last index,
// then per entry red, green, blue (types 0, 1), alpha (2, 3) or all four (4, 5).
vexa_retcode write_pplt(vexa_handle pData, vexa_chunkhead* pRecord) {
  const vexa_chunk_pplt* p = as_record<vexa_chunk_pplt>(pRecord);
  const vexa_uint32 iEntrysize = p->sFields.iDeltatype <= 1   ? 3
                                 : p->sFields.iDeltatype <= 3 ? 1
                                                              : 4;
  uint64_t iSize = 1;
  for (vexa_uint32 i = 0; i < 256; i++) {
    if (!p->sFields.aEntries[i].bUsed) continue;
    if (i == 0 || !p->sFields.aEntries[i - 1].bUsed) iSize += 2;
    iSize += iEntrysize;
  }
  return write_composed(pData, pRecord, iSize, [&](chunk_data& o) {
    o.u8(p->sFields.iDeltatype);
    for (vexa_uint32 i = 0; i < 256; i++) {
      if (!p->sFields.aEntries[i].bUsed) continue;
      vexa_uint32 iLast = i;
      while (iLast < 255 && p->sFields.aEntries[iLast + 1].bUsed) iLast++;
      o.u8(i);
      o.u8(iLast);
      for (; i <= iLast; i++) {
        const vexa_pplt_entry& e = p->sFields.aEntries[i];
        if (iEntrysize != 1) {
          o.u8(e.iRed);
          o.u8(e.iGreen);
          o.u8(e.iBlue);
        }
        if (iEntrysize != 3) o.u8(e.iAlpha);
      }
    }
  });
}

vexa_retcode write_drop(vexa_handle pData, vexa_chunkhead* pRecord) {
  const vexa_chunk_drop* p = as_record<vexa_chunk_drop>(pRecord);
  return write_composed(pData, pRecord, uint64_t(p->sFields.iCount) * 4, [&](chunk_data& o) {
    for (vexa_uint32 i = 0; i < p->sFields.iCount; i++) o.u32(p->sFields.pChunkids[i]);
  });
}

vexa_retcode write_dbyk(vexa_handle pData, vexa_chunkhead* pRecord) {
  const vexa_chunk_dbyk* p = as_record<vexa_chunk_dbyk>(pRecord);
  return write_composed(pData, pRecord, 5 + uint64_t(p->sFields.iKeywordssize), [&](chunk_data& o) {
    o.u32(p->sFields.iChunkid);
    o.u8(p->sFields.iPolarity);
    o.bytes(p->sFields.zKeywords, p->sFields.iKeywordssize);
  });
}

vexa_retcode write_ordr(vexa_handle pData, vexa_chunkhead* pRecord) {
  const vexa_chunk_ordr* p = as_record<vexa_chunk_ordr>(pRecord);
  return write_composed(pData, pRecord, uint64_t(p->sFields.iCount) * 5, [&](chunk_data& o) {
    for (vexa_uint32 i = 0; i < p->sFields.iCount; i++) {
      o.u32(p->sFields.pEntries[i].iChunkid);
      o.u8(p->sFields.pEntries[i].iOrdertype);
    }
  });
}

}  // namespace vexa

// Readers of the delta-PNG chunks: DHDR, PROM, IPNG, PPLT, DROP, DBYK and ORDR. A delta image
// (DHDR ... IEND) changes an existing object; PPLT may also patch the global palette at the top
// level. The PNG chunks inside a delta are read by the PNG readers.
#include <cstring>

#include "engine/core/byteorder.h"
#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/display/display_chunks.h"
#include "engine/objects/animation_objects.h"
#include "engine/read/chunk_records.h"
#include "engine/read/reader_record.h"
#include "engine/read/sequence.h"

namespace vexa {
namespace {

// The chunks that belong between DHDR and IEND of an MNG.
bool in_delta(vexa_handle pData) {
  // Both flags must hold: read_dhdr raises bIndhdr, and bInmhdr ties the delta to an MNG that is
  // still open.
  return pData->sSeq.bInmhdr && pData->sSeq.bIndhdr;
}

}  // namespace

vexa_retcode read_dhdr(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  if (!pData->sSeq.bInmhdr || in_any_image(pData)) return report_error(pData, VEXA_SEQUENCEERROR);
  if (iRawlen != 4 && iRawlen != 12 && iRawlen != 20) return report_error(pData, VEXA_BADLENGTH);
  vexa_dhdr_fields sDhdr{};
  chunk_values{pRawdata}.get(sDhdr.iObjectid, sDhdr.iImagetype, sDhdr.iDeltatype);
  if (sDhdr.iImagetype > 2) return report_error(pData, VEXA_BADIMAGETYPE);
  if (sDhdr.iDeltatype > 7) return report_error(pData, VEXA_BADDELTATYPE);
  // A full replacement has no block location; no change has no block at all.
  if (sDhdr.iDeltatype == 0 && iRawlen > 12) return report_error(pData, VEXA_BADLENGTH);
  if (sDhdr.iDeltatype == 7 && iRawlen > 4) return report_error(pData, VEXA_BADLENGTH);
  sDhdr.bHasblocksize = iRawlen >= 12;
  if (sDhdr.bHasblocksize) chunk_values{pRawdata + 4}.get(sDhdr.iBlockwidth, sDhdr.iBlockheight);
  sDhdr.bHasblockloc = iRawlen == 20;
  if (sDhdr.bHasblockloc) chunk_values{pRawdata + 12}.get(sDhdr.iBlockx, sDhdr.iBlocky);

  pData->sSeq.bIndhdr = true;  // stays set when the display processing fails
  pData->sImage.iDeltatype = sDhdr.iDeltatype;
  pData->sInfo.iImagelevel++;
  return finish_chunk(pData, pEntry, ppRecord, sDhdr, create_ani_dhdr, process_display_dhdr);
}

vexa_retcode read_prom(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  if (!in_delta(pData)) return report_error(pData, VEXA_SEQUENCEERROR);
  if (iRawlen != 3) return report_error(pData, VEXA_BADLENGTH);
  const vexa_prom_fields sProm{pRawdata[0], pRawdata[1], pRawdata[2]};
  const vexa_uint8 t = sProm.iColortype, d = sProm.iSampledepth;
  if (t != 0 && t != 2 && t != 3 && t != 4 && t != 6) return report_error(pData, VEXA_BADCOLORTYPE);
  if (d != 1 && d != 2 && d != 4 && d != 8 && d != 16)
    return report_error(pData, VEXA_BADSAMPLEDEPTH);
  if (sProm.iFilltype > 1) return report_error(pData, VEXA_BADFILLMETHOD);
  return finish_chunk(pData, pEntry, ppRecord, sProm, create_ani_prom, process_display_prom);
}

vexa_retcode read_ipng(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8*, vexa_chunkhead** ppRecord) {
  if (!in_delta(pData)) return report_error(pData, VEXA_SEQUENCEERROR);
  if (iRawlen != 0) return report_error(pData, VEXA_BADLENGTH);
  return finish_chunk<vexa_chunk_ipng>(pData, pEntry, ppRecord, no_fields{}, create_ani_ipng,
                                       process_display_ipng);
}

vexa_retcode read_pplt(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  // In a delta image, or at the top level of an MNG where it patches the global palette.
  const bool bIndelta = in_delta(pData);
  if (!bIndelta && !at_top_level(pData)) return report_error(pData, VEXA_SEQUENCEERROR);
  if (iRawlen == 0) return report_error(pData, VEXA_BADLENGTH);
  vexa_pplt_fields sPplt{};
  sPplt.iDeltatype = pRawdata[0];
  if (sPplt.iDeltatype > 5) return report_error(pData, VEXA_BADDELTATYPE);
  if (bIndelta && pData->sImage.iColortype != 3) return report_error(pData, VEXA_BADCOLORTYPE);
  for (vexa_pplt_entry& e : sPplt.aEntries) e.iAlpha = 255;

  // Groups of first index, last index and one value set per index: R, G, B for types 0 and
  // 1, alpha for 2 and 3, both for 4 and 5.
  const vexa_uint32 iValuesize = sPplt.iDeltatype <= 1 ? 3 : sPplt.iDeltatype <= 3 ? 1 : 4;
  vexa_uint32 iPos = 1;
  while (iPos < iRawlen) {
    if (iRawlen - iPos < 2) return report_error(pData, VEXA_BADLENGTH);
    const vexa_uint32 iFirst = pRawdata[iPos], iLast = pRawdata[iPos + 1];
    iPos += 2;
    if (iLast < iFirst) return report_error(pData, VEXA_INDEXRANGE);
    if (uint64_t(iLast - iFirst + 1) * iValuesize > iRawlen - iPos)
      return report_error(pData, VEXA_BADLENGTH);
    if (sPplt.iCount < iLast + 1) sPplt.iCount = iLast + 1;
    for (vexa_uint32 i = iFirst; i <= iLast; i++, iPos += iValuesize) {
      vexa_pplt_entry& e = sPplt.aEntries[i];
      const vexa_uint8* p = pRawdata + iPos;
      if (iValuesize == 1) {
        e.iAlpha = p[0];
      } else {
        e.iRed = p[0];
        e.iGreen = p[1];
        e.iBlue = p[2];
        if (iValuesize == 4) e.iAlpha = p[3];
      }
      e.bUsed = true;
    }
  }
  // A palette of a sub-byte image has no entries beyond its depth.
  if (bIndelta) {
    const vexa_uint8 iBitdepth = pData->sImage.iBitdepth;
    const vexa_uint32 iLimit = iBitdepth == 1 ? 2 : iBitdepth == 2 ? 4 : iBitdepth == 4 ? 16 : 256;
    if (sPplt.iCount > iLimit) return report_error(pData, VEXA_INDEXRANGE);
  }

  return finish_chunk(pData, pEntry, ppRecord, sPplt, create_ani_pplt, process_display_pplt);
}

vexa_retcode read_drop(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  if (!in_delta(pData)) return report_error(pData, VEXA_SEQUENCEERROR);
  if (iRawlen < 4 || iRawlen % 4 != 0) return report_error(pData, VEXA_BADLENGTH);
  return keep_chunk<vexa_chunk_drop>(pData, pEntry, ppRecord, [&](vexa_chunk_drop& r) {
    return store_array(pData, pRawdata, iRawlen / 4, 4, vexa_get_uint32, &r.sFields.pChunkids,
                       &r.sFields.iCount);
  });
}

vexa_retcode read_dbyk(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  if (!in_delta(pData)) return report_error(pData, VEXA_SEQUENCEERROR);
  if (iRawlen < 6) return report_error(pData, VEXA_BADLENGTH);
  return keep_chunk<vexa_chunk_dbyk>(pData, pEntry, ppRecord, [&](vexa_chunk_dbyk& r) {
    r.sFields.iChunkid = vexa_get_uint32(pRawdata);
    r.sFields.iPolarity = pRawdata[4];
    return store_text(pData, pRawdata + 5, iRawlen - 5, &r.sFields.zKeywords,
                      &r.sFields.iKeywordssize);
  });
}

vexa_retcode read_ordr(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  if (!in_delta(pData)) return report_error(pData, VEXA_SEQUENCEERROR);
  if (iRawlen < 5 || iRawlen % 5 != 0) return report_error(pData, VEXA_BADLENGTH);
  return keep_chunk<vexa_chunk_ordr>(pData, pEntry, ppRecord, [&](vexa_chunk_ordr& r) {
    return store_array(
        pData, pRawdata, iRawlen / 5, 5,
        [](const vexa_uint8* p) {
          return vexa_ordr_entry{vexa_get_uint32(p), p[4]};
        },
        &r.sFields.pEntries, &r.sFields.iCount);
  });
}

}  // namespace vexa

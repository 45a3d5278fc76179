// Writers of the PNG image chunks (IHDR, PLTE, IDAT, IEND) and of the colour chunks (tRNS,
// gAMA, cHRM, sRGB, iCCP, bKGD).
#include "engine/read/chunk_records.h"
#include "engine/write/writer.h"

namespace vexa {
namespace {

// A grey sample (2 bytes) or a red, green, blue one (6 bytes), as tRNS and bKGD hold them.
vexa_retcode write_sample(vexa_handle pData, vexa_chunkhead* pRecord, bool bRgb, vexa_uint16 iGray,
                          vexa_uint16 iRed, vexa_uint16 iGreen, vexa_uint16 iBlue) {
  // The declared size must equal what the lambda writes, 6 bytes for three samples or 2 for one,
  // because write_composed reports VEXA_INTERNALERROR when the cursor ends anywhere else.
  return write_composed(pData, pRecord, bRgb ? 6 : 2, [&](chunk_data& o) {
    if (bRgb) {
      o.u16(iRed);
      o.u16(iGreen);
      o.u16(iBlue);
    } else {
      o.u16(iGray);
    }
  });
}

}  // namespace

vexa_retcode write_ihdr(vexa_handle pData, vexa_chunkhead* pRecord) {
  const vexa_ihdr_fields& s = as_record<vexa_chunk_ihdr>(pRecord)->sFields;
  // The size is two 4-byte dimensions plus five single bytes, 13 in all; it has to change together
  // with put_header_fields.
  return write_composed(pData, pRecord, 13, [&](chunk_data& o) { put_header_fields(o, s); });
}

vexa_retcode write_plte(vexa_handle pData, vexa_chunkhead* pRecord) {
  const vexa_chunk_plte* p = as_record<vexa_chunk_plte>(pRecord);
  if (p->bEmpty) return write_empty(pData, pRecord);
  // The count is widened before the multiplication so that write_composed checks the true size
  // against the chunk limit. In 32 bits, 0x55555556 entries times 3 would wrap to 2.
  return write_composed(pData, pRecord, uint64_t(p->iEntrycount) * 3, [&](chunk_data& o) {
    for (vexa_uint32 i = 0; i < p->iEntrycount; i++) {
      o.u8(p->aEntries[i].iRed);
      o.u8(p->aEntries[i].iGreen);
      o.u8(p->aEntries[i].iBlue);
    }
  });
}

// The image data goes out from the record's own block, without a copy.
vexa_retcode write_idat(vexa_handle pData, vexa_chunkhead* pRecord) {
  const vexa_chunk_idat* p = as_record<vexa_chunk_idat>(pRecord);
  if (p->bEmpty) return write_empty(pData, pRecord);
  // Handing over the record's CRC lets write_raw_chunk skip the checksum pass when bKnown is set.
  // Code that changes the data in place must therefore also update or invalidate sCrc.
  return write_raw_chunk(pData, pRecord->iChunkname, p->iDatasize, p->pData, &p->sCrc);
}

vexa_retcode write_iend(vexa_handle pData, vexa_chunkhead* pRecord) {
  // Even without data the chunk takes 12 bytes: a zero length, the name, and a CRC computed over
  // the name alone.
  return write_empty(pData, pRecord);
}

vexa_retcode write_trns(vexa_handle pData, vexa_chunkhead* pRecord) {
  const vexa_chunk_trns* p = as_record<vexa_chunk_trns>(pRecord);
  // The order of the tests matters: an empty record wins over a global one, and the type is
  // consulted only when neither flag is set.
  if (p->sFields.bEmpty) return write_empty(pData, pRecord);
  // A top-level tRNS keeps its bytes as read: their meaning depends on the images to come.
  if (p->sFields.bGlobal)
    return write_composed(pData, pRecord, p->sFields.iRawlen,
                          [&](chunk_data& o) { o.bytes(p->sFields.aRawdata, p->sFields.iRawlen); });
  // Type 0 writes one grey sample, type 2 three colour samples and type 3 a list of alpha bytes.
  switch (p->sFields.iType) {
    case 0:
    case 2:
      return write_sample(pData, pRecord, p->sFields.iType == 2, p->sFields.iGray, p->sFields.iRed,
                          p->sFields.iGreen, p->sFields.iBlue);
    case 3:
      // One byte goes out per alpha entry, so the chunk length itself tells a reader how many
      // palette entries are covered.
      return write_composed(pData, pRecord, p->sFields.iCount,
                            [&](chunk_data& o) { o.bytes(p->sFields.aAlpha, p->sFields.iCount); });
    default: return write_empty(pData, pRecord);
  }
}

vexa_retcode write_gama(vexa_handle pData, vexa_chunkhead* pRecord) {
  const vexa_gama_fields& s = as_record<vexa_chunk_gama>(pRecord)->sFields;
  if (s.bEmpty) return write_empty(pData, pRecord);
  // The stored integer is written unscaled; any conversion to or from a real gamma has to happen
  // elsewhere.
  return write_composed(pData, pRecord, 4, [&](chunk_data& o) { o.u32(s.iGamma); });
}

vexa_retcode write_chrm(vexa_handle pData, vexa_chunkhead* pRecord) {
  const vexa_chrm_fields& s = as_record<vexa_chunk_chrm>(pRecord)->sFields;
  if (s.bEmpty) return write_empty(pData, pRecord);
  // Eight values of 4 bytes make 32. The order of the list is the order in the file: white point,
  // red, green, blue, each x before y.
  return write_composed(pData, pRecord, 32, [&](chunk_data& o) {
    for (vexa_uint32 iValue : {s.iWhitepointx, s.iWhitepointy, s.iRedx, s.iRedy, s.iGreenx,
                               s.iGreeny, s.iBluex, s.iBluey})
      o.u32(iValue);
  });
}

vexa_retcode write_srgb(vexa_handle pData, vexa_chunkhead* pRecord) {
  const vexa_srgb_fields& s = as_record<vexa_chunk_srgb>(pRecord)->sFields;
  if (s.bEmpty) return write_empty(pData, pRecord);
  return write_composed(pData, pRecord, 1, [&](chunk_data& o) { o.u8(s.iRenderingintent); });
}

vexa_retcode write_iccp(vexa_handle pData, vexa_chunkhead* pRecord) {
  const vexa_chunk_iccp* p = as_record<vexa_chunk_iccp>(pRecord);
  if (p->bEmpty) return write_empty(pData, pRecord);
  // The profile is held uncompressed and deflated on each write, so the chunk can differ in length
  // from one that another encoder made of the same profile.
  return write_deflated(pData, pRecord, p->zName, p->iNamesize, p->iCompression,
                        static_cast<const vexa_uint8*>(p->pProfile), p->iProfilesize);
}

vexa_retcode write_bkgd(vexa_handle pData, vexa_chunkhead* pRecord) {
  const vexa_chunk_bkgd* p = as_record<vexa_chunk_bkgd>(pRecord);
  if (p->bEmpty) return write_empty(pData, pRecord);
  // The layout follows the type: 2 bytes for type 0, 6 for type 2, and a single palette index for
  // type 3.
  switch (p->iType) {
    case 0:
    case 2:
      return write_sample(pData, pRecord, p->iType == 2, p->iGray, p->iRed, p->iGreen, p->iBlue);
    case 3: return write_composed(pData, pRecord, 1, [&](chunk_data& o) { o.u8(p->iIndex); });
    default: return write_empty(pData, pRecord);
  }
}

}  // namespace vexa

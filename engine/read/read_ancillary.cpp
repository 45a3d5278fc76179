// Readers of ancillary chunks that carry information without changing what is drawn.
#include "engine/api/errors.h"
#include "engine/api/memory.h"
#include "engine/read/chunk_records.h"
#include "engine/read/sequence.h"

namespace vexa {

// A chunk the engine does not know: critical ones stop the read, ancillary ones go to the
// application and are kept under their own id.
vexa_retcode read_unknown(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                          vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  if (!pData->bInmhdr && !in_any_image(pData)) return report_error(pData, VEXA_SEQUENCEERROR);
  // The ancillary bit is bit 5 of the first letter: an upper-case first letter is critical.
  if ((pData->iChunkname & 0x20000000) == 0) return report_error(pData, VEXA_CRITICALUNKNOWN);
  if (pData->fProcessunknown != nullptr &&
      !pData->fProcessunknown(pData, pData->iChunkname, iRawlen, pRawdata))
    return report_error(pData, VEXA_APPSIGNALLED);

  if (pData->bStorechunks) {
    if (vexa_retcode iRetcode = pEntry->fCreate(pData, pEntry, ppRecord)) return iRetcode;
    vexa_chunk_unknown* pRecord = reinterpret_cast<vexa_chunk_unknown*>(*ppRecord);
    if (iRawlen != 0) {
      if (vexa_retcode iRetcode = alloc_bytes(pData, iRawlen, &pRecord->pData)) return iRetcode;
      for (vexa_uint32 i = 0; i < iRawlen; i++) pRecord->pData[i] = pRawdata[i];
      pRecord->iDatasize = iRawlen;
    }
    pRecord->sHeader.iChunkname = pData->iChunkname;  // a failed copy keeps the entry's "@@@@"
  }
  return VEXA_NOERROR;
}

}  // namespace vexa

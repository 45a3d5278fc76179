// The chunk writer: signature, framing of each chunk and the write buffer's life.
#include "engine/write/writer.h"

#include "engine/pixels/zlib_glue.h"
#include "engine/read/read_loop.h"
#include "engine/read/reader_record.h"

namespace vexa {
namespace {

// The signature follows the first stored chunk: IHDR opens a PNG, JHDR a JNG, anything else
// an MNG.
constexpr vexa_uint8 kPngsignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
constexpr vexa_uint8 kJngsignature[8] = {139, 74, 78, 71, 13, 10, 26, 10};
constexpr vexa_uint8 kMngsignature[8] = {138, 77, 78, 71, 13, 10, 26, 10};

// The largest block deflate_buffer allocates: nothing larger fits in a chunk.
constexpr uint64_t kMaxdeflatebuffer = kMaxchunklength;

// One call of writedata; a refusal is an I/O error of the application, a short write a full
// medium.
vexa_retcode write_bytes(vexa_handle pData, const vexa_uint8* pBuf, vexa_uint32 iLen) {
  vexa_uint32 iWritten = 0;
  if (!pData->sCallbacks.fWritedata(pData, const_cast<vexa_uint8*>(pBuf), iLen, &iWritten))
    return report_error(pData, VEXA_APPIOFAILED);
  if (iWritten != iLen) return report_error(pData, VEXA_WRITEFAILED);
  return VEXA_NOERROR;
}

vexa_retcode write_signature(vexa_handle pData) {
  const vexa_chunkid iFirst = pData->sChunks.pFirstchunk->iChunkname;
  const vexa_uint8* pSignature = iFirst == chunk_id("IHDR")   ? kPngsignature
                                 : iFirst == chunk_id("JHDR") ? kJngsignature
                                                              : kMngsignature;
  std::memcpy(pData->sWrite.pWritebuf, pSignature, 8);
  return write_bytes(pData, pData->sWrite.pWritebuf, 8);
}

vexa_retcode write_all_chunks(vexa_handle pData) {
  if (vexa_retcode iRetcode = write_signature(pData)) return iRetcode;
  for (vexa_chunkhead* pChunk = pData->sChunks.pFirstchunk; pChunk != nullptr;
       pChunk = pChunk->pNext)
    if (vexa_retcode iRetcode = pChunk->fWrite(pData, pChunk)) return iRetcode;
  return VEXA_NOERROR;
}

}  // namespace

vexa_retcode write_graphic(vexa_handle pData) {
  // Nothing stored: nothing to write, and the output is not opened.
  if (pData->sChunks.pFirstchunk == nullptr) return VEXA_NOERROR;
  if (!pData->sCallbacks.fOpenstream(pData)) return report_error(pData, VEXA_APPIOFAILED);

  pData->sStatus.bWriting = true;
  vexa_retcode iRetcode =
      alloc_bytes(pData, uint64_t(kWritebufsize) + 12, &pData->sWrite.pWritebuf);
  if (iRetcode == VEXA_NOERROR) {
    pData->sWrite.iWritebufsize = kWritebufsize;
    iRetcode = write_all_chunks(pData);
    free_bytes(pData, pData->sWrite.pWritebuf, uint64_t(kWritebufsize) + 12);
  }
  pData->sWrite.pWritebuf = nullptr;
  pData->sWrite.iWritebufsize = 0;
  // Cleared on every path: a failed write must not keep the handle from reading again.
  pData->sStatus.bWriting = false;
  // After a failure the application closes its output itself.
  if (iRetcode != VEXA_NOERROR) return iRetcode;
  if (!pData->sCallbacks.fClosestream(pData)) return report_error(pData, VEXA_APPIOFAILED);
  return VEXA_NOERROR;
}

vexa_retcode write_raw_chunk(vexa_handle pData, vexa_chunkid iChunkname, vexa_uint32 iRawlen,
                             const vexa_uint8* pRawdata, const vexa_chunkcrc* pCrc) {
  vexa_uint8* pBuf = pData->sWrite.pWritebuf;
  vexa_put_uint32(pBuf, iRawlen);
  vexa_put_uint32(pBuf + 4, iChunkname);
  if (iRawlen == 0 || pRawdata == pBuf + 8) {
    // Composed in place: header, data and CRC go out in one piece.
    vexa_put_uint32(pBuf + 8 + iRawlen, crc(pData, pBuf + 4, iRawlen + 4));
    return write_bytes(pData, pBuf, iRawlen + 12);
  }
  // The data lives elsewhere (a record's block or a temporary one) and is written as it is.
  const vexa_uint32 iCrc = pCrc != nullptr && pCrc->bKnown
                               ? pCrc->iCrc
                               : crc(pData, pRawdata, iRawlen, crc(pData, pBuf + 4, 4));
  vexa_put_uint32(pBuf + 8, iCrc);
  if (vexa_retcode iRetcode = write_bytes(pData, pBuf, 8)) return iRetcode;
  if (vexa_retcode iRetcode = write_bytes(pData, pRawdata, iRawlen)) return iRetcode;
  return write_bytes(pData, pBuf + 8, 4);
}

vexa_retcode write_deflated(vexa_handle pData, const vexa_chunkhead* pRecord, vexa_pchar zName,
                            vexa_uint32 iNamesize, vexa_uint8 iMethod, const vexa_uint8* pBuf,
                            vexa_uint32 iSize) {
  scoped_block sCompressed(pData);
  vexa_uint32 iCompressed = 0;
  if (vexa_retcode iRetcode =
          deflate_buffer(pData, pBuf, iSize, &sCompressed.pBuf, &sCompressed.iSize, &iCompressed))
    return iRetcode;
  return write_composed(pData, pRecord, uint64_t(iNamesize) + 2 + iCompressed, [&](chunk_data& o) {
    o.bytes(zName, iNamesize);
    o.u8(0);
    o.u8(iMethod);
    o.bytes(sCompressed.pBuf, iCompressed);
  });
}

vexa_retcode deflate_buffer(vexa_handle pData, const vexa_uint8* pInbuf, vexa_uint32 n,
                            vexa_uint8** ppOutbuf, vexa_uint32* piOutsize,
                            vexa_uint32* piRealsize) {
  *ppOutbuf = nullptr;
  *piOutsize = 0;
  *piRealsize = 0;
  // zlib's bound is enough for any data; growing is the guard should it ever not be. The
  // stream counts as written only once it is finished.
  uint64_t iSize = 0;
  if (vexa_retcode iRetcode = vexazlib_deflate_bound(pData, n, &iSize)) return iRetcode;
  const uint64_t iGrowth = n / 2 > 64 ? n / 2 : 64;
  for (;;) {
    if (iSize > kMaxdeflatebuffer) iSize = kMaxdeflatebuffer;
    vexa_uint8* pBuf;
    if (vexa_retcode iRetcode = alloc_bytes(pData, iSize, &pBuf)) return iRetcode;
    vexa_uint32 iProduced = 0;
    vexa_retcode iRetcode =
        vexazlib_deflate_oneshot(pData, pInbuf, n, pBuf, vexa_uint32(iSize), &iProduced);
    if (iRetcode == VEXA_NOERROR) {
      *ppOutbuf = pBuf;
      *piOutsize = vexa_uint32(iSize);
      *piRealsize = iProduced;
      return VEXA_NOERROR;
    }
    free_bytes(pData, pBuf, iSize);
    if (iRetcode != VEXA_BUFFEROVERRUN) return iRetcode;  // reported by the glue
    if (iSize == kMaxdeflatebuffer) return report_error(pData, VEXA_BUFFEROVERRUN);
    iSize += iGrowth;
  }
}

}  // namespace vexa

// The helpers of the readers of chunks that carry keywords or compressed data.
#include "engine/read/compressed.h"

#include <cstring>

#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/core/sizes.h"
#include "engine/pixels/zlib_glue.h"

namespace vexa {

vexa_uint32 find_null(const vexa_uint8* pBuf, vexa_uint32 iLen) {
  const void* pZero = iLen == 0 ? nullptr : std::memchr(pBuf, 0, iLen);
  return pZero == nullptr ? iLen : vexa_uint32(static_cast<const vexa_uint8*>(pZero) - pBuf);
}

namespace {

// The first output size tried for iInsize compressed bytes: 4n, at least 1 KiB, at most the
// limit. zlib reaches about 1000:1, so no ratio to the input bounds the output, only the limit.
uint64_t inflate_first_size(vexa_uint32 iInsize) {
  uint64_t iSize;
  if (!checked_size(iInsize, 4, 0, kMaxinflatebuffer, &iSize)) return kMaxinflatebuffer;
  return iSize < 1024 ? 1024 : iSize;
}

// Moves the iKeep bytes of *ppBuf (of *piSize bytes) into a new block of iSize bytes.
vexa_retcode grow_buffer(vexa_handle pData, vexa_uint8** ppBuf, uint64_t* piSize, uint64_t iSize,
                         vexa_uint32 iKeep) {
  vexa_uint8* pNew;
  if (vexa_retcode iRetcode = alloc_bytes(pData, iSize, &pNew)) return iRetcode;
  if (iKeep > 0) std::memcpy(pNew, *ppBuf, iKeep);
  free_bytes(pData, *ppBuf, *piSize);
  *ppBuf = pNew;
  *piSize = iSize;
  return VEXA_NOERROR;
}

}  // namespace

vexa_retcode inflate_buffer(vexa_handle pData, const vexa_uint8* pInbuf, vexa_uint32 iInsize,
                            vexa_uint8** ppOutbuf, vexa_uint32* piOutsize,
                            vexa_uint32* piRealsize) {
  *ppOutbuf = nullptr;
  *piOutsize = 0;
  *piRealsize = 0;
  if (iInsize == 0) return VEXA_NOERROR;
  vexa_bufferinflate sInflate;
  if (vexa_retcode iRetcode = vexazlib_buffer_begin(pData, &sInflate, pInbuf, iInsize)) {
    vexazlib_buffer_end(pData, &sInflate);
    return iRetcode;
  }
  // The buffer doubles from its first size up to the limit, and the stream continues into each
  // larger one. The last byte is kept for the terminating zero.
  vexa_uint8* pBuf = nullptr;
  uint64_t iSize = 0;
  vexa_uint32 iProduced = 0;
  vexa_retcode iRetcode = VEXA_BUFFEROVERRUN;
  for (uint64_t iNext = inflate_first_size(iInsize);
       iRetcode == VEXA_BUFFEROVERRUN && iSize < kMaxinflatebuffer; iNext = iSize * 2) {
    iRetcode = grow_buffer(pData, &pBuf, &iSize,
                           iNext < kMaxinflatebuffer ? iNext : kMaxinflatebuffer, iProduced);
    if (iRetcode == VEXA_NOERROR)
      iRetcode =
          vexazlib_buffer_continue(&sInflate, pData, pBuf, vexa_uint32(iSize - 1), &iProduced);
  }
  vexazlib_buffer_end(pData, &sInflate);
  if (iRetcode != VEXA_NOERROR) {
    free_bytes(pData, pBuf, iSize);
    // Damaged data and a failed allocation are reported where they are detected.
    return iRetcode == VEXA_BUFFEROVERRUN ? report_error(pData, VEXA_BUFFEROVERRUN) : iRetcode;
  }
  pBuf[iProduced] = 0;
  *ppOutbuf = pBuf;
  *piOutsize = vexa_uint32(iSize);
  *piRealsize = iProduced;
  return VEXA_NOERROR;
}

}  // namespace vexa

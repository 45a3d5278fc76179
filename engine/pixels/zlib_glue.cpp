// Glue to zlib.
#include "engine/pixels/zlib_glue.h"

#include <cstdint>

#include "engine/api/errors.h"
#include "engine/api/memory.h"

namespace vexa {
namespace {

// zlib does not tell its release hook how large a block was, but the application's memfree
// is promised the allocated size: every block carries its size in a header in front of it.
constexpr uint64_t kZblockheader = 16;

}  // namespace

voidpf vexazlib_alloc(voidpf pOpaque, uInt iItems, uInt iSize) {
  vexa_handle pData = static_cast<vexa_handle>(pOpaque);
  if (pData->fMemalloc == nullptr) return nullptr;
  const uint64_t iTotal = uint64_t(iItems) * iSize + kZblockheader;
  if (iTotal > kMaxAlloc) return nullptr;
  vexa_uint8* pBlock = static_cast<vexa_uint8*>(pData->fMemalloc(vexa_uint32(iTotal)));
  if (pBlock == nullptr) return nullptr;
  *reinterpret_cast<vexa_uint32*>(pBlock) = vexa_uint32(iTotal);
  return pBlock + kZblockheader;
}

void vexazlib_free(voidpf pOpaque, voidpf pAddress) {
  vexa_handle pData = static_cast<vexa_handle>(pOpaque);
  if (pAddress == nullptr || pData->fMemfree == nullptr) return;
  vexa_uint8* pBlock = static_cast<vexa_uint8*>(pAddress) - kZblockheader;
  pData->fMemfree(pBlock, *reinterpret_cast<vexa_uint32*>(pBlock));
}

vexa_retcode vexazlib_initialize(vexa_handle pData) {
  pData->zStream.zalloc = vexazlib_alloc;
  pData->zStream.zfree = vexazlib_free;
  pData->zStream.opaque = pData;
  pData->bInflating = false;
  pData->bDeflating = false;
  return VEXA_NOERROR;
}

vexa_retcode vexazlib_cleanup(vexa_handle pData) {
  if (pData->bInflating) vexazlib_inflatefree(pData);
  if (pData->bDeflating) vexazlib_deflatefree(pData);
  return VEXA_NOERROR;
}

vexa_retcode vexazlib_inflateinit(vexa_handle pData) {
  pData->zStream.next_in = Z_NULL;
  pData->zStream.avail_in = 0;
  if (inflateInit(&pData->zStream) != Z_OK) return report_error(pData, VEXA_ZLIBFAILED);
  pData->bInflating = true;
  pData->zStream.next_out = Z_NULL;
  return VEXA_NOERROR;
}

vexa_retcode vexazlib_inflatefree(vexa_handle pData) {
  pData->bInflating = false;
  if (inflateEnd(&pData->zStream) != Z_OK) return report_error(pData, VEXA_ZLIBFAILED);
  return VEXA_NOERROR;
}

vexa_retcode vexazlib_deflateinit(vexa_handle pData) {
  if (deflateInit2(&pData->zStream, pData->iZlevel, pData->iZmethod, pData->iZwindowbits,
                   pData->iZmemlevel, pData->iZstrategy) != Z_OK)
    return report_error(pData, VEXA_ZLIBFAILED);
  pData->bDeflating = true;
  return VEXA_NOERROR;
}

vexa_retcode vexazlib_deflatefree(vexa_handle pData) {
  if (deflateEnd(&pData->zStream) != Z_OK) return report_error(pData, VEXA_ZLIBFAILED);
  pData->bDeflating = false;
  return VEXA_NOERROR;
}

}  // namespace vexa

// Glue to zlib: the image stream, which hands each complete row to the row pipeline, and
// one-shot inflate and deflate.
#include "engine/pixels/zlib_glue.h"

#include <cstdint>

#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/core/sizes.h"
#include "engine/pixels/rowpipeline.h"
#include "engine/pixels/rowproc.h"

namespace vexa {
namespace {

// zlib does not tell its release hook how large a block was, but the application's memfree
// is promised the allocated size: every block carries its size in a header in front of it.
constexpr uint64_t kZblockheader = 16;

void set_hooks(vexa_handle pData, z_stream* pStream) {
  pStream->zalloc = vexazlib_alloc;
  pStream->zfree = vexazlib_free;
  pStream->opaque = pData;
}

// A zlib failure: running out of memory (the budget refused zlib a block) is reported as
// such, anything else as a zlib error with zlib's code.
vexa_retcode zlib_failure(vexa_handle pData, int iZresult) {
  if (iZresult == Z_MEM_ERROR) return report_error(pData, VEXA_NOMEMORY);
  return report_error(pData, VEXA_ZLIBFAILED, iZresult);
}

// Points the output at the raw row: the filter-type byte is the first byte of every row.
void start_row(vexa_handle pData) {
  pData->sZlib.zStream.next_out = pData->sRow.pRawrow;
  pData->sZlib.zStream.avail_out = uInt(pData->sRow.iRowbytes + pData->sRow.iDataofs);
}

// The outcome of a one-shot inflate that was asked to finish: output space used up is a buffer
// too small (unreported); running out of input with space left, or input left after the end of
// the stream, is damaged data.
vexa_retcode finish_result(vexa_handle pData, int iZresult, const z_stream& sStream) {
  if (iZresult == Z_STREAM_END) {
    if (sStream.avail_in > 0) return report_error(pData, VEXA_ZLIBFAILED, iZresult);
    return VEXA_NOERROR;
  }
  if (iZresult == Z_OK || iZresult == Z_BUF_ERROR) {
    if (sStream.avail_out == 0) return VEXA_BUFFEROVERRUN;
    return report_error(pData, VEXA_ZLIBFAILED, Z_BUF_ERROR);
  }
  return zlib_failure(pData, iZresult);
}

// Opens a deflate stream with the handle's five zlib write settings.
vexa_retcode open_deflate(vexa_handle pData, z_stream* pStream) {
  if (int iZresult = deflateInit2(pStream, pData->sProps.iZlevel, pData->sProps.iZmethod,
                                  pData->sProps.iZwindowbits, pData->sProps.iZmemlevel,
                                  pData->sProps.iZstrategy);
      iZresult != Z_OK)
    return zlib_failure(pData, iZresult);
  return VEXA_NOERROR;
}

}  // namespace

voidpf vexazlib_alloc(voidpf pOpaque, uInt iItems, uInt iSize) {
  vexa_handle pData = static_cast<vexa_handle>(pOpaque);
  if (pData->sCallbacks.fMemalloc == nullptr) return nullptr;
  uint64_t iTotal;
  if (!checked_size(iItems, iSize, kZblockheader, kMaxAlloc, &iTotal) ||
      !reserve_bytes(pData, iTotal))
    return nullptr;
  vexa_uint8* pBlock = static_cast<vexa_uint8*>(pData->sCallbacks.fMemalloc(vexa_uint32(iTotal)));
  if (pBlock == nullptr) {
    release_bytes(pData, iTotal);
    return nullptr;
  }
  *reinterpret_cast<vexa_uint32*>(pBlock) = vexa_uint32(iTotal);
  return pBlock + kZblockheader;
}

void vexazlib_free(voidpf pOpaque, voidpf pAddress) {
  vexa_handle pData = static_cast<vexa_handle>(pOpaque);
  if (pAddress == nullptr || pData->sCallbacks.fMemfree == nullptr) return;
  vexa_uint8* pBlock = static_cast<vexa_uint8*>(pAddress) - kZblockheader;
  const vexa_uint32 iTotal = *reinterpret_cast<vexa_uint32*>(pBlock);
  pData->sCallbacks.fMemfree(pBlock, iTotal);
  release_bytes(pData, iTotal);
}

vexa_retcode vexazlib_initialize(vexa_handle pData) {
  set_hooks(pData, &pData->sZlib.zStream);
  pData->sZlib.bInflating = false;
  pData->sZlib.bDeflating = false;
  return VEXA_NOERROR;
}

vexa_retcode vexazlib_cleanup(vexa_handle pData) {
  if (pData->sZlib.bInflating) vexazlib_inflatefree(pData);
  if (pData->sZlib.bDeflating) vexazlib_deflatefree(pData);
  return VEXA_NOERROR;
}

vexa_retcode vexazlib_inflateinit(vexa_handle pData) {
  pData->sZlib.zStream.next_in = Z_NULL;
  pData->sZlib.zStream.avail_in = 0;
  if (int iZresult = inflateInit(&pData->sZlib.zStream); iZresult != Z_OK)
    return zlib_failure(pData, iZresult);
  pData->sZlib.bInflating = true;
  pData->sZlib.zStream.next_out = Z_NULL;
  return VEXA_NOERROR;
}

vexa_retcode vexazlib_inflaterows(vexa_handle pData, vexa_uint32 iInlen,
                                  const vexa_uint8* pIndata) {
  // An empty chunk carries nothing to inflate.
  if (iInlen == 0) return VEXA_NOERROR;
  if (pData->sRow.pRawrow == nullptr) return report_error(pData, VEXA_INTERNALERROR);
  z_stream& sStream = pData->sZlib.zStream;
  sStream.next_in = const_cast<Bytef*>(pIndata);
  sStream.avail_in = iInlen;
  if (sStream.next_out == Z_NULL) start_row(pData);

  int iZresult;
  do {
    iZresult = inflate(&sStream, Z_SYNC_FLUSH);
    if (iZresult != Z_OK && iZresult != Z_STREAM_END) break;
    if (sStream.avail_out == 0) {
      // Rows after the last one of the image are inflated into the raw row and dropped.
      if (!rows_complete(pData)) {
        if (vexa_retcode iRetcode = feed_filtered_row(pData)) return iRetcode;
      }
      start_row(pData);
    }
  } while (iZresult == Z_OK && sStream.avail_in > 0);

  if (iZresult != Z_OK && iZresult != Z_STREAM_END) return zlib_failure(pData, iZresult);
  return VEXA_NOERROR;
}

vexa_retcode vexazlib_inflatedata(vexa_handle pData, vexa_uint32 iInlen,
                                  const vexa_uint8* pIndata) {
  pData->sZlib.zStream.next_in = const_cast<Bytef*>(pIndata);
  pData->sZlib.zStream.avail_in = iInlen;
  const int iZresult = inflate(&pData->sZlib.zStream, Z_FINISH);
  return finish_result(pData, iZresult, pData->sZlib.zStream);
}

vexa_retcode vexazlib_inflatefree(vexa_handle pData) {
  pData->sZlib.bInflating = false;
  if (int iZresult = inflateEnd(&pData->sZlib.zStream); iZresult != Z_OK)
    return report_error(pData, VEXA_ZLIBFAILED, iZresult);
  return VEXA_NOERROR;
}

vexa_retcode vexazlib_deflateinit(vexa_handle pData) {
  if (vexa_retcode iRetcode = open_deflate(pData, &pData->sZlib.zStream)) return iRetcode;
  pData->sZlib.bDeflating = true;
  return VEXA_NOERROR;
}

vexa_retcode vexazlib_deflatedata(vexa_handle pData, vexa_uint32 iInlen,
                                  const vexa_uint8* pIndata) {
  pData->sZlib.zStream.next_in = const_cast<Bytef*>(pIndata);
  pData->sZlib.zStream.avail_in = iInlen;
  const int iZresult = deflate(&pData->sZlib.zStream, Z_FINISH);
  if (iZresult == Z_STREAM_END) return VEXA_NOERROR;
  // A stream that could not be finished did not fit the output.
  if (iZresult == Z_OK || iZresult == Z_BUF_ERROR) return VEXA_BUFFEROVERRUN;
  return report_error(pData, VEXA_ZLIBFAILED, iZresult);
}

vexa_retcode vexazlib_deflatefree(vexa_handle pData) {
  if (int iZresult = deflateEnd(&pData->sZlib.zStream);
      iZresult != Z_OK && iZresult != Z_DATA_ERROR)
    return report_error(pData, VEXA_ZLIBFAILED, iZresult);
  pData->sZlib.bDeflating = false;
  return VEXA_NOERROR;
}

vexa_retcode vexazlib_buffer_begin(vexa_handle pData, vexa_bufferinflate* pInflate,
                                   const vexa_uint8* pIn, vexa_uint32 iInlen) {
  pInflate->sStream = z_stream{};
  pInflate->bOpen = false;
  set_hooks(pData, &pInflate->sStream);
  if (int iZresult = inflateInit(&pInflate->sStream); iZresult != Z_OK)
    return report_error(pData, VEXA_ZLIBFAILED, iZresult);
  pInflate->bOpen = true;
  pInflate->sStream.next_in = const_cast<Bytef*>(pIn);
  pInflate->sStream.avail_in = pIn != nullptr ? iInlen : 0;
  return VEXA_NOERROR;
}

vexa_retcode vexazlib_buffer_continue(vexa_bufferinflate* pInflate, vexa_handle pData,
                                      vexa_uint8* pOut, vexa_uint32 iOutsize,
                                      vexa_uint32* piProduced) {
  z_stream& sStream = pInflate->sStream;
  const uLong iDone = sStream.total_out;
  sStream.next_out = pOut + iDone;
  sStream.avail_out = uInt(iOutsize - iDone);
  const int iZresult = inflate(&sStream, Z_FINISH);
  *piProduced = vexa_uint32(sStream.total_out);
  return finish_result(pData, iZresult, sStream);
}

void vexazlib_buffer_end(vexa_bufferinflate* pInflate) {
  if (pInflate->bOpen) inflateEnd(&pInflate->sStream);
  pInflate->bOpen = false;
}

vexa_retcode vexazlib_inflate_oneshot(vexa_handle pData, const vexa_uint8* pIn, vexa_uint32 iInlen,
                                      vexa_uint8* pOut, vexa_uint32 iOutsize,
                                      vexa_uint32* piProduced) {
  *piProduced = 0;
  z_stream sStream{};
  set_hooks(pData, &sStream);
  if (int iZresult = inflateInit(&sStream); iZresult != Z_OK) return zlib_failure(pData, iZresult);
  // zlib refuses a null output pointer even when no space is offered.
  Bytef iNone = 0;
  sStream.next_in = const_cast<Bytef*>(pIn);
  sStream.avail_in = pIn != nullptr ? iInlen : 0;
  sStream.next_out = pOut != nullptr ? pOut : &iNone;
  sStream.avail_out = pOut != nullptr ? iOutsize : 0;
  const int iZresult = inflate(&sStream, Z_FINISH);
  *piProduced = vexa_uint32(sStream.total_out);
  const vexa_retcode iRetcode = finish_result(pData, iZresult, sStream);
  inflateEnd(&sStream);
  return iRetcode;
}

vexa_retcode vexazlib_deflate_bound(vexa_handle pData, vexa_uint32 iInlen, uint64_t* piBound) {
  z_stream sStream{};
  set_hooks(pData, &sStream);
  if (vexa_retcode iRetcode = open_deflate(pData, &sStream)) return iRetcode;
  *piBound = deflateBound(&sStream, iInlen);
  deflateEnd(&sStream);
  return VEXA_NOERROR;
}

vexa_retcode vexazlib_deflate_oneshot(vexa_handle pData, const vexa_uint8* pIn, vexa_uint32 iInlen,
                                      vexa_uint8* pOut, vexa_uint32 iOutsize,
                                      vexa_uint32* piProduced) {
  *piProduced = 0;
  z_stream sStream{};
  set_hooks(pData, &sStream);
  if (vexa_retcode iRetcode = open_deflate(pData, &sStream)) return iRetcode;
  sStream.next_in = const_cast<Bytef*>(pIn);
  sStream.avail_in = iInlen;
  sStream.next_out = pOut;
  sStream.avail_out = iOutsize;
  const int iZresult = deflate(&sStream, Z_FINISH);
  *piProduced = vexa_uint32(sStream.total_out);
  deflateEnd(&sStream);
  // Only a finished stream is complete; Z_OK under Z_FINISH means the output ran out.
  if (iZresult == Z_STREAM_END) return VEXA_NOERROR;
  if (iZresult == Z_OK || iZresult == Z_BUF_ERROR) return VEXA_BUFFEROVERRUN;
  return report_error(pData, VEXA_ZLIBFAILED, iZresult);
}

}  // namespace vexa

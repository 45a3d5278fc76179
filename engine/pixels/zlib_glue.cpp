// Glue to zlib: the image stream, which hands each complete row to the row pipeline, and
// one-shot inflate and deflate.
#include "engine/pixels/zlib_glue.h"

#include <cstdint>
#if VEXA_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/core/sizes.h"
#include "engine/pixels/rowconvert.h"
#include "engine/pixels/rowpipeline.h"
#include "engine/pixels/rowproc.h"

namespace vexa {
namespace {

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

// ---- the inflate back-end: ISA-L's igzip when the build has it, zlib otherwise. Each stream's
// z_stream holds the input and output the glue works on and the running totals; the back-end
// answers in zlib's result codes, so that errors are reported with the same codes whichever
// back-end found them.

#if VEXA_HAVE_ISAL

vexa_retcode open_inflater(vexa_handle pData, z_stream* pStream, inflate_state** ppIsal) {
  if (vexa_retcode iRetcode = alloc_record(pData, ppIsal)) return iRetcode;
  isal_inflate_init(*ppIsal);
  // The zlib wrapper is read and its Adler-32 checked, as zlib does.
  (*ppIsal)->crc_flag = ISAL_ZLIB;
  pStream->total_in = pStream->total_out = 0;
  return VEXA_NOERROR;
}

void close_inflater(vexa_handle pData, z_stream*, inflate_state** ppIsal) {
  free_record(pData, *ppIsal);
  *ppIsal = nullptr;
}

int run_inflater(z_stream* pStream, inflate_state* pIsal, int) {
  if (pIsal->block_state == ISAL_BLOCK_FINISH) return Z_STREAM_END;
  // zlib refuses a window larger than 32 KiB, which ISA-L would accept.
  if (pStream->total_in == 0 && pStream->avail_in > 0 && (pStream->next_in[0] >> 4) > 7)
    return Z_DATA_ERROR;
  const uInt iInbefore = pStream->avail_in;
  const uInt iOutbefore = pStream->avail_out;
  pIsal->next_in = pStream->next_in;
  pIsal->avail_in = iInbefore;
  pIsal->next_out = pStream->next_out;
  pIsal->avail_out = iOutbefore;
  const int iResult = isal_inflate(pIsal);
  clear_upper_vector_state();
  pStream->next_in = pIsal->next_in;
  pStream->avail_in = pIsal->avail_in;
  pStream->next_out = pIsal->next_out;
  pStream->avail_out = pIsal->avail_out;
  pStream->total_in += iInbefore - pStream->avail_in;
  pStream->total_out += iOutbefore - pStream->avail_out;
  if (iResult == ISAL_NEED_DICT) return Z_NEED_DICT;
  if (iResult < 0) return Z_DATA_ERROR;
  if (pIsal->block_state == ISAL_BLOCK_FINISH) return Z_STREAM_END;
  if (iInbefore == pStream->avail_in && iOutbefore == pStream->avail_out) return Z_BUF_ERROR;
  return Z_OK;
}

// Input after the end of the stream: ISA-L reads ahead into a bit buffer, which holds whole
// bytes once the stream has ended.
uInt unused_input(const z_stream& sStream, const inflate_state* pIsal) {
  return sStream.avail_in + uInt(pIsal->read_in_length > 0 ? pIsal->read_in_length / 8 : 0);
}

#else

vexa_retcode open_inflater(vexa_handle pData, z_stream* pStream, inflate_state**) {
  if (int iZresult = inflateInit(pStream); iZresult != Z_OK) return zlib_failure(pData, iZresult);
  return VEXA_NOERROR;
}

void close_inflater(vexa_handle, z_stream* pStream, inflate_state**) {
  inflateEnd(pStream);
}

int run_inflater(z_stream* pStream, inflate_state*, int iFlush) {
  return inflate(pStream, iFlush);
}

uInt unused_input(const z_stream& sStream, const inflate_state*) {
  return sStream.avail_in;
}

#endif

// The outcome of a one-shot inflate that was asked to finish: output space used up is a buffer
// too small (unreported); running out of input with space left, or input left after the end of
// the stream, is damaged data.
vexa_retcode finish_result(vexa_handle pData, int iZresult, const z_stream& sStream,
                           const inflate_state* pIsal) {
  if (iZresult == Z_STREAM_END) {
    if (unused_input(sStream, pIsal) > 0) return report_error(pData, VEXA_ZLIBFAILED, iZresult);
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
  return alloc_headed_block(pData, iItems, iSize);
}

void vexazlib_free(voidpf, voidpf pAddress) {
  free_headed_block(pAddress);
}

vexa_retcode vexazlib_initialize(vexa_handle pData) {
  set_hooks(pData, &pData->sZlib.zStream);
  pData->sZlib.pIsal = nullptr;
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
  if (vexa_retcode iRetcode = open_inflater(pData, &pData->sZlib.zStream, &pData->sZlib.pIsal))
    return iRetcode;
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

  // The inflater may hold output back when a row fills (a match that runs on, or ISA-L's
  // buffered output): it is asked again while rows keep filling, even with all input consumed.
  int iZresult;
  for (;;) {
    iZresult = run_inflater(&sStream, pData->sZlib.pIsal, Z_SYNC_FLUSH);
    if (iZresult != Z_OK && iZresult != Z_STREAM_END) break;
    if (sStream.avail_out == 0) {
      // Rows after the last one of the image are inflated into the raw row and dropped.
      if (!rows_complete(pData)) {
        if (vexa_retcode iRetcode = feed_filtered_row(pData)) return iRetcode;
      }
      start_row(pData);
    } else if (sStream.avail_in == 0) {
      break;
    }
    if (iZresult == Z_STREAM_END) break;
  }

  // Nothing more to do until the next chunk brings input.
  if (iZresult == Z_BUF_ERROR) return VEXA_NOERROR;
  if (iZresult != Z_OK && iZresult != Z_STREAM_END) return zlib_failure(pData, iZresult);
  return VEXA_NOERROR;
}

vexa_retcode vexazlib_inflatedata(vexa_handle pData, vexa_uint32 iInlen,
                                  const vexa_uint8* pIndata) {
  pData->sZlib.zStream.next_in = const_cast<Bytef*>(pIndata);
  pData->sZlib.zStream.avail_in = iInlen;
  const int iZresult = run_inflater(&pData->sZlib.zStream, pData->sZlib.pIsal, Z_FINISH);
  return finish_result(pData, iZresult, pData->sZlib.zStream, pData->sZlib.pIsal);
}

vexa_retcode vexazlib_inflatefree(vexa_handle pData) {
  pData->sZlib.bInflating = false;
  close_inflater(pData, &pData->sZlib.zStream, &pData->sZlib.pIsal);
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
  pInflate->pIsal = nullptr;
  pInflate->bOpen = false;
  set_hooks(pData, &pInflate->sStream);
  if (vexa_retcode iRetcode = open_inflater(pData, &pInflate->sStream, &pInflate->pIsal))
    return iRetcode;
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
  const int iZresult = run_inflater(&sStream, pInflate->pIsal, Z_FINISH);
  *piProduced = vexa_uint32(sStream.total_out);
  return finish_result(pData, iZresult, sStream, pInflate->pIsal);
}

void vexazlib_buffer_end(vexa_handle pData, vexa_bufferinflate* pInflate) {
  if (pInflate->bOpen) close_inflater(pData, &pInflate->sStream, &pInflate->pIsal);
  pInflate->bOpen = false;
}

vexa_retcode vexazlib_inflate_oneshot(vexa_handle pData, const vexa_uint8* pIn, vexa_uint32 iInlen,
                                      vexa_uint8* pOut, vexa_uint32 iOutsize,
                                      vexa_uint32* piProduced) {
  *piProduced = 0;
  vexa_bufferinflate sInflate;
  if (vexa_retcode iRetcode = vexazlib_buffer_begin(pData, &sInflate, pIn, iInlen)) {
    vexazlib_buffer_end(pData, &sInflate);
    return iRetcode;
  }
  // zlib refuses a null output pointer even when no space is offered.
  vexa_uint8 iNone = 0;
  const vexa_retcode iRetcode =
      vexazlib_buffer_continue(&sInflate, pData, pOut != nullptr ? pOut : &iNone,
                               pOut != nullptr ? iOutsize : 0, piProduced);
  vexazlib_buffer_end(pData, &sInflate);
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

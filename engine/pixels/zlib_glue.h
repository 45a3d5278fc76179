// Glue to the inflater and to zlib: the engine's one image stream, the row-driven inflate of
// image data, and the one-shot inflate and deflate of whole buffers. Inflating is done by
// ISA-L's igzip when the build has it (VEXA_ISAL), by zlib otherwise; deflating always by zlib.
#pragma once

#include <cstdint>

#include "engine/core/handle.h"

namespace vexa {

vexa_retcode vexazlib_initialize(vexa_handle pData);
vexa_retcode vexazlib_cleanup(vexa_handle pData);

// Opens the inflate stream of an image on zStream; no row is in progress afterwards.
vexa_retcode vexazlib_inflateinit(vexa_handle pData);

// Feeds one chunk of compressed image data and hands every row that completes to the row
// pipeline (feed_filtered_row). A row may be split anywhere across chunks. Data after the last row
// of the image is inflated and discarded. Errors are reported where they are detected and returned
// once.
vexa_retcode vexazlib_inflaterows(vexa_handle pData, vexa_uint32 iInlen, const vexa_uint8* pIndata);

// Inflates (deflates) a whole buffer on zStream into the output the caller placed in zStream.
// 10 (VEXA_BUFFEROVERRUN, not reported) when the output was too small; 5 (reported) when zlib
// fails otherwise.
vexa_retcode vexazlib_inflatedata(vexa_handle pData, vexa_uint32 iInlen, const vexa_uint8* pIndata);
vexa_retcode vexazlib_inflatefree(vexa_handle pData);
vexa_retcode vexazlib_deflateinit(vexa_handle pData);
vexa_retcode vexazlib_deflatedata(vexa_handle pData, vexa_uint32 iInlen, const vexa_uint8* pIndata);
vexa_retcode vexazlib_deflatefree(vexa_handle pData);

// One-shot inflate of a complete zlib stream into pOut, on a zlib stream of its own, so that it
// never disturbs the image stream that zStream may hold open. *piProduced receives the bytes
// written. Returns 0 when the stream ended within the output; VEXA_BUFFEROVERRUN (10, not
// reported) when pOut is too small (the caller enlarges it and calls again); VEXA_ZLIBFAILED
// (5, reported with zlib's result) for damaged data: truncated input while output space is
// left, input left over after the end of the stream, or any other zlib error.
vexa_retcode vexazlib_inflate_oneshot(vexa_handle pData, const vexa_uint8* pIn, vexa_uint32 iInlen,
                                      vexa_uint8* pOut, vexa_uint32 iOutsize,
                                      vexa_uint32* piProduced);

// One-shot deflate of a whole buffer with the handle's zlib write settings, on a zlib stream of
// its own. 0 only when the stream was finished within pOut; VEXA_BUFFEROVERRUN (10, not
// reported) when pOut was too small; VEXA_ZLIBFAILED (5, reported) otherwise.
vexa_retcode vexazlib_deflate_oneshot(vexa_handle pData, const vexa_uint8* pIn, vexa_uint32 iInlen,
                                      vexa_uint8* pOut, vexa_uint32 iOutsize,
                                      vexa_uint32* piProduced);
// zlib's bound on the deflated size of iInlen bytes under the handle's write settings.
vexa_retcode vexazlib_deflate_bound(vexa_handle pData, vexa_uint32 iInlen, uint64_t* piBound);
// A whole zlib stream inflated into an output that may grow: begin, then continue into each
// larger buffer (already holding the bytes produced so far) until the stream ends, then end.
// The stream is its own, apart from zStream. vexazlib_buffer_continue returns 0 when the stream
// ended within the output, VEXA_BUFFEROVERRUN (not reported) when the output is full, and
// VEXA_ZLIBFAILED (reported) for damaged data, as vexazlib_inflate_oneshot does.
struct vexa_bufferinflate {
  z_stream sStream;
  inflate_state* pIsal;  // ISA-L's state when it inflates
  bool bOpen;
};
vexa_retcode vexazlib_buffer_begin(vexa_handle pData, vexa_bufferinflate* pInflate,
                                   const vexa_uint8* pIn, vexa_uint32 iInlen);
vexa_retcode vexazlib_buffer_continue(vexa_bufferinflate* pInflate, vexa_handle pData,
                                      vexa_uint8* pOut, vexa_uint32 iOutsize,
                                      vexa_uint32* piProduced);
void vexazlib_buffer_end(vexa_handle pData, vexa_bufferinflate* pInflate);

// zlib's allocation hooks, routed to the application's memory callbacks. Every block carries
// its size, so the release hook hands memfree the size that was allocated.
voidpf vexazlib_alloc(voidpf pOpaque, uInt iItems, uInt iSize);
void vexazlib_free(voidpf pOpaque, voidpf pAddress);

}  // namespace vexa

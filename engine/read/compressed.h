// Helpers of the chunk readers that carry keywords or compressed data.
#pragma once

#include <cstdint>

#include "engine/core/handle.h"

namespace vexa {

// The largest block inflate_buffer allocates for decompressed data (64 MiB). Data that does not
// fit below it fails with VEXA_BUFFEROVERRUN.
constexpr uint64_t kMaxinflatebuffer = uint64_t(64) << 20;

// Position of the first zero byte within the iLen bytes at pBuf; iLen when there is none.
vexa_uint32 find_null(const vexa_uint8* pBuf, vexa_uint32 iLen);

// Inflates a whole zlib stream of iInsize bytes into a new block of *piOutsize bytes, of which
// the first *piRealsize hold the data, followed by a zero byte (so text comes out terminated).
// Empty input gives no block, sizes 0. The caller releases the block with its size.
// Damaged data fails with VEXA_ZLIBFAILED, data that outgrows kMaxinflatebuffer with
// VEXA_BUFFEROVERRUN; both are reported.
vexa_retcode inflate_buffer(vexa_handle pData, const vexa_uint8* pInbuf, vexa_uint32 iInsize,
                            vexa_uint8** ppOutbuf, vexa_uint32* piOutsize, vexa_uint32* piRealsize);

}  // namespace vexa

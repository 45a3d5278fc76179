// The read loop: signature, chunk framing, CRC and suspension-mode buffering.
#pragma once

#include "engine/core/byteorder.h"
#include "engine/core/handle.h"

namespace vexa {

vexa_retcode read_graphic(vexa_handle pData);
vexa_retcode read_chunk(vexa_handle pData);
vexa_retcode read_databuffer(vexa_handle pData, vexa_uint8* pBuf, vexa_uint32 iSize,
                             vexa_uint32* pRead);
// The block a chunk too large for the read buffer was read into, handed over to the caller
// (who frees it with *piBlocksize) when pRawdata lies in it; null otherwise.
vexa_uint8* take_chunk_block(vexa_handle pData, const vexa_uint8* pRawdata,
                             vexa_uint32* piBlocksize);
// The end-of-input step: closes the input once per read.
vexa_retcode process_eof(vexa_handle pData);

// The PNG CRC-32 of a buffer, continuing from iCrc, the CRC of the bytes before it; and the
// running form without the inversions.
vexa_uint32 crc(vexa_handle pData, const vexa_uint8* pBuf, vexa_uint32 iLen, vexa_uint32 iCrc = 0);
vexa_uint32 update_crc(vexa_handle pData, vexa_uint32 iCrc, const vexa_uint8* pBuf,
                       vexa_uint32 iLen);
void make_crc_table(vexa_handle pData);

// Size of the chunk read buffer and of the suspension buffer.
constexpr vexa_uint32 kReadbufsize = 4200;
constexpr vexa_uint32 kSuspendbufsize = 32768;
// Suspension mode pulls input in pieces of this size.
constexpr vexa_uint32 kSuspendchunk = 1024;

}  // namespace vexa

// The read loop: signature, chunk framing, CRC and suspension-mode buffering, plus the
// big-endian integer routines every reader and writer uses.
#pragma once

#include "engine/api/handle.h"

namespace vexa {

vexa_retcode read_graphic(vexa_handle pData);
vexa_retcode read_chunk(vexa_handle pData);
vexa_retcode read_databuffer(vexa_handle pData, vexa_uint8* pBuf, vexa_uint32 iSize,
                             vexa_uint32* pRead);
// The end-of-input step: closes the input once per read.
vexa_retcode process_eof(vexa_handle pData);

// The PNG CRC-32 of a buffer, and the running form without the inversions.
vexa_uint32 crc(vexa_handle pData, const vexa_uint8* pBuf, vexa_uint32 iLen);
vexa_uint32 update_crc(vexa_handle pData, vexa_uint32 iCrc, const vexa_uint8* pBuf,
                       vexa_uint32 iLen);
void make_crc_table(vexa_handle pData);

// Big-endian integers of the datastreams.
inline vexa_uint32 vexa_get_uint32(const vexa_uint8* p) {
  return (vexa_uint32(p[0]) << 24) | (vexa_uint32(p[1]) << 16) | (vexa_uint32(p[2]) << 8) |
         vexa_uint32(p[3]);
}
inline vexa_int32 vexa_get_int32(const vexa_uint8* p) { return vexa_int32(vexa_get_uint32(p)); }
inline vexa_uint16 vexa_get_uint16(const vexa_uint8* p) {
  return vexa_uint16((vexa_uint16(p[0]) << 8) | p[1]);
}
inline void vexa_put_uint32(vexa_uint8* p, vexa_uint32 iValue) {
  p[0] = vexa_uint8(iValue >> 24);
  p[1] = vexa_uint8(iValue >> 16);
  p[2] = vexa_uint8(iValue >> 8);
  p[3] = vexa_uint8(iValue);
}
inline void vexa_put_int32(vexa_uint8* p, vexa_int32 iValue) {
  vexa_put_uint32(p, vexa_uint32(iValue));
}
inline void vexa_put_uint16(vexa_uint8* p, vexa_uint16 iValue) {
  p[0] = vexa_uint8(iValue >> 8);
  p[1] = vexa_uint8(iValue);
}

// Size of the chunk read buffer and of the suspension buffer.
constexpr vexa_uint32 kReadbufsize = 4200;
constexpr vexa_uint32 kSuspendbufsize = 32768;
// Suspension mode pulls input in pieces of this size.
constexpr vexa_uint32 kSuspendchunk = 1024;

}  // namespace vexa

// The chunk writer: serialises the stored-chunk list, and the helpers every chunk writer uses.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <type_traits>

#include "engine/core/byteorder.h"
#include "engine/core/chunk_fields.h"
#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/read/chunk_head.h"
#include "engine/read/chunk_records.h"

namespace vexa {

// Room for chunk data in the write buffer.
constexpr vexa_uint32 kWritebufsize = 32768;
// PNG framing allows chunk data of at most 2^31 - 1 bytes.
constexpr uint64_t kMaxchunklength = 0x7FFFFFFF;

vexa_retcode write_graphic(vexa_handle pData);

// Frames one chunk (length, type, data, CRC) and hands it to writedata: in one write when the
// data was composed in the write buffer from byte 8, in three (header, data, CRC) otherwise.
// The CRC of a stored record's data is taken from pCrc when the record knows it.
vexa_retcode write_raw_chunk(vexa_handle pData, vexa_chunkid iChunkname, vexa_uint32 iRawlen,
                             const vexa_uint8* pRawdata, const vexa_chunkcrc* pCrc = nullptr);

// zlib-compresses n bytes into a new block of *piOutsize bytes, of which the first
// *piRealsize hold the finished stream (also for n = 0: a chunk's compressed part is never
// left empty). The caller releases the block with its size.
vexa_retcode deflate_buffer(vexa_handle pData, const vexa_uint8* pInbuf, vexa_uint32 n,
                            vexa_uint8** ppOutbuf, vexa_uint32* piOutsize, vexa_uint32* piRealsize);

// The cursor a writer composes its chunk data with.
struct chunk_data {
  vexa_uint8* pBuf;
  vexa_uint32 iPos;

  void u8(vexa_uint32 iValue) { pBuf[iPos++] = vexa_uint8(iValue); }
  void u16(vexa_uint32 iValue) {
    vexa_put_uint16(pBuf + iPos, vexa_uint16(iValue));
    iPos += 2;
  }
  void u32(vexa_uint32 iValue) {
    vexa_put_uint32(pBuf + iPos, iValue);
    iPos += 4;
  }
  void i32(vexa_int32 iValue) {
    vexa_put_int32(pBuf + iPos, iValue);
    iPos += 4;
  }
  void bytes(const void* pSrc, vexa_uint32 iLen) {
    if (iLen != 0) std::memcpy(pBuf + iPos, pSrc, iLen);
    iPos += iLen;
  }
  // Values in the width of their field types: 1, 2 or 4 bytes, big-endian.
  template <typename... V>
  void put(V... aValues) {
    (put_value(aValues), ...);
  }

 private:
  template <typename V>
  void put_value(V iValue) {
    static_assert(std::is_integral_v<V> && (sizeof(V) == 1 || sizeof(V) == 2 || sizeof(V) == 4));
    if constexpr (sizeof(V) == 1)
      u8(iValue);
    else if constexpr (sizeof(V) == 2)
      u16(iValue);
    else if constexpr (std::is_signed_v<V>)
      i32(iValue);
    else
      u32(iValue);
  }
};

// The 13 header bytes IHDR and BASI share.
inline void put_header_fields(chunk_data& o, const vexa_ihdr_fields& s) {
  o.put(s.iWidth, s.iHeight, s.iBitdepth, s.iColortype, s.iCompression, s.iFilter, s.iInterlace);
}

// Composes a chunk of exactly iSize data bytes through fCompose(chunk_data&) and writes it
// under the record's id: in the write buffer when it fits, otherwise in a temporary block of
// the chunk's size that is released after the write.
template <typename F>
vexa_retcode write_composed(vexa_handle pData, const vexa_chunkhead* pRecord, uint64_t iSize,
                            F fCompose) {
  if (iSize > kMaxchunklength) return report_error(pData, VEXA_BADLENGTH);
  vexa_uint8* pTemp = nullptr;
  if (iSize > pData->sWrite.iWritebufsize)
    if (vexa_retcode iRetcode = alloc_bytes(pData, iSize, &pTemp)) return iRetcode;
  chunk_data sOut{pTemp != nullptr ? pTemp : pData->sWrite.pWritebuf + 8, 0};
  fCompose(sOut);
  vexa_retcode iRetcode = sOut.iPos == iSize
                              ? write_raw_chunk(pData, pRecord->iChunkname, sOut.iPos, sOut.pBuf)
                              : report_error(pData, VEXA_INTERNALERROR);
  free_bytes(pData, pTemp, iSize);
  return iRetcode;
}

// A name, its zero byte, a compression method byte and then iSize bytes deflated anew: the layout
// of zTXt and iCCP.
vexa_retcode write_deflated(vexa_handle pData, const vexa_chunkhead* pRecord, vexa_pchar zName,
                            vexa_uint32 iNamesize, vexa_uint8 iMethod, const vexa_uint8* pBuf,
                            vexa_uint32 iSize);

// A chunk without data, or one that a record marks empty.
inline vexa_retcode write_empty(vexa_handle pData, const vexa_chunkhead* pRecord) {
  return write_raw_chunk(pData, pRecord->iChunkname, 0, nullptr);
}

template <typename T>
const T* as_record(const vexa_chunkhead* pRecord) {
  return reinterpret_cast<const T*>(pRecord);
}

}  // namespace vexa

// What the chunk readers share beyond the sequencing terms: making the chunk's record and holding
// temporary blocks until the reader is done with them.
#pragma once

#include "engine/core/memory.h"
#include "engine/read/chunk_head.h"

namespace vexa {

// Creates the chunk's record through the entry's create routine when chunks are stored; *ppOut
// stays null otherwise. A record that is created is handed to the dispatch through *ppRecord,
// which links it even when the reader fails later, so partly filled records do not leak.
template <typename T>
vexa_retcode make_record(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_chunkhead** ppRecord,
                         T** ppOut) {
  *ppOut = nullptr;
  if (!pData->sProps.bStorechunks) return VEXA_NOERROR;
  if (vexa_retcode iRetcode = pEntry->fCreate(pData, pEntry, ppRecord)) return iRetcode;
  *ppOut = reinterpret_cast<T*>(*ppRecord);
  return VEXA_NOERROR;
}

// Fills an owned text of a record: a zero-terminated copy of iLen + 1 bytes, absent when iLen is
// 0. The size is set only once the copy exists, so the record's free routine stays exact.
inline vexa_retcode store_text(vexa_handle pData, const vexa_uint8* pSrc, vexa_uint32 iLen,
                               vexa_pchar* pzField, vexa_uint32* piSizefield) {
  if (iLen == 0) return VEXA_NOERROR;
  if (vexa_retcode iRetcode = copy_text(pData, pSrc, iLen, pzField)) return iRetcode;
  *piSizefield = iLen;
  return VEXA_NOERROR;
}

// A temporary block a reader owns until it returns, on every path.
struct scoped_block {
  vexa_handle pData;
  vexa_uint8* pBuf = nullptr;
  vexa_uint32 iSize = 0;  // the size it was allocated with

  explicit scoped_block(vexa_handle pOwner) : pData(pOwner) {}
  scoped_block(const scoped_block&) = delete;
  scoped_block& operator=(const scoped_block&) = delete;
  ~scoped_block() { free_bytes(pData, pBuf, iSize); }
};

// A temporary zero-terminated copy (iLen + 1 bytes) made for an application callback.
struct scoped_text {
  vexa_handle pData;
  vexa_pchar zText = nullptr;
  vexa_uint32 iLen = 0;

  explicit scoped_text(vexa_handle pOwner) : pData(pOwner) {}
  scoped_text(const scoped_text&) = delete;
  scoped_text& operator=(const scoped_text&) = delete;
  ~scoped_text() {
    if (zText != nullptr) free_bytes(pData, zText, uint64_t(iLen) + 1);
  }
  vexa_retcode copy(const vexa_uint8* pSrc, vexa_uint32 iSrclen) {
    if (vexa_retcode iRetcode = copy_text(pData, pSrc, iSrclen, &zText)) return iRetcode;
    iLen = iSrclen;
    return VEXA_NOERROR;
  }
};

}  // namespace vexa

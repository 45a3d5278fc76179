// What the chunk readers share beyond the sequencing terms: taking fixed fields from the data,
// the common end of a reader (finish_chunk: animation record, display processing, chunk record),
// the owned copies a record keeps, and temporary blocks held until the reader is done with them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "engine/core/byteorder.h"
#include "engine/core/memory.h"
#include "engine/read/chunk_head.h"
#include "engine/read/chunk_records.h"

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

// Takes values from chunk data in the width of their field types (1, 2 or 4 bytes, big-endian),
// the way chunk_data::put writes them. The reader has checked the length before.
struct chunk_values {
  const vexa_uint8* p;

  template <typename... V>
  void get(V&... aFields) {
    (get_value(aFields), ...);
  }
  template <typename V>
  void get_value(V& iField) {
    static_assert(std::is_integral_v<V> && (sizeof(V) == 1 || sizeof(V) == 2 || sizeof(V) == 4));
    if constexpr (sizeof(V) == 1)
      iField = V(p[0]);
    else if constexpr (sizeof(V) == 2)
      iField = V(vexa_get_uint16(p));
    else
      iField = V(vexa_get_uint32(p));
    p += sizeof(V);
  }
};

// The field struct of a chunk whose record keeps no fields (MEND, IPNG, SAVE, ...).
struct no_fields {};

namespace detail {

// Runs one step of finish_chunk: nothing for a null step, else the step with the fields, or
// with the handle alone when the step takes no fields.
template <typename S, typename F>
vexa_retcode run_chunk_step(S fStep, vexa_handle pData, const F& sFields) {
  if constexpr (std::is_same_v<S, std::nullptr_t>)
    return VEXA_NOERROR;
  else if constexpr (std::is_invocable_v<S, vexa_handle, const F&>)
    return fStep(pData, sFields);
  else
    return fStep(pData);
}

}  // namespace detail

// The end every chunk reader shares once the chunk is checked and parsed into sFields: the
// animation record (fAnimate, so that the chunk replays when the animation loops), then the
// display processing (fDisplay, which acts at once), then the chunk record with a copy of the
// fields: a vexa_chunk_of<F>, unless R names the record. Either step may be nullptr; a step
// takes (handle, fields) or the handle alone. fFill(record&), when given, adds to a record
// that was made what it owns beyond its fields.
template <typename R = void, typename F, typename A, typename D, typename G = std::nullptr_t>
vexa_retcode finish_chunk(vexa_handle pData, const vexa_chunkhead* pEntry,
                          vexa_chunkhead** ppRecord, const F& sFields, A fAnimate, D fDisplay,
                          G fFill = nullptr) {
  using Record = std::conditional_t<std::is_void_v<R>, vexa_chunk_of<F>, R>;
  if (vexa_retcode iRetcode = detail::run_chunk_step(fAnimate, pData, sFields)) return iRetcode;
  if (vexa_retcode iRetcode = detail::run_chunk_step(fDisplay, pData, sFields)) return iRetcode;
  Record* pRecord;
  if (vexa_retcode iRetcode = make_record(pData, pEntry, ppRecord, &pRecord)) return iRetcode;
  if (pRecord == nullptr) return VEXA_NOERROR;
  if constexpr (!std::is_same_v<F, no_fields>) pRecord->sFields = sFields;
  if constexpr (std::is_same_v<G, std::nullptr_t>)
    return VEXA_NOERROR;
  else
    return fFill(*pRecord);
}

// A chunk that only its record keeps: the record of type R, filled by fFill(R&) when it is made.
template <typename R, typename G>
vexa_retcode keep_chunk(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_chunkhead** ppRecord,
                        G fFill) {
  return finish_chunk<R>(pData, pEntry, ppRecord, no_fields{}, nullptr, nullptr, fFill);
}

// Fills an owned array of a record with iCount entries, entry i parsed by fParse from the
// iStride bytes at pSrc + i * iStride; absent when iCount is 0. Pointer and count are set
// together once the array is filled, so the record's free routine stays exact.
template <typename T, typename P>
vexa_retcode store_array(vexa_handle pData, const vexa_uint8* pSrc, vexa_uint32 iCount,
                         vexa_uint32 iStride, P fParse, T** ppField, vexa_uint32* piCountfield) {
  if (iCount == 0) return VEXA_NOERROR;
  T* pArray;
  if (vexa_retcode iRetcode = alloc_bytes(pData, uint64_t(iCount) * sizeof(T), &pArray))
    return iRetcode;
  for (vexa_uint32 i = 0; i < iCount; i++) pArray[i] = fParse(pSrc + uint64_t(i) * iStride);
  *ppField = pArray;
  *piCountfield = iCount;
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

// Fills an owned copy of iLen bytes of a record, absent when iLen is 0. The size is set only
// once the copy exists, so the record's free routine stays exact.
inline vexa_retcode store_bytes(vexa_handle pData, const vexa_uint8* pSrc, vexa_uint32 iLen,
                                vexa_uint8** ppField, vexa_uint32* piSizefield) {
  if (iLen == 0) return VEXA_NOERROR;
  if (vexa_retcode iRetcode = alloc_bytes(pData, iLen, ppField)) return iRetcode;
  std::memcpy(*ppField, pSrc, iLen);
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

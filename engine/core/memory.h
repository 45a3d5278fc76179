// Allocation through the application's memory callbacks. Blocks come back zero-filled (the
// callbacks promise it) and are always released with the size they were allocated with.
#pragma once

#include <cstdint>

#include "engine/core/errors.h"
#include "engine/core/handle.h"
#include "engine/core/sizes.h"

namespace vexa {

// The largest block the memory callbacks can describe.
constexpr uint64_t kMaxAlloc = 0xFFFFFFFFu;

// The memory a handle may take unless the application says otherwise (0 is no limit).
constexpr uint64_t kDefaultmemorylimit = uint64_t(1) << 30;

// Counts iSize bytes against the handle's memory budget; false (nothing counted) when they
// would take it past the limit. Every block the engine holds is counted from its allocation to
// its release, so a datastream cannot make the engine take more than the application allows.
inline bool reserve_bytes(vexa_handle pData, uint64_t iSize) {
  const uint64_t iLimit = pData->sProps.iMemorylimit;
  if (iLimit != 0 && (iSize > iLimit || pData->sMemory.iUsed > iLimit - iSize)) return false;
  pData->sMemory.iUsed += iSize;
  return true;
}

inline void release_bytes(vexa_handle pData, uint64_t iSize) {
  pData->sMemory.iUsed -= iSize <= pData->sMemory.iUsed ? iSize : pData->sMemory.iUsed;
}

// Allocates iSize bytes; a size beyond what the callbacks can describe or the memory budget
// allows, or a failed allocation, is reported as VEXA_NOMEMORY. Sizes are taken in 64 bits so that
// callers can multiply widths, heights and sample sizes without wrapping.
inline vexa_retcode alloc_bytes(vexa_handle pData, uint64_t iSize, void** ppOut) {
  *ppOut = nullptr;
  if (iSize == 0 || iSize > kMaxAlloc || !reserve_bytes(pData, iSize))
    return report_error(pData, VEXA_NOMEMORY);
  *ppOut = pData->sCallbacks.fMemalloc(vexa_uint32(iSize));
  if (*ppOut != nullptr) return VEXA_NOERROR;
  release_bytes(pData, iSize);
  return report_error(pData, VEXA_NOMEMORY);
}

// Allocates iSize bytes for something the engine can do without (a cache): null, with nothing
// reported, when the size, the budget or the allocation does not allow it.
inline void* try_alloc_bytes(vexa_handle pData, uint64_t iSize) {
  if (iSize == 0 || iSize > kMaxAlloc || !reserve_bytes(pData, iSize)) return nullptr;
  void* p = pData->sCallbacks.fMemalloc(vexa_uint32(iSize));
  if (p == nullptr) release_bytes(pData, iSize);
  return p;
}

template <typename T>
inline vexa_retcode alloc_bytes(vexa_handle pData, uint64_t iSize, T** ppOut) {
  void* p;
  vexa_retcode iRetcode = alloc_bytes(pData, iSize, &p);
  *ppOut = static_cast<T*>(p);
  return iRetcode;
}

// Allocates one zero-filled record of type T.
template <typename T>
inline vexa_retcode alloc_record(vexa_handle pData, T** ppOut) {
  return alloc_bytes(pData, sizeof(T), ppOut);
}

// Releases a block of iSize bytes; null pointers and empty sizes are ignored.
inline void free_bytes(vexa_handle pData, void* p, uint64_t iSize) {
  if (p == nullptr || iSize == 0) return;
  pData->sCallbacks.fMemfree(p, vexa_uint32(iSize));
  release_bytes(pData, iSize);
}

template <typename T>
inline void free_record(vexa_handle pData, T* p) {
  free_bytes(pData, p, sizeof(T));
}

// Blocks for the libraries whose release hook is told no size (zlib, lcms2): each carries in a
// header in front of it the handle it was allocated for and the size allocated, so that it is
// released through that handle's memfree with that size, and counted in its budget meanwhile.
constexpr uint64_t kBlockheader = 16;  // keeps the block behind it aligned as malloc's are
struct vexa_blockheader {
  vexa_handle pData;
  vexa_uint32 iTotal;  // header included
};
static_assert(sizeof(vexa_blockheader) <= kBlockheader, "the block header fits");

// iCount x iUnit bytes behind a header; null when the size is beyond what the callbacks can
// describe, the budget refuses it or the allocation fails (sMemory.bRefused is then set).
inline void* alloc_headed_block(vexa_handle pData, uint64_t iCount, uint64_t iUnit) {
  uint64_t iTotal;
  if (!checked_size(iCount, iUnit, kBlockheader, kMaxAlloc, &iTotal) ||
      !reserve_bytes(pData, iTotal)) {
    pData->sMemory.bRefused = true;
    return nullptr;
  }
  vexa_uint8* pBlock = static_cast<vexa_uint8*>(pData->sCallbacks.fMemalloc(vexa_uint32(iTotal)));
  if (pBlock == nullptr) {
    release_bytes(pData, iTotal);
    pData->sMemory.bRefused = true;
    return nullptr;
  }
  *reinterpret_cast<vexa_blockheader*>(pBlock) = vexa_blockheader{pData, vexa_uint32(iTotal)};
  return pBlock + kBlockheader;
}

inline const vexa_blockheader& block_header(const void* p) {
  return *reinterpret_cast<const vexa_blockheader*>(static_cast<const vexa_uint8*>(p) -
                                                    kBlockheader);
}

// Releases a block of alloc_headed_block; null is ignored.
inline void free_headed_block(void* p) {
  if (p == nullptr) return;
  const vexa_blockheader sHeader = block_header(p);
  sHeader.pData->sCallbacks.fMemfree(static_cast<vexa_uint8*>(p) - kBlockheader, sHeader.iTotal);
  release_bytes(sHeader.pData, sHeader.iTotal);
}

// Makes a zero-terminated copy of iLen bytes (iLen + 1 bytes allocated).
inline vexa_retcode copy_text(vexa_handle pData, const vexa_uint8* pSrc, vexa_uint32 iLen,
                              vexa_pchar* pzOut) {
  if (vexa_retcode iRetcode = alloc_bytes(pData, uint64_t(iLen) + 1, pzOut)) return iRetcode;
  for (vexa_uint32 i = 0; i < iLen; i++) (*pzOut)[i] = char(pSrc[i]);
  return VEXA_NOERROR;
}

}  // namespace vexa

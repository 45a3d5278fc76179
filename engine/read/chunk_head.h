// The common head of every chunk record and of every dispatch-table entry.
#pragma once

#include "libvexa.h"

namespace vexa {

struct vexa_chunkhead;

using vexa_createchunk = vexa_retcode (*)(vexa_handle, const vexa_chunkhead* pEntry,
                                          vexa_chunkhead** ppRecord);
using vexa_cleanupchunk = vexa_retcode (*)(vexa_handle, vexa_chunkhead* pRecord);
using vexa_readchunk = vexa_retcode (*)(vexa_handle, const vexa_chunkhead* pEntry,
                                        vexa_uint32 iRawlen, vexa_uint8* pRawdata,
                                        vexa_chunkhead** ppRecord);
using vexa_writechunk = vexa_retcode (*)(vexa_handle, vexa_chunkhead* pRecord);

struct vexa_chunkhead {
  vexa_chunkid iChunkname;
  vexa_createchunk fCreate;
  vexa_cleanupchunk fCleanup;
  vexa_readchunk fRead;
  vexa_writechunk fWrite;
  vexa_chunkhead* pNext;  // stored-chunk list; null in table entries
  vexa_chunkhead* pPrev;
};

// Packs four chunk letters, most significant first.
constexpr vexa_chunkid chunk_id(const char (&s)[5]) {
  return (vexa_chunkid(vexa_uint8(s[0])) << 24) | (vexa_chunkid(vexa_uint8(s[1])) << 16) |
         (vexa_chunkid(vexa_uint8(s[2])) << 8) | vexa_chunkid(vexa_uint8(s[3]));
}

// The id of the unknown-chunk entry and the current chunk id before any chunk is read.
constexpr vexa_chunkid kNochunk = 0x40404040;  // "@@@@"

}  // namespace vexa

// The chunk dispatch: the sorted table of known chunks and the stored-chunk list.
#pragma once

#include "engine/core/handle.h"

namespace vexa {

vexa_retcode process_raw_chunk(vexa_handle pData, vexa_uint8* pBuf, vexa_uint32 iBuflen);
void add_chunk(vexa_handle pData, vexa_chunkhead* pChunk);

// The table entry of a chunk id; the unknown-chunk entry for ids not in the table.
const vexa_chunkhead* find_chunk_entry(vexa_chunkid iChunkname);
const vexa_chunkhead* unknown_chunk_entry();

// Releases every stored chunk record, first to last, and empties the list.
void free_all_chunks(vexa_handle pData);

}  // namespace vexa

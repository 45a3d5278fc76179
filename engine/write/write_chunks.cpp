// Chunk writers: one per chunk type, serialising a stored record.
#include "engine/core/errors.h"
#include "engine/read/chunk_records.h"

namespace vexa {

// Writing comes with the chunk writer; until then every writer says so.
#define VEXA_PENDING_WRITER(name)                                 \
  vexa_retcode write_##name(vexa_handle pData, vexa_chunkhead*) { \
    return report_error(pData, VEXA_NOTIMPLEMENTED);              \
  }
VEXA_ALL_CHUNKS(VEXA_PENDING_WRITER)
#undef VEXA_PENDING_WRITER

}  // namespace vexa

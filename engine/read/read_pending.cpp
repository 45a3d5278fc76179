// Readers of the delta-image chunks, whose handling is not built yet. Each reports
// VEXA_NOTIMPLEMENTED, so a datastream that uses such a chunk fails visibly instead of being
// misread.
#include "engine/core/errors.h"
#include "engine/read/chunk_records.h"

namespace vexa {

#define VEXA_PENDING_READER(name)                                                              \
  vexa_retcode read_##name(vexa_handle pData, const vexa_chunkhead*, vexa_uint32, vexa_uint8*, \
                           vexa_chunkhead**) {                                                 \
    return report_error(pData, VEXA_NOTIMPLEMENTED);                                           \
  }

#define VEXA_PENDING_READERS(X) X(dbyk) X(dhdr) X(drop) X(ipng) X(ordr) X(pplt) X(prom)

VEXA_PENDING_READERS(VEXA_PENDING_READER)

}  // namespace vexa

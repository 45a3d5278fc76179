// Readers whose chunk handling is not built yet: the JNG chunks (and IJNG, which only a delta
// with a JNG image uses). Each reports VEXA_NOTIMPLEMENTED, so a datastream that uses such a
// chunk fails visibly instead of being misread.
#include "engine/core/errors.h"
#include "engine/read/chunk_records.h"
#include "engine/read/sequence.h"

namespace vexa {

#define VEXA_PENDING_READER(name)                                                              \
  vexa_retcode read_##name(vexa_handle pData, const vexa_chunkhead*, vexa_uint32, vexa_uint8*, \
                           vexa_chunkhead**) {                                                 \
    return report_error(pData, VEXA_NOTIMPLEMENTED);                                           \
  }

#define VEXA_PENDING_READERS(X) X(ijng) X(jdaa) X(jdat) X(jsep)

VEXA_PENDING_READERS(VEXA_PENDING_READER)

// A JNG never stands inside another image; inside a delta this is the refusal it keeps.
vexa_retcode read_jhdr(vexa_handle pData, const vexa_chunkhead*, vexa_uint32, vexa_uint8*,
                       vexa_chunkhead**) {
  if (in_any_image(pData)) return report_error(pData, VEXA_SEQUENCEERROR);
  return report_error(pData, VEXA_NOTIMPLEMENTED);
}

}  // namespace vexa

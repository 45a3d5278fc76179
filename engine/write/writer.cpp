// The chunk writer.
#include "engine/write/writer.h"

#include "engine/core/errors.h"

namespace vexa {

vexa_retcode write_graphic(vexa_handle pData) {
  // Writing the stored chunks back out comes with the chunk writer.
  return report_error(pData, VEXA_NOTIMPLEMENTED);
}

}  // namespace vexa

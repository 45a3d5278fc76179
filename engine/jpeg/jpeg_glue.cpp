// Glue to the JPEG library.
#include "engine/jpeg/jpeg_glue.h"

namespace vexa {

vexa_retcode vexajpeg_cleanup(vexa_handle pData) {
  (void)pData;  // no JPEG state is held until JNG decoding exists
  return VEXA_NOERROR;
}

}  // namespace vexa

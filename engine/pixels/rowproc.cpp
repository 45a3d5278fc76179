// Row processing set-up and clean-up.
#include "engine/pixels/rowproc.h"

#include "engine/cms/lcms_glue.h"

namespace vexa {

vexa_retcode cleanup_rowproc(vexa_handle pData) {
  vexa_clear_cms(pData);
  return VEXA_NOERROR;
}

}  // namespace vexa

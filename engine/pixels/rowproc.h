// Row processing set-up and clean-up.
#pragma once

#include "engine/api/handle.h"

namespace vexa {

// Releases the row buffers at the end of an image.
vexa_retcode cleanup_rowproc(vexa_handle pData);

}  // namespace vexa

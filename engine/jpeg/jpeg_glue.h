// Glue to the JPEG library.
#pragma once

#include "engine/core/handle.h"

namespace vexa {

// Releases the JPEG decompression state.
vexa_retcode vexajpeg_cleanup(vexa_handle pData);

}  // namespace vexa

// The chunk writer: serialises the stored-chunk list.
#pragma once

#include "engine/core/handle.h"

namespace vexa {

vexa_retcode write_graphic(vexa_handle pData);

}  // namespace vexa

// The list of animation objects that makes an MNG replayable.
#pragma once

#include "engine/api/handle.h"

namespace vexa {

// Releases every animation object through its own release routine and empties the list.
void free_all_aniobjects(vexa_handle pData);

}  // namespace vexa

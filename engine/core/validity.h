// The handle check every exported function starts with.
#pragma once

#include "engine/core/handle.h"

namespace vexa {

inline bool valid_handle(vexa_handle pData) {
  return pData != nullptr && pData->iMagic == kHandleMagic;
}

}  // namespace vexa

// Where a chunk stands: the sequencing terms every reader uses.
#pragma once

#include "engine/core/handle.h"

namespace vexa {

// Inside a PNG, BASI or delta image.
inline bool in_image(vexa_handle pData) {
  return pData->sSeq.bInihdr || pData->sSeq.bInbasi || pData->sSeq.bIndhdr;
}

// Inside any image, JNG included.
inline bool in_any_image(vexa_handle pData) {
  return in_image(pData) || pData->sSeq.bInjhdr;
}

// At the top level of an MNG: after MHDR and outside every image.
inline bool at_top_level(vexa_handle pData) {
  return pData->sSeq.bInmhdr && !in_any_image(pData);
}

}  // namespace vexa

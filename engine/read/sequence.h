// Where a chunk stands: the sequencing terms every reader uses.
#pragma once

#include <initializer_list>

#include "engine/core/errors.h"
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

// Every MNG control chunk stands between MHDR and MEND ...
inline vexa_retcode check_in_mhdr(vexa_handle pData) {
  if (!pData->sSeq.bInmhdr) return report_error(pData, VEXA_SEQUENCEERROR);
  return VEXA_NOERROR;
}

// ... and, MEND aside, outside every image.
inline vexa_retcode check_outside_image(vexa_handle pData) {
  if (in_any_image(pData)) return report_error(pData, VEXA_SEQUENCEERROR);
  return VEXA_NOERROR;
}

inline vexa_retcode check_top_level(vexa_handle pData) {
  if (vexa_retcode iRetcode = check_in_mhdr(pData)) return iRetcode;
  return check_outside_image(pData);
}

// A chunk length that is one of the few a chunk may have.
inline bool length_in(vexa_uint32 iRawlen, std::initializer_list<vexa_uint32> aAllowed) {
  for (vexa_uint32 iAllowed : aAllowed)
    if (iRawlen == iAllowed) return true;
  return false;
}

}  // namespace vexa

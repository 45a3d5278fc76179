// The feature test behind nEED.
#pragma once

#include "engine/core/handle.h"

namespace vexa {

// Whether one nEED keyword is supported: the application's processneed answer first, then the
// chunk ids the engine handles, the draft numbers up to 99 and the version "MNG-1.0".
vexa_bool check_keyword(vexa_handle pData, vexa_pchar zKeyword);

}  // namespace vexa

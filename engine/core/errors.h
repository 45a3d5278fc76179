// Error reporting inside the engine.
#pragma once

#include "libvexa.h"

namespace vexa {

// Reports an error through the application's error callback and returns its code, so that
// call sites read `return report_error(pData, VEXA_BADLENGTH);`.
inline vexa_retcode report_error(vexa_handle pData, vexa_retcode iCode, vexa_int32 iExtra1 = 0,
                                 vexa_int32 iExtra2 = 0) {
  vexa_process_error(pData, iCode, iExtra1, iExtra2);
  return iCode;
}

// The message of a code, "Unknown error" for codes outside the table.
const char* error_text(vexa_retcode iCode);

// The severity of a code by its class bits.
vexa_int8 error_severity(vexa_retcode iCode);

// Clears the error state; the current chunk id and sequence number stay.
void clear_errors(vexa_handle pData);

}  // namespace vexa

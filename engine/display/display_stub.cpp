// Temporary stand-ins while the display driver is being written.
#include "engine/api/errors.h"
#include "engine/display/display.h"
#include "engine/display/display_chunks.h"
#include "engine/objects/animation_objects.h"

namespace vexa {

// Nothing is drawn here: the calls that run, refresh or resume the display report
// VEXA_NOTIMPLEMENTED, while the mend, chunk and image-object calls return VEXA_NOERROR without
// touching the handle. State changes are limited to clearing fields of the handle.
vexa_retcode process_display(vexa_handle pData) { return report_error(pData, VEXA_NOTIMPLEMENTED); }
vexa_retcode display_progressive_refresh(vexa_handle pData, vexa_uint32) {
  // Cleared before the error is reported, so the failed call leaves no refresh request pending.
  pData->bNeedrefresh = false;
  return report_error(pData, VEXA_NOTIMPLEMENTED);
}
vexa_retcode resume_display_step(vexa_handle pData) { return report_error(pData, VEXA_NOTIMPLEMENTED); }
vexa_retcode process_display_mend(vexa_handle) { return VEXA_NOERROR; }
// Assigns fixed values only, so repeating the call changes nothing further.
void reset_display_state(vexa_handle pData) {
  pData->bRunning = pData->bTimerbreak = pData->bSectionbreak = false;
  pData->bFreezing = pData->bResetting = false;
  pData->pCurraniobj = nullptr;
  pData->iBreakpoint = 0;
  pData->bNeedrefresh = false;
}
vexa_retcode vexa_reset_objzero(vexa_handle) { return VEXA_NOERROR; }
void free_savedata(vexa_handle pData) { pData->pSavedstate = nullptr; }
vexa_retcode process_display_ihdr(vexa_handle) { return VEXA_NOERROR; }
// Length and data are ignored, so even an empty chunk succeeds.
vexa_retcode process_display_idat(vexa_handle, vexa_uint32, vexa_uint8*) { return VEXA_NOERROR; }
vexa_retcode process_display_iend(vexa_handle) { return VEXA_NOERROR; }
// Success here does not mean that an image object was created.
vexa_retcode create_ani_image(vexa_handle) { return VEXA_NOERROR; }

}  // namespace vexa

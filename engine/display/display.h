// The display driver and the display state it owns.
#pragma once

#include "engine/api/handle.h"

namespace vexa {

// Replays the animation object list from pCurraniobj.
vexa_retcode process_display(vexa_handle pData);

// Refreshes the changed region and, when iDelay is not 0, asks for a timer.
vexa_retcode display_progressive_refresh(vexa_handle pData, vexa_uint32 iDelay);

// Returns the display state to its initial values.
void reset_display_state(vexa_handle pData);

// Puts object 0 back to its initial state.
vexa_retcode vexa_reset_objzero(vexa_handle pData);

// Releases the SAVE snapshot.
void free_savedata(vexa_handle pData);

// Re-enters the display step a timer interrupted (resume points 1 to 9).
vexa_retcode resume_display_step(vexa_handle pData);

// Replays one animation object; MEND processing after the last replayed object.
vexa_retcode process_display_mend(vexa_handle pData);

}  // namespace vexa

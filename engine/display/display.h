// The display driver: layers, background, compositing of stored objects, delays, refreshes and
// the replay of the animation list.
#pragma once

#include "engine/core/handle.h"

namespace vexa {

// The snapshot SAVE takes and SEEK (and a TERM repetition) goes back to: the stream's global
// colour information, the BACK values and the default framing values at the SAVE.
struct vexa_savedata {
  vexa_globaldata sGlobal;  // with its own copy of the ICC profile
  vexa_back_fields sBack;
  vexa_framing sDefaultframe;
};

// Replays the animation object list from pCurraniobj.
vexa_retcode process_display(vexa_handle pData);

// Refreshes the changed region and, when iDelay is not 0, asks for a timer.
vexa_retcode display_progressive_refresh(vexa_handle pData, vexa_uint32 iDelay);

// Runs the pending interframe delay: refresh, then a timer for what is left of the delay.
vexa_retcode interframe_delay(vexa_handle pData);

// Asks for a timer of iDelay milliseconds (0 asks for 1) that ends a frame and sets the timer
// break.
vexa_retcode set_delay(vexa_handle pData, vexa_uint32 iDelay);

// Asks for a timer inside a frame, which only hands control back to the application: the
// changed region is refreshed first, and the frame's delay stays measured from its start.
vexa_retcode set_pause(vexa_handle pData, vexa_uint32 iDelay);

// The wait in milliseconds for a delay in ticks, by the tick rate and the speed property.
vexa_uint32 delay_msecs(vexa_handle pData, vexa_uint32 iTicksdelay);

// Starts a subframe (FRAM): the delay and background due, then the new framing values.
vexa_retcode next_frame(vexa_handle pData, const vexa_fram_fields& sFram);

// SAVE takes a snapshot of the global state and freezes the numbered objects; SEEK goes back
// to it (or, without one, to the state of a stream's start) and releases the objects that are
// not frozen.
vexa_retcode save_state(vexa_handle pData);
vexa_retcode restore_state(vexa_handle pData);

// Starts a layer for the object that receives the current image.
vexa_retcode next_layer(vexa_handle pData);

// Draws the background layer.
vexa_retcode load_bkgdlayer(vexa_handle pData);

// Clears the whole canvas to zero.
vexa_retcode clear_canvas(vexa_handle pData);

// Composites one image object; with bKeeplayer the current layer rectangles are used. With
// pChanged (a box in the object's pixels) only that part is composited when the canvas still
// holds the rest of the object exactly as a whole composite would leave it.
vexa_retcode display_image(vexa_handle pData, vexa_image* pImage, vexa_bool bKeeplayer,
                           const vexa_box* pChanged = nullptr);

// Chooses the display routine for the canvas style, while running and not frozen.
void set_display_routine(vexa_handle pData);

// Frames, layers and play time count from 0 again, as at the start of a display (the passes a
// TERM has made stay counted): the first layer after it is drawn with its background layer.
void restart_counters(vexa_handle pData);

// Returns the display state to its initial values.
void reset_display_state(vexa_handle pData);

// Puts object 0 back to its initial state.
vexa_retcode vexa_reset_objzero(vexa_handle pData);

// Releases the SAVE snapshot.
void free_savedata(vexa_handle pData);

// Re-enters the chunk processing a timer interrupted while a stream is read.
vexa_retcode resume_display_step(vexa_handle pData);

// The end of an MNG stream: TERM handling.
vexa_retcode process_display_mend(vexa_handle pData);

// The image object that receives the current image.
inline vexa_image* receiving_object(vexa_handle pData) {
  return pData->sObjects.pCurrentobject != nullptr ? pData->sObjects.pCurrentobject
                                                   : pData->sObjects.pObjzero;
}

}  // namespace vexa

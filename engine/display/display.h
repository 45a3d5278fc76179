// The display driver: layers, background, compositing of stored objects, delays, refreshes and
// the replay of the animation list.
#pragma once

#include "engine/api/handle.h"

namespace vexa {

// The snapshot SAVE takes and SEEK (and a TERM repetition) goes back to: the stream's global
// colour information, the BACK values and the default framing values at the SAVE.
struct vexa_savedata {
  vexa_bool bGlobalplte;
  vexa_bool bGlobaltrns;
  vexa_bool bGlobalgama;
  vexa_bool bGlobalchrm;
  vexa_bool bGlobalsrgb;
  vexa_bool bGlobaliccp;
  vexa_bool bGlobalbkgd;
  vexa_uint16 iBACKred;
  vexa_uint16 iBACKgreen;
  vexa_uint16 iBACKblue;
  vexa_uint8 iBACKmandatory;
  vexa_uint16 iBACKimageid;
  vexa_uint8 iBACKtile;
  vexa_uint8 iDefaultframingmode;
  vexa_uint32 iDefaultdelay;
  vexa_uint32 iDefaulttimeout;
  vexa_bool bDefaultclipping;
  vexa_int32 iDefaultclipleft;
  vexa_int32 iDefaultclipright;
  vexa_int32 iDefaultcliptop;
  vexa_int32 iDefaultclipbottom;
  vexa_uint32 iGlobalpltecount;
  vexa_palette8 aGlobalplteentries;
  vexa_uint32 iGlobaltrnscount;
  vexa_uint8arr aGlobaltrnsraw;
  vexa_uint32 iGlobalgamma;
  vexa_uint32 iGlobalwhitepointx;
  vexa_uint32 iGlobalwhitepointy;
  vexa_uint32 iGlobalprimaryredx;
  vexa_uint32 iGlobalprimaryredy;
  vexa_uint32 iGlobalprimarygreenx;
  vexa_uint32 iGlobalprimarygreeny;
  vexa_uint32 iGlobalprimarybluex;
  vexa_uint32 iGlobalprimarybluey;
  vexa_uint8 iGlobalrenderingintent;
  vexa_uint32 iGlobalprofilesize;
  vexa_uint8* pGlobalprofile;  // owned copy; absent when iGlobalprofilesize is 0
  vexa_uint16 iGlobalbkgdred;
  vexa_uint16 iGlobalbkgdgreen;
  vexa_uint16 iGlobalbkgdblue;
};

// Replays the animation object list from pCurraniobj.
vexa_retcode process_display(vexa_handle pData);

// Refreshes the changed region and, when iDelay is not 0, asks for a timer.
vexa_retcode display_progressive_refresh(vexa_handle pData, vexa_uint32 iDelay);

// Runs the pending interframe delay: refresh, then a timer for what is left of the delay.
vexa_retcode interframe_delay(vexa_handle pData);

// Asks for a timer of iDelay milliseconds (0 asks for 1) and sets the timer break.
vexa_retcode set_delay(vexa_handle pData, vexa_uint32 iDelay);

// The wait in milliseconds for a delay in ticks, by the tick rate and the speed property.
vexa_uint32 delay_msecs(vexa_handle pData, vexa_uint32 iTicksdelay);

// Starts a subframe (FRAM): the delay and background due, then the new framing values.
vexa_retcode next_frame(vexa_handle pData, vexa_uint8 iFramingmode, vexa_uint8 iChangedelay,
                        vexa_uint32 iDelay, vexa_uint8 iChangetimeout, vexa_uint32 iTimeout,
                        vexa_uint8 iChangeclipping, vexa_uint8 iCliptype, vexa_int32 iClipleft,
                        vexa_int32 iClipright, vexa_int32 iCliptop, vexa_int32 iClipbottom);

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

// Composites one image object; with bKeeplayer the current layer rectangles are used.
vexa_retcode display_image(vexa_handle pData, vexa_image* pImage, vexa_bool bKeeplayer);

// Chooses the display routine for the canvas style, while running and not frozen.
void set_display_routine(vexa_handle pData);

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
  return pData->pCurrentobject != nullptr ? pData->pCurrentobject : pData->pObjzero;
}

}  // namespace vexa

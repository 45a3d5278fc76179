// Display processing of chunks: what the display does when a reader has accepted a chunk.
#pragma once

#include "engine/core/handle.h"

namespace vexa {

// An image header starts a layer in the receiving object and chooses the row routines.
vexa_retcode process_display_ihdr(vexa_handle pData);
// Feeds one chunk of compressed image data through the row pipeline.
vexa_retcode process_display_idat(vexa_handle pData, vexa_uint32 iRawlen, vexa_uint8* pRawdata);
// Ends the image: finishes row processing and shows what is complete.
vexa_retcode process_display_iend(vexa_handle pData);
// Whether the end of the image shows the receiving object pImage from its stored pixels: a
// BASI image, a progressive JNG with alpha (not shown while its streams arrived) or an object
// with a pending magnification. Otherwise its rows were all shown as they arrived.
bool image_end_shows_object(vexa_handle pData, const vexa_image* pImage);

// Starts the layer of the image decoded into pImage and chooses the display routine, unless
// the image is decoded without display: an object still to be magnified, or an invisible
// object of a stream that is not a stand-alone iStandalone image. A timer break records
// iResume, where the image header's processing continues.
vexa_retcode start_image_layer(vexa_handle pData, vexa_image* pImage, vexa_imgtype iStandalone,
                               vexa_breakpoint iResume);
// Whether the rows of the image decoded into pImage must be stored: false only for the image
// of a stand-alone iStandalone file in object 0 that nothing shows again.
bool rows_need_store(vexa_handle pData, const vexa_image* pImage, vexa_imgtype iStandalone);
// The first rows of a stand-alone image are drawn on the background, drawn once before them.
vexa_retcode draw_pending_background(vexa_handle pData);
// Runs the row initialisation the image header chose, once, before its first data.
vexa_retcode run_pending_rowinit(vexa_handle pData);
// Forgets the row routines and the target the previous image chose, before an image header
// chooses its own: a routine left set would run on the new image's rows.
void clear_row_routines(vexa_handle pData);

// ---- JNG chunks
// A JNG header starts a layer in the receiving object and chooses the JNG row routines.
vexa_retcode process_display_jhdr(vexa_handle pData);
// Feed one chunk of the colour (JDAT) or alpha (JDAA) JPEG stream to its decoder.
vexa_retcode process_display_jdat(vexa_handle pData, vexa_uint32 iRawlen,
                                  const vexa_uint8* pRawdata);
vexa_retcode process_display_jdaa(vexa_handle pData, vexa_uint32 iRawlen,
                                  const vexa_uint8* pRawdata);
// IJNG: the delta image holds a JNG image.
vexa_retcode process_display_ijng(vexa_handle pData);

// ---- MNG control chunks. Operations ending in 2 continue one that a timer interrupted.
vexa_retcode process_display_defi(vexa_handle pData, const vexa_defi_fields& sDefi);
vexa_retcode process_display_basi(vexa_handle pData, const vexa_basi_fields& sBasi);
// Stores the SHOW in the handle and walks its range; the walk continues after a timer break.
vexa_retcode process_display_show(vexa_handle pData, const vexa_show_fields& sShow);
vexa_retcode process_display_show_walk(vexa_handle pData);
vexa_retcode process_display_clon(vexa_handle pData, const vexa_clon_fields& sClon);
vexa_retcode process_display_clon_show(vexa_handle pData);
// iCount big-endian 16-bit object ids in pIds; 0 ids discards every unfrozen object.
vexa_retcode process_display_disc(vexa_handle pData, vexa_uint32 iCount, const vexa_uint8* pIds);
vexa_retcode process_display_fram(vexa_handle pData, const vexa_fram_fields& sFram);
vexa_retcode process_display_fram_start(vexa_handle pData);
vexa_retcode process_display_move(vexa_handle pData, const vexa_move_fields& sMove);
vexa_retcode process_display_clip(vexa_handle pData, const vexa_clip_fields& sClip);
vexa_retcode process_display_save(vexa_handle pData);
vexa_retcode process_display_seek(vexa_handle pData);
vexa_retcode process_display_magn(vexa_handle pData, const vexa_magn_fields& sMagn);
vexa_retcode process_display_magn_walk(vexa_handle pData);

// ---- delta images (DHDR ... IEND)
// Finds and prepares the target, records the delta type and block and makes object 0 (or,
// nothing else) the object the delta's rows are decoded into.
vexa_retcode process_display_dhdr(vexa_handle pData, const vexa_dhdr_fields& sDhdr);
// PROM is validated and recorded; the promotion happens where the delta needs it.
vexa_retcode process_display_prom(vexa_handle pData, const vexa_prom_fields& sProm);
vexa_retcode process_display_ipng(vexa_handle pData);
// Patches the palette and transparency of the image being decoded (object 0 inside a delta)
// or, at the top level, the global palette and transparency.
vexa_retcode process_display_pplt(vexa_handle pData, const vexa_pplt_fields& sPplt);
// The IHDR of a delta image: prepares the target and chooses the row routines.
vexa_retcode process_display_delta_ihdr(vexa_handle pData);
// Shows the target after a delta: only the changed block when that is all that changed on the
// canvas.
vexa_retcode display_delta_target(vexa_handle pData, vexa_image* pTarget);
// Merges the decoded delta object into the target (colour chunks, then the rows unless they
// were applied while decoding).
vexa_retcode execute_delta_image(vexa_handle pData, vexa_image* pTarget, vexa_image* pDelta);

}  // namespace vexa

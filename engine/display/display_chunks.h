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

// ---- MNG control chunks. Operations ending in 2 continue one that a timer interrupted.
vexa_retcode process_display_defi(vexa_handle pData);  // uses the handle's DEFI state
vexa_retcode process_display_basi(vexa_handle pData, vexa_uint16 iRed, vexa_uint16 iGreen,
                                  vexa_uint16 iBlue, vexa_bool bHasalpha, vexa_uint16 iAlpha,
                                  vexa_uint8 iViewable);
vexa_retcode process_display_show(vexa_handle pData);  // uses the handle's SHOW state
vexa_retcode process_display_clon(vexa_handle pData, vexa_uint16 iSourceid, vexa_uint16 iCloneid,
                                  vexa_uint8 iClonetype, vexa_bool bHasdonotshow,
                                  vexa_uint8 iDonotshow, vexa_uint8 iConcrete, vexa_bool bHasloca,
                                  vexa_uint8 iLocationtype, vexa_int32 iLocationx,
                                  vexa_int32 iLocationy);
vexa_retcode process_display_clon_show(vexa_handle pData);
// iCount big-endian 16-bit object ids in pIds; 0 ids discards every unfrozen object.
vexa_retcode process_display_disc(vexa_handle pData, vexa_uint32 iCount, const vexa_uint8* pIds);
vexa_retcode process_display_fram(vexa_handle pData, vexa_uint8 iFramingmode,
                                  vexa_uint8 iChangedelay, vexa_uint32 iDelay,
                                  vexa_uint8 iChangetimeout, vexa_uint32 iTimeout,
                                  vexa_uint8 iChangeclipping, vexa_uint8 iCliptype,
                                  vexa_int32 iClipl, vexa_int32 iClipr, vexa_int32 iClipt,
                                  vexa_int32 iClipb);
vexa_retcode process_display_fram_start(vexa_handle pData);
vexa_retcode process_display_move(vexa_handle pData, vexa_uint16 iFirstid, vexa_uint16 iLastid,
                                  vexa_uint8 iMovetype, vexa_int32 iMovex, vexa_int32 iMovey);
vexa_retcode process_display_clip(vexa_handle pData, vexa_uint16 iFirstid, vexa_uint16 iLastid,
                                  vexa_uint8 iCliptype, vexa_int32 iClipl, vexa_int32 iClipr,
                                  vexa_int32 iClipt, vexa_int32 iClipb);
vexa_retcode process_display_save(vexa_handle pData);
vexa_retcode process_display_seek(vexa_handle pData);
vexa_retcode process_display_magn(vexa_handle pData, vexa_uint16 iFirstid, vexa_uint16 iLastid,
                                  vexa_uint16 iMethodx, vexa_uint16 iMX, vexa_uint16 iMY,
                                  vexa_uint16 iML, vexa_uint16 iMR, vexa_uint16 iMT,
                                  vexa_uint16 iMB, vexa_uint16 iMethody);
vexa_retcode process_display_magn_walk(vexa_handle pData);

}  // namespace vexa

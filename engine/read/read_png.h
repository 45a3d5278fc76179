// What the readers of the PNG image chunks share with the other readers: the header values,
// the announcement of the header and the object that receives an image's chunks.
#pragma once

#include "engine/core/handle.h"

namespace vexa {

// Takes bit depth, colour type, compression, filter and interlace method from bytes 8 to 12 of
// an IHDR or BASI as the current header values.
vexa_ihdr_fields parse_header_fields(const vexa_uint8* pRawdata);
void take_header_fields(vexa_handle pData, const vexa_ihdr_fields& sHeader);

// Tells the application the header values just established (MHDR, or the first IHDR or JHDR
// of a stand-alone image): the maximum-size warning, then the processheader callback.
vexa_retcode announce_header(vexa_handle pData);

// The image object that receives image-level data: the one DEFI chose, else object 0.
vexa_imagedata* receiving_data(vexa_handle pData);

// Palette, transparency and colour space of a delta image change object 0, which holds the
// delta while it is read.
vexa_imagedata* colour_target(vexa_handle pData);

}  // namespace vexa

// Display processing of chunks: what the display does when a reader has accepted a chunk.
#pragma once

#include "engine/api/handle.h"

namespace vexa {

// An image header starts a layer in the receiving object and chooses the row routines.
vexa_retcode process_display_ihdr(vexa_handle pData);
// Feeds one chunk of compressed image data through the row pipeline.
vexa_retcode process_display_idat(vexa_handle pData, vexa_uint32 iRawlen, vexa_uint8* pRawdata);
// Ends the image: finishes row processing and shows what is complete.
vexa_retcode process_display_iend(vexa_handle pData);

}  // namespace vexa

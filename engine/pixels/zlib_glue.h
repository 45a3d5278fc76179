// Glue to zlib: the engine's one zlib stream.
#pragma once

#include "engine/api/handle.h"

namespace vexa {

vexa_retcode vexazlib_initialize(vexa_handle pData);
vexa_retcode vexazlib_cleanup(vexa_handle pData);
vexa_retcode vexazlib_inflateinit(vexa_handle pData);
vexa_retcode vexazlib_inflatefree(vexa_handle pData);
vexa_retcode vexazlib_deflateinit(vexa_handle pData);
vexa_retcode vexazlib_deflatefree(vexa_handle pData);

// zlib's allocation hooks, routed to the application's memory callbacks.
voidpf vexazlib_alloc(voidpf pOpaque, uInt iItems, uInt iSize);
void vexazlib_free(voidpf pOpaque, voidpf pAddress);

}  // namespace vexa

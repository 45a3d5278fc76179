// The callback registry: a setter and a getter for every application callback.
#include "engine/core/handle.h"
#include "engine/core/validity.h"

using vexa::valid_handle;

// Each setter stores the pointer (null allowed); each getter returns it.
#define VEXA_CALLBACK(name, type, field)                                \
  vexa_retcode vexa_setcb_##name(vexa_handle hHandle, type f##name) {   \
    if (!valid_handle(hHandle)) return VEXA_BADHANDLE;                  \
    hHandle->sCallbacks.field = f##name;                                \
    return VEXA_NOERROR;                                                \
  }                                                                     \
  type vexa_getcb_##name(vexa_handle hHandle) {                         \
    return valid_handle(hHandle) ? hHandle->sCallbacks.field : nullptr; \
  }

extern "C" {
// Each row makes two functions: the first argument completes the names, here vexa_setcb_memalloc
// and vexa_getcb_memalloc, the second is the pointer type and the third the member of sCallbacks
// they share. The rows must stay inside extern "C" so that the functions keep C linkage. A null
// from a getter can mean either an unset callback or a bad handle, while a setter reports the
// latter as VEXA_BADHANDLE. Setters do not look at the read or display state; entry points such as
// vexa_read test the callbacks they require when called, and answer VEXA_NOCALLBACK if one is
// null.
VEXA_CALLBACK(memalloc, vexa_memalloc, fMemalloc)
VEXA_CALLBACK(memfree, vexa_memfree, fMemfree)
VEXA_CALLBACK(openstream, vexa_openstream, fOpenstream)
VEXA_CALLBACK(closestream, vexa_closestream, fClosestream)
VEXA_CALLBACK(readdata, vexa_readdata, fReaddata)
VEXA_CALLBACK(writedata, vexa_writedata, fWritedata)
VEXA_CALLBACK(errorproc, vexa_errorproc, fErrorproc)
VEXA_CALLBACK(processheader, vexa_processheader, fProcessheader)
VEXA_CALLBACK(processtext, vexa_processtext, fProcesstext)
VEXA_CALLBACK(processsave, vexa_processsave, fProcesssave)
VEXA_CALLBACK(processseek, vexa_processseek, fProcessseek)
VEXA_CALLBACK(processneed, vexa_processneed, fProcessneed)
VEXA_CALLBACK(processmend, vexa_processmend, fProcessmend)
VEXA_CALLBACK(processunknown, vexa_processunknown, fProcessunknown)
VEXA_CALLBACK(processterm, vexa_processterm, fProcessterm)
VEXA_CALLBACK(getcanvasline, vexa_getcanvasline, fGetcanvasline)
VEXA_CALLBACK(getbkgdline, vexa_getbkgdline, fGetbkgdline)
VEXA_CALLBACK(getalphaline, vexa_getalphaline, fGetalphaline)
VEXA_CALLBACK(refresh, vexa_refresh, fRefresh)
VEXA_CALLBACK(gettickcount, vexa_gettickcount, fGettickcount)
VEXA_CALLBACK(settimer, vexa_settimer, fSettimer)
}

// The handle's life cycle: creation, full reset, run-data reset, drop operations, release.
#include <type_traits>

#include <cstring>

#include "engine/api/errors.h"
#include "engine/api/memory.h"
#include "engine/api/validity.h"
#include "engine/cms/lcms_glue.h"
#include "engine/display/display.h"
#include "engine/jpeg/jpeg_glue.h"
#include "engine/objects/animation_objects.h"
#include "engine/objects/image_objects.h"
#include "engine/pixels/rowproc.h"
#include "engine/pixels/zlib_glue.h"
#include "engine/read/dispatch.h"
#include "engine/read/read_loop.h"

namespace vexa {
namespace {

// The fields a full reset keeps: identity, callbacks, properties, object 0, the CRC table.
#define VEXA_KEPT_FIELDS(X)                                                                     \
  X(iMagic) X(pUserdata) X(iCanvasstyle) X(iBkgdstyle) X(iBGred) X(iBGgreen) X(iBGblue)         \
  X(bUseBKGD) X(bIssRGB) X(pOutputprofile) X(pSRGBprofile) X(dViewgamma) X(dDisplaygamma)      \
  X(dDfltimggamma) X(bStorechunks) X(bSectionbreaks) X(bCacheplayback) X(bDoprogressive)       \
  X(iSpeed) X(iMaxwidth) X(iMaxheight) X(fMemalloc) X(fMemfree) X(fOpenstream) X(fClosestream) \
  X(fReaddata) X(fWritedata) X(fErrorproc) X(fTraceproc) X(fProcessheader) X(fProcesstext)     \
  X(fProcesssave) X(fProcessseek) X(fProcessneed) X(fProcessmend) X(fProcessunknown)           \
  X(fProcessterm) X(fGetcanvasline) X(fGetbkgdline) X(fGetalphaline) X(fRefresh)               \
  X(fGettickcount) X(fSettimer) X(bSuspensionmode) X(iZlevel) X(iZmethod) X(iZwindowbits)       \
  X(iZmemlevel) X(iZstrategy) X(iMaxIDAT) X(iJPEGdctmethod) X(iJPEGquality) X(iJPEGsmoothing)  \
  X(bJPEGprogressive) X(bJPEGoptimized) X(iMaxJDAT) X(pObjzero) X(bCRCtableready) X(bCRCfold)

// Returns every field that a reset does not keep to its initial value.
void reset_handle_fields(vexa_handle pData) {
  static_assert(std::is_trivially_copyable<vexa_data_struct>::value, "the handle is plain data");
  struct Kept {
#define VEXA_DECLARE(f) decltype(vexa_data_struct::f) f;
    VEXA_KEPT_FIELDS(VEXA_DECLARE)
#undef VEXA_DECLARE
    vexa_uint32 aCRCtable[256];
  } sKept;
#define VEXA_SAVE(f) sKept.f = pData->f;
  VEXA_KEPT_FIELDS(VEXA_SAVE)
#undef VEXA_SAVE
  std::memcpy(sKept.aCRCtable, pData->aCRCtable, sizeof(sKept.aCRCtable));

  std::memset(static_cast<void*>(pData), 0, sizeof(*pData));

#define VEXA_RESTORE(f) pData->f = sKept.f;
  VEXA_KEPT_FIELDS(VEXA_RESTORE)
#undef VEXA_RESTORE
  std::memcpy(pData->aCRCtable, sKept.aCRCtable, sizeof(sKept.aCRCtable));

  pData->iAlphadepth = 16;
  pData->iChunkname = kNochunk;
  reset_display_state(pData);
  vexazlib_initialize(pData);
}

#undef VEXA_KEPT_FIELDS

// Releases the global ICC profile of the top-level iCCP.
void free_global_profile(vexa_handle pData) {
  free_bytes(pData, pData->pGlobalprofile, pData->iGlobalprofilesize);
  pData->pGlobalprofile = nullptr;
  pData->iGlobalprofilesize = 0;
}

// Creates object 0: id 0, concrete, visible and viewable, without image data.
vexa_retcode create_objzero(vexa_handle pData) {
  return create_imageobject(pData, 0, true, true, true, 0, 0, 0, 0, 0, 0, 0, 0, 0, false, 0, 0,
                            0, 0, &pData->pObjzero);
}

}  // namespace
}  // namespace vexa

using namespace vexa;

extern "C" {

vexa_handle vexa_initialize(vexa_ptr pUserdata, vexa_memalloc fMemalloc, vexa_memfree fMemfree,
                            vexa_traceproc fTraceproc) {
  if (fMemalloc == nullptr || fMemfree == nullptr) return nullptr;
  vexa_handle pData = static_cast<vexa_handle>(fMemalloc(sizeof(vexa_data_struct)));
  if (pData == nullptr) return nullptr;

  pData->iMagic = kHandleMagic;
  pData->pUserdata = pUserdata;
  pData->fTraceproc = fTraceproc;
  pData->iCanvasstyle = VEXA_CANVAS_RGB8;
  pData->iBkgdstyle = 0;
  pData->iBGred = pData->iBGgreen = pData->iBGblue = 0;
  pData->bUseBKGD = true;
  pData->bIssRGB = true;
  pData->pOutputprofile = nullptr;
  pData->pSRGBprofile = nullptr;
  pData->pImageprofile = nullptr;
  pData->pTransform = nullptr;
  pData->bStorechunks = true;
  pData->bSectionbreaks = false;
  pData->bCacheplayback = true;
  pData->bDoprogressive = true;
  pData->iSpeed = vexa_st_normal;
  pData->iMaxwidth = 10000;
  pData->iMaxheight = 10000;
  pData->dViewgamma = 1.0;
  pData->dDisplaygamma = 2.2;
  pData->dDfltimggamma = 0.45455;
  pData->fMemalloc = fMemalloc;
  pData->fMemfree = fMemfree;

  if (create_objzero(pData) != VEXA_NOERROR) {
    fMemfree(pData, sizeof(vexa_data_struct));
    return nullptr;
  }

  vexalcms_initlibrary();

  pData->bSuspensionmode = false;
  pData->iSuspendbufsize = 0;
  pData->pSuspendbuf = nullptr;
  pData->pSuspendbufnext = nullptr;
  pData->iSuspendbufleft = 0;

  vexazlib_initialize(pData);

  pData->iZlevel = 9;
  pData->iZmethod = 8;
  pData->iZwindowbits = 15;
  pData->iZmemlevel = 9;
  pData->iZstrategy = 0;
  pData->iMaxIDAT = 4096;
  pData->iJPEGdctmethod = vexajpeg_dct_islow;
  pData->iJPEGquality = 100;
  pData->iJPEGsmoothing = 0;
  pData->bJPEGprogressive = false;
  pData->bJPEGoptimized = false;
  pData->iMaxJDAT = 4096;

  vexa_reset(pData);
  return pData;
}

vexa_retcode vexa_reset(vexa_handle hHandle) {
  if (!valid_handle(hHandle)) return VEXA_BADHANDLE;
  vexa_handle pData = hHandle;

  vexa_drop_savedata(pData);
  vexa_clear_cms(pData);
  vexajpeg_cleanup(pData);
  // The row buffers may exist without an open stream (an image that failed in its set-up).
  cleanup_rowproc(pData);
  if (pData->bInflating) vexazlib_inflatefree(pData);
  if (pData->bReading && !pData->bEOF) process_eof(pData);

  free_bytes(pData, pData->pReadbuf, pData->iReadbufsize);
  free_bytes(pData, pData->pLargebuf, pData->iLargebufsize);
  free_bytes(pData, pData->pSuspendbuf, pData->iSuspendbufsize);

  free_all_chunks(pData);
  free_all_imageobjects(pData);
  free_all_aniobjects(pData);
  free_global_profile(pData);

  reset_handle_fields(pData);
  vexa_reset_objzero(pData);
  return VEXA_NOERROR;
}

vexa_retcode vexa_cleanup(vexa_handle* hHandle) {
  if (hHandle == nullptr || !valid_handle(*hHandle)) return VEXA_BADHANDLE;
  vexa_handle pData = *hHandle;
  vexa_reset(pData);
  free_imageobject(pData, pData->pObjzero);
  pData->pObjzero = nullptr;
  vexalcms_freeprofile(pData->pOutputprofile);
  pData->pOutputprofile = nullptr;
  vexalcms_freeprofile(pData->pSRGBprofile);
  pData->pSRGBprofile = nullptr;
  vexazlib_cleanup(pData);
  pData->iMagic = 0;
  pData->fMemfree(pData, sizeof(vexa_data_struct));
  *hHandle = nullptr;
  return VEXA_NOERROR;
}

vexa_retcode vexa_reset_rundata(vexa_handle hHandle) {
  if (hHandle == nullptr) return VEXA_NOERROR;
  vexa_handle pData = hHandle;
  drop_invalid_objects(pData);
  vexa_drop_savedata(pData);
  vexa_reset_objzero(pData);
  free_all_imageobjects(pData);
  reset_display_state(pData);
  pData->bGlobaltrns = false;
  pData->iGlobaltrnscount = 0;
  pData->bGlobalgama = false;
  pData->iGlobalgamma = 0;
  pData->bGlobalchrm = false;
  pData->iGlobalwhitepointx = pData->iGlobalwhitepointy = 0;
  pData->iGlobalprimaryredx = pData->iGlobalprimaryredy = 0;
  pData->iGlobalprimarygreenx = pData->iGlobalprimarygreeny = 0;
  pData->iGlobalprimarybluex = pData->iGlobalprimarybluey = 0;
  pData->bGlobalsrgb = false;
  pData->iGlobalrenderingintent = 0;
  pData->bGlobalbkgd = false;
  pData->iGlobalbkgdred = pData->iGlobalbkgdgreen = pData->iGlobalbkgdblue = 0;
  pData->bGlobaliccp = false;
  free_global_profile(pData);
  return VEXA_NOERROR;
}

vexa_retcode vexa_drop_chunks(vexa_handle hHandle) {
  if (hHandle != nullptr) free_all_chunks(hHandle);
  return VEXA_NOERROR;
}

vexa_retcode vexa_drop_objects(vexa_handle hHandle, vexa_bool bDropaniobj) {
  if (hHandle == nullptr) return VEXA_NOERROR;
  free_all_imageobjects(hHandle);
  if (bDropaniobj) free_all_aniobjects(hHandle);
  return VEXA_NOERROR;
}

vexa_retcode vexa_drop_savedata(vexa_handle hHandle) {
  if (hHandle != nullptr) free_savedata(hHandle);
  return VEXA_NOERROR;
}

vexa_pchar vexa_version_text(void) { return const_cast<vexa_pchar>(VEXA_VERSION_TEXT); }
vexa_uint8 vexa_version_so(void) { return VEXA_VERSION_SO; }
vexa_uint8 vexa_version_dll(void) { return VEXA_VERSION_DLL; }
vexa_uint8 vexa_version_major(void) { return VEXA_VERSION_MAJOR; }
vexa_uint8 vexa_version_minor(void) { return VEXA_VERSION_MINOR; }
vexa_uint8 vexa_version_release(void) { return VEXA_VERSION_RELEASE; }

}  // extern "C"

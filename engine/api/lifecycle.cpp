// The handle's life cycle: creation, full reset, run-data reset, drop operations, release.
#include <cstring>
#include <type_traits>

#include "engine/cms/lcms_glue.h"
#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/core/validity.h"
#include "engine/display/display.h"
#include "engine/jpeg/jpeg_glue.h"
#include "engine/objects/animation_objects.h"
#include "engine/objects/image_objects.h"
#include "engine/pixels/rowproc.h"
#include "engine/pixels/zlib_glue.h"
#include "engine/read/chunk_head.h"
#include "engine/read/dispatch.h"
#include "engine/read/read_loop.h"

namespace vexa {
namespace {

// Returns every sub-record that a reset does not keep to its initial value. Kept: identity,
// properties, callbacks, object 0 and the CRC table.
void reset_handle_fields(vexa_handle pData) {
  // Copying and clearing the record as a whole copies pointers without their targets. A member
  // with its own constructor or destructor would break that, so the build stops if one is added.
  static_assert(std::is_trivially_copyable<vexa_data_struct>::value, "the handle is plain data");
  // Pointers not copied back from this snapshot are lost, so vexa_reset must release what they own
  // before it calls this function.
  const vexa_data_struct sOld = *pData;
  *pData = vexa_data_struct{};
  pData->iMagic = sOld.iMagic;
  pData->pUserdata = sOld.pUserdata;
  pData->sProps = sOld.sProps;
  pData->sCallbacks = sOld.sCallbacks;
  pData->sObjects.pObjzero = sOld.sObjects.pObjzero;
  pData->sCRC = sOld.sCRC;
  // Also kept, since object 0 stays allocated across the reset.
  pData->sMemory = sOld.sMemory;

  // Starting values other than zero must be set after the blanket clear, which would wipe them.
  pData->sInfo.iAlphadepth = 16;
  pData->sChunks.iChunkname = kNochunk;
  reset_display_state(pData);
  vexazlib_initialize(pData);
}

// Releases the global ICC profile of the top-level iCCP.
void free_global_profile(vexa_handle pData) {
  // The release takes the size along with the pointer, so both are cleared only afterwards. A
  // second call then sees null and 0.
  free_bytes(pData, pData->sGlobal.pGlobalprofile, pData->sGlobal.iGlobalprofilesize);
  pData->sGlobal.pGlobalprofile = nullptr;
  pData->sGlobal.iGlobalprofilesize = 0;
}

// Creates object 0: id 0, concrete, visible and viewable, without image data.
vexa_retcode create_objzero(vexa_handle pData) {
  return create_imageobject(pData, 0, true, true, true, 0, 0, 0, 0, 0, 0, 0, 0, 0, false, 0, 0, 0,
                            0, &pData->sObjects.pObjzero);
}

}  // namespace
}  // namespace vexa

using namespace vexa;

extern "C" {

// Returns null on every failure, as there is no handle yet to carry an error code. Settings go in
// first, then object 0 and the colour library are set up, and a closing vexa_reset brings the
// remaining fields to their starting state.
vexa_handle vexa_initialize(vexa_ptr pUserdata, vexa_memalloc fMemalloc, vexa_memfree fMemfree,
                            vexa_traceproc fTraceproc) {
  if (fMemalloc == nullptr || fMemfree == nullptr) return nullptr;
  // The application's allocator must return zero-filled memory: the closing vexa_reset reads
  // pointers, such as pReadbuf, that nothing here sets.
  vexa_handle pData = static_cast<vexa_handle>(fMemalloc(sizeof(vexa_data_struct)));
  if (pData == nullptr) return nullptr;

  pData->iMagic = kHandleMagic;
  pData->pUserdata = pUserdata;
  pData->sCallbacks.fTraceproc = fTraceproc;
  pData->sProps.iCanvasstyle = VEXA_CANVAS_RGB8;
  pData->sProps.iBkgdstyle = 0;
  pData->sProps.iBGred = pData->sProps.iBGgreen = pData->sProps.iBGblue = 0;
  pData->sProps.bUseBKGD = true;
  pData->sProps.bIssRGB = true;
  pData->sProps.pOutputprofile = nullptr;
  pData->sProps.pSRGBprofile = nullptr;
  pData->sColour.pTransform = nullptr;
  pData->sProps.bStorechunks = true;
  pData->sProps.bSectionbreaks = false;
  pData->sProps.bCacheplayback = true;
  pData->sProps.bDoprogressive = true;
  pData->sProps.iSpeed = vexa_st_normal;
  pData->sProps.iMaxwidth = 10000;
  pData->sProps.iMaxheight = 10000;
  pData->sProps.iMemorylimit = kDefaultmemorylimit;
  pData->sProps.dViewgamma = 1.0;
  pData->sProps.dDisplaygamma = 2.2;
  // About 1 / 2.2, the inverse of the display gamma above: 0.45455 x 2.2 = 1.00001.
  pData->sProps.dDfltimggamma = 0.45455;
  // Both must be in the record before create_objzero, the first step that works through the
  // handle.
  pData->sCallbacks.fMemalloc = fMemalloc;
  pData->sCallbacks.fMemfree = fMemfree;

  if (create_objzero(pData) != VEXA_NOERROR) {
    fMemfree(pData, sizeof(vexa_data_struct));
    return nullptr;
  }
  // Undo in reverse order: object 0 is released through the handle, so the record itself goes
  // last.
  if (!vexalcms_initlibrary(pData)) {
    free_imageobject(pData, pData->sObjects.pObjzero);
    fMemfree(pData, sizeof(vexa_data_struct));
    return nullptr;
  }

  pData->sProps.bSuspensionmode = false;
  pData->sRead.iSuspendbufsize = 0;
  pData->sRead.pSuspendbuf = nullptr;
  pData->sRead.pSuspendbufnext = nullptr;
  pData->sRead.iSuspendbufleft = 0;

  vexazlib_initialize(pData);

  // These are zlib's own parameters: strongest compression, the deflate method, a window of 2^15 =
  // 32768 bytes, the largest memory level and the default strategy.
  pData->sProps.iZlevel = 9;
  pData->sProps.iZmethod = 8;
  pData->sProps.iZwindowbits = 15;
  pData->sProps.iZmemlevel = 9;
  pData->sProps.iZstrategy = 0;
  pData->sProps.iMaxIDAT = 4096;
  pData->sProps.iJPEGdctmethod = vexajpeg_dct_islow;
  pData->sProps.iJPEGquality = 100;
  pData->sProps.iJPEGsmoothing = 0;
  pData->sProps.bJPEGprogressive = false;
  pData->sProps.bJPEGoptimized = false;
  pData->sProps.iMaxJDAT = 4096;

  // The defaults above survive because reset_handle_fields copies sProps and sCallbacks back.
  vexa_reset(pData);
  return pData;
}

// Releases what the handle owns while the pointers and flags are still intact, then clears the
// fields. vexa_create and vexa_cleanup rely on it too.
vexa_retcode vexa_reset(vexa_handle hHandle) {
  if (!valid_handle(hHandle)) return VEXA_BADHANDLE;
  vexa_handle pData = hHandle;

  vexa_drop_savedata(pData);
  vexa_clear_cms(pData);
  vexajpeg_cleanup(pData);
  // The row buffers may exist without an open stream (an image that failed in its set-up).
  cleanup_rowproc(pData);
  if (pData->sZlib.bInflating) vexazlib_inflatefree(pData);
  // A read left before its end is finished here, while bReading and bEOF can still tell.
  if (pData->sStatus.bReading && !pData->sRead.bEOF) process_eof(pData);

  free_bytes(pData, pData->sRead.pReadbuf, pData->sRead.iReadbufsize);
  free_bytes(pData, pData->sRead.pLargebuf, pData->sRead.iLargebufsize);
  free_bytes(pData, pData->sRead.pSuspendbuf, pData->sRead.iSuspendbufsize);
  // The buffer is 12 bytes larger than its recorded size, so 4096 is released as 4108. The wide
  // type keeps the sum from wrapping, and the null check avoids passing a size of 12 for no
  // buffer.
  if (pData->sWrite.pWritebuf != nullptr)
    free_bytes(pData, pData->sWrite.pWritebuf, uint64_t(pData->sWrite.iWritebufsize) + 12);

  free_all_chunks(pData);
  free_all_imageobjects(pData);
  free_all_aniobjects(pData);
  free_global_profile(pData);

  reset_handle_fields(pData);
  // Object 0 outlives the reset, so its contents are put back separately.
  vexa_reset_objzero(pData);
  return VEXA_NOERROR;
}

// Takes the address of the caller's handle so that it can set that variable to null.
vexa_retcode vexa_cleanup(vexa_handle* hHandle) {
  if (hHandle == nullptr || !valid_handle(*hHandle)) return VEXA_BADHANDLE;
  vexa_handle pData = *hHandle;
  vexa_reset(pData);
  free_imageobject(pData, pData->sObjects.pObjzero);
  pData->sObjects.pObjzero = nullptr;
  // A reset keeps the profiles as properties, so they are released here.
  vexalcms_freeprofile(pData->sProps.pOutputprofile);
  pData->sProps.pOutputprofile = nullptr;
  vexalcms_freeprofile(pData->sProps.pSRGBprofile);
  pData->sProps.pSRGBprofile = nullptr;
  vexalcms_cleanup(pData);
  vexazlib_cleanup(pData);
  // Must precede the release, after which the record may not be touched.
  pData->iMagic = 0;
  pData->sCallbacks.fMemfree(pData, sizeof(vexa_data_struct));
  *hHandle = nullptr;
  return VEXA_NOERROR;
}

// Ends a read without display and a display reset. Stored chunks, properties and status flags
// stay, and so does the animation list apart from what drop_invalid_objects removes, so that
// vexa_display can start again from pAnihead.
vexa_retcode vexa_reset_rundata(vexa_handle hHandle) {
  if (hHandle == nullptr) return VEXA_NOERROR;
  vexa_handle pData = hHandle;
  drop_invalid_objects(pData);
  vexa_drop_savedata(pData);
  vexa_reset_objzero(pData);
  free_all_imageobjects(pData);
  reset_display_state(pData);
  // The global palette stays; the other global colour chunks are withdrawn.
  free_global_profile(pData);
  const vexa_globaldata sOld = pData->sGlobal;
  // The profile had to be released first, since this clears its pointer.
  pData->sGlobal = vexa_globaldata{};
  pData->sGlobal.bGlobalplte = sOld.bGlobalplte;
  pData->sGlobal.iGlobalpltecount = sOld.iGlobalpltecount;
  std::memcpy(pData->sGlobal.aGlobalplteentries, sOld.aGlobalplteentries,
              sizeof(sOld.aGlobalplteentries));
  return VEXA_NOERROR;
}

vexa_retcode vexa_drop_chunks(vexa_handle hHandle) {
  if (hHandle != nullptr) free_all_chunks(hHandle);
  return VEXA_NOERROR;
}

// With bDropaniobj false the animation list stays available for another display.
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

// The cast only fits the return type: callers must neither change nor free the text.
vexa_pchar vexa_version_text(void) {
  return const_cast<vexa_pchar>(VEXA_VERSION_TEXT);
}
vexa_uint8 vexa_version_so(void) {
  return VEXA_VERSION_SO;
}
vexa_uint8 vexa_version_dll(void) {
  return VEXA_VERSION_DLL;
}
vexa_uint8 vexa_version_major(void) {
  return VEXA_VERSION_MAJOR;
}
vexa_uint8 vexa_version_minor(void) {
  return VEXA_VERSION_MINOR;
}
vexa_uint8 vexa_version_release(void) {
  return VEXA_VERSION_RELEASE;
}

}  // extern "C"

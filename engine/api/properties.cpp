// Property accessors and status queries.
#include "engine/cms/lcms_glue.h"
#include "engine/core/errors.h"
#include "engine/core/handle.h"
#include "engine/core/validity.h"
#include "engine/jpeg/jpeg_glue.h"

using namespace vexa;

namespace {

// Exposes the state of an engine handle to callers through functions with C linkage. Each entry
// point tests the handle before touching it: setters answer a bad one with VEXA_BADHANDLE, while
// value getters and status queries answer zero or false. Most accessors are stamped out by macros,
// and those written by hand add a check on the value or on the moment of the call, or handle
// several fields at once. The settings land in sProps, which the colour correction code reads when
// it prepares a correction, so a new gamma or profile takes effect at the next such preparation.
// Image, playback and status values are only read here.
bool known_canvasstyle(vexa_uint32 iStyle) {
  switch (iStyle) {
    case VEXA_CANVAS_RGB8:
    case VEXA_CANVAS_BGR8:
    case VEXA_CANVAS_RGBA8:
    case VEXA_CANVAS_BGRA8:
    case VEXA_CANVAS_ARGB8:
    case VEXA_CANVAS_ABGR8:
    case VEXA_CANVAS_RGB8_A8:
    case VEXA_CANVAS_BGRA8PM: return true;
    default: return false;
  }
}

// Replaces one of the two profile properties: the old profile is released first, and a profile
// that cannot be had leaves the property empty.
template <typename Create>
vexa_retcode replace_profile(vexa_handle hHandle, vexa_cmsprofile vexa_properties::*pField,
                             Create fCreate) {
  if (!valid_handle(hHandle)) return VEXA_BADHANDLE;
  vexalcms_freeprofile(hHandle->sProps.*pField);
  // Clears a refusal noted by earlier work, so that what the flag holds after fCreate() stems from
  // this attempt alone. build_cached_transform does the same before its own attempt.
  hHandle->sMemory.bRefused = false;
  hHandle->sProps.*pField = fCreate();
  // The serial is part of the key under which a colour transform is kept, so raising it makes
  // transforms built from the former profile stop matching. A transform kept under serial 4 fails
  // same_key once the serial is 5 and is rebuilt. Both profile properties share this one counter,
  // and it also rises when creation failed, because the old profile is gone by then.
  hHandle->sProps.iProfileserial++;
  // The property is now null. For the output profile, and for the sRGB profile when a transform
  // needs it, ensure_profile fills the gap with a built-in sRGB profile at the next managed
  // correction. The extra value 1 matches kProfilefailed in the colour code.
  if (hHandle->sProps.*pField == nullptr) return vexalcms_failure(hHandle, 1);
  return VEXA_NOERROR;
}

// Gamma in integer form is the gamma times 100000, truncated towards zero. A stored gamma
// whose integer form does not fit reads back as the nearest value that does (none, 0, for
// a NaN), so no conversion leaves the unsigned range.
vexa_float gamma_from_int(vexa_uint32 iGamma) {
  // The floating divisor keeps the fraction: 45455 gives 0.45455 and 50000 gives 0.5. The whole
  // unsigned range is accepted, up to about 42949.67.
  return vexa_float(iGamma) / 100000.0;
}
vexa_uint32 gamma_to_int(vexa_float dGamma) {
  const long double dScaled = static_cast<long double>(dGamma) * 100000.0L;
  // Written as a negated comparison because every comparison with a NaN is false, so a NaN ends
  // here together with zero and negative gammas.
  if (!(dScaled > 0.0L)) return 0;
  // The limit is 2 to the power 32. A gamma of 50000.0 scales to 5000000000 and reads back as
  // 4294967295, as does infinity. The cast below then sees only values that fit, which matters
  // because converting a floating value outside the target's range is undefined in C++.
  if (dScaled >= 4294967296.0L) return 0xFFFFFFFFu;
  return vexa_uint32(dScaled);
}

}  // namespace

// A property without a check: the setter stores, the getter reads.
#define VEXA_PROPERTY(name, type, field)                           \
  vexa_retcode vexa_set_##name(vexa_handle hHandle, type value) {  \
    if (!valid_handle(hHandle)) return VEXA_BADHANDLE;             \
    hHandle->field = value;                                        \
    return VEXA_NOERROR;                                           \
  }                                                                \
  type vexa_get_##name(vexa_handle hHandle) {                      \
    return valid_handle(hHandle) ? type(hHandle->field) : type(0); \
  }

// A read-only value.
#define VEXA_GETTER(name, type, expr)                    \
  type vexa_get_##name(vexa_handle hHandle) {            \
    return valid_handle(hHandle) ? type(expr) : type(0); \
  }

// The expression names hHandle itself and dereferences it, so it must stay to the right of the &&
// that guards it. A false result therefore means either an unset condition or a handle that was
// not accepted.
#define VEXA_STATUS(name, expr)                       \
  vexa_bool vexa_status_##name(vexa_handle hHandle) { \
    return valid_handle(hHandle) && (expr);           \
  }

extern "C" {

// The field argument is pasted behind hHandle->, which is why the user data names a member of the
// handle itself and the others go through sProps. Values are stored as given, with no range check,
// so code that uses them has to cope with odd ones, as use_gamma_table does by clamping its
// entries to a byte.
VEXA_PROPERTY(userdata, vexa_ptr, pUserdata)
VEXA_PROPERTY(usebkgd, vexa_bool, sProps.bUseBKGD)
VEXA_PROPERTY(srgb, vexa_bool, sProps.bIssRGB)
VEXA_PROPERTY(viewgamma, vexa_float, sProps.dViewgamma)
VEXA_PROPERTY(displaygamma, vexa_float, sProps.dDisplaygamma)
VEXA_PROPERTY(dfltimggamma, vexa_float, sProps.dDfltimggamma)
VEXA_PROPERTY(storechunks, vexa_bool, sProps.bStorechunks)
VEXA_PROPERTY(sectionbreaks, vexa_bool, sProps.bSectionbreaks)
VEXA_PROPERTY(doprogressive, vexa_bool, sProps.bDoprogressive)
VEXA_PROPERTY(speed, vexa_speedtype, sProps.iSpeed)
VEXA_PROPERTY(maxcanvaswidth, vexa_uint32, sProps.iMaxwidth)
VEXA_PROPERTY(maxcanvasheight, vexa_uint32, sProps.iMaxheight)
// The budget applies to every later allocation; blocks already held stay even when a lower
// limit leaves them above it.
VEXA_PROPERTY(memorylimit, vexa_uint64, sProps.iMemorylimit)
VEXA_PROPERTY(zlib_level, vexa_int32, sProps.iZlevel)
VEXA_PROPERTY(zlib_method, vexa_int32, sProps.iZmethod)
VEXA_PROPERTY(zlib_windowbits, vexa_int32, sProps.iZwindowbits)
VEXA_PROPERTY(zlib_memlevel, vexa_int32, sProps.iZmemlevel)
VEXA_PROPERTY(zlib_strategy, vexa_int32, sProps.iZstrategy)
VEXA_PROPERTY(zlib_maxidat, vexa_uint32, sProps.iMaxIDAT)
VEXA_PROPERTY(jpeg_dctmethod, vexajpeg_dctmethod, sProps.iJPEGdctmethod)
VEXA_PROPERTY(jpeg_quality, vexa_int32, sProps.iJPEGquality)
VEXA_PROPERTY(jpeg_smoothing, vexa_int32, sProps.iJPEGsmoothing)
VEXA_PROPERTY(jpeg_progressive, vexa_bool, sProps.bJPEGprogressive)
VEXA_PROPERTY(jpeg_optimized, vexa_bool, sProps.bJPEGoptimized)
VEXA_PROPERTY(jpeg_maxjdat, vexa_uint32, sProps.iMaxJDAT)

vexa_retcode vexa_set_canvasstyle(vexa_handle hHandle, vexa_uint32 iStyle) {
  if (!valid_handle(hHandle)) return VEXA_BADHANDLE;
  // The test comes before the store, so a refused style leaves the previous one in force.
  if (!known_canvasstyle(iStyle)) return report_error(hHandle, VEXA_BADCANVASSTYLE);
  hHandle->sProps.iCanvasstyle = iStyle;
  return VEXA_NOERROR;
}
// Only the getter is generated here, since VEXA_PROPERTY would also define a setter, one without
// the style check.
VEXA_GETTER(canvasstyle, vexa_uint32, hHandle->sProps.iCanvasstyle)

vexa_retcode vexa_set_bkgdstyle(vexa_handle hHandle, vexa_uint32 iStyle) {
  if (!valid_handle(hHandle)) return VEXA_BADHANDLE;
  // Backgrounds accept just these two styles, and a refusal carries the same error code as a bad
  // canvas style.
  if (iStyle != VEXA_BKGD_RGB8 && iStyle != VEXA_BKGD_BGR8)
    return report_error(hHandle, VEXA_BADCANVASSTYLE);
  hHandle->sProps.iBkgdstyle = iStyle;
  return VEXA_NOERROR;
}
VEXA_GETTER(bkgdstyle, vexa_uint32, hHandle->sProps.iBkgdstyle)

vexa_retcode vexa_set_bgcolor(vexa_handle hHandle, vexa_uint16 iRed, vexa_uint16 iGreen,
                              vexa_uint16 iBlue) {
  if (!valid_handle(hHandle)) return VEXA_BADHANDLE;
  hHandle->sProps.iBGred = iRed;
  hHandle->sProps.iBGgreen = iGreen;
  hHandle->sProps.iBGblue = iBlue;
  // Order matters to callers: vexa_set_usebkgd(true) has to come after this call, or its effect is
  // undone here.
  hHandle->sProps.bUseBKGD = false;  // the application's colour replaces the datastream's
  return VEXA_NOERROR;
}

// The three pointers must refer to writable storage. With a bad handle nothing is written, so the
// return code has to be checked before the colours are used.
vexa_retcode vexa_get_bgcolor(vexa_handle hHandle, vexa_uint16* iRed, vexa_uint16* iGreen,
                              vexa_uint16* iBlue) {
  if (!valid_handle(hHandle)) return VEXA_BADHANDLE;
  *iRed = hHandle->sProps.iBGred;
  *iGreen = hHandle->sProps.iBGgreen;
  *iBlue = hHandle->sProps.iBGblue;
  return VEXA_NOERROR;
}

vexa_retcode vexa_set_cacheplayback(vexa_handle hHandle, vexa_bool bCacheplayback) {
  if (!valid_handle(hHandle)) return VEXA_BADHANDLE;
  // The choice is fixed once the header is known; a later call reports VEXA_NOTNOW and keeps the
  // stored value.
  if (hHandle->sSeq.bHeaderknown) return report_error(hHandle, VEXA_NOTNOW);
  hHandle->sProps.bCacheplayback = bCacheplayback;
  return VEXA_NOERROR;
}
VEXA_GETTER(cacheplayback, vexa_bool, hHandle->sProps.bCacheplayback)

vexa_retcode vexa_set_suspensionmode(vexa_handle hHandle, vexa_bool bSuspensionmode) {
  if (!valid_handle(hHandle)) return VEXA_BADHANDLE;
  // The mode cannot change during a read. This is the same flag that vexa_status_reading returns,
  // so a caller can test it beforehand.
  if (hHandle->sStatus.bReading) return report_error(hHandle, VEXA_NOTNOW);
  hHandle->sProps.bSuspensionmode = bSuspensionmode;
  return VEXA_NOERROR;
}
VEXA_GETTER(suspensionmode, vexa_bool, hHandle->sProps.bSuspensionmode)

vexa_retcode vexa_set_maxcanvassize(vexa_handle hHandle, vexa_uint32 iMaxwidth,
                                    vexa_uint32 iMaxheight) {
  if (!valid_handle(hHandle)) return VEXA_BADHANDLE;
  // These are the same two fields that the separate width and height properties set and read.
  hHandle->sProps.iMaxwidth = iMaxwidth;
  hHandle->sProps.iMaxheight = iMaxheight;
  return VEXA_NOERROR;
}

// Adds an integer view of a gamma that is stored once, as a floating value, so both forms of the
// accessors stay in step. VEXA_GETTER must still be defined where this macro is expanded.
#define VEXA_GAMMA_INT(name, field)                                            \
  vexa_retcode vexa_set_##name##int(vexa_handle hHandle, vexa_uint32 iGamma) { \
    if (!valid_handle(hHandle)) return VEXA_BADHANDLE;                         \
    hHandle->field = gamma_from_int(iGamma);                                   \
    return VEXA_NOERROR;                                                       \
  }                                                                            \
  VEXA_GETTER(name##int, vexa_uint32, gamma_to_int(hHandle->field))
// Defines vexa_set_viewgammaint and vexa_get_viewgammaint. Setting 50000 stores 0.5, which
// vexa_get_viewgamma returns as 0.5 and the integer getter as 50000.
VEXA_GAMMA_INT(viewgamma, sProps.dViewgamma)
VEXA_GAMMA_INT(displaygamma, sProps.dDisplaygamma)
VEXA_GAMMA_INT(dfltimggamma, sProps.dDfltimggamma)
#undef VEXA_GAMMA_INT

// Each profile property is set from a file, from memory or as the built-in sRGB profile.
#define VEXA_PROFILE_SETTERS(fromfile, frommemory, builtin, field)                            \
  vexa_retcode fromfile(vexa_handle hHandle, vexa_pchar zFilename) {                          \
    return replace_profile(hHandle, &vexa_properties::field,                                  \
                           [=] { return vexalcms_createfileprofile(hHandle, zFilename); });   \
  }                                                                                           \
  vexa_retcode frommemory(vexa_handle hHandle, vexa_uint32 iProfilesize, vexa_ptr pProfile) { \
    return replace_profile(hHandle, &vexa_properties::field, [=] {                            \
      return vexalcms_creatememprofile(hHandle, iProfilesize, pProfile);                      \
    });                                                                                       \
  }                                                                                           \
  vexa_retcode builtin(vexa_handle hHandle) {                                                 \
    return replace_profile(hHandle, &vexa_properties::field,                                  \
                           [=] { return vexalcms_createsrgbprofile(hHandle); });              \
  }
VEXA_PROFILE_SETTERS(vexa_set_outputprofile, vexa_set_outputprofile2, vexa_set_outputsrgb,
                     pOutputprofile)
VEXA_PROFILE_SETTERS(vexa_set_srgbprofile, vexa_set_srgbprofile2, vexa_set_srgbimplicit,
                     pSRGBprofile)
#undef VEXA_PROFILE_SETTERS

VEXA_GETTER(sigtype, vexa_imgtype, hHandle->sInfo.iSigtype)
VEXA_GETTER(imagetype, vexa_imgtype, hHandle->sInfo.iImagetype)
VEXA_GETTER(imagewidth, vexa_uint32, hHandle->sInfo.sHeader.iWidth)
VEXA_GETTER(imageheight, vexa_uint32, hHandle->sInfo.sHeader.iHeight)
VEXA_GETTER(ticks, vexa_uint32, hHandle->sInfo.sHeader.iTicks)
VEXA_GETTER(framecount, vexa_uint32, hHandle->sInfo.sHeader.iFramecount)
VEXA_GETTER(layercount, vexa_uint32, hHandle->sInfo.sHeader.iLayercount)
VEXA_GETTER(playtime, vexa_uint32, hHandle->sInfo.sHeader.iPlaytime)
VEXA_GETTER(simplicity, vexa_uint32, hHandle->sInfo.sHeader.iSimplicity)
VEXA_GETTER(alphadepth, vexa_uint8, hHandle->sInfo.iAlphadepth)
VEXA_GETTER(imagelevel, vexa_uint32, hHandle->sInfo.iImagelevel)

// Header values of the current PNG or JNG image; an MNG datastream reports none.
#define VEXA_IMAGE_GETTER(name, pngfield, jngfield)                   \
  VEXA_GETTER(name, vexa_uint8,                                       \
              hHandle->sInfo.iImagetype == vexa_it_png   ? (pngfield) \
              : hHandle->sInfo.iImagetype == vexa_it_jng ? (jngfield) \
                                                         : 0)
VEXA_IMAGE_GETTER(bitdepth, hHandle->sImage.iBitdepth, hHandle->sImage.iJngbitdepth)
VEXA_IMAGE_GETTER(colortype, hHandle->sImage.iColortype, hHandle->sImage.iJngcolortype)
VEXA_IMAGE_GETTER(compression, hHandle->sImage.iCompression, hHandle->sImage.iJngcompression)
VEXA_IMAGE_GETTER(filter, hHandle->sImage.iFilter, 0)
VEXA_IMAGE_GETTER(interlace, hHandle->sImage.iInterlace, hHandle->sImage.iJnginterlace)
VEXA_IMAGE_GETTER(alphabitdepth, 0, hHandle->sImage.iJngalphadepth)
VEXA_IMAGE_GETTER(alphacompression, 0, hHandle->sImage.iJngalphacompression)
VEXA_IMAGE_GETTER(alphafilter, 0, hHandle->sImage.iJngalphafilter)
VEXA_IMAGE_GETTER(alphainterlace, 0, hHandle->sImage.iJngalphainterlace)
#undef VEXA_IMAGE_GETTER

// How far the current image has come: the Adam7 pass of a PNG (7 when all are done), or the
// scans of a progressive JNG (3 while they arrive, 7 once all have).
vexa_uint8 vexa_get_refreshpass(vexa_handle hHandle) {
  if (!valid_handle(hHandle)) return 0;
  // The pass number is signed and can be negative; without the test, -1 would come out of the cast
  // as 255. Such a PNG falls through to 0.
  if (hHandle->sInfo.iImagetype == vexa_it_png && hHandle->sRow.iPassnr >= 0)
    return vexa_uint8(hHandle->sRow.iPassnr);
  if (hHandle->sInfo.iImagetype == vexa_it_jng) return vexajpeg_refreshpass(hHandle);
  // Reached by a PNG with a negative pass number and by any image type other than PNG or JNG.
  return 0;
}

VEXA_GETTER(starttime, vexa_uint32, hHandle->sDisplay.iStarttime)
VEXA_GETTER(runtime, vexa_uint32, hHandle->sDisplay.iRuntime)
VEXA_GETTER(currentframe, vexa_uint32, hHandle->sCounters.iCurrentframe)
VEXA_GETTER(currentlayer, vexa_uint32, hHandle->sCounters.iCurrentlayer)
VEXA_GETTER(currentplaytime, vexa_uint32, hHandle->sCounters.iCurrentplaytime)

VEXA_STATUS(error, hHandle->sError.iErrorcode != VEXA_NOERROR)
VEXA_STATUS(reading, hHandle->sStatus.bReading)
VEXA_STATUS(suspendbreak, hHandle->sRead.bSuspended)
VEXA_STATUS(creating, hHandle->sStatus.bCreating)
VEXA_STATUS(writing, hHandle->sStatus.bWriting)
VEXA_STATUS(displaying, hHandle->sStatus.bDisplaying)
VEXA_STATUS(running, hHandle->sStatus.bRunning)
VEXA_STATUS(timerbreak, hHandle->sStatus.bTimerbreak)
VEXA_STATUS(frametimer, hHandle->sStatus.bTimerbreak && hHandle->sDisplay.bFrametimer)

}  // extern "C"

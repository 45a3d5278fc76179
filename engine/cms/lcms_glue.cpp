// Glue to lcms2.
#include "engine/cms/lcms_glue.h"

#include <lcms2.h>

namespace vexa {
namespace {

// Errors become null results; nothing is printed.
void silent_log(cmsContext, cmsUInt32Number, const char*) {}

}  // namespace

void vexalcms_initlibrary() {
  cmsSetLogErrorHandler(silent_log);
}

vexa_cmsprofile vexalcms_createfileprofile(const char* zFilename) {
  if (zFilename == nullptr) return nullptr;
  return cmsOpenProfileFromFile(zFilename, "r");
}

vexa_cmsprofile vexalcms_creatememprofile(vexa_uint32 iProfilesize, const void* pProfile) {
  if (pProfile == nullptr || iProfilesize == 0) return nullptr;
  return cmsOpenProfileFromMem(pProfile, iProfilesize);
}

vexa_cmsprofile vexalcms_createsrgbprofile() {
  cmsCIExyY sWhitepoint;
  if (!cmsWhitePointFromTemp(&sWhitepoint, 6504)) return nullptr;
  const cmsCIExyYTRIPLE sPrimaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
  // sRGB's own curve (about 2.2 overall): a linear segment below 0.04045, above it
  // ((x + 0.055) / 1.055) to the power 2.4; lcms's parametric type 4 is
  // y = (a x + b)^g for x >= d, y = c x below.
  const cmsFloat64Number aSRGBcurve[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
  cmsToneCurve* pCurve = cmsBuildParametricToneCurve(nullptr, 4, aSRGBcurve);
  if (pCurve == nullptr) return nullptr;
  cmsToneCurve* aCurves[3] = {pCurve, pCurve, pCurve};
  cmsHPROFILE pProfile = cmsCreateRGBProfile(&sWhitepoint, &sPrimaries, aCurves);
  cmsFreeToneCurve(pCurve);
  return pProfile;
}

void vexalcms_freeprofile(vexa_cmsprofile pProfile) {
  if (pProfile != nullptr) cmsCloseProfile(pProfile);
}

void vexalcms_freetransform(vexa_cmstransform pTransform) {
  if (pTransform != nullptr) cmsDeleteTransform(pTransform);
}

vexa_retcode vexa_clear_cms(vexa_handle pData) {
  // The transform stays with the image data it was built for, for the next time it is shown.
  pData->sColour.pTransform = nullptr;
  return VEXA_NOERROR;
}

}  // namespace vexa

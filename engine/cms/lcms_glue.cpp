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
  cmsToneCurve* pCurve = cmsBuildGamma(nullptr, 2.4);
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
  vexalcms_freetransform(pData->sColour.pTransform);
  pData->sColour.pTransform = nullptr;
  vexalcms_freeprofile(pData->sColour.pImageprofile);
  pData->sColour.pImageprofile = nullptr;
  return VEXA_NOERROR;
}

}  // namespace vexa

// Colour correction: choosing between colour management and the gamma table, and correcting
// pixel rows with either.
#include "engine/cms/cms.h"

#include <lcms2.h>

#include <cmath>

#include "engine/cms/lcms_glue.h"
#include "engine/core/errors.h"
#include "engine/objects/image_objects.h"

namespace vexa {
namespace {

// Extra values of VEXA_LCMSFAILED: what failed.
constexpr vexa_int32 kProfilefailed = 1;
constexpr vexa_int32 kCurvefailed = 2;
constexpr vexa_int32 kTransformfailed = 3;

// Pixel rows as lcms sees them: RGBA with 8-bit samples, or 16-bit samples most significant
// byte first (the byte order opposite to the machine's, for lcms).
constexpr cmsUInt32Number kFormat8 = TYPE_RGBA_8;
constexpr cmsUInt32Number kFormat16 = TYPE_RGBA_16_SE;
static_assert(kFormat8 == 262297 && kFormat16 == 264346, "lcms pixel formats");

// The gamma that sRGB images are taken to have.
constexpr double kSRGBgamma = 0.45455;

// The colour chunks that decide the correction: an image's own, and the stream's global ones
// as a fallback (absent for the object variant).
struct colour_source {
  const vexa_imagedata* pImage;  // may be null
  bool bGlobals;
};

bool has_iccp(vexa_handle pData, const colour_source& sSrc) {
  return (sSrc.pImage != nullptr && sSrc.pImage->bHasICCP) ||
         (sSrc.bGlobals && pData->sGlobal.bGlobaliccp);
}

bool has_srgb(vexa_handle pData, const colour_source& sSrc) {
  return (sSrc.pImage != nullptr && sSrc.pImage->bHasSRGB) ||
         (sSrc.bGlobals && pData->sGlobal.bGlobalsrgb);
}

bool has_chrm(vexa_handle pData, const colour_source& sSrc) {
  return (sSrc.pImage != nullptr && sSrc.pImage->bHasCHRM) ||
         (sSrc.bGlobals && pData->sGlobal.bGlobalchrm);
}

// The non-zero gamma that goes with cHRM (the image's, else the global one); 0 when none.
vexa_uint32 chrm_gamma(vexa_handle pData, const colour_source& sSrc) {
  if (sSrc.pImage != nullptr && sSrc.pImage->bHasGAMA && sSrc.pImage->iGamma != 0)
    return sSrc.pImage->iGamma;
  if (sSrc.bGlobals && pData->sGlobal.bGlobalgama && pData->sGlobal.iGlobalgamma != 0)
    return pData->sGlobal.iGlobalgamma;
  return 0;
}

vexa_retcode ensure_profile(vexa_handle pData, vexa_cmsprofile* pProfile) {
  if (*pProfile == nullptr) *pProfile = vexalcms_createsrgbprofile();
  if (*pProfile == nullptr) return report_error(pData, VEXA_LCMSFAILED, kProfilefailed);
  return VEXA_NOERROR;
}

// An image profile built from chromaticities (in units of 1/100000) and a gamma.
vexa_retcode build_chrm_profile(vexa_handle pData, const colour_source& sSrc, vexa_uint32 iGamma) {
  // White point, red, green, blue: x and y each, from the image's cHRM or else the global one.
  const vexa_imagedata* p = sSrc.pImage;
  const bool bOwn = p != nullptr && p->bHasCHRM;
  const vexa_uint32 aChrm[8] = {bOwn ? p->iWhitepointx : pData->sGlobal.iGlobalwhitepointx,
                                bOwn ? p->iWhitepointy : pData->sGlobal.iGlobalwhitepointy,
                                bOwn ? p->iPrimaryredx : pData->sGlobal.iGlobalprimaryredx,
                                bOwn ? p->iPrimaryredy : pData->sGlobal.iGlobalprimaryredy,
                                bOwn ? p->iPrimarygreenx : pData->sGlobal.iGlobalprimarygreenx,
                                bOwn ? p->iPrimarygreeny : pData->sGlobal.iGlobalprimarygreeny,
                                bOwn ? p->iPrimarybluex : pData->sGlobal.iGlobalprimarybluex,
                                bOwn ? p->iPrimarybluey : pData->sGlobal.iGlobalprimarybluey};
  auto xyY = [&](int i) { return cmsCIExyY{aChrm[i] / 100000.0, aChrm[i + 1] / 100000.0, 1.0}; };
  const cmsCIExyY sWhitepoint = xyY(0);
  const cmsCIExyYTRIPLE sPrimaries = {xyY(2), xyY(4), xyY(6)};
  cmsToneCurve* pCurve =
      cmsBuildGamma(nullptr, pData->sProps.dViewgamma / (double(iGamma) / 100000.0));
  if (pCurve == nullptr) return report_error(pData, VEXA_LCMSFAILED, kCurvefailed);
  cmsToneCurve* aCurves[3] = {pCurve, pCurve, pCurve};
  pData->sColour.pImageprofile = cmsCreateRGBProfile(&sWhitepoint, &sPrimaries, aCurves);
  cmsFreeToneCurve(pCurve);
  if (pData->sColour.pImageprofile == nullptr)
    return report_error(pData, VEXA_LCMSFAILED, kProfilefailed);
  return VEXA_NOERROR;
}

// Colour management, chosen by an ICC profile, else sRGB, else chromaticities with a non-zero
// gamma. Sets *pbChosen when one of them applies (the transform is then prepared, or no
// correction is needed); otherwise the caller falls back on the gamma table.
vexa_retcode init_managed(vexa_handle pData, const colour_source& sSrc, bool* pbChosen) {
  *pbChosen = true;
  // A profile left over from an image whose row processing was not cleaned up goes first.
  vexa_clear_cms(pData);
  vexa_cmsprofile pInput = nullptr;
  cmsUInt32Number iIntent = INTENT_PERCEPTUAL;
  if (has_iccp(pData, sSrc)) {
    if (vexa_retcode rc = ensure_profile(pData, &pData->sProps.pOutputprofile)) return rc;
    const vexa_imagedata* p = sSrc.pImage;
    if (p != nullptr && p->bHasICCP && p->pProfile != nullptr)
      pData->sColour.pImageprofile = vexalcms_creatememprofile(p->iProfilesize, p->pProfile);
    else if (sSrc.bGlobals)
      pData->sColour.pImageprofile = vexalcms_creatememprofile(pData->sGlobal.iGlobalprofilesize,
                                                               pData->sGlobal.pGlobalprofile);
    if (pData->sColour.pImageprofile == nullptr)
      return report_error(pData, VEXA_LCMSFAILED, kProfilefailed);
    pInput = pData->sColour.pImageprofile;
  } else if (has_srgb(pData, sSrc)) {
    if (pData->sProps.bIssRGB) return VEXA_NOERROR;  // the output is sRGB already
    if (vexa_retcode rc = ensure_profile(pData, &pData->sProps.pSRGBprofile)) return rc;
    // Without an output profile the default one is assumed, as for the other two cases.
    if (vexa_retcode rc = ensure_profile(pData, &pData->sProps.pOutputprofile)) return rc;
    pInput = pData->sProps.pSRGBprofile;
    iIntent = (sSrc.pImage != nullptr && sSrc.pImage->bHasSRGB)
                  ? sSrc.pImage->iRenderingintent
                  : pData->sGlobal.iGlobalrenderingintent;
  } else if (vexa_uint32 iGamma = chrm_gamma(pData, sSrc); has_chrm(pData, sSrc) && iGamma != 0) {
    if (vexa_retcode rc = ensure_profile(pData, &pData->sProps.pOutputprofile)) return rc;
    if (vexa_retcode rc = build_chrm_profile(pData, sSrc, iGamma)) return rc;
    pInput = pData->sColour.pImageprofile;
  } else {
    *pbChosen = false;
    return VEXA_NOERROR;
  }
  const cmsUInt32Number iFormat = pData->sRow.bPixelrow16 ? kFormat16 : kFormat8;
  pData->sColour.pTransform =
      cmsCreateTransform(pInput, iFormat, pData->sProps.pOutputprofile, iFormat, iIntent, 0);
  if (pData->sColour.pTransform == nullptr)
    return report_error(pData, VEXA_LCMSFAILED, kTransformfailed);
  pData->sRow.fRowcorrect = correct_full_cms;
  return VEXA_NOERROR;
}

// Builds the table for image gamma g, unless it was built for the same exponent last time,
// and installs the table correction. A gamma that is not positive means no correction.
vexa_retcode use_gamma_table(vexa_handle pData, double g) {
  if (!(g > 0)) return VEXA_NOERROR;
  const double e = pData->sProps.dViewgamma / (g * pData->sProps.dDisplaygamma);
  // Every built table maps 255 to 255 (1 to any power is 1), so one that does not was never
  // built: an exponent of 0 (a view gamma of 0) must not pass for the initial dLastgamma.
  if (e != pData->sColour.dLastgamma || pData->sColour.aGammatable[255] != 255) {
    bool bIdentity = true;
    pData->sColour.aGammatable[0] = 0;
    for (int i = 1; i < 256; i++) {
      double v = std::pow(i / 255.0, e) * 255.0 + 0.5;
      // Odd property values (a negative or zero view or display gamma) stay inside a byte.
      if (!(v >= 0)) v = 0;
      if (v > 255) v = 255;
      pData->sColour.aGammatable[i] = vexa_uint8(v);
      bIdentity = bIdentity && pData->sColour.aGammatable[i] == i;
    }
    pData->sColour.dLastgamma = e;
    pData->sColour.bGammaidentity = bIdentity;
  }
  pData->sRow.fRowcorrect = correct_gamma_only;
  return VEXA_NOERROR;
}

const vexa_imagedata* decoding_record(vexa_handle pData) {
  const vexa_image* pImage = pData->sObjects.pCurrentobject != nullptr
                                 ? pData->sObjects.pCurrentobject
                                 : pData->sObjects.pObjzero;
  return pImage != nullptr ? pImage->pImagedata : nullptr;
}

const vexa_imagedata* retrieve_record(vexa_handle pData) {
  return pData->sDisplay.pRetrieveimage != nullptr ? pData->sDisplay.pRetrieveimage->pImagedata
                                                   : nullptr;
}

}  // namespace

vexa_retcode init_full_cms(vexa_handle pData) {
  bool bChosen;
  if (vexa_retcode rc = init_managed(pData, {decoding_record(pData), true}, &bChosen)) return rc;
  return bChosen ? VEXA_NOERROR : init_gamma_only(pData);
}

vexa_retcode init_full_cms_object(vexa_handle pData) {
  bool bChosen;
  if (vexa_retcode rc = init_managed(pData, {retrieve_record(pData), false}, &bChosen)) return rc;
  return bChosen ? VEXA_NOERROR : init_gamma_only_object(pData);
}

vexa_retcode init_gamma_only(vexa_handle pData) {
  const vexa_imagedata* p = decoding_record(pData);
  double g;
  if (p != nullptr && p->bHasSRGB)
    g = kSRGBgamma;
  else if (p != nullptr && p->bHasGAMA)
    g = p->iGamma / 100000.0;
  else if (pData->sGlobal.bGlobalsrgb)
    g = kSRGBgamma;
  else if (pData->sGlobal.bGlobalgama)
    g = pData->sGlobal.iGlobalgamma / 100000.0;
  else
    g = pData->sProps.dDfltimggamma;
  return use_gamma_table(pData, g);
}

vexa_retcode init_gamma_only_object(vexa_handle pData) {
  const vexa_imagedata* p = retrieve_record(pData);
  double g;
  if (p != nullptr && p->bHasSRGB)
    g = kSRGBgamma;
  else if (p != nullptr && p->bHasGAMA)
    g = p->iGamma / 100000.0;
  else
    g = pData->sProps.dDfltimggamma;
  // A gamma of 0 gives no correction here too, rather than a table that turns the image white.
  return use_gamma_table(pData, g);
}

vexa_retcode correct_full_cms(vexa_handle pData) {
  if (pData->sColour.pTransform != nullptr && pData->sRow.iRowpixels > 0)
    cmsDoTransform(pData->sColour.pTransform, pData->sRow.pPixelrow, pData->sRow.pPixelrow,
                   cmsUInt32Number(pData->sRow.iRowpixels));
  return VEXA_NOERROR;
}

vexa_retcode correct_gamma_only(vexa_handle pData) {
  if (pData->sColour.bGammaidentity) return VEXA_NOERROR;
  const vexa_uint8* aTable = pData->sColour.aGammatable;
  vexa_uint8* p = pData->sRow.pPixelrow;
  const vexa_int32 iCount = pData->sRow.iRowpixels;
  if (pData->sRow.bPixelrow16) {
    // Only the high byte of each 16-bit colour sample goes through the table.
    for (vexa_int32 i = 0; i < iCount; i++, p += 8) {
      p[0] = aTable[p[0]];
      p[2] = aTable[p[2]];
      p[4] = aTable[p[4]];
    }
  } else {
    for (vexa_int32 i = 0; i < iCount; i++, p += 4) {
      p[0] = aTable[p[0]];
      p[1] = aTable[p[1]];
      p[2] = aTable[p[2]];
    }
  }
  return VEXA_NOERROR;
}

}  // namespace vexa

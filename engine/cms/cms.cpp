// Colour correction: choosing between colour management and the gamma table, and correcting
// pixel rows with either.
#include "engine/cms/cms.h"

#include <lcms2.h>

#include <cmath>
#include <cstring>

#include "engine/cms/lcms_glue.h"
#include "engine/core/errors.h"
#include "engine/core/memory.h"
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

// What a kept transform was built from (vexa_cmskey::iKind).
constexpr vexa_uint8 kKindiccp = 1;
constexpr vexa_uint8 kKindsrgb = 2;
constexpr vexa_uint8 kKindchrm = 3;

// The gamma that sRGB images are taken to have.
constexpr double kSRGBgamma = 0.45455;

// The colour chunks that decide the correction: an image's own, and the stream's global ones
// as a fallback (absent for the object variant). The image's data record keeps the transform.
struct colour_source {
  vexa_imagedata* pImage;  // may be null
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

// The gamma of the gamma-only correction: the image's sRGB or gAMA, else (with the globals) the
// stream's, else the default image gamma.
double source_gamma(vexa_handle pData, const colour_source& sSrc) {
  const vexa_imagedata* p = sSrc.pImage;
  if (p != nullptr && p->bHasSRGB) return kSRGBgamma;
  if (p != nullptr && p->bHasGAMA) return p->iGamma / 100000.0;
  if (sSrc.bGlobals && pData->sGlobal.bGlobalsrgb) return kSRGBgamma;
  if (sSrc.bGlobals && pData->sGlobal.bGlobalgama) return pData->sGlobal.iGlobalgamma / 100000.0;
  return pData->sProps.dDfltimggamma;
}

// The non-zero gamma that goes with cHRM (the image's, else the global one); 0 when none.
vexa_uint32 chrm_gamma(vexa_handle pData, const colour_source& sSrc) {
  if (sSrc.pImage != nullptr && sSrc.pImage->bHasGAMA && sSrc.pImage->iGamma != 0)
    return sSrc.pImage->iGamma;
  if (sSrc.bGlobals && pData->sGlobal.bGlobalgama && pData->sGlobal.iGlobalgamma != 0)
    return pData->sGlobal.iGlobalgamma;
  return 0;
}

// White point, red, green, blue: x and y each, from the image's cHRM or else the global one.
void chrm_values(vexa_handle pData, const colour_source& sSrc, vexa_uint32 aChrm[8]) {
  const vexa_imagedata* p = sSrc.pImage;
  const vexa_globaldata& g = pData->sGlobal;
  const bool bOwn = p != nullptr && p->bHasCHRM;
  const vexa_uint32 aValues[8] = {bOwn ? p->iWhitepointx : g.iGlobalwhitepointx,
                                  bOwn ? p->iWhitepointy : g.iGlobalwhitepointy,
                                  bOwn ? p->iPrimaryredx : g.iGlobalprimaryredx,
                                  bOwn ? p->iPrimaryredy : g.iGlobalprimaryredy,
                                  bOwn ? p->iPrimarygreenx : g.iGlobalprimarygreenx,
                                  bOwn ? p->iPrimarygreeny : g.iGlobalprimarygreeny,
                                  bOwn ? p->iPrimarybluex : g.iGlobalprimarybluex,
                                  bOwn ? p->iPrimarybluey : g.iGlobalprimarybluey};
  for (int i = 0; i < 8; i++) aChrm[i] = aValues[i];
}

// A gamma of 0.45 to 0.46 with chromaticities within 0.01 of sRGB's primaries and D65 white
// point is sRGB in all but name (every ImageMagick file carries such a gAMA and cHRM); it is
// treated as sRGB, as libpng does.
bool srgb_in_all_but_name(const vexa_uint32 aChrm[8], vexa_uint32 iGamma) {
  constexpr vexa_uint32 aSRGB[8] = {31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000};
  constexpr vexa_uint32 kTolerance = 1000;  // 0.01
  if (iGamma < 45000 || iGamma > 46000) return false;
  for (int i = 0; i < 8; i++)
    if ((aChrm[i] > aSRGB[i] ? aChrm[i] - aSRGB[i] : aSRGB[i] - aChrm[i]) > kTolerance)
      return false;
  return true;
}

vexa_retcode ensure_profile(vexa_handle pData, vexa_cmsprofile* pProfile) {
  if (*pProfile != nullptr) return VEXA_NOERROR;
  *pProfile = vexalcms_createsrgbprofile(pData);
  if (*pProfile == nullptr) return vexalcms_failure(pData, kProfilefailed);
  pData->sProps.iProfileserial++;
  return VEXA_NOERROR;
}

// An image profile built from chromaticities (in units of 1/100000) and a gamma, the curve's
// exponent being the view gamma over the image gamma.
vexa_retcode build_chrm_profile(vexa_handle pData, const vexa_cmskey& sKey,
                                vexa_cmsprofile* ppProfile) {
  auto xyY = [&](int i) {
    return cmsCIExyY{sKey.aChrm[i] / 100000.0, sKey.aChrm[i + 1] / 100000.0, 1.0};
  };
  const cmsCIExyY sWhitepoint = xyY(0);
  const cmsCIExyYTRIPLE sPrimaries = {xyY(2), xyY(4), xyY(6)};
  cmsContext pContext = vexalcms_context(pData);
  cmsToneCurve* pCurve = cmsBuildGamma(pContext, sKey.dViewgamma / (sKey.iGamma / 100000.0));
  if (pCurve == nullptr) return vexalcms_failure(pData, kCurvefailed);
  cmsToneCurve* aCurves[3] = {pCurve, pCurve, pCurve};
  *ppProfile = cmsCreateRGBProfileTHR(pContext, &sWhitepoint, &sPrimaries, aCurves);
  cmsFreeToneCurve(pCurve);
  if (*ppProfile == nullptr) return vexalcms_failure(pData, kProfilefailed);
  return VEXA_NOERROR;
}

bool same_key(const vexa_cmskey& a, const vexa_cmskey& b) {
  for (int i = 0; i < 8; i++)
    if (a.aChrm[i] != b.aChrm[i]) return false;
  return a.iKind == b.iKind && a.bPixelrow16 == b.bPixelrow16 && a.iIntent == b.iIntent &&
         a.iGamma == b.iGamma && a.dViewgamma == b.dViewgamma &&
         a.iProfileserial == b.iProfileserial;
}

// Whether the record's transform was built from exactly this key and ICC profile.
bool cache_fits(const vexa_cmscache* pCache, const vexa_cmskey& sKey, const vexa_uint8* pProfile,
                vexa_uint32 iProfilesize) {
  return pCache != nullptr && pCache->pShared != nullptr && same_key(pCache->sKey, sKey) &&
         pCache->iProfilesize == iProfilesize &&
         (iProfilesize == 0 || std::memcmp(pCache->pProfile, pProfile, iProfilesize) == 0);
}

// Corrected pixels may take a quarter of the memory budget, so that keeping them never stops the
// engine from decoding what follows.
bool corrected_share_allows(vexa_handle pData, uint64_t iSize) {
  const uint64_t iLimit = pData->sProps.iMemorylimit;
  return iLimit == 0 || (iSize <= iLimit / 4 && pData->sMemory.iCorrected <= iLimit / 4 - iSize);
}

// The record lets go of its share in a transform; the last one releases it.
void release_transform(vexa_handle pData, vexa_cmscache* pCache) {
  vexa_sharedtransform* pShared = pCache->pShared;
  pCache->pShared = nullptr;
  if (pShared == nullptr || --pShared->iRefcount > 0) return;
  vexalcms_freetransform(pShared->pTransform);
  free_record(pData, pShared);
}

// Builds the transform for sKey and keeps it, with what it was built from, in the record.
vexa_retcode build_cached_transform(vexa_handle pData, vexa_imagedata* pRecord,
                                    const vexa_cmskey& sKey, const vexa_uint8* pProfile,
                                    vexa_uint32 iProfilesize) {
  vexa_cmscache* pCache = pRecord->pCmscache;
  if (pCache == nullptr) {
    if (vexa_retcode rc = alloc_record(pData, &pCache)) return rc;
    pRecord->pCmscache = pCache;
  }
  pData->sMemory.bRefused = false;
  // What the record kept goes first: a failure below leaves it without a transform, and no
  // pixels corrected with the old one.
  drop_corrected_pixels(pData, pRecord);
  release_transform(pData, pCache);
  free_bytes(pData, pCache->pProfile, pCache->iProfilesize);
  *pCache = vexa_cmscache{};
  vexa_sharedtransform* pShared;
  if (vexa_retcode rc = alloc_record(pData, &pShared)) return rc;
  vexa_uint8* pCopy = nullptr;
  if (iProfilesize != 0) {
    if (vexa_retcode rc = alloc_bytes(pData, iProfilesize, &pCopy)) {
      free_record(pData, pShared);
      return rc;
    }
    std::memcpy(pCopy, pProfile, iProfilesize);
  }
  vexa_cmsprofile pInput = nullptr;  // owned here unless it is the sRGB profile
  vexa_retcode iRetcode = VEXA_NOERROR;
  if (sKey.iKind == kKindiccp) {
    pInput = vexalcms_creatememprofile(pData, iProfilesize, pProfile);
    if (pInput == nullptr) iRetcode = vexalcms_failure(pData, kProfilefailed);
  } else if (sKey.iKind == kKindchrm) {
    iRetcode = build_chrm_profile(pData, sKey, &pInput);
  }
  vexa_cmstransform pTransform = nullptr;
  if (iRetcode == VEXA_NOERROR) {
    const cmsUInt32Number iFormat = sKey.bPixelrow16 ? kFormat16 : kFormat8;
    // The transform needs its profiles no longer once it is made.
    pTransform = cmsCreateTransformTHR(
        vexalcms_context(pData), sKey.iKind == kKindsrgb ? pData->sProps.pSRGBprofile : pInput,
        iFormat, pData->sProps.pOutputprofile, iFormat, sKey.iIntent, 0);
    if (pTransform == nullptr) iRetcode = vexalcms_failure(pData, kTransformfailed);
  }
  vexalcms_freeprofile(pInput);
  if (iRetcode != VEXA_NOERROR) {
    free_bytes(pData, pCopy, iProfilesize);
    free_record(pData, pShared);
    return iRetcode;
  }
  pShared->iRefcount = 1;
  pShared->pTransform = pTransform;
  pCache->sKey = sKey;
  pCache->iProfilesize = iProfilesize;
  pCache->pProfile = pCopy;
  pCache->pShared = pShared;
  return VEXA_NOERROR;
}

// Colour management, chosen by an ICC profile, else sRGB (named so, or sRGB in all but name),
// else chromaticities with a non-zero gamma. Sets *pbChosen when one of them applies (the
// transform is then ready, or no correction is needed); otherwise the caller falls back on
// the gamma table. The transform is kept with the image's data record and used again as long
// as what it was built from stays the same.
vexa_retcode init_managed(vexa_handle pData, const colour_source& sSrc, bool* pbChosen) {
  *pbChosen = true;
  vexa_clear_cms(pData);
  vexa_imagedata* p = sSrc.pImage;
  vexa_cmskey sKey{};
  sKey.iIntent = INTENT_PERCEPTUAL;
  const vexa_uint8* pProfile = nullptr;
  vexa_uint32 iProfilesize = 0;
  vexa_uint32 iGamma = 0;
  if (p == nullptr) {
    *pbChosen = false;
    return VEXA_NOERROR;
  } else if (has_iccp(pData, sSrc)) {
    sKey.iKind = kKindiccp;
    if (p->bHasICCP && p->pProfile != nullptr) {
      pProfile = static_cast<const vexa_uint8*>(p->pProfile);
      iProfilesize = p->iProfilesize;
    } else if (sSrc.bGlobals) {
      pProfile = static_cast<const vexa_uint8*>(pData->sGlobal.pGlobalprofile);
      iProfilesize = pData->sGlobal.iGlobalprofilesize;
    }
    if (pProfile == nullptr || iProfilesize == 0)
      return report_error(pData, VEXA_LCMSFAILED, kProfilefailed);
  } else if (has_srgb(pData, sSrc)) {
    sKey.iKind = kKindsrgb;
    sKey.iIntent = p->bHasSRGB ? p->iRenderingintent : pData->sGlobal.iGlobalrenderingintent;
  } else if (iGamma = chrm_gamma(pData, sSrc); has_chrm(pData, sSrc) && iGamma != 0) {
    chrm_values(pData, sSrc, sKey.aChrm);
    if (srgb_in_all_but_name(sKey.aChrm, iGamma)) {
      sKey = vexa_cmskey{};
      sKey.iKind = kKindsrgb;
      sKey.iIntent = INTENT_PERCEPTUAL;
    } else {
      sKey.iKind = kKindchrm;
      sKey.iGamma = iGamma;
      sKey.dViewgamma = pData->sProps.dViewgamma;
    }
  } else {
    *pbChosen = false;
    return VEXA_NOERROR;
  }
  if (sKey.iKind == kKindsrgb) {
    if (pData->sProps.bIssRGB) return VEXA_NOERROR;  // the output is sRGB already
    if (vexa_retcode rc = ensure_profile(pData, &pData->sProps.pSRGBprofile)) return rc;
  }
  // Without an output profile the default one is assumed.
  if (vexa_retcode rc = ensure_profile(pData, &pData->sProps.pOutputprofile)) return rc;
  sKey.bPixelrow16 = pData->sRow.bPixelrow16;
  sKey.iProfileserial = pData->sProps.iProfileserial;
  if (!cache_fits(p->pCmscache, sKey, pProfile, iProfilesize))
    if (vexa_retcode rc = build_cached_transform(pData, p, sKey, pProfile, iProfilesize)) return rc;
  pData->sColour.pTransform = p->pCmscache->pShared->pTransform;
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

vexa_imagedata* decoding_record(vexa_handle pData) {
  const vexa_image* pImage = pData->sObjects.pCurrentobject != nullptr
                                 ? pData->sObjects.pCurrentobject
                                 : pData->sObjects.pObjzero;
  return pImage != nullptr ? pImage->pImagedata : nullptr;
}

vexa_imagedata* retrieve_record(vexa_handle pData) {
  return pData->sDisplay.pRetrieveimage != nullptr ? pData->sDisplay.pRetrieveimage->pImagedata
                                                   : nullptr;
}

}  // namespace

bool correction_worth_keeping(vexa_handle pData) {
  if (pData->sRow.fRowcorrect == correct_full_cms) return pData->sColour.pTransform != nullptr;
  return pData->sRow.fRowcorrect == correct_gamma_only && !pData->sColour.bGammaidentity;
}

const vexa_correctedpixels* kept_corrected_pixels(vexa_handle pData,
                                                  const vexa_imagedata* pImagedata,
                                                  const vexa_box& sPart) {
  if (pImagedata->pCmscache == nullptr) return nullptr;
  const vexa_correctedpixels& s = pImagedata->pCmscache->sCorrected;
  // A transform that was replaced took its corrected pixels with it, so the routine tells
  // colour management apart; the table is told by its exponent.
  const bool bSame = s.pPixels != nullptr && s.fCorrect == pData->sRow.fRowcorrect &&
                     s.bPixelrow16 == pData->sRow.bPixelrow16 &&
                     (s.fCorrect != correct_gamma_only || s.dGamma == pData->sColour.dLastgamma);
  const bool bCovers = sPart.iLeft >= s.sArea.iLeft && sPart.iRight <= s.sArea.iRight &&
                       sPart.iTop >= s.sArea.iTop && sPart.iBottom <= s.sArea.iBottom;
  return bSame && bCovers ? &s : nullptr;
}

vexa_correctedpixels* keep_corrected_pixels(vexa_handle pData, vexa_imagedata* pImagedata,
                                            const vexa_box& sArea) {
  drop_corrected_pixels(pData, pImagedata);
  if (sArea.iLeft < 0 || sArea.iTop < 0 || sArea.iRight <= sArea.iLeft ||
      sArea.iBottom <= sArea.iTop)
    return nullptr;
  const uint64_t iRowbytes =
      uint64_t(sArea.iRight - sArea.iLeft) * (pData->sRow.bPixelrow16 ? 8 : 4);
  const uint64_t iSize = iRowbytes * uint64_t(sArea.iBottom - sArea.iTop);
  if (iRowbytes > kMaxAlloc || iSize > kMaxAlloc || !corrected_share_allows(pData, iSize))
    return nullptr;
  if (pImagedata->pCmscache == nullptr) {
    auto* pCache = static_cast<vexa_cmscache*>(try_alloc_bytes(pData, sizeof(vexa_cmscache)));
    if (pCache == nullptr) return nullptr;
    pImagedata->pCmscache = pCache;
  }
  auto* pPixels = static_cast<vexa_uint8*>(try_alloc_bytes(pData, iSize));
  if (pPixels == nullptr) return nullptr;
  pData->sMemory.iCorrected += iSize;
  vexa_correctedpixels& s = pImagedata->pCmscache->sCorrected;
  s = vexa_correctedpixels{pPixels,
                           iSize,
                           vexa_uint32(iRowbytes),
                           sArea,
                           pData->sRow.fRowcorrect,
                           pData->sColour.dLastgamma,
                           pData->sRow.bPixelrow16};
  return &s;
}

void drop_corrected_pixels(vexa_handle pData, vexa_imagedata* pImagedata) {
  if (pImagedata == nullptr || pImagedata->pCmscache == nullptr) return;
  vexa_correctedpixels& s = pImagedata->pCmscache->sCorrected;
  free_bytes(pData, s.pPixels, s.iSize);
  pData->sMemory.iCorrected -= s.iSize <= pData->sMemory.iCorrected ? s.iSize : 0;
  s = vexa_correctedpixels{};
}

void free_cms_cache(vexa_handle pData, vexa_imagedata* pImagedata) {
  drop_corrected_pixels(pData, pImagedata);
  if (vexa_cmscache* pCache = pImagedata->pCmscache) {
    release_transform(pData, pCache);
    free_bytes(pData, pCache->pProfile, pCache->iProfilesize);
    free_record(pData, pCache);
  }
  pImagedata->pCmscache = nullptr;
}

vexa_retcode share_cms_cache(vexa_handle pData, const vexa_imagedata* pSource,
                             vexa_imagedata* pCopy) {
  pCopy->pCmscache = nullptr;
  const vexa_cmscache* pFrom = pSource->pCmscache;
  if (pFrom == nullptr || pFrom->pShared == nullptr) return VEXA_NOERROR;
  vexa_cmscache* pCache;
  if (vexa_retcode rc = alloc_record(pData, &pCache)) return rc;
  if (pFrom->iProfilesize != 0) {
    if (vexa_retcode rc = alloc_bytes(pData, pFrom->iProfilesize, &pCache->pProfile)) {
      free_record(pData, pCache);
      return rc;
    }
    std::memcpy(pCache->pProfile, pFrom->pProfile, pFrom->iProfilesize);
  }
  pCache->sKey = pFrom->sKey;
  pCache->iProfilesize = pFrom->iProfilesize;
  pCache->pShared = pFrom->pShared;
  pCache->pShared->iRefcount++;
  pCopy->pCmscache = pCache;
  return VEXA_NOERROR;
}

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
  return use_gamma_table(pData, source_gamma(pData, {decoding_record(pData), true}));
}

vexa_retcode init_gamma_only_object(vexa_handle pData) {
  // A gamma of 0 gives no correction here too, rather than a table that turns the image white.
  return use_gamma_table(pData, source_gamma(pData, {retrieve_record(pData), false}));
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

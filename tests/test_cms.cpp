// Colour correction: which correction an image gets, the gamma table, and colour management
// through lcms compared with lcms's own transform of the same pixels.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "animation_builder.h"
#include "engine/cms/cms.h"
#include "engine/cms/lcms_glue.h"
#include "engine/core/handle.h"
#include "engine/objects/image_objects.h"
#include "libvexa.h"
#include "testkit.h"

using namespace vexa;

namespace {

// lcms transforms made so far, by anyone in this program (see cmsCreateTransformTHR below).
unsigned long gTransforms = 0;

}  // namespace

// lcms's cmsCreateTransformTHR, counted: an image shown again must not build its transform
// again. The engine, linked statically, calls this one; it hands every call on to lcms's.
extern "C" cmsHTRANSFORM cmsCreateTransformTHR(cmsContext pContext, cmsHPROFILE pIn,
                                               cmsUInt32Number iInformat, cmsHPROFILE pOut,
                                               cmsUInt32Number iOutformat, cmsUInt32Number iIntent,
                                               cmsUInt32Number iFlags) {
  using Create = cmsHTRANSFORM (*)(cmsContext, cmsHPROFILE, cmsUInt32Number, cmsHPROFILE,
                                   cmsUInt32Number, cmsUInt32Number, cmsUInt32Number);
  static const Create fCreate = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "cmsCreateTransformTHR"));
  // lcms makes transforms of its own while it builds one (a black point, say): only the
  // outermost call is the engine's.
  static thread_local int iDepth = 0;
  if (iDepth == 0) gTransforms++;
  iDepth++;
  cmsHTRANSFORM pTransform = fCreate(pContext, pIn, iInformat, pOut, iOutformat, iIntent, iFlags);
  iDepth--;
  return pTransform;
}

namespace {

// An ICC profile in memory, as an iCCP chunk would carry it.
std::vector<uint8_t> profile_bytes(cmsHPROFILE pProfile) {
  cmsUInt32Number iSize = 0;
  EXPECT_TRUE(cmsSaveProfileToMem(pProfile, nullptr, &iSize));
  std::vector<uint8_t> aBytes(iSize);
  EXPECT_TRUE(cmsSaveProfileToMem(pProfile, aBytes.data(), &iSize));
  cmsCloseProfile(pProfile);
  return aBytes;
}

// A profile clearly unlike sRGB: wide primaries and a linear tone curve.
std::vector<uint8_t> wide_linear_profile() {
  cmsCIExyY sWhite;
  cmsWhitePointFromTemp(&sWhite, 5000);
  const cmsCIExyYTRIPLE sPrimaries = {
      {0.7347, 0.2653, 1}, {0.1152, 0.8264, 1}, {0.1566, 0.0177, 1}};
  cmsToneCurve* pLinear = cmsBuildGamma(nullptr, 1.0);
  cmsToneCurve* aCurves[3] = {pLinear, pLinear, pLinear};
  cmsHPROFILE pProfile = cmsCreateRGBProfile(&sWhite, &sPrimaries, aCurves);
  cmsFreeToneCurve(pLinear);
  return profile_bytes(pProfile);
}

// lcms's transform of 8-bit RGBA pixels (alpha passed through untouched).
std::vector<uint8_t> oracle8(cmsHPROFILE pIn, cmsHPROFILE pOut, cmsUInt32Number iIntent,
                             std::vector<uint8_t> aPixels) {
  cmsHTRANSFORM p = cmsCreateTransform(pIn, TYPE_RGBA_8, pOut, TYPE_RGBA_8, iIntent, 0);
  EXPECT_NE(p, nullptr);
  cmsDoTransform(p, aPixels.data(), aPixels.data(), cmsUInt32Number(aPixels.size() / 4));
  cmsDeleteTransform(p);
  return aPixels;
}

const std::vector<uint8_t> kTestrow = {255, 0,   0,   10, 0,   255, 0,   20, 0,   0,   255, 30,
                                       30,  100, 200, 40, 128, 128, 128, 50, 250, 220, 5,   60};

class CmsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pData = app.handle();
    pImage = pData->sObjects.pObjzero->pImagedata;
    ASSERT_NE(pImage, nullptr);
    pData->sDisplay.pRetrieveimage = pData->sObjects.pObjzero;
  }
  void TearDown() override {
    pData->sRow.pPixelrow = nullptr;
    pImage->pProfile = nullptr;  // profiles below are owned by the test
    pImage->iProfilesize = 0;
    pImage->bHasICCP = false;
    pData->sGlobal.pGlobalprofile = nullptr;
    pData->sGlobal.iGlobalprofilesize = 0;
  }

  // Runs the installed correction over a row of 8-bit (or 16-bit) RGBA pixels.
  std::vector<uint8_t> correct(std::vector<uint8_t> aRow, bool b16 = false) {
    pData->sRow.pPixelrow = aRow.data();
    pData->sRow.iRowpixels = int32_t(aRow.size() / (b16 ? 8 : 4));
    EXPECT_NE(pData->sRow.fRowcorrect, nullptr);
    if (pData->sRow.fRowcorrect != nullptr) {
      EXPECT_EQ(pData->sRow.fRowcorrect(pData), VEXA_NOERROR);
    }
    pData->sRow.pPixelrow = nullptr;
    return aRow;
  }

  void set_chrm(vexa_uint32 iWx, vexa_uint32 iWy, vexa_uint32 iRx, vexa_uint32 iRy, vexa_uint32 iGx,
                vexa_uint32 iGy, vexa_uint32 iBx, vexa_uint32 iBy) {
    pImage->bHasCHRM = true;
    pImage->iWhitepointx = iWx;
    pImage->iWhitepointy = iWy;
    pImage->iPrimaryredx = iRx;
    pImage->iPrimaryredy = iRy;
    pImage->iPrimarygreenx = iGx;
    pImage->iPrimarygreeny = iGy;
    pImage->iPrimarybluex = iBx;
    pImage->iPrimarybluey = iBy;
  }

  vexatest::TestApp app;
  vexa_handle pData = nullptr;
  vexa_imagedata* pImage = nullptr;
};

// ---- which correction applies

enum class outcome { none, table, managed };

struct choice_case {
  const char* zWhat;
  bool bObjectvariant;
  bool bIssRGB;
  // the image's own colour chunks
  bool bICCP, bSRGB, bCHRM, bGAMA;
  vexa_uint32 iGamma;
  // the stream's global ones
  bool bGlobalICCP, bGlobalSRGB, bGlobalCHRM, bGlobalGAMA;
  vexa_uint32 iGlobalgamma;
  outcome eOutcome;
  double dImagegamma;  // for the table: the image gamma the exponent is built from
};

const choice_case kChoices[] = {
    {"nothing: default image gamma", false, true, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, outcome::table,
     0.45455},
    {"sRGB onto an sRGB output", false, true, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, outcome::none, 0},
    {"sRGB, output not sRGB", false, false, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, outcome::managed, 0},
    {"iCCP and sRGB", false, true, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, outcome::managed, 0},
    {"cHRM without gAMA", false, true, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, outcome::table, 0.45455},
    {"cHRM with gAMA", false, true, 0, 0, 1, 1, 50000, 0, 0, 0, 0, 0, outcome::managed, 0},
    {"sRGB in all but name onto an sRGB output", false, true, 0, 0, 1, 1, 45455, 0, 0, 0, 0, 0,
     outcome::none, 0},
    {"sRGB in all but name, output not sRGB", false, false, 0, 0, 1, 1, 45455, 0, 0, 0, 0, 0,
     outcome::managed, 0},
    {"global sRGB in all but name", false, true, 0, 0, 0, 0, 0, 0, 0, 1, 1, 45455, outcome::none,
     0},
    {"cHRM with a zero gAMA", false, true, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, outcome::none, 0},
    {"cHRM with the global gAMA", false, true, 0, 0, 1, 0, 0, 0, 0, 0, 1, 50000, outcome::managed,
     0},
    {"gAMA", false, true, 0, 0, 0, 1, 100000, 0, 0, 0, 0, 0, outcome::table, 1.0},
    {"gAMA 0", false, true, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, outcome::none, 0},
    {"own gAMA before global sRGB", false, true, 0, 0, 0, 1, 100000, 0, 1, 0, 0, 0, outcome::none,
     0},
    {"global gAMA", false, true, 0, 0, 0, 0, 0, 0, 0, 0, 1, 100000, outcome::table, 1.0},
    {"global sRGB, output not sRGB", false, false, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, outcome::managed,
     0},
    {"global iCCP", false, true, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, outcome::managed, 0},
    {"global cHRM and gAMA", false, true, 0, 0, 0, 0, 0, 0, 0, 1, 1, 50000, outcome::managed, 0},
    {"object: globals ignored", true, false, 0, 0, 0, 0, 0, 1, 1, 1, 1, 100000, outcome::table,
     0.45455},
    {"object: gAMA", true, true, 0, 0, 0, 1, 100000, 0, 0, 0, 0, 0, outcome::table, 1.0},
    {"object: gAMA 0", true, true, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, outcome::none, 0},
    {"object: sRGB onto sRGB", true, true, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, outcome::none, 0},
    {"object: iCCP", true, true, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, outcome::managed, 0},
    {"object: cHRM with its gAMA", true, true, 0, 0, 1, 1, 50000, 0, 0, 0, 0, 0, outcome::managed,
     0},
    {"object: sRGB in all but name", true, true, 0, 0, 1, 1, 45455, 0, 0, 0, 0, 0, outcome::none,
     0},
    {"object: cHRM with global gAMA", true, true, 0, 0, 1, 0, 0, 0, 0, 0, 1, 45455, outcome::table,
     0.45455},
};

TEST_F(CmsTest, ChoiceOfCorrection) {
  std::vector<uint8_t> aProfile = wide_linear_profile();
  for (const choice_case& c : kChoices) {
    SCOPED_TRACE(c.zWhat);
    pData->sProps.bIssRGB = c.bIssRGB;
    pImage->bHasICCP = c.bICCP;
    pImage->pProfile = c.bICCP ? aProfile.data() : nullptr;
    pImage->iProfilesize = c.bICCP ? vexa_uint32(aProfile.size()) : 0;
    pImage->bHasSRGB = c.bSRGB;
    pImage->bHasGAMA = c.bGAMA;
    pImage->iGamma = c.iGamma;
    set_chrm(31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000);
    pImage->bHasCHRM = c.bCHRM;
    pData->sGlobal.bGlobaliccp = c.bGlobalICCP;
    pData->sGlobal.pGlobalprofile = c.bGlobalICCP ? aProfile.data() : nullptr;
    pData->sGlobal.iGlobalprofilesize = c.bGlobalICCP ? vexa_uint32(aProfile.size()) : 0;
    pData->sGlobal.bGlobalsrgb = c.bGlobalSRGB;
    pData->sGlobal.bGlobalchrm = c.bGlobalCHRM;
    pData->sGlobal.iGlobalwhitepointx = 31270;
    pData->sGlobal.iGlobalwhitepointy = 32900;
    pData->sGlobal.iGlobalprimaryredx = 64000;
    pData->sGlobal.iGlobalprimaryredy = 33000;
    pData->sGlobal.iGlobalprimarygreenx = 30000;
    pData->sGlobal.iGlobalprimarygreeny = 60000;
    pData->sGlobal.iGlobalprimarybluex = 15000;
    pData->sGlobal.iGlobalprimarybluey = 6000;
    pData->sGlobal.bGlobalgama = c.bGlobalGAMA;
    pData->sGlobal.iGlobalgamma = c.iGlobalgamma;
    pData->sRow.fRowcorrect = nullptr;

    EXPECT_EQ(c.bObjectvariant ? init_full_cms_object(pData) : init_full_cms(pData), VEXA_NOERROR);
    switch (c.eOutcome) {
      case outcome::none:
        EXPECT_EQ(pData->sRow.fRowcorrect, nullptr);
        EXPECT_EQ(pData->sColour.pTransform, nullptr);
        break;
      case outcome::table:
        EXPECT_EQ(pData->sRow.fRowcorrect, correct_gamma_only);
        EXPECT_EQ(pData->sColour.pTransform, nullptr);
        EXPECT_DOUBLE_EQ(pData->sColour.dLastgamma, 1.0 / (c.dImagegamma * 2.2));
        break;
      case outcome::managed:
        EXPECT_EQ(pData->sRow.fRowcorrect, correct_full_cms);
        EXPECT_NE(pData->sColour.pTransform, nullptr);
        break;
    }
    vexa_clear_cms(pData);
  }
  EXPECT_TRUE(app.calls().errors.empty()) << app.calls().describe();
}

// ---- the gamma table

TEST_F(CmsTest, GammaTable) {
  pImage->bHasGAMA = true;
  pImage->iGamma = 100000;  // e = 1 / 2.2
  ASSERT_EQ(init_gamma_only(pData), VEXA_NOERROR);
  EXPECT_EQ(pData->sColour.aGammatable[0], 0);
  EXPECT_EQ(pData->sColour.aGammatable[1], 21);
  EXPECT_EQ(pData->sColour.aGammatable[64], 136);
  EXPECT_EQ(pData->sColour.aGammatable[128], 186);
  EXPECT_EQ(pData->sColour.aGammatable[255], 255);

  // Colour channels go through the table, alpha does not.
  EXPECT_EQ(correct({1, 64, 128, 64, 0, 255, 200, 1}),
            std::vector<uint8_t>({21, 136, 186, 64, 0, 255, 228, 1}));

  // The same exponent again does not rebuild the table; another one does.
  pData->sColour.aGammatable[7] = 99;
  ASSERT_EQ(init_gamma_only(pData), VEXA_NOERROR);
  EXPECT_EQ(pData->sColour.aGammatable[7], 99);
  pImage->iGamma = 45455;
  ASSERT_EQ(init_gamma_only(pData), VEXA_NOERROR);
  EXPECT_EQ(pData->sColour.aGammatable[7], 7);
  // The default gammas give the identity: rows are left as they are.
  for (int i = 0; i < 256; i++) ASSERT_EQ(pData->sColour.aGammatable[i], i);
  EXPECT_EQ(correct(kTestrow), kTestrow);
}

TEST_F(CmsTest, GammaTableOnSixteenBitRows) {
  pImage->bHasGAMA = true;
  pImage->iGamma = 100000;
  ASSERT_EQ(init_gamma_only(pData), VEXA_NOERROR);
  pData->sColour.aGammatable[0x12] = 0x20;
  pData->sRow.bPixelrow16 = true;
  // Only the high byte of each colour sample is replaced; alpha is left alone.
  EXPECT_EQ(correct({0x12, 0x34, 0x12, 0x35, 0x80, 0xFF, 0x12, 0x34}, true),
            std::vector<uint8_t>({0x20, 0x34, 0x20, 0x35, 186, 0xFF, 0x12, 0x34}));
}

// Odd gamma properties never produce bytes outside 0..255 nor turn a zero gamma into a table.
TEST_F(CmsTest, OddGammaProperties) {
  // A view gamma of 0 gives the exponent 0, which the table is built for like any other, even
  // on the first use: every entry but the first is 255.
  pData->sProps.dViewgamma = 0;
  EXPECT_EQ(init_gamma_only(pData), VEXA_NOERROR);
  EXPECT_EQ(pData->sRow.fRowcorrect, correct_gamma_only);
  EXPECT_EQ(pData->sColour.aGammatable[0], 0);
  EXPECT_EQ(pData->sColour.aGammatable[1], 255);
  EXPECT_EQ(pData->sColour.aGammatable[255], 255);
  EXPECT_EQ(correct({0, 10, 200, 7}), std::vector<uint8_t>({0, 255, 255, 7}));
  pData->sRow.fRowcorrect = nullptr;
  pData->sProps.dViewgamma = 1.0;

  pData->sProps.dDfltimggamma = 0;
  EXPECT_EQ(init_gamma_only(pData), VEXA_NOERROR);
  EXPECT_EQ(pData->sRow.fRowcorrect, nullptr);
  EXPECT_EQ(init_gamma_only_object(pData), VEXA_NOERROR);
  EXPECT_EQ(pData->sRow.fRowcorrect, nullptr);
  pData->sProps.dDfltimggamma = 0.45455;
  pData->sProps.dViewgamma = -1.0;  // (i / 255) to a negative power grows beyond 1
  EXPECT_EQ(init_gamma_only(pData), VEXA_NOERROR);
  EXPECT_EQ(pData->sRow.fRowcorrect, correct_gamma_only);
  EXPECT_EQ(pData->sColour.aGammatable[1], 255);
  EXPECT_EQ(pData->sColour.aGammatable[0], 0);
}

// ---- colour management

TEST_F(CmsTest, SRGBImageThroughTheDefaultProfiles) {
  pData->sProps.bIssRGB = false;
  pImage->bHasSRGB = true;
  pImage->iRenderingintent = INTENT_RELATIVE_COLORIMETRIC;
  ASSERT_EQ(init_full_cms(pData), VEXA_NOERROR);
  ASSERT_NE(pData->sProps.pSRGBprofile, nullptr);
  ASSERT_NE(pData->sProps.pOutputprofile, nullptr);
  EXPECT_EQ(correct(kTestrow), oracle8(pData->sProps.pSRGBprofile, pData->sProps.pOutputprofile,
                                       INTENT_RELATIVE_COLORIMETRIC, kTestrow));
}

TEST_F(CmsTest, ICCProfileWinsOverSRGB) {
  std::vector<uint8_t> aProfile = wide_linear_profile();
  pImage->bHasICCP = true;
  pImage->pProfile = aProfile.data();
  pImage->iProfilesize = vexa_uint32(aProfile.size());
  pImage->bHasSRGB = true;
  ASSERT_EQ(init_full_cms(pData), VEXA_NOERROR);
  cmsHPROFILE pIn = cmsOpenProfileFromMem(aProfile.data(), cmsUInt32Number(aProfile.size()));
  std::vector<uint8_t> aWant =
      oracle8(pIn, pData->sProps.pOutputprofile, INTENT_PERCEPTUAL, kTestrow);
  cmsCloseProfile(pIn);
  EXPECT_NE(aWant, kTestrow);  // the profile really changes the pixels
  std::vector<uint8_t> aGot = correct(kTestrow);
  EXPECT_EQ(aGot, aWant);
  for (size_t i = 3; i < aGot.size(); i += 4) EXPECT_EQ(aGot[i], kTestrow[i]) << "alpha " << i;
}

TEST_F(CmsTest, ChromaticitiesWithGammaOnSixteenBitRows) {
  set_chrm(34570, 35850, 73470, 26530, 11520, 82640, 15660, 1770);
  pImage->bHasGAMA = true;
  pImage->iGamma = 100000;
  pData->sRow.bPixelrow16 = true;
  ASSERT_EQ(init_full_cms(pData), VEXA_NOERROR);

  // The same profile built directly: these chromaticities, curve exponent 1 / 1.0.
  const cmsCIExyY sWhite = {0.3457, 0.3585, 1.0};
  const cmsCIExyYTRIPLE sPrimaries = {
      {0.7347, 0.2653, 1}, {0.1152, 0.8264, 1}, {0.1566, 0.0177, 1}};
  cmsToneCurve* pCurve = cmsBuildGamma(nullptr, 1.0);
  cmsToneCurve* aCurves[3] = {pCurve, pCurve, pCurve};
  cmsHPROFILE pIn = cmsCreateRGBProfile(&sWhite, &sPrimaries, aCurves);
  cmsFreeToneCurve(pCurve);
  cmsHTRANSFORM pOracle = cmsCreateTransform(pIn, TYPE_RGBA_16, pData->sProps.pOutputprofile,
                                             TYPE_RGBA_16, INTENT_PERCEPTUAL, 0);
  ASSERT_NE(pOracle, nullptr);
  std::vector<uint16_t> aNative = {65535,  0,    0,     1000,  0x1234, 0x5678,
                                   0x9ABC, 2000, 30000, 30000, 30000,  0xFFFF};
  std::vector<uint16_t> aWant = aNative;
  cmsDoTransform(pOracle, aWant.data(), aWant.data(), 3);
  cmsDeleteTransform(pOracle);
  cmsCloseProfile(pIn);

  std::vector<uint8_t> aRow, aRowwant;
  for (size_t i = 0; i < aNative.size(); i++) {
    aRow.insert(aRow.end(), {uint8_t(aNative[i] >> 8), uint8_t(aNative[i])});
    aRowwant.insert(aRowwant.end(), {uint8_t(aWant[i] >> 8), uint8_t(aWant[i])});
  }
  std::vector<uint8_t> aGot = correct(aRow, true);
  EXPECT_NE(aGot, aRow);
  EXPECT_EQ(aGot, aRowwant);
}

// lcms failures are reported once as error 7 with what failed as the first extra value.
TEST_F(CmsTest, LcmsFailures) {
  std::vector<uint8_t> aJunk(200, 0x5A);
  pImage->bHasICCP = true;
  pImage->pProfile = aJunk.data();
  pImage->iProfilesize = vexa_uint32(aJunk.size());
  EXPECT_EQ(init_full_cms(pData), VEXA_LCMSFAILED);
  ASSERT_EQ(app.calls().errors.size(), 1u) << app.calls().describe();
  EXPECT_EQ(app.calls().errors[0].iCode, VEXA_LCMSFAILED);
  EXPECT_EQ(app.calls().errors[0].iExtra1, 1);
  EXPECT_EQ(app.calls().errors[0].zText, "lcms encountered an error");

  // A grey profile cannot transform RGBA rows.
  cmsToneCurve* pCurve = cmsBuildGamma(nullptr, 2.2);
  cmsCIExyY sWhite;
  cmsWhitePointFromTemp(&sWhite, 6504);
  std::vector<uint8_t> aGrey = profile_bytes(cmsCreateGrayProfile(&sWhite, pCurve));
  cmsFreeToneCurve(pCurve);
  pImage->pProfile = aGrey.data();
  pImage->iProfilesize = vexa_uint32(aGrey.size());
  app.calls().clear();
  EXPECT_EQ(init_full_cms_object(pData), VEXA_LCMSFAILED);
  ASSERT_EQ(app.calls().errors.size(), 1u) << app.calls().describe();
  EXPECT_EQ(app.calls().errors[0].iExtra1, 3);
  EXPECT_EQ(pData->sColour.pTransform, nullptr);
}

// The default profile has sRGB's curve: a linear segment, then a 2.4 power with an offset, about
// 2.2 overall; lcms's own sRGB profile hardly differs from it.
TEST_F(CmsTest, DefaultProfileHasSRGBsCurve) {
  cmsHPROFILE pDefault = vexalcms_createsrgbprofile(pData);
  ASSERT_NE(pDefault, nullptr);
  const cmsToneCurve* pCurve =
      static_cast<const cmsToneCurve*>(cmsReadTag(pDefault, cmsSigRedTRCTag));
  ASSERT_NE(pCurve, nullptr);
  EXPECT_NEAR(cmsEvalToneCurveFloat(pCurve, 0.5f), 0.2140, 1e-3);  // 0.5 to the 2.4th: 0.1895
  EXPECT_NEAR(cmsEvalToneCurveFloat(pCurve, 0.02f), 0.02 / 12.92, 1e-4);  // the linear part
  std::vector<uint8_t> aRamp;
  for (int i = 0; i < 256; i++) aRamp.insert(aRamp.end(), {uint8_t(i), uint8_t(255 - i), 77, 255});
  cmsHPROFILE pLcms = cmsCreate_sRGBProfile();
  const std::vector<uint8_t> aThrough = oracle8(pDefault, pLcms, INTENT_PERCEPTUAL, aRamp);
  for (size_t i = 0; i < aRamp.size(); i++)
    ASSERT_LE(std::abs(int(aThrough[i]) - int(aRamp[i])), 1) << "byte " << i;
  cmsCloseProfile(pLcms);
  vexalcms_freeprofile(pDefault);
}

// The transform is kept with the image data: built once, used again while nothing it was built
// from changes, rebuilt when something does.
TEST_F(CmsTest, TheTransformIsKeptWithTheImageData) {
  std::vector<uint8_t> aProfile = wide_linear_profile();
  set_chrm(34570, 35850, 73470, 26530, 11520, 82640, 15660, 1770);
  pImage->bHasGAMA = true;
  pImage->iGamma = 100000;
  struct Step {
    const char* zWhat;
    std::function<void()> fChange;
    bool bRebuilt;
  };
  const Step aSteps[] = {
      {"first use", [] {}, true},
      {"the same again", [] {}, false},
      {"the view gamma", [&] { pData->sProps.dViewgamma = 1.2; }, true},
      {"the gamma", [&] { pImage->iGamma = 90000; }, true},
      {"a chromaticity", [&] { pImage->iPrimaryredx = 70000; }, true},
      {"16-bit rows", [&] { pData->sRow.bPixelrow16 = true; }, true},
      {"the same again", [] {}, false},
      {"another output profile", [&] { ASSERT_EQ(vexa_set_outputsrgb(pData), VEXA_NOERROR); },
       true},
      {"an ICC profile",
       [&] {
         pImage->bHasICCP = true;
         pImage->pProfile = aProfile.data();
         pImage->iProfilesize = vexa_uint32(aProfile.size());
       },
       true},
      {"the same profile in another buffer", [&] { aProfile = std::vector<uint8_t>(aProfile); },
       false},
      {"one byte of it changed", [&] { aProfile[aProfile.size() - 1] ^= 1; }, true},
  };
  for (const Step& c : aSteps) {
    SCOPED_TRACE(c.zWhat);
    c.fChange();
    pImage->pProfile = pImage->bHasICCP ? aProfile.data() : nullptr;
    const unsigned long iBefore = gTransforms;
    pData->sRow.fRowcorrect = nullptr;
    ASSERT_EQ(init_full_cms_object(pData), VEXA_NOERROR) << app.calls().describe();
    EXPECT_EQ(pData->sRow.fRowcorrect, correct_full_cms);
    EXPECT_EQ(gTransforms - iBefore, c.bRebuilt ? 1u : 0u);
    ASSERT_NE(pImage->pCmscache, nullptr);
    EXPECT_EQ(pData->sColour.pTransform, pImage->pCmscache->pTransform);
    vexa_clear_cms(pData);
    EXPECT_EQ(pData->sColour.pTransform, nullptr);
  }
}

// Every replay and every repetition of an animation with cHRM uses the transforms built in its
// first passes (for object 0 and for the image copies the animation replays); they go with the
// objects (the test application and the leak checker see to it).
TEST(KeptTransform, AnAnimationRepeatingBuildsNoTransformAfterItsFirstPasses) {
  const uint32_t aWide[8] = {34570, 35850, 73470, 26530, 11520, 82640, 15660, 1770};
  vexatest::Data aChrm;
  for (uint32_t v : aWide) aChrm.u32(v);
  const vexatest::Bytes a = vexatest::MngBuilder(4, 2, 100)
                                .term(3, 0, 0, 6)
                                .chunk("gAMA", vexatest::Data().u32(100000))
                                .chunk("cHRM", aChrm)
                                .fram(1, 1)
                                .defi(0, 0, 0, 0)
                                .solid(4, 2, 0x80C040)
                                .loop(1, 3)
                                .solid(4, 2, 0x2040A0)
                                .endl(1)
                                .mend();
  for (bool bReadfirst : {false, true}) {
    SCOPED_TRACE(bReadfirst ? "vexa_read, vexa_display" : "vexa_readdisplay");
    vexatest::TestApp app;
    std::vector<unsigned long> aAtmend;
    app.hooks().processmend = [&](const vexatest::MendCall&) {
      aAtmend.push_back(gTransforms);
      return true;
    };
    app.set_input(a);
    const unsigned long iBefore = gTransforms;
    if (bReadfirst) {
      ASSERT_EQ(vexatest::read_all(app), VEXA_NOERROR) << app.calls().describe();
      ASSERT_EQ(vexatest::display_all(app), VEXA_NOERROR) << app.calls().describe();
    } else {
      ASSERT_EQ(vexatest::play(app), VEXA_NOERROR) << app.calls().describe();
    }
    ASSERT_EQ(aAtmend.size(), 5u);
    // One for each image record: object 0, and the copy each of the two images replays from.
    EXPECT_LE(gTransforms - iBefore, 3u);
    EXPECT_EQ(gTransforms, aAtmend[1]) << "built again in the third pass or later";
    // Corrected in the last pass as in the first.
    EXPECT_NE(app.frames().back().sPicture.at(0, 0), (vexatest::RGBA{0x20, 0x40, 0xA0, 255}));
    EXPECT_EQ(app.frames().back().sPicture, app.frames()[3].sPicture);
  }
}

}  // namespace

// ---- the colour library's memory

// Every block lcms allocates for a handle is the application's: the test application sees it
// allocated and freed with its size, a refused one fails as out of memory, and nothing is left
// behind (the test application checks every block at its end).
TEST(CmsMemory, TheLibraryAllocatesThroughTheApplication) {
  {
    vexatest::TestApp app;
    const vexatest::MemoryStats sBefore = app.memory();
    ASSERT_EQ(vexa_set_outputsrgb(app), VEXA_NOERROR);
    EXPECT_GT(app.memory().iAllocs, sBefore.iAllocs);
    EXPECT_GT(app.memory().iLivebytes, sBefore.iLivebytes);
    EXPECT_GT(app.handle()->sMemory.iUsed,
              vexa_uint64(sBefore.iLivebytes - sizeof(vexa_data_struct)));
  }
  bool bMade = false;
  for (uint64_t n = 1; !bMade && n < 10000; n++) {
    vexatest::TestApp app;
    app.fail_allocation(n);
    const vexa_retcode iRetcode = vexa_set_outputsrgb(app);
    bMade = iRetcode == VEXA_NOERROR;
    if (!bMade) {
      ASSERT_EQ(iRetcode, VEXA_NOMEMORY) << n;
      EXPECT_EQ(app.handle()->sProps.pOutputprofile, nullptr);
    }
  }
  EXPECT_TRUE(bMade);
}

// A colour-managed animation under a budget that holds its images but not its transforms
// fails as out of memory, once, and the handle then plays it with a larger budget.
TEST(CmsMemory, ABudgetTooSmallForTheTransformsFailsCleanly) {
  const uint32_t aWide[8] = {34570, 35850, 73470, 26530, 11520, 82640, 15660, 1770};
  vexatest::Data aChrm;
  for (uint32_t v : aWide) aChrm.u32(v);
  auto stream = [&](bool bManaged) {
    vexatest::MngBuilder m(32, 32, 100);
    m.term(3, 0, 0, 3);
    if (bManaged) m.chunk("gAMA", vexatest::Data().u32(100000)).chunk("cHRM", aChrm);
    return m.fram(1, 1).solid(32, 32, 0x80C040).solid(32, 32, 0x2040A0).mend().bytes();
  };
  // The smallest budget the animation needs without colour management.
  vexa_uint64 iPlain = 0;
  for (vexa_uint64 iExtra = 0; iPlain == 0; iExtra += 4096) {
    vexatest::TestApp app;
    const vexa_uint64 iLimit = app.handle()->sMemory.iUsed + iExtra;
    ASSERT_EQ(vexa_set_memorylimit(app, iLimit), VEXA_NOERROR);
    app.set_input(stream(false));
    if (vexatest::play(app) == VEXA_NOERROR) iPlain = iExtra;
  }
  // From there up, every budget refuses some block of the library until the transforms fit.
  bool bPlayed = false;
  for (vexa_uint64 iExtra = iPlain; !bPlayed; iExtra += 2048) {
    vexatest::TestApp app;
    ASSERT_EQ(vexa_set_memorylimit(app, app.handle()->sMemory.iUsed + iExtra), VEXA_NOERROR);
    app.set_input(stream(true));
    const vexa_retcode iRetcode = vexatest::play(app);
    bPlayed = iRetcode == VEXA_NOERROR;
    if (iExtra == iPlain) {
      EXPECT_FALSE(bPlayed);
    }
    if (!bPlayed) {
      ASSERT_EQ(iRetcode, VEXA_NOMEMORY) << app.calls().describe();
      ASSERT_EQ(app.calls().errors.size(), 1u) << app.calls().describe();
      // The handle plays it without the limit.
      ASSERT_EQ(vexa_reset(app), VEXA_NOERROR);
      ASSERT_EQ(vexa_set_memorylimit(app, 0), VEXA_NOERROR);
      app.calls().clear();
      app.set_input(stream(true));
      ASSERT_EQ(vexatest::play(app), VEXA_NOERROR) << app.calls().describe();
    }
  }
}

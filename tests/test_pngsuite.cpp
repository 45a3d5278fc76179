// PngSuite: every valid image decoded by the engine onto an RGBA8 canvas matches libpng's
// decode; every broken image fails with the error that names its fault.
#include <dirent.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <sstream>

#include "animation_builder.h"
#include "libpng_reference.h"
#include "testkit.h"

using namespace vexatest;

namespace {

// The default display profile of the engine: sRGB primaries, 6504 K, sRGB's tone curve.
cmsHPROFILE default_profile() {
  cmsCIExyY sWhite;
  cmsWhitePointFromTemp(&sWhite, 6504);
  const cmsCIExyYTRIPLE sPrim = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
  const double aSRGB[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  cmsToneCurve* pCurve = cmsBuildParametricToneCurve(nullptr, 4, aSRGB);
  cmsToneCurve* aCurves[3] = {pCurve, pCurve, pCurve};
  cmsHPROFILE p = cmsCreateRGBProfile(&sWhite, &sPrim, aCurves);
  cmsFreeToneCurve(pCurve);
  return p;
}

// Applies to libpng's pixels the correction the engine applies with its default properties
// (sRGB output, view gamma 1.0, display gamma 2.2, default image gamma 0.45455). Returns true
// when a gamma table or a colour transform was involved.
bool apply_engine_correction(LibpngImage& r) {
  if (r.bHasiccp) return false;  // PngSuite has no embedded profiles
  if (r.bHassrgb) return false;  // an sRGB image on an sRGB display: no correction
  // A gamma of 0.45 to 0.46 with chromaticities within 0.01 of sRGB's is sRGB as well.
  const double aSRGBchrm[8] = {0.3127, 0.3290, 0.64, 0.33, 0.30, 0.60, 0.15, 0.06};
  bool bSRGBchrm = r.bHaschrm;
  for (int i = 0; i < 8 && bSRGBchrm; i++)
    bSRGBchrm = std::fabs(r.aChrm[i] - aSRGBchrm[i]) <= 0.01 + 1e-9;
  if (bSRGBchrm && r.bHasgama && r.iGamma >= 45000 && r.iGamma <= 46000) return false;
  if (r.bHaschrm && r.bHasgama && r.iGamma != 0) {
    cmsCIExyY sWhite = {r.aChrm[0], r.aChrm[1], 1.0};
    cmsCIExyYTRIPLE sPrim = {{r.aChrm[2], r.aChrm[3], 1.0},
                             {r.aChrm[4], r.aChrm[5], 1.0},
                             {r.aChrm[6], r.aChrm[7], 1.0}};
    cmsToneCurve* pCurve = cmsBuildGamma(nullptr, 1.0 / (r.iGamma / 100000.0));
    cmsToneCurve* aCurves[3] = {pCurve, pCurve, pCurve};
    cmsHPROFILE pIn = cmsCreateRGBProfile(&sWhite, &sPrim, aCurves);
    cmsFreeToneCurve(pCurve);
    cmsHPROFILE pOut = default_profile();
    cmsHTRANSFORM t = cmsCreateTransform(pIn, TYPE_RGBA_8, pOut, TYPE_RGBA_8, 0, 0);
    for (uint32_t y = 0; y < r.iHeight; y++) {
      uint8_t* pRow = &r.aPixels[size_t(y) * r.iWidth * 4];
      cmsDoTransform(t, pRow, pRow, r.iWidth);
    }
    cmsDeleteTransform(t);
    cmsCloseProfile(pIn);
    cmsCloseProfile(pOut);
    return true;
  }
  const double g = r.bHasgama ? r.iGamma / 100000.0 : 0.45455;
  if (g <= 0) return false;
  const double e = 1.0 / (g * 2.2);
  uint8_t aTable[256];
  aTable[0] = 0;
  for (int i = 1; i < 256; i++) aTable[i] = uint8_t(int(std::pow(i / 255.0, e) * 255.0 + 0.5));
  for (size_t i = 0; i < r.aPixels.size(); i++)
    if (i % 4 != 3) r.aPixels[i] = aTable[r.aPixels[i]];
  return true;
}

// Compares the canvas with the reference: alpha exactly, colour where the pixel is not fully
// transparent (a transparent pixel shows the background's colour), within the tolerance.
std::string compare(const Picture& sCanvas, const LibpngImage& r, int iTolerance) {
  if (sCanvas.iWidth != r.iWidth || sCanvas.iHeight != r.iHeight) {
    std::ostringstream os;
    os << "canvas " << sCanvas.iWidth << "x" << sCanvas.iHeight << ", image " << r.iWidth << "x"
       << r.iHeight;
    return os.str();
  }
  int iBad = 0;
  std::ostringstream os;
  for (uint32_t y = 0; y < r.iHeight; y++)
    for (uint32_t x = 0; x < r.iWidth; x++) {
      const uint8_t* p = &r.aPixels[(size_t(y) * r.iWidth + x) * 4];
      RGBA c = sCanvas.at(x, y);
      bool bSame = c.a == p[3];
      if (bSame && p[3] != 0)
        bSame = std::abs(c.r - p[0]) <= iTolerance && std::abs(c.g - p[1]) <= iTolerance &&
                std::abs(c.b - p[2]) <= iTolerance;
      if (!bSame && iBad++ < 3)
        os << " (" << x << "," << y << ") engine " << c << " libpng " << int(p[0]) << ","
           << int(p[1]) << "," << int(p[2]) << "," << int(p[3]) << ";";
    }
  if (iBad == 0) return "";
  return std::to_string(iBad) + " pixels differ:" + os.str();
}

std::vector<std::string> pngsuite_names() {
  std::vector<std::string> a;
  if (DIR* d = opendir(pngsuite_dir().c_str())) {
    while (dirent* e = readdir(d)) {
      std::string z = e->d_name;
      if (z.size() > 4 && z.substr(z.size() - 4) == ".png") a.push_back(z);
    }
    closedir(d);
  }
  std::sort(a.begin(), a.end());
  return a;
}

// The fault of each broken image, as the engine names it.
const std::map<std::string, vexa_retcode> kBroken = {
    {"xc1n0g08.png", VEXA_BADCOLORTYPE}, {"xc9n2c08.png", VEXA_BADCOLORTYPE},
    {"xcrn0g04.png", VEXA_BADSIGNATURE}, {"xcsn0g01.png", VEXA_BADCRC},
    {"xd0n2c08.png", VEXA_BADBITDEPTH},  {"xd3n2c08.png", VEXA_BADBITDEPTH},
    {"xd9n2c08.png", VEXA_BADBITDEPTH},  {"xdtn0g01.png", VEXA_NOIDAT},
    {"xhdn0g08.png", VEXA_BADCRC},       {"xlfn0g04.png", VEXA_BADSIGNATURE},
    {"xs1n0g01.png", VEXA_BADSIGNATURE}, {"xs2n0g01.png", VEXA_BADSIGNATURE},
    {"xs4n0g01.png", VEXA_BADSIGNATURE}, {"xs7n0g01.png", VEXA_BADSIGNATURE},
};

}  // namespace

TEST(PngSuite, EveryImageMatchesLibpngOrFailsWithItsFault) {
  VEXA_REQUIRE_PNGSUITE();
  std::vector<std::string> aFailures;
  int iImages = 0;
  // Each image is decoded with the defaults and in lean mode (no stored chunks, no playback
  // cache), where rows are shown without being stored.
  for (const std::string& zFile : pngsuite_names())
    for (const bool bLean : {false, true}) {
      const std::string& zName = zFile;
      const std::string zLabel = bLean ? zFile + " (lean)" : zFile;
      const Bytes aFile = read_file(pngsuite_file(zName));
      TestApp app;
      app.set_canvas_style(VEXA_CANVAS_RGBA8);
      if (bLean) {
        vexa_set_storechunks(app, false);
        vexa_set_cacheplayback(app, false);
      }
      app.set_input(aFile);
      const vexa_retcode iRetcode = play(app);
      iImages += bLean ? 0 : 1;
      if (zName[0] == 'x') {
        auto it = kBroken.find(zName);
        vexa_retcode iExpected = it == kBroken.end() ? -1 : it->second;
        if (iRetcode != iExpected)
          aFailures.push_back(zLabel + ": returned " + std::to_string(iRetcode) + ", expected " +
                              std::to_string(iExpected) + "\n" + app.calls().describe());
        continue;
      }
      // A valid image decodes without any report, short image data included.
      if (iRetcode != VEXA_NOERROR || !app.calls().errors.empty()) {
        aFailures.push_back(zLabel + ": returned " + std::to_string(iRetcode) + "\n" +
                            app.calls().describe());
        continue;
      }
      LibpngImage sRef;
      if (!libpng_decode(aFile, LibpngLayout::rgba8, sRef)) {
        aFailures.push_back(zLabel + ": libpng failed");
        continue;
      }
      const bool bCorrected = apply_engine_correction(sRef);
      const std::string zDiff = compare(app.canvas().snapshot(), sRef, bCorrected ? 1 : 0);
      if (!zDiff.empty()) aFailures.push_back(zLabel + ": " + zDiff);
    }
  EXPECT_GT(iImages, 150);
  std::string zAll;
  for (const std::string& z : aFailures) zAll += z + "\n";
  EXPECT_TRUE(aFailures.empty()) << aFailures.size() << " images failed:\n" << zAll;
}

// ---- colours as other viewers show them

namespace {

const uint32_t kSRGBchrm[8] = {31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000};

Bytes chrm_data(const uint32_t aChrm[8]) {
  Data d;
  for (int i = 0; i < 8; i++) d.u32(aChrm[i]);
  return d;
}

// 64 x 4 RGB pixels: the colour ImageMagick shows as (211, 150, 90), then an even spread.
Bytes colour_pixels() {
  Bytes a = {211, 150, 90};
  std::mt19937 sRandom(8);
  while (a.size() < 64 * 4 * 3) a.push_back(uint8_t(sRandom()));
  return a;
}

}  // namespace

TEST(ColourLikeOtherViewers, SRGBInAllButNameIsShownUnchangedOthersThroughLcms) {
  const uint32_t aWide[8] = {34570, 35850, 73470, 26530, 11520, 82640, 15660, 1770};
  uint32_t aNear[8], aBeyond[8];
  for (int i = 0; i < 8; i++) {
    aNear[i] = kSRGBchrm[i] + (i % 2 ? 1000 : -1000);
    aBeyond[i] = kSRGBchrm[i];
  }
  aBeyond[5] += 1001;
  struct Case {
    const char* zWhat;
    uint32_t iGamma;
    const uint32_t* aChrm;
    bool bUnchanged;
  };
  const Case aCases[] = {
      {"ImageMagick's gAMA 0.45455 and sRGB's cHRM", 45455, kSRGBchrm, true},
      {"gAMA 0.45, cHRM 0.01 off everywhere", 45000, aNear, true},
      {"gAMA 0.46", 46000, kSRGBchrm, true},
      {"gAMA 0.44999", 44999, kSRGBchrm, false},
      {"gAMA 0.5", 50000, kSRGBchrm, false},
      {"green y 0.01001 off", 45455, aBeyond, false},
      {"other chromaticities", 45455, aWide, false},
  };
  const Bytes aPixels = colour_pixels();
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.zWhat);
    const Bytes aFile = ChunkBuilder()
                            .signature_png()
                            .ihdr(64, 4, 8, 2)
                            .chunk("gAMA", Data().u32(c.iGamma))
                            .chunk("cHRM", chrm_data(c.aChrm))
                            .idat(aPixels)
                            .iend()
                            .bytes();
    TestApp app;
    app.set_canvas_style(VEXA_CANVAS_RGBA8);
    app.set_input(aFile);
    ASSERT_EQ(play(app), VEXA_NOERROR) << app.calls().describe();
    LibpngImage sRef;
    ASSERT_TRUE(libpng_decode(aFile, LibpngLayout::rgba8, sRef));
    const LibpngImage sRaw = sRef;
    EXPECT_EQ(apply_engine_correction(sRef), !c.bUnchanged);
    EXPECT_EQ(compare(app.canvas().snapshot(), sRef, 0), "");
    if (c.bUnchanged) {
      EXPECT_EQ(app.canvas().get(0, 0), (RGBA{211, 150, 90, 255}));
    } else {
      EXPECT_NE(compare(app.canvas().snapshot(), sRaw, 0), "") << "not transformed";
    }
  }
}

TEST(ColourLikeOtherViewers, AnImageMagickAnimationIsShownUnchanged) {
  // Global gAMA and cHRM as ImageMagick writes them into every MNG.
  const Bytes aPixels = colour_pixels();
  const Bytes aFile = MngBuilder(64, 4, 100)
                          .chunk("gAMA", Data().u32(45455))
                          .chunk("cHRM", chrm_data(kSRGBchrm))
                          .pixels(64, 4, 2, aPixels)
                          .mend()
                          .bytes();
  TestApp app;
  app.set_input(aFile);
  ASSERT_EQ(play(app), VEXA_NOERROR) << app.calls().describe();
  for (uint32_t i = 0; i < 64 * 4; i++)
    ASSERT_EQ(app.canvas().get(i % 64, i / 64),
              (RGBA{aPixels[i * 3], aPixels[i * 3 + 1], aPixels[i * 3 + 2], 255}))
        << "pixel " << i;
}

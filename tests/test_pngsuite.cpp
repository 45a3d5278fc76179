// PngSuite: every valid image decoded by the engine onto an RGBA8 canvas matches libpng's
// decode; every broken image fails with the error that names its fault.
#include <dirent.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>

#include "libpng_reference.h"
#include "testkit.h"

using namespace vexatest;

namespace {

// The default display profile of the engine: sRGB primaries, 6504 K, a 2.4 power curve.
cmsHPROFILE default_profile() {
  cmsCIExyY sWhite;
  cmsWhitePointFromTemp(&sWhite, 6504);
  const cmsCIExyYTRIPLE sPrim = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* pCurve = cmsBuildGamma(nullptr, 2.4);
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
  for (const std::string& zName : pngsuite_names()) {
    const Bytes aFile = read_file(pngsuite_file(zName));
    TestApp app;
    app.set_canvas_style(VEXA_CANVAS_RGBA8);
    app.set_input(aFile);
    const vexa_retcode iRetcode = play(app);
    iImages++;
    if (zName[0] == 'x') {
      auto it = kBroken.find(zName);
      vexa_retcode iExpected = it == kBroken.end() ? -1 : it->second;
      if (iRetcode != iExpected)
        aFailures.push_back(zName + ": returned " + std::to_string(iRetcode) + ", expected " +
                            std::to_string(iExpected) + "\n" + app.calls().describe());
      continue;
    }
    if (iRetcode != VEXA_NOERROR) {
      aFailures.push_back(zName + ": returned " + std::to_string(iRetcode) + "\n" +
                          app.calls().describe());
      continue;
    }
    LibpngImage sRef;
    if (!libpng_decode(aFile, LibpngLayout::rgba8, sRef)) {
      aFailures.push_back(zName + ": libpng failed");
      continue;
    }
    const bool bCorrected = apply_engine_correction(sRef);
    const std::string zDiff = compare(app.canvas().snapshot(), sRef, bCorrected ? 1 : 0);
    if (!zDiff.empty()) aFailures.push_back(zName + ": " + zDiff);
  }
  EXPECT_GT(iImages, 150);
  std::string zAll;
  for (const std::string& z : aFailures) zAll += z + "\n";
  EXPECT_TRUE(aFailures.empty()) << aFailures.size() << " images failed:\n" << zAll;
}

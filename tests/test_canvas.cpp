// Canvas compositing: blend formulas of every canvas style, channel placement, clipping of
// plain and interlaced rows, the update region, the progressive refresh check and the
// background-restore routines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/core/handle.h"
#include "engine/objects/image_objects.h"
#include "engine/pixels/canvas.h"
#include "libvexa.h"
#include "testkit.h"

using namespace vexa;
using vexatest::RGBA;

namespace {

struct style_info {
  vexa_uint32 iStyle;
  const char* zName;
  uint32_t iBpp;
  int iR, iG, iB, iA;  // byte positions in the canvas pixel; iA -1: none, -2: alpha row
  bool bPremult;
};

constexpr style_info kStyles[] = {
    {VEXA_CANVAS_RGB8, "rgb8", 3, 0, 1, 2, -1, false},
    {VEXA_CANVAS_RGBA8, "rgba8", 4, 0, 1, 2, 3, false},
    {VEXA_CANVAS_ARGB8, "argb8", 4, 1, 2, 3, 0, false},
    {VEXA_CANVAS_RGB8_A8, "rgb8_a8", 3, 0, 1, 2, -2, false},
    {VEXA_CANVAS_BGR8, "bgr8", 3, 2, 1, 0, -1, false},
    {VEXA_CANVAS_BGRA8, "bgra8", 4, 2, 1, 0, 3, false},
    {VEXA_CANVAS_BGRA8PM, "bgra8_pm", 4, 2, 1, 0, 3, true},
    {VEXA_CANVAS_ABGR8, "abgr8", 4, 3, 2, 1, 0, false},
};

class CanvasTest : public ::testing::Test {
 protected:
  void SetUp() override { pData = app.handle(); }
  void TearDown() override {
    pData->sRow.pPixelrow = nullptr;  // the test owns its pixel rows
    app.canvas().check_guards();
  }

  // A canvas of the given style, every byte iFill; the handle's canvas size follows it.
  void make_canvas(const style_info& sStyle, uint32_t iW, uint32_t iH, uint8_t iFill = 0) {
    app.set_canvas_style(sStyle.iStyle);
    app.canvas().iInitfill = iFill;
    app.canvas().fix(iW, iH);
    pData->sInfo.sHeader.iWidth = iW;
    pData->sInfo.sHeader.iHeight = iH;
  }

  // A layer showing source columns sl..sr-1 and rows st..sb-1 at canvas dl, dt.
  void set_layer(int32_t sl, int32_t st, int32_t sr, int32_t sb, int32_t dl, int32_t dt) {
    pData->sDisplay.sSource.iLeft = sl;
    pData->sDisplay.sSource.iTop = st;
    pData->sDisplay.sSource.iRight = sr;
    pData->sDisplay.sSource.iBottom = sb;
    pData->sDisplay.sDest.iLeft = dl;
    pData->sDisplay.sDest.iTop = dt;
    pData->sDisplay.sDest.iRight = dl + (sr - sl);
    pData->sDisplay.sDest.iBottom = dt + (sb - st);
  }

  void empty_update_region() {
    pData->sDisplay.sUpdate.iLeft = pData->sDisplay.sUpdate.iRight = pData->sDisplay.sUpdate.iTop =
        pData->sDisplay.sUpdate.iBottom = 0;
  }

  // Runs the display routine of the canvas style on row iRow of aRow (8 or 16-bit pixels).
  void show_row(std::vector<uint8_t>& aRow, int32_t iRow, bool b16, bool bOpaque,
                int32_t iFirstcol = 0, int32_t iColstep = 1) {
    pData->sRow.pPixelrow = aRow.data();
    pData->sRow.bPixelrow16 = b16;
    pData->sRow.bPixelrowopaque = bOpaque;
    pData->sRow.iCurrow = iRow;
    pData->sRow.iFirstcol = iFirstcol;
    pData->sRow.iColstep = iColstep;
    pData->sRow.iRowpixels = int32_t(aRow.size() / (b16 ? 8 : 4));
    vexa_rowroutine fDisplay = display_routine_for_style(pData->sProps.iCanvasstyle);
    ASSERT_NE(fDisplay, nullptr);
    EXPECT_EQ(fDisplay(pData), VEXA_NOERROR);
  }

  // The bytes of one canvas pixel, and its byte in the alpha row.
  std::vector<uint8_t> pixel_bytes(uint32_t x, uint32_t y) {
    const uint32_t iBpp = app.canvas().bytes_per_pixel();
    const uint8_t* p = app.canvas().row(y) + x * iBpp;
    return std::vector<uint8_t>(p, p + iBpp);
  }
  uint8_t alpha_byte(uint32_t x, uint32_t y) { return app.canvas().alpha_row(y)[x]; }

  vexatest::TestApp app;
  vexa_handle pData = nullptr;
};

std::vector<uint8_t> row8(std::initializer_list<int> aValues) {
  return std::vector<uint8_t>(aValues.begin(), aValues.end());
}

// A 16-bit pixel row from 16-bit values, stored most significant byte first.
std::vector<uint8_t> row16(std::initializer_list<int> aValues) {
  std::vector<uint8_t> aRow;
  for (int v : aValues) {
    aRow.push_back(uint8_t(v >> 8));
    aRow.push_back(uint8_t(v));
  }
  return aRow;
}

const style_info& style(vexa_uint32 iStyle) {
  return *std::find_if(std::begin(kStyles), std::end(kStyles),
                       [&](const style_info& s) { return s.iStyle == iStyle; });
}

// ---- blend formulas

struct blend_case {
  const char* zWhat;
  int aSource[4];       // R, G, B, A (16-bit values in 16-bit rows)
  RGBA sCanvas;         // the canvas pixel before (alpha ignored without alpha)
  RGBA sAlpharesult;    // the canvas pixel after: styles with straight alpha
  RGBA sOpaqueresult;   // styles without alpha (alpha reads as 255)
  RGBA sPremultresult;  // the premultiplied style (8-bit values only)
};

// Expected values worked out from the 8- and 16-bit formulas.
const blend_case kBlend8[] = {
    {"transparent source",
     {200, 10, 30, 0},
     {100, 50, 20, 128},
     {100, 50, 20, 128},
     {100, 50, 20, 255},
     {100, 50, 20, 128}},
    {"opaque source",
     {200, 10, 30, 255},
     {100, 50, 20, 128},
     {200, 10, 30, 255},
     {200, 10, 30, 255},
     {200, 10, 30, 255}},
    // t = 200 x 128 + 100 x 127 + 128; (t + (t >> 8)) >> 8 = 150
    {"half over opaque",
     {200, 0, 255, 128},
     {100, 255, 0, 255},
     {150, 127, 128, 255},
     {150, 127, 128, 255},
     {150, 127, 128, 255}},
    {"half over transparent canvas",
     {200, 0, 255, 128},
     {100, 255, 0, 0},
     {200, 0, 255, 128},
     {150, 127, 128, 255},
     {150, 127, 128, 128}},
    // "over": alpha 128 + 128 x 127 / 255 = 191.75, weights 128 x 255 and 128 x 127
    {"half over half",
     {200, 0, 255, 128},
     {100, 255, 0, 128},
     {167, 85, 170, 192},
     {150, 127, 128, 255},
     {150, 127, 128, 192}},
    {"half over quarter",
     {200, 100, 50, 128},
     {100, 100, 100, 64},
     {180, 100, 60, 160},
     {150, 100, 75, 255},
     {150, 100, 75, 160}},
    {"opaque source again",
     {1, 2, 3, 255},
     {100, 50, 20, 128},
     {1, 2, 3, 255},
     {1, 2, 3, 255},
     {1, 2, 3, 255}},
};

const blend_case kBlend16[] = {
    {"transparent",
     {51400, 2570, 7710, 0},
     {100, 50, 20, 128},
     {100, 50, 20, 128},
     {100, 50, 20, 255},
     {100, 50, 20, 128}},
    {"opaque takes high bytes",
     {0xC8FF, 0x0A00, 0x1E80, 0xFFFF},
     {1, 2, 3, 4},
     {200, 10, 30, 255},
     {200, 10, 30, 255},
     {200, 10, 30, 255}},
    {"half over opaque",
     {51400, 0x1234, 0, 0x8080},
     {100, 100, 100, 255},
     {150, 59, 50, 255},
     {150, 59, 50, 255},
     {150, 59, 50, 255}},
    {"half over transparent canvas",
     {51400, 0x1234, 0, 0x8080},
     {100, 100, 100, 0},
     {200, 0x12, 0, 0x80},
     {150, 59, 50, 255},
     {150, 59, 50, 128}},
    {"half over half",
     {51400, 0x1234, 0, 0x8080},
     {100, 100, 100, 128},
     {167, 45, 33, 192},
     {150, 59, 50, 255},
     {150, 59, 50, 192}},
};

// All cases of one depth side by side in one row, so that pixels the blend copies and pixels
// it mixes alternate within the row; every style, plain and every second canvas pixel.
TEST_F(CanvasTest, BlendFormulasOfEveryStyle) {
  for (const style_info& sStyle : kStyles) {
    for (bool b16 : {false, true}) {
      for (int32_t iStep : {1, 2}) {
        SCOPED_TRACE(::testing::Message()
                     << sStyle.zName << (b16 ? " 16-bit" : " 8-bit") << " step " << iStep);
        const blend_case* aCases = b16 ? kBlend16 : kBlend8;
        const uint32_t iCount = b16 ? std::size(kBlend16) : std::size(kBlend8);
        make_canvas(sStyle, iCount * iStep, 1);
        std::vector<uint8_t> aRow;
        for (uint32_t i = 0; i < iCount; i++) {
          app.canvas().set(i * iStep, 0, aCases[i].sCanvas);
          for (int v : aCases[i].aSource) {
            if (b16) aRow.push_back(uint8_t(v >> 8));
            aRow.push_back(uint8_t(v));
          }
        }
        set_layer(0, 0, int32_t(iCount * iStep), 1, 0, 0);
        show_row(aRow, 0, b16, false, 0, iStep);
        for (uint32_t i = 0; i < iCount; i++) {
          const blend_case& c = aCases[i];
          const RGBA sWant = sStyle.bPremult   ? c.sPremultresult
                             : sStyle.iA == -1 ? c.sOpaqueresult
                                               : c.sAlpharesult;
          EXPECT_EQ(app.canvas().get(i * iStep, 0), sWant) << c.zWhat;
          if (iStep == 2 && i + 1 < iCount) {
            EXPECT_EQ(app.canvas().get(i * iStep + 1, 0), app.canvas().get(iCount * 2 - 1, 0))
                << "a pixel between two pass pixels changed";
          }
        }
      }
    }
  }
}

// Copyable pixels are gathered into runs a vector scan finds four at a time: one mixed pixel
// at every position of a row of pixels the blend copies (a visible source over a transparent
// canvas pixel, and opaque sources) lands on the same result as in the table.
TEST_F(CanvasTest, AMixedPixelAtEveryPlaceInARunOfCopiedOnes) {
  auto find = [](const char* zWhat) {
    return *std::find_if(std::begin(kBlend8), std::end(kBlend8),
                         [&](const blend_case& c) { return std::string(c.zWhat) == zWhat; });
  };
  const blend_case aCopied[] = {find("half over transparent canvas"), find("opaque source again")};
  const blend_case sMixed = find("half over half");
  constexpr uint32_t kWidth = 19;
  for (const style_info& sStyle : kStyles) {
    for (uint32_t iMixed = 0; iMixed < kWidth; iMixed++) {
      SCOPED_TRACE(::testing::Message() << sStyle.zName << ", mixed pixel at " << iMixed);
      make_canvas(sStyle, kWidth, 1);
      std::vector<uint8_t> aRow;
      for (uint32_t i = 0; i < kWidth; i++) {
        const blend_case& c = i == iMixed ? sMixed : aCopied[(i / 3) % 2];
        app.canvas().set(i, 0, c.sCanvas);
        aRow.insert(aRow.end(), std::begin(c.aSource), std::end(c.aSource));
      }
      set_layer(0, 0, int32_t(kWidth), 1, 0, 0);
      show_row(aRow, 0, false, false);
      for (uint32_t i = 0; i < kWidth; i++) {
        const blend_case& c = i == iMixed ? sMixed : aCopied[(i / 3) % 2];
        const RGBA sWant = sStyle.bPremult   ? c.sPremultresult
                           : sStyle.iA == -1 ? c.sOpaqueresult
                                             : c.sAlpharesult;
        ASSERT_EQ(app.canvas().get(i, 0), sWant) << "pixel " << i;
      }
    }
  }
}

// Two partly transparent pixels: Porter-Duff "over" as exact fractions rounded to nearest
// (halves up), for every pair of source and canvas alpha in 8-bit rows and for a spread of
// 16-bit source alphas; a colour over the same colour comes out unchanged at every alpha.
TEST_F(CanvasTest, PartialAlphaBlendIsExactOverForEveryAlphaPair) {
  // num / den rounded to the nearest integer.
  auto nearest = [](uint64_t iNum, uint64_t iDen) { return (2 * iNum + iDen) / (2 * iDen); };
  // Source s and alpha sa out of M (255 or 65535) over the 8-bit canvas d, da: the resulting
  // alpha a = sa / M + da / 255 x (1 - sa / M) and the colour
  // (s / M x sa / M + d / 255 x da / 255 x (1 - sa / M)) / a, both in 8-bit units.
  auto over = [&](uint64_t s, uint64_t sa, uint64_t M, uint64_t d, uint64_t da, uint8_t* pAlpha) {
    const uint64_t a = sa * 255 + da * (M - sa);  // a x 255 x M
    *pAlpha = uint8_t(nearest(a, M));
    return uint8_t(nearest(s * 255 * sa * 255 + d * M * da * (M - sa), M * a));
  };
  std::vector<uint32_t> aSourcealphas16;
  for (uint32_t v = 1; v < 65535; v += 97) aSourcealphas16.push_back(v);
  for (uint32_t v = 1; v < 255; v++) aSourcealphas16.push_back(v * 257);
  for (bool b16 : {false, true}) {
    const std::vector<uint32_t> aSourcealphas = b16 ? aSourcealphas16 : [] {
      std::vector<uint32_t> a;
      for (uint32_t v = 1; v < 255; v++) a.push_back(v);
      return a;
    }();
    const int32_t iWidth = int32_t(aSourcealphas.size());
    make_canvas(style(VEXA_CANVAS_RGBA8), uint32_t(iWidth), 1);
    set_layer(0, 0, iWidth, 1, 0, 0);
    for (uint32_t da = 1; da < 255; da++) {
      SCOPED_TRACE(::testing::Message() << (b16 ? "16-bit" : "8-bit") << " canvas alpha " << da);
      // Red and green differ between source and canvas; blue is the same colour in both.
      std::vector<uint8_t> aRow;
      for (int32_t i = 0; i < iWidth; i++) {
        const uint32_t sa = aSourcealphas[size_t(i)];
        const uint32_t aSource[4] = {sa, b16 ? 65535 - sa : 255 - sa,
                                     b16 ? (da * 3 % 256) * 257 : da * 3 % 256, sa};
        for (uint32_t v : aSource) {
          if (b16) aRow.push_back(uint8_t(v >> 8));
          aRow.push_back(uint8_t(v));
        }
        app.canvas().set(uint32_t(i), 0,
                         RGBA{uint8_t(255 - da), uint8_t(da), uint8_t(da * 3), uint8_t(da)});
      }
      show_row(aRow, 0, b16, false);
      for (int32_t i = 0; i < iWidth; i++) {
        const uint64_t sa = aSourcealphas[size_t(i)], M = b16 ? 65535 : 255;
        uint8_t iAlpha;
        const uint8_t r = over(sa, sa, M, 255 - da, da, &iAlpha);
        const uint8_t g = over(M - sa, sa, M, da, da, &iAlpha);
        ASSERT_EQ(app.canvas().get(uint32_t(i), 0), (RGBA{r, g, uint8_t(da * 3), iAlpha}))
            << "source alpha " << sa;
      }
    }
  }
  // The fault this mends: red at alpha 1 over red at alpha 1 darkened to (168, 0, 0, 3).
  make_canvas(style(VEXA_CANVAS_RGBA8), 1, 1);
  set_layer(0, 0, 1, 1, 0, 0);
  app.canvas().set(0, 0, RGBA{255, 0, 0, 1});
  std::vector<uint8_t> aRed = {255, 0, 0, 1};
  show_row(aRed, 0, false, false);
  EXPECT_EQ(app.canvas().get(0, 0), (RGBA{255, 0, 0, 2}));
}

// Opaque rows replace the canvas pixel in the style's channel order, alpha included; the
// premultiplied canvas multiplies the colour by the row's alpha.
TEST_F(CanvasTest, OpaqueRowsReplaceInChannelOrder) {
  struct opaque_case {
    vexa_uint32 iStyle;
    std::vector<uint8_t> aCanvas;  // the canvas pixel's bytes after
  };
  const opaque_case kCases[] = {
      {VEXA_CANVAS_RGB8, {10, 20, 30}},      {VEXA_CANVAS_RGBA8, {10, 20, 30, 40}},
      {VEXA_CANVAS_ARGB8, {40, 10, 20, 30}}, {VEXA_CANVAS_RGB8_A8, {10, 20, 30}},
      {VEXA_CANVAS_BGR8, {30, 20, 10}},      {VEXA_CANVAS_BGRA8, {30, 20, 10, 40}},
      {VEXA_CANVAS_BGRA8PM, {5, 3, 2, 40}},  // (s x 40 + 127) / 255
      {VEXA_CANVAS_ABGR8, {40, 30, 20, 10}},
  };
  for (const opaque_case& sCase : kCases) {
    for (bool b16 : {false, true}) {
      const style_info& sStyle = style(sCase.iStyle);
      SCOPED_TRACE(std::string(sStyle.zName) + (b16 ? " 16-bit" : " 8-bit"));
      make_canvas(sStyle, 2, 1, 0x77);
      set_layer(0, 0, 2, 1, 0, 0);
      std::vector<uint8_t> aRow =
          b16 ? row16({0x0A11, 0x1422, 0x1E33, 0x2844, 0x0A11, 0x1422, 0x1E33, 0x2844})
              : row8({10, 20, 30, 40, 10, 20, 30, 40});
      show_row(aRow, 0, b16, true);
      for (uint32_t x = 0; x < 2; x++) {
        EXPECT_EQ(pixel_bytes(x, 0), sCase.aCanvas) << "pixel " << x;
        if (sStyle.iA == -2) {
          EXPECT_EQ(alpha_byte(x, 0), 40) << "pixel " << x;
        }
      }
    }
  }
}

TEST_F(CanvasTest, PremultipliedOpaqueRowEdgeAlphas) {
  make_canvas(style(VEXA_CANVAS_BGRA8PM), 3, 1, 0x77);
  set_layer(0, 0, 3, 1, 0, 0);
  std::vector<uint8_t> aRow = row8({255, 0, 0, 128, 9, 9, 9, 0, 7, 8, 9, 255});
  show_row(aRow, 0, false, true);
  EXPECT_EQ(pixel_bytes(0, 0), std::vector<uint8_t>({0, 0, 128, 128}));
  EXPECT_EQ(pixel_bytes(1, 0), std::vector<uint8_t>({0, 0, 0, 0}));
  EXPECT_EQ(pixel_bytes(2, 0), std::vector<uint8_t>({9, 8, 7, 255}));
}

TEST_F(CanvasTest, StylesWithoutADisplayRoutine) {
  EXPECT_EQ(display_routine_for_style(0x2000), nullptr);
  EXPECT_EQ(display_routine_for_style(0x9000), nullptr);
}

// ---- placement and clipping

// A test image whose pixels all differ; alpha 255.
RGBA image_pixel(int32_t x, int32_t y) {
  return {uint8_t(x * 17 + y + 1), uint8_t(y * 23 + x + 1), uint8_t((x * 7) ^ (y * 5)), 255};
}

constexpr int kRow0[7] = {0, 0, 4, 0, 2, 0, 1};
constexpr int kRowstep[7] = {8, 8, 8, 4, 4, 2, 2};
constexpr int kCol0[7] = {0, 4, 0, 2, 0, 1, 0};
constexpr int kColstep[7] = {8, 8, 4, 4, 2, 2, 1};

// Plain and Adam7 rows of a layer clipped on any side land on the same canvas pixels: image
// pixel (x, y) of the source rectangle at canvas (dl + x - sl, dt + y - st), nothing else.
TEST_F(CanvasTest, ClippedLayersPlainAndInterlaced) {
  constexpr int32_t kW = 13, kH = 11;
  struct layer_case {
    int32_t sl, st, sr, sb, dl, dt;
  };
  const layer_case kCases[] = {
      {0, 0, kW, kH, 0, 0}, {5, 0, kW, kH, 0, 0}, {1, 3, 9, 10, 2, 1},  {3, 2, 4, 5, 7, 0},
      {6, 1, 12, 11, 0, 4}, {7, 5, kW, 8, 11, 9}, {2, 0, 11, kH, 9, 0}, {4, 4, 4, 6, 3, 3},
  };
  for (const layer_case& c : kCases) {
    for (bool bInterlaced : {false, true}) {
      for (bool bOpaque : {false, true}) {
        SCOPED_TRACE(::testing::Message()
                     << "source " << c.sl << "," << c.st << " to " << c.sr << "," << c.sb << " at "
                     << c.dl << "," << c.dt << (bInterlaced ? " interlaced" : " plain")
                     << (bOpaque ? " opaque" : " blended"));
        make_canvas(style(VEXA_CANVAS_RGBA8), 16, 12, 0);
        set_layer(c.sl, c.st, c.sr, c.sb, c.dl, c.dt);
        for (int iPass = bInterlaced ? 0 : -1; iPass < (bInterlaced ? 7 : 0); iPass++) {
          const int iRow0 = iPass < 0 ? 0 : kRow0[iPass];
          const int iRowstep = iPass < 0 ? 1 : kRowstep[iPass];
          const int iCol0 = iPass < 0 ? 0 : kCol0[iPass];
          const int iColstep = iPass < 0 ? 1 : kColstep[iPass];
          for (int32_t y = iRow0; y < kH; y += iRowstep) {
            std::vector<uint8_t> aRow;
            for (int32_t x = iCol0; x < kW; x += iColstep) {
              RGBA p = image_pixel(x, y);
              aRow.insert(aRow.end(), {p.r, p.g, p.b, p.a});
            }
            if (!aRow.empty()) show_row(aRow, y, false, bOpaque, iCol0, iColstep);
          }
        }
        for (int32_t cy = 0; cy < 12; cy++) {
          for (int32_t cx = 0; cx < 16; cx++) {
            const int32_t x = cx - c.dl + c.sl, y = cy - c.dt + c.st;
            RGBA sWant{0, 0, 0, 0};
            if (x >= c.sl && x < c.sr && y >= c.st && y < c.sb) sWant = image_pixel(x, y);
            ASSERT_EQ(app.canvas().get(uint32_t(cx), uint32_t(cy)), sWant)
                << "canvas " << cx << "," << cy;
          }
        }
      }
    }
  }
}

TEST_F(CanvasTest, InterlacedPassWritesEveryEighthPixel) {
  make_canvas(style(VEXA_CANVAS_RGB8), 40, 1, 0);
  set_layer(0, 0, 30, 1, 3, 0);
  std::vector<uint8_t> aRow = row8({9, 9, 9, 255, 9, 9, 9, 255, 9, 9, 9, 255, 9, 9, 9, 255});
  show_row(aRow, 0, false, true, 4, 8);  // pass 1: columns 4, 12, 20, 28
  for (uint32_t x = 0; x < 40; x++) {
    const bool bWritten = x == 7 || x == 15 || x == 23 || x == 31;
    EXPECT_EQ(app.canvas().get(x, 0).r, bWritten ? 9 : 0) << "column " << x;
  }
}

// Rows and columns beyond the canvas are neither asked for nor written, whatever the layer
// says (the kit's canvas fails the test on a row outside it or a write past a row's end).
TEST_F(CanvasTest, NeverLeavesTheCanvas) {
  for (const style_info& sStyle : kStyles) {
    SCOPED_TRACE(sStyle.zName);
    make_canvas(sStyle, 5, 4, 0);
    set_layer(0, 0, 9, 9, 2, 1);  // a destination wider and taller than the canvas
    app.calls().clear();
    std::vector<uint8_t> aRow;
    for (int i = 0; i < 9; i++) aRow.insert(aRow.end(), {200, 200, 200, 255});
    for (int32_t y = 0; y < 9; y++) show_row(aRow, y, false, y % 2 == 0);
    EXPECT_EQ(app.calls().canvaslines, std::vector<uint32_t>({1, 2, 3}));
    EXPECT_EQ(app.canvas().get(4, 3).r, 200);
    EXPECT_EQ(app.canvas().get(1, 3).r, 0);
    EXPECT_EQ(pData->sDisplay.sUpdate.iRight, 5);
    EXPECT_EQ(pData->sDisplay.sUpdate.iBottom, 4);
    empty_update_region();

    // A layer whose rows start above and left of the canvas is clipped too.
    set_layer(0, 0, 3, 6, -1, -2);
    app.calls().clear();
    for (int32_t y = 0; y < 6; y++) show_row(aRow, y, false, true);
    EXPECT_EQ(app.calls().canvaslines, std::vector<uint32_t>({0, 1, 2, 3}));
    EXPECT_EQ(app.canvas().get(0, 0).r, 200);
    EXPECT_EQ(app.canvas().get(2, 0).r, 0);
    EXPECT_EQ(pData->sDisplay.sUpdate.iLeft, 0);
    EXPECT_EQ(pData->sDisplay.sUpdate.iTop, 0);
    EXPECT_EQ(pData->sDisplay.sUpdate.iBottom, 4);
    empty_update_region();
    app.canvas().check_guards();
  }
}

// ---- the update region

TEST_F(CanvasTest, UpdateRegion) {
  make_canvas(style(VEXA_CANVAS_RGBA8), 20, 20, 0);
  std::vector<uint8_t> aRow(10 * 4, 50);

  // A row outside the source band draws nothing and leaves the region alone.
  set_layer(0, 2, 10, 8, 4, 5);
  app.calls().clear();
  show_row(aRow, 1, false, true);
  show_row(aRow, 8, false, true);
  EXPECT_TRUE(app.calls().canvaslines.empty());
  EXPECT_EQ(pData->sDisplay.sUpdate.iRight, 0);
  EXPECT_EQ(pData->sDisplay.sUpdate.iBottom, 0);

  // Rows inside it widen the region by the layer's edges and the canvas row.
  show_row(aRow, 3, false, true);
  EXPECT_EQ(pData->sDisplay.sUpdate.iLeft, 4);
  EXPECT_EQ(pData->sDisplay.sUpdate.iRight, 14);
  EXPECT_EQ(pData->sDisplay.sUpdate.iTop, 6);
  EXPECT_EQ(pData->sDisplay.sUpdate.iBottom, 7);
  show_row(aRow, 2, false, true);
  show_row(aRow, 7, false, true);
  EXPECT_EQ(pData->sDisplay.sUpdate.iTop, 5);
  EXPECT_EQ(pData->sDisplay.sUpdate.iBottom, 11);

  // A second layer further left widens the left edge only.
  set_layer(0, 0, 2, 1, 1, 6);
  show_row(aRow, 0, false, true);
  EXPECT_EQ(pData->sDisplay.sUpdate.iLeft, 1);
  EXPECT_EQ(pData->sDisplay.sUpdate.iRight, 14);

  // A source of zero width draws nothing but still takes the layer's edges and the row.
  empty_update_region();
  make_canvas(style(VEXA_CANVAS_RGBA8), 20, 20, 0);
  set_layer(3, 0, 3, 4, 6, 2);
  show_row(aRow, 1, false, true);
  for (uint32_t x = 0; x < 20; x++) EXPECT_EQ(app.canvas().get(x, 3), RGBA({0, 0, 0, 0}));
  EXPECT_EQ(pData->sDisplay.sUpdate.iLeft, 6);
  EXPECT_EQ(pData->sDisplay.sUpdate.iRight, 6);
  EXPECT_EQ(pData->sDisplay.sUpdate.iTop, 3);
  EXPECT_EQ(pData->sDisplay.sUpdate.iBottom, 4);

  // check_update_region widens the same way without compositing.
  empty_update_region();
  set_layer(0, 0, 5, 5, 2, 3);
  pData->sRow.iCurrow = 4;
  check_update_region(pData);
  EXPECT_EQ(pData->sDisplay.sUpdate.iLeft, 2);
  EXPECT_EQ(pData->sDisplay.sUpdate.iRight, 7);
  EXPECT_EQ(pData->sDisplay.sUpdate.iTop, 7);
  EXPECT_EQ(pData->sDisplay.sUpdate.iBottom, 8);
  pData->sRow.iCurrow = 5;
  check_update_region(pData);
  EXPECT_EQ(pData->sDisplay.sUpdate.iBottom, 8);
}

// ---- progressive refresh

TEST_F(CanvasTest, ProgressiveRefreshRows) {
  struct progressive_case {
    const char* zWhat;
    vexa_imgtype iType;
    int32_t iLayerheight, iDesttop;
    bool bProgressive, bReplaying;
    std::vector<int32_t> aRefreshrows;  // canvas rows that ask for a refresh
  };
  const progressive_case kCases[] = {
      {"PNG at the top", vexa_it_png, 100, 0, true, false, {0, 20, 40, 60, 80}},
      {"PNG lower down", vexa_it_png, 100, 15, true, false, {20, 40, 60, 80, 100}},
      {"PNG 50 rows high", vexa_it_png, 50, 0, true, false, {}},
      {"progressive off", vexa_it_png, 100, 0, false, false, {}},
      {"replay", vexa_it_png, 100, 0, true, true, {}},
      {"MNG image 300 rows", vexa_it_mng, 300, 0, true, false, {}},
      {"MNG image 301 rows",
       vexa_it_mng,
       301,
       0,
       true,
       false,
       {0, 20, 40, 60, 80, 100, 120, 140, 160, 180, 200, 220, 240, 260, 280, 300}},
  };
  vexa_objheader sAniobj{};
  for (const progressive_case& c : kCases) {
    SCOPED_TRACE(c.zWhat);
    pData->sInfo.iImagetype = c.iType;
    pData->sImage.iDataheight = vexa_uint32(c.iLayerheight);
    pData->sProps.bDoprogressive = c.bProgressive;
    pData->sDisplay.pCurraniobj = c.bReplaying ? &sAniobj : nullptr;
    set_layer(0, 0, 10, c.iLayerheight, 0, c.iDesttop);
    std::vector<int32_t> aGot;
    for (int32_t y = 0; y < c.iLayerheight; y++) {
      pData->sDisplay.bNeedrefresh = false;
      pData->sRow.iCurrow = y;
      display_progressive_check(pData);
      if (pData->sDisplay.bNeedrefresh) aGot.push_back(c.iDesttop + y);
    }
    EXPECT_EQ(aGot, c.aRefreshrows);
  }
  pData->sDisplay.pCurraniobj = nullptr;
  // The check never clears the flag.
  pData->sDisplay.bNeedrefresh = true;
  pData->sRow.iCurrow = 1;
  display_progressive_check(pData);
  EXPECT_TRUE(pData->sDisplay.bNeedrefresh);
}

// ---- background restore

class RestoreTest : public CanvasTest {
 protected:
  void SetUp() override {
    CanvasTest::SetUp();
    aRow.assign(6 * 4, 0xEE);
    pData->sRow.pPixelrow = aRow.data();
    pData->sRow.iRowpixels = 6;
    set_layer(0, 0, 4, 3, 2, 1);  // four pixels filled, the rest untouched
  }
  std::vector<uint8_t> pixel(int i) { return {aRow.begin() + 4 * i, aRow.begin() + 4 * i + 4}; }
  void expect_filled(std::vector<uint8_t> aWant) {
    for (int i = 0; i < 4; i++) EXPECT_EQ(pixel(i), aWant) << "pixel " << i;
    EXPECT_EQ(pixel(4), std::vector<uint8_t>(4, 0xEE));
  }
  std::vector<uint8_t> aRow;
};

TEST_F(RestoreTest, Colours) {
  pData->sProps.iBGred = 0x12FF;
  pData->sProps.iBGgreen = 0x3400;
  pData->sProps.iBGblue = 0x56AA;
  restore_bkgd_bgcolor(pData);
  expect_filled({0x12, 0x34, 0x56, 0});

  pData->sBack.iRed = 0xAB01;
  pData->sBack.iGreen = 0xCD02;
  pData->sBack.iBlue = 0xEF03;
  restore_bkgd_backcolor(pData);
  expect_filled({0xAB, 0xCD, 0xEF, 255});
  aRow.assign(aRow.size(), 0xEE);
  restore_bkgd_backimage(pData);
  expect_filled({0xAB, 0xCD, 0xEF, 255});

  // Never more pixels than the pixel row holds.
  aRow.assign(aRow.size(), 0xEE);
  set_layer(0, 0, 50, 3, 0, 0);
  restore_bkgd_bgcolor(pData);
  EXPECT_EQ(pixel(5), std::vector<uint8_t>({0x12, 0x34, 0x56, 0}));
}

TEST_F(RestoreTest, BackgroundRows) {
  make_canvas(style(VEXA_CANVAS_RGB8), 8, 4, 0);
  for (uint32_t y = 0; y < 4; y++) {
    for (uint32_t i = 0; i < 8 * 3; i++) app.canvas().bkgd_row(y)[i] = uint8_t(y * 24 + i);
  }

  // Without a getbkgdline callback nothing happens.
  app.set_callback(vexatest::Callback::getbkgdline, false);
  restore_bkgd_rgb8(pData);
  EXPECT_EQ(pixel(0), std::vector<uint8_t>(4, 0xEE));

  app.set_callback(vexatest::Callback::getbkgdline, true);
  pData->sRow.iCurrow = 1;  // canvas row iDesttop + 1 = 2, from column iDestleft = 2
  restore_bkgd_rgb8(pData);
  const int iBase = 2 * 24 + 2 * 3;
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(pixel(i), std::vector<uint8_t>({uint8_t(iBase + 3 * i), uint8_t(iBase + 3 * i + 1),
                                              uint8_t(iBase + 3 * i + 2), 0}));
  }
  restore_bkgd_bgr8(pData);
  EXPECT_EQ(pixel(1),
            std::vector<uint8_t>({uint8_t(iBase + 5), uint8_t(iBase + 4), uint8_t(iBase + 3), 0}));
  EXPECT_EQ(app.calls().bkgdlines, std::vector<uint32_t>({2, 2}));

  // A background row beyond the canvas is not asked for; columns stop at the canvas edge.
  aRow.assign(aRow.size(), 0xEE);
  pData->sRow.iCurrow = 3;
  restore_bkgd_rgb8(pData);
  EXPECT_EQ(pixel(0), std::vector<uint8_t>(4, 0xEE));
  set_layer(0, 0, 6, 3, 5, 1);
  pData->sRow.iCurrow = 0;
  restore_bkgd_rgb8(pData);
  EXPECT_EQ(pixel(2)[0], 24 + 7 * 3);
  EXPECT_EQ(pixel(3), std::vector<uint8_t>(4, 0xEE));
}

TEST_F(RestoreTest, BkgdColourByColourType) {
  struct bkgd_case {
    const char* zWhat;
    vexa_uint8 iColortype, iBitdepth;
    vexa_uint16 iGray, iRed, iGreen, iBlue;
    vexa_uint8 iIndex;
    std::vector<uint8_t> aWant;
  };
  const bkgd_case kCases[] = {
      {"grey 1", 0, 1, 1, 0, 0, 0, 0, {255, 255, 255, 0}},
      {"grey 2", 0, 2, 2, 0, 0, 0, 0, {170, 170, 170, 0}},
      {"grey 4", 4, 4, 3, 0, 0, 0, 0, {51, 51, 51, 0}},
      {"grey 8", 0, 8, 0x1281, 0, 0, 0, 0, {0x81, 0x81, 0x81, 0}},
      {"grey 16", 4, 16, 0x1281, 0, 0, 0, 0, {0x12, 0x12, 0x12, 0}},
      {"RGB 8", 2, 8, 0, 0x0102, 0x0304, 0x0506, 0, {0x02, 0x04, 0x06, 0}},
      {"RGBA 16", 6, 16, 0, 0x0102, 0x0304, 0x0506, 0, {0x01, 0x03, 0x05, 0}},
      {"indexed", 3, 4, 0, 0, 0, 0, 2, {70, 80, 90, 0}},
      {"unknown colour type", 5, 8, 9, 9, 9, 9, 0, {0, 0, 0, 0}},
  };
  vexa_imagedata* pImagedata = pData->sObjects.pObjzero->pImagedata;
  ASSERT_NE(pImagedata, nullptr);
  pImagedata->aPLTEentries[2] = {70, 80, 90};
  for (const bkgd_case& c : kCases) {
    SCOPED_TRACE(c.zWhat);
    pImagedata->iColortype = c.iColortype;
    pImagedata->iBitdepth = c.iBitdepth;
    pImagedata->iBKGDgray = c.iGray;
    pImagedata->iBKGDred = c.iRed;
    pImagedata->iBKGDgreen = c.iGreen;
    pImagedata->iBKGDblue = c.iBlue;
    pImagedata->iBKGDindex = c.iIndex;
    aRow.assign(aRow.size(), 0xEE);
    restore_bkgd_bkgd(pData);
    expect_filled(c.aWant);
  }
}

}  // namespace

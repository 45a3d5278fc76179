// JNG images: JPEG colour with PNG or JPEG alpha, stand-alone and inside MNG. The pixels are
// compared with libjpeg's own decoding of the same streams, composited as the PNG image of the
// same pixels is: the PNG path is itself checked against libpng.
#include <jerror.h>

#include "animation_builder.h"
#include "engine/core/handle.h"
#include "engine/objects/image_objects.h"
#include "jpeg_helper.h"
#include "testkit.h"

using namespace vexatest;

namespace {

constexpr vexa_uint32 kStyles[] = {VEXA_CANVAS_RGB8,    VEXA_CANVAS_RGBA8, VEXA_CANVAS_ARGB8,
                                   VEXA_CANVAS_RGB8_A8, VEXA_CANVAS_BGR8,  VEXA_CANVAS_BGRA8,
                                   VEXA_CANVAS_BGRA8PM, VEXA_CANVAS_ABGR8};

// Plays a datastream to its end on a canvas of the style; the final canvas.
Picture played(const Bytes& aStream, vexa_uint32 iStyle = VEXA_CANVAS_RGBA8,
               Feed sFeed = Feed::all(), std::string* pErrors = nullptr) {
  TestApp app;
  app.set_canvas_style(iStyle);
  app.set_input(aStream, sFeed);
  const vexa_retcode iRetcode = play(app);
  EXPECT_EQ(iRetcode, VEXA_NOERROR) << app.calls().describe();
  if (pErrors != nullptr) *pErrors = app.calls().describe();
  return app.canvas().snapshot();
}

RGBA decoded_pixel(const JngPixels& sPixels, uint32_t x, uint32_t y) {
  const uint32_t iChannels = sPixels.iColortype == 0   ? 1
                             : sPixels.iColortype == 2 ? 3
                             : sPixels.iColortype == 4 ? 2
                                                       : 4;
  const uint8_t* p = &sPixels.aRaw[(size_t(y) * sPixels.iWidth + x) * iChannels];
  switch (sPixels.iColortype) {
    case 0: return RGBA{p[0], p[0], p[0], 255};
    case 2: return RGBA{p[0], p[1], p[2], 255};
    case 4: return RGBA{p[0], p[0], p[0], p[1]};
    default: return RGBA{p[0], p[1], p[2], p[3]};
  }
}

// The RGBA a decoded pixel has on a canvas with alpha that started transparent: the pixel
// itself, except that a fully transparent one leaves the canvas alone.
RGBA expected_pixel(const JngPixels& sPixels, uint32_t x, uint32_t y) {
  const RGBA c = decoded_pixel(sPixels, x, y);
  return c.a == 0 ? RGBA{} : c;
}

struct JngCase {
  const char* zName;
  uint32_t iColortype;
  uint32_t iAlphadepth;
  uint32_t iAlphacompression;
  uint32_t iAlphainterlace;
  bool bProgressive;
  uint32_t iWidth, iHeight;
  int iHsamp, iVsamp;
  std::vector<int> aFilters;
};

void PrintTo(const JngCase& c, std::ostream* os) {
  *os << c.zName;
}

JngSpec spec_of(const JngCase& c) {
  JngSpec s;
  s.iWidth = c.iWidth;
  s.iHeight = c.iHeight;
  s.iColortype = c.iColortype;
  s.iAlphadepth = c.iAlphadepth;
  s.iAlphacompression = c.iAlphacompression;
  s.iAlphainterlace = c.iAlphainterlace;
  s.sJpeg.bProgressive = c.bProgressive;
  s.sJpeg.iHsamp = c.iHsamp;
  s.sJpeg.iVsamp = c.iVsamp;
  s.aAlphafilters = c.aFilters;
  return s;
}

class JngPixelsTest : public ::testing::TestWithParam<JngCase> {};

const JngCase kCases[] = {
    {"grey", 8, 0, 0, 0, false, 16, 16, 1, 1, {0}},
    {"grey_progressive_odd", 8, 0, 0, 0, true, 13, 7, 1, 1, {0}},
    {"colour_420", 10, 0, 0, 0, false, 16, 16, 2, 2, {0}},
    {"colour_422_odd", 10, 0, 0, 0, false, 17, 9, 2, 1, {0}},
    {"colour_444", 10, 0, 0, 0, false, 8, 8, 1, 1, {0}},
    {"colour_411_odd", 10, 0, 0, 0, false, 21, 5, 4, 1, {0}},
    {"colour_440", 10, 0, 0, 0, false, 9, 18, 1, 2, {0}},
    {"colour_progressive_420", 10, 0, 0, 0, true, 35, 27, 2, 2, {0}},
    {"grey_alpha1", 12, 1, 0, 0, false, 11, 6, 1, 1, {0}},
    {"grey_alpha2_up", 12, 2, 0, 0, false, 16, 8, 1, 1, {2}},
    {"grey_alpha4_paeth", 12, 4, 0, 0, false, 9, 9, 1, 1, {4}},
    {"grey_alpha8_filters", 12, 8, 0, 0, false, 16, 16, 1, 1, {0, 1, 2, 3, 4}},
    {"grey_alpha16", 12, 16, 0, 0, false, 7, 5, 1, 1, {1}},
    {"grey_alpha_jpeg", 12, 8, 8, 0, false, 16, 16, 1, 1, {0}},
    {"colour_alpha1_adam7", 14, 1, 0, 1, false, 13, 11, 2, 2, {0}},
    {"colour_alpha2", 14, 2, 0, 0, false, 10, 4, 2, 2, {3}},
    {"colour_alpha4_adam7", 14, 4, 0, 1, false, 9, 9, 2, 1, {0, 4}},
    {"colour_alpha8", 14, 8, 0, 0, false, 16, 16, 2, 2, {0, 1, 2, 3, 4}},
    {"colour_alpha8_adam7_odd", 14, 8, 0, 1, false, 17, 15, 2, 2, {1, 4}},
    {"colour_alpha16_adam7", 14, 16, 0, 1, false, 5, 3, 1, 1, {2}},
    {"colour_alpha_jpeg", 14, 8, 8, 0, false, 19, 12, 2, 2, {0}},
    {"colour_alpha8_progressive", 14, 8, 0, 0, true, 24, 20, 2, 2, {0}},
    {"colour_alpha_jpeg_progressive", 14, 8, 8, 0, true, 16, 9, 2, 1, {0}},
    {"one_pixel", 14, 8, 0, 1, false, 1, 1, 2, 2, {0}},
};

INSTANTIATE_TEST_SUITE_P(Table, JngPixelsTest, ::testing::ValuesIn(kCases),
                         [](const auto& sInfo) { return std::string(sInfo.param.zName); });

TEST_P(JngPixelsTest, DecodesToLibjpegsPixels) {
  JngSpec sSpec = spec_of(GetParam());
  JngPixels sPixels;
  const Bytes aJng = jng_file(sSpec, &sPixels);

  const Picture sShown = played(aJng);
  ASSERT_EQ(sShown.iWidth, sPixels.iWidth);
  for (uint32_t y = 0; y < sPixels.iHeight; y++)
    for (uint32_t x = 0; x < sPixels.iWidth; x++)
      ASSERT_EQ(sShown.at(x, y), expected_pixel(sPixels, x, y)) << x << "," << y;

  // One-byte chunks, colour and alpha alternating, read in suspension mode.
  sSpec.iPiece = 1;
  sSpec.bInterleave = true;
  EXPECT_EQ(played(jng_file(sSpec), VEXA_CANVAS_RGBA8, Feed::suspend(5)), sShown);
}

TEST(Jng, EveryCanvasStyleShowsWhatThePngOfTheSamePixelsShows) {
  JngSpec sSpec;
  sSpec.iWidth = 12;
  sSpec.iHeight = 10;
  sSpec.iColortype = 14;
  JngPixels sPixels;
  const Bytes aJng = jng_file(sSpec, &sPixels);
  const Bytes aPng = png_file_of(sPixels);
  for (vexa_uint32 iStyle : kStyles)
    EXPECT_EQ(played(aJng, iStyle), played(aPng, iStyle)) << "style " << iStyle;
}

TEST(Jng, ColourChunksCorrectAsForPng) {
  const std::vector<std::vector<std::pair<std::string, Bytes>>> aChunksets = {
      {{"gAMA", Data().u32(100000)}},
      {{"sRGB", Data().u8(0)}},
      {{"gAMA", Data().u32(45455)},
       {"cHRM",
        Data().u32(31270).u32(32900).u32(64000).u32(33000).u32(30000).u32(60000).u32(15000).u32(
            6000)}},
      // the background of each JNG colour type, shown on a canvas without alpha
      {{"bKGD", Data().u16(0x20).u16(0x90).u16(0xE0)}},
  };
  for (uint32_t iColortype : {10u, 12u, 14u}) {
    for (auto aChunks : aChunksets) {
      if (aChunks[0].first == "bKGD" && iColortype == 12) aChunks = {{"bKGD", Data().u16(0x70)}};
      JngSpec sSpec;
      sSpec.iColortype = iColortype;
      sSpec.aExtra = aChunks;
      JngPixels sPixels;
      const Bytes aJng = jng_file(sSpec, &sPixels);
      EXPECT_EQ(played(aJng, VEXA_CANVAS_RGB8),
                played(png_file_of(sPixels, aChunks), VEXA_CANVAS_RGB8))
          << aChunks[0].first << " colour type " << iColortype;
    }
  }
}

}  // namespace

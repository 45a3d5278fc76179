// JNG images: JPEG colour with PNG or JPEG alpha, stand-alone and inside MNG. The pixels are
// compared with libjpeg's own decoding of the same streams, composited as the PNG image of the
// same pixels is: the PNG path is itself checked against libpng.
#include <jerror.h>
#include <lcms2.h>

#include <algorithm>
#include <set>

#include "animation_builder.h"
#include "engine/core/handle.h"
#include "engine/objects/image_objects.h"
#include "jpeg_helper.h"
#include "testkit.h"

using namespace vexatest;

namespace {

// Each entry is one JNG against PNG comparison in the canvas style test. RGB8 and BGR8 have no
// alpha, so they exercise compositing onto a background.
constexpr vexa_uint32 kStyles[] = {VEXA_CANVAS_RGB8,    VEXA_CANVAS_RGBA8, VEXA_CANVAS_ARGB8,
                                   VEXA_CANVAS_RGB8_A8, VEXA_CANVAS_BGR8,  VEXA_CANVAS_BGRA8,
                                   VEXA_CANVAS_BGRA8PM, VEXA_CANVAS_ABGR8};

// Plays a datastream to its end on a canvas of the style; the final canvas.
Picture played(const Bytes& aStream, vexa_uint32 iStyle = VEXA_CANVAS_RGBA8,
               Feed sFeed = Feed::all(), std::string* pErrors = nullptr) {
  // A fresh TestApp for each call keeps one play from influencing another, so two returned
  // pictures can be compared directly. The return code is checked with EXPECT because the ASSERT
  // macros cannot be used in a function that returns a value; after a failed play the caller still
  // gets the canvas as it stands.
  TestApp app;
  app.set_canvas_style(iStyle);
  app.set_input(aStream, sFeed);
  const vexa_retcode iRetcode = play(app);
  EXPECT_EQ(iRetcode, VEXA_NOERROR) << app.calls().describe();
  if (pErrors != nullptr) *pErrors = app.calls().describe();
  return app.canvas().snapshot();
}

// The colour types here are PNG's (0, 2, 4, else RGBA), not the 8 to 14 of a JNG header. Rows are
// packed without filter bytes. For type 4, width 12, x = 3, y = 2 the offset is (2 * 12 + 3) * 2 =
// 54: aRaw[54] is the grey value and aRaw[55] the alpha.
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
  // A decoded {90, 90, 90, 0} is therefore expected as RGBA{}, while the same grey with alpha 1 is
  // expected unchanged.
  return c.a == 0 ? RGBA{} : c;
}

// kCases fills this aggregate by position, so reordering or inserting a field means changing every
// row of that table.
struct JngCase {
  const char* zName;
  uint32_t iColortype;
  uint32_t iAlphadepth;
  // 0 is PNG alpha carried in IDAT, 8 is JPEG alpha carried in JDAA. The depths 1, 2, 4 and 16 in
  // the table go with 0 only.
  uint32_t iAlphacompression;
  uint32_t iAlphainterlace;
  bool bProgressive;
  uint32_t iWidth, iHeight;
  // The JPEG sampling factors of the luminance: 2,2 is 4:2:0, 2,1 is 4:2:2, 4,1 is 4:1:1 and 1,2
  // is 4:4:0.
  int iHsamp, iVsamp;
  std::vector<int> aFilters;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// JngCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const JngCase& c, std::ostream* os) {
  *os << c.zName;
}

// Fields that a JngCase lacks, such as iPiece, bInterleave and iSampledepth, keep the defaults of
// JngSpec; a test may still change them afterwards.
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

// Many sizes are deliberately not whole JPEG blocks. 17x9 in 4:2:2 uses units of 16x8, so the
// stream covers 32x16 and the 15 padding columns and 7 padding rows must not show. Small
// interlaced images leave Adam7 passes empty: at 5x3 the third pass, which starts at row 4, has no
// rows, and at 1x1 only the first pass holds a pixel.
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

// The row name becomes part of the test name, so each zName must be unique and consist of letters,
// digits and underscores.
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
  const Bytes aPieces = jng_file(sSpec);
  EXPECT_EQ(played(aPieces, VEXA_CANVAS_RGBA8, Feed::suspend(5)), sShown);

  // Without stored chunks and playback cache the colour-only types go from libjpeg straight to
  // the canvas; a progressive stream without progressive display is decoded in one pass. Both
  // show the same picture, whole or in pieces.
  for (const Bytes* pStream : {&aJng, &aPieces})
    for (bool bLean : {false, true})
      for (bool bProgressive : {false, true}) {
        SCOPED_TRACE(std::string(bLean ? "lean" : "defaults") + ", progressive display " +
                     (bProgressive ? "on" : "off") + (pStream == &aPieces ? ", pieces" : ""));
        TestApp app;
        app.set_canvas_style(VEXA_CANVAS_RGBA8);
        app.set_input(*pStream, pStream == &aPieces ? Feed::suspend(5) : Feed::all());
        vexa_set_storechunks(app, !bLean);
        vexa_set_cacheplayback(app, !bLean);
        vexa_set_doprogressive(app, bProgressive);
        ASSERT_EQ(play(app), VEXA_NOERROR) << app.calls().describe();
        EXPECT_EQ(app.canvas().snapshot(), sShown);
      }
}

TEST(Jng, LeanColourRowsAreNotKeptOnAnyCanvasStyle) {
  for (uint32_t iColortype : {8u, 10u})
    for (bool bProgressive : {false, true}) {
      SCOPED_TRACE("colour type " + std::to_string(iColortype) +
                   (bProgressive ? ", progressive" : ""));
      JngSpec sSpec;
      sSpec.iWidth = 640;
      sSpec.iHeight = 480;
      sSpec.iColortype = iColortype;
      sSpec.sJpeg.bProgressive = bProgressive;
      const Bytes aJng = jng_file(sSpec);
      for (vexa_uint32 iStyle : kStyles) {
        TestApp app;
        app.set_canvas_style(iStyle);
        app.set_input(aJng);
        vexa_set_storechunks(app, false);
        vexa_set_cacheplayback(app, false);
        vexa_set_doprogressive(app, false);
        ASSERT_EQ(play(app), VEXA_NOERROR) << app.calls().describe();
        EXPECT_EQ(app.canvas().snapshot(), played(aJng, iStyle)) << "style " << iStyle;
        // A baseline stream needs a band of rows, never the image; a progressive one only
        // libjpeg's coefficients of it.
        const uint64_t iImage = uint64_t(sSpec.iWidth) * sSpec.iHeight * (iColortype == 8 ? 1 : 3);
        if (!bProgressive) {
          EXPECT_LT(app.memory().iPeakbytes, iImage) << "style " << iStyle;
        }
      }
    }
}

// The PNG is built from the pixels decoded out of the JPEG streams, not from the source pattern.
// JPEG's losses are thus the same on both sides, and exact equality can be asked for without
// repeating any canvas conversion here.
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

  // Read first, then displayed from its animation object: the same picture.
  TestApp app;
  app.set_canvas_style(VEXA_CANVAS_RGBA8);
  app.set_input(aJng);
  ASSERT_EQ(vexa_read(app), VEXA_NOERROR) << app.calls().describe();
  ASSERT_EQ(display_all(app), VEXA_NOERROR) << app.calls().describe();
  EXPECT_EQ(app.canvas().snapshot(), played(aJng));
}

// An iCCP chunk of a profile unlike sRGB: wide primaries, linear.
Bytes iccp_data() {
  cmsCIExyY sWhite{0.3127, 0.3290, 1.0};
  cmsCIExyYTRIPLE sPrimaries{{0.70, 0.29, 1.0}, {0.17, 0.79, 1.0}, {0.13, 0.05, 1.0}};
  cmsToneCurve* pLinear = cmsBuildGamma(nullptr, 1.0);
  // The three channels share one curve, which is why it is freed once below.
  cmsToneCurve* aCurves[3] = {pLinear, pLinear, pLinear};
  cmsHPROFILE pProfile = cmsCreateRGBProfile(&sWhite, &sPrimaries, aCurves);
  cmsUInt32Number iSize = 0;
  // With a null buffer lcms only reports the size needed; the second call then writes into a
  // buffer of that size.
  cmsSaveProfileToMem(pProfile, nullptr, &iSize);
  Bytes aProfile(iSize);
  cmsSaveProfileToMem(pProfile, aProfile.data(), &iSize);
  cmsCloseProfile(pProfile);
  cmsFreeToneCurve(pLinear);
  // The iCCP layout: profile name, its null terminator, compression method 0, then the deflated
  // profile.
  return Data().str("wide").zero().u8(0).bytes(deflate_bytes(aProfile));
}

TEST(Jng, ColourChunksCorrectAsForPng) {
  // gAMA and cHRM values are scaled by 100000: 100000 is a linear 1.0, 45455 is about 1/2.2, and
  // 31270 is 0.3127. cHRM lists x and y of white, red, green and blue in that order.
  const std::vector<std::vector<std::pair<std::string, Bytes>>> aChunksets = {
      {{"gAMA", Data().u32(100000)}},
      {{"sRGB", Data().u8(0)}},
      {{"iCCP", iccp_data()}},
      {{"gAMA", Data().u32(45455)},
       {"cHRM",
        Data().u32(31270).u32(32900).u32(64000).u32(33000).u32(30000).u32(60000).u32(15000).u32(
            6000)}},
      // the background of each JNG colour type, shown on a canvas without alpha
      {{"bKGD", Data().u16(0x20).u16(0x90).u16(0xE0)}},
  };
  for (uint32_t iColortype : {10u, 12u, 14u}) {
    // Taken by value because the next line may replace the set for this colour type without
    // touching aChunksets.
    for (auto aChunks : aChunksets) {
      // A grey image's bKGD holds one 16-bit sample (2 bytes), a colour image's holds three (6
      // bytes), so type 12 needs its own chunk.
      if (aChunks[0].first == "bKGD" && iColortype == 12) aChunks = {{"bKGD", Data().u16(0x70)}};
      JngSpec sSpec;
      sSpec.iColortype = iColortype;
      sSpec.aExtra = aChunks;
      JngPixels sPixels;
      const Bytes aJng = jng_file(sSpec, &sPixels);
      // Both files carry the same chunks around the same decoded pixels, so a difference points at
      // how the JNG path applies colour correction or background.
      EXPECT_EQ(played(aJng, VEXA_CANVAS_RGB8),
                played(png_file_of(sPixels, aChunks), VEXA_CANVAS_RGB8))
          << aChunks[0].first << " colour type " << iColortype;
      // and the correction did change something (gAMA with sRGB's cHRM is sRGB: no change)
      if (aChunks[0].first == "iCCP" || (aChunks[0].first == "gAMA" && aChunks.size() == 1)) {
        // Without this second comparison, a correction ignored by both paths would pass unnoticed.
        // bKGD is not included: with colour type 10 there is no alpha for a background to show
        // through.
        sSpec.aExtra.clear();
        EXPECT_FALSE(played(aJng, VEXA_CANVAS_RGB8) == played(jng_file(sSpec), VEXA_CANVAS_RGB8))
            << aChunks[0].first << " colour type " << iColortype;
      }
    }
  }
}

// ---- mends, errors and failures

struct ErrorCase {
  // Only identifies the case in failure messages.
  const char* zName;
  Bytes aStream;
  // Expected both as the result of the play and as the reason for its single error.
  vexa_retcode iCode;
  const char* zChunk;  // the chunk the error is reported at
};

// The defaults fit a header of jhdr(8, 8, 10): 8x8, three components, baseline. A mismatch case
// changes just the argument it is about.
Bytes small_jpeg(uint32_t iWidth = 8, uint32_t iHeight = 8, int iComponents = 3,
                 bool bProgressive = false) {
  JpegOptions sOptions;
  sOptions.bProgressive = bProgressive;
  return encode_jpeg(iWidth, iHeight, iComponents, jpeg_pattern(iWidth, iHeight, iComponents),
                     sOptions);
}

Bytes idat_of_alpha(uint32_t iWidth, uint32_t iHeight) {
  // One filter byte of 0 plus one 8-bit sample per pixel in each row: 8x8 gives 8 * 9 = 72 zero
  // bytes before compression. The data is well formed, so the IDAT cases fail on where the chunk
  // stands and not on its content.
  return deflate_bytes(Bytes(size_t(iHeight) * (iWidth + 1), 0));
}

// Each stream is meant to raise exactly one error, since the test counts them. Several streams
// stop right after JHDR because the error is expected there and nothing later matters.
std::vector<ErrorCase> error_cases() {
  const Bytes aJpeg = small_jpeg();
  std::vector<ErrorCase> a;
  a.push_back({"IDAT in a JNG without alpha",
               ChunkBuilder()
                   .signature_jng()
                   .jhdr(8, 8, 10)
                   .chunk("JDAT", aJpeg)
                   .chunk("IDAT", idat_of_alpha(8, 8))
                   .iend(),
               VEXA_SEQUENCEERROR, "IDAT"});
  // The last jhdr argument is the alpha compression. Here it is 8, so the alpha belongs in JDAA
  // and an IDAT is out of place; the next case has 0 and reverses the two.
  a.push_back({"IDAT in a JNG with JPEG alpha",
               ChunkBuilder()
                   .signature_jng()
                   .jhdr(8, 8, 14, 8, 8, 0, 8, 8)
                   .chunk("JDAT", aJpeg)
                   .chunk("IDAT", idat_of_alpha(8, 8))
                   .iend(),
               VEXA_SEQUENCEERROR, "IDAT"});
  a.push_back({"JDAA with PNG alpha",
               ChunkBuilder()
                   .signature_jng()
                   .jhdr(8, 8, 14, 8, 8, 0, 8, 0)
                   .chunk("JDAT", aJpeg)
                   .chunk("JDAA", small_jpeg(8, 8, 1))
                   .iend(),
               VEXA_SEQUENCEERROR, "JDAA"});
  a.push_back({"JDAT outside a JNG",
               ChunkBuilder().signature_mng().mhdr(8, 8).chunk("JDAT", aJpeg).mend(),
               VEXA_SEQUENCEERROR, "JDAT"});
  a.push_back({"JDAA outside a JNG",
               ChunkBuilder().signature_mng().mhdr(8, 8).chunk("JDAA", aJpeg).mend(),
               VEXA_SEQUENCEERROR, "JDAA"});
  a.push_back({"JDAT inside a PNG image",
               ChunkBuilder()
                   .signature_mng()
                   .mhdr(8, 8)
                   .ihdr(8, 8, 8, 0)
                   .chunk("JDAT", aJpeg)
                   .iend()
                   .mend(),
               VEXA_SEQUENCEERROR, "JDAT"});
  // The error is expected at the header, before any JPEG data is looked at, so the ordinary 8-bit
  // stream in JDAT has no effect on the result.
  a.push_back({"12-bit samples",
               ChunkBuilder().signature_jng().jhdr(8, 8, 10, 12).chunk("JDAT", aJpeg).iend(),
               VEXA_JPEGFAILED, "JHDR"});
  a.push_back(
      {"12-bit samples with alpha",
       ChunkBuilder().signature_jng().jhdr(8, 8, 14, 12, 8, 0, 8, 0).chunk("JDAT", aJpeg).iend(),
       VEXA_JPEGFAILED, "JHDR"});
  // A complete stream plus a single zero byte is already too long.
  Bytes aLong = aJpeg;
  aLong.push_back(0);
  a.push_back({"data after the end of the stream",
               ChunkBuilder().signature_jng().jhdr(8, 8, 10).chunk("JDAT", aLong).iend(),
               VEXA_JDATTOOLONG, "JDAT"});
  // The same rule across a chunk boundary: the first JDAT completes the stream, so the error
  // belongs to the second one.
  a.push_back({"a JDAT after the end of the stream",
               ChunkBuilder()
                   .signature_jng()
                   .jhdr(8, 8, 10)
                   .chunk("JDAT", aJpeg)
                   .chunk("JDAT", Bytes{1, 2})
                   .iend(),
               VEXA_JDATTOOLONG, "JDAT"});
  a.push_back({"JPEG one pixel wider",
               ChunkBuilder().signature_jng().jhdr(8, 8, 10).chunk("JDAT", small_jpeg(9, 8)).iend(),
               VEXA_JFIFMISMATCH, "JDAT"});
  a.push_back(
      {"grey JPEG in a colour JNG",
       ChunkBuilder().signature_jng().jhdr(8, 8, 10).chunk("JDAT", small_jpeg(8, 8, 1)).iend(),
       VEXA_JFIFMISMATCH, "JDAT"});
  // Only the alpha stream is refused for being progressive; kCases plays progressive colour
  // without error.
  a.push_back({"progressive JPEG alpha",
               ChunkBuilder()
                   .signature_jng()
                   .jhdr(8, 8, 14, 8, 8, 0, 8, 8)
                   .chunk("JDAT", aJpeg)
                   .chunk("JDAA", small_jpeg(8, 8, 1, true))
                   .iend(),
               VEXA_JFIFMISMATCH, "JDAA"});
  // Depth 4 is valid with PNG alpha, as kCases shows; it is the combination with alpha compression
  // 8 that must be refused.
  a.push_back({"JHDR alpha depth 4 with JPEG alpha",
               ChunkBuilder().signature_jng().jhdr(8, 8, 12, 8, 8, 0, 4, 8).iend(),
               VEXA_BADBITDEPTH, "JHDR"});
  // Colour type 8 has no alpha channel, so an alpha depth of 8 contradicts it.
  a.push_back({"JHDR grey with an alpha depth",
               ChunkBuilder().signature_jng().jhdr(8, 8, 8, 8, 8, 0, 8), VEXA_BADBITDEPTH, "JHDR"});
  // Three depths, three outcomes: 16 is a bad bit depth, 12 passes as a depth but gives
  // VEXA_JPEGFAILED, and 20 plays, as a later test shows.
  a.push_back({"JHDR sample depth 16", ChunkBuilder().signature_jng().jhdr(8, 8, 10, 16),
               VEXA_BADBITDEPTH, "JHDR"});
  a.push_back({"JHDR in a PNG", ChunkBuilder().signature_png().jhdr(8, 8, 10), VEXA_NOTALLOWEDHERE,
               "JHDR"});
  a.push_back({"JSEP outside a JNG", ChunkBuilder().signature_mng().mhdr(8, 8).chunk("JSEP").mend(),
               VEXA_SEQUENCEERROR, "JSEP"});
  a.push_back({"IJNG outside a delta image",
               ChunkBuilder().signature_mng().mhdr(8, 8).chunk("IJNG").mend(), VEXA_SEQUENCEERROR,
               "IJNG"});
  a.push_back({"empty JDAT", ChunkBuilder().signature_jng().jhdr(8, 8, 10).chunk("JDAT").iend(),
               VEXA_BADLENGTH, "JDAT"});
  return a;
}

TEST(Jng, EachMisplacedOrBrokenChunkGivesItsCodeOnceAndLeaksNothing) {
  for (const ErrorCase& c : error_cases()) {
    TestApp app;
    app.set_input(c.aStream);
    EXPECT_EQ(play(app), c.iCode) << c.zName << "\n" << app.calls().describe();
    // ASSERT rather than EXPECT, because errors[0] is read next and an empty list must stop the
    // test first.
    ASSERT_EQ(app.calls().errors.size(), 1u) << c.zName << "\n" << app.calls().describe();
    EXPECT_EQ(chunk_name(app.calls().errors[0].iChunkname), c.zChunk) << c.zName;
    if (c.iCode == VEXA_JPEGFAILED) {
      // For VEXA_JPEGFAILED the first extra value carries libjpeg's own error code.
      EXPECT_EQ(app.calls().errors[0].iExtra1, JERR_BAD_PRECISION) << c.zName;
    }
    // The handle stays sound: after a reset it reads a good JNG.
    ASSERT_EQ(vexa_reset(app), VEXA_NOERROR);
    // Drops the recorded calls of the broken stream, so a failure message below describes only the
    // good one.
    app.calls().clear();
    app.set_input(jng_file(JngSpec()));
    EXPECT_EQ(play(app), VEXA_NOERROR) << c.zName << "\n" << app.calls().describe();
  }  // the checking allocator fails the test for anything leaked
}

// In JNG a sample depth of 20 announces an 8-bit stream followed by a 12-bit one. The picture of
// the same spec at its default depth is the reference.
TEST(Jng, SampleDepth20ShowsTheEightBitStreamAndSkipsTheRest) {
  JngSpec sSpec;
  sSpec.iColortype = 14;
  const Picture sEight = played(jng_file(sSpec));
  sSpec.iSampledepth = 20;
  EXPECT_EQ(played(jng_file(sSpec)), sEight);
}

// The pointers are inspected while the TestApp is still alive, so they must have been cleared by
// the end of the image and not by destroying the handle. The linear gAMA makes sure that colour
// correction is really needed; the four types cover grey and colour, without and with alpha.
TEST(Jng, RowBuffersAndColourStateGoAtTheEndOfEveryImage) {
  for (uint32_t iColortype : {8u, 10u, 12u, 14u}) {
    JngSpec sSpec;
    sSpec.iColortype = iColortype;
    sSpec.aExtra = {{"gAMA", Data().u32(100000)}};
    TestApp app;
    app.set_input(jng_file(sSpec));
    ASSERT_EQ(play(app), VEXA_NOERROR) << app.calls().describe();
    const vexa_data_struct* pData = app.handle();
    EXPECT_EQ(pData->sRow.pPixelrow, nullptr) << iColortype;
    EXPECT_EQ(pData->sRow.pRawrow, nullptr) << iColortype;
    EXPECT_EQ(pData->sColour.pTransform, nullptr) << iColortype;
    EXPECT_EQ(pData->sJpeg.sColour.pRow, nullptr) << iColortype;
    EXPECT_FALSE(pData->sJpeg.sColour.bDecoding) << iColortype;
  }
}

TEST(Jng, FailedAllocationsAreReportedAndLeakNothing) {
  JngSpec sSpec;
  sSpec.iColortype = 14;
  // JPEG alpha brings the second JPEG stream into the run, so its allocations are made to fail as
  // well.
  sSpec.iAlphacompression = 8;
  const Bytes aJng = jng_file(sSpec);
  uint64_t iAllocations;
  {
    // A run without failures counts the allocations and so sets the upper bound of the loop below.
    TestApp app;
    app.set_input(aJng);
    ASSERT_EQ(play(app), VEXA_NOERROR);
    iAllocations = app.allocation_count();
  }
  for (uint64_t n = 2; n <= iAllocations; n++) {
    TestApp app;
    app.set_input(aJng);
    app.fail_allocation(n);
    const vexa_retcode iRetcode = play(app);
    // Success is accepted, since a failed allocation need not be fatal to the play; if the play
    // does fail, the code must be the memory error and no other.
    if (iRetcode != VEXA_NOERROR) {
      EXPECT_EQ(iRetcode, VEXA_NOMEMORY) << n;
    }
  }
}

TEST(Jng, DamagedJpegDataFailsOnceAndTheHandleStaysSound) {
  JngSpec sSpec;
  sSpec.iWidth = 32;
  sSpec.iHeight = 24;
  JngPixels sPixels;
  // Called only to fill sPixels with the JPEG stream; the file itself is not used. aJpeg refers
  // into sPixels and the damage table is computed from its size.
  jng_file(sSpec, &sPixels);
  const Bytes& aJpeg = sPixels.aJpeg;
  struct Damage {
    // The byte to alter, or with bTruncate the number of bytes to keep.
    size_t iOffset;
    bool bTruncate;
  };
  // The positions reach different parts of the stream: byte 0 is the first half of the SOI marker,
  // byte 3 the code of the marker after it, and size - 2 the first half of the end marker. Keeping
  // size - 1 bytes cuts that end marker in two.
  const Damage aDamage[] = {{0, false},
                            {3, false},
                            {25, false},
                            {160, false},
                            {aJpeg.size() / 2, false},
                            {aJpeg.size() - 2, false},
                            {10, true},
                            {200, true},
                            {aJpeg.size() - 1, true}};
  for (const Damage& d : aDamage) {
    Bytes aBroken = aJpeg;
    if (d.bTruncate)
      aBroken.resize(d.iOffset);
    else
      aBroken[d.iOffset] ^= 0xA5;
    // Two chunks, so that the damage may fall into either.
    const long iSplit = long(std::min<size_t>(20, aBroken.size() / 2));
    // The split is at 20 bytes, or at half of a shorter stream: 10 bytes give 5 and 5. Neither
    // chunk is ever empty, which matters because an empty JDAT is an error of its own.
    ChunkBuilder b;
    b.signature_jng().jhdr(32, 24, 10);
    b.chunk("JDAT", Bytes(aBroken.begin(), aBroken.begin() + iSplit));
    b.chunk("JDAT", Bytes(aBroken.begin() + iSplit, aBroken.end())).iend();
    TestApp app;
    app.set_input(b.bytes());
    const vexa_retcode iRetcode = play(app);
    // Damage the library notices is error 6, reported once; other damage shows what decodes.
    EXPECT_LE(app.calls().errors.size(), 1u) << d.iOffset << "\n" << app.calls().describe();
    if (iRetcode != VEXA_NOERROR) {
      // Which code appears depends on what was hit: altered dimensions can contradict JHDR, and an
      // end marker seen too early can leave data over.
      EXPECT_TRUE(iRetcode == VEXA_JPEGFAILED || iRetcode == VEXA_JFIFMISMATCH ||
                  iRetcode == VEXA_JDATTOOLONG)
          << d.iOffset << " gave " << iRetcode;
      EXPECT_EQ(app.calls().errors.size(), 1u);
    }
    // Flipping the first byte turns 0xFF into 0x5A, so there is no SOI marker. This is the one
    // case whose outcome is fixed exactly.
    if (d.iOffset == 0 && !d.bTruncate) {
      EXPECT_EQ(iRetcode, VEXA_JPEGFAILED);
      EXPECT_EQ(app.calls().errors.at(0).iExtra1, JERR_NO_SOI);
    }
    ASSERT_EQ(vexa_reset(app), VEXA_NOERROR);
    app.set_input(jng_file(sSpec));
    EXPECT_EQ(play(app), VEXA_NOERROR) << d.iOffset;
  }
}

// A JNG whose colour or alpha data stops before the end of its image: the rows that arrived
// are shown, and IEND reports the early end (error 6 with libjpeg's message for a premature
// end of a JPEG stream, VEXA_IDATTOOSHORT for PNG alpha rows).
TEST(Jng, DataThatStopsBeforeTheImageEndsIsReportedAtIend) {
  constexpr uint32_t w = 48, h = 40;
  struct Case {
    const char* zName;
    uint32_t iColortype;
    uint32_t iAlphacompression;
    bool bProgressive;
    bool bCutalpha;  // else the colour stream is cut
    vexa_retcode iCode;
    bool bKeepend = false;  // the cut JPEG data ends with its end marker
  };
  const Case aCases[] = {
      {"baseline colour", 10, 0, false, false, VEXA_JPEGFAILED},
      {"progressive colour", 10, 0, true, false, VEXA_JPEGFAILED},
      {"JPEG alpha", 14, 8, false, true, VEXA_JPEGFAILED},
      {"PNG alpha", 12, 0, false, true, VEXA_IDATTOOSHORT},
      {"baseline colour ending in its end marker", 10, 0, false, false, VEXA_JPEGFAILED, true},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.zName);
    JngSpec sSpec;
    sSpec.iWidth = w;
    sSpec.iHeight = h;
    sSpec.iColortype = c.iColortype;
    sSpec.iAlphacompression = c.iAlphacompression;
    sSpec.sJpeg.bProgressive = c.bProgressive;
    const Bytes aWhole = jng_file(sSpec);
    // The image's chunks as written, with the colour or alpha data cut after three quarters.
    ChunkBuilder b;
    b.signature_jng();
    const char* zCut = !c.bCutalpha ? "JDAT" : c.iAlphacompression == 8 ? "JDAA" : "IDAT";
    for (size_t iPos = 8; iPos + 12 <= aWhole.size();) {
      const uint32_t iLength = get_u32(&aWhole[iPos]);
      const std::string zType(aWhole.begin() + long(iPos) + 4, aWhole.begin() + long(iPos) + 8);
      Bytes aData(aWhole.begin() + long(iPos) + 8, aWhole.begin() + long(iPos) + 8 + iLength);
      if (zType == zCut) {
        aData.resize(aData.size() * 3 / 4);
        if (c.bKeepend) aData.insert(aData.end(), {0xFF, 0xD9});
      }
      b.chunk(zType.c_str(), aData);
      iPos += 12 + iLength;
    }
    TestApp app;
    app.set_canvas_style(VEXA_CANVAS_RGBA8);
    app.set_input(b.bytes());
    EXPECT_EQ(play(app), c.iCode);
    ASSERT_EQ(app.calls().errors.size(), 1u) << app.calls().describe();
    // Data that stops is noticed at IEND; an end marker too early as the scan runs short.
    EXPECT_EQ(app.calls().errors[0].iChunkname, chunk_id(c.bKeepend ? "JDAT" : "IEND"));
    if (c.iCode == VEXA_JPEGFAILED) {
      EXPECT_EQ(app.calls().errors[0].iExtra1, c.bKeepend ? JWRN_HIT_MARKER : JWRN_JPEG_EOF);
    }
    // The first row arrived whole and is shown as the complete image shows it (a progressive
    // one as its first scans show it).
    const Picture aComplete = played(aWhole);
    const Picture aShown = app.canvas().snapshot();
    for (uint32_t x = 0; x < w; x++) {
      if (c.bProgressive)
        ASSERT_EQ(aShown.at(x, 0).a, 255) << x;
      else
        ASSERT_EQ(aShown.at(x, 0), aComplete.at(x, 0)) << x;
    }
    ASSERT_EQ(vexa_reset(app), VEXA_NOERROR);
    app.set_input(aWhole);
    EXPECT_EQ(play(app), VEXA_NOERROR) << app.calls().describe();
  }
}

// A progressive colour stream whose frame header claims iWidth x iHeight although it was
// written for 16 x 16, cut a few bytes into its first scan: a large image with almost no data.
Bytes claimed_size_jpeg(uint32_t iWidth, uint32_t iHeight) {
  JpegOptions sOptions;
  sOptions.bProgressive = true;
  Bytes a = encode_jpeg(16, 16, 3, jpeg_pattern(16, 16, 3), sOptions);
  size_t iSof = 2, iSos = 2;
  while (iSof + 9 < a.size() && !(a[iSof] == 0xFF && a[iSof + 1] == 0xC2)) iSof++;
  while (iSos + 4 < a.size() && !(a[iSos] == 0xFF && a[iSos + 1] == 0xDA)) iSos++;
  EXPECT_LT(iSos + 4, a.size());
  a[iSof + 5] = uint8_t(iHeight >> 8);
  a[iSof + 6] = uint8_t(iHeight);
  a[iSof + 7] = uint8_t(iWidth >> 8);
  a[iSof + 8] = uint8_t(iWidth);
  a.resize(iSos + 2 + ((size_t(a[iSos + 2]) << 8) | a[iSos + 3]) + 16);
  return a;
}

TEST(Jng, TheDecodersCoefficientsAreInsideTheBudget) {
  // 6000 x 6000: the 144 MB object fits a 200 MiB budget, libjpeg's coefficients of the whole
  // image (108 MB at 4:2:0) on top of it do not.
  const Bytes aJng = ChunkBuilder()
                         .signature_jng()
                         .jhdr(6000, 6000, 10)
                         .chunk("JDAT", claimed_size_jpeg(6000, 6000))
                         .iend()
                         .bytes();
  EXPECT_LT(aJng.size(), 1000u);
  TestApp app;
  const vexa_uint64 iIdle = app.handle()->sMemory.iUsed;
  ASSERT_EQ(vexa_set_memorylimit(app, vexa_uint64(200) << 20), VEXA_NOERROR);
  app.set_input(aJng);
  // Read without display: the canvas is the application's and outside the budget.
  EXPECT_EQ(read_all(app), VEXA_NOMEMORY);
  ASSERT_EQ(app.calls().errors.size(), 1u) << app.calls().describe();
  EXPECT_EQ(app.calls().errors[0].iChunkname, chunk_id("JDAT"));
  // Refused at the first JDAT, before a scanline was decoded, with no more than the object.
  EXPECT_EQ(app.handle()->sJpeg.iJpegrows, 0u);
  EXPECT_LT(app.memory().iPeakbytes, vexa_uint64(150) << 20);
  // Nothing stays counted after the reset, and the handle plays the next file.
  ASSERT_EQ(vexa_reset(app), VEXA_NOERROR);
  EXPECT_EQ(app.handle()->sMemory.iUsed, iIdle);
  JngSpec sSpec;
  sSpec.sJpeg.bProgressive = true;
  app.set_input(jng_file(sSpec));
  EXPECT_EQ(play(app), VEXA_NOERROR) << app.calls().describe();
}

TEST(Jng, TheLibrarysOwnLimitFailsAsOutOfMemory) {
  // A progressive stream's coefficients are counted in the budget, and the library is held to
  // what is left for its other buffers: as the budget grows from too small to enough, the
  // engine refuses the coefficients first, then the library refuses its buffers (its message
  // as extra value), and both are out of memory.
  JngSpec sSpec;
  sSpec.iWidth = 512;
  sSpec.iHeight = 512;
  sSpec.sJpeg.bProgressive = true;
  const Bytes aJng = jng_file(sSpec);
  std::set<vexa_int32> aRefusals;
  bool bPlayed = false;
  for (vexa_uint64 iExtra = 1 << 20; !bPlayed && iExtra < (vexa_uint64(4) << 20); iExtra += 8192) {
    TestApp app;
    ASSERT_EQ(vexa_set_memorylimit(app, app.handle()->sMemory.iUsed + iExtra), VEXA_NOERROR);
    app.set_input(aJng);
    const vexa_retcode iRetcode = play(app);
    bPlayed = iRetcode == VEXA_NOERROR;
    if (bPlayed) break;
    ASSERT_EQ(iRetcode, VEXA_NOMEMORY) << app.calls().describe();
    ASSERT_EQ(app.calls().errors.size(), 1u) << app.calls().describe();
    aRefusals.insert(app.calls().errors[0].iExtra1);
  }
  EXPECT_TRUE(bPlayed);
  EXPECT_EQ(aRefusals, (std::set<vexa_int32>{0, JERR_NO_BACKING_STORE}));
}

// ---- progressive display

TEST(Jng, ProgressiveDisplayRefreshesPassByPass) {
  JngSpec sSpec;
  sSpec.iWidth = 64;
  sSpec.iHeight = 64;
  sSpec.sJpeg.bProgressive = true;
  sSpec.iPiece = 256;
  JngPixels sPixels;
  const Bytes aJng = jng_file(sSpec, &sPixels);
  // The number of scans comes from libjpeg, so the bounds below follow the encoder's scan script
  // instead of a fixed count. More than three are needed for the refresh passes to mean anything.
  const int iScans = decode_jpeg(sPixels.aJpeg).iScans;
  ASSERT_GT(iScans, 3);

  TestApp app;
  app.set_canvas_style(VEXA_CANVAS_RGBA8);
  std::vector<vexa_uint8> aPasses;
  // The pass number is asked for inside the callback, while the refresh it belongs to is under
  // way.
  app.hooks().refresh = [&](const Rect&) {
    aPasses.push_back(vexa_get_refreshpass(app));
    return true;
  };
  app.set_input(aJng);
  ASSERT_EQ(play(app), VEXA_NOERROR) << app.calls().describe();
  // Half the scans is a lower bound only: passes may be merged when data for several has already
  // arrived.
  EXPECT_GE(app.frames().size(), size_t(iScans) / 2);
  EXPECT_NE(std::find(aPasses.begin(), aPasses.end(), 3), aPasses.end());
  // The passes refine the picture: an early one differs from the last, which is libjpeg's.
  EXPECT_FALSE(app.frames().front().sPicture == app.frames().back().sPicture);
  for (uint32_t y = 0; y < 64; y++)
    for (uint32_t x = 0; x < 64; x++)
      ASSERT_EQ(app.canvas().get(x, y), expected_pixel(sPixels, x, y)) << x << "," << y;

  // Without progressive display the image is refreshed once, when it is complete.
  TestApp sQuiet;
  sQuiet.set_canvas_style(VEXA_CANVAS_RGBA8);
  // Has to be set before the play starts, as the whole image is read and shown by that one call.
  vexa_set_doprogressive(sQuiet, false);
  sQuiet.set_input(aJng);
  ASSERT_EQ(play(sQuiet), VEXA_NOERROR);
  EXPECT_EQ(sQuiet.frames().size(), 1u);
  EXPECT_EQ(sQuiet.canvas().snapshot(), app.canvas().snapshot());
}

TEST(Jng, AnImageWithAlphaShowsRowsOnceColourAndAlphaHaveArrived) {
  // The colour first, the PNG alpha after it: nothing is drawn before the alpha rows.
  JngSpec sSpec;
  // Tall and narrow, with small chunks, so that the alpha rows arrive over many reads and
  // intermediate row counts can be observed.
  sSpec.iWidth = 8;
  sSpec.iHeight = 60;
  sSpec.iColortype = 14;
  sSpec.iPiece = 40;
  JngPixels sPixels;
  const Bytes aJng = jng_file(sSpec, &sPixels);
  TestApp app;
  app.set_canvas_style(VEXA_CANVAS_RGBA8);
  std::vector<uint32_t> aRows;
  app.set_input(aJng, Feed::suspend(32));
  vexa_retcode iRetcode = vexa_readdisplay(app);
  // The displayed row count is sampled at each return to the caller. New data is fed only after a
  // suspended read; a timer wait just needs the resume.
  while (iRetcode == VEXA_READSUSPENDED || iRetcode == VEXA_TIMERWAIT) {
    aRows.push_back(app.handle()->sJpeg.iJpegdisprows);
    if (iRetcode == VEXA_READSUSPENDED) app.feed();
    iRetcode = vexa_display_resume(app);
  }
  ASSERT_EQ(iRetcode, VEXA_NOERROR) << app.calls().describe();
  // While the JDAT chunks arrive no row is shown; then they follow the alpha rows one by one.
  EXPECT_EQ(aRows.front(), 0u);
  // The count must never go back, and at least one sample must lie strictly between 0 and 60. A
  // decoder that waited for the whole alpha and then drew everything at once would fail the second
  // check.
  EXPECT_TRUE(std::is_sorted(aRows.begin(), aRows.end()));
  EXPECT_GT(std::count_if(aRows.begin(), aRows.end(), [](uint32_t n) { return n > 0 && n < 60; }),
            0);
  EXPECT_EQ(app.canvas().get(3, 59), expected_pixel(sPixels, 3, 59));
}

// ---- JNG images inside MNG

// An animation of two JNG frames in an endless loop, or the same with the PNG images of the
// same pixels; objects defined, cloned, moved and shown.
Bytes jng_animation(bool bPng) {
  MngBuilder m(24, 20, 100);
  m.fram(1, 10);
  // For the PNG variant the JNG is still encoded, into a scratch builder that is thrown away,
  // because that yields the decoded pixels for the PNG. The two animations thus differ only in
  // their image chunks.
  auto image = [&](const JngSpec& sSpec) {
    JngPixels sPixels;
    ChunkBuilder sScratch;
    if (!bPng) {
      add_jng(m.builder(), sSpec);
      return;
    }
    sPixels = add_jng(sScratch, sSpec);
    add_png_of(m.builder(), sPixels);
  };
  JngSpec sA;
  sA.iWidth = 12;
  sA.iHeight = 10;
  JngSpec sB = sA;
  // The second image differs in kind as well as content: grey with interlaced 4-bit alpha, and
  // another seed.
  sB.iColortype = 12;
  sB.iAlphadepth = 4;
  sB.iAlphainterlace = 1;
  sB.iSeed = 5;
  m.defi(1, 0, 2, 2);
  image(sA);
  m.clon(1, 2, 0, 12, 8);
  m.loop(1, MngBuilder::kForever);
  m.defi(3, 0, 6, 4);
  image(sB);
  // The move is relative, so object 1 shifts by one pixel in x and y on each round of the loop and
  // successive rounds give different frames.
  m.move(1, 1, 1, 1, 1);
  m.show(1, 2, 0);
  m.endl(1);
  m.mend();
  return m.bytes();
}

TEST(Jng, AnimationOfJngFramesPlaysAsThePngOneAndReplaysFromTheAnimationList) {
  // On RGBA8 the colour rows of the first JNG are written onto the canvas by libjpeg and
  // packed into the stored object, which the later frames show again.
  for (const vexa_uint32 iStyle : {VEXA_CANVAS_BGRA8, VEXA_CANVAS_RGBA8}) {
    SCOPED_TRACE("canvas style " + std::to_string(iStyle));
    PlayOptions sOptions;
    sOptions.iStoptime = 1000;
    TestApp sJng, sPng;
    sJng.set_canvas_style(iStyle);
    sPng.set_canvas_style(iStyle);
    sJng.set_input(jng_animation(false));
    sPng.set_input(jng_animation(true));
    play(sJng, sOptions);
    play(sPng, sOptions);
    ASSERT_TRUE(sJng.calls().errors.empty()) << sJng.calls().describe();
    ASSERT_GT(sJng.frames().size(), 6u);
    ASSERT_EQ(sJng.frames().size(), sPng.frames().size());
    for (size_t i = 0; i < sJng.frames().size(); i++) {
      EXPECT_EQ(sJng.frames()[i].sPicture, sPng.frames()[i].sPicture) << "frame " << i;
      EXPECT_EQ(sJng.frames()[i].iTime, sPng.frames()[i].iTime) << "frame " << i;
    }

    // Read first, then displayed from the animation list: the same frames.
    TestApp sStored;
    sStored.set_canvas_style(iStyle);
    sStored.set_input(jng_animation(false));
    ASSERT_EQ(vexa_read(sStored), VEXA_NOERROR) << sStored.calls().describe();
    display_all(sStored, sOptions);
    ASSERT_GT(sStored.frames().size(), 6u);
    for (size_t i = 0; i < 6; i++)
      EXPECT_EQ(sStored.frames()[i].sPicture, sJng.frames()[i].sPicture) << "frame " << i;
  }
}

}  // namespace

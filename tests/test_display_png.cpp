// Displaying still images: read-and-display, read then display, the one refresh and timer of a
// still image, the background a transparent image is composited on.
#include <random>

#include "animation_builder.h"
#include "engine/core/handle.h"
#include "engine/objects/image_objects.h"
#include "libpng_reference.h"
#include "testkit.h"

using namespace vexatest;

namespace {

// A 6x4 RGBA image: opaque left half, half-transparent right half, with a bKGD colour.
Bytes rgba_with_bkgd() {
  Bytes aRows;
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 6; x++) {
      aRows.insert(aRows.end(),
                   {uint8_t(40 * x), uint8_t(60 * y), 200, uint8_t(x < 3 ? 255 : 128)});
    }
  return ChunkBuilder()
      .signature_png()
      .ihdr(6, 4, 8, 6)
      .chunk("bKGD", Data().u16(0x10).u16(0x20).u16(0x30))  // 8-bit sample values
      .idat(aRows)
      .iend()
      .bytes();
}

}  // namespace

TEST(DisplayPng, AStillImageRefreshesOnceAndAsksForOneTimer) {
  TestApp app;
  app.set_canvas_style(VEXA_CANVAS_RGBA8);
  app.set_input(solid_png(5, 3, 0x204060));
  EXPECT_EQ(vexa_readdisplay(app), VEXA_TIMERWAIT);
  ASSERT_EQ(app.calls().timers, std::vector<uint32_t>{1});
  ASSERT_EQ(app.calls().refreshes.size(), 1u);
  EXPECT_EQ(app.calls().refreshes[0], (Rect{0, 0, 5, 3}));
  EXPECT_EQ(vexa_display_resume(app), VEXA_NOERROR);
  EXPECT_EQ(app.calls().timers.size(), 1u);
  EXPECT_FALSE(vexa_status_running(app));
  EXPECT_TRUE(vexa_status_displaying(app));
  EXPECT_EQ(app.canvas().get(4, 2), (RGBA{0x20, 0x40, 0x60, 255}));
}

TEST(DisplayPng, ReadThenDisplayShowsWhatReadDisplayShows) {
  for (vexa_uint32 iStyle : {VEXA_CANVAS_RGBA8, VEXA_CANVAS_BGR8, VEXA_CANVAS_RGB8_A8}) {
    TestApp sDirect;
    sDirect.set_canvas_style(iStyle);
    sDirect.set_input(rgba_with_bkgd());
    ASSERT_EQ(play(sDirect), VEXA_NOERROR) << sDirect.calls().describe();

    TestApp sStored;
    sStored.set_canvas_style(iStyle);
    sStored.set_input(rgba_with_bkgd());
    ASSERT_EQ(vexa_read(sStored), VEXA_NOERROR) << sStored.calls().describe();
    EXPECT_FALSE(vexa_status_reading(sStored));
    // The canvas is sized by the header; nothing is drawn until the display starts.
    EXPECT_TRUE(sStored.calls().refreshes.empty());
    ASSERT_EQ(display_all(sStored), VEXA_NOERROR) << sStored.calls().describe();
    EXPECT_EQ(sStored.canvas().snapshot(), sDirect.canvas().snapshot()) << "style " << iStyle;
    EXPECT_EQ(sStored.calls().refreshes, sDirect.calls().refreshes);
  }
}

TEST(DisplayPng, TransparencyShowsTheChosenBackground) {
  // On a canvas without alpha the half-transparent pixels blend with the background: bKGD
  // by default, the application's colour once it is set.
  const RGBA sBkgd{0x10, 0x20, 0x30, 255};
  {
    TestApp app;
    app.set_canvas_style(VEXA_CANVAS_RGB8);
    app.set_input(rgba_with_bkgd());
    ASSERT_EQ(play(app), VEXA_NOERROR);
    EXPECT_EQ(app.canvas().get(0, 1), (RGBA{0, 60, 200, 255}));
    const RGBA c = app.canvas().get(4, 0);  // 160,0,200 at alpha 128 over the bKGD colour
    auto mix = [](int s, int d) {
      const int t = s * 128 + d * 127 + 128;
      return uint8_t((t + (t >> 8)) >> 8);
    };
    EXPECT_EQ(c, (RGBA{mix(160, sBkgd.r), mix(0, sBkgd.g), mix(200, sBkgd.b), 255}));
  }
  {
    TestApp app;
    app.set_canvas_style(VEXA_CANVAS_RGB8);
    vexa_set_bgcolor(app, 0xFF00, 0xFF00, 0xFF00);
    app.set_input(rgba_with_bkgd());
    ASSERT_EQ(play(app), VEXA_NOERROR);
    const RGBA c = app.canvas().get(5, 3);
    EXPECT_GT(c.g, 0x80);  // blended towards white, not the bKGD colour
  }
  {  // background rows of the application
    TestApp app;
    app.set_canvas_style(VEXA_CANVAS_RGB8);
    app.set_callback(Callback::getbkgdline, true);
    app.canvas().fix(6, 4);
    app.canvas().fill_bkgd(RGBA{0, 255, 0, 0});
    app.set_input(rgba_with_bkgd());
    ASSERT_EQ(play(app), VEXA_NOERROR);
    EXPECT_GE(app.canvas().get(5, 0).g, 127);
    EXPECT_EQ(app.canvas().get(0, 0), (RGBA{0, 0, 200, 255}));
  }
}

TEST(DisplayPng, ObjectZeroIsEmptyAfterTheImage) {
  TestApp app;
  app.set_input(solid_png(3, 3, 0x112233));
  ASSERT_EQ(play(app), VEXA_NOERROR);
  const vexa::vexa_imagedata* pData = app.handle()->sObjects.pObjzero->pImagedata;
  EXPECT_EQ(pData->iWidth, 0u);
  EXPECT_EQ(pData->pImgdata, nullptr);
}

TEST(DisplayPng, RowsAreStoredOnlyForThePlaybackCacheWhichTakesThemOver) {
  // 600x400: the stored image would be 720 000 bytes (RGB) or 240 000 (palette).
  constexpr uint32_t w = 600, h = 400;
  Bytes aRGB, aIndex;
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) {
      aRGB.insert(aRGB.end(), {uint8_t(x), uint8_t(y), uint8_t(x ^ y)});
      aIndex.push_back(uint8_t((x / 7 + y) % 3));
    }
  struct Case {
    const char* zName;
    Bytes aFile;
    uint64_t iStored;
  };
  const Case aCases[] = {
      {"RGB", ChunkBuilder().signature_png().ihdr(w, h, 8, 2).idat(aRGB).iend().bytes(),
       uint64_t(w) * h * 3},
      {"palette with tRNS",
       ChunkBuilder()
           .signature_png()
           .ihdr(w, h, 8, 3)
           .plte({0x102030, 0x405060, 0x708090})
           .trns({255, 128, 0})
           .idat(aIndex)
           .iend()
           .bytes(),
       uint64_t(w) * h},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.zName);
    Picture aShown[2];
    uint64_t aPeak[2];
    for (int iLean = 0; iLean < 2; iLean++) {
      TestApp app;
      app.set_canvas_style(VEXA_CANVAS_RGBA8);
      if (iLean) {
        ASSERT_EQ(vexa_set_cacheplayback(app, false), VEXA_NOERROR);
      }
      app.set_input(c.aFile);
      ASSERT_EQ(play(app), VEXA_NOERROR);
      aShown[iLean] = app.canvas().snapshot();
      aPeak[iLean] = app.memory().iPeakbytes;
    }
    EXPECT_EQ(aShown[1], aShown[0]);
    // With the defaults the playback cache takes object 0's pixels over: one image, not two.
    EXPECT_GT(aPeak[0], c.iStored);
    EXPECT_LT(aPeak[0], 2 * c.iStored);
    EXPECT_LT(aPeak[1], c.iStored);
  }
}

TEST(DisplayPng, OpaqueEightBitRowsLandOnTheCanvasAsLibpngDecodesThem) {
  // 8-bit RGB and grey rows without colour chunks go from the raw row straight onto an RGBA8
  // canvas, the rows of an interlace pass onto every second, fourth or eighth pixel; sizes
  // that end inside every pass, every filter type, rows stored or not.
  std::mt19937 sRandom(11);
  for (const uint32_t iColortype : {0u, 2u})
    for (const uint32_t iInterlace : {0u, 1u}) {
      const uint32_t w = 13, h = 11, iChannels = iColortype == 2 ? 3 : 1;
      Bytes aRaw(size_t(w) * h * iChannels);
      for (uint8_t& b : aRaw) b = uint8_t(sRandom());
      IdatOptions sOptions;
      sOptions.aFilters = {0, 1, 2, 3, 4};
      const Bytes aFile = ChunkBuilder()
                              .signature_png()
                              .ihdr(w, h, 8, iColortype, 0, 0, iInterlace)
                              .idat(aRaw, sOptions)
                              .iend()
                              .bytes();
      LibpngImage sRef;
      ASSERT_TRUE(libpng_decode(aFile, LibpngLayout::rgba8, sRef));
      const Picture sWant{w, h, sRef.aPixels};
      for (const bool bLean : {false, true}) {
        SCOPED_TRACE("colour type " + std::to_string(iColortype) + ", interlace " +
                     std::to_string(iInterlace) + (bLean ? ", lean" : ""));
        TestApp app;
        app.set_canvas_style(VEXA_CANVAS_RGBA8);
        if (bLean) {
          ASSERT_EQ(vexa_set_storechunks(app, false), VEXA_NOERROR);
          ASSERT_EQ(vexa_set_cacheplayback(app, false), VEXA_NOERROR);
        }
        app.set_input(aFile);
        ASSERT_EQ(play(app), VEXA_NOERROR);
        EXPECT_EQ(first_difference(app.canvas().snapshot(), sWant), "");
      }
    }
}

// ---- image data that ends early

namespace {

// An 8x6 RGB image whose pixel (x, y) is (30x, 40y, 99), and the zlib data of its first rows
// only: a complete stream of the first three rows' filtered data, or the whole image's stream
// (stored, so that a prefix still brings rows) cut after the third row's bytes.
constexpr uint32_t kShortwidth = 8, kShortheight = 6, kShortrows = 3;

RGBA short_pixel(uint32_t x, uint32_t y) {
  return RGBA{uint8_t(30 * x), uint8_t(40 * y), 99, 255};
}

Bytes short_zlib(bool bCut, bool bInterlaced) {
  const ImageFormat sFormat{kShortwidth, kShortheight, 8, 2};
  Bytes aRaw;
  for (uint32_t y = 0; y < kShortheight; y++)
    for (uint32_t x = 0; x < kShortwidth; x++) {
      const RGBA c = short_pixel(x, y);
      aRaw.insert(aRaw.end(), {c.r, c.g, c.b});
    }
  const Bytes aFiltered = encode_image(sFormat, aRaw, bInterlaced, {0});
  const size_t iPrefix = kShortrows * (sFormat.row_bytes() + 1);
  if (!bCut) return deflate_bytes(Bytes(aFiltered.begin(), aFiltered.begin() + iPrefix));
  const Bytes aWhole = deflate_bytes(aFiltered, 0);
  return Bytes(aWhole.begin(), aWhole.begin() + 2 + 5 + iPrefix);  // header, block header
}

Bytes ihdr_data(uint32_t iWidth, uint32_t iHeight, uint8_t iInterlace) {
  return Data().u32(iWidth).u32(iHeight).u8(8).u8(2).u8(0).u8(0).u8(iInterlace);
}

}  // namespace

TEST(DisplayPng, ImageDataThatEndsEarlyIsReportedAtIendWithTheRowsShown) {
  struct Case {
    const char* zName;
    bool bCut;
    bool bInterlaced;
  };
  const Case aCases[] = {{"complete stream, too few rows", false, false},
                         {"data that stops", true, false},
                         {"interlaced, complete stream, too few rows", false, true},
                         {"interlaced, data that stops", true, true}};
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.zName);
    const Bytes aFile = ChunkBuilder()
                            .signature_png()
                            .chunk("IHDR", ihdr_data(kShortwidth, kShortheight, c.bInterlaced))
                            .idat_compressed(short_zlib(c.bCut, c.bInterlaced), {20})
                            .iend()
                            .bytes();
    TestApp app;
    app.set_canvas_style(VEXA_CANVAS_RGBA8);
    app.set_input(aFile);
    EXPECT_EQ(play(app), VEXA_IDATTOOSHORT);
    ASSERT_EQ(app.calls().errors.size(), 1u) << app.calls().describe();
    const ErrorCall& e = app.calls().errors[0];
    EXPECT_EQ(e.iChunkname, chunk_id("IEND"));
    EXPECT_EQ(e.iSeverity, 9);
    EXPECT_EQ(e.zText, "There is not enough data in the IDAT chunk(s)");
    // The rows that arrived were shown and refreshed before the report.
    ASSERT_FALSE(app.calls().refreshes.empty());
    if (!c.bInterlaced) {
      for (uint32_t y = 0; y < kShortrows; y++)
        for (uint32_t x = 0; x < kShortwidth; x++)
          ASSERT_EQ(app.canvas().get(x, y), short_pixel(x, y)) << x << "," << y;
    } else {
      EXPECT_EQ(app.canvas().get(0, 0), short_pixel(0, 0));
    }
    // The handle reads the next file.
    ASSERT_EQ(vexa_reset(app), VEXA_NOERROR);
    app.set_input(solid_png(4, 4, 0x102030));
    EXPECT_EQ(play(app), VEXA_NOERROR) << app.calls().describe();
  }
}

TEST(DisplayPng, AShortImageInALoopingAnimationEndsTheReadAtItsFirstIend) {
  // The image declares a million rows in a small frame; the loop or TERM would decode it again
  // on every pass.
  constexpr uint32_t kTall = 1000000;
  const Bytes aZlib = short_zlib(false, false);
  auto image = [&](MngBuilder& m) -> MngBuilder& {
    return m.chunk("IHDR", ihdr_data(kShortwidth, kTall, 0)).chunk("IDAT", aZlib).chunk("IEND");
  };
  MngBuilder aTerm(8, 6);
  aTerm.term(3, 0, 1, MngBuilder::kForever);
  image(aTerm).mend();
  MngBuilder aLoop(8, 6);
  aLoop.loop(1, MngBuilder::kForever).fram(1, 1);
  image(aLoop).endl(1).mend();
  for (const Bytes& aFile : {aTerm.bytes(), aLoop.bytes()}) {
    TestApp app;
    app.set_canvas_style(VEXA_CANVAS_RGBA8);
    app.set_input(aFile);
    EXPECT_EQ(play(app), VEXA_IDATTOOSHORT);
    ASSERT_EQ(app.calls().errors.size(), 1u) << app.calls().describe();
    EXPECT_EQ(app.calls().errors[0].iChunkname, chunk_id("IEND"));
    // Nothing after the first IEND was read: no ENDL or MEND, so no second pass.
    EXPECT_FALSE(app.input().at_end());
    EXPECT_EQ(app.canvas().get(7, 2), short_pixel(7, 2));
  }
}

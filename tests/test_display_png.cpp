// Displaying still images: read-and-display, read then display, the one refresh and timer of a
// still image, the background a transparent image is composited on.
#include "engine/core/handle.h"
#include "engine/objects/image_objects.h"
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

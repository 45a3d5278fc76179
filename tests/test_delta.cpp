// Delta images (DHDR, PROM, IPNG, PPLT, DROP, DBYK, ORDR ... IEND) played as whole MNG
// datastreams: every delta type on the target layouts that matter, applied while decoding and
// merged afterwards alike, promotions, palette patches, deltas in loops and after timer
// breaks, and the refusals of blocks, depths and colour types that do not fit their target.
#include <string>
#include <vector>

#include "animation_builder.h"
#include "engine/core/handle.h"
#include "engine/objects/image_objects.h"
#include "engine/read/chunk_records.h"
#include "testkit.h"

using namespace vexatest;

namespace {

uint32_t channels(uint32_t iColortype) {
  return iColortype == 2 ? 3 : iColortype == 4 ? 2 : iColortype == 6 ? 4 : 1;
}

// Samples of a w x h image, channel by channel, from a formula that differs per seed.
std::vector<uint16_t> samples(uint32_t iWidth, uint32_t iHeight, uint32_t iColortype,
                              uint32_t iDepth, uint32_t iSeed) {
  std::vector<uint16_t> a(size_t(iWidth) * iHeight * channels(iColortype));
  const uint32_t iMax = iDepth == 16 ? 0x10000 : 1u << iDepth;
  for (size_t i = 0; i < a.size(); i++)
    a[i] = uint16_t((i * (37 + iSeed * 16) + iSeed * 7919) % iMax);
  return a;
}

Bytes raw(uint32_t iWidth, uint32_t iHeight, uint32_t iColortype, uint32_t iDepth,
          const std::vector<uint16_t>& aSamples) {
  return pack_rows(ImageFormat{iWidth, iHeight, iDepth, iColortype}, aSamples);
}

// The bytes an object stores for these samples: one byte per sample up to 8 bits (sub-byte
// ones unscaled), two above.
Bytes stored(const std::vector<uint16_t>& aSamples, uint32_t iDepth) {
  Bytes a;
  for (uint16_t v : aSamples) {
    if (iDepth == 16) a.push_back(uint8_t(v >> 8));
    a.push_back(uint8_t(v));
  }
  return a;
}

Bytes object_bytes(TestApp& app, uint16_t iId) {
  const vexa::vexa_image* p = vexa::find_imageobject(app.handle(), iId);
  if (p == nullptr || p->pImagedata->pImgdata == nullptr) return {};
  return Bytes(p->pImagedata->pImgdata, p->pImagedata->pImgdata + p->pImagedata->iImgdatasize);
}

// Played while it is read, or read first and then played from its animation objects.
enum class Way { readdisplay, read_then_display };
constexpr Way kWays[] = {Way::readdisplay, Way::read_then_display};

vexa_retcode run(TestApp& app, const Bytes& aStream, Way eWay, const PlayOptions& sOptions = {}) {
  app.set_input(aStream);
  if (eWay == Way::readdisplay) return play(app, sOptions);
  if (vexa_retcode iRetcode = read_all(app)) return iRetcode;
  return display_all(app, sOptions);
}

std::vector<Picture> pictures(TestApp& app) {
  std::vector<Picture> a;
  for (const Frame& f : app.frames()) a.push_back(f.sPicture);
  return a;
}

// A concrete, shown object 1 at 0,0 holding the target image.
MngBuilder with_target(uint32_t iWidth, uint32_t iHeight, uint32_t iDepth, uint32_t iColortype,
                       const Bytes& aRaw) {
  MngBuilder m(iWidth, iHeight, 100);
  m.defi(1, 0, 0, 0, 1);
  if (iColortype == 3) {
    std::vector<uint32_t> aPalette;
    for (uint32_t i = 0; i < (iDepth < 8 ? 1u << iDepth : 256u); i++)
      aPalette.push_back(i * 0x010203);
    m.builder().ihdr(iWidth, iHeight, iDepth, 3).plte(aPalette).idat(aRaw).iend();
    return m;
  }
  return m.image(iWidth, iHeight, iDepth, iColortype, aRaw);
}

struct DeltaCase {
  const char* zName;
  uint32_t iColortype, iDepth;  // the target's
  uint8_t iDeltatype;
  uint32_t iX, iY, iW, iH;  // the block
  bool bInterlaced = false;
};

// The target's samples after the delta, worked out channel by channel.
std::vector<uint16_t> expected(const DeltaCase& c, uint32_t iTw, std::vector<uint16_t> aTarget,
                               const std::vector<uint16_t>& aDelta, uint32_t iDeltachannels) {
  const uint32_t iTc = channels(c.iColortype);
  const uint32_t iMask = c.iDepth == 16 ? 0xFFFF : (1u << c.iDepth) - 1;
  const bool bAdd = c.iDeltatype >= 1 && c.iDeltatype <= 3;
  const bool bAlpha = c.iDeltatype == 2 || c.iDeltatype == 5;
  for (uint32_t y = 0; y < c.iH; y++)
    for (uint32_t x = 0; x < c.iW; x++)
      for (uint32_t k = 0; k < iDeltachannels; k++) {
        const uint32_t iChannel = bAlpha ? iTc - 1 : k;
        uint16_t& t = aTarget[(size_t(c.iY + y) * iTw + c.iX + x) * iTc + iChannel];
        const uint16_t d = aDelta[(size_t(y) * c.iW + x) * iDeltachannels + k];
        t = uint16_t(bAdd ? (t + d) & iMask : d);
      }
  return aTarget;
}

uint32_t delta_colortype(const DeltaCase& c) {
  if (c.iDeltatype == 2 || c.iDeltatype == 5) return 0;
  if (c.iDeltatype == 3 || c.iDeltatype == 6) return c.iColortype == 4 ? 0 : 2;
  return c.iColortype;
}

// Where the canvas does not show object 1 as compositing it whole (opaque) would: the first
// few pixels that differ.
std::vector<std::string> canvas_mismatches(TestApp& app) {
  std::vector<std::string> aMismatches;
  const vexa::vexa_image* p = vexa::find_imageobject(app.handle(), 1);
  if (p == nullptr) return {"no object 1"};
  const vexa::vexa_imagedata* d = p->pImagedata;
  for (uint32_t y = 0; y < d->iHeight; y++)
    for (uint32_t x = 0; x < d->iWidth; x++) {
      const int64_t cx = int64_t(x) + p->iPosx, cy = int64_t(y) + p->iPosy;
      if (cx >= app.canvas().width() || cy >= app.canvas().height()) continue;
      const vexa_uint8* s = d->pImgdata + size_t(y) * d->iRowsize + size_t(x) * d->iSamplesize;
      const vexa_palette8e& e = d->aPLTEentries[s[0]];
      const RGBA want =
          d->iColortype == 3 ? RGBA{e.iRed, e.iGreen, e.iBlue, 255} : RGBA{s[0], s[1], s[2], 255};
      if (!(app.canvas().get(uint32_t(cx), uint32_t(cy)) == want) && aMismatches.size() < 4)
        aMismatches.push_back("pixel " + std::to_string(cx) + "," + std::to_string(cy));
    }
  return aMismatches;
}

}  // namespace

// Every delta type on the layouts and depths that matter: the target holds exactly the sums or
// replacements in the block, and nothing changes outside it. Applied while decoding (reading
// while displaying, same type) and merged from the animation record (read, then displayed).
TEST(DeltaImage, EveryTypeOnEveryLayoutChangesOnlyTheBlock) {
  const DeltaCase aCases[] = {
      {"g1 add", 0, 1, 1, 3, 1, 4, 2},
      {"g2 add", 0, 2, 1, 0, 0, 8, 4},
      {"g4 replace", 0, 4, 4, 5, 1, 3, 3},
      {"g8 add", 0, 8, 1, 3, 4, 2, 2},
      {"g16 add", 0, 16, 1, 1, 1, 5, 2},
      {"g16 replace", 0, 16, 4, 0, 3, 8, 1},
      {"rgb8 add", 2, 8, 1, 3, 4, 2, 2},
      {"rgb8 replace at the corner", 2, 8, 4, 6, 4, 2, 4},
      {"rgb16 add", 2, 16, 1, 2, 2, 3, 3},
      {"idx2 add", 3, 2, 1, 1, 1, 7, 3},
      {"idx8 replace", 3, 8, 4, 0, 0, 1, 1},
      {"ga8 alpha add", 4, 8, 2, 2, 1, 4, 3},
      {"ga8 colour replace", 4, 8, 6, 0, 0, 8, 8},
      {"ga16 colour add", 4, 16, 3, 4, 4, 4, 4},
      {"ga16 pixel add", 4, 16, 1, 1, 2, 3, 2},
      {"rgba8 alpha replace", 6, 8, 5, 1, 1, 6, 6},
      {"rgba8 colour add", 6, 8, 3, 2, 0, 3, 8},
      {"rgba8 pixel replace", 6, 8, 4, 7, 7, 1, 1},
      {"rgba16 alpha add", 6, 16, 2, 0, 5, 8, 3},
      {"rgba16 pixel add", 6, 16, 1, 3, 3, 5, 5},
      {"rgb8 add, Adam7 delta", 2, 8, 1, 1, 1, 7, 7, true},
      {"g4 add, Adam7 delta", 0, 4, 1, 0, 0, 8, 8, true},
  };
  constexpr uint32_t kW = 8, kH = 8;
  for (const DeltaCase& c : aCases) {
    const std::vector<uint16_t> aTarget = samples(kW, kH, c.iColortype, c.iDepth, 1);
    const uint32_t iDeltatype = delta_colortype(c);
    const std::vector<uint16_t> aDelta = samples(c.iW, c.iH, iDeltatype, c.iDepth, 2);
    const Bytes aStream =
        with_target(kW, kH, c.iDepth, c.iColortype, raw(kW, kH, c.iColortype, c.iDepth, aTarget))
            .delta(1, c.iDeltatype, c.iX, c.iY, c.iW, c.iH, c.iDepth, iDeltatype,
                   raw(c.iW, c.iH, iDeltatype, c.iDepth, aDelta), c.bInterlaced)
            .mend();
    const Bytes aWant = stored(expected(c, kW, aTarget, aDelta, channels(iDeltatype)), c.iDepth);
    std::vector<Picture> aFrames[2];
    for (Way eWay : kWays) {
      TestApp app;
      ASSERT_EQ(VEXA_NOERROR, run(app, aStream, eWay)) << c.zName << app.calls().describe();
      EXPECT_EQ(aWant, object_bytes(app, 1))
          << c.zName << (eWay == Way::readdisplay ? " read" : "");
      aFrames[int(eWay)] = pictures(app);
    }
    EXPECT_EQ(aFrames[0], aFrames[1]) << c.zName;
    EXPECT_FALSE(aFrames[0].empty()) << c.zName;
  }
}

// Worked examples: 8-bit 100 + 200 = 44, 2-bit 3 + 2 = 1, 16-bit 0xFFFF + 1 = 0 and
// 0x0001 + 0x00FF = 0x0100.
TEST(DeltaImage, AdditionWrapsAtTheSampleDepth) {
  struct Case {
    uint32_t iDepth;
    std::vector<uint16_t> aTarget, aDelta;
    Bytes aWant;
  };
  const Case aCases[] = {
      {8, {100}, {200}, {44}},
      {2, {3}, {2}, {1}},
      {16, {0xFFFF, 0x0001}, {0x0001, 0x00FF}, {0x00, 0x00, 0x01, 0x00}},
  };
  for (const Case& c : aCases) {
    const uint32_t w = uint32_t(c.aTarget.size());
    const Bytes aStream =
        with_target(w, 1, c.iDepth, 0, raw(w, 1, 0, c.iDepth, c.aTarget))
            .delta(1, 1, 0, 0, w, 1, c.iDepth, 0, raw(w, 1, 0, c.iDepth, c.aDelta))
            .mend();
    for (Way eWay : kWays) {
      TestApp app;
      ASSERT_EQ(VEXA_NOERROR, run(app, aStream, eWay)) << app.calls().describe();
      EXPECT_EQ(c.aWant, object_bytes(app, 1)) << c.iDepth;
    }
  }
}

// A full replacement takes the new image's size, depth and colour type; no change (type 7)
// keeps the pixels but takes the palette the delta brings.
TEST(DeltaImage, FullReplacementAndNoChange) {
  const Bytes aRed = raw(2, 2, 2, 8, std::vector<uint16_t>(12, 0x80));
  for (uint32_t iLength : {4u, 12u}) {
    const Bytes aStream = with_target(4, 4, 8, 0, Bytes(16, 7))
                              .dhdr(1, 0, 2, 2, 0, 0, iLength)
                              .image(2, 2, 8, 2, aRed)
                              .mend();
    for (Way eWay : kWays) {
      TestApp app;
      ASSERT_EQ(VEXA_NOERROR, run(app, aStream, eWay)) << app.calls().describe();
      const vexa::vexa_image* p = vexa::find_imageobject(app.handle(), 1);
      ASSERT_NE(nullptr, p);
      EXPECT_EQ(2u, p->pImagedata->iWidth);
      EXPECT_EQ(2, p->pImagedata->iColortype);
      EXPECT_EQ(Bytes(12, 0x80), object_bytes(app, 1));
    }
  }
  const Bytes aIndices = {0, 1, 1, 0};
  MngBuilder m = with_target(2, 2, 8, 3, aIndices);
  m.dhdr(1, 7, 0, 0, 0, 0, 4).builder().plte({0xFF0000, 0x00FF00});
  m.builder().iend();
  const Bytes aStream = m.mend();
  for (Way eWay : kWays) {
    TestApp app;
    ASSERT_EQ(VEXA_NOERROR, run(app, aStream, eWay)) << app.calls().describe();
    EXPECT_EQ(aIndices, object_bytes(app, 1));
    EXPECT_EQ((RGBA{0x00, 0xFF, 0x00, 255}), app.canvas().get(1, 0));
    EXPECT_EQ((RGBA{0xFF, 0x00, 0x00, 255}), app.canvas().get(0, 0));
  }
}

// The rows of a delta image are undone by its own filter method only: an image with
// intrapixel differencing just before it leaves nothing behind for the delta's rows.
TEST(DeltaImage, RowsTakeOnlyTheirOwnFilterMethod) {
  MngBuilder m = with_target(1, 1, 8, 2, {10, 20, 30});
  m.defi(2, 0, 0, 0, 1);
  m.builder().ihdr(1, 1, 8, 2, 0, 64, 0).idat({1, 2, 3}).iend();
  const Bytes aStream = m.delta(1, 4, 0, 0, 1, 1, 8, 2, {100, 200, 50}).mend();
  for (Way eWay : kWays) {
    TestApp app;
    ASSERT_EQ(VEXA_NOERROR, run(app, aStream, eWay)) << app.calls().describe();
    EXPECT_EQ((Bytes{100, 200, 50}), object_bytes(app, 1));
  }
}

// PROM promotes the target first, with either fill; the delta then follows the new layout.
TEST(DeltaImage, PromotionWidensTheTargetWithEitherFill) {
  struct Case {
    const char* zName;
    uint32_t iColortype, iDepth;
    Bytes aRaw;
    std::vector<uint8_t> aTrns;
    uint8_t iNewtype, iNewdepth, iFill;
    Bytes aWant;
  };
  const Case aCases[] = {
      {"g4 to g8, replicated", 0, 4, {0x5A}, {}, 0, 8, 0, {0x55, 0xAA}},
      {"g4 to g8, zero filled", 0, 4, {0x5A}, {}, 0, 8, 1, {0x50, 0xA0}},
      {"g1 to g16, replicated", 0, 1, {0x80}, {}, 0, 16, 0, {0xFF, 0xFF, 0x00, 0x00}},
      {"g8 to rgba8, opaque", 0, 8, {9, 200}, {}, 6, 8, 0, {9, 9, 9, 255, 200, 200, 200, 255}},
      {"rgb8 with tRNS to rgba8",
       2,
       8,
       {1, 2, 3, 4, 5, 6},
       {0, 4, 0, 5, 0, 6},
       6,
       8,
       0,
       {1, 2, 3, 255, 4, 5, 6, 0}},
      {"ga8 to rgba16, zero filled",
       4,
       8,
       {0x12, 0x34, 0x56, 0x78},
       {},
       6,
       16,
       1,
       {0x12, 0, 0x12, 0, 0x12, 0, 0x34, 0, 0x56, 0, 0x56, 0, 0x56, 0, 0x78, 0}},
      {"idx8 to rgb8", 3, 8, {1, 0}, {}, 2, 8, 0, {1, 2, 3, 0, 0, 0}},
  };
  for (const Case& c : aCases) {
    MngBuilder m(2, 1, 100);
    m.defi(1, 0, 0, 0, 1);
    m.builder().ihdr(2, 1, c.iDepth, c.iColortype);
    if (c.iColortype == 3) m.builder().plte({0x000000, 0x010203});
    if (!c.aTrns.empty()) m.builder().trns(Bytes(c.aTrns.begin(), c.aTrns.end()));
    m.builder().idat(c.aRaw).iend();
    m.dhdr(1, 7, 0, 0, 0, 0, 4).prom(c.iNewtype, c.iNewdepth, c.iFill);
    m.builder().iend();
    const Bytes aStream = m.mend();
    for (Way eWay : kWays) {
      TestApp app;
      ASSERT_EQ(VEXA_NOERROR, run(app, aStream, eWay)) << c.zName << app.calls().describe();
      EXPECT_EQ(c.aWant, object_bytes(app, 1)) << c.zName;
    }
  }
  // A grey target promoted to RGBA takes an RGBA block.
  const Bytes aStream = with_target(2, 1, 8, 0, {10, 20})
                            .dhdr(1, 4, 1, 1, 1, 0)
                            .prom(6, 8, 0)
                            .image(1, 1, 8, 6, {1, 2, 3, 4})
                            .mend();
  for (Way eWay : kWays) {
    TestApp app;
    ASSERT_EQ(VEXA_NOERROR, run(app, aStream, eWay)) << app.calls().describe();
    EXPECT_EQ((Bytes{10, 10, 10, 255, 1, 2, 3, 4}), object_bytes(app, 1));
  }
}

// PPLT in a delta patches the target's palette and alpha: replace and add (modulo 256) for the
// colours, the alphas, or both; entries beyond the old alpha count were opaque.
TEST(DeltaImage, PaletteAndAlphaPatches) {
  struct Case {
    uint8_t iType;
    Bytes aGroups;
    std::vector<vexa_uint8> aWantred, aWantalpha;  // entries 0..3
  };
  const Case aCases[] = {
      {0, {1, 1, 9, 9, 9}, {250, 9, 30, 40}, {}},
      {1, {0, 1, 10, 0, 0, 10, 0, 0}, {4, 30, 30, 40}, {}},
      {2, {2, 3, 7, 8}, {250, 20, 30, 40}, {100, 255, 7, 8}},
      {3, {0, 0, 200}, {250, 20, 30, 40}, {44}},
      {4, {3, 3, 1, 1, 1, 1}, {250, 20, 30, 1}, {100, 255, 255, 1}},
      {5, {0, 0, 6, 0, 0, 156}, {0, 20, 30, 40}, {0}},
  };
  for (const Case& c : aCases) {
    MngBuilder m(4, 1, 100);
    m.defi(1, 0, 0, 0, 1);
    m.builder().ihdr(4, 1, 8, 3).plte({0xFA0000, 0x140000, 0x1E0000, 0x280000}).trns({100});
    m.builder().idat(Bytes{0, 1, 2, 3}).iend();
    m.dhdr(1, 7, 0, 0, 0, 0, 4).chunk("PPLT", Data().u8(c.iType).bytes(c.aGroups));
    m.builder().iend();
    const Bytes aStream = m.mend();
    for (Way eWay : kWays) {
      TestApp app;
      ASSERT_EQ(VEXA_NOERROR, run(app, aStream, eWay)) << int(c.iType) << app.calls().describe();
      const vexa::vexa_image* p = vexa::find_imageobject(app.handle(), 1);
      ASSERT_NE(nullptr, p);
      for (size_t i = 0; i < c.aWantred.size(); i++)
        EXPECT_EQ(c.aWantred[i], p->pImagedata->aPLTEentries[i].iRed) << int(c.iType) << " " << i;
      for (size_t i = 0; i < c.aWantalpha.size(); i++)
        EXPECT_EQ(c.aWantalpha[i], p->pImagedata->aTRNSentries[i]) << int(c.iType) << " " << i;
      // What was shown last is the patched palette.
      EXPECT_EQ(c.aWantred[1], app.canvas().get(1, 0).r) << int(c.iType);
    }
  }
}

// PPLT at the top level patches the global palette that an image with an empty PLTE uses.
TEST(DeltaImage, TopLevelPaletteChangesTheGlobalPalette) {
  MngBuilder m(2, 1, 100);
  m.builder().plte({0x100000, 0x200000});
  m.chunk("PPLT", Data().u8(1).u8(1).u8(1).u8(5).u8(0).u8(0));
  m.indexed(2, 1, {}, {0, 1});
  const Bytes aStream = m.mend();
  for (Way eWay : kWays) {
    TestApp app;
    ASSERT_EQ(VEXA_NOERROR, run(app, aStream, eWay)) << app.calls().describe();
    EXPECT_EQ(0x10, app.canvas().get(0, 0).r);
    EXPECT_EQ(0x25, app.canvas().get(1, 0).r);
  }
}

// A delta in a LOOP is applied again on every pass: pixels and palette build on the last
// pass, and the frames are those of reading while displaying whichever way the stream is
// played or fed.
TEST(DeltaImage, InALoopEveryPassBuildsOnTheLast) {
  MngBuilder m(2, 1, 100);
  m.fram(1, 10).defi(1, 0, 0, 0, 1);
  m.builder().ihdr(2, 1, 8, 3).plte({0x000000, 0x100000, 0x200000, 0x300000});
  m.builder().idat(Bytes{0, 1}).iend();
  m.loop(1, 3);
  m.dhdr(1, 1, 1, 1, 0, 0).chunk("PPLT", Data().u8(1).u8(1).u8(1).u8(0x10).u8(0).u8(0));
  m.image(1, 1, 8, 3, {1});
  m.endl(1);
  const Bytes aStream = m.mend();
  std::vector<std::string> aRuns;
  for (Way eWay : kWays)
    for (int iFeed = 0; iFeed < 3; iFeed++) {
      SCOPED_TRACE(std::to_string(int(eWay)) + " feed " + std::to_string(iFeed));
      TestApp app;
      const Feed aFeeds[] = {Feed::all(), Feed::suspend(1), Feed::suspend(5)};
      app.set_input(aStream, aFeeds[iFeed]);
      vexa_retcode iRetcode;
      if (eWay == Way::readdisplay) {
        iRetcode = play(app);
      } else {
        iRetcode = read_all(app);
        if (iRetcode == VEXA_NOERROR) iRetcode = display_all(app);
      }
      ASSERT_EQ(VEXA_NOERROR, iRetcode) << app.calls().describe();
      std::string z;
      for (const Frame& f : app.frames())
        z += std::to_string(f.sPicture.at(0, 0).r) + "," + std::to_string(f.sPicture.at(1, 0).r) +
             "@" + std::to_string(f.iTime) + " ";
      aRuns.push_back(z);
      // Index 0 (+1 per pass) reaches entry 3, whose red grew by 0x10 each pass as well.
      EXPECT_EQ((Bytes{3, 1}), object_bytes(app, 1));
    }
  for (const std::string& z : aRuns) EXPECT_EQ(aRuns[0], z);
  EXPECT_NE(std::string::npos, aRuns[0].find("48,64")) << aRuns[0];
}

// A go-to replays the delta records up to the layer asked for: it shows what the straight play
// showed there, and plays on to the same end.
TEST(DeltaImage, GoingToALayerShowsWhatTheStraightPlayShowed) {
  MngBuilder m(1, 1, 100, 6, 0, 0);
  m.fram(1, 10).defi(1, 0, 0, 0, 1).image(1, 1, 8, 0, {10});
  for (int i = 0; i < 4; i++) m.delta(1, 1, 0, 0, 1, 1, 8, 0, {5});
  const Bytes aStream = m.mend();
  TestApp app;
  ASSERT_EQ(VEXA_NOERROR, run(app, aStream, Way::readdisplay)) << app.calls().describe();
  std::vector<int> aStraight;
  for (const Frame& f : app.frames()) aStraight.push_back(f.sPicture.at(0, 0).r);
  ASSERT_EQ((std::vector<int>{10, 15, 20, 25, 30}), aStraight);
  for (vexa_uint32 iLayer = 2; iLayer <= 5; iLayer++) {
    app.frames().clear();
    app.calls().clear();
    EXPECT_EQ(VEXA_TIMERWAIT, vexa_display_golayer(app, iLayer)) << app.calls().describe();
    ASSERT_FALSE(app.frames().empty());
    EXPECT_EQ(aStraight[iLayer - 1], app.frames().back().sPicture.at(0, 0).r) << iLayer;
    EXPECT_EQ(VEXA_NOERROR, drive(app, VEXA_TIMERWAIT)) << app.calls().describe();
    EXPECT_EQ(30, app.frames().back().sPicture.at(0, 0).r) << iLayer;
  }
}

// The refusals: each reported once with its code, nothing written outside a buffer, nothing
// leaked (the checking allocator fails the test otherwise).
TEST(DeltaImage, RefusedDeltas) {
  struct Case {
    const char* zName;
    Bytes aStream;
    vexa_retcode iCode;
  };
  const Bytes aRgb = raw(8, 8, 2, 8, samples(8, 8, 2, 8, 1));
  auto target = [&] { return with_target(8, 8, 8, 2, aRgb); };
  const Case aCases[] = {
      {"2x2 block at 100,100 of an 8x8 target",
       target().delta(1, 1, 100, 100, 2, 2, 8, 2, Bytes(12, 1)).mend(), VEXA_INDEXRANGE},
      {"1000x1 block", target().delta(1, 4, 0, 0, 1000, 1, 8, 2, Bytes(3000, 1)).mend(),
       VEXA_INDEXRANGE},
      {"block reaching past the bottom",
       target().dhdr(1, 1, 1, 2, 0, 7).image(1, 2, 8, 2, Bytes(6, 1)).mend(), VEXA_INDEXRANGE},
      {"block whose sum wraps 32 bits",
       target().dhdr(1, 1, 0xFFFFFFFF, 1, 2, 0).image(1, 1, 8, 2, Bytes(3, 1)).mend(),
       VEXA_INDEXRANGE},
      {"16-bit delta into an 8-bit target",
       target().delta(1, 1, 0, 0, 2, 2, 16, 2, Bytes(24, 1)).mend(), VEXA_BADBITDEPTH},
      {"alpha delta on an RGB target", target().dhdr(1, 5, 1, 1, 0, 0).mend(), VEXA_NOALPHATARGET},
      {"colour delta on an RGB target", target().dhdr(1, 6, 1, 1, 0, 0).mend(), VEXA_NOALPHATARGET},
      {"indexed pixels onto an RGB target",
       target()
           .dhdr(1, 1, 1, 1, 0, 0)
           .chunk("IHDR", Data().u32(1).u32(1).u8(8).u8(3).u8(0).u8(0).u8(0))
           .chunk("PLTE", Data().u8(1).u8(2).u8(3))
           .chunk("IDAT", deflate_bytes({0, 0}))
           .chunk("IEND")
           .mend(),
       VEXA_BADDELTAOP},
      {"no such object", target().dhdr(2, 1, 1, 1, 0, 0).mend(), VEXA_NOSUCHOBJECT},
      {"abstract target",
       MngBuilder(2, 2).defi(1, 0, 0, 0, 0).solid(2, 2, 0xFF).dhdr(1, 1, 1, 1, 0, 0).mend(),
       VEXA_NOTCONCRETE},
      {"JNG inside a delta",
       target().dhdr(1, 0, 0, 0, 0, 0, 4, 2).chunk("JHDR", Bytes(16, 0)).mend(),
       VEXA_SEQUENCEERROR},
      {"image type 3", target().dhdr(1, 1, 1, 1, 0, 0, 20, 3).mend(), VEXA_BADIMAGETYPE},
      {"delta type 8", target().dhdr(1, 8, 1, 1, 0, 0).mend(), VEXA_BADDELTATYPE},
      {"no change with a block", target().dhdr(1, 7, 1, 1, 0, 0, 12).mend(), VEXA_BADLENGTH},
      {"full replacement with a location", target().dhdr(1, 0, 1, 1, 0, 0, 20).mend(),
       VEXA_BADLENGTH},
      {"PROM outside a delta", target().prom(6, 8, 0).mend(), VEXA_SEQUENCEERROR},
      {"PROM fill method 2", target().dhdr(1, 7, 0, 0, 0, 0, 4).prom(6, 8, 2).mend(),
       VEXA_BADFILLMETHOD},
      {"PROM depth 3", target().dhdr(1, 7, 0, 0, 0, 0, 4).prom(6, 3, 0).mend(),
       VEXA_BADSAMPLEDEPTH},
      {"PPLT on an RGB delta",
       target()
           .dhdr(1, 7, 0, 0, 0, 0, 4)
           .chunk("PPLT", Data().u8(0).u8(0).u8(0).u8(1).u8(2).u8(3))
           .mend(),
       VEXA_BADCOLORTYPE},
      {"IPNG with data", target().dhdr(1, 7, 0, 0, 0, 0, 4).chunk("IPNG", {1}).mend(),
       VEXA_BADLENGTH},
      {"ORDR of 6 bytes", target().dhdr(1, 7, 0, 0, 0, 0, 4).chunk("ORDR", Bytes(6, 0)).mend(),
       VEXA_BADLENGTH},
      {"DROP at the top level", target().chunk("DROP", Bytes(4, 0)).mend(), VEXA_SEQUENCEERROR},
      {"DBYK of 5 bytes", target().dhdr(1, 7, 0, 0, 0, 0, 4).chunk("DBYK", Bytes(5, 0)).mend(),
       VEXA_BADLENGTH},
  };
  for (const Case& c : aCases) {
    for (Way eWay : kWays) {
      TestApp app;
      EXPECT_EQ(c.iCode, run(app, c.aStream, eWay)) << c.zName << app.calls().describe();
      EXPECT_EQ(1, app.calls().count_error(c.iCode)) << c.zName;
    }
  }
}

// PPLT groups: 10..5 is out of order, a 2-bit image has no index 4, a group needs its pair
// and all its values.
TEST(DeltaImage, PaletteGroupsAreChecked) {
  const std::pair<Bytes, vexa_retcode> aCases[] = {
      {{2, 10, 5}, VEXA_INDEXRANGE},     {{2, 0, 4, 1, 1, 1, 1, 1}, VEXA_INDEXRANGE},
      {{2, 0, 0, 9, 3}, VEXA_BADLENGTH}, {{0, 0, 1, 1, 2, 3}, VEXA_BADLENGTH},
      {{6, 0, 0, 1}, VEXA_BADDELTATYPE}, {{2, 0, 3, 1, 2, 3, 4}, VEXA_NOERROR},
  };
  for (const auto& c : aCases) {
    MngBuilder m = with_target(4, 1, 2, 3, {0x1B});
    m.dhdr(1, 7, 0, 0, 0, 0, 4).chunk("PPLT", c.first);
    m.builder().iend();
    TestApp app;
    EXPECT_EQ(c.second, run(app, m.mend(), Way::readdisplay)) << app.calls().describe();
    EXPECT_EQ(c.second == VEXA_NOERROR ? 0 : 1, app.calls().count_error(c.second));
  }
}

// DROP, DBYK and ORDR are read and recorded; they change nothing shown.
TEST(DeltaImage, DropDbykOrdrAreRecorded) {
  MngBuilder m = with_target(1, 1, 8, 0, {3});
  m.dhdr(1, 7, 0, 0, 0, 0, 4)
      .chunk("DROP", Data().str("tEXtzTXt"))
      .chunk("DBYK", Data().str("tEXt").u8(1).str("Title"))
      .chunk("ORDR", Data().str("tEXt").u8(0).str("zTXt").u8(1));
  m.builder().iend();
  TestApp app;
  app.set_input(m.mend());
  ASSERT_EQ(VEXA_NOERROR, play(app)) << app.calls().describe();
  const vexa::vexa_chunk_drop* pDrop = nullptr;
  const vexa::vexa_chunk_dbyk* pDbyk = nullptr;
  const vexa::vexa_chunk_ordr* pOrdr = nullptr;
  for (vexa::vexa_chunkhead* p = app.handle()->sChunks.pFirstchunk; p != nullptr; p = p->pNext) {
    if (p->iChunkname == chunk_id("DROP")) pDrop = reinterpret_cast<vexa::vexa_chunk_drop*>(p);
    if (p->iChunkname == chunk_id("DBYK")) pDbyk = reinterpret_cast<vexa::vexa_chunk_dbyk*>(p);
    if (p->iChunkname == chunk_id("ORDR")) pOrdr = reinterpret_cast<vexa::vexa_chunk_ordr*>(p);
  }
  ASSERT_TRUE(pDrop && pDbyk && pOrdr);
  ASSERT_EQ(2u, pDrop->sFields.iCount);
  EXPECT_EQ(chunk_id("zTXt"), pDrop->sFields.pChunkids[1]);
  EXPECT_EQ(chunk_id("tEXt"), pDbyk->sFields.iChunkid);
  EXPECT_EQ(1, pDbyk->sFields.iPolarity);
  EXPECT_EQ(std::string("Title"), pDbyk->sFields.zKeywords);
  ASSERT_EQ(2u, pOrdr->sFields.iCount);
  EXPECT_EQ(chunk_id("zTXt"), pOrdr->sFields.pEntries[1].iChunkid);
  EXPECT_EQ(1, pOrdr->sFields.pEntries[1].iOrdertype);
  EXPECT_EQ((Bytes{3}), object_bytes(app, 1));
}

// After a delta the canvas shows the whole target as it now is, whether only the block was
// composited again (an opaque target that nothing covered since it was last shown) or all of
// it: after another object was drawn over it, after it moved, after a palette change.
TEST(DeltaImage, TheCanvasShowsTheWholeChangedTarget) {
  constexpr uint32_t kW = 24, kH = 16;
  for (uint32_t iColortype : {2u, 3u}) {
    for (int iEvent = 0; iEvent < 4; iEvent++) {
      MngBuilder m = with_target(kW, kH, 8, iColortype,
                                 raw(kW, kH, iColortype, 8, samples(kW, kH, iColortype, 8, 3)));
      m.defi(2, 1, 4, 4, 1).solid(6, 6, 0xFF00FF);
      for (uint32_t k = 0; k < 8; k++) {
        const uint32_t x = (k * 7) % (kW - 5), y = (k * 5) % (kH - 4);
        if (k == 5 && iEvent == 1) m.show(2, 2, 0);  // drawn over the target
        if (k == 5 && iEvent == 2) m.move(1, 1, 0, 1, 0);
        if (k == 5 && iEvent == 3 && iColortype == 3) {
          m.dhdr(1, 7, 0, 0, 0, 0, 4).chunk("PPLT", Data().u8(1).u8(0).u8(255).fill(768, 9));
          m.builder().iend();
        }
        m.delta(1, k % 2 ? 4 : 1, x, y, 5, 4, 8, iColortype,
                raw(5, 4, iColortype, 8, samples(5, 4, iColortype, 8, 10 + k)));
      }
      const Bytes aStream = m.mend();
      for (Way eWay : kWays) {
        TestApp app;
        app.canvas().iInitfill = 0x5A;
        ASSERT_EQ(VEXA_NOERROR, run(app, aStream, eWay)) << iColortype << app.calls().describe();
        const std::vector<std::string> a = canvas_mismatches(app);
        EXPECT_TRUE(a.empty()) << iColortype << " event " << iEvent << ": " << a[0];
      }
    }
  }
}

// Every allocation of a stream of deltas (PROM, PPLT, pixel and alpha blocks, a replay in a
// loop) failing in turn: the failure is reported, and nothing leaks.
TEST(DeltaImage, EachAllocationFailingLeavesNothingBehind) {
  MngBuilder m = with_target(4, 4, 8, 4, Bytes(32, 0x40));
  m.loop(1, 2);
  m.delta(1, 1, 1, 1, 2, 2, 8, 4, Bytes(8, 3));
  m.delta(1, 5, 0, 0, 4, 1, 8, 0, Bytes{1, 2, 3, 4});
  m.endl(1);
  m.dhdr(1, 7, 0, 0, 0, 0, 4).prom(6, 16, 0);
  m.builder().iend();
  const Bytes aStream = m.mend();
  uint64_t iAllocations;
  {
    TestApp app;
    app.set_input(aStream);
    const uint64_t iBefore = app.allocation_count();
    ASSERT_EQ(VEXA_NOERROR, play(app)) << app.calls().describe();
    iAllocations = app.allocation_count() - iBefore;
  }
  ASSERT_GT(iAllocations, 10u);
  for (uint64_t n = 1; n <= iAllocations; n++) {
    TestApp app;
    app.set_input(aStream);
    app.fail_allocation(n);
    const vexa_retcode iRetcode = play(app);
    // zlib's own allocations failing come back from inflate as its failure.
    EXPECT_TRUE(iRetcode == VEXA_NOMEMORY || iRetcode == VEXA_ZLIBFAILED ||
                iRetcode == VEXA_NOERROR)
        << n << " " << iRetcode;
    if (iRetcode == VEXA_NOMEMORY) {
      EXPECT_TRUE(app.calls().has_error(VEXA_NOMEMORY)) << n;
    }
  }
}

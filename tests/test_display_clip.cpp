// Stored objects shown partly: whatever the canvas edges, a frame clip or an object clip hide,
// the pixels that remain are those of the object shown whole. A scene played on a small canvas
// equals the same scene moved into the middle of a larger one; a clip box shows what the
// unclipped scene shows inside it and the scene without that clip's layer outside. The
// corrected pixels an object keeps give what correcting on the fly gives, whatever the budget.
#include <string>
#include <vector>

#include "animation_builder.h"
#include "testkit.h"

using namespace vexatest;

namespace {

constexpr vexa_uint32 kStyles[] = {VEXA_CANVAS_RGB8,    VEXA_CANVAS_BGR8,   VEXA_CANVAS_RGBA8,
                                   VEXA_CANVAS_BGRA8,   VEXA_CANVAS_ARGB8,  VEXA_CANVAS_ABGR8,
                                   VEXA_CANVAS_RGB8_A8, VEXA_CANVAS_BGRA8PM};

// How an object's colour is corrected: not at all, by the gamma table, or by a transform.
enum class Colour { none, gamma, chrm };

// An 8-bit RGBA (or, with b16, 16-bit RGBA) image with varied alpha, its colour chunks inside.
void put_object(MngBuilder& m, uint32_t w, uint32_t h, Colour eColour, bool b16 = false,
                uint32_t iSeed = 0) {
  m.chunk("IHDR", Data().u32(w).u32(h).u8(b16 ? 16 : 8).u8(6).u8(0).u8(0).u8(0));
  if (eColour != Colour::none)
    m.chunk("gAMA", Data().u32(eColour == Colour::gamma ? 100000 : 45455));
  if (eColour == Colour::chrm) {
    Data d;
    for (uint32_t v : {31270u, 32900u, 67000u, 33000u, 21000u, 71000u, 14000u, 8000u}) d.u32(v);
    m.chunk("cHRM", d);
  }
  Bytes aRaw;
  for (uint32_t y = 0; y < h; y++) {
    aRaw.push_back(0);
    for (uint32_t x = 0; x < w; x++) {
      const uint8_t aPixel[4] = {uint8_t(x * 11 + iSeed), uint8_t(y * 13), uint8_t((x ^ y) * 7),
                                 uint8_t((x + y) % 5 == 0           ? 0
                                         : (x * y + iSeed) % 4 == 0 ? 255
                                                                    : x * 9 + y)};
      for (uint8_t v : aPixel) {
        aRaw.push_back(v);
        if (b16) aRaw.push_back(uint8_t(v ^ 0x5A));
      }
    }
  }
  m.chunk("IDAT", deflate_bytes(aRaw)).chunk("IEND");
}

struct Box {
  int32_t iLeft, iRight, iTop, iBottom;
  bool inside(int32_t x, int32_t y) const {
    return x >= iLeft && x < iRight && y >= iTop && y < iBottom;
  }
};

// The scene: objects partly off each edge of a 40x30 canvas (at negative positions too), shown
// again and moved, copied by CLON, magnified by MAGN and changed by a delta image; everything
// shifted by (d, d) on a canvas 2d larger each way. An optional frame clip (FRAM) or object clip
// (CLIP of object 1) is shifted with it.
struct Scene {
  Colour eColour = Colour::chrm;
  bool b16 = false;
  const Box* pFrameclip = nullptr;
  const Box* pObjectclip = nullptr;

  Bytes bytes(int32_t d) const {
    MngBuilder m(uint32_t(40 + 2 * d), uint32_t(30 + 2 * d), 100);
    m.back(0x2000, 0x8000, 0xC000).fram(1, 1);
    if (pFrameclip != nullptr)
      m.fram_clip(1, 2, 0, pFrameclip->iLeft + d, pFrameclip->iRight + d, pFrameclip->iTop + d,
                  pFrameclip->iBottom + d);
    m.defi(1, 0, -9 + d, -5 + d, 1);  // concrete, off the left and top edges
    put_object(m, 23, 17, eColour, b16);
    if (pObjectclip != nullptr)
      m.clip(1, 1, 0, pObjectclip->iLeft + d, pObjectclip->iRight + d, pObjectclip->iTop + d,
             pObjectclip->iBottom + d);
    m.show(1, 1, 0).move(1, 1, 1, 30, 22).show(1, 1, 0);  // off the right and bottom edges
    m.clon(1, 2, 0, 25 + d, -7 + d).show(2, 2, 0);        // a copy off the top edge
    m.defi(3, 0, -4 + d, 20 + d);
    put_object(m, 9, 7, eColour, b16, 77);
    m.magn(3, 3, 1, 3, 2, 3, 3, 2, 2, 1).show(3, 3, 0);  // magnified, off left and bottom
    Bytes aBlock;
    for (int i = 0; i < 6 * 5; i++)
      for (uint8_t v : {uint8_t(i * 8), uint8_t(200), uint8_t(40), uint8_t(i % 3 ? 255 : 90)}) {
        aBlock.push_back(v);
        if (b16) aBlock.push_back(v);
      }
    m.delta(1, 1, 14, 3, 6, 5, b16 ? 16 : 8, 6, aBlock);  // a block change of object 1
    m.show(1, 3, 0);
    return m.mend().bytes();
  }
};

Picture play_scene(const Scene& s, int32_t d, vexa_uint32 iStyle, uint64_t iLimit = 0) {
  TestApp app;
  app.set_canvas_style(iStyle);
  if (iLimit != 0) vexa_set_memorylimit(app, iLimit);
  app.set_input(s.bytes(d));
  EXPECT_EQ(play(app), VEXA_NOERROR) << app.calls().describe();
  return app.canvas().snapshot();
}

Picture crop(const Picture& p, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h) {
  Picture c;
  c.iWidth = w;
  c.iHeight = h;
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) {
      const RGBA v = p.at(x0 + x, y0 + y);
      c.aRGBA.insert(c.aRGBA.end(), {v.r, v.g, v.b, v.a});
    }
  return c;
}

// Inside the box, a; outside, b.
Picture inside_outside(const Picture& a, const Picture& b, const Box& sBox) {
  Picture c = b;
  for (uint32_t y = 0; y < c.iHeight; y++)
    for (uint32_t x = 0; x < c.iWidth; x++)
      if (sBox.inside(int32_t(x), int32_t(y)))
        for (int k = 0; k < 4; k++)
          c.aRGBA[(size_t(y) * c.iWidth + x) * 4 + k] = a.aRGBA[(size_t(y) * c.iWidth + x) * 4 + k];
  return c;
}

constexpr int32_t kShift = 60;  // every object of the scene lies inside the larger canvas

TEST(PartlyShown, TheCanvasEdgesCutOffOnlyWhatLiesBeyondThem) {
  for (Colour eColour : {Colour::none, Colour::gamma, Colour::chrm})
    for (bool b16 : {false, true})
      for (vexa_uint32 iStyle : kStyles) {
        SCOPED_TRACE("colour " + std::to_string(int(eColour)) + (b16 ? " 16-bit" : " 8-bit") +
                     " style " + std::to_string(iStyle));
        Scene s;
        s.eColour = eColour;
        s.b16 = b16;
        const Picture aSmall = play_scene(s, 0, iStyle);
        const Picture aLarge = crop(play_scene(s, kShift, iStyle), kShift, kShift, 40, 30);
        EXPECT_EQ(aSmall, aLarge) << first_difference(aSmall, aLarge);
      }
}

TEST(PartlyShown, AFrameClipOrAnObjectClipShowsTheUnclippedSceneInsideIt) {
  const Box kBoxes[] = {{5, 33, 3, 21}, {-4, 12, -6, 40}, {18, 60, 9, 10}};
  const Box kEmpty{7, 7, 4, 4};
  for (const Box& sBox : kBoxes)
    for (bool bFrame : {true, false})
      for (vexa_uint32 iStyle : {VEXA_CANVAS_RGBA8, VEXA_CANVAS_RGB8_A8, VEXA_CANVAS_BGRA8PM}) {
        SCOPED_TRACE(std::string(bFrame ? "frame" : "object") + " clip " +
                     std::to_string(sBox.iLeft) + " style " + std::to_string(iStyle));
        Scene sPlain, sClipped, sNone;
        (bFrame ? sClipped.pFrameclip : sClipped.pObjectclip) = &sBox;
        (bFrame ? sNone.pFrameclip : sNone.pObjectclip) = &kEmpty;
        // Moved into a larger canvas the clipped scene is cut by the clip alone.
        const Picture aClipped = play_scene(sClipped, 0, iStyle);
        const Picture aMoved = crop(play_scene(sClipped, kShift, iStyle), kShift, kShift, 40, 30);
        EXPECT_EQ(aClipped, aMoved) << first_difference(aClipped, aMoved);
        // The object clip holds object 1 only; its copy, made before the clip, has none.
        if (!bFrame) continue;
        const Picture aExpected =
            inside_outside(play_scene(sPlain, 0, iStyle), play_scene(sNone, 0, iStyle), sBox);
        EXPECT_EQ(aClipped, aExpected) << first_difference(aClipped, aExpected);
      }
}

// Objects shown again from the pixels they keep corrected, or corrected on the fly because the
// budget leaves no room for the copy: the same frames.
TEST(KeptCorrection, EqualsCorrectingOnTheFlyForEveryStyleAndBudget) {
  for (Colour eColour : {Colour::gamma, Colour::chrm})
    for (vexa_uint32 iStyle : kStyles) {
      SCOPED_TRACE("colour " + std::to_string(int(eColour)) + " style " + std::to_string(iStyle));
      // The whole object is shown, so that its corrected copy is as large as its pixels.
      MngBuilder m(320, 210, 100);
      m.back(0x4000, 0x4000, 0x4000).fram(1, 1).defi(1, 0, 5, 4);
      put_object(m, 300, 200, eColour);
      m.loop(1, 3).move(1, 1, 1, 3, -1).show(1, 1, 0).endl(1);
      const Bytes aFile = m.mend().bytes();
      auto run = [&](uint64_t iLimit, uint64_t* piPeak) {
        TestApp app;
        app.set_canvas_style(iStyle);
        if (iLimit != 0) vexa_set_memorylimit(app, iLimit);
        app.set_input(aFile);
        const vexa_retcode iRetcode = play(app);
        std::vector<Picture> aFrames;
        for (const Frame& f : app.frames()) aFrames.push_back(f.sPicture);
        if (iRetcode != VEXA_NOERROR) aFrames.clear();
        *piPeak = app.memory().iPeakbytes;
        return aFrames;
      };
      uint64_t iPeak;
      const std::vector<Picture> aKept = run(0, &iPeak);
      ASSERT_FALSE(aKept.empty());
      // Budgets from ample down to too small to decode at all: every one that plays gives the
      // same frames, and one of them plays without room for the corrected copy.
      bool bWithoutcopy = false;
      for (uint64_t iLimit = iPeak * 2; iLimit > 4096; iLimit = iLimit * 7 / 8) {
        uint64_t iLimitpeak;
        const std::vector<Picture> aFrames = run(iLimit, &iLimitpeak);
        if (aFrames.empty()) break;
        EXPECT_EQ(aFrames, aKept) << "budget " << iLimit;
        // Without the copy the highest use is lower.
        if (iLimitpeak < iPeak) bWithoutcopy = true;
      }
      EXPECT_TRUE(bWithoutcopy);
    }
}

}  // namespace

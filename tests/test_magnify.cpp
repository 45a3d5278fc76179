// Magnification: the x and y row routines of every method against rows worked out by hand,
// 16-bit samples by the same rules, edge factors for one, two and three pixels, and MAGN
// played in MNG streams (object 0 and numbered objects, hidden and shown, indexed objects
// promoted, both chunk layouts giving the same frames).
#include <string>
#include <vector>

#include "animation_builder.h"
#include "engine/core/handle.h"
#include "engine/objects/image_objects.h"
#include "engine/pixels/magnify.h"
#include "testkit.h"

using namespace vexatest;

namespace {

// Samples of 8 or 16 bits as the stored layout holds them.
Bytes stored(const std::vector<unsigned>& aSamples, bool b16) {
  Bytes a;
  for (unsigned v : aSamples) {
    if (b16) a.push_back(uint8_t(v >> 8));
    a.push_back(uint8_t(v));
  }
  return a;
}

std::vector<unsigned> samples_of(const Bytes& a, bool b16) {
  std::vector<unsigned> v;
  for (size_t i = 0; i < a.size(); i += b16 ? 2 : 1)
    v.push_back(b16 ? unsigned(a[i]) << 8 | a[i + 1] : a[i]);
  return v;
}

}  // namespace

TEST(MagnifyRows, XRoutinesAgainstRowsWorkedOutByHand) {
  struct Case {
    const char* zName;
    vexa::vexa_magnifyx fX;
    bool b16;
    vexa_uint32 iWidth;
    vexa_uint16 iMX, iML, iMR;
    std::vector<unsigned> aIn, aWant;
  };
  const Case aCases[] = {
      {"g8 method 2",
       vexa::magnify_g8_x2,
       false,
       3,
       4,
       4,
       4,
       {0, 100, 200},
       {0, 25, 50, 75, 100, 125, 150, 175, 200}},
      {"g8 method 3",
       vexa::magnify_g8_x3,
       false,
       3,
       4,
       4,
       4,
       {0, 100, 200},
       {0, 0, 100, 100, 100, 100, 200, 200, 200}},
      {"g8 method 1",
       vexa::magnify_g8_x1,
       false,
       3,
       2,
       2,
       2,
       {0, 100, 200},
       {0, 0, 100, 100, 200, 200}},
      {"decreasing pair", vexa::magnify_g8_x2, false, 2, 2, 2, 2, {100, 97}, {100, 99, 97}},
      {"one pixel, method 2", vexa::magnify_g8_x2, false, 1, 1, 3, 1, {77}, {77, 77, 77}},
      {"rgba method 4",
       vexa::magnify_rgba8_x4,
       false,
       2,
       2,
       2,
       2,
       {0, 0, 0, 0, 255, 255, 255, 255},
       {0, 0, 0, 0, 128, 128, 128, 255, 255, 255, 255, 255}},
      {"rgba method 5",
       vexa::magnify_rgba8_x5,
       false,
       2,
       2,
       2,
       2,
       {0, 0, 0, 0, 255, 255, 255, 255},
       {0, 0, 0, 0, 255, 255, 255, 128, 255, 255, 255, 255}},
      {"ga method 4",
       vexa::magnify_ga8_x4,
       false,
       2,
       3,
       3,
       3,
       {0, 0, 90, 90},
       {0, 0, 30, 0, 60, 90, 90, 90}},
      {"rgb method 2 per channel",
       vexa::magnify_rgb8_x2,
       false,
       2,
       2,
       2,
       2,
       {0, 10, 200, 100, 10, 0},
       {0, 10, 200, 50, 10, 101, 100, 10, 0}},
      // 16-bit samples by the same rules, the arithmetic wide enough for the whole range.
      {"g16 method 2",
       vexa::magnify_g16_x2,
       true,
       2,
       3,
       3,
       3,
       {0, 65535},
       {0, 21845, 43690, 65535}},
      {"g16 method 3", vexa::magnify_g16_x3, true, 3, 2, 2, 2, {1, 2, 3}, {1, 2, 2, 3, 3}},
      {"rgba16 method 4",
       vexa::magnify_rgba16_x4,
       true,
       2,
       2,
       2,
       2,
       {0, 0, 0, 0, 65535, 65535, 65535, 65535},
       {0, 0, 0, 0, 32768, 32768, 32768, 65535, 65535, 65535, 65535, 65535}},
      {"ga16 method 1",
       vexa::magnify_ga16_x1,
       true,
       2,
       5,
       1,
       2,
       {7, 8, 9, 10},
       {7, 8, 9, 10, 9, 10}},
  };
  for (const Case& c : aCases) {
    const Bytes aIn = stored(c.aIn, c.b16);
    Bytes aOut(stored(c.aWant, c.b16).size() + 8, 0xEE);  // guard bytes behind the row
    ASSERT_EQ(VEXA_NOERROR, c.fX(nullptr, c.iMX, c.iML, c.iMR, c.iWidth, aIn.data(), aOut.data()));
    const Bytes aGuard(aOut.end() - 8, aOut.end());
    aOut.resize(aOut.size() - 8);
    EXPECT_EQ(c.aWant, samples_of(aOut, c.b16)) << c.zName;
    EXPECT_EQ(Bytes(8, 0xEE), aGuard) << c.zName << ": wrote past the row";
  }
}

TEST(MagnifyRows, YRoutinesMakeTheRowsBetween) {
  struct Case {
    const char* zName;
    vexa::vexa_magnifyy fY;
    bool b16;
    vexa_uint32 iPixels;
    vexa_int32 iStep, iCount;
    std::vector<unsigned> aFirst, aSecond, aWant;  // an empty second row: none
  };
  const Case aCases[] = {
      {"g8 method 1", vexa::magnify_g8_y1, false, 2, 1, 3, {5, 6}, {50, 60}, {5, 6}},
      {"g8 method 2", vexa::magnify_g8_y2, false, 2, 1, 4, {0, 200}, {100, 0}, {25, 151}},
      {"g8 method 3, first half",
       vexa::magnify_g8_y3,
       false,
       2,
       1,
       4,
       {0, 200},
       {100, 0},
       {0, 200}},
      {"g8 method 3, second half",
       vexa::magnify_g8_y3,
       false,
       2,
       2,
       4,
       {0, 200},
       {100, 0},
       {100, 0}},
      {"ga method 4", vexa::magnify_ga8_y4, false, 1, 1, 2, {0, 0}, {255, 255}, {128, 255}},
      {"ga method 5", vexa::magnify_ga8_y5, false, 1, 1, 2, {0, 0}, {255, 255}, {255, 128}},
      {"no second row", vexa::magnify_rgb8_y2, false, 1, 1, 3, {1, 2, 3}, {}, {1, 2, 3}},
      {"g16 method 2", vexa::magnify_g16_y2, true, 1, 1, 2, {0x0100}, {0x0300}, {0x0200}},
  };
  for (const Case& c : aCases) {
    const Bytes a1 = stored(c.aFirst, c.b16), a2 = stored(c.aSecond, c.b16);
    Bytes aOut(a1.size(), 0);
    ASSERT_EQ(VEXA_NOERROR, c.fY(nullptr, c.iStep, c.iCount, c.iPixels, a1.data(),
                                 a2.empty() ? nullptr : a2.data(), aOut.data()));
    EXPECT_EQ(c.aWant, samples_of(aOut, c.b16)) << c.zName;
  }
}

// Whole objects: the edge factors for one, two and three pixels in x, and the rows in y.
TEST(MagnifyObjects, EdgeFactorsForOneTwoAndThreePixels) {
  struct Case {
    vexa_uint16 iMethod;
    std::vector<unsigned> aIn, aWant;
  };
  const Case aCases[] = {
      {1, {10}, {10, 10}},
      {1, {10, 20}, {10, 10, 20, 20, 20, 20}},
      {1, {10, 20, 30}, {10, 10, 20, 20, 20, 30, 30, 30, 30}},
      {2, {10}, {10, 10}},
      {2, {10, 20}, {10, 15, 20}},
      {2, {10, 20, 30}, {10, 15, 20, 23, 25, 28, 30}},
      {3, {10, 20, 30}, {10, 20, 20, 20, 30, 30, 30}},
  };
  for (bool bColumn : {false, true}) {
    for (const Case& c : aCases) {
      TestApp app;
      const vexa_uint32 n = vexa_uint32(c.aIn.size());
      vexa::vexa_image* p = nullptr;
      ASSERT_EQ(VEXA_NOERROR,
                vexa::create_imageobject(app, 1, true, true, true, bColumn ? 1 : n, bColumn ? n : 1,
                                         8, 0, 0, 0, 0, 0, 0, false, 0, 0, 0, 0, &p));
      for (vexa_uint32 i = 0; i < n; i++) p->pImagedata->pImgdata[i] = uint8_t(c.aIn[i]);
      // ML (MT) 2, MX (MY) 3, MR (MB) 4.
      if (bColumn) {
        p->sMagn.iMethody = c.iMethod;
        p->sMagn.iMT = 2, p->sMagn.iMY = 3, p->sMagn.iMB = 4;
      } else {
        p->sMagn.iMethodx = c.iMethod;
        p->sMagn.iML = 2, p->sMagn.iMX = 3, p->sMagn.iMR = 4;
      }
      ASSERT_EQ(VEXA_NOERROR, vexa::magnify_imageobject(app, p));
      const vexa::vexa_imagedata* d = p->pImagedata;
      EXPECT_EQ(c.aWant.size(), size_t(d->iWidth) * d->iHeight) << c.iMethod << " " << n;
      EXPECT_EQ(c.aWant, samples_of(Bytes(d->pImgdata, d->pImgdata + d->iImgdatasize), false))
          << (bColumn ? "rows " : "columns ") << c.iMethod << " " << n;
    }
  }
}

// A 16-bit object is magnified by the same rules as an 8-bit one.
TEST(MagnifyObjects, SixteenBitObjectsFollowTheEightBitRules) {
  std::vector<unsigned> aResults[2];
  for (bool b16 : {false, true}) {
    TestApp app;
    vexa::vexa_image* p = nullptr;
    ASSERT_EQ(VEXA_NOERROR, vexa::create_imageobject(app, 1, true, true, true, 2, 2, b16 ? 16 : 8,
                                                     6, 0, 0, 0, 0, 0, false, 0, 0, 0, 0, &p));
    const std::vector<unsigned> aIn = {0,  40, 80, 120, 160, 200, 240, 8,
                                       16, 24, 32, 40,  0,   0,   0,   0};
    const Bytes aStored = stored(aIn, b16);
    std::copy(aStored.begin(), aStored.end(), p->pImagedata->pImgdata);
    p->sMagn.iMethodx = 2;
    p->sMagn.iMethody = 4;
    p->sMagn.iML = p->sMagn.iMX = p->sMagn.iMR = 3;
    p->sMagn.iMT = p->sMagn.iMY = p->sMagn.iMB = 3;
    ASSERT_EQ(VEXA_NOERROR, vexa::magnify_imageobject(app, p));
    const vexa::vexa_imagedata* d = p->pImagedata;
    ASSERT_EQ(4u, d->iWidth);
    ASSERT_EQ(4u, d->iHeight);
    aResults[b16] = samples_of(Bytes(d->pImgdata, d->pImgdata + d->iImgdatasize), b16);
    // Row 1 lies a third of the way from row 0 to row 1 of the source; its alpha comes from
    // the closer row (method 4). Pixel 1 of row 0 a third of the way from pixel 0 to pixel 1.
    EXPECT_EQ(unsigned((2 * 16 + 3) / 6), aResults[b16][16]) << b16;
    EXPECT_EQ(120u, aResults[b16][16 + 3]) << b16;
    EXPECT_EQ(unsigned((2 * 160 + 3) / 6), aResults[b16][4]) << b16;
  }
  EXPECT_EQ(aResults[0], aResults[1]);
}

namespace {

// MAGN in the older layout: every field 16 bits, 20 bytes.
Bytes magn_older(uint16_t iFirst, uint16_t iLast, uint16_t iMethodx, uint16_t iMX, uint16_t iMY,
                 uint16_t iML, uint16_t iMR, uint16_t iMT, uint16_t iMB, uint16_t iMethody) {
  return Data()
      .u16(iFirst)
      .u16(iLast)
      .u16(iMethodx)
      .u16(iMX)
      .u16(iMY)
      .u16(iML)
      .u16(iMR)
      .u16(iMT)
      .u16(iMB)
      .u16(iMethody);
}

std::vector<int> reds(const Picture& p) {
  std::vector<int> a;
  for (uint32_t y = 0; y < p.iHeight; y++)
    for (uint32_t x = 0; x < p.iWidth; x++) a.push_back(p.at(x, y).r);
  return a;
}

}  // namespace

// MAGN in a stream: a shown numbered object is shown magnified at once, a hidden one when SHOW
// shows it, object 0 with its next image, an indexed object 0 promoted first. The MNG 1.0 and
// the older layout of the same values give the same frames.
TEST(MagnifyPlay, ObjectsAreShownMagnifiedInBothLayouts) {
  const Bytes aRow = {0, 100, 200};
  auto stream = [&](int iCase, bool bOlder) {
    MngBuilder m(9, 2, 100);
    auto magn = [&](uint16_t iId) {
      if (bOlder)
        m.chunk("MAGN", magn_older(iId, iId, 2, 4, 1, 4, 4, 2, 2, 1));
      else
        m.magn(iId, iId, 2, 4, 1, 4, 4, 2, 2, 1);
    };
    switch (iCase) {
      case 0:  // shown numbered object
        m.defi(1, 0, 0, 0, 1).image(3, 1, 8, 0, aRow);
        magn(1);
        break;
      case 1:  // hidden, then shown
        m.defi(1, 1, 0, 0, 1).image(3, 1, 8, 0, aRow);
        magn(1);
        m.show(1, 1, 0);
        break;
      case 2:  // object 0, then its image
        magn(0);
        m.image(3, 1, 8, 0, aRow);
        break;
      case 3:  // object 0 indexed: promoted to RGB first
        magn(0);
        m.indexed(3, 1, {0x000000, 0x640000, 0xC80000}, {0, 1, 2});
        break;
    }
    return Bytes(m.mend());
  };
  const std::vector<int> aWant = {0, 25, 50, 75, 100, 125, 150, 175, 200,
                                  0, 25, 50, 75, 100, 125, 150, 175, 200};
  for (int iCase = 0; iCase < 4; iCase++) {
    std::vector<Picture> aFrames[2];
    for (bool bOlder : {false, true}) {
      TestApp app;
      app.set_input(stream(iCase, bOlder));
      ASSERT_EQ(VEXA_NOERROR, play(app)) << iCase << app.calls().describe();
      ASSERT_FALSE(app.frames().empty()) << iCase;
      EXPECT_EQ(aWant, reds(app.frames().back().sPicture)) << iCase << (bOlder ? " older" : "");
      for (const Frame& f : app.frames()) aFrames[bOlder].push_back(f.sPicture);
    }
    EXPECT_EQ(aFrames[0], aFrames[1]) << iCase;
  }
}

// Image objects (list order, copies, re-use, promotion, magnification, renumbering, checked
// sizes) and the animation records of the top-level colour chunks.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/handle.h"
#include "engine/core/memory.h"
#include "engine/objects/animation_objects.h"
#include "engine/objects/image_objects.h"
#include "testkit.h"

using namespace vexatest;
using vexa::vexa_image;
using vexa::vexa_imagedata;

namespace {

// A numbered (or, for id 0, unlisted) object of the given size and colour type, depth 8.
vexa_image* make_object(vexa_handle h, vexa_uint16 iId, vexa_uint32 iWidth = 2,
                        vexa_uint32 iHeight = 2, vexa_uint8 iColortype = 2,
                        vexa_bool bConcrete = true) {
  vexa_image* pImage = nullptr;
  EXPECT_EQ(VEXA_NOERROR,
            vexa::create_imageobject(h, iId, bConcrete, true, true, iWidth, iHeight, 8, iColortype,
                                     0, 0, 0, 0, 0, false, 0, 0, 0, 0, &pImage));
  return pImage;
}

std::vector<vexa_image*> list_of(vexa_handle h) {
  std::vector<vexa_image*> aList;
  for (vexa_image* p = h->sObjects.pImagehead; p != nullptr;
       p = reinterpret_cast<vexa_image*>(p->sHeader.pNext))
    aList.push_back(p);
  return aList;
}

std::vector<int> ids_of(vexa_handle h) {
  std::vector<int> aIds;
  for (vexa_image* p : list_of(h)) aIds.push_back(p->iId);
  return aIds;
}

// The list is doubly linked and its tail is the last object.
void expect_links(vexa_handle h) {
  std::vector<vexa_image*> aList = list_of(h);
  for (size_t i = 0; i < aList.size(); i++) {
    vexa::vexa_objheader* pPrev = i == 0 ? nullptr : &aList[i - 1]->sHeader;
    EXPECT_EQ(pPrev, aList[i]->sHeader.pPrev) << "at " << i;
  }
  EXPECT_EQ(aList.empty() ? nullptr : aList.back(), h->sObjects.pImagetail);
}

// Gives the stream a global profile of the given bytes (released with the handle).
void set_global_profile(vexa_handle h, const Bytes& aProfile) {
  vexa_uint8* p;
  ASSERT_EQ(VEXA_NOERROR, vexa::alloc_bytes(h, aProfile.size(), &p));
  std::memcpy(p, aProfile.data(), aProfile.size());
  h->sGlobal.pGlobalprofile = p;
  h->sGlobal.iGlobalprofilesize = vexa_uint32(aProfile.size());
  h->sGlobal.bGlobaliccp = true;
}

Bytes pixels_of(const vexa_imagedata* p) {
  if (p->pImgdata == nullptr) return {};
  return Bytes(p->pImgdata, p->pImgdata + p->iImgdatasize);
}

void fill_pixels(vexa_imagedata* p) {
  for (vexa_uint32 i = 0; i < p->iImgdatasize; i++) p->pImgdata[i] = vexa_uint8(i + 1);
}

}  // namespace

TEST(ImageObjects, ListStaysSortedThroughCreationAndRenumbering) {
  TestApp app;
  vexa_handle h = app;
  vexa_image* p5 = make_object(h, 5);
  vexa_image* p3a = make_object(h, 3);
  vexa_image* p9 = make_object(h, 9);
  vexa_image* p3b = make_object(h, 3);
  EXPECT_EQ((std::vector<vexa_image*>{p3a, p3b, p5, p9}), list_of(h));
  expect_links(h);
  EXPECT_EQ(p3a, vexa::find_imageobject(h, 3));
  EXPECT_EQ(nullptr, vexa::find_imageobject(h, 4));

  // The last object to a larger id stays where it is.
  EXPECT_EQ(VEXA_NOERROR, vexa::renum_imageobject(h, p9, 12, true, false, false, 0, 0, 0));
  EXPECT_EQ((std::vector<vexa_image*>{p3a, p3b, p5, p9}), list_of(h));
  // An object renumbered to an existing id goes after the objects that have it.
  EXPECT_EQ(VEXA_NOERROR, vexa::renum_imageobject(h, p3a, 5, true, false, false, 0, 0, 0));
  EXPECT_EQ((std::vector<vexa_image*>{p3b, p5, p3a, p9}), list_of(h));
  EXPECT_EQ((std::vector<int>{3, 5, 5, 12}), ids_of(h));
  expect_links(h);
  // To the head, then out of the list with id 0 (such objects are never listed).
  EXPECT_EQ(VEXA_NOERROR, vexa::renum_imageobject(h, p9, 1, false, true, true, 0, 7, 8));
  EXPECT_EQ((std::vector<vexa_image*>{p9, p3b, p5, p3a}), list_of(h));
  EXPECT_FALSE(p9->bVisible);
  EXPECT_FALSE(p9->pImagedata->bConcrete);
  EXPECT_EQ(7, p9->iPosx);
  EXPECT_EQ(VEXA_NOERROR, vexa::renum_imageobject(h, p9, 2, true, false, true, 1, -10, 2));
  EXPECT_EQ(-3, p9->iPosx);
  EXPECT_EQ(10, p9->iPosy);
  EXPECT_EQ(VEXA_NOERROR, vexa::renum_imageobject(h, p3b, 0, true, false, false, 0, 0, 0));
  EXPECT_EQ((std::vector<int>{2, 5, 5}), ids_of(h));
  expect_links(h);
  vexa::free_imageobject(h, p3b);
  vexa::free_imageobject(h, p5);
  EXPECT_EQ((std::vector<vexa_image*>{p9, p3a}), list_of(h));
  expect_links(h);
}

TEST(ImageObjects, PartialCloneSharesAndFullCloneCopies) {
  TestApp app;
  vexa_handle h = app;
  set_global_profile(h, {1, 2, 3, 4, 5});
  vexa_image* pSource = make_object(h, 4, 3, 2);
  pSource->iPosx = 10;
  pSource->iPosy = 20;
  fill_pixels(pSource->pImagedata);
  ASSERT_EQ(5u, pSource->pImagedata->iProfilesize);

  vexa_image* pPartial = nullptr;
  ASSERT_EQ(VEXA_NOERROR,
            vexa::clone_imageobject(h, 6, true, false, false, true, 1, 5, -5, pSource, &pPartial));
  EXPECT_EQ(pSource->pImagedata, pPartial->pImagedata);
  EXPECT_EQ(2u, pSource->pImagedata->iRefcount);
  EXPECT_EQ(15, pPartial->iPosx);
  EXPECT_EQ(15, pPartial->iPosy);
  EXPECT_FALSE(pPartial->bValid);
  EXPECT_FALSE(pPartial->bVisible);
  EXPECT_EQ((std::vector<int>{4, 6}), ids_of(h));

  vexa_image* pFull = nullptr;
  ASSERT_EQ(VEXA_NOERROR,
            vexa::clone_imageobject(h, 0, false, true, true, true, 0, 1, 2, pSource, &pFull));
  EXPECT_NE(pSource->pImagedata, pFull->pImagedata);
  EXPECT_NE(pSource->pImagedata->pImgdata, pFull->pImagedata->pImgdata);
  EXPECT_NE(pSource->pImagedata->pProfile, pFull->pImagedata->pProfile);
  EXPECT_EQ(pixels_of(pSource->pImagedata), pixels_of(pFull->pImagedata));
  EXPECT_EQ(1u, pFull->pImagedata->iRefcount);
  EXPECT_FALSE(pFull->pImagedata->bConcrete);  // abstract copy
  EXPECT_TRUE(pSource->pImagedata->bConcrete);
  EXPECT_EQ(1, pFull->iPosx);
  EXPECT_EQ((std::vector<int>{4, 6}), ids_of(h));  // id 0 is not listed

  // Pixels written through one sharing object show in the other; the buffer outlives it.
  pPartial->pImagedata->pImgdata[0] = 99;
  EXPECT_EQ(99, pSource->pImagedata->pImgdata[0]);
  EXPECT_EQ(1, pFull->pImagedata->pImgdata[0]);
  vexa::free_imageobject(h, pSource);
  EXPECT_EQ(1u, pPartial->pImagedata->iRefcount);
  EXPECT_EQ(99, pPartial->pImagedata->pImgdata[0]);
  vexa::free_imageobject(h, pFull);
}

TEST(ImageObjects, FailedCopiesLeaveNothingBehind) {
  for (uint64_t iNth = 1; iNth <= 4; iNth++) {  // object, data record, pixels, profile
    TestApp app;
    vexa_handle h = app;
    set_global_profile(h, {9, 9});
    vexa_image* pSource = make_object(h, 4, 3, 2);
    app.fail_allocation(iNth);
    vexa_image* pClone = reinterpret_cast<vexa_image*>(1);
    EXPECT_EQ(VEXA_NOMEMORY,
              vexa::clone_imageobject(h, 7, false, true, false, false, 0, 0, 0, pSource, &pClone))
        << "failing allocation " << iNth;
    EXPECT_EQ(nullptr, pClone);
    EXPECT_EQ(1, app.calls().count_error(VEXA_NOMEMORY));
    EXPECT_EQ((std::vector<int>{4}), ids_of(h));
  }
}

TEST(ImageObjects, CloneOfNumberedSourceAppliesItsMagnificationFirst) {
  TestApp app;
  vexa_handle h = app;
  vexa_image* pSource = make_object(h, 2, 2, 1);
  pSource->sMagn.iMethodx = 1;
  pSource->sMagn.iML = pSource->sMagn.iMR = pSource->sMagn.iMX = 3;
  vexa_image* pClone = nullptr;
  ASSERT_EQ(VEXA_NOERROR,
            vexa::clone_imageobject(h, 3, true, true, false, false, 0, 0, 0, pSource, &pClone));
  EXPECT_EQ(6u, pClone->pImagedata->iWidth);
  EXPECT_EQ(0, pSource->sMagn.iMethodx);  // applied and cleared on the numbered source
}

TEST(ImageObjects, ResetKeepsAnEqualBufferAndRenewsAnotherOne) {
  TestApp app;
  vexa_handle h = app;
  vexa_image* pImage = make_object(h, 3, 4, 2, 6);  // 32 bytes
  fill_pixels(pImage->pImagedata);
  const Bytes aBefore = pixels_of(pImage->pImagedata);
  pImage->sMagn.iMethodx = 2;
  pImage->pImagedata->bHasPLTE = true;
  pImage->pImagedata->iPLTEcount = 4;

  // 8 x 1 RGBA has the same size: the contents stay.
  ASSERT_EQ(VEXA_NOERROR, vexa::reset_object_details(h, pImage, 8, 1, 8, 6, 0, 0, 1, false));
  EXPECT_EQ(aBefore, pixels_of(pImage->pImagedata));
  EXPECT_EQ(32u, pImage->pImagedata->iRowsize);
  EXPECT_EQ(1, pImage->pImagedata->iInterlace);
  EXPECT_EQ(8, pImage->iClipright);
  EXPECT_EQ(1, pImage->iClipbottom);
  EXPECT_EQ(0, pImage->sMagn.iMethodx);
  EXPECT_TRUE(pImage->pImagedata->bHasPLTE);  // colour kept without resetcolour

  // 5 x 3 gray: a new, zero-filled buffer; with resetcolour the global colour comes in.
  h->sGlobal.bGlobalgama = true;
  h->sGlobal.iGlobalgamma = 45455;
  h->sGlobal.bGlobalbkgd = true;
  h->sGlobal.iGlobalbkgdgreen = 77;
  set_global_profile(h, {7, 7, 7});
  ASSERT_EQ(VEXA_NOERROR, vexa::reset_object_details(h, pImage, 5, 3, 16, 0, 0, 0, 0, true));
  EXPECT_EQ(Bytes(30, 0), pixels_of(pImage->pImagedata));
  EXPECT_EQ(2u, pImage->pImagedata->iSamplesize);
  EXPECT_FALSE(pImage->pImagedata->bHasPLTE);
  EXPECT_EQ(0u, pImage->pImagedata->iPLTEcount);
  EXPECT_TRUE(pImage->pImagedata->bHasGAMA);
  EXPECT_EQ(45455u, pImage->pImagedata->iGamma);
  EXPECT_TRUE(pImage->pImagedata->bHasBKGD);
  EXPECT_EQ(77, pImage->pImagedata->iBKGDgreen);
  ASSERT_EQ(3u, pImage->pImagedata->iProfilesize);
  EXPECT_NE(h->sGlobal.pGlobalprofile, pImage->pImagedata->pProfile);

  // An object with a clipping box of its own keeps it; a size of 0 has no buffer.
  pImage->bClipped = true;
  pImage->iClipright = 2;
  ASSERT_EQ(VEXA_NOERROR, vexa::reset_object_details(h, pImage, 0, 0, 0, 0, 0, 0, 0, false));
  EXPECT_EQ(nullptr, pImage->pImagedata->pImgdata);
  EXPECT_EQ(0u, pImage->pImagedata->iImgdatasize);
  EXPECT_EQ(2, pImage->iClipright);
}

TEST(ImageObjects, FailedResetLeavesTheObjectAsItWas) {
  for (uint64_t iNth = 1; iNth <= 2; iNth++) {
    TestApp app;
    vexa_handle h = app;
    set_global_profile(h, {1, 2});
    vexa_image* pImage = make_object(h, 3, 2, 2, 0);
    fill_pixels(pImage->pImagedata);
    const Bytes aBefore = pixels_of(pImage->pImagedata);
    app.fail_allocation(iNth);  // the new pixel buffer, then the profile copy
    EXPECT_EQ(VEXA_NOMEMORY, vexa::reset_object_details(h, pImage, 3, 3, 8, 2, 0, 0, 0, true));
    EXPECT_EQ(2u, pImage->pImagedata->iWidth);
    EXPECT_EQ(0, pImage->pImagedata->iColortype);
    EXPECT_EQ(aBefore, pixels_of(pImage->pImagedata));
    EXPECT_EQ(2u, pImage->pImagedata->iProfilesize);
  }
}

// Sizes are computed in 64 bits: an embedded image whose buffer cannot be described is refused
// before anything is allocated, while large images the callbacks can describe are not limited.
TEST(ImageObjects, SizesThatDoNotFitAreOutOfMemory) {
  struct Case {
    vexa_uint32 iWidth, iHeight;
    vexa_uint8 iDepth, iColortype;
  };
  const Case aCases[] = {
      {0x40000000, 1, 8, 6},    // 4 GiB: wraps to 0 in 32 bits
      {0x40000000, 4, 8, 0},    // 4 GiB of gray
      {0xFFFFFFFF, 0, 16, 6},   // no rows, but a row of 32 GiB
      {0x10000, 0x10000, 8, 2}  // 12 GiB
  };
  for (const Case& c : aCases) {
    TestApp app;
    vexa_handle h = app;
    vexa::vexa_imagedata* pImagedata = reinterpret_cast<vexa::vexa_imagedata*>(1);
    EXPECT_EQ(VEXA_NOMEMORY,
              vexa::create_imagedataobject(h, true, true, c.iWidth, c.iHeight, c.iDepth,
                                           c.iColortype, 0, 0, 0, &pImagedata))
        << c.iWidth << " x " << c.iHeight;
    EXPECT_EQ(nullptr, pImagedata);
    EXPECT_EQ(1, app.calls().count_error(VEXA_NOMEMORY));
    EXPECT_LE(app.memory().iPeakbytes, uint64_t(1) << 20);

    vexa_image* pImage = make_object(h, 1, 2, 2, 0);
    EXPECT_EQ(VEXA_NOMEMORY, vexa::reset_object_details(h, pImage, c.iWidth, c.iHeight, c.iDepth,
                                                        c.iColortype, 0, 0, 0, true));
    EXPECT_EQ(2u, pImage->pImagedata->iWidth);
    EXPECT_EQ(4u, pImage->pImagedata->iImgdatasize);
  }
  TestApp app;
  vexa_image* pWide = make_object(app, 1, 20000, 1, 0);  // wider than any canvas limit
  ASSERT_NE(nullptr, pWide);
  EXPECT_EQ(20000u, pWide->pImagedata->iImgdatasize);
}

TEST(ImageObjects, PromotionOfAnIndexedImage) {
  TestApp app;
  vexa_handle h = app;
  // Indices 0, 1, 3, 7 against 4 palette entries and 2 alpha entries.
  auto make_indexed = [&]() {
    vexa_image* p = make_object(h, 1, 4, 1, 3);
    vexa_imagedata* d = p->pImagedata;
    d->bHasPLTE = d->bHasTRNS = true;
    d->iPLTEcount = 4;
    for (int i = 0; i < 4; i++)
      d->aPLTEentries[i] = {vexa_uint8(10 * i + 1), vexa_uint8(10 * i + 2), vexa_uint8(10 * i + 3)};
    d->iTRNScount = 2;
    d->aTRNSentries[0] = 50;
    d->aTRNSentries[1] = 60;
    const vexa_uint8 aIndex[4] = {0, 1, 3, 7};
    std::memcpy(d->pImgdata, aIndex, 4);
    return p;
  };

  vexa_image* pRgba = make_indexed();
  ASSERT_EQ(VEXA_NOERROR, vexa::promote_imageobject(h, pRgba, 8, 6, 0));
  EXPECT_EQ((Bytes{1, 2, 3, 50, 11, 12, 13, 60, 31, 32, 33, 255, 0, 0, 0, 0}),
            pixels_of(pRgba->pImagedata));
  EXPECT_EQ(4u, pRgba->pImagedata->iSamplesize);
  EXPECT_EQ(16u, pRgba->pImagedata->iRowsize);
  EXPECT_FALSE(pRgba->pImagedata->bHasPLTE);
  EXPECT_FALSE(pRgba->pImagedata->bHasTRNS);

  vexa_image* pRgb = make_indexed();
  ASSERT_EQ(VEXA_NOERROR, vexa::promote_imageobject(h, pRgb, 8, 2, 0));
  EXPECT_EQ((Bytes{1, 2, 3, 11, 12, 13, 31, 32, 33, 0, 0, 0}), pixels_of(pRgb->pImagedata));

  // At 16 bits the stored layout follows: every sample takes two equal bytes.
  vexa_image* pWide = make_indexed();
  ASSERT_EQ(VEXA_NOERROR, vexa::promote_imageobject(h, pWide, 16, 2, 0));
  EXPECT_EQ(6u, pWide->pImagedata->iSamplesize);
  EXPECT_EQ(24u, pWide->pImagedata->iImgdatasize);
  EXPECT_EQ((Bytes{1, 1, 2, 2, 3, 3}),
            Bytes(pWide->pImagedata->pImgdata, pWide->pImagedata->pImgdata + 6));

  // Promotions that would lose channels or bits leave the image alone.
  vexa_image* pGray = make_indexed();
  ASSERT_EQ(VEXA_NOERROR, vexa::promote_imageobject(h, pGray, 8, 4, 0));
  EXPECT_EQ(3, pGray->pImagedata->iColortype);
  ASSERT_EQ(VEXA_NOERROR, vexa::promote_imageobject(h, pWide, 8, 2, 0));
  EXPECT_EQ(16, pWide->pImagedata->iBitdepth);
  ASSERT_EQ(VEXA_NOERROR, vexa::promote_imageobject(h, pRgb, 8, 0, 0));
  EXPECT_EQ(2, pRgb->pImagedata->iColortype);
  // RGB to RGBA gains an opaque alpha channel.
  ASSERT_EQ(VEXA_NOERROR, vexa::promote_imageobject(h, pRgb, 8, 6, 0));
  EXPECT_EQ(6, pRgb->pImagedata->iColortype);
  EXPECT_EQ(255, pRgb->pImagedata->pImgdata[3]);
}

TEST(ImageObjects, MagnifiedSizes) {
  struct Case {
    vexa_uint32 iWidth, iHeight;
    vexa_uint16 iMethodx, iMethody, iML, iMX, iMR, iMT, iMY, iMB;
    vexa_uint32 iNewwidth, iNewheight;
  };
  const Case aCases[] = {
      {1, 1, 1, 1, 3, 1, 1, 2, 1, 1, 3, 2},   // ML and MT alone for one pixel
      {1, 1, 2, 2, 3, 1, 1, 2, 1, 1, 3, 2},   // ML + W - 1, MT + H - 1
      {4, 1, 2, 0, 2, 3, 4, 1, 1, 1, 10, 1},  // (2 + 4 - 1) + (4 - 1) + (4 - 3) x (3 - 1)
      {4, 1, 1, 0, 2, 3, 4, 1, 1, 1, 12, 1},  // 2 + 4 + 2 x 3
      {2, 3, 5, 4, 5, 9, 9, 2, 9, 3, 6, 6},   // W = 2: ML + 1; H = 3: MT + MB + 1
      {3, 2, 0, 3, 9, 9, 9, 4, 1, 1, 3, 5},   // method 0 keeps the width
      {0, 2, 1, 1, 5, 5, 5, 5, 5, 5, 0, 10},  // nothing to widen stays empty
  };
  for (const Case& c : aCases) {
    TestApp app;
    vexa_image* pImage = make_object(app, 1, c.iWidth, c.iHeight, 2);
    fill_pixels(pImage->pImagedata);
    pImage->sMagn.iMethodx = c.iMethodx;
    pImage->sMagn.iMethody = c.iMethody;
    pImage->sMagn.iML = c.iML;
    pImage->sMagn.iMX = c.iMX;
    pImage->sMagn.iMR = c.iMR;
    pImage->sMagn.iMT = c.iMT;
    pImage->sMagn.iMY = c.iMY;
    pImage->sMagn.iMB = c.iMB;
    const Bytes aSource = pixels_of(pImage->pImagedata);
    const vexa_uint32 iOldrow = pImage->pImagedata->iRowsize;
    ASSERT_EQ(VEXA_NOERROR, vexa::magnify_imageobject(app, pImage))
        << c.iWidth << " x " << c.iHeight;
    const vexa_imagedata* d = pImage->pImagedata;
    EXPECT_EQ(c.iNewwidth, d->iWidth) << c.iWidth << " x " << c.iHeight;
    EXPECT_EQ(c.iNewheight, d->iHeight) << c.iWidth << " x " << c.iHeight;
    EXPECT_EQ(uint64_t(c.iNewwidth) * 3, d->iRowsize);
    EXPECT_EQ(uint64_t(d->iRowsize) * d->iHeight, d->iImgdatasize);
    EXPECT_EQ(0, pImage->sMagn.iMethodx);  // a numbered object's factors are used up
    EXPECT_EQ(0, pImage->sMagn.iML);
    // The first source pixel always stays the first output pixel.
    if (iOldrow != 0 && c.iHeight != 0) {
      EXPECT_EQ(0, std::memcmp(aSource.data(), d->pImgdata, 3)) << c.iWidth << " x " << c.iHeight;
    }
  }
  // A factor of 0 that the method would use is refused, the object unchanged; one it does not
  // use (the right edge of a one-pixel row) is no obstacle.
  const vexa_uint16 aZero[][5] = {
      {3, 2, 0, 1, 1}, {3, 2, 1, 1, 0}, {4, 3, 2, 0, 2}, {1, 2, 1, 0, 0}};  // W, method, ML, MX, MR
  for (const auto& z : aZero) {
    TestApp app;
    vexa_image* pImage = make_object(app, 1, z[0], 1, 2);
    pImage->sMagn.iMethodx = z[1];
    pImage->sMagn.iML = z[2];
    pImage->sMagn.iMX = z[3];
    pImage->sMagn.iMR = z[4];
    const bool bUsable = z[0] == 1;
    EXPECT_EQ(bUsable ? VEXA_NOERROR : VEXA_BADMETHOD, vexa::magnify_imageobject(app, pImage))
        << z[0] << " " << z[1];
    EXPECT_EQ(bUsable ? 1u : z[0], pImage->pImagedata->iWidth);
  }
}

TEST(ImageObjects, MagnificationEdgeCases) {
  TestApp app;
  vexa_handle h = app;
  // A result beyond what the callbacks can describe: refused, the object unchanged.
  vexa_image* pHuge = make_object(h, 1, 0x10000, 1, 6);
  pHuge->sMagn.iMethodx = 1;
  pHuge->sMagn.iML = pHuge->sMagn.iMX = pHuge->sMagn.iMR = 0xFFFF;
  EXPECT_EQ(VEXA_NOMEMORY, vexa::magnify_imageobject(h, pHuge));
  EXPECT_EQ(0x10000u, pHuge->pImagedata->iWidth);
  EXPECT_EQ(1, pHuge->sMagn.iMethodx);

  // A concrete numbered indexed object cannot change its colour type.
  vexa_image* pIndexed = make_object(h, 2, 2, 2, 3);
  pIndexed->sMagn.iMethodx = 1;
  pIndexed->sMagn.iML = pIndexed->sMagn.iMX = pIndexed->sMagn.iMR = 2;
  EXPECT_EQ(VEXA_BADCOLORTYPE, vexa::magnify_imageobject(h, pIndexed));
  EXPECT_EQ(3, pIndexed->pImagedata->iColortype);
  EXPECT_EQ(2u, pIndexed->pImagedata->iWidth);

  // Object 0 is promoted (RGBA when it has transparency), enlarged, and keeps its factors.
  vexa_image* pZero = h->sObjects.pObjzero;
  ASSERT_EQ(VEXA_NOERROR, vexa::reset_object_details(h, pZero, 2, 1, 4, 3, 0, 0, 0, false));
  pZero->pImagedata->iPLTEcount = 2;
  pZero->pImagedata->aPLTEentries[1] = {5, 6, 7};
  pZero->pImagedata->iTRNScount = 1;
  pZero->pImagedata->pImgdata[0] = 1;
  pZero->sMagn.iMethody = 1;
  pZero->sMagn.iMT = 3;
  ASSERT_EQ(VEXA_NOERROR, vexa::magnify_imageobject(h, pZero));
  EXPECT_EQ(6, pZero->pImagedata->iColortype);
  EXPECT_EQ(8, pZero->pImagedata->iBitdepth);
  EXPECT_EQ(3u, pZero->pImagedata->iHeight);
  EXPECT_EQ((Bytes{5, 6, 7, 255}),
            Bytes(pZero->pImagedata->pImgdata, pZero->pImagedata->pImgdata + 4));
  EXPECT_EQ(1, pZero->sMagn.iMethody);
  EXPECT_EQ(3, pZero->sMagn.iMT);

  // 16-bit samples and an object without pixels come through as well.
  vexa_image* pWide = make_object(h, 3, 2, 2, 6);
  ASSERT_EQ(VEXA_NOERROR, vexa::reset_object_details(h, pWide, 3, 2, 16, 6, 0, 0, 0, false));
  pWide->sMagn.iMethodx = pWide->sMagn.iMethody = 2;
  pWide->sMagn.iML = pWide->sMagn.iMX = pWide->sMagn.iMR = 2;
  pWide->sMagn.iMT = pWide->sMagn.iMY = pWide->sMagn.iMB = 2;
  EXPECT_EQ(VEXA_NOERROR, vexa::magnify_imageobject(h, pWide));
  EXPECT_EQ(5u, pWide->pImagedata->iWidth);
  EXPECT_EQ(3u, pWide->pImagedata->iHeight);
  vexa_image* pEmpty = make_object(h, 4, 0, 0, 7);
  pEmpty->sMagn.iMethodx = 3;
  pEmpty->sMagn.iML = 4;
  EXPECT_EQ(VEXA_NOERROR, vexa::magnify_imageobject(h, pEmpty));
  EXPECT_EQ(nullptr, pEmpty->pImagedata->pImgdata);
}

TEST(AnimationObjects, ColourRecordsReplayTheGlobalChanges) {
  TestApp app;
  vexa_handle h = app;
  vexa_palette8 aPalette = {};
  aPalette[1] = {1, 2, 3};
  vexa_uint8arr aRaw = {};
  aRaw[0] = 0x80;
  const vexa_uint8 aProfile[3] = {4, 5, 6};
  ASSERT_EQ(VEXA_NOERROR, vexa::create_ani_plte(h, 2, aPalette));
  ASSERT_EQ(VEXA_NOERROR, vexa::create_ani_trns(h, 1, aRaw));
  ASSERT_EQ(VEXA_NOERROR, vexa::create_ani_gama(h, {false, 45455}));
  ASSERT_EQ(VEXA_NOERROR, vexa::create_ani_chrm(h, {false, 1, 2, 3, 4, 5, 6, 7, 8}));
  ASSERT_EQ(VEXA_NOERROR, vexa::create_ani_srgb(h, {false, 3}));
  ASSERT_EQ(VEXA_NOERROR, vexa::create_ani_iccp(h, false, 3, const_cast<vexa_uint8*>(aProfile)));
  ASSERT_EQ(VEXA_NOERROR, vexa::create_ani_bkgd(h, 10, 20, 30));
  // Then the empty forms, which withdraw what came before.
  ASSERT_EQ(VEXA_NOERROR, vexa::create_ani_gama(h, {true, 45455}));
  ASSERT_EQ(VEXA_NOERROR, vexa::create_ani_iccp(h, true, 0, nullptr));

  std::vector<vexa::vexa_objheader*> aList;
  for (vexa::vexa_objheader* p = h->sObjects.pAnihead; p != nullptr; p = p->pNext)
    aList.push_back(p);
  ASSERT_EQ(9u, aList.size());
  EXPECT_EQ(aList.back(), h->sObjects.pAnitail);

  // Replaying up to the non-empty iCCP sets every global value.
  for (size_t i = 0; i < 7; i++) ASSERT_EQ(VEXA_NOERROR, aList[i]->fReplay(h, aList[i]));
  EXPECT_TRUE(h->sGlobal.bGlobalplte);
  EXPECT_EQ(2u, h->sGlobal.iGlobalpltecount);
  EXPECT_EQ(3, h->sGlobal.aGlobalplteentries[1].iBlue);
  EXPECT_TRUE(h->sGlobal.bGlobaltrns);
  EXPECT_EQ(1u, h->sGlobal.iGlobaltrnscount);
  EXPECT_EQ(0x80, h->sGlobal.aGlobaltrnsraw[0]);
  EXPECT_TRUE(h->sGlobal.bGlobalgama);
  EXPECT_EQ(45455u, h->sGlobal.iGlobalgamma);
  EXPECT_TRUE(h->sGlobal.bGlobalchrm);
  EXPECT_EQ(8u, h->sGlobal.iGlobalprimarybluey);
  EXPECT_TRUE(h->sGlobal.bGlobalsrgb);
  EXPECT_EQ(3, h->sGlobal.iGlobalrenderingintent);
  ASSERT_EQ(3u, h->sGlobal.iGlobalprofilesize);
  EXPECT_EQ(0, std::memcmp(h->sGlobal.pGlobalprofile, aProfile, 3));
  EXPECT_TRUE(h->sGlobal.bGlobalbkgd);
  EXPECT_EQ(30, h->sGlobal.iGlobalbkgdblue);
  // Replayed twice, the profile is replaced, not leaked.
  ASSERT_EQ(VEXA_NOERROR, aList[5]->fReplay(h, aList[5]));

  ASSERT_EQ(VEXA_NOERROR, aList[7]->fReplay(h, aList[7]));
  ASSERT_EQ(VEXA_NOERROR, aList[8]->fReplay(h, aList[8]));
  EXPECT_FALSE(h->sGlobal.bGlobalgama);
  EXPECT_EQ(0u, h->sGlobal.iGlobalgamma);
  EXPECT_FALSE(h->sGlobal.bGlobaliccp);
  EXPECT_EQ(nullptr, h->sGlobal.pGlobalprofile);
  EXPECT_EQ(0u, h->sGlobal.iGlobalprofilesize);
}

TEST(AnimationObjects, NothingIsRecordedWithoutPlaybackCaching) {
  TestApp app;
  vexa_handle h = app;
  ASSERT_EQ(VEXA_NOERROR, vexa_set_cacheplayback(h, false));
  const vexa_uint8 aProfile[2] = {1, 2};
  ASSERT_EQ(VEXA_NOERROR, vexa::create_ani_gama(h, {false, 1}));
  ASSERT_EQ(VEXA_NOERROR, vexa::create_ani_iccp(h, false, 2, const_cast<vexa_uint8*>(aProfile)));
  EXPECT_EQ(nullptr, h->sObjects.pAnihead);
}

TEST(AnimationObjects, FailedProfileCopyKeepsTheRecordWithoutProfile) {
  TestApp app;
  vexa_handle h = app;
  const vexa_uint8 aProfile[2] = {1, 2};
  app.fail_allocation(2);
  EXPECT_EQ(VEXA_NOMEMORY, vexa::create_ani_iccp(h, false, 2, const_cast<vexa_uint8*>(aProfile)));
  ASSERT_NE(nullptr, h->sObjects.pAnihead);
  const auto* pRecord = reinterpret_cast<const vexa::vexa_ani_iccp*>(h->sObjects.pAnihead);
  EXPECT_EQ(nullptr, pRecord->pProfile);
  EXPECT_EQ(0u, pRecord->iProfilesize);
}

// The display driver and the display processing of the MNG control chunks: DEFI, BASI, SHOW,
// CLON, DISC, FRAM, MOVE, CLIP, SAVE/SEEK, MAGN and MEND; the waits, the resume points after a
// timer break, and the release of objects that the handle still points at.
#include <climits>
#include <cstring>
#include <vector>

#include "animation_builder.h"
#include "engine/core/handle.h"
#include "engine/core/memory.h"
#include "engine/display/display.h"
#include "engine/display/display_chunks.h"
#include "engine/objects/animation_objects.h"
#include "engine/objects/image_objects.h"
#include "testkit.h"

using namespace vexatest;
using vexa::vexa_image;
using vexa::vexa_imagedata;

namespace {

constexpr RGBA kSentinel{1, 2, 3, 255};
constexpr RGBA kGrey{0x40, 0x40, 0x40, 255};

RGBA rgb(uint32_t iColor) {
  return RGBA{uint8_t(iColor >> 16), uint8_t(iColor >> 8), uint8_t(iColor), 255};
}

// A running MNG display on a small canvas, as the entry points leave it; no delays unless a test
// asks for them, and a grey background colour.
class Display {
 public:
  explicit Display(uint32_t iWidth = 8, uint32_t iHeight = 4, uint32_t iTicks = 100) {
    vexa_handle p = h();
    p->sInfo.iImagetype = vexa_it_mng;
    p->sInfo.sHeader.iWidth = iWidth;
    p->sInfo.sHeader.iHeight = iHeight;
    p->sInfo.sHeader.iTicks = iTicks;
    p->sStatus.bDisplaying = true;
    p->sStatus.bRunning = true;
    p->sFrame.iDelay = p->sDisplay.iPendingdelay = p->sDefaultframe.iDelay = 0;
    p->sCounters.iCurrentlayer =
        1;  // past the first layer: no background before every test's first layer
    vexa_set_bgcolor(p, 0x4040, 0x4040, 0x4040);
    app.canvas().fix(iWidth, iHeight);
    app.canvas().fill(kSentinel);
  }
  vexa_handle h() const { return app.handle(); }

  // A numbered object (created in the list) of 8-bit RGB pixels of one colour.
  vexa_image* object(vexa_uint16 iId, uint32_t iColor, vexa_int32 iX = 0, vexa_int32 iY = 0,
                     uint32_t iWidth = 1, uint32_t iHeight = 1, bool bVisible = true) {
    vexa_image* pImage = nullptr;
    EXPECT_EQ(VEXA_NOERROR,
              vexa::create_imageobject(h(), iId, true, bVisible, true, iWidth, iHeight, 8, 2, 0, 0,
                                       0, iX, iY, false, 0, 0, 0, 0, &pImage));
    vexa_imagedata* pData = pImage->pImagedata;
    for (vexa_uint32 i = 0; i + 3 <= pData->iImgdatasize; i += 3) {
      pData->pImgdata[i] = uint8_t(iColor >> 16);
      pData->pImgdata[i + 1] = uint8_t(iColor >> 8);
      pData->pImgdata[i + 2] = uint8_t(iColor);
    }
    return pImage;
  }

  // Delays of iTicks ticks before every layer (framing mode 1) from now on.
  void delay_layers(vexa_uint32 iTicks) {
    h()->sFrame.iDelay = h()->sDisplay.iPendingdelay = h()->sDefaultframe.iDelay = iTicks;
  }

  // What the application does when a timer runs out: the clock moves on, the engine resumes.
  void answer_timer() {
    ASSERT_TRUE(h()->sStatus.bTimerbreak);
    h()->sStatus.bTimerbreak = false;
    app.clock().advance(app.calls().timers.back());
    h()->sDisplay.iSynctime = app.clock().now();
  }

  // Resumes the interrupted step through the read loop's resume table until it completes.
  void finish_step() {
    for (int i = 0; i < 100 && h()->sDisplay.iBreakpoint != vexa::vexa_breakpoint::none; i++) {
      answer_timer();
      ASSERT_EQ(VEXA_NOERROR, vexa::resume_display_step(h()));
    }
    EXPECT_EQ(vexa::vexa_breakpoint::none, h()->sDisplay.iBreakpoint);
  }

  RGBA at(uint32_t x, uint32_t y = 0) { return app.canvas().get(x, y); }

  std::vector<int> ids() const {
    std::vector<int> aIds;
    for (vexa_image* p = h()->sObjects.pImagehead; p != nullptr;
         p = reinterpret_cast<vexa_image*>(p->sHeader.pNext))
      aIds.push_back(p->iId);
    return aIds;
  }

  void show(vexa_uint16 iFirst, vexa_uint16 iLast, vexa_uint8 iMode) {
    EXPECT_EQ(VEXA_NOERROR,
              vexa::process_display_show(h(), {false, true, true, iFirst, iLast, iMode}));
  }

  TestApp app;
};

// FRAM fields with the change bytes and values given, no name and no sync ids.
vexa::vexa_fram_fields fram_fields(vexa_uint8 iMode, vexa_uint8 iChangedelay, vexa_uint32 iDelay,
                                   vexa_uint8 iChangetimeout, vexa_uint32 iTimeout,
                                   vexa_uint8 iChangeclipping, vexa_uint8 iBoundarytype,
                                   vexa_int32 iLeft, vexa_int32 iRight, vexa_int32 iTop,
                                   vexa_int32 iBottom) {
  vexa::vexa_fram_fields s{};
  s.iMode = iMode;
  s.bHassubfields = true;
  s.iChangedelay = iChangedelay;
  s.iDelay = iDelay;
  s.iChangetimeout = iChangetimeout;
  s.iTimeout = iTimeout;
  s.iChangeclipping = iChangeclipping;
  s.iBoundarytype = iBoundarytype;
  s.iBoundaryl = iLeft;
  s.iBoundaryr = iRight;
  s.iBoundaryt = iTop;
  s.iBoundaryb = iBottom;
  return s;
}

// BASI fields for the image header the handle holds, with the basis colour given.
vexa::vexa_basi_fields basi_fields(vexa_handle h, vexa_uint16 iRed, vexa_uint16 iGreen,
                                   vexa_uint16 iBlue, bool bHasalpha, vexa_uint16 iAlpha,
                                   vexa_uint8 iViewable) {
  const vexa::vexa_imageheader& sImage = h->sImage;
  return vexa::vexa_basi_fields{
      {sImage.iDatawidth, sImage.iDataheight, sImage.iBitdepth, sImage.iColortype,
       sImage.iCompression, sImage.iFilter, sImage.iInterlace},
      true,
      iRed,
      iGreen,
      iBlue,
      bHasalpha,
      iAlpha,
      true,
      iViewable};
}

vexa_retcode no_replay(vexa_handle, vexa::vexa_objheader*) {
  return VEXA_NOERROR;
}
vexa_retcode free_term(vexa_handle h, vexa::vexa_objheader* p) {
  vexa::free_record(h, reinterpret_cast<vexa::vexa_ani_term*>(p));
  return VEXA_NOERROR;
}

// A TERM record in the animation list, as the TERM reader leaves it.
vexa::vexa_ani_term* add_term(vexa_handle h, vexa_uint8 iAction, vexa_uint8 iIteraction,
                              vexa_uint32 iDelay, vexa_uint32 iItermax) {
  vexa::vexa_ani_term* pTerm;
  EXPECT_EQ(VEXA_NOERROR, vexa::alloc_record(h, &pTerm));
  pTerm->sHeader.fFree = free_term;
  pTerm->sHeader.fReplay = no_replay;
  vexa::add_ani_object(h, &pTerm->sHeader);
  pTerm->sFields = {iAction, true, iIteraction, iDelay, iItermax};
  h->sSeq.bSeenterm = true;
  h->sControl.pTermaniobject = &pTerm->sHeader;
  return pTerm;
}

}  // namespace

// ---- DEFI and BASI

TEST(DisplayDefi, ObjectZeroExistingAndNewObjects) {
  Display d;
  vexa_handle h = d.h();
  vexa::vexa_defi_fields sDefi{};
  // A new id becomes a listed, empty, not yet viewable object with the chunk's values.
  sDefi.iObjectid = 5;
  sDefi.bHasdonotshow = true;
  sDefi.iDonotshow = 0;
  sDefi.bHasconcrete = true;
  sDefi.iConcrete = 1;
  sDefi.bHasloca = true;
  sDefi.iXlocation = -3;
  sDefi.iYlocation = 7;
  sDefi.bHasclip = true;
  sDefi.iLeftcb = 1;
  sDefi.iRightcb = 2;
  sDefi.iTopcb = 3;
  sDefi.iBottomcb = 4;
  ASSERT_EQ(VEXA_NOERROR, vexa::process_display_defi(h, sDefi));
  vexa_image* p5 = vexa::find_imageobject(h, 5);
  ASSERT_NE(p5, nullptr);
  EXPECT_EQ(h->sObjects.pCurrentobject, p5);
  EXPECT_TRUE(p5->bVisible);
  EXPECT_FALSE(p5->bViewable);
  EXPECT_TRUE(p5->pImagedata->bConcrete);
  EXPECT_EQ(p5->iPosx, -3);
  EXPECT_EQ(p5->iPosy, 7);
  EXPECT_TRUE(p5->bClipped);
  EXPECT_EQ(p5->iClipbottom, 4);
  EXPECT_EQ(p5->pImagedata->iImgdatasize, 0u);

  // The same id again changes only what the chunk carries, and makes it not viewable.
  p5->bViewable = true;
  sDefi.iDonotshow = 1;
  sDefi.iConcrete = 0;
  sDefi.bHasloca = false;
  sDefi.bHasclip = false;
  ASSERT_EQ(VEXA_NOERROR, vexa::process_display_defi(h, sDefi));
  EXPECT_EQ(d.ids(), std::vector<int>{5});
  EXPECT_FALSE(p5->bVisible);
  EXPECT_FALSE(p5->bViewable);
  EXPECT_FALSE(p5->pImagedata->bConcrete);
  EXPECT_EQ(p5->iPosx, -3);

  // Id 0 is object 0; a cleared current object means object 0.
  sDefi.iObjectid = 0;
  sDefi.bHasloca = true;
  sDefi.iXlocation = 11;
  ASSERT_EQ(VEXA_NOERROR, vexa::process_display_defi(h, sDefi));
  EXPECT_EQ(h->sObjects.pCurrentobject, nullptr);
  EXPECT_FALSE(h->sObjects.pObjzero->bVisible);
  EXPECT_EQ(h->sObjects.pObjzero->iPosx, 11);
  EXPECT_TRUE(h->sObjects.pObjzero->bViewable);
}

TEST(DisplayBasi, FillsTheObjectWithTheBasisColour) {
  struct Case {
    vexa_uint8 iColortype, iBitdepth;
    vexa_uint16 iRed, iGreen, iBlue;
    bool bHasalpha;
    vexa_uint16 iAlpha;
    Bytes aPixel;  // the stored pixel (empty for indexed: the buffer stays zero)
    bool bTrns;
  };
  const Case aCases[] = {
      {0, 8, 0x0012, 0, 0, true, 0, {0x12}, true},
      {0, 16, 0x1234, 0, 0, true, 5, {0x12, 0x34}, false},
      {0, 2, 0x0003, 0, 0, false, 0xFFFF, {0x03}, false},
      {2, 8, 0x0011, 0x0022, 0x0033, true, 0, {0x11, 0x22, 0x33}, true},
      {2, 16, 0x1122, 0x3344, 0x5566, false, 0xFFFF, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}, false},
      {4, 8, 0x0077, 0, 0, true, 0x0080, {0x77, 0x80}, false},
      {4, 16, 0x0102, 0, 0, false, 0xFFFF, {0x01, 0x02, 0xFF, 0xFF}, false},
      {6, 8, 0x0001, 0x0002, 0x0003, false, 0xFFFF, {1, 2, 3, 0xFF}, false},
      {6, 16, 0x0102, 0x0304, 0x0506, true, 0x0708, {1, 2, 3, 4, 5, 6, 7, 8}, false},
      {3, 2, 0x00AA, 0x00BB, 0x00CC, true, 100, {}, true},
      {3, 8, 0x00AA, 0x00BB, 0x00CC, true, 255, {}, false},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(testing::Message()
                 << "colour type " << int(c.iColortype) << " depth " << int(c.iBitdepth));
    Display d;
    vexa_handle h = d.h();
    h->sImage.iDatawidth = 3;
    h->sImage.iDataheight = 2;
    h->sImage.iBitdepth = c.iBitdepth;
    h->sImage.iColortype = c.iColortype;
    ASSERT_EQ(VEXA_NOERROR, vexa::process_display_basi(h, basi_fields(h, c.iRed, c.iGreen, c.iBlue,
                                                                      c.bHasalpha, c.iAlpha, 1)));
    vexa_image* p = h->sObjects.pObjzero;
    const vexa_imagedata* pData = p->pImagedata;
    EXPECT_EQ(h->sRow.pTargetimage, p);
    EXPECT_TRUE(p->bViewable);
    EXPECT_TRUE(pData->bViewable);
    EXPECT_NE(h->sRow.fRowinit, nullptr);
    EXPECT_EQ(h->sRow.iDataofs, 1);
    EXPECT_EQ(pData->bHasTRNS, c.bTrns);
    ASSERT_EQ(pData->iWidth, 3u);
    if (c.iColortype == 3) {
      const vexa_uint32 iEntries = c.iBitdepth == 2 ? 4 : 256;
      EXPECT_TRUE(pData->bHasPLTE);
      EXPECT_EQ(pData->iPLTEcount, iEntries);
      EXPECT_EQ(pData->aPLTEentries[0].iRed, 0xAA);
      EXPECT_EQ(pData->aPLTEentries[0].iBlue, 0xCC);
      EXPECT_EQ(pData->aPLTEentries[1].iRed, 0);
      if (c.bTrns) {
        EXPECT_EQ(pData->iTRNScount, 1u);
        EXPECT_EQ(pData->aTRNSentries[0], 100);
      }
      for (vexa_uint32 i = 0; i < pData->iImgdatasize; i++) EXPECT_EQ(pData->pImgdata[i], 0);
    } else {
      ASSERT_EQ(pData->iSamplesize, c.aPixel.size());
      for (vexa_uint32 i = 0; i < pData->iImgdatasize; i++)
        ASSERT_EQ(pData->pImgdata[i], c.aPixel[i % c.aPixel.size()]) << "byte " << i;
      if (c.bTrns) {
        EXPECT_EQ(pData->iTRNSgray, c.iColortype == 0 ? c.iRed : 0);
        EXPECT_EQ(pData->iTRNSblue, c.iColortype == 2 ? c.iBlue : 0);
      }
    }
  }
}

TEST(DisplayBasi, AnIndexedBasisIsIndexZeroEvenInAKeptBuffer) {
  // An object that held an indexed image of the same size keeps its buffer: its old indices
  // must not survive as pixels of the basis image.
  Display d;
  vexa_handle h = d.h();
  vexa_image* p = nullptr;
  ASSERT_EQ(VEXA_NOERROR, vexa::create_imageobject(h, 1, true, true, true, 3, 2, 8, 3, 0, 0, 0, 0,
                                                   0, false, 0, 0, 0, 0, &p));
  vexa_imagedata* pData = p->pImagedata;
  std::memset(pData->pImgdata, 1, pData->iImgdatasize);
  vexa_uint8* pBuffer = pData->pImgdata;
  h->sObjects.pCurrentobject = p;
  h->sImage.iDatawidth = 3;
  h->sImage.iDataheight = 2;
  h->sImage.iBitdepth = 8;
  h->sImage.iColortype = 3;
  ASSERT_EQ(VEXA_NOERROR,
            vexa::process_display_basi(h, basi_fields(h, 0xAA, 0xBB, 0xCC, false, 0xFFFF, 1)));
  ASSERT_EQ(pData->pImgdata, pBuffer);  // the same buffer, cleared
  for (vexa_uint32 i = 0; i < pData->iImgdatasize; i++) EXPECT_EQ(pData->pImgdata[i], 0) << i;
  EXPECT_EQ(pData->aPLTEentries[0].iGreen, 0xBB);
}

// ---- SHOW

TEST(DisplayShow, ModesZeroToFive) {
  struct Case {
    vexa_uint8 iMode;
    std::vector<bool> aVisibleafter;
    std::vector<bool> aShown;
  };
  // Objects 1 to 3 start visible, invisible, visible.
  const Case aCases[] = {
      {0, {true, true, true}, {true, true, true}},
      {1, {false, false, false}, {false, false, false}},
      {2, {true, false, true}, {true, false, true}},
      {3, {true, true, true}, {false, false, false}},
      {4, {false, true, false}, {false, true, false}},
      {5, {false, true, false}, {false, false, false}},
      {8, {true, false, true}, {false, false, false}},
  };
  const uint32_t aColors[] = {0xFF0000, 0x00FF00, 0x0000FF};
  for (const Case& c : aCases) {
    SCOPED_TRACE(testing::Message() << "mode " << int(c.iMode));
    Display d;
    vexa_image* aObjects[3];
    for (int i = 0; i < 3; i++)
      aObjects[i] = d.object(vexa_uint16(i + 1), aColors[i], i, 0, 1, 1, i != 1);
    d.show(1, 3, c.iMode);
    for (int i = 0; i < 3; i++) {
      EXPECT_EQ(aObjects[i]->bVisible, c.aVisibleafter[i]) << "object " << i + 1;
      EXPECT_EQ(d.at(i), c.aShown[i] ? rgb(aColors[i]) : kSentinel) << "object " << i + 1;
    }
    EXPECT_EQ(d.h()->sDisplay.iBreakpoint, vexa::vexa_breakpoint::none);
  }
}

TEST(DisplayShow, WalksTheRangeInItsDirectionAndVisitsEachIdOnce) {
  // All at the same place: the object shown last is the one left on the canvas.
  Display d;
  for (vexa_uint16 i = 2; i <= 5; i++) d.object(i, 0x100000u * i);
  d.show(5, 2, 0);
  EXPECT_EQ(d.h()->sDisplay.iSHOWstep, -1);
  EXPECT_EQ(d.at(0), rgb(0x200000));
  d.show(2, 5, 0);
  EXPECT_EQ(d.h()->sDisplay.iSHOWstep, 1);
  EXPECT_EQ(d.at(0), rgb(0x500000));
  const vexa_uint32 iLayers = d.h()->sCounters.iCurrentlayer;
  d.show(3, 3, 0);  // a range of one id
  EXPECT_EQ(d.h()->sCounters.iCurrentlayer, iLayers + 1);
  EXPECT_EQ(d.at(0), rgb(0x300000));

  // The last id of the range is visited once and ends the walk, in both directions.
  Display e;
  vexa_image* p1 = e.object(1, 0xFF0000, 0);
  vexa_image* pLast = e.object(65535, 0x00FF00, 1);
  e.show(65534, 65535, 4);
  EXPECT_FALSE(pLast->bVisible);
  EXPECT_TRUE(p1->bVisible);
  e.show(65535, 0, 4);  // downwards over every id: both toggled once
  EXPECT_TRUE(pLast->bVisible);
  EXPECT_FALSE(p1->bVisible);
  e.show(1, 65535, 5);
  EXPECT_FALSE(pLast->bVisible);
  EXPECT_TRUE(p1->bVisible);
}

TEST(DisplayShow, ModeSixCyclesAndModeSevenOnlyChangesVisibility) {
  Display d;
  vexa_image* p1 = d.object(1, 0xFF0000);
  vexa_image* p2 = d.object(2, 0x00FF00);
  vexa_image* p3 = d.object(3, 0x0000FF);
  p1->bVisible = p3->bVisible = false;
  d.show(1, 3, 6);  // the one after the visible object 2
  EXPECT_FALSE(p1->bVisible);
  EXPECT_FALSE(p2->bVisible);
  EXPECT_TRUE(p3->bVisible);
  EXPECT_EQ(d.at(0), rgb(0x0000FF));
  d.show(1, 3, 6);  // the last was visible: back to the first
  EXPECT_TRUE(p1->bVisible);
  EXPECT_FALSE(p3->bVisible);
  EXPECT_EQ(d.at(0), rgb(0xFF0000));
  p1->bVisible = false;
  d.show(1, 3, 6);  // none visible: the first
  EXPECT_TRUE(p1->bVisible);

  d.app.canvas().fill(kSentinel);
  d.show(1, 3, 7);
  EXPECT_TRUE(p2->bVisible);
  EXPECT_FALSE(p1->bVisible);
  EXPECT_EQ(d.at(0), kSentinel);
  d.show(3, 1, 7);  // downwards the next one is object 1
  EXPECT_TRUE(p1->bVisible);
  EXPECT_FALSE(p2->bVisible);
}

TEST(DisplayShow, ATimerBreakBetweenObjectsResumesWithTheInterruptedObject) {
  // Mode 4 toggles: an object handled twice across a break would end up hidden again.
  Display d;
  d.delay_layers(1);
  const uint32_t aColors[] = {0xFF0000, 0x00FF00, 0x0000FF};
  vexa_image* aObjects[3];
  for (int i = 0; i < 3; i++)
    aObjects[i] = d.object(vexa_uint16(i + 1), aColors[i], i, 0, 1, 1, false);
  d.show(1, 3, 4);
  EXPECT_EQ(d.h()->sDisplay.iBreakpoint, vexa::vexa_breakpoint::show);
  EXPECT_EQ(d.h()->sDisplay.iSHOWnextid, 1);
  EXPECT_EQ(d.at(0), kSentinel);  // the delay comes before the layer
  d.finish_step();
  EXPECT_EQ(d.app.calls().timers, (std::vector<uint32_t>{10, 10, 10}));
  for (int i = 0; i < 3; i++) {
    EXPECT_TRUE(aObjects[i]->bVisible);
    EXPECT_EQ(d.at(i), rgb(aColors[i]));
  }
  EXPECT_EQ(d.h()->sCounters.iCurrentlayer, 4u);

  // Mode 6 resumes at its own point and shows its object once.
  d.app.canvas().fill(kSentinel);
  d.show(1, 3, 6);
  EXPECT_EQ(d.h()->sDisplay.iBreakpoint, vexa::vexa_breakpoint::showobject);
  EXPECT_EQ(d.h()->sDisplay.iSHOWnextid, 2);
  d.finish_step();
  EXPECT_EQ(d.at(0), kSentinel);
  EXPECT_EQ(d.at(1), rgb(aColors[1]));
  EXPECT_EQ(d.h()->sCounters.iCurrentlayer, 5u);
}

// ---- CLON

TEST(DisplayClon, CopiesSharesAndRenumbers) {
  Display d;
  vexa_handle h = d.h();
  vexa_image* pSource = d.object(1, 0xFF0000, 2, 1, 2, 1);

  ASSERT_EQ(VEXA_NOERROR,
            vexa::process_display_clon(
                h, vexa::vexa_clon_fields{1, 2, true, 0, false, 0, true, 1, false, 0, 0, 0}));
  vexa_image* pFull = vexa::find_imageobject(h, 2);
  ASSERT_NE(pFull, nullptr);
  EXPECT_NE(pFull->pImagedata, pSource->pImagedata);
  EXPECT_FALSE(pFull->pImagedata->bConcrete);  // concrete flag 1 makes the copy abstract
  EXPECT_EQ(0, std::memcmp(pFull->pImagedata->pImgdata, pSource->pImagedata->pImgdata, 6));
  EXPECT_EQ(d.at(2, 1), rgb(0xFF0000));  // visible and viewable: shown at once

  ASSERT_EQ(VEXA_NOERROR,
            vexa::process_display_clon(
                h, vexa::vexa_clon_fields{1, 3, true, 1, true, 1, true, 0, true, 1, 3, -1}));
  vexa_image* pPartial = vexa::find_imageobject(h, 3);
  ASSERT_NE(pPartial, nullptr);
  EXPECT_EQ(pPartial->pImagedata, pSource->pImagedata);
  EXPECT_EQ(pSource->pImagedata->iRefcount, 2u);
  EXPECT_FALSE(pPartial->bVisible);
  EXPECT_EQ(pPartial->iPosx, 5);  // relative to the source
  EXPECT_EQ(pPartial->iPosy, 0);

  ASSERT_EQ(VEXA_NOERROR,
            vexa::process_display_clon(
                h, vexa::vexa_clon_fields{3, 9, true, 2, false, 0, true, 0, true, 0, 6, 6}));
  EXPECT_EQ(vexa::find_imageobject(h, 9), pPartial);  // the same object, renumbered
  EXPECT_EQ(d.ids(), (std::vector<int>{1, 2, 9}));
  EXPECT_EQ(pPartial->iPosx, 6);

  ASSERT_EQ(VEXA_NOERROR,
            vexa::process_display_clon(
                h, vexa::vexa_clon_fields{1, 4, true, 3, false, 0, true, 0, false, 0, 0, 0}));
  EXPECT_EQ(d.ids(), (std::vector<int>{1, 2, 9}));  // other clone types change nothing
}

TEST(DisplayClon, RefusesMissingSourcesAndTakenIdsIncludingObjectZero) {
  Display d;
  vexa_handle h = d.h();
  d.object(1, 0xFF0000);
  d.object(2, 0x00FF00);
  struct Case {
    vexa_uint16 iSource, iClone;
    vexa_uint8 iType;
    vexa_retcode iCode;
  };
  for (const Case& c : {Case{7, 8, 0, VEXA_NOSUCHOBJECT}, Case{0, 8, 0, VEXA_NOSUCHOBJECT},
                        Case{1, 2, 1, VEXA_DUPLICATEOBJECT}, Case{1, 1, 2, VEXA_DUPLICATEOBJECT},
                        Case{1, 0, 0, VEXA_DUPLICATEOBJECT}, Case{1, 0, 1, VEXA_DUPLICATEOBJECT},
                        Case{1, 0, 2, VEXA_DUPLICATEOBJECT}}) {
    SCOPED_TRACE(testing::Message() << c.iSource << " -> " << c.iClone << " type " << int(c.iType));
    d.app.calls().clear();
    EXPECT_EQ(c.iCode, vexa::process_display_clon(
                           h, vexa::vexa_clon_fields{c.iSource, c.iClone, true, c.iType, false, 0,
                                                     true, 0, false, 0, 0, 0}));
    EXPECT_EQ(d.app.calls().error_codes(), std::vector<vexa_retcode>{c.iCode});
    EXPECT_EQ(d.ids(), (std::vector<int>{1, 2}));
  }
}

TEST(DisplayClon, RelativeLocationsStopAtTheEndsOfTheRange) {
  Display d;
  vexa_handle h = d.h();
  d.object(1, 0xFF0000, INT32_MAX - 1, INT32_MIN + 1, 1, 1, false);
  ASSERT_EQ(VEXA_NOERROR,
            vexa::process_display_clon(
                h, vexa::vexa_clon_fields{1, 2, true, 0, false, 0, true, 0, true, 1, 10, -10}));
  vexa_image* p2 = vexa::find_imageobject(h, 2);
  EXPECT_EQ(p2->iPosx, INT32_MAX);
  EXPECT_EQ(p2->iPosy, INT32_MIN);
  ASSERT_EQ(VEXA_NOERROR,
            vexa::process_display_clon(h, vexa::vexa_clon_fields{2, 3, true, 2, false, 0, true, 0,
                                                                 true, 1, INT32_MAX, INT32_MIN}));
  EXPECT_EQ(p2->iId, 3);
  EXPECT_EQ(p2->iPosx, INT32_MAX);
  EXPECT_EQ(p2->iPosy, INT32_MIN);
}

TEST(DisplayClon, AShownCloneResumesAfterATimerBreak) {
  Display d;
  vexa_handle h = d.h();
  d.delay_layers(3);
  d.object(1, 0x0000FF, 0, 0, 1, 1, false);
  ASSERT_EQ(VEXA_NOERROR,
            vexa::process_display_clon(
                h, vexa::vexa_clon_fields{1, 2, true, 0, true, 0, true, 0, true, 0, 4, 0}));
  EXPECT_EQ(h->sDisplay.iBreakpoint, vexa::vexa_breakpoint::clon);
  EXPECT_EQ(h->sDisplay.pCloneobject, vexa::find_imageobject(h, 2));
  EXPECT_EQ(d.at(4), kSentinel);
  d.finish_step();
  EXPECT_EQ(d.app.calls().timers, std::vector<uint32_t>{30});
  EXPECT_EQ(d.at(4), rgb(0x0000FF));
  EXPECT_EQ(d.ids(), (std::vector<int>{1, 2}));
}

// ---- DISC, MOVE and CLIP

TEST(DisplayDisc, ListedIdsGoEvenWhenFrozenAnEmptyListKeepsFrozenObjects) {
  Display d;
  vexa_handle h = d.h();
  for (vexa_uint16 i = 1; i <= 4; i++) d.object(i, 0x101010u * i);
  vexa::find_imageobject(h, 2)->bFrozen = true;
  vexa::find_imageobject(h, 3)->bFrozen = true;
  const Bytes aIds = Data().u16(2).u16(9).u16(0);
  ASSERT_EQ(VEXA_NOERROR, vexa::process_display_disc(h, 3, aIds.data()));
  EXPECT_EQ(d.ids(), (std::vector<int>{1, 3, 4}));
  ASSERT_EQ(VEXA_NOERROR, vexa::process_display_disc(h, 0, nullptr));
  EXPECT_EQ(d.ids(), std::vector<int>{3});
}

TEST(DisplayMove, RangesIncludeObjectZeroAndStopAtTheLastId) {
  struct Case {
    vexa_uint16 iFirst, iLast;
    vexa_uint8 iType;
    vexa_int32 iX, iY;
    std::vector<std::pair<vexa_int32, vexa_int32>> aAfter;  // objects 0, 1, 2, 65535
  };
  // Every object starts at 10, -10.
  const Case aCases[] = {
      {0, 2, 0, 1, 2, {{1, 2}, {1, 2}, {1, 2}, {10, -10}}},
      {1, 1, 1, 5, 5, {{10, -10}, {15, -5}, {10, -10}, {10, -10}}},
      {65535, 65535, 0, 7, 7, {{10, -10}, {10, -10}, {10, -10}, {7, 7}}},
      {2,
       65535,
       1,
       INT32_MAX,
       INT32_MIN,
       {{10, -10}, {10, -10}, {INT32_MAX, INT32_MIN}, {INT32_MAX, INT32_MIN}}},
      {0,
       0,
       1,
       INT32_MIN,
       INT32_MAX,
       {{INT32_MIN + 10, INT32_MAX - 10}, {10, -10}, {10, -10}, {10, -10}}},
      {2, 1, 0, 0, 0, {{10, -10}, {10, -10}, {10, -10}, {10, -10}}},      // reversed: nothing
      {0, 65535, 2, 0, 0, {{10, -10}, {10, -10}, {10, -10}, {10, -10}}},  // unknown type
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(testing::Message() << c.iFirst << ".." << c.iLast << " type " << int(c.iType));
    Display d;
    vexa_handle h = d.h();
    vexa_image* aObjects[4] = {h->sObjects.pObjzero, d.object(1, 0), d.object(2, 0),
                               d.object(65535, 0)};
    for (vexa_image* p : aObjects) {
      p->iPosx = 10;
      p->iPosy = -10;
    }
    ASSERT_EQ(VEXA_NOERROR,
              vexa::process_display_move(h, {c.iFirst, c.iLast, c.iType, c.iX, c.iY}));
    for (int i = 0; i < 4; i++) {
      EXPECT_EQ(aObjects[i]->iPosx, c.aAfter[i].first) << "object " << aObjects[i]->iId;
      EXPECT_EQ(aObjects[i]->iPosy, c.aAfter[i].second) << "object " << aObjects[i]->iId;
    }
  }
}

TEST(DisplayClip, SetsOrMovesTheBoxAndAlwaysClips) {
  Display d;
  vexa_handle h = d.h();
  vexa_image* p1 = d.object(1, 0);
  vexa_image* p65535 = d.object(65535, 0);
  ASSERT_EQ(VEXA_NOERROR, vexa::process_display_clip(h, {0, 65535, 0, 1, 5, 2, 6}));
  for (vexa_image* p : {h->sObjects.pObjzero, p1, p65535}) {
    EXPECT_TRUE(p->bClipped);
    EXPECT_EQ(p->iClipleft, 1);
    EXPECT_EQ(p->iClipbottom, 6);
  }
  p1->bClipped = false;
  ASSERT_EQ(VEXA_NOERROR, vexa::process_display_clip(h, {1, 1, 1, -2, INT32_MAX, INT32_MIN, 1}));
  EXPECT_TRUE(p1->bClipped);
  EXPECT_EQ(p1->iClipleft, -1);
  EXPECT_EQ(p1->iClipright, INT32_MAX);
  EXPECT_EQ(p1->iCliptop, INT32_MIN + 2);
  EXPECT_EQ(p1->iClipbottom, 7);
  ASSERT_EQ(VEXA_NOERROR, vexa::process_display_clip(h, {1, 1, 1, 0, 0, INT32_MIN, 0}));
  EXPECT_EQ(p1->iCliptop, INT32_MIN);
  ASSERT_EQ(VEXA_NOERROR, vexa::process_display_clip(h, {65535, 65535, 3, 0, 0, 0, 0}));
  EXPECT_EQ(p65535->iClipleft, 1);

  // A clipped object is only shown inside its box.
  Display e;
  vexa_image* pWide = e.object(1, 0xFFFFFF, 0, 0, 8, 1);
  ASSERT_EQ(VEXA_NOERROR, vexa::process_display_clip(e.h(), {1, 1, 0, 2, 4, 0, 1}));
  e.show(1, 1, 0);
  EXPECT_EQ(e.at(1), kSentinel);
  EXPECT_EQ(e.at(2), rgb(0xFFFFFF));
  EXPECT_EQ(e.at(3), rgb(0xFFFFFF));
  EXPECT_EQ(e.at(4), kSentinel);
  EXPECT_TRUE(pWide->bVisible);
}

// ---- releases

TEST(ObjectRelease, EveryReleaseClearsTheHandlePointersToTheObject) {
  enum Release { disc, seek, invalid, rundata, drop };
  for (Release eRelease : {disc, seek, invalid, rundata, drop}) {
    SCOPED_TRACE(testing::Message() << "release " << int(eRelease));
    Display d;
    vexa_handle h = d.h();
    vexa_image* pKept = d.object(1, 0);
    pKept->bFrozen = true;
    pKept->bValid = true;
    vexa_image* pGone = d.object(2, 0);
    pGone->bValid = false;
    h->sObjects.pCurrentobject = h->sDisplay.pRetrieveimage = h->sDisplay.pCloneobject =
        h->sRow.pTargetimage = pGone;
    h->sRow.pTargetdata = pGone->pImagedata;
    const Bytes aIds = Data().u16(2);
    switch (eRelease) {
      case disc: ASSERT_EQ(VEXA_NOERROR, vexa::process_display_disc(h, 1, aIds.data())); break;
      case seek: ASSERT_EQ(VEXA_NOERROR, vexa::process_display_seek(h)); break;
      case invalid: ASSERT_EQ(VEXA_NOERROR, vexa::drop_invalid_objects(h)); break;
      case rundata: ASSERT_EQ(VEXA_NOERROR, vexa_reset_rundata(h)); break;
      case drop: ASSERT_EQ(VEXA_NOERROR, vexa_drop_objects(h, false)); break;
    }
    EXPECT_EQ(h->sObjects.pCurrentobject, nullptr);
    EXPECT_EQ(h->sDisplay.pRetrieveimage, nullptr);
    EXPECT_EQ(h->sDisplay.pCloneobject, nullptr);
    EXPECT_EQ(h->sRow.pTargetimage, nullptr);
    EXPECT_EQ(h->sRow.pTargetdata, nullptr);
    // Pointers at an object that stays are left alone.
    if (eRelease == disc || eRelease == seek || eRelease == invalid) {
      h->sObjects.pCurrentobject = pKept;
      ASSERT_EQ(VEXA_NOERROR, vexa::process_display_disc(h, 0, nullptr));
      EXPECT_EQ(h->sObjects.pCurrentobject, pKept);
    }
  }
}

// ---- FRAM and the waits

TEST(DisplayFram, SubframeValuesFollowTheChangeFlags) {
  Display d;
  vexa_handle h = d.h();
  auto fram = [&](vexa_uint8 iMode, vexa_uint8 iChangedelay, vexa_uint32 iDelay,
                  vexa_uint8 iChangetimeout, vexa_uint32 iTimeout, vexa_uint8 iChangeclip,
                  vexa_uint8 iCliptype, vexa_int32 l, vexa_int32 r, vexa_int32 t, vexa_int32 b) {
    ASSERT_EQ(VEXA_NOERROR, vexa::process_display_fram(
                                h, fram_fields(iMode, iChangedelay, iDelay, iChangetimeout,
                                               iTimeout, iChangeclip, iCliptype, l, r, t, b)));
    ASSERT_FALSE(h->sStatus.bTimerbreak);
  };
  fram(3, 2, 0, 2, 500, 2, 0, 1, 6, 1, 3);
  EXPECT_EQ(h->sFrame.iMode, 3);
  EXPECT_EQ(h->sDefaultframe.iMode, 3);
  EXPECT_EQ(h->sDefaultframe.iDelay, 0u);
  EXPECT_EQ(h->sDefaultframe.iTimeout, 500u);
  EXPECT_TRUE(h->sDefaultframe.bClipping);
  EXPECT_EQ(h->sDefaultframe.sClip.iRight, 6);
  EXPECT_EQ(h->sCounters.iCurrentframe, 1u);
  EXPECT_TRUE(h->sDisplay.bFramestarted);

  // Changes for this subframe only; mode 0 keeps the default mode.
  fram(0, 1, 7, 1, 99, 1, 1, -1, INT32_MAX, 0, 1);
  EXPECT_EQ(h->sFrame.iMode, 3);
  EXPECT_EQ(h->sFrame.iDelay, 7u);
  EXPECT_EQ(h->sDefaultframe.iDelay, 0u);
  EXPECT_EQ(h->sFrame.iTimeout, 99u);
  EXPECT_EQ(h->sDefaultframe.iTimeout, 500u);
  EXPECT_EQ(h->sFrame.sClip.iLeft, 0);           // moved by -1 from the frame box 1
  EXPECT_EQ(h->sFrame.sClip.iRight, INT32_MAX);  // and stopped at the end of the range
  EXPECT_EQ(h->sFrame.sClip.iBottom, 4);
  EXPECT_EQ(h->sDefaultframe.sClip.iLeft, 1);

  // Without changes the subframe takes the defaults again.
  fram(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(h->sFrame.iDelay, 0u);
  EXPECT_EQ(h->sFrame.iTimeout, 500u);
  EXPECT_TRUE(h->sFrame.bClipping);
  EXPECT_EQ(h->sFrame.sClip.iLeft, 1);
  EXPECT_EQ(h->sFrame.sClip.iRight, 6);
  EXPECT_EQ(h->sCounters.iCurrentframe, 3u);
}

TEST(DisplayFram, ADelayHoldsTheFrameStartUntilTheResume) {
  // Framing mode 4: a background layer and a delay for every subframe.
  Display d;
  vexa_handle h = d.h();
  h->sCounters.iCurrentlayer = 0;
  ASSERT_EQ(VEXA_NOERROR,
            vexa::process_display_fram(h, fram_fields(4, 2, 10, 0, 0, 0, 0, 0, 0, 0, 0)));
  EXPECT_TRUE(d.app.calls().timers.empty());  // the first frame waits for nothing
  EXPECT_EQ(d.at(0), kGrey);
  ASSERT_EQ(VEXA_NOERROR, vexa::next_layer(h));  // a layer of the subframe takes its delay
  d.app.canvas().fill(kSentinel);
  ASSERT_EQ(VEXA_NOERROR,
            vexa::process_display_fram(h, fram_fields(4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)));
  EXPECT_EQ(d.app.calls().timers, std::vector<uint32_t>{100});
  EXPECT_EQ(h->sDisplay.iBreakpoint, vexa::vexa_breakpoint::fram);
  EXPECT_EQ(h->sCounters.iCurrentframe, 1u);
  EXPECT_EQ(d.at(0), kSentinel);
  d.finish_step();
  EXPECT_EQ(h->sCounters.iCurrentframe, 2u);
  EXPECT_EQ(d.at(0), kGrey);
  EXPECT_EQ(h->sCounters.iCurrentplaytime, 100u);
}

TEST(DisplayDriver, WaitsFromTicksSpeedAndTimeAlreadySpent) {
  struct Case {
    vexa_uint32 iTicks;
    vexa_speedtype iSpeed;
    vexa_uint32 iDelay, iElapsed;
    std::vector<uint32_t> aTimers;
    vexa_uint32 iPlaytime;
  };
  const Case aCases[] = {
      {100, vexa_st_slow, 10, 0, {300}, 300},
      {100, vexa_st_fast, 10, 0, {50}, 50},
      {100, vexa_st_slowest, 1, 0, {80}, 80},
      {0, vexa_st_normal, 1, 0, {1000}, 1000},  // MNG without a tick rate: a second per delay
      {1000, vexa_st_normal, 30, 40, {1}, 30},  // overdue: still a timer, of 1 ms
      {1000, vexa_st_normal, 30, 10, {20}, 30},
      {100, vexa_st_normal, 0, 0, {}, 0},  // no delay: no timer, no play time
      {1, vexa_st_slowest, 0xFFFFFFFF, 0, {UINT32_MAX}, UINT32_MAX},  // clamped
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(testing::Message()
                 << c.iDelay << " ticks at " << c.iTicks << " speed " << int(c.iSpeed));
    Display d(8, 4, c.iTicks);
    vexa_handle h = d.h();
    vexa_set_speed(h, c.iSpeed);
    d.app.clock().set(1000);
    h->sDisplay.iSynctime = 1000 - c.iElapsed;
    h->sDisplay.iPendingdelay = c.iDelay;
    ASSERT_EQ(VEXA_NOERROR, vexa::interframe_delay(h));
    EXPECT_EQ(d.app.calls().timers, c.aTimers);
    EXPECT_EQ(h->sStatus.bTimerbreak, !c.aTimers.empty());
    EXPECT_EQ(h->sCounters.iCurrentplaytime, c.iPlaytime);
  }
}

TEST(DisplayDriver, ModeThreeDrawsTheBackgroundOfALayerResumedAfterItsDelay) {
  Display d;
  vexa_handle h = d.h();
  d.delay_layers(1);
  h->sFrame.iMode = 3;
  vexa_image* p = d.object(1, 0xFF0000, 1, 0);
  ASSERT_EQ(VEXA_NOERROR, vexa::display_image(h, p, false));
  ASSERT_TRUE(h->sStatus.bTimerbreak);
  EXPECT_EQ(d.at(0), kSentinel);
  d.answer_timer();
  h->sDisplay.iBreakpoint =
      vexa::vexa_breakpoint::record;  // as the replay of an image record resumes
  ASSERT_EQ(VEXA_NOERROR, vexa::display_image(h, p, false));
  EXPECT_EQ(h->sDisplay.iBreakpoint, vexa::vexa_breakpoint::none);
  EXPECT_EQ(d.at(0), kGrey);
  EXPECT_EQ(d.at(1), rgb(0xFF0000));
  EXPECT_EQ(d.at(2), kGrey);
}

TEST(DisplayDriver, AFrameBoxWithNegativeCornerDrawsTheBackgroundFromTheOrigin) {
  Display d;
  vexa_handle h = d.h();
  h->sFrame.bClipping = true;
  h->sFrame.sClip.iLeft = -5;
  h->sFrame.sClip.iTop = -5;
  h->sFrame.sClip.iRight = 3;
  h->sFrame.sClip.iBottom = 2;
  ASSERT_EQ(VEXA_NOERROR, vexa::load_bkgdlayer(h));
  EXPECT_EQ(d.at(0, 0), kGrey);
  EXPECT_EQ(d.at(2, 1), kGrey);
  EXPECT_EQ(d.at(3, 0), kSentinel);
  EXPECT_EQ(d.at(0, 2), kSentinel);
}

// ---- SAVE and SEEK

TEST(SaveSeek, TheSnapshotComesBackAndFrozenObjectsSurvive) {
  Display d;
  vexa_handle h = d.h();
  const Bytes aProfile = {1, 2, 3, 4, 5};
  auto set_profile = [&](const Bytes& a) {
    vexa::free_bytes(h, h->sGlobal.pGlobalprofile, h->sGlobal.iGlobalprofilesize);
    vexa_uint8* p;
    ASSERT_EQ(VEXA_NOERROR, vexa::alloc_bytes(h, a.size(), &p));
    std::memcpy(p, a.data(), a.size());
    h->sGlobal.pGlobalprofile = p;
    h->sGlobal.iGlobalprofilesize = vexa_uint32(a.size());
    h->sGlobal.bGlobaliccp = true;
  };
  set_profile(aProfile);
  h->sGlobal.bGlobalgama = true;
  h->sGlobal.iGlobalgamma = 45455;
  h->sBack.iRed = 0x1234;
  h->sBack.iMandatory = 1;
  h->sDefaultframe.iMode = 4;
  h->sDefaultframe.iDelay = 25;
  h->sDefaultframe.bClipping = true;
  h->sDefaultframe.sClip.iRight = 6;
  h->sGlobal.iGlobalpltecount = 2;
  h->sGlobal.aGlobalplteentries[1].iGreen = 0x77;
  vexa_image* pFrozen = d.object(1, 0xFF0000);
  ASSERT_EQ(VEXA_NOERROR, vexa::process_display_save(h));
  EXPECT_TRUE(pFrozen->bFrozen);
  EXPECT_TRUE(pFrozen->pImagedata->bFrozen);
  EXPECT_EQ(VEXA_INTERNALERROR, vexa::save_state(h));

  // Later changes, and objects made after the SAVE; one of them shares the frozen record.
  set_profile({9, 9});
  h->sGlobal.bGlobalgama = false;
  h->sGlobal.iGlobalgamma = 0;
  h->sGlobal.bGlobalchrm = true;
  h->sBack.iRed = 0;
  h->sDefaultframe.iMode = 1;
  h->sDefaultframe.iDelay = 3;
  h->sFrame.iMode = 2;
  h->sGlobal.aGlobalplteentries[1].iGreen = 0;
  ASSERT_EQ(VEXA_NOERROR,
            vexa::process_display_clon(
                h, vexa::vexa_clon_fields{1, 2, true, 1, true, 1, true, 0, false, 0, 0, 0}));
  d.object(3, 0x00FF00);
  h->sObjects.pObjzero->iPosx = 4;
  h->sDisplay.bFramestarted = true;
  ASSERT_EQ(pFrozen->pImagedata->iRefcount, 2u);

  ASSERT_EQ(VEXA_NOERROR, vexa::process_display_seek(h));
  EXPECT_EQ(d.ids(), std::vector<int>{1});
  EXPECT_EQ(pFrozen->pImagedata->iRefcount, 1u);  // the frozen owner keeps its record
  EXPECT_EQ(pFrozen->pImagedata->pImgdata[0], 0xFF);
  EXPECT_TRUE(h->sGlobal.bGlobalgama);
  EXPECT_EQ(h->sGlobal.iGlobalgamma, 45455u);
  EXPECT_FALSE(h->sGlobal.bGlobalchrm);
  EXPECT_EQ(h->sBack.iRed, 0x1234);
  EXPECT_EQ(h->sGlobal.aGlobalplteentries[1].iGreen, 0x77);
  ASSERT_EQ(h->sGlobal.iGlobalprofilesize, aProfile.size());
  const vexa_uint8* pProfile = static_cast<const vexa_uint8*>(h->sGlobal.pGlobalprofile);
  EXPECT_EQ(Bytes(pProfile, pProfile + 5), aProfile);
  EXPECT_EQ(h->sFrame.iMode, 4);  // the subframe starts from the defaults
  EXPECT_EQ(h->sFrame.iDelay, 25u);
  EXPECT_EQ(h->sDisplay.iPendingdelay, 25u);
  EXPECT_TRUE(h->sFrame.bClipping);
  EXPECT_EQ(h->sFrame.sClip.iRight, 6);
  EXPECT_FALSE(h->sDisplay.bFramestarted);
  EXPECT_EQ(h->sObjects.pObjzero->iPosx, 0);

  // A second pass through the one SAVE keeps its snapshot; a second SEEK goes back again.
  ASSERT_EQ(VEXA_NOERROR, vexa::process_display_save(h));
  h->sGlobal.iGlobalgamma = 1;
  ASSERT_EQ(VEXA_NOERROR, vexa::process_display_seek(h));
  EXPECT_EQ(h->sGlobal.iGlobalgamma, 45455u);
}

TEST(SaveSeek, WithoutASnapshotTheStreamStartComesBack) {
  for (bool bMisplaced : {false, true}) {
    SCOPED_TRACE(bMisplaced ? "TERM not right after MHDR" : "TERM right after MHDR");
    Display d;
    vexa_handle h = d.h();
    h->sControl.bMisplacedterm = bMisplaced;
    h->sGlobal.bGlobalsrgb = h->sGlobal.bGlobalplte = true;
    h->sGlobal.iGlobalrenderingintent = 2;
    h->sGlobal.iGlobalpltecount = 5;
    h->sBack.iGreen = 0x8000;
    h->sDefaultframe.iMode = h->sFrame.iMode = 3;
    h->sDefaultframe.iDelay = h->sFrame.iDelay = 50;
    h->sFrame.bClipping = true;
    d.object(1, 0);
    ASSERT_EQ(VEXA_NOERROR, vexa::restore_state(h));
    EXPECT_FALSE(h->sGlobal.bGlobalsrgb);
    EXPECT_FALSE(h->sGlobal.bGlobalplte);
    EXPECT_EQ(h->sGlobal.iGlobalrenderingintent, 0);
    EXPECT_EQ(h->sGlobal.iGlobalpltecount, 0u);
    EXPECT_EQ(h->sFrame.iMode, 1);
    EXPECT_EQ(h->sDefaultframe.iMode, 1);
    EXPECT_EQ(h->sFrame.iDelay, 1u);
    EXPECT_EQ(h->sDisplay.iPendingdelay, 1u);
    EXPECT_EQ(h->sDefaultframe.iTimeout, 0x7FFFFFFFu);
    EXPECT_FALSE(h->sFrame.bClipping);
    EXPECT_EQ(h->sBack.iGreen, bMisplaced ? 0x8000 : 0);
    EXPECT_EQ(d.ids(), bMisplaced ? std::vector<int>{1} : std::vector<int>{});
  }
}

TEST(SaveSeek, FailedAllocationsLeaveNoSnapshotAndNoLeak) {
  Display d;
  vexa_handle h = d.h();
  vexa_uint8* p;
  ASSERT_EQ(VEXA_NOERROR, vexa::alloc_bytes(h, 4, &p));
  h->sGlobal.pGlobalprofile = p;
  h->sGlobal.iGlobalprofilesize = 4;
  for (uint64_t n = 1; n <= 2; n++) {
    d.app.fail_allocation(n);
    EXPECT_EQ(VEXA_NOMEMORY, vexa::save_state(h));
    EXPECT_EQ(h->sDisplay.pSavedstate, nullptr);
  }
  ASSERT_EQ(VEXA_NOERROR, vexa::save_state(h));
  d.app.fail_allocation(1);
  EXPECT_EQ(VEXA_NOMEMORY, vexa::restore_state(h));
  EXPECT_EQ(h->sGlobal.pGlobalprofile, p);  // the global profile stays as it was
}

// ---- MAGN

TEST(DisplayMagn, SetsTheFieldsAppliesWhatWasPendingAndShowsTheObjects) {
  Display d;
  vexa_handle h = d.h();
  vexa_image* p1 = d.object(1, 0xFF0000, 0, 1);
  vexa_image* p2 = d.object(2, 0x00FF00, 4, 0);
  p2->bFrozen = true;
  vexa_image* p3 = d.object(3, 0x0000FF, 5, 0, 1, 1, false);
  p3->sMagn.iMethodx = 1;  // pending from an earlier MAGN: 1 pixel becomes 2
  p3->sMagn.iML = 2;
  ASSERT_EQ(VEXA_NOERROR, vexa::process_display_magn(h, {0, 3, 2, 3, 3, 3, 3, 3, 3, 2}));
  EXPECT_EQ(h->sObjects.pObjzero->sMagn.iMethodx, 2);
  EXPECT_EQ(h->sObjects.pObjzero->sMagn.iMT, 3);
  EXPECT_EQ(p2->sMagn.iMethodx, 0);       // frozen: untouched
  EXPECT_EQ(p3->pImagedata->iWidth, 2u);  // the old magnification first
  EXPECT_EQ(p3->sMagn.iMethodx, 2);       // then the new one, pending: object 3 is not shown
  EXPECT_EQ(p1->sMagn.iMethodx, 0);       // shown, which applied it
  EXPECT_EQ(p1->pImagedata->iWidth, 3u);
  EXPECT_EQ(d.at(0, 1), rgb(0xFF0000));
  EXPECT_EQ(d.at(4), kSentinel);
  EXPECT_EQ(d.at(5), kSentinel);
}

TEST(DisplayMagn, ATimerBreakContinuesTheWalkWithTheInterruptedObject) {
  Display d;
  vexa_handle h = d.h();
  d.delay_layers(2);
  d.object(1, 0xFF0000, 0, 0);
  d.object(2, 0x00FF00, 1, 0, 1, 1, false);
  d.object(3, 0x0000FF, 2, 0);
  ASSERT_EQ(VEXA_NOERROR, vexa::process_display_magn(h, {1, 3, 0, 1, 1, 1, 1, 1, 1, 0}));
  EXPECT_EQ(h->sDisplay.iBreakpoint, vexa::vexa_breakpoint::magn);
  EXPECT_EQ(h->sDisplay.iMAGNfirstid, 1);
  EXPECT_EQ(h->sDisplay.iMAGNlastid, 3);
  d.answer_timer();
  ASSERT_EQ(VEXA_NOERROR, vexa::resume_display_step(h));
  EXPECT_EQ(d.at(0), rgb(0xFF0000));
  EXPECT_EQ(h->sDisplay.iBreakpoint, vexa::vexa_breakpoint::magn);
  EXPECT_EQ(h->sDisplay.iMAGNfirstid, 3);
  d.finish_step();
  EXPECT_EQ(d.at(1), kSentinel);
  EXPECT_EQ(d.at(2), rgb(0x0000FF));
  EXPECT_EQ(d.app.calls().timers, (std::vector<uint32_t>{20, 20}));
}

// ---- MEND

TEST(DisplayMend, TermActionsAndIterations) {
  struct Case {
    vexa_uint8 iAction, iIteraction;
    vexa_uint32 iItermax;
    bool bRepeats;     // the replay goes on after the TERM record
    bool bBackground;  // the display is cleared to the background
    vexa_uint32 iItermaxafter;
  };
  const Case aCases[] = {
      {0, 0, 5, false, false, 5},
      {2, 1, 5, false, false, 5},
      {1, 0, 5, false, true, 5},
      {3, 0, 3, true, false, 2},
      {3, 0, 0x7FFFFFFF, true, false, 0x7FFFFFFF},  // for ever
      {3, 0, 1, false, false, 0},
      {3, 1, 1, false, true, 0},
      {3, 1, 0, false, true, 0},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(testing::Message() << "action " << int(c.iAction) << " then " << int(c.iIteraction)
                                    << ", " << c.iItermax << " left");
    Display d;
    vexa_handle h = d.h();
    vexa::vexa_ani_term* pTerm = add_term(h, c.iAction, c.iIteraction, 0, c.iItermax);
    h->sFrame.bClipping = true;
    h->sFrame.sClip.iRight = h->sFrame.sClip.iBottom = 1;
    d.object(1, 0);
    ASSERT_EQ(VEXA_NOERROR, vexa::process_display_mend(h));
    EXPECT_EQ(h->sCounters.iIterationsdone, 1u);
    EXPECT_EQ(pTerm->sFields.iItermax, c.iItermax);  // the record keeps its count for later plays
    const std::vector<MendCall>& aMends = d.app.calls().mends;
    if (c.bRepeats) {
      ASSERT_EQ(aMends.size(), 1u);
      EXPECT_EQ(aMends[0].iIterationsleft, c.iItermaxafter);
    } else {
      EXPECT_TRUE(aMends.empty());
    }
    EXPECT_EQ(h->sDisplay.pCurraniobj, c.bRepeats ? &pTerm->sHeader : nullptr);
    EXPECT_EQ(h->sDisplay.bNeedrefresh, !c.bRepeats);
    EXPECT_EQ(d.at(7, 3), c.bBackground ? kGrey : kSentinel);
    if (c.bBackground) {
      EXPECT_FALSE(h->sFrame.bClipping);
    }
    EXPECT_EQ(d.ids(), c.bRepeats ? std::vector<int>{} : std::vector<int>{1});  // SEEK's reset
    // A repetition after a pass that asked for no timer asks for the shortest one.
    EXPECT_EQ(d.app.calls().timers,
              c.bRepeats ? std::vector<vexa_uint32>{1} : std::vector<vexa_uint32>{});
  }
}

TEST(DisplayMend, TheApplicationAndTheTermDelayShapeTheRepetition) {
  Display d(8, 4, 50);
  vexa_handle h = d.h();
  vexa::vexa_ani_term* pTerm = add_term(h, 3, 0, 20, 3);
  std::vector<MendCall> aAnswered;
  d.app.hooks().processmend = [&](const MendCall& m) {
    aAnswered.push_back(m);
    return aAnswered.size() < 2;
  };
  // Nothing was drawn since the last refresh: the pause between passes is still kept.
  ASSERT_EQ(VEXA_NOERROR, vexa::process_display_mend(h));
  EXPECT_EQ(h->sDisplay.pCurraniobj, &pTerm->sHeader);
  EXPECT_EQ(d.app.calls().timers, std::vector<uint32_t>{400});
  EXPECT_TRUE(d.app.calls().refreshes.empty());
  d.answer_timer();
  h->sDisplay.pCurraniobj = nullptr;
  h->sDisplay.sUpdate.iRight = h->sDisplay.sUpdate.iBottom = 2;  // something drawn in this pass
  ASSERT_EQ(VEXA_NOERROR, vexa::process_display_mend(h));
  EXPECT_EQ(h->sDisplay.pCurraniobj, nullptr);  // the application said no
  EXPECT_EQ(d.app.calls().timers.size(), 1u);
  ASSERT_EQ(aAnswered.size(), 2u);
  EXPECT_EQ(aAnswered[0].iIterationsdone, 1u);
  EXPECT_EQ(aAnswered[0].iIterationsleft, 2u);
  EXPECT_EQ(aAnswered[1].iIterationsdone, 2u);
  EXPECT_EQ(aAnswered[1].iIterationsleft, 1u);

  // Without a TERM, MEND only asks for the refresh that shows the last frame.
  Display e;
  ASSERT_EQ(VEXA_NOERROR, vexa::process_display_mend(e.h()));
  EXPECT_TRUE(e.h()->sDisplay.bNeedrefresh);
  EXPECT_EQ(e.h()->sCounters.iIterationsdone, 0u);

  // Without a running display, MEND does nothing.
  h->sStatus.bRunning = false;
  ASSERT_EQ(VEXA_NOERROR, vexa::process_display_mend(h));
  EXPECT_EQ(h->sCounters.iIterationsdone, 2u);
}

// ---- the replay driver

TEST(DisplayDriver, ResumePointsOfTheReplay) {
  Display d;
  vexa_handle h = d.h();
  vexa::vexa_ani_term* pTerm = add_term(h, 0, 0, 0, 0);
  h->sDisplay.pCurraniobj = &pTerm->sHeader;
  // A freeze keeps an interrupted step for the resume that ends it.
  h->sDisplay.iBreakpoint = vexa::vexa_breakpoint::show;
  h->sStatus.bFreezing = true;
  ASSERT_EQ(VEXA_NOERROR, vexa::process_display(h));
  EXPECT_EQ(h->sDisplay.iBreakpoint, vexa::vexa_breakpoint::show);
  EXPECT_EQ(h->sDisplay.pCurraniobj, &pTerm->sHeader);
  EXPECT_TRUE(h->sStatus.bRunning);
  // Without a freeze the walk goes to the end: MEND processing, then the display stops.
  h->sStatus.bFreezing = false;
  h->sDisplay.iBreakpoint = vexa::vexa_breakpoint::none;
  ASSERT_EQ(VEXA_NOERROR, vexa::process_display(h));
  EXPECT_EQ(h->sDisplay.pCurraniobj, nullptr);
  EXPECT_EQ(h->sCounters.iIterationsdone, 1u);
  EXPECT_FALSE(h->sStatus.bRunning);
}

// ---- whole datastreams

namespace {

// The canvas as letters: R, G, B, '.' for black, '?' for anything else.
std::string letters(const Picture& p) {
  std::string z;
  for (uint32_t x = 0; x < p.iWidth; x++) {
    const RGBA c = p.at(x, 0);
    z += c == rgb(0xFF0000)   ? 'R'
         : c == rgb(0x00FF00) ? 'G'
         : c == rgb(0x0000FF) ? 'B'
         : c == rgb(0)        ? '.'
                              : '?';
  }
  return z;
}

std::vector<std::string> shown(TestApp& app) {
  std::vector<std::string> a;
  for (const Frame& f : app.frames()) a.push_back(letters(f.sPicture));
  return a;
}

// Three hidden numbered objects, then one SHOW that shows them with a delay before each layer
// but the first: R.., RG., RGB on a 3x1 canvas.
Bytes shown_objects_stream() {
  return MngBuilder(3, 1, 100, 5, 5, 1000)
      .fram(1, 10)
      .defi(1, 1, 0, 0)
      .solid(1, 1, 0xFF0000)
      .defi(2, 1, 1, 0)
      .solid(1, 1, 0x00FF00)
      .defi(3, 1, 2, 0)
      .solid(1, 1, 0x0000FF)
      .show(1, 3, 0)
      .mend();
}

}  // namespace

TEST(DisplayStream, ReadThenDisplayStartsWithoutTheReleasedObjects) {
  TestApp app;
  app.set_input(shown_objects_stream());
  ASSERT_EQ(read_all(app), VEXA_NOERROR) << app.calls().describe();
  // The read released its objects; nothing may point at them when the display starts.
  EXPECT_EQ(app.handle()->sObjects.pImagehead, nullptr);
  EXPECT_EQ(app.handle()->sObjects.pCurrentobject, nullptr);
  EXPECT_EQ(app.handle()->sRow.pTargetimage, nullptr);
  EXPECT_EQ(app.handle()->sDisplay.pRetrieveimage, nullptr);
  ASSERT_EQ(display_all(app), VEXA_NOERROR) << app.calls().describe();
  EXPECT_EQ(shown(app), (std::vector<std::string>{"R..", "RG.", "RGB"}));
}

TEST(DisplayStream, AFreezeInsideAStepKeepsItForTheResume) {
  TestApp straight;
  straight.set_input(shown_objects_stream());
  ASSERT_EQ(read_all(straight), VEXA_NOERROR);
  ASSERT_EQ(display_all(straight), VEXA_NOERROR);

  TestApp app;
  app.set_input(shown_objects_stream());
  ASSERT_EQ(read_all(app), VEXA_NOERROR);
  PlayOptions sOne;
  sOne.iStopframes = 1;
  ASSERT_EQ(display_all(app, sOne), VEXA_TIMERWAIT);
  ASSERT_EQ(app.handle()->sDisplay.iBreakpoint,
            vexa::vexa_breakpoint::show);  // inside the SHOW, before object 2
  app.clock().advance(app.calls().timers.back());
  ASSERT_EQ(vexa_display_freeze(app), VEXA_NOERROR) << app.calls().describe();
  EXPECT_FALSE(app.handle()->sStatus.bRunning);
  ASSERT_EQ(drive(app, vexa_display_resume(app)), VEXA_NOERROR) << app.calls().describe();
  EXPECT_EQ(shown(app), shown(straight));
  EXPECT_EQ(app.calls().timers.size(), straight.calls().timers.size());
}

TEST(DisplayStream, AGoToBeyondTheLastRecordCompositesEverythingAndEndsTheSearch) {
  // No FRAM after the first: every record belongs to frame 1, so frame 4 is never reached. A
  // go-to from a frozen SHOW abandons that step and starts again from the first record.
  TestApp app;
  app.set_input(shown_objects_stream());
  ASSERT_EQ(read_all(app), VEXA_NOERROR);
  PlayOptions sOne;
  sOne.iStopframes = 1;
  ASSERT_EQ(display_all(app, sOne), VEXA_TIMERWAIT);
  ASSERT_EQ(vexa_display_freeze(app), VEXA_NOERROR);
  ASSERT_EQ(app.handle()->sDisplay.iBreakpoint, vexa::vexa_breakpoint::show);
  app.frames().clear();
  app.calls().clear();
  ASSERT_EQ(drive(app, vexa_display_goframe(app, 4)), VEXA_NOERROR) << app.calls().describe();
  EXPECT_EQ(shown(app), std::vector<std::string>{"RGB"});
  EXPECT_EQ(app.calls().timers, std::vector<uint32_t>{1});  // the closing refresh only
  EXPECT_FALSE(app.handle()->sGoto.bSearching);
  EXPECT_EQ(app.handle()->sGoto.iRequestframe, 0u);
  // The objects were made again by the replay, and only once each.
  EXPECT_EQ(app.handle()->sObjects.pImagehead->iId, 1);
  EXPECT_EQ(vexa::find_imageobject(app, 3)->sHeader.pNext, nullptr);
}

TEST(DisplayStream, AGoToReplaysFromTheStateOfTheStreamStart) {
  // The first layer of a straight play is drawn on the BACK colour; a go-to after the end must
  // find the same start (counters, objects, background), not what the end of the play left.
  const Bytes a = MngBuilder(3, 1, 100, 5, 5, 1000)
                      .back(0, 0xFFFF, 0)
                      .fram(1, 10)
                      .defi(1, 0, 0, 0)
                      .solid(1, 1, 0xFF0000)
                      .fram(0)
                      .defi(2, 0, 1, 0)
                      .solid(1, 1, 0x0000FF)
                      .fram(0)
                      .show(1, 65535, 2)
                      .mend();
  TestApp app;
  app.set_input(a);
  ASSERT_EQ(play(app), VEXA_NOERROR) << app.calls().describe();
  ASSERT_GE(shown(app).size(), 2u);
  ASSERT_EQ(shown(app)[0], "RGG");
  ASSERT_EQ(shown(app)[1], "RBG");
  app.frames().clear();
  ASSERT_EQ(vexa_display_goframe(app, 1), VEXA_TIMERWAIT) << app.calls().describe();
  EXPECT_EQ(shown(app), std::vector<std::string>{"RGG"});
  ASSERT_EQ(drive(app, VEXA_TIMERWAIT), VEXA_NOERROR) << app.calls().describe();
  EXPECT_EQ(letters(app.frames().back().sPicture), "RBG");
}

TEST(DisplayStream, ShowingAWideObjectReadsOnlyTheColumnsOnTheCanvas) {
  // An object 200 000 pixels wide on a canvas 3 pixels wide: each display converts the three
  // columns shown, not the whole width (a pixel row of 800 KB on every row of every frame).
  constexpr uint32_t kWidth = 200000;
  const Bytes a = MngBuilder(3, 1, 100)
                      .fram(1, 1)
                      .defi(1, 0, -5, 0)
                      .basi(kWidth, 1, 0x336699)
                      .loop(1, 3)
                      .show(1, 1, 0)
                      .endl(1)
                      .mend();
  TestApp app;
  uint64_t iAtfirstframe = 0;
  app.hooks().refresh = [&](const Rect&) {
    if (iAtfirstframe == 0) iAtfirstframe = app.memory().iAllocatedbytes;
    return true;
  };
  app.set_input(a);
  ASSERT_EQ(play(app), VEXA_NOERROR) << app.calls().describe();
  ASSERT_EQ(app.frames().size(), 4u);
  EXPECT_EQ(app.frames().back().sPicture.at(0, 0), (RGBA{0x33, 0x66, 0x99, 255}));
  EXPECT_LT(app.memory().iAllocatedbytes - iAtfirstframe, kWidth) << "allocated for three SHOWs";
}

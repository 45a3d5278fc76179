// Animation objects: the records of the MNG control chunks, LOOP/ENDL counting and the return
// to the application in loops without delays, and the replay of recorded images.
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/handle.h"
#include "engine/core/memory.h"
#include "engine/display/display.h"
#include "engine/objects/animation_objects.h"
#include "engine/objects/image_objects.h"
#include "testkit.h"

using namespace vexatest;
using vexa::vexa_image;
using vexa::vexa_imagedata;
using vexa::vexa_objheader;

namespace {

constexpr vexa_uint32 kForever = 0x7FFFFFFF;

// A stand-in for the records of the loop body: each fresh replay appends its letter to a
// trace and, with a delay, asks for a timer as a layer with a delay would.
struct Probe {
  vexa_objheader sHeader;
  std::string* pTrace;
  char cName;
  vexa_uint32 iDelay;
};

vexa_retcode replay_probe(vexa_handle h, vexa_objheader* pObject) {
  Probe* pProbe = reinterpret_cast<Probe*>(pObject);
  if (h->sDisplay.iBreakpoint == vexa::vexa_breakpoint::record)
    return VEXA_NOERROR;  // resumed after its own timer
  pProbe->pTrace->push_back(pProbe->cName);
  return pProbe->iDelay != 0 ? vexa::set_delay(h, pProbe->iDelay) : VEXA_NOERROR;
}

vexa_retcode free_probe(vexa_handle h, vexa_objheader* pObject) {
  vexa::free_record(h, reinterpret_cast<Probe*>(pObject));
  return VEXA_NOERROR;
}

void add_probe(vexa_handle h, std::string* pTrace, char cName, vexa_uint32 iDelay = 0) {
  Probe* pProbe;
  ASSERT_EQ(VEXA_NOERROR, vexa::alloc_record(h, &pProbe));
  pProbe->sHeader.fFree = free_probe;
  pProbe->sHeader.fReplay = replay_probe;
  pProbe->pTrace = pTrace;
  pProbe->cName = cName;
  pProbe->iDelay = iDelay;
  vexa::add_ani_object(h, &pProbe->sHeader);
}

void add_loop(vexa_handle h, vexa_uint8 iLevel, vexa_uint32 iRepeat) {
  ASSERT_EQ(VEXA_NOERROR,
            vexa::create_ani_loop(h, vexa::vexa_loop_fields{iLevel, iRepeat, 0, 1, kForever, 0,
                                                            nullptr, false, false, false}));
}

void add_endl(vexa_handle h, vexa_uint8 iLevel) {
  ASSERT_EQ(VEXA_NOERROR, vexa::create_ani_endl(h, vexa::vexa_endl_fields{iLevel}));
}

// An app whose handle holds an MNG with a small canvas, ready for vexa_display of a list that
// the test builds itself.
void prepare_mng(TestApp& app, vexa_uint32 iWidth = 4, vexa_uint32 iHeight = 2) {
  vexa_handle h = app;
  h->sInfo.iImagetype = vexa_it_mng;
  h->sInfo.sHeader.iWidth = iWidth;
  h->sInfo.sHeader.iHeight = iHeight;
  h->sInfo.sHeader.iTicks = 1000;
  app.canvas().fix(iWidth, iHeight);
}

std::vector<vexa_objheader*> records_of(vexa_handle h) {
  std::vector<vexa_objheader*> aList;
  for (vexa_objheader* p = h->sObjects.pAnihead; p != nullptr; p = p->pNext) aList.push_back(p);
  return aList;
}

bool all_equal(const std::vector<uint32_t>& aValues, uint32_t iValue) {
  for (uint32_t i : aValues)
    if (i != iValue) return false;
  return true;
}

}  // namespace

// ---- LOOP and ENDL

TEST(Loops, RepeatCountPlaysTheBodyThatOften) {
  struct Case {
    vexa_uint32 iRepeat;
    size_t iPlays;
  };
  for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{2, 2}, Case{3, 3}}) {
    SCOPED_TRACE(c.iRepeat);
    TestApp app;
    vexa_handle h = app;
    prepare_mng(app);
    std::string zTrace;
    add_loop(h, 1, c.iRepeat);
    add_probe(h, &zTrace, 'A', 10);
    add_endl(h, 1);
    add_probe(h, &zTrace, 'Z');
    h->sSeq.bSeenloop = true;
    EXPECT_EQ(VEXA_NOERROR, display_all(app)) << app.calls().describe();
    EXPECT_EQ(std::string(c.iPlays, 'A') + "Z", zTrace);
    // The body asked for a timer every time, so the loop itself asked for none.
    EXPECT_EQ(std::vector<uint32_t>(c.iPlays, 10), app.calls().timers);
    // The loop at the head of the list has ended: the reader may take a TERM again.
    EXPECT_FALSE(h->sSeq.bSeenloop);
  }
}

TEST(Loops, NestedLoopsEachFindTheirOwnLoop) {
  TestApp app;
  vexa_handle h = app;
  prepare_mng(app);
  std::string zTrace;
  add_loop(h, 1, 2);
  add_probe(h, &zTrace, 'A', 5);
  add_loop(h, 2, 3);
  add_probe(h, &zTrace, 'B', 5);
  add_endl(h, 2);
  add_endl(h, 1);
  EXPECT_EQ(VEXA_NOERROR, display_all(app)) << app.calls().describe();
  EXPECT_EQ("ABBBABBB", zTrace);
  EXPECT_TRUE(all_equal(app.calls().timers, 5));
}

// An endless loop whose body takes no time returns to the application once per iteration
// with the shortest timer, so it can be stopped; a body with a delay gets no extra timer.
TEST(Loops, EndlessLoopWithoutDelaysReturnsOncePerIteration) {
  TestApp app;
  vexa_handle h = app;
  prepare_mng(app);
  std::string zTrace;
  add_loop(h, 0, kForever);
  add_probe(h, &zTrace, 'A');
  add_probe(h, &zTrace, 'B');
  add_endl(h, 0);
  PlayOptions sOptions;
  sOptions.iStoptime = 40;
  EXPECT_EQ(VEXA_TIMERWAIT, display_all(app, sOptions)) << app.calls().describe();
  const std::vector<uint32_t>& aTimers = app.calls().timers;
  EXPECT_GT(aTimers.size(), 30u);
  EXPECT_TRUE(all_equal(aTimers, 1));
  // One whole iteration per timer: the resume never counts an iteration twice or skips one.
  std::string zExpected;
  for (size_t i = 0; i < aTimers.size(); i++) zExpected += "AB";
  EXPECT_EQ(zExpected, zTrace);
}

TEST(Loops, FiniteLoopWithoutDelaysCountsEveryIterationOnce) {
  TestApp app;
  vexa_handle h = app;
  prepare_mng(app);
  std::string zTrace;
  add_probe(h, &zTrace, 'S');
  add_loop(h, 0, 4);
  add_probe(h, &zTrace, 'A');
  add_endl(h, 0);
  add_probe(h, &zTrace, 'E');
  EXPECT_EQ(VEXA_NOERROR, display_all(app)) << app.calls().describe();
  EXPECT_EQ("SAAAAE", zTrace);
  // Three jumps back, each after an iteration without a timer.
  EXPECT_EQ(std::vector<uint32_t>(3, 1), app.calls().timers);
}

// A freeze while the loop waits for its iteration timer does not count that iteration again.
TEST(Loops, FreezeDuringTheIterationTimerKeepsTheCount) {
  TestApp app;
  vexa_handle h = app;
  prepare_mng(app);
  std::string zTrace;
  add_probe(h, &zTrace, 'S');
  add_loop(h, 0, 3);
  add_probe(h, &zTrace, 'A');
  add_endl(h, 0);
  add_probe(h, &zTrace, 'E');
  ASSERT_EQ(VEXA_TIMERWAIT, vexa_display(h));
  ASSERT_EQ(VEXA_NOERROR, vexa_display_freeze(h));
  EXPECT_EQ("SA", zTrace);
  EXPECT_EQ(VEXA_NOERROR, drive(app, vexa_display_resume(h))) << app.calls().describe();
  EXPECT_EQ("SAAAE", zTrace);
}

// A go-to search replays without timers, so a loop without delays asks for none there; only
// a loop that never ends still hands back control, since the search could not return.
TEST(Loops, SearchAsksForNoIterationTimerUnlessTheLoopNeverEnds) {
  for (vexa_uint32 iRepeat : {vexa_uint32(3), kForever}) {
    SCOPED_TRACE(iRepeat);
    TestApp app;
    vexa_handle h = app;
    prepare_mng(app);
    h->sInfo.sHeader.iFramecount = 5;
    std::string zTrace;
    add_loop(h, 0, iRepeat);
    add_probe(h, &zTrace, 'A');
    add_endl(h, 0);
    add_probe(h, &zTrace, 'Z');
    ASSERT_EQ(VEXA_TIMERWAIT, vexa_display(h));
    ASSERT_EQ(VEXA_NOERROR, vexa_display_freeze(h));
    zTrace.clear();
    app.hooks().settimer = [&zTrace](uint32_t) {
      zTrace += 'T';
      return true;
    };
    // No record lies beyond frame 3: the search replays the whole list. (Once it has ended,
    // the refresh of what it composited may ask for its timer.)
    PlayOptions sStop;
    sStop.iStoptime = app.clock().now() + 10;
    const vexa_retcode iRc = drive(app, vexa_display_goframe(h, 3), sStop);
    if (iRepeat == kForever) {
      EXPECT_EQ(VEXA_TIMERWAIT, iRc) << app.calls().describe();
      EXPECT_EQ("ATATATATATA", zTrace.substr(0, 11));
    } else {
      EXPECT_EQ(VEXA_NOERROR, iRc) << app.calls().describe();
      EXPECT_EQ("AAAZ", zTrace.substr(0, 4));
    }
  }
}

TEST(Loops, EndlWithoutItsLoopIsError1234) {
  for (bool bOtherlevel : {false, true}) {
    SCOPED_TRACE(bOtherlevel);
    TestApp app;
    vexa_handle h = app;
    prepare_mng(app);
    std::string zTrace;
    if (bOtherlevel) add_loop(h, 2, 3);
    add_probe(h, &zTrace, 'A');
    add_endl(h, 1);
    EXPECT_EQ(1234, display_all(app));
    ASSERT_EQ(1u, app.calls().errors.size()) << app.calls().describe();
    const ErrorCall& sError = app.calls().errors[0];
    EXPECT_EQ(1234, sError.iCode);
    EXPECT_EQ(9, sError.iSeverity);
    EXPECT_EQ("Unknown error", sError.zText);
  }
}

// Read without a display, an ENDL changes nothing; the LOOP keeps its count for the replay.
TEST(Loops, EndlActsOnlyWhileTheDisplayRuns) {
  TestApp app;
  vexa_handle h = app;
  std::string zTrace;
  add_loop(h, 0, 3);
  add_probe(h, &zTrace, 'A');
  add_endl(h, 0);
  vexa_objheader* pEndl = h->sObjects.pAnitail;
  ASSERT_EQ(VEXA_NOERROR, pEndl->fReplay(h, pEndl));
  EXPECT_EQ(nullptr, h->sDisplay.pCurraniobj);
  EXPECT_EQ(3u, reinterpret_cast<vexa::vexa_ani_loop*>(h->sObjects.pAnihead)->iRunningcount);
}

// The ENDL just read while the display runs: the replay starts with the body, and the reader
// gets no timer for the iteration it read itself.
TEST(Loops, EndlJustReadStartsTheReplayAfterTheLoop) {
  TestApp app;
  vexa_handle h = app;
  std::string zTrace;
  h->sStatus.bDisplaying = true;
  h->sStatus.bRunning = true;
  add_loop(h, 0, 2);
  add_probe(h, &zTrace, 'A');
  add_endl(h, 0);
  vexa_objheader* pEndl = h->sObjects.pAnitail;
  ASSERT_EQ(VEXA_NOERROR, pEndl->fReplay(h, pEndl));
  EXPECT_EQ(h->sObjects.pAnihead->pNext, h->sDisplay.pCurraniobj);
  EXPECT_FALSE(h->sStatus.bTimerbreak);
  EXPECT_EQ(1u, reinterpret_cast<vexa::vexa_ani_loop*>(h->sObjects.pAnihead)->iRunningcount);
  h->sStatus.bDisplaying = h->sStatus.bRunning = false;
  h->sDisplay.pCurraniobj = nullptr;
}

// ---- the other records of the control chunks

TEST(ControlRecords, NothingIsRecordedWithoutPlaybackCaching) {
  TestApp app;
  vexa_handle h = app;
  ASSERT_EQ(VEXA_NOERROR, vexa_set_cacheplayback(h, false));
  const uint64_t iAllocs = app.allocation_count();
  EXPECT_EQ(VEXA_NOERROR,
            vexa::create_ani_loop(
                h, vexa::vexa_loop_fields{0, 3, 0, 1, kForever, 0, nullptr, false, false, false}));
  EXPECT_EQ(VEXA_NOERROR, vexa::create_ani_endl(h, {0}));
  EXPECT_EQ(VEXA_NOERROR, vexa::create_ani_defi(h, {}));
  EXPECT_EQ(VEXA_NOERROR, vexa::create_ani_basi(h, {}));
  EXPECT_EQ(VEXA_NOERROR,
            vexa::create_ani_clon(h, {1, 2, false, 0, false, 0, false, 0, false, 0, 0, 0}));
  EXPECT_EQ(VEXA_NOERROR, vexa::create_ani_back(h, {1, 2, 3, 1, 0, 0, true, true, true}));
  vexa::vexa_fram_fields sFram{};
  sFram.iMode = 1;
  EXPECT_EQ(VEXA_NOERROR, vexa::create_ani_fram(h, sFram));
  EXPECT_EQ(VEXA_NOERROR, vexa::create_ani_move(h, {1, 2, 0, 3, 4}));
  EXPECT_EQ(VEXA_NOERROR, vexa::create_ani_clip(h, {1, 2, 0, 0, 1, 0, 1}));
  EXPECT_EQ(VEXA_NOERROR, vexa::create_ani_show(h, {false, true, true, 1, 2, 0}));
  EXPECT_EQ(VEXA_NOERROR, vexa::create_ani_term(h, {3, true, 0, 10, 2}));
  EXPECT_EQ(VEXA_NOERROR, vexa::create_ani_save(h));
  EXPECT_EQ(VEXA_NOERROR, vexa::create_ani_seek(h));
  EXPECT_EQ(VEXA_NOERROR, vexa::create_ani_magn(h, {1, 2, 1, 2, 2, 2, 2, 2, 2, 1}));
  EXPECT_EQ(nullptr, h->sObjects.pAnihead);
  EXPECT_EQ(iAllocs, app.allocation_count());
}

// DEFI records re-apply their fields to the object, SHOW and BACK records put their values
// back into the handle when replayed.
TEST(ControlRecords, ReplayRestoresTheHandleState) {
  TestApp app;
  vexa_handle h = app;
  const vexa::vexa_defi_fields sDefi{7, true, 1, true, 1, true, -5, 6, true, 1, 2, 3, 4};
  ASSERT_EQ(VEXA_NOERROR, vexa::create_ani_defi(h, sDefi));
  ASSERT_EQ(VEXA_NOERROR, vexa::create_ani_back(h, {10, 20, 30, 3, 9, 1, true, true, true}));
  ASSERT_EQ(VEXA_NOERROR, vexa::create_ani_show(h, {false, true, true, 5, 2, 4}));
  std::vector<vexa_objheader*> aList = records_of(h);
  ASSERT_EQ(3u, aList.size());

  ASSERT_EQ(VEXA_NOERROR, aList[0]->fReplay(h, aList[0]));
  const vexa_image* pSeven = h->sObjects.pCurrentobject;
  ASSERT_NE(nullptr, pSeven);  // object 7 made current
  EXPECT_EQ(7, pSeven->iId);
  EXPECT_FALSE(pSeven->bVisible);
  EXPECT_EQ(-5, pSeven->iPosx);
  EXPECT_EQ(6, pSeven->iPosy);
  EXPECT_TRUE(pSeven->bClipped);
  EXPECT_EQ(1, pSeven->iClipleft);
  EXPECT_EQ(2, pSeven->iClipright);
  EXPECT_EQ(3, pSeven->iCliptop);
  EXPECT_EQ(4, pSeven->iClipbottom);

  ASSERT_EQ(VEXA_NOERROR, aList[1]->fReplay(h, aList[1]));
  EXPECT_EQ(10, h->sBack.iRed);
  EXPECT_EQ(20, h->sBack.iGreen);
  EXPECT_EQ(30, h->sBack.iBlue);
  EXPECT_EQ(3, h->sBack.iMandatory);
  EXPECT_EQ(9, h->sBack.iImageid);
  EXPECT_EQ(1, h->sBack.iTile);

  ASSERT_EQ(VEXA_NOERROR, aList[2]->fReplay(h, aList[2]));
  EXPECT_EQ(4, h->sControl.sSHOW.iMode);
  EXPECT_EQ(5, h->sControl.sSHOW.iFirstid);
  EXPECT_EQ(2, h->sControl.sSHOW.iLastid);
}

// ---- recorded images

namespace {

// Gives an object a fresh image of the given size and colour type, pixels numbered from iSeed.
void give_image(vexa_handle h, vexa_image* pImage, vexa_uint32 iWidth, vexa_uint32 iHeight,
                vexa_uint8 iColortype, vexa_uint8 iSeed) {
  ASSERT_EQ(VEXA_NOERROR,
            vexa::reset_object_details(h, pImage, iWidth, iHeight, 8, iColortype, 0, 0, 0, true));
  vexa_imagedata* pData = pImage->pImagedata;
  for (vexa_uint32 i = 0; i < pData->iImgdatasize; i++) pData->pImgdata[i] = vexa_uint8(iSeed + i);
}

Bytes pixels_of(const vexa_imagedata* p) {
  if (p->pImgdata == nullptr) return {};
  return Bytes(p->pImgdata, p->pImgdata + p->iImgdatasize);
}

// Records object 0's current image, as the IEND reader does.
vexa_image* record_objzero(vexa_handle h) {
  h->sObjects.pCurrentobject = nullptr;
  EXPECT_EQ(VEXA_NOERROR, vexa::create_ani_image(h));
  return reinterpret_cast<vexa_image*>(h->sObjects.pAnitail);
}

}  // namespace

// Replaying an image into an object whose data record is shared (CLON type 1) and frozen
// (SAVE) replaces the image in the record, which keeps its count, flags and release routine:
// both objects then show the new image and are released without a double free.
TEST(ImageRecords, ReplayIntoASharedRecordKeepsItsCountAndFlags) {
  TestApp app;
  vexa_handle h = app;
  vexa_image* pOne = nullptr;
  ASSERT_EQ(VEXA_NOERROR, vexa::create_imageobject(h, 1, true, false, true, 2, 2, 8, 2, 0, 0, 0, 0,
                                                   0, false, 0, 0, 0, 0, &pOne));
  give_image(h, pOne, 2, 2, 2, 1);
  vexa_image* pTwo = nullptr;
  ASSERT_EQ(VEXA_NOERROR,
            vexa::clone_imageobject(h, 2, true, false, false, false, 0, 0, 0, pOne, &pTwo));
  vexa_imagedata* pShared = pOne->pImagedata;
  ASSERT_EQ(pShared, pTwo->pImagedata);
  ASSERT_EQ(2u, pShared->iRefcount);
  pShared->bFrozen = true;
  const auto fFree = pShared->sHeader.fFree;

  give_image(h, h->sObjects.pObjzero, 3, 1, 6, 100);
  h->sObjects.pObjzero->pImagedata->bHasGAMA = true;
  h->sObjects.pObjzero->pImagedata->iGamma = 45455;
  vexa_image* pRecord = record_objzero(h);
  ASSERT_NE(nullptr, pRecord);

  h->sObjects.pCurrentobject = pOne;
  ASSERT_EQ(VEXA_NOERROR, pRecord->sHeader.fReplay(h, &pRecord->sHeader)) << app.calls().describe();
  EXPECT_EQ(pShared, pOne->pImagedata);
  EXPECT_EQ(pShared, pTwo->pImagedata);
  EXPECT_EQ(2u, pShared->iRefcount);
  EXPECT_TRUE(pShared->bFrozen);
  EXPECT_TRUE(pShared->bConcrete);
  EXPECT_EQ(fFree, pShared->sHeader.fFree);
  EXPECT_EQ(3u, pShared->iWidth);
  EXPECT_EQ(1u, pShared->iHeight);
  EXPECT_EQ(6, pShared->iColortype);
  EXPECT_EQ(12u, pShared->iRowsize);
  EXPECT_TRUE(pShared->bHasGAMA);
  EXPECT_EQ(45455u, pShared->iGamma);
  EXPECT_EQ(pixels_of(pRecord->pImagedata), pixels_of(pShared));
  EXPECT_NE(pRecord->pImagedata->pImgdata, pShared->pImgdata);  // a copy of its own
  h->sObjects.pCurrentobject = nullptr;
}

TEST(ImageRecords, FailedReplayLeavesTheObjectAsItWas) {
  TestApp app;
  vexa_handle h = app;
  vexa_image* pOne = nullptr;
  ASSERT_EQ(VEXA_NOERROR, vexa::create_imageobject(h, 1, true, false, true, 2, 2, 8, 2, 0, 0, 0, 0,
                                                   0, false, 0, 0, 0, 0, &pOne));
  give_image(h, pOne, 2, 2, 2, 1);
  const Bytes aBefore = pixels_of(pOne->pImagedata);
  give_image(h, h->sObjects.pObjzero, 3, 1, 6, 100);
  vexa_image* pRecord = record_objzero(h);
  h->sObjects.pCurrentobject = pOne;
  app.fail_allocation(1);
  EXPECT_EQ(VEXA_NOMEMORY, pRecord->sHeader.fReplay(h, &pRecord->sHeader));
  EXPECT_EQ(2u, pOne->pImagedata->iWidth);
  EXPECT_EQ(2, pOne->pImagedata->iColortype);
  EXPECT_EQ(aBefore, pixels_of(pOne->pImagedata));
  h->sObjects.pCurrentobject = nullptr;
}

// An image recorded from object 0 carries object 0's pending magnification: the first replay
// applies it and clears it on the record, so later replays show the same image.
TEST(ImageRecords, MagnificationOfARecordIsAppliedOnce) {
  TestApp app;
  vexa_handle h = app;
  prepare_mng(app, 8, 2);
  vexa_image* pZero = h->sObjects.pObjzero;
  give_image(h, pZero, 2, 1, 2, 1);
  pZero->sMagn.iMethodx = 1;
  pZero->sMagn.iMX = pZero->sMagn.iML = pZero->sMagn.iMR = 2;
  pZero->sMagn.iMY = pZero->sMagn.iMT = pZero->sMagn.iMB = 1;
  vexa_image* pRecord = record_objzero(h);
  ASSERT_EQ(1, pRecord->sMagn.iMethodx);
  give_image(h, pZero, 0, 0, 0, 0);  // object 0 after IEND

  for (int iPlay = 0; iPlay < 2; iPlay++) {
    SCOPED_TRACE(iPlay);
    EXPECT_EQ(VEXA_NOERROR, display_all(app)) << app.calls().describe();
    EXPECT_EQ(4u, pRecord->pImagedata->iWidth);
    EXPECT_EQ(0, pRecord->sMagn.iMethodx);
    EXPECT_EQ(0, pRecord->sMagn.iML);
    ASSERT_EQ(VEXA_NOERROR, vexa_display_reset(h));
  }
}

// Dropping the animation objects leaves nothing pointing into the released list: a display
// waiting for a timer resumes with nothing to replay.
TEST(AnimationList, DroppingTheRecordsClearsTheReplayPosition) {
  TestApp app;
  vexa_handle h = app;
  prepare_mng(app);
  std::string zTrace;
  add_probe(h, &zTrace, 'A', 10);
  add_probe(h, &zTrace, 'B');
  ASSERT_EQ(VEXA_NOERROR, vexa::create_ani_term(h, {}));
  h->sControl.pTermaniobject = h->sObjects.pAnitail;
  ASSERT_EQ(VEXA_TIMERWAIT, vexa_display(h));
  ASSERT_NE(nullptr, h->sDisplay.pCurraniobj);
  ASSERT_EQ(VEXA_NOERROR, vexa_drop_objects(h, true));
  EXPECT_EQ(nullptr, h->sObjects.pAnihead);
  EXPECT_EQ(nullptr, h->sDisplay.pCurraniobj);
  EXPECT_EQ(nullptr, h->sControl.pTermaniobject);
  EXPECT_EQ(VEXA_NOERROR, vexa_display_resume(h)) << app.calls().describe();
  EXPECT_EQ("A", zTrace);
}

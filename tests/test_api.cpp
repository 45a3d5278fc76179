// The engine handle: life cycle, callbacks, entry-point check order and state rules, error
// reporting and the property accessors.
#include <lcms2.h>

#include <cmath>
#include <functional>

#include "animation_builder.h"
#include "engine/core/handle.h"
#include "engine/pixels/zlib_glue.h"
#include "testkit.h"

using namespace vexatest;

namespace {

// Every exported call with a handle argument; each must refuse a bad handle.
struct HandleCall {
  // Printed when a row fails and also compared by value: the released-handle test skips the row
  // called "process_error", so renaming that row means changing the test as well.
  const char* zName;
  // The return type is wide enough for status codes, booleans, counts and converted pointers, so
  // one table can hold calls with quite different results.
  std::function<long long(vexa_handle)> fCall;
  // What a refusal looks like for this row: VEXA_BADHANDLE where the call returns a status code, 0
  // where it returns a value and has no room for an error code.
  long long iExpected;
};

// A row added here is exercised twice by the test below, once with null and once with a handle
// whose mark is cleared. Pointer results are reduced to "is it non-null", so an expected 0 stands
// for a null pointer.
std::vector<HandleCall> handle_calls() {
  return {
      {"reset", [](vexa_handle h) { return vexa_reset(h); }, VEXA_BADHANDLE},
      {"read", [](vexa_handle h) { return vexa_read(h); }, VEXA_BADHANDLE},
      {"read_resume", [](vexa_handle h) { return vexa_read_resume(h); }, VEXA_BADHANDLE},
      {"readdisplay", [](vexa_handle h) { return vexa_readdisplay(h); }, VEXA_BADHANDLE},
      {"display", [](vexa_handle h) { return vexa_display(h); }, VEXA_BADHANDLE},
      {"display_resume", [](vexa_handle h) { return vexa_display_resume(h); }, VEXA_BADHANDLE},
      {"display_freeze", [](vexa_handle h) { return vexa_display_freeze(h); }, VEXA_BADHANDLE},
      {"display_reset", [](vexa_handle h) { return vexa_display_reset(h); }, VEXA_BADHANDLE},
      {"goframe", [](vexa_handle h) { return vexa_display_goframe(h, 1); }, VEXA_BADHANDLE},
      {"golayer", [](vexa_handle h) { return vexa_display_golayer(h, 1); }, VEXA_BADHANDLE},
      {"gotime", [](vexa_handle h) { return vexa_display_gotime(h, 1); }, VEXA_BADHANDLE},
      {"write", [](vexa_handle h) { return vexa_write(h); }, VEXA_BADHANDLE},
      {"create", [](vexa_handle h) { return vexa_create(h); }, VEXA_BADHANDLE},
      {"getlasterror",
       [](vexa_handle h) {
         // Real variables are passed for the results, so the handle is the one thing wrong with
         // the call and VEXA_BADHANDLE can't be mistaken for a complaint about a null output
         // pointer.
         vexa_int8 iSev = 0;
         vexa_chunkid iName = 0;
         vexa_uint32 iSeq = 0;
         vexa_int32 x1 = 0, x2 = 0;
         vexa_pchar zText = nullptr;
         return vexa_getlasterror(h, &iSev, &iName, &iSeq, &x1, &x2, &zText);
       },
       VEXA_BADHANDLE},
      {"setcb_errorproc", [](vexa_handle h) { return vexa_setcb_errorproc(h, nullptr); },
       VEXA_BADHANDLE},
      {"getcb_memalloc",
       [](vexa_handle h) { return (long long)(vexa_getcb_memalloc(h) != nullptr); }, 0},
      {"set_canvasstyle", [](vexa_handle h) { return vexa_set_canvasstyle(h, 0); }, VEXA_BADHANDLE},
      {"get_canvasstyle", [](vexa_handle h) { return vexa_get_canvasstyle(h); }, 0},
      {"set_bgcolor", [](vexa_handle h) { return vexa_set_bgcolor(h, 1, 2, 3); }, VEXA_BADHANDLE},
      {"get_bgcolor",
       [](vexa_handle h) {
         vexa_uint16 r = 0, g = 0, b = 0;
         return vexa_get_bgcolor(h, &r, &g, &b);
       },
       VEXA_BADHANDLE},
      {"set_outputsrgb", [](vexa_handle h) { return vexa_set_outputsrgb(h); }, VEXA_BADHANDLE},
      {"get_viewgamma", [](vexa_handle h) { return (long long)vexa_get_viewgamma(h); }, 0},
      {"get_maxcanvaswidth", [](vexa_handle h) { return vexa_get_maxcanvaswidth(h); }, 0},
      {"get_userdata", [](vexa_handle h) { return (long long)(vexa_get_userdata(h) != nullptr); },
       0},
      {"get_refreshpass", [](vexa_handle h) { return vexa_get_refreshpass(h); }, 0},
      {"status_error", [](vexa_handle h) { return vexa_status_error(h); }, 0},
      {"status_running", [](vexa_handle h) { return vexa_status_running(h); }, 0},
      {"process_error", [](vexa_handle h) { return vexa_process_error(h, 1, 0, 0); }, 0},
  };
}

}  // namespace

TEST(Handle, NullAndReleasedHandlesAreRefused) {
  for (const HandleCall& c : handle_calls()) EXPECT_EQ(c.fCall(nullptr), c.iExpected) << c.zName;
  // The operations exported without a handle check do nothing for a null handle.
  EXPECT_EQ(vexa_reset_rundata(nullptr), VEXA_NOERROR);
  EXPECT_EQ(vexa_drop_chunks(nullptr), VEXA_NOERROR);
  EXPECT_EQ(vexa_drop_objects(nullptr, true), VEXA_NOERROR);
  EXPECT_EQ(vexa_drop_savedata(nullptr), VEXA_NOERROR);
  EXPECT_EQ(cleanup_errors(nullptr), VEXA_NOERROR);

  TestApp app;
  vexa_handle h = app.handle();
  // A copy of the released handle's memory: the validity mark is gone from it.
  vexa_data_struct sReleased = *h;
  // The mark is cleared in a copy because reading a handle that was really freed would be
  // undefined behaviour. The copy still holds the pointers of the live handle, so a call that got
  // past the check, such as reset, would work on blocks that app still owns.
  sReleased.iMagic = 0;
  for (const HandleCall& c : handle_calls()) {
    if (std::string(c.zName) == "process_error") continue;  // checks only for null
    EXPECT_EQ(c.fCall(&sReleased), c.iExpected) << c.zName;
  }
  // The copy also carries the live handle's callbacks, so an error reported through it would show
  // up in app's call log. A bad handle is answered by the return value alone.
  EXPECT_TRUE(app.calls().errors.empty());
}

TEST(Handle, CleanupClearsTheVariable) {
  // This test works without TestApp because it has to own the handle variable that vexa_cleanup
  // overwrites.
  auto fAlloc = [](vexa_uint32 iLen) -> vexa_ptr { return calloc(1, iLen); };
  auto fFree = [](vexa_ptr p, vexa_uint32) { free(p); };
  vexa_handle h = vexa_initialize(nullptr, fAlloc, fFree, nullptr);
  ASSERT_NE(h, nullptr);
  // Cleanup takes the address of the variable so that it can null it. That is what turns a second
  // cleanup of the same variable into a plain VEXA_BADHANDLE instead of a double free.
  EXPECT_EQ(vexa_cleanup(&h), VEXA_NOERROR);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(vexa_cleanup(&h), VEXA_BADHANDLE);
  EXPECT_EQ(vexa_cleanup(nullptr), VEXA_BADHANDLE);
  // Without an allocator there is nothing to build a handle with, so the result is null and no
  // cleanup is due.
  EXPECT_EQ(vexa_initialize(nullptr, nullptr, fFree, nullptr), nullptr);
}

TEST(Handle, InitializeFailsCleanlyWithoutMemory) {
  // The first allocation is the handle, the second object 0, then its image data.
  for (uint64_t n = 1; n <= 3; n++) {
    // Config{false} leaves the handle uncreated, so the failure can be armed before initialize()
    // makes its first request. With n = 2 or 3 the blocks obtained before the failing one have to
    // be given back, or they would remain as leaks when app ends.
    TestApp app(TestApp::Config{false});
    app.fail_allocation(n);
    EXPECT_FALSE(app.initialize()) << "allocation " << n;
  }
}

TEST(Handle, Defaults) {
  TestApp app;
  vexa_handle h = app.handle();
  EXPECT_EQ(vexa_get_canvasstyle(h), VEXA_CANVAS_RGB8);
  EXPECT_EQ(vexa_get_bkgdstyle(h), 0u);
  // The variables start at 9 so that a getter which writes nothing is noticed. The values are
  // unsigned, so a sum of 0 proves that all three are 0.
  vexa_uint16 r = 9, g = 9, b = 9;
  EXPECT_EQ(vexa_get_bgcolor(h, &r, &g, &b), VEXA_NOERROR);
  EXPECT_EQ(r + g + b, 0);
  EXPECT_TRUE(vexa_get_usebkgd(h));
  EXPECT_TRUE(vexa_get_srgb(h));
  EXPECT_DOUBLE_EQ(vexa_get_viewgamma(h), 1.0);
  EXPECT_DOUBLE_EQ(vexa_get_displaygamma(h), 2.2);
  EXPECT_DOUBLE_EQ(vexa_get_dfltimggamma(h), 0.45455);
  EXPECT_EQ(vexa_get_viewgammaint(h), 100000u);
  // Computed in long double and truncated rather than written as 220000: if the product falls a
  // hair short on a platform, the cast gives 219999.
  EXPECT_EQ(vexa_get_displaygammaint(h), vexa_uint32(2.2L * 100000.0L));
  EXPECT_EQ(vexa_get_dfltimggammaint(h), 45455u);
  EXPECT_EQ(vexa_get_maxcanvaswidth(h), 10000u);
  EXPECT_EQ(vexa_get_maxcanvasheight(h), 10000u);
  EXPECT_TRUE(vexa_get_storechunks(h));
  EXPECT_TRUE(vexa_get_cacheplayback(h));
  EXPECT_TRUE(vexa_get_doprogressive(h));
  EXPECT_FALSE(vexa_get_sectionbreaks(h));
  EXPECT_FALSE(vexa_get_suspensionmode(h));
  EXPECT_EQ(vexa_get_speed(h), vexa_st_normal);
  EXPECT_EQ(vexa_get_zlib_level(h), 9);
  EXPECT_EQ(vexa_get_zlib_method(h), 8);
  EXPECT_EQ(vexa_get_zlib_windowbits(h), 15);
  EXPECT_EQ(vexa_get_zlib_memlevel(h), 9);
  EXPECT_EQ(vexa_get_zlib_strategy(h), 0);
  EXPECT_EQ(vexa_get_zlib_maxidat(h), 4096u);
  EXPECT_EQ(vexa_get_jpeg_maxjdat(h), 4096u);
  EXPECT_EQ(vexa_get_jpeg_quality(h), 100);
  EXPECT_EQ(vexa_get_alphadepth(h), 16);
  EXPECT_EQ(vexa_get_imagetype(h), vexa_it_unknown);
  EXPECT_EQ(h->sChunks.iChunkname, 0x40404040u);
  EXPECT_NE(h->sObjects.pObjzero, nullptr);
}

TEST(Handle, VersionsAndUserdata) {
  EXPECT_STREQ(vexa_version_text(), "1.0.2");
  EXPECT_EQ(vexa_version_so(), 1);
  EXPECT_EQ(vexa_version_dll(), 1);
  EXPECT_EQ(vexa_version_major(), 1);
  EXPECT_EQ(vexa_version_minor(), 0);
  EXPECT_EQ(vexa_version_release(), 2);
  TestApp app;
  int iMine = 0;
  // TestApp keeps its own pointer in the user data. It is saved here and put back at the end, so
  // that the app's teardown finds the value it stored.
  vexa_ptr pKit = vexa_get_userdata(app);
  EXPECT_EQ(vexa_set_userdata(app, &iMine), VEXA_NOERROR);
  EXPECT_EQ(vexa_get_userdata(app), &iMine);
  vexa_set_userdata(app, pKit);
}

TEST(Handle, CallbackSettersStoreWhatTheyAreGiven) {
  TestApp app;
  // A lambda without captures converts to the same function pointer each time, which is why the
  // getter's result can be compared with it below.
  auto fTimer = [](vexa_handle, vexa_uint32) -> vexa_bool { return true; };
  EXPECT_EQ(vexa_setcb_settimer(app, fTimer), VEXA_NOERROR);
  EXPECT_EQ(vexa_getcb_settimer(app), fTimer);
  // Setters accept null without complaint. A missing callback comes to light later, when an entry
  // point that needs it returns VEXA_NOCALLBACK.
  EXPECT_EQ(vexa_setcb_getbkgdline(app, nullptr), VEXA_NOERROR);
  EXPECT_EQ(vexa_getcb_getbkgdline(app), nullptr);
  EXPECT_NE(vexa_getcb_memfree(app), nullptr);
}

TEST(Errors, SeverityMessageAndChunkBeforeTheFirstChunk) {
  TestApp app;
  struct Case {
    vexa_retcode iCode;
    int iSeverity;
    const char* zText;
  };
  // Severity and text are looked up from the code alone. 1234 has no entry and falls back to
  // severity 9 and "Unknown error"; even VEXA_NOERROR can be reported and comes out with severity
  // 0.
  const Case aCases[] = {
      {VEXA_NOTNOW, 9, "Function is invalid at this point"},
      {VEXA_BADCANVASSTYLE, 5, "Canvas_style is invalid"},
      {VEXA_IMAGETOOBIG, 2, "Image is larger than defined maximum"},
      {VEXA_FROZEN, 1, "Image is frozen"},
      {1234, 9, "Unknown error"},
      {VEXA_NOERROR, 0, "No error"},
      {VEXA_NOTIMPLEMENTED, 2, "Function not yet implemented"},
      {VEXA_BADMETHOD, 9, "Method is invalid"},
  };
  for (const Case& c : aCases) {
    app.calls().clear();
    // The result is the error callback's own answer, which is false here. The end of the test
    // switches that answer to true and the same call then returns true.
    EXPECT_FALSE(vexa_process_error(app, c.iCode, 7, -8));
    ASSERT_EQ(app.calls().errors.size(), 1u);
    const ErrorCall& e = app.calls().errors[0];
    EXPECT_EQ(e.iSeverity, c.iSeverity) << c.iCode;
    EXPECT_EQ(e.zText, c.zText);
    EXPECT_EQ(e.iChunkname, 0x40404040u);  // "@@@@"
    EXPECT_EQ(e.iChunkseq, 0u);
    // The two extra values pass through unchanged; the negative one shows that they are signed.
    EXPECT_EQ(e.iExtra1, 7);
    EXPECT_EQ(e.iExtra2, -8);
    vexa_int8 iSev;
    vexa_chunkid iName;
    vexa_uint32 iSeq;
    vexa_int32 x1, x2;
    vexa_pchar zText;
    // The stored code is itself the return value, and the other details come back through the
    // pointers. VEXA_NOERROR therefore means that no error is stored.
    EXPECT_EQ(vexa_getlasterror(app, &iSev, &iName, &iSeq, &x1, &x2, &zText), c.iCode);
    EXPECT_EQ(iSev, c.iSeverity);
    EXPECT_STREQ(zText, c.zText);
  }
  app.answers().bErrorproc = true;
  EXPECT_TRUE(vexa_process_error(app, VEXA_IMAGETOOBIG, 0, 0));
}

// Storing an error differs from processing one only in what the application sees: the status flag
// and vexa_getlasterror are updated, but the callback stays silent. The result is true, even for a
// null handle, so it says nothing about whether anything was stored.
TEST(Errors, StoreErrorRecordsWithoutTheCallback) {
  TestApp app;
  EXPECT_TRUE(vexa_store_error(app, VEXA_BADCRC, 1, 2));
  EXPECT_TRUE(app.calls().errors.empty());
  EXPECT_TRUE(vexa_status_error(app));
  vexa_int8 iSev;
  vexa_chunkid iName;
  vexa_uint32 iSeq;
  vexa_int32 x1, x2;
  vexa_pchar zText;
  EXPECT_EQ(vexa_getlasterror(app, &iSev, &iName, &iSeq, &x1, &x2, &zText), VEXA_BADCRC);
  EXPECT_STREQ(zText, "The CRC for this chunk is invalid");
  EXPECT_TRUE(vexa_store_error(nullptr, 1, 0, 0));
  // The next entry point clears the error state.
  vexa_set_cacheplayback(app, false);
  app.calls().clear();
  EXPECT_EQ(vexa_display_freeze(app), VEXA_NOTNOW);
  // This clears the stored error on its own, without a reset of the handle.
  EXPECT_EQ(cleanup_errors(app), VEXA_NOERROR);
  EXPECT_FALSE(vexa_status_error(app));
}

// Several blocks set up two reasons for refusal at once, and the code that comes back tells which
// check ran first. Each block has a TestApp of its own, so flags, properties and logged errors
// from one can't influence the next.
TEST(EntryPoints, RefusalsAndTheirOrder) {
  {
    TestApp app;
    // With playback caching off nothing is recorded that a later display could play, and a read
    // without display is refused.
    vexa_set_cacheplayback(app, false);
    EXPECT_EQ(vexa_read(app), VEXA_NOTNOW);
    ASSERT_EQ(app.calls().errors.size(), 1u);
    EXPECT_EQ(app.calls().errors[0].iSeverity, 9);
    EXPECT_EQ(app.calls().errors[0].zText, "Function is invalid at this point");
    // The refusal comes before the stream is opened, so there is no stream to close afterwards.
    EXPECT_EQ(app.calls().iOpenstream, 0);
  }
  {  // callbacks are checked before the state
    TestApp app;
    vexa_set_cacheplayback(app, false);
    app.set_callback(Callback::readdata, false);
    EXPECT_EQ(vexa_read(app), VEXA_NOCALLBACK);
  }
  {  // read-and-display calls openstream and closestream, so it requires them
    TestApp app;
    app.set_callback(Callback::closestream, false);
    EXPECT_EQ(vexa_readdisplay(app), VEXA_NOCALLBACK);
    app.set_callback(Callback::closestream, true);
    app.set_callback(Callback::openstream, false);
    EXPECT_EQ(vexa_readdisplay(app), VEXA_NOCALLBACK);
    EXPECT_EQ(app.calls().iOpenstream, 0);
  }
  {  // the image-type check of the go functions comes first, even when nothing is displaying
    TestApp app;
    EXPECT_EQ(vexa_display_goframe(app, 1), VEXA_NOTANIMATION);
    EXPECT_EQ(vexa_display_golayer(app, 0), VEXA_NOTANIMATION);
    EXPECT_EQ(vexa_display_gotime(app, 0), VEXA_NOTANIMATION);
    EXPECT_EQ(app.calls().errors.back().iSeverity, 2);
  }
  {  // then the state, then the range
    TestApp app;
    vexa_handle h = app.handle();
    h->sInfo.iImagetype = vexa_it_mng;
    // Each request below is one beyond its limit: frame 11 of 10, layer 5 of 4, time 101 of 100.
    // Frame 10 is accepted further down, so the upper bound is inclusive.
    h->sInfo.sHeader.iFramecount = 10;
    h->sInfo.sHeader.iLayercount = 4;
    h->sInfo.sHeader.iPlaytime = 100;
    // The same frame 11 is asked for twice. While bDisplaying is false the state check answers
    // with VEXA_NOTNOW; once the flag is set, the range check gets its turn and answers with
    // VEXA_FRAMERANGE.
    EXPECT_EQ(vexa_display_goframe(app, 11), VEXA_NOTNOW);
    h->sStatus.bDisplaying = true;
    EXPECT_EQ(vexa_display_goframe(app, 11), VEXA_FRAMERANGE);
    EXPECT_EQ(vexa_display_golayer(app, 5), VEXA_LAYERRANGE);
    EXPECT_EQ(vexa_display_gotime(app, 101), VEXA_TIMERANGE);
    app.calls().clear();
    EXPECT_EQ(vexa_display_goframe(app, 10), VEXA_NOERROR);  // nothing stored to play
    EXPECT_TRUE(app.calls().errors.empty());
    // A display that is running has to be frozen before the application may jump to another
    // position.
    h->sStatus.bRunning = true;
    EXPECT_EQ(vexa_display_goframe(app, 1), VEXA_NOTNOW);
    h->sStatus.bRunning = false;
    // The property can still be changed here because bHeaderknown was never set. Layer 1 lies
    // within the range of 4, so the refusal that follows is due to the missing cache.
    vexa_set_cacheplayback(app, false);
    EXPECT_EQ(vexa_display_golayer(app, 1), VEXA_NOTNOW);
    // The flag was forced without a real display behind it and is taken back before app is torn
    // down.
    h->sStatus.bDisplaying = false;
  }
  {
    TestApp app;
    EXPECT_EQ(vexa_display_resume(app), VEXA_NOTNOW);  // not displaying
    EXPECT_EQ(vexa_display_freeze(app), VEXA_NOTNOW);
    EXPECT_EQ(vexa_display_reset(app), VEXA_NOTNOW);
    EXPECT_EQ(vexa_read_resume(app), VEXA_NOTNOW);  // not reading
    vexa_handle h = app.handle();
    h->sStatus.bDisplaying = true;
    EXPECT_EQ(vexa_display_freeze(app), VEXA_NOERROR);  // not running: no effect
    EXPECT_FALSE(h->sStatus.bFreezing);
    h->sStatus.bRunning = true;
    EXPECT_EQ(vexa_display_resume(app), VEXA_NOTNOW);  // running without a break
    h->sStatus.bRunning = false;
    h->sStatus.bDisplaying = false;
  }
  {
    TestApp app;
    app.set_callback(Callback::writedata, false);
    EXPECT_EQ(vexa_write(app), VEXA_NOCALLBACK);
  }
}

TEST(EntryPoints, FailedOpenIsReturnedUnreported) {
  TestApp app;
  app.answers().bOpenstream = false;
  // The input is a valid image, so the failing openstream is the one possible cause of the error.
  app.set_input(solid_png(2, 2, 0x102030));
  EXPECT_EQ(vexa_readdisplay(app), VEXA_APPIOFAILED);
  EXPECT_TRUE(app.calls().errors.empty());
  vexa_int8 iSev;
  vexa_chunkid iName;
  vexa_uint32 iSeq;
  vexa_int32 x1, x2;
  vexa_pchar zText;
  EXPECT_EQ(vexa_getlasterror(app, &iSev, &iName, &iSeq, &x1, &x2, &zText), VEXA_NOERROR);
  // The flags its prologue set stay until a reset: a second read is refused.
  EXPECT_TRUE(vexa_status_reading(app));
  EXPECT_EQ(vexa_readdisplay(app), VEXA_NOTNOW);
  EXPECT_EQ(vexa_reset(app), VEXA_NOERROR);
  EXPECT_FALSE(vexa_status_reading(app));
  EXPECT_FALSE(vexa_status_displaying(app));
}

TEST(EntryPoints, CreateResetsAndBlocksReading) {
  TestApp app;
  // A style other than the default VEXA_CANVAS_RGB8 is chosen, since otherwise a reset that
  // restored the defaults would go unnoticed.
  vexa_set_canvasstyle(app, VEXA_CANVAS_BGRA8);
  EXPECT_EQ(vexa_create(app), VEXA_NOERROR);
  EXPECT_TRUE(vexa_status_creating(app));
  // While bCreating-style state is on, a further create and both ways of reading are refused;
  // vexa_reset is what ends it.
  EXPECT_EQ(vexa_create(app), VEXA_NOTNOW);
  EXPECT_EQ(vexa_read(app), VEXA_NOTNOW);
  EXPECT_EQ(vexa_readdisplay(app), VEXA_NOTNOW);
  EXPECT_EQ(vexa_get_canvasstyle(app), VEXA_CANVAS_BGRA8);  // properties survive the reset
  EXPECT_EQ(vexa_reset(app), VEXA_NOERROR);
  EXPECT_FALSE(vexa_status_creating(app));
}

TEST(Properties, ChecksKeepTheOldValue) {
  TestApp app;
  EXPECT_EQ(vexa_set_canvasstyle(app, VEXA_CANVAS_ARGB8), VEXA_NOERROR);
  // The value is checked before it is stored, so after the refusal the getter still returns the
  // style set one line earlier.
  EXPECT_EQ(vexa_set_canvasstyle(app, 0x2000), VEXA_BADCANVASSTYLE);
  EXPECT_EQ(vexa_get_canvasstyle(app), VEXA_CANVAS_ARGB8);
  EXPECT_EQ(app.calls().errors.back().iSeverity, 5);
  EXPECT_EQ(vexa_set_bkgdstyle(app, 1), VEXA_NOERROR);
  EXPECT_EQ(vexa_set_bkgdstyle(app, 2), VEXA_BADCANVASSTYLE);
  EXPECT_EQ(vexa_get_bkgdstyle(app), 1u);

  EXPECT_EQ(vexa_set_bgcolor(app, 0x1111, 0x2222, 0x3333), VEXA_NOERROR);
  // Setting a background colour has a side effect: it switches off the use of the image's own
  // background, which is on by default.
  EXPECT_FALSE(vexa_get_usebkgd(app));
  vexa_uint16 r, g, b;
  vexa_get_bgcolor(app, &r, &g, &b);
  EXPECT_EQ(r, 0x1111);
  EXPECT_EQ(b, 0x3333);

  // Each gamma can be set and read both as a floating-point number and as an integer scaled by
  // 100000: 220000 reads back as 2.2, and 0.5 as 50000.
  vexa_set_viewgammaint(app, 220000);
  EXPECT_DOUBLE_EQ(vexa_get_viewgamma(app), 2.2);
  vexa_set_dfltimggamma(app, 0.5);
  EXPECT_EQ(vexa_get_dfltimggammaint(app), 50000u);
  // Gamma values are stored unchecked; an integer form outside the unsigned range saturates.
  const struct {
    // Converting a floating-point value outside the unsigned range is undefined in C++, so the
    // limits need handling of their own. 0.000015 scales to 1.5 and truncates to 1; 50000.0 scales
    // to 5000000000, above 4294967295, and is capped; negative values and NaN give 0.
    vexa_float dGamma;
    vexa_uint32 iInt;
  } aGammas[] = {{0.000015, 1},        {-0.5, 0},         {-1e-9, 0},    {50000.0, 4294967295u},
                 {1e300, 4294967295u}, {std::nan(""), 0}, {-INFINITY, 0}};
  for (const auto& c : aGammas) {
    vexa_set_displaygamma(app, c.dGamma);
    EXPECT_EQ(vexa_get_displaygammaint(app), c.iInt) << c.dGamma;
  }

  vexa_handle h = app.handle();
  // Once the header is known the caching choice is fixed for this datastream. The refused call
  // leaves the property as it was.
  h->sSeq.bHeaderknown = true;
  EXPECT_EQ(vexa_set_cacheplayback(app, false), VEXA_NOTNOW);
  EXPECT_TRUE(vexa_get_cacheplayback(app));
  h->sStatus.bReading = true;
  EXPECT_EQ(vexa_set_suspensionmode(app, true), VEXA_NOTNOW);
  EXPECT_FALSE(vexa_get_suspensionmode(app));
  h->sStatus.bReading = false;
  EXPECT_EQ(vexa_set_maxcanvassize(app, 5, 6), VEXA_NOERROR);
  EXPECT_EQ(vexa_get_maxcanvaswidth(app), 5u);
  EXPECT_EQ(vexa_get_maxcanvasheight(app), 6u);
}

TEST(Properties, ProfilesThroughTheColourLibrary) {
  TestApp app;
  vexa_handle h = app.handle();
  EXPECT_EQ(vexa_set_outputsrgb(app), VEXA_NOERROR);
  EXPECT_NE(h->sProps.pOutputprofile, nullptr);
  EXPECT_EQ(vexa_set_srgbimplicit(app), VEXA_NOERROR);
  EXPECT_NE(h->sProps.pSRGBprofile, nullptr);

  // A profile from memory: lcms's own sRGB profile, serialised.
  cmsHPROFILE pSrgb = cmsCreate_sRGBProfile();
  cmsUInt32Number iSize = 0;
  // lcms is asked twice: with a null buffer it only reports the size needed, and the second call
  // fills a buffer of that size. The saved bytes don't depend on the profile, which can be closed
  // straight after.
  ASSERT_TRUE(cmsSaveProfileToMem(pSrgb, nullptr, &iSize));
  std::vector<uint8_t> aProfile(iSize);
  ASSERT_TRUE(cmsSaveProfileToMem(pSrgb, aProfile.data(), &iSize));
  cmsCloseProfile(pSrgb);
  EXPECT_EQ(vexa_set_outputprofile2(app, iSize, aProfile.data()), VEXA_NOERROR);
  EXPECT_NE(h->sProps.pOutputprofile, nullptr);

  // A failure drops the old profile and leaves the property empty.
  EXPECT_EQ(vexa_set_outputprofile(app, const_cast<char*>("/nonexistent/profile.icc")),
            VEXA_LCMSFAILED);
  EXPECT_EQ(h->sProps.pOutputprofile, nullptr);
  EXPECT_EQ(app.calls().errors.back().iExtra1, 1);
  // An ICC profile header alone takes 128 bytes, so these 100 bytes can't be a profile. The sRGB
  // property was filled by vexa_set_srgbimplicit above, so the null pointer shows that the old
  // profile was dropped.
  std::vector<uint8_t> aJunk(100, 7);
  EXPECT_EQ(vexa_set_srgbprofile2(app, 100, aJunk.data()), VEXA_LCMSFAILED);
  EXPECT_EQ(h->sProps.pSRGBprofile, nullptr);
}

TEST(Properties, StatusQueriesFollowTheFlags) {
  TestApp app;
  vexa_handle h = app.handle();
  EXPECT_FALSE(vexa_status_reading(app));
  // The queries mirror these flags directly, so the test sets them by hand with no stream open,
  // and clears them again before app ends.
  h->sStatus.bReading = h->sRead.bSuspended = h->sStatus.bWriting = h->sStatus.bTimerbreak = true;
  EXPECT_TRUE(vexa_status_reading(app));
  EXPECT_TRUE(vexa_status_suspendbreak(app));
  EXPECT_TRUE(vexa_status_writing(app));
  EXPECT_TRUE(vexa_status_timerbreak(app));
  h->sStatus.bReading = h->sRead.bSuspended = h->sStatus.bWriting = h->sStatus.bTimerbreak = false;
  EXPECT_EQ(vexa_get_bitdepth(app), 0);
  h->sInfo.iImagetype = vexa_it_mng;
  h->sImage.iBitdepth = 8;  // an embedded PNG inside an MNG is not reported
  EXPECT_EQ(vexa_get_bitdepth(app), 0);
  // Only the image type changes here; the stored depth of 8 stays the same. The getter's answer
  // thus depends on the type first.
  h->sInfo.iImagetype = vexa_it_png;
  EXPECT_EQ(vexa_get_bitdepth(app), 8);
}

// ---- the memory budget

namespace {

// An MNG whose one image header asks for an object far larger than its datastream: a 22-byte
// BASI of 33 554 464 x 24 RGB pixels, or an IHDR of 117 440 528 x 12.
Bytes huge_object_stream(bool bBasi) {
  // At 3 bytes a pixel the BASI needs 2415921408 bytes and the IHDR 4227859008. Both totals still
  // fit in 32 unsigned bits, so they are refused for exceeding the default budget of 1073741824
  // bytes and not because a size wrapped round.
  MngBuilder m(16, 16, 100);
  if (bBasi)
    m.chunk("BASI", Data().u32(33554464).u32(24).u8(8).u8(2).u8(0).u8(0).u8(0));
  else
    m.chunk("IHDR", Data().u32(117440528).u32(12).u8(8).u8(2).u8(0).u8(0).u8(0));
  return m.chunk("IEND").mend().bytes();
}

}  // namespace

TEST(MemoryLimit, DefaultSetAndGet) {
  TestApp app;
  EXPECT_EQ(vexa_get_memorylimit(app), vexa_uint64(1) << 30);
  EXPECT_EQ(vexa_set_memorylimit(app, 0), VEXA_NOERROR);
  EXPECT_EQ(vexa_get_memorylimit(app), 0u);
  // The low 32 bits of this value are all 0, so a limit cut to 32 bits anywhere on the way would
  // read back as 0, which means no limit.
  EXPECT_EQ(vexa_set_memorylimit(app, vexa_uint64(5) << 32), VEXA_NOERROR);
  EXPECT_EQ(vexa_get_memorylimit(app), vexa_uint64(5) << 32);
  EXPECT_EQ(vexa_set_memorylimit(nullptr, 1), VEXA_BADHANDLE);
  EXPECT_EQ(vexa_get_memorylimit(nullptr), 0u);
  // The limit is a property: a reset keeps it.
  ASSERT_EQ(vexa_reset(app), VEXA_NOERROR);
  EXPECT_EQ(vexa_get_memorylimit(app), vexa_uint64(5) << 32);
}

TEST(MemoryLimit, ATinyFileAskingForGigabytesIsRefusedAtOnce) {
  for (bool bBasi : {true, false}) {
    SCOPED_TRACE(bBasi ? "BASI 33554464 x 24" : "IHDR 117440528 x 12");
    TestApp app;
    app.set_input(huge_object_stream(bBasi));
    EXPECT_EQ(play(app), VEXA_NOMEMORY) << app.calls().describe();
    // Exactly one report is expected: the failure is not reported again as it passes back up
    // through the callers.
    EXPECT_EQ(app.calls().count_error(VEXA_NOMEMORY), 1) << app.calls().describe();
    // Refused before anything of that size was asked for.
    EXPECT_LT(app.memory().iPeakbytes, uint64_t(1) << 20);
    // The handle stays usable: after a reset the next datastream plays.
    ASSERT_EQ(vexa_reset(app), VEXA_NOERROR);
    app.calls().clear();
    app.set_input(solid_png(2, 2, 0x102030));
    EXPECT_EQ(play(app), VEXA_NOERROR) << app.calls().describe();
    EXPECT_EQ(app.canvas().get(1, 1), (RGBA{0x10, 0x20, 0x30, 255}));
  }
}

TEST(MemoryLimit, ManyLargeStoredChunksAreStoppedByTheBudget) {
  // Sixteen 256 KiB text chunks, each kept as a chunk record, against a 2 MiB budget.
  MngBuilder m(4, 4, 100);
  // One such text fits the budget easily, so it is the sum that counts. Eight times 262144 bytes
  // is already the full 2 MiB, with nothing left for keywords or anything else.
  const std::string zText(256 * 1024, 'x');
  for (int i = 0; i < 16; i++) m.chunk("tEXt", Data().str("Comment").zero().str(zText));
  const Bytes a = m.solid(4, 4, 0xFF0000).mend().bytes();
  TestApp app;
  ASSERT_EQ(vexa_set_memorylimit(app, 2u << 20), VEXA_NOERROR);
  app.set_input(a);
  EXPECT_EQ(play(app), VEXA_NOMEMORY) << app.calls().describe();
  EXPECT_EQ(app.calls().count_error(VEXA_NOMEMORY), 1);
  EXPECT_LT(app.calls().texts.size(), 16u);
  // The peak measured by the test application takes in the handle's own block too, so that size is
  // allowed on top of the budget.
  EXPECT_LE(app.memory().iPeakbytes, uint64_t(2u << 20) + sizeof(vexa_data_struct));
  // Without the budget's limit the same stream plays to its end; nothing leaks either way (the
  // test application checks every block at its end).
  ASSERT_EQ(vexa_reset(app), VEXA_NOERROR);
  ASSERT_EQ(vexa_set_memorylimit(app, 0), VEXA_NOERROR);
  app.calls().clear();
  app.set_input(a);
  EXPECT_EQ(play(app), VEXA_NOERROR) << app.calls().describe();
  EXPECT_EQ(app.calls().texts.size(), 16u);
}

TEST(MemoryLimit, ABudgetRaisedByTheApplicationAdmitsALargeImage) {
  // A 300 x 300 RGB image needs its 270 000-byte object, rows and zlib's window.
  const Bytes a = solid_png(300, 300, 0x336699);
  // The first limit is 262144 bytes, less than the 270000 of the object alone, so it must fail.
  // The second, 4194304 bytes, leaves ample room for the rest, and 0 switches the limit off.
  for (vexa_uint64 iLimit : {vexa_uint64(256) << 10, vexa_uint64(4) << 20, vexa_uint64(0)}) {
    SCOPED_TRACE("limit " + std::to_string(iLimit));
    TestApp app;
    ASSERT_EQ(vexa_set_memorylimit(app, iLimit), VEXA_NOERROR);
    app.set_input(a);
    const vexa_retcode iRetcode = play(app);
    if (iLimit == (256u << 10)) {
      EXPECT_EQ(iRetcode, VEXA_NOMEMORY) << app.calls().describe();
      EXPECT_TRUE(app.calls().has_error(VEXA_NOMEMORY));
    } else {
      EXPECT_EQ(iRetcode, VEXA_NOERROR) << app.calls().describe();
      // The last pixel is checked because it is right only if the image was decoded to its end.
      EXPECT_EQ(app.canvas().get(299, 299), (RGBA{0x33, 0x66, 0x99, 255}));
    }
  }
}

TEST(MemoryLimit, ZlibsBlocksCountAndAFailedOneIsOutOfMemory) {
  TestApp app;
  vexa_handle h = app.handle();
  const vexa_uint64 iBefore = h->sMemory.iUsed;
  void* p = vexa::vexazlib_alloc(h, 10, 100);
  ASSERT_NE(p, nullptr);
  // Ten items of 100 bytes make 1000. The count may rise by more, as zlib's free call passes no
  // size and the block's length has to be kept somewhere; after the free it must be back at
  // exactly iBefore.
  EXPECT_GE(h->sMemory.iUsed, iBefore + 1000);
  vexa::vexazlib_free(h, p);
  EXPECT_EQ(h->sMemory.iUsed, iBefore);
  // zlib refused its state by the budget: the image's inflate reports running out of memory.
  ASSERT_EQ(vexa_set_memorylimit(app, iBefore + 100), VEXA_NOERROR);
  EXPECT_EQ(vexa::vexazlib_alloc(h, 10, 100), nullptr);
  EXPECT_EQ(h->sMemory.iUsed, iBefore);
  // zlib answers a null result from its allocator with its own memory error, which has to reach
  // the application as VEXA_NOMEMORY and not as a fault in the compressed data.
  EXPECT_EQ(vexa::vexazlib_inflateinit(h), VEXA_NOMEMORY);
  EXPECT_TRUE(app.calls().has_error(VEXA_NOMEMORY)) << app.calls().describe();
}

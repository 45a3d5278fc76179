// The shared test kit of libvexa (namespace vexatest). Include "tests/support/testkit.h".
//
// TestApp: one engine handle and an application around it.
//   TestApp app;                     // vexa_initialize with checking memory callbacks and
//                                    // every callback of the Callback enum registered except
//                                    // getbkgdline (it changes the background the engine uses)
//   TestApp app(TestApp::Config c);  // c.bInitialize = false: call app.initialize() yourself
//                                    // (to make the handle's own allocation fail, say)
//   app.handle() / vexa_handle(app)  the handle (null after app.cleanup() or a failed init)
//   app.cleanup()                    vexa_cleanup on it; the destructor does it otherwise and
//                                    then fails the test (ADD_FAILURE) for every leaked block,
//                                    free of an unknown block, or free with a wrong size
//   app.shutdown()                   the same as the destructor but returns those problems as
//                                    texts instead of failing the test (for checking the kit)
//                                    (never vexa_cleanup a copy of the handle yourself)
//   app.set_callback(Callback::getbkgdline, true/false)  register or clear one callback
//   The handle's userdata is the TestApp, but the callbacks find their TestApp by the
//   handle, so a test may set userdata of its own.
//   Memory: every memalloc (zero-filled, calloc) is recorded address -> size in a registry
//   shared by all TestApps; each TestApp has its own pair of callbacks, so allocations are
//   told apart exactly even with several handles alive.
//   app.memory(): iAllocs, iFrees, iLive, iLivebytes, iPeakbytes, iAllocatedbytes (all bytes
//   ever allocated), problems (texts).
//   app.fail_allocation(n, bAll)     the n-th allocation from now (1 = the next) returns
//                                    null; with bAll that one and all later ones
//   app.allocation_count()           allocations made so far (for loops over n)
//
// Callback record, app.calls(): errors (ErrorCall: iCode, iSeverity, iChunkname, iChunkseq,
//   iExtra1, iExtra2, zText), iOpenstream, iClosestream, iReaddata (calls), aReadsizes
//   (sizes asked), headers (w, h), refreshes (Rect x, y, w, h), timers (ms), texts,
//   iSaves, seeks, needs, mends, unknowns (id and data copied), terms, aWritten (bytes given
//   to writedata), canvaslines / alphalines / bkgdlines (row numbers asked), iTickcalls,
//   iTraces. Helpers: error_codes(), has_error(code), count_error(code), describe().
//   calls().clear() forgets everything recorded so far.
// Answers, app.answers(): the result of each callback (errorproc false by default, processneed
//   false, all others true). Hooks, app.hooks(): std::function overrides for errorproc,
//   processheader, refresh, settimer, processneed, processmend, processunknown, processterm,
//   processtext, writedata (call number from 1, size, count written to report); a set hook is
//   called after recording and its result is the answer.
//
// Stream (the readdata input), app.input():
//   app.set_input(bytes)                  delivered whole: readdata gives min(asked, left)
//   app.set_input(bytes, Feed::slice(k))  at most k bytes per readdata
//   app.set_input(bytes, Feed::suspend(k))  suspension mode (set_input switches the handle's
//                                         property on, or off for the other feeds): k bytes
//                                         available at first, each readdata gives
//                                         min(asked, available), app.feed() makes k more
//                                         available (k 0: none at first, all on the first
//                                         feed); nothing available: true with count 0
//   app.feed() -> bool                    false when everything was available already
//   app.input().iFailat = n               a readdata that would deliver byte n (counted from
//                                         0) or any later one returns false
//   app.answers().bOpenstream / bClosestream = false   open/close fail
//   app.input().position(), available(), size(), at_end()
//
// Canvas, app.canvas(): rows in the canvas style (bytes per pixel 3 or 4; RGB8_A8 has its
//   separate alpha plane behind getalphaline) and a background plane of 3 bytes per pixel
//   behind getbkgdline. Sized at processheader unless fixed with canvas().fix(w, h).
//   app.set_canvas_style(s)   sets the handle's property and the canvas layout
//   app.set_bkgd_style(s)     the same for the background rows (0 RGB, 1 BGR)
//   canvas().fill(RGBA), fill_bkgd(RGB), set(x, y, RGBA), get(x, y) -> RGBA (channels as
//   stored; alpha 255 for styles without alpha), set_bkgd(x, y, RGB), row(y), alpha_row(y),
//   bkgd_row(y), snapshot() -> Picture (RGBA8 as get() reads it), width(), height().
//   first_difference(picture a, picture b) -> "" or a text naming the first differing pixel.
//   canvas().iMaxbytes: a header asking for more is not allocated (the canvas stays 0 x 0).
//   A row asked outside 0..height-1 fails the test and gets a scratch row. Every row has guard
//   bytes behind it; a write past a row's end fails the test (checked at refresh and end).
//   canvas().iInitfill: the byte every new canvas is filled with (0).
//
// Virtual clock, app.clock(): now(), set(ms), advance(ms); iStep > 0 adds that much after
//   each gettickcount call (time spent decoding); iLinestep > 0 adds that much at every canvas
//   row the engine asks for (decoding that takes time by the rows it draws).
//
// Play driver:
//   play(app [, PlayOptions]) -> final code: vexa_readdisplay, then while VEXA_TIMERWAIT
//     advances the clock by the requested delay and calls vexa_display_resume, while
//     VEXA_READSUSPENDED feeds more input and resumes; stops on 0 or an error.
//   drive(app, first code [, options])  the same loop from a code already returned
//   display_all(app [, options])        vexa_display, then the loop
//   read_all(app)                       vexa_read, then vexa_read_resume + feed while suspended
//   PlayOptions: iMaxsteps (100000 resumes that fed no new input, i.e. timer waits and empty
//     suspensions; exceeding it fails the test), iStoptime (stop once the clock would pass
//     it, no failure), iStopframes (stop after that many frames), bReadresume (resume a
//     suspension with vexa_read_resume instead of vexa_display_resume).
//   Frames, app.frames(): one Frame per refresh callback (Picture snapshot, virtual time iTime,
//     refreshed Rect), recorded while app.bRecordframes (true).
//   Waits, app.waits(): one TimerWait per VEXA_TIMERWAIT the driver answered (iAt: the clock
//     when the engine returned, iMsecs: the timer, bFrame: vexa_status_frametimer, so
//     iAt + iMsecs of a frame timer is when the next frame begins).
//   shown_frames(bytes, stop time[, background]) -> the frames a viewer sees (Shown: picture
//     and delay), the refreshes of one moment on the virtual clock taken together.
//
// Chunk builder (chunk_builder.h), all output std::vector<uint8_t> (Bytes):
//   ChunkBuilder().signature_png().ihdr(w, h, depth, colortype[, comp, filter, interlace])
//     .plte({0xRRGGBB, ...}).trns(bytes).idat(raw rows[, IdatOptions]).iend().bytes()
//   signature_mng(), signature_jng(), raw(bytes), chunk("tEXt", data), mhdr(w, h, ticks,
//   layers, frames, playtime, simplicity) (28 bytes), mhdr12(w, h, ticks), mend(),
//   jhdr(w, h, colortype, depth, comp, interlace, alpha depth, comp, filter, interlace).
//   idat() filters the full image's raw rows (IdatOptions::aFilters: one type or a per-row
//   list), Adam7-interlaces them when the last ihdr() said so, deflates (iLevel) and splits
//   into chunks (aSplit sizes); idat_compressed(zlib bytes, split) for data made elsewhere.
//   Breaking: bad_crc(i), wrong_length(len, i) (i = chunk index from 0, -1 the last),
//   truncate(n). chunk_offset(i), chunk_count().
//   Data().u8(v).u16(v).u32(v).i32(v).str("text").zero().bytes(b).fill(n, v): chunk data.
//   put_u8/u16/u32/i32, get_u16/u32, chunk_id("IHDR"), chunk_name(id), crc32_of(bytes),
//   ImageFormat{w, h, depth, colortype} (row_bytes, filter_bpp, image_bytes),
//   pack_rows(format, samples), filter_rows, encode_image, adam7_extract, adam7_columns/rows,
//   kAdam7, deflate_bytes, inflate_bytes, solid_png(w, h, 0xRRGGBB[, alpha]), read_file(path).
//
// PngSuite: pngsuite_dir() (environment VEXA_PNGSUITE_DIR, else the build's setting, which is
//   the repository's tests/data/pngsuite), pngsuite_file(name) -> path; VEXA_REQUIRE_PNGSUITE()
//   fails the test when the images are missing (they belong to every checkout).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "chunk_builder.h"
#include "libvexa.h"

namespace vexatest {

// ---- the callback record

struct ErrorCall {
  vexa_retcode iCode;
  vexa_int8 iSeverity;
  vexa_chunkid iChunkname;
  vexa_uint32 iChunkseq;
  vexa_int32 iExtra1;
  vexa_int32 iExtra2;
  std::string zText;
};

struct Rect {
  uint32_t iX, iY, iWidth, iHeight;
  bool operator==(const Rect& o) const {
    return iX == o.iX && iY == o.iY && iWidth == o.iWidth && iHeight == o.iHeight;
  }
};
std::ostream& operator<<(std::ostream& os, const Rect& r);

struct TextCall {
  vexa_uint8 iType;
  std::string zKeyword, zText, zLanguage, zTranslation;
};

struct UnknownCall {
  vexa_chunkid iChunkid;
  vexa_uint32 iRawlen;
  Bytes aData;
};

struct TermCall {
  vexa_uint8 iTermaction, iIteraction;
  vexa_uint32 iDelay, iItermax;
};

struct MendCall {
  vexa_uint32 iIterationsdone, iIterationsleft;
};

struct CallbackRecord {
  std::vector<ErrorCall> errors;
  int iOpenstream = 0;
  int iClosestream = 0;
  int iReaddata = 0;
  std::vector<uint32_t> aReadsizes;
  std::vector<std::pair<uint32_t, uint32_t>> headers;
  std::vector<Rect> refreshes;
  std::vector<uint32_t> timers;
  std::vector<TextCall> texts;
  int iSaves = 0;
  std::vector<std::string> seeks;
  std::vector<std::string> needs;
  std::vector<MendCall> mends;
  std::vector<UnknownCall> unknowns;
  std::vector<TermCall> terms;
  Bytes aWritten;
  int iWritedata = 0;
  std::vector<uint32_t> canvaslines, alphalines, bkgdlines;
  int iTickcalls = 0;
  int iTraces = 0;

  std::vector<vexa_retcode> error_codes() const;
  bool has_error(vexa_retcode iCode) const { return count_error(iCode) > 0; }
  int count_error(vexa_retcode iCode) const;
  std::string describe() const;  // the errors, one per line, for failure messages
  void clear() { *this = CallbackRecord(); }
};

struct Answers {
  bool bErrorproc = false;
  bool bOpenstream = true;
  bool bClosestream = true;
  bool bWritedata = true;
  bool bProcessheader = true;
  bool bProcesstext = true;
  bool bProcesssave = true;
  bool bProcessseek = true;
  bool bProcessneed = false;
  bool bProcessmend = true;
  bool bProcessunknown = true;
  bool bProcessterm = true;
  bool bRefresh = true;
  bool bSettimer = true;
};

struct Hooks {
  std::function<bool(const ErrorCall&)> errorproc;
  std::function<bool(uint32_t iWidth, uint32_t iHeight)> processheader;
  std::function<bool(const Rect&)> refresh;
  std::function<bool(uint32_t iMsecs)> settimer;
  std::function<bool(const std::string& zKeyword)> processneed;
  std::function<bool(const MendCall&)> processmend;
  std::function<bool(const UnknownCall&)> processunknown;
  std::function<bool(const TermCall&)> processterm;
  std::function<bool(const TextCall&)> processtext;
  // writedata: the call's number (from 1) and size; may lower the count reported as written
  std::function<bool(int iCall, uint32_t iLen, uint32_t* pWritten)> writedata;
};

// The callbacks TestApp can register.
enum class Callback {
  openstream,
  closestream,
  readdata,
  writedata,
  errorproc,
  processheader,
  processtext,
  processsave,
  processseek,
  processneed,
  processmend,
  processunknown,
  processterm,
  getcanvasline,
  getbkgdline,
  getalphaline,
  refresh,
  gettickcount,
  settimer
};

// ---- memory

struct MemoryStats {
  uint64_t iAllocs = 0;  // successful allocations
  uint64_t iFailed = 0;  // allocations refused on purpose
  uint64_t iFrees = 0;
  uint64_t iLive = 0;  // blocks currently allocated
  uint64_t iLivebytes = 0;
  uint64_t iPeakbytes = 0;
  uint64_t iAllocatedbytes = 0;       // every successful allocation's size, added up
  std::vector<std::string> problems;  // wrong frees so far (leaks are added at shutdown)
};

// ---- the input stream

struct Feed {
  enum Mode { whole, slices, suspension } eMode = whole;
  uint32_t iStep = 0;
  static Feed all() { return Feed{whole, 0}; }
  static Feed slice(uint32_t k) { return Feed{slices, k}; }
  static Feed suspend(uint32_t k) { return Feed{suspension, k}; }
};

class Stream {
 public:
  void set(const Bytes& aData, Feed sFeed);
  // The readdata behaviour: fills at most iAsked bytes, returns the count.
  uint32_t deliver(uint8_t* pBuf, uint32_t iAsked);
  uint32_t deliverable(uint32_t iAsked) const;  // what deliver would give now
  bool feed();                                  // suspension mode: iStep more bytes available
  size_t position() const { return iPos; }
  size_t available() const;
  size_t size() const { return aData.size(); }
  bool at_end() const { return iPos >= aData.size(); }
  Feed feed_mode() const { return sFeed; }
  size_t iFailat = SIZE_MAX;  // a readdata that would deliver byte iFailat or later fails

 private:
  Bytes aData;
  Feed sFeed;
  size_t iPos = 0;
  size_t iAvailable = 0;  // suspension mode: bytes delivered or deliverable so far
};

// ---- the canvas

struct RGBA {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const RGBA& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
  bool operator!=(const RGBA& o) const { return !(*this == o); }
};
std::ostream& operator<<(std::ostream& os, const RGBA& c);

// An RGBA8 picture (a canvas snapshot).
struct Picture {
  uint32_t iWidth = 0, iHeight = 0;
  std::vector<uint8_t> aRGBA;
  RGBA at(uint32_t x, uint32_t y) const;
  bool operator==(const Picture& o) const {
    return iWidth == o.iWidth && iHeight == o.iHeight && aRGBA == o.aRGBA;
  }
};
void PrintTo(const Picture& p, std::ostream* os);  // size and a checksum, not every byte
std::string first_difference(const Picture& a, const Picture& b);

class Canvas {
 public:
  static constexpr uint32_t kGuard = 16;
  static constexpr uint8_t kGuardbyte = 0xA5;

  void set_style(vexa_uint32 iStyle);  // keeps the pixels only if the size per pixel is equal
  void set_bkgd_style(vexa_uint32 iStyle) { iBkgdstyle = iStyle; }
  vexa_uint32 style() const { return iStyle; }
  uint32_t bytes_per_pixel() const { return iBpp; }
  bool has_alpha_plane() const { return iStyle == VEXA_CANVAS_RGB8_A8; }

  void resize(uint32_t iWidth, uint32_t iHeight);  // contents become iInitfill
  void fix(uint32_t iWidth, uint32_t iHeight);     // resize and ignore processheader sizes
  bool fixed() const { return bFixed; }
  uint32_t width() const { return iWidth; }
  uint32_t height() const { return iHeight; }

  void fill(RGBA c);
  void set(uint32_t x, uint32_t y, RGBA c);
  RGBA get(uint32_t x, uint32_t y) const;
  void fill_bkgd(RGBA c);  // alpha ignored
  void set_bkgd(uint32_t x, uint32_t y, RGBA c);
  RGBA get_bkgd(uint32_t x, uint32_t y) const;
  Picture snapshot() const;

  uint8_t* row(uint32_t y) { return &aRows[size_t(y) * stride()]; }
  uint8_t* alpha_row(uint32_t y) { return &aAlpha[size_t(y) * (iWidth + kGuard)]; }
  uint8_t* bkgd_row(uint32_t y) { return &aBkgd[size_t(y) * (size_t(iWidth) * 3 + kGuard)]; }
  // Rows for the callbacks: a scratch row (and a test failure) outside the canvas.
  uint8_t* canvas_line(uint32_t y);
  uint8_t* alpha_line(uint32_t y);
  uint8_t* bkgd_line(uint32_t y);
  // Fails the test (once) when a guard byte behind any row was overwritten.
  void check_guards();

  uint8_t iInitfill = 0;
  uint64_t iMaxbytes = uint64_t(1) << 26;  // a larger canvas is not allocated (stays 0 x 0)

 private:
  size_t stride() const { return size_t(iWidth) * iBpp + kGuard; }
  uint8_t* scratch(uint32_t iWanted);
  vexa_uint32 iStyle = VEXA_CANVAS_RGB8;
  vexa_uint32 iBkgdstyle = VEXA_BKGD_RGB8;
  uint32_t iBpp = 3;
  uint32_t iWidth = 0, iHeight = 0;
  uint32_t iLastwidth = 0;
  bool bFixed = false;
  bool bGuardsreported = false;
  std::vector<uint8_t> aRows, aAlpha, aBkgd, aScratch;
};

// ---- the clock

class Clock {
 public:
  uint32_t now() const { return iNow; }
  void set(uint32_t iMs) { iNow = iMs; }
  void advance(uint32_t iMs) { iNow += iMs; }
  uint32_t tick() {  // what gettickcount answers
    uint32_t iResult = iNow;
    iNow += iStep;
    return iResult;
  }
  uint32_t iStep = 0;
  uint32_t iLinestep = 0;

 private:
  uint32_t iNow = 0;
};

struct TimerWait {
  uint32_t iAt, iMsecs;
  bool bFrame;
};

struct Frame {
  Picture sPicture;
  uint32_t iTime;
  Rect sRect;
};

// ---- the application

class TestApp {
 public:
  struct Config {
    bool bInitialize = true;
  };
  TestApp() : TestApp(Config()) {}
  explicit TestApp(const Config& sConfig);
  ~TestApp();
  TestApp(const TestApp&) = delete;
  TestApp& operator=(const TestApp&) = delete;

  bool initialize();  // vexa_initialize and callback registration; false when it failed
  vexa_handle handle() const { return hHandle; }
  operator vexa_handle() const { return hHandle; }
  vexa_retcode cleanup();
  std::vector<std::string> shutdown();

  void set_callback(Callback eCallback, bool bOn);

  CallbackRecord& calls() { return sCalls; }
  Answers& answers() { return sAnswers; }
  Hooks& hooks() { return sHooks; }
  Stream& input() { return sStream; }
  Canvas& canvas() { return sCanvas; }
  Clock& clock() { return sClock; }
  std::vector<Frame>& frames() { return aFrames; }
  std::vector<TimerWait>& waits() { return aWaits; }
  const MemoryStats& memory() const { return sMemory; }

  void set_input(const Bytes& aData, Feed sFeed = Feed::all());
  bool feed() { return sStream.feed(); }
  void set_canvas_style(vexa_uint32 iStyle);
  void set_bkgd_style(vexa_uint32 iStyle);

  void fail_allocation(uint64_t iNth, bool bAll = false);
  uint64_t allocation_count() const { return sMemory.iAllocs + sMemory.iFailed; }

  bool bRecordframes = true;

  // Used by the callbacks.
  static TestApp* of(vexa_handle hHandle);
  void* on_alloc(vexa_uint32 iLen);
  void on_free(void* p, vexa_uint32 iLen);
  int slot() const { return iSlot; }

 private:
  friend struct CallbackTable;
  vexa_handle hHandle = nullptr;
  int iSlot = -1;
  bool bShutdown = false;
  CallbackRecord sCalls;
  Answers sAnswers;
  Hooks sHooks;
  Stream sStream;
  Canvas sCanvas;
  Clock sClock;
  std::vector<Frame> aFrames;
  std::vector<TimerWait> aWaits;
  MemoryStats sMemory;
  uint64_t iFailfrom = 0;  // allocation number that fails (0: none)
  bool bFailall = false;
};

// ---- the play driver

struct PlayOptions {
  uint64_t iMaxsteps = 100000;
  uint32_t iStoptime = UINT32_MAX;
  size_t iStopframes = SIZE_MAX;
  bool bReadresume = false;
};

vexa_retcode drive(TestApp& app, vexa_retcode iFirst, const PlayOptions& sOptions = {});
vexa_retcode play(TestApp& app, const PlayOptions& sOptions = {});
vexa_retcode display_all(TestApp& app, const PlayOptions& sOptions = {});
vexa_retcode read_all(TestApp& app, const PlayOptions& sOptions = {});

// What is on the screen from one moment until the next: the picture and how long it stays.
struct Shown {
  Picture sPicture;
  uint32_t iDelay;
};
// A datastream's frames under the play driver, as a viewer sees them: the refreshes of one
// moment on the virtual clock make one frame (the last picture counts), shown until the next
// moment (the last frame: 0). RGBA on transparency, or RGB onto iBackground (0xRRGGBB) when
// it is not negative; the play stops once the clock would pass iStoptime.
std::vector<Shown> shown_frames(const Bytes& aStream, uint32_t iStoptime, int iBackground = -1);

// ---- PngSuite

std::string pngsuite_dir();
std::string pngsuite_file(const std::string& zName);
bool have_pngsuite();

#define VEXA_REQUIRE_PNGSUITE()                                               \
  do {                                                                        \
    if (!::vexatest::have_pngsuite())                                         \
      GTEST_FAIL() << "PngSuite not found at " << ::vexatest::pngsuite_dir(); \
  } while (0)

}  // namespace vexatest

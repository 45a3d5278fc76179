// The test application: checked memory, recorded callbacks, the input stream, the canvas.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <utility>

#include "testkit.h"

namespace vexatest {

namespace {

// ---- the allocation registry shared by every TestApp

// Each TestApp owns one slot: a memalloc/memfree pair of its own, so that an allocation made
// before the handle exists (the handle itself) is still charged to the right application.
constexpr int kSlots = 64;

// What is remembered about a live block: the size asked for, to compare with the size given to
// memfree, and the slot of the application that it is charged to.
struct Block {
  vexa_uint32 iSize;
  int iSlot;
};

// Applications on different threads share the registry, the slots and the handle map: every
// access to them holds this lock (never across a call into the engine, which calls back).
std::mutex& kit_mutex() {
  // A static inside a function is created on first use, and C++ lets only one thread do that, so
  // the lock exists whenever it is needed. It is not recursive: code that holds it must not call a
  // function that takes it.
  static std::mutex sMutex;
  return sMutex;
}

// Keyed by block address. An entry exists from on_alloc until on_free or the leak sweep in
// shutdown() removes it.
std::map<void*, Block>& registry() {
  static std::map<void*, Block> aBlocks;
  return aBlocks;
}

// A null entry is a free slot. The reference lets the constructor claim an entry and shutdown()
// clear it.
TestApp*& slot_app(int i) {
  static TestApp* aApps[kSlots] = {};
  return aApps[i];
}

std::map<vexa_handle, TestApp*>& handles() {
  static std::map<vexa_handle, TestApp*> aHandles;
  return aHandles;
}

template <int I>
vexa_ptr slot_alloc(vexa_uint32 iLen) {
  TestApp* pApp = slot_app(I);
  if (pApp == nullptr) {
    ADD_FAILURE() << "memalloc of " << iLen << " bytes through a finished application";
    return nullptr;
  }
  return pApp->on_alloc(iLen);
}

template <int I>
void slot_free(vexa_ptr p, vexa_uint32 iLen) {
  TestApp* pApp = slot_app(I);
  if (pApp == nullptr) {
    ADD_FAILURE() << "memfree of " << iLen << " bytes through a finished application";
    return;
  }
  pApp->on_free(p, iLen);
}

// Expands 0 to 63 into a table whose entry i is slot_alloc<i>, so that kAllocs[iSlot] and
// slot_app(iSlot) belong to the same application. make_frees does the same for memfree.
template <size_t... I>
constexpr std::array<vexa_memalloc, kSlots> make_allocs(std::index_sequence<I...>) {
  return {{&slot_alloc<int(I)>...}};
}
template <size_t... I>
constexpr std::array<vexa_memfree, kSlots> make_frees(std::index_sequence<I...>) {
  return {{&slot_free<int(I)>...}};
}
constexpr std::array<vexa_memalloc, kSlots> kAllocs =
    make_allocs(std::make_index_sequence<kSlots>());
constexpr std::array<vexa_memfree, kSlots> kFrees = make_frees(std::make_index_sequence<kSlots>());

// Building a std::string from a null pointer is undefined, so null becomes an empty string; the
// records therefore cannot tell a null text from an empty one.
std::string text_of(vexa_pchar z) {
  return z == nullptr ? std::string() : std::string(z);
}

// Byte positions of R, G, B and A in a canvas pixel; A -1 none, -2 in the alpha plane.
struct Layout {
  int iR, iG, iB, iA;
};

// The premultiplied style has the positions of plain BGRA, and nothing here divides by alpha:
// colours are read back as stored. A style not listed is read as RGBA.
Layout layout_of(vexa_uint32 iStyle) {
  switch (iStyle) {
    case VEXA_CANVAS_RGB8: return {0, 1, 2, -1};
    case VEXA_CANVAS_BGR8: return {2, 1, 0, -1};
    case VEXA_CANVAS_RGBA8: return {0, 1, 2, 3};
    case VEXA_CANVAS_BGRA8: return {2, 1, 0, 3};
    case VEXA_CANVAS_BGRA8PM: return {2, 1, 0, 3};
    case VEXA_CANVAS_ARGB8: return {1, 2, 3, 0};
    case VEXA_CANVAS_ABGR8: return {3, 2, 1, 0};
    case VEXA_CANVAS_RGB8_A8: return {0, 1, 2, -2};
    default: return {0, 1, 2, 3};
  }
}

}  // namespace

// ---- the callbacks

struct CallbackTable {
  // The callbacks share one pattern: find the application, count or record the call, then return
  // the test's hook result if one is set, otherwise the fixed answer. For an unknown handle of()
  // has already reported the failure, and a neutral value goes back.
  static TestApp* app(vexa_handle h) { return TestApp::of(h); }

  static vexa_bool openstream(vexa_handle h) {
    TestApp* a = app(h);
    if (a == nullptr) return false;
    a->sCalls.iOpenstream++;
    return a->sAnswers.bOpenstream;
  }
  static vexa_bool closestream(vexa_handle h) {
    TestApp* a = app(h);
    if (a == nullptr) return false;
    a->sCalls.iClosestream++;
    return a->sAnswers.bClosestream;
  }
  static vexa_bool readdata(vexa_handle h, vexa_ptr pBuf, vexa_uint32 iLen, vexa_uint32* pRead) {
    TestApp* a = app(h);
    // Cleared before any early return, so a failed read reports 0 bytes rather than whatever the
    // caller's variable held.
    if (pRead != nullptr) *pRead = 0;
    if (a == nullptr) return false;
    a->sCalls.iReaddata++;
    a->sCalls.aReadsizes.push_back(iLen);
    Stream& s = a->sStream;
    // Checked before anything is delivered, so a failing read leaves the position alone. With
    // iFailat 100 and position 96, a read yielding 4 bytes still succeeds and one yielding 8
    // fails.
    if (s.position() + s.deliverable(iLen) > s.iFailat) return false;
    uint32_t iGot = s.deliver(static_cast<uint8_t*>(pBuf), iLen);
    if (pRead != nullptr) *pRead = iGot;
    // A short or empty read still returns true; the caller learns of it only through *pRead.
    return true;
  }
  static vexa_bool writedata(vexa_handle h, vexa_ptr pBuf, vexa_uint32 iLen,
                             vexa_uint32* pWritten) {
    TestApp* a = app(h);
    if (pWritten != nullptr) *pWritten = 0;
    if (a == nullptr) return false;
    a->sCalls.iWritedata++;
    const uint8_t* p = static_cast<const uint8_t*>(pBuf);
    if (p != nullptr) a->sCalls.aWritten.insert(a->sCalls.aWritten.end(), p, p + iLen);
    if (pWritten != nullptr) *pWritten = iLen;
    // The hook gets the number of this call, counted from 1, and may report fewer bytes written.
    // aWritten already holds the whole buffer by then, whatever the hook answers.
    if (a->sHooks.writedata) {
      uint32_t iWritten = iLen;
      const bool bResult = a->sHooks.writedata(a->sCalls.iWritedata, iLen, &iWritten);
      if (pWritten != nullptr) *pWritten = iWritten;
      return bResult;
    }
    return a->sAnswers.bWritedata;
  }
  static vexa_bool errorproc(vexa_handle h, vexa_retcode iCode, vexa_int8 iSeverity,
                             vexa_chunkid iChunkname, vexa_uint32 iChunkseq, vexa_int32 iExtra1,
                             vexa_int32 iExtra2, vexa_pchar zText) {
    TestApp* a = app(h);
    if (a == nullptr) return false;
    ErrorCall sCall{iCode, iSeverity, iChunkname, iChunkseq, iExtra1, iExtra2, text_of(zText)};
    // Recorded before the hook runs, so a hook that looks at the record finds the current error in
    // it.
    a->sCalls.errors.push_back(sCall);
    return a->sHooks.errorproc ? a->sHooks.errorproc(sCall) : a->sAnswers.bErrorproc;
  }
  static vexa_bool traceproc(vexa_handle h, vexa_int32, vexa_int32, vexa_pchar) {
    TestApp* a = app(h);
    if (a != nullptr) a->sCalls.iTraces++;
    return true;
  }
  static vexa_bool processheader(vexa_handle h, vexa_uint32 iWidth, vexa_uint32 iHeight) {
    TestApp* a = app(h);
    if (a == nullptr) return false;
    a->sCalls.headers.emplace_back(iWidth, iHeight);
    // The canvas takes the size of the image unless the test has fixed it. This comes before the
    // hook, which can thus already draw on the new canvas or resize it.
    if (!a->sCanvas.fixed()) a->sCanvas.resize(iWidth, iHeight);
    return a->sHooks.processheader ? a->sHooks.processheader(iWidth, iHeight)
                                   : a->sAnswers.bProcessheader;
  }
  static vexa_bool processtext(vexa_handle h, vexa_uint8 iType, vexa_pchar zKeyword,
                               vexa_pchar zText, vexa_pchar zLanguage, vexa_pchar zTranslation) {
    TestApp* a = app(h);
    if (a == nullptr) return false;
    TextCall sCall{iType, text_of(zKeyword), text_of(zText), text_of(zLanguage),
                   text_of(zTranslation)};
    a->sCalls.texts.push_back(sCall);
    return a->sHooks.processtext ? a->sHooks.processtext(sCall) : a->sAnswers.bProcesstext;
  }
  static vexa_bool processsave(vexa_handle h) {
    TestApp* a = app(h);
    if (a == nullptr) return false;
    a->sCalls.iSaves++;
    return a->sAnswers.bProcesssave;
  }
  static vexa_bool processseek(vexa_handle h, vexa_pchar zName) {
    TestApp* a = app(h);
    if (a == nullptr) return false;
    a->sCalls.seeks.push_back(text_of(zName));
    return a->sAnswers.bProcessseek;
  }
  static vexa_bool processneed(vexa_handle h, vexa_pchar zKeyword) {
    TestApp* a = app(h);
    if (a == nullptr) return false;
    a->sCalls.needs.push_back(text_of(zKeyword));
    return a->sHooks.processneed ? a->sHooks.processneed(a->sCalls.needs.back())
                                 : a->sAnswers.bProcessneed;
  }
  static vexa_bool processmend(vexa_handle h, vexa_uint32 iDone, vexa_uint32 iLeft) {
    TestApp* a = app(h);
    if (a == nullptr) return false;
    MendCall sCall{iDone, iLeft};
    a->sCalls.mends.push_back(sCall);
    return a->sHooks.processmend ? a->sHooks.processmend(sCall) : a->sAnswers.bProcessmend;
  }
  static vexa_bool processunknown(vexa_handle h, vexa_chunkid iId, vexa_uint32 iLen,
                                  vexa_ptr pData) {
    TestApp* a = app(h);
    if (a == nullptr) return false;
    UnknownCall sCall{iId, iLen, {}};
    const uint8_t* p = static_cast<const uint8_t*>(pData);
    // The data is copied into the record. With a null pointer aData stays empty while iLen keeps
    // the length that was passed.
    if (p != nullptr) sCall.aData.assign(p, p + iLen);
    a->sCalls.unknowns.push_back(sCall);
    return a->sHooks.processunknown ? a->sHooks.processunknown(sCall) : a->sAnswers.bProcessunknown;
  }
  static vexa_bool processterm(vexa_handle h, vexa_uint8 iTermaction, vexa_uint8 iIteraction,
                               vexa_uint32 iDelay, vexa_uint32 iItermax) {
    TestApp* a = app(h);
    if (a == nullptr) return false;
    TermCall sCall{iTermaction, iIteraction, iDelay, iItermax};
    a->sCalls.terms.push_back(sCall);
    return a->sHooks.processterm ? a->sHooks.processterm(sCall) : a->sAnswers.bProcessterm;
  }
  static vexa_ptr getcanvasline(vexa_handle h, vexa_uint32 iLine) {
    TestApp* a = app(h);
    if (a == nullptr) return nullptr;
    a->sCalls.canvaslines.push_back(iLine);
    // Each requested line moves the test clock on by iLinestep, which lets a test make drawing
    // take time without waiting.
    a->sClock.advance(a->sClock.iLinestep);
    return a->sCanvas.canvas_line(iLine);
  }
  static vexa_ptr getalphaline(vexa_handle h, vexa_uint32 iLine) {
    TestApp* a = app(h);
    if (a == nullptr) return nullptr;
    a->sCalls.alphalines.push_back(iLine);
    return a->sCanvas.alpha_line(iLine);
  }
  static vexa_ptr getbkgdline(vexa_handle h, vexa_uint32 iLine) {
    TestApp* a = app(h);
    if (a == nullptr) return nullptr;
    a->sCalls.bkgdlines.push_back(iLine);
    return a->sCanvas.bkgd_line(iLine);
  }
  static vexa_bool refresh(vexa_handle h, vexa_uint32 iX, vexa_uint32 iY, vexa_uint32 iWidth,
                           vexa_uint32 iHeight) {
    TestApp* a = app(h);
    if (a == nullptr) return false;
    Rect sRect{iX, iY, iWidth, iHeight};
    a->sCalls.refreshes.push_back(sRect);
    // The guards are looked at on each refresh, before the frame is copied, so an overrun is
    // reported close to the drawing that caused it.
    a->sCanvas.check_guards();
    if (a->bRecordframes)
      a->aFrames.push_back(Frame{a->sCanvas.snapshot(), a->sClock.now(), sRect});
    return a->sHooks.refresh ? a->sHooks.refresh(sRect) : a->sAnswers.bRefresh;
  }
  static vexa_uint32 gettickcount(vexa_handle h) {
    TestApp* a = app(h);
    if (a == nullptr) return 0;
    a->sCalls.iTickcalls++;
    return a->sClock.tick();
  }
  static vexa_bool settimer(vexa_handle h, vexa_uint32 iMsecs) {
    TestApp* a = app(h);
    if (a == nullptr) return false;
    a->sCalls.timers.push_back(iMsecs);
    return a->sHooks.settimer ? a->sHooks.settimer(iMsecs) : a->sAnswers.bSettimer;
  }
};

// ---- the callback record

std::ostream& operator<<(std::ostream& os, const Rect& r) {
  return os << "(" << r.iX << ", " << r.iY << ", " << r.iWidth << " x " << r.iHeight << ")";
}

std::ostream& operator<<(std::ostream& os, const RGBA& c) {
  return os << "RGBA(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a)
            << ")";
}

std::vector<vexa_retcode> CallbackRecord::error_codes() const {
  std::vector<vexa_retcode> aCodes;
  for (const ErrorCall& e : errors) aCodes.push_back(e.iCode);
  return aCodes;
}

int CallbackRecord::count_error(vexa_retcode iCode) const {
  int n = 0;
  // The comparison counts as 0 or 1.
  for (const ErrorCall& e : errors) n += e.iCode == iCode;
  return n;
}

std::string CallbackRecord::describe() const {
  std::ostringstream os;
  for (const ErrorCall& e : errors) {
    os << "error " << e.iCode << " severity " << int(e.iSeverity) << " in "
       << chunk_name(e.iChunkname) << " #" << e.iChunkseq << " (" << e.iExtra1 << ", " << e.iExtra2
       << "): " << e.zText << "\n";
  }
  return os.str();
}

// ---- the stream

void Stream::set(const Bytes& aBytes, Feed sMode) {
  aData = aBytes;
  sFeed = sMode;
  iPos = 0;
  iAvailable =
      sMode.eMode == Feed::suspension ? std::min<size_t>(sMode.iStep, aData.size()) : aData.size();
}

size_t Stream::available() const {
  // The sizes are unsigned, so the comparison keeps the difference from wrapping round.
  return iAvailable > iPos ? iAvailable - iPos : 0;
}

// Tells how much a read would yield without moving the position, which readdata needs for its
// failure check. In slices mode a step of 4 turns a request for 10 bytes into 4, even when more is
// available.
uint32_t Stream::deliverable(uint32_t iAsked) const {
  size_t n = std::min<size_t>(iAsked, available());
  if (sFeed.eMode == Feed::slices && sFeed.iStep > 0) n = std::min<size_t>(n, sFeed.iStep);
  return uint32_t(n);
}

uint32_t Stream::deliver(uint8_t* pBuf, uint32_t iAsked) {
  size_t n = deliverable(iAsked);
  // An empty vector may have a null data pointer, which memcpy must not be given even for a length
  // of zero.
  if (n > 0) std::memcpy(pBuf, aData.data() + iPos, n);
  iPos += n;
  return uint32_t(n);
}

// Releases the next step of a suspended stream. With 10 bytes and a step of 4 the available end
// goes from 4 to 8 to 10, and the next call returns false. A step of 0 releases all the rest at
// once.
bool Stream::feed() {
  if (iAvailable >= aData.size()) return false;
  size_t iStep = sFeed.eMode == Feed::suspension && sFeed.iStep > 0 ? sFeed.iStep : aData.size();
  iAvailable = std::min(aData.size(), iAvailable + iStep);
  return true;
}

// ---- the canvas

RGBA Picture::at(uint32_t x, uint32_t y) const {
  const uint8_t* p = &aRGBA[(size_t(y) * iWidth + x) * 4];
  return RGBA{p[0], p[1], p[2], p[3]};
}

// GoogleTest finds this function by its name and uses it in failure messages, which then show size
// and checksum rather than a dump of all pixels. std::dec puts the stream back for later numbers.
void PrintTo(const Picture& p, std::ostream* os) {
  *os << "Picture " << p.iWidth << " x " << p.iHeight << " (crc " << std::hex << crc32_of(p.aRGBA)
      << std::dec << ")";
}

// Names the first differing pixel, going row by row from the top, or returns an empty string for
// equal pictures. Sizes are compared first because at() would otherwise read outside the smaller
// picture.
std::string first_difference(const Picture& a, const Picture& b) {
  std::ostringstream os;
  if (a.iWidth != b.iWidth || a.iHeight != b.iHeight) {
    os << "sizes differ: " << a.iWidth << " x " << a.iHeight << " and " << b.iWidth << " x "
       << b.iHeight;
    return os.str();
  }
  for (uint32_t y = 0; y < a.iHeight; y++) {
    for (uint32_t x = 0; x < a.iWidth; x++) {
      if (a.at(x, y) != b.at(x, y)) {
        os << "pixel (" << x << ", " << y << "): " << a.at(x, y) << " and " << b.at(x, y);
        return os.str();
      }
    }
  }
  return "";
}

void Canvas::set_style(vexa_uint32 iNewstyle) {
  // RGB8_A8 counts three bytes although it has alpha, because its alpha lies in a plane of its
  // own.
  uint32_t iNewbpp = (iNewstyle == VEXA_CANVAS_RGB8 || iNewstyle == VEXA_CANVAS_BGR8 ||
                      iNewstyle == VEXA_CANVAS_RGB8_A8)
                         ? 3
                         : 4;
  iStyle = iNewstyle;
  // Only a change of pixel size rebuilds the rows, and that wipes the drawing. Otherwise the bytes
  // stay and are simply read in the new order.
  if (iNewbpp != iBpp) {
    iBpp = iNewbpp;
    resize(iWidth, iHeight);
  }
}

void Canvas::resize(uint32_t iNewwidth, uint32_t iNewheight) {
  // Keeps the width asked for, even if the canvas is refused below, because scratch() sizes its
  // row by it.
  iLastwidth = iNewwidth;
  uint64_t iBytes = uint64_t(iNewwidth) * iNewheight * (iBpp + 4);
  // A canvas over the limit becomes 0 x 0. It then has no valid row, so any line request is
  // reported and answered from the scratch buffer.
  if (iBytes > iMaxbytes) iNewwidth = iNewheight = 0;
  iWidth = iNewwidth;
  iHeight = iNewheight;
  // In each plane a row is followed by kGuard extra bytes. assign() fills those too, so the guard
  // pattern has to be written afterwards.
  aRows.assign(stride() * iHeight, iInitfill);
  aAlpha.assign((size_t(iWidth) + kGuard) * iHeight, iInitfill);
  aBkgd.assign((size_t(iWidth) * 3 + kGuard) * iHeight, 0);
  for (uint32_t y = 0; y < iHeight; y++) {
    std::memset(row(y) + size_t(iWidth) * iBpp, kGuardbyte, kGuard);
    std::memset(alpha_row(y) + iWidth, kGuardbyte, kGuard);
    std::memset(bkgd_row(y) + size_t(iWidth) * 3, kGuardbyte, kGuard);
  }
  // The guards are fresh again, so the next overrun may be reported.
  bGuardsreported = false;
}

// From here on processheader leaves the size alone, so an image can be shown on a canvas larger or
// smaller than itself. A later set_style() keeps the size as well, though it may clear the
// contents.
void Canvas::fix(uint32_t iNewwidth, uint32_t iNewheight) {
  resize(iNewwidth, iNewheight);
  bFixed = true;
}

void Canvas::fill(RGBA c) {
  for (uint32_t y = 0; y < iHeight; y++) {
    for (uint32_t x = 0; x < iWidth; x++) set(x, y, c);
  }
}

void Canvas::set(uint32_t x, uint32_t y, RGBA c) {
  Layout l = layout_of(iStyle);
  uint8_t* p = row(y) + size_t(x) * iBpp;
  p[l.iR] = c.r;
  p[l.iG] = c.g;
  p[l.iB] = c.b;
  if (l.iA >= 0) p[l.iA] = c.a;
  // -2 marks the style whose alpha goes to the separate plane; with -1 the alpha of c is dropped.
  if (l.iA == -2) alpha_row(y)[x] = c.a;
}

RGBA Canvas::get(uint32_t x, uint32_t y) const {
  Layout l = layout_of(iStyle);
  const uint8_t* p = &aRows[size_t(y) * stride() + size_t(x) * iBpp];
  // Stays 255 for the styles that store no alpha, so their pixels read as opaque.
  uint8_t iA = 255;
  if (l.iA >= 0) iA = p[l.iA];
  if (l.iA == -2) iA = aAlpha[size_t(y) * (iWidth + kGuard) + x];
  return RGBA{p[l.iR], p[l.iG], p[l.iB], iA};
}

void Canvas::fill_bkgd(RGBA c) {
  for (uint32_t y = 0; y < iHeight; y++) {
    for (uint32_t x = 0; x < iWidth; x++) set_bkgd(x, y, c);
  }
}

// The background has three bytes per pixel in either order, so the alpha of c is not kept and
// get_bkgd() returns 255 for it.
void Canvas::set_bkgd(uint32_t x, uint32_t y, RGBA c) {
  uint8_t* p = bkgd_row(y) + size_t(x) * 3;
  bool bBGR = iBkgdstyle == VEXA_BKGD_BGR8;
  p[0] = bBGR ? c.b : c.r;
  p[1] = c.g;
  p[2] = bBGR ? c.r : c.b;
}

RGBA Canvas::get_bkgd(uint32_t x, uint32_t y) const {
  const uint8_t* p = &aBkgd[size_t(y) * (size_t(iWidth) * 3 + kGuard) + size_t(x) * 3];
  bool bBGR = iBkgdstyle == VEXA_BKGD_BGR8;
  return RGBA{bBGR ? p[2] : p[0], p[1], bBGR ? p[0] : p[2], 255};
}

// Converts whatever the canvas style is to plain RGBA order, so that pictures taken in different
// styles can be compared. Premultiplied colours stay premultiplied.
Picture Canvas::snapshot() const {
  Picture sPicture;
  sPicture.iWidth = iWidth;
  sPicture.iHeight = iHeight;
  sPicture.aRGBA.reserve(size_t(iWidth) * iHeight * 4);
  for (uint32_t y = 0; y < iHeight; y++) {
    for (uint32_t x = 0; x < iWidth; x++) {
      RGBA c = get(x, y);
      sPicture.aRGBA.insert(sPicture.aRGBA.end(), {c.r, c.g, c.b, c.a});
    }
  }
  return sPicture;
}

// A row to hand out when the engine asks for a line outside the canvas: the failure is already
// reported, and the engine still gets memory to write to. For width 100 it is (100 + 16) * 4 = 464
// bytes, with a cap of 64 MiB. Growing it can move it, so an earlier pointer does not stay valid.
uint8_t* Canvas::scratch(uint32_t iWanted) {
  size_t iSize = std::min<size_t>((size_t(std::max(iWanted, iLastwidth)) + 16) * 4, 1u << 26);
  if (aScratch.size() < iSize) aScratch.resize(iSize);
  return aScratch.data();
}

uint8_t* Canvas::canvas_line(uint32_t y) {
  // An unsigned y makes one comparison enough, and on an empty canvas even row 0 is outside.
  if (y >= iHeight) {
    ADD_FAILURE() << "getcanvasline(" << y << ") outside the canvas of " << iWidth << " x "
                  << iHeight;
    return scratch(iWidth);
  }
  return row(y);
}

uint8_t* Canvas::alpha_line(uint32_t y) {
  if (y >= iHeight) {
    ADD_FAILURE() << "getalphaline(" << y << ") outside the canvas of " << iWidth << " x "
                  << iHeight;
    return scratch(iWidth);
  }
  return alpha_row(y);
}

uint8_t* Canvas::bkgd_line(uint32_t y) {
  if (y >= iHeight) {
    ADD_FAILURE() << "getbkgdline(" << y << ") outside the canvas of " << iWidth << " x "
                  << iHeight;
    return scratch(iWidth);
  }
  return bkgd_row(y);
}

void Canvas::check_guards() {
  // One report per canvas: after the first damaged row nothing more is said until resize() lays
  // new guards, as one faulty loop would otherwise fail for row after row.
  if (bGuardsreported) return;
  // Notices a change in the kGuard bytes directly behind a row. A write that happens to store the
  // guard value there is not seen.
  auto intact = [](const uint8_t* p) {
    for (uint32_t i = 0; i < kGuard; i++) {
      if (p[i] != kGuardbyte) return false;
    }
    return true;
  };
  for (uint32_t y = 0; y < iHeight; y++) {
    const char* zPlane = nullptr;
    if (!intact(row(y) + size_t(iWidth) * iBpp))
      zPlane = "canvas";
    else if (!intact(alpha_row(y) + iWidth))
      zPlane = "alpha";
    else if (!intact(bkgd_row(y) + size_t(iWidth) * 3))
      zPlane = "background";
    if (zPlane != nullptr) {
      ADD_FAILURE() << "a write past the end of " << zPlane << " row " << y << " (width " << iWidth
                    << ")";
      bGuardsreported = true;
      return;
    }
  }
}

// ---- the application

TestApp::TestApp(const Config& sConfig) {
  {
    // Finding a free slot and claiming it must happen under one lock, or two threads could take
    // the same one. The block ends before initialize(), which takes the same lock itself.
    std::lock_guard<std::mutex> sLock(kit_mutex());
    for (int i = 0; i < kSlots; i++) {
      if (slot_app(i) == nullptr) {
        slot_app(i) = this;
        iSlot = i;
        break;
      }
    }
  }
  // Without a slot there is no allocation pair to pass to the engine, so the object stays without
  // a handle and initialize() returns false.
  if (iSlot < 0) {
    ADD_FAILURE() << "more than " << kSlots << " TestApps alive at once";
    return;
  }
  // With bInitialize off a test can first arrange things, such as a failing allocation, and then
  // call initialize() itself.
  if (sConfig.bInitialize) {
    EXPECT_TRUE(initialize()) << "vexa_initialize failed";
  }
}

TestApp::~TestApp() {
  // A test that called shutdown() itself has received the list of problems, so they are not
  // reported a second time.
  if (bShutdown) return;
  for (const std::string& z : shutdown()) ADD_FAILURE() << z;
}

bool TestApp::initialize() {
  // Refused while a handle exists. After cleanup() it works again, because the slot is kept until
  // shutdown().
  if (iSlot < 0 || hHandle != nullptr) return false;
  hHandle = vexa_initialize(this, kAllocs[iSlot], kFrees[iSlot], &CallbackTable::traceproc);
  if (hHandle == nullptr) return false;
  {
    std::lock_guard<std::mutex> sLock(kit_mutex());
    // The callbacks find their application through this map, so the entry is made before they are
    // registered below.
    handles()[hHandle] = this;
  }
  // All callbacks are registered except getbkgdline, which a test has to switch on with
  // set_callback(); traceproc was already passed to vexa_initialize.
  for (Callback e :
       {Callback::openstream, Callback::closestream, Callback::readdata, Callback::writedata,
        Callback::errorproc, Callback::processheader, Callback::processtext, Callback::processsave,
        Callback::processseek, Callback::processneed, Callback::processmend,
        Callback::processunknown, Callback::processterm, Callback::getcanvasline,
        Callback::getalphaline, Callback::refresh, Callback::gettickcount, Callback::settimer}) {
    set_callback(e, true);
  }
  return true;
}

// Switching a callback off registers a null pointer for it, which lets a test see how the engine
// behaves without that callback.
void TestApp::set_callback(Callback e, bool bOn) {
  if (hHandle == nullptr) {
    ADD_FAILURE() << "set_callback without a handle";
    return;
  }
  vexa_retcode iRc = VEXA_NOERROR;
  using T = CallbackTable;
  switch (e) {
    case Callback::openstream:
      iRc = vexa_setcb_openstream(hHandle, bOn ? T::openstream : nullptr);
      break;
    case Callback::closestream:
      iRc = vexa_setcb_closestream(hHandle, bOn ? T::closestream : nullptr);
      break;
    case Callback::readdata: iRc = vexa_setcb_readdata(hHandle, bOn ? T::readdata : nullptr); break;
    case Callback::writedata:
      iRc = vexa_setcb_writedata(hHandle, bOn ? T::writedata : nullptr);
      break;
    case Callback::errorproc:
      iRc = vexa_setcb_errorproc(hHandle, bOn ? T::errorproc : nullptr);
      break;
    case Callback::processheader:
      iRc = vexa_setcb_processheader(hHandle, bOn ? T::processheader : nullptr);
      break;
    case Callback::processtext:
      iRc = vexa_setcb_processtext(hHandle, bOn ? T::processtext : nullptr);
      break;
    case Callback::processsave:
      iRc = vexa_setcb_processsave(hHandle, bOn ? T::processsave : nullptr);
      break;
    case Callback::processseek:
      iRc = vexa_setcb_processseek(hHandle, bOn ? T::processseek : nullptr);
      break;
    case Callback::processneed:
      iRc = vexa_setcb_processneed(hHandle, bOn ? T::processneed : nullptr);
      break;
    case Callback::processmend:
      iRc = vexa_setcb_processmend(hHandle, bOn ? T::processmend : nullptr);
      break;
    case Callback::processunknown:
      iRc = vexa_setcb_processunknown(hHandle, bOn ? T::processunknown : nullptr);
      break;
    case Callback::processterm:
      iRc = vexa_setcb_processterm(hHandle, bOn ? T::processterm : nullptr);
      break;
    case Callback::getcanvasline:
      iRc = vexa_setcb_getcanvasline(hHandle, bOn ? T::getcanvasline : nullptr);
      break;
    case Callback::getbkgdline:
      iRc = vexa_setcb_getbkgdline(hHandle, bOn ? T::getbkgdline : nullptr);
      break;
    case Callback::getalphaline:
      iRc = vexa_setcb_getalphaline(hHandle, bOn ? T::getalphaline : nullptr);
      break;
    case Callback::refresh: iRc = vexa_setcb_refresh(hHandle, bOn ? T::refresh : nullptr); break;
    case Callback::gettickcount:
      iRc = vexa_setcb_gettickcount(hHandle, bOn ? T::gettickcount : nullptr);
      break;
    case Callback::settimer: iRc = vexa_setcb_settimer(hHandle, bOn ? T::settimer : nullptr); break;
  }
  EXPECT_EQ(iRc, VEXA_NOERROR) << "registering callback " << int(e);
}

vexa_retcode TestApp::cleanup() {
  // Nothing to do counts as success, so shutdown() can call this after a test has already cleaned
  // up.
  if (hHandle == nullptr) return VEXA_NOERROR;
  // vexa_cleanup is expected to null hHandle, so the old value is kept as the key to erase. The
  // entry goes only after the call, since callbacks made during cleanup still have to find this
  // application.
  vexa_handle hOld = hHandle;
  vexa_retcode iRc = vexa_cleanup(&hHandle);
  if (hHandle != nullptr) {
    ADD_FAILURE() << "vexa_cleanup returned " << iRc << " and left the handle set";
    hHandle = nullptr;
  }
  std::lock_guard<std::mutex> sLock(kit_mutex());
  handles().erase(hOld);
  return iRc;
}

std::vector<std::string> TestApp::shutdown() {
  std::vector<std::string> aProblems;
  if (bShutdown) return aProblems;
  // Set before the work, so a second call, also the one from the destructor, does nothing and
  // returns an empty list.
  bShutdown = true;
  // The engine must give back its memory first; blocks still registered after this count as leaks.
  // The slot stays claimed meanwhile, because the frees arrive through it.
  cleanup();
  sCanvas.check_guards();
  aProblems = sMemory.problems;
  if (iSlot < 0) return aProblems;
  // Whatever this application's callbacks handed out and nobody returned is a leak; it is
  // released here so that the report is the only trace it leaves.
  uint64_t iLeaks = 0, iLeakbytes = 0;
  // Held until the slot is cleared at the end, so no new application can take the slot while old
  // blocks are still charged to it.
  std::lock_guard<std::mutex> sLock(kit_mutex());
  auto& aBlocks = registry();
  for (auto it = aBlocks.begin(); it != aBlocks.end();) {
    if (it->second.iSlot != iSlot) {
      ++it;
      continue;
    }
    // At most 20 leaks are listed one by one. For 25 leaked blocks the list gets 20 lines and a
    // final one with the totals.
    if (iLeaks < 20) {
      std::ostringstream os;
      os << "leak: block of " << it->second.iSize << " bytes at " << it->first
         << " was never freed";
      aProblems.push_back(os.str());
    }
    iLeaks++;
    iLeakbytes += it->second.iSize;
    std::free(it->first);
    // erase() returns the next entry; the iterator it was given is no longer valid.
    it = aBlocks.erase(it);
  }
  if (iLeaks > 20) {
    std::ostringstream os;
    os << "leak: " << iLeaks << " blocks, " << iLeakbytes << " bytes in all";
    aProblems.push_back(os.str());
  }
  slot_app(iSlot) = nullptr;
  return aProblems;
}

TestApp* TestApp::of(vexa_handle hHandle) {
  // The lock covers the lookup only. The pointer is used after it is released, so the TestApp has
  // to outlive the callback that asked for it.
  std::lock_guard<std::mutex> sLock(kit_mutex());
  auto it = handles().find(hHandle);
  if (it != handles().end()) return it->second;
  ADD_FAILURE() << "a callback with a handle that belongs to no TestApp";
  return nullptr;
}

void* TestApp::on_alloc(vexa_uint32 iLen) {
  // The number this request would have, to compare with the one chosen by fail_allocation(). With
  // bFailall the later requests fail as well, otherwise just the one with that number.
  uint64_t iNumber = allocation_count() + 1;
  if (iFailfrom != 0 && (iNumber == iFailfrom || (bFailall && iNumber > iFailfrom))) {
    sMemory.iFailed++;
    return nullptr;
  }
  // calloc(0) may return null, which would look like a failed allocation, so an empty request gets
  // one byte. The registry still records the length 0 that memfree has to repeat.
  void* p = std::calloc(1, iLen == 0 ? 1 : iLen);
  if (p == nullptr) {
    ADD_FAILURE() << "calloc of " << iLen << " bytes failed";
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> sLock(kit_mutex());
    registry()[p] = Block{iLen, iSlot};
  }
  sMemory.iAllocs++;
  sMemory.iLive++;
  sMemory.iLivebytes += iLen;
  sMemory.iPeakbytes = std::max(sMemory.iPeakbytes, sMemory.iLivebytes);
  sMemory.iAllocatedbytes += iLen;
  return p;
}

void TestApp::on_free(void* p, vexa_uint32 iLen) {
  if (p == nullptr) return;  // like free(NULL): nothing to release
  std::lock_guard<std::mutex> sLock(kit_mutex());
  auto it = registry().find(p);
  std::ostringstream os;
  // An unknown address is only recorded, never passed to free(), since freeing a block twice would
  // damage the test program's own heap.
  if (it == registry().end()) {
    os << "memfree of a block never allocated (or freed twice) at " << p << ", size " << iLen;
    sMemory.problems.push_back(os.str());
    return;
  }
  Block sBlock = it->second;
  // The owner is checked before the size, so a wrong free adds one problem at most. The block is
  // released in either case and does not turn up again as a leak.
  if (sBlock.iSlot != iSlot) {
    os << "memfree of a block of another handle at " << p;
    sMemory.problems.push_back(os.str());
  } else if (sBlock.iSize != iLen) {
    os << "memfree of a block of " << sBlock.iSize << " bytes with size " << iLen;
    sMemory.problems.push_back(os.str());
  }
  registry().erase(it);
  std::free(p);
  // The counts go to the application that allocated the block, even if another one frees it. If
  // the owner's slot is already empty, this application's counts are used.
  TestApp* pOwner = sBlock.iSlot >= 0 ? slot_app(sBlock.iSlot) : nullptr;
  MemoryStats& s = pOwner != nullptr ? pOwner->sMemory : sMemory;
  s.iFrees++;
  s.iLive--;
  // Takes off the recorded size rather than iLen, so a wrong size in the call does not upset the
  // byte count.
  s.iLivebytes -= sBlock.iSize;
}

// The stream and the engine must agree on suspension, so the mode is passed on together with the
// data. Without a handle only the stream is set.
void TestApp::set_input(const Bytes& aData, Feed sFeed) {
  sStream.set(aData, sFeed);
  if (hHandle != nullptr) {
    EXPECT_EQ(vexa_set_suspensionmode(hHandle, sFeed.eMode == Feed::suspension), VEXA_NOERROR);
  }
}

void TestApp::set_canvas_style(vexa_uint32 iStyle) {
  // Canvas and engine need the same style, otherwise get() would read the engine's bytes as the
  // wrong channels. The canvas may lose its contents here, so draw on it afterwards.
  sCanvas.set_style(iStyle);
  if (hHandle != nullptr) {
    EXPECT_EQ(vexa_set_canvasstyle(hHandle, iStyle), VEXA_NOERROR);
  }
}

void TestApp::set_bkgd_style(vexa_uint32 iStyle) {
  sCanvas.set_bkgd_style(iStyle);
  if (hHandle != nullptr) {
    EXPECT_EQ(vexa_set_bkgdstyle(hHandle, iStyle), VEXA_NOERROR);
  }
}

void TestApp::fail_allocation(uint64_t iNth, bool bAll) {
  // Counts from now on: after 10 allocations iNth = 3 gives 13, so two more succeed and the third
  // fails. An iNth of 0 switches the failure off.
  iFailfrom = iNth == 0 ? 0 : allocation_count() + iNth;
  bFailall = bAll;
}

// ---- PngSuite

std::string pngsuite_dir() {
  // A non-empty environment variable comes first, then the directory set at compile time. The last
  // resort is a relative path, which depends on the directory the tests are started from.
  const char* zEnv = std::getenv("VEXA_PNGSUITE_DIR");
  if (zEnv != nullptr && *zEnv != '\0') return zEnv;
#ifdef VEXA_PNGSUITE_DIR
  return VEXA_PNGSUITE_DIR;
#else
  return "tests/data/pngsuite";
#endif
}

std::string pngsuite_file(const std::string& zName) {
  return pngsuite_dir() + "/" + zName;
}

bool have_pngsuite() {
  struct stat sInfo;
  // The presence of this one file stands for the whole suite; if stat() fails for any reason the
  // suite counts as absent.
  return stat(pngsuite_file("basn0g01.png").c_str(), &sInfo) == 0;
}

}  // namespace vexatest

// The virtual-clock play of a datastream through libvexa's public API.
#include "playback.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "libvexa.h"

namespace vexaconv {

namespace {

// LOOP and TERM counts from this value up repeat for ever.
constexpr uint32_t kForever = 0x7FFFFFFF;
// A canvas larger than this many bytes is refused.
constexpr uint64_t kMaxcanvasbytes = uint64_t(1) << 30;
// Timer waits without a new frame after which an animation counts as stuck.
constexpr uint64_t kMaxidlewaits = 1000000;
// Without a frame bound, an animation with more frames than this is taken to run for ever in
// a way the converter did not recognise.
constexpr size_t kMaxframes = 100000;

uint32_t get_u32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

void put_u32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

struct Union {
  bool bEmpty = true;
  uint32_t iLeft = 0, iTop = 0, iRight = 0, iBottom = 0;  // right and bottom exclusive
  void add(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t iMaxw, uint32_t iMaxh) {
    if (x >= iMaxw || y >= iMaxh || w == 0 || h == 0) return;
    uint32_t r = w > iMaxw - x ? iMaxw : x + w;
    uint32_t b = h > iMaxh - y ? iMaxh : y + h;
    if (bEmpty) {
      iLeft = x, iTop = y, iRight = r, iBottom = b;
      bEmpty = false;
      return;
    }
    iLeft = std::min(iLeft, x), iTop = std::min(iTop, y);
    iRight = std::max(iRight, r), iBottom = std::max(iBottom, b);
  }
};

std::string error_lines(const std::string& zFile, vexa_chunkid iChunk, vexa_uint32 iSeq,
                        const char* zText) {
  char zName[5] = {char(iChunk >> 24), char(iChunk >> 16), char(iChunk >> 8), char(iChunk), 0};
  char zHead[64];
  std::snprintf(zHead, sizeof(zHead), "' chunk %s (%d):\n", zName, int(iSeq));
  return "error converting '" + zFile + zHead + (zText != nullptr ? zText : "") + "\n";
}

}  // namespace

// The datastream as the engine reads it, a piece at a time from a file or from memory (never
// held whole), with every LOOP that repeats for ever given iPasses as its count and its CRC
// again (iPasses 0: as it is), so that the engine plays the loop body that often and reads on.
// Only well-formed LOOP chunks are changed; the engine judges the rest.
class Source {
 public:
  Source(const std::string& zPath, const uint8_t* pData, size_t iSize, uint32_t iPasses)
      : zPath(zPath), pData(pData), iSize(iSize), iPasses(iPasses) {}
  ~Source() {
    if (pFile != nullptr) std::fclose(pFile);
  }
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  // A file is opened here; false with the reason when it cannot be.
  bool open(std::string& zError) {
    if (zPath.empty()) return true;
    pFile = std::fopen(zPath.c_str(), "rb");
    if (pFile == nullptr) zError = "unable to open '" + zPath + "': " + std::strerror(errno);
    return pFile != nullptr;
  }
  // Up to iWant bytes; fewer only at the end of the input. False on a read error.
  bool read(uint8_t* pBuf, size_t iWant, size_t& iGot) {
    iGot = 0;
    while (iGot < iWant) {
      if (iHeldpos < aHeld.size()) {
        const size_t n = std::min(iWant - iGot, aHeld.size() - iHeldpos);
        std::memcpy(pBuf + iGot, &aHeld[iHeldpos], n);
        iHeldpos += n, iGot += n;
      } else if (iPassing > 0) {
        size_t n = 0;
        if (!raw(pBuf + iGot, size_t(std::min<uint64_t>(iPassing, iWant - iGot)), n)) return false;
        if (n == 0) return true;
        iPassing -= n, iGot += n;
      } else {
        bool bMore = false;
        if (!frame_next(bMore)) return false;
        if (!bMore) return true;
      }
    }
    return true;
  }
  // Reads on to the end of the input, so that bEndless covers the whole datastream.
  void drain() {
    uint8_t aBuf[16384];
    size_t n = 0;
    while (read(aBuf, sizeof(aBuf), n) && n > 0) {
    }
  }
  bool bEndless = false;  // a LOOP that repeats for ever went by

 private:
  bool raw(uint8_t* p, size_t n, size_t& iGot) {
    if (pFile == nullptr) {
      iGot = std::min(n, iSize - iPos);
      if (iGot > 0) std::memcpy(p, pData + iPos, iGot);
      iPos += iGot;
      return true;
    }
    iGot = std::fread(p, 1, n, pFile);
    return iGot == n || std::ferror(pFile) == 0;
  }
  // Holds the next piece of framing: the signature, or a chunk's length and type (and the
  // whole of a small LOOP chunk). bMore false: the input has ended.
  bool frame_next(bool& bMore) {
    aHeld.assign(8, 0);
    iHeldpos = 0;
    size_t n = 0;
    if (!raw(aHeld.data(), 8, n)) return false;
    aHeld.resize(n);
    bMore = n > 0;
    if (!bSignature || n < 8) {
      bSignature = true;
      return true;
    }
    const uint32_t iLength = get_u32(&aHeld[0]);
    iPassing = uint64_t(iLength) + 4;
    if (std::memcmp(&aHeld[4], "LOOP", 4) != 0 || iLength < 5 || iLength > 65536) return true;
    aHeld.resize(8 + iPassing);
    if (!raw(&aHeld[8], size_t(iPassing), n)) return false;
    aHeld.resize(8 + n);
    iPassing = 0;
    uint8_t* pType = &aHeld[4];
    if (n < size_t(iLength) + 4 || get_u32(pType + 5) < kForever ||
        get_u32(pType + 4 + iLength) != uint32_t(crc32(0, pType, 4 + iLength)))
      return true;
    bEndless = true;
    if (iPasses > 0) {
      put_u32(pType + 5, iPasses);
      put_u32(pType + 4 + iLength, uint32_t(crc32(0, pType, 4 + iLength)));
    }
    return true;
  }

  std::string zPath;
  const uint8_t* pData;
  size_t iSize, iPos = 0;
  uint32_t iPasses;
  FILE* pFile = nullptr;
  bool bSignature = false;
  std::vector<uint8_t> aHeld;  // framing bytes still to deliver, from iHeldpos on
  size_t iHeldpos = 0;
  uint64_t iPassing = 0;  // bytes of the current chunk that pass through as they are
};

// A frame as it is being collected: its canvas (when kept), the part that changed and how long
// it stays so far.
struct CollectedFrame {
  bool bHave = false;
  Image sCanvas;
  uint32_t iX = 0, iY = 0, iWidth = 0, iHeight = 0;
  uint32_t iDelayms = 0;
  bool bLast = false;  // the play ended with this frame
};

// One run of the engine over the datastream, advanced a frame at a time.
class Session {
 public:
  // iPasses: how often an endless TERM repetition plays in all (0: as the engine likes);
  // iLimit: frames wanted (0: all); bCanvases: keep each frame's canvas (else only delays).
  Session(const std::string& zName, Source& sSource, const PlayOptions& sOptions, uint32_t iPasses,
          size_t iLimit, bool bCanvases)
      : zName(zName),
        sSource(sSource),
        sOptions(sOptions),
        iPasses(iPasses),
        iLimit(iLimit),
        bCanvases(bCanvases) {}
  ~Session() {
    if (hHandle != nullptr) vexa_cleanup(&hHandle);
  }

  // Plays on until a frame is complete (true: it is in sReady) or the play has ended.
  bool advance();

  CollectedFrame sReady;
  bool bTruncated = false;  // the frame bound stopped the play
  bool bEndlessterm = false;
  std::string zError;
  PlayError sError;
  std::vector<TextChunk> aTexts;
  vexa_handle hHandle = nullptr;

 private:
  static Session* of(vexa_handle h) { return static_cast<Session*>(vexa_get_userdata(h)); }
  static vexa_ptr on_alloc(vexa_uint32 iLen) { return std::calloc(1, iLen); }
  static void on_free(vexa_ptr p, vexa_uint32) { std::free(p); }
  static vexa_bool on_open(vexa_handle) { return 1; }
  static vexa_bool on_close(vexa_handle) { return 1; }
  static vexa_bool on_read(vexa_handle h, vexa_ptr pBuf, vexa_uint32 iLen, vexa_uint32* pRead) {
    size_t iGot = 0;
    const bool bRead = of(h)->sSource.read(static_cast<uint8_t*>(pBuf), iLen, iGot);
    *pRead = vexa_uint32(iGot);
    return bRead ? 1 : 0;
  }
  static vexa_bool on_header(vexa_handle h, vexa_uint32 iWidth, vexa_uint32 iHeight) {
    Session* s = of(h);
    uint64_t iBytes = uint64_t(iWidth) * iHeight * s->iChannels;
    if (iWidth == 0 || iHeight == 0 || iBytes > kMaxcanvasbytes) return 0;
    s->sCanvas.iWidth = iWidth;
    s->sCanvas.iHeight = iHeight;
    s->sCanvas.iChannels = s->iChannels;
    s->sCanvas.aPixels.assign(size_t(iBytes), 0);
    return 1;
  }
  static vexa_ptr on_line(vexa_handle h, vexa_uint32 y) {
    Session* s = of(h);
    if (y >= s->sCanvas.iHeight) return nullptr;
    return const_cast<uint8_t*>(s->sCanvas.row(y));
  }
  static vexa_bool on_refresh(vexa_handle h, vexa_uint32 x, vexa_uint32 y, vexa_uint32 w,
                              vexa_uint32 ht) {
    Session* s = of(h);
    s->sChanged.add(x, y, w, ht, s->sCanvas.iWidth, s->sCanvas.iHeight);
    s->bRefreshed = true;
    return 1;
  }
  static vexa_uint32 on_ticks(vexa_handle h) { return of(h)->iNow; }
  static vexa_bool on_timer(vexa_handle h, vexa_uint32 iMs) {
    of(h)->iTimer = iMs;
    return 1;
  }
  static vexa_bool on_error(vexa_handle h, vexa_retcode iCode, vexa_int8 iSeverity,
                            vexa_chunkid iChunk, vexa_uint32 iSeq, vexa_int32, vexa_int32,
                            vexa_pchar zText) {
    Session* s = of(h);
    if (s->zError.empty()) s->record_error(iCode, iSeverity, iChunk, iSeq, zText);
    return 0;
  }
  static vexa_bool on_text(vexa_handle h, vexa_uint8 iType, vexa_pchar zKeyword, vexa_pchar zText,
                           vexa_pchar, vexa_pchar) {
    of(h)->aTexts.push_back(
        {iType, zKeyword != nullptr ? zKeyword : "", zText != nullptr ? zText : ""});
    return 1;
  }
  static vexa_bool on_term(vexa_handle h, vexa_uint8 iAction, vexa_uint8, vexa_uint32,
                           vexa_uint32 iItermax) {
    if (iAction == 3 && iItermax >= kForever) of(h)->bEndlessterm = true;
    return 1;
  }
  // An endless TERM repetition is played iPasses times in all (0: as the engine likes).
  static vexa_bool on_mend(vexa_handle h, vexa_uint32, vexa_uint32) {
    Session* s = of(h);
    s->iMends++;
    return !(s->bEndlessterm && s->iPasses > 0 && s->iMends >= s->iPasses);
  }

  void record_error(vexa_retcode iCode, vexa_int8 iSeverity, vexa_chunkid iChunk, vexa_uint32 iSeq,
                    const char* zText) {
    sError = {iCode, iSeverity, iChunk, iSeq, zText != nullptr ? zText : ""};
    zError = error_lines(zName, iChunk, iSeq, zText);
  }
  void own_error(const std::string& zWhy) {
    sError = {0, 0, 0, 0, zWhy};
    zError = "vexaconv: '" + zName + "' " + zWhy + "\n";
  }
  bool start();
  void step();
  void emit_frame(uint32_t iDelay);
  bool failed(vexa_retcode iRc);

  const std::string& zName;
  Source& sSource;
  const PlayOptions& sOptions;
  uint32_t iPasses;
  size_t iLimit;
  bool bCanvases;
  uint32_t iChannels = 4;
  Image sCanvas;
  CollectedFrame sPending;  // the frame on show: its delay grows until the next one starts
  bool bStarted = false, bEnded = false;
  vexa_retcode iRc = VEXA_NOERROR;
  Union sChanged;
  bool bRefreshed = false;
  uint32_t iNow = 0, iTimer = 0;
  uint32_t iMends = 0;
  size_t iFramecount = 0;
  bool bLimitreached = false;
  uint64_t iIdle = 0;
};

bool Session::advance() {
  sReady.bHave = false;
  while (!sReady.bHave) {
    if (bEnded) {
      // The frame on show at the end is complete, unless the play failed.
      if (!zError.empty() || !sPending.bHave) return false;
      std::swap(sReady, sPending);
      sPending.bHave = false;
      sReady.bLast = true;
      break;
    }
    step();
  }
  return true;
}

bool Session::start() {
  iChannels = sOptions.bBackground ? 3 : 4;
  vexa_handle h = hHandle = vexa_initialize(this, on_alloc, on_free, nullptr);
  if (h == nullptr) {
    own_error("could not be played: libvexa could not be initialized");
    return false;
  }
  vexa_setcb_errorproc(h, on_error);
  vexa_setcb_openstream(h, on_open);
  vexa_setcb_closestream(h, on_close);
  vexa_setcb_readdata(h, on_read);
  vexa_setcb_gettickcount(h, on_ticks);
  vexa_setcb_settimer(h, on_timer);
  vexa_setcb_processheader(h, on_header);
  vexa_setcb_getcanvasline(h, on_line);
  vexa_setcb_refresh(h, on_refresh);
  vexa_setcb_processtext(h, on_text);
  vexa_setcb_processterm(h, on_term);
  vexa_setcb_processmend(h, on_mend);
  vexa_set_canvasstyle(h, sOptions.bBackground ? VEXA_CANVAS_RGB8 : VEXA_CANVAS_RGBA8);
  // Whole frames only, and no stored chunks: nothing here writes the datastream back.
  vexa_set_doprogressive(h, 0);
  vexa_set_storechunks(h, 0);
  if (sOptions.bMemorylimit) vexa_set_memorylimit(h, sOptions.iMemorylimit);
  if (sOptions.bBackground) {
    auto wide = [](uint32_t v) { return vexa_uint16((v & 0xFF) * 0x101); };
    vexa_set_bgcolor(h, wide(sOptions.iBackground >> 16), wide(sOptions.iBackground >> 8),
                     wide(sOptions.iBackground));
  }
  return true;
}

// One call into the engine, and what its answer means for the frames.
void Session::step() {
  if (!bStarted) {
    bStarted = true;
    if (!start()) {
      bEnded = true;
      return;
    }
    iRc = vexa_readdisplay(hHandle);
    return;
  }
  if (failed(iRc) || !zError.empty()) {
    bEnded = true;
    return;
  }
  if (iRc == VEXA_TIMERWAIT) {
    // A pause inside a frame (the hand-back of a loop without delays) ends no frame and takes
    // no time on the datastream's timeline.
    uint32_t iWait = vexa_status_frametimer(hHandle) ? iTimer : 0;
    iTimer = 0;
    size_t iBefore = iFramecount;
    if (iWait > 0) emit_frame(iWait);
    if (bLimitreached) {
      bTruncated = true;
      bEnded = true;
      return;
    }
    iIdle = iFramecount == iBefore ? iIdle + 1 : 0;
    if (iIdle > kMaxidlewaits) {
      own_error("waits for ever without showing a new frame");
      bEnded = true;
      return;
    }
    if (iLimit == 0 && iFramecount >= kMaxframes) {
      own_error("has more than " + std::to_string(kMaxframes) +
                " frames; bound it with --max-frames");
      bEnded = true;
      return;
    }
    iNow += iWait;
    iRc = vexa_display_resume(hHandle);
    return;
  }
  if (iRc == VEXA_NOERROR) emit_frame(0);
  if (zError.empty() && iFramecount == 0) own_error("shows nothing");
  bEnded = true;
}

// A frame starts at a delay (iDelay > 0) or at the end of the datastream (0) when
// something was refreshed since the frame before; a wait without anything refreshed makes the
// frame on show last longer.
void Session::emit_frame(uint32_t iDelay) {
  // The frame after the last one wanted: the one before has its whole delay now.
  if (bRefreshed && iLimit > 0 && iFramecount >= iLimit) {
    bLimitreached = true;
    return;
  }
  if (!bRefreshed) {
    if (sPending.bHave) sPending.iDelayms += iDelay;
    return;
  }
  bRefreshed = false;
  const uint32_t w = sCanvas.iWidth, c = sCanvas.iChannels;
  uint32_t iLeft = 0, iTop = 0, iRight = w, iBottom = sCanvas.iHeight;
  if (bCanvases && sPending.bHave) {
    // Shrink the refreshed area to the pixels that differ from the frame before.
    const Image& sThen = sPending.sCanvas;
    bool bAny = false;
    uint32_t l = UINT32_MAX, t = UINT32_MAX, r = 0, b = 0;
    if (!sChanged.bEmpty) {
      for (uint32_t y = sChanged.iTop; y < sChanged.iBottom; y++) {
        const uint8_t* pNow = sCanvas.row(y);
        const uint8_t* pThen = sThen.row(y);
        for (uint32_t x = sChanged.iLeft; x < sChanged.iRight; x++) {
          if (std::memcmp(pNow + size_t(x) * c, pThen + size_t(x) * c, c) == 0) continue;
          bAny = true;
          l = std::min(l, x), t = std::min(t, y), r = std::max(r, x + 1), b = std::max(b, y + 1);
        }
      }
    }
    // Nothing changed: one pixel, stored as it is, still makes the frame.
    if (bAny)
      iLeft = l, iTop = t, iRight = r, iBottom = b;
    else
      iLeft = 0, iTop = 0, iRight = 1, iBottom = 1;
  }
  sChanged = Union();
  if (sPending.bHave) std::swap(sReady, sPending);  // the frame before is complete
  sPending.bHave = true;
  sPending.bLast = false;
  sPending.iX = iLeft;
  sPending.iY = iTop;
  sPending.iWidth = iRight - iLeft;
  sPending.iHeight = iBottom - iTop;
  sPending.iDelayms = iDelay;
  if (bCanvases) sPending.sCanvas = sCanvas;
  iFramecount++;
  if (sOptions.fProgress) sOptions.fProgress(iFramecount, iNow, vexa_get_framecount(hHandle));
}

// Waiting codes are not failures; a failure the engine returned without calling the error
// callback (a truncated chunk, a CRC mismatch) is recorded and described here.
bool Session::failed(vexa_retcode iCode) {
  if (iCode == VEXA_NOERROR || iCode == VEXA_TIMERWAIT || iCode == VEXA_READSUSPENDED ||
      iCode == VEXA_SEEKWAIT)
    return false;
  if (zError.empty()) {
    vexa_int8 iSeverity;
    vexa_chunkid iChunk;
    vexa_uint32 iSeq;
    vexa_int32 iExtra1, iExtra2;
    vexa_pchar zText;
    if (vexa_getlasterror(hHandle, &iSeverity, &iChunk, &iSeq, &iExtra1, &iExtra2, &zText) !=
        iCode) {
      vexa_store_error(hHandle, iCode, 0, 0);
      vexa_getlasterror(hHandle, &iSeverity, &iChunk, &iSeq, &iExtra1, &iExtra2, &zText);
    }
    record_error(iCode, iSeverity, iChunk, iSeq, zText);
  }
  return true;
}

Player::Player(std::string zName, std::string zPath, const PlayOptions& sOptions)
    : zName(std::move(zName)), zPath(std::move(zPath)), sOptions(sOptions) {}

Player::Player(std::string zName, const uint8_t* pData, size_t iSize, const PlayOptions& sOptions)
    : zName(std::move(zName)), pData(pData), iSize(iSize), sOptions(sOptions) {}

Player::~Player() = default;

void Player::fail(PlayError sWhy, std::string zWhy) {
  sError = std::move(sWhy);
  zLines = std::move(zWhy);
  bDone = true;
}

// Without a frame bound, endless repetitions play once; with one, the datastream plays as it
// is, repetitions and all.
bool Player::start() {
  bStarted = true;
  const bool bBounded = sOptions.iMaxframes > 0;
  pSource = std::make_unique<Source>(zPath, pData, iSize, bBounded ? 0 : 1);
  std::string zWhy;
  if (!pSource->open(zWhy)) {
    fail({0, 0, 0, 0, zWhy}, zWhy + "\n");
    return false;
  }
  pSession = std::make_unique<Session>(zName, *pSource, sOptions, bBounded ? 0 : 1,
                                       sOptions.iMaxframes, true);
  return true;
}

// The frame that ends the one pass of an endless animation is shown until the repetition
// draws its first frame; a quiet second run that lets the animation start its repetition
// finds that wait.
uint32_t Player::repetition_wait(size_t iFrames) {
  Source sTwicesource(zPath, pData, iSize, 2);
  std::string zWhy;
  if (!sTwicesource.open(zWhy)) return 0;
  PlayOptions sQuiet = sOptions;
  sQuiet.fProgress = nullptr;
  Session sTwice(zName, sTwicesource, sQuiet, 2, iFrames, false);
  uint32_t iWait = 0;
  size_t iSeen = 0;
  while (sTwice.advance()) {
    if (++iSeen == iFrames) iWait = sTwice.sReady.iDelayms;
  }
  return sTwice.zError.empty() && iSeen >= iFrames ? iWait : 0;
}

bool Player::next(PlayedFrame& sFrame) {
  if (!bStarted && !start()) return false;
  if (bDone) return false;
  if (!pSession) {  // the last frame is out, and its play released
    bDone = true;
    return false;
  }
  Session& s = *pSession;
  const bool bGot = s.advance();
  vexa_handle h = s.hHandle;
  if (h != nullptr) {
    sInfo.iType = vexa_get_sigtype(h);
    sInfo.iWidth = vexa_get_imagewidth(h);
    sInfo.iHeight = vexa_get_imageheight(h);
    sInfo.iTicks = vexa_get_ticks(h);
    sInfo.iFramecount = vexa_get_framecount(h);
    sInfo.iLayercount = vexa_get_layercount(h);
    sInfo.iPlaytime = vexa_get_playtime(h);
    sInfo.iSimplicity = vexa_get_simplicity(h);
  }
  sInfo.aTexts = s.aTexts;
  sInfo.bTruncated = s.bTruncated;
  const bool bLast = !bGot || s.sReady.bLast;
  // A play the frame bound stopped has not read every LOOP yet.
  if (bLast && s.bTruncated) pSource->drain();
  sInfo.bEndless = sInfo.bEndless || s.bEndlessterm || pSource->bEndless;
  if (!bGot) {
    if (!s.zError.empty()) fail(s.sError, s.zError);
    bDone = true;
    pSession.reset();
    pSource.reset();
    return false;
  }
  CollectedFrame& sGot = s.sReady;
  std::swap(sOut, sGot.sCanvas);
  sFrame.pCanvas = &sOut;
  sFrame.iIndex = uint32_t(iHanded);
  sFrame.iTimems = iTime > UINT32_MAX ? UINT32_MAX : uint32_t(iTime);
  sFrame.iDelayms = sGot.iDelayms;
  sFrame.iX = sGot.iX;
  sFrame.iY = sGot.iY;
  sFrame.iWidth = sGot.iWidth;
  sFrame.iHeight = sGot.iHeight;
  iHanded++;
  if (bLast) {
    // The play is over: its engine and playback cache go before a second play looks for the
    // wait before the repetition, so that two never hold memory at once. The last frame of an
    // endless animation played once stays until the repetition starts.
    pSession.reset();
    pSource.reset();
    if (sInfo.bEndless && sOptions.iMaxframes == 0) sFrame.iDelayms = repetition_wait(iHanded);
  }
  iTime += sFrame.iDelayms;
  return true;
}

const char* type_name(int iType) {
  switch (iType) {
    case vexa_it_png: return "PNG";
    case vexa_it_mng: return "MNG";
    case vexa_it_jng: return "JNG";
    default: return "unknown";
  }
}

namespace {

// The profile bits of the MHDR simplicity field.
std::string simplicity_text(uint32_t iSimplicity) {
  static const char* const aBits[] = {
      "profile valid", "simple MNG features", "complex MNG features", "transparency", "JNG",
      "delta-PNG"};
  std::string z;
  for (int i = 0; i < 6; i++) {
    if ((iSimplicity >> i & 1) == 0) continue;
    z += z.empty() ? " (" : ", ";
    z += aBits[i];
  }
  return z.empty() ? z : z + ")";
}

}  // namespace

std::string info_text(const std::string& zFile, const Playback& p, size_t iFrames,
                      uint64_t iTotalms) {
  std::string z;
  char zLine[256];
  auto line = [&](const char* zFormat, auto... aArgs) {
    std::snprintf(zLine, sizeof(zLine), zFormat, aArgs...);
    z += zLine;
  };
  z += "file: " + zFile + "\n";
  line("type: %s\n", type_name(p.iType));
  line("size: %u x %u\n", p.iWidth, p.iHeight);
  if (p.iType == vexa_it_mng) {
    line("ticks per second: %u\n", p.iTicks);
    line("frame count: %u\n", p.iFramecount);
    line("layer count: %u\n", p.iLayercount);
    line("play time: %u ticks\n", p.iPlaytime);
    line("simplicity profile: 0x%08X%s\n", p.iSimplicity, simplicity_text(p.iSimplicity).c_str());
  }
  for (const TextChunk& t : p.aTexts) z += "text: " + t.zKeyword + ": " + t.zText + "\n";
  line("frames as played: %zu\n", iFrames);
  line("time as played: %u ms\n", unsigned(std::min<uint64_t>(iTotalms, UINT32_MAX)));
  if (p.bEndless) z += "repeats: for ever\n";
  return z;
}

}  // namespace vexaconv

// The virtual-clock play of a datastream through libvexa's public API.
#include "playback.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

// Every LOOP of the datastream that repeats for ever gets iPasses as its count instead (and
// its CRC again), so that the engine plays the loop body that often and reads on. Returns
// whether there was such a LOOP. Only well-formed chunks are touched; the engine judges the
// rest.
bool limit_endless_loops(std::vector<uint8_t>& aData, uint32_t iPasses) {
  bool bFound = false;
  size_t iPos = 8;
  while (iPos + 12 <= aData.size()) {
    uint32_t iLength = get_u32(&aData[iPos]);
    if (iLength > aData.size() - iPos - 12) break;
    uint8_t* pType = &aData[iPos + 4];
    if (std::memcmp(pType, "LOOP", 4) == 0 && iLength >= 5 && get_u32(pType + 5) >= kForever) {
      put_u32(pType + 5, iPasses);
      put_u32(pType + 4 + iLength, uint32_t(crc32(0, pType, 4 + iLength)));
      bFound = true;
    }
    iPos += 12 + size_t(iLength);
  }
  return bFound;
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

// One run of the engine over the datastream.
class Session {
 public:
  Session(const std::string& zInput, const std::vector<uint8_t>& aData, const PlayOptions& sOptions,
          uint32_t iPasses, bool bKeepframes)
      : zInput(zInput),
        aData(aData),
        sOptions(sOptions),
        iPasses(iPasses),
        bKeepframes(bKeepframes) {}

  // Plays until the end, an error, or iMaxframes frames (0: no bound); a bounded play goes on
  // until the next frame starts, so that the last frame kept has its whole delay.
  void run(Playback& sOut, size_t iMaxframes);

 private:
  static Session* of(vexa_handle h) { return static_cast<Session*>(vexa_get_userdata(h)); }
  static vexa_ptr on_alloc(vexa_uint32 iLen) { return std::calloc(1, iLen); }
  static void on_free(vexa_ptr p, vexa_uint32) { std::free(p); }
  static vexa_bool on_open(vexa_handle) { return 1; }
  static vexa_bool on_close(vexa_handle) { return 1; }
  static vexa_bool on_read(vexa_handle h, vexa_ptr pBuf, vexa_uint32 iLen, vexa_uint32* pRead) {
    Session* s = of(h);
    size_t iLeft = s->aData.size() - s->iPos;
    size_t iGive = iLen < iLeft ? iLen : iLeft;
    if (iGive > 0) std::memcpy(pBuf, s->aData.data() + s->iPos, iGive);
    s->iPos += iGive;
    *pRead = vexa_uint32(iGive);
    return 1;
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
  static vexa_bool on_error(vexa_handle h, vexa_retcode, vexa_int8, vexa_chunkid iChunk,
                            vexa_uint32 iSeq, vexa_int32, vexa_int32, vexa_pchar zText) {
    Session* s = of(h);
    if (s->zError.empty()) s->zError = error_lines(s->zInput, iChunk, iSeq, zText);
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

  static std::string error_lines(const std::string& zFile, vexa_chunkid iChunk, vexa_uint32 iSeq,
                                 const char* zText) {
    char zName[5] = {char(iChunk >> 24), char(iChunk >> 16), char(iChunk >> 8), char(iChunk), 0};
    char zHead[64];
    std::snprintf(zHead, sizeof(zHead), "' chunk %s (%d):\n", zName, int(iSeq));
    return "error converting '" + zFile + zHead + (zText != nullptr ? zText : "") + "\n";
  }

  void emit_frame(uint32_t iDelay);
  bool failed(vexa_handle h, vexa_retcode iRc);

  const std::string& zInput;
  std::vector<uint8_t> aData;
  const PlayOptions& sOptions;
  uint32_t iPasses;
  bool bKeepframes;
  size_t iPos = 0;
  uint32_t iChannels = 4;
  Image sCanvas, sShown;  // the canvas, and the canvas as the last frame showed it
  Union sChanged;
  bool bRefreshed = false;
  uint32_t iNow = 0, iTimer = 0;
  bool bEndlessterm = false;
  uint32_t iMends = 0;
  std::string zError;
  std::vector<TextChunk> aTexts;
  std::vector<AnimationFrame> aFrames;
  size_t iFramecount = 0;
  vexa_handle hHandle = nullptr;
  size_t iLimit = 0;  // frames wanted (0: all)
  bool bLimitreached = false;
};

// A frame ends at a timer request (iDelay > 0) or at the end of the datastream (0). A wait
// without anything refreshed since the previous frame makes that frame last longer.
void Session::emit_frame(uint32_t iDelay) {
  // The frame after the last one wanted: the one before has its whole delay now.
  if (bRefreshed && iLimit > 0 && iFramecount >= iLimit) {
    bLimitreached = true;
    return;
  }
  if (!bRefreshed) {
    if (iFramecount > 0 && !aFrames.empty()) aFrames.back().iDelayms += iDelay;
    return;
  }
  bRefreshed = false;
  const uint32_t w = sCanvas.iWidth, c = sCanvas.iChannels;
  AnimationFrame sFrame;
  sFrame.iDelayms = iDelay;
  uint32_t iLeft = 0, iTop = 0, iRight = w, iBottom = sCanvas.iHeight;
  if (iFramecount > 0) {
    // Shrink the refreshed area to the pixels that differ from the frame before.
    bool bAny = false;
    uint32_t l = UINT32_MAX, t = UINT32_MAX, r = 0, b = 0;
    if (!sChanged.bEmpty) {
      for (uint32_t y = sChanged.iTop; y < sChanged.iBottom; y++) {
        const uint8_t* pNow = sCanvas.row(y);
        const uint8_t* pThen = sShown.row(y);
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
  if (bKeepframes) {
    sFrame.iX = iLeft;
    sFrame.iY = iTop;
    Image& sPart = sFrame.sPixels;
    sPart.iWidth = iRight - iLeft;
    sPart.iHeight = iBottom - iTop;
    sPart.iChannels = c;
    sPart.aPixels.reserve(size_t(sPart.iWidth) * sPart.iHeight * c);
    for (uint32_t y = iTop; y < iBottom; y++) {
      const uint8_t* p = sCanvas.row(y) + size_t(iLeft) * c;
      sPart.aPixels.insert(sPart.aPixels.end(), p, p + size_t(sPart.iWidth) * c);
    }
  }
  aFrames.push_back(std::move(sFrame));
  iFramecount++;
  sShown = sCanvas;
  if (sOptions.fProgress) sOptions.fProgress(iFramecount, iNow, vexa_get_framecount(hHandle));
  if (sOptions.fFrame && zError.empty()) zError = sOptions.fFrame(iFramecount, sCanvas);
}

// Waiting codes are not failures; a failure the engine returned without calling the error
// callback (a truncated chunk, a CRC mismatch) is recorded and described here.
bool Session::failed(vexa_handle h, vexa_retcode iRc) {
  if (iRc == VEXA_NOERROR || iRc == VEXA_TIMERWAIT || iRc == VEXA_READSUSPENDED ||
      iRc == VEXA_SEEKWAIT)
    return false;
  if (zError.empty()) {
    vexa_int8 iSeverity;
    vexa_chunkid iChunk;
    vexa_uint32 iSeq;
    vexa_int32 iExtra1, iExtra2;
    vexa_pchar zText;
    if (vexa_getlasterror(h, &iSeverity, &iChunk, &iSeq, &iExtra1, &iExtra2, &zText) != iRc) {
      vexa_store_error(h, iRc, 0, 0);
      vexa_getlasterror(h, &iSeverity, &iChunk, &iSeq, &iExtra1, &iExtra2, &zText);
    }
    zError = error_lines(zInput, iChunk, iSeq, zText);
  }
  return true;
}

void Session::run(Playback& sOut, size_t iMaxframes) {
  if (iPasses > 0) sOut.bEndless = limit_endless_loops(aData, iPasses) || sOut.bEndless;
  iChannels = sOptions.bBackground ? 3 : 4;
  iLimit = iMaxframes;
  vexa_handle h = hHandle = vexa_initialize(this, on_alloc, on_free, nullptr);
  if (h == nullptr) {
    sOut.zError = "vexaconv: could not initialize libvexa.\n";
    return;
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
  if (sOptions.bBackground) {
    auto wide = [](uint32_t v) { return vexa_uint16((v & 0xFF) * 0x101); };
    vexa_set_bgcolor(h, wide(sOptions.iBackground >> 16), wide(sOptions.iBackground >> 8),
                     wide(sOptions.iBackground));
  }

  vexa_retcode iRc = vexa_readdisplay(h);
  uint64_t iIdle = 0;
  size_t iLastcount = 0;
  while (!failed(h, iRc) && iRc == VEXA_TIMERWAIT && zError.empty()) {
    uint32_t iWait = iTimer;
    iTimer = 0;
    if (iWait > 0) emit_frame(iWait);
    if (bLimitreached) {
      sOut.bTruncated = true;
      break;
    }
    iIdle = iFramecount == iLastcount ? iIdle + 1 : 0;
    iLastcount = iFramecount;
    if (iIdle > kMaxidlewaits) {
      zError = "vexaconv: '" + zInput + "' waits for ever without showing a new frame\n";
      break;
    }
    if (iLimit == 0 && iFramecount >= kMaxframes) {
      zError = "vexaconv: '" + zInput + "' has more than " + std::to_string(kMaxframes) +
               " frames; bound it with --max-frames\n";
      break;
    }
    iNow += iWait;
    iRc = vexa_display_resume(h);
  }
  if (zError.empty() && iRc == VEXA_NOERROR) emit_frame(0);
  if (zError.empty() && iFramecount == 0) zError = "vexaconv: '" + zInput + "' shows nothing\n";

  sOut.iType = vexa_get_sigtype(h);
  sOut.iWidth = vexa_get_imagewidth(h);
  sOut.iHeight = vexa_get_imageheight(h);
  sOut.iTicks = vexa_get_ticks(h);
  sOut.iFramecount = vexa_get_framecount(h);
  sOut.iLayercount = vexa_get_layercount(h);
  sOut.iPlaytime = vexa_get_playtime(h);
  sOut.iSimplicity = vexa_get_simplicity(h);
  sOut.bEndless = sOut.bEndless || bEndlessterm;
  sOut.aTexts = std::move(aTexts);
  sOut.aFrames = std::move(aFrames);
  sOut.sLast = std::move(sShown);
  sOut.zError = std::move(zError);
  vexa_cleanup(&h);
}

bool read_whole(const std::string& zPath, std::vector<uint8_t>& aData, std::string& zError) {
  FILE* pFile = std::fopen(zPath.c_str(), "rb");
  if (pFile == nullptr) {
    zError = "unable to open '" + zPath + "': " + std::strerror(errno) + "\n";
    return false;
  }
  uint8_t aBuf[65536];
  size_t iGot;
  while ((iGot = std::fread(aBuf, 1, sizeof(aBuf), pFile)) > 0)
    aData.insert(aData.end(), aBuf, aBuf + iGot);
  bool bFailed = std::ferror(pFile) != 0;
  std::fclose(pFile);
  if (bFailed) zError = "unable to read '" + zPath + "'\n";
  return !bFailed;
}

}  // namespace

uint32_t Playback::total_ms() const {
  uint64_t iSum = 0;
  for (const AnimationFrame& sFrame : aFrames) iSum += sFrame.iDelayms;
  return iSum > UINT32_MAX ? UINT32_MAX : uint32_t(iSum);
}

Playback play_file(const std::string& zInput, const PlayOptions& sOptions) {
  Playback sOut;
  std::vector<uint8_t> aData;
  if (!read_whole(zInput, aData, sOut.zError)) return sOut;

  if (sOptions.iMaxframes > 0) {
    // Bounded: the datastream plays as it is, repetitions and all.
    Session(zInput, aData, sOptions, 0, true).run(sOut, sOptions.iMaxframes);
    if (!sOut.bEndless) sOut.bEndless = limit_endless_loops(aData, 1);
    return sOut;
  }
  // Unbounded: endless repetitions play once. The frame that ends that pass is shown, in the
  // endless animation, until the repetition draws its first frame; a second run that lets
  // the animation start its repetition finds that wait.
  Session(zInput, aData, sOptions, 1, true).run(sOut, 0);
  if (!sOut.zError.empty() || !sOut.bEndless || sOut.aFrames.empty()) return sOut;
  PlayOptions sQuiet = sOptions;
  sQuiet.fProgress = nullptr;
  sQuiet.fFrame = nullptr;
  Playback sTwice;
  Session(zInput, aData, sQuiet, 2, false).run(sTwice, sOut.aFrames.size());
  if (sTwice.zError.empty() && sTwice.aFrames.size() >= sOut.aFrames.size())
    sOut.aFrames.back().iDelayms = sTwice.aFrames[sOut.aFrames.size() - 1].iDelayms;
  return sOut;
}

}  // namespace vexaconv

// The fuzzing harness: arbitrary bytes through vexa_readdisplay (every timer wait answered at
// once, a canvas that rejects rows outside it) and through vexa_read in suspension mode with
// small slices; every input that read is written back with vexa_write and the output read
// again, which must succeed. Any crash, leak or sanitizer report is a finding. The fuzzer and
// the test that replays its findings both run inputs through here.
#include "fuzz_harness.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "libvexa.h"

namespace vexafuzz {

namespace {

// What the engine holds, counted over one input.
uint64_t gLivebytes = 0;
uint64_t gPeakbytes = 0;

// Allocations are checked against their sizes: a wrong size passed to memfree aborts.
struct Block {
  uint32_t iSize;
  uint32_t iMagic;
};
constexpr uint32_t kMagic = 0x5A5A1234;

vexa_ptr fuzz_alloc(vexa_uint32 iLen) {
  if (iLen > (256u << 20)) return nullptr;  // keep hostile sizes from exhausting the machine
  Block* p = static_cast<Block*>(calloc(1, sizeof(Block) * 2 + iLen));
  if (p == nullptr) return nullptr;
  p->iSize = iLen;
  p->iMagic = kMagic;
  gLivebytes += iLen;
  if (gLivebytes > gPeakbytes) gPeakbytes = gLivebytes;
  return p + 2;
}

void fuzz_free(vexa_ptr pPtr, vexa_uint32 iLen) {
  Block* p = static_cast<Block*>(pPtr) - 2;
  if (p->iMagic != kMagic || p->iSize != iLen) {
    fprintf(stderr, "memfree with size %u for a block of %u bytes\n", iLen, p->iSize);
    abort();
  }
  p->iMagic = 0;
  gLivebytes -= iLen;
  free(p);
}

struct Session {
  const uint8_t* pData;
  size_t iSize;
  size_t iPos;
  size_t iAvailable;  // suspension mode: bytes delivered so far
  size_t iSlice;
  bool bSuspension;
  uint32_t iTicks;
  uint32_t iWidth, iHeight;
  std::vector<uint8_t> aCanvas;
  std::vector<uint8_t> aAlpha;
  std::vector<uint8_t> aBkgd;
  std::vector<uint8_t> aWritten;  // what vexa_write handed over
};

Session* session(vexa_handle h) {
  return static_cast<Session*>(vexa_get_userdata(h));
}

vexa_bool open_stream(vexa_handle) {
  return true;
}

vexa_bool write_stream(vexa_handle h, vexa_ptr pBuf, vexa_uint32 iLen, vexa_uint32* pWritten) {
  const uint8_t* p = static_cast<const uint8_t*>(pBuf);
  session(h)->aWritten.insert(session(h)->aWritten.end(), p, p + iLen);
  *pWritten = iLen;
  return true;
}
vexa_bool close_stream(vexa_handle) {
  return true;
}

vexa_bool read_stream(vexa_handle h, vexa_ptr pBuf, vexa_uint32 iLen, vexa_uint32* pRead) {
  Session* s = session(h);
  size_t iLimit = s->bSuspension ? s->iAvailable : s->iSize;
  size_t n = iLimit - s->iPos;
  if (n > iLen) n = iLen;
  memcpy(pBuf, s->pData + s->iPos, n);
  s->iPos += n;
  *pRead = vexa_uint32(n);
  return true;
}

// The frames played, each timer wait being answered at once: with the memory limit, the bound
// on what a legitimate datastream costs here.
constexpr int kMaxresumes = 12;

// Canvases up to this many pixels are allocated; larger headers are refused.
constexpr uint64_t kMaxpixels = 1u << 22;

vexa_bool process_header(vexa_handle h, vexa_uint32 iWidth, vexa_uint32 iHeight) {
  Session* s = session(h);
  if (iWidth == 0 || iHeight == 0 || uint64_t(iWidth) * iHeight > kMaxpixels) return false;
  s->iWidth = iWidth;
  s->iHeight = iHeight;
  s->aCanvas.assign(size_t(iWidth) * iHeight * 4, 0);
  s->aAlpha.assign(size_t(iWidth) * iHeight, 0);
  s->aBkgd.assign(size_t(iWidth) * iHeight * 3, 0x55);
  return true;
}

vexa_ptr canvas_line(vexa_handle h, vexa_uint32 iLine) {
  Session* s = session(h);
  if (iLine >= s->iHeight) {
    fprintf(stderr, "getcanvasline(%u) outside a canvas of %u rows\n", iLine, s->iHeight);
    abort();
  }
  return s->aCanvas.data() + size_t(iLine) * s->iWidth * 4;
}

vexa_ptr alpha_line(vexa_handle h, vexa_uint32 iLine) {
  Session* s = session(h);
  if (iLine >= s->iHeight) abort();
  return s->aAlpha.data() + size_t(iLine) * s->iWidth;
}

vexa_ptr bkgd_line(vexa_handle h, vexa_uint32 iLine) {
  Session* s = session(h);
  if (iLine >= s->iHeight) abort();
  return s->aBkgd.data() + size_t(iLine) * s->iWidth * 3;
}

vexa_bool refresh(vexa_handle h, vexa_uint32 x, vexa_uint32 y, vexa_uint32 w, vexa_uint32 hgt) {
  Session* s = session(h);
  if (uint64_t(x) + w > s->iWidth || uint64_t(y) + hgt > s->iHeight) {
    fprintf(stderr, "refresh %u,%u %ux%u outside the canvas\n", x, y, w, hgt);
    abort();
  }
  return true;
}

vexa_uint32 get_ticks(vexa_handle h) {
  return session(h)->iTicks;
}
vexa_bool set_timer(vexa_handle h, vexa_uint32 iMsecs) {
  session(h)->iTicks += iMsecs;  // answered at once: the clock jumps ahead
  return true;
}

vexa_handle make_handle(Session* s, uint8_t iStyle) {
  vexa_handle h = vexa_initialize(s, fuzz_alloc, fuzz_free, nullptr);
  if (h == nullptr) return nullptr;
  vexa_set_memorylimit(h, kMemorylimit);
  vexa_setcb_openstream(h, open_stream);
  vexa_setcb_closestream(h, close_stream);
  vexa_setcb_readdata(h, read_stream);
  vexa_setcb_writedata(h, write_stream);
  vexa_setcb_processheader(h, process_header);
  vexa_setcb_getcanvasline(h, canvas_line);
  vexa_setcb_getalphaline(h, alpha_line);
  vexa_setcb_refresh(h, refresh);
  vexa_setcb_gettickcount(h, get_ticks);
  vexa_setcb_settimer(h, set_timer);
  static const vexa_uint32 kStyles[] = {VEXA_CANVAS_RGB8,    VEXA_CANVAS_BGR8,   VEXA_CANVAS_RGBA8,
                                        VEXA_CANVAS_BGRA8,   VEXA_CANVAS_ARGB8,  VEXA_CANVAS_ABGR8,
                                        VEXA_CANVAS_RGB8_A8, VEXA_CANVAS_BGRA8PM};
  // RGB canvases use 3 bytes a pixel; the 4-byte rows of the canvas leave room for them.
  vexa_set_canvasstyle(h, kStyles[iStyle & 7]);
  if (iStyle & 8) vexa_setcb_getbkgdline(h, bkgd_line);
  if (iStyle & 16) vexa_set_bgcolor(h, 0x1234, 0x5678, 0x9ABC);
  if (iStyle & 32) vexa_set_srgb(h, false);
  return h;
}

void play(const uint8_t* pData, size_t iSize, uint8_t iStyle) {
  Session s{};
  s.pData = pData;
  s.iSize = iSize;
  vexa_handle h = make_handle(&s, iStyle);
  if (h == nullptr) return;
  vexa_retcode iRetcode = vexa_readdisplay(h);
  for (int i = 0; i < kMaxresumes && iRetcode == VEXA_TIMERWAIT; i++)
    iRetcode = vexa_display_resume(h);
  vexa_cleanup(&h);
}

// A stream the engine wrote from one it read must read again without an error.
void read_back(const std::vector<uint8_t>& aStream, size_t iInputsize) {
  Session s{};
  s.pData = aStream.data();
  s.iSize = aStream.size();
  vexa_handle h = make_handle(&s, 0);
  if (h == nullptr) return;
  const vexa_retcode iRetcode = vexa_read(h);
  // Out of memory is the fuzzer's allocation cap, not a fault of the written stream.
  if (iRetcode != VEXA_NOERROR && iRetcode != VEXA_NOMEMORY) {
    fprintf(stderr, "the written stream (%zu bytes from %zu) reads with error %d\n", aStream.size(),
            iInputsize, int(iRetcode));
    abort();
  }
  vexa_cleanup(&h);
}

void read_suspended(const uint8_t* pData, size_t iSize, size_t iSlice) {
  Session s{};
  s.pData = pData;
  s.iSize = iSize;
  s.bSuspension = true;
  s.iSlice = iSlice;
  vexa_handle h = make_handle(&s, 0);
  if (h == nullptr) return;
  vexa_set_suspensionmode(h, true);
  s.iAvailable = iSlice < iSize ? iSlice : iSize;
  vexa_retcode iRetcode = vexa_read(h);
  while (iRetcode == VEXA_READSUSPENDED) {
    s.iAvailable = s.iAvailable + iSlice < iSize ? s.iAvailable + iSlice : iSize;
    iRetcode = vexa_read_resume(h);
  }
  if (iRetcode == VEXA_NOERROR && vexa_write(h) == VEXA_NOERROR && !s.aWritten.empty())
    read_back(s.aWritten, iSize);
  vexa_cleanup(&h);
}

}  // namespace

Work run_input(const uint8_t* pData, size_t iSize) {
  gLivebytes = gPeakbytes = 0;
  const uint8_t iSelector = iSize > 0 ? pData[iSize - 1] : 0;
  play(pData, iSize, iSelector);
  read_suspended(pData, iSize, 1 + (iSelector % 61));
  Work sWork;
  sWork.iPeakbytes = gPeakbytes;
  sWork.iLeftbytes = gLivebytes;
  return sWork;
}

}  // namespace vexafuzz

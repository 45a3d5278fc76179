// Showing stored objects again: SHOW of a 4000x4000 object through a 100x100 frame against SHOW
// of a 100x100 object, both plain and colour-managed (gAMA with non-sRGB chromaticities), a
// colour-managed 100x100 object against the same without colour chunks, and a looping 80x60
// animation with non-sRGB cHRM against the same file without it. Every figure is the minimum
// of alternating runs and is printed beside its reference.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "animation_builder.h"
#include "bench_canvas.h"
#include "libvexa.h"

namespace {

constexpr int kRuns = 7;  // alternating runs; the minimum of each is reported

struct Timing {
  double dSeconds = 1e30;
  unsigned long iFrames = 0;
  vexa_retcode iRetcode = 0;
};

// Plays the file with every timer answered at once. With bReadfirst the file is read first
// (not timed) and played from its animation objects; otherwise it is played while read.
Timing play(const vexatest::Bytes& aFile, bool bReadfirst) {
  std::vector<unsigned char> aCanvas;
  BenchCanvas sPlayer{&aCanvas, 0, &aFile};
  vexa_handle h = open_bench_canvas(sPlayer);
  vexa_set_storechunks(h, false);
  Timing t;
  if (bReadfirst) t.iRetcode = vexa_read(h);
  const auto t0 = std::chrono::steady_clock::now();
  if (t.iRetcode == VEXA_NOERROR) {
    t.iRetcode = bReadfirst ? vexa_display(h) : vexa_readdisplay(h);
    while (t.iRetcode == VEXA_TIMERWAIT) t.iRetcode = vexa_display_resume(h);
  }
  t.dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  t.iFrames = sPlayer.iRefreshes;
  vexa_cleanup(&h);
  return t;
}

// An 8-bit RGB image as IHDR, the colour chunks, IDAT and IEND: a pattern that deflates well.
void put_image(vexatest::MngBuilder& m, uint32_t w, uint32_t h, bool bManaged) {
  m.chunk("IHDR", vexatest::Data().u32(w).u32(h).u8(8).u8(2).u8(0).u8(0).u8(0));
  if (bManaged) {
    m.chunk("gAMA", vexatest::Data().u32(45455));
    vexatest::Data d;
    for (uint32_t v : {31270u, 32900u, 67000u, 33000u, 21000u, 71000u, 14000u, 8000u}) d.u32(v);
    m.chunk("cHRM", d);
  }
  std::vector<unsigned char> aRaw(size_t(w * 3 + 1) * h);
  for (uint32_t y = 0; y < h; y++) {
    unsigned char* p = &aRaw[size_t(w * 3 + 1) * y];
    *p++ = 0;
    for (uint32_t x = 0; x < w; x++) {
      *p++ = (unsigned char)(x * 7 + y);
      *p++ = (unsigned char)(y * 3);
      *p++ = (unsigned char)((x ^ y) & 0xF0);
    }
  }
  uLongf iLen = compressBound(uLong(aRaw.size()));
  vexatest::Bytes aZ(iLen);
  compress2(aZ.data(), &iLen, aRaw.data(), uLong(aRaw.size()), 1);
  aZ.resize(iLen);
  m.chunk("IDAT", aZ).chunk("IEND");
}

// A 100x100 frame; object 1 (iSize square, its middle on the frame's middle, not shown when it
// is decoded) is shown iShows times, one frame each.
vexatest::Bytes make_shows(uint32_t iSize, bool bManaged, uint32_t iShows) {
  vexatest::MngBuilder m(100, 100, 1000);
  m.back(0, 0, 0).fram(1, 1);
  const int32_t iPos = -int32_t(iSize / 2) + 50;
  m.defi(1, 1, iPos, iPos);
  put_image(m, iSize, iSize, bManaged);
  m.loop(1, iShows).show(1, 1, 0).endl(1);
  return m.mend().bytes();
}

// The time a SHOW takes, from the animation objects: the difference between many and few
// SHOWs, so that reading and the first showing do not count.
struct ShowFiles {
  vexatest::Bytes aFew, aMany;
  double dFew = 1e30, dMany = 1e30;
  vexa_retcode iRetcode = 0;
  static constexpr uint32_t kFew = 50, kMany = 1050;
  ShowFiles(uint32_t iSize, bool bManaged)
      : aFew(make_shows(iSize, bManaged, kFew)), aMany(make_shows(iSize, bManaged, kMany)) {}
  void run() {
    const Timing a = play(aFew, true), b = play(aMany, true);
    dFew = std::min(dFew, a.dSeconds);
    dMany = std::min(dMany, b.dSeconds);
    if (a.iRetcode != 0) iRetcode = a.iRetcode;
    if (b.iRetcode != 0) iRetcode = b.iRetcode;
  }
  double per_show() const { return (dMany - dFew) / (kMany - kFew); }
};

void print_ratio(const char* zWhat, double d, const char* zRef, double dRef, double dTarget,
                 bool bFailed) {
  printf("  %-46s %8.2f us | %-34s %8.2f us: %5.2fx (target %.2fx)%s\n", zWhat, d * 1e6, zRef,
         dRef * 1e6, d / dRef, dTarget, bFailed ? " FAILED" : "");
}

// An 80x60 animation repeated 300 times by TERM (gAMA, BACK, DEFI 0, FRAM with a delay, two RGBA
// images of 70x50), with non-sRGB chromaticities or without cHRM.
vexatest::Bytes make_looping_chrm(bool bChrm) {
  vexatest::MngBuilder m(80, 60, 100);
  m.term(3, 0, 0, 300).chunk("gAMA", vexatest::Data().u32(45455));
  if (bChrm) {
    vexatest::Data d;
    for (uint32_t v : {31270u, 32900u, 67000u, 33000u, 21000u, 71000u, 14000u, 8000u}) d.u32(v);
    m.chunk("cHRM", d);
  }
  m.back(0xFFFF, 0xFFFF, 0xFFFF).defi(0, 0, 5, 5).fram(1, 1);
  for (uint32_t k = 0; k < 2; k++) {
    vexatest::Bytes a;
    for (uint32_t y = 0; y < 50; y++)
      for (uint32_t x = 0; x < 70; x++)
        a.insert(a.end(), {(unsigned char)(x * 3 + k * 40), (unsigned char)(y * 5),
                           (unsigned char)(x ^ y), (unsigned char)(k == 0 ? 255 : (x + y) * 2)});
    m.pixels(70, 50, 6, a);
  }
  return m.mend().bytes();
}

}  // namespace

void bench_show() {
  printf("Showing stored objects again (per frame, minimum of %d alternating runs):\n", kRuns);
  ShowFiles sBig(4000, false), sSmall(100, false), sBigcms(4000, true), sSmallcms(100, true);
  for (int r = 0; r < kRuns; r++) {
    sBig.run();
    sSmall.run();
    sBigcms.run();
    sSmallcms.run();
  }
  print_ratio("SHOW 4000x4000 through a 100x100 frame", sBig.per_show(), "SHOW 100x100",
              sSmall.per_show(), 1.5, sBig.iRetcode || sSmall.iRetcode);
  print_ratio("the same, colour-managed", sBigcms.per_show(), "SHOW 100x100 colour-managed",
              sSmallcms.per_show(), 1.5, sBigcms.iRetcode || sSmallcms.iRetcode);
  print_ratio("SHOW 100x100 colour-managed", sSmallcms.per_show(), "without colour chunks",
              sSmall.per_show(), 1.5, sSmallcms.iRetcode || sSmall.iRetcode);

  const vexatest::Bytes aChrm = make_looping_chrm(true), aPlain = make_looping_chrm(false);
  Timing sChrm, sPlain;
  for (int r = 0; r < kRuns; r++) {
    const Timing a = play(aChrm, false), b = play(aPlain, false);
    if (a.dSeconds < sChrm.dSeconds) sChrm = a;
    if (b.dSeconds < sPlain.dSeconds) sPlain = b;
  }
  print_ratio("looping 80x60 with non-sRGB cHRM", sChrm.dSeconds / std::max(1ul, sChrm.iFrames),
              "without cHRM", sPlain.dSeconds / std::max(1ul, sPlain.iFrames), 1.2,
              sChrm.iRetcode || sPlain.iRetcode);
}

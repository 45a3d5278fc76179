// Writing back: a 64 MiB PNG and a 200-frame MNG are read with their chunks stored, then
// written with vexa_write into memory; the time is set against a plain copy of the same bytes.
// Image data is written from the stored records as it was read, never compressed again.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "animation_builder.h"
#include "libvexa.h"

namespace {

struct Output {
  const vexatest::Bytes* pInput = nullptr;
  size_t iReadpos = 0;
  std::vector<unsigned char> aBuf;  // sized once: writing only copies into it
  size_t iWritepos = 0;
};

Output* output_of(vexa_handle h) {
  return static_cast<Output*>(vexa_get_userdata(h));
}

vexa_ptr alloc_block(vexa_uint32 iLen) {
  return calloc(1, iLen);
}
void free_block(vexa_ptr p, vexa_uint32) {
  free(p);
}
vexa_bool open_it(vexa_handle) {
  return true;
}
vexa_bool close_it(vexa_handle) {
  return true;
}

vexa_bool read_it(vexa_handle h, vexa_ptr pBuf, vexa_uint32 iLen, vexa_uint32* pRead) {
  Output* o = output_of(h);
  const size_t n = std::min<size_t>(iLen, o->pInput->size() - o->iReadpos);
  memcpy(pBuf, o->pInput->data() + o->iReadpos, n);
  o->iReadpos += n;
  *pRead = vexa_uint32(n);
  return true;
}

vexa_bool write_it(vexa_handle h, vexa_ptr pBuf, vexa_uint32 iLen, vexa_uint32* pWritten) {
  Output* o = output_of(h);
  if (o->iWritepos + iLen > o->aBuf.size()) return false;
  memcpy(o->aBuf.data() + o->iWritepos, pBuf, iLen);
  o->iWritepos += iLen;
  *pWritten = iLen;
  return true;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void bench_one(const char* zWhat, const vexatest::Bytes& aFile) {
  Output sOut;
  sOut.pInput = &aFile;
  sOut.aBuf.assign(aFile.size(), 0);
  vexa_handle h = vexa_initialize(&sOut, alloc_block, free_block, nullptr);
  vexa_setcb_openstream(h, open_it);
  vexa_setcb_closestream(h, close_it);
  vexa_setcb_readdata(h, read_it);
  vexa_setcb_writedata(h, write_it);
  vexa_retcode iRetcode = vexa_read(h);
  double dWrite = 1e30, dCopy = 1e30;
  std::vector<unsigned char> aCopy(aFile.size(), 0);
  for (int r = 0; r < 5 && iRetcode == VEXA_NOERROR; r++) {
    sOut.iWritepos = 0;
    auto t0 = std::chrono::steady_clock::now();
    iRetcode = vexa_write(h);
    dWrite = std::min(dWrite, seconds_since(t0));
    t0 = std::chrono::steady_clock::now();
    memcpy(aCopy.data(), aFile.data(), aFile.size());
    dCopy = std::min(dCopy, seconds_since(t0));
  }
  const bool bSame = iRetcode == VEXA_NOERROR && sOut.iWritepos == aFile.size() &&
                     memcmp(sOut.aBuf.data(), aFile.data(), aFile.size()) == 0;
  const double dMib = aFile.size() / double(1 << 20);
  printf(
      "%-34s %7.1f MiB | vexa_write %7.2f ms (%6.0f MiB/s) | plain copy %7.2f ms (%6.0f MiB/s)"
      " | %.2fx (target 1.50x)%s\n",
      zWhat, dMib, dWrite * 1e3, dMib / dWrite, dCopy * 1e3, dMib / dCopy, dWrite / dCopy,
      bSame ? ", output identical" : ", OUTPUT DIFFERS OR FAILED");
  vexa_cleanup(&h);
}

// An RGB PNG of random pixels, stored (level 0) so that its file is as large as its pixels,
// in 64 KiB IDATs.
vexatest::Bytes big_png() {
  const uint32_t w = 4096, h = 5461;  // 64 MiB of RGB
  vexatest::Bytes aRaw(size_t(w) * h * 3);
  std::mt19937 sRandom(1);
  for (size_t i = 0; i < aRaw.size(); i += 4) {
    const uint32_t v = sRandom();
    memcpy(&aRaw[i], &v, std::min<size_t>(4, aRaw.size() - i));
  }
  vexatest::IdatOptions sOptions;
  sOptions.iLevel = 0;
  sOptions.aSplit.assign(aRaw.size() / 65536 + 16, 65536);
  return vexatest::ChunkBuilder().signature_png().ihdr(w, h, 8, 2).idat(aRaw, sOptions).iend();
}

// 200 frames of 256 x 256, each a new image of noisy pixels.
vexatest::Bytes animation() {
  vexatest::MngBuilder m(256, 256, 100, 200, 200, 200);
  m.fram(1, 1);
  std::mt19937 sRandom(2);
  for (int k = 0; k < 200; k++) {
    vexatest::Bytes aRaw(256 * 256 * 3);
    for (size_t i = 0; i < aRaw.size(); i++) aRaw[i] = uint8_t(sRandom() >> (k % 24));
    m.pixels(256, 256, 2, aRaw);
    m.fram(0);
  }
  return m.mend();
}

}  // namespace

void bench_write() {
  bench_one("write back: 64 MiB PNG", big_png());
  bench_one("write back: 200-frame MNG", animation());
}

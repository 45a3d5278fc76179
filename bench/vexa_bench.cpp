// libvexa benchmark: reading throughput of the chunk framing against zlib's crc32 over the
// same bytes, decoding large PNGs against libpng, and an MNG animation played while it is read
// and again from its animation objects, against a plain composite of the same pixels, and a
// delta animation against the same blocks as plain PNG images.
// A looping colour-managed animation is played with and without cHRM, the stored chunks are
// written back against a plain copy (bench_write.cpp), and a large JNG, with and without PNG
// alpha, is decoded against libjpeg-turbo (and zlib).
// Run: build/bench/vexa_bench [MiB [quick]], or build/bench/vexa_bench still [quick] (or mng,
// delta, colour, write, jng, convert) for one of them only; build/bench/vexa_bench profile FILE
// [lean|defaults] [runs] for a profiler. VEXA_BENCH_REPEATS sets the repetitions of the
// still-image table.
#include <dlfcn.h>
#include <png.h>
#include <zlib.h>
#if VEXA_BENCH_SPNG
#include <spng.h>
#endif
#if VEXA_BENCH_ISAL
#include <isa-l/igzip_lib.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "animation_builder.h"
#include "bench_canvas.h"
#include "bench_convert.h"
#include "jpeg_helper.h"
#include "libpng_reference.h"
#include "libvexa.h"

// clang-format off
#include <jpeglib.h>
// clang-format on

namespace {

// Calls of zlib's inflate so far, by anyone in the process (see inflate below).
unsigned long gInflates = 0;

}  // namespace

// zlib's inflate, counted: a replay from the animation objects must not decode anything again.
// The engine, linked statically, calls this one; it hands every call on to zlib's.
extern "C" int inflate(z_streamp pStream, int iFlush) {
  using Inflate = int (*)(z_streamp, int);
  static const Inflate fInflate = reinterpret_cast<Inflate>(dlsym(RTLD_NEXT, "inflate"));
  gInflates++;
  return fInflate(pStream, iFlush);
}

#if VEXA_BENCH_ISAL
// ISA-L's inflate, counted in the same way: the engine inflates with it when built with it.
extern "C" int isal_inflate(struct inflate_state* pState) {
  using Inflate = int (*)(struct inflate_state*);
  static const Inflate fInflate = reinterpret_cast<Inflate>(dlsym(RTLD_NEXT, "isal_inflate"));
  gInflates++;
  return fInflate(pState);
}
#endif

namespace {

// ---- memory callbacks that count what the engine allocates

struct Counters {
  unsigned long iAllocs = 0;
  unsigned long long iBytes = 0;
  unsigned long long iPeak = 0;
  unsigned long long iLive = 0;
} gCounters;

vexa_ptr bench_alloc(vexa_uint32 iLen) {
  gCounters.iAllocs++;
  gCounters.iLive += iLen;
  if (gCounters.iLive > gCounters.iPeak) gCounters.iPeak = gCounters.iLive;
  return calloc(1, iLen);
}

void bench_free(vexa_ptr p, vexa_uint32 iLen) {
  gCounters.iLive -= iLen;
  free(p);
}

// ---- a datastream in memory

struct Stream {
  const std::vector<unsigned char>* pData = nullptr;
  size_t iPos = 0;
};

vexa_bool open_stream(vexa_handle) {
  return true;
}
vexa_bool close_stream(vexa_handle) {
  return true;
}
vexa_bool read_stream(vexa_handle h, vexa_ptr pBuf, vexa_uint32 iLen, vexa_uint32* pRead) {
  Stream* s = static_cast<Stream*>(vexa_get_userdata(h));
  size_t iLeft = s->pData->size() - s->iPos;
  size_t n = iLen < iLeft ? iLen : iLeft;
  memcpy(pBuf, s->pData->data() + s->iPos, n);
  s->iPos += n;
  *pRead = vexa_uint32(n);
  return true;
}

void put32(std::vector<unsigned char>& v, uint32_t x) {
  v.push_back(x >> 24);
  v.push_back(x >> 16);
  v.push_back(x >> 8);
  v.push_back(x);
}

void put_chunk(std::vector<unsigned char>& v, const char* zType, const unsigned char* pData,
               uint32_t iLen) {
  put32(v, iLen);
  size_t iStart = v.size();
  v.insert(v.end(), zType, zType + 4);
  v.insert(v.end(), pData, pData + iLen);
  put32(v, uint32_t(crc32(0, v.data() + iStart, iLen + 4)));
}

// A 1x1 grey PNG whose IHDR and IDAT are followed by many large private ancillary chunks.
std::vector<unsigned char> framing_stream(uint64_t iTotal, uint32_t iChunklen) {
  std::vector<unsigned char> v = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  const unsigned char aIhdr[13] = {0, 0, 0, 1, 0, 0, 0, 1, 8, 0, 0, 0, 0};
  put_chunk(v, "IHDR", aIhdr, 13);
  std::vector<unsigned char> aBody(iChunklen);
  for (uint32_t i = 0; i < iChunklen; i++) aBody[i] = (unsigned char)(i * 2654435761u >> 24);
  v.reserve(iTotal + iTotal / iChunklen * 12 + 64);
  while (v.size() < iTotal) put_chunk(v, "bnCh", aBody.data(), iChunklen);
  const unsigned char aRow[2] = {0, 128};
  unsigned char aZ[64];
  uLongf iZ = sizeof(aZ);
  compress(aZ, &iZ, aRow, 2);
  put_chunk(v, "IDAT", aZ, uint32_t(iZ));
  put_chunk(v, "IEND", nullptr, 0);
  return v;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Writing iSize bytes into a new block from the memory callbacks, as the engine fills the
// blocks it keeps: what the page faults on fresh memory cost, the floor of what the defaults
// add to lean mode. The minimum of three.
double first_touch(unsigned long long iSize) {
  double dBest = 1e30;
  for (int r = 0; r < 3 && iSize > 0; r++) {
    auto t0 = std::chrono::steady_clock::now();
    vexa_ptr p = bench_alloc(vexa_uint32(iSize));
    memset(p, 1, iSize);
    asm volatile("" : : "r"(p) : "memory");  // the writes are kept, as the engine's are
    bench_free(p, vexa_uint32(iSize));
    dBest = std::min(dBest, seconds_since(t0));
  }
  return iSize > 0 ? dBest : 0;
}

void bench_framing(uint64_t iMib, uint32_t iChunklen) {
  const std::vector<unsigned char> aStream = framing_stream(iMib << 20, iChunklen);
  const double dMib = double(aStream.size()) / (1 << 20);

  // zlib's crc32 over the same bytes: the floor for a reader that checks every CRC.
  double dCrc = 1e30;
  uLong iSink = 0;
  for (int r = 0; r < 3; r++) {
    auto t0 = std::chrono::steady_clock::now();
    iSink ^= crc32(0, aStream.data(), uInt(aStream.size()));
    double d = seconds_since(t0);
    if (d < dCrc) dCrc = d;
  }

  double dVexa = 1e30;
  unsigned long iAllocs = 0;
  vexa_retcode iRetcode = 0;
  for (int r = 0; r < 3; r++) {
    Stream sStream;
    sStream.pData = &aStream;
    vexa_handle h = vexa_initialize(&sStream, bench_alloc, bench_free, nullptr);
    vexa_setcb_openstream(h, open_stream);
    vexa_setcb_closestream(h, close_stream);
    vexa_setcb_readdata(h, read_stream);
    vexa_set_storechunks(h, false);
    const unsigned long iBefore = gCounters.iAllocs;
    auto t0 = std::chrono::steady_clock::now();
    iRetcode = vexa_read(h);
    double d = seconds_since(t0);
    iAllocs = gCounters.iAllocs - iBefore;
    if (d < dVexa) dVexa = d;
    vexa_cleanup(&h);
  }
  const unsigned long iChunks = (unsigned long)(aStream.size() / (iChunklen + 12));
  printf(
      "framing, %u-byte chunks: %.0f MiB, vexa_read %.0f MiB/s (result %d), crc32 %.0f MiB/s,"
      " ratio %.2f; %lu allocations for %lu chunks%s\n",
      iChunklen, dMib, dMib / dVexa, iRetcode, dMib / dCrc, dCrc / dVexa, iAllocs, iChunks,
      iSink == 1 ? "" : "");
}

// ---- decoding large PNGs against libpng

struct Image {
  const char* zName;
  uint32_t iWidth, iHeight;
  int iColortype, iDepth, iInterlace;
  int iFilters = PNG_ALL_FILTERS;  // the filters libpng may choose from for each row
};

void write_to_vector(png_structp pPng, png_bytep pData, png_size_t iLen) {
  auto* v = static_cast<std::vector<unsigned char>*>(png_get_io_ptr(pPng));
  v->insert(v->end(), pData, pData + iLen);
}
void flush_nothing(png_structp) {}

// Photographic-like content: smooth gradients, soft shapes and a little noise, so that every
// filter type gets used and the data compresses as a photograph would.
std::vector<unsigned char> make_png(const Image& im) {
  const int iChannels = im.iColortype == 2 ? 3 : im.iColortype == 6 ? 4 : 1;
  const int iBytes = im.iDepth / 8;
  std::vector<unsigned char> aRow(size_t(im.iWidth) * iChannels * iBytes);
  std::vector<unsigned char> aOut;
  png_structp pPng = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop pInfo = png_create_info_struct(pPng);
  png_set_write_fn(pPng, &aOut, write_to_vector, flush_nothing);
  png_set_IHDR(pPng, pInfo, im.iWidth, im.iHeight, im.iDepth, im.iColortype,
               im.iInterlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (im.iColortype == 3) {
    png_color aPalette[256];
    for (int i = 0; i < 256; i++)
      aPalette[i] = {png_byte(i), png_byte((i * 7) & 255), png_byte(255 - i)};
    png_set_PLTE(pPng, pInfo, aPalette, 256);
  }
  png_set_filter(pPng, PNG_FILTER_TYPE_BASE, im.iFilters);
  png_write_info(pPng, pInfo);
  std::mt19937 sRandom(42);
  const int iPasses = im.iInterlace ? png_set_interlace_handling(pPng) : 1;
  for (int iPass = 0; iPass < iPasses; iPass++) {
    for (uint32_t y = 0; y < im.iHeight; y++) {
      for (uint32_t x = 0; x < im.iWidth; x++) {
        const double fx = double(x) / im.iWidth, fy = double(y) / im.iHeight;
        for (int c = 0; c < iChannels; c++) {
          double v = 0.5 + 0.3 * std::sin(6.0 * fx + c) * std::cos(4.0 * fy - c) +
                     0.15 * std::sin(40.0 * fx * fy + c) + (sRandom() % 7) / 255.0;
          if (c == 3) v = 0.75 + 0.25 * std::sin(9.0 * fx);
          v = v < 0 ? 0 : v > 1 ? 1 : v;
          const unsigned iValue = unsigned(v * (iBytes == 2 ? 65535 : 255));
          unsigned char* p = &aRow[(size_t(x) * iChannels + c) * iBytes];
          if (iBytes == 2) {
            p[0] = (unsigned char)(iValue >> 8);
            p[1] = (unsigned char)iValue;
          } else {
            p[0] = (unsigned char)iValue;
          }
        }
      }
      png_write_row(pPng, aRow.data());
    }
  }
  png_write_end(pPng, nullptr);
  png_destroy_write_struct(&pPng, &pInfo);
  return aOut;
}

// libpng's decode to 8-bit RGBA, into a buffer reused from one run to the next.
double decode_libpng(const std::vector<unsigned char>& aFile, vexatest::LibpngImage& sImage) {
  auto t0 = std::chrono::steady_clock::now();
  vexatest::libpng_decode(aFile, vexatest::LibpngLayout::rgba8, sImage);
  return seconds_since(t0);
}

using Canvas = BenchCanvas;

Canvas* canvas_of(vexa_handle h) {
  return static_cast<Canvas*>(vexa_get_userdata(h));
}
vexa_bool canvas_read(vexa_handle h, vexa_ptr pBuf, vexa_uint32 iLen, vexa_uint32* pRead) {
  Canvas* c = canvas_of(h);
  size_t iLeft = c->pData->size() - c->iPos;
  size_t n = iLen < iLeft ? iLen : iLeft;
  memcpy(pBuf, c->pData->data() + c->iPos, n);
  c->iPos += n;
  *pRead = vexa_uint32(n);
  return true;
}
vexa_bool canvas_header(vexa_handle h, vexa_uint32 w, vexa_uint32 hgt) {
  Canvas* c = canvas_of(h);
  c->iWidth = w;
  c->pRGBA->resize(size_t(w) * hgt * 4);
  return true;
}
vexa_ptr canvas_line(vexa_handle h, vexa_uint32 y) {
  Canvas* c = canvas_of(h);
  return c->pRGBA->data() + size_t(y) * c->iWidth * 4;
}
vexa_bool canvas_refresh(vexa_handle h, vexa_uint32, vexa_uint32, vexa_uint32, vexa_uint32) {
  canvas_of(h)->iRefreshes++;
  return true;
}
vexa_uint32 canvas_ticks(vexa_handle h) {
  return canvas_of(h)->iTicks;
}
vexa_bool canvas_timer(vexa_handle h, vexa_uint32 ms) {
  canvas_of(h)->iTicks += ms;
  return true;
}

}  // namespace

vexa_handle open_bench_canvas(BenchCanvas& sCanvas) {
  vexa_handle h = vexa_initialize(&sCanvas, bench_alloc, bench_free, nullptr);
  vexa_setcb_openstream(h, open_stream);
  vexa_setcb_closestream(h, close_stream);
  vexa_setcb_readdata(h, canvas_read);
  vexa_setcb_processheader(h, canvas_header);
  vexa_setcb_getcanvasline(h, canvas_line);
  vexa_setcb_refresh(h, canvas_refresh);
  vexa_setcb_gettickcount(h, canvas_ticks);
  vexa_setcb_settimer(h, canvas_timer);
  vexa_set_canvasstyle(h, VEXA_CANVAS_RGBA8);
  return h;
}

namespace {

// libvexa's decode onto an RGBA8 canvas; returns seconds and the engine's peak memory.
double decode_vexa(const std::vector<unsigned char>& aFile, std::vector<unsigned char>& aRGBA,
                   bool bDefaults, unsigned long long* pPeak, vexa_retcode* pRetcode,
                   bool bDoprogressive = true) {
  gCounters.iPeak = gCounters.iLive;
  const unsigned long long iBase = gCounters.iLive;
  auto t0 = std::chrono::steady_clock::now();
  Canvas sCanvas{&aRGBA, 0, &aFile};
  vexa_handle h = open_bench_canvas(sCanvas);
  vexa_set_doprogressive(h, bDoprogressive);
  if (!bDefaults) {
    vexa_set_storechunks(h, false);
    vexa_set_cacheplayback(h, false);
  }
  vexa_retcode iRetcode = vexa_readdisplay(h);
  while (iRetcode == VEXA_TIMERWAIT) iRetcode = vexa_display_resume(h);
  vexa_cleanup(&h);
  *pRetcode = iRetcode;
  *pPeak = gCounters.iPeak - iBase;
  return seconds_since(t0);
}

// Where the generated images are written too, for profiling (VEXA_BENCH_WRITE=directory).
const char* gWritedir = getenv("VEXA_BENCH_WRITE");

// The image data of a PNG: its IDAT chunks' data, joined, one zlib stream.
std::vector<unsigned char> idat_stream(const std::vector<unsigned char>& aFile) {
  std::vector<unsigned char> aZ;
  for (size_t i = 8; i + 12 <= aFile.size();) {
    const uint32_t iLen =
        uint32_t(aFile[i]) << 24 | aFile[i + 1] << 16 | aFile[i + 2] << 8 | aFile[i + 3];
    if (i + 12 + size_t(iLen) > aFile.size()) break;
    if (memcmp(&aFile[i + 4], "IDAT", 4) == 0)
      aZ.insert(aZ.end(), aFile.begin() + long(i + 8), aFile.begin() + long(i + 8 + iLen));
    i += 12 + size_t(iLen);
  }
  return aZ;
}

// zlib's inflate of the whole stream into aOut (sized to fit), as one call.
double inflate_zlib(const std::vector<unsigned char>& aZ, std::vector<unsigned char>& aOut,
                    bool* pOk) {
  auto t0 = std::chrono::steady_clock::now();
  z_stream sStream{};
  inflateInit(&sStream);
  sStream.next_in = const_cast<Bytef*>(aZ.data());
  sStream.avail_in = uInt(aZ.size());
  sStream.next_out = aOut.data();
  sStream.avail_out = uInt(aOut.size());
  *pOk = inflate(&sStream, Z_FINISH) == Z_STREAM_END;
  inflateEnd(&sStream);
  return seconds_since(t0);
}

#if VEXA_BENCH_ISAL
// ISA-L's inflate of the same stream, Adler-32 checked as the engine has it checked.
double inflate_isal(const std::vector<unsigned char>& aZ, std::vector<unsigned char>& aOut,
                    bool* pOk) {
  static inflate_state sState;
  auto t0 = std::chrono::steady_clock::now();
  isal_inflate_init(&sState);
  sState.crc_flag = ISAL_ZLIB;
  sState.next_in = const_cast<uint8_t*>(aZ.data());
  sState.avail_in = uint32_t(aZ.size());
  sState.next_out = aOut.data();
  sState.avail_out = uint32_t(aOut.size());
  *pOk = isal_inflate(&sState) == ISAL_DECOMP_OK && sState.block_state == ISAL_BLOCK_FINISH;
  return seconds_since(t0);
}
#endif

#if VEXA_BENCH_SPNG
// libspng's decode to 8-bit RGBA.
double decode_spng(const std::vector<unsigned char>& aFile, std::vector<unsigned char>& aOut,
                   bool* pOk) {
  auto t0 = std::chrono::steady_clock::now();
  spng_ctx* pCtx = spng_ctx_new(0);
  size_t iSize = 0;
  *pOk = spng_set_png_buffer(pCtx, aFile.data(), aFile.size()) == 0 &&
         spng_decoded_image_size(pCtx, SPNG_FMT_RGBA8, &iSize) == 0;
  if (*pOk) {
    aOut.resize(iSize);
    *pOk = spng_decode_image(pCtx, aOut.data(), iSize, SPNG_FMT_RGBA8, 0) == 0;
  }
  spng_ctx_free(pCtx);
  return seconds_since(t0);
}
#endif

// Repetitions of every measurement; the minimum counts, since the machine is shared.
int gRepeats = 5;

// One row of the still-image table: everything measured on the same file in one run,
// interleaved, the minimum of each kept.
void bench_png(const Image& im) {
  const std::vector<unsigned char> aFile = make_png(im);
  if (gWritedir != nullptr) {
    std::string zPath = std::string(gWritedir) + "/" + im.zName + ".png";
    for (char& c : zPath)
      if (c == ' ') c = '-';
    if (FILE* f = fopen(zPath.c_str(), "wb")) {
      fwrite(aFile.data(), 1, aFile.size(), f);
      fclose(f);
    }
  }
  const std::vector<unsigned char> aZ = idat_stream(aFile);
  const int iChannels = im.iColortype == 2 ? 3 : im.iColortype == 6 ? 4 : 1;
  const size_t iRowbytes = size_t(im.iWidth) * iChannels * (im.iDepth / 8);
  // Adam7 adds a filter byte per pass row: twice the rows is more than enough.
  std::vector<unsigned char> aInflated((iRowbytes + 1) * im.iHeight * (im.iInterlace ? 2 : 1));

  vexatest::LibpngImage sLib;
  std::vector<unsigned char> aVexa, aSpng;
  double dLib = 1e30, dSpng = 1e30, dZlib = 1e30, dIsal = 1e30, dLean = 1e30, dDef = 1e30;
  unsigned long long iPeaklean = 0, iPeakdef = 0;
  vexa_retcode iRetlean = 0, iRetdef = 0;
  bool bInflated = true, bSpng = true, bSame = true;
  for (int r = 0; r < gRepeats; r++) {
    bool bOk;
    dLib = std::min(dLib, decode_libpng(aFile, sLib));
    dLean = std::min(dLean, decode_vexa(aFile, aVexa, false, &iPeaklean, &iRetlean));
    bSame = bSame && aVexa == sLib.aPixels;
    dDef = std::min(dDef, decode_vexa(aFile, aVexa, true, &iPeakdef, &iRetdef));
    bSame = bSame && aVexa == sLib.aPixels;
    dZlib = std::min(dZlib, inflate_zlib(aZ, aInflated, &bOk));
    bInflated = bInflated && bOk;
#if VEXA_BENCH_ISAL
    dIsal = std::min(dIsal, inflate_isal(aZ, aInflated, &bOk));
    bInflated = bInflated && bOk;
#endif
#if VEXA_BENCH_SPNG
    dSpng = std::min(dSpng, decode_spng(aFile, aSpng, &bOk));
    bSpng = bSpng && bOk;
#endif
  }
  const double dTouch = first_touch(iPeakdef);
  // A figure not measured (a library not built in) prints as 0.
  auto ms = [](double d) { return d < 1e29 ? d * 1e3 : 0.0; };
  auto ratio = [&](double d) { return d < 1e29 ? d / dLib : 0.0; };
  printf(
      "%-16s %4ux%-4u %5.1f | %6.1f | %6.1f %5.2fx | %6.1f %5.2fx | %6.1f %5.2fx |"
      " %6.1f %5.2fx %5.1f | %6.1f %5.2fx %6.1f | %5.2fx | %5.1f | %s%s\n",
      im.zName, im.iWidth, im.iHeight, aFile.size() / double(1 << 20), ms(dLib), ms(dSpng),
      ratio(dSpng), ms(dIsal), ratio(dIsal), ms(dZlib), dZlib / dLib, ms(dLean), dLean / dLib,
      iPeaklean / double(1 << 20), ms(dDef), dDef / dLib, iPeakdef / double(1 << 20), dDef / dLean,
      ms(dTouch), bSame ? "identical" : "DIFFERENT",
      iRetlean || iRetdef || !bInflated || !bSpng ? " FAILED" : "");
}

void bench_still(bool bQuick) {
  const uint32_t w = bQuick ? 1000 : 4000, h = bQuick ? 750 : 3000;
  const uint32_t pw = bQuick ? 750 : 3000, ph = bQuick ? 500 : 2000;
  const Image aImages[] = {
      {"RGB 8-bit", w, h, 2, 8, 0},       {"RGBA 8-bit", w, h, 6, 8, 0},
      {"palette 8-bit", w, h, 3, 8, 0},   {"RGB 16-bit", w, h, 2, 16, 0},
      {"RGB 8-bit Adam7", w, h, 2, 8, 1}, {"RGB 8-bit Paeth", pw, ph, 2, 8, 0, PNG_FILTER_PAETH},
  };
  printf(
      "Still images decoded to RGBA8, minimum of %d runs (ms, and the ratio to libpng); "
      "lean = store-chunks and cache-playback off; peak = the engine's own allocations "
      "(MiB, the canvas is the application's); fresh = ms to write the defaults' peak into a new "
      "block, the page faults the defaults cannot avoid; pixels compared with libpng%s%s\n",
      gRepeats, VEXA_BENCH_SPNG ? "" : "; libspng not built in",
      VEXA_BENCH_ISAL ? "" : "; ISA-L not built in");
  printf("%-16s %9s %5s | %6s | %13s | %13s | %13s | %19s | %20s | %6s | %5s | pixels\n", "image",
         "size", "MiB", "libpng", "libspng", "ISA-L inflate", "zlib inflate", "vexa lean   peak",
         "vexa defaults   peak", "def/lean", "fresh");
  for (const Image& im : aImages) bench_png(im);
}

// ---- an MNG animation: played while it is read, then from its animation objects

constexpr uint32_t kMngwidth = 1024, kMngheight = 768;
constexpr uint32_t kSprites = 8, kSpritesize = 128;
constexpr uint32_t kMngframes = 240;
constexpr uint32_t kFullevery = 40;  // a full-frame image every 40 frames
constexpr uint8_t kBack[3] = {0x10, 0x20, 0x30};

// Where sprite i is in frame k: bouncing between the canvas edges.
void sprite_place(uint32_t i, uint32_t k, int32_t* pX, int32_t* pY) {
  auto bounce = [](int64_t iPos, int64_t iRange) {
    const int64_t p = iPos % (2 * iRange);
    return int32_t(p < iRange ? p : 2 * iRange - p);
  };
  *pX = bounce(int64_t(i) * 97 + int64_t(k) * (5 + i), kMngwidth - kSpritesize);
  *pY = bounce(int64_t(i) * 61 + int64_t(k) * (3 + i % 3), kMngheight - kSpritesize);
}

// A soft-edged disc of a colour of its own, RGBA.
vexatest::Bytes sprite_pixels(uint32_t i) {
  vexatest::Bytes a;
  const double c = (kSpritesize - 1) / 2.0;
  for (uint32_t y = 0; y < kSpritesize; y++)
    for (uint32_t x = 0; x < kSpritesize; x++) {
      const double d = std::hypot(x - c, y - c) / c;
      const double v = std::clamp((1.0 - d) * 4.0, 0.0, 1.0);
      a.push_back((unsigned char)(60 + 25 * i + 60 * (1 - d)));
      a.push_back((unsigned char)(200 - 20 * i));
      a.push_back((unsigned char)(40 + 20 * i + x));
      a.push_back((unsigned char)(v * 255));
    }
  return a;
}

// A full-frame RGB picture for frame k.
vexatest::Bytes full_frame(uint32_t k) {
  vexatest::Bytes a;
  a.reserve(size_t(kMngwidth) * kMngheight * 3);
  for (uint32_t y = 0; y < kMngheight; y++)
    for (uint32_t x = 0; x < kMngwidth; x++) {
      a.push_back((unsigned char)((x + k) / 4));
      a.push_back((unsigned char)(y / 3));
      a.push_back((unsigned char)((x ^ y) + k));
    }
  return a;
}

// The sprites are decoded once into objects 1..8 (hidden); every frame (FRAM, mode 4: the
// BACK colour, then the layers) moves them and shows them; some frames start with a full-frame
// image in object 0.
std::vector<unsigned char> make_mng(std::vector<vexatest::Bytes>* pSprites) {
  vexatest::MngBuilder m(kMngwidth, kMngheight, 1000, 0, kMngframes, kMngframes);
  m.back(kBack[0] * 0x101, kBack[1] * 0x101, kBack[2] * 0x101);
  vexatest::IdatOptions sPaeth;
  sPaeth.aFilters = {4};
  for (uint32_t i = 0; i < kSprites; i++) {
    pSprites->push_back(sprite_pixels(i));
    m.defi(uint16_t(i + 1), 1, 0, 0).pixels(kSpritesize, kSpritesize, 6, pSprites->back(), sPaeth);
  }
  m.fram(4, 1);
  for (uint32_t k = 0; k < kMngframes; k++) {
    if (k > 0) m.fram(0);
    if (k % kFullevery == 0)
      m.defi(0, 0, 0, 0).pixels(kMngwidth, kMngheight, 2, full_frame(k), sPaeth);
    for (uint32_t i = 0; i < kSprites; i++) {
      int32_t x, y;
      sprite_place(i, k, &x, &y);
      m.move(uint16_t(i + 1), uint16_t(i + 1), 0, x, y);
    }
    m.show(1, kSprites, 0);
  }
  const vexatest::Bytes a = m.mend().bytes();
  return std::vector<unsigned char>(a.begin(), a.end());
}

// The same frames composited directly: the background, the full-frame image when there is one,
// the sprites blended over it as the engine blends onto an opaque RGBA canvas.
double composite_plainly(const std::vector<vexatest::Bytes>& aSprites,
                         const std::vector<vexatest::Bytes>& aFullframes,
                         std::vector<unsigned char>& aCanvas) {
  aCanvas.assign(size_t(kMngwidth) * kMngheight * 4, 0);
  auto t0 = std::chrono::steady_clock::now();
  for (uint32_t k = 0; k < kMngframes; k++) {
    unsigned char* pCanvas = aCanvas.data();
    if (k % kFullevery == 0) {
      const unsigned char* p = aFullframes[k / kFullevery].data();
      for (size_t n = 0; n < size_t(kMngwidth) * kMngheight; n++, p += 3, pCanvas += 4) {
        pCanvas[0] = p[0];
        pCanvas[1] = p[1];
        pCanvas[2] = p[2];
        pCanvas[3] = 255;
      }
    } else {
      for (size_t n = 0; n < size_t(kMngwidth) * kMngheight; n++, pCanvas += 4) {
        pCanvas[0] = kBack[0];
        pCanvas[1] = kBack[1];
        pCanvas[2] = kBack[2];
        pCanvas[3] = 255;
      }
    }
    for (uint32_t i = 0; i < kSprites; i++) {
      int32_t x0, y0;
      sprite_place(i, k, &x0, &y0);
      const unsigned char* pSrc = aSprites[i].data();
      for (uint32_t y = 0; y < kSpritesize; y++) {
        unsigned char* pDst = aCanvas.data() + ((size_t(y0) + y) * kMngwidth + size_t(x0)) * 4;
        for (uint32_t x = 0; x < kSpritesize; x++, pSrc += 4, pDst += 4) {
          const uint32_t a = pSrc[3];
          if (a == 0) continue;
          if (a == 255) {
            memcpy(pDst, pSrc, 3);
            continue;
          }
          for (int c = 0; c < 3; c++) {
            const uint32_t t = pSrc[c] * a + pDst[c] * (255 - a) + 128;
            pDst[c] = (unsigned char)((t + (t >> 8)) >> 8);
          }
        }
      }
    }
  }
  return seconds_since(t0);
}

struct MngRun {
  double dSeconds = 1e30;
  unsigned long iFrames = 0;
  unsigned long iInflates = 0;
  vexa_retcode iRetcode = 0;
};

// Plays the animation with every timer answered at once: while it is read (vexa_readdisplay),
// or read first (not timed) and then played from the animation objects (vexa_display).
MngRun play_mng(const std::vector<unsigned char>& aFile, bool bReadfirst,
                std::vector<unsigned char>& aCanvas) {
  MngRun sRun;
  Canvas sCanvas{&aCanvas, 0, &aFile};
  vexa_handle h = open_bench_canvas(sCanvas);
  vexa_set_storechunks(h, false);
  if (bReadfirst) sRun.iRetcode = vexa_read(h);
  const unsigned long iInflates = gInflates;
  auto t0 = std::chrono::steady_clock::now();
  if (sRun.iRetcode == VEXA_NOERROR) {
    sRun.iRetcode = bReadfirst ? vexa_display(h) : vexa_readdisplay(h);
    while (sRun.iRetcode == VEXA_TIMERWAIT) sRun.iRetcode = vexa_display_resume(h);
  }
  sRun.dSeconds = seconds_since(t0);
  sRun.iInflates = gInflates - iInflates;
  sRun.iFrames = sCanvas.iRefreshes;
  vexa_cleanup(&h);
  return sRun;
}

void bench_mng() {
  std::vector<vexatest::Bytes> aSprites, aFullframes;
  const std::vector<unsigned char> aFile = make_mng(&aSprites);
  for (uint32_t k = 0; k < kMngframes; k += kFullevery) aFullframes.push_back(full_frame(k));
  if (gWritedir != nullptr)
    if (FILE* f = fopen((std::string(gWritedir) + "/animation.mng").c_str(), "wb")) {
      fwrite(aFile.data(), 1, aFile.size(), f);
      fclose(f);
    }

  std::vector<unsigned char> aRead, aReplay, aPlain;
  MngRun sRead, sReplay;
  double dPlain = 1e30;
  for (int r = 0; r < 3; r++) {
    MngRun s = play_mng(aFile, false, aRead);
    if (s.dSeconds < sRead.dSeconds) sRead = s;
    s = play_mng(aFile, true, aReplay);
    if (s.dSeconds < sReplay.dSeconds) sReplay = s;
    dPlain = std::min(dPlain, composite_plainly(aSprites, aFullframes, aPlain));
  }
  int iWorst = 0;
  for (size_t i = 0; i < aPlain.size() && aReplay.size() == aPlain.size(); i++)
    iWorst = std::max(iWorst, std::abs(int(aReplay[i]) - int(aPlain[i])));
  const double dFrame = sReplay.dSeconds / kMngframes, dPlainframe = dPlain / kMngframes;
  printf(
      "MNG %ux%u, %u frames (%u sprites of %ux%u moved and shown, %u full-frame images), "
      "%.1f MiB:\n",
      kMngwidth, kMngheight, kMngframes, kSprites, kSpritesize, kSpritesize,
      kMngframes / kFullevery, aFile.size() / double(1 << 20));
  printf(
      "  vexa_readdisplay %6.1f fps (%5.2f ms a frame, %lu refreshes%s), %lu inflate calls"
      " while reading\n",
      kMngframes / sRead.dSeconds, sRead.dSeconds / kMngframes * 1e3, sRead.iFrames,
      sRead.iRetcode ? ", FAILED" : "", sRead.iInflates);
  printf(
      "  vexa_display     %6.1f fps (%5.2f ms a frame, %lu refreshes%s), %lu inflate calls"
      " while replaying%s\n",
      kMngframes / sReplay.dSeconds, dFrame * 1e3, sReplay.iFrames,
      sReplay.iRetcode ? ", FAILED" : "", sReplay.iInflates,
      sReplay.iInflates ? " (it decodes again!)" : " (nothing decoded again)");
  printf(
      "  a replayed frame %5.2f ms against a plain composite of its pixels %5.2f ms: %.2fx"
      " (target 1.20x); last frame %s\n",
      dFrame * 1e3, dPlainframe * 1e3, dFrame / dPlainframe,
      aReplay.size() != aPlain.size() ? "missing"
      : iWorst == 0                   ? "identical"
                                      : ("off by up to " + std::to_string(iWorst)).c_str());
}

// ---- a looping colour-managed animation

// An 80x60 animation as ImageMagick writes them (TERM repeating, gAMA, BACK, DEFI 0, FRAM with
// a delay, two RGBA images), repeated 300 times; with cHRM of sRGB's chromaticities (shown as
// sRGB), of others (a colour transform per image), or without cHRM (the gamma table).
std::vector<unsigned char> make_looping(const uint32_t* pChrm) {
  vexatest::MngBuilder m(80, 60, 100);
  m.term(3, 0, 0, 300).chunk("gAMA", vexatest::Data().u32(45455));
  if (pChrm != nullptr) {
    vexatest::Data d;
    for (int i = 0; i < 8; i++) d.u32(pChrm[i]);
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
  const vexatest::Bytes a = m.mend().bytes();
  return std::vector<unsigned char>(a.begin(), a.end());
}

void bench_colour() {
  const uint32_t aSRGB[8] = {31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000};
  const uint32_t aOther[8] = {31270, 32900, 67000, 33000, 21000, 71000, 14000, 8000};
  const struct {
    const char* zWhat;
    const uint32_t* pChrm;
  } aFiles[] = {{"without cHRM", nullptr},
                {"cHRM of sRGB (ImageMagick)", aSRGB},
                {"cHRM of other primaries", aOther}};
  printf("Looping 80x60 animation, 300 passes of 2 frames, vexa_readdisplay:\n");
  double dPlain = 0;
  for (const auto& f : aFiles) {
    const std::vector<unsigned char> aFile = make_looping(f.pChrm);
    std::vector<unsigned char> aCanvas;
    MngRun sBest;
    for (int r = 0; r < 3; r++) {
      MngRun s = play_mng(aFile, false, aCanvas);
      if (s.dSeconds < sBest.dSeconds) sBest = s;
    }
    const double dFps = sBest.iFrames / sBest.dSeconds;
    if (f.pChrm == nullptr) dPlain = dFps;
    printf("  %-28s %9.0f fps (%6.1f us a frame, %lu frames%s)", f.zWhat, dFps,
           sBest.dSeconds / sBest.iFrames * 1e6, sBest.iFrames, sBest.iRetcode ? ", FAILED" : "");
    if (f.pChrm != nullptr) printf(", %.2fx the time without cHRM (target 1.20x)", dPlain / dFps);
    printf("\n");
  }
}

// ---- decoding a large JNG against libjpeg-turbo

// libjpeg-turbo's own decode of the JPEG stream straight to RGBA rows, one scanline at a time.
double decode_libjpeg(const std::vector<unsigned char>& aJpeg, std::vector<unsigned char>& aRGB) {
  auto t0 = std::chrono::steady_clock::now();
  jpeg_decompress_struct sInfo;
  jpeg_error_mgr sError;
  sInfo.err = jpeg_std_error(&sError);
  jpeg_create_decompress(&sInfo);
  jpeg_mem_src(&sInfo, aJpeg.data(), static_cast<unsigned long>(aJpeg.size()));
  jpeg_read_header(&sInfo, TRUE);
  sInfo.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&sInfo);
  const size_t iStride = size_t(sInfo.output_width) * sInfo.output_components;
  aRGB.resize(iStride * sInfo.output_height);
  while (sInfo.output_scanline < sInfo.output_height) {
    JSAMPROW pRow = &aRGB[sInfo.output_scanline * iStride];
    jpeg_read_scanlines(&sInfo, &pRow, 1);
  }
  jpeg_finish_decompress(&sInfo);
  jpeg_destroy_decompress(&sInfo);
  return seconds_since(t0);
}

// zlib's inflate of the alpha rows (filter bytes included), as the JNG carries them.
double inflate_alpha(const std::vector<unsigned char>& aZlib, size_t iSize,
                     std::vector<unsigned char>& aOut) {
  auto t0 = std::chrono::steady_clock::now();
  aOut.resize(iSize);
  uLongf iLen = uLongf(iSize);
  uncompress(aOut.data(), &iLen, aZlib.data(), uLong(aZlib.size()));
  return seconds_since(t0);
}

void bench_jng(uint32_t w, uint32_t h) {
  // Photographic-like colour: smooth shapes and a little noise.
  std::mt19937 sRandom(7);
  std::vector<unsigned char> aRGB(size_t(w) * h * 3), aAlpha(size_t(w) * h);
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) {
      const double fx = double(x) / w, fy = double(y) / h;
      for (int c = 0; c < 3; c++) {
        const double v = 0.5 + 0.3 * std::sin(9.0 * fx + c) * std::cos(7.0 * fy - c) +
                         0.1 * std::sin(40.0 * fx * fy + c) + (int(sRandom() % 9) - 4) / 255.0;
        aRGB[(size_t(y) * w + x) * 3 + c] = (unsigned char)std::clamp(v * 255.0, 0.0, 255.0);
      }
      const double a = 0.5 + 0.5 * std::cos(5.0 * fx) * std::sin(3.0 * fy + 1.0);
      aAlpha[size_t(y) * w + x] = (unsigned char)std::clamp(a * 255.0, 0.0, 255.0);
    }
  vexatest::JpegOptions sOptions;
  sOptions.iQuality = 90;
  const vexatest::Bytes aJpeg = vexatest::encode_jpeg(w, h, 3, aRGB, sOptions);
  sOptions.bProgressive = true;
  const vexatest::Bytes aProgjpeg = vexatest::encode_jpeg(w, h, 3, aRGB, sOptions);
  const vexatest::ImageFormat sAlphaformat{w, h, 8, 0};
  const vexatest::Bytes aZlib =
      vexatest::deflate_bytes(vexatest::encode_image(sAlphaformat, aAlpha, false, {4}), 6);
  constexpr size_t kPiece = 32768;
  auto jng = [&](const vexatest::Bytes& aStream, bool bAlpha) {
    vexatest::ChunkBuilder b;
    b.signature_jng().jhdr(w, h, bAlpha ? 14 : 10, 8, 8, &aStream == &aProgjpeg ? 8 : 0,
                           bAlpha ? 8 : 0);
    for (size_t i = 0; i < aStream.size(); i += kPiece)
      b.chunk("JDAT",
              vexatest::Bytes(aStream.begin() + long(i),
                              aStream.begin() + long(std::min(aStream.size(), i + kPiece))));
    if (bAlpha) b.idat_compressed(aZlib, std::vector<size_t>(aZlib.size() / kPiece, kPiece));
    return b.iend().bytes();
  };
  const std::vector<unsigned char> aPlain = jng(aJpeg, false), aWithalpha = jng(aJpeg, true);
  // The alpha rows as a grey PNG, for a reference that unfilters them as the engine must.
  const vexatest::Bytes aAlphapng = vexatest::ChunkBuilder()
                                        .signature_png()
                                        .ihdr(w, h, 8, 0)
                                        .idat_compressed(aZlib)
                                        .iend()
                                        .bytes();
  const std::vector<unsigned char> aAlphafile(aAlphapng.begin(), aAlphapng.end());
  const std::vector<unsigned char> aProgressive = jng(aProgjpeg, false);
  if (gWritedir != nullptr)
    for (const auto& f :
         {std::make_pair("jng-baseline", &aPlain), std::make_pair("jng-progressive", &aProgressive),
          std::make_pair("jng-alpha", &aWithalpha)})
      if (FILE* pFile = fopen((std::string(gWritedir) + "/" + f.first + ".jng").c_str(), "wb")) {
        fwrite(f.second->data(), 1, f.second->size(), pFile);
        fclose(pFile);
      }

  // Each row: the reference, then libvexa lean and with the defaults, alternating run by run.
  struct JngRow {
    const char* zName;
    const std::vector<unsigned char>* pFile;
    const vexatest::Bytes* pJpeg;
    bool bAlpha;
    double fTarget;
    double dRef = 1e30, dLean = 1e30, dDef = 1e30;
    double dUnfiltered = 1e30;  // with alpha: libjpeg-turbo and libpng's decode of the alpha
    unsigned long long iPeaklean = 0, iPeakdef = 0;
    vexa_retcode iRetcode = 0;
  };
  JngRow aRows[] = {{"baseline, colour only", &aPlain, &aJpeg, false, 1.10},
                    {"progressive, display off", &aProgressive, &aProgjpeg, false, 1.20},
                    {"baseline, 8-bit PNG alpha", &aWithalpha, &aJpeg, true, 1.15}};
  std::vector<unsigned char> aLib, aInflated, aVexa;
  vexatest::LibpngImage sAlphaimage;
  for (int r = 0; r < std::max(gRepeats, 5); r++)
    for (JngRow& sRow : aRows) {
      double dRef = decode_libjpeg(*sRow.pJpeg, aLib);
      if (sRow.bAlpha) {
        auto t0 = std::chrono::steady_clock::now();
        vexatest::libpng_decode(aAlphafile, vexatest::LibpngLayout::raw, sAlphaimage);
        sRow.dUnfiltered = std::min(sRow.dUnfiltered, dRef + seconds_since(t0));
        dRef += inflate_alpha(aZlib, size_t(w + 1) * h, aInflated);
      }
      sRow.dRef = std::min(sRow.dRef, dRef);
      vexa_retcode iLean = 0, iDef = 0;
      sRow.dLean = std::min(sRow.dLean,
                            decode_vexa(*sRow.pFile, aVexa, false, &sRow.iPeaklean, &iLean, false));
      sRow.dDef =
          std::min(sRow.dDef, decode_vexa(*sRow.pFile, aVexa, true, &sRow.iPeakdef, &iDef, false));
      sRow.iRetcode = sRow.iRetcode ? sRow.iRetcode : iLean ? iLean : iDef;
    }
  printf(
      "JNG %ux%u q90 4:2:0 into RGBA8 (baseline %.1f MiB, progressive %.1f MiB JPEG), progressive "
      "display off, minimum of %d alternating runs; reference libjpeg-turbo straight to RGBA (+ "
      "zlib inflate of the alpha); peak = the engine's own allocations (image %.1f MiB RGB); fresh "
      "= "
      "ms to write the defaults' peak into a new block\n",
      w, h, aJpeg.size() / double(1 << 20), aProgjpeg.size() / double(1 << 20),
      std::max(gRepeats, 5), double(w) * h * 3 / (1 << 20));
  for (const JngRow& sRow : aRows)
    printf(
        "  %-26s ref %6.1f ms | lean %6.1f ms %5.2fx (target %.2fx) peak %5.1f MiB | defaults "
        "%6.1f ms %5.2fx peak %5.1f MiB (fresh %4.1f ms)%s\n",
        sRow.zName, sRow.dRef * 1e3, sRow.dLean * 1e3, sRow.dLean / sRow.dRef, sRow.fTarget,
        sRow.iPeaklean / double(1 << 20), sRow.dDef * 1e3, sRow.dDef / sRow.dRef,
        sRow.iPeakdef / double(1 << 20), first_touch(sRow.iPeakdef) * 1e3,
        sRow.iRetcode ? " FAILED" : "");
  // The reference above only inflates the alpha rows; the engine must unfilter them too.
  for (const JngRow& sRow : aRows)
    if (sRow.bAlpha)
      printf(
          "  %-26s ref with the alpha rows unfiltered too (libpng's decode of them as a grey PNG)"
          " %6.1f ms | lean %5.2fx | defaults %5.2fx\n",
          "", sRow.dUnfiltered * 1e3, sRow.dLean / sRow.dUnfiltered, sRow.dDef / sRow.dUnfiltered);
}

// ---- a delta animation: every frame changes one block of a full-canvas object

constexpr uint32_t kDeltaframes = 300, kBlocksize = 128;

// Where frame k's block lies, and its pixels (smooth, as a moving picture's change would be).
void block_place(uint32_t k, uint32_t* pX, uint32_t* pY) {
  *pX = (k * 89) % (kMngwidth - kBlocksize);
  *pY = (k * 53) % (kMngheight - kBlocksize);
}
vexatest::Bytes block_pixels(uint32_t k) {
  vexatest::Bytes a;
  a.reserve(size_t(kBlocksize) * kBlocksize * 3);
  for (uint32_t y = 0; y < kBlocksize; y++)
    for (uint32_t x = 0; x < kBlocksize; x++) {
      a.push_back((unsigned char)((x + k * 3) / 2));
      a.push_back((unsigned char)((y * 2 + k) / 3));
      a.push_back((unsigned char)((x ^ y) / 4 + k));
    }
  return a;
}

// Object 1 holds a full-canvas picture; then each frame (framing mode 1: one layer a frame) is
// a delta of one block, pixel addition and replacement in turn; or, for bPlain, the same
// blocks as plain images placed where the blocks go.
std::vector<unsigned char> make_delta_mng(bool bPlain) {
  vexatest::MngBuilder m(kMngwidth, kMngheight, 1000, 0, kDeltaframes + 1, kDeltaframes + 1);
  vexatest::IdatOptions sPaeth;
  sPaeth.aFilters = {4};
  m.fram(1, 1).defi(1, 0, 0, 0, 1).pixels(kMngwidth, kMngheight, 2, full_frame(0), sPaeth);
  for (uint32_t k = 0; k < kDeltaframes; k++) {
    uint32_t x, y;
    block_place(k, &x, &y);
    if (bPlain) {
      m.defi(0, 0, int32_t(x), int32_t(y))
          .pixels(kBlocksize, kBlocksize, 2, block_pixels(k), sPaeth);
    } else {
      m.dhdr(1, k % 2 == 0 ? 1 : 4, kBlocksize, kBlocksize, x, y);
      m.builder().ihdr(kBlocksize, kBlocksize, 8, 2).idat(block_pixels(k), sPaeth).iend();
    }
  }
  const vexatest::Bytes a = m.mend().bytes();
  return std::vector<unsigned char>(a.begin(), a.end());
}

struct DeltaRun {
  double dSeconds = 1e30;
  unsigned long iFrames = 0;
  vexa_retcode iRetcode = 0;
  long long iGrowth = 0;  // live engine memory at the last frame less that at frame 10
};

vexa_bool delta_refresh(vexa_handle h, vexa_uint32, vexa_uint32, vexa_uint32, vexa_uint32);

struct DeltaCanvas : Canvas {
  unsigned long long iLiveat10 = 0, iLivelast = 0;
};

vexa_bool delta_refresh(vexa_handle h, vexa_uint32, vexa_uint32, vexa_uint32, vexa_uint32) {
  DeltaCanvas* c = static_cast<DeltaCanvas*>(canvas_of(h));
  c->iRefreshes++;
  if (c->iRefreshes == 10) c->iLiveat10 = gCounters.iLive;
  c->iLivelast = gCounters.iLive;
  return true;
}

DeltaRun play_delta(const std::vector<unsigned char>& aFile, bool bCache,
                    std::vector<unsigned char>& aCanvas) {
  DeltaRun sRun;
  DeltaCanvas sCanvas{{&aCanvas, 0, &aFile}};
  vexa_handle h = open_bench_canvas(sCanvas);
  vexa_setcb_refresh(h, delta_refresh);
  vexa_set_storechunks(h, false);
  vexa_set_cacheplayback(h, bCache);
  auto t0 = std::chrono::steady_clock::now();
  sRun.iRetcode = vexa_readdisplay(h);
  while (sRun.iRetcode == VEXA_TIMERWAIT) sRun.iRetcode = vexa_display_resume(h);
  sRun.dSeconds = seconds_since(t0);
  sRun.iFrames = sCanvas.iRefreshes;
  sRun.iGrowth = (long long)sCanvas.iLivelast - (long long)sCanvas.iLiveat10;
  vexa_cleanup(&h);
  return sRun;
}

void bench_delta() {
  const std::vector<unsigned char> aDelta = make_delta_mng(false), aPlain = make_delta_mng(true);
  std::vector<unsigned char> aCanvas;
  DeltaRun sDelta, sPlain, sCached;
  for (int r = 0; r < 3; r++) {
    DeltaRun s = play_delta(aDelta, false, aCanvas);
    if (s.dSeconds < sDelta.dSeconds) sDelta = s;
    s = play_delta(aPlain, false, aCanvas);
    if (s.dSeconds < sPlain.dSeconds) sPlain = s;
    s = play_delta(aDelta, true, aCanvas);
    if (s.dSeconds < sCached.dSeconds) sCached = s;
  }
  const double dDelta = sDelta.dSeconds / kDeltaframes, dPlain = sPlain.dSeconds / kDeltaframes;
  printf(
      "Delta MNG %ux%u, %u frames of one %ux%u block (pixel addition and replacement), %.1f"
      " MiB:\n",
      kMngwidth, kMngheight, kDeltaframes, kBlocksize, kBlocksize, aDelta.size() / double(1 << 20));
  printf(
      "  deltas            %6.1f fps (%5.2f ms a frame, %lu refreshes%s), memory from frame 10"
      " to the last %+lld bytes\n",
      kDeltaframes / sDelta.dSeconds, dDelta * 1e3, sDelta.iFrames,
      sDelta.iRetcode ? ", FAILED" : "", sDelta.iGrowth);
  printf("  the blocks as PNG %6.1f fps (%5.2f ms a frame, %lu refreshes%s), memory %+lld bytes\n",
         kDeltaframes / sPlain.dSeconds, dPlain * 1e3, sPlain.iFrames,
         sPlain.iRetcode ? ", FAILED" : "", sPlain.iGrowth);
  printf(
      "  a delta frame against its block as a PNG: %.2fx (target 1.20x); with the animation"
      " kept for replay %5.2f ms a frame, the records growing by %lld bytes\n",
      dDelta / dPlain, sCached.dSeconds / kDeltaframes * 1e3, sCached.iGrowth);
}

}  // namespace

void bench_write();
void bench_show();

int main(int argc, char** argv) {
  printf("libvexa %s benchmark\n", vexa_version_text());
  if (const char* z = getenv("VEXA_BENCH_REPEATS")) gRepeats = std::max(1, atoi(z));
  if (argc > 1 && strcmp(argv[1], "convert") == 0)
    return bench_convert(VEXA_BENCH_VEXACONV, VEXA_BENCH_VEXAPLAY, argc > 2 ? argv[2] : "");
  if (argc > 1 && strcmp(argv[1], "mng") == 0) {
    bench_mng();
    return 0;
  }
  if (argc > 1 && strcmp(argv[1], "colour") == 0) {
    bench_colour();
    return 0;
  }
  if (argc > 1 && strcmp(argv[1], "show") == 0) return bench_show(), 0;
  if (argc > 1 && strcmp(argv[1], "write") == 0) {
    bench_write();
    return 0;
  }
  if (argc > 1 && strcmp(argv[1], "jng") == 0) {
    bench_jng(4000, 3000);
    return 0;
  }
  if (argc > 1 && strcmp(argv[1], "delta") == 0) {
    bench_delta();
    return 0;
  }
  // For a profiler: one file decoded again and again, nothing else.
  if (argc > 2 && strcmp(argv[1], "profile") == 0) {
    FILE* f = fopen(argv[2], "rb");
    if (f == nullptr) return 1;
    std::vector<unsigned char> aFile;
    for (int c; (c = fgetc(f)) != EOF;) aFile.push_back((unsigned char)c);
    fclose(f);
    const bool bDefaults = argc > 3 && strcmp(argv[3], "defaults") == 0;
    const int iRuns = argc > 4 ? atoi(argv[4]) : 20;
    std::vector<unsigned char> aRGBA;
    unsigned long long iPeak;
    vexa_retcode iRetcode = 0;
    double dBest = 1e30;
    for (int r = 0; r < iRuns; r++)
      dBest = std::min(dBest, decode_vexa(aFile, aRGBA, bDefaults, &iPeak, &iRetcode));
    printf("%s: %.1f ms (best of %d), result %d\n", argv[2], dBest * 1e3, iRuns, iRetcode);
    return 0;
  }
  if (argc > 1 && strcmp(argv[1], "still") == 0) {
    bench_still(argc > 2);
    return 0;
  }
  uint64_t iMib = argc > 1 ? strtoull(argv[1], nullptr, 10) : 64;
  bench_framing(iMib, 4191);
  bench_framing(iMib, 1 << 20);
  const bool bQuick = argc > 2;  // smaller images for a quick look
  const uint32_t w = bQuick ? 1000 : 4000, h = bQuick ? 750 : 3000;
  bench_still(bQuick);
  bench_jng(w, h);
  bench_mng();
  bench_delta();
  bench_colour();
  bench_write();
  return 0;
}

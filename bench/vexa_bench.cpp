// libvexa benchmark: reading throughput of the chunk framing against zlib's crc32 over the
// same bytes. Run: build/bench/vexa_bench [MiB]
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "libvexa.h"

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

vexa_bool open_stream(vexa_handle) { return true; }
vexa_bool close_stream(vexa_handle) { return true; }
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
  printf("framing, %u-byte chunks: %.0f MiB, vexa_read %.0f MiB/s (result %d), crc32 %.0f MiB/s,"
         " ratio %.2f; %lu allocations for %lu chunks%s\n",
         iChunklen, dMib, dMib / dVexa, iRetcode, dMib / dCrc, dCrc / dVexa, iAllocs, iChunks,
         iSink == 1 ? "" : "");
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t iMib = argc > 1 ? strtoull(argv[1], nullptr, 10) : 64;
  printf("libvexa %s benchmark\n", vexa_version_text());
  bench_framing(iMib, 4191);
  bench_framing(iMib, 1 << 20);
  return 0;
}

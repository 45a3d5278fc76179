// The PNG CRC-32 (ISO 3309, reflected polynomial 0xEDB88320). The table method is kept for the
// running form; whole buffers go through a carry-less-multiplication fold where the processor
// has one (16 bytes a step instead of one), else through zlib's crc32. All three give the same
// values.
#include <immintrin.h>
#include <zlib.h>

#include <cstddef>

#include "engine/read/read_loop.h"

namespace vexa {
namespace {

#if defined(__x86_64__) || defined(__i386__)
#define VEXA_CRC_FOLD 1

#define VEXA_CRC_TARGET __attribute__((target("pclmul,sse4.1")))

VEXA_CRC_TARGET inline __m128i load16(const vexa_uint8* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// One fold step: x moved forward by the distance k encodes, plus the next block.
VEXA_CRC_TARGET inline __m128i fold(__m128i x, __m128i k, __m128i next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x11), next),
                       _mm_clmulepi64_si128(x, k, 0x00));
}

// Folds iLen bytes (at least 64, a multiple of 16) into the running value iCrc (kept
// inverted, as in the table method): four 128-bit lanes folded forward by 512 bits per step,
// then into one lane, then Barrett-reduced to 32 bits. The constants are powers of x modulo
// the polynomial, bit-reflected.
VEXA_CRC_TARGET vexa_uint32 crc_fold(vexa_uint32 iCrc, const vexa_uint8* p, size_t iLen) {
  alignas(16) static const uint64_t k1k2[] = {0x0154442bd4, 0x01c6e41596};
  alignas(16) static const uint64_t k3k4[] = {0x01751997d0, 0x00ccaa009e};
  alignas(16) static const uint64_t k5k0[] = {0x0163cd6124, 0x0000000000};
  alignas(16) static const uint64_t kPoly[] = {0x01db710641, 0x01f7011641};
  __m128i x1 = _mm_xor_si128(load16(p), _mm_cvtsi32_si128(int(iCrc)));
  __m128i x2 = load16(p + 16), x3 = load16(p + 32), x4 = load16(p + 48);
  p += 64;
  iLen -= 64;
  __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
  for (; iLen >= 64; p += 64, iLen -= 64) {
    x1 = fold(x1, k, load16(p));
    x2 = fold(x2, k, load16(p + 16));
    x3 = fold(x3, k, load16(p + 32));
    x4 = fold(x4, k, load16(p + 48));
  }
  k = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
  x1 = fold(x1, k, x2);
  x1 = fold(x1, k, x3);
  x1 = fold(x1, k, x4);
  for (; iLen >= 16; p += 16, iLen -= 16) x1 = fold(x1, k, load16(p));

  // 128 bits to 64, then to 32.
  const __m128i kLow32 = _mm_setr_epi32(~0, 0, ~0, 0);
  x2 = _mm_clmulepi64_si128(x1, k, 0x10);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
  k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
  x2 = _mm_srli_si128(x1, 4);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, kLow32), k, 0x00), x2);
  k = _mm_load_si128(reinterpret_cast<const __m128i*>(kPoly));
  x2 = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, kLow32), k, 0x10), kLow32);
  x1 = _mm_xor_si128(x1, _mm_clmulepi64_si128(x2, k, 0x00));
  return vexa_uint32(_mm_extract_epi32(x1, 1));
}
#endif

}  // namespace

void make_crc_table(vexa_handle pData) {
  for (vexa_uint32 n = 0; n < 256; n++) {
    vexa_uint32 c = n;
    for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    pData->sCRC.aCRCtable[n] = c;
  }
#ifdef VEXA_CRC_FOLD
  pData->sCRC.bCRCfold = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
#endif
  pData->sCRC.bCRCtableready = true;
}

vexa_uint32 update_crc(vexa_handle pData, vexa_uint32 iCrc, const vexa_uint8* pBuf,
                       vexa_uint32 iLen) {
  if (!pData->sCRC.bCRCtableready) make_crc_table(pData);
  for (vexa_uint32 n = 0; n < iLen; n++)
    iCrc = pData->sCRC.aCRCtable[(iCrc ^ pBuf[n]) & 0xFF] ^ (iCrc >> 8);
  return iCrc;
}

vexa_uint32 crc(vexa_handle pData, const vexa_uint8* pBuf, vexa_uint32 iLen, vexa_uint32 iCrc) {
  if (!pData->sCRC.bCRCtableready) make_crc_table(pData);
  if (iLen == 0) return iCrc;
    // iCrc follows zlib's convention: the final value, inverted on entry and exit
#ifdef VEXA_CRC_FOLD
  if (pData->sCRC.bCRCfold && iLen >= 64) {
    const vexa_uint32 iFolded = iLen & ~vexa_uint32(15);
    iCrc = ~crc_fold(~iCrc, pBuf, iFolded);
    pBuf += iFolded;
    iLen -= iFolded;
  }
#endif
  return vexa_uint32(crc32(iCrc, pBuf, iLen));
}

}  // namespace vexa

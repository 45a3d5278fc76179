// Unfiltering of raw rows (PNG filter method 0) and MNG intrapixel differencing.
//
// The filters work in place on the iRowbytes data bytes of pRawrow against the same bytes of
// pPriorrow; iFilterunit is the distance to the corresponding byte of the previous pixel. Rows
// of whole 2, 3, 4, 6 or 8-byte pixels are unfiltered one pixel at a time in vector registers; the
// raw and prior rows have slack after their data, so a pixel may be loaded whole at a row's end.
// Sub on 3, 4, 6 and 8-byte pixels sums several pixels per register. Which forms run is chosen
// once, when the library is loaded, from the processor's features.
#include "engine/pixels/filters.h"

#include <cstdint>
#include <cstring>

#include "engine/core/errors.h"
#include "engine/pixels/rowconvert.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#include <tmmintrin.h>
#endif

namespace vexa {
namespace {

struct vexa_filterrow {
  vexa_uint8* pRow;
  const vexa_uint8* pPrior;
  vexa_int32 iBytes;
  vexa_int32 iUnit;
};

vexa_filterrow filter_row(vexa_handle pData) {
  return {pData->sRow.pRawrow + pData->sRow.iDataofs, pData->sRow.pPriorrow + pData->sRow.iDataofs,
          pData->sRow.iRowbytes, pData->sRow.iFilterunit};
}

inline int paeth_predictor(int a, int b, int c) {
  const int p = a + b - c;
  int pa = p - a, pb = p - b, pc = p - c;
  pa = pa < 0 ? -pa : pa;
  pb = pb < 0 ? -pb : pb;
  pc = pc < 0 ? -pc : pc;
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Byte-wise forms for any filter unit; the first iUnit bytes have no previous pixel.
void sub_bytes(const vexa_filterrow r) {
  for (vexa_int32 i = r.iUnit; i < r.iBytes; i++)
    r.pRow[i] = vexa_uint8(r.pRow[i] + r.pRow[i - r.iUnit]);
}

void up_bytes_from(const vexa_filterrow r, vexa_int32 i) {
  for (; i < r.iBytes; i++) r.pRow[i] = vexa_uint8(r.pRow[i] + r.pPrior[i]);
}

void up_bytes(const vexa_filterrow r) {
  up_bytes_from(r, 0);
}

void average_bytes(const vexa_filterrow r) {
  const vexa_int32 iHead = r.iUnit < r.iBytes ? r.iUnit : r.iBytes;
  for (vexa_int32 i = 0; i < iHead; i++) r.pRow[i] = vexa_uint8(r.pRow[i] + (r.pPrior[i] >> 1));
  for (vexa_int32 i = iHead; i < r.iBytes; i++)
    r.pRow[i] = vexa_uint8(r.pRow[i] + ((unsigned(r.pRow[i - r.iUnit]) + r.pPrior[i]) >> 1));
}

void paeth_bytes(const vexa_filterrow r) {
  const vexa_int32 iHead = r.iUnit < r.iBytes ? r.iUnit : r.iBytes;
  for (vexa_int32 i = 0; i < iHead; i++) r.pRow[i] = vexa_uint8(r.pRow[i] + r.pPrior[i]);
  for (vexa_int32 i = iHead; i < r.iBytes; i++)
    r.pRow[i] = vexa_uint8(
        r.pRow[i] + paeth_predictor(r.pRow[i - r.iUnit], r.pPrior[i], r.pPrior[i - r.iUnit]));
}

// Single-byte pixels: each byte waits for the one before it, so the previous byte is carried
// in a register rather than read back from the row.
void sub_unit1(const vexa_filterrow r) {
  unsigned a = 0;
  for (vexa_int32 i = 0; i < r.iBytes; i++) {
    a = (r.pRow[i] + a) & 0xFF;
    r.pRow[i] = vexa_uint8(a);
  }
}

void average_unit1(const vexa_filterrow r) {
  unsigned a = 0;
  for (vexa_int32 i = 0; i < r.iBytes; i++) {
    a = (r.pRow[i] + ((a + r.pPrior[i]) >> 1)) & 0xFF;
    r.pRow[i] = vexa_uint8(a);
  }
}

// For Paeth the distances are taken as |b - c|, |a - c| and |a + b - 2c|. Each byte waits for
// the one before it, so how the predictor is chosen sets the speed: in smooth rows (alpha masks,
// gradients) the left byte a nearly always wins, and a branch predicted that way leaves only
// the addition on the chain from byte to byte; in noisy rows that branch is mispredicted often
// and the predictor is chosen without branches. The rows are unfiltered in blocks, and each
// block's share of bytes whose predictor was not a chooses the form of the next.
constexpr vexa_int32 kPaethblock = 256;

// Bytes i to iEnd, the predictor chosen with a branch that expects a to win (Branch) or
// without branches; a and c carry from block to block. Returns how many bytes were not
// predicted from a.
template <bool Branch>
inline vexa_int32 paeth_unit1_block(const vexa_filterrow r, vexa_int32 i, vexa_int32 iEnd, int& a,
                                    int& c) {
  vexa_int32 iOther = 0;
  for (; i < iEnd; i++) {
    const int b = r.pPrior[i];
    const int iBc = b - c;
    const int pa = iBc < 0 ? -iBc : iBc;
    const int iAc = a - c;
    const int pb = iAc < 0 ? -iAc : iAc;
    const int iAbc = iAc + iBc;
    const int pc = iAbc < 0 ? -iAbc : iAbc;
    int iPredictor = a;
    if constexpr (Branch) {
      if (__builtin_expect(pa > pb || pa > pc, 0)) {
        iPredictor = pb <= pc ? b : c;
        iOther++;
      }
    } else {
      const bool bLeft = pa <= pb && pa <= pc;
      iPredictor = pb <= pc ? b : c;
      iPredictor = bLeft ? a : iPredictor;
      iOther += !bLeft;
    }
    a = (r.pRow[i] + iPredictor) & 0xFF;
    r.pRow[i] = vexa_uint8(a);
    c = b;
  }
  return iOther;
}

void paeth_unit1(const vexa_filterrow r) {
  if (r.iBytes <= 0) return;
  int a = vexa_uint8(r.pRow[0] + r.pPrior[0]);
  r.pRow[0] = vexa_uint8(a);
  int c = r.pPrior[0];
  // The branch pays while at most a quarter of a block's bytes take the other way.
  bool bBranch = true;
  for (vexa_int32 i = 1; i < r.iBytes; i += kPaethblock) {
    const vexa_int32 iEnd = r.iBytes - i < kPaethblock ? r.iBytes : i + kPaethblock;
    const vexa_int32 iOther = bBranch ? paeth_unit1_block<true>(r, i, iEnd, a, c)
                                      : paeth_unit1_block<false>(r, i, iEnd, a, c);
    bBranch = iOther * 4 <= iEnd - i;
  }
}

#if defined(__SSE2__)
// One pixel of Unit bytes in the low bytes of a register (loaded whole; the slack covers the
// bytes beyond a 2, 3 or 6-byte pixel), and stored back without touching the bytes after it.
template <int Unit>
inline __m128i load_pixel(const vexa_uint8* p) {
  if constexpr (Unit <= 4) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
  } else {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  }
}

template <int Unit>
inline void store_pixel(vexa_uint8* p, __m128i x) {
  if constexpr (Unit <= 4) {
    const int32_t v = _mm_cvtsi128_si32(x);
    std::memcpy(p, &v, Unit);
  } else {
    uint64_t v;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&v), x);
    std::memcpy(p, &v, Unit);
  }
}

// Sub one pixel at a time from byte i on; a holds the unfiltered pixel before it.
// A pixel stored in one move: a 3 or 6-byte pixel spills onto the first bytes of the next.
template <int Unit>
inline void store_whole(vexa_uint8* p, __m128i x) {
  if constexpr (Unit == 3) {
    const int32_t v = _mm_cvtsi128_si32(x);
    std::memcpy(p, &v, 4);
  } else if constexpr (Unit == 6) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), x);
  } else {
    store_pixel<Unit>(p, x);
  }
}

// Unfilters the pixels from byte i on, each given by fPixel(raw pixel, byte offset). Each raw
// pixel is loaded before the pixel ahead of it is stored whole, so the spill of that store
// falls on bytes already loaded and written again next; the last pixel is stored exactly.
template <int Unit, class F>
inline void each_pixel(const vexa_filterrow r, vexa_int32 i, F&& fPixel) {
  if (i + Unit > r.iBytes) return;
  __m128i x = load_pixel<Unit>(r.pRow + i);
  for (; i + 2 * Unit <= r.iBytes; i += Unit) {
    const __m128i next = load_pixel<Unit>(r.pRow + i + Unit);
    store_whole<Unit>(r.pRow + i, fPixel(x, i));
    x = next;
  }
  store_pixel<Unit>(r.pRow + i, fPixel(x, i));
}

template <int Unit>
void sub_pixels_from(const vexa_filterrow r, vexa_int32 i, __m128i a) {
  each_pixel<Unit>(r, i, [&](__m128i x, vexa_int32) { return a = _mm_add_epi8(x, a); });
}

template <int Unit>
void sub_pixels(const vexa_filterrow r) {
  sub_pixels_from<Unit>(r, 0, _mm_setzero_si128());
}

// Sub on 4 and 8-byte pixels, 16 bytes at a time: the pixels of a register summed by adding it
// to itself shifted by one and by two pixels, then the last unfiltered pixel before them added
// to each. The chain from one register to the next is that addition and one shuffle.
template <int Unit>
void sub_sum_sse2(const vexa_filterrow r) {
  __m128i a = _mm_setzero_si128();
  vexa_int32 i = 0;
  for (; i + 16 <= r.iBytes; i += 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r.pRow + i));
    x = _mm_add_epi8(x, _mm_slli_si128(x, Unit));
    if constexpr (Unit == 4) x = _mm_add_epi8(x, _mm_slli_si128(x, 8));
    x = _mm_add_epi8(x, a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(r.pRow + i), x);
    a = Unit == 4 ? _mm_shuffle_epi32(x, 0xFF) : _mm_unpackhi_epi64(x, x);
  }
  sub_pixels_from<Unit>(r, i, a);
}

// Sub on 3 and 6-byte pixels, 12 bytes at a time (four or two pixels of a 16-byte load), the
// last pixel spread over the register by a byte shuffle. Only the 12 bytes are stored, so the
// next load never waits for a store it overlaps.
template <int Unit>
__attribute__((target("ssse3"))) void sub_sum_ssse3(const vexa_filterrow r) {
  const __m128i kLast =
      Unit == 3 ? _mm_setr_epi8(9, 10, 11, 9, 10, 11, 9, 10, 11, 9, 10, 11, 9, 10, 11, 9)
                : _mm_setr_epi8(6, 7, 8, 9, 10, 11, 6, 7, 8, 9, 10, 11, 6, 7, 8, 9);
  __m128i a = _mm_setzero_si128();
  vexa_int32 i = 0;
  for (; i + 12 <= r.iBytes; i += 12) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r.pRow + i));
    x = _mm_add_epi8(x, _mm_slli_si128(x, Unit));
    if constexpr (Unit == 3) x = _mm_add_epi8(x, _mm_slli_si128(x, 6));
    x = _mm_add_epi8(x, a);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(r.pRow + i), x);
    const int32_t iHigh = _mm_cvtsi128_si32(_mm_srli_si128(x, 8));
    std::memcpy(r.pRow + i + 8, &iHigh, 4);
    a = _mm_shuffle_epi8(x, kLast);
  }
  sub_pixels_from<Unit>(r, i, a);
}

// The chain from pixel to pixel carries the complement of a, ~a = 255 - a: the rounded-up
// average of ~a and ~b is 255 - (a + b) / 2 rounded down, so ~(x + (a + b) / 2) is that average
// less x, two operations per pixel.
template <int Unit>
void average_pixels(const vexa_filterrow r) {
  const __m128i kOnes = _mm_set1_epi8(-1);
  __m128i na = kOnes;
  each_pixel<Unit>(r, 0, [&](__m128i x, vexa_int32 i) {
    const __m128i nb = _mm_xor_si128(load_pixel<Unit>(r.pPrior + i), kOnes);
    na = _mm_sub_epi8(_mm_avg_epu8(na, nb), x);
    return _mm_xor_si128(na, kOnes);
  });
}

void up_sse2(const vexa_filterrow r) {
  vexa_int32 i = 0;
  for (; i + 32 <= r.iBytes; i += 32) {
    const __m128i* pIn = reinterpret_cast<const __m128i*>(r.pRow + i);
    const __m128i* pPrior = reinterpret_cast<const __m128i*>(r.pPrior + i);
    __m128i* pOut = reinterpret_cast<__m128i*>(r.pRow + i);
    const __m128i x0 = _mm_add_epi8(_mm_loadu_si128(pIn), _mm_loadu_si128(pPrior));
    const __m128i x1 = _mm_add_epi8(_mm_loadu_si128(pIn + 1), _mm_loadu_si128(pPrior + 1));
    _mm_storeu_si128(pOut, x0);
    _mm_storeu_si128(pOut + 1, x1);
  }
  for (; i + 16 <= r.iBytes; i += 16) {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r.pRow + i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r.pPrior + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(r.pRow + i), _mm_add_epi8(x, b));
  }
  up_bytes_from(r, i);
}

inline __m128i select(__m128i mask, __m128i t, __m128i e) {
  return _mm_or_si128(_mm_and_si128(mask, t), _mm_andnot_si128(mask, e));
}

// Paeth with the bytes of a pixel widened to 16-bit lanes; a is the previous unfiltered pixel,
// b the prior row's pixel and c the prior row's previous pixel. With d = b - c and t = a - c the
// distances are |d| (to a), |t| (to b) and |t + d| (to c), so which predictor wins is decided by
// comparing a with thresholds made from b and c alone:
//   a wins when a >= c + d or a <= c - 2d (d >= 0), when a >= c - 2d or a <= c + d (d < 0);
//   otherwise b wins when 2t >= -d (d >= 0), when 2t <= -d (d < 0); otherwise c.
// The thresholds are computed off the chain from one pixel to the next, which then holds only
// the comparisons with a, the selection and the addition.
template <int Unit>
void paeth_pixels(const vexa_filterrow r) {
  const __m128i kZero = _mm_setzero_si128();
  const __m128i kOne = _mm_set1_epi16(1);
  __m128i a = kZero, c = kZero;
  // Stored pixel by pixel exactly: the longer chain gains nothing from the whole stores.
  for (vexa_int32 i = 0; i + Unit <= r.iBytes; i += Unit) {
    const __m128i b = _mm_unpacklo_epi8(load_pixel<Unit>(r.pPrior + i), kZero);
    const __m128i x = _mm_unpacklo_epi8(load_pixel<Unit>(r.pRow + i), kZero);
    const __m128i d = _mm_sub_epi16(b, c);
    const __m128i dneg = _mm_cmpgt_epi16(kZero, d);
    const __m128i d2 = _mm_add_epi16(d, d);
    const __m128i mhigh = _mm_add_epi16(c, select(dneg, _mm_sub_epi16(kZero, d2), d));
    const __m128i mlow = _mm_add_epi16(c, select(dneg, d, _mm_sub_epi16(kZero, d2)));
    // 2a below 2c - d (d >= 0), or below 2c - d + 1, that is not above 2c - d (d < 0).
    const __m128i mmid =
        _mm_add_epi16(_mm_sub_epi16(_mm_add_epi16(c, c), d), _mm_and_si128(dneg, kOne));
    const __m128i bc = _mm_xor_si128(b, c);
    const __m128i notA = _mm_and_si128(_mm_cmpgt_epi16(mhigh, a), _mm_cmpgt_epi16(a, mlow));
    const __m128i below = _mm_cmpgt_epi16(mmid, _mm_add_epi16(a, a));
    const __m128i useB = _mm_xor_si128(below, _mm_xor_si128(dneg, _mm_cmpeq_epi16(kZero, kZero)));
    const __m128i inner = _mm_xor_si128(c, _mm_and_si128(bc, useB));
    const __m128i nearest = _mm_xor_si128(a, _mm_and_si128(_mm_xor_si128(a, inner), notA));
    // Both terms are below 256, so a byte-wise add leaves the sum modulo 256 in each lane.
    a = _mm_add_epi8(x, nearest);
    c = b;
    store_pixel<Unit>(r.pRow + i, _mm_packus_epi16(a, a));
  }
}
#endif

enum vexa_filterkind { kSub, kAverage, kPaeth };

// The vector forms a processor allows: none, SSE2, SSE2 and SSSE3.
enum vexa_filterlevel { kPortable, kSse2, kSsse3 };

template <vexa_filterkind Kind, vexa_filterlevel Level>
void unfilter(const vexa_filterrow r) {
#if defined(__SSE2__)
  if constexpr (Level != kPortable) {
    if constexpr (Kind == kSub) {
      if (r.iUnit == 4) return sub_sum_sse2<4>(r);
      if (r.iUnit == 8) return sub_sum_sse2<8>(r);
      if constexpr (Level == kSsse3) {
        if (r.iUnit == 3) return sub_sum_ssse3<3>(r);
        if (r.iUnit == 6) return sub_sum_ssse3<6>(r);
      }
    }
    switch (r.iUnit) {
      case 2:
        if constexpr (Kind == kSub) return sub_pixels<2>(r);
        if constexpr (Kind == kAverage) return average_pixels<2>(r);
        if constexpr (Kind == kPaeth) return paeth_pixels<2>(r);
        break;
      case 3:
        if constexpr (Kind == kSub) return sub_pixels<3>(r);
        if constexpr (Kind == kAverage) return average_pixels<3>(r);
        if constexpr (Kind == kPaeth) return paeth_pixels<3>(r);
        break;
      case 4:
        if constexpr (Kind == kAverage) return average_pixels<4>(r);
        if constexpr (Kind == kPaeth) return paeth_pixels<4>(r);
        break;
      case 6:
        if constexpr (Kind == kSub) return sub_pixels<6>(r);
        if constexpr (Kind == kAverage) return average_pixels<6>(r);
        if constexpr (Kind == kPaeth) return paeth_pixels<6>(r);
        break;
      case 8:
        if constexpr (Kind == kAverage) return average_pixels<8>(r);
        if constexpr (Kind == kPaeth) return paeth_pixels<8>(r);
        break;
      default: break;
    }
  }
#endif
  const bool bUnit1 = r.iUnit == 1;
  if constexpr (Kind == kSub) bUnit1 ? sub_unit1(r) : sub_bytes(r);
  if constexpr (Kind == kAverage) bUnit1 ? average_unit1(r) : average_bytes(r);
  if constexpr (Kind == kPaeth) bUnit1 ? paeth_unit1(r) : paeth_bytes(r);
}

template <vexa_filterlevel Level>
void unfilter_up(const vexa_filterrow r) {
#if defined(__SSE2__)
  if constexpr (Level != kPortable) return up_sse2(r);
#endif
  up_bytes(r);
}

// Intrapixel differencing: red and blue carry the difference from green. Types without red and
// blue copy the row.
template <int Colortype, int Depth>
vexa_retcode differ_samples(vexa_handle pData) {
  constexpr bool Wide = Depth == 16;
  constexpr int Bytes = Colortype == 2 ? (Wide ? 6 : 3) : Colortype == 6 ? (Wide ? 8 : 4) : 0;
  const vexa_uint8* pSrc = pData->sRow.pRawrow + pData->sRow.iDataofs;
  vexa_uint8* pDst = pData->sRow.pPriorrow + pData->sRow.iDataofs;
  if constexpr (Bytes == 0) {
    std::memcpy(pDst, pSrc, size_t(pData->sRow.iRowbytes));
  } else {
    const vexa_int32 iPixels = pData->sRow.iRowpixels;
    for (vexa_int32 i = 0; i < iPixels; i++, pSrc += Bytes, pDst += Bytes) {
      if constexpr (!Wide) {
        pDst[0] = vexa_uint8(pSrc[0] + pSrc[1]);
        pDst[1] = pSrc[1];
        pDst[2] = vexa_uint8(pSrc[2] + pSrc[1]);
        if constexpr (Bytes == 4) pDst[3] = pSrc[3];
      } else {
        const unsigned iGreen = (unsigned(pSrc[2]) << 8) | pSrc[3];
        const unsigned iRed = ((unsigned(pSrc[0]) << 8) + pSrc[1] + iGreen) & 0xFFFF;
        const unsigned iBlue = ((unsigned(pSrc[4]) << 8) + pSrc[5] + iGreen) & 0xFFFF;
        pDst[0] = vexa_uint8(iRed >> 8);
        pDst[1] = vexa_uint8(iRed);
        pDst[2] = pSrc[2];
        pDst[3] = pSrc[3];
        pDst[4] = vexa_uint8(iBlue >> 8);
        pDst[5] = vexa_uint8(iBlue);
        if constexpr (Bytes == 8) {
          pDst[6] = pSrc[6];
          pDst[7] = pSrc[7];
        }
      }
    }
  }
  return VEXA_NOERROR;
}

// The unfilter routines by filter type 1 .. 4 (type 0 leaves the row as it is).
using unfilter_routine = void (*)(vexa_filterrow);

template <vexa_filterlevel Level>
vexa_retcode filter_row_at(vexa_handle pData) {
  static constexpr unfilter_routine kUnfilters[5] = {nullptr, unfilter<kSub, Level>,
                                                     unfilter_up<Level>, unfilter<kAverage, Level>,
                                                     unfilter<kPaeth, Level>};
  const vexa_uint8 iType = pData->sRow.pRawrow[pData->sRow.iFiltertypeofs];
  if (iType > 4) return report_error(pData, VEXA_BADFILTER);
  if (iType != 0) kUnfilters[iType](filter_row(pData));
  return VEXA_NOERROR;
}

}  // namespace

vexa_rowroutine unfilter_routine_for(const vexa_cpufeatures& sFeatures) {
#if defined(__SSE2__)
  if (sFeatures.bSse2 && sFeatures.bSsse3) return filter_row_at<kSsse3>;
  if (sFeatures.bSse2) return filter_row_at<kSse2>;
#else
  (void)sFeatures;
#endif
  return filter_row_at<kPortable>;
}

namespace {
// Chosen once, when the library is loaded.
const vexa_rowroutine gUnfilter = unfilter_routine_for(detect_cpu_features());
}  // namespace

vexa_retcode filter_a_row(vexa_handle pData) {
  return gUnfilter(pData);
}

const vexa_rowtable differ_routines = rowkind_table([](auto k) {
  constexpr vexa_rowkindinfo sKind = kRowkindinfo[decltype(k)::value];
  return &differ_samples<sKind.iColortype, sKind.iBitdepth>;
});

}  // namespace vexa

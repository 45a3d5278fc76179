// Canvas compositing, the update region and the background-restore routines.
#include "engine/pixels/canvas.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "engine/objects/image_objects.h"
#include "engine/pixels/rowconvert.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vexa {
namespace {

// Where the channels of one canvas pixel sit. kA is -1 when the canvas row has no alpha byte;
// bAlpharow puts the alpha into the application's separate alpha row (one byte per pixel).
template <int Bytes, int R, int G, int B, int A, bool Alpharow = false, bool Premult = false>
struct canvas_layout {
  static constexpr int kBytes = Bytes;
  static constexpr int kR = R;
  static constexpr int kG = G;
  static constexpr int kB = B;
  static constexpr int kA = A;
  static constexpr bool bAlpharow = Alpharow;
  static constexpr bool bAlpha = A >= 0 || Alpharow;
  static constexpr bool bPremult = Premult;
};

using layout_rgb8 = canvas_layout<3, 0, 1, 2, -1>;
using layout_rgba8 = canvas_layout<4, 0, 1, 2, 3>;
using layout_argb8 = canvas_layout<4, 1, 2, 3, 0>;
using layout_rgb8_a8 = canvas_layout<3, 0, 1, 2, -1, true>;
using layout_bgr8 = canvas_layout<3, 2, 1, 0, -1>;
using layout_bgra8 = canvas_layout<4, 2, 1, 0, 3>;
using layout_bgra8_pm = canvas_layout<4, 2, 1, 0, 3, false, true>;
using layout_abgr8 = canvas_layout<4, 3, 2, 1, 0>;

// The canvas alpha byte of a pixel: in the canvas pixel itself or in the alpha row.
template <class L>
inline uint8_t* alpha_of(uint8_t* pDst, uint8_t* pAlpha) {
  if constexpr (L::bAlpharow) {
    return pAlpha;
  } else {
    return pDst + (L::kA >= 0 ? L::kA : 0);
  }
}

// Pixel-row samples: channel c (0 R, 1 G, 2 B, 3 A) as its full value or its high byte.
template <bool b16>
inline uint32_t sample(const uint8_t* pSrc, int c) {
  if constexpr (b16) {
    return (uint32_t(pSrc[2 * c]) << 8) | pSrc[2 * c + 1];
  } else {
    return pSrc[c];
  }
}
template <bool b16>
inline uint8_t sample_msb(const uint8_t* pSrc, int c) {
  return pSrc[b16 ? 2 * c : c];
}

template <class L, bool b16>
inline void copy_colour(const uint8_t* pSrc, uint8_t* pDst) {
  pDst[L::kR] = sample_msb<b16>(pSrc, 0);
  pDst[L::kG] = sample_msb<b16>(pSrc, 1);
  pDst[L::kB] = sample_msb<b16>(pSrc, 2);
}

// (s x a + 127) / 255 for the premultiplied canvas.
inline uint8_t premultiply(uint32_t s, uint32_t a) {
  return uint8_t((s * a + 127) / 255);
}

// Opaque rows replace the canvas pixel; the premultiplied canvas still takes the row's alpha.
template <class L, bool b16>
inline void replace_pixel(const uint8_t* pSrc, uint8_t* pDst, uint8_t* pAlpha) {
  if constexpr (L::bPremult) {
    const uint32_t a = sample_msb<b16>(pSrc, 3);
    if (a == 0) {
      pDst[L::kR] = pDst[L::kG] = pDst[L::kB] = pDst[L::kA] = 0;
    } else if (a == 255) {
      copy_colour<L, b16>(pSrc, pDst);
      pDst[L::kA] = 255;
    } else {
      pDst[L::kR] = premultiply(sample_msb<b16>(pSrc, 0), a);
      pDst[L::kG] = premultiply(sample_msb<b16>(pSrc, 1), a);
      pDst[L::kB] = premultiply(sample_msb<b16>(pSrc, 2), a);
      pDst[L::kA] = uint8_t(a);
    }
  } else {
    copy_colour<L, b16>(pSrc, pDst);
    if constexpr (L::bAlpha) *alpha_of<L>(pDst, pAlpha) = sample_msb<b16>(pSrc, 3);
  }
}

// Porter-Duff "over" onto a partly transparent canvas pixel (0 < da < 255), exact in integers:
// the resulting alpha sa + da x (255 - sa) / 255, and each colour the mean of source and canvas
// weighted by sa and da x (255 - sa) / 255, both rounded to nearest. The weights are taken
// times 255 so that they stay integers; a colour over itself stays that colour.
template <class L>
inline void over8(const uint8_t* pSrc, uint8_t* pDst, uint8_t* pA) {
  const uint32_t sa = pSrc[3];
  const uint32_t ws = sa * 255, wd = uint32_t(*pA) * (255 - sa), w = ws + wd;
  auto channel = [&](int c, int iPos) {
    pDst[iPos] = uint8_t((pSrc[c] * ws + pDst[iPos] * wd + w / 2) / w);
  };
  channel(0, L::kR);
  channel(1, L::kG);
  channel(2, L::kB);
  *pA = uint8_t((w + 127) / 255);
}

// The same for 16-bit rows: source and alpha 16-bit, the canvas widened to 16 bits (v x 257);
// the results rounded to the nearest 8-bit value (the nearest multiple of 257).
template <class L>
inline void over16(const uint8_t* pSrc, uint8_t* pDst, uint8_t* pA) {
  const uint64_t sa = sample<true>(pSrc, 3);
  const uint64_t ws = sa * 65535, wd = uint64_t(*pA) * 257 * (65535 - sa), w = ws + wd;
  auto channel = [&](int c, int iPos) {
    const uint64_t n = sample<true>(pSrc, c) * ws + uint64_t(pDst[iPos]) * 257 * wd;
    pDst[iPos] = uint8_t((n + w * 257 / 2) / (w * 257));
  };
  channel(0, L::kR);
  channel(1, L::kG);
  channel(2, L::kB);
  *pA = uint8_t((w + 65535 * 257 / 2) / (uint64_t(65535) * 257));
}

// s over an opaque d: t = s x sa + d x (255 - sa) + 128, divided by 255 exactly.
inline uint8_t mix8(uint32_t s, uint32_t d, uint32_t sa) {
  const uint32_t t = s * sa + d * (255 - sa) + 128;
  return uint8_t((t + (t >> 8)) >> 8);
}

// The 16-bit form of mix8 with the canvas value widened to 16 bits; the result's high byte.
inline uint8_t mix16(uint32_t s, uint32_t d, uint32_t sa) {
  const uint32_t t = s * sa + d * 257 * (65535 - sa) + 32768;
  return uint8_t(((t + (t >> 16)) >> 16) >> 8);
}

template <class L>
inline void blend_pixel8(const uint8_t* pSrc, uint8_t* pDst, uint8_t* pAlpha) {
  const uint32_t sa = pSrc[3];
  if constexpr (L::bAlpha) {
    if (sa == 0) return;
    uint8_t* pA = alpha_of<L>(pDst, pAlpha);
    const uint32_t da = *pA;
    if (da == 0 || sa == 255) {
      replace_pixel<L, false>(pSrc, pDst, pAlpha);
    } else if (da == 255) {
      pDst[L::kR] = mix8(pSrc[0], pDst[L::kR], sa);
      pDst[L::kG] = mix8(pSrc[1], pDst[L::kG], sa);
      pDst[L::kB] = mix8(pSrc[2], pDst[L::kB], sa);
    } else {
      over8<L>(pSrc, pDst, pA);
    }
  } else {
    // mix8 gives the source for sa = 255 and the canvas for sa = 0, so no test is needed.
    pDst[L::kR] = mix8(pSrc[0], pDst[L::kR], sa);
    pDst[L::kG] = mix8(pSrc[1], pDst[L::kG], sa);
    pDst[L::kB] = mix8(pSrc[2], pDst[L::kB], sa);
  }
}

template <class L>
inline void blend_pixel16(const uint8_t* pSrc, uint8_t* pDst, uint8_t* pAlpha) {
  const uint32_t sa = sample<true>(pSrc, 3);
  if constexpr (L::bAlpha) {
    if (sa == 0) return;
    uint8_t* pA = alpha_of<L>(pDst, pAlpha);
    const uint32_t da16 = uint32_t(*pA) * 257;
    if (da16 == 0 || sa == 65535) {
      replace_pixel<L, true>(pSrc, pDst, pAlpha);
    } else if (da16 == 65535) {
      pDst[L::kR] = mix16(sample<true>(pSrc, 0), pDst[L::kR], sa);
      pDst[L::kG] = mix16(sample<true>(pSrc, 1), pDst[L::kG], sa);
      pDst[L::kB] = mix16(sample<true>(pSrc, 2), pDst[L::kB], sa);
    } else {
      over16<L>(pSrc, pDst, pA);
    }
  } else {
    // As in 8 bits, mix16 gives the source for sa = 65535 and the canvas for sa = 0.
    pDst[L::kR] = mix16(sample<true>(pSrc, 0), pDst[L::kR], sa);
    pDst[L::kG] = mix16(sample<true>(pSrc, 1), pDst[L::kG], sa);
    pDst[L::kB] = mix16(sample<true>(pSrc, 2), pDst[L::kB], sa);
  }
}

// The premultiplied canvas blends in 8 bits only (high bytes of 16-bit rows).
template <class L, bool b16>
inline void blend_pixel_pm(const uint8_t* pSrc, uint8_t* pDst) {
  const uint32_t a = sample_msb<b16>(pSrc, 3);
  if (a == 0) return;
  if (a == 255) {
    copy_colour<L, b16>(pSrc, pDst);
    pDst[L::kA] = 255;
    return;
  }
  const uint32_t ia = 255 - a;
  pDst[L::kR] = uint8_t((sample_msb<b16>(pSrc, 0) * a + pDst[L::kR] * ia + 127) / 255);
  pDst[L::kG] = uint8_t((sample_msb<b16>(pSrc, 1) * a + pDst[L::kG] * ia + 127) / 255);
  pDst[L::kB] = uint8_t((sample_msb<b16>(pSrc, 2) * a + pDst[L::kB] * ia + 127) / 255);
  pDst[L::kA] = uint8_t(255 - ((255 - uint32_t(pDst[L::kA])) * ia + 127) / 255);
}

template <class L>
void blend_run_alpha8(const uint8_t* pSrc, uint8_t* pDst, uint8_t* pAlpha, int32_t iCount);

// One run of iCount pixels: consecutive in the pixel row, iStep canvas pixels apart (bContig:
// adjacent). The loop body is fixed at compile time: no layout or depth test per pixel.
template <class L, bool b16, bool bOpaque, bool bContig>
void composite_run(const uint8_t* pSrc, uint8_t* pDst, uint8_t* pAlpha, int32_t iCount,
                   int32_t iStep) {
  constexpr int32_t kSrcbytes = b16 ? 8 : 4;
  const int32_t iDststep = bContig ? 1 : iStep;
  if constexpr (bOpaque && bContig && !b16 && std::is_same_v<L, layout_rgba8>) {
    std::memcpy(pDst, pSrc, size_t(iCount) * 4);
    return;
  }
  if constexpr (!bOpaque && bContig && !b16 && L::bAlpha && !L::bPremult) {
    blend_run_alpha8<L>(pSrc, pDst, pAlpha, iCount);
    return;
  }
  for (int32_t i = 0; i < iCount; i++) {
    if constexpr (bOpaque) {
      replace_pixel<L, b16>(pSrc, pDst, pAlpha);
    } else if constexpr (L::bPremult) {
      blend_pixel_pm<L, b16>(pSrc, pDst);
    } else if constexpr (b16) {
      blend_pixel16<L>(pSrc, pDst, pAlpha);
    } else {
      blend_pixel8<L>(pSrc, pDst, pAlpha);
    }
    pSrc += kSrcbytes;
    pDst += iDststep * L::kBytes;
    if constexpr (L::bAlpharow) pAlpha += iDststep;
  }
}

// Blended 8-bit rows onto a straight-alpha canvas: every pixel that the blend would simply
// copy (a visible source over a transparent canvas pixel, or an opaque source) is gathered
// into runs that go through the copying loop; the others are blended one by one. A decoded
// image over the background layer (alpha 0) is then copied almost throughout.
// The end of the run of copyable pixels that starts at j, four pixels at a time: the alpha of
// the 32-bit pixel-row and canvas pixels compared in vector lanes. Stops at the first group of
// four that holds a pixel to blend; the caller finishes the run pixel by pixel. On an RGBA8
// canvas the groups it passes are already copied.
template <class L>
int32_t copyable_run_end(const uint8_t* pSrc, uint8_t* pDst, int32_t j, int32_t iCount) {
#if defined(__SSE2__)
  if constexpr (L::kBytes == 4 && !L::bAlpharow && L::kA >= 0) {
    if (!cpu_features().bSse2) return j;
    const __m128i kZero = _mm_setzero_si128();
    const __m128i kFull = _mm_set1_epi32(255);
    for (; j + 4 <= iCount; j += 4) {
      const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pSrc + 4 * j));
      const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pDst + 4 * j));
      const __m128i sa = _mm_srli_epi32(s, 24);
      const __m128i da = _mm_and_si128(_mm_srli_epi32(d, 8 * L::kA), kFull);
      const __m128i ok =
          _mm_andnot_si128(_mm_cmpeq_epi32(sa, kZero),
                           _mm_or_si128(_mm_cmpeq_epi32(da, kZero), _mm_cmpeq_epi32(sa, kFull)));
      if (_mm_movemask_epi8(ok) != 0xFFFF) break;
      // On an RGBA8 canvas a copyable group is copied at once: the run costs one pass.
      if constexpr (std::is_same_v<L, layout_rgba8>)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pDst + 4 * j), s);
    }
  }
#endif
  (void)pSrc;
  (void)pDst;
  (void)iCount;
  return j;
}

template <class L>
void blend_run_alpha8(const uint8_t* pSrc, uint8_t* pDst, uint8_t* pAlpha, int32_t iCount) {
  auto copyable = [&](int32_t j) {
    const uint32_t sa = pSrc[4 * j + 3];
    const uint32_t da = *alpha_of<L>(pDst + j * L::kBytes, L::bAlpharow ? pAlpha + j : pAlpha);
    return sa != 0 && (da == 0 || sa == 255);
  };
  int32_t i = 0;
  while (i < iCount) {
    int32_t j = copyable_run_end<L>(pSrc, pDst, i, iCount);
    if constexpr (std::is_same_v<L, layout_rgba8>) i = j;
    while (j < iCount && copyable(j)) j++;
    if (j > i) {
      composite_run<L, false, true, true>(pSrc + 4 * i, pDst + i * L::kBytes,
                                          L::bAlpharow ? pAlpha + i : pAlpha, j - i, 1);
    }
    // The pixels in between are blended one by one, in a loop of their own.
    for (; j < iCount && !copyable(j); j++)
      blend_pixel8<L>(pSrc + 4 * j, pDst + j * L::kBytes, L::bAlpharow ? pAlpha + j : pAlpha);
    i = j;
  }
}

using run_routine = void (*)(const uint8_t*, uint8_t*, uint8_t*, int32_t, int32_t);

// The run routines of one layout, indexed by [16-bit][opaque][adjacent].
template <class L>
constexpr run_routine kRuns[2][2][2] = {
    {{composite_run<L, false, false, false>, composite_run<L, false, false, true>},
     {composite_run<L, false, true, false>, composite_run<L, false, true, true>}},
    {{composite_run<L, true, false, false>, composite_run<L, true, false, true>},
     {composite_run<L, true, true, false>, composite_run<L, true, true, true>}}};

// The part of the current row that lands on the canvas.
struct row_span {
  int32_t iY;      // canvas row
  int32_t iFirst;  // first pixel-row pixel drawn
  int32_t iX;      // its canvas column
  int32_t iCount;  // pixels drawn
  int32_t iStep;   // canvas columns between them
};

inline int64_t ceil_div(int64_t a, int64_t b) {
  return a <= 0 ? 0 : (a + b - 1) / b;
}

bool row_in_band(vexa_handle pData) {
  return pData->sRow.iCurrow >= pData->sDisplay.sSource.iTop &&
         pData->sRow.iCurrow < pData->sDisplay.sSource.iBottom;
}

int64_t canvas_row(vexa_handle pData) {
  return int64_t(pData->sDisplay.sDest.iTop) + pData->sRow.iCurrow - pData->sDisplay.sSource.iTop;
}

// Clips the current row (known to be inside the source band) to the source rectangle, the
// pixel row, the destination rectangle and the canvas. Pixel k of the row shows image column
// iFirstcol + k x iColstep; the first one drawn is the first at or beyond iSourceleft, and
// image column c lands on canvas column iDestleft + c - iSourceleft. False: nothing to draw.
bool clip_row(vexa_handle pData, row_span* pSpan) {
  const int64_t iY = canvas_row(pData);
  if (iY < 0 || iY >= int64_t(pData->sInfo.sHeader.iHeight)) return false;
  const int64_t iStep = pData->sRow.iColstep;
  if (iStep <= 0) return false;
  int64_t k = ceil_div(int64_t(pData->sDisplay.sSource.iLeft) - pData->sRow.iFirstcol, iStep);
  int64_t iCol = pData->sRow.iFirstcol + k * iStep;
  int64_t iX = int64_t(pData->sDisplay.sDest.iLeft) + iCol - pData->sDisplay.sSource.iLeft;
  if (iX < 0) {  // a destination left of the canvas
    const int64_t iSkip = ceil_div(-iX, iStep);
    k += iSkip;
    iCol += iSkip * iStep;
    iX += iSkip * iStep;
  }
  int64_t iRight = pData->sDisplay.sDest.iRight;
  if (iRight > int64_t(pData->sInfo.sHeader.iWidth)) iRight = pData->sInfo.sHeader.iWidth;
  int64_t iCount = int64_t(pData->sRow.iRowpixels) - k;
  const int64_t iBysource = ceil_div(int64_t(pData->sDisplay.sSource.iRight) - iCol, iStep);
  const int64_t iBycanvas = ceil_div(iRight - iX, iStep);
  if (iBysource < iCount) iCount = iBysource;
  if (iBycanvas < iCount) iCount = iBycanvas;
  if (iCount <= 0) return false;
  *pSpan = row_span{int32_t(iY), int32_t(k), int32_t(iX), int32_t(iCount), int32_t(iStep)};
  return true;
}

inline int32_t clamp_to(int32_t v, vexa_uint32 iMax) {
  if (v < 0) return 0;
  if (vexa_uint32(v) > iMax) return int32_t(iMax);
  return v;
}

// Widens the update region by the layer's left and right edges and the current canvas row, all
// kept inside the canvas. The caller has checked that the row is inside the source band.
void widen_update_region(vexa_handle pData) {
  const int64_t iY = canvas_row(pData);
  if (iY < 0 || iY >= int64_t(pData->sInfo.sHeader.iHeight)) return;
  const int32_t iLeft = clamp_to(pData->sDisplay.sDest.iLeft, pData->sInfo.sHeader.iWidth);
  const int32_t iRight = clamp_to(pData->sDisplay.sDest.iRight, pData->sInfo.sHeader.iWidth);
  if (iLeft < pData->sDisplay.sUpdate.iLeft || pData->sDisplay.sUpdate.iRight == 0)
    pData->sDisplay.sUpdate.iLeft = iLeft;
  if (iRight > pData->sDisplay.sUpdate.iRight) pData->sDisplay.sUpdate.iRight = iRight;
  if (iY < pData->sDisplay.sUpdate.iTop || pData->sDisplay.sUpdate.iBottom == 0)
    pData->sDisplay.sUpdate.iTop = int32_t(iY);
  if (iY + 1 > pData->sDisplay.sUpdate.iBottom) pData->sDisplay.sUpdate.iBottom = int32_t(iY + 1);
}

template <class L>
vexa_retcode display_style(vexa_handle pData) {
  if (!row_in_band(pData)) return VEXA_NOERROR;
  row_span sSpan;
  if (clip_row(pData, &sSpan)) {
    auto* pCanvas =
        static_cast<uint8_t*>(pData->sCallbacks.fGetcanvasline(pData, vexa_uint32(sSpan.iY)));
    uint8_t* pAlpha = nullptr;
    if constexpr (L::bAlpharow) {
      if (pData->sCallbacks.fGetalphaline != nullptr)
        pAlpha =
            static_cast<uint8_t*>(pData->sCallbacks.fGetalphaline(pData, vexa_uint32(sSpan.iY)));
    }
    // A row the application cannot hand out is left alone.
    if (pCanvas != nullptr && (!L::bAlpharow || pAlpha != nullptr)) {
      const bool b16 = pData->sRow.bPixelrow16 != 0;
      const uint8_t* pSrc = pData->sRow.pPixelrow + size_t(sSpan.iFirst) * (b16 ? 8 : 4);
      uint8_t* pDst = pCanvas + size_t(sSpan.iX) * L::kBytes;
      if constexpr (L::bAlpharow) pAlpha += sSpan.iX;
      kRuns<L>[b16][pData->sRow.bPixelrowopaque != 0][sSpan.iStep == 1](pSrc, pDst, pAlpha,
                                                                        sSpan.iCount, sSpan.iStep);
    }
  }
  widen_update_region(pData);
  return VEXA_NOERROR;
}

// Pixels the restore routines fill: the source width, never beyond the pixel row.
int32_t restore_count(vexa_handle pData) {
  int64_t iCount = int64_t(pData->sDisplay.sSource.iRight) - pData->sDisplay.sSource.iLeft;
  if (iCount > pData->sRow.iRowpixels) iCount = pData->sRow.iRowpixels;
  return iCount > 0 ? int32_t(iCount) : 0;
}

// One 32-bit pattern stored per pixel: the loop vectorises into wide stores.
void fill_pixelrow(vexa_handle pData, uint8_t iR, uint8_t iG, uint8_t iB, uint8_t iA) {
  const uint8_t aPixel[4] = {iR, iG, iB, iA};
  uint32_t iPattern;
  std::memcpy(&iPattern, aPixel, 4);
  uint8_t* p = pData->sRow.pPixelrow;
  const int32_t iCount = restore_count(pData);
  for (int32_t i = 0; i < iCount; i++) std::memcpy(p + size_t(i) * 4, &iPattern, 4);
}

// Copies the application's background row (3 bytes per pixel, red at iRpos and blue at 2 -
// iRpos) under the layer into the pixel row; alpha 0. Rows and columns outside the canvas are
// not asked for.
void restore_from_bkgdline(vexa_handle pData, int iRpos) {
  if (pData->sCallbacks.fGetbkgdline == nullptr) return;
  const int64_t iY = int64_t(pData->sDisplay.sDest.iTop) + pData->sRow.iCurrow;
  const int64_t iLeft = pData->sDisplay.sDest.iLeft;
  if (iY < 0 || iY >= int64_t(pData->sInfo.sHeader.iHeight) || iLeft < 0 ||
      iLeft >= int64_t(pData->sInfo.sHeader.iWidth))
    return;
  int64_t iCount = restore_count(pData);
  if (iLeft + iCount > int64_t(pData->sInfo.sHeader.iWidth))
    iCount = int64_t(pData->sInfo.sHeader.iWidth) - iLeft;
  auto* pLine = static_cast<const uint8_t*>(pData->sCallbacks.fGetbkgdline(pData, vexa_uint32(iY)));
  if (pLine == nullptr) return;
  const uint8_t* pSrc = pLine + 3 * iLeft;
  uint8_t* pDst = pData->sRow.pPixelrow;
  for (int64_t i = 0; i < iCount; i++, pSrc += 3, pDst += 4) {
    pDst[0] = pSrc[iRpos];
    pDst[1] = pSrc[1];
    pDst[2] = pSrc[2 - iRpos];
    pDst[3] = 0;
  }
}

// A grey sample of depth 1, 2 or 4 widened to 8 bits (depth 8 stays).
uint8_t expand_grey(vexa_uint16 iGrey, vexa_uint8 iBitdepth) {
  const uint32_t iLow = iGrey & 0xFF;
  switch (iBitdepth) {
    case 1: return uint8_t(iLow * 255);
    case 2: return uint8_t(iLow * 85);
    case 4: return uint8_t(iLow * 17);
    default: return uint8_t(iLow);
  }
}

// Opaque 8-bit RGB (3-byte) or grey (1-byte) pixels of an interlace pass onto every iStep-th
// pixel of an RGBA8 canvas row.
template <int Bytes>
void widen_strided(const vexa_uint8* pSrc, uint8_t* pDst, int32_t iCount, int32_t iStep) {
  const size_t iDststep = size_t(iStep) * 4;
  for (int32_t i = 0; i < iCount; i++, pSrc += Bytes, pDst += iDststep) {
    pDst[0] = pSrc[0];
    pDst[1] = pSrc[Bytes == 3 ? 1 : 0];
    pDst[2] = pSrc[Bytes == 3 ? 2 : 0];
    pDst[3] = 0xFF;
  }
}

}  // namespace

vexa_retcode display_rgba8_direct(vexa_handle pData,
                                  void (*fConvert)(const vexa_uint8*, vexa_uint8*, vexa_int32),
                                  vexa_int32 iPixelbytes) {
  if (!row_in_band(pData)) return VEXA_NOERROR;
  const vexa_uint8* pRaw = pData->sRow.pRawrow + pData->sRow.iDataofs;
  row_span sSpan;
  if (clip_row(pData, &sSpan)) {
    if (auto* pCanvas =
            static_cast<uint8_t*>(pData->sCallbacks.fGetcanvasline(pData, vexa_uint32(sSpan.iY)))) {
      const vexa_uint8* pSrc = pRaw + size_t(sSpan.iFirst) * size_t(iPixelbytes);
      uint8_t* pDst = pCanvas + size_t(sSpan.iX) * 4;
      if (sSpan.iStep == 1)
        fConvert(pSrc, pDst, sSpan.iCount);
      else if (iPixelbytes == 3)
        widen_strided<3>(pSrc, pDst, sSpan.iCount, sSpan.iStep);
      else
        widen_strided<1>(pSrc, pDst, sSpan.iCount, sSpan.iStep);
    }
  }
  widen_update_region(pData);
  return VEXA_NOERROR;
}

bool visible_pixels(vexa_handle pData, vexa_int32* piFirst, vexa_int32* piCount) {
  row_span sSpan;
  if (!row_in_band(pData) || !clip_row(pData, &sSpan)) return false;
  *piFirst = sSpan.iFirst;
  *piCount = sSpan.iCount;
  return true;
}

vexa_rowroutine display_routine_for_style(vexa_uint32 iCanvasstyle) {
  struct style_entry {
    vexa_uint32 iStyle;
    vexa_rowroutine fRoutine;
  };
  static constexpr style_entry kStyles[] = {
      {VEXA_CANVAS_RGB8, display_style<layout_rgb8>},
      {VEXA_CANVAS_RGBA8, display_style<layout_rgba8>},
      {VEXA_CANVAS_ARGB8, display_style<layout_argb8>},
      {VEXA_CANVAS_RGB8_A8, display_style<layout_rgb8_a8>},
      {VEXA_CANVAS_BGR8, display_style<layout_bgr8>},
      {VEXA_CANVAS_BGRA8, display_style<layout_bgra8>},
      {VEXA_CANVAS_BGRA8PM, display_style<layout_bgra8_pm>},
      {VEXA_CANVAS_ABGR8, display_style<layout_abgr8>},
  };
  for (const style_entry& sEntry : kStyles)
    if (sEntry.iStyle == iCanvasstyle) return sEntry.fRoutine;
  return nullptr;
}

vexa_uint8* whole_row_on_rgba8_canvas(vexa_handle pData) {
  if (pData->sRow.fRowdisplay != display_style<layout_rgba8> || pData->sRow.bPixelrow16 ||
      !row_in_band(pData))
    return nullptr;
  row_span sSpan;
  if (!clip_row(pData, &sSpan) || sSpan.iFirst != 0 || sSpan.iCount != pData->sRow.iRowpixels ||
      sSpan.iStep != 1)
    return nullptr;
  auto* pCanvas =
      static_cast<uint8_t*>(pData->sCallbacks.fGetcanvasline(pData, vexa_uint32(sSpan.iY)));
  return pCanvas == nullptr ? nullptr : pCanvas + size_t(sSpan.iX) * 4;
}

vexa_retcode check_update_region(vexa_handle pData) {
  if (row_in_band(pData)) widen_update_region(pData);
  return VEXA_NOERROR;
}

vexa_retcode display_progressive_check(vexa_handle pData) {
  // Small MNG images and short layers are not worth refreshing part-way, nor are replays.
  if (!pData->sProps.bDoprogressive) return VEXA_NOERROR;
  if (pData->sInfo.iImagetype == vexa_it_mng && pData->sImage.iDataheight <= 300)
    return VEXA_NOERROR;
  if (int64_t(pData->sDisplay.sDest.iBottom) - pData->sDisplay.sDest.iTop <= 50)
    return VEXA_NOERROR;
  if (pData->sDisplay.pCurraniobj != nullptr) return VEXA_NOERROR;
  if (canvas_row(pData) % 20 == 0) pData->sDisplay.bNeedrefresh = 1;
  return VEXA_NOERROR;
}

vexa_retcode restore_bkgd_bgcolor(vexa_handle pData) {
  fill_pixelrow(pData, uint8_t(pData->sProps.iBGred >> 8), uint8_t(pData->sProps.iBGgreen >> 8),
                uint8_t(pData->sProps.iBGblue >> 8), 0);
  return VEXA_NOERROR;
}

vexa_retcode restore_bkgd_backcolor(vexa_handle pData) {
  fill_pixelrow(pData, uint8_t(pData->sBack.iRed >> 8), uint8_t(pData->sBack.iGreen >> 8),
                uint8_t(pData->sBack.iBlue >> 8), 255);
  return VEXA_NOERROR;
}

// The BACK image is not composited here; its colour stands in.
vexa_retcode restore_bkgd_backimage(vexa_handle pData) {
  return restore_bkgd_backcolor(pData);
}

vexa_retcode restore_bkgd_rgb8(vexa_handle pData) {
  restore_from_bkgdline(pData, 0);
  return VEXA_NOERROR;
}

vexa_retcode restore_bkgd_bgr8(vexa_handle pData) {
  restore_from_bkgdline(pData, 2);
  return VEXA_NOERROR;
}

vexa_retcode restore_bkgd_bkgd(vexa_handle pData) {
  const vexa_image* pImage = pData->sObjects.pCurrentobject != nullptr
                                 ? pData->sObjects.pCurrentobject
                                 : pData->sObjects.pObjzero;
  const vexa_imagedata* pImagedata = pImage != nullptr ? pImage->pImagedata : nullptr;
  uint8_t iR = 0, iG = 0, iB = 0;
  if (pImagedata != nullptr) {
    const bool bWide = pImagedata->iBitdepth > 8;
    switch (pImagedata->iColortype) {
      case 0:
      case 4:
      case 8:
      case 12:
        iR = bWide ? uint8_t(pImagedata->iBKGDgray >> 8)
                   : expand_grey(pImagedata->iBKGDgray, pImagedata->iBitdepth);
        iG = iB = iR;
        break;
      case 2:
      case 6:
      case 10:
      case 14:
        iR = uint8_t(bWide ? pImagedata->iBKGDred >> 8 : pImagedata->iBKGDred);
        iG = uint8_t(bWide ? pImagedata->iBKGDgreen >> 8 : pImagedata->iBKGDgreen);
        iB = uint8_t(bWide ? pImagedata->iBKGDblue >> 8 : pImagedata->iBKGDblue);
        break;
      case 3: {
        const vexa_palette8e& sEntry = pImagedata->aPLTEentries[pImagedata->iBKGDindex];
        iR = sEntry.iRed;
        iG = sEntry.iGreen;
        iB = sEntry.iBlue;
        break;
      }
      default: break;
    }
  }
  fill_pixelrow(pData, iR, iG, iB, 0);
  return VEXA_NOERROR;
}

}  // namespace vexa

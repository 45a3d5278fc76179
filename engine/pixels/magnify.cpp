// Magnification routines: one template over the channel count, the sample type (8 or 16 bits)
// and the method, instantiated for every stored layout the enlargement meets.
#include "engine/pixels/magnify.h"

#include <cstdint>
#include <cstring>

namespace vexa {
namespace {

// The two sample types share one interface (kBytes, get, put), so the templates below handle both
// depths with the same code. put narrows without clamping: for 0 <= k <= n an interpolated value
// stays between its two end samples and so fits the sample.
struct sample8 {
  static constexpr size_t kBytes = 1;
  static unsigned get(const vexa_uint8* p) { return p[0]; }
  static void put(vexa_uint8* p, unsigned v) { p[0] = vexa_uint8(v); }
};

// Access goes byte by byte, so neither the row's alignment nor the host's byte order matters: the
// bytes 0x12, 0x34 read as 0x1234.
struct sample16 {  // most significant byte first
  static constexpr size_t kBytes = 2;
  static unsigned get(const vexa_uint8* p) { return unsigned(p[0]) << 8 | p[1]; }
  static void put(vexa_uint8* p, unsigned v) {
    p[0] = vexa_uint8(v >> 8);
    p[1] = vexa_uint8(v);
  }
};

// Position k of an interval of n between a and b: a + (2 (b - a) k + n) / (2 n), the division
// truncating toward zero.
inline unsigned interpolate(unsigned a, unsigned b, int64_t k, int64_t n) {
  if (a == b) return a;
  // The arithmetic is 64-bit because 2 * 65535 * k can exceed 32 bits, and signed because b may be
  // below a. Truncation makes falling and rising intervals round differently: from 0 to 10 with k
  // = 2, n = 3 it gives 43 / 6 = 7, but from 10 to 0 it gives -37 / 6 = -6 and so 4, not 3.
  return unsigned(int64_t(a) + (2 * (int64_t(b) - int64_t(a)) * k + n) / (2 * n));
}

// How each channel of a pixel is made between a and b. Methods 4 and 5 treat the last channel
// (alpha, in layouts with one) apart from the colour.
template <int Channels, int Method>
struct method_rule {
  // Method 2 interpolates every channel and method 3 none. Method 4 interpolates colour and takes
  // alpha from the nearer pixel; method 5 does the reverse. Without alpha the last channel is a
  // colour channel, so kAlphainterp falls back to kColourinterp.
  static constexpr bool kAlpha = Channels == 2 || Channels == 4;
  static constexpr bool kColourinterp = Method == 2 || Method == 4;
  static constexpr bool kAlphainterp = kAlpha ? (Method == 2 || Method == 5) : kColourinterp;
  static constexpr bool interp(int c) { return c == Channels - 1 ? kAlphainterp : kColourinterp; }
};

template <int Channels, typename S, int Method>
inline void between(vexa_uint8* pDst, const vexa_uint8* pA, const vexa_uint8* pB, int64_t k,
                    int64_t n) {
  using rule = method_rule<Channels, Method>;
  // Channels that are not interpolated switch from A to B halfway, and an odd n gives A the extra
  // place: with n = 5, k = 1 and 2 copy A while 3 and 4 copy B.
  const bool bFirsthalf = k < (n + 1) / 2;
  for (int c = 0; c < Channels; c++) {
    const vexa_uint8* pFrom = bFirsthalf ? pA : pB;
    const size_t iOfs = size_t(c) * S::kBytes;
    const unsigned v = rule::interp(c) ? interpolate(S::get(pA + iOfs), S::get(pB + iOfs), k, n)
                                       : S::get(pFrom + iOfs);
    S::put(pDst + iOfs, v);
  }
}

// Method 1 repeats pixels, the others fill the intervals between them, so the output widths
// differ. For iWidth = 4, iML = 2, iMX = 3, iMR = 4, method 1 writes 2 + 3 + 3 + 4 = 12 pixels and
// the others 2 + 3 + 4 + 1 = 10. pDst must have room for that and must not overlap pSrc.
template <int Channels, typename S, int Method>
vexa_retcode magnify_x(vexa_handle, vexa_uint16 iMX, vexa_uint16 iML, vexa_uint16 iMR,
                       vexa_uint32 iWidth, const vexa_uint8* pSrc, vexa_uint8* pDst) {
  constexpr size_t kPixel = Channels * S::kBytes;
  for (vexa_uint32 i = 0; i < iWidth; i++) {
    const vexa_uint8* pA = pSrc + size_t(i) * kPixel;
    if constexpr (Method == 1) {
      // Every pixel replicated, the last one too: ML for the first, MR for the last.
      const vexa_uint32 r = i == 0 ? iML : (i == iWidth - 1 ? iMR : iMX);
      for (vexa_uint32 j = 0; j < r; j++, pDst += kPixel) std::memcpy(pDst, pA, kPixel);
    } else {
      // The source pixel is position 0 of its interval, so the loop below adds only n - 1 pixels;
      // a factor of 0 or 1 adds none.
      std::memcpy(pDst, pA, kPixel);
      pDst += kPixel;
      if (i + 1 == iWidth && iWidth > 1) break;  // nothing follows the last pixel
      // A row of iWidth pixels has iWidth - 1 intervals, the last starting at iWidth - 2. With two
      // pixels the single interval is both first and last, and iML wins.
      const vexa_uint32 n = i == 0 ? iML : (i == iWidth - 2 && iWidth > 2 ? iMR : iMX);
      const vexa_uint8* pB = iWidth == 1 ? pA : pA + kPixel;  // a lone pixel is copied
      for (vexa_uint32 k = 1; k < n; k++, pDst += kPixel)
        between<Channels, S, Method>(pDst, pA, pB, k, n);
    }
  }
  return VEXA_NOERROR;
}

// Makes a single output row, iStep places below pSrc1 in an interval of iCount; step 0 reproduces
// pSrc1. iCount must be positive when interpolating, since it is the divisor.
template <int Channels, typename S, int Method>
vexa_retcode magnify_y(vexa_handle, vexa_int32 iStep, vexa_int32 iCount, vexa_uint32 iWidth,
                       const vexa_uint8* pSrc1, const vexa_uint8* pSrc2, vexa_uint8* pDst) {
  constexpr size_t kPixel = Channels * S::kBytes;
  // Without a second row there is nothing to blend towards, so pSrc1 is repeated whatever the
  // method.
  if (Method == 1 || pSrc2 == nullptr) {
    std::memcpy(pDst, pSrc1, size_t(iWidth) * kPixel);
    return VEXA_NOERROR;
  }
  for (vexa_uint32 i = 0; i < iWidth; i++)
    between<Channels, S, Method>(pDst + size_t(i) * kPixel, pSrc1 + size_t(i) * kPixel,
                                 pSrc2 + size_t(i) * kPixel, iStep, iCount);
  return VEXA_NOERROR;
}

// The channel count and sample type of each layout name.
template <int Channels, typename S>
struct layout {
  static constexpr int kChannels = Channels;
  using sample = S;
};
using layout_g8 = layout<1, sample8>;
using layout_rgb8 = layout<3, sample8>;
using layout_ga8 = layout<2, sample8>;
using layout_rgba8 = layout<4, sample8>;
using layout_g16 = layout<1, sample16>;
using layout_rgb16 = layout<3, sample16>;
using layout_ga16 = layout<2, sample16>;
using layout_rgba16 = layout<4, sample16>;

}  // namespace

// The templates are local to this file; these wrappers give them the external names that the
// header declares. Declarations and definitions expand the same layout list, so a new entry there
// yields both.
#define VEXA_MAGNIFY_DEFINE(name, method)                                                          \
  vexa_retcode magnify_##name##_x##method(vexa_handle p, vexa_uint16 iMX, vexa_uint16 iML,         \
                                          vexa_uint16 iMR, vexa_uint32 iWidth,                     \
                                          const vexa_uint8* pSrc, vexa_uint8* pDst) {              \
    return magnify_x<layout_##name::kChannels, layout_##name::sample, method>(p, iMX, iML, iMR,    \
                                                                              iWidth, pSrc, pDst); \
  }                                                                                                \
  vexa_retcode magnify_##name##_y##method(vexa_handle p, vexa_int32 iStep, vexa_int32 iCount,      \
                                          vexa_uint32 iWidth, const vexa_uint8* pSrc1,             \
                                          const vexa_uint8* pSrc2, vexa_uint8* pDst) {             \
    return magnify_y<layout_##name::kChannels, layout_##name::sample, method>(                     \
        p, iStep, iCount, iWidth, pSrc1, pSrc2, pDst);                                             \
  }
VEXA_MAGNIFY_LAYOUTS(VEXA_MAGNIFY_DEFINE)
#undef VEXA_MAGNIFY_DEFINE

namespace {

// Methods 1 to 5 by layout; layouts without alpha use the routines of 2 and 3 for 4 and 5.
struct vexa_magnifyset {
  vexa_magnifyx aX[5];
  vexa_magnifyy aY[5];
};
// Entries 4 and 5 can reuse 2 and 3 because, with no alpha channel, method 4 reduces to
// interpolating all channels and method 5 to copying the nearer pixel.
#define VEXA_SET3(n)                                                                              \
  vexa_magnifyset {                                                                               \
    {magnify_##n##_x1, magnify_##n##_x2, magnify_##n##_x3, magnify_##n##_x2, magnify_##n##_x3}, { \
      magnify_##n##_y1, magnify_##n##_y2, magnify_##n##_y3, magnify_##n##_y2, magnify_##n##_y3    \
    }                                                                                             \
  }
#define VEXA_SET5(n)                                                                              \
  vexa_magnifyset {                                                                               \
    {magnify_##n##_x1, magnify_##n##_x2, magnify_##n##_x3, magnify_##n##_x4, magnify_##n##_x5}, { \
      magnify_##n##_y1, magnify_##n##_y2, magnify_##n##_y3, magnify_##n##_y4, magnify_##n##_y5    \
    }                                                                                             \
  }
// Grey, RGB, grey+alpha, RGBA; 8-bit then 16-bit.
constexpr vexa_magnifyset kSets[2][4] = {
    {VEXA_SET3(g8), VEXA_SET3(rgb8), VEXA_SET5(ga8), VEXA_SET5(rgba8)},
    {VEXA_SET3(g16), VEXA_SET3(rgb16), VEXA_SET5(ga16), VEXA_SET5(rgba16)},
};
#undef VEXA_SET3
#undef VEXA_SET5

}  // namespace

// Both results are cleared first, so an unsupported colour type, such as 3, leaves them null. The
// x and y methods are looked up separately: colour type 14 at 16 bits with methods 4 and 0 gives
// magnify_rgba16_x4 and a null y routine.
void magnify_routines(vexa_uint8 iColortype, vexa_uint8 iBitdepth, vexa_uint16 iMethodx,
                      vexa_uint16 iMethody, vexa_magnifyx* pfX, vexa_magnifyy* pfY) {
  *pfX = nullptr;
  *pfY = nullptr;
  int iLayout;
  switch (iColortype) {
    case 0:
    case 8: iLayout = 0; break;
    case 2:
    case 10: iLayout = 1; break;
    case 4:
    case 12: iLayout = 2; break;
    case 6:
    case 14: iLayout = 3; break;
    default: return;
  }
  // Depths below 8 also select the 8-bit set, which reads one whole byte per sample.
  const vexa_magnifyset& sSet = kSets[iBitdepth > 8 ? 1 : 0][iLayout];
  // Methods count from 1 and the arrays from 0; the range test keeps method 0 or anything above 5
  // from indexing outside them.
  if (iMethodx >= 1 && iMethodx <= 5) *pfX = sSet.aX[iMethodx - 1];
  if (iMethody >= 1 && iMethody <= 5) *pfY = sSet.aY[iMethody - 1];
}

}  // namespace vexa

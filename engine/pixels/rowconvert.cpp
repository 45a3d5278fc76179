// Vector widening of 8-bit RGB and grey rows into RGBA, and the direct display of opaque rows.
#include "engine/pixels/rowconvert.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/cms/cms.h"
#include "engine/objects/image_objects.h"
#include "engine/pixels/canvas.h"
#include "engine/pixels/rowkinds.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VEXA_X86 1
#else
#define VEXA_X86 0
#endif

namespace vexa {
namespace {

constexpr uint32_t kOpaque = 0xFF000000u;  // the alpha byte of a little-endian RGBA word

void put_rgba(vexa_uint8* pDst, unsigned r, unsigned g, unsigned b) {
  pDst[0] = vexa_uint8(r);
  pDst[1] = vexa_uint8(g);
  pDst[2] = vexa_uint8(b);
  pDst[3] = 0xFF;
}

void rgb8_scalar(const vexa_uint8* pSrc, vexa_uint8* pDst, vexa_int32 iCount) {
  for (vexa_int32 i = 0; i < iCount; i++, pSrc += 3, pDst += 4)
    put_rgba(pDst, pSrc[0], pSrc[1], pSrc[2]);
}

void grey8_scalar(const vexa_uint8* pSrc, vexa_uint8* pDst, vexa_int32 iCount) {
  for (vexa_int32 i = 0; i < iCount; i++, pDst += 4) put_rgba(pDst, pSrc[i], pSrc[i], pSrc[i]);
}

#if VEXA_X86
// Four RGB pixels in the low 12 bytes of a register spread into four 32-bit lanes by byte
// shifts. A load of 16 bytes for pixels i .. i + 3 stays inside the row while i + 6 <= iCount.
__attribute__((target("sse2"))) void rgb8_sse2(const vexa_uint8* pSrc, vexa_uint8* pDst,
                                               vexa_int32 iCount) {
  const __m128i kAlpha = _mm_set1_epi32(int(kOpaque));
  vexa_int32 i = 0;
  // Sixteen bytes reach into the sixth pixel (16 / 3 = 5.33), hence 6 although a pass yields 4.
  // With iCount = 8 one pass runs, then 4 + 6 > 8 ends the loop.
  for (; i + 6 <= iCount; i += 4, pSrc += 12, pDst += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pSrc));
    // The low lanes of p01 start at bytes 0 and 3, those of p23 at bytes 6 and 9. Each lane's
    // fourth byte is still the red of the next pixel, so the OR with kAlpha is what makes it a
    // valid 255.
    const __m128i p01 = _mm_unpacklo_epi32(x, _mm_srli_si128(x, 3));
    const __m128i p23 = _mm_unpacklo_epi32(_mm_srli_si128(x, 6), _mm_srli_si128(x, 9));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pDst),
                     _mm_or_si128(_mm_unpacklo_epi64(p01, p23), kAlpha));
  }
  // pSrc and pDst have already advanced past the converted pixels. At most 5 remain, or the whole
  // row when it is shorter than 6.
  rgb8_scalar(pSrc, pDst, iCount - i);
}

__attribute__((target("ssse3"))) void rgb8_ssse3(const vexa_uint8* pSrc, vexa_uint8* pDst,
                                                 vexa_int32 iCount) {
  const __m128i kAlpha = _mm_set1_epi32(int(kOpaque));
  // An index of -1 has its high bit set, which makes the shuffle write zero there; kAlpha then
  // fills that byte.
  const __m128i kSpread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  vexa_int32 i = 0;
  for (; i + 6 <= iCount; i += 4, pSrc += 12, pDst += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pSrc));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pDst),
                     _mm_or_si128(_mm_shuffle_epi8(x, kSpread), kAlpha));
  }
  rgb8_scalar(pSrc, pDst, iCount - i);
}

// Sixteen grey samples to sixteen pixels by unpacking each byte with itself twice.
__attribute__((target("sse2"))) void grey8_sse2(const vexa_uint8* pSrc, vexa_uint8* pDst,
                                                vexa_int32 iCount) {
  const __m128i kAlpha = _mm_set1_epi32(int(kOpaque));
  vexa_int32 i = 0;
  for (; i + 16 <= iCount; i += 16, pSrc += 16, pDst += 64) {
    const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pSrc));
    // A sample 0x40 becomes 40 40 here and 40 40 40 40 after the 16-bit unpack; the OR turns the
    // last copy into FF.
    const __m128i lo = _mm_unpacklo_epi8(g, g), hi = _mm_unpackhi_epi8(g, g);
    __m128i* p = reinterpret_cast<__m128i*>(pDst);
    _mm_storeu_si128(p, _mm_or_si128(_mm_unpacklo_epi16(lo, lo), kAlpha));
    _mm_storeu_si128(p + 1, _mm_or_si128(_mm_unpackhi_epi16(lo, lo), kAlpha));
    _mm_storeu_si128(p + 2, _mm_or_si128(_mm_unpacklo_epi16(hi, hi), kAlpha));
    _mm_storeu_si128(p + 3, _mm_or_si128(_mm_unpackhi_epi16(hi, hi), kAlpha));
  }
  grey8_scalar(pSrc, pDst, iCount - i);
}
#endif

}  // namespace

namespace {

bool detect_avx() {
#if VEXA_X86
  const char* zPortable = std::getenv("VEXA_PORTABLE");
  if (zPortable != nullptr && std::strcmp(zPortable, "0") != 0) return false;
  // Needed because this runs during static initialisation, possibly before the compiler's own
  // processor detection has run.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx");
#else
  return false;
#endif
}

const bool gAvx = detect_avx();

#if VEXA_X86
// Kept apart so that only this function is compiled for AVX. Its instruction faults on a processor
// without AVX, so callers must test gAvx first.
__attribute__((target("avx"))) void zero_upper() {
  _mm256_zeroupper();
}
#endif

}  // namespace

void clear_upper_vector_state() {
#if VEXA_X86
  if (gAvx) zero_upper();
#endif
}

// The routines are compared by address: any correction other than correct_gamma_only counts as a
// change, even if it would leave the samples as they are.
bool rows_uncorrected(vexa_handle pData) {
  return pData->sRow.fRowcorrect == nullptr ||
         (pData->sRow.fRowcorrect == correct_gamma_only && pData->sColour.bGammaidentity);
}

vexa_cpufeatures detect_cpu_features() {
  vexa_cpufeatures sFeatures{false, false};
  const char* zPortable = std::getenv("VEXA_PORTABLE");
  if (zPortable != nullptr && std::strcmp(zPortable, "0") != 0) return sFeatures;
#if VEXA_X86
  __builtin_cpu_init();
  sFeatures.bSse2 = __builtin_cpu_supports("sse2");
  sFeatures.bSsse3 = __builtin_cpu_supports("ssse3");
#endif
  return sFeatures;
}

namespace {

vexa_retcode display_rgb8_direct(vexa_handle pData) {
  return display_rgba8_direct(pData, row_converters().fRgb8, 3);
}

vexa_retcode display_grey8_direct(vexa_handle pData) {
  return display_rgba8_direct(pData, row_converters().fGrey8, 1);
}

// Detected once, when the library is loaded (a namespace-scope value needs no guard of the
// C++ runtime, so a C program can link the static library without it).
const vexa_cpufeatures gFeatures = detect_cpu_features();

}  // namespace

const vexa_cpufeatures& cpu_features() {
  return gFeatures;
}

vexa_rowconverters converters_for(const vexa_cpufeatures& sFeatures) {
  vexa_rowconverters sConverters{rgb8_scalar, grey8_scalar};
#if VEXA_X86
  if (sFeatures.bSse2) sConverters = {rgb8_sse2, grey8_sse2};
  // SSSE3 replaces only the RGB routine; grey stays with SSE2. Features {true, false} give
  // rgb8_sse2 and grey8_sse2, and {false, true} keeps both scalar routines.
  if (sFeatures.bSse2 && sFeatures.bSsse3) sConverters.fRgb8 = rgb8_ssse3;
#else
  (void)sFeatures;
#endif
  return sConverters;
}

namespace {
// Must stay below gFeatures: initialisers within a file run in order of definition, and above it
// this would see all features as false and pick the scalar routines.
const vexa_rowconverters gConverters = converters_for(gFeatures);
}  // namespace

// Not for use in another file's static initialiser, which may run before gConverters is set and
// would find null routines.
const vexa_rowconverters& row_converters() {
  return gConverters;
}

// Has to run after the display and correction routines are set, since it decides from them. A
// second call changes nothing, because fRowdisplay is then no longer the style's standard routine.
void choose_direct_display(vexa_handle pData) {
  if (pData->sRow.fRowdisplay == nullptr || pData->sSeq.bInjhdr ||
      pData->sProps.iCanvasstyle != VEXA_CANVAS_RGBA8 ||
      pData->sRow.fRowdisplay != display_routine_for_style(VEXA_CANVAS_RGBA8) ||
      !rows_uncorrected(pData))
    return;
  // Rows go to the target data when one is set, otherwise to object zero, which must then exist;
  // its transparency flag decides below.
  const vexa_imagedata* pSource = pData->sRow.pTargetdata != nullptr
                                      ? pData->sRow.pTargetdata
                                      : pData->sObjects.pObjzero->pImagedata;
  if (pSource->bHasTRNS || pData->sImage.iBitdepth != 8) return;
  const vexa_rowkind iKind = row_kind(pData->sImage.iColortype, pData->sImage.iBitdepth);
  // At depth 8 this still turns away indexed, grey + alpha and RGBA rows, whose pixels are not
  // plain opaque samples.
  if (iKind != kRgb8 && iKind != kG8) return;
  // Without the process stage nothing fills the pixel row, so the correction, which works on that
  // row, has to go as well. fRowstore is left as it was and still runs before the display.
  pData->sRow.fRowprocess = nullptr;
  pData->sRow.fRowcorrect = nullptr;
  pData->sRow.fRowdisplay = iKind == kRgb8 ? display_rgb8_direct : display_grey8_direct;
}

}  // namespace vexa

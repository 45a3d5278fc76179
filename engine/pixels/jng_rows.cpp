// JNG rows: storing decoded JPEG scanlines and alpha rows, and showing complete rows.
#include "engine/pixels/jng_rows.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/objects/image_objects.h"
#include "engine/pixels/canvas.h"
#include "engine/pixels/rowconvert.h"
#include "engine/pixels/rowpipeline.h"
#include "engine/pixels/rowproc.h"

namespace vexa {
namespace {

// Row iRow of the JNG's image data when it holds pixels of iPixelbytes bytes, else null.
vexa_uint8* target_row(vexa_handle pData, vexa_uint32 iRow, vexa_uint32 iPixelbytes) {
  vexa_imagedata* pTarget = pData->sRow.pTargetdata;
  if (pTarget == nullptr || pTarget->pImgdata == nullptr || iRow >= pTarget->iHeight ||
      pTarget->iSamplesize != iPixelbytes)
    return nullptr;
  return pTarget->pImgdata + size_t(iRow) * pTarget->iRowsize;
}

// Pixels of a decoded scanline that the image data has room for.
vexa_uint32 scanline_pixels(vexa_handle pData) {
  return std::min(pData->sRow.pTargetdata->iWidth, pData->sImage.iDatawidth);
}

// Shows stored row iRow: the retrieve and display routines see a full row, and the geometry of
// the alpha rows, which may be part-way through an Adam7 pass, comes back afterwards.
vexa_retcode show_row(vexa_handle pData, vexa_uint32 iRow) {
  vexa_rowstate& sRow = pData->sRow;
  const vexa_int32 iCurrow = sRow.iCurrow;
  const vexa_int32 iFirstcol = sRow.iFirstcol;
  const vexa_int32 iColstep = sRow.iColstep;
  const vexa_int32 iRowpixels = sRow.iRowpixels;
  sRow.iCurrow = vexa_int32(iRow);
  sRow.iFirstcol = 0;
  sRow.iColstep = 1;
  sRow.iRowpixels = vexa_int32(pData->sImage.iDatawidth);
  vexa_retcode iRetcode = VEXA_NOERROR;
  if (sRow.fRowretrieve != nullptr && sRow.pPixelrow != nullptr) {
    iRetcode = show_stored_row(pData);
    if (iRetcode == VEXA_NOERROR) iRetcode = display_progressive_check(pData);
  }
  sRow.iCurrow = iCurrow;
  sRow.iFirstcol = iFirstcol;
  sRow.iColstep = iColstep;
  sRow.iRowpixels = iRowpixels;
  return iRetcode;
}

bool jng_has_alpha(vexa_handle pData) {
  return pData->sImage.iJngcolortype == 12 || pData->sImage.iJngcolortype == 14;
}

// Channels colour samples of each pixel of a scanline of Inbytes per pixel into a stored row of
// Pixelbytes per pixel; nothing to do when libjpeg wrote the stored row itself.
template <int Inbytes, int Channels, int Pixelbytes>
vexa_retcode store_jpeg_colour(vexa_handle pData) {
  vexa_uint8* pOut = target_row(pData, pData->sJpeg.iJpegrows, Pixelbytes);
  if (pOut != nullptr && pOut != pData->sJpeg.pJpegrow) {
    const vexa_uint8* pIn = pData->sJpeg.pJpegrow;
    const vexa_uint32 iPixels = scanline_pixels(pData);
    if constexpr (Inbytes == Pixelbytes && Channels == Pixelbytes) {
      std::memcpy(pOut, pIn, size_t(iPixels) * Channels);
    } else {
      for (vexa_uint32 x = 0; x < iPixels; x++, pOut += Pixelbytes, pIn += Inbytes)
        for (int c = 0; c < Channels; c++) pOut[c] = pIn[c];
    }
  }
  return next_jpeg_row(pData);
}

template <int Pixelbytes>
vexa_retcode store_jpeg_alpha(vexa_handle pData) {
  if (vexa_uint8* pOut = target_row(pData, pData->sJpeg.iJpegalpharows, Pixelbytes)) {
    const vexa_uint8* pIn = pData->sJpeg.pJpegrow;
    const vexa_uint32 iPixels = scanline_pixels(pData);
    pOut += Pixelbytes - 1;
    for (vexa_uint32 x = 0; x < iPixels; x++, pOut += Pixelbytes) *pOut = pIn[x];
  }
  return next_jpeg_alpharow(pData);
}

// Alpha sample i of a raw row of Depth-bit samples, scaled to 8 bits (16-bit samples keep their
// most significant byte).
template <int Depth>
vexa_uint8 alpha_sample(const vexa_uint8* pIn, vexa_int32 i) {
  if constexpr (Depth == 16) {
    return pIn[2 * i];
  } else if constexpr (Depth == 8) {
    return pIn[i];
  } else {
    constexpr int iPerbyte = 8 / Depth;
    constexpr int iMask = (1 << Depth) - 1;
    const int iShift = 8 - Depth * (i % iPerbyte + 1);
    return vexa_uint8(((pIn[i / iPerbyte] >> iShift) & iMask) * (255 / iMask));
  }
}

// Rows whose alpha is complete once row iCurrow of the current Adam7 pass has been stored: all
// of them after the last row of the last pass, the rows up to iCurrow during pass 6 (the even
// rows were completed by the passes before), none earlier.
vexa_uint32 adam7_complete_rows(vexa_handle pData) {
  const vexa_rowstate& sRow = pData->sRow;
  const vexa_uint32 iHeight = pData->sImage.iDataheight;
  const vexa_uint32 iWidth = pData->sImage.iDatawidth;
  int iLast = 6;
  while (iLast > 0 && (iHeight <= vexa_uint32(interlace_row[iLast]) ||
                       iWidth <= vexa_uint32(interlace_col[iLast])))
    iLast--;
  if (sRow.iPassnr == iLast && int64_t(sRow.iCurrow) + sRow.iRowstep >= int64_t(iHeight))
    return iHeight;
  if (sRow.iPassnr == 6) return vexa_uint32(sRow.iCurrow) + 1;
  return 0;
}

#if defined(__SSE2__)
// Sixteen 8-bit alpha samples at a time into the alpha bytes of RGBA pixels; returns how many
// pixels were done, a multiple of sixteen.
int64_t alpha8_into_rgba(const vexa_uint8* pIn, vexa_uint8* pOut, int64_t iCount) {
  const __m128i kColour = _mm_set1_epi32(0x00FFFFFF);
  const __m128i kZero = _mm_setzero_si128();
  int64_t i = 0;
  for (; i + 16 <= iCount; i += 16, pIn += 16, pOut += 64) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pIn));
    const __m128i aLow = _mm_unpacklo_epi8(kZero, a), aHigh = _mm_unpackhi_epi8(kZero, a);
    const __m128i aAlpha[4] = {_mm_unpacklo_epi16(kZero, aLow), _mm_unpackhi_epi16(kZero, aLow),
                               _mm_unpacklo_epi16(kZero, aHigh), _mm_unpackhi_epi16(kZero, aHigh)};
    __m128i* p = reinterpret_cast<__m128i*>(pOut);
    for (int k = 0; k < 4; k++)
      _mm_storeu_si128(p + k,
                       _mm_or_si128(_mm_and_si128(_mm_loadu_si128(p + k), kColour), aAlpha[k]));
  }
  return i;
}
#endif

template <int Depth, int Pixelbytes>
vexa_retcode store_jpeg_png_alpha(vexa_handle pData) {
  const vexa_rowstate& sRow = pData->sRow;
  if (sRow.iCurrow >= 0)
    if (vexa_uint8* pOut = target_row(pData, vexa_uint32(sRow.iCurrow), Pixelbytes)) {
      const vexa_uint8* pIn = sRow.pRawrow + sRow.iDataofs;
      const int64_t iWidth = pData->sRow.pTargetdata->iWidth;
      int64_t iCol = sRow.iFirstcol;
      vexa_int32 i = 0;
#if defined(__SSE2__)
      // Whole rows of 8-bit alpha beside 8-bit RGB, the common case, sixteen pixels a step.
      if constexpr (Depth == 8 && Pixelbytes == 4)
        if (sRow.iColstep == 1 && iCol >= 0 && iCol < iWidth && cpu_features().bSse2) {
          i = vexa_int32(alpha8_into_rgba(pIn, pOut + iCol * 4,
                                          std::min<int64_t>(sRow.iRowpixels, iWidth - iCol)));
          iCol += i;
        }
#endif
      for (; i < sRow.iRowpixels && iCol < iWidth; i++, iCol += sRow.iColstep)
        pOut[iCol * Pixelbytes + Pixelbytes - 1] = alpha_sample<Depth>(pIn, i);
    }
  if (sRow.iPassnr < 0) return next_jpeg_alpharow(pData);
  // Adam7 alpha completes rows only in the last passes.
  pData->sJpeg.iJpegalpharows = std::max(pData->sJpeg.iJpegalpharows, adam7_complete_rows(pData));
  return pData->sRow.fRowdisplay != nullptr ? display_jpeg_rows(pData) : VEXA_NOERROR;
}

// The PNG alpha store routine for a JNG colour type with alpha and an alpha depth.
template <int Depth>
vexa_rowroutine png_alpha_store(vexa_uint8 iJngcolortype) {
  return iJngcolortype == 12 ? store_jpeg_png_alpha<Depth, 2> : store_jpeg_png_alpha<Depth, 4>;
}

template <int Depth, bool bInterlaced>
vexa_retcode init_jpeg_alpha(vexa_handle pData) {
  if (vexa_retcode iRetcode = set_alpha_rowtype(pData, Depth, bInterlaced ? 1 : 0)) return iRetcode;
  // Only rows of an 8-bit JPEG are kept, and only they get their alpha.
  if (pData->sRow.pTargetimage != nullptr && pData->sJpeg.fJpegstorerow != nullptr)
    pData->sRow.fRowstore = png_alpha_store<Depth>(pData->sImage.iJngcolortype);
  return init_rowproc(pData);
}

}  // namespace

vexa_retcode store_jpeg_g8(vexa_handle pData) {
  return store_jpeg_colour<1, 1, 1>(pData);
}
vexa_retcode store_jpeg_rgb8(vexa_handle pData) {
  return store_jpeg_colour<3, 3, 3>(pData);
}
vexa_retcode store_jpeg_ga8(vexa_handle pData) {
  return store_jpeg_colour<1, 1, 2>(pData);
}
vexa_retcode store_jpeg_rgba8(vexa_handle pData) {
  return store_jpeg_colour<4, 3, 4>(pData);
}

vexa_retcode show_jpeg_pixelrow(vexa_handle pData) {
  vexa_rowstate& sRow = pData->sRow;
  sRow.iCurrow = vexa_int32(pData->sJpeg.iJpegrows++);
  if (sRow.fRowdisplay == nullptr) return VEXA_NOERROR;
  // libjpeg wrote the row onto the canvas itself.
  if (pData->sJpeg.pJpegrow != sRow.pPixelrow) {
    if (vexa_retcode iRetcode = check_update_region(pData)) return iRetcode;
    return display_progressive_check(pData);
  }
  if (sRow.fRowcorrect != nullptr)
    if (vexa_retcode iRetcode = sRow.fRowcorrect(pData)) return iRetcode;
  if (vexa_retcode iRetcode = sRow.fRowdisplay(pData)) return iRetcode;
  return display_progressive_check(pData);
}

int jpeg_colour_components(vexa_handle pData) {
  if (pData->sJpeg.fJpegstorerow == show_jpeg_pixelrow) return 4;
  switch (pData->sImage.iJngcolortype) {
    case 10: return 3;
    case 14: return 4;
    default: return 1;
  }
}

vexa_uint8* jpeg_colour_destination(vexa_handle pData, vexa_uint8* pOwnrow) {
  if (pData->sJpeg.fJpegstorerow == show_jpeg_pixelrow) {
    // An opaque row that needs no correction and lands whole on an RGBA8 canvas is written there
    // by libjpeg, as the display would copy it.
    vexa_uint8* pCanvas = nullptr;
    if (pData->sRow.fRowdisplay != nullptr && pData->sRow.bPixelrowopaque &&
        rows_uncorrected(pData)) {
      const vexa_int32 iCurrow = pData->sRow.iCurrow;
      pData->sRow.iCurrow = vexa_int32(pData->sJpeg.iJpegrows);
      pCanvas = whole_row_on_rgba8_canvas(pData);
      pData->sRow.iCurrow = iCurrow;
    }
    return pCanvas != nullptr ? pCanvas : pData->sRow.pPixelrow;
  }
  const vexa_uint8 iColortype = pData->sImage.iJngcolortype;
  // RGBA scanlines would overwrite alpha that has arrived (an Adam7 alpha channel stores into
  // rows before it completes any).
  const bool bAlphastarted = pData->sZlib.bInflating || pData->sJpeg.sAlpha.bDecoding;
  const int iPixelbytes = iColortype == 10 ? 3 : iColortype == 14 ? 4 : 1;
  if (iColortype == 12 || (iColortype == 14 && bAlphastarted)) return pOwnrow;
  const vexa_imagedata* pTarget = pData->sRow.pTargetdata;
  vexa_uint8* pStored = target_row(pData, pData->sJpeg.iJpegrows, vexa_uint32(iPixelbytes));
  // A row the scanline would not fill exactly is written through the stream's buffer.
  if (pStored == nullptr || pTarget->iWidth != pData->sImage.iDatawidth) return pOwnrow;
  return pStored;
}
vexa_retcode store_jpeg_g8_alpha(vexa_handle pData) {
  return store_jpeg_alpha<2>(pData);
}
vexa_retcode store_jpeg_rgb8_alpha(vexa_handle pData) {
  return store_jpeg_alpha<4>(pData);
}

vexa_rowroutine jpeg_alpha_init_routine(vexa_uint8 iDepth, vexa_uint8 iInterlace) {
  // By alpha sample depth 1, 2, 4, 8, 16; not interlaced, then Adam7.
  static constexpr vexa_rowroutine kTable[5][2] = {
      {init_jpeg_alpha<1, false>, init_jpeg_alpha<1, true>},
      {init_jpeg_alpha<2, false>, init_jpeg_alpha<2, true>},
      {init_jpeg_alpha<4, false>, init_jpeg_alpha<4, true>},
      {init_jpeg_alpha<8, false>, init_jpeg_alpha<8, true>},
      {init_jpeg_alpha<16, false>, init_jpeg_alpha<16, true>},
  };
  const int iIndex = depth_index(iDepth);
  return iIndex < 0 ? nullptr : kTable[iIndex][iInterlace ? 1 : 0];
}

vexa_retcode next_jpeg_row(vexa_handle pData) {
  const vexa_uint32 iRow = pData->sJpeg.iJpegrows++;
  if (pData->sRow.fRowdisplay == nullptr) return VEXA_NOERROR;
  if (jng_has_alpha(pData)) return display_jpeg_rows(pData);
  return show_row(pData, iRow);
}

vexa_retcode next_jpeg_alpharow(vexa_handle pData) {
  pData->sJpeg.iJpegalpharows++;
  if (pData->sRow.fRowdisplay == nullptr) return VEXA_NOERROR;
  return display_jpeg_rows(pData);
}

vexa_retcode display_jpeg_rows(vexa_handle pData) {
  vexa_jngstate& sJpeg = pData->sJpeg;
  const vexa_uint32 iComplete = std::min(sJpeg.iJpegrows, sJpeg.iJpegalpharows);
  if (iComplete <= sJpeg.iJpegdisprows) return VEXA_NOERROR;
  for (vexa_uint32 iRow = sJpeg.iJpegdisprows; iRow < iComplete; iRow++)
    if (vexa_retcode iRetcode = show_row(pData, iRow)) return iRetcode;
  sJpeg.iJpegdisprows = iComplete;
  return VEXA_NOERROR;
}

}  // namespace vexa

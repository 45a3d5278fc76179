// Sample processing and storage. Each family (process, store, retrieve) is one template over
// the colour type and bit depth, instantiated in a table by row kind.
#include "engine/pixels/samples.h"

#include <cstdint>
#include <cstring>

#include "engine/core/errors.h"
#include "engine/core/sizes.h"
#include "engine/objects/image_objects.h"
#include "engine/pixels/rowconvert.h"

namespace vexa {
namespace {

constexpr int kGrey = 0, kRgb = 2, kIndexed = 3, kGreyalpha = 4, kRgba = 6;

// A pixel-row pixel of four 8-bit samples as one 32-bit value in memory order R, G, B, A.
inline vexa_uint32 pixel8(unsigned r, unsigned g, unsigned b, unsigned a) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return (vexa_uint32(r) << 24) | (vexa_uint32(g) << 16) | (vexa_uint32(b) << 8) | a;
#else
  return vexa_uint32(r) | (vexa_uint32(g) << 8) | (vexa_uint32(b) << 16) | (vexa_uint32(a) << 24);
#endif
}

inline void put32(vexa_uint8* p, vexa_uint32 v) {
  std::memcpy(p, &v, 4);
}

inline unsigned get16(const vexa_uint8* p) {
  return (unsigned(p[0]) << 8) | p[1];
}

// A 16-bit pixel-row pixel: R, G, B, A as 16-bit values, most significant byte first.
inline void put_pixel16(vexa_uint8* p, unsigned r, unsigned g, unsigned b, unsigned a) {
  p[0] = vexa_uint8(r >> 8);
  p[1] = vexa_uint8(r);
  p[2] = vexa_uint8(g >> 8);
  p[3] = vexa_uint8(g);
  p[4] = vexa_uint8(b >> 8);
  p[5] = vexa_uint8(b);
  p[6] = vexa_uint8(a >> 8);
  p[7] = vexa_uint8(a);
}

// Calls fPut with each of the iCount samples of depth Depth (1, 2 or 4) packed most significant
// bits first; the current byte is kept and shifted rather than re-fetched per sample.
template <int Depth, typename F>
inline void unpack_samples(const vexa_uint8* pSrc, vexa_int32 iCount, F&& fPut) {
  constexpr int kPerbyte = 8 / Depth;
  constexpr unsigned kMask = (1u << Depth) - 1;
  const vexa_int32 iFull = iCount / kPerbyte;
  for (vexa_int32 i = 0; i < iFull; i++) {
    unsigned iByte = pSrc[i];
    for (int k = 0; k < kPerbyte; k++) {
      fPut((iByte >> (8 - Depth)) & kMask);
      iByte <<= Depth;
    }
  }
  if (iFull * kPerbyte == iCount) return;
  unsigned iByte = pSrc[iFull];
  for (vexa_int32 k = iFull * kPerbyte; k < iCount; k++) {
    fPut((iByte >> (8 - Depth)) & kMask);
    iByte <<= Depth;
  }
}

// Grey scaled from its bit depth to 8 bits.
constexpr unsigned grey_scale(int iDepth) {
  return iDepth == 1 ? 255 : iDepth == 2 ? 85 : iDepth == 4 ? 17 : 1;
}

// The palette and transparency of the image being decoded: the target's when rows are stored,
// otherwise object 0's, which the header processing filled with the image's.
inline const vexa_imagedata* colour_source(vexa_handle pData) {
  return pData->sRow.pTargetdata != nullptr ? pData->sRow.pTargetdata
                                            : pData->sObjects.pObjzero->pImagedata;
}

// The 8-bit pixels of the palette entries 0 .. iEntries - 1 (iEntries at most the palette
// count), alpha from tRNS.
inline void palette_pixels(const vexa_imagedata* pSource, vexa_uint32 iEntries,
                           vexa_uint32* aPixels) {
  const vexa_uint32 iAlphas = pSource->bHasTRNS ? pSource->iTRNScount : 0;
  for (vexa_uint32 i = 0; i < iEntries; i++) {
    const vexa_palette8e& e = pSource->aPLTEentries[i];
    aPixels[i] = pixel8(e.iRed, e.iGreen, e.iBlue, i < iAlphas ? pSource->aTRNSentries[i] : 255);
  }
}

inline vexa_uint32 palette_count(const vexa_imagedata* pSource) {
  return pSource->iPLTEcount < 256 ? pSource->iPLTEcount : 256;
}

// ---- conversions shared by process and retrieve

// 16-bit grey; a sample equal to iTransparent (above 65535: none) is transparent black.
inline void grey16_pixels(const vexa_uint8* pSrc, vexa_uint8* pDst, vexa_int32 iCount,
                          unsigned iTransparent) {
  for (vexa_int32 i = 0; i < iCount; i++, pSrc += 2, pDst += 8) {
    const unsigned g = get16(pSrc);
    if (g == iTransparent)
      std::memset(pDst, 0, 8);
    else
      put_pixel16(pDst, g, g, g, 0xFFFF);
  }
}

// 16-bit RGB; with bTrns a pixel equal to the tRNS colour is transparent black.
inline void rgb16_pixels(const vexa_uint8* pSrc, vexa_uint8* pDst, vexa_int32 iCount, bool bTrns,
                         const vexa_imagedata* pSource) {
  const unsigned r = pSource->iTRNSred, g = pSource->iTRNSgreen, b = pSource->iTRNSblue;
  for (vexa_int32 i = 0; i < iCount; i++, pSrc += 6, pDst += 8) {
    if (bTrns && get16(pSrc) == r && get16(pSrc + 2) == g && get16(pSrc + 4) == b) {
      std::memset(pDst, 0, 8);
    } else {
      std::memcpy(pDst, pSrc, 6);
      pDst[6] = pDst[7] = 0xFF;
    }
  }
}

inline void greyalpha8_pixels(const vexa_uint8* pSrc, vexa_uint8* pDst, vexa_int32 iCount) {
  for (vexa_int32 i = 0; i < iCount; i++, pSrc += 2, pDst += 4)
    put32(pDst, pixel8(pSrc[0], pSrc[0], pSrc[0], pSrc[1]));
}

inline void greyalpha16_pixels(const vexa_uint8* pSrc, vexa_uint8* pDst, vexa_int32 iCount) {
  for (vexa_int32 i = 0; i < iCount; i++, pSrc += 4, pDst += 8) {
    pDst[0] = pDst[2] = pDst[4] = pSrc[0];
    pDst[1] = pDst[3] = pDst[5] = pSrc[1];
    pDst[6] = pSrc[2];
    pDst[7] = pSrc[3];
  }
}

// ---- process: unfiltered raw row to pixel row

// Grey of depth 1, 2 or 4 through a table of its few pixel values. Depth 1 marks sample 1
// transparent for any non-zero tRNS grey.
template <int Depth>
void process_grey_packed(const vexa_imagedata* pSource, const vexa_uint8* pSrc, vexa_uint8* pDst,
                         vexa_int32 iCount) {
  const bool bTrns = pSource->bHasTRNS;
  const unsigned iTransparent =
      Depth == 1 ? (pSource->iTRNSgray != 0 ? 1u : 0u) : unsigned(pSource->iTRNSgray);
  vexa_uint32 aPixels[1 << Depth];
  for (unsigned v = 0; v < (1u << Depth); v++) {
    const unsigned g = v * grey_scale(Depth);
    aPixels[v] = bTrns && v == iTransparent ? 0 : pixel8(g, g, g, 255);
  }
  unpack_samples<Depth>(pSrc, iCount, [&](unsigned v) {
    put32(pDst, aPixels[v]);
    pDst += 4;
  });
}

void process_grey8(const vexa_imagedata* pSource, const vexa_uint8* pSrc, vexa_uint8* pDst,
                   vexa_int32 iCount) {
  if (!pSource->bHasTRNS) {
    row_converters().fGrey8(pSrc, pDst, iCount);
    return;
  }
  const unsigned iTransparent = pSource->iTRNSgray;
  for (vexa_int32 i = 0; i < iCount; i++) {
    const unsigned g = pSrc[i];
    put32(pDst + 4 * i, g == iTransparent ? 0 : pixel8(g, g, g, 255));
  }
}

void process_rgb8(const vexa_imagedata* pSource, const vexa_uint8* pSrc, vexa_uint8* pDst,
                  vexa_int32 iCount) {
  if (!pSource->bHasTRNS) {
    row_converters().fRgb8(pSrc, pDst, iCount);
    return;
  }
  // 8-bit samples are compared with the 16-bit tRNS values, so a value above 255 never matches.
  const unsigned r = pSource->iTRNSred, g = pSource->iTRNSgreen, b = pSource->iTRNSblue;
  for (vexa_int32 i = 0; i < iCount; i++, pSrc += 3, pDst += 4) {
    const bool bClear = pSrc[0] == r && pSrc[1] == g && pSrc[2] == b;
    put32(pDst, bClear ? 0 : pixel8(pSrc[0], pSrc[1], pSrc[2], 255));
  }
}

// Indexed rows, processed or retrieved; false when an index lies beyond the palette (the rest
// of the row is unwritten).
template <int Depth>
bool indexed_pixels(const vexa_imagedata* pSource, const vexa_uint8* pSrc, vexa_uint8* pDst,
                    vexa_int32 iCount) {
  const vexa_uint32 iEntries = palette_count(pSource);
  vexa_uint32 aPixels[256];
  if constexpr (Depth < 8) {
    palette_pixels(pSource, iEntries < (1u << Depth) ? iEntries : (1u << Depth), aPixels);
    bool bRange = true;
    unpack_samples<Depth>(pSrc, iCount, [&](unsigned v) {
      if (!bRange) return;
      if (v >= iEntries) {
        bRange = false;
        return;
      }
      put32(pDst, aPixels[v]);
      pDst += 4;
    });
    return bRange;
  } else {
    // The pixels of every entry are worth building only for rows longer than the palette.
    const bool bTable = vexa_uint32(iCount) >= iEntries;
    if (bTable) palette_pixels(pSource, iEntries, aPixels);
    const vexa_uint32 iAlphas = pSource->bHasTRNS ? pSource->iTRNScount : 0;
    for (vexa_int32 i = 0; i < iCount; i++) {
      const unsigned v = pSrc[i];
      if (v >= iEntries) return false;
      if (bTable) {
        put32(pDst + 4 * i, aPixels[v]);
      } else {
        const vexa_palette8e& e = pSource->aPLTEentries[v];
        put32(pDst + 4 * i,
              pixel8(e.iRed, e.iGreen, e.iBlue, v < iAlphas ? pSource->aTRNSentries[v] : 255));
      }
    }
    return true;
  }
}

template <int Colortype, int Depth>
vexa_retcode process_samples(vexa_handle pData) {
  const vexa_imagedata* pSource = colour_source(pData);
  const vexa_uint8* pSrc = pData->sRow.pRawrow + pData->sRow.iDataofs;
  vexa_uint8* pDst = pData->sRow.pPixelrow;
  const vexa_int32 iCount = pData->sRow.iRowpixels;
  const bool bTrns = pSource->bHasTRNS;

  if constexpr (Colortype == kGrey && Depth < 8) {
    process_grey_packed<Depth>(pSource, pSrc, pDst, iCount);
  } else if constexpr (Colortype == kGrey && Depth == 8) {
    process_grey8(pSource, pSrc, pDst, iCount);
  } else if constexpr (Colortype == kGrey) {
    grey16_pixels(pSrc, pDst, iCount, bTrns ? pSource->iTRNSgray : 0x10000);
  } else if constexpr (Colortype == kRgb && Depth == 8) {
    process_rgb8(pSource, pSrc, pDst, iCount);
  } else if constexpr (Colortype == kRgb) {
    rgb16_pixels(pSrc, pDst, iCount, bTrns, pSource);
  } else if constexpr (Colortype == kIndexed) {
    if (!indexed_pixels<Depth>(pSource, pSrc, pDst, iCount))
      return report_error(pData, VEXA_PALETTERANGE);
  } else if constexpr (Colortype == kGreyalpha && Depth == 8) {
    greyalpha8_pixels(pSrc, pDst, iCount);
  } else if constexpr (Colortype == kGreyalpha) {
    greyalpha16_pixels(pSrc, pDst, iCount);
  } else if constexpr (Colortype == kRgba) {
    std::memcpy(pDst, pSrc, size_t(iCount) * (Depth == 8 ? 4 : 8));
  }
  // Only the types with an alpha channel have rows that are never opaque.
  constexpr bool bAlphachannel = Colortype == kGreyalpha || Colortype == kRgba;
  pData->sRow.bPixelrowopaque = !bAlphachannel && !bTrns;
  return VEXA_NOERROR;
}

// ---- store: unfiltered raw row into the target image data

// Bytes of one stored pixel.
constexpr vexa_uint32 stored_bytes(int iColortype, int iDepth) {
  const vexa_uint32 iSample = iDepth == 16 ? 2 : 1;
  switch (iColortype) {
    case kRgb: return 3 * iSample;
    case kIndexed: return 1;
    case kGreyalpha: return 2 * iSample;
    case kRgba: return 4 * iSample;
    default: return iSample;
  }
}

// How many pixels of a row of iCount pixels, starting at column iFirst and iStep columns apart,
// lie inside a stored row of iRowsize bytes at iBytes per pixel.
inline vexa_int32 pixels_inside(vexa_uint32 iRowsize, vexa_uint32 iBytes, vexa_int32 iFirst,
                                vexa_int32 iStep, vexa_int32 iCount) {
  if (iCount <= 0 || iFirst < 0 || iStep <= 0) return 0;
  uint64_t iEnd;  // the end of the first pixel
  if (!checked_size(uint64_t(iFirst), iBytes, iBytes, iRowsize, &iEnd)) return 0;
  const uint64_t iFit = (iRowsize - iEnd) / (uint64_t(iStep) * iBytes) + 1;
  return iFit < uint64_t(iCount) ? vexa_int32(iFit) : iCount;
}

// The stored row iRow of a record, null when it lies outside the pixel buffer.
inline vexa_uint8* stored_row(const vexa_imagedata* pImage, vexa_int32 iRow) {
  if (pImage == nullptr || pImage->pImgdata == nullptr || iRow < 0 ||
      vexa_uint32(iRow) >= pImage->iHeight)
    return nullptr;
  uint64_t iEnd;
  if (!checked_size(uint64_t(vexa_uint32(iRow)), pImage->iRowsize, pImage->iRowsize,
                    pImage->iImgdatasize, &iEnd))
    return nullptr;
  return pImage->pImgdata + (iEnd - pImage->iRowsize);
}

template <int Colortype, int Depth>
vexa_retcode store_samples(vexa_handle pData) {
  constexpr vexa_uint32 kBytes = stored_bytes(Colortype, Depth);
  const vexa_imagedata* pTarget = pData->sRow.pTargetdata;
  vexa_uint8* pRow = stored_row(pTarget, pData->sRow.iCurrow);
  if (pRow == nullptr) return VEXA_NOERROR;
  const vexa_int32 iStep = pData->sRow.iColstep;
  const vexa_int32 iCount = pixels_inside(pTarget->iRowsize, kBytes, pData->sRow.iFirstcol, iStep,
                                          pData->sRow.iRowpixels);
  const vexa_uint8* pSrc = pData->sRow.pRawrow + pData->sRow.iDataofs;
  vexa_uint8* pDst = pRow + size_t(pData->sRow.iFirstcol) * kBytes;

  if constexpr (Depth < 8) {
    unpack_samples<Depth>(pSrc, iCount, [&](unsigned v) {
      *pDst = vexa_uint8(v);
      pDst += iStep;
    });
  } else if (iStep == 1) {
    std::memcpy(pDst, pSrc, size_t(iCount) * kBytes);
  } else {
    const size_t iAdvance = size_t(iStep) * kBytes;
    for (vexa_int32 i = 0; i < iCount; i++, pSrc += kBytes, pDst += iAdvance)
      std::memcpy(pDst, pSrc, kBytes);
  }
  return VEXA_NOERROR;
}

// ---- retrieve: stored row back to the pixel row

// Stored grey of any depth up to 8 (sub-byte samples are stored unscaled).
void retrieve_grey8(const vexa_imagedata* pImage, const vexa_uint8* pSrc, vexa_uint8* pDst,
                    vexa_int32 iCount) {
  const unsigned iScale = grey_scale(pImage->iBitdepth);
  if (iScale == 1 && !pImage->bHasTRNS) return row_converters().fGrey8(pSrc, pDst, iCount);
  const unsigned iTransparent = pImage->bHasTRNS ? pImage->iTRNSgray : 0x10000;
  for (vexa_int32 i = 0; i < iCount; i++) {
    const unsigned g = (pSrc[i] * iScale) & 0xFF;
    put32(pDst + 4 * i, pSrc[i] == iTransparent ? 0 : pixel8(g, g, g, 255));
  }
}

void retrieve_rgb8(const vexa_imagedata* pImage, const vexa_uint8* pSrc, vexa_uint8* pDst,
                   vexa_int32 iCount) {
  const bool bTrns = pImage->bHasTRNS;
  if (!bTrns) return row_converters().fRgb8(pSrc, pDst, iCount);
  const unsigned r = pImage->iTRNSred, g = pImage->iTRNSgreen, b = pImage->iTRNSblue;
  for (vexa_int32 i = 0; i < iCount; i++, pSrc += 3, pDst += 4) {
    const bool bClear = bTrns && pSrc[0] == r && pSrc[1] == g && pSrc[2] == b;
    put32(pDst, bClear ? 0 : pixel8(pSrc[0], pSrc[1], pSrc[2], 255));
  }
}

template <int Colortype, int Depth>
vexa_retcode retrieve_samples(vexa_handle pData) {
  constexpr vexa_uint32 kBytes = stored_bytes(Colortype, Depth);
  constexpr size_t kPixelbytes = Depth == 16 ? 8 : 4;
  const vexa_imagedata* pImage = pData->sDisplay.pRetrieveimage != nullptr
                                     ? pData->sDisplay.pRetrieveimage->pImagedata
                                     : nullptr;
  const vexa_int32 iWanted = pData->sRow.iRowpixels > 0 ? pData->sRow.iRowpixels : 0;
  vexa_uint8* pDst = pData->sRow.pPixelrow;
  // The row from column iFirstcol on (0 unless only part of it is shown).
  const vexa_int32 iFirst = pData->sRow.iFirstcol > 0 ? pData->sRow.iFirstcol : 0;
  const vexa_uint8* pSrc = stored_row(pImage, pData->sRow.iCurrow);
  const vexa_int32 iCount =
      pSrc == nullptr ? 0 : pixels_inside(pImage->iRowsize, kBytes, iFirst, 1, iWanted);
  if (pSrc != nullptr) pSrc += size_t(iFirst) * kBytes;
  // Columns beyond the stored image read as transparent black.
  if (iCount < iWanted)
    std::memset(pDst + size_t(iCount) * kPixelbytes, 0, size_t(iWanted - iCount) * kPixelbytes);
  if (iCount == 0) return VEXA_NOERROR;

  if constexpr (Colortype == kGrey && Depth == 8) {
    retrieve_grey8(pImage, pSrc, pDst, iCount);
  } else if constexpr (Colortype == kGrey) {
    grey16_pixels(pSrc, pDst, iCount, pImage->bHasTRNS ? pImage->iTRNSgray : 0x10000);
  } else if constexpr (Colortype == kRgb && Depth == 8) {
    retrieve_rgb8(pImage, pSrc, pDst, iCount);
  } else if constexpr (Colortype == kRgb) {
    rgb16_pixels(pSrc, pDst, iCount, pImage->bHasTRNS, pImage);
  } else if constexpr (Colortype == kIndexed) {
    if (!indexed_pixels<8>(pImage, pSrc, pDst, iCount))
      return report_error(pData, VEXA_PALETTERANGE);
  } else if constexpr (Colortype == kGreyalpha && Depth == 8) {
    greyalpha8_pixels(pSrc, pDst, iCount);
  } else if constexpr (Colortype == kGreyalpha) {
    greyalpha16_pixels(pSrc, pDst, iCount);
  } else if constexpr (Colortype == kRgba) {
    std::memcpy(pDst, pSrc, size_t(iCount) * kBytes);
  }
  return VEXA_NOERROR;
}

}  // namespace

const vexa_rowtable process_routines = rowkind_table([](auto k) {
  constexpr vexa_rowkindinfo sKind = kRowkindinfo[decltype(k)::value];
  return &process_samples<sKind.iColortype, sKind.iBitdepth>;
});

const vexa_rowtable store_routines = rowkind_table([](auto k) {
  constexpr vexa_rowkindinfo sKind = kRowkindinfo[decltype(k)::value];
  return &store_samples<sKind.iColortype, sKind.iBitdepth>;
});

// Sub-byte samples are stored one per byte, so they come back through the 8-bit routines.
const vexa_rowtable retrieve_routines = rowkind_table([](auto k) {
  constexpr vexa_rowkindinfo sKind = kRowkindinfo[decltype(k)::value];
  return &retrieve_samples < sKind.iColortype, sKind.iBitdepth == 16 ? 16 : 8 > ;
});

const vexa_uint8* stored_pixelrow(vexa_handle pData) {
  const vexa_rowstate& sRow = pData->sRow;
  if (sRow.fRowretrieve != retrieve_routines[kRgba8] || sRow.bPixelrow16 ||
      pData->sDisplay.pRetrieveimage == nullptr)
    return nullptr;
  const vexa_imagedata* pImage = pData->sDisplay.pRetrieveimage->pImagedata;
  const vexa_uint8* pRow = stored_row(pImage, sRow.iCurrow);
  if (pRow == nullptr || pImage->iSamplesize != 4 || sRow.iFirstcol < 0 || sRow.iRowpixels <= 0 ||
      uint64_t(sRow.iFirstcol) + uint64_t(sRow.iRowpixels) > pImage->iWidth ||
      uint64_t(pImage->iWidth) * 4 > pImage->iRowsize)
    return nullptr;
  return pRow + size_t(sRow.iFirstcol) * 4;
}

vexa_retrieval retrieve_routine(const vexa_imagedata& sImage) {
  // JNG's colour types are PNG's plus 8; indexed objects are stored 8 bits deep.
  int iColortype = sImage.iColortype;
  const bool bJng = iColortype == 8 || iColortype == 10 || iColortype == 12 || iColortype == 14;
  if (bJng) iColortype -= 8;
  const int iDepth = iColortype != kIndexed && sImage.iBitdepth > 8 ? 16 : 8;
  const vexa_rowkind iKind = row_kind(iColortype, iDepth);
  if (iKind == kRowkinds) return {nullptr, false};
  // Rows without an alpha channel are opaque unless tRNS says otherwise; JNG has no tRNS.
  const bool bOpaque = (iColortype & 4) == 0 && (bJng || !sImage.bHasTRNS);
  return {retrieve_routines[iKind], bOpaque};
}

}  // namespace vexa

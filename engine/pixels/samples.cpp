// Sample processing and storage. Each family (process, store, retrieve) is one template over
// the colour type and bit depth, instantiated under the routine names.
#include "engine/pixels/samples.h"

#include <cstdint>
#include <cstring>

#include "engine/core/errors.h"
#include "engine/objects/image_objects.h"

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

// ---- process: unfiltered raw row to pixel row

template <int Colortype, int Depth>
vexa_retcode process_row(vexa_handle pData) {
  const vexa_imagedata* pSource = colour_source(pData);
  const vexa_uint8* pSrc = pData->sRow.pRawrow + pData->sRow.iDataofs;
  vexa_uint8* pDst = pData->sRow.pPixelrow;
  const vexa_int32 iCount = pData->sRow.iRowpixels;
  const bool bTrns = pSource->bHasTRNS;

  if constexpr (Colortype == kGrey && Depth < 8) {
    // Depth 1 marks sample 1 transparent for any non-zero tRNS grey.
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
    pData->sRow.bPixelrowopaque = !bTrns;
  } else if constexpr (Colortype == kGrey && Depth == 8) {
    if (!bTrns) {
      for (vexa_int32 i = 0; i < iCount; i++)
        put32(pDst + 4 * i, pixel8(pSrc[i], pSrc[i], pSrc[i], 255));
    } else {
      const unsigned iTransparent = pSource->iTRNSgray;
      for (vexa_int32 i = 0; i < iCount; i++) {
        const unsigned g = pSrc[i];
        put32(pDst + 4 * i, g == iTransparent ? 0 : pixel8(g, g, g, 255));
      }
    }
    pData->sRow.bPixelrowopaque = !bTrns;
  } else if constexpr (Colortype == kGrey && Depth == 16) {
    const unsigned iTransparent = bTrns ? pSource->iTRNSgray : 0x10000;
    for (vexa_int32 i = 0; i < iCount; i++, pSrc += 2, pDst += 8) {
      const unsigned g = get16(pSrc);
      if (g == iTransparent)
        std::memset(pDst, 0, 8);
      else
        put_pixel16(pDst, g, g, g, 0xFFFF);
    }
    pData->sRow.bPixelrowopaque = !bTrns;
  } else if constexpr (Colortype == kRgb && Depth == 8) {
    if (!bTrns) {
      // Four pixels at a time keep the loads and stores whole.
      vexa_int32 i = 0;
      for (; i + 4 <= iCount; i += 4, pSrc += 12, pDst += 16) {
        put32(pDst, pixel8(pSrc[0], pSrc[1], pSrc[2], 255));
        put32(pDst + 4, pixel8(pSrc[3], pSrc[4], pSrc[5], 255));
        put32(pDst + 8, pixel8(pSrc[6], pSrc[7], pSrc[8], 255));
        put32(pDst + 12, pixel8(pSrc[9], pSrc[10], pSrc[11], 255));
      }
      for (; i < iCount; i++, pSrc += 3, pDst += 4)
        put32(pDst, pixel8(pSrc[0], pSrc[1], pSrc[2], 255));
    } else {
      // 8-bit samples are compared with the 16-bit tRNS values, so a value above 255 never
      // matches.
      const unsigned r = pSource->iTRNSred, g = pSource->iTRNSgreen, b = pSource->iTRNSblue;
      for (vexa_int32 i = 0; i < iCount; i++, pSrc += 3, pDst += 4) {
        const bool bClear = pSrc[0] == r && pSrc[1] == g && pSrc[2] == b;
        put32(pDst, bClear ? 0 : pixel8(pSrc[0], pSrc[1], pSrc[2], 255));
      }
    }
    pData->sRow.bPixelrowopaque = !bTrns;
  } else if constexpr (Colortype == kRgb && Depth == 16) {
    const unsigned r = pSource->iTRNSred, g = pSource->iTRNSgreen, b = pSource->iTRNSblue;
    for (vexa_int32 i = 0; i < iCount; i++, pSrc += 6, pDst += 8) {
      if (bTrns && get16(pSrc) == r && get16(pSrc + 2) == g && get16(pSrc + 4) == b) {
        std::memset(pDst, 0, 8);
      } else {
        std::memcpy(pDst, pSrc, 6);
        pDst[6] = pDst[7] = 0xFF;
      }
    }
    pData->sRow.bPixelrowopaque = !bTrns;
  } else if constexpr (Colortype == kIndexed) {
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
      if (!bRange) return report_error(pData, VEXA_PALETTERANGE);
    } else {
      // The pixels of every entry are worth building only for rows longer than the palette.
      const bool bTable = vexa_uint32(iCount) >= iEntries;
      if (bTable) palette_pixels(pSource, iEntries, aPixels);
      const vexa_uint32 iAlphas = bTrns ? pSource->iTRNScount : 0;
      for (vexa_int32 i = 0; i < iCount; i++) {
        const unsigned v = pSrc[i];
        if (v >= iEntries) return report_error(pData, VEXA_PALETTERANGE);
        if (bTable) {
          put32(pDst + 4 * i, aPixels[v]);
        } else {
          const vexa_palette8e& e = pSource->aPLTEentries[v];
          put32(pDst + 4 * i,
                pixel8(e.iRed, e.iGreen, e.iBlue, v < iAlphas ? pSource->aTRNSentries[v] : 255));
        }
      }
    }
    pData->sRow.bPixelrowopaque = !bTrns;
  } else if constexpr (Colortype == kGreyalpha && Depth == 8) {
    for (vexa_int32 i = 0; i < iCount; i++, pSrc += 2, pDst += 4)
      put32(pDst, pixel8(pSrc[0], pSrc[0], pSrc[0], pSrc[1]));
    pData->sRow.bPixelrowopaque = false;
  } else if constexpr (Colortype == kGreyalpha && Depth == 16) {
    for (vexa_int32 i = 0; i < iCount; i++, pSrc += 4, pDst += 8) {
      pDst[0] = pDst[2] = pDst[4] = pSrc[0];
      pDst[1] = pDst[3] = pDst[5] = pSrc[1];
      pDst[6] = pSrc[2];
      pDst[7] = pSrc[3];
    }
    pData->sRow.bPixelrowopaque = false;
  } else if constexpr (Colortype == kRgba) {
    std::memcpy(pDst, pSrc, size_t(iCount) * (Depth == 8 ? 4 : 8));
    pData->sRow.bPixelrowopaque = false;
  }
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
  const uint64_t iStart = uint64_t(iFirst) * iBytes;
  if (iStart + iBytes > iRowsize) return 0;
  const uint64_t iFit = (iRowsize - iStart - iBytes) / (uint64_t(iStep) * iBytes) + 1;
  return iFit < uint64_t(iCount) ? vexa_int32(iFit) : iCount;
}

// The stored row iRow of a record, null when it lies outside the pixel buffer.
inline vexa_uint8* stored_row(const vexa_imagedata* pImage, vexa_int32 iRow) {
  if (pImage == nullptr || pImage->pImgdata == nullptr || iRow < 0 ||
      vexa_uint32(iRow) >= pImage->iHeight)
    return nullptr;
  const uint64_t iOffset = uint64_t(vexa_uint32(iRow)) * pImage->iRowsize;
  if (iOffset + pImage->iRowsize > pImage->iImgdatasize) return nullptr;
  return pImage->pImgdata + iOffset;
}

template <int Colortype, int Depth>
vexa_retcode store_row(vexa_handle pData) {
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

template <int Colortype, int Depth>
vexa_retcode retrieve_row(vexa_handle pData) {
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
    const unsigned iScale = pImage->iBitdepth == 1   ? 255
                            : pImage->iBitdepth == 2 ? 85
                            : pImage->iBitdepth == 4 ? 17
                                                     : 1;
    const unsigned iTransparent = pImage->bHasTRNS ? pImage->iTRNSgray : 0x10000;
    for (vexa_int32 i = 0; i < iCount; i++) {
      const unsigned g = (pSrc[i] * iScale) & 0xFF;
      put32(pDst + 4 * i, pSrc[i] == iTransparent ? 0 : pixel8(g, g, g, 255));
    }
  } else if constexpr (Colortype == kGrey && Depth == 16) {
    const unsigned iTransparent = pImage->bHasTRNS ? pImage->iTRNSgray : 0x10000;
    for (vexa_int32 i = 0; i < iCount; i++, pSrc += 2, pDst += 8) {
      const unsigned g = get16(pSrc);
      if (g == iTransparent)
        std::memset(pDst, 0, 8);
      else
        put_pixel16(pDst, g, g, g, 0xFFFF);
    }
  } else if constexpr (Colortype == kRgb && Depth == 8) {
    const bool bTrns = pImage->bHasTRNS;
    const unsigned r = pImage->iTRNSred, g = pImage->iTRNSgreen, b = pImage->iTRNSblue;
    for (vexa_int32 i = 0; i < iCount; i++, pSrc += 3, pDst += 4) {
      const bool bClear = bTrns && pSrc[0] == r && pSrc[1] == g && pSrc[2] == b;
      put32(pDst, bClear ? 0 : pixel8(pSrc[0], pSrc[1], pSrc[2], 255));
    }
  } else if constexpr (Colortype == kRgb && Depth == 16) {
    const bool bTrns = pImage->bHasTRNS;
    const unsigned r = pImage->iTRNSred, g = pImage->iTRNSgreen, b = pImage->iTRNSblue;
    for (vexa_int32 i = 0; i < iCount; i++, pSrc += 6, pDst += 8) {
      if (bTrns && get16(pSrc) == r && get16(pSrc + 2) == g && get16(pSrc + 4) == b) {
        std::memset(pDst, 0, 8);
      } else {
        std::memcpy(pDst, pSrc, 6);
        pDst[6] = pDst[7] = 0xFF;
      }
    }
  } else if constexpr (Colortype == kIndexed) {
    const vexa_uint32 iEntries = palette_count(pImage);
    const vexa_uint32 iAlphas = pImage->bHasTRNS ? pImage->iTRNScount : 0;
    for (vexa_int32 i = 0; i < iCount; i++) {
      const unsigned v = pSrc[i];
      if (v >= iEntries) return report_error(pData, VEXA_PALETTERANGE);
      const vexa_palette8e& e = pImage->aPLTEentries[v];
      put32(pDst + 4 * i,
            pixel8(e.iRed, e.iGreen, e.iBlue, v < iAlphas ? pImage->aTRNSentries[v] : 255));
    }
  } else if constexpr (Colortype == kGreyalpha && Depth == 8) {
    for (vexa_int32 i = 0; i < iCount; i++, pSrc += 2, pDst += 4)
      put32(pDst, pixel8(pSrc[0], pSrc[0], pSrc[0], pSrc[1]));
  } else if constexpr (Colortype == kGreyalpha && Depth == 16) {
    for (vexa_int32 i = 0; i < iCount; i++, pSrc += 4, pDst += 8) {
      pDst[0] = pDst[2] = pDst[4] = pSrc[0];
      pDst[1] = pDst[3] = pDst[5] = pSrc[1];
      pDst[6] = pSrc[2];
      pDst[7] = pSrc[3];
    }
  } else if constexpr (Colortype == kRgba) {
    std::memcpy(pDst, pSrc, size_t(iCount) * kBytes);
  }
  return VEXA_NOERROR;
}

}  // namespace

vexa_retcode process_g1(vexa_handle pData) {
  return process_row<kGrey, 1>(pData);
}
vexa_retcode process_g2(vexa_handle pData) {
  return process_row<kGrey, 2>(pData);
}
vexa_retcode process_g4(vexa_handle pData) {
  return process_row<kGrey, 4>(pData);
}
vexa_retcode process_g8(vexa_handle pData) {
  return process_row<kGrey, 8>(pData);
}
vexa_retcode process_g16(vexa_handle pData) {
  return process_row<kGrey, 16>(pData);
}
vexa_retcode process_rgb8(vexa_handle pData) {
  return process_row<kRgb, 8>(pData);
}
vexa_retcode process_rgb16(vexa_handle pData) {
  return process_row<kRgb, 16>(pData);
}
vexa_retcode process_idx1(vexa_handle pData) {
  return process_row<kIndexed, 1>(pData);
}
vexa_retcode process_idx2(vexa_handle pData) {
  return process_row<kIndexed, 2>(pData);
}
vexa_retcode process_idx4(vexa_handle pData) {
  return process_row<kIndexed, 4>(pData);
}
vexa_retcode process_idx8(vexa_handle pData) {
  return process_row<kIndexed, 8>(pData);
}
vexa_retcode process_ga8(vexa_handle pData) {
  return process_row<kGreyalpha, 8>(pData);
}
vexa_retcode process_ga16(vexa_handle pData) {
  return process_row<kGreyalpha, 16>(pData);
}
vexa_retcode process_rgba8(vexa_handle pData) {
  return process_row<kRgba, 8>(pData);
}
vexa_retcode process_rgba16(vexa_handle pData) {
  return process_row<kRgba, 16>(pData);
}

vexa_retcode store_g1(vexa_handle pData) {
  return store_row<kGrey, 1>(pData);
}
vexa_retcode store_g2(vexa_handle pData) {
  return store_row<kGrey, 2>(pData);
}
vexa_retcode store_g4(vexa_handle pData) {
  return store_row<kGrey, 4>(pData);
}
vexa_retcode store_g8(vexa_handle pData) {
  return store_row<kGrey, 8>(pData);
}
vexa_retcode store_g16(vexa_handle pData) {
  return store_row<kGrey, 16>(pData);
}
vexa_retcode store_rgb8(vexa_handle pData) {
  return store_row<kRgb, 8>(pData);
}
vexa_retcode store_rgb16(vexa_handle pData) {
  return store_row<kRgb, 16>(pData);
}
vexa_retcode store_idx1(vexa_handle pData) {
  return store_row<kIndexed, 1>(pData);
}
vexa_retcode store_idx2(vexa_handle pData) {
  return store_row<kIndexed, 2>(pData);
}
vexa_retcode store_idx4(vexa_handle pData) {
  return store_row<kIndexed, 4>(pData);
}
vexa_retcode store_idx8(vexa_handle pData) {
  return store_row<kIndexed, 8>(pData);
}
vexa_retcode store_ga8(vexa_handle pData) {
  return store_row<kGreyalpha, 8>(pData);
}
vexa_retcode store_ga16(vexa_handle pData) {
  return store_row<kGreyalpha, 16>(pData);
}
vexa_retcode store_rgba8(vexa_handle pData) {
  return store_row<kRgba, 8>(pData);
}
vexa_retcode store_rgba16(vexa_handle pData) {
  return store_row<kRgba, 16>(pData);
}

vexa_retcode retrieve_g8(vexa_handle pData) {
  return retrieve_row<kGrey, 8>(pData);
}
vexa_retcode retrieve_g16(vexa_handle pData) {
  return retrieve_row<kGrey, 16>(pData);
}
vexa_retcode retrieve_rgb8(vexa_handle pData) {
  return retrieve_row<kRgb, 8>(pData);
}
vexa_retcode retrieve_rgb16(vexa_handle pData) {
  return retrieve_row<kRgb, 16>(pData);
}
vexa_retcode retrieve_idx8(vexa_handle pData) {
  return retrieve_row<kIndexed, 8>(pData);
}
vexa_retcode retrieve_ga8(vexa_handle pData) {
  return retrieve_row<kGreyalpha, 8>(pData);
}
vexa_retcode retrieve_ga16(vexa_handle pData) {
  return retrieve_row<kGreyalpha, 16>(pData);
}
vexa_retcode retrieve_rgba8(vexa_handle pData) {
  return retrieve_row<kRgba, 8>(pData);
}
vexa_retcode retrieve_rgba16(vexa_handle pData) {
  return retrieve_row<kRgba, 16>(pData);
}

vexa_rowroutine retrieve_routine(vexa_uint8 iColortype, vexa_uint8 iBitdepth) {
  const bool bWide = iBitdepth > 8;
  switch (iColortype) {
    case 0:
    case 8: return bWide ? retrieve_g16 : retrieve_g8;
    case 2:
    case 10: return bWide ? retrieve_rgb16 : retrieve_rgb8;
    case 3: return bWide ? nullptr : retrieve_idx8;
    case 4:
    case 12: return bWide ? retrieve_ga16 : retrieve_ga8;
    case 6:
    case 14: return bWide ? retrieve_rgba16 : retrieve_rgba8;
    default: return nullptr;
  }
}

}  // namespace vexa

// PROM's promotion of an image object: its samples widened to a new bit depth and colour type.
#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/objects/image_objects.h"

namespace vexa {

namespace {

// A sample of iFrom bits widened to iTo bits: by repeating its bits from the left (fill type
// 0), or by appending zero bits (fill type 1).
unsigned widen_sample(unsigned v, int iFrom, int iTo, vexa_uint8 iFilltype) {
  if (iFrom >= iTo) return v;
  if (iFilltype == 1) return v << (iTo - iFrom);
  unsigned iResult = 0;
  int iBits = 0;
  while (iBits < iTo) {
    iResult = (iResult << iFrom) | v;
    iBits += iFrom;
  }
  return iResult >> (iBits - iTo);
}

// The promotions of a non-indexed image (and of an indexed one to a deeper index): more
// channels, more bits, or both, never fewer.
bool promotion_allowed(vexa_uint8 iFrom, vexa_uint8 iFromdepth, vexa_uint8 iTo,
                       vexa_uint8 iTodepth) {
  if (iTodepth < iFromdepth) return false;
  switch (iFrom) {
    case 0: return iTo == 0 || iTo == 2 || iTo == 4 || iTo == 6;
    case 2: return iTo == 2 || iTo == 6;
    case 3: return iTo == 3 && iTodepth <= 8;
    case 4: return iTo == 4 || iTo == 6;
    case 6: return iTo == 6;
    default: return false;
  }
}

// The buffer of a new layout of an image's pixels, allocated zero-filled.
struct vexa_newlayout {
  vexa_uint32 iSamplesize;
  vexa_uint32 iRowsize;
  vexa_uint32 iImgdatasize;
  vexa_uint8* pPixels;
};

vexa_retcode alloc_layout(vexa_handle pData, const vexa_imagedata* pImagedata,
                          vexa_uint8 iColortype, vexa_uint8 iBitdepth, vexa_newlayout* pLayout) {
  pLayout->iSamplesize = stored_samplesize(iColortype, iBitdepth);
  if (vexa_retcode iRetcode =
          image_sizes(pData, pImagedata->iWidth, pImagedata->iHeight, pLayout->iSamplesize,
                      &pLayout->iRowsize, &pLayout->iImgdatasize))
    return iRetcode;
  return alloc_pixels(pData, pLayout->iImgdatasize, &pLayout->pPixels);
}

// The image takes the new layout in place of its old pixels.
void take_layout(vexa_handle pData, vexa_imagedata* pImagedata, const vexa_newlayout& sLayout,
                 vexa_uint8 iColortype, vexa_uint8 iBitdepth) {
  free_bytes(pData, pImagedata->pImgdata, pImagedata->iImgdatasize);
  pImagedata->pImgdata = sLayout.pPixels;
  pImagedata->iBitdepth = iBitdepth;
  pImagedata->iColortype = iColortype;
  pImagedata->iSamplesize = sLayout.iSamplesize;
  pImagedata->iRowsize = sLayout.iRowsize;
  pImagedata->iImgdatasize = sLayout.iImgdatasize;
}

// Promotes a grey, RGB, grey+alpha or RGBA image (or an indexed one to a deeper index). A new
// alpha channel is opaque except where the pixel matched the image's transparent colour.
vexa_retcode promote_samples(vexa_handle pData, vexa_image* pImage, vexa_uint8 iBitdepth,
                             vexa_uint8 iColortype, vexa_uint8 iFilltype) {
  vexa_imagedata* pImagedata = pImage->pImagedata;
  const vexa_uint8 iFrom = pImagedata->iColortype;
  const int iFromdepth = pImagedata->iBitdepth;
  if (!promotion_allowed(iFrom, vexa_uint8(iFromdepth), iColortype, iBitdepth)) return VEXA_NOERROR;
  if (iFrom == iColortype && iFromdepth == iBitdepth) return VEXA_NOERROR;
  vexa_newlayout sLayout;
  if (vexa_retcode iRetcode = alloc_layout(pData, pImagedata, iColortype, iBitdepth, &sLayout))
    return iRetcode;

  const int iFromchannels = iFrom == 2 ? 3 : iFrom == 4 ? 2 : iFrom == 6 ? 4 : 1;
  const bool bFromalpha = iFrom == 4 || iFrom == 6;
  const bool bToalpha = iColortype == 4 || iColortype == 6;
  const bool bTocolour = iColortype == 2 || iColortype == 6;
  const size_t iFrombytes = iFromdepth == 16 ? 2 : 1;
  const size_t iTobytes = iBitdepth == 16 ? 2 : 1;
  const bool bKey = pImagedata->bHasTRNS && !bFromalpha && bToalpha && iFrom != 3;
  const unsigned iOpaque = (1u << iBitdepth) - 1;
  const uint64_t iPixels = uint64_t(pImagedata->iWidth) * pImagedata->iHeight;
  const vexa_uint8* pSrc = pImagedata->pImgdata;
  vexa_uint8* pDst = sLayout.pPixels;
  for (uint64_t i = 0; pSrc != nullptr && i < iPixels; i++) {
    unsigned aIn[4] = {0, 0, 0, 0};
    for (int c = 0; c < iFromchannels; c++, pSrc += iFrombytes)
      aIn[c] = iFrombytes == 2 ? (unsigned(pSrc[0]) << 8 | pSrc[1]) : pSrc[0];
    bool bTransparent = false;
    if (bKey)
      bTransparent = iFrom == 0
                         ? aIn[0] == pImagedata->iTRNSgray
                         : aIn[0] == pImagedata->iTRNSred && aIn[1] == pImagedata->iTRNSgreen &&
                               aIn[2] == pImagedata->iTRNSblue;
    unsigned aOut[4];
    int iOut = 0;
    const int iColours = iFromchannels - (bFromalpha ? 1 : 0);
    const int iDepth = iFrom == 3 ? iBitdepth : iFromdepth;  // indexes keep their values
    for (int c = 0; c < (bTocolour ? 3 : 1); c++)
      aOut[iOut++] = iFrom == 3
                         ? aIn[0]
                         : widen_sample(aIn[iColours == 1 ? 0 : c], iDepth, iBitdepth, iFilltype);
    if (bToalpha)
      aOut[iOut++] = bFromalpha
                         ? widen_sample(aIn[iFromchannels - 1], iFromdepth, iBitdepth, iFilltype)
                         : (bTransparent ? 0 : iOpaque);
    for (int c = 0; c < iOut; c++, pDst += iTobytes) {
      if (iTobytes == 2) {
        pDst[0] = vexa_uint8(aOut[c] >> 8);
        pDst[1] = vexa_uint8(aOut[c]);
      } else {
        pDst[0] = vexa_uint8(aOut[c]);
      }
    }
  }

  take_layout(pData, pImagedata, sLayout, iColortype, iBitdepth);
  pImagedata->iPixelsampledepth = pImagedata->iAlphasampledepth = iBitdepth;
  if (bToalpha && iFrom != 3) pImagedata->bHasTRNS = false;
  return VEXA_NOERROR;
}

}  // namespace

vexa_retcode promote_imageobject(vexa_handle pData, vexa_image* pImage, vexa_uint8 iBitdepth,
                                 vexa_uint8 iColortype, vexa_uint8 iFilltype) {
  vexa_imagedata* pImagedata = pImage->pImagedata;
  image_data_changed(pData, pImagedata);
  if (pImagedata->iColortype != 3 || iColortype == 3)
    return promote_samples(pData, pImage, iBitdepth, iColortype, iFilltype);
  if (iColortype != 2 && iColortype != 6) return VEXA_NOERROR;

  // The stored layout follows the new bit depth, so the record stays consistent for every
  // routine that walks it: above 8 bits each palette byte becomes a 16-bit sample.
  const bool bWide = iBitdepth > 8;
  vexa_newlayout sLayout;
  if (vexa_retcode iRetcode = alloc_layout(pData, pImagedata, iColortype, iBitdepth, &sLayout))
    return iRetcode;
  const vexa_uint32 iSamplesize = sLayout.iSamplesize;

  // An indexed image stores one index byte per pixel; a palette never has more than 256
  // entries, whatever its counts say.
  const uint64_t iPixels = uint64_t(pImagedata->iWidth) * pImagedata->iHeight;
  const uint64_t iSourcepixels = pImagedata->pImgdata == nullptr ? 0 : pImagedata->iImgdatasize;
  const uint64_t iCount = iPixels < iSourcepixels ? iPixels : iSourcepixels;
  const vexa_uint32 iPltecount = pImagedata->iPLTEcount < 256 ? pImagedata->iPLTEcount : 256;
  const vexa_uint32 iTrnscount = pImagedata->iTRNScount < 256 ? pImagedata->iTRNScount : 256;
  const vexa_uint8* pSrc = pImagedata->pImgdata;
  vexa_uint8* pDst = sLayout.pPixels;
  for (uint64_t i = 0; i < iCount; i++, pDst += iSamplesize) {
    const vexa_uint8 iIndex = pSrc[i];
    if (iIndex >= iPltecount) continue;  // zero-filled, as the buffer came
    const vexa_palette8e& sEntry = pImagedata->aPLTEentries[iIndex];
    vexa_uint8 aSample[4] = {
        sEntry.iRed, sEntry.iGreen, sEntry.iBlue,
        iIndex < iTrnscount ? pImagedata->aTRNSentries[iIndex] : vexa_uint8(255)};
    const vexa_uint32 iChannels = iColortype == 6 ? 4 : 3;
    for (vexa_uint32 c = 0; c < iChannels; c++) {
      if (bWide) {
        pDst[2 * c] = aSample[c];
        pDst[2 * c + 1] = aSample[c];
      } else {
        pDst[c] = aSample[c];
      }
    }
  }

  take_layout(pData, pImagedata, sLayout, iColortype, iBitdepth);
  pImagedata->bHasPLTE = false;
  pImagedata->bHasTRNS = false;
  return VEXA_NOERROR;
}

}  // namespace vexa

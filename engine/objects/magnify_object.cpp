// MAGN's magnification of an image object, done when the object is next shown.
#include <cstring>

#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/objects/image_objects.h"
#include "engine/pixels/magnify.h"

namespace vexa {

namespace {

// One magnified dimension from the source size, method and edge and inner factors. A source
// dimension of 0 stays 0: with nothing to enlarge the formulas would invent edge pixels.
uint64_t magnified_size(vexa_uint32 iSize, vexa_uint16 iMethod, vexa_uint16 iFirst,
                        vexa_uint16 iInner, vexa_uint16 iLast) {
  const uint64_t n = iSize;
  if (iMethod == 0 || n == 0) return n;
  if (iMethod == 1) {
    uint64_t iNew = iFirst;
    if (n > 1) iNew += iLast;
    if (n > 2) iNew += (n - 2) * iInner;
    return iNew;
  }
  // Methods 2 to 5 add the new pixels between source pixels: ML + W - 1, plus MR - 1 when
  // W > 2, plus (W - 3) x (MX - 1) when W > 3, which sums without negative terms to these.
  if (n == 1) return iFirst;
  if (n == 2) return uint64_t(iFirst) + 1;
  return uint64_t(iFirst) + iLast + (n - 3) * iInner + 1;
}

// A method that uses a zero factor for a dimension of iSize would write nothing where the new
// size expects pixels (or rows): such a magnification is refused. The edge factor of the first
// pixel is always used, the other edge's and the inner one's only when there are pixels for
// them.
bool factors_usable(vexa_uint32 iSize, vexa_uint16 iMethod, vexa_uint16 iFirst, vexa_uint16 iInner,
                    vexa_uint16 iLast) {
  if (iMethod == 0 || iSize == 0) return true;
  const vexa_uint32 iLastfrom = iMethod == 1 ? 2 : 3;  // sizes from which MR and MX count
  if (iFirst == 0) return false;
  if (iSize >= iLastfrom && iLast == 0) return false;
  if (iSize > iLastfrom && iInner == 0) return false;
  return true;
}

}  // namespace

vexa_retcode magnify_imageobject(vexa_handle pData, vexa_image* pImage) {
  vexa_imagedata* pImagedata = pImage->pImagedata;
  image_data_changed(pData, pImagedata);
  if (!factors_usable(pImagedata->iWidth, pImage->sMagn.iMethodx, pImage->sMagn.iML,
                      pImage->sMagn.iMX, pImage->sMagn.iMR) ||
      !factors_usable(pImagedata->iHeight, pImage->sMagn.iMethody, pImage->sMagn.iMT,
                      pImage->sMagn.iMY, pImage->sMagn.iMB))
    return report_error(pData, VEXA_BADMETHOD);
  if (pImagedata->iColortype == 3) {
    // A concrete numbered object must keep its colour type.
    if (pImagedata->bConcrete && pImage->iId != 0) return report_error(pData, VEXA_BADCOLORTYPE);
    if (vexa_retcode iRetcode =
            promote_imageobject(pData, pImage, 8, pImagedata->iTRNScount != 0 ? 6 : 2, 0))
      return iRetcode;
  }

  const vexa_uint32 iWidth = pImagedata->iWidth;
  const vexa_uint32 iHeight = pImagedata->iHeight;
  const uint64_t iNewwidth = magnified_size(iWidth, pImage->sMagn.iMethodx, pImage->sMagn.iML,
                                            pImage->sMagn.iMX, pImage->sMagn.iMR);
  const uint64_t iNewheight = magnified_size(iHeight, pImage->sMagn.iMethody, pImage->sMagn.iMT,
                                             pImage->sMagn.iMY, pImage->sMagn.iMB);
  const vexa_uint32 iSamplesize = pImagedata->iSamplesize;
  vexa_uint32 iNewrowsize;
  vexa_uint32 iNewsize;
  if (vexa_retcode iRetcode =
          image_sizes(pData, iNewwidth, iNewheight, iSamplesize, &iNewrowsize, &iNewsize))
    return iRetcode;

  vexa_magnifyx fMagnifyx;
  vexa_magnifyy fMagnifyy;
  magnify_routines(pImagedata->iColortype, pImagedata->iBitdepth, pImage->sMagn.iMethodx,
                   pImage->sMagn.iMethody, &fMagnifyx, &fMagnifyy);

  vexa_uint8* pNew;
  if (vexa_retcode iRetcode = alloc_pixels(pData, iNewsize, &pNew)) return iRetcode;
  vexa_uint8* pWorkrow = nullptr;
  if (fMagnifyy != nullptr)
    if (vexa_retcode iRetcode = alloc_pixels(pData, iNewrowsize, &pWorkrow)) {
      free_bytes(pData, pNew, iNewsize);
      return iRetcode;
    }

  // The walk never writes beyond the new buffer, whatever the factors: rows past the last
  // output row, and pixels past the output width, are dropped.
  const vexa_uint32 iOldrowsize = pImagedata->iRowsize;
  const vexa_uint32 iCopysize = iOldrowsize < iNewrowsize ? iOldrowsize : iNewrowsize;
  vexa_uint32 iOutrow = 0;
  auto widen = [&](vexa_uint8* pSrcline) -> vexa_retcode {
    if (iOutrow >= iNewheight) return VEXA_NOERROR;
    vexa_uint8* pDstline = pNew + uint64_t(iOutrow) * iNewrowsize;
    iOutrow++;
    if (fMagnifyx != nullptr)
      return fMagnifyx(pData, pImage->sMagn.iMX, pImage->sMagn.iML, pImage->sMagn.iMR, iWidth,
                       pSrcline, pDstline);
    if (iCopysize != 0) std::memcpy(pDstline, pSrcline, iCopysize);
    return VEXA_NOERROR;
  };

  vexa_retcode iRetcode = VEXA_NOERROR;
  if (pImagedata->pImgdata != nullptr && iNewsize != 0) {
    const vexa_uint16 iMethody = pImage->sMagn.iMethody;
    for (vexa_uint32 y = 0; y < iHeight && iRetcode == VEXA_NOERROR; y++) {
      vexa_uint8* pRow = pImagedata->pImgdata + uint64_t(y) * iOldrowsize;
      vexa_uint8* pNextrow = y + 1 < iHeight ? pRow + iOldrowsize : nullptr;
      iRetcode = widen(pRow);
      if (iRetcode != VEXA_NOERROR || fMagnifyy == nullptr) continue;
      if (!(y + 1 < iHeight || iHeight == 1 || iMethody == 1)) continue;
      vexa_uint32 iCount;
      if (y == 0)
        iCount = pImage->sMagn.iMT;
      else if (iMethody == 1)
        iCount = y == iHeight - 1 ? pImage->sMagn.iMB : pImage->sMagn.iMY;
      else
        iCount = y == iHeight - 2 ? pImage->sMagn.iMB : pImage->sMagn.iMY;
      for (vexa_uint32 iStep = 1; iStep < iCount && iRetcode == VEXA_NOERROR; iStep++) {
        if (iOutrow >= iNewheight) break;
        iRetcode = fMagnifyy(pData, vexa_int32(iStep), vexa_int32(iCount), iWidth, pRow, pNextrow,
                             pWorkrow);
        if (iRetcode == VEXA_NOERROR) iRetcode = widen(pWorkrow);
      }
    }
  }
  free_bytes(pData, pWorkrow, iNewrowsize);
  if (iRetcode != VEXA_NOERROR) {
    free_bytes(pData, pNew, iNewsize);
    return iRetcode;
  }

  free_bytes(pData, pImagedata->pImgdata, pImagedata->iImgdatasize);
  pImagedata->pImgdata = pNew;
  pImagedata->iRowsize = iNewrowsize;
  pImagedata->iImgdatasize = iNewsize;
  pImagedata->iWidth = vexa_uint32(iNewwidth);
  pImagedata->iHeight = vexa_uint32(iNewheight);
  // Object 0 keeps its factors: every image decoded into it is enlarged the same way.
  if (pImage->iId != 0) clear_magnification(pImage);
  return VEXA_NOERROR;
}

}  // namespace vexa

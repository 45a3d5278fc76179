// Image objects and their shared, reference-counted image data.
#pragma once

#include <cstdint>

#include "engine/objects/object_head.h"

namespace vexa {

struct vexa_cmscache;

struct vexa_imagedata {
  vexa_objheader sHeader;  // fFree is free_imagedataobject; the rest is unused here
  vexa_uint32 iRefcount;
  vexa_bool bFrozen;
  vexa_bool bConcrete;
  vexa_bool bViewable;
  vexa_uint32 iWidth;
  vexa_uint32 iHeight;
  vexa_uint8 iBitdepth;
  vexa_uint8 iColortype;
  vexa_uint8 iCompression;
  vexa_uint8 iFilter;
  vexa_uint8 iInterlace;
  vexa_uint8 iAlphabitdepth;
  vexa_uint8 iJpegcompression;
  vexa_uint8 iJpeginterlace;
  vexa_uint8 iPixelsampledepth;
  vexa_uint8 iAlphasampledepth;
  vexa_bool bHasPLTE;
  vexa_bool bHasTRNS;
  vexa_bool bHasGAMA;
  vexa_bool bHasCHRM;
  vexa_bool bHasSRGB;
  vexa_bool bHasICCP;
  vexa_bool bHasBKGD;
  vexa_uint32 iPLTEcount;
  vexa_palette8 aPLTEentries;
  vexa_uint16 iTRNSgray;
  vexa_uint16 iTRNSred;
  vexa_uint16 iTRNSgreen;
  vexa_uint16 iTRNSblue;
  vexa_uint32 iTRNScount;
  vexa_uint8arr aTRNSentries;
  vexa_uint32 iGamma;
  vexa_uint32 iWhitepointx;
  vexa_uint32 iWhitepointy;
  vexa_uint32 iPrimaryredx;
  vexa_uint32 iPrimaryredy;
  vexa_uint32 iPrimarygreenx;
  vexa_uint32 iPrimarygreeny;
  vexa_uint32 iPrimarybluex;
  vexa_uint32 iPrimarybluey;
  vexa_uint8 iRenderingintent;
  vexa_uint32 iProfilesize;
  vexa_ptr pProfile;
  vexa_uint8 iBKGDindex;
  vexa_uint16 iBKGDgray;
  vexa_uint16 iBKGDred;
  vexa_uint16 iBKGDgreen;
  vexa_uint16 iBKGDblue;
  vexa_uint32 iSamplesize;   // bytes per stored pixel
  vexa_uint32 iRowsize;      // iWidth x iSamplesize
  vexa_uint32 iImgdatasize;  // iRowsize x iHeight
  vexa_uint8* pImgdata;      // absent when iImgdatasize is 0
  vexa_cmscache* pCmscache;  // the colour transform kept for these colour chunks; owned
};

// The magnification MAGN gives an object, by MAGN's names: the methods in x and y, the inner
// factors in x and y, and the factors of the left, right, top and bottom edges.
struct vexa_magnification {
  vexa_uint16 iMethodx;
  vexa_uint16 iMethody;
  vexa_uint16 iMX;
  vexa_uint16 iMY;
  vexa_uint16 iML;
  vexa_uint16 iMR;
  vexa_uint16 iMT;
  vexa_uint16 iMB;
};

struct vexa_image {
  vexa_objheader sHeader;  // fFree is free_imageobject; pNext/pPrev link the numbered list
  vexa_uint16 iId;         // 0: object 0 or an unnumbered copy
  vexa_bool bFrozen;
  vexa_bool bVisible;
  vexa_bool bViewable;
  vexa_bool bValid;
  vexa_int32 iPosx;
  vexa_int32 iPosy;
  vexa_bool bClipped;
  vexa_int32 iClipleft;
  vexa_int32 iClipright;
  vexa_int32 iCliptop;
  vexa_int32 iClipbottom;
  vexa_magnification sMagn;  // the magnification still to be done; all 0 when none
  vexa_imagedata* pImagedata;
};

}  // namespace vexa

namespace vexa {

// Positions and box edges are signed 32-bit; their sums (relative moves, a position plus a
// width) are taken in 64 bits and stop at the ends of the 32-bit range instead of wrapping.
inline vexa_int32 clamp_int32(int64_t iValue) {
  return iValue < INT32_MIN ? INT32_MIN : iValue > INT32_MAX ? INT32_MAX : vexa_int32(iValue);
}
inline vexa_int32 add_saturated(vexa_int32 iA, vexa_int32 iB) {
  return clamp_int32(int64_t(iA) + iB);
}

// Bytes per stored pixel for a colour type and bit depth (0 for unknown colour types).
vexa_uint32 stored_samplesize(vexa_uint8 iColortype, vexa_uint8 iBitdepth);

// The row size and buffer size of a stored image, computed in 64 bits. A width, height, row or
// buffer that the memory callbacks cannot describe is reported as VEXA_NOMEMORY; every size of
// an image data record goes through here, so no size wraps.
vexa_retcode image_sizes(vexa_handle pData, uint64_t iWidth, uint64_t iHeight,
                         vexa_uint32 iSamplesize, vexa_uint32* piRowsize,
                         vexa_uint32* piImgdatasize);

vexa_retcode create_imagedataobject(vexa_handle pData, vexa_bool bConcrete, vexa_bool bViewable,
                                    vexa_uint32 iWidth, vexa_uint32 iHeight, vexa_uint8 iBitdepth,
                                    vexa_uint8 iColortype, vexa_uint8 iCompression,
                                    vexa_uint8 iFilter, vexa_uint8 iInterlace,
                                    vexa_imagedata** ppObject);
vexa_retcode create_imageobject(vexa_handle pData, vexa_uint16 iId, vexa_bool bConcrete,
                                vexa_bool bVisible, vexa_bool bViewable, vexa_uint32 iWidth,
                                vexa_uint32 iHeight, vexa_uint8 iBitdepth, vexa_uint8 iColortype,
                                vexa_uint8 iCompression, vexa_uint8 iFilter, vexa_uint8 iInterlace,
                                vexa_int32 iPosx, vexa_int32 iPosy, vexa_bool bClipped,
                                vexa_int32 iClipleft, vexa_int32 iClipright, vexa_int32 iCliptop,
                                vexa_int32 iClipbottom, vexa_image** ppObject);
vexa_retcode clone_imagedataobject(vexa_handle pData, vexa_bool bConcrete, vexa_imagedata* pSource,
                                   vexa_imagedata** ppClone);
// iLocationtype 0 places the copy at (iPosx, iPosy); any other value moves it by those offsets
// from the source's location.
vexa_retcode clone_imageobject(vexa_handle pData, vexa_uint16 iId, vexa_bool bPartial,
                               vexa_bool bVisible, vexa_bool bAbstract, vexa_bool bHaslocation,
                               vexa_uint8 iLocationtype, vexa_int32 iPosx, vexa_int32 iPosy,
                               vexa_image* pSource, vexa_image** ppClone);
// Re-uses an object for a new image. The object is left unchanged when an allocation fails.
// Without bPixels the object describes the image but holds no pixel buffer (its rows are only
// shown).
vexa_retcode reset_object_details(vexa_handle pData, vexa_image* pImage, vexa_uint32 iWidth,
                                  vexa_uint32 iHeight, vexa_uint8 iBitdepth, vexa_uint8 iColortype,
                                  vexa_uint8 iCompression, vexa_uint8 iFilter,
                                  vexa_uint8 iInterlace, vexa_bool bResetcolour,
                                  vexa_bool bPixels = true);
// A zero-filled pixel buffer of iSize bytes, none for an empty image.
vexa_retcode alloc_pixels(vexa_handle pData, vexa_uint32 iSize, vexa_uint8** ppPixels);
// Forgets a magnification that has been done or is withdrawn.
void clear_magnification(vexa_image* pImage);

// Turns an indexed image into RGB (colour type 2) or RGBA (6), or widens an image to more
// channels or bits (PROM: fill type 0 replicates the high bits, 1 fills with zero bits); a
// promotion that would lose channels or bits leaves the image alone.
vexa_retcode promote_imageobject(vexa_handle pData, vexa_image* pImage, vexa_uint8 iBitdepth,
                                 vexa_uint8 iColortype, vexa_uint8 iFilltype);
// Applies the object's pending magnification to its pixels.
vexa_retcode magnify_imageobject(vexa_handle pData, vexa_image* pImage);
vexa_retcode renum_imageobject(vexa_handle pData, vexa_image* pImage, vexa_uint16 iNewid,
                               vexa_bool bVisible, vexa_bool bAbstract, vexa_bool bHaslocation,
                               vexa_uint8 iLocationtype, vexa_int32 iPosx, vexa_int32 iPosy);
vexa_retcode free_imageobject(vexa_handle pData, vexa_image* pImage);
vexa_retcode free_imagedataobject(vexa_handle pData, vexa_imagedata* pImagedata);
vexa_image* find_imageobject(vexa_handle pData, vexa_uint16 iId);
vexa_retcode drop_invalid_objects(vexa_handle pData);

// Frees every numbered object for which fDrop(object) holds.
void free_imageobjects_where(vexa_handle pData, bool (*fDrop)(const vexa_image* pImage));

// Places an object at (iX, iY) (location type 0) or at that offset from (iFromx, iFromy) (any
// other type).
inline void set_location(vexa_image* pImage, vexa_uint8 iType, vexa_int32 iFromx, vexa_int32 iFromy,
                         vexa_int32 iX, vexa_int32 iY) {
  pImage->iPosx = iType == 0 ? iX : add_saturated(iFromx, iX);
  pImage->iPosy = iType == 0 ? iY : add_saturated(iFromy, iY);
}

// Releases every numbered image object and empties the list.
void free_all_imageobjects(vexa_handle pData);

// An object's image data changes: the canvas no longer shows it as it is.
void forget_canvas_image(vexa_handle pData, const vexa_imagedata* pImagedata);

// An object's pixels or the colours they stand for change: the canvas no longer shows it as it
// is and the corrected pixels its record keeps are released.
void image_data_changed(vexa_handle pData, vexa_imagedata* pImagedata);

// A magnification set by MAGN and not yet applied.
inline bool has_pending_magnification(const vexa_image* pImage) {
  return pImage->sMagn.iMethodx != 0 || pImage->sMagn.iMethody != 0;
}

}  // namespace vexa

// Colour correction of pixel rows: a gamma lookup table, or full colour management through
// lcms when an image carries an ICC profile, an sRGB chunk or chromaticities with a gamma.
#pragma once

#include "engine/core/handle.h"

namespace vexa {

struct vexa_imagedata;

// What a colour transform was built from: an image's colour chunks as they resolved, the pixel
// format, and the profiles and properties in force.
struct vexa_cmskey {
  vexa_uint8 iKind;  // ICC profile, sRGB, or chromaticities with a gamma
  vexa_bool bPixelrow16;
  vexa_uint32 iIntent;
  vexa_uint32 aChrm[8];  // white point, red, green, blue: x and y (chromaticities only)
  vexa_uint32 iGamma;    // chromaticities only, with the view gamma
  vexa_float dViewgamma;
  vexa_uint32 iProfileserial;  // the output and sRGB profiles it was built against
};

// Corrected pixels an image data record keeps: the rows and columns sArea of the object in the
// pixel row's layout (4 or 8 bytes a pixel, iRowbytes a row), as the correction fCorrect made
// them (the record's transform, or the gamma table of exponent dGamma).
struct vexa_correctedpixels {
  vexa_uint8* pPixels;  // absent when iSize is 0
  vexa_uint64 iSize;
  vexa_uint32 iRowbytes;
  vexa_box sArea;
  vexa_rowroutine fCorrect;
  vexa_float dGamma;
  vexa_bool bPixelrow16;
};

// The transform an image's data record keeps, so that showing the image again costs no new
// profiles and transform, and the pixels corrected with it, so that it costs no correction
// either; owned by the record and released with it. A new transform drops the pixels.
struct vexa_cmscache {
  vexa_cmskey sKey;
  vexa_uint32 iProfilesize;
  vexa_uint8* pProfile;  // a copy of the ICC profile it was built from; absent when size 0
  vexa_cmstransform pTransform;
  vexa_correctedpixels sCorrected;
};

// Releases the transform an image data record keeps.
void free_cms_cache(vexa_handle pData, vexa_imagedata* pImagedata);

// Whether the correction installed last changes pixels, so that keeping its result pays.
bool correction_worth_keeping(vexa_handle pData);

// The corrected pixels the record keeps for the correction installed last, when they cover
// sPart (object columns and rows); null otherwise.
const vexa_correctedpixels* kept_corrected_pixels(vexa_handle pData,
                                                  const vexa_imagedata* pImagedata,
                                                  const vexa_box& sPart);

// Makes room for corrected pixels of sArea, recorded as made by the correction installed last;
// the caller fills them (and drops them when it cannot). Null, with nothing reported, when they
// would pass the memory budget or the share of it that corrected pixels may take: the caller
// then corrects on the fly.
vexa_correctedpixels* keep_corrected_pixels(vexa_handle pData, vexa_imagedata* pImagedata,
                                            const vexa_box& sArea);

// Releases the corrected pixels a record keeps: its pixels, or what they were corrected from,
// changed.
void drop_corrected_pixels(vexa_handle pData, vexa_imagedata* pImagedata);

// Chooses and prepares the correction of the image being decoded: the current object's colour
// chunks (object 0's when there is no current object), falling back on the stream's global
// ones. Installs fRowcorrect, or leaves it untouched when no correction applies.
vexa_retcode init_full_cms(vexa_handle pData);

// The same for the object in pRetrieveimage, looking at that object's colour chunks only.
vexa_retcode init_full_cms_object(vexa_handle pData);

// The gamma-table variants the two above fall back on.
vexa_retcode init_gamma_only(vexa_handle pData);
vexa_retcode init_gamma_only_object(vexa_handle pData);

// fRowcorrect routines: correct iRowpixels pixels of pPixelrow in place.
vexa_retcode correct_full_cms(vexa_handle pData);
vexa_retcode correct_gamma_only(vexa_handle pData);

}  // namespace vexa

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

// The transform an image's data record keeps, so that showing the image again costs no new
// profiles and transform; owned by the record and released with it.
struct vexa_cmscache {
  vexa_cmskey sKey;
  vexa_uint32 iProfilesize;
  vexa_uint8* pProfile;  // a copy of the ICC profile it was built from; absent when size 0
  vexa_cmstransform pTransform;
};

// Releases the transform an image data record keeps.
void free_cms_cache(vexa_handle pData, vexa_imagedata* pImagedata);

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

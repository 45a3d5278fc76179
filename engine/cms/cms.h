// Colour correction of pixel rows: a gamma lookup table, or full colour management through
// lcms when an image carries an ICC profile, an sRGB chunk or chromaticities with a gamma.
#pragma once

#include "engine/core/handle.h"

namespace vexa {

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

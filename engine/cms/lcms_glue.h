// Glue to the colour-management library (lcms2).
#pragma once

#include "engine/core/handle.h"

namespace vexa {

// lcms reports failures by returning null profiles and transforms, never by a message.
void vexalcms_initlibrary();
vexa_cmsprofile vexalcms_createfileprofile(const char* zFilename);
vexa_cmsprofile vexalcms_creatememprofile(vexa_uint32 iProfilesize, const void* pProfile);
// The default RGB profile: sRGB primaries, a 6504 K white point and sRGB's tone curve.
vexa_cmsprofile vexalcms_createsrgbprofile();
void vexalcms_freeprofile(vexa_cmsprofile pProfile);
void vexalcms_freetransform(vexa_cmstransform pTransform);

// Ends the use of the image transform (its image data keeps it).
vexa_retcode vexa_clear_cms(vexa_handle pData);

}  // namespace vexa

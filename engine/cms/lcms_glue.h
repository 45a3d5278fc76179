// Glue to the colour-management library (lcms2). Every handle has a context of its own, so
// that everything the library allocates for it goes through the handle's memory callbacks and
// counts in its budget; every profile and transform of a handle is made in that context.
#pragma once

#include "engine/core/handle.h"

struct _cmsContext_struct;  // lcms2's cmsContext points to one

namespace vexa {

// Creates the handle's context (false when that fails) and releases it, after every profile
// and transform made in it.
bool vexalcms_initlibrary(vexa_handle pData);
void vexalcms_cleanup(vexa_handle pData);
// The handle's context, for the library calls that take one (cmsContext).
_cmsContext_struct* vexalcms_context(vexa_handle pData);

// lcms reports failures by returning null profiles and transforms, never by a message. A null
// result is VEXA_NOMEMORY when the library was refused memory since the last failure, else
// VEXA_LCMSFAILED with iWhat as extra value; reported either way.
vexa_retcode vexalcms_failure(vexa_handle pData, vexa_int32 iWhat);

vexa_cmsprofile vexalcms_createfileprofile(vexa_handle pData, const char* zFilename);
vexa_cmsprofile vexalcms_creatememprofile(vexa_handle pData, vexa_uint32 iProfilesize,
                                          const void* pProfile);
// The default RGB profile: sRGB primaries, a 6504 K white point and sRGB's tone curve.
vexa_cmsprofile vexalcms_createsrgbprofile(vexa_handle pData);
void vexalcms_freeprofile(vexa_cmsprofile pProfile);
void vexalcms_freetransform(vexa_cmstransform pTransform);

// Ends the use of the image transform (its image data keeps it).
vexa_retcode vexa_clear_cms(vexa_handle pData);

}  // namespace vexa

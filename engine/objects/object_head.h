// The common head of image objects, image data records and animation objects.
#pragma once

#include "libvexa.h"

namespace vexa {

struct vexa_objheader;

using vexa_freeobject = vexa_retcode (*)(vexa_handle, vexa_objheader*);
using vexa_replayobject = vexa_retcode (*)(vexa_handle, vexa_objheader*);

struct vexa_objheader {
  vexa_freeobject fFree;
  vexa_replayobject fReplay;
  vexa_objheader* pNext;
  vexa_objheader* pPrev;
  vexa_uint32 iAtframe;
  vexa_uint32 iAtlayer;
  vexa_uint32 iAttime;
};

}  // namespace vexa

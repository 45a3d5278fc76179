// The list of animation objects.
#include "engine/objects/animation_objects.h"

namespace vexa {

void free_all_aniobjects(vexa_handle pData) {
  vexa_objheader* p = pData->pFirstaniobj;
  while (p != nullptr) {
    vexa_objheader* pNext = p->pNext;
    p->fFree(pData, p);
    p = pNext;
  }
  pData->pFirstaniobj = nullptr;
  pData->pLastaniobj = nullptr;
}

}  // namespace vexa

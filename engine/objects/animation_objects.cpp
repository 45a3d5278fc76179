// The list of animation objects.
#include "engine/objects/animation_objects.h"


namespace vexa {

void free_all_aniobjects(vexa_handle pData) {
  vexa_objheader* p = pData->pAnihead;
  while (p != nullptr) {
    vexa_objheader* pNext = p->pNext;
    p->fFree(pData, p);
    p = pNext;
  }
  pData->pAnihead = nullptr;
  pData->pAnitail = nullptr;
}

void add_ani_object(vexa_handle pData, vexa_objheader* pObject) {
  pObject->pPrev = pData->pAnitail;
  pObject->pNext = nullptr;
  if (pData->pAnitail != nullptr)
    pData->pAnitail->pNext = pObject;
  else
    pData->pAnihead = pObject;
  pData->pAnitail = pObject;
  pObject->iAtframe = pData->iCurrentframe;
  pObject->iAtlayer = pData->iCurrentlayer;
  pObject->iAttime = pData->iCurrentplaytime;
  if (pData->bDisplaying && !pData->bRunning && pData->pCurraniobj == nullptr)
    pData->pCurraniobj = pObject;
}

}  // namespace vexa


// The list of animation objects that makes an MNG replayable.
#pragma once

#include "engine/api/handle.h"
#include "engine/api/memory.h"

namespace vexa {

// Releases every animation object through its own release routine and empties the list.
void free_all_aniobjects(vexa_handle pData);

}  // namespace vexa

namespace vexa {

// Records the image just decoded (a copy of the receiving object) in the animation list.
vexa_retcode create_ani_image(vexa_handle pData);

// Appends an animation object at the tail of the list, stamps it with the current frame,
// layer and play time, and makes it the replay position when a display that is not running
// has none, so that the next resume replays from it.
void add_ani_object(vexa_handle pData, vexa_objheader* pObject);

// The common creation steps of every animation record of type T (which begins with its
// vexa_objheader): nothing when play-back caching is off (*ppRecord stays null), else a
// zero-filled record with its release and replay routines, appended to the list.
template <typename T>
vexa_retcode create_ani_record(vexa_handle pData, vexa_freeobject fFree, vexa_replayobject fReplay,
                               T** ppRecord);

}  // namespace vexa

namespace vexa {

template <typename T>
vexa_retcode create_ani_record(vexa_handle pData, vexa_freeobject fFree, vexa_replayobject fReplay,
                               T** ppRecord) {
  *ppRecord = nullptr;
  if (!pData->bCacheplayback) return VEXA_NOERROR;
  T* pRecord;
  if (vexa_retcode iRetcode = alloc_record(pData, &pRecord)) return iRetcode;
  vexa_objheader* pHeader = reinterpret_cast<vexa_objheader*>(pRecord);
  pHeader->fFree = fFree;
  pHeader->fReplay = fReplay;
  add_ani_object(pData, pHeader);
  *ppRecord = pRecord;
  return VEXA_NOERROR;
}

}  // namespace vexa

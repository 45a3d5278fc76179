// What the engine's linked lists (stored chunks, animation objects) share.
#pragma once

namespace vexa {

// Releases every element of a list linked through pNext (fRelease(element) frees it) and
// empties the list.
template <typename T, typename F>
void release_list(T** ppFirst, T** ppLast, F fRelease) {
  T* p = *ppFirst;
  while (p != nullptr) {
    T* pNext = p->pNext;
    fRelease(p);
    p = pNext;
  }
  *ppFirst = nullptr;
  *ppLast = nullptr;
}

}  // namespace vexa

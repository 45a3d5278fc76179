// Glue to lcms2: a context of its own for every handle, whose memory plugin allocates through
// the application's memory callbacks within the handle's budget.
#include "engine/cms/lcms_glue.h"

#include <lcms2_plugin.h>

#include <algorithm>
#include <cstring>

#include "engine/core/errors.h"
#include "engine/core/memory.h"

namespace vexa {
namespace {

// The handle whose context is being created on this thread. lcms2 allocates the context
// record before the context can tell its user data, so that one block finds its handle here.
thread_local vexa_handle tCreating = nullptr;

vexa_handle context_handle(cmsContext pContext) {
  vexa_handle pData = static_cast<vexa_handle>(cmsGetContextUserData(pContext));
  return pData != nullptr ? pData : tCreating;
}

// lcms2's free hook is told no size: its blocks carry their handle and size in front of them.
// lcms2 leaves blocks behind on some of its failure paths when an allocation is refused, so
// every block is also linked into the handle's list, and what is left when the context is
// deleted is released then.
struct cms_links {
  cms_links* pPrev;
  cms_links* pNext;
};
constexpr uint64_t kLinksize = 16;  // keeps the block behind the links aligned
static_assert(sizeof(cms_links) <= kLinksize, "the links fit");

void* cms_malloc(cmsContext pContext, cmsUInt32Number iSize) {
  vexa_handle pData = context_handle(pContext);
  if (pData == nullptr) return nullptr;
  cms_links* pLinks =
      static_cast<cms_links*>(alloc_headed_block(pData, uint64_t(iSize) + kLinksize, 1));
  if (pLinks == nullptr) return nullptr;
  cms_links*& pHead = *reinterpret_cast<cms_links**>(&pData->sMemory.pCmsblocks);
  pLinks->pNext = pHead;
  if (pHead != nullptr) pHead->pPrev = pLinks;
  pHead = pLinks;
  return reinterpret_cast<vexa_uint8*>(pLinks) + kLinksize;
}

void cms_free(cmsContext, void* p) {
  if (p == nullptr) return;
  cms_links* pLinks = reinterpret_cast<cms_links*>(static_cast<vexa_uint8*>(p) - kLinksize);
  vexa_handle pData = block_header(pLinks).pData;
  if (pLinks->pPrev != nullptr)
    pLinks->pPrev->pNext = pLinks->pNext;
  else
    pData->sMemory.pCmsblocks = pLinks->pNext;
  if (pLinks->pNext != nullptr) pLinks->pNext->pPrev = pLinks->pPrev;
  free_headed_block(pLinks);
}

void* cms_realloc(cmsContext pContext, void* p, cmsUInt32Number iNewsize) {
  void* pNew = cms_malloc(pContext, iNewsize);
  if (pNew == nullptr || p == nullptr) return pNew;
  const uint64_t iOldsize =
      block_header(static_cast<vexa_uint8*>(p) - kLinksize).iTotal - kBlockheader - kLinksize;
  std::memcpy(pNew, p, size_t(std::min<uint64_t>(iOldsize, iNewsize)));
  cms_free(pContext, p);
  return pNew;
}

// A profile's lock is never taken by two threads: a handle is used from one thread at a time,
// and its profiles and transforms are its own. The library's own lock would be a block it
// uses without checking that it was had, so a handle's locks are no blocks at all.
int iNolock;
void* create_lock(cmsContext) {
  return &iNolock;
}
void destroy_lock(cmsContext, void*) {}
cmsBool take_lock(cmsContext, void*) {
  return TRUE;
}
void drop_lock(cmsContext, void*) {}

cmsPluginMutex kLockplugin = {{cmsPluginMagicNumber, 2060, cmsPluginMutexSig, nullptr},
                              create_lock,
                              destroy_lock,
                              take_lock,
                              drop_lock};

cmsPluginMemHandler kMemoryplugin = {
    {cmsPluginMagicNumber, 2060, cmsPluginMemHandlerSig, &kLockplugin.base},
    cms_malloc,
    cms_free,
    cms_realloc,
    nullptr,
    nullptr,
    nullptr};

// Errors become null results; nothing is printed.
void silent_log(cmsContext, cmsUInt32Number, const char*) {}

cmsContext context(vexa_handle pData) {
  return static_cast<cmsContext>(pData->sMemory.pCmscontext);
}

}  // namespace

cmsContext vexalcms_context(vexa_handle pData) {
  return context(pData);
}

bool vexalcms_initlibrary(vexa_handle pData) {
  tCreating = pData;
  cmsContext pContext = cmsCreateContext(&kMemoryplugin, pData);
  tCreating = nullptr;
  if (pContext == nullptr) return false;
  cmsSetLogErrorHandlerTHR(pContext, silent_log);
  pData->sMemory.pCmscontext = pContext;
  return true;
}

void vexalcms_cleanup(vexa_handle pData) {
  if (pData->sMemory.pCmscontext == nullptr) return;
  cmsDeleteContext(context(pData));
  pData->sMemory.pCmscontext = nullptr;
  while (pData->sMemory.pCmsblocks != nullptr)
    cms_free(nullptr, static_cast<vexa_uint8*>(pData->sMemory.pCmsblocks) + kLinksize);
}

vexa_retcode vexalcms_failure(vexa_handle pData, vexa_int32 iWhat) {
  const bool bRefused = pData->sMemory.bRefused;
  pData->sMemory.bRefused = false;
  return bRefused ? report_error(pData, VEXA_NOMEMORY)
                  : report_error(pData, VEXA_LCMSFAILED, iWhat);
}

vexa_cmsprofile vexalcms_createfileprofile(vexa_handle pData, const char* zFilename) {
  if (zFilename == nullptr) return nullptr;
  return cmsOpenProfileFromFileTHR(context(pData), zFilename, "r");
}

vexa_cmsprofile vexalcms_creatememprofile(vexa_handle pData, vexa_uint32 iProfilesize,
                                          const void* pProfile) {
  if (pProfile == nullptr || iProfilesize == 0) return nullptr;
  return cmsOpenProfileFromMemTHR(context(pData), pProfile, iProfilesize);
}

vexa_cmsprofile vexalcms_createsrgbprofile(vexa_handle pData) {
  cmsCIExyY sWhitepoint;
  if (!cmsWhitePointFromTemp(&sWhitepoint, 6504)) return nullptr;
  const cmsCIExyYTRIPLE sPrimaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
  // sRGB's own curve (about 2.2 overall): a linear segment below 0.04045, above it
  // ((x + 0.055) / 1.055) to the power 2.4; lcms's parametric type 4 is
  // y = (a x + b)^g for x >= d, y = c x below.
  const cmsFloat64Number aSRGBcurve[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
  cmsToneCurve* pCurve = cmsBuildParametricToneCurve(context(pData), 4, aSRGBcurve);
  if (pCurve == nullptr) return nullptr;
  cmsToneCurve* aCurves[3] = {pCurve, pCurve, pCurve};
  cmsHPROFILE pProfile = cmsCreateRGBProfileTHR(context(pData), &sWhitepoint, &sPrimaries, aCurves);
  cmsFreeToneCurve(pCurve);
  return pProfile;
}

void vexalcms_freeprofile(vexa_cmsprofile pProfile) {
  if (pProfile != nullptr) cmsCloseProfile(pProfile);
}

void vexalcms_freetransform(vexa_cmstransform pTransform) {
  if (pTransform != nullptr) cmsDeleteTransform(pTransform);
}

vexa_retcode vexa_clear_cms(vexa_handle pData) {
  // The transform stays with the image data it was built for, for the next time it is shown.
  pData->sColour.pTransform = nullptr;
  return VEXA_NOERROR;
}

}  // namespace vexa

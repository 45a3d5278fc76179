// The animation and its iterator, after the model of gdk-pixbuf's own animated formats: the
// animation owns the frames, every iterator keeps its own start time, current frame and
// composed canvas, so several views can play one animation at different moments.
#include "vexa_animation.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace {

struct AnimFrame {
  GdkPixbuf* pPart = nullptr;  // the rectangle that differs from the frame before (null: none)
  uint32_t iX = 0, iY = 0;
  uint32_t iDelay = 0;  // ms
  uint64_t iStart = 0;  // ms from the animation's start
};

// While frames are still loading an iterator asks to be advanced again this soon, so that an
// application driving it picks up the animation once the load completes.
constexpr int kLoadingpollms = 100;

}  // namespace

struct _VexaPixbufAnimation {
  GdkPixbufAnimation parent_instance;
  GdkPixbuf* pFirst;
  std::vector<AnimFrame>* pFrames;
  uint64_t iTotal;  // ms, the sum of all delays
  gboolean bStill, bEndless, bLoading;
};

struct VexaPixbufAnimationClass {
  GdkPixbufAnimationClass parent_class;
};

struct VexaPixbufAnimationIter {
  GdkPixbufAnimationIter parent_instance;
  VexaPixbufAnimation* pAnim;
  int64_t iStartms;    // the iterator's start on the clock it is advanced with
  uint64_t iElapsed;   // ms into the animation at the last advance (within one pass)
  size_t iFrame;       // the frame shown
  GdkPixbuf* pCanvas;  // the composed frames after the first, made when first needed
  size_t iComposed;    // the frame pCanvas shows
};

struct VexaPixbufAnimationIterClass {
  GdkPixbufAnimationIterClass parent_class;
};

G_BEGIN_DECLS
GType vexa_pixbuf_animation_iter_get_type(void) G_GNUC_CONST;
G_END_DECLS

G_DEFINE_TYPE(VexaPixbufAnimation, vexa_pixbuf_animation, GDK_TYPE_PIXBUF_ANIMATION)
G_DEFINE_TYPE(VexaPixbufAnimationIter, vexa_pixbuf_animation_iter, GDK_TYPE_PIXBUF_ANIMATION_ITER)

namespace {

enum { PROP_0, PROP_LOOP };

VexaPixbufAnimation* anim_of(gpointer p) {
  return G_TYPE_CHECK_INSTANCE_CAST(p, vexa_pixbuf_animation_get_type(), VexaPixbufAnimation);
}
VexaPixbufAnimationIter* iter_of(gpointer p) {
  return G_TYPE_CHECK_INSTANCE_CAST(p, vexa_pixbuf_animation_iter_get_type(),
                                    VexaPixbufAnimationIter);
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS
int64_t ms_of(const GTimeVal* pTime) {
  return int64_t(pTime->tv_sec) * 1000 + pTime->tv_usec / 1000;
}
G_GNUC_END_IGNORE_DEPRECATIONS

// ---- the animation

void anim_finalize(GObject* pObject) {
  VexaPixbufAnimation* pAnim = anim_of(pObject);
  for (AnimFrame& sFrame : *pAnim->pFrames)
    if (sFrame.pPart != nullptr) g_object_unref(sFrame.pPart);
  delete pAnim->pFrames;
  g_clear_object(&pAnim->pFirst);
  G_OBJECT_CLASS(vexa_pixbuf_animation_parent_class)->finalize(pObject);
}

void anim_get_property(GObject* pObject, guint iProp, GValue* pValue, GParamSpec* pSpec) {
  if (iProp == PROP_LOOP)
    g_value_set_boolean(pValue, anim_of(pObject)->bEndless);
  else
    G_OBJECT_WARN_INVALID_PROPERTY_ID(pObject, iProp, pSpec);
}

gboolean anim_is_static_image(GdkPixbufAnimation* pAnimation) {
  VexaPixbufAnimation* pAnim = anim_of(pAnimation);
  return pAnim->bStill || (!pAnim->bLoading && pAnim->pFrames->size() <= 1);
}

GdkPixbuf* anim_get_static_image(GdkPixbufAnimation* pAnimation) {
  return anim_of(pAnimation)->pFirst;
}

void anim_get_size(GdkPixbufAnimation* pAnimation, int* pWidth, int* pHeight) {
  GdkPixbuf* pFirst = anim_of(pAnimation)->pFirst;
  if (pWidth != nullptr) *pWidth = gdk_pixbuf_get_width(pFirst);
  if (pHeight != nullptr) *pHeight = gdk_pixbuf_get_height(pFirst);
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS
gboolean iter_advance(GdkPixbufAnimationIter* pIterator, const GTimeVal* pTime);

GdkPixbufAnimationIter* anim_get_iter(GdkPixbufAnimation* pAnimation, const GTimeVal* pStart) {
  VexaPixbufAnimationIter* pIter =
      iter_of(g_object_new(vexa_pixbuf_animation_iter_get_type(), nullptr));
  pIter->pAnim = anim_of(g_object_ref(pAnimation));
  pIter->iStartms = ms_of(pStart);
  iter_advance(GDK_PIXBUF_ANIMATION_ITER(pIter), pStart);
  return GDK_PIXBUF_ANIMATION_ITER(pIter);
}
G_GNUC_END_IGNORE_DEPRECATIONS

// ---- the iterator

void iter_finalize(GObject* pObject) {
  VexaPixbufAnimationIter* pIter = iter_of(pObject);
  g_clear_object(&pIter->pCanvas);
  g_clear_object(&pIter->pAnim);
  G_OBJECT_CLASS(vexa_pixbuf_animation_iter_parent_class)->finalize(pObject);
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS
// Finds the frame shown at the time given: an endless animation starts over after its last
// frame's delay, a finite one stays on its last frame. A clock that went back restarts it.
gboolean iter_advance(GdkPixbufAnimationIter* pIterator, const GTimeVal* pTime) {
  VexaPixbufAnimationIter* pIter = iter_of(pIterator);
  const VexaPixbufAnimation* pAnim = pIter->pAnim;
  const std::vector<AnimFrame>& aFrames = *pAnim->pFrames;
  int64_t iNow = ms_of(pTime);
  if (iNow < pIter->iStartms) pIter->iStartms = iNow;
  uint64_t iElapsed = uint64_t(iNow - pIter->iStartms);
  if (pAnim->bEndless && pAnim->iTotal > 0) iElapsed %= pAnim->iTotal;
  pIter->iElapsed = iElapsed;
  if (aFrames.empty()) return FALSE;
  auto it = std::upper_bound(aFrames.begin(), aFrames.end(), iElapsed,
                             [](uint64_t t, const AnimFrame& f) { return t < f.iStart; });
  size_t iFrame = it == aFrames.begin() ? 0 : size_t(it - aFrames.begin()) - 1;
  gboolean bChanged = iFrame != pIter->iFrame;
  pIter->iFrame = iFrame;
  return bChanged;
}
G_GNUC_END_IGNORE_DEPRECATIONS

int iter_get_delay_time(GdkPixbufAnimationIter* pIterator) {
  VexaPixbufAnimationIter* pIter = iter_of(pIterator);
  const VexaPixbufAnimation* pAnim = pIter->pAnim;
  const std::vector<AnimFrame>& aFrames = *pAnim->pFrames;
  if (pAnim->bLoading) return pAnim->bStill ? -1 : kLoadingpollms;
  if (aFrames.size() <= 1) return -1;
  bool bLast = pIter->iFrame + 1 == aFrames.size();
  if (bLast && (!pAnim->bEndless || pAnim->iTotal == 0)) return -1;
  const AnimFrame& sFrame = aFrames[pIter->iFrame];
  uint64_t iEnd = sFrame.iStart + sFrame.iDelay;
  uint64_t iLeft = iEnd > pIter->iElapsed ? iEnd - pIter->iElapsed : 0;
  return int(std::min<uint64_t>(iLeft, INT_MAX));
}

GdkPixbuf* iter_get_pixbuf(GdkPixbufAnimationIter* pIterator) {
  VexaPixbufAnimationIter* pIter = iter_of(pIterator);
  const VexaPixbufAnimation* pAnim = pIter->pAnim;
  const std::vector<AnimFrame>& aFrames = *pAnim->pFrames;
  if (pIter->iFrame == 0 || pIter->iFrame >= aFrames.size()) return pAnim->pFirst;
  // Frames replace their rectangle: from the first frame onwards (again, when the frame
  // wanted lies before the one composed) every rectangle up to the frame wanted is laid on.
  if (pIter->pCanvas == nullptr || pIter->iFrame < pIter->iComposed) {
    if (pIter->pCanvas == nullptr) {
      pIter->pCanvas = gdk_pixbuf_copy(pAnim->pFirst);
      if (pIter->pCanvas == nullptr) return pAnim->pFirst;
    } else {
      gdk_pixbuf_copy_area(pAnim->pFirst, 0, 0, gdk_pixbuf_get_width(pAnim->pFirst),
                           gdk_pixbuf_get_height(pAnim->pFirst), pIter->pCanvas, 0, 0);
    }
    pIter->iComposed = 0;
  }
  for (size_t i = pIter->iComposed + 1; i <= pIter->iFrame; i++) {
    const AnimFrame& sFrame = aFrames[i];
    if (sFrame.pPart == nullptr) continue;
    gdk_pixbuf_copy_area(sFrame.pPart, 0, 0, gdk_pixbuf_get_width(sFrame.pPart),
                         gdk_pixbuf_get_height(sFrame.pPart), pIter->pCanvas, int(sFrame.iX),
                         int(sFrame.iY));
  }
  pIter->iComposed = pIter->iFrame;
  return pIter->pCanvas;
}

gboolean iter_on_currently_loading_frame(GdkPixbufAnimationIter* pIterator) {
  return iter_of(pIterator)->pAnim->bLoading;
}

}  // namespace

static void vexa_pixbuf_animation_init(VexaPixbufAnimation* pAnim) {
  pAnim->pFrames = new std::vector<AnimFrame>();
  pAnim->bLoading = TRUE;
}

static void vexa_pixbuf_animation_class_init(VexaPixbufAnimationClass* pClass) {
  GObjectClass* pObject = G_OBJECT_CLASS(pClass);
  pObject->finalize = anim_finalize;
  pObject->get_property = anim_get_property;
  // Like GdkPixbufSimpleAnim's: whether the animation starts over after its last frame.
  g_object_class_install_property(
      pObject, PROP_LOOP,
      g_param_spec_boolean("loop", "Loop", "Whether the animation repeats for ever", FALSE,
                           GParamFlags(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
  GdkPixbufAnimationClass* pAnimation = GDK_PIXBUF_ANIMATION_CLASS(pClass);
  pAnimation->is_static_image = anim_is_static_image;
  pAnimation->get_static_image = anim_get_static_image;
  pAnimation->get_size = anim_get_size;
  pAnimation->get_iter = anim_get_iter;
}

static void vexa_pixbuf_animation_iter_init(VexaPixbufAnimationIter*) {}

static void vexa_pixbuf_animation_iter_class_init(VexaPixbufAnimationIterClass* pClass) {
  G_OBJECT_CLASS(pClass)->finalize = iter_finalize;
  GdkPixbufAnimationIterClass* pIter = GDK_PIXBUF_ANIMATION_ITER_CLASS(pClass);
  pIter->get_delay_time = iter_get_delay_time;
  pIter->get_pixbuf = iter_get_pixbuf;
  pIter->on_currently_loading_frame = iter_on_currently_loading_frame;
  pIter->advance = iter_advance;
}

VexaPixbufAnimation* vexa_pixbuf_animation_new(GdkPixbuf* pFirst, gboolean bStill) {
  VexaPixbufAnimation* pAnim = anim_of(g_object_new(vexa_pixbuf_animation_get_type(), nullptr));
  pAnim->pFirst = GDK_PIXBUF(g_object_ref(pFirst));
  pAnim->bStill = bStill;
  return pAnim;
}

GdkPixbuf* vexa_pixbuf_animation_first(VexaPixbufAnimation* pAnim) {
  return pAnim->pFirst;
}

void vexa_pixbuf_animation_add(VexaPixbufAnimation* pAnim, uint32_t iDelay, GdkPixbuf* pPart,
                               uint32_t iX, uint32_t iY) {
  AnimFrame sFrame;
  if (!pAnim->pFrames->empty() && pPart != nullptr) {
    sFrame.pPart = GDK_PIXBUF(g_object_ref(pPart));
    sFrame.iX = iX;
    sFrame.iY = iY;
  }
  sFrame.iDelay = iDelay;
  sFrame.iStart = pAnim->iTotal;
  pAnim->iTotal += iDelay;
  pAnim->pFrames->push_back(sFrame);
}

void vexa_pixbuf_animation_finish(VexaPixbufAnimation* pAnim, gboolean bEndless) {
  pAnim->bEndless = bEndless && pAnim->pFrames->size() > 1 && pAnim->iTotal > 0;
  pAnim->bLoading = FALSE;
  g_object_notify(G_OBJECT(pAnim), "loop");
}

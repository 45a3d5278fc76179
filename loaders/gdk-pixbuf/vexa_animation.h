// The loader's animation: a GdkPixbufAnimation holding the frames the shared player makes
// (the first as a whole canvas, every later one as the rectangle that differs from the frame
// before) and an iterator that composes them on its own canvas as time passes.
#pragma once

#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>

G_BEGIN_DECLS

typedef struct _VexaPixbufAnimation VexaPixbufAnimation;

GType vexa_pixbuf_animation_get_type(void) G_GNUC_CONST;

// A new animation of iWidth x iHeight whose frames are still to come. pFirst (referenced) is
// the canvas the first frame is decoded into; it stays the first frame's pixbuf. bStill
// says that the datastream can only be one image (JNG).
VexaPixbufAnimation* vexa_pixbuf_animation_new(GdkPixbuf* pFirst, gboolean bStill);
// The first frame's canvas (owned by the animation).
GdkPixbuf* vexa_pixbuf_animation_first(VexaPixbufAnimation* pAnim);
// Adds the next frame and how long it stays. The first frame added is the first canvas
// (pPart is not used); every later one is the rectangle pPart (referenced; null when nothing
// changed) placed at iX, iY over the frame before.
void vexa_pixbuf_animation_add(VexaPixbufAnimation* pAnim, uint32_t iDelay, GdkPixbuf* pPart,
                               uint32_t iX, uint32_t iY);
// Ends the load; an endless animation repeats for ever, the last frame's delay being the
// wait before the repetition.
void vexa_pixbuf_animation_finish(VexaPixbufAnimation* pAnim, gboolean bEndless);

G_END_DECLS

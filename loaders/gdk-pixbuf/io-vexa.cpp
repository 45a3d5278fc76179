// libpixbufloader-vexa.so: the gdk-pixbuf module for MNG animations and JNG images.
//
// Bytes given to the incremental loader are kept and fed to an engine handle in suspension
// mode, which decodes the first frame into the pixbuf handed to prepared_func and reports
// every refreshed rectangle through updated_func while the data comes in; that preview stops
// when the first frame is complete. Once all bytes are there, the shared player plays the
// datastream on its virtual clock and its frames and delays, exactly those vexaconv writes,
// make the animation. Whole-file loads go straight to the player.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "libvexa.h"
#include "playback.h"
#include "vexa_animation.h"

namespace {

const uint8_t kMngsignature[8] = {0x8A, 'M', 'N', 'G', '\r', '\n', 0x1A, '\n'};
const uint8_t kJngsignature[8] = {0x8B, 'J', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// A canvas larger than this many bytes is refused, as the shared player refuses it.
constexpr uint64_t kMaxcanvasbytes = uint64_t(1) << 30;

enum class Signature { incomplete, mng, jng, other };

// What the first bytes say; incomplete while they could still become either signature.
Signature signature_of(const uint8_t* pData, size_t iSize) {
  size_t n = iSize < 8 ? iSize : 8;
  bool bMng = std::memcmp(pData, kMngsignature, n) == 0;
  bool bJng = std::memcmp(pData, kJngsignature, n) == 0;
  if (!bMng && !bJng) return Signature::other;
  if (iSize < 8) return Signature::incomplete;
  return bMng ? Signature::mng : Signature::jng;
}

// The engine's failures as gdk-pixbuf's: the memory budget or a damaged datastream.
void set_engine_error(GError** pError, int32_t iCode, const std::string& zMessage) {
  g_set_error_literal(pError, GDK_PIXBUF_ERROR,
                      iCode == VEXA_NOMEMORY ? GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY
                                             : GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                      zMessage.c_str());
}

void set_unknown_type(GError** pError) {
  g_set_error_literal(pError, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_UNKNOWN_TYPE,
                      "Not an MNG or JNG datastream (unknown signature)");
}

GdkPixbuf* new_canvas(uint32_t iWidth, uint32_t iHeight, GError** pError) {
  GdkPixbuf* pPixbuf = nullptr;
  if (iWidth > 0 && iHeight > 0 && iWidth <= G_MAXINT && iHeight <= G_MAXINT &&
      uint64_t(iWidth) * iHeight * 4 <= kMaxcanvasbytes)
    pPixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, int(iWidth), int(iHeight));
  if (pPixbuf == nullptr)
    g_set_error(pError, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                "Not enough memory for a canvas of %u x %u pixels", iWidth, iHeight);
  return pPixbuf;
}

// Copies the w x h rectangle at x, y of the player's RGBA canvas to pDest at dx, dy. Both are
// non-premultiplied RGBA, so rows are copied as they are.
void copy_rect(const vexaconv::Image& sCanvas, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
               GdkPixbuf* pDest, uint32_t dx, uint32_t dy) {
  guchar* pPixels = gdk_pixbuf_get_pixels(pDest);
  const size_t iStride = size_t(gdk_pixbuf_get_rowstride(pDest));
  for (uint32_t r = 0; r < h; r++)
    std::memcpy(pPixels + (dy + r) * iStride + size_t(dx) * 4, sCanvas.row(y + r) + size_t(x) * 4,
                size_t(w) * 4);
}

bool canvas_equals(const vexaconv::Image& sCanvas, GdkPixbuf* pPixbuf) {
  const guchar* pPixels = gdk_pixbuf_read_pixels(pPixbuf);
  const size_t iStride = size_t(gdk_pixbuf_get_rowstride(pPixbuf));
  for (uint32_t y = 0; y < sCanvas.iHeight; y++)
    if (std::memcmp(pPixels + y * iStride, sCanvas.row(y), size_t(sCanvas.iWidth) * 4) != 0)
      return false;
  return true;
}

// Plays the datastream with the shared player and gives pAnim its frames. The first frame
// goes into pAnim's first canvas, or into a new animation made here when pAnim is null.
// Returns the animation (a new reference when made here), or null with the player's error.
VexaPixbufAnimation* play_frames(const std::vector<uint8_t>& aData, Signature eType,
                                 VexaPixbufAnimation* pAnim, bool* pFirstchanged, GError** pError) {
  vexaconv::PlayOptions sOptions;  // RGBA on transparency; an endless animation plays one pass
  vexaconv::Player sPlayer("datastream", aData.data(), aData.size(), sOptions);
  vexaconv::PlayedFrame sFrame;
  VexaPixbufAnimation* pMade = nullptr;
  while (sPlayer.next(sFrame)) {
    const vexaconv::Image& sCanvas = *sFrame.pCanvas;
    if (sCanvas.iChannels != 4) break;
    if (sFrame.iIndex == 0) {
      if (pAnim == nullptr) {
        GdkPixbuf* pFirst = new_canvas(sCanvas.iWidth, sCanvas.iHeight, pError);
        if (pFirst == nullptr) return nullptr;
        pAnim = pMade = vexa_pixbuf_animation_new(pFirst, eType == Signature::jng);
        g_object_unref(pFirst);
      }
      GdkPixbuf* pFirst = vexa_pixbuf_animation_first(pAnim);
      if (uint32_t(gdk_pixbuf_get_width(pFirst)) != sCanvas.iWidth ||
          uint32_t(gdk_pixbuf_get_height(pFirst)) != sCanvas.iHeight) {
        g_set_error_literal(pError, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                            "The canvas changed its size during the play");
        break;
      }
      if (pFirstchanged != nullptr) *pFirstchanged = !canvas_equals(sCanvas, pFirst);
      copy_rect(sCanvas, 0, 0, sCanvas.iWidth, sCanvas.iHeight, pFirst, 0, 0);
      vexa_pixbuf_animation_add(pAnim, sFrame.iDelayms, nullptr, 0, 0);
      continue;
    }
    GdkPixbuf* pPart = nullptr;
    if (sFrame.iWidth > 0 && sFrame.iHeight > 0 && sFrame.iX < sCanvas.iWidth &&
        sFrame.iY < sCanvas.iHeight && sFrame.iWidth <= sCanvas.iWidth - sFrame.iX &&
        sFrame.iHeight <= sCanvas.iHeight - sFrame.iY) {
      pPart = new_canvas(sFrame.iWidth, sFrame.iHeight, pError);
      if (pPart == nullptr) break;
      copy_rect(sCanvas, sFrame.iX, sFrame.iY, sFrame.iWidth, sFrame.iHeight, pPart, 0, 0);
    }
    vexa_pixbuf_animation_add(pAnim, sFrame.iDelayms, pPart, sFrame.iX, sFrame.iY);
    if (pPart != nullptr) g_object_unref(pPart);
  }
  bool bFailed = pError != nullptr && *pError != nullptr;
  if (!bFailed && sPlayer.failed()) {
    set_engine_error(pError, sPlayer.error().iCode, sPlayer.error().zMessage);
    bFailed = true;
  } else if (!bFailed && pAnim == nullptr) {
    g_set_error_literal(pError, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                        "The datastream shows nothing");
    bFailed = true;
  }
  if (bFailed) {
    if (pMade != nullptr) g_object_unref(pMade);
    return nullptr;
  }
  vexa_pixbuf_animation_finish(pAnim, sPlayer.info().bEndless);
  return pAnim;
}

bool read_stream(FILE* pFile, std::vector<uint8_t>& aData, GError** pError) {
  uint8_t aBuf[65536];
  size_t iGot;
  while ((iGot = std::fread(aBuf, 1, sizeof(aBuf), pFile)) > 0)
    aData.insert(aData.end(), aBuf, aBuf + iGot);
  if (std::ferror(pFile) != 0) {
    g_set_error_literal(pError, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_FAILED, "Failure reading file");
    return false;
  }
  return true;
}

// A whole file as an animation; null with the error set.
VexaPixbufAnimation* load_whole(FILE* pFile, GError** pError) {
  try {
    std::vector<uint8_t> aData;
    if (!read_stream(pFile, aData, pError)) return nullptr;
    Signature eType = signature_of(aData.data(), aData.size());
    if (eType == Signature::other || aData.empty()) {
      set_unknown_type(pError);
      return nullptr;
    }
    return play_frames(aData, eType, nullptr, nullptr, pError);
  } catch (const std::bad_alloc&) {
    g_set_error_literal(pError, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                        "Not enough memory to load the file");
    return nullptr;
  }
}

GdkPixbufAnimation* load_animation(FILE* pFile, GError** pError) {
  return GDK_PIXBUF_ANIMATION(load_whole(pFile, pError));
}

GdkPixbuf* load(FILE* pFile, GError** pError) {
  VexaPixbufAnimation* pAnim = load_whole(pFile, pError);
  if (pAnim == nullptr) return nullptr;
  GdkPixbuf* pFirst = GDK_PIXBUF(g_object_ref(vexa_pixbuf_animation_first(pAnim)));
  g_object_unref(pAnim);
  return pFirst;
}

// ---- incremental loading

struct Context {
  Context(GdkPixbufModuleSizeFunc fSize, GdkPixbufModulePreparedFunc fPrepared,
          GdkPixbufModuleUpdatedFunc fUpdated, gpointer pUserdata)
      : fSize(fSize), fPrepared(fPrepared), fUpdated(fUpdated), pUserdata(pUserdata) {}
  GdkPixbufModuleSizeFunc fSize;
  GdkPixbufModulePreparedFunc fPrepared;
  GdkPixbufModuleUpdatedFunc fUpdated;
  gpointer pUserdata;

  std::vector<uint8_t> aData;  // every byte so far
  Signature eType = Signature::incomplete;
  vexa_handle hPreview = nullptr;  // the engine decoding the first frame as bytes come in
  size_t iFed = 0;                 // bytes the preview has read
  bool bPreviewdone = false;
  bool bSizeonly = false;  // size_func asked for no image (gdk_pixbuf_get_file_info)
  VexaPixbufAnimation* pAnim = nullptr;
  int32_t iErrorcode = 0;  // the preview's failure
  std::string zError;

  ~Context() {
    if (hPreview != nullptr) vexa_cleanup(&hPreview);
    if (pAnim != nullptr) g_object_unref(pAnim);
  }
};

Context* context_of(vexa_handle h) {
  return static_cast<Context*>(vexa_get_userdata(h));
}

vexa_ptr preview_alloc(vexa_uint32 iLen) {
  return g_try_malloc0(iLen);
}
void preview_free(vexa_ptr p, vexa_uint32) {
  g_free(p);
}
vexa_bool preview_open(vexa_handle) {
  return 1;
}
vexa_bool preview_close(vexa_handle) {
  return 1;
}

// Suspension mode: what has arrived so far; nothing makes the engine suspend until more comes.
vexa_bool preview_read(vexa_handle h, vexa_ptr pBuf, vexa_uint32 iLen, vexa_uint32* pRead) {
  Context* c = context_of(h);
  size_t iLeft = c->aData.size() - c->iFed;
  size_t iGive = iLen < iLeft ? iLen : iLeft;
  if (iGive > 0) std::memcpy(pBuf, c->aData.data() + c->iFed, iGive);
  c->iFed += iGive;
  *pRead = vexa_uint32(iGive);
  return 1;
}

// The header is known: the size goes to size_func, the canvas to prepared_func.
vexa_bool preview_header(vexa_handle h, vexa_uint32 iWidth, vexa_uint32 iHeight) {
  Context* c = context_of(h);
  if (iWidth > G_MAXINT || iHeight > G_MAXINT) return 0;
  int w = int(iWidth), ht = int(iHeight);
  if (c->fSize != nullptr) c->fSize(&w, &ht, c->pUserdata);
  if (w == 0 || ht == 0) {
    c->bSizeonly = true;
    return 0;
  }
  GError* pError = nullptr;
  GdkPixbuf* pCanvas = new_canvas(iWidth, iHeight, &pError);
  if (pCanvas == nullptr) {
    c->iErrorcode = VEXA_NOMEMORY;
    c->zError = pError->message;
    g_error_free(pError);
    return 0;
  }
  gdk_pixbuf_fill(pCanvas, 0);
  c->pAnim = vexa_pixbuf_animation_new(pCanvas, c->eType == Signature::jng);
  g_object_unref(pCanvas);
  if (vexa_set_canvasstyle(h, VEXA_CANVAS_RGBA8) != VEXA_NOERROR) return 0;
  if (c->fPrepared != nullptr)
    c->fPrepared(vexa_pixbuf_animation_first(c->pAnim), GDK_PIXBUF_ANIMATION(c->pAnim),
                 c->pUserdata);
  return 1;
}

vexa_ptr preview_line(vexa_handle h, vexa_uint32 y) {
  Context* c = context_of(h);
  if (c->pAnim == nullptr) return nullptr;
  GdkPixbuf* pCanvas = vexa_pixbuf_animation_first(c->pAnim);
  if (y >= uint32_t(gdk_pixbuf_get_height(pCanvas))) return nullptr;
  return gdk_pixbuf_get_pixels(pCanvas) + size_t(y) * size_t(gdk_pixbuf_get_rowstride(pCanvas));
}

vexa_bool preview_refresh(vexa_handle h, vexa_uint32 x, vexa_uint32 y, vexa_uint32 w,
                          vexa_uint32 ht) {
  Context* c = context_of(h);
  if (c->pAnim == nullptr || c->fUpdated == nullptr) return 1;
  GdkPixbuf* pCanvas = vexa_pixbuf_animation_first(c->pAnim);
  const uint32_t iWidth = uint32_t(gdk_pixbuf_get_width(pCanvas));
  const uint32_t iHeight = uint32_t(gdk_pixbuf_get_height(pCanvas));
  if (x >= iWidth || y >= iHeight || w == 0 || ht == 0) return 1;
  if (w > iWidth - x) w = iWidth - x;
  if (ht > iHeight - y) ht = iHeight - y;
  c->fUpdated(pCanvas, int(x), int(y), int(w), int(ht), c->pUserdata);
  return 1;
}

vexa_uint32 preview_ticks(vexa_handle) {
  return 0;
}
vexa_bool preview_timer(vexa_handle, vexa_uint32) {
  return 1;
}

vexa_bool preview_error(vexa_handle h, vexa_retcode iCode, vexa_int8, vexa_chunkid, vexa_uint32,
                        vexa_int32, vexa_int32, vexa_pchar zText) {
  Context* c = context_of(h);
  if (c->zError.empty()) {
    c->iErrorcode = iCode;
    c->zError = zText != nullptr ? zText : "";
  }
  return 0;
}

vexa_handle start_preview(Context* c) {
  vexa_handle h = vexa_initialize(c, preview_alloc, preview_free, nullptr);
  if (h == nullptr) return nullptr;
  vexa_setcb_errorproc(h, preview_error);
  vexa_setcb_openstream(h, preview_open);
  vexa_setcb_closestream(h, preview_close);
  vexa_setcb_readdata(h, preview_read);
  vexa_setcb_processheader(h, preview_header);
  vexa_setcb_getcanvasline(h, preview_line);
  vexa_setcb_refresh(h, preview_refresh);
  vexa_setcb_gettickcount(h, preview_ticks);
  vexa_setcb_settimer(h, preview_timer);
  vexa_set_suspensionmode(h, 1);
  return h;
}

// Runs the preview on what has arrived. A timer request means the first frame is complete (the
// rest of an animation comes from the player); the end of the datastream, that it was all.
bool advance_preview(Context* c, GError** pError) {
  vexa_retcode iRc;
  if (c->hPreview == nullptr) {
    c->hPreview = start_preview(c);
    if (c->hPreview == nullptr) {
      set_engine_error(pError, VEXA_NOMEMORY, "Not enough memory to start the decoder");
      return false;
    }
    iRc = vexa_readdisplay(c->hPreview);
  } else {
    iRc = vexa_display_resume(c->hPreview);
  }
  if (iRc == VEXA_READSUSPENDED) return true;
  bool bFailed = iRc != VEXA_NOERROR && iRc != VEXA_TIMERWAIT && !c->bSizeonly;
  if (bFailed && c->zError.empty()) {
    // Failures the engine returns without calling the error callback (a CRC mismatch, a
    // truncated chunk) are described by its last error.
    vexa_int8 iSeverity;
    vexa_chunkid iChunk;
    vexa_uint32 iSeq;
    vexa_int32 iExtra1, iExtra2;
    vexa_pchar zText = nullptr;
    if (vexa_getlasterror(c->hPreview, &iSeverity, &iChunk, &iSeq, &iExtra1, &iExtra2, &zText) !=
        iRc) {
      vexa_store_error(c->hPreview, iRc, 0, 0);
      vexa_getlasterror(c->hPreview, &iSeverity, &iChunk, &iSeq, &iExtra1, &iExtra2, &zText);
    }
    c->iErrorcode = iRc;
    c->zError = zText != nullptr ? zText : "";
  }
  vexa_cleanup(&c->hPreview);
  c->bPreviewdone = true;
  if (bFailed) set_engine_error(pError, c->iErrorcode, c->zError);
  return !bFailed;
}

gpointer begin_load(GdkPixbufModuleSizeFunc fSize, GdkPixbufModulePreparedFunc fPrepared,
                    GdkPixbufModuleUpdatedFunc fUpdated, gpointer pUserdata, GError** pError) {
  Context* c = new (std::nothrow) Context(fSize, fPrepared, fUpdated, pUserdata);
  if (c == nullptr)
    g_set_error_literal(pError, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                        "Not enough memory to load the image");
  return c;
}

gboolean load_increment(gpointer pContext, const guchar* pBuf, guint iSize, GError** pError) {
  Context* c = static_cast<Context*>(pContext);
  try {
    c->aData.insert(c->aData.end(), pBuf, pBuf + iSize);
  } catch (const std::bad_alloc&) {
    g_set_error_literal(pError, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                        "Not enough memory to load the image");
    return FALSE;
  }
  if (c->eType == Signature::incomplete) {
    c->eType = signature_of(c->aData.data(), c->aData.size());
    if (c->eType == Signature::other) {
      set_unknown_type(pError);
      return FALSE;
    }
    if (c->eType == Signature::incomplete) return TRUE;
  }
  if (c->bPreviewdone || iSize == 0) return TRUE;
  return advance_preview(c, pError);
}

// The end of the data: the player makes the frames. The first one replaces what the preview
// drew (telling updated_func when that changes a pixel), or is prepared now when the preview
// never saw the header.
gboolean stop_load(gpointer pContext, GError** pError) {
  Context* c = static_cast<Context*>(pContext);
  gboolean bOk = TRUE;
  try {
    if (c->bSizeonly) {
      bOk = TRUE;
    } else if (c->eType == Signature::other) {
      set_unknown_type(pError);
      bOk = FALSE;
    } else if (c->eType == Signature::incomplete) {
      if (c->aData.empty())
        set_unknown_type(pError);
      else
        g_set_error_literal(pError, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                            "The datastream ends within its signature");
      bOk = FALSE;
    } else if (c->bPreviewdone && !c->zError.empty()) {
      set_engine_error(pError, c->iErrorcode, c->zError);
      bOk = FALSE;
    } else {
      bool bPrepared = c->pAnim != nullptr, bChanged = false;
      VexaPixbufAnimation* pAnim = play_frames(c->aData, c->eType, c->pAnim, &bChanged, pError);
      if (pAnim == nullptr) {
        bOk = FALSE;
      } else {
        GdkPixbuf* pFirst = vexa_pixbuf_animation_first(pAnim);
        if (!bPrepared) {
          c->pAnim = pAnim;
          int w = gdk_pixbuf_get_width(pFirst), h = gdk_pixbuf_get_height(pFirst);
          if (c->fSize != nullptr) c->fSize(&w, &h, c->pUserdata);
          if (c->fPrepared != nullptr)
            c->fPrepared(pFirst, GDK_PIXBUF_ANIMATION(pAnim), c->pUserdata);
        }
        if ((bChanged || !bPrepared) && c->fUpdated != nullptr)
          c->fUpdated(pFirst, 0, 0, gdk_pixbuf_get_width(pFirst), gdk_pixbuf_get_height(pFirst),
                      c->pUserdata);
      }
    }
  } catch (const std::bad_alloc&) {
    g_clear_error(pError);
    g_set_error_literal(pError, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY,
                        "Not enough memory to load the image");
    bOk = FALSE;
  }
  delete c;
  return bOk;
}

}  // namespace

extern "C" {

G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* pModule) {
  pModule->load = load;
  pModule->load_animation = load_animation;
  pModule->begin_load = begin_load;
  pModule->stop_load = stop_load;
  pModule->load_increment = load_increment;
}

G_MODULE_EXPORT void fill_info(GdkPixbufFormat* pInfo) {
  static GdkPixbufModulePattern aSignature[] = {
      {const_cast<char*>("\x8aMNG\r\n\x1a\n"), nullptr, 100},
      {const_cast<char*>("\x8bJNG\r\n\x1a\n"), nullptr, 100},
      {nullptr, nullptr, 0}};
  static const gchar* aMimetypes[] = {"video/x-mng", "image/x-jng", nullptr};
  static const gchar* aExtensions[] = {"mng", "jng", nullptr};
  pInfo->name = const_cast<gchar*>("mng");
  pInfo->signature = aSignature;
  pInfo->description = const_cast<gchar*>("MNG animation and JNG image");
  pInfo->mime_types = const_cast<gchar**>(aMimetypes);
  pInfo->extensions = const_cast<gchar**>(aExtensions);
  pInfo->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
  pInfo->license = const_cast<gchar*>("Other");
}
}

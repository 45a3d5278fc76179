// The gdk-pixbuf loader as GTK applications meet it: gdk-pixbuf finds it through a loaders
// cache made by gdk-pixbuf-query-loaders over the built module, loads the fixtures whole and
// through a GdkPixbufLoader fed in pieces, and every frame the animation's iterator shows on
// a virtual clock must equal, pixel for pixel and delay for delay, what the engine shows under
// the test kit's play driver. gdk-pixbuf-thumbnailer makes thumbnails with it; damaged files
// give gdk-pixbuf's errors with the engine's message; a load stopped half way leaks nothing.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "animation_builder.h"
#include "jpeg_helper.h"
#include "libpng_reference.h"
#include "process.h"
#include "testkit.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using namespace vexatest;
constexpr uint32_t kForever = MngBuilder::kForever;
constexpr uint32_t R = 0xFF0000, G = 0x00FF00, B = 0x0000FF;

// The tools run beside the sanitizer build's loader need its runtime loaded first.
std::string tool_environment() {
#ifdef VEXA_ASAN_RUNTIME
  return std::string("LD_PRELOAD=") + VEXA_ASAN_RUNTIME + " ASAN_OPTIONS=detect_leaks=0 ";
#else
  return "";
#endif
}

// RGBA rows whose colour follows the position and whose alpha falls from top to bottom, with
// fully transparent and fully opaque rows at the ends.
Bytes translucent(uint32_t iWidth, uint32_t iHeight) {
  Bytes a;
  for (uint32_t y = 0; y < iHeight; y++)
    for (uint32_t x = 0; x < iWidth; x++) {
      a.push_back(uint8_t(200 - 20 * x));
      a.push_back(uint8_t(30 * y));
      a.push_back(uint8_t(90 + 11 * (x + y)));
      a.push_back(uint8_t(255 - 255 * y / (iHeight - 1)));
    }
  return a;
}

struct Fixture {
  const char* zFile;
  const char* zMime;
  Bytes aData;
  size_t iFrames;  // in one pass
  bool bStatic, bEndless;
};

std::vector<Fixture> fixtures() {
  std::vector<Fixture> a;
  // A blue square over yellow moving down-right and back, for ever, 60 ms per frame.
  a.push_back({"looping.mng", "video/x-mng",
               MngBuilder(64, 48, 50)
                   .back(0xFFFF, 0xFFFF, 0)
                   .fram(4, 3)
                   .defi(1, 0, 0, 8)
                   .solid(16, 16, B)
                   .loop(1, kForever)
                   .fram(4)
                   .move(1, 1, 1, 24, 12)
                   .show(1, 1, 0)
                   .fram(4)
                   .move(1, 1, 1, -24, -12)
                   .show(1, 1, 0)
                   .endl(1)
                   .mend(),
               3, false, true});
  // Translucent layers over a transparent canvas with their own delays, played once.
  const Bytes aLayer = translucent(9, 7);
  a.push_back({"finite.mng", "video/x-mng",
               MngBuilder(24, 18, 100)
                   .fram(1, 15)
                   .defi(0, 0, 0, 0)
                   .pixels(9, 7, 6, aLayer)
                   .fram(1, 35, 1)
                   .defi(0, 0, 8, 4)
                   .solid(6, 6, G)
                   .fram(1, 5, 1)
                   .defi(0, 0, 3, 10)
                   .pixels(9, 7, 6, aLayer)
                   .defi(0, 0, 14, 0)
                   .solid(4, 4, R)
                   .mend(),
               4, false, false});
  a.push_back({"still.mng", "video/x-mng",
               MngBuilder(20, 10).pixels(20, 10, 6, translucent(20, 10)).mend(), 1, true, false});
  JngSpec sColour;
  sColour.iWidth = 160;
  sColour.iHeight = 120;
  a.push_back({"colour.jng", "image/x-jng", jng_file(sColour), 1, true, false});
  JngSpec sAlpha;
  sAlpha.iWidth = 40;
  sAlpha.iHeight = 30;
  sAlpha.iColortype = 14;
  sAlpha.iSeed = 7;
  a.push_back({"alpha.jng", "image/x-jng", jng_file(sAlpha), 1, true, false});
  return a;
}

// The engine's frames: an endless animation is played on into its repetition, so that its
// last frame's wait is known.
std::vector<Shown> engine_frames(const Fixture& f) {
  return shown_frames(f.aData, f.bEndless ? 10000 : UINT32_MAX);
}

Picture picture_of(GdkPixbuf* pPixbuf) {
  Picture p;
  if (pPixbuf == nullptr || gdk_pixbuf_get_n_channels(pPixbuf) != 4 ||
      gdk_pixbuf_get_bits_per_sample(pPixbuf) != 8)
    return p;
  p.iWidth = uint32_t(gdk_pixbuf_get_width(pPixbuf));
  p.iHeight = uint32_t(gdk_pixbuf_get_height(pPixbuf));
  const guchar* pPixels = gdk_pixbuf_read_pixels(pPixbuf);
  const size_t iStride = size_t(gdk_pixbuf_get_rowstride(pPixbuf));
  for (uint32_t y = 0; y < p.iHeight; y++)
    p.aRGBA.insert(p.aRGBA.end(), pPixels + y * iStride, pPixels + y * iStride + p.iWidth * 4);
  return p;
}

GdkPixbuf* pixbuf_of(const Picture& p) {
  GdkPixbuf* pPixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, int(p.iWidth), int(p.iHeight));
  for (uint32_t y = 0; y < p.iHeight; y++)
    std::copy_n(&p.aRGBA[size_t(y) * p.iWidth * 4], p.iWidth * 4,
                gdk_pixbuf_get_pixels(pPixbuf) + size_t(y) * gdk_pixbuf_get_rowstride(pPixbuf));
  return pPixbuf;
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS
void advance_ms(GTimeVal& sTime, int64_t iMs) {
  int64_t iUs = int64_t(sTime.tv_sec) * 1000000 + sTime.tv_usec + iMs * 1000;
  sTime.tv_sec = glong(iUs / 1000000);
  sTime.tv_usec = glong(iUs % 1000000);
}

// Walks the animation with its iterator on a virtual clock: every frame and delay of one pass
// against the engine's, then what comes after the last frame.
void expect_plays_like_engine(GdkPixbufAnimation* pAnim, const Fixture& f) {
  ASSERT_NE(pAnim, nullptr);
  const std::vector<Shown> aEngine = engine_frames(f);
  ASSERT_GE(aEngine.size(), f.iFrames + (f.bEndless ? 1 : 0));
  if (!f.bEndless) {
    ASSERT_EQ(aEngine.size(), f.iFrames);
  }
  EXPECT_EQ(gdk_pixbuf_animation_get_width(pAnim), int(aEngine[0].sPicture.iWidth));
  EXPECT_EQ(gdk_pixbuf_animation_get_height(pAnim), int(aEngine[0].sPicture.iHeight));
  EXPECT_EQ(bool(gdk_pixbuf_animation_is_static_image(pAnim)), f.bStatic);
  EXPECT_EQ(first_difference(picture_of(gdk_pixbuf_animation_get_static_image(pAnim)),
                             aEngine[0].sPicture),
            "");
  gboolean bLoop = !f.bEndless;
  g_object_get(pAnim, "loop", &bLoop, nullptr);
  EXPECT_EQ(bool(bLoop), f.bEndless);

  GTimeVal sNow = {1234, 500000};
  GdkPixbufAnimationIter* pIter = gdk_pixbuf_animation_get_iter(pAnim, &sNow);
  EXPECT_FALSE(gdk_pixbuf_animation_iter_on_currently_loading_frame(pIter));
  for (size_t i = 0; i < f.iFrames; i++) {
    SCOPED_TRACE("frame " + std::to_string(i));
    EXPECT_EQ(first_difference(picture_of(gdk_pixbuf_animation_iter_get_pixbuf(pIter)),
                               aEngine[i].sPicture),
              "");
    const bool bMore = i + 1 < f.iFrames || f.bEndless;
    const int iDelay = gdk_pixbuf_animation_iter_get_delay_time(pIter);
    EXPECT_EQ(iDelay, bMore ? int(aEngine[i].iDelay) : -1);
    if (!bMore) break;
    // Half way through the frame nothing changes and the rest of the delay is left.
    advance_ms(sNow, iDelay / 2);
    EXPECT_FALSE(gdk_pixbuf_animation_iter_advance(pIter, &sNow));
    EXPECT_EQ(gdk_pixbuf_animation_iter_get_delay_time(pIter), iDelay - iDelay / 2);
    advance_ms(sNow, iDelay - iDelay / 2);
    EXPECT_TRUE(gdk_pixbuf_animation_iter_advance(pIter, &sNow));
  }
  uint64_t iPass = 0;
  for (size_t i = 0; i < f.iFrames; i++) iPass += aEngine[i].iDelay;
  if (f.bEndless) {
    // Back at the first frame, and there again a thousand passes later.
    EXPECT_EQ(first_difference(picture_of(gdk_pixbuf_animation_iter_get_pixbuf(pIter)),
                               aEngine[0].sPicture),
              "");
    advance_ms(sNow, int64_t(iPass) * 1000 + 1);
    EXPECT_FALSE(gdk_pixbuf_animation_iter_advance(pIter, &sNow));
    EXPECT_EQ(gdk_pixbuf_animation_iter_get_delay_time(pIter), int(aEngine[0].iDelay) - 1);
  } else {
    // A finite animation and a still stay on their last frame.
    advance_ms(sNow, 100000);
    EXPECT_FALSE(gdk_pixbuf_animation_iter_advance(pIter, &sNow));
    EXPECT_EQ(gdk_pixbuf_animation_iter_get_delay_time(pIter), -1);
    EXPECT_EQ(first_difference(picture_of(gdk_pixbuf_animation_iter_get_pixbuf(pIter)),
                               aEngine[f.iFrames - 1].sPicture),
              "");
  }
  g_object_unref(pIter);
}
G_GNUC_END_IGNORE_DEPRECATIONS

// How often the engine, given one byte at a time, refreshes the first frame before the last
// byte has come.
size_t engine_refreshes_before_end(const Bytes& aData) {
  TestApp app;
  app.set_input(aData, Feed::suspend(1));
  size_t iCount = 0;
  bool bTimer = false;
  app.hooks().refresh = [&](const Rect&) {
    if (!bTimer && app.input().position() + app.input().available() < aData.size()) iCount++;
    return true;
  };
  app.hooks().settimer = [&](uint32_t) { return bTimer = true; };
  play(app, PlayOptions{100000, 0, SIZE_MAX, false});
  return iCount;
}

// What the loader's signals reported while the bytes came in.
struct LoaderRecord {
  size_t iWritten = 0, iTotal = 0;
  int iSizeprepared = 0, iAreaprepared = 0;
  int iWidth = 0, iHeight = 0;
  size_t iPreparedat = 0;     // bytes written when area-prepared came
  size_t iUpdatesbefore = 0;  // area-updated calls before the last byte
  GdkPixbuf* pPrepared = nullptr;
};

void on_size_prepared(GdkPixbufLoader*, int iWidth, int iHeight, gpointer p) {
  LoaderRecord* r = static_cast<LoaderRecord*>(p);
  r->iSizeprepared++;
  r->iWidth = iWidth;
  r->iHeight = iHeight;
}
void on_area_prepared(GdkPixbufLoader* pLoader, gpointer p) {
  LoaderRecord* r = static_cast<LoaderRecord*>(p);
  r->iAreaprepared++;
  r->iPreparedat = r->iWritten;
  r->pPrepared = gdk_pixbuf_loader_get_pixbuf(pLoader);
}
void on_area_updated(GdkPixbufLoader*, int, int, int, int, gpointer p) {
  LoaderRecord* r = static_cast<LoaderRecord*>(p);
  if (r->iWritten < r->iTotal) r->iUpdatesbefore++;
}

struct LoaderResult {
  GdkPixbufLoader* pLoader = nullptr;
  GError* pError = nullptr;
  bool bWrite = true, bClose = true;
  ~LoaderResult() {
    if (pError != nullptr) g_error_free(pError);
    if (pLoader != nullptr) g_object_unref(pLoader);
  }
};

// How the loader is chosen: by the MIME type an application has from GIO (the bytes then go
// to the module as they come), by gdk-pixbuf's sniffing of the first 4096 bytes (only for
// MNG: shared-mime-info knows no signature of JNG), or by the format's name.
struct Choice {
  const char* zMime = nullptr;
  const char* zFormat = nullptr;
};

// Feeds iBytes of the data (all by default) in pieces of iPiece bytes, then closes the loader.
void feed_loader(LoaderResult& sOut, LoaderRecord& r, const Bytes& aData, size_t iPiece,
                 Choice sChoice, size_t iBytes = SIZE_MAX) {
  if (sChoice.zMime != nullptr)
    sOut.pLoader = gdk_pixbuf_loader_new_with_mime_type(sChoice.zMime, nullptr);
  else if (sChoice.zFormat != nullptr)
    sOut.pLoader = gdk_pixbuf_loader_new_with_type(sChoice.zFormat, nullptr);
  else
    sOut.pLoader = gdk_pixbuf_loader_new();
  ASSERT_NE(sOut.pLoader, nullptr);
  g_signal_connect(sOut.pLoader, "size-prepared", G_CALLBACK(on_size_prepared), &r);
  g_signal_connect(sOut.pLoader, "area-prepared", G_CALLBACK(on_area_prepared), &r);
  g_signal_connect(sOut.pLoader, "area-updated", G_CALLBACK(on_area_updated), &r);
  r.iTotal = std::min(iBytes, aData.size());
  while (r.iWritten < r.iTotal) {
    size_t n = std::min(iPiece, r.iTotal - r.iWritten);
    r.iWritten += n;
    if (!gdk_pixbuf_loader_write(sOut.pLoader, &aData[r.iWritten - n], n, &sOut.pError)) {
      // A failed write closes the loader itself.
      sOut.bWrite = false;
      return;
    }
  }
  sOut.bClose = gdk_pixbuf_loader_close(sOut.pLoader, &sOut.pError);
}

class GdkPixbufLoaderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char zTemplate[] = "/tmp/vexa-gdkpixbuf-XXXXXX";
    ASSERT_NE(mkdtemp(zTemplate), nullptr);
    zDir = zTemplate;
    // gdk-pixbuf reads the cache named here the first time it looks for a loader.
    const std::string zCache = zDir + "/loaders.cache";
    const std::string zCommand =
        tool_environment() + VEXA_QUERY_LOADERS + " '" + VEXA_LOADER_PATH + "' > '" + zCache + "'";
    ASSERT_EQ(std::system(zCommand.c_str()), 0) << zCommand;
    ASSERT_NE(file_text(zCache).find("video/x-mng"), std::string::npos) << file_text(zCache);
    setenv("GDK_PIXBUF_MODULE_FILE", zCache.c_str(), 1);
  }
  static void TearDownTestSuite() {
    if (!zDir.empty()) std::system(("rm -rf '" + zDir + "'").c_str());
  }
  static std::string write_fixture(const char* zName, const Bytes& aData) {
    const std::string zPath = zDir + "/" + zName;
    write_file(zPath, aData);
    return zPath;
  }
  static std::string zDir;
};
std::string GdkPixbufLoaderTest::zDir;

TEST_F(GdkPixbufLoaderTest, TheModuleRegistersMngAndJng) {
  bool bFound = false;
  GSList* pFormats = gdk_pixbuf_get_formats();
  for (GSList* p = pFormats; p != nullptr; p = p->next) {
    GdkPixbufFormat* pFormat = static_cast<GdkPixbufFormat*>(p->data);
    gchar* zName = gdk_pixbuf_format_get_name(pFormat);
    if (std::string(zName) == "mng") {
      bFound = true;
      gchar** aTypes = gdk_pixbuf_format_get_mime_types(pFormat);
      std::vector<std::string> aGot(aTypes, aTypes + g_strv_length(aTypes));
      EXPECT_EQ(aGot, (std::vector<std::string>{"video/x-mng", "image/x-jng"}));
      g_strfreev(aTypes);
      EXPECT_FALSE(gdk_pixbuf_format_is_writable(pFormat));
    }
    g_free(zName);
  }
  g_slist_free(pFormats);
  EXPECT_TRUE(bFound);
}

TEST_F(GdkPixbufLoaderTest, WholeFilesPlayLikeTheEngine) {
  for (const Fixture& f : fixtures()) {
    SCOPED_TRACE(f.zFile);
    GError* pError = nullptr;
    GdkPixbufAnimation* pAnim =
        gdk_pixbuf_animation_new_from_file(write_fixture(f.zFile, f.aData).c_str(), &pError);
    ASSERT_NE(pAnim, nullptr) << pError->message;
    expect_plays_like_engine(pAnim, f);
    g_object_unref(pAnim);
    // A still file read as a pixbuf is its first frame.
    GdkPixbuf* pPixbuf = gdk_pixbuf_new_from_file((zDir + "/" + f.zFile).c_str(), &pError);
    ASSERT_NE(pPixbuf, nullptr) << pError->message;
    EXPECT_EQ(first_difference(picture_of(pPixbuf), engine_frames(f)[0].sPicture), "");
    g_object_unref(pPixbuf);
  }
}

TEST_F(GdkPixbufLoaderTest, LoadersFedInPiecesPlayLikeTheEngine) {
  for (const Fixture& f : fixtures()) {
    const bool bMng = std::string(f.zMime) == "video/x-mng";
    for (int iWay = 0; iWay < (bMng ? 3 : 2); iWay++) {
      const size_t iPiece = iWay == 0 ? 1 : 4096;
      Choice sChoice;
      if (iWay < 2) sChoice.zMime = f.zMime;
      SCOPED_TRACE(std::string(f.zFile) + " in pieces of " + std::to_string(iPiece) +
                   (iWay < 2 ? " by MIME type" : " sniffed"));
      LoaderRecord r;
      LoaderResult sLoad;
      feed_loader(sLoad, r, f.aData, iPiece, sChoice);
      ASSERT_TRUE(sLoad.bWrite && sLoad.bClose) << sLoad.pError->message;
      const Picture sFirst = engine_frames(f)[0].sPicture;
      EXPECT_EQ(r.iSizeprepared, 1);
      EXPECT_EQ(r.iWidth, int(sFirst.iWidth));
      EXPECT_EQ(r.iHeight, int(sFirst.iHeight));
      EXPECT_EQ(r.iAreaprepared, 1);
      // The header is known long before the end, and rows appear while the rest comes in.
      if (iPiece == 1) {
        EXPECT_LT(r.iPreparedat, f.aData.size() / 2);
        EXPECT_EQ(r.iUpdatesbefore > 0, engine_refreshes_before_end(f.aData) > 0);
      }
      GdkPixbufAnimation* pAnim = gdk_pixbuf_loader_get_animation(sLoad.pLoader);
      // The pixbuf prepared is the one the first frame ends in.
      EXPECT_EQ(r.pPrepared, gdk_pixbuf_loader_get_pixbuf(sLoad.pLoader));
      expect_plays_like_engine(pAnim, f);
    }
  }
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS
// While the bytes come in, the iterator shows the canvas being decoded and asks to be
// advanced again; a JNG, always one image, is shown for as long as it takes.
TEST_F(GdkPixbufLoaderTest, AnAnimationStillLoadingShowsItsCanvas) {
  for (const Fixture& f : fixtures()) {
    if (f.iFrames == 1 && std::string(f.zFile).find(".mng") != std::string::npos) continue;
    SCOPED_TRACE(f.zFile);
    LoaderRecord r;
    GdkPixbufLoader* pLoader = gdk_pixbuf_loader_new_with_mime_type(f.zMime, nullptr);
    g_signal_connect(pLoader, "area-prepared", G_CALLBACK(on_area_prepared), &r);
    const size_t iHalf = f.aData.size() / 2;
    ASSERT_TRUE(gdk_pixbuf_loader_write(pLoader, f.aData.data(), iHalf, nullptr));
    GdkPixbufAnimation* pAnim = gdk_pixbuf_loader_get_animation(pLoader);
    ASSERT_NE(pAnim, nullptr);
    GTimeVal sNow = {10, 0};
    GdkPixbufAnimationIter* pIter = gdk_pixbuf_animation_get_iter(pAnim, &sNow);
    EXPECT_TRUE(gdk_pixbuf_animation_iter_on_currently_loading_frame(pIter));
    EXPECT_EQ(gdk_pixbuf_animation_iter_get_pixbuf(pIter), r.pPrepared);
    const bool bJng = std::string(f.zFile).find(".jng") != std::string::npos;
    EXPECT_EQ(gdk_pixbuf_animation_iter_get_delay_time(pIter), bJng ? -1 : 100);
    EXPECT_EQ(bool(gdk_pixbuf_animation_is_static_image(pAnim)), bJng);
    ASSERT_TRUE(
        gdk_pixbuf_loader_write(pLoader, f.aData.data() + iHalf, f.aData.size() - iHalf, nullptr));
    ASSERT_TRUE(gdk_pixbuf_loader_close(pLoader, nullptr));
    // Once loaded, the iterator made during the load plays the frames.
    gdk_pixbuf_animation_iter_advance(pIter, &sNow);
    EXPECT_FALSE(gdk_pixbuf_animation_iter_on_currently_loading_frame(pIter));
    EXPECT_EQ(first_difference(picture_of(gdk_pixbuf_animation_iter_get_pixbuf(pIter)),
                               engine_frames(f)[0].sPicture),
              "");
    g_object_unref(pIter);
    g_object_unref(pLoader);
  }
}
G_GNUC_END_IGNORE_DEPRECATIONS

// The engine's account of a failure: its error callback's text or its last error.
std::string engine_message(const Bytes& aData) {
  TestApp app;
  app.set_input(aData);
  vexa_retcode iRc = play(app);
  if (!app.calls().errors.empty()) return app.calls().errors[0].zText;
  vexa_int8 iSeverity;
  vexa_chunkid iChunk;
  vexa_uint32 iSeq;
  vexa_int32 iExtra1, iExtra2;
  vexa_pchar zText = nullptr;
  if (vexa_getlasterror(app, &iSeverity, &iChunk, &iSeq, &iExtra1, &iExtra2, &zText) != iRc) {
    vexa_store_error(app, iRc, 0, 0);
    vexa_getlasterror(app, &iSeverity, &iChunk, &iSeq, &iExtra1, &iExtra2, &zText);
  }
  return zText != nullptr ? zText : "";
}

TEST_F(GdkPixbufLoaderTest, DamagedFilesGiveGdkPixbufErrorsWithTheEnginesMessage) {
  struct Case {
    const char* zName;
    Bytes aData;
    int iCode;
  };
  std::vector<Case> aCases;
  MngBuilder sCrc(16, 16);
  sCrc.builder().ihdr(16, 16, 8, 2).idat(Bytes(16 * 16 * 3, 0x40)).bad_crc().iend();
  aCases.push_back({"bad CRC", sCrc.mend().bytes(), GDK_PIXBUF_ERROR_CORRUPT_IMAGE});
  Bytes aCut = fixtures()[0].aData;
  aCut.resize(aCut.size() * 2 / 3);
  aCases.push_back({"truncated", aCut, GDK_PIXBUF_ERROR_CORRUPT_IMAGE});
  // An object of 117440528 x 12 pixels passes the engine's memory budget.
  aCases.push_back({"huge object",
                    MngBuilder(16, 16, 100)
                        .chunk("IHDR", Data().u32(117440528).u32(12).u8(8).u8(2).u8(0).u8(0).u8(0))
                        .chunk("IEND")
                        .mend()
                        .bytes(),
                    GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY});
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.zName);
    const std::string zMessage = engine_message(c.aData);
    ASSERT_FALSE(zMessage.empty());
    GError* pError = nullptr;
    EXPECT_EQ(
        gdk_pixbuf_animation_new_from_file(write_fixture("damaged.mng", c.aData).c_str(), &pError),
        nullptr);
    ASSERT_NE(pError, nullptr);
    EXPECT_EQ(pError->domain, GDK_PIXBUF_ERROR);
    EXPECT_EQ(pError->code, c.iCode);
    EXPECT_EQ(pError->message, zMessage);
    g_error_free(pError);
    for (size_t iPiece : {size_t(1), size_t(4096)}) {
      SCOPED_TRACE("pieces of " + std::to_string(iPiece));
      LoaderRecord r;
      LoaderResult sLoad;
      feed_loader(sLoad, r, c.aData, iPiece, Choice{"video/x-mng", nullptr});
      EXPECT_FALSE(sLoad.bWrite && sLoad.bClose);
      ASSERT_NE(sLoad.pError, nullptr);
      EXPECT_EQ(sLoad.pError->domain, GDK_PIXBUF_ERROR);
      EXPECT_EQ(sLoad.pError->code, c.iCode);
      EXPECT_EQ(sLoad.pError->message, zMessage);
    }
  }
  // Neither format: a PNG, and a text, given to the loader by name.
  for (const Bytes& aData : {solid_png(4, 4, R), Bytes{'h', 'e', 'l', 'l', 'o', '!', '!', '!'}}) {
    for (size_t iPiece : {size_t(1), size_t(4096)}) {
      LoaderRecord r;
      LoaderResult sLoad;
      feed_loader(sLoad, r, aData, iPiece, Choice{nullptr, "mng"});
      EXPECT_FALSE(sLoad.bWrite);
      ASSERT_NE(sLoad.pError, nullptr);
      EXPECT_EQ(sLoad.pError->domain, GDK_PIXBUF_ERROR);
      EXPECT_EQ(sLoad.pError->code, GDK_PIXBUF_ERROR_UNKNOWN_TYPE);
    }
  }
}

TEST_F(GdkPixbufLoaderTest, ALoadStoppedHalfWayLeaksNothing) {
  for (const Fixture& f : fixtures()) {
    for (size_t iPiece : {size_t(1), size_t(4096)}) {
      SCOPED_TRACE(std::string(f.zFile) + " in pieces of " + std::to_string(iPiece));
      gpointer pAnim = nullptr, pPixbuf = nullptr;
      {
        LoaderRecord r;
        LoaderResult sLoad;
        feed_loader(sLoad, r, f.aData, iPiece, Choice{f.zMime, nullptr}, f.aData.size() / 2);
        EXPECT_TRUE(sLoad.bWrite);
        EXPECT_FALSE(sLoad.bClose);
        ASSERT_NE(sLoad.pError, nullptr);
        EXPECT_EQ(sLoad.pError->code, GDK_PIXBUF_ERROR_CORRUPT_IMAGE);
        pAnim = gdk_pixbuf_loader_get_animation(sLoad.pLoader);
        pPixbuf = gdk_pixbuf_loader_get_pixbuf(sLoad.pLoader);
        ASSERT_NE(pAnim, nullptr);
        g_object_add_weak_pointer(G_OBJECT(pAnim), &pAnim);
        g_object_add_weak_pointer(G_OBJECT(pPixbuf), &pPixbuf);
      }
      // The loader gone, nothing of the load is left.
      EXPECT_EQ(pAnim, nullptr);
      EXPECT_EQ(pPixbuf, nullptr);
    }
  }
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer build checks every allocation, the engine's included.
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

TEST_F(GdkPixbufLoaderTest, ThumbnailsOfMngAndJngAreTheFirstFrameScaledDown) {
  for (const Fixture& f : fixtures()) {
    if (std::string(f.zFile) != "looping.mng" && std::string(f.zFile) != "colour.jng") continue;
    SCOPED_TRACE(f.zFile);
    const std::string zIn = write_fixture(f.zFile, f.aData);
    const std::string zOut = zDir + "/thumbnail.png";
    unlink(zOut.c_str());
    const std::string zCommand =
        tool_environment() + VEXA_THUMBNAILER + " -s 32 '" + zIn + "' '" + zOut + "'";
    ASSERT_EQ(std::system(zCommand.c_str()), 0) << zCommand;
    LibpngImage sThumb;
    ASSERT_TRUE(libpng_decode(read_file(zOut), LibpngLayout::rgba8, sThumb));
    // Scaled to fit 32 pixels, the aspect ratio kept.
    const Picture sFirst = engine_frames(f)[0].sPicture;
    const uint32_t iLong = std::max(sFirst.iWidth, sFirst.iHeight);
    const uint32_t iShort = std::min(sFirst.iWidth, sFirst.iHeight);
    EXPECT_EQ(std::max(sThumb.iWidth, sThumb.iHeight), 32u);
    EXPECT_NEAR(double(std::min(sThumb.iWidth, sThumb.iHeight)), 32.0 * iShort / iLong, 1.0);
    EXPECT_EQ(sThumb.iWidth >= sThumb.iHeight, sFirst.iWidth >= sFirst.iHeight);
    // Pixel by pixel close to the first frame scaled the same way.
    GdkPixbuf* pFirst = pixbuf_of(sFirst);
    GdkPixbuf* pScaled = gdk_pixbuf_scale_simple(pFirst, int(sThumb.iWidth), int(sThumb.iHeight),
                                                 GDK_INTERP_BILINEAR);
    const Picture sExpected = picture_of(pScaled);
    g_object_unref(pScaled);
    g_object_unref(pFirst);
    uint64_t iSum = 0;
    int iWorst = 0;
    for (uint32_t y = 0; y < sThumb.iHeight; y++)
      for (uint32_t x = 0; x < sThumb.iWidth * 4; x++) {
        int d = std::abs(int(sThumb.aPixels[y * sThumb.iRowbytes + x]) -
                         int(sExpected.aRGBA[(size_t(y) * sThumb.iWidth) * 4 + x]));
        iSum += uint64_t(d);
        iWorst = std::max(iWorst, d);
      }
    EXPECT_LT(double(iSum) / (sThumb.iWidth * sThumb.iHeight * 4), 8.0);
    EXPECT_LT(iWorst, 128);
  }
}

}  // namespace

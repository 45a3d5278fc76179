// The row pipeline: row set-up and Adam7 geometry, the inflate loop with rows split across
// chunks, rows fed unfiltered, the four filters, intrapixel differencing, and the process, store
// and retrieve routines; also the one-shot inflate and the size checks of the row buffers.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "chunk_builder.h"
#include "engine/core/handle.h"
#include "engine/objects/image_objects.h"
#include "engine/pixels/filters.h"
#include "engine/pixels/rowconvert.h"
#include "engine/pixels/rowpipeline.h"
#include "engine/pixels/rowproc.h"
#include "engine/pixels/samples.h"
#include "engine/pixels/zlib_glue.h"
#include "libvexa.h"

using namespace vexa;
using vexatest::Bytes;
using vexatest::ImageFormat;

namespace {

// ---- memory that checks every free against its allocation

std::map<void*, vexa_uint32>& allocations() {
  static std::map<void*, vexa_uint32> aBlocks;
  return aBlocks;
}
vexa_uint32 g_iLargest = 0;
vexa_ptr test_alloc(vexa_uint32 iLen) {
  if (iLen > g_iLargest) g_iLargest = iLen;
  void* p = std::calloc(1, iLen);
  allocations()[p] = iLen;
  return p;
}
void test_free(vexa_ptr p, vexa_uint32 iLen) {
  auto it = allocations().find(p);
  ASSERT_NE(it, allocations().end()) << "free of a block never allocated";
  EXPECT_EQ(it->second, iLen) << "free with a size other than the allocated one";
  allocations().erase(it);
  std::free(p);
}

// ---- what the pipeline hands to the canvas, and the errors it reports

struct test_context {
  uint32_t iWidth = 0, iHeight = 0;
  std::vector<uint8_t> aShown;   // iWidth x iHeight pixels of 8 bytes, as the pixel rows gave them
  std::vector<int> aPixelbytes;  // per shown row: 4 or 8
  int iRows = 0;
  std::vector<vexa_retcode> aErrors;
};

test_context* context_of(vexa_handle h) {
  return static_cast<test_context*>(h->pUserdata);
}

vexa_bool record_error(vexa_handle h, vexa_retcode iCode, vexa_int8, vexa_chunkid, vexa_uint32,
                       vexa_int32, vexa_int32, vexa_pchar) {
  context_of(h)->aErrors.push_back(iCode);
  return false;
}

// A display routine that puts pixel k of the row at column iFirstcol + k x iColstep.
vexa_retcode capture_row(vexa_handle h) {
  test_context* c = context_of(h);
  const int iBytes = h->sRow.bPixelrow16 ? 8 : 4;
  for (vexa_int32 k = 0; k < h->sRow.iRowpixels; k++) {
    const uint32_t x = uint32_t(h->sRow.iFirstcol + k * h->sRow.iColstep);
    EXPECT_LT(x, c->iWidth);
    EXPECT_LT(uint32_t(h->sRow.iCurrow), c->iHeight);
    if (x >= c->iWidth || uint32_t(h->sRow.iCurrow) >= c->iHeight) return VEXA_NOERROR;
    std::memcpy(&c->aShown[(size_t(h->sRow.iCurrow) * c->iWidth + x) * 8],
                h->sRow.pPixelrow + k * iBytes, size_t(iBytes));
  }
  c->iRows++;
  return VEXA_NOERROR;
}

// ---- reference values from the samples

uint32_t channels_of(uint32_t iColortype) {
  switch (iColortype) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
  }
}

std::vector<uint16_t> random_samples(const ImageFormat& f, uint32_t iSeed, uint32_t iIndexlimit) {
  std::mt19937 sRandom(iSeed);
  const uint32_t iMax = f.iColortype == 3 ? iIndexlimit - 1 : (1u << f.iDepth) - 1;
  std::vector<uint16_t> a(size_t(f.iWidth) * f.iHeight * channels_of(f.iColortype));
  // Half the samples from a narrow range, so that the Paeth distances often tie.
  for (auto& v : a)
    v = uint16_t(sRandom() % 2 ? sRandom() % (iMax + 1) : sRandom() % std::min(3u, iMax + 1));
  return a;
}

// The stored image: one byte per sample of 8 bits or less, two (most significant first) for 16.
Bytes stored_of(const ImageFormat& f, const std::vector<uint16_t>& aSamples) {
  Bytes a;
  for (uint16_t v : aSamples) {
    if (f.iDepth == 16) a.push_back(uint8_t(v >> 8));
    a.push_back(uint8_t(v));
  }
  return a;
}

struct colour_info {
  std::vector<uint32_t> aPalette;  // 0xRRGGBB
  Bytes aAlphas;                   // tRNS entries of an indexed image
  bool bTrns = false;
  uint16_t iGray = 0, iRed = 0, iGreen = 0, iBlue = 0;
};

// The pixel-row pixel of image pixel i, as 8 bytes (16-bit values) or 4 bytes then 4 zero bytes.
Bytes expected_pixel(const ImageFormat& f, const std::vector<uint16_t>& s, size_t i,
                     const colour_info& ci) {
  const uint32_t n = channels_of(f.iColortype);
  const uint16_t* p = &s[i * n];
  const uint32_t iMax = (1u << f.iDepth) - 1;
  auto scale = [&](uint32_t v) { return f.iDepth >= 8 ? v : v * 255 / iMax; };
  uint32_t r, g, b, a;
  const uint32_t iOpaque = f.iDepth == 16 ? 0xFFFF : 255;
  switch (f.iColortype) {
    case 0: {
      r = g = b = scale(p[0]);
      a = iOpaque;
      const bool bClear = f.iDepth == 1 ? p[0] == (ci.iGray != 0 ? 1 : 0) : p[0] == ci.iGray;
      if (ci.bTrns && bClear) r = g = b = a = 0;
      break;
    }
    case 2:
      r = p[0], g = p[1], b = p[2], a = iOpaque;
      if (ci.bTrns && r == ci.iRed && g == ci.iGreen && b == ci.iBlue) r = g = b = a = 0;
      break;
    case 3:
      r = ci.aPalette[p[0]] >> 16, g = (ci.aPalette[p[0]] >> 8) & 0xFF,
      b = ci.aPalette[p[0]] & 0xFF;
      a = p[0] < ci.aAlphas.size() ? ci.aAlphas[p[0]] : 255;
      break;
    case 4: r = g = b = p[0], a = p[1]; break;
    default: r = p[0], g = p[1], b = p[2], a = p[3]; break;
  }
  if (f.iDepth == 16)
    return {uint8_t(r >> 8), uint8_t(r), uint8_t(g >> 8), uint8_t(g),
            uint8_t(b >> 8), uint8_t(b), uint8_t(a >> 8), uint8_t(a)};
  return {uint8_t(r), uint8_t(g), uint8_t(b), uint8_t(a), 0, 0, 0, 0};
}

// Splits a buffer into chunks of the given sizes; the rest goes in one last chunk.
std::vector<Bytes> split(const Bytes& a, const std::vector<size_t>& aSizes) {
  std::vector<Bytes> aOut;
  size_t iPos = 0;
  for (size_t iSize : aSizes) {
    const size_t iEnd = std::min(a.size(), iPos + iSize);
    aOut.emplace_back(a.begin() + long(iPos), a.begin() + long(iEnd));
    iPos = iEnd;
  }
  aOut.emplace_back(a.begin() + long(iPos), a.end());
  return aOut;
}

// ---- a handle set up the way the header's display processing leaves it

class Pipeline : public ::testing::Test {
 protected:
  void SetUp() override {
    h = vexa_initialize(&sContext, test_alloc, test_free, nullptr);
    ASSERT_NE(h, nullptr);
    vexa_setcb_errorproc(h, record_error);
  }
  void TearDown() override {
    if (h != nullptr) {
      cleanup_rowproc(h);
      if (h->sZlib.bInflating) vexazlib_inflatefree(h);
      vexa_cleanup(&h);
    }
    EXPECT_TRUE(allocations().empty()) << allocations().size() << " blocks leaked";
  }

  // The IHDR values, object 0 reset for the image, rows stored and (bDisplay) shown.
  void header(const ImageFormat& f, bool bInterlaced, bool bDisplay = true, uint8_t iFilter = 0,
              const colour_info& ci = {}) {
    h->sImage.iDatawidth = f.iWidth;
    h->sImage.iDataheight = f.iHeight;
    h->sImage.iBitdepth = uint8_t(f.iDepth);
    h->sImage.iColortype = uint8_t(f.iColortype);
    h->sImage.iFilter = iFilter;
    h->sImage.iInterlace = bInterlaced;
    h->sRow.fRowinit = h->sRow.fRowdisplay = h->sRow.fRowcorrect = h->sRow.fRowstore =
        h->sRow.fRowprocess = nullptr;
    h->sRow.fRowdiffer = nullptr;
    h->sRow.iFiltertypeofs = 0;
    h->sRow.iDataofs = 1;
    ASSERT_EQ(reset_object_details(h, h->sObjects.pObjzero, f.iWidth, f.iHeight, uint8_t(f.iDepth),
                                   uint8_t(f.iColortype), 0, iFilter, bInterlaced, true),
              VEXA_NOERROR);
    vexa_imagedata* d = h->sObjects.pObjzero->pImagedata;
    d->iPLTEcount = uint32_t(ci.aPalette.size());
    d->bHasPLTE = !ci.aPalette.empty();
    for (size_t i = 0; i < ci.aPalette.size(); i++)
      d->aPLTEentries[i] = {uint8_t(ci.aPalette[i] >> 16), uint8_t(ci.aPalette[i] >> 8),
                            uint8_t(ci.aPalette[i])};
    d->bHasTRNS = ci.bTrns || !ci.aAlphas.empty();
    d->iTRNScount = uint32_t(ci.aAlphas.size());
    for (size_t i = 0; i < ci.aAlphas.size(); i++) d->aTRNSentries[i] = ci.aAlphas[i];
    d->iTRNSgray = ci.iGray;
    d->iTRNSred = ci.iRed, d->iTRNSgreen = ci.iGreen, d->iTRNSblue = ci.iBlue;
    h->sRow.pTargetimage = h->sObjects.pObjzero;
    if (bDisplay) h->sRow.fRowdisplay = capture_row;
    h->sRow.fRowinit =
        rowinit_routine(h->sImage.iColortype, h->sImage.iBitdepth, h->sImage.iInterlace);
    sContext.iWidth = f.iWidth;
    sContext.iHeight = f.iHeight;
    sContext.aShown.assign(size_t(f.iWidth) * f.iHeight * 8, 0xEE);
  }

  // What the first image data chunk does: the initialisation routine once, then the stream.
  vexa_retcode start() {
    if (h->sRow.fRowinit == nullptr) return VEXA_INTERNALERROR;
    vexa_rowroutine fInit = h->sRow.fRowinit;
    h->sRow.fRowinit = nullptr;
    if (vexa_retcode rc = fInit(h)) return rc;
    // The colour correction is another subsystem's; rows here are compared uncorrected.
    h->sRow.fRowcorrect = nullptr;
    return vexazlib_inflateinit(h);
  }

  vexa_retcode feed(const std::vector<Bytes>& aChunks) {
    for (const Bytes& a : aChunks) {
      if (vexa_retcode rc = vexazlib_inflaterows(h, vexa_uint32(a.size()), a.data())) return rc;
    }
    return VEXA_NOERROR;
  }

  Bytes stored() const {
    const vexa_imagedata* d = h->sObjects.pObjzero->pImagedata;
    return Bytes(d->pImgdata, d->pImgdata + d->iImgdatasize);
  }

  // Decodes a whole image and checks the stored image and every shown pixel.
  void decode_and_check(const ImageFormat& f, bool bInterlaced, const std::vector<uint16_t>& s,
                        const std::vector<int>& aFilters, const std::vector<size_t>& aSplit,
                        const colour_info& ci = {}) {
    header(f, bInterlaced, true, 0, ci);
    const Bytes aRaw = vexatest::pack_rows(f, s);
    const Bytes aZ =
        vexatest::deflate_bytes(vexatest::encode_image(f, aRaw, bInterlaced, aFilters));
    ASSERT_EQ(start(), VEXA_NOERROR);
    ASSERT_EQ(feed(split(aZ, aSplit)), VEXA_NOERROR);
    EXPECT_TRUE(rows_complete(h));
    EXPECT_EQ(stored(), stored_of(f, s));
    expect_shown(f, s, ci);
  }

  // Every pixel shown as the samples say.
  void expect_shown(const ImageFormat& f, const std::vector<uint16_t>& s, const colour_info& ci) {
    int iBad = 0;
    for (size_t i = 0; i < size_t(f.iWidth) * f.iHeight && iBad < 3; i++) {
      const Bytes e = expected_pixel(f, s, i, ci);
      const Bytes a(&sContext.aShown[i * 8], &sContext.aShown[i * 8] + (f.iDepth == 16 ? 8 : 4));
      const Bytes ee(e.begin(), e.begin() + long(a.size()));
      if (a != ee) {
        ADD_FAILURE() << "pixel " << i % f.iWidth << "," << i / f.iWidth << " differs";
        iBad++;
      }
    }
    EXPECT_TRUE(sContext.aErrors.empty());
  }

  test_context sContext;
  vexa_handle h = nullptr;
};

// Rows of every pass of an image, as (pass, row, first column, column step, pixels, bytes).
using pass_row = std::tuple<int, int, int, int, int, int>;
std::vector<pass_row> walk_rows(vexa_handle h) {
  std::vector<pass_row> a;
  while (!rows_complete(h) && a.size() < 1000) {
    a.emplace_back(h->sRow.iPassnr, h->sRow.iCurrow, h->sRow.iFirstcol, h->sRow.iColstep,
                   h->sRow.iRowpixels, h->sRow.iRowbytes);
    next_row(h);
  }
  return a;
}

// ---- row set-up and Adam7 geometry

TEST_F(Pipeline, RowGeometryOfEveryTypeAndTinyInterlacedImages) {
  struct geometry_case {
    uint32_t iColortype, iDepth, iWidth;
    int iPixelbytes, iFilterunit, iRowbytes, iRowbufsize;
    bool b16;
  };
  const geometry_case aCases[] = {
      {0, 1, 9, 1, 1, 2, 3, false},   {0, 2, 9, 1, 1, 3, 4, false},
      {0, 4, 9, 1, 1, 5, 6, false},   {0, 8, 9, 1, 1, 9, 10, false},
      {0, 16, 9, 2, 2, 18, 19, true}, {2, 8, 9, 3, 3, 27, 28, false},
      {2, 16, 9, 6, 6, 54, 55, true}, {3, 1, 9, 1, 1, 2, 3, false},
      {3, 2, 9, 1, 1, 3, 4, false},   {3, 4, 9, 1, 1, 5, 6, false},
      {3, 8, 9, 1, 1, 9, 10, false},  {4, 8, 9, 2, 2, 18, 19, false},
      {4, 16, 9, 4, 4, 36, 37, true}, {6, 8, 9, 4, 4, 36, 37, false},
      {6, 16, 9, 8, 8, 72, 73, true},
  };
  for (const geometry_case& c : aCases) {
    SCOPED_TRACE("colour type " + std::to_string(c.iColortype) + " depth " +
                 std::to_string(c.iDepth));
    colour_info ci;
    ci.aPalette.assign(256, 0);
    header({c.iWidth, 2, c.iDepth, c.iColortype}, false, true, 0, ci);
    ASSERT_EQ(start(), VEXA_NOERROR);
    EXPECT_EQ(h->sRow.iPassnr, -1);
    EXPECT_EQ(h->sRow.iPixelbytes, c.iPixelbytes);
    EXPECT_EQ(h->sRow.iFilterunit, c.iFilterunit);
    EXPECT_EQ(h->sRow.iRowbytes, c.iRowbytes);
    EXPECT_EQ(h->sRow.iRowbufsize, c.iRowbufsize);
    EXPECT_EQ(bool(h->sRow.bPixelrow16), c.b16);
    EXPECT_NE(h->sRow.fRowprocess, nullptr);
    EXPECT_NE(h->sRow.fRowstore, nullptr);
    EXPECT_EQ(h->sRow.fRowdiffer, nullptr);
    EXPECT_EQ(h->sRow.iPixelrowsize, c.iWidth * 8);
    ASSERT_EQ(cleanup_rowproc(h), VEXA_NOERROR);
    ASSERT_EQ(vexazlib_inflatefree(h), VEXA_NOERROR);
  }

  // 1 x 1: only pass 0 has a row.
  header({1, 1, 8, 0}, true);
  ASSERT_EQ(start(), VEXA_NOERROR);
  EXPECT_EQ(walk_rows(h), (std::vector<pass_row>{{0, 0, 0, 8, 1, 1}}));
  EXPECT_EQ(h->sRow.iPassnr, 7);
  cleanup_rowproc(h);
  vexazlib_inflatefree(h);

  // 3 wide, 2 high: no pass 1 (column 4) and no pass 2 (row 4); passes 3 and 5 one pixel each.
  header({3, 2, 8, 0}, true);
  ASSERT_EQ(start(), VEXA_NOERROR);
  EXPECT_EQ(walk_rows(h),
            (std::vector<pass_row>{
                {0, 0, 0, 8, 1, 1}, {3, 0, 2, 4, 1, 1}, {5, 0, 1, 2, 1, 1}, {6, 1, 0, 1, 3, 3}}));
  cleanup_rowproc(h);
  vexazlib_inflatefree(h);

  // 10 wide 8-bit grey: pass 0 two pixels (columns 0, 8), pass 1 one (column 4), pass 6 ten.
  header({10, 2, 8, 0}, true);
  ASSERT_EQ(start(), VEXA_NOERROR);
  const std::vector<pass_row> aRows = walk_rows(h);
  ASSERT_EQ(aRows.size(), 5u);
  EXPECT_EQ(aRows[0], pass_row(0, 0, 0, 8, 2, 2));
  EXPECT_EQ(aRows[1], pass_row(1, 0, 4, 8, 1, 1));
  EXPECT_EQ(aRows[4], pass_row(6, 1, 0, 1, 10, 10));
}

// ---- the whole pipeline: every type, interlaced or not, every filter type

TEST_F(Pipeline, DecodesEveryTypeAndDepthWithEveryFilter) {
  const uint32_t aTypes[][2] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                                {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
  std::vector<uint32_t> aPalette;
  for (uint32_t i = 0; i < 256; i++) aPalette.push_back((i * 0x010203u + 0x405060u) & 0xFFFFFF);
  const Bytes aAlphas = {0, 128, 255};
  // Sizes chosen so that passes and sub-byte rows end in partial bytes.
  for (const auto& t : aTypes) {
    for (bool bInterlaced : {false, true}) {
      const ImageFormat f{13, 11, t[1], t[0]};
      SCOPED_TRACE("colour type " + std::to_string(t[0]) + " depth " + std::to_string(t[1]) +
                   (bInterlaced ? " interlaced" : ""));
      colour_info ci;
      if (t[0] == 3) {
        ci.aPalette.assign(aPalette.begin(), aPalette.begin() + std::min(256L, 1L << t[1]));
        ci.aAlphas = aAlphas;
      }
      const auto s = random_samples(f, t[0] * 100 + t[1], uint32_t(ci.aPalette.size()));
      decode_and_check(f, bInterlaced, s, {0, 1, 2, 3, 4}, {7, 1, 30}, ci);
      cleanup_rowproc(h);
      vexazlib_inflatefree(h);
    }
  }
}

TEST_F(Pipeline, UnfilteredRowsFedDirectlyDecodeAsInflatedRows) {
  // What a source of unfiltered rows does: the row's samples at pRawrow + iDataofs, then
  // feed_row, until the image is complete.
  colour_info ci;
  for (uint32_t i = 0; i < 4; i++) ci.aPalette.push_back(0x102030u * (i + 1));
  ci.aAlphas = {7};
  const ImageFormat aFormats[] = {{13, 11, 16, 6}, {13, 11, 2, 3}};
  for (const ImageFormat& f : aFormats) {
    for (bool bInterlaced : {false, true}) {
      SCOPED_TRACE("colour type " + std::to_string(f.iColortype) +
                   (bInterlaced ? " interlaced" : ""));
      header(f, bInterlaced, true, 0, ci);
      const auto s = random_samples(f, 11, uint32_t(ci.aPalette.size()));
      // Filter type 0 everywhere: each row is a zero byte and its samples.
      const Bytes aRows = vexatest::encode_image(f, vexatest::pack_rows(f, s), bInterlaced, {0});
      ASSERT_EQ(start(), VEXA_NOERROR);
      size_t iAt = 0;
      while (!rows_complete(h)) {
        const size_t iBytes = size_t(h->sRow.iRowbytes);
        ASSERT_LE(iAt + 1 + iBytes, aRows.size());
        std::memcpy(h->sRow.pRawrow + h->sRow.iDataofs, &aRows[iAt + 1], iBytes);
        iAt += 1 + iBytes;
        ASSERT_EQ(feed_row(h), VEXA_NOERROR);
      }
      EXPECT_EQ(iAt, aRows.size());
      EXPECT_EQ(stored(), stored_of(f, s));
      expect_shown(f, s, ci);
      cleanup_rowproc(h);
      vexazlib_inflatefree(h);
    }
  }
}

TEST_F(Pipeline, RowsSplitAtEveryOffsetDecodeAlike) {
  // 5 x 3 RGB, interlaced: rows and passes end at many different offsets.
  const ImageFormat f{5, 3, 8, 2};
  const auto s = random_samples(f, 7, 0);
  const Bytes aZ = vexatest::deflate_bytes(
      vexatest::encode_image(f, vexatest::pack_rows(f, s), true, {4, 3, 1}), 0);
  for (size_t iCut = 0; iCut <= aZ.size(); iCut++) {
    SCOPED_TRACE("split at " + std::to_string(iCut));
    header(f, true);
    ASSERT_EQ(start(), VEXA_NOERROR);
    ASSERT_EQ(feed(split(aZ, {iCut})), VEXA_NOERROR);
    EXPECT_EQ(stored(), stored_of(f, s));
    cleanup_rowproc(h);
    vexazlib_inflatefree(h);
  }
  // And one byte at a time.
  header(f, false);
  const Bytes aFlat =
      vexatest::deflate_bytes(vexatest::encode_image(f, vexatest::pack_rows(f, s), false, {2, 4}));
  ASSERT_EQ(start(), VEXA_NOERROR);
  ASSERT_EQ(feed(split(aFlat, std::vector<size_t>(aFlat.size(), 1))), VEXA_NOERROR);
  EXPECT_EQ(stored(), stored_of(f, s));
}

TEST_F(Pipeline, DataAfterTheLastRowIsDiscardedAndRowsStopCounting) {
  for (bool bInterlaced : {false, true}) {
    SCOPED_TRACE(bInterlaced ? "interlaced" : "not interlaced");
    const ImageFormat f{4, 3, 8, 0};
    const auto s = random_samples(f, 3, 0);
    // The image's rows followed by a hundred more rows of the full width.
    Bytes aData = vexatest::encode_image(f, vexatest::pack_rows(f, s), bInterlaced, {1});
    Bytes aMore(100 * 5, 0);
    for (size_t i = 0; i < aMore.size(); i += 5) aMore[i] = 2;  // Up, also valid after the end
    aData.insert(aData.end(), aMore.begin(), aMore.end());
    header(f, bInterlaced);
    ASSERT_EQ(start(), VEXA_NOERROR);
    ASSERT_EQ(feed(split(vexatest::deflate_bytes(aData), {10, 10})), VEXA_NOERROR);
    EXPECT_EQ(stored(), stored_of(f, s));
    EXPECT_TRUE(rows_complete(h));
    EXPECT_LE(h->sRow.iCurrow, 8);
    EXPECT_EQ(h->sRow.iPassnr, bInterlaced ? 7 : -1);
    const int iShown = sContext.iRows;
    EXPECT_EQ(iShown, bInterlaced ? 6 : 3);  // passes 1 and 2 are empty in a 4 x 3 image
    cleanup_rowproc(h);
    vexazlib_inflatefree(h);
    sContext.iRows = 0;
  }
}

TEST_F(Pipeline, EmptyChunkInflatesNothing) {
  header({2, 2, 8, 0}, false);
  ASSERT_EQ(start(), VEXA_NOERROR);
  EXPECT_EQ(vexazlib_inflaterows(h, 0, nullptr), VEXA_NOERROR);
  EXPECT_EQ(h->sRow.iCurrow, 0);
  EXPECT_TRUE(sContext.aErrors.empty());
}

// The PNG filter types as the standard defines them, byte by byte.
void reference_unfilter(int iType, uint8_t* pRow, const uint8_t* pPrior, int iBytes, int iUnit) {
  for (int i = 0; i < iBytes; i++) {
    const int a = i >= iUnit ? pRow[i - iUnit] : 0, b = pPrior[i],
              c = i >= iUnit ? pPrior[i - iUnit] : 0;
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    const int iPaeth = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    const int aAdd[5] = {0, a, b, (a + b) / 2, iPaeth};
    pRow[i] = uint8_t(pRow[i] + aAdd[iType]);
  }
}

TEST_F(Pipeline, FiltersMatchTheStandardForEveryFilterUnitAndVariant) {
  // The portable forms, SSE2 and SSSE3 (where the processor has them), over row lengths that end
  // inside and after every vector step. The longest rows turn smooth halfway, so that the forms
  // that follow the noise of the bytes already done (1-byte Paeth) change form within the row.
  std::vector<vexa_cpufeatures> aVariants = {{false, false}};
  if (cpu_features().bSse2) aVariants.push_back({true, false});
  if (cpu_features().bSsse3) aVariants.push_back({true, true});
  std::mt19937 sRandom(42);
  // Narrow values make the Paeth distances tie often.
  auto value = [&]() { return uint8_t(sRandom() % 2 ? sRandom() : 100 + sRandom() % 4); };
  for (const vexa_cpufeatures& f : aVariants) {
    const vexa_rowroutine fUnfilter = unfilter_routine_for(f);
    for (int iUnit : {1, 2, 3, 4, 6, 8}) {
      for (int iType = 1; iType <= 4; iType++) {
        for (int iPixels : {1, 3, 4, 5, 8, 37, 1500}) {
          SCOPED_TRACE("unit " + std::to_string(iUnit) + " filter type " + std::to_string(iType) +
                       ", " + std::to_string(iPixels) + " pixels, sse2 " + std::to_string(f.bSse2) +
                       ", ssse3 " + std::to_string(f.bSsse3));
          const int iBytes = iUnit * iPixels;
          Bytes aRaw(size_t(iBytes) + 1 + 16), aPrior(aRaw.size());
          h->sRow.pRawrow = aRaw.data();
          h->sRow.pPriorrow = aPrior.data();
          h->sRow.iDataofs = 1;
          h->sRow.iRowbytes = iBytes;
          h->sRow.iFilterunit = iUnit;
          int iBad = 0;
          for (int iRow = 0; iRow < 40 && iBad == 0; iRow++) {
            for (size_t i = 0; i < aRaw.size(); i++) {
              const bool bSmooth = iPixels > 100 && i > aRaw.size() / 2;
              aRaw[i] = bSmooth ? 0 : value();
              aPrior[i] = bSmooth ? 100 : value();
            }
            aRaw[0] = uint8_t(iType);
            Bytes aExpected(aRaw);
            reference_unfilter(iType, aExpected.data() + 1, aPrior.data() + 1, iBytes, iUnit);
            ASSERT_EQ(fUnfilter(h), VEXA_NOERROR);
            // The slack after the row may be read, never written.
            if (aRaw != aExpected) iBad++;
          }
          EXPECT_EQ(iBad, 0);
          h->sRow.pRawrow = h->sRow.pPriorrow = nullptr;
        }
      }
    }
  }
}

// ---- errors: reported once, where they are detected

TEST_F(Pipeline, RowErrorsAreReportedOnce) {
  struct error_case {
    const char* zName;
    uint32_t iColortype;
    uint8_t iFilterbyte;
    uint8_t iSample;
    vexa_retcode iCode;
  };
  const error_case aCases[] = {
      {"filter type 5", 0, 5, 0, VEXA_BADFILTER},
      {"index equal to the palette size", 3, 0, 4, VEXA_PALETTERANGE},
  };
  for (const error_case& c : aCases) {
    SCOPED_TRACE(c.zName);
    sContext.aErrors.clear();
    colour_info ci;
    if (c.iColortype == 3) ci.aPalette = {0x112233, 0x445566, 0x778899, 0xAABBCC};
    header({3, 2, 8, c.iColortype}, false, true, 0, ci);
    // Row 0 fine, row 1 broken at its second pixel.
    const Bytes aData = {0, 1, 2, 3, c.iFilterbyte, 1, c.iSample, 2};
    ASSERT_EQ(start(), VEXA_NOERROR);
    EXPECT_EQ(feed({vexatest::deflate_bytes(aData)}), c.iCode);
    EXPECT_EQ(sContext.aErrors, std::vector<vexa_retcode>{c.iCode});
    EXPECT_EQ(sContext.iRows, 1);
    cleanup_rowproc(h);
    vexazlib_inflatefree(h);
    sContext.iRows = 0;
  }

  // Damaged compressed data: zlib's error, reported once with zlib's result.
  sContext.aErrors.clear();
  header({3, 2, 8, 0}, false);
  ASSERT_EQ(start(), VEXA_NOERROR);
  const Bytes aGarbage = {0x78, 0x9C, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(feed({aGarbage}), VEXA_ZLIBFAILED);
  EXPECT_EQ(sContext.aErrors, std::vector<vexa_retcode>{VEXA_ZLIBFAILED});
  EXPECT_EQ(h->sError.iErrorx1, Z_DATA_ERROR);
  cleanup_rowproc(h);
  vexazlib_inflatefree(h);

  // A damaged Adler-32 at the end of the image data: every row arrives, then the error. The
  // checksum is split across the two chunks.
  sContext.aErrors.clear();
  sContext.iRows = 0;
  header({3, 2, 8, 0}, false);
  ASSERT_EQ(start(), VEXA_NOERROR);
  Bytes aRows = vexatest::deflate_bytes(Bytes{0, 1, 2, 3, 0, 4, 5, 6});
  aRows.back() ^= 1;
  EXPECT_EQ(feed(split(aRows, {aRows.size() - 2})), VEXA_ZLIBFAILED);
  EXPECT_EQ(sContext.aErrors, std::vector<vexa_retcode>{VEXA_ZLIBFAILED});
  EXPECT_EQ(sContext.iRows, 2);
}

TEST_F(Pipeline, ImpossibleRowSizesAreOutOfMemory) {
  // 32-bit sizes would wrap for these widths; none of them may reach an allocation.
  const uint32_t aWidths[][2] = {
      {0x40000000, 6}, {0x20000000, 0}, {0x7FFFFFFF, 2}, {0x10000000, 6}};
  for (const auto& w : aWidths) {
    SCOPED_TRACE("width " + std::to_string(w[0]));
    sContext.aErrors.clear();
    h->sImage.iDatawidth = w[0];
    h->sImage.iDataheight = 1;
    h->sImage.iBitdepth = w[1] == 6 ? 16 : 8;
    h->sImage.iColortype = uint8_t(w[1]);
    h->sImage.iFilter = 0;
    h->sRow.iDataofs = 1;
    h->sRow.pTargetimage = nullptr;
    h->sRow.fRowdisplay = capture_row;
    g_iLargest = 0;
    vexa_rowroutine fInit = rowinit_routine(h->sImage.iColortype, h->sImage.iBitdepth, 0);
    ASSERT_NE(fInit, nullptr);
    EXPECT_EQ(fInit(h), VEXA_NOMEMORY);
    EXPECT_EQ(sContext.aErrors, std::vector<vexa_retcode>{VEXA_NOMEMORY});
    EXPECT_LT(g_iLargest, 0x10000000u);
    EXPECT_EQ(h->sRow.pRawrow, nullptr);
    EXPECT_EQ(cleanup_rowproc(h), VEXA_NOERROR);
  }
}

// ---- process routines: expansion and transparency

TEST_F(Pipeline, ProcessExpandsSamplesAndAppliesTransparency) {
  struct process_case {
    const char* zName;
    ImageFormat f;
    Bytes aRaw;  // data bytes of one row
    colour_info ci;
    Bytes aPixels;  // expected 8-bit pixel row
    bool bOpaque;
  };
  colour_info sGray1;
  sGray1.bTrns = true, sGray1.iGray = 1;
  colour_info sRed256;
  sRed256.bTrns = true, sRed256.iRed = 256, sRed256.iGreen = 0, sRed256.iBlue = 0;
  colour_info sPal;
  sPal.aPalette = {0x102030, 0x405060, 0x708090};
  sPal.aAlphas = {7};
  const process_case aCases[] = {
      {"2-bit grey 0x1B",
       {4, 1, 2, 0},
       {0x1B},
       {},
       {0, 0, 0, 255, 85, 85, 85, 255, 170, 170, 170, 255, 255, 255, 255, 255},
       true},
      {"1-bit grey with tRNS 1",
       {3, 1, 1, 0},
       {0x40},
       sGray1,
       {0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 255},
       false},
      {"RGB with tRNS red 256", {1, 1, 8, 2}, {0, 0, 0}, sRed256, {0, 0, 0, 255}, false},
      {"index beyond the tRNS entries",
       {2, 1, 8, 3},
       {0, 2},
       sPal,
       {0x10, 0x20, 0x30, 7, 0x70, 0x80, 0x90, 255},
       false},
      {"4-bit grey", {2, 1, 4, 0}, {0xF1}, {}, {255, 255, 255, 255, 17, 17, 17, 255}, true},
  };
  for (const process_case& c : aCases) {
    SCOPED_TRACE(c.zName);
    header(c.f, false, true, 0, c.ci);
    Bytes aData = c.aRaw;
    aData.insert(aData.begin(), 0);  // filter type None
    ASSERT_EQ(start(), VEXA_NOERROR);
    ASSERT_EQ(feed({vexatest::deflate_bytes(aData)}), VEXA_NOERROR);
    Bytes aShown;
    for (uint32_t x = 0; x < c.f.iWidth; x++)
      aShown.insert(aShown.end(), &sContext.aShown[x * 8], &sContext.aShown[x * 8] + 4);
    EXPECT_EQ(aShown, c.aPixels);
    EXPECT_EQ(bool(h->sRow.bPixelrowopaque), c.bOpaque);
    cleanup_rowproc(h);
    vexazlib_inflatefree(h);
  }
}

// ---- filter method 64 and the filter unit of sub-byte rows

TEST_F(Pipeline, IntrapixelDifferencingAndSubByteFilterUnit) {
  // RGB 8 stored (10, 250, 20) decodes to (4, 250, 14); 16-bit likewise modulo 65536.
  header({1, 1, 8, 2}, false, true, 64);
  ASSERT_EQ(start(), VEXA_NOERROR);
  ASSERT_EQ(feed({vexatest::deflate_bytes({0, 10, 250, 20})}), VEXA_NOERROR);
  EXPECT_EQ(Bytes(sContext.aShown.begin(), sContext.aShown.begin() + 4), (Bytes{4, 250, 14, 255}));
  EXPECT_EQ(stored(), (Bytes{4, 250, 14}));
  cleanup_rowproc(h);
  vexazlib_inflatefree(h);

  // Two rows with Up, so the differenced row is not what the next row is unfiltered against.
  header({1, 2, 16, 6}, false, false, 64);
  ASSERT_EQ(start(), VEXA_NOERROR);
  const Bytes aRows = {2, 0x00, 0x10, 0xFF, 0xF8, 0x00, 0x20, 0x12, 0x34,
                       2, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  ASSERT_EQ(feed({vexatest::deflate_bytes(aRows)}), VEXA_NOERROR);
  EXPECT_EQ(stored(), (Bytes{0x00, 0x08, 0xFF, 0xF8, 0x00, 0x18, 0x12, 0x34, 0x00, 0x09, 0xFF, 0xF8,
                             0x00, 0x18, 0x12, 0x34}));
  cleanup_rowproc(h);
  vexazlib_inflatefree(h);

  // 2-bit grey with Sub: each byte adds the previous byte, not the previous sample.
  header({8, 1, 2, 0}, false, false);
  ASSERT_EQ(start(), VEXA_NOERROR);
  ASSERT_EQ(feed({vexatest::deflate_bytes({1, 0x1B, 0x01})}), VEXA_NOERROR);
  EXPECT_EQ(stored(), (Bytes{0, 1, 2, 3, 0, 1, 3, 0}));  // 0x1B, 0x1C
}

// ---- store and retrieve

TEST_F(Pipeline, StoreNeverWritesOutsideTheTarget) {
  // The header says 6 x 3 but the target holds only 2 x 2 pixels.
  const ImageFormat f{6, 3, 8, 2};
  header(f, true, false);
  ASSERT_EQ(reset_object_details(h, h->sObjects.pObjzero, 2, 2, 8, 2, 0, 0, 1, false),
            VEXA_NOERROR);
  const auto s = random_samples(f, 5, 0);
  ASSERT_EQ(start(), VEXA_NOERROR);
  ASSERT_EQ(feed({vexatest::deflate_bytes(
                vexatest::encode_image(f, vexatest::pack_rows(f, s), true, {0}))}),
            VEXA_NOERROR);
  Bytes aExpected;
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 2; x++)
      for (int k = 0; k < 3; k++) aExpected.push_back(uint8_t(s[(y * 6 + x) * 3 + k]));
  EXPECT_EQ(stored(), aExpected);
}

TEST_F(Pipeline, RetrieveExpandsStoredRowsAndChecksThePalette) {
  vexa_image* pImage = nullptr;
  ASSERT_EQ(create_imageobject(h, 0, true, true, true, 3, 2, 4, 0, 0, 0, 0, 0, 0, false, 0, 0, 0, 0,
                               &pImage),
            VEXA_NOERROR);
  vexa_imagedata* d = pImage->pImagedata;
  d->pImgdata[0] = 15, d->pImgdata[1] = 1, d->pImgdata[2] = 0;
  vexa_uint8 aRow[4 * 8];
  h->sDisplay.pRetrieveimage = pImage;
  h->sRow.pPixelrow = aRow;
  h->sRow.iRowpixels = 4;  // one column more than the image: read as transparent black
  h->sRow.iCurrow = 0;
  std::memset(aRow, 0xEE, sizeof aRow);
  const vexa_retrieval sGrey = retrieve_routine(*d);
  ASSERT_NE(sGrey.fRetrieve, nullptr);
  EXPECT_TRUE(sGrey.bOpaque);
  EXPECT_EQ(sGrey.fRetrieve(h), VEXA_NOERROR);
  EXPECT_EQ(Bytes(aRow, aRow + 16),
            (Bytes{255, 255, 255, 255, 17, 17, 17, 255, 0, 0, 0, 255, 0, 0, 0, 0}));
  h->sRow.iCurrow = 2;  // beyond the image
  EXPECT_EQ(sGrey.fRetrieve(h), VEXA_NOERROR);
  EXPECT_EQ(Bytes(aRow, aRow + 16), Bytes(16, 0));

  // An indexed object with 2 palette entries holding index 2.
  d->iColortype = 3;
  d->iBitdepth = 8;
  d->iPLTEcount = 2;
  d->pImgdata[0] = 1, d->pImgdata[1] = 2;
  d->aPLTEentries[1] = {9, 8, 7};
  h->sRow.iCurrow = 0;
  h->sRow.iRowpixels = 3;
  EXPECT_EQ(retrieve_routine(*d).fRetrieve(h), VEXA_PALETTERANGE);
  EXPECT_EQ(Bytes(aRow, aRow + 4), (Bytes{9, 8, 7, 255}));
  EXPECT_EQ(sContext.aErrors, std::vector<vexa_retcode>{VEXA_PALETTERANGE});

  h->sRow.pPixelrow = nullptr;
  h->sDisplay.pRetrieveimage = nullptr;
  free_imageobject(h, pImage);
}

TEST_F(Pipeline, RetrievedRowsAreOpaqueUnlessAlphaOrTransparencySaysOtherwise) {
  // (colour type, bit depth, tRNS): retrievable, opaque. JNG types have no tRNS of their own.
  struct retrieval_case {
    uint8_t iColortype, iBitdepth;
    bool bTrns, bRetrievable, bOpaque;
  };
  const retrieval_case aCases[] = {
      {0, 4, false, true, true},   {0, 16, true, true, false},   {2, 8, true, true, false},
      {3, 8, false, true, true},   {3, 2, true, true, false},    {4, 8, false, true, false},
      {6, 16, false, true, false}, {8, 8, true, true, true},     {10, 12, false, true, true},
      {12, 8, false, true, false}, {14, 20, false, true, false}, {1, 8, false, false, false},
      {5, 8, false, false, false}, {11, 8, false, false, false}, {16, 8, false, false, false},
  };
  for (const retrieval_case& c : aCases) {
    vexa_imagedata sImage{};
    sImage.iColortype = c.iColortype;
    sImage.iBitdepth = c.iBitdepth;
    sImage.bHasTRNS = c.bTrns;
    const vexa_retrieval sRetrieval = retrieve_routine(sImage);
    EXPECT_EQ(sRetrieval.fRetrieve != nullptr, c.bRetrievable) << int(c.iColortype);
    EXPECT_EQ(sRetrieval.bOpaque, c.bOpaque) << int(c.iColortype);
  }
}

// ---- the one-shot inflate

TEST_F(Pipeline, OneShotInflateUsesAStreamOfItsOwn) {
  const Bytes aText(300, 'x');
  const Bytes aZ = vexatest::deflate_bytes(aText);
  vexa_uint8 aOut[400];
  vexa_uint32 iProduced = 0;

  struct oneshot_case {
    const char* zName;
    Bytes aIn;
    vexa_uint32 iOutsize;
    vexa_retcode iCode;
    bool bReported;
  };
  Bytes aTruncated(aZ.begin(), aZ.end() - 3);
  Bytes aTrailing = aZ;
  aTrailing.push_back(0);
  // Both inflate back-ends must refuse what zlib refuses.
  Bytes aBadadler = aZ;
  aBadadler.back() ^= 1;
  Bytes aWidewindow = aZ;
  aWidewindow[0] = 0x88;  // a 64-KiB window, header check bits kept valid
  aWidewindow[1] = 0x1C;
  const oneshot_case aCases[] = {
      {"whole", aZ, 400, VEXA_NOERROR, false},
      {"exact fit", aZ, 300, VEXA_NOERROR, false},
      {"output too small", aZ, 299, VEXA_BUFFEROVERRUN, false},
      {"truncated input", aTruncated, 400, VEXA_ZLIBFAILED, true},
      {"input after the end", aTrailing, 400, VEXA_ZLIBFAILED, true},
      {"not zlib data", Bytes{1, 2, 3, 4}, 400, VEXA_ZLIBFAILED, true},
      {"bad Adler-32", aBadadler, 400, VEXA_ZLIBFAILED, true},
      {"window beyond 32 KiB", aWidewindow, 400, VEXA_ZLIBFAILED, true},
  };

  // An image stream is open with a row in progress; the one-shot calls must not disturb it.
  const ImageFormat f{7, 4, 8, 6};
  const auto s = random_samples(f, 11, 0);
  const Bytes aImage =
      vexatest::deflate_bytes(vexatest::encode_image(f, vexatest::pack_rows(f, s), false, {4}));
  header(f, false);
  ASSERT_EQ(start(), VEXA_NOERROR);
  const auto aChunks = split(aImage, {aImage.size() / 2});
  ASSERT_EQ(feed({aChunks[0]}), VEXA_NOERROR);

  for (const oneshot_case& c : aCases) {
    SCOPED_TRACE(c.zName);
    sContext.aErrors.clear();
    EXPECT_EQ(vexazlib_inflate_oneshot(h, c.aIn.data(), vexa_uint32(c.aIn.size()), aOut, c.iOutsize,
                                       &iProduced),
              c.iCode);
    EXPECT_EQ(sContext.aErrors.size(), c.bReported ? 1u : 0u);
    if (c.iCode == VEXA_NOERROR) {
      EXPECT_EQ(iProduced, 300u);
      EXPECT_EQ(Bytes(aOut, aOut + 300), aText);
    }
  }

  sContext.aErrors.clear();
  ASSERT_EQ(feed({aChunks[1]}), VEXA_NOERROR);
  EXPECT_EQ(stored(), stored_of(f, s));
  EXPECT_TRUE(sContext.aErrors.empty());
}

}  // namespace

namespace {

// ---- the vector widening of RGB and grey rows

TEST(RowConvert, EveryVariantWidensEveryRowLengthAlike) {
  // Scalar, SSE2 and SSSE3 (the last two only where the processor has them), over row lengths
  // that end inside and after every vector step; the bytes after the row stay untouched.
  std::vector<vexa_cpufeatures> aVariants = {{false, false}};
  if (cpu_features().bSse2) aVariants.push_back({true, false});
  if (cpu_features().bSsse3) aVariants.push_back({true, true});
  std::mt19937 sRandom(3);
  for (vexa_int32 iCount = 0; iCount <= 40; iCount++) {
    // The source has no slack beyond its pixels, as at the end of the canvas-row conversion.
    Bytes aRgb(size_t(iCount) * 3);
    Bytes aGrey(static_cast<size_t>(iCount));
    for (uint8_t& b : aRgb) b = uint8_t(sRandom());
    for (uint8_t& b : aGrey) b = uint8_t(sRandom());
    Bytes aWantrgb, aWantgrey;
    for (vexa_int32 i = 0; i < iCount; i++) {
      aWantrgb.insert(aWantrgb.end(), {aRgb[3 * i], aRgb[3 * i + 1], aRgb[3 * i + 2], 255});
      aWantgrey.insert(aWantgrey.end(), {aGrey[i], aGrey[i], aGrey[i], 255});
    }
    for (const vexa_cpufeatures& f : aVariants) {
      SCOPED_TRACE(std::to_string(iCount) + " pixels, sse2 " + std::to_string(f.bSse2) +
                   ", ssse3 " + std::to_string(f.bSsse3));
      const vexa_rowconverters c = converters_for(f);
      Bytes aOut(size_t(iCount) * 4 + 8, 0xEE);
      c.fRgb8(aRgb.data(), aOut.data(), iCount);
      EXPECT_EQ(Bytes(aOut.begin(), aOut.end() - 8), aWantrgb);
      EXPECT_EQ(Bytes(aOut.end() - 8, aOut.end()), Bytes(8, 0xEE));
      std::fill(aOut.begin(), aOut.end(), 0xEE);
      c.fGrey8(aGrey.data(), aOut.data(), iCount);
      EXPECT_EQ(Bytes(aOut.begin(), aOut.end() - 8), aWantgrey);
      EXPECT_EQ(Bytes(aOut.end() - 8, aOut.end()), Bytes(8, 0xEE));
    }
  }
}

}  // namespace

// The test kit checked on its own: chunk framing and CRCs, image data against libpng, the
// checking allocator, the input stream's feeds and the canvas layouts.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/libpng_reference.h"
#include "tests/support/testkit.h"

using namespace vexatest;

namespace {

// ---- chunk builder

TEST(ChunkBuilder, IendHasTheWellKnownCrc) {
  // An IEND has no data, so its length is 0 and its CRC covers the four type letters alone. The
  // twelve bytes are therefore the same in any PNG and give a fixed answer that does not come from
  // the kit's own CRC code.
  Bytes aIend = ChunkBuilder().iend().bytes();
  EXPECT_EQ(aIend, (Bytes{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82}));
  EXPECT_EQ(chunk_id("IHDR"), 0x49484452u);
  EXPECT_EQ(chunk_name(0x49484452u), "IHDR");
}

TEST(ChunkBuilder, BreaksTheChosenChunkOnly) {
  ChunkBuilder b;
  b.signature_png().ihdr(1, 1, 8, 0).chunk("tEXt", Data().str("a").zero().str("b")).iend();
  Bytes aGood = b.bytes();
  ASSERT_EQ(b.chunk_count(), 3u);
  // An offset points at a chunk's length field. IHDR follows the 8-byte signature and takes 12
  // bytes of framing plus 13 of data, so tEXt starts at 33. A negative index counts from the end:
  // -1 is IEND, whose 12 bytes close the stream.
  EXPECT_EQ(b.chunk_offset(0), 8u);
  EXPECT_EQ(b.chunk_offset(1), 8u + 12 + 13);
  EXPECT_EQ(b.chunk_offset(-1), aGood.size() - 12);

  // bad_crc takes the chunk index, wrong_length the false length first and the index second. The
  // damage goes into what bytes() returns from here on; aGood was taken before and stays as the
  // reference.
  b.bad_crc(1).wrong_length(99, 2);
  Bytes aBad = b.bytes();
  ASSERT_EQ(aBad.size(), aGood.size());
  // Past the length and type (8 bytes) and the data "a", 0, "b" (3 bytes), so at 33 + 11 = 44.
  size_t iCrc1 = b.chunk_offset(1) + 8 + 3;  // CRC of tEXt
  size_t iLen2 = b.chunk_offset(2);
  for (size_t i = 0; i < aGood.size(); i++) {
    bool bMaychange = (i >= iCrc1 && i < iCrc1 + 4) || (i >= iLen2 && i < iLen2 + 4);
    if (!bMaychange) {
      EXPECT_EQ(aBad[i], aGood[i]) << "byte " << i;
    }
  }
  // The broken CRC is the right one with its lowest bit flipped, so it is sure to differ. Cutting
  // at 10 then leaves the signature and two bytes of IHDR's length.
  EXPECT_EQ(get_u32(&aBad[iCrc1]), get_u32(&aGood[iCrc1]) ^ 1);
  EXPECT_EQ(get_u32(&aBad[iLen2]), 99u);
  EXPECT_EQ(b.truncate(10).bytes(), Bytes(aBad.begin(), aBad.begin() + 10));
}

TEST(ChunkBuilder, SplitsImageDataAtTheGivenSizes) {
  Bytes aRaw(64 * 3 * 8, 0x5A);
  IdatOptions sOptions;
  // The sizes apply to the compressed stream: the first IDAT holds 1 byte, the second 5, and a
  // third takes the rest.
  sOptions.aSplit = {1, 5};
  ChunkBuilder b;
  b.signature_png().ihdr(64, 8, 8, 2).idat(aRaw, sOptions).iend();
  ASSERT_EQ(b.chunk_count(), 5u);  // IHDR, 3 x IDAT, IEND
  Bytes aAll = b.bytes();
  EXPECT_EQ(get_u32(&aAll[b.chunk_offset(1)]), 1u);
  EXPECT_EQ(get_u32(&aAll[b.chunk_offset(2)]), 5u);
  // The IDATs carry one zlib stream cut at arbitrary bytes, so no part inflates alone. The data
  // parts, without length, type and CRC, are joined first.
  Bytes aZlib;
  for (int i = 1; i <= 3; i++) {
    size_t iAt = b.chunk_offset(i);
    aZlib.insert(aZlib.end(), aAll.begin() + long(iAt + 8),
                 aAll.begin() + long(iAt + 8 + get_u32(&aAll[iAt])));
  }
  Bytes aFiltered = inflate_bytes(aZlib);
  // Each of the 8 rows gains a filter byte before its 192 bytes, which makes 1544. With no filters
  // chosen that byte is 0, and the row's bytes follow unchanged.
  ASSERT_EQ(aFiltered.size(), 8u * (1 + 64 * 3));
  EXPECT_EQ(aFiltered[0], 0);
  EXPECT_EQ(aFiltered[1], 0x5A);
}

struct FormatCase {
  uint32_t iDepth, iColortype;
};

TEST(ChunkBuilder, ImageDataDecodesWithLibpngForEveryFilterAndInterlace) {
  const FormatCase aFormats[] = {{1, 0}, {2, 0}, {4, 0}, {8, 0},  {16, 0}, {8, 2}, {16, 2},
                                 {2, 3}, {8, 3}, {8, 4}, {16, 4}, {8, 6},  {16, 6}};
  const std::vector<std::vector<int>> aFilterlists = {{0}, {1}, {2}, {3}, {4}, {0, 1, 2, 3, 4}};
  // The sizes reach the edges of the packing: 13 pixels at depth 1 fill 13 bits and leave 3 bits
  // of padding in the second byte, while widths 1 and 3 leave some Adam7 passes without pixels.
  const std::pair<uint32_t, uint32_t> aSizes[] = {{13, 11}, {1, 1}, {3, 9}};
  for (const FormatCase& f : aFormats) {
    for (const auto& aFilters : aFilterlists) {
      for (auto [iW, iH] : aSizes) {
        for (uint32_t iInterlace : {0u, 1u}) {
          ImageFormat sFormat{iW, iH, f.iDepth, f.iColortype};
          std::vector<uint16_t> aSamples;
          uint32_t iMax = (1u << f.iDepth) - 1;
          for (size_t i = 0; i < size_t(iW) * iH * sFormat.channels(); i++) {
            // A multiplicative hash gives the same scattered samples on each run, cut to the
            // depth's range: at depth 8 sample 0 is 0 and sample 1 is 243. Varied neighbours make
            // a wrong filter or a swapped pass show up in the comparison.
            aSamples.push_back(uint16_t((i * 2654435761u >> 7) & iMax));
          }
          Bytes aRaw = pack_rows(sFormat, aSamples);
          ChunkBuilder b;
          b.signature_png().ihdr(iW, iH, f.iDepth, f.iColortype, 0, 0, iInterlace);
          // The palette has 2^depth entries, 4 at depth 2, so that no sample is an index beyond
          // its end.
          if (f.iColortype == 3) b.plte(std::vector<uint32_t>(size_t(1) << f.iDepth, 0x102030));
          IdatOptions sOptions;
          sOptions.aFilters = aFilters;
          sOptions.aSplit = {7};
          b.idat(aRaw, sOptions).iend();
          SCOPED_TRACE(testing::Message() << "depth " << f.iDepth << " colortype " << f.iColortype
                                          << " " << iW << "x" << iH << " interlace " << iInterlace
                                          << " filters " << aFilters.size() << "/" << aFilters[0]);
          LibpngImage sDecoded;
          // The raw layout keeps the file's own depth and channels, so libpng's rows compare
          // directly with aRaw. The interlaced image must match too, as aRaw is in plain row order
          // in both cases.
          ASSERT_TRUE(libpng_decode(b.bytes(), LibpngLayout::raw, sDecoded));
          EXPECT_EQ(sDecoded.aPixels, aRaw);
        }
      }
    }
  }
}

TEST(ChunkBuilder, Adam7PassesCoverEveryPixelOnce) {
  ImageFormat sFormat{5, 3, 8, 0};
  Bytes aRaw(15);
  // At 8-bit grey a pixel is one byte, and its value here is its own index. Each byte a pass
  // extracts thus names the pixel it came from; one missed would count 0 in aSeen, one taken twice
  // 2.
  for (int i = 0; i < 15; i++) aRaw[i] = uint8_t(i);
  std::vector<int> aSeen(15, 0);
  for (int p = 0; p < 7; p++) {
    Bytes aPass = adam7_extract(sFormat, aRaw, p);
    EXPECT_EQ(aPass.size(), size_t(adam7_columns(p, 5)) * adam7_rows(p, 3));
    for (uint8_t v : aPass) aSeen[v]++;
  }
  EXPECT_EQ(aSeen, std::vector<int>(15, 1));
  EXPECT_EQ(adam7_columns(1, 4), 0u);  // pass 2 starts at column 4
  EXPECT_EQ(adam7_rows(2, 4), 0u);     // pass 3 starts at row 4
}

// ---- the checking allocator

TEST(TestApp, ReportsLeaksAndWrongFrees) {
  TestApp app;
  vexa_memalloc fAlloc = vexa_getcb_memalloc(app);
  vexa_memfree fFree = vexa_getcb_memfree(app);
  // Taken before the test's own blocks, so the later comparison does not depend on how many blocks
  // the handle holds itself.
  uint64_t iLive = app.memory().iLive;
  uint8_t* pBlock = static_cast<uint8_t*>(fAlloc(100));
  ASSERT_NE(pBlock, nullptr);
  for (int i = 0; i < 100; i++) ASSERT_EQ(pBlock[i], 0) << "memalloc must zero-fill";
  void* pWrongsize = fAlloc(8);
  fFree(pWrongsize, 9);
  // The block freed with size 9 is reported but still counts as released: just the 100-byte block
  // is left. That is why shutdown lists no leak of 8 bytes.
  EXPECT_EQ(app.memory().iLive, iLive + 1);
  int iLocal = 0;
  fFree(&iLocal, 4);

  // shutdown hands over the problems in the order they were noticed, with the leak last because it
  // is found at the end. Problems collected this way no longer fail the test when app is
  // destroyed.
  std::vector<std::string> aProblems = app.shutdown();
  ASSERT_EQ(aProblems.size(), 3u);
  EXPECT_NE(aProblems[0].find("with size 9"), std::string::npos) << aProblems[0];
  EXPECT_NE(aProblems[1].find("never allocated"), std::string::npos) << aProblems[1];
  EXPECT_NE(aProblems[2].find("block of 100 bytes"), std::string::npos) << aProblems[2];
}

TEST(TestApp, ALeakFailsTheTestAtTheEnd) {
  // The leak is reported by the destructor, so app has to live and die inside the macro's
  // statement.
  EXPECT_NONFATAL_FAILURE(
      {
        TestApp app;
        vexa_getcb_memalloc(app)(5);
      },
      "leak: block of 5 bytes");
}

TEST(TestApp, KeepsSeveralHandlesApart) {
  TestApp a, b;
  // The memory callback receives a size and no handle, so the function pointer itself has to lead
  // to the right app's records. The block of b is left unfreed on purpose.
  void* pA = vexa_getcb_memalloc(a)(10);
  void* pB = vexa_getcb_memalloc(b)(20);
  vexa_getcb_memfree(a)(pA, 10);
  EXPECT_TRUE(a.shutdown().empty());
  std::vector<std::string> aProblems = b.shutdown();
  ASSERT_EQ(aProblems.size(), 1u);
  EXPECT_NE(aProblems[0].find("block of 20 bytes"), std::string::npos) << aProblems[0];
  (void)pB;  // released by the shutdown
}

TEST(TestApp, FailsTheChosenAllocations) {
  TestApp::Config sConfig;
  // The handle normally exists once the constructor is done. Leaving it out lets the failure be
  // armed before the very first allocation.
  sConfig.bInitialize = false;
  {
    TestApp app(sConfig);
    app.fail_allocation(1);
    EXPECT_FALSE(app.initialize());
    EXPECT_EQ(app.handle(), nullptr);
  }
  TestApp app;
  vexa_memalloc fAlloc = vexa_getcb_memalloc(app);
  // The count starts at this call, not at the creation of the handle. With true the second request
  // and those after it fail, until a call with 0 ends the failures.
  app.fail_allocation(2, true);
  void* p1 = fAlloc(4);
  EXPECT_NE(p1, nullptr);
  EXPECT_EQ(fAlloc(4), nullptr);
  EXPECT_EQ(fAlloc(4), nullptr);
  app.fail_allocation(0);
  void* p4 = fAlloc(4);
  EXPECT_NE(p4, nullptr);
  vexa_getcb_memfree(app)(p1, 4);
  vexa_getcb_memfree(app)(p4, 4);
  // Ending the failures does not reset the count of the two refused requests.
  EXPECT_EQ(app.memory().iFailed, 2u);
}

// ---- the input stream

TEST(Stream, FeedsWholeSlicedAndSuspended) {
  Bytes aData(10);
  for (int i = 0; i < 10; i++) aData[i] = uint8_t(i);
  uint8_t aBuf[16];
  Stream s;

  s.set(aData, Feed::all());
  EXPECT_EQ(s.deliver(aBuf, 4), 4u);
  EXPECT_EQ(s.deliver(aBuf, 16), 6u);
  EXPECT_EQ(aBuf[0], 4);
  EXPECT_EQ(s.deliver(aBuf, 16), 0u);

  // set starts again at byte 0. A slice caps what one call delivers, and a smaller request is
  // still honoured: 3 + 2 + 3 + 2 = 10.
  s.set(aData, Feed::slice(3));
  EXPECT_EQ(s.deliver(aBuf, 16), 3u);
  EXPECT_EQ(s.deliver(aBuf, 2), 2u);
  EXPECT_EQ(s.deliver(aBuf, 16), 3u);
  EXPECT_EQ(s.deliver(aBuf, 16), 2u);
  EXPECT_TRUE(s.at_end());

  s.set(aData, Feed::suspend(4));
  EXPECT_EQ(s.deliver(aBuf, 3), 3u);
  EXPECT_EQ(s.deliver(aBuf, 8), 1u);
  EXPECT_EQ(s.deliver(aBuf, 8), 0u);  // nothing available: a count of 0
  EXPECT_TRUE(s.feed());
  EXPECT_EQ(s.deliver(aBuf, 8), 4u);
  EXPECT_EQ(aBuf[0], 4);
  // The second feed raises the available bytes from 8 to 10, not 12. It returns true because it
  // added some; false means that there was nothing left to add.
  EXPECT_TRUE(s.feed());
  EXPECT_FALSE(s.feed());  // all 10 bytes are available
  EXPECT_EQ(s.deliver(aBuf, 8), 2u);
}

TEST(Stream, ReaddataFailsAtTheChosenPosition) {
  TestApp app;
  app.set_input(Bytes(10, 7));
  app.input().iFailat = 6;
  vexa_readdata fRead = vexa_getcb_readdata(app);
  uint8_t aBuf[16];
  vexa_uint32 iGot = 99;
  EXPECT_TRUE(fRead(app, aBuf, 4, &iGot));
  EXPECT_EQ(iGot, 4u);
  // At position 4 a read of 3 would cover byte 6, so it fails as a whole and does not move the
  // position. The read of 2 after it gets bytes 4 and 5.
  EXPECT_FALSE(fRead(app, aBuf, 3, &iGot));  // would deliver byte 6
  EXPECT_TRUE(fRead(app, aBuf, 2, &iGot));
  EXPECT_EQ(iGot, 2u);
  EXPECT_FALSE(fRead(app, aBuf, 1, &iGot));
  EXPECT_EQ(app.calls().aReadsizes, (std::vector<uint32_t>{4, 3, 2, 1}));
}

// The engine reads a small PNG through a suspension-mode stream that grows 5 bytes at a time.
TEST(Stream, SuspendedReadOfASmallPngEndsCleanly) {
  TestApp app;
  app.set_input(solid_png(3, 2, 0x336699), Feed::suspend(5));
  // No call in this test sets the mode itself: choosing a suspending feed switches it on in the
  // handle.
  EXPECT_TRUE(vexa_get_suspensionmode(app));
  EXPECT_EQ(read_all(app), VEXA_NOERROR) << app.calls().describe();
  EXPECT_TRUE(app.input().at_end());
  // Resuming after a suspension must not open the stream or announce the header again.
  EXPECT_EQ(app.calls().iOpenstream, 1);
  EXPECT_EQ(app.calls().iClosestream, 1);
  EXPECT_EQ(app.calls().headers, (std::vector<std::pair<uint32_t, uint32_t>>{{3, 2}}));
  EXPECT_TRUE(app.calls().errors.empty()) << app.calls().describe();
}

// ---- the canvas

TEST(Canvas, EveryStyleStoresChannelsWhereItsLayoutSays) {
  struct StyleCase {
    vexa_uint32 iStyle;
    uint32_t iBpp;
    Bytes aPixel;  // R 1, G 2, B 3, A 4 as stored
  };
  const StyleCase aCases[] = {
      {VEXA_CANVAS_RGB8, 3, {1, 2, 3}},       {VEXA_CANVAS_BGR8, 3, {3, 2, 1}},
      {VEXA_CANVAS_RGBA8, 4, {1, 2, 3, 4}},   {VEXA_CANVAS_BGRA8, 4, {3, 2, 1, 4}},
      {VEXA_CANVAS_BGRA8PM, 4, {3, 2, 1, 4}}, {VEXA_CANVAS_ARGB8, 4, {4, 1, 2, 3}},
      {VEXA_CANVAS_ABGR8, 4, {4, 3, 2, 1}},   {VEXA_CANVAS_RGB8_A8, 3, {1, 2, 3}},
  };
  for (const StyleCase& c : aCases) {
    SCOPED_TRACE(testing::Message() << "style " << std::hex << c.iStyle);
    TestApp app;
    app.set_canvas_style(c.iStyle);
    EXPECT_EQ(vexa_get_canvasstyle(app), c.iStyle);
    app.canvas().fix(2, 2);
    app.canvas().set(1, 1, RGBA{1, 2, 3, 4});
    EXPECT_EQ(app.canvas().bytes_per_pixel(), c.iBpp);
    // Column 1 starts one pixel into the row.
    EXPECT_EQ(Bytes(app.canvas().row(1) + c.iBpp, app.canvas().row(1) + 2 * c.iBpp), c.aPixel);
    // Alpha comes back from a 4-byte pixel or from the separate alpha row of RGB8_A8. The plain
    // 3-byte styles have no place for it and read as opaque.
    uint8_t iAlpha = c.iBpp == 4 || c.iStyle == VEXA_CANVAS_RGB8_A8 ? 4 : 255;
    EXPECT_EQ(app.canvas().get(1, 1), (RGBA{1, 2, 3, iAlpha}));
    EXPECT_EQ(app.canvas().snapshot().at(1, 1), (RGBA{1, 2, 3, iAlpha}));
    if (c.iStyle == VEXA_CANVAS_RGB8_A8) {
      EXPECT_EQ(app.canvas().alpha_row(1)[1], 4);
    }
  }
}

TEST(Canvas, RowsOutsideTheCanvasAndOverrunsFailTheTest) {
  TestApp app;
  app.canvas().fix(4, 3);
  vexa_getcanvasline fLine = vexa_getcb_getcanvasline(app);
  EXPECT_EQ(fLine(app, 2), app.canvas().row(2));
  // The macro wants exactly one failure. A null line would add a second one, so this also shows
  // that a row outside still yields a pointer that can be written to.
  EXPECT_NONFATAL_FAILURE(EXPECT_NE(fLine(app, 3), nullptr), "getcanvasline(3) outside");
  app.canvas().row(1)[4 * 3] = 0;  // one byte past row 1
  EXPECT_NONFATAL_FAILURE(app.canvas().check_guards(), "past the end of canvas row 1");
  // The guard byte is put back so that a later check finds the row intact.
  app.canvas().row(1)[4 * 3] = Canvas::kGuardbyte;
}

TEST(Canvas, SizedByTheHeaderUnlessFixed) {
  TestApp app;
  vexa_processheader fHeader = vexa_getcb_processheader(app);
  EXPECT_TRUE(fHeader(app, 5, 7));
  EXPECT_EQ(app.canvas().width(), 5u);
  EXPECT_EQ(app.canvas().height(), 7u);
  app.canvas().fix(2, 2);
  // A fixed size wins over the header's, and the callback returns whatever answer the test has
  // set.
  app.answers().bProcessheader = false;
  EXPECT_FALSE(fHeader(app, 9, 9));
  EXPECT_EQ(app.canvas().width(), 2u);
}

}  // namespace

// The PNG image and colour chunk readers: sequence, length and field rules, where the data
// goes (image, object 0 of a delta image, global defaults), their records, and inflate_buffer.
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/core/handle.h"
#include "engine/objects/animation_objects.h"
#include "engine/pixels/zlib_glue.h"
#include "engine/read/chunk_records.h"
#include "engine/read/compressed.h"
#include "engine/read/dispatch.h"
#include "testkit.h"

using namespace vexatest;

namespace {

// Runs a chunk's reader as the dispatch does, linking the record it made into the list.
vexa_retcode run_reader(vexa_handle h, const char* zType, const Bytes& aData,
                        vexa::vexa_chunkhead** ppRecord = nullptr) {
  // The entry found here supplies the reader and is also passed to it. It is used without a null
  // test, so zType must name a chunk the dispatch knows.
  const vexa::vexa_chunkhead* pEntry = vexa::find_chunk_entry(chunk_id(zType));
  h->sChunks.iChunkname = chunk_id(zType);
  // Counted up before the reader runs, so the reader sees its own chunk already counted: a handle
  // whose count was set to 1 is at 2 when the reader tests it.
  h->sChunks.iChunkseq++;
  // The reader gets a writable pointer, so it works on a copy and the caller's bytes, often a row
  // of a test table, stay as they were.
  Bytes aCopy = aData;
  vexa::vexa_chunkhead* pRecord = nullptr;
  // An empty chunk reaches the reader as length 0 with a null pointer.
  const vexa_retcode iRetcode = pEntry->fRead(h, pEntry, vexa_uint32(aCopy.size()),
                                              aCopy.empty() ? nullptr : aCopy.data(), &pRecord);
  // Linked even when the reader returned an error, as long as it made a record. From here on the
  // record sits in the handle's list, so callers of run_reader only look at it and do not free it.
  if (pRecord != nullptr) vexa::add_chunk(h, pRecord);
  // Written on every call, also with null, so a caller can tell "no record made" from a pointer it
  // set beforehand.
  if (ppRecord != nullptr) *ppRecord = pRecord;
  return iRetcode;
}

// Inside an MNG after MHDR, outside any image.
void enter_top_level(vexa_handle h) {
  // The signature type alone does not make an MNG: bInmhdr is set as well, because the IHDR tests
  // expect filter method 64 to be refused after an MNG signature that no MHDR follows.
  h->sInfo.iSigtype = vexa_it_mng;
  h->sSeq.bInmhdr = true;
  h->sSeq.bHeaderknown = true;
}

// Inside the IHDR of an image of the given colour type, decoding into object 0.
void enter_image(vexa_handle h, vexa_uint8 iColortype, bool bInmng = false) {
  // Either branch sets the signature type, so a handle already at the top level can pass through
  // here again with bInmng set and keep its global defaults.
  if (bInmng) enter_top_level(h);
  if (!bInmng) h->sInfo.iSigtype = vexa_it_png;
  // Set by hand instead of reading an IHDR, which lets a test open an image with a colour type
  // that no IHDR would pass, such as 10.
  h->sSeq.bInihdr = true;
  h->sImage.iColortype = iColortype;
  h->sImage.iBitdepth = 8;
  // Object 0 becomes a 2 by 2 image of 8 bits. This call is also where an image takes over the
  // global gamma and background, so defaults must be set before enter_image for the image to get
  // them.
  ASSERT_EQ(VEXA_NOERROR, vexa::reset_object_details(h, h->sObjects.pObjzero, 2, 2, 8, iColortype,
                                                     0, 0, 0, true));
}

// Object 0 is where the image chunks of a plain image and the colour chunks of a delta image are
// expected to arrive.
vexa::vexa_imagedata* zero_data(vexa_handle h) {
  return h->sObjects.pObjzero->pImagedata;
}

// Entry i is (i, i+1, i+2), three bytes each, so a wrong index or a swapped component shows: entry
// 2 has blue 4, and 4 entries make 12 bytes.
Bytes palette_bytes(int iEntries) {
  Bytes a;
  for (int i = 0; i < iEntries; i++) {
    a.push_back(uint8_t(i));
    a.push_back(uint8_t(i + 1));
    a.push_back(uint8_t(i + 2));
  }
  return a;
}

// One reported error of the given code and nothing else.
void expect_one_error(TestApp& app, vexa_retcode iCode) {
  // Compares the whole list of reported codes, so a missing report, a second one or one repeated
  // by an outer caller all fail.
  EXPECT_EQ(std::vector<vexa_retcode>{iCode}, app.calls().error_codes()) << app.calls().describe();
}

// The animation objects in list order, which is the order their chunks were read in, so a test can
// pick the object of its n-th top-level chunk by index.
std::vector<vexa::vexa_objheader*> ani_list(vexa_handle h) {
  std::vector<vexa::vexa_objheader*> a;
  for (vexa::vexa_objheader* p = h->sObjects.pAnihead; p != nullptr; p = p->pNext) a.push_back(p);
  return a;
}

// The layout of an iCCP chunk: the name, its zero terminator, the compression method byte 0, then
// the zlib stream.
Bytes iccp_data(const std::string& zName, const Bytes& aCompressed) {
  return Data().str(zName).zero().u8(0).bytes(aCompressed);
}

}  // namespace

// ---- IHDR

TEST(ReadIhdr, FieldErrorsInTheirOrder) {
  struct Case {
    const char* zWhat;
    uint32_t iDepth, iColortype, iCompression, iFilter, iInterlace;
    vexa_retcode iExpected;
    bool bMngsignature = false;  // the MNG signature but no MHDR: the IHDR opens a PNG
  };
  // Every row breaks one rule except "depth before colour type", where depth 3 and colour type 7
  // are both wrong and the depth must be the one reported. The first three rows use depths that
  // exist for other colour types, so depth has to be judged together with the colour type.
  const Case aCases[] = {
      {"indexed 16 bits", 16, 3, 0, 0, 0, VEXA_BADBITDEPTH},
      {"RGBA 4 bits", 4, 6, 0, 0, 0, VEXA_BADBITDEPTH},
      {"gray+alpha 2 bits", 2, 4, 0, 0, 0, VEXA_BADBITDEPTH},
      {"depth 3", 3, 0, 0, 0, 0, VEXA_BADBITDEPTH},
      {"depth before colour type", 3, 7, 0, 0, 0, VEXA_BADBITDEPTH},
      {"colour type 1", 8, 1, 0, 0, 0, VEXA_BADCOLORTYPE},
      {"compression 1", 8, 2, 1, 0, 0, VEXA_BADCOMPRESSION},
      {"filter 64 in a PNG", 8, 2, 0, 64, 0, VEXA_BADFILTER},
      {"filter 64 after the MNG signature, no MHDR", 8, 2, 0, 64, 0, VEXA_BADFILTER, true},
      {"filter 1", 8, 2, 0, 1, 0, VEXA_BADFILTER},
      {"interlace 2", 8, 2, 0, 0, 2, VEXA_BADINTERLACE},
  };
  for (const Case& c : aCases) {
    // A new handle for each row, since a failed read leaves its flags and header values behind.
    TestApp app;
    ChunkBuilder b;
    if (c.bMngsignature)
      b.signature_mng();
    else
      b.signature_png();
    app.set_input(
        b.ihdr(3, 2, c.iDepth, c.iColortype, c.iCompression, c.iFilter, c.iInterlace).iend());
    // An IEND without image data would report VEXA_NOIDAT if it were reached, so the single error
    // expected below also shows that reading ended at the bad IHDR.
    EXPECT_EQ(c.iExpected, vexa_read(app)) << c.zWhat;
    expect_one_error(app, c.iExpected);
    // The header values are taken before they are tested.
    EXPECT_TRUE(app.handle()->sSeq.bInihdr) << c.zWhat;
    EXPECT_EQ(c.iColortype, app.handle()->sImage.iColortype) << c.zWhat;
    EXPECT_EQ(3u, app.handle()->sImage.iDatawidth) << c.zWhat;
  }
}

TEST(ReadIhdr, PlaceAndLength) {
  {
    TestApp app;
    // One byte short: an IHDR holds 13 bytes, two 32-bit sizes and five single bytes.
    app.set_input(ChunkBuilder().signature_png().chunk("IHDR", Data().fill(12, 1)).iend());
    EXPECT_EQ(VEXA_BADLENGTH, vexa_read(app));
    expect_one_error(app, VEXA_BADLENGTH);
  }
  {
    TestApp app;
    app.set_input(ChunkBuilder().signature_jng().ihdr(1, 1, 8, 0).iend());
    EXPECT_EQ(VEXA_NOTALLOWEDHERE, vexa_read(app));
    expect_one_error(app, VEXA_NOTALLOWEDHERE);
  }
  {
    // In a PNG, IHDR must be the first chunk.
    TestApp app;
    app.handle()->sInfo.iSigtype = vexa_it_png;
    // run_reader counts up once more, so the reader sees this IHDR as chunk 2. Its 13 bytes are
    // valid, which leaves the position as the only thing to object to.
    app.handle()->sChunks.iChunkseq = 1;
    EXPECT_EQ(VEXA_SEQUENCEERROR, run_reader(app, "IHDR", Data().u32(1).u32(1).u8(8).fill(4, 0)));
    expect_one_error(app, VEXA_SEQUENCEERROR);
  }
  {
    // A second header inside an image, and filter method 64 inside an MNG.
    TestApp app;
    enter_top_level(app);
    // 13 valid bytes with filter method 64, accepted here because enter_top_level has set bInmhdr.
    // The same value is refused in a PNG.
    const Bytes aIhdr = Data().u32(4).u32(3).u8(8).u8(2).u8(0).u8(64).u8(0);
    EXPECT_EQ(VEXA_NOERROR, run_reader(app, "IHDR", aIhdr)) << app.calls().describe();
    EXPECT_EQ(64, app.handle()->sImage.iFilter);
    EXPECT_EQ(1u, vexa_get_imagelevel(app));
    // The same bytes fail the second time because the first call left the handle inside an image,
    // and no IEND came between.
    EXPECT_EQ(VEXA_SEQUENCEERROR, run_reader(app, "IHDR", aIhdr));
  }
}

TEST(ReadIhdr, FirstHeaderOfAPngGivesTheQueryableValues) {
  struct Case {
    uint32_t iDepth, iColortype;
    vexa_uint8 iAlphadepth;
  };
  // The alpha depth follows the sample depth for types with an alpha channel (16 for RGBA of 16
  // bits, 8 for gray+alpha of 8). It is 8 for indexed images even at 2 bits a pixel, since palette
  // transparency is stored in whole bytes, and 0 for plain RGB.
  for (const Case& c : {Case{16, 6, 16}, Case{8, 4, 8}, Case{2, 3, 8}, Case{16, 2, 0}}) {
    TestApp app;
    app.set_input(ChunkBuilder().signature_png().ihdr(7, 5, c.iDepth, c.iColortype));
    // The input stops after the header, so the result of the read is left unchecked. The values
    // asked for below have to come from the IHDR alone.
    vexa_read(app);
    EXPECT_EQ(7u, vexa_get_imagewidth(app));
    EXPECT_EQ(5u, vexa_get_imageheight(app));
    EXPECT_EQ(c.iAlphadepth, vexa_get_alphadepth(app)) << "colour type " << c.iColortype;
    EXPECT_EQ(vexa_it_png, vexa_get_imagetype(app));
    // The application is told of the header once, with the same width the query functions return.
    ASSERT_EQ(1u, app.calls().headers.size());
    EXPECT_EQ(7u, app.calls().headers[0].first);
  }
}

TEST(ReadIhdr, TooLargeIsAWarningAndTheApplicationMayStop) {
  // The answer of the application's error callback decides: false ends the read with the warning's
  // own code, true lets it go on to the header callback.
  for (bool bGoon : {false, true}) {
    TestApp app;
    // The width of 101 read below is one more than this limit, the smallest value that is too
    // large.
    vexa_set_maxcanvaswidth(app, 100);
    app.answers().bErrorproc = bGoon;
    app.set_input(ChunkBuilder().signature_png().ihdr(101, 1, 8, 0));
    const vexa_retcode iRetcode = vexa_read(app);
    // Counted instead of compared as a whole list, because a read that goes on meets the end of
    // the input after the IHDR and may report that too.
    EXPECT_EQ(1, app.calls().count_error(VEXA_IMAGETOOBIG));
    if (bGoon) {
      EXPECT_NE(VEXA_IMAGETOOBIG, iRetcode);
      EXPECT_EQ(1u, app.calls().headers.size());
    } else {
      EXPECT_EQ(VEXA_IMAGETOOBIG, iRetcode);
      EXPECT_TRUE(app.calls().headers.empty());
    }
  }
  TestApp app;
  // The second way for the application to stop: refusing the header. That is not a silent end, it
  // is reported as an error of its own.
  app.answers().bProcessheader = false;
  app.set_input(ChunkBuilder().signature_png().ihdr(1, 1, 8, 0).iend());
  EXPECT_EQ(VEXA_APPSIGNALLED, vexa_read(app));
  expect_one_error(app, VEXA_APPSIGNALLED);
}

// ---- the sequence and length rules of the image-level chunks

TEST(ReadPng, SequenceAndLengthRules) {
  using Setup = std::function<void(TestApp&)>;
  // An indexed image with a palette of 2 entries, which makes 2 the longest tRNS allowed and gives
  // the later chunks a PLTE they come after.
  const Setup png_ct3 = [](TestApp& app) {
    enter_image(app, 3);
    ASSERT_EQ(VEXA_NOERROR, run_reader(app, "PLTE", palette_bytes(2)));
  };
  auto png = [](vexa_uint8 iColortype) {
    // Captured by value, since the returned function is called long after the parameter is gone.
    return [=](TestApp& app) { enter_image(app, iColortype); };
  };
  // Puts one more accepted chunk behind another setup. With an empty IDAT as that chunk the image
  // counts as having image data, which is enough for the "after IDAT" rows.
  auto after = [](Setup sFirst, const char* zType, Bytes aData) {
    return [=](TestApp& app) {
      sFirst(app);
      ASSERT_EQ(VEXA_NOERROR, run_reader(app, zType, aData)) << zType;
    };
  };
  // A new handle, with no image open and no MHDR seen.
  const Setup nothing = [](TestApp&) {};
  const Setup top = [](TestApp& app) { enter_top_level(app); };
  const Setup jng = [](TestApp& app) {
    // Only the JNG flag and colour type are set. Object 0 is not prepared as enter_image would do
    // it.
    app.handle()->sSeq.bInjhdr = true;
    app.handle()->sImage.iJngcolortype = 10;
  };
  // Inside an indexed BASI image of an MNG that has its palette and transparency already.
  const Setup basi_ct3 = [](TestApp& app) {
    enter_image(app, 3, true);
    // enter_image opened an IHDR image; the flags are exchanged so that BASI alone says an image
    // is open. The rules for repeated PLTE and tRNS and for a missing IDAT differ between the two.
    app.handle()->sSeq.bInihdr = false;
    app.handle()->sSeq.bInbasi = true;
    ASSERT_EQ(VEXA_NOERROR, run_reader(app, "PLTE", palette_bytes(2)));
    ASSERT_EQ(VEXA_NOERROR, run_reader(app, "tRNS", Bytes(2, 0)));
  };
  struct Case {
    const char* zWhat;
    Setup fSetup;
    const char* zType;
    Bytes aData;
    vexa_retcode iExpected;
  };
  // Two rows of a filter byte and two pixels of one byte, 2 * (1 + 2) = 6, the right amount for
  // the 2 by 2 image. The rows that use it therefore fail for their place or the missing palette,
  // not for their data.
  const Bytes aIdat = deflate_bytes(Bytes(6, 0));
  // Lengths sit at the edges of the rules. PLTE of 4 bytes is no multiple of 3; 771 is one, but
  // means 257 entries. tRNS of 3 bytes exceeds the palette of 2, and 257 exceeds any palette. bKGD
  // takes 1 byte for an index, 2 for gray and 6 for RGB, with or without alpha, so 2 bytes pass
  // for gray+alpha and fail for RGBA. At the top level 2 bytes of bKGD fail, as no image gives a
  // gray type.
  const Case aCases[] = {
      {"PLTE outside an image", nothing, "PLTE", palette_bytes(1), VEXA_SEQUENCEERROR},
      {"PLTE of 4 bytes", png(3), "PLTE", Bytes(4, 0), VEXA_BADLENGTH},
      {"PLTE of 771 bytes", png(3), "PLTE", Bytes(771, 0), VEXA_BADLENGTH},
      {"PLTE in a gray image", png(0), "PLTE", palette_bytes(1), VEXA_NOTALLOWEDHERE},
      {"PLTE in an RGB image", png(2), "PLTE", palette_bytes(1), VEXA_NOERROR},
      {"empty PLTE without a global one", png(3), "PLTE", {}, VEXA_EMPTYCHUNK},
      {"empty PLTE at the top level", top, "PLTE", {}, VEXA_EMPTYCHUNK},
      {"second PLTE", png_ct3, "PLTE", palette_bytes(2), VEXA_NOTREPEATABLE},
      {"PLTE after IDAT", after(png(2), "IDAT", {}), "PLTE", palette_bytes(1), VEXA_SEQUENCEERROR},
      {"PLTE in a JNG", jng, "PLTE", palette_bytes(1), VEXA_SEQUENCEERROR},
      {"tRNS beyond the palette", png_ct3, "tRNS", Bytes(3, 0), VEXA_BADLENGTH},
      {"tRNS up to the palette", png_ct3, "tRNS", Bytes(2, 0), VEXA_NOERROR},
      {"tRNS of 257 bytes", png_ct3, "tRNS", Bytes(257, 0), VEXA_BADLENGTH},
      {"tRNS of 3 bytes for gray", png(0), "tRNS", Bytes(3, 0), VEXA_BADLENGTH},
      {"tRNS of 6 bytes for RGB", png(2), "tRNS", Bytes(6, 0), VEXA_NOERROR},
      {"tRNS in gray+alpha", png(4), "tRNS", Bytes(2, 0), VEXA_NOTALLOWEDHERE},
      {"tRNS in a delta of a JNG object", png(10), "tRNS", Bytes(6, 0), VEXA_NOTALLOWEDHERE},
      {"empty tRNS without a global one", png(0), "tRNS", {}, VEXA_EMPTYCHUNK},
      {"second tRNS", after(png(0), "tRNS", Bytes(2, 0)), "tRNS", Bytes(2, 0), VEXA_NOTREPEATABLE},
      {"tRNS after IDAT", after(png(0), "IDAT", {}), "tRNS", Bytes(2, 0), VEXA_SEQUENCEERROR},
      {"gAMA of 0 bytes in an image", png(2), "gAMA", {}, VEXA_BADLENGTH},
      {"gAMA of 0 bytes at the top level", top, "gAMA", {}, VEXA_NOERROR},
      {"gAMA after PLTE", png_ct3, "gAMA", Data().u32(45455), VEXA_SEQUENCEERROR},
      {"gAMA in a JNG", jng, "gAMA", Data().u32(45455), VEXA_NOERROR},
      {"cHRM of 31 bytes", png(2), "cHRM", Bytes(31, 0), VEXA_BADLENGTH},
      {"sRGB of 2 bytes", png(2), "sRGB", Bytes(2, 0), VEXA_BADLENGTH},
      {"sRGB after IDAT", after(png(2), "IDAT", {}), "sRGB", Bytes(1, 0), VEXA_SEQUENCEERROR},
      {"bKGD of an index", png_ct3, "bKGD", Bytes(1, 0), VEXA_NOERROR},
      {"bKGD of 2 bytes for indexed", png_ct3, "bKGD", Bytes(2, 0), VEXA_BADLENGTH},
      {"bKGD of 2 bytes for gray+alpha", png(4), "bKGD", Bytes(2, 0), VEXA_NOERROR},
      {"bKGD of 2 bytes for RGBA", png(6), "bKGD", Bytes(2, 0), VEXA_BADLENGTH},
      {"bKGD of 7 bytes", png(2), "bKGD", Bytes(7, 0), VEXA_BADLENGTH},
      {"bKGD of 2 bytes at the top level", top, "bKGD", Bytes(2, 0), VEXA_BADLENGTH},
      {"bKGD of 6 bytes in a JNG", jng, "bKGD", Bytes(6, 0), VEXA_NOERROR},
      {"bKGD after IDAT", after(png(0), "IDAT", {}), "bKGD", Bytes(2, 0), VEXA_SEQUENCEERROR},
      {"IDAT outside an image", top, "IDAT", aIdat, VEXA_SEQUENCEERROR},
      {"IDAT of an indexed image without PLTE", png(3), "IDAT", aIdat, VEXA_NOPLTE},
      {"empty IDAT", png(0), "IDAT", {}, VEXA_NOERROR},
      {"IEND of 1 byte", png(0), "IEND", Bytes(1, 0), VEXA_BADLENGTH},
      {"IEND without IDAT", png(0), "IEND", {}, VEXA_NOIDAT},
      {"IEND after an empty IDAT", after(png(0), "IDAT", {}), "IEND", {}, VEXA_NOERROR},
      {"IEND outside an image", top, "IEND", {}, VEXA_SEQUENCEERROR},
      {"second PLTE in a BASI image", basi_ct3, "PLTE", palette_bytes(3), VEXA_NOERROR},
      {"second tRNS in a BASI image", basi_ct3, "tRNS", Bytes(1, 0), VEXA_NOERROR},
      {"IEND of a BASI image without IDAT", basi_ct3, "IEND", {}, VEXA_NOERROR},
  };
  for (const Case& c : aCases) {
    TestApp app;
    c.fSetup(app);
    // Drops what the setup caused, so that the error list below belongs to the tested chunk alone.
    app.calls().clear();
    // The retcode and the reported error must agree: a failing reader reports its code once, an
    // accepting one reports nothing.
    EXPECT_EQ(c.iExpected, run_reader(app, c.zType, c.aData)) << c.zWhat;
    if (c.iExpected == VEXA_NOERROR)
      EXPECT_TRUE(app.calls().errors.empty()) << c.zWhat << "\n" << app.calls().describe();
    else
      EXPECT_EQ(std::vector<vexa_retcode>{c.iExpected}, app.calls().error_codes()) << c.zWhat;
  }
}

TEST(ReadPng, EndOfImageClearsTheImageFlags) {
  TestApp app;
  vexa_handle h = app;
  enter_image(h, 3);
  ASSERT_EQ(VEXA_NOERROR, run_reader(h, "PLTE", palette_bytes(1)));
  ASSERT_EQ(VEXA_NOERROR, run_reader(h, "tRNS", Bytes(1, 9)));
  // An empty IDAT marks image data as seen, which is all that IEND asks for.
  ASSERT_EQ(VEXA_NOERROR, run_reader(h, "IDAT", {}));
  EXPECT_TRUE(h->sSeq.bSeenidat);
  ASSERT_EQ(VEXA_NOERROR, run_reader(h, "IEND", {}));
  // A flag that stayed set would make the next image's PLTE or tRNS look repeated, or its early
  // chunks look as if they came after the image data.
  EXPECT_FALSE(h->sSeq.bInihdr || h->sSeq.bSeenplte || h->sSeq.bSeentrns || h->sSeq.bSeenidat);
}

// ---- where the data goes

TEST(ReadPng, ImageChunksFillTheReceivingImage) {
  TestApp app;
  vexa_handle h = app;
  enter_image(h, 3);
  // gAMA, cHRM and sRGB come before PLTE, as gAMA after PLTE is a sequence error. tRNS and bKGD
  // follow it, since their lengths and values refer to the palette.
  ASSERT_EQ(VEXA_NOERROR, run_reader(h, "gAMA", Data().u32(45455)));
  // Eight different values in chunk order, so a mixed-up field shows: the white point x is first
  // and the blue y last.
  ASSERT_EQ(VEXA_NOERROR,
            run_reader(h, "cHRM", Data().u32(1).u32(2).u32(3).u32(4).u32(5).u32(6).u32(7).u32(8)));
  ASSERT_EQ(VEXA_NOERROR, run_reader(h, "sRGB", Bytes{2}));
  ASSERT_EQ(VEXA_NOERROR, run_reader(h, "PLTE", palette_bytes(3)));
  ASSERT_EQ(VEXA_NOERROR, run_reader(h, "tRNS", Bytes{10, 20}));
  ASSERT_EQ(VEXA_NOERROR, run_reader(h, "bKGD", Bytes{2}));
  const vexa::vexa_imagedata* d = zero_data(h);
  EXPECT_TRUE(d->bHasGAMA && d->bHasCHRM && d->bHasSRGB && d->bHasPLTE && d->bHasTRNS &&
              d->bHasBKGD);
  EXPECT_EQ(45455u, d->iGamma);
  EXPECT_EQ(1u, d->iWhitepointx);
  EXPECT_EQ(8u, d->iPrimarybluey);
  EXPECT_EQ(2, d->iRenderingintent);
  EXPECT_EQ(3u, d->iPLTEcount);
  // Entry 2 of palette_bytes is (2, 3, 4).
  EXPECT_EQ(4, d->aPLTEentries[2].iBlue);
  EXPECT_EQ(2u, d->iTRNScount);
  EXPECT_EQ(20, d->aTRNSentries[1]);
  EXPECT_EQ(2, d->iBKGDindex);
  // The palette length is kept in the handle's image state as well as in the object.
  EXPECT_EQ(3u, h->sImage.iPltecount);
  EXPECT_EQ(nullptr, h->sObjects.pAnihead);  // image-level chunks replay with their image

  TestApp app2;
  vexa_handle h2 = app2;
  enter_image(h2, 0);
  // Gray and RGB samples are 16-bit with the high byte first, even for an image of 8 bits: the
  // bytes 1, 2 give 0x0102.
  ASSERT_EQ(VEXA_NOERROR, run_reader(h2, "tRNS", Bytes{1, 2}));
  ASSERT_EQ(VEXA_NOERROR, run_reader(h2, "bKGD", Bytes{3, 4}));
  EXPECT_EQ(0x0102, zero_data(h2)->iTRNSgray);
  EXPECT_EQ(0x0304, zero_data(h2)->iBKGDgray);
  TestApp app3;
  vexa_handle h3 = app3;
  enter_image(h3, 2);
  ASSERT_EQ(VEXA_NOERROR, run_reader(h3, "tRNS", Bytes{0, 1, 0, 2, 0, 3}));
  ASSERT_EQ(VEXA_NOERROR, run_reader(h3, "bKGD", Bytes{0, 4, 0, 5, 0, 6}));
  // Blue is the third sample, bytes 4 and 5, so the last pair {0, 3} gives 3. Checking the last
  // one also shows the offsets of those before it.
  EXPECT_EQ(3, zero_data(h3)->iTRNSblue);
  EXPECT_EQ(6, zero_data(h3)->iBKGDblue);
}

TEST(ReadPng, TopLevelChunksSetTheGlobalDefaultsAndReplay) {
  TestApp app;
  vexa_handle h = app;
  enter_top_level(h);
  // Here gAMA may follow PLTE: the order between these chunks is a rule inside an image, not at
  // the top level.
  ASSERT_EQ(VEXA_NOERROR, run_reader(h, "PLTE", palette_bytes(4)));
  ASSERT_EQ(VEXA_NOERROR, run_reader(h, "tRNS", Bytes{7, 8}));
  ASSERT_EQ(VEXA_NOERROR, run_reader(h, "gAMA", Data().u32(50000)));
  ASSERT_EQ(VEXA_NOERROR, run_reader(h, "sRGB", Bytes{1}));
  // Always three 16-bit samples at the top level, where no colour type is known that could allow a
  // shorter form.
  ASSERT_EQ(VEXA_NOERROR, run_reader(h, "bKGD", Data().u16(1).u16(2).u16(3)));
  EXPECT_TRUE(h->sGlobal.bGlobalplte && h->sGlobal.bGlobaltrns && h->sGlobal.bGlobalgama &&
              h->sGlobal.bGlobalsrgb && h->sGlobal.bGlobalbkgd);
  EXPECT_EQ(4u, h->sGlobal.iGlobalpltecount);
  EXPECT_EQ(2u, h->sGlobal.iGlobaltrnscount);
  EXPECT_EQ(50000u, h->sGlobal.iGlobalgamma);
  EXPECT_EQ(3, h->sGlobal.iGlobalbkgdblue);
  // An empty top-level gAMA withdraws the default, and is recorded for replay all the same.
  ASSERT_EQ(VEXA_NOERROR, run_reader(h, "gAMA", {}));
  EXPECT_FALSE(h->sGlobal.bGlobalgama);
  std::vector<vexa::vexa_objheader*> aList = ani_list(h);
  // One animation object for each accepted chunk: PLTE, tRNS, gAMA, sRGB, bKGD and the empty gAMA,
  // at the indexes 0 to 5.
  ASSERT_EQ(6u, aList.size());
  EXPECT_TRUE(reinterpret_cast<vexa::vexa_ani_gama*>(aList[5])->sFields.bEmpty);
  // Index 2 is the gAMA of 50000. Replaying it brings back the default that the empty chunk at
  // index 5 withdrew.
  ASSERT_EQ(VEXA_NOERROR, aList[2]->fReplay(h, aList[2]));
  EXPECT_TRUE(h->sGlobal.bGlobalgama);

  // The image takes the global colour at its header, and the palette and transparency
  // when it asks for them with empty chunks: all 256 entries and the global count.
  h->sGlobal.aGlobalplteentries[200] = {1, 2, 3};
  enter_image(h, 3, true);
  EXPECT_TRUE(zero_data(h)->bHasGAMA);
  EXPECT_EQ(50000u, zero_data(h)->iGamma);
  EXPECT_TRUE(zero_data(h)->bHasBKGD);
  // Gamma and background are already in the image at this point, but the palette is not: it waits
  // for the empty PLTE below.
  EXPECT_FALSE(zero_data(h)->bHasPLTE);
  ASSERT_EQ(VEXA_NOERROR, run_reader(h, "PLTE", {}));
  EXPECT_EQ(4u, zero_data(h)->iPLTEcount);
  EXPECT_EQ(3, zero_data(h)->aPLTEentries[200].iBlue);
  // No tRNS chunk was read in this image. For an indexed image the empty PLTE brings the global
  // transparency along with the palette.
  EXPECT_TRUE(zero_data(h)->bHasTRNS);
  EXPECT_EQ(2u, zero_data(h)->iTRNScount);
  EXPECT_EQ(8, zero_data(h)->aTRNSentries[1]);
}

TEST(ReadPng, GlobalTransparencyMustFitTheImage) {
  struct Case {
    const char* zWhat;
    Bytes aGlobal;
    vexa_uint8 iColortype;
    const char* zType;  // the empty chunk that asks for it
    vexa_retcode iExpected;
  };
  // The global palette has 4 entries, so 4 transparency bytes fit and 5 do not. Gray needs exactly
  // one 16-bit sample (2 bytes), RGB three (6 bytes). An indexed image asks with an empty PLTE,
  // the others with an empty tRNS.
  const Case aCases[] = {
      {"0 bytes for a palette", {}, 3, "PLTE", VEXA_BADGLOBALLENGTH},
      {"longer than the palette", Bytes(5, 1), 3, "PLTE", VEXA_BADGLOBALLENGTH},
      {"as long as the palette", Bytes(4, 1), 3, "PLTE", VEXA_NOERROR},
      {"gray sample", {0, 9}, 0, "tRNS", VEXA_NOERROR},
      {"gray from 6 bytes", Bytes(6, 1), 0, "tRNS", VEXA_BADGLOBALLENGTH},
      {"RGB sample", Bytes(6, 1), 2, "tRNS", VEXA_NOERROR},
      {"RGB from 2 bytes", {0, 9}, 2, "tRNS", VEXA_BADGLOBALLENGTH},
  };
  for (const Case& c : aCases) {
    TestApp app;
    vexa_handle h = app;
    enter_top_level(h);
    ASSERT_EQ(VEXA_NOERROR, run_reader(h, "PLTE", palette_bytes(4)));
    // Accepted whatever its length, even 0 or 5 bytes: the bytes can be judged only when an image
    // with a known colour type takes them, and the error then comes from that image's chunk.
    ASSERT_EQ(VEXA_NOERROR, run_reader(h, "tRNS", c.aGlobal)) << c.zWhat;
    enter_image(h, c.iColortype, true);
    // The log is emptied so that only the chunk that asks for the global data can account for the
    // error.
    app.calls().clear();
    EXPECT_EQ(c.iExpected, run_reader(h, c.zType, {})) << c.zWhat;
    if (c.iExpected != VEXA_NOERROR) expect_one_error(app, c.iExpected);
  }
  // An empty tRNS reads a gray sample from the global bytes.
  TestApp app;
  vexa_handle h = app;
  enter_top_level(h);
  ASSERT_EQ(VEXA_NOERROR, run_reader(h, "tRNS", Bytes{1, 2}));
  enter_image(h, 0, true);
  ASSERT_EQ(VEXA_NOERROR, run_reader(h, "tRNS", {}));
  EXPECT_EQ(0x0102, zero_data(h)->iTRNSgray);
}

TEST(ReadPng, DeltaImageColourGoesToObjectZero) {
  TestApp app;
  vexa_handle h = app;
  enter_image(h, 3, true);
  vexa::vexa_image* pTarget = nullptr;
  // The object the delta applies to, number 5, with the same size, depth and colour type as object
  // 0. It stands apart from object 0, which is what lets the test see where each chunk went.
  ASSERT_EQ(VEXA_NOERROR, vexa::create_imageobject(h, 5, true, true, true, 2, 2, 8, 3, 0, 0, 0, 0,
                                                   0, false, 0, 0, 0, 0, &pTarget));
  h->sObjects.pCurrentobject = pTarget;
  // With this flag set, colour data is collected in object 0 while the current object stays
  // unchanged, apart from the background.
  h->sSeq.bIndhdr = true;
  ASSERT_EQ(VEXA_NOERROR, run_reader(h, "gAMA", Data().u32(1234)));
  ASSERT_EQ(VEXA_NOERROR, run_reader(h, "PLTE", palette_bytes(2)));
  ASSERT_EQ(VEXA_NOERROR, run_reader(h, "bKGD", Bytes{1}));
  EXPECT_EQ(1234u, zero_data(h)->iGamma);
  EXPECT_EQ(2u, zero_data(h)->iPLTEcount);
  // The values just found in object 0 must not have reached the target too.
  EXPECT_FALSE(pTarget->pImagedata->bHasGAMA);
  EXPECT_FALSE(pTarget->pImagedata->bHasPLTE);
  EXPECT_TRUE(pTarget->pImagedata->bHasBKGD);  // the background goes to the receiving image
  EXPECT_FALSE(zero_data(h)->bHasBKGD);
  // A delta that changes nothing carries no image data.
  h->sImage.iDeltatype = 7;
  EXPECT_EQ(VEXA_NOTALLOWEDHERE, run_reader(h, "IDAT", deflate_bytes(Bytes(3, 0))));
}

// ---- iCCP

TEST(ReadIccp, ProfileInAnImageAndAtTheTopLevel) {
  const Bytes aProfile = Data().str("a profile of some bytes").fill(100, 7);
  TestApp app;
  vexa_handle h = app;
  enter_image(h, 2);
  vexa::vexa_chunkhead* pRecord = nullptr;
  // The record is asked for as well, because the profile goes to two places, the image and the
  // stored chunk, each with its own size to check.
  ASSERT_EQ(VEXA_NOERROR,
            run_reader(h, "iCCP", iccp_data("Name", deflate_bytes(aProfile)), &pRecord));
  const vexa::vexa_imagedata* d = zero_data(h);
  EXPECT_TRUE(d->bHasICCP);
  ASSERT_EQ(aProfile.size(), d->iProfilesize);
  // The image holds the inflated profile, not the compressed bytes of the chunk.
  EXPECT_EQ(0, std::memcmp(d->pProfile, aProfile.data(), aProfile.size()));
  EXPECT_TRUE(h->sSeq.bSeeniccp);
  ASSERT_NE(nullptr, pRecord);
  const auto* pIccp = reinterpret_cast<const vexa::vexa_chunk_iccp*>(pRecord);
  EXPECT_FALSE(pIccp->bEmpty);
  EXPECT_EQ(4u, pIccp->iNamesize);
  EXPECT_STREQ("Name", pIccp->zName);
  EXPECT_EQ(aProfile.size(), pIccp->iProfilesize);
  // A second profile replaces the first.
  h->sSeq.bSeeniccp = false;
  ASSERT_EQ(VEXA_NOERROR, run_reader(h, "iCCP", iccp_data("", deflate_bytes(Bytes(3, 1)))));
  EXPECT_EQ(3u, zero_data(h)->iProfilesize);

  TestApp top;
  vexa_handle t = top;
  enter_top_level(t);
  ASSERT_EQ(VEXA_NOERROR, run_reader(t, "iCCP", iccp_data("x", deflate_bytes(aProfile))));
  EXPECT_TRUE(t->sGlobal.bGlobaliccp);
  EXPECT_EQ(aProfile.size(), t->sGlobal.iGlobalprofilesize);
  // An empty iCCP at the top level withdraws the default and leaves no profile pointer behind.
  ASSERT_EQ(VEXA_NOERROR, run_reader(t, "iCCP", {}));
  EXPECT_FALSE(t->sGlobal.bGlobaliccp);
  EXPECT_EQ(nullptr, t->sGlobal.pGlobalprofile);
  std::vector<vexa::vexa_objheader*> aList = ani_list(t);
  ASSERT_EQ(2u, aList.size());
  // The global profile was gone by now, so the animation object must hold the profile bytes itself
  // for the replay to restore all of them.
  ASSERT_EQ(VEXA_NOERROR, aList[0]->fReplay(t, aList[0]));
  EXPECT_EQ(aProfile.size(), t->sGlobal.iGlobalprofilesize);
}

TEST(ReadIccp, BadLayoutsAndDamagedData) {
  // Text that compresses little, so that damage shows before the output outgrows its buffer.
  std::mt19937 sRandom(3);
  Bytes aText(300);
  for (uint8_t& b : aText) b = uint8_t('a' + sRandom() % 26);
  Bytes aDamaged = deflate_bytes(aText);
  // Changes four bits of one byte in the middle, behind the zlib header and well before the check
  // value.
  aDamaged[aDamaged.size() / 2] ^= 0x55;
  Bytes aTruncated = deflate_bytes(aText);
  // A zlib stream ends with a 4-byte Adler-32. Without it the output is complete, but the stream
  // never reports its end, and that must count as a failure.
  aTruncated.resize(aTruncated.size() - 4);  // without its check value
  struct Case {
    const char* zWhat;
    Bytes aData;
    vexa_retcode iExpected;
  };
  // A chunk without any zero byte has no separator; one that ends at the terminator or right after
  // the method byte is too short. {0, 0} is the shortest of these: an empty name and a method byte
  // with no data. One extra byte behind a complete stream is an error as well.
  const Case aCases[] = {
      {"1 byte", Bytes{0}, VEXA_BADLENGTH},
      {"no name terminator", Data().str("name without end"), VEXA_NOSEPARATOR},
      {"ends at the terminator", Data().str("name").zero(), VEXA_BADLENGTH},
      {"ends after the method byte", Data().str("name").zero().u8(0), VEXA_BADLENGTH},
      {"two bytes, both zero", Bytes{0, 0}, VEXA_BADLENGTH},
      {"damaged profile", iccp_data("name", aDamaged), VEXA_ZLIBFAILED},
      {"input after the stream", iccp_data("name", Data().bytes(deflate_bytes(Bytes(9, 1))).u8(0)),
       VEXA_ZLIBFAILED},
      {"truncated stream", iccp_data("name", aTruncated), VEXA_ZLIBFAILED},
  };
  for (const Case& c : aCases) {
    TestApp app;
    enter_image(app, 2);
    EXPECT_EQ(c.iExpected, run_reader(app, "iCCP", c.aData)) << c.zWhat;
    expect_one_error(app, c.iExpected);
    // A failed profile leaves the image without one, not with the part that was inflated before
    // the error.
    EXPECT_FALSE(zero_data(app)->bHasICCP) << c.zWhat;
  }
  TestApp app;
  enter_image(app, 2);
  EXPECT_EQ(VEXA_BADLENGTH, run_reader(app, "iCCP", {}));  // empty only at the top level
}

TEST(ReadIccp, PhotoshopsBrokenProfileStandsForSrgb) {
  // Both lengths carry the same name and the same unusable data. Neither is an error, though other
  // damaged profiles give VEXA_ZLIBFAILED, but only the chunk of exactly 2615 bytes is turned into
  // sRGB; the one a byte shorter is dropped.
  for (vexa_uint32 iLength : {2615u, 2614u}) {
    TestApp app;
    vexa_handle h = app;
    enter_image(h, 2);
    // The name, its terminator, the method byte, then data that is no zlib stream.
    Bytes aData = Data().str("Photoshop ICC profile").zero().u8(0);
    // The name, terminator and method byte take 21 + 1 + 1 = 23 bytes, so 2592 bytes of 0xEE
    // follow in the longer chunk.
    aData.resize(iLength, 0xEE);
    vexa::vexa_chunkhead* pRecord = nullptr;
    EXPECT_EQ(VEXA_NOERROR, run_reader(h, "iCCP", aData, &pRecord)) << iLength;
    EXPECT_FALSE(zero_data(h)->bHasICCP);
    EXPECT_FALSE(h->sSeq.bSeeniccp);
    if (iLength == 2615) {
      EXPECT_TRUE(h->sSeq.bSeensrgb);
      EXPECT_TRUE(zero_data(h)->bHasSRGB);
      EXPECT_EQ(0, zero_data(h)->iRenderingintent);
      ASSERT_NE(nullptr, pRecord);
      // The record takes the name of the chunk it now stands for, so the stored list shows an sRGB
      // and no iCCP.
      EXPECT_EQ(chunk_id("sRGB"), pRecord->iChunkname);
    } else {
      EXPECT_FALSE(h->sSeq.bSeensrgb);
      // The dropped profile leaves nothing at all: no flag, no image data and no record.
      EXPECT_EQ(nullptr, pRecord);
    }
  }
}

// ---- inflate_buffer

TEST(InflateBuffer, SizesResultsAndTermination) {
  TestApp app;
  vexa_handle h = app;
  // Neither null nor 0 to begin with, so the checks show that the call for empty input wrote all
  // three results. The pointer is not followed.
  vexa_uint8* pOut = reinterpret_cast<vexa_uint8*>(1);
  vexa_uint32 iSize = 1, iLength = 1;
  ASSERT_EQ(VEXA_NOERROR, vexa::inflate_buffer(h, nullptr, 0, &pOut, &iSize, &iLength));
  EXPECT_EQ(nullptr, pOut);
  EXPECT_EQ(0u, iSize + iLength);

  // No ratio to the compressed size limits the output (zlib reaches about 1000:1): a text of
  // 4 MiB of zeros inflates whole, with its terminating zero.
  const Bytes aDense = deflate_bytes(Bytes(size_t(4) << 20, 0));
  // 4 MiB is 4194304 bytes, so the compressed form must be below 8389 bytes. This makes sure the
  // input really is as dense as the case needs.
  ASSERT_LT(aDense.size() * 500, size_t(4) << 20);
  ASSERT_EQ(VEXA_NOERROR, vexa::inflate_buffer(h, aDense.data(), vexa_uint32(aDense.size()), &pOut,
                                               &iSize, &iLength));
  EXPECT_EQ(size_t(4) << 20, iLength);
  // iSize is what was allocated and iLength what was inflated. The difference is at least the one
  // byte of the terminator.
  EXPECT_GT(iSize, iLength);
  EXPECT_EQ(0, pOut[iLength]);  // a terminated text
  // Freed with iSize, the allocated size, not with the length of the text.
  vexa::free_bytes(h, pOut, iSize);
  EXPECT_TRUE(app.calls().errors.empty());

  // Only the fixed limit stops it.
  const Bytes aOver = deflate_bytes(Bytes(vexa::kMaxinflatebuffer, 0));
  EXPECT_EQ(VEXA_BUFFEROVERRUN, vexa::inflate_buffer(h, aOver.data(), vexa_uint32(aOver.size()),
                                                     &pOut, &iSize, &iLength));
  // On failure the caller gets null and has nothing to free. The pointer from the call before was
  // released above.
  EXPECT_EQ(nullptr, pOut);
  expect_one_error(app, VEXA_BUFFEROVERRUN);

  // Small output: the first buffer of 1 KiB suffices.
  app.calls().clear();
  const Bytes aSmall = deflate_bytes(Data().str("hello"));
  ASSERT_EQ(VEXA_NOERROR, vexa::inflate_buffer(h, aSmall.data(), vexa_uint32(aSmall.size()), &pOut,
                                               &iSize, &iLength));
  EXPECT_EQ(1024u, iSize);
  // Relies on the terminator, as the 5 compressed bytes of text carry no zero of their own.
  EXPECT_STREQ("hello", reinterpret_cast<const char*>(pOut));
  vexa::free_bytes(h, pOut, iSize);
}

TEST(InflateBuffer, LeavesAnOpenImageStreamAlone) {
  TestApp app;
  vexa_handle h = app;
  // Opens the handle's own stream, the one image data is inflated with. A text chunk or profile
  // may have to be inflated while it is open.
  ASSERT_EQ(VEXA_NOERROR, vexa::vexazlib_inflateinit(h));
  // A copy of the stream state, compared byte by byte after the call: inflate_buffer has to work
  // with a stream of its own.
  const z_stream sBefore = h->sZlib.zStream;
  const Bytes aZ = deflate_bytes(Bytes(50, 3));
  vexa_uint8* pOut;
  vexa_uint32 iSize, iLength;
  ASSERT_EQ(VEXA_NOERROR,
            vexa::inflate_buffer(h, aZ.data(), vexa_uint32(aZ.size()), &pOut, &iSize, &iLength));
  vexa::free_bytes(h, pOut, iSize);
  EXPECT_TRUE(h->sZlib.bInflating);
  EXPECT_EQ(0, std::memcmp(&sBefore, &h->sZlib.zStream, sizeof(z_stream)));
  // Ends the stream opened at the start of the test; inflate_buffer neither closed it nor may
  // close it.
  vexa::vexazlib_inflatefree(h);
}

// ---- records

TEST(ReadPng, RecordsOfAStoredDatastream) {
  TestApp app;
  vexa_handle h = app;
  // Storing is on without being asked for, which the record checks of this test depend on.
  ASSERT_TRUE(vexa_get_storechunks(h));
  enter_image(h, 3);
  vexa::vexa_chunkhead* pPlte;
  vexa::vexa_chunkhead* pTrns;
  vexa::vexa_chunkhead* pBkgd;
  vexa::vexa_chunkhead* pEmpty;
  ASSERT_EQ(VEXA_NOERROR, run_reader(h, "PLTE", palette_bytes(2), &pPlte));
  ASSERT_EQ(VEXA_NOERROR, run_reader(h, "tRNS", Bytes{5}, &pTrns));
  ASSERT_EQ(VEXA_NOERROR, run_reader(h, "bKGD", Bytes{1}, &pBkgd));
  ASSERT_EQ(VEXA_NOERROR, run_reader(h, "IDAT", {}, &pEmpty));
  // The head is cast to the record type of the chunk that was read. Nothing checks the cast, so
  // each type here must match the chunk name given to run_reader.
  const auto* p = reinterpret_cast<const vexa::vexa_chunk_plte*>(pPlte);
  EXPECT_EQ(2u, p->iEntrycount);
  EXPECT_EQ(3, p->aEntries[1].iBlue);
  const auto* t = reinterpret_cast<const vexa::vexa_chunk_trns*>(pTrns);
  EXPECT_FALSE(t->sFields.bGlobal);
  // The record keeps the colour type it was read under, since this decides which of its fields
  // hold data: the alpha table for type 3, samples for gray and RGB.
  EXPECT_EQ(3, t->sFields.iType);
  EXPECT_EQ(1u, t->sFields.iCount);
  EXPECT_EQ(5, t->sFields.aAlpha[0]);
  const auto* b = reinterpret_cast<const vexa::vexa_chunk_bkgd*>(pBkgd);
  EXPECT_EQ(3, b->iType);
  EXPECT_EQ(1, b->iIndex);
  const auto* e = reinterpret_cast<const vexa::vexa_chunk_idat*>(pEmpty);
  EXPECT_TRUE(e->bEmpty);
  EXPECT_EQ(nullptr, e->pData);

  TestApp top;
  enter_top_level(top);
  vexa::vexa_chunkhead* pGlobal;
  // Three bytes fit neither a gray nor an RGB sample, yet are accepted: at the top level the
  // record marks them as global and keeps them raw.
  ASSERT_EQ(VEXA_NOERROR, run_reader(top, "tRNS", Bytes{1, 2, 3}, &pGlobal));
  const auto* g = reinterpret_cast<const vexa::vexa_chunk_trns*>(pGlobal);
  EXPECT_TRUE(g->sFields.bGlobal);
  EXPECT_EQ(3u, g->sFields.iRawlen);
  EXPECT_EQ(3, g->sFields.aRawdata[2]);

  // With chunk storing off no reader makes a record.
  TestApp off;
  vexa_set_storechunks(off, false);
  enter_image(off, 3);
  // Starts as a non-null value, so the null found below was written by the call and was not there
  // from the start.
  vexa::vexa_chunkhead* pNone = reinterpret_cast<vexa::vexa_chunkhead*>(1);
  ASSERT_EQ(VEXA_NOERROR, run_reader(off, "PLTE", palette_bytes(1), &pNone));
  EXPECT_EQ(nullptr, pNone);
}

// A whole PNG through the read loop, with an empty IDAT before the data (PNG allows
// zero-length chunks): it reads to the end and its records carry what the chunks held.
TEST(ReadPng, StoredRecordsOfAWholePng) {
  TestApp app;
  // The same width, height, depth and colour type as the IHDR written below. They must agree, or
  // the image data would not fill the image: 3 * 2 * 3 = 18 bytes of pixels.
  const ImageFormat sFormat{3, 2, 8, 2};
  const Bytes aRaw(sFormat.image_bytes(), 0x40);
  ChunkBuilder sPng;
  sPng.signature_png().ihdr(3, 2, 8, 2, 0, 0, 0).chunk("IDAT").idat(aRaw).iend();
  app.set_input(sPng);
  ASSERT_EQ(VEXA_NOERROR, vexa_read(app)) << app.calls().describe();
  EXPECT_TRUE(app.calls().errors.empty()) << app.calls().describe();
  vexa_handle h = app;
  ASSERT_NE(nullptr, h->sChunks.pFirstchunk);
  EXPECT_EQ(chunk_id("IHDR"), h->sChunks.iFirstchunkname);
  const auto* r = reinterpret_cast<const vexa::vexa_chunk_ihdr*>(h->sChunks.pFirstchunk);
  EXPECT_EQ(3u, r->sFields.iWidth);
  EXPECT_EQ(2u, r->sFields.iHeight);
  EXPECT_EQ(8, r->sFields.iBitdepth);
  EXPECT_EQ(2, r->sFields.iColortype);
  // The records are linked in the order of the chunks: IHDR, the empty IDAT, the IDAT with data,
  // IEND. The empty one keeps its place in the list.
  const auto* e = reinterpret_cast<const vexa::vexa_chunk_idat*>(r->sHeader.pNext);
  ASSERT_NE(nullptr, e);
  EXPECT_TRUE(e->bEmpty);
  EXPECT_EQ(nullptr, e->pData);
  const auto* i = reinterpret_cast<const vexa::vexa_chunk_idat*>(e->sHeader.pNext);
  ASSERT_NE(nullptr, i);
  EXPECT_FALSE(i->bEmpty);
  // The record holds the chunk's bytes still compressed, so they are compared with the pixels
  // encoded and deflated again.
  EXPECT_EQ(deflate_bytes(encode_image(sFormat, aRaw, false, {0})),
            Bytes(i->pData, i->pData + i->iDatasize));
  ASSERT_NE(nullptr, i->sHeader.pNext);
  EXPECT_EQ(chunk_id("IEND"), i->sHeader.pNext->iChunkname);
}

// A large IDAT keeps the block it was read into; a small one is copied out of the read buffer.
// Either way the record holds the chunk's bytes and frees what it holds (the checking
// allocator sees every size).
TEST(ReadPng, StoredImageDataKeepsTheBlockItWasReadInto) {
  TestApp app;
  // 100 * 30 * 3 = 9000 bytes of pixels, plus a filter byte for each of the 30 rows. As noise does
  // not shrink, the stream is long enough for one IDAT of 6000 bytes and a shorter one behind it.
  const ImageFormat sFormat{100, 30, 8, 2};
  Bytes aRaw(sFormat.image_bytes());
  std::mt19937 sNoise(7);  // incompressible, so the data stays larger than the read buffer
  for (uint8_t& b : aRaw) b = uint8_t(sNoise());
  const Bytes aZ = deflate_bytes(encode_image(sFormat, aRaw, false, {0}));
  // Makes sure the second IDAT has more than 100 bytes, so that the case of the small chunk is
  // tested with real data.
  ASSERT_GT(aZ.size(), 6000u + 100u);
  ChunkBuilder sPng;
  // The stream is cut after 6000 bytes: the first IDAT takes those and the second the rest.
  sPng.signature_png().ihdr(100, 30, 8, 2, 0, 0, 0).idat_compressed(aZ, {6000}).iend();
  app.set_input(sPng);
  ASSERT_EQ(VEXA_NOERROR, vexa_read(app)) << app.calls().describe();
  vexa_handle h = app;
  const auto* pLarge =
      reinterpret_cast<const vexa::vexa_chunk_idat*>(h->sChunks.pFirstchunk->pNext);
  ASSERT_NE(nullptr, pLarge);
  const auto* pSmall = reinterpret_cast<const vexa::vexa_chunk_idat*>(pLarge->sHeader.pNext);
  ASSERT_NE(nullptr, pSmall);
  // Joined in order, the two records give the whole stream again; the cut must lose and repeat
  // nothing.
  EXPECT_EQ(Bytes(aZ.begin(), aZ.begin() + 6000),
            Bytes(pLarge->pData, pLarge->pData + pLarge->iDatasize));
  EXPECT_EQ(Bytes(aZ.begin() + 6000, aZ.end()),
            Bytes(pSmall->pData, pSmall->pData + pSmall->iDatasize));
  // pBlock tells the two kinds of ownership apart: set, pData lies in a block the record took over
  // and must release; null, pData is a copy of its own. Code that frees or replaces the data has
  // to look at it first.
  EXPECT_NE(nullptr, pLarge->pBlock);
  EXPECT_EQ(nullptr, pSmall->pBlock);
}

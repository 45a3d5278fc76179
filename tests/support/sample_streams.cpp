// The sample datastreams, built with the chunk builder.
#include "sample_streams.h"

#include <lcms2.h>

#include "animation_builder.h"
#include "jpeg_helper.h"

namespace vexatest {

namespace {

// An sRGB ICC profile as an iCCP chunk carries it: name, compression method, deflated profile.
Bytes iccp_data() {
  cmsHPROFILE pProfile = cmsCreate_sRGBProfile();
  cmsUInt32Number iSize = 0;
  // The profile is saved in two calls: with a null buffer lcms only stores the needed size in
  // iSize, and the second call fills a buffer of exactly that many bytes.
  cmsSaveProfileToMem(pProfile, nullptr, &iSize);
  Bytes aProfile(iSize);
  cmsSaveProfileToMem(pProfile, aProfile.data(), &iSize);
  cmsCloseProfile(pProfile);
  return Data().str("sRGB").zero().u8(0).bytes(deflate_bytes(aProfile));
}

// The same datastream with every chunk of one type renamed (CRCs recomputed).
Bytes rename_chunks(const Bytes& a, const char* zFrom, const char* zTo) {
  Bytes aOut = a;
  // The walk starts after the 8-byte signature. A chunk takes 12 bytes besides its data (length,
  // type and CRC, four each), so the loop ends once fewer than 12 remain.
  for (size_t i = 8; i + 12 <= aOut.size();) {
    const size_t iLen = get_u32(&aOut[i]);
    // A length that reaches past the end stops the walk, and the bytes from there on are copied
    // unchanged.
    if (i + 12 + iLen > aOut.size()) break;
    if (get_u32(&aOut[i + 4]) == chunk_id(zFrom)) {
      const uint32_t iTo = chunk_id(zTo);
      for (int k = 0; k < 4; k++) aOut[i + 4 + k] = uint8_t(iTo >> (24 - 8 * k));
      // A chunk's CRC covers its type and data but not its length field, hence iLen + 4 bytes from
      // the type on. The new name has to be in place before this is computed.
      const uint32_t iCrc = crc32_of(&aOut[i + 4], iLen + 4);
      for (int k = 0; k < 4; k++) aOut[i + 8 + iLen + k] = uint8_t(iCrc >> (24 - 8 * k));
    }
    i += 12 + iLen;
  }
  return aOut;
}

}  // namespace

std::vector<SampleStream> sample_streams() {
  std::vector<SampleStream> aStreams;
  // The name and a copy of the bytes are stored. The MngBuilder objects passed further down
  // convert to Bytes at the call, so each must have had its mend() by then.
  auto add = [&](const char* zName, const Bytes& a) { aStreams.push_back({zName, a}); };

  // 7 x 5 RGB pixels of 8 bits are 105 bytes. The values wrap at 256 (i = 7 gives 259, stored as
  // 3), and the interlaced image below uses the same samples.
  Bytes aRgb;
  for (int i = 0; i < 7 * 5 * 3; i++) aRgb.push_back(uint8_t(i * 37));
  IdatOptions sSplit;
  // The five entries name the five PNG filter types, 0 to 4, and the image has five rows.
  sSplit.aFilters = {0, 1, 2, 3, 4};
  sSplit.aSplit = {3, 1, 7};
  add("rgb-filters-split.png",
      ChunkBuilder().signature_png().ihdr(7, 5, 8, 2).idat(aRgb, sSplit).iend());
  add("rgb-adam7.png", ChunkBuilder().signature_png().ihdr(7, 5, 8, 2, 0, 0, 1).idat(aRgb).iend());
  Bytes aIdx(9 * 4);
  // The indexes run through 0 to 4, so each of the five palette entries below is used and none is
  // out of range.
  for (size_t i = 0; i < aIdx.size(); i++) aIdx[i] = uint8_t(i % 5);
  // tRNS is shorter than the palette: entry 0 is fully transparent, entry 1 has alpha 128, and PNG
  // takes the remaining three as opaque. The background is a palette index, 3, thus 0x808080.
  add("palette-trns-bkgd.png", ChunkBuilder()
                                   .signature_png()
                                   .ihdr(9, 4, 8, 3)
                                   .chunk("gAMA", Data().u32(45455))
                                   .plte({0xFF0000, 0x00FF00, 0x0000FF, 0x808080, 0xFFFFFF})
                                   .trns({0, 128})
                                   .chunk("bKGD", Data().u8(3))
                                   .idat(aIdx)
                                   .iend());
  // Grey and alpha of 16 bits each make four bytes per pixel, 144 for the 6 x 6 image.
  Bytes aGa(6 * 6 * 4);
  for (size_t i = 0; i < aGa.size(); i++) aGa[i] = uint8_t(i * 11);
  add("ga16-chrm.png", ChunkBuilder()
                           .signature_png()
                           .ihdr(6, 6, 16, 4)
                           .chunk("gAMA", Data().u32(100000))
                           .chunk("cHRM", Data()
                                              .u32(31270)
                                              .u32(32900)
                                              .u32(64000)
                                              .u32(33000)
                                              .u32(30000)
                                              .u32(60000)
                                              .u32(15000)
                                              .u32(6000))
                           .idat(aGa)
                           .iend());
  // At one bit per pixel the single pixel is the top bit of its byte, so 0x80 is one white pixel.
  add("text-chunks.png",
      ChunkBuilder()
          .signature_png()
          .ihdr(1, 1, 1, 0)
          .chunk("tEXt", Data().str("Title").zero().str("seed"))
          .chunk("zTXt", Data().str("Comment").zero().u8(0).bytes(deflate_bytes({'a', 'b'})))
          .idat(Bytes{0x80})
          .iend());

  // MNG: every control chunk, on canvases small enough for the fuzzer to run quickly.
  auto tiny = [](MngBuilder& m, uint32_t iColor) -> MngBuilder& { return m.solid(2, 2, iColor); };
  // The third argument is the tick rate: at 50 ticks per second the TERM delay of 2 is 40 ms and
  // the FRAM delay of 1 is 20 ms.
  MngBuilder sObjects(6, 4, 50);
  sObjects.term(3, 1, 2, 2).back(0x2000, 0x4000, 0x8000, 1).fram(1, 1);
  sObjects.defi(1, 0, 0, 0);
  tiny(sObjects, 0xFF0000).defi(2, 1, 2, 0);
  tiny(sObjects, 0x00FF00).defi(3, 0, 4, 2);
  // Four RGBA pixels with alpha 128, 255, 0 and 200, so that blending meets opaque, invisible and
  // partly transparent pixels in one object.
  sObjects.pixels(2, 2, 6, Bytes{255, 0, 0, 128, 0, 255, 0, 255, 0, 0, 255, 0, 9, 9, 9, 200});
  // Object 6 is made from 5, which is itself made from 2, so the CLONs depend on their order. The
  // level 2 loop runs twice in each of the three passes of level 1, so its two SHOWs are met six
  // times per play; one of them names its range backwards, 6 to 1.
  sObjects.clon(1, 4, 0, 1, 1, 1)
      .clon(2, 5, 1, 3, 2)
      .clon(5, 6, 2, 0, 2, 0, 1)
      .loop(1, 3)
      .fram(2, 2, 1)
      .move(1, 6, 1, 1, 0)
      .loop(2, 2)
      .show(1, 6, 4)
      .show(6, 1, 6)
      .endl(2)
      .fram(3)
      .clip(0, 65535, 1, 0, 5, 0, 3)
      .show(1, 65535, 2)
      .fram_clip(4, 2, 0, -1, 5, -1, 3)
      .show(1, 6, 7)
      .endl(1)
      .disc({4, 5})
      .defi(0, 0, 1, 1);
  // A DISC with an empty list is not a no-op: in MNG it discards the objects that are not frozen.
  tiny(sObjects, 0xFFFF00).disc({}).mend();
  add("mng-objects-loops.mng", sObjects);

  // The tick rate is 0 here, so a reader cannot turn the FRAM delay of 3 into milliseconds by
  // dividing by it. SAVE comes before the first DEFI, so objects 1 and 2 are not part of the state
  // it keeps for SEEK.
  MngBuilder sSaved(5, 3, 0);
  sSaved.term(3, 0, 0, MngBuilder::kForever).save().defi(1, 0, 1, 1).basi(2, 1, 0x336699);
  // The IDAT is deflated by hand, so each row starts with its own filter byte 0. Two 2-bit pixels
  // fill only the upper half of a byte: 0x1B gives indexes 0 and 1, 0xE4 gives 3 and 2. The PAST
  // data is an 11-byte head for the target and one 30-byte source record.
  sSaved.defi(2, 0, 3, 0)
      .chunk("BASI", Data().u32(2).u32(2).u8(2).u8(3).u8(0).u8(0).u8(0).u16(7).u16(8).u16(9).u16(0))
      .chunk("IDAT", deflate_bytes({0, 0x1B, 0, 0xE4}))
      .chunk("IEND")
      .chunk("PAST", Data()
                         .u16(3)
                         .u8(0)
                         .i32(0)
                         .i32(0)
                         .u16(1)
                         .u8(0)
                         .u8(0)
                         .u8(0)
                         .i32(1)
                         .i32(1)
                         .u8(0)
                         .i32(0)
                         .i32(2)
                         .i32(0)
                         .i32(2))
      .back(0xFFFF, 0, 0, 3, 2, 1)
      .fram(4, 3)
      .show(1, 2, 0)
      .seek("start")
      .fram(1)
      .show(1, 2, 5)
      .mend();
  add("mng-save-seek-basi.mng", sSaved);

  // The older layouts after a 12-byte MHDR: LOOP with the termination before the repeat count,
  // FRAM modes translated.
  MngBuilder sOld = MngBuilder::mhdr12(3, 2, 10);
  // Level 0, termination 0, then a count of 2; the ENDL that closes the loop must name the same
  // level 0.
  sOld.chunk("LOOP", Data().u8(0).u8(0).u32(2));
  sOld.fram(3, 1).solid(3, 2, 0x808080).fram(5).solid(1, 1, 0xFF00FF);
  sOld.endl(0).mend();
  add("mng-short-header.mng", sOld);

  // Top-level colour chunks changing between the iterations of a loop.
  MngBuilder sGlobals(2, 2, 100);
  // The images carry no palette of their own and take the top-level one: red and blue first, green
  // and black later. The second pass must bring red and blue back over what the first pass left.
  // An empty gAMA or sRGB chunk cancels the earlier value.
  sGlobals.loop(1, 2)
      .chunk("PLTE", Data().u8(255).u8(0).u8(0).u8(0).u8(0).u8(255))
      .chunk("tRNS", Data().u8(255).u8(100))
      .chunk("gAMA", Data().u32(45455))
      .chunk(
          "cHRM",
          Data().u32(31270).u32(32900).u32(64000).u32(33000).u32(30000).u32(60000).u32(15000).u32(
              6000))
      .chunk("bKGD", Data().u16(1).u16(2).u16(3))
      .indexed(2, 2, {}, {0, 1, 1, 0})
      .chunk("gAMA")
      .chunk("sRGB", Data().u8(0))
      .chunk("PLTE", Data().u8(0).u8(255).u8(0).u8(0).u8(0).u8(0))
      .indexed(2, 2, {}, {0, 0, 0, 0})
      .chunk("sRGB")
      .endl(1)
      .mend();
  add("mng-global-chunks.mng", sGlobals);
  // JNG: colour with a gAMA, grey with Adam7 PNG alpha in small chunks, colour with JPEG alpha,
  // a progressive stream, sample depth 20 with JSEP, and JNG objects inside an MNG.
  JngSpec sJng;
  // This specification is used again below for the JNG objects inside two MNG streams.
  sJng.iWidth = 9;
  sJng.iHeight = 7;
  sJng.aExtra = {{"gAMA", Data().u32(45455)}};
  add("jng-colour-gama.jng", jng_file(sJng));
  JngSpec sGreyalpha;
  // Colour type 12 is grey with alpha, and the alpha here has 2 bits per sample.
  sGreyalpha.iColortype = 12;
  sGreyalpha.iAlphadepth = 2;
  sGreyalpha.iAlphainterlace = 1;
  sGreyalpha.aAlphafilters = {1, 4};
  sGreyalpha.iPiece = 23;
  sGreyalpha.bInterleave = true;
  add("jng-grey-adam7-alpha.jng", jng_file(sGreyalpha));
  JngSpec sJpegalpha;
  sJpegalpha.iColortype = 14;
  // Alpha compression 8 stores the alpha as a JPEG stream in JDAA chunks, where 0 would mean
  // deflated PNG data. The last sample renames exactly those chunks.
  sJpegalpha.iAlphacompression = 8;
  sJpegalpha.sJpeg.iHsamp = 2;
  sJpegalpha.sJpeg.iVsamp = 1;
  add("jng-jpeg-alpha.jng", jng_file(sJpegalpha));
  JngSpec sProgressive;
  sProgressive.iColortype = 14;
  sProgressive.sJpeg.bProgressive = true;
  sProgressive.iPiece = 64;
  add("jng-progressive.jng", jng_file(sProgressive));
  JngSpec sDepth20;
  // In JNG a depth of 20 stands for two streams of the same image, one of 8 and one of 12 bits,
  // with JSEP between them.
  sDepth20.iSampledepth = 20;
  add("jng-depth20-jsep.jng", jng_file(sDepth20));
  MngBuilder sJngobjects(24, 20, 100);
  sJngobjects.fram(1, 5).defi(1, 0, 2, 2);
  // The JNG chunks go into the same datastream directly after the DEFI, which is what makes them
  // object 1.
  add_jng(sJngobjects.builder(), sJng);
  sJngobjects.clon(1, 2, 0, 10, 8).loop(1, 2).move(1, 1, 1, 1, 1).show(1, 2, 0).endl(1).mend();
  add("mng-jng-objects.mng", sJngobjects);

  // Delta images of every type in a loop: pixel, alpha and colour blocks, a full replacement,
  // PROM, PPLT (in a delta and at the top level), IPNG, DROP, DBYK and ORDR.
  MngBuilder sDelta(6, 4, 100);
  // The final 1 in this and the next two DEFIs makes the object concrete, which MNG asks of an
  // object that a delta changes.
  sDelta.fram(1, 1).defi(1, 0, 0, 0, 1);
  sDelta.pixels(4, 4, 6, Bytes(64, 0x40));
  sDelta.defi(2, 0, 4, 0, 1)
      .builder()
      .ihdr(2, 2, 2, 3)
      .plte({0xFF0000, 0x00FF00, 0x0000FF, 0x777777});
  // idat() adds the filter bytes itself, so this is one byte per row: 0x10 holds indexes 0 and 1,
  // 0x20 holds 0 and 2.
  sDelta.builder().idat(Bytes{0x10, 0x20}).iend();
  sDelta.defi(3, 0, 4, 2, 1).image(2, 2, 16, 0, Bytes(8, 0x81));
  // Delta type 1 adds, so each pass leaves different pixels: red at (1, 1) of object 1 goes from
  // 0x40 to 0x51, 0x62 and 0x73. Type 2 adds to alpha only, while 4 and 6 replace and give the
  // same result in each pass.
  sDelta.loop(1, 3)
      .delta(1, 1, 1, 1, 2, 2, 8, 6, Bytes(16, 0x11))
      .delta(1, 2, 0, 0, 4, 1, 8, 0, Bytes{1, 2, 3, 4})
      .delta(1, 6, 2, 2, 2, 2, 8, 2, Bytes(12, 0x77), true)
      .delta(3, 4, 1, 0, 1, 2, 16, 0, Bytes{0x12, 0x34, 0x56, 0x78})
      .dhdr(2, 1, 1, 1, 1, 1)
      .chunk("IPNG")
      .chunk("PPLT", Data().u8(5).u8(0).u8(1).u8(9).u8(9).u8(9).u8(9).u8(1).u8(2).u8(3).u8(4))
      .image(1, 1, 2, 3, Bytes{0x40})
      .endl(1);
  // Delta type 7 leaves the pixels alone, so only the chunks that follow change object 3, such as
  // PROM raising its 16-bit grey to 16-bit RGBA.
  sDelta.dhdr(3, 7, 0, 0, 0, 0, 4).prom(6, 16, 1).chunk("DROP", Data().str("tEXt"));
  sDelta.chunk("DBYK", Data().str("tEXt").u8(0).str("Title"));
  sDelta.chunk("ORDR", Data().str("zTXt").u8(1)).builder().iend();
  // Type 0 replaces the whole object: the 2 x 2 palette image becomes 3 x 1 in 8-bit grey.
  sDelta.dhdr(2, 0, 0, 0, 0, 0, 4).image(3, 1, 8, 0, Bytes{1, 2, 3});
  sDelta.builder().plte({0x102030, 0x405060});
  // PPLT type 1 adds to the colours of entries 0 to 1: 0x102030 becomes 0x112131 and 0x405060
  // becomes 0x425262. The image after it has no palette of its own.
  sDelta.chunk("PPLT", Data().u8(1).u8(0).u8(1).u8(1).u8(1).u8(1).u8(2).u8(2).u8(2));
  sDelta.indexed(2, 1, {}, {0, 1}).mend();
  add("mng-delta.mng", sDelta);

  // MAGN on object 0 and numbered objects, every method, both layouts, a 16-bit object.
  MngBuilder sMagn(16, 12, 100);
  // A MAGN for object 0 applies to the object 0 images that come after it, so it has to precede
  // the pixels.
  sMagn.magn(0, 0, 2, 3, 2, 2, 4, 3, 1, 4).pixels(3, 2, 6, Bytes(24, 0x5A));
  sMagn.defi(1, 0, 8, 0, 1).pixels(2, 2, 4, Bytes{0, 255, 100, 0, 200, 128, 50, 255});
  sMagn.magn(1, 1, 5, 2, 3, 1, 2, 2, 2, 3).magn(1, 1, 1, 1, 1, 1, 1, 1, 1, 1);
  sMagn.defi(2, 1, 0, 6, 1).image(3, 1, 16, 2, Bytes(18, 0xC3));
  sMagn.chunk("MAGN", Data().u16(2).u16(2).u16(3).u16(2).u16(3).u16(1).u16(4).u16(2).u16(3).u16(2));
  // This MAGN ends after the one-byte method; the reader has to fill in the factors that are left
  // out.
  sMagn.show(2, 2, 0).chunk("MAGN", Data().u16(1).u16(2).u8(4)).mend();
  add("mng-magn.mng", sMagn);

  // Every ancillary chunk of a still: an ICC profile (colour-managed), significant bits, pixel
  // size, a suggested palette, time, international text and a palette histogram.
  add("palette-ancillary-iccp.png",
      ChunkBuilder()
          .signature_png()
          .ihdr(4, 2, 8, 3)
          .chunk("iCCP", iccp_data())
          .chunk("sBIT", Data().u8(5).u8(6).u8(5))
          .chunk("pHYs", Data().u32(2835).u32(2835).u8(1))
          .chunk("sPLT", Data().str("six").zero().u8(8).bytes(
                             {10, 20, 30, 255, 0, 1, 200, 100, 50, 128, 0, 2}))
          .chunk("sPLT", Data().str("deep").zero().u8(16).fill(10, 0x42))
          .chunk("tIME", Data().u16(2024).u8(2).u8(29).u8(23).u8(59).u8(60))
          .chunk(
              "iTXt",
              Data().str("Title").zero().u8(0).u8(0).str("en").zero().str("T").zero().str("plain"))
          .chunk("iTXt", Data().str("Comment").zero().u8(1).u8(0).zero().zero().bytes(
                             deflate_bytes({'z', 'i', 'p'})))
          .plte({0x102030, 0xF0E0D0, 0x00FF80})
          .chunk("hIST", Data().u16(4).u16(2).u16(2))
          .trns({200, 100})
          .chunk("bKGD", Data().u8(1))
          .idat(Bytes{0, 1, 2, 0, 1, 2, 0, 1})
          .iend());

  // The ancillary chunks of MNG (nEED, eXPI, fPRI, pHYg, pHYs), a global ICC profile, and a
  // colour-managed image in a loop.
  MngBuilder sManaged(4, 3, 100);
  // One nEED chunk lists three needs with zero bytes between them. The first fPRI sets the
  // priority to 200; the one in the loop is relative and adds 10 in each pass, reaching 230 after
  // three.
  sManaged.chunk("nEED", Data().str("MNG-1.0").zero().str("draft 99").zero().str("CLON"))
      .chunk("pHYg", Data().u32(1).u32(1).u8(0))
      .chunk("pHYs", Data().u32(3000).u32(3000).u8(1))
      .chunk("iCCP", iccp_data())
      .chunk("eXPI", Data().u16(1).str("start"))
      .chunk("fPRI", Data().u8(0).u8(200))
      .term(3, 0, 0, 2)
      .fram(1, 1)
      .defi(1, 0, 0, 0)
      .solid(4, 3, 0x3080C0)
      .loop(1, 3)
      .chunk("fPRI", Data().u8(1).u8(10))
      .show(1, 1, 0)
      .endl(1)
      .mend();
  add("mng-need-expi-fpri-iccp.mng", sManaged);

  // gAMA and wide cHRM at the top level: every image of the loop goes through lcms.
  const uint32_t aWide[8] = {34570, 35850, 73470, 26530, 11520, 82640, 15660, 1770};
  Data aChrm;
  for (uint32_t v : aWide) aChrm.u32(v);
  MngBuilder sChrm(4, 2, 100);
  sChrm.term(3, 0, 0, 3)
      .chunk("gAMA", Data().u32(100000))
      .chunk("cHRM", aChrm)
      .fram(1, 1)
      .defi(0, 0, 0, 0)
      .solid(4, 2, 0x80C040)
      .loop(1, 3)
      .pixels(4, 2, 6, Bytes(32, 0x9C))
      .endl(1)
      .mend();
  add("mng-chrm-gama-loop.mng", sChrm);

  // A JNG object changed by a delta that holds IJNG; the JPEG alpha stream under the id JdAA.
  MngBuilder sJngdelta(9, 7, 100);
  sJngdelta.defi(1, 0, 0, 0, 1);
  add_jng(sJngdelta.builder(), sJng);
  // builder() leads to the inner chunk builder, whose iend() closes the delta image; the calls for
  // MNG chunks start again from sJngdelta in the next statement.
  sJngdelta.loop(1, 2).dhdr(1, 7, 0, 0, 0, 0, 4, 2).chunk("IJNG").builder().iend();
  sJngdelta.show(1, 1, 0).endl(1).mend();
  add("mng-jng-delta-ijng.mng", sJngdelta);
  // Both names have four letters, so chunk lengths and positions stay the same and only the names
  // and CRCs differ from the JPEG alpha sample above.
  add("jng-jdaa-lowercase.jng", rename_chunks(jng_file(sJpegalpha), "JDAA", "JdAA"));
  return aStreams;
}

}  // namespace vexatest

// The chunk writer: every stored datastream written back byte for byte (compressed texts and
// profiles by their decompressed content), accepted by pngcheck and read back to the same
// frames; the forms of each control chunk; the mends of the writer and of the compressed-chunk
// readers; the entry point's states and every writedata failure.
#include <algorithm>
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "animation_builder.h"
#include "engine/core/handle.h"
#include "engine/objects/image_objects.h"
#include "engine/read/chunk_records.h"
#include "engine/write/writer.h"
#include "testkit.h"

using namespace vexatest;

namespace {

constexpr uint32_t kForever = MngBuilder::kForever;

Bytes bytes_of(const std::string& z) {
  return Bytes(z.begin(), z.end());
}

// A chunk without its length and CRC, which chunks_of checks while splitting and does not keep.
struct Chunk {
  std::string zType;
  Bytes aData;
};

// The chunks after the signature; a framing error fails the test.
std::vector<Chunk> chunks_of(const Bytes& a) {
  std::vector<Chunk> aChunks;
  // Starts past the signature without looking at it; expect_same_stream compares those 8 bytes
  // itself.
  size_t i = 8;
  while (i + 12 <= a.size()) {
    const uint32_t iLen = get_u32(&a[i]);
    // A length that runs past the end stops the walk with i still at that chunk, so the size check
    // after the loop fails. The same check catches a tail of fewer than 12 bytes.
    if (i + 12 + iLen > a.size()) break;
    Chunk c{std::string(a.begin() + i + 4, a.begin() + i + 8),
            Bytes(a.begin() + i + 8, a.begin() + i + 8 + iLen)};
    // The CRC covers type and data but not the length, hence iLen + 4 bytes from the type on.
    EXPECT_EQ(crc32_of(&a[i + 4], iLen + 4), get_u32(&a[i + 8 + iLen])) << c.zType;
    aChunks.push_back(c);
    i += 12 + iLen;
  }
  EXPECT_EQ(a.size(), i) << "trailing bytes";
  return aChunks;
}

// Returns the index of the first zero byte at or after iFrom, or a.size() when there is none. The
// result may therefore lie one past the end, and callers check or clamp it.
size_t zero_after(const Bytes& a, size_t iFrom) {
  while (iFrom < a.size() && a[iFrom] != 0) iFrom++;
  return iFrom;
}

// A compressed chunk as its uncompressed equivalent: the bytes before the zlib stream, then
// what the stream holds.
Bytes uncompressed(const Chunk& c) {
  size_t iAt = 0;
  if (c.zType == "zTXt" || c.zType == "iCCP") {
    // Past the keyword's zero and the method byte. For the keyword "Short" the zero is at 5, the
    // method at 6 and the zlib stream at 7.
    iAt = zero_after(c.aData, 0) + 2;
  } else if (c.zType == "iTXt") {
    const size_t iKeyword = zero_after(c.aData, 0);
    // The byte after the keyword's zero is the compression flag. Unless it is 1 the text is plain,
    // and the chunk is compared as it stands, method byte included.
    if (iKeyword + 1 >= c.aData.size() || c.aData[iKeyword + 1] != 1) return c.aData;
    // Skips flag and method, then the language tag and the translated keyword with their zeros.
    // With "Title", "de" and "Titel" the zeros are at 5, 10 and 16, and the stream starts at 17.
    iAt = zero_after(c.aData, zero_after(c.aData, iKeyword + 3) + 1) + 1;
  } else {
    return c.aData;
  }
  // The clamp serves chunks too short for these fields: an empty iCCP gives an iAt of 2 with no
  // data, and both parts are then empty.
  Bytes a(c.aData.begin(), c.aData.begin() + std::min(iAt, c.aData.size()));
  const Bytes aText =
      inflate_bytes(Bytes(c.aData.begin() + std::min(iAt, c.aData.size()), c.aData.end()));
  a.insert(a.end(), aText.begin(), aText.end());
  return a;
}

// The written stream equals the input chunk by chunk: byte for byte, compressed parts by what
// they decompress to.
void expect_same_stream(const Bytes& aIn, const Bytes& aOut, const std::string& zWhat) {
  // The assertions end just this helper, not the calling test. They guard the accesses below: 8
  // bytes for the signature and equal chunk counts for the shared index.
  ASSERT_GE(aOut.size(), 8u) << zWhat;
  EXPECT_TRUE(std::equal(aIn.begin(), aIn.begin() + 8, aOut.begin())) << zWhat;
  const std::vector<Chunk> aA = chunks_of(aIn), aB = chunks_of(aOut);
  ASSERT_EQ(aA.size(), aB.size()) << zWhat;
  for (size_t i = 0; i < aA.size(); i++) {
    EXPECT_EQ(aA[i].zType, aB[i].zType) << zWhat << " chunk " << i;
    EXPECT_EQ(uncompressed(aA[i]), uncompressed(aB[i])) << zWhat << " " << aA[i].zType;
  }
}

// Reads a stream with chunks stored and writes it back; both steps must succeed.
Bytes write_back(const Bytes& aIn, const std::string& zWhat) {
  TestApp app;
  app.set_input(aIn);
  EXPECT_EQ(VEXA_NOERROR, read_all(app)) << zWhat << app.calls().describe();
  // The read opened and closed a stream too. Clearing the records here makes the counts below
  // those of the write alone.
  app.calls().clear();
  EXPECT_EQ(VEXA_NOERROR, vexa_write(app)) << zWhat << app.calls().describe();
  EXPECT_EQ(1, app.calls().iOpenstream) << zWhat;
  EXPECT_EQ(1, app.calls().iClosestream) << zWhat;
  EXPECT_FALSE(app.handle()->sStatus.bWriting);
  return app.calls().aWritten;
}

// pngcheck's verdict on a stream; "" when it accepts it.
std::string pngcheck(const Bytes& a) {
  // Without the tool the verdict is this text for any stream. Comparing the verdicts of input and
  // output then still passes, while a test that expects "" fails.
  if (std::system("command -v pngcheck > /dev/null") != 0) return "pngcheck is not installed";
  // A writable array, since mkstemp replaces the X's in place with the name it has chosen.
  char zPath[] = "/tmp/vexa_write_XXXXXX";
  const int iFd = mkstemp(zPath);
  if (iFd < 0) return "no temporary file";
  // A partial write leaves a truncated file. The result is kept, so that pngcheck's opinion of
  // such a file never counts as acceptance.
  const bool bWritten = write(iFd, a.data(), a.size()) == ssize_t(a.size());
  close(iFd);
  std::string zOutput;
  if (FILE* p = popen((std::string("pngcheck -q ") + zPath + " 2>&1").c_str(), "r")) {
    char aLine[512];
    while (fgets(aLine, sizeof(aLine), p) != nullptr) zOutput += aLine;
    const int iStatus = pclose(p);
    // Acceptance needs both a zero exit status and a completely written file, and then drops
    // whatever was printed. Otherwise the verdict must not be empty, so a silent failure gets a
    // text of its own.
    if (iStatus == 0 && bWritten)
      zOutput.clear();
    else if (zOutput.empty())
      zOutput = "pngcheck failed";
  }
  unlink(zPath);
  // The temporary name differs from call to call. Replacing it by a fixed word lets the verdicts
  // on input and output be compared as strings.
  for (size_t i; (i = zOutput.find(zPath)) != std::string::npos;)
    zOutput.replace(i, std::string(zPath).size(), "FILE");
  return zOutput;
}

// The code is kept beside the frames because a stream need not end without error: both versions
// just have to end alike.
struct Played {
  vexa_retcode iCode;
  std::vector<Frame> aFrames;
};

Played play_stream(const Bytes& a) {
  // A fresh handle for each stream, so nothing is carried over from the one played before it.
  TestApp app;
  app.set_input(a);
  Played p;
  PlayOptions sOptions;
  sOptions.iStopframes = 400;  // endless animations are compared over their first frames
  p.iCode = play(app, sOptions);
  p.aFrames = app.frames();
  return p;
}

void expect_same_frames(const Bytes& aIn, const Bytes& aOut, const std::string& zWhat) {
  const Played sIn = play_stream(aIn), sOut = play_stream(aOut);
  EXPECT_EQ(sIn.iCode, sOut.iCode) << zWhat;
  // Stops here on a different count, as the loop uses one index for both lists.
  ASSERT_EQ(sIn.aFrames.size(), sOut.aFrames.size()) << zWhat;
  for (size_t i = 0; i < sIn.aFrames.size(); i++) {
    // first_difference returns an empty string for equal pictures, and otherwise its text appears
    // in the failure. Time and changed rectangle are compared as well, since a lost delay or clip
    // could leave the pictures alike.
    EXPECT_EQ("", first_difference(sIn.aFrames[i].sPicture, sOut.aFrames[i].sPicture))
        << zWhat << " frame " << i;
    EXPECT_EQ(sIn.aFrames[i].iTime, sOut.aFrames[i].iTime) << zWhat << " frame " << i;
    EXPECT_EQ(sIn.aFrames[i].sRect, sOut.aFrames[i].sRect) << zWhat << " frame " << i;
  }
}

// The full round trip: written back equal, valid, and shown the same. pngcheck judges the
// output as it judges the input: it accepts every valid input, and a few inputs the formats
// allow but pngcheck does not (a 21-byte BASI, a tIME of 1970, a LOOP with many signals).
void expect_round_trip(const Bytes& aIn, const std::string& zWhat) {
  // Written once, and all comparisons use that output. The input must read and write without
  // error; streams whose form changes on writing need write_back and expect_same_frames instead.
  const Bytes aOut = write_back(aIn, zWhat);
  expect_same_stream(aIn, aOut, zWhat);
  EXPECT_EQ(pngcheck(aIn), pngcheck(aOut)) << zWhat;
  expect_same_frames(aIn, aOut, zWhat);
}

// Makes the data of a zTXt: keyword, zero, method byte 0 and the compressed text. aText is passed
// in plain.
Bytes inflated_text(const std::string& zKeyword, const Bytes& aText) {
  return Data().str(zKeyword).zero().u8(0).bytes(deflate_bytes(aText));
}

}  // namespace

// ---- round trips

TEST(WriteRoundTrip, EveryValidPngSuiteImage) {
  VEXA_REQUIRE_PNGSUITE();
  int iImages = 0;
  if (DIR* d = opendir(pngsuite_dir().c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string z = e->d_name;
      // The length test comes first because substr would throw on a name of fewer than 4
      // characters. Names starting with x are PngSuite's deliberately corrupt images.
      if (z.size() < 5 || z.substr(z.size() - 4) != ".png" || z[0] == 'x') continue;
      expect_round_trip(read_file(pngsuite_file(z)), z);
      iImages++;
    }
    closedir(d);
  }
  // Keeps the test from passing on a missing or nearly empty directory, where the loop would check
  // little or nothing.
  EXPECT_GT(iImages, 100);
}

// The fuzzer's seeds, which the test kit writes: PNGs and MNGs of every kind, one with the
// 12-byte MHDR, which comes back in the 28-byte form and plays the same. Seeds that fail on
// purpose are not written.
TEST(WriteRoundTrip, TheTestKitsSeedFiles) {
  std::string zDir = __FILE__;
  // Derived from this source's own path: "/a/tests/test_write.cpp" leads to "/a/fuzz/seeds".
  zDir = zDir.substr(0, zDir.rfind("/tests/")) + "/fuzz/seeds";
  int iFiles = 0;
  if (DIR* d = opendir(zDir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string z = e->d_name;
      if (z[0] == '.') continue;
      const Bytes aIn = read_file(zDir + "/" + z);
      TestApp app;
      app.set_input(aIn);
      // This read merely sorts out the seeds that fail; write_back reads the accepted ones again
      // on its own handle.
      if (read_all(app) != VEXA_NOERROR) continue;
      iFiles++;
      // A 12-byte MHDR and a MAGN of the older layout are written in MNG 1.0's forms: the same
      // frames, not the same bytes.
      const std::vector<Chunk> aChunks = chunks_of(aIn);
      // The first chunk's size is enough to tell: an IHDR has 13 bytes and a current MHDR 28, so
      // 12 can only be the short MHDR.
      const bool bOlderforms =
          aChunks[0].aData.size() == 12 ||
          std::any_of(aChunks.begin(), aChunks.end(), [](const Chunk& c) {
            // After the two 2-byte ids the older layout has 2-byte methods, so its sizes are even.
            // MNG 1.0's one-byte method makes them odd, up to the full 18 bytes with the second
            // method. A MAGN of 18 bytes may be either and takes this way too; up to 4 bytes the
            // layouts do not differ.
            return c.zType == "MAGN" && c.aData.size() > 4 && c.aData.size() % 2 == 0;
          });
      if (bOlderforms) {
        const Bytes aOut = write_back(aIn, z);
        EXPECT_EQ("", pngcheck(aOut)) << z;
        expect_same_frames(aIn, aOut, z);
      } else {
        expect_round_trip(aIn, z);
      }
    }
    closedir(d);
  }
  EXPECT_GE(iFiles, 6);
}

namespace {

// A small image for objects: 2 x 2 RGB of one colour.
MngBuilder& image(MngBuilder& m, uint32_t iColor) {
  return m.solid(2, 2, iColor);
}

struct MngCase {
  const char* zWhat;
  Bytes aStream;
};

std::vector<MngCase> control_streams_to_write() {
  const uint32_t R = 0xFF0000, G = 0x00FF00, B = 0x0000FF;
  std::vector<MngCase> a;
  // Each block below builds one stream and adds it once its MEND is in place. Many chunks stop
  // after an early field: the reader fills in the rest, but the writer must give back the short
  // form, as the comparison is by bytes.
  auto add = [&](const char* zWhat, const MngBuilder& m) { a.push_back({zWhat, m.bytes()}); };
  {
    // The seven numbers are MHDR's seven 4-byte fields, which make its 28 bytes.
    MngBuilder m(4, 4, 100, 3, 2, 20, 0x41);
    m.term(3, 0, 50, 2).back(0x1000, 0x2000, 0x3000, 1, 0, 0).fram(1, 10);
    image(m, R);
    m.fram(1);
    image(m, G);
    add("MHDR of 28 bytes, TERM of 10, BACK of 10, FRAM with a delay", m.mend());
  }
  {
    MngBuilder m(4, 4);
    // TERM has just its action here. BACK grows by a field at a time: three 2-byte colours are 6
    // bytes, the mandatory flag makes 7, and the image id 9.
    m.chunk("TERM", Data().u8(0)).chunk("BACK", Data().u16(0).u16(0).u16(0xFFFF));
    m.chunk("BACK", Data().u16(0).u16(0xFFFF).u16(0).u8(0));
    m.chunk("BACK", Data().u16(0xFFFF).u16(0).u16(0).u8(1).u16(0));
    image(m, B);
    add("TERM of 1 byte, BACK of 6, 7 and 9", m.mend());
  }
  {
    MngBuilder m(4, 4, 10);
    m.chunk("FRAM").chunk("FRAM", Data().u8(3));
    m.chunk("FRAM", Data().u8(1).str("name"));  // no separator: MNG 1.0's form without sub-fields
    image(m, R);
    // With the zero after the name, the four change flags have to follow. All of them 0 means no
    // further fields.
    m.chunk("FRAM", Data().u8(4).str("n").zero().u8(0).u8(0).u8(0).u8(0));
    image(m, G);
    // Each flag above 0 brings its field, in this order: a delay of 5, a timeout of 100, clipping
    // as a type byte and four bounds, and sync ids. The ids 7 and 8 have no count and run to the
    // chunk's end.
    m.chunk("FRAM", Data()
                        .u8(2)
                        .zero()
                        .u8(1)
                        .u8(2)
                        .u8(2)
                        .u8(2)
                        .u32(5)
                        .u32(100)
                        .u8(0)
                        .i32(0)
                        .i32(3)
                        .i32(0)
                        .i32(3)
                        .u32(7)
                        .u32(8));
    image(m, B);
    m.fram_clip(1, 1, 1, 1, -1, 0, 0);
    image(m, R);
    add("FRAM: empty, mode, mode and name, every sub-field and sync ids", m.mend());
  }
  {
    MngBuilder m(8, 8);
    m.chunk("DEFI", Data().u16(1)).solid(2, 2, R);
    m.chunk("DEFI", Data().u16(2).u8(0)).solid(2, 2, G);
    m.chunk("DEFI", Data().u16(3).u8(0).u8(1)).solid(2, 2, B);
    m.defi(4, 0, 4, 4, 0).solid(2, 2, R);
    // The full form: 2 bytes of id, two flag bytes, 8 of location and 16 of clipping make 28.
    m.chunk("DEFI", Data().u16(5).u8(0).u8(0).i32(6).i32(0).i32(6).i32(8).i32(0).i32(1));
    m.solid(2, 2, G);
    // The three ways to select objects here: a single id, a first and a last id, and the empty
    // chunk.
    m.show(1, 5, 0).chunk("SHOW", Data().u16(2)).chunk("SHOW", Data().u16(1).u16(3));
    m.chunk("SHOW");
    add("DEFI of 2, 3, 4, 12 and 28 bytes; SHOW of 0, 2, 4 and 5", m.mend());
  }
  {
    MngBuilder m(8, 8);
    // These are IHDR's 13 bytes, with no fill colour. A BASI opens an image in the way IHDR does,
    // so an IEND has to close it even without IDAT.
    m.chunk("DEFI", Data().u16(1))
        .chunk("BASI", Data().u32(2).u32(2).u8(8).u8(0).u8(0).u8(0).u8(0));
    m.builder().iend();
    m.chunk("DEFI", Data().u16(2).u8(0).u8(0).i32(2).i32(0));
    // Three 2-byte samples of fill colour bring it to 19 bytes. They are 16 bits wide at depth 8
    // too.
    m.chunk("BASI", Data().u32(2).u32(2).u8(8).u8(2).u8(0).u8(0).u8(0).u16(0).u16(0xFF).u16(0));
    m.builder().iend();
    m.chunk("DEFI", Data().u16(4).u8(0).u8(0).i32(6).i32(0)).basi(2, 2, B, true);
    add("BASI of 13, 19 and 22 bytes", m.mend());
  }
  {  // pngcheck refuses this form, which MNG allows
    MngBuilder m(8, 8);
    m.chunk("DEFI", Data().u16(3).u8(0).u8(0).i32(4).i32(0));
    // 13 + 6 + 2: the alpha sample is there, the viewable flag after it is not.
    m.chunk(
        "BASI",
        Data().u32(2).u32(2).u8(16).u8(6).u8(0).u8(0).u8(0).u16(0xFFFF).u16(0).u16(0).u16(0x8000));
    m.builder().iend();
    add("BASI of 21 bytes", m.mend());
  }
  {
    MngBuilder m(4, 4, 10);
    // Level and repeat count are 5 bytes, the termination condition makes 6, the least and
    // greatest iteration counts 10 and 14, and each signal adds 4. An ENDL must name the level of
    // the LOOP it closes, which is 1 for the last one.
    m.chunk("LOOP", Data().u8(0).u32(2)).fram(1, 1);
    image(m, R).endl(0);
    m.chunk("LOOP", Data().u8(0).u32(2).u8(0)).fram(1, 1);
    image(m, G).endl(0);
    m.chunk("LOOP", Data().u8(0).u32(2).u8(1).u32(1));
    image(m, B).endl(0);
    m.chunk("LOOP", Data().u8(0).u32(2).u8(2).u32(1).u32(kForever));
    image(m, R).endl(0);
    m.chunk("LOOP", Data().u8(1).u32(2).u8(3).u32(1).u32(5).u32(11).u32(12));
    image(m, G).endl(1);
    add("LOOP of 5, 6, 10, 14 and 22 bytes, ENDL", m.mend());
  }
  {
    MngBuilder m(8, 8);
    m.defi(1, 0, 0, 0).solid(2, 2, R);
    // The ids alone are 4 bytes, and the next three add a byte each. The call to clon writes the
    // 16-byte form with a location.
    m.chunk("CLON", Data().u16(1).u16(2)).chunk("CLON", Data().u16(1).u16(3).u8(0));
    m.chunk("CLON", Data().u16(1).u16(4).u8(0).u8(0))
        .chunk("CLON", Data().u16(1).u16(5).u8(1).u8(0).u8(0));
    m.clon(1, 6, 0, 4, 4);
    m.move(2, 3, 1, 2, 0).clip(1, 6, 0, 0, 8, 0, 8).show(1, 6, 0);
    // An 11-byte head names the target, here object 2, and where to paste. One 30-byte source
    // record follows; further sources would be appended without a count.
    m.chunk("PAST", Data()
                        .u16(1)
                        .u8(0)
                        .i32(0)
                        .i32(0)
                        .u16(2)
                        .u8(0)
                        .u8(0)
                        .u8(0)
                        .i32(0)
                        .i32(0)
                        .u8(0)
                        .i32(0)
                        .i32(2)
                        .i32(0)
                        .i32(2));
    m.disc({5, 6}).disc({});
    add("CLON of 4 to 16 bytes, MOVE, CLIP, PAST, DISC", m.mend());
  }
  {
    MngBuilder m(4, 4);
    m.chunk("pHYg", Data().u32(1).u32(1).u8(0)).chunk("pHYg");
    // The first byte says that offsets take 4 bytes. Entry type 0 carries offset, time, layer and
    // frame, type 1 an offset, and types 2 and 3 none. A zero separates the entries, so the last
    // one ends without it.
    m.chunk("SAVE", Data()
                        .u8(4)
                        .u8(0)
                        .u32(100)
                        .u32(5)
                        .u32(1)
                        .u32(2)
                        .str("first")
                        .zero()
                        .u8(1)
                        .u32(7)
                        .str("second")
                        .zero()
                        .u8(2)
                        .str("third")
                        .zero()
                        .u8(3));
    image(m, R).seek("first").seek();
    m.chunk("eXPI", Data().u16(1).str("snapshot")).chunk("fPRI", Data().u8(0).u8(50));
    m.chunk("nEED", Data().str("MNG-1.0").zero().str("FRAM"));
    m.chunk("tEXt", Data().str("Title").zero().str("loops"));
    m.chunk("zTXt", inflated_text("Comment", Bytes(200, 'x')))
        .chunk("tIME", Data().u16(2026).u8(12).u8(25).u8(1).u8(2).u8(3));
    // A lower-case first letter marks the chunk as ancillary, so a reader may pass over it without
    // an error. It still has to be stored and written back.
    m.chunk("vxAa", Data().str("private data"));
    image(m, G);
    add("SAVE entries, SEEK, eXPI, fPRI, nEED, pHYg, texts, tIME, an unknown chunk", m.mend());
  }
  {
    MngBuilder m(4, 4);
    // With an offset size of 8, offset and time take two 32-bit words each, the high one first,
    // while layer and frame stay at 4 bytes.
    m.chunk("SAVE", Data().u8(8).u8(0).u32(0).u32(100).u32(0).u32(5).u32(1).u32(2).str("a"));
    m.chunk("bKGD", Data().u16(0).u16(0x8000).u16(0xFFFF));
    m.chunk("PLTE", Data().u8(255).u8(0).u8(0).u8(0).u8(255).u8(0)).chunk("tRNS", Data().u8(128));
    m.chunk("gAMA", Data().u32(45455))
        .chunk(
            "cHRM",
            Data().u32(31270).u32(32900).u32(64000).u32(33000).u32(30000).u32(60000).u32(15000).u32(
                6000));
    m.chunk("sRGB", Data().u8(0));
    m.chunk("iCCP", Data().str("profile").zero().u8(0).bytes(deflate_bytes(Bytes(300, 7))));
    // The image's palette is empty, so its pixels 0, 1, 1, 0 take their colours from the global
    // PLTE above.
    m.indexed(2, 2, {}, Bytes{0, 1, 1, 0});
    add("SAVE with 8-byte offsets, global colour chunks", m.mend());
  }
  {  // pngcheck refuses the empty chunks, with which MNG withdraws the global values
    MngBuilder m(4, 4);
    m.chunk("gAMA", Data().u32(45455)).chunk("sRGB", Data().u8(1));
    image(m, R);
    // The empty iCCP also takes the comparison through uncompressed with no data at all.
    m.chunk("gAMA").chunk("cHRM").chunk("sRGB").chunk("iCCP");
    image(m, B);
    add("global colour chunks withdrawn", m.mend());
  }
  {
    MngBuilder m(4, 4);
    m.defi(1, 0, 0, 0).solid(2, 2, R);
    m.chunk("MAGN", Data().u16(1).u16(1).u8(1).u16(2));  // 7 bytes, MNG 1.0
    // Two ids, a one-byte method, six 2-byte factors and a second one-byte method: 18 bytes, the
    // complete form. The shorter ones around it break off after an earlier field.
    m.chunk("MAGN", Data().u16(1).u16(1).u8(2).u16(2).u16(3).u16(2).u16(2).u16(3).u16(1).u8(1));
    m.chunk("MAGN", Data().u16(1));
    m.chunk("MAGN").show(1, 1, 0);
    add("MAGN in MNG 1.0's forms", m.mend());
  }
  return a;
}

}  // namespace

TEST(WriteRoundTrip, EveryControlChunkForm) {
  for (const MngCase& c : control_streams_to_write()) expect_round_trip(c.aStream, c.zWhat);
}

TEST(WriteRoundTrip, ImageChunksInsideAnMng) {
  ChunkBuilder b;
  b.signature_mng().mhdr(4, 4, 100);
  // PNG's order matters here: sBIT stands before PLTE, and tRNS, bKGD and hIST between PLTE and
  // IDAT. hIST has one count for each of the two palette entries.
  b.ihdr(4, 4, 8, 3).chunk("sBIT", Data().u8(5).u8(6).u8(5)).plte({0xFF0000, 0x00FF00});
  b.trns(Bytes{0}).chunk("bKGD", Data().u8(1)).chunk("hIST", Data().u16(3).u16(4));
  // At sample depth 8 an sPLT entry is four single bytes and a 2-byte frequency.
  b.chunk("sPLT", Data().str("suggested").zero().u8(8).u8(1).u8(2).u8(3).u8(4).u16(5));
  b.idat(Bytes(16, 1)).iend();
  b.chunk("BASI", Data().u32(2).u32(2).u8(8).u8(0).u8(0).u8(0).u8(0));
  b.chunk("sBIT", Data().u8(7)).chunk("tRNS", Data().u16(0)).iend();  // sBIT of the BASI's type
  // At 16-bit RGB the transparent colour is three 2-byte samples, and the 2 x 2 pixels need 24
  // bytes of image data.
  b.ihdr(2, 2, 16, 2).chunk("sBIT", Data().u8(12).u8(13).u8(14)).trns(Data().u16(1).u16(2).u16(3));
  b.chunk("pHYs", Data().u32(2).u32(3).u8(1)).idat(Bytes(24, 9)).iend();
  b.mend();
  expect_round_trip(b.bytes(), "PNG chunks inside an MNG");
}

TEST(WriteRoundTrip, TwelveByteMhdrComesOutInTheCurrentLayouts) {
  // The drafts' 12-byte MHDR: LOOP with the termination before the repeat count and FRAM's
  // older modes (3 is the display's 1). The written stream has a 28-byte MHDR, LOOP in the
  // current layout and FRAM with the display's mode, and plays the same.
  MngBuilder m = MngBuilder::mhdr12(4, 4, 10);
  // The LOOP reads level 0, termination 0, repeat 3. At 6 bytes it is as long as the current
  // layout, so its size cannot tell them apart; the 12-byte MHDR decides. The FRAM has older mode
  // 3, an empty name and a delay of 2.
  m.chunk("LOOP", Data().u8(0).u8(0).u32(3))
      .chunk("FRAM", Data().u8(3).zero().u8(2).u8(0).u8(0).u8(0).u32(2));
  m.solid(4, 4, 0xFF0000).endl(0).chunk("FRAM", Data().u8(5)).solid(4, 4, 0x00FF00);
  const Bytes aIn = m.mend();
  // Not expect_round_trip, because the bytes are meant to differ; the written form is checked
  // field by field instead.
  const Bytes aOut = write_back(aIn, "12-byte MHDR");
  const std::vector<Chunk> aChunks = chunks_of(aOut);
  ASSERT_EQ("MHDR", aChunks[0].zType);
  // Width, height and ticks are kept, and the four fields that the short MHDR lacks come out as 16
  // zero bytes.
  EXPECT_EQ(Bytes(Data().u32(4).u32(4).u32(10).fill(16, 0)), aChunks[0].aData);
  EXPECT_EQ(Bytes(Data().u8(0).u32(3).u8(0)), aChunks[1].aData);  // level, repeat, termination
  EXPECT_EQ(1, aChunks[2].aData[0]);
  for (const Chunk& c : aChunks) {
    if (c.zType == "FRAM") {
      EXPECT_LE(c.aData[0], 4) << "a mode the current layout lacks";
    }
  }
  EXPECT_EQ("", pngcheck(aOut));
  expect_same_frames(aIn, aOut, "12-byte MHDR");
}

TEST(WriteMagn, BothLayoutsReadAndMng10WrittenInItsShortestForm) {
  struct Case {
    const char* zWhat;
    Bytes aIn;
    Bytes aOut;  // MNG 1.0's shortest form
  };
  // Fields at the end that hold their defaults are dropped, down to an empty chunk. "only MX = 2"
  // goes from 8 bytes to 7: the method shrinks to one byte, and it must stay, although 0, because
  // MX follows it. At 18 bytes the layouts share a size and bytes 4 and 5 decide: method 2 is
  // stored as 0, 2 in the older one and as 2, 0 before a small MX in MNG 1.0.
  const Case aCases[] = {
      {"all defaults", Data().u16(0).u16(0).u16(0).u16(1), {}},
      {"only MX = 2", Data().u16(0).u16(0).u16(0).u16(2), Data().u16(0).u16(0).u8(0).u16(2)},
      {"older layout of 20 bytes",
       Data().u16(1).u16(2).u16(3).u16(4).u16(5).u16(6).u16(7).u16(8).u16(9).u16(2),
       Data().u16(1).u16(2).u8(3).u16(4).u16(5).u16(6).u16(7).u16(8).u16(9).u8(2)},
      {"older layout of 8 bytes", Data().u16(1).u16(1).u16(2).u16(3),
       Data().u16(1).u16(1).u8(2).u16(3)},
      {"MNG 1.0 of 18 bytes",
       Data().u16(1).u16(1).u8(2).u16(2).u16(3).u16(2).u16(2).u16(3).u16(3).u8(4),
       Data().u16(1).u16(1).u8(2).u16(2).u16(3).u16(2).u16(2).u16(3).u16(3).u8(4)},
      {"18 bytes, older layout (byte 4 zero, byte 5 a method)",
       Data().u16(1).u16(1).u16(2).u16(3).u16(3).u16(3).u16(3).u16(4).u16(4),
       Data().u16(1).u16(1).u8(2).u16(3).u16(3).u16(3).u16(3).u16(4).u16(4)},
      // No x method and an MX of 0x0300 would put a method into byte 5 at 18 bytes: MX, which
      // means nothing without an x method, is written as 1.
      {"no x method, MX 768",
       Data().u16(1).u16(1).u16(0).u16(768).u16(2).u16(1).u16(1).u16(2).u16(3).u16(1),
       Data().u16(1).u16(1).u8(0).u16(1).u16(2).u16(1).u16(1).u16(2).u16(3).u8(1)},
  };
  for (const Case& c : aCases) {
    MngBuilder m(4, 4);
    // SHOW comes after MAGN, so a magnified object 1 is part of the frames compared below.
    m.defi(1, 0, 0, 0).solid(2, 2, 0xFF0000).chunk("MAGN", c.aIn).show(1, 1, 0);
    const Bytes aIn = m.mend();
    const Bytes aOut = write_back(aIn, c.zWhat);
    Bytes aMagn;
    for (const Chunk& k : chunks_of(aOut))
      if (k.zType == "MAGN") aMagn = k.aData;
    // Checked against the table and not against aIn, since older chunks change their bytes. The
    // frames then show that both forms mean the same.
    EXPECT_EQ(c.aOut, aMagn) << c.zWhat;
    EXPECT_EQ("", pngcheck(aOut)) << c.zWhat;
    expect_same_frames(aIn, aOut, c.zWhat);
  }
}

// ---- mends

TEST(WriteMends, ChunksLargerThanTheWriteBufferUseATemporaryBlock) {
  Data sSync, sSignals, sDisc;
  for (uint32_t i = 0; i < 10000; i++) sSync.u32(i);
  for (uint32_t i = 0; i < 10000; i++) sSignals.u32(i + 1);
  // 20000 ids of 2 bytes are 40000 bytes of data. They run from 100 to 1099 and repeat, and none
  // of them is object 1, the one this stream defines.
  for (uint32_t i = 0; i < 20000; i++) sDisc.u16(100 + i % 1000);
  Data sPast;
  sPast.u16(1).u8(0).i32(0).i32(0);
  // 1200 source records of 30 bytes after the 11-byte head give 36011 bytes.
  for (int i = 0; i < 1200; i++)
    sPast.u16(1).u8(0).u8(0).u8(0).i32(0).i32(0).u8(0).i32(0).i32(1).i32(0).i32(1);
  // pngcheck does not check a LOOP or a FRAM this large.
  MngBuilder l(4, 4, 10);
  l.chunk("LOOP", Data().u8(0).u32(1).u8(0).u32(1).u32(kForever).bytes(sSignals));
  // The first three flags are 0 and the fourth is 1, so the sync ids follow directly: 7 bytes and
  // then 40000.
  l.chunk("FRAM", Data().u8(1).str("f").zero().u8(0).u8(0).u8(0).u8(1).bytes(sSync));
  expect_round_trip(l.solid(2, 2, 0xFF0000).endl(0).mend(), "LOOP and FRAM with 10000 ids");
  MngBuilder m(4, 4, 10);
  m.defi(1, 0, 0, 0).solid(2, 2, 0xFF0000).chunk("PAST", sPast).disc({}).chunk("DISC", sDisc);
  m.chunk("tEXt", Data().str("Long").zero().fill(40000, 'a'));
  m.chunk("iTXt", Data().str("Long").zero().u8(0).u8(0).str("en").zero().str("Lang").zero().fill(
                      40000, 'b'));
  // A SEEK belongs after a SAVE, so an empty SAVE is put before it.
  m.chunk("SAVE").seek(std::string(40000, 's'));
  std::vector<uint8_t> aProfile(50000);
  for (size_t i = 0; i < aProfile.size(); i++) aProfile[i] = uint8_t(i * 7919 >> 3);
  m.chunk("iCCP", Data().str("big").zero().u8(0).bytes(deflate_bytes(aProfile)));
  m.chunk("zTXt", inflated_text("Random", aProfile));
  expect_round_trip(m.mend(), "overlong chunks");  // the checking allocator sees every block
}

TEST(WriteMends, DeflateSucceedsOnlyWithAFinishedStream) {
  TestApp app;
  // Short texts are the hard case: a zlib stream has a header and a checksum around its data, so
  // even an empty text gives some bytes, and 10 scattered ones come out longer than they went in.
  // An output buffer of the text's size would not do.
  for (size_t iLen : {0, 1, 10, 100, 70000}) {
    Bytes aText(iLen);
    for (size_t i = 0; i < iLen; i++) aText[i] = uint8_t(i * 2654435761u >> 13);  // incompressible
    vexa_uint8* pOut;
    vexa_uint32 iSize, iLength;
    ASSERT_EQ(VEXA_NOERROR,
              vexa::deflate_buffer(app, aText.data(), vexa_uint32(iLen), &pOut, &iSize, &iLength));
    EXPECT_EQ(aText, inflate_bytes(Bytes(pOut, pOut + iLength))) << iLen;
    EXPECT_GE(iSize, iLength);
    // The block is freed with its allocated size iSize, not with the used length iLength; the
    // checking allocator reports a free with any other size.
    vexa::free_bytes(app, pOut, iSize);
  }
  // A 10-byte text in a zTXt comes back whole.
  const Bytes aIn = ChunkBuilder()
                        .signature_png()
                        .ihdr(1, 1, 8, 0)
                        .chunk("zTXt", inflated_text("Short", bytes_of("0123456789")))
                        .idat(Bytes{7})
                        .iend();
  expect_round_trip(aIn, "short zTXt");
}

TEST(WriteMends, OpaqueBasiStaysOpaque) {
  for (uint8_t iDepth : {8, 16}) {
    // Colour types 0 and 2 have no alpha channel, so the alpha has to come from the BASI or from
    // its default.
    for (uint8_t iColortype : {0, 2}) {
      MngBuilder m(2, 2);
      m.chunk("BASI", Data().u32(2).u32(2).u8(iDepth).u8(iColortype).u8(0).u8(0).u8(0));
      m.builder().iend();
      const Bytes aIn = m.mend();
      const Bytes aOut = write_back(aIn, "opaque BASI");
      EXPECT_EQ(aIn, aOut);  // 13 bytes, not a BASI with alpha 0
      TestApp app;
      app.set_input(aOut);
      ASSERT_EQ(VEXA_NOERROR, read_all(app));
      // The cast relies on the order of the stream: the first record is MHDR and the second the
      // BASI. The assertion on the read above keeps it from following a list that was not built.
      const auto* r =
          reinterpret_cast<const vexa::vexa_chunk_basi*>(app.handle()->sChunks.pFirstchunk->pNext);
      // An alpha that the chunk leaves out is stored as the highest value of the depth, 255 or
      // 65535, which means opaque.
      EXPECT_EQ(iDepth == 8 ? 0xFF : 0xFFFF, r->sFields.iAlpha);
      EXPECT_FALSE(app.handle()->sObjects.pObjzero->pImagedata->bHasTRNS);  // nothing transparent
    }
  }
}

TEST(WriteMends, TextsAndProfilesBeyondAnyRatioAreRead) {
  // 2 MiB of spaces compress about 1000:1; the image is displayed and its text kept.
  const Bytes aText(size_t(2) << 20, ' ');
  const Bytes aIn = ChunkBuilder()
                        .signature_png()
                        .ihdr(2, 1, 8, 2)
                        .chunk("zTXt", inflated_text("XML:com.adobe.xmp", aText))
                        .idat(Bytes{255, 0, 0, 0, 255, 0})
                        .iend();
  // Makes sure that the sample is as extreme as intended: the 2097152 bytes of text must fit in
  // fewer than 4200 bytes of chunk data. Index 1 is the zTXt, after IHDR.
  ASSERT_GT(aText.size() / chunks_of(aIn)[1].aData.size(), 500u);
  TestApp app;
  app.set_input(aIn);
  ASSERT_EQ(VEXA_NOERROR, play(app)) << app.calls().describe();
  ASSERT_FALSE(app.frames().empty());
  EXPECT_EQ((RGBA{255, 0, 0, 255}), app.frames().back().sPicture.at(0, 0));
  ASSERT_EQ(1u, app.calls().texts.size());
  // The callback has to receive the whole text, not a part cut off at some limit.
  EXPECT_EQ(aText.size(), app.calls().texts[0].zText.size());
  expect_round_trip(aIn, "1000:1 zTXt");
}

TEST(WriteMends, UncompressedItxtIgnoresItsMethod) {
  const Bytes aIn =
      ChunkBuilder()
          .signature_png()
          .ihdr(1, 1, 8, 0)
          .chunk("iTXt",
                 Data().str("Title").zero().u8(0).u8(7).str("de").zero().str("Titel").zero().str(
                     "Text"))
          .idat(Bytes{7})
          .iend();
  expect_round_trip(aIn, "iTXt with flag 0 and method 7");
}

TEST(WriteMends, UnknownChunksKeepTheirIdEvenWhenTheirCopyFails) {
  const Bytes aIn = ChunkBuilder()
                        .signature_png()
                        .ihdr(1, 1, 8, 0)
                        .chunk("vxAb", Bytes(100, 1))
                        .idat(Bytes{7})
                        .iend();
  bool bFailedinside = false;
  // Fails the first allocation after set_input, then the second and so on, each on a new handle. A
  // read that succeeds shows that n is past the last allocation, which ends the loop.
  for (uint64_t n = 1; n < 40; n++) {
    TestApp app;
    app.set_input(aIn);
    app.fail_allocation(n);
    if (read_all(app) == VEXA_NOERROR) break;
    // The stored list is walked after the failed read: a record that is already linked must have
    // its id, whatever happened to its data.
    for (vexa::vexa_chunkhead* p = app.handle()->sChunks.pFirstchunk; p != nullptr; p = p->pNext) {
      EXPECT_NE(vexa::kNochunk, p->iChunkname) << n;
      bFailedinside |= p->iChunkname == chunk_id("vxAb");
    }
    vexa_reset(app);
  }
  EXPECT_TRUE(bFailedinside);  // one of the failures hit the copy of the unknown chunk's data
}

// ---- the entry point

namespace {

Bytes sample_mng() {
  // The delay of 5 ticks at 10 per second makes the display wait between the two pictures, which
  // the timer-wait case needs. There is no compressed text, so tests can compare the whole output
  // with the input.
  MngBuilder m(4, 4, 10);
  m.fram(1, 5);
  m.solid(4, 4, 0xFF0000)
      .fram(1)
      .solid(4, 4, 0x00FF00)
      .chunk("tEXt", Data().str("k").zero().str("v"));
  return m.mend();
}

}  // namespace

TEST(WriteEntry, FramingSignaturesAndWrites) {
  struct Case {
    const char* zWhat;
    Bytes aIn;
  };
  const Case aCases[] = {{"PNG", solid_png(3, 2, 0x123456)}, {"MNG", sample_mng()}};
  for (const Case& c : aCases) {
    TestApp app;
    std::vector<uint32_t> aSizes;
    // Records the length of each write. Returning true without touching the count means that all
    // bytes were taken.
    app.hooks().writedata = [&](int, uint32_t iLen, uint32_t*) {
      aSizes.push_back(iLen);
      return true;
    };
    app.set_input(c.aIn);
    ASSERT_EQ(VEXA_NOERROR, read_all(app));
    ASSERT_EQ(VEXA_NOERROR, vexa_write(app));
    EXPECT_EQ(c.aIn, app.calls().aWritten) << c.zWhat;
    ASSERT_GE(aSizes.size(), 3u);
    EXPECT_EQ(8u, aSizes[0]);  // the signature
    if (std::string(c.zWhat) == "PNG") {
      EXPECT_EQ(25u, aSizes[1]);  // IHDR composed in the buffer: one write
      // Index 3 is the image data, whose length depends on the compression and is not checked.
      EXPECT_EQ(8u, aSizes[2]);   // IDAT from its record: header, data, CRC
      EXPECT_EQ(4u, aSizes[4]);
    }
  }
}

TEST(WriteEntry, InEveryStateThePartAllows) {
  const Bytes aIn = sample_mng();
  {  // after vexa_readdisplay, played to the end
    TestApp app;
    app.set_input(aIn);
    ASSERT_EQ(VEXA_NOERROR, play(app));
    ASSERT_EQ(VEXA_NOERROR, vexa_write(app));
    EXPECT_EQ(aIn, app.calls().aWritten);
  }
  {  // during a display of the stored chunks (timer wait), and the display goes on
    TestApp app;
    app.set_input(aIn);
    ASSERT_EQ(VEXA_NOERROR, read_all(app));
    ASSERT_EQ(VEXA_TIMERWAIT, vexa_display(app));
    ASSERT_EQ(VEXA_NOERROR, vexa_write(app));
    EXPECT_EQ(aIn, app.calls().aWritten);
    // The display continues from the code it stopped with, which shows that writing did not
    // disturb the chunks or the timer.
    EXPECT_EQ(VEXA_NOERROR, drive(app, VEXA_TIMERWAIT));
  }
  {  // nothing stored: 0, and the output is never opened
    TestApp app;
    // Has to be set before the read, as that is when chunks are stored.
    vexa_set_storechunks(app, false);
    app.set_input(aIn);
    ASSERT_EQ(VEXA_NOERROR, read_all(app));
    app.calls().clear();
    EXPECT_EQ(VEXA_NOERROR, vexa_write(app));
    EXPECT_EQ(0, app.calls().iOpenstream);
    EXPECT_TRUE(app.calls().aWritten.empty());
  }
  {  // refused from inside writedata, where it would disturb the write in progress
    TestApp app;
    app.set_input(aIn);
    ASSERT_EQ(VEXA_NOERROR, read_all(app));
    vexa_retcode iInner = VEXA_NOERROR;
    app.hooks().writedata = [&](int iCall, uint32_t, uint32_t*) {
      // Call 2 comes after the signature, so the outer write is under way. iInner starts as
      // VEXA_NOERROR, so the check below would also fail if the inner call were never made.
      if (iCall == 2) iInner = vexa_write(app);
      return true;
    };
    EXPECT_EQ(VEXA_NOERROR, vexa_write(app));
    EXPECT_EQ(VEXA_NOTNOW, iInner);
    EXPECT_EQ(aIn, app.calls().aWritten);
  }
  {  // refused while a read is suspended
    TestApp app;
    // 20 bytes are the signature and 12 bytes of the 40 that MHDR takes, so the read stops inside
    // the first chunk.
    app.set_input(aIn, Feed::suspend(20));
    ASSERT_EQ(VEXA_READSUSPENDED, vexa_read(app));
    EXPECT_EQ(VEXA_NOTNOW, vexa_write(app));
  }
  {  // open and close failures
    TestApp app;
    app.set_input(aIn);
    ASSERT_EQ(VEXA_NOERROR, read_all(app));
    app.answers().bOpenstream = false;
    EXPECT_EQ(VEXA_APPIOFAILED, vexa_write(app));
    app.answers().bOpenstream = true;
    // The close fails after all data has gone out: the call reports an error though the output is
    // complete. The output equals aIn once, so the attempt with the refused open added nothing.
    app.answers().bClosestream = false;
    EXPECT_EQ(VEXA_APPIOFAILED, vexa_write(app));
    EXPECT_EQ(aIn, app.calls().aWritten);
  }
}

TEST(WriteEntry, WritedataFailingAtEveryCall) {
  const Bytes aIn = sample_mng();
  int iCalls = 0;
  {
    TestApp app;
    app.set_input(aIn);
    ASSERT_EQ(VEXA_NOERROR, read_all(app));
    ASSERT_EQ(VEXA_NOERROR, vexa_write(app));
    // A run without failures tells how many calls there are, so that each of them can be made to
    // fail in turn.
    iCalls = app.calls().iWritedata;
  }
  for (int iFail = 1; iFail <= iCalls; iFail++) {
    // There are two ways to fail: the callback returns false, or it returns true but reports fewer
    // bytes than it was given. They lead to different codes.
    for (bool bShort : {false, true}) {
      TestApp app;
      app.set_input(aIn);
      ASSERT_EQ(VEXA_NOERROR, read_all(app));
      app.calls().clear();
      app.hooks().writedata = [&](int iCall, uint32_t iLen, uint32_t* pWritten) {
        if (iCall != iFail) return true;
        if (bShort) *pWritten = iLen - 1;  // 7 of the signature's 8 bytes, say
        return bShort;
      };
      const vexa_retcode iExpected = bShort ? VEXA_WRITEFAILED : VEXA_APPIOFAILED;
      EXPECT_EQ(iExpected, vexa_write(app)) << iFail;
      ASSERT_EQ(1u, app.calls().errors.size()) << iFail;
      EXPECT_EQ(iExpected, app.calls().errors[0].iCode);
      // The count stops at the failing call, and closestream is not called after it. The writing
      // flag and the buffer must be cleared all the same, or the next write could not start
      // properly.
      EXPECT_EQ(iFail, app.calls().iWritedata) << "nothing written after the failure";
      EXPECT_EQ(0, app.calls().iClosestream);
      EXPECT_FALSE(app.handle()->sStatus.bWriting);
      EXPECT_EQ(nullptr, app.handle()->sWrite.pWritebuf);
      // The handle stays usable: the next write succeeds in full.
      app.hooks().writedata = nullptr;
      // Drops the partial output of the failed attempt, so that aWritten holds the second write
      // alone.
      app.calls().clear();
      EXPECT_EQ(VEXA_NOERROR, vexa_write(app));
      EXPECT_EQ(aIn, app.calls().aWritten);
    }
  }
}

TEST(WriteEntry, AllocationFailures) {
  const Bytes aIn = ChunkBuilder()
                        .signature_png()
                        .ihdr(1, 1, 8, 0)
                        .chunk("zTXt", inflated_text("k", Bytes(50000, 'z')))
                        .idat(Bytes{7})
                        .iend();
  // The loop has no upper bound of its own. It ends when n exceeds the allocations of one write,
  // and the assertion at its end stops it should that never happen.
  for (uint64_t n = 1;; n++) {
    TestApp app;
    app.set_input(aIn);
    ASSERT_EQ(VEXA_NOERROR, read_all(app));
    // Armed after the read, so the count covers just what vexa_write allocates.
    app.fail_allocation(n);
    const vexa_retcode iRetcode = vexa_write(app);
    if (iRetcode == VEXA_NOERROR) break;
    // Writing the zTXt goes through zlib, and a failure there has its own code, so a refused
    // allocation may show up as either of the two.
    EXPECT_TRUE(iRetcode == VEXA_NOMEMORY || iRetcode == VEXA_ZLIBFAILED) << iRetcode;
    EXPECT_FALSE(app.handle()->sStatus.bWriting);
    ASSERT_LT(n, 50u);
  }
}

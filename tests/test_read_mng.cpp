// The readers of the MNG control chunks and of MAGN: where each may stand, its lengths and
// fields, what it leaves in the handle, the application callbacks it calls and its record.
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/handle.h"
#include "engine/objects/animation_objects.h"
#include "engine/read/chunk_records.h"
#include "engine/read/dispatch.h"
#include "testkit.h"

using namespace vexatest;

namespace {

// Runs a chunk's reader as the dispatch does (id, sequence number, record linked also after a
// failure), without the dispatch's end-of-datastream step.
vexa_retcode run_reader(vexa_handle h, const char* zType, const Bytes& aData) {
  // The table lookup is used without a null test, so zType must name a chunk that has an entry; a
  // misspelt name would crash the test instead of failing it.
  const vexa::vexa_chunkhead* pEntry = vexa::find_chunk_entry(chunk_id(zType));
  h->sChunks.iChunkname = chunk_id(zType);
  // Raised before the reader runs, so the chunk sees its own number. After enter_mng, which leaves
  // 1, the first chunk run is number 2, and the TERM tests depend on that.
  h->sChunks.iChunkseq++;
  Bytes aCopy = aData;
  aCopy.push_back(0);  // the read buffers hold a byte more than the chunk
  vexa::vexa_chunkhead* pRecord = nullptr;
  // The length passed is that of aData, not of aCopy: the added zero byte can be read but does not
  // count as chunk data.
  const vexa_retcode iRetcode =
      pEntry->fRead(h, pEntry, vexa_uint32(aData.size()), aCopy.data(), &pRecord);
  // A reader may hand back a record together with an error code. Linking it puts it at the end of
  // the handle's chunk list, where last_record looks for it.
  if (pRecord != nullptr) vexa::add_chunk(h, pRecord);
  return iRetcode;
}

// Inside an MNG after its MHDR (of 12 bytes for bShort), outside any image.
void enter_mng(vexa_handle h, bool bShort = false) {
  // The state is set by hand instead of reading an MHDR. No header callback is logged, no image
  // level is opened and no chunk record exists, so a test sees only what its own chunks cause.
  h->sInfo.iSigtype = vexa_it_mng;
  h->sSeq.bHeaderknown = true;
  h->sSeq.bInmhdr = true;
  // This flag selects the older field layouts: LOOP and FRAM are read differently when it is set.
  h->sControl.bShortmhdr = bShort;
  // Counts the MHDR that was skipped as chunk 1.
  h->sChunks.iChunkseq = 1;
}

// Compares the whole list of logged codes, so a second error fails the test as much as a wrong
// one. A test that has already caused errors must clear the call log or use a fresh TestApp before
// calling this.
void expect_one_error(TestApp& app, vexa_retcode iCode, const std::string& zWhat = "") {
  EXPECT_EQ(std::vector<vexa_retcode>{iCode}, app.calls().error_codes()) << zWhat << "\n"
                                                                         << app.calls().describe();
}

template <typename T>
const T* last_record(TestApp& app) {
  // The cast does not check the chunk's kind. The caller must know that the last linked chunk is a
  // T, so this is to be called right after the reader run in question. It gives null when nothing
  // has been stored.
  return reinterpret_cast<const T*>(app.handle()->sChunks.pLastchunk);
}

std::string name_of(const char* z, vexa_uint32 iSize) {
  // A null pointer becomes an empty string. The length is passed explicitly, so the comparison
  // does not rely on a terminating zero, but a wrong size in the record shows up in the result.
  return z == nullptr ? std::string() : std::string(z, iSize);
}

Bytes mhdr28(uint32_t iWidth, uint32_t iHeight, uint32_t iTicks, uint32_t iSimplicity) {
  // Seven 32-bit fields make the 28 bytes. Layer count, frame count and play time are fixed at 7,
  // 8 and 9, three different values, so that a reader that swapped two of them would be noticed.
  return Data().u32(iWidth).u32(iHeight).u32(iTicks).u32(7).u32(8).u32(9).u32(iSimplicity);
}

}  // namespace

// ---- MHDR and MEND

TEST(ReadMhdr, BothLengthsFillTheHeaderAndTheRecord) {
  {
    TestApp app;
    // run_reader skips the signature, so the type of datastream has to be set here for MHDR to be
    // accepted.
    app.handle()->sInfo.iSigtype = vexa_it_mng;
    ASSERT_EQ(VEXA_NOERROR, run_reader(app, "MHDR", mhdr28(64, 48, 100, 1)));
    vexa_handle h = app.handle();
    EXPECT_TRUE(h->sSeq.bInmhdr && h->sSeq.bHeaderknown);
    EXPECT_FALSE(h->sControl.bShortmhdr);
    EXPECT_EQ(vexa_it_mng, vexa_get_imagetype(app));
    EXPECT_EQ(64u, vexa_get_imagewidth(app));
    EXPECT_EQ(48u, vexa_get_imageheight(app));
    EXPECT_EQ(100u, vexa_get_ticks(app));
    EXPECT_EQ(7u, vexa_get_layercount(app));
    EXPECT_EQ(8u, vexa_get_framecount(app));
    EXPECT_EQ(9u, vexa_get_playtime(app));
    EXPECT_EQ(1u, vexa_get_simplicity(app));
    // Reading MHDR itself opens one image level. Tests that start from enter_mng begin at level 0
    // instead.
    EXPECT_EQ(1u, vexa_get_imagelevel(app));
    // The header callback must come exactly once and carry the same width and height as the chunk.
    ASSERT_EQ(1u, app.calls().headers.size());
    EXPECT_EQ(64u, app.calls().headers[0].first);
    EXPECT_EQ(48u, app.calls().headers[0].second);
    const auto* r = last_record<vexa::vexa_chunk_mhdr>(app);
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(64u, r->sFields.iWidth);
    EXPECT_EQ(100u, r->sFields.iTicks);
    EXPECT_EQ(7u, r->sFields.iLayercount);
    EXPECT_EQ(9u, r->sFields.iPlaytime);
    EXPECT_EQ(1u, r->sFields.iSimplicity);
  }
  {
    TestApp app;
    app.handle()->sInfo.iSigtype = vexa_it_mng;
    // Three fields of 4 bytes are the 12-byte form. The fields it lacks must read as 0, both
    // through the getters and in the record.
    ASSERT_EQ(VEXA_NOERROR, run_reader(app, "MHDR", Data().u32(5).u32(6).u32(30)));
    EXPECT_TRUE(app.handle()->sControl.bShortmhdr);
    EXPECT_EQ(30u, vexa_get_ticks(app));
    EXPECT_EQ(0u, vexa_get_framecount(app));
    EXPECT_EQ(0u, vexa_get_simplicity(app));
    EXPECT_EQ(16, vexa_get_alphadepth(app));  // no simplicity profile: anything may come
    const auto* r = last_record<vexa::vexa_chunk_mhdr>(app);
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(5u, r->sFields.iWidth);
    EXPECT_EQ(0u, r->sFields.iLayercount);
  }
}

// The expected depth follows the bits step by step: 0x1 alone gives 0, adding 0x8 gives 16, adding
// 0x40 lowers it to 1, and adding 0x100 brings it back to 16. Without bit 0x1 the depth is 16. The
// bits 0x400 and 0x8000 are refused, the latter even though 0x1 is not set.
TEST(ReadMhdr, AlphaDepthAndUnsupportedFeaturesFromTheSimplicityProfile) {
  struct Case {
    uint32_t iSimplicity;
    vexa_uint8 iAlphadepth;
    vexa_retcode iExpected;
  };
  const Case aCases[] = {
      {0x0, 16, VEXA_NOERROR},  // no valid profile
      {0x1, 0, VEXA_NOERROR},   // valid, no transparency
      {0x1 | 0x8, 16, VEXA_NOERROR},
      {0x1 | 0x8 | 0x40, 1, VEXA_NOERROR},  // only on/off transparency
      {0x1 | 0x8 | 0x40 | 0x100, 16, VEXA_NOERROR},
      {0x1 | 0x400, 0, VEXA_TOOCOMPLEX},
      {0x8000, 16, VEXA_TOOCOMPLEX},
      {0x10000, 16, VEXA_NOERROR},  // bits above 15 are not a feature this engine lacks
  };
  for (const Case& c : aCases) {
    TestApp app;
    app.handle()->sInfo.iSigtype = vexa_it_mng;
    EXPECT_EQ(c.iExpected, run_reader(app, "MHDR", mhdr28(4, 4, 1, c.iSimplicity)))
        << std::hex << c.iSimplicity;
    // Checked for the refused profiles as well. They expect different depths, 0 for 0x401 and 16
    // for 0x8000, so the depth must be worked out before the reader gives up.
    EXPECT_EQ(c.iAlphadepth, vexa_get_alphadepth(app)) << std::hex << c.iSimplicity;
    if (c.iExpected != VEXA_NOERROR) {
      expect_one_error(app, c.iExpected);
      EXPECT_TRUE(app.calls().headers.empty());  // refused before the application hears of it
    }
  }
}

// Each block breaks one condition and leaves the others in order, so that the code returned can
// only come from the test it is meant for.
TEST(ReadMhdr, PlaceLengthSizeLimitAndTheApplicationsAnswer) {
  {  // only in an MNG, once, and in one of its two lengths
    TestApp app;
    // This case goes through vexa_read with a real PNG signature, so the refusal is seen the way
    // an application would see it.
    app.set_input(ChunkBuilder().signature_png().mhdr(4, 4).mend());
    EXPECT_EQ(VEXA_NOTALLOWEDHERE, vexa_read(app));
    expect_one_error(app, VEXA_NOTALLOWEDHERE);
  }
  {
    TestApp app;
    // enter_mng already marks an MHDR as seen, which makes the next one the second in the
    // datastream.
    enter_mng(app);
    EXPECT_EQ(VEXA_SEQUENCEERROR, run_reader(app, "MHDR", mhdr28(4, 4, 1, 0)));
    expect_one_error(app, VEXA_SEQUENCEERROR);
  }
  // The values lie just beside the two valid lengths: 11 and 13 around 12, 27 and 29 around 28,
  // and 0 for an empty chunk.
  for (uint32_t iLength : {0u, 11u, 13u, 27u, 29u}) {
    TestApp app;
    app.handle()->sInfo.iSigtype = vexa_it_mng;
    EXPECT_EQ(VEXA_BADLENGTH, run_reader(app, "MHDR", Bytes(iLength, 0))) << iLength;
    // A header of the wrong length must not open the MNG, or the chunks after it would be taken as
    // standing in a valid place.
    EXPECT_FALSE(app.handle()->sSeq.bInmhdr) << iLength;
  }
  for (bool bGoon : {false, true}) {  // too large is a warning the application may overrule
    TestApp app;
    // The limit is 10 and the header below has height 11, one more than allowed, while its width
    // of 4 gives no cause for an error.
    vexa_set_maxcanvasheight(app, 10);
    app.answers().bErrorproc = bGoon;
    app.handle()->sInfo.iSigtype = vexa_it_mng;
    EXPECT_EQ(bGoon ? VEXA_NOERROR : VEXA_IMAGETOOBIG,
              run_reader(app, "MHDR", mhdr28(4, 11, 1, 0)));
    // The error is reported whatever the application answers. Its answer only decides whether the
    // reader goes on to the header callback and succeeds, or returns the code.
    expect_one_error(app, VEXA_IMAGETOOBIG);
    EXPECT_EQ(bGoon ? 1u : 0u, app.calls().headers.size());
  }
  {
    TestApp app;
    // A false answer from the header callback stops the read with its own code, which is also
    // reported through the error callback.
    app.answers().bProcessheader = false;
    app.handle()->sInfo.iSigtype = vexa_it_mng;
    EXPECT_EQ(VEXA_APPSIGNALLED, run_reader(app, "MHDR", mhdr28(4, 4, 1, 0)));
    expect_one_error(app, VEXA_APPSIGNALLED);
  }
}

// The order of the three runs matters. The overlong MEND must leave the MNG open, the correct one
// closes it, and only because it is closed does the third one fail with a sequence error.
TEST(ReadMend, EndsTheDatastream) {
  TestApp app;
  enter_mng(app);
  EXPECT_EQ(VEXA_BADLENGTH, run_reader(app, "MEND", Bytes(1, 0)));
  EXPECT_TRUE(app.handle()->sSeq.bInmhdr);
  // The length error is dropped from the log here, since the check at the end expects the sequence
  // error to be the only one.
  app.calls().clear();
  EXPECT_EQ(VEXA_NOERROR, run_reader(app, "MEND", {}));
  EXPECT_FALSE(app.handle()->sSeq.bInmhdr);
  ASSERT_NE(nullptr, last_record<vexa::vexa_chunk_mend>(app));
  EXPECT_EQ(chunk_id("MEND"), app.handle()->sChunks.pLastchunk->iChunkname);
  EXPECT_EQ(VEXA_SEQUENCEERROR, run_reader(app, "MEND", {}));
  expect_one_error(app, VEXA_SEQUENCEERROR);
}

// ---- where the control chunks may stand, and their lengths

namespace {

// The two lists serve two tests. aValid is run in forbidden places, so that only the place can be
// at fault; aBad is run in a permitted place, so that only the length can be.
struct ControlChunk {
  const char* zType;
  Bytes aValid;                // a chunk that passes every reader test
  std::vector<uint32_t> aBad;  // lengths refused with 1028 (the bytes are zero)
};

// The MNG control chunks with a valid instance each. DEFI, CLON and MOVE name object 0 or
// an object that does not exist, so that only the reader's tests decide.
std::vector<ControlChunk> control_chunks() {
  // The bad lengths sit next to the valid ones. PAST is 11 bytes plus 30 for each source, so 41 is
  // valid with one source, 11 has none and 70 is one byte short of two. FRAM and SAVE list none,
  // as their refusals depend on the contents and have tests of their own. SEEK is left out because
  // it also needs an earlier SAVE.
  return {
      {"LOOP", Data().u8(0).u32(1), {0, 4, 7, 8, 9, 11, 13, 15}},
      {"ENDL", Data().u8(0), {0, 2}},
      {"DEFI", Data().u16(0), {0, 1, 5, 11, 13, 27, 29}},
      {"BASI", Data().u32(1).u32(1).u8(8).u8(0).u8(0).u8(0).u8(0), {12, 14, 18, 20, 23}},
      {"PAST", Bytes(41, 0), {11, 40, 42, 70}},
      {"DISC", {}, {1, 3}},
      {"BACK", Bytes(6, 0), {0, 5, 8, 11}},
      {"FRAM", {}, {}},
      {"MOVE", Bytes(13, 0), {0, 12, 14}},
      {"CLIP", Bytes(21, 0), {0, 20, 22}},
      {"SHOW", {}, {1, 3, 6}},
      {"TERM", Bytes(1, 0), {0, 2, 9, 11}},
      {"CLON", Data().u16(1).u16(2), {0, 3, 8, 15, 17}},
      {"SAVE", {}, {}},
      {"MAGN", {}, {19, 21, 22}},
  };
}

}  // namespace

TEST(ReadControl, OnlyBetweenMhdrAndMendAndOutsideImages) {
  for (const ControlChunk& c : control_chunks()) {
    TestApp app;  // before MHDR
    // The chunk data is valid, so the sequence error also shows that a missing MHDR is enough to
    // refuse a well-formed chunk.
    EXPECT_EQ(VEXA_SEQUENCEERROR, run_reader(app, c.zType, c.aValid)) << c.zType;
    expect_one_error(app, VEXA_SEQUENCEERROR, c.zType);
  }
  // Inside each kind of image.
  vexa_bool vexa::vexa_sequence::*const aImages[] = {
      &vexa::vexa_sequence::bInihdr, &vexa::vexa_sequence::bInbasi, &vexa::vexa_sequence::bIndhdr,
      &vexa::vexa_sequence::bInjhdr};
  for (const ControlChunk& c : control_chunks()) {
    // The flags are tried one at a time on a fresh handle, so a reader that forgot one of the four
    // kinds of image would be found.
    for (vexa_bool vexa::vexa_sequence::*pFlag : aImages) {
      TestApp app;
      enter_mng(app);
      // Set directly, without reading an image header, so that nothing but this flag differs from
      // a place where the chunk is allowed.
      app.handle()->sSeq.*pFlag = true;
      EXPECT_EQ(VEXA_SEQUENCEERROR, run_reader(app, c.zType, c.aValid)) << c.zType;
      expect_one_error(app, VEXA_SEQUENCEERROR, c.zType);
    }
  }
  {  // SEEK before any SAVE, a second SAVE
    // All five runs share one handle, since the state left by SAVE is what is tested. The first
    // SEEK fails, the SAVE opens the way for later SEEKs and blocks another SAVE, and the last
    // SEEK passes although errors came before it.
    TestApp app;
    enter_mng(app);
    EXPECT_EQ(VEXA_SEQUENCEERROR, run_reader(app, "SEEK", {}));
    EXPECT_EQ(VEXA_NOERROR, run_reader(app, "SAVE", {}));
    EXPECT_EQ(VEXA_SEQUENCEERROR, run_reader(app, "SAVE", {}));
    // One error from the early SEEK and one from the second SAVE.
    EXPECT_EQ(2, app.calls().count_error(VEXA_SEQUENCEERROR));
    EXPECT_EQ(VEXA_NOERROR, run_reader(app, "SEEK", {}));
  }
}

TEST(ReadControl, LengthsOutsideTheLayoutsAreRefused) {
  for (const ControlChunk& c : control_chunks()) {
    for (uint32_t iLength : c.aBad) {
      TestApp app;
      // The full MHDR form is assumed here. After the 12-byte form LOOP has another minimum
      // length, which a LOOP test below covers.
      enter_mng(app);
      EXPECT_EQ(VEXA_BADLENGTH, run_reader(app, c.zType, Bytes(iLength, 0)))
          << c.zType << " of " << iLength << " bytes";
      expect_one_error(app, VEXA_BADLENGTH, c.zType);
    }
  }
}

// ---- LOOP and ENDL

TEST(ReadLoop, BothLayoutsAndTheRecord) {
  // A 0 in iItermin or iItermax means that the chunk does not hold the field, and the checks below
  // turn it into the default expected in the record.
  struct Case {
    const char* zWhat;
    bool bShort;
    Bytes aData;
    vexa_uint8 iLevel, iTermination;
    vexa_uint32 iRepeat, iItermin, iItermax;
    std::vector<vexa_uint32> aSignals;
  };
  // Level and repeat count take 5 bytes, the termination condition 1 more, and the iteration
  // minimum and maximum 4 each, which makes 14. What follows is a list of 4-byte signals, so 18
  // bytes hold one and 22 hold two.
  const Case aCases[] = {
      {"5 bytes", false, Data().u8(2).u32(40), 2, 0, 40, 0, 0, {}},
      {"6 bytes", false, Data().u8(2).u32(40).u8(3), 2, 3, 40, 0, 0, {}},
      {"10 bytes", false, Data().u8(1).u32(7).u8(4).u32(5), 1, 4, 7, 5, 0, {}},
      {"14 bytes", false, Data().u8(1).u32(7).u8(4).u32(5).u32(9), 1, 4, 7, 5, 9, {}},
      {"18 bytes: one signal",
       false,
       Data().u8(1).u32(7).u8(4).u32(5).u32(9).u32(77),
       1,
       4,
       7,
       5,
       9,
       {77}},
      {"two signals",
       false,
       Data().u8(1).u32(7).u8(0).u32(1).u32(2).u32(3).u32(4),
       1,
       0,
       7,
       1,
       2,
       {3, 4}},
      // After a 12-byte MHDR the termination condition comes before the repeat count.
      {"older layout", true, Data().u8(3).u8(2).u32(500), 3, 2, 500, 0, 0, {}},
      {"older layout, 14 bytes",
       true,
       Data().u8(3).u8(2).u32(500).u32(6).u32(8),
       3,
       2,
       500,
       6,
       8,
       {}},
  };
  for (const Case& c : aCases) {
    TestApp app;
    // bShort chooses the field order. The bytes 3, 2, 500 of the older case would otherwise be
    // read as level 3 and a repeat count that starts with the byte 2.
    enter_mng(app, c.bShort);
    ASSERT_EQ(VEXA_NOERROR, run_reader(app, "LOOP", c.aData)) << c.zWhat << app.calls().describe();
    // This flag is what makes a later TERM fail.
    EXPECT_TRUE(app.handle()->sSeq.bSeenloop);
    const auto* r = last_record<vexa::vexa_chunk_loop>(app);
    ASSERT_NE(nullptr, r) << c.zWhat;
    EXPECT_EQ(c.iLevel, r->sFields.iLevel) << c.zWhat;
    EXPECT_EQ(c.iRepeat, r->sFields.iRepeat) << c.zWhat;
    EXPECT_EQ(c.iTermination, r->sFields.iTermination) << c.zWhat;
    // An iteration minimum or maximum left out is recorded as its default, 1 and infinite.
    EXPECT_EQ(c.iItermin != 0 ? c.iItermin : 1u, r->sFields.iItermin) << c.zWhat;
    // A 0 in the table is replaced by kForever here, so the 10-byte case with minimum 5 still
    // expects an endless maximum.
    EXPECT_EQ(c.iItermax != 0 ? c.iItermax : vexa::kForever, r->sFields.iItermax) << c.zWhat;
    // Has to be an assertion that ends the test, since the loop below indexes pSignals by the
    // expected count.
    ASSERT_EQ(c.aSignals.size(), r->sFields.iCount) << c.zWhat;
    // Without signals the record must hold a null pointer and not an empty array.
    EXPECT_EQ(c.aSignals.empty(), r->sFields.pSignals == nullptr) << c.zWhat;
    for (size_t i = 0; i < c.aSignals.size(); i++) EXPECT_EQ(c.aSignals[i], r->sFields.pSignals[i]);
  }
}

TEST(ReadLoop, NeedsThePlaybackCacheAndTheFullOlderLayout) {
  {  // tested after the MHDR test and before the image test
    TestApp app;
    // Turning the cache off has no effect on the first run, which must still fail for want of an
    // MHDR. This fixes which of the two tests comes first.
    vexa_set_cacheplayback(app, false);
    EXPECT_EQ(VEXA_SEQUENCEERROR, run_reader(app, "LOOP", Data().u8(0).u32(2)));
    enter_mng(app);
    // Standing inside an image would be a sequence error by itself. The cache error must win,
    // which shows that it is tested earlier.
    app.handle()->sSeq.bInihdr = true;
    EXPECT_EQ(VEXA_LOOPNOCACHE, run_reader(app, "LOOP", Data().u8(0).u32(2)));
    // A refused LOOP leaves no trace, so it would not count as a loop for the chunks after it.
    EXPECT_FALSE(app.handle()->sSeq.bSeenloop);
    EXPECT_EQ((std::vector<vexa_retcode>{VEXA_SEQUENCEERROR, VEXA_LOOPNOCACHE}),
              app.calls().error_codes());
    EXPECT_EQ("LOOP encountered when playback cache is turned off", app.calls().errors[1].zText);
  }
  {  // the older layout's level, termination and repeat count take 6 bytes
    TestApp app;
    enter_mng(app, true);
    // Five bytes are enough after a 28-byte MHDR, as the first case of the test above shows. After
    // the short one the same data is a byte too short.
    EXPECT_EQ(VEXA_BADLENGTH, run_reader(app, "LOOP", Data().u8(0).u32(2)));
    expect_one_error(app, VEXA_BADLENGTH);
  }
}

TEST(ReadEndl, WithoutALoopItIsOnlyRecorded) {
  TestApp app;
  enter_mng(app);
  EXPECT_EQ(VEXA_NOERROR, run_reader(app, "ENDL", Data().u8(4)));
  // With no open loop there is nothing to close on replay, so no animation object is made; the
  // record alone shows that the chunk was there.
  EXPECT_EQ(nullptr, app.handle()->sObjects.pAnihead);
  const auto* r = last_record<vexa::vexa_chunk_endl>(app);
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(4, r->sFields.iLevel);
}

// ---- objects: DEFI, BASI, CLON, PAST, DISC

TEST(ReadDefi, OmittedFieldsAreZeroWithoutTheirFlags) {
  // The shorter chunks are cut from the front of this one: 2 bytes of id, 1 each for the two
  // flags, 8 for the location and 16 for the clipping box, giving 2, 3, 4, 12 and 28. The box is
  // written left, right, top, bottom, and its four values differ so that a mixed-up order is
  // caught.
  const Bytes aFull = Data().u16(9).u8(1).u8(1).i32(-5).i32(6).i32(-1).i32(10).i32(-2).i32(20);
  for (uint32_t iLength : {2u, 3u, 4u, 12u, 28u}) {
    TestApp app;
    enter_mng(app);
    ASSERT_EQ(VEXA_NOERROR, run_reader(app, "DEFI", Bytes(aFull.begin(), aFull.begin() + iLength)))
        << iLength << app.calls().describe();
    const auto* r = last_record<vexa::vexa_chunk_defi>(app);
    ASSERT_NE(nullptr, r);
    const vexa::vexa_defi_fields& f = r->sFields;
    EXPECT_EQ(9, f.iObjectid);
    // The flag tells a field that was left out from one given as 0, which the value alone cannot
    // do.
    EXPECT_EQ(iLength >= 3, bool(f.bHasdonotshow)) << iLength;
    EXPECT_EQ(iLength >= 3 ? 1 : 0, f.iDonotshow) << iLength;
    EXPECT_EQ(iLength >= 4, bool(f.bHasconcrete)) << iLength;
    EXPECT_EQ(iLength >= 4 ? 1 : 0, f.iConcrete) << iLength;
    EXPECT_EQ(iLength >= 12, bool(f.bHasloca)) << iLength;
    EXPECT_EQ(iLength >= 12 ? -5 : 0, f.iXlocation) << iLength;
    EXPECT_EQ(iLength >= 12 ? 6 : 0, f.iYlocation) << iLength;
    EXPECT_EQ(iLength >= 28, bool(f.bHasclip)) << iLength;
    EXPECT_EQ(iLength >= 28 ? -1 : 0, f.iLeftcb) << iLength;
    EXPECT_EQ(iLength >= 28 ? 10 : 0, f.iRightcb) << iLength;
    EXPECT_EQ(iLength >= 28 ? -2 : 0, f.iTopcb) << iLength;
    EXPECT_EQ(iLength >= 28 ? 20 : 0, f.iBottomcb) << iLength;
    // The animation record holds the same fields.
    const auto* pAni =
        reinterpret_cast<const vexa::vexa_ani_defi*>(app.handle()->sObjects.pAnitail);
    // The cast above does not check the object's kind; DEFI is the only chunk run on this handle,
    // so the newest object comes from it.
    ASSERT_NE(nullptr, pAni);
    EXPECT_EQ(f.iObjectid, pAni->sFields.iObjectid);
    EXPECT_EQ(f.bHasloca, pAni->sFields.bHasloca);
    EXPECT_EQ(f.iXlocation, pAni->sFields.iXlocation);
    EXPECT_EQ(f.iBottomcb, pAni->sFields.iBottomcb);
  }
}

TEST(ReadBasi, HeaderTestsOptionalFieldsAndRecord) {
  // Width and height are fixed and valid, so each row fails on the one header byte it names. The
  // last row shows that filter 64 is accepted within an MNG.
  struct Case {
    const char* zWhat;
    uint8_t iDepth, iColortype, iCompression, iFilter, iInterlace;
    vexa_retcode iExpected;
  };
  const Case aCases[] = {
      {"depth 3", 3, 0, 0, 0, 0, VEXA_BADBITDEPTH},
      {"colour type 5", 8, 5, 0, 0, 0, VEXA_BADCOLORTYPE},
      {"indexed 16 bits", 16, 3, 0, 0, 0, VEXA_BADBITDEPTH},
      {"RGB 4 bits", 4, 2, 0, 0, 0, VEXA_BADBITDEPTH},
      {"compression 1", 8, 0, 1, 0, 0, VEXA_BADCOMPRESSION},
      {"filter 1", 8, 0, 0, 1, 0, VEXA_BADFILTER},
      {"interlace 2", 8, 0, 0, 0, 2, VEXA_BADINTERLACE},
      {"filter 64", 8, 6, 0, 64, 0, VEXA_NOERROR},
  };
  for (const Case& c : aCases) {
    TestApp app;
    enter_mng(app);
    EXPECT_EQ(c.iExpected, run_reader(app, "BASI",
                                      Data()
                                          .u32(3)
                                          .u32(2)
                                          .u8(c.iDepth)
                                          .u8(c.iColortype)
                                          .u8(c.iCompression)
                                          .u8(c.iFilter)
                                          .u8(c.iInterlace)))
        << c.zWhat;
    if (c.iExpected != VEXA_NOERROR) expect_one_error(app, c.iExpected, c.zWhat);
    EXPECT_TRUE(app.handle()->sSeq.bInbasi) << c.zWhat;  // set before the header is tested
    // The colour type reaches the handle even when it is refused, as with type 5, so these fields
    // do not tell by themselves whether the header was valid.
    EXPECT_EQ(c.iColortype, app.handle()->sImage.iColortype) << c.zWhat;
    // The level starts at 0 because enter_mng opens none. A good BASI raises it to 1, while a
    // refused one leaves it alone although bInbasi is already set.
    EXPECT_EQ(c.iExpected == VEXA_NOERROR ? 1u : 0u, vexa_get_imagelevel(app)) << c.zWhat;
  }

  // Depth 16 with colour type 6 lets the four 16-bit samples below be stored at full width.
  const Bytes aHeader = Data().u32(3).u32(2).u8(16).u8(6).u8(0).u8(0).u8(0);
  // After the 13 header bytes come three samples of 2 bytes (19), alpha (21) and the viewable flag
  // (22). Those are the four lengths run below.
  const Bytes aFull = Data().bytes(aHeader).u16(0x1111).u16(0x2222).u16(0x3333).u16(0x4444).u8(1);
  for (uint32_t iLength : {13u, 19u, 21u, 22u}) {
    TestApp app;
    enter_mng(app);
    ASSERT_EQ(VEXA_NOERROR, run_reader(app, "BASI", Bytes(aFull.begin(), aFull.begin() + iLength)))
        << iLength << app.calls().describe();
    EXPECT_EQ(3u, app.handle()->sImage.iDatawidth);
    EXPECT_EQ(2u, app.handle()->sImage.iDataheight);
    const auto* r = last_record<vexa::vexa_chunk_basi>(app);
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(3u, r->sFields.sImage.iWidth);
    EXPECT_EQ(16, r->sFields.sImage.iBitdepth);
    EXPECT_EQ(6, r->sFields.sImage.iColortype);
    EXPECT_EQ(iLength >= 19 ? 0x1111 : 0, r->sFields.iRed) << iLength;
    EXPECT_EQ(iLength >= 19 ? 0x3333 : 0, r->sFields.iBlue) << iLength;
    // The default for a missing alpha depends on the depth: 0xFFFF here at 16 bits, while the
    // animation test further down expects 0xFF at 8 bits.
    EXPECT_EQ(iLength >= 21 ? 0x4444 : 0xFFFF, r->sFields.iAlpha) << iLength;  // opaque by default
    EXPECT_EQ(iLength >= 22 ? 1 : 0, r->sFields.iViewable) << iLength;
  }
}

TEST(ReadClon, FieldsOfEachLengthAndTheRecord) {
  // Two ids make 4 bytes, clone type, do-not-show and concrete add one each up to 7, and the
  // location needs a type byte and two 4-byte values at once, which leads straight to 16.
  const Bytes aFull = Data().u16(1).u16(2).u8(1).u8(1).u8(1).u8(1).i32(-7).i32(8);
  for (uint32_t iLength : {4u, 5u, 6u, 7u, 16u}) {
    TestApp app;
    enter_mng(app);
    ASSERT_EQ(VEXA_NOERROR, run_reader(app, "DEFI", Data().u16(1)));  // the source
    // Drops what the DEFI may have logged, so that the description printed on a failure speaks of
    // CLON alone.
    app.calls().clear();
    ASSERT_EQ(VEXA_NOERROR, run_reader(app, "CLON", Bytes(aFull.begin(), aFull.begin() + iLength)))
        << iLength << app.calls().describe();
    const auto* r = last_record<vexa::vexa_chunk_clon>(app);
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(1, r->sFields.iSourceid);
    EXPECT_EQ(2, r->sFields.iCloneid);
    EXPECT_EQ(iLength >= 5 ? 1 : 0, r->sFields.iClonetype) << iLength;
    EXPECT_EQ(iLength >= 6 ? 1 : 0, r->sFields.iDonotshow) << iLength;
    EXPECT_EQ(iLength >= 7 ? 1 : 0, r->sFields.iConcrete) << iLength;
    // Only the 16-byte form has a location; for the others the flag must be off and the type and
    // both coordinates 0.
    EXPECT_EQ(iLength == 16, bool(r->sFields.bHasloca)) << iLength;
    EXPECT_EQ(iLength == 16 ? 1 : 0, r->sFields.iLocationtype) << iLength;
    EXPECT_EQ(iLength == 16 ? -7 : 0, r->sFields.iLocationx) << iLength;
    EXPECT_EQ(iLength == 16 ? 8 : 0, r->sFields.iLocationy) << iLength;
  }
}

TEST(ReadPast, RecordsEverySourceEntry) {
  TestApp app;
  enter_mng(app);
  // The target takes 2 + 1 + 4 + 4 = 11 bytes and each source 30, so the chunk is 71 bytes long
  // and the reader must find the count of 2 from the length.
  Data aPast;
  aPast.u16(3).u8(1).i32(-10).i32(20);
  // The two sources differ only in their id (4 and 5) and in the last boundary value (5 and 6). As
  // these are the first and the last field, a reader that stepped by a wrong entry size could not
  // get both right.
  for (uint32_t i = 0; i < 2; i++)
    aPast.u16(4 + i).u8(1).u8(2).u8(1).i32(-3).i32(3).u8(1).i32(-1).i32(2).i32(-4).i32(5 + i);
  ASSERT_EQ(VEXA_NOERROR, run_reader(app, "PAST", aPast));
  EXPECT_EQ(nullptr, app.handle()->sObjects.pAnihead);  // recorded, never shown
  const auto* r = last_record<vexa::vexa_chunk_past>(app);
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(3, r->iDestid);
  EXPECT_EQ(1, r->iTargettype);
  EXPECT_EQ(-10, r->iTargetx);
  EXPECT_EQ(20, r->iTargety);
  ASSERT_EQ(2u, r->iCount);
  // The second entry is examined in full, because its position depends on the first one having
  // been read to its end.
  const vexa::vexa_past_source& s = r->pSources[1];
  EXPECT_EQ(5, s.iSourceid);
  EXPECT_EQ(1, s.iComposition);
  EXPECT_EQ(2, s.iOrientation);
  EXPECT_EQ(1, s.iOffsettype);
  EXPECT_EQ(-3, s.iOffsetx);
  EXPECT_EQ(3, s.iOffsety);
  EXPECT_EQ(1, s.iBoundarytype);
  EXPECT_EQ(-1, s.iBoundaryl);
  EXPECT_EQ(2, s.iBoundaryr);
  EXPECT_EQ(-4, s.iBoundaryt);
  EXPECT_EQ(6, s.iBoundaryb);
  EXPECT_EQ(5, r->pSources[0].iBoundaryb);
}

TEST(ReadDisc, RecordsTheIds) {
  TestApp app;
  enter_mng(app);
  // Six bytes hold three 16-bit ids. The value 0xFFFF shows that they are unsigned, and 300 needs
  // both of its bytes.
  ASSERT_EQ(VEXA_NOERROR, run_reader(app, "DISC", Data().u16(1).u16(0xFFFF).u16(300)));
  const auto* r = last_record<vexa::vexa_chunk_disc>(app);
  ASSERT_NE(nullptr, r);
  ASSERT_EQ(3u, r->iCount);
  EXPECT_EQ(1, r->pObjectids[0]);
  EXPECT_EQ(0xFFFF, r->pObjectids[1]);
  EXPECT_EQ(300, r->pObjectids[2]);
  // An empty DISC is valid. Its record has a count of 0 and a null pointer, so code that walks the
  // ids has to go by the count.
  ASSERT_EQ(VEXA_NOERROR, run_reader(app, "DISC", {}));
  EXPECT_EQ(0u, last_record<vexa::vexa_chunk_disc>(app)->iCount);
  EXPECT_EQ(nullptr, last_record<vexa::vexa_chunk_disc>(app)->pObjectids);
}

// ---- BACK, FRAM, MOVE, CLIP, SHOW

TEST(ReadBack, StateOfEachLength) {
  // Three colour samples take 6 bytes, the mandatory byte makes 7, the image id 9 and the tile
  // byte 10. A length of 8 would split the id, and the length test above has it refused.
  const Bytes aFull = Data().u16(0x100).u16(0x200).u16(0x300).u8(3).u16(7).u8(1);
  for (uint32_t iLength : {6u, 7u, 9u, 10u}) {
    TestApp app;
    enter_mng(app);
    ASSERT_EQ(VEXA_NOERROR, run_reader(app, "BACK", Bytes(aFull.begin(), aFull.begin() + iLength)))
        << iLength;
    vexa_handle h = app.handle();
    // Set even by the shortest form, so the colour alone is enough for a background.
    EXPECT_TRUE(h->sSeq.bSeenback);
    EXPECT_EQ(0x100, h->sBack.iRed);
    EXPECT_EQ(0x200, h->sBack.iGreen);
    EXPECT_EQ(0x300, h->sBack.iBlue);
    // Absent fields are 0 in the handle. The last three checks of the loop then compare the record
    // with the handle, so the two cannot drift apart.
    EXPECT_EQ(iLength >= 7 ? 3 : 0, h->sBack.iMandatory) << iLength;
    EXPECT_EQ(iLength >= 9 ? 7 : 0, h->sBack.iImageid) << iLength;
    EXPECT_EQ(iLength >= 10 ? 1 : 0, h->sBack.iTile) << iLength;
    const auto* r = last_record<vexa::vexa_chunk_back>(app);
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(0x300, r->sFields.iBlue);
    EXPECT_EQ(h->sBack.iMandatory, r->sFields.iMandatory);
    EXPECT_EQ(h->sBack.iImageid, r->sFields.iImageid);
    EXPECT_EQ(h->sBack.iTile, r->sFields.iTile);
  }
}

TEST(ReadFram, RemaindersThatDoNotMatchTheirChangeBytesAreRefused) {
  struct Case {
    const char* zWhat;
    Bytes aData;
  };
  // After the name and its zero come four change bytes, for delay, timeout, clipping and sync ids,
  // then only the fields they announce. A remainder must therefore be empty or hold at least those
  // 4 bytes, an announced delay needs 4 more, an extra word with no change byte set belongs to
  // nothing, and sync ids come in whole groups of 4 bytes.
  const Case aCases[] = {
      {"remainder of 2", Data().u8(1).zero().u8(0).u8(0)},
      {"remainder of 3", Data().u8(1).str("a").zero().fill(3, 0)},
      {"delay missing", Data().u8(1).zero().u8(2).fill(3, 0)},
      {"delay and clipping, a byte more",
       Data().u8(4).zero().u8(1).u8(0).u8(2).u8(0).u32(9).u8(1).fill(16, 0).u8(0)},
      {"excess without sync ids", Data().u8(1).zero().fill(4, 0).u32(1)},
      {"sync ids of 3 bytes", Data().u8(1).zero().fill(3, 0).u8(1).fill(3, 0)},
  };
  for (const Case& c : aCases) {
    TestApp app;
    enter_mng(app);
    EXPECT_EQ(VEXA_BADLENGTH, run_reader(app, "FRAM", c.aData)) << c.zWhat;
    expect_one_error(app, VEXA_BADLENGTH, c.zWhat);
  }
}

TEST(ReadFram, NameRemainderAndSubFieldsInTheRecord) {
  // What the record holds besides mode and name.
  struct Fields {
    // In the order of the chunk: delay, timeout, clipping, sync ids.
    vexa_uint8 aChange[4];
    vexa_uint32 iDelay, iTimeout;
    // Stands for the whole box. It is the last of the clipping fields, so it is right only if the
    // reader took the right number of bytes before it.
    vexa_int32 iBoundaryb;
    std::vector<vexa_uint32> aSyncids;
  };
  struct Case {
    const char* zWhat;
    Bytes aData;
    std::string zName;
    Fields sFields;
  };
  // One type byte and four 4-byte values make the 17 bytes of clipping data.
  const Bytes aBox = Data().u8(1).i32(-1).i32(2).i32(-3).i32(4);  // boundary type and box
  // Rows that give no Fields expect zeros throughout. In the timeout row the delay is not
  // announced, so the 6 right after the change bytes must land in iTimeout and not in iDelay.
  const Case aCases[] = {
      {"empty", {}, "", {}},
      {"mode only", Data().u8(2), "", {}},
      {"empty name, no remainder", Data().u8(1).zero(), "", {}},
      // The form MNG asks for when nothing follows the name: no separator at all.
      {"name without separator", Data().u8(1).str("intro"), "intro", {}},
      {"name and separator", Data().u8(1).str("ab").zero(), "ab", {}},
      {"change bytes only", Data().u8(1).zero().fill(4, 0), "", {}},
      {"delay", Data().u8(1).zero().u8(2).fill(3, 0).u32(250), "", {{2, 0, 0, 0}, 250, 0, 0, {}}},
      {"delay and timeout",
       Data().u8(1).zero().u8(1).u8(3).u8(0).u8(0).u32(5).u32(6),
       "",
       {{1, 3, 0, 0}, 5, 6, 0, {}}},
      {"timeout alone",
       Data().u8(1).zero().u8(0).u8(1).u8(0).u8(0).u32(6),
       "",
       {{0, 1, 0, 0}, 0, 6, 0, {}}},
      // change-delay and change-clipping without sync ids: exactly 4 + 4 + 17 bytes.
      {"delay and clipping",
       Data().u8(4).str("f").zero().u8(1).u8(0).u8(2).u8(0).u32(9).bytes(aBox),
       "f",
       {{1, 0, 2, 0}, 9, 0, 4, {}}},
      {"sync ids",
       Data().u8(1).zero().fill(3, 0).u8(1).u32(11).u32(12),
       "",
       {{0, 0, 0, 1}, 0, 0, 0, {11, 12}}},
      {"sync ids announced, none given",
       Data().u8(1).zero().fill(3, 0).u8(1),
       "",
       {{0, 0, 0, 1}, 0, 0, 0, {}}},
  };
  for (const Case& c : aCases) {
    TestApp app;
    enter_mng(app);
    ASSERT_EQ(VEXA_NOERROR, run_reader(app, "FRAM", c.aData)) << c.zWhat << app.calls().describe();
    const auto* r = last_record<vexa::vexa_chunk_fram>(app);
    ASSERT_NE(nullptr, r) << c.zWhat;
    const Fields& f = c.sFields;
    // Only a chunk of no bytes counts as empty. A single mode byte already clears the flag, even
    // if nothing else follows.
    EXPECT_EQ(c.aData.empty(), bool(r->sFields.bEmpty)) << c.zWhat;
    EXPECT_EQ(c.aData.empty() ? 0 : c.aData[0], r->sFields.iMode) << c.zWhat;
    EXPECT_EQ(c.zName, name_of(r->sFields.zName, r->sFields.iNamesize)) << c.zWhat;
    // Checked apart from the text, because name_of gives an empty string for a null pointer
    // whatever the size says.
    EXPECT_EQ(c.zName.size(), r->sFields.iNamesize) << c.zWhat;
    EXPECT_EQ(f.aChange[0], r->sFields.iChangedelay) << c.zWhat;
    EXPECT_EQ(f.aChange[1], r->sFields.iChangetimeout) << c.zWhat;
    EXPECT_EQ(f.aChange[2], r->sFields.iChangeclipping) << c.zWhat;
    EXPECT_EQ(f.aChange[3], r->sFields.iChangesyncid) << c.zWhat;
    EXPECT_EQ(f.iDelay, r->sFields.iDelay) << c.zWhat;
    EXPECT_EQ(f.iTimeout, r->sFields.iTimeout) << c.zWhat;
    EXPECT_EQ(f.iBoundaryb, r->sFields.iBoundaryb) << c.zWhat;
    ASSERT_EQ(f.aSyncids.size(), r->sFields.iCount) << c.zWhat;
    // The count was asserted above, so pSyncids is touched only when ids are expected; the row
    // that announces ids but gives none never reads it.
    for (size_t i = 0; i < f.aSyncids.size(); i++) EXPECT_EQ(f.aSyncids[i], r->sFields.pSyncids[i]);
  }
}

TEST(ReadFram, ClippingFieldsAndTheDisplayValues) {
  TestApp app;
  enter_mng(app);
  // The chunk has mode 3, an empty name, change bytes 2, 0, 2, 0, a delay of 40 and a 17-byte box.
  // The timeout is not announced, so the box follows the delay directly.
  ASSERT_EQ(
      VEXA_NOERROR,
      run_reader(
          app, "FRAM",
          Data().u8(3).zero().u8(2).u8(0).u8(2).u8(0).u32(40).u8(0).i32(-1).i32(2).i32(-3).i32(4)))
      << app.calls().describe();
  const auto* r = last_record<vexa::vexa_chunk_fram>(app);
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(0, r->sFields.iBoundarytype);
  EXPECT_EQ(-1, r->sFields.iBoundaryl);
  EXPECT_EQ(2, r->sFields.iBoundaryr);
  EXPECT_EQ(-3, r->sFields.iBoundaryt);
  EXPECT_EQ(4, r->sFields.iBoundaryb);
  // The display took the same values: mode, delay and box, each as the new default.
  vexa_handle h = app.handle();
  // sFrame is what applies now and sDefaultframe what later frames fall back on. The change value
  // 2 for delay and clipping must reach both.
  EXPECT_EQ(3, h->sFrame.iMode);
  EXPECT_EQ(3, h->sDefaultframe.iMode);
  EXPECT_EQ(40u, h->sFrame.iDelay);
  EXPECT_EQ(40u, h->sDefaultframe.iDelay);
  EXPECT_TRUE(h->sFrame.bClipping);
  EXPECT_EQ(-1, h->sFrame.sClip.iLeft);
  EXPECT_EQ(4, h->sFrame.sClip.iBottom);
  EXPECT_TRUE(h->sDefaultframe.bClipping);
}

// The record keeps the mode as the display understands it (mode 0 keeps the current mode), so
// that a stream written from the records plays as the original did.
TEST(ReadFram, OlderLayoutModesForTheDisplayAndForTheRecord) {
  // iShown and iRecorded differ only for a written 0, where the display keeps mode 1 and the
  // record keeps the 0.
  struct Case {
    vexa_uint8 iWritten, iShown, iRecorded;
  };
  // The older numbers are translated: 1 becomes 3, 2 becomes 4, 5 becomes 2, and 3, 4 and 6 all
  // become 1. Several numbers share a result, so the mode as written cannot be recovered from the
  // record.
  const Case aCases[] = {
      {1, 3, 3}, {2, 4, 4}, {3, 1, 1}, {4, 1, 1},
      {5, 2, 2}, {6, 1, 1}, {0, 1, 0}};  // mode 0 keeps the default mode (1 at first)
  for (const Case& c : aCases) {
    TestApp app;
    // The true argument stands for a 12-byte MHDR; without it the reader would take the modes as
    // they are, as the test above does with mode 3.
    enter_mng(app, true);
    ASSERT_EQ(VEXA_NOERROR, run_reader(app, "FRAM", Data().u8(c.iWritten)))
        << app.calls().describe();
    EXPECT_EQ(c.iShown, app.handle()->sFrame.iMode) << int(c.iWritten);
    const auto* r = last_record<vexa::vexa_chunk_fram>(app);
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(c.iRecorded, r->sFields.iMode) << int(c.iWritten);
  }
}

TEST(ReadMoveClip, RecordTheirFields) {
  TestApp app;
  enter_mng(app);
  // No object has been defined, so the range 5 to 0xFFFF matches nothing. The chunk must still
  // succeed and be recorded with its values.
  ASSERT_EQ(VEXA_NOERROR, run_reader(app, "MOVE", Data().u16(5).u16(0xFFFF).u8(1).i32(-8).i32(9)));
  const auto* m = last_record<vexa::vexa_chunk_move>(app);
  ASSERT_NE(nullptr, m);
  EXPECT_EQ(5, m->sFields.iFirstid);
  EXPECT_EQ(0xFFFF, m->sFields.iLastid);
  EXPECT_EQ(1, m->sFields.iMovetype);
  EXPECT_EQ(-8, m->sFields.iMovex);
  EXPECT_EQ(9, m->sFields.iMovey);
  ASSERT_EQ(VEXA_NOERROR,
            run_reader(app, "CLIP", Data().u16(2).u16(3).u8(0).i32(-1).i32(20).i32(-2).i32(30)));
  // The box is stored in the order left, right, top, bottom; the four different values would
  // expose an exchange of right and top.
  const auto* c = last_record<vexa::vexa_chunk_clip>(app);
  ASSERT_NE(nullptr, c);
  EXPECT_EQ(2, c->sFields.iFirstid);
  EXPECT_EQ(3, c->sFields.iLastid);
  EXPECT_EQ(0, c->sFields.iCliptype);
  EXPECT_EQ(-1, c->sFields.iClipl);
  EXPECT_EQ(20, c->sFields.iClipr);
  EXPECT_EQ(-2, c->sFields.iClipt);
  EXPECT_EQ(30, c->sFields.iClipb);
}

TEST(ReadShow, RangeAndModeOfEachLength) {
  struct Case {
    Bytes aData;
    vexa_uint16 iFirst, iLast;
    vexa_uint8 iMode;
  };
  // The defaults change with the length. An empty chunk means ids 1 to 0xFFFF in mode 2, one id
  // means a range of just that id in mode 0, and two ids still leave mode 0. The range 9 to 2 runs
  // backwards and must be kept in that order, not sorted.
  const Case aCases[] = {
      {{}, 1, 0xFFFF, 2},        // every object that is visible
      {Data().u16(7), 7, 7, 0},  // exactly one, made visible
      {Data().u16(9).u16(2), 9, 2, 0},
      {Data().u16(0).u16(0xFFFF).u8(5), 0, 0xFFFF, 5},
  };
  for (const Case& c : aCases) {
    TestApp app;
    enter_mng(app);
    ASSERT_EQ(VEXA_NOERROR, run_reader(app, "SHOW", c.aData)) << app.calls().describe();
    vexa_handle h = app.handle();
    EXPECT_EQ(c.iFirst, h->sControl.sSHOW.iFirstid) << c.aData.size();
    EXPECT_EQ(c.iLast, h->sControl.sSHOW.iLastid) << c.aData.size();
    EXPECT_EQ(c.iMode, h->sControl.sSHOW.iMode) << c.aData.size();
    // The record holds the same effective values and which fields the chunk held.
    const auto* r = last_record<vexa::vexa_chunk_show>(app);
    ASSERT_NE(nullptr, r);
    // The record stores the filled-in values, so these three flags are the only way to tell, for
    // example, a given mode 0 from a missing one.
    EXPECT_EQ(c.aData.empty(), bool(r->sFields.bEmpty));
    EXPECT_EQ(c.aData.size() >= 4, bool(r->sFields.bHaslastid));
    EXPECT_EQ(c.aData.size() >= 5, bool(r->sFields.bHasmode));
    EXPECT_EQ(c.iFirst, r->sFields.iFirstid);
    EXPECT_EQ(c.iLast, r->sFields.iLastid);
    EXPECT_EQ(c.iMode, r->sFields.iMode);
  }
}

// ---- TERM, SAVE, SEEK

TEST(ReadTerm, OnceBeforeAnyLoopAndTheApplicationHearsOfIt) {
  {
    TestApp app;
    enter_mng(app);
    // The full form of 10 bytes: action, action after the iterations, delay and maximum. It is
    // chunk 2, since enter_mng counted the MHDR as 1.
    ASSERT_EQ(VEXA_NOERROR, run_reader(app, "TERM", Data().u8(3).u8(1).u32(100).u32(5)));
    vexa_handle h = app.handle();
    EXPECT_TRUE(h->sSeq.bSeenterm);
    EXPECT_FALSE(h->sControl.bMisplacedterm);  // chunk 2, right after MHDR
    ASSERT_EQ(1u, app.calls().terms.size());
    const TermCall& t = app.calls().terms[0];
    EXPECT_EQ(3, t.iTermaction);
    EXPECT_EQ(1, t.iIteraction);
    EXPECT_EQ(100u, t.iDelay);
    EXPECT_EQ(5u, t.iItermax);
    // The handle keeps a pointer to the animation object that TERM made, which is the newest in
    // the list at this moment.
    EXPECT_EQ(h->sObjects.pAnitail, h->sControl.pTermaniobject);
    EXPECT_NE(nullptr, h->sControl.pTermaniobject);
    const auto* r = last_record<vexa::vexa_chunk_term>(app);
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(3, r->sFields.iTermaction);
    EXPECT_EQ(1, r->sFields.iIteraction);
    EXPECT_EQ(100u, r->sFields.iDelay);
    EXPECT_EQ(5u, r->sFields.iItermax);
    // The same chunk once more, in the short form. What it does is not looked at, because
    // bSeenterm is already set.
    EXPECT_EQ(VEXA_NOTREPEATABLE, run_reader(app, "TERM", Data().u8(0)));
    expect_one_error(app, VEXA_NOTREPEATABLE);
  }
  {  // the short form, later than chunk 2 and after a LOOP
    TestApp app;
    enter_mng(app);
    // Takes number 2, so the TERM after it is chunk 3 and counts as misplaced. That is only noted
    // in the flag: the reader still succeeds and calls the application.
    ASSERT_EQ(VEXA_NOERROR, run_reader(app, "BACK", Bytes(6, 0)));
    ASSERT_EQ(VEXA_NOERROR, run_reader(app, "TERM", Data().u8(2)));
    EXPECT_TRUE(app.handle()->sControl.bMisplacedterm);
    EXPECT_EQ(2, app.calls().terms[0].iTermaction);
    // The one-byte form has no iteration fields, and the callback receives 0 for the maximum.
    EXPECT_EQ(0u, app.calls().terms[0].iItermax);
    // A second handle is needed, since on the first one a further TERM would fail as a repetition
    // before the loop could matter.
    TestApp other;
    enter_mng(other);
    ASSERT_EQ(VEXA_NOERROR, run_reader(other, "LOOP", Data().u8(0).u32(2)));
    EXPECT_EQ(VEXA_SEQUENCEERROR, run_reader(other, "TERM", Data().u8(0)));
    expect_one_error(other, VEXA_SEQUENCEERROR);
    // Refused before the flag is set, unlike the case at the end of this test, where the
    // application's refusal comes after it.
    EXPECT_FALSE(other.handle()->sSeq.bSeenterm);
  }
  {  // after a SAVE a later TERM is in its place
    TestApp app;
    enter_mng(app);
    // SAVE is chunk 2 and TERM chunk 3, the same number as in the misplaced case above, so only
    // the SAVE before it makes the difference.
    ASSERT_EQ(VEXA_NOERROR, run_reader(app, "SAVE", {}));
    ASSERT_EQ(VEXA_NOERROR, run_reader(app, "TERM", Data().u8(0)));
    EXPECT_FALSE(app.handle()->sControl.bMisplacedterm);
  }
  {
    TestApp app;
    app.answers().bProcessterm = false;
    enter_mng(app);
    EXPECT_EQ(VEXA_APPSIGNALLED, run_reader(app, "TERM", Data().u8(0)));
    expect_one_error(app, VEXA_APPSIGNALLED);
    EXPECT_TRUE(app.handle()->sSeq.bSeenterm);
  }
}

namespace {

// A SAVE entry of type 0 with 4- or 8-byte offset and start time, and a name.
Data save_entry0(uint8_t iOffsetsize, uint32_t iHigh, uint32_t iLow, const std::string& zName) {
  Data d;
  d.u8(0);
  // The first turn writes the offset and the second the start time, which is larger by one so that
  // the two can be told apart. With 4-byte values the high half is not written.
  for (int i = 0; i < 2; i++) {
    if (iOffsetsize == 8) d.u32(iHigh);
    d.u32(iLow + i);
  }
  // Layer 12 and frame 13 are always 4 bytes wide, whatever the offset size. The name gets no
  // closing zero here; the caller adds one only when another entry follows.
  d.u32(12).u32(13).str(zName);
  return d;
}

}  // namespace

TEST(ReadSave, EntryListIsParsedIntoTheRecord) {
  for (uint8_t iOffsetsize : {4, 8}) {
    TestApp app;
    enter_mng(app);
    // Three entries in three forms: type 0 with all its fields, type 1 with an offset only, and
    // type 3 with nothing but a name. A zero byte separates entries, so the last name ends with
    // the chunk.
    const Bytes aSave = Data()
                            .u8(iOffsetsize)
                            .bytes(save_entry0(iOffsetsize, 0x10, 0x20, "first"))
                            .zero()
                            .u8(1)
                            .bytes(Bytes(iOffsetsize, 0x07))
                            .zero()  // an empty name
                            .u8(3)
                            .str("last");
    ASSERT_EQ(VEXA_NOERROR, run_reader(app, "SAVE", aSave)) << app.calls().describe();
    EXPECT_TRUE(app.handle()->sSeq.bSeensave);
    EXPECT_EQ(1, app.calls().iSaves);
    const auto* r = last_record<vexa::vexa_chunk_save>(app);
    ASSERT_NE(nullptr, r);
    EXPECT_FALSE(r->bEmpty);
    EXPECT_EQ(iOffsetsize, r->iOffsettype);
    ASSERT_EQ(3u, r->iCount);
    const vexa::vexa_save_entry* e = r->pEntries;
    EXPECT_EQ(0, e[0].iEntrytype);
    // A value is kept as two 32-bit halves, high half first. A 4-byte offset of 0x20 thus becomes
    // 0 and 0x20, an 8-byte one 0x10 and 0x20.
    EXPECT_EQ(iOffsetsize == 8 ? 0x10u : 0u, e[0].iOffset[0]);
    EXPECT_EQ(0x20u, e[0].iOffset[1]);
    EXPECT_EQ(iOffsetsize == 8 ? 0x10u : 0u, e[0].iStarttime[0]);
    EXPECT_EQ(0x21u, e[0].iStarttime[1]);
    EXPECT_EQ(12u, e[0].iLayernr);
    EXPECT_EQ(13u, e[0].iFramenr);
    EXPECT_EQ("first", name_of(e[0].zName, e[0].iNamesize));
    EXPECT_EQ(1, e[1].iEntrytype);
    // Eight or four bytes of 0x07 both give this low half, so the check fits either offset size.
    EXPECT_EQ(0x07070707u, e[1].iOffset[1]);
    EXPECT_EQ(0u, e[1].iNamesize);
    // An empty name is a null pointer, which is why the names are compared through name_of.
    EXPECT_EQ(nullptr, e[1].zName);
    EXPECT_EQ(3, e[2].iEntrytype);
    EXPECT_EQ("last", name_of(e[2].zName, e[2].iNamesize));
  }
  {  // empty, and an offset type with no entries
    // Both forms have no entries, but they differ in the record: without data bEmpty is set, while
    // a lone offset type byte gives a count of 0.
    TestApp app;
    enter_mng(app);
    ASSERT_EQ(VEXA_NOERROR, run_reader(app, "SAVE", {}));
    EXPECT_TRUE(last_record<vexa::vexa_chunk_save>(app)->bEmpty);
    TestApp other;
    enter_mng(other);
    ASSERT_EQ(VEXA_NOERROR, run_reader(other, "SAVE", Data().u8(4)));
    EXPECT_EQ(0u, last_record<vexa::vexa_chunk_save>(other)->iCount);
  }
}

TEST(ReadSave, BadEntryListsAreCheckedOnlyWhenChunksAreStored) {
  struct Case {
    const char* zWhat;
    Bytes aData;
    vexa_retcode iExpected;
  };
  // Each list goes wrong at one point. In the third the first entry is sound and the next has type
  // 9. The fourth has a separator with no entry behind it. In the fifth an 8-byte offset has only
  // 4 bytes, and in the last the frame number has 2 of its 4.
  const Case aCases[] = {
      {"offset type 5", Data().u8(5).u8(2), VEXA_BADOFFSETTYPE},
      {"entry type 4", Data().u8(4).u8(4), VEXA_BADENTRYTYPE},
      {"second entry type 9", Data().u8(4).u8(2).str("a").zero().u8(9), VEXA_BADENTRYTYPE},
      {"ends with a zero", Data().u8(4).u8(2).str("a").zero(), VEXA_TRAILINGNULL},
      {"offset cut short", Data().u8(8).u8(1).u32(0), VEXA_BADLENGTH},
      {"frame number cut short", Data().u8(4).u8(0).u32(1).u32(2).u32(3).u16(0), VEXA_BADLENGTH},
  };
  for (const Case& c : aCases) {
    TestApp app;
    enter_mng(app);
    EXPECT_EQ(c.iExpected, run_reader(app, "SAVE", c.aData)) << c.zWhat;
    expect_one_error(app, c.iExpected, c.zWhat);
    EXPECT_TRUE(app.handle()->sSeq.bSeensave) << c.zWhat;  // the flags set before stay set
    if (c.iExpected == VEXA_TRAILINGNULL) {
      EXPECT_EQ("Chunk must not end with NULL byte", app.calls().errors[0].zText);
    }
    TestApp unstored;
    vexa_set_storechunks(unstored, false);
    enter_mng(unstored);
    // The same faulty data passes when chunks are not stored, since the entry list is parsed only
    // to fill the record.
    EXPECT_EQ(VEXA_NOERROR, run_reader(unstored, "SAVE", c.aData)) << c.zWhat;
    EXPECT_EQ(nullptr, unstored.handle()->sChunks.pFirstchunk);
  }
  TestApp app;
  // The refusal is tested with an empty SAVE, so that no fault in an entry list can come before
  // the callback.
  app.answers().bProcesssave = false;
  enter_mng(app);
  EXPECT_EQ(VEXA_APPSIGNALLED, run_reader(app, "SAVE", {}));
  expect_one_error(app, VEXA_APPSIGNALLED);
}

TEST(ReadSeek, TheApplicationGetsTheName) {
  TestApp app;
  enter_mng(app);
  // Without this SAVE both SEEKs would fail with a sequence error and never reach the application.
  ASSERT_EQ(VEXA_NOERROR, run_reader(app, "SAVE", {}));
  // The name is the whole chunk, with no separator and no other field, so its length is the
  // chunk's length.
  ASSERT_EQ(VEXA_NOERROR, run_reader(app, "SEEK", Data().str("chapter 2")));
  EXPECT_EQ(std::vector<std::string>{"chapter 2"}, app.calls().seeks);
  const auto* r = last_record<vexa::vexa_chunk_seek>(app);
  ASSERT_NE(nullptr, r);
  EXPECT_EQ("chapter 2", name_of(r->zName, r->iNamesize));
  // For an empty chunk the application receives an empty string, while the record holds a null
  // pointer.
  ASSERT_EQ(VEXA_NOERROR, run_reader(app, "SEEK", {}));
  EXPECT_EQ("", app.calls().seeks.back());
  EXPECT_EQ(nullptr, last_record<vexa::vexa_chunk_seek>(app)->zName);
  app.answers().bProcessseek = false;
  EXPECT_EQ(VEXA_APPSIGNALLED, run_reader(app, "SEEK", Data().str("x")));
  expect_one_error(app, VEXA_APPSIGNALLED);
}

// ---- MAGN

// Both layouts: the older one with 16-bit methods (even lengths from 6, and 20), MNG 1.0 with
// one-byte methods, told apart at 18 bytes by the X method's byte.
TEST(ReadMagn, DefaultsOfTheAbsentFieldsInBothLayouts) {
  struct Case {
    Bytes aData;
    vexa_uint16 aExpected[10];  // first, last, method x, MX, MY, ML, MR, MT, MB, method y
  };
  // ML and MR follow MX, MT and MB follow MY, MY follows MX, and the Y method follows the X
  // method. With MX 4 and MY 6 the result is 4, 6, 4, 4, 6, 6. The MNG 1.0 layout is 17 bytes plus
  // 1 for the Y method, the older one 18 plus 2, so both can be 18 bytes long and the reader has
  // to look at bytes 4 and 5.
  const Case aCases[] = {
      {{}, {0, 0, 0, 1, 1, 1, 1, 1, 1, 0}},
      {Data().u16(3), {3, 3, 0, 1, 1, 1, 1, 1, 1, 0}},
      {Data().u16(3).u16(5).u16(2), {3, 5, 2, 1, 1, 1, 1, 1, 1, 2}},
      {Data().u16(3).u16(5).u16(2).u16(4), {3, 5, 2, 4, 4, 4, 4, 4, 4, 2}},
      {Data().u16(3).u16(5).u16(2).u16(4).u16(6), {3, 5, 2, 4, 6, 4, 4, 6, 6, 2}},
      {Data().u16(1).u16(2).u16(3).u16(4).u16(5).u16(6).u16(7).u16(8).u16(9).u16(5),
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 5}},
      // MNG 1.0: one byte for each method (odd lengths, and 18 bytes).
      {Data().u16(3).u16(5).u8(2), {3, 5, 2, 1, 1, 1, 1, 1, 1, 2}},
      {Data().u16(3).u16(5).u8(2).u16(4), {3, 5, 2, 4, 4, 4, 4, 4, 4, 2}},
      {Data().u16(3).u16(5).u8(2).u16(4).u16(6), {3, 5, 2, 4, 6, 4, 4, 6, 6, 2}},
      {Data().u16(1).u16(2).u8(3).u16(4).u16(5).u16(6).u16(7).u16(8).u16(9),
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 3}},
      {Data().u16(1).u16(2).u8(3).u16(4).u16(5).u16(6).u16(7).u16(8).u16(9).u8(5),
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 5}},
      // 18 bytes of the older layout: X method 0 in 16 bits, then 2 in byte 5 is not
      // possible there; a 0 in byte 4 and a method in byte 5 is the older layout.
      {Data().u16(1).u16(2).u16(3).u16(4).u16(5).u16(6).u16(7).u16(8).u16(9),
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 3}},
      // 18 bytes with byte 4 = 0 and byte 5 = 0: MNG 1.0 (method 0, MX from bytes 5 and 6).
      {Data().u16(1).u16(2).u8(0).u16(4).u16(5).u16(6).u16(7).u16(8).u16(9).u8(2),
       {1, 2, 0, 4, 5, 6, 7, 8, 9, 2}},
  };
  for (const Case& c : aCases) {
    TestApp app;
    enter_mng(app);
    ASSERT_EQ(VEXA_NOERROR, run_reader(app, "MAGN", c.aData))
        << c.aData.size() << app.calls().describe();
    const auto* r = last_record<vexa::vexa_chunk_magn>(app);
    ASSERT_NE(nullptr, r);
    // Put into the order of aExpected, so that the index printed on a failure names the field that
    // is wrong.
    const vexa_uint16 aGot[10] = {r->sFields.iFirstid, r->sFields.iLastid, r->sFields.iMethodx,
                                  r->sFields.iMX,      r->sFields.iMY,     r->sFields.iML,
                                  r->sFields.iMR,      r->sFields.iMT,     r->sFields.iMB,
                                  r->sFields.iMethody};
    for (int i = 0; i < 10; i++) EXPECT_EQ(c.aExpected[i], aGot[i]) << c.aData.size() << " " << i;
  }
}

TEST(ReadMagn, MethodsAndPlace) {
  for (const Bytes& aData : {Bytes(Data().u16(1).u16(1).u16(6)),
                             Bytes(Data().u16(1).u16(1).u16(1).fill(12, 0).u16(6))}) {
    TestApp app;
    enter_mng(app);
    // Method 5 is accepted in the test above, so 6 is the first number beyond the range.
    EXPECT_EQ(VEXA_BADMETHOD, run_reader(app, "MAGN", aData));
    expect_one_error(app, VEXA_BADMETHOD);
    EXPECT_EQ("Method is invalid", app.calls().errors[0].zText);
  }
  // Refused inside every image, like every other control chunk.
  for (vexa_bool vexa::vexa_sequence::*pFlag :
       {&vexa::vexa_sequence::bInbasi, &vexa::vexa_sequence::bInjhdr}) {
    TestApp app;
    enter_mng(app);
    // The chunk below has a valid length of 2, so only the image flag can cause the refusal.
    app.handle()->sSeq.*pFlag = true;
    EXPECT_EQ(VEXA_SEQUENCEERROR, run_reader(app, "MAGN", Data().u16(0)));
    expect_one_error(app, VEXA_SEQUENCEERROR);
  }
  // A factor of 0 that a method would use.
  for (const Bytes& aData :
       {Bytes(Data().u16(1).u16(1).u8(2).u16(0)), Bytes(Data().u16(1).u16(1).u8(1).u16(1).u16(0)),
        Bytes(Data().u16(1).u16(1).u8(1).u16(1).u16(0).u16(1).u16(1).u16(1).u16(1).u8(1)),
        Bytes(Data().u16(1).u16(1).u8(3).u16(2).u16(2).u16(2).u16(0))}) {
    // The four rows have, in turn, method 2 with MX 0; method 1 with MY 0, which counts because
    // the Y method was left out and equals the X method; the same with the Y method written out;
    // and method 3 with MR 0.
    TestApp app;
    enter_mng(app);
    EXPECT_EQ(VEXA_BADMETHOD, run_reader(app, "MAGN", aData)) << aData.size();
    expect_one_error(app, VEXA_BADMETHOD);
  }
}

// Lengths outside both layouts.
TEST(ReadMagn, LengthsOfNeitherLayoutAreRefused) {
  // The bytes are filled with 1 instead of 0, and 1 and 3 are lengths the shared table does not
  // have. 19 falls between the two longest forms of 18 and 20 bytes, and 21 lies beyond both.
  for (uint32_t iLength : {1u, 3u, 19u, 21u}) {
    TestApp app;
    enter_mng(app);
    EXPECT_EQ(VEXA_BADLENGTH, run_reader(app, "MAGN", Bytes(iLength, 1))) << iLength;
  }
}

// ---- the animation objects the readers make

namespace {

// The newest animation object, which must be of the kind that fReplay names.
template <typename T>
const T* ani_tail(TestApp& app, vexa::vexa_replayobject fReplay) {
  const vexa::vexa_objheader* p = app.handle()->sObjects.pAnitail;
  // The replay function serves as the type tag of an object. Returning null for another kind keeps
  // the cast below from reading a wrong structure, and the callers stop on it with an assertion.
  if (p == nullptr || p->fReplay != fReplay) return nullptr;
  return reinterpret_cast<const T*>(p);
}

}  // namespace

TEST(ReadAnimation, ObjectsCarryTheValuesTheReplayNeeds) {
  {  // LOOP: absent values have their defaults here, unlike in the record
    TestApp app;
    enter_mng(app);
    // A 5-byte LOOP, so termination, minimum and maximum must come from the defaults 0, 1 and
    // 0x7FFFFFFF.
    ASSERT_EQ(VEXA_NOERROR, run_reader(app, "LOOP", Data().u8(1).u32(3)));
    const auto* a = ani_tail<vexa::vexa_ani_loop>(app, vexa::process_ani_loop);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(1, a->sFields.iLevel);
    EXPECT_EQ(3u, a->sFields.iRepeat);
    EXPECT_EQ(0, a->sFields.iTermination);
    EXPECT_EQ(1u, a->sFields.iItermin);
    EXPECT_EQ(0x7FFFFFFFu, a->sFields.iItermax);
    EXPECT_EQ(0u, a->sFields.iCount);
    ASSERT_EQ(VEXA_NOERROR,
              run_reader(app, "LOOP", Data().u8(2).u32(4).u8(1).u32(5).u32(6).u32(9)));
    // Has to be fetched again: the second LOOP made an object of its own at the end of the list,
    // and the old pointer still shows the first.
    a = ani_tail<vexa::vexa_ani_loop>(app, vexa::process_ani_loop);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(1, a->sFields.iTermination);
    EXPECT_EQ(5u, a->sFields.iItermin);
    EXPECT_EQ(6u, a->sFields.iItermax);
    EXPECT_EQ(0u, a->sFields.iCount);  // the signals stay in the record
  }
  {  // FRAM after a 12-byte MHDR: the display's mode
    TestApp app;
    enter_mng(app, true);
    // Mode 3 of the older layout becomes 1 in the object. The change bytes 1, 2, 0, 1 announce the
    // delay 7, the timeout 8 and one sync id, and no clipping.
    ASSERT_EQ(
        VEXA_NOERROR,
        run_reader(app, "FRAM", Data().u8(3).zero().u8(1).u8(2).u8(0).u8(1).u32(7).u32(8).u32(99)));
    const auto* a = ani_tail<vexa::vexa_ani_fram>(app, vexa::process_ani_fram);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(1, a->sFields.iMode);
    EXPECT_EQ(1, a->sFields.iChangedelay);
    EXPECT_EQ(7u, a->sFields.iDelay);
    EXPECT_EQ(2, a->sFields.iChangetimeout);
    EXPECT_EQ(8u, a->sFields.iTimeout);
    EXPECT_EQ(0, a->sFields.iChangeclipping);
  }
  {  // BASI without alpha is opaque; SHOW empty; CLON's do-not-show flag; MAGN's defaults
    TestApp app;
    enter_mng(app);
    // The 19-byte form, which ends after the three colour samples. It has neither alpha nor the
    // viewable flag.
    ASSERT_EQ(VEXA_NOERROR,
              run_reader(app, "BASI",
                         Data().u32(1).u32(1).u8(8).u8(2).u8(0).u8(0).u8(0).u16(5).u16(6).u16(7)));
    const auto* b = ani_tail<vexa::vexa_ani_basi>(app, vexa::process_ani_basi);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(5, b->sFields.iRed);
    EXPECT_EQ(7, b->sFields.iBlue);
    EXPECT_FALSE(b->sFields.bHasalpha);
    EXPECT_EQ(0xFF, b->sFields.iAlpha);  // full opacity at depth 8
    EXPECT_EQ(0, b->sFields.iViewable);
    // There is no IEND in this sequence to close the BASI. Without clearing the flag, SHOW and the
    // chunks after it would be refused as standing inside an image.
    app.handle()->sSeq.bInbasi = false;
    ASSERT_EQ(VEXA_NOERROR, run_reader(app, "SHOW", {}));
    const auto* s = ani_tail<vexa::vexa_ani_show>(app, vexa::process_ani_show);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(1, s->sFields.iFirstid);
    EXPECT_EQ(0xFFFF, s->sFields.iLastid);
    EXPECT_EQ(2, s->sFields.iMode);
    ASSERT_EQ(VEXA_NOERROR, run_reader(app, "DEFI", Data().u16(1)));
    // Six bytes, so the do-not-show byte is present with the value 0. The object must keep the
    // fact that it was given, apart from its value.
    ASSERT_EQ(VEXA_NOERROR, run_reader(app, "CLON", Data().u16(1).u16(2).u8(0).u8(0)));
    const auto* c = ani_tail<vexa::vexa_ani_clon>(app, vexa::process_ani_clon);
    ASSERT_NE(nullptr, c);
    EXPECT_TRUE(c->sFields.bHasdonotshow);
    EXPECT_FALSE(c->sFields.bHasloca);
    // Eight bytes of the older layout: method 1 and MX 4. MY and MB take the 4, and the Y method
    // takes the 1.
    ASSERT_EQ(VEXA_NOERROR, run_reader(app, "MAGN", Data().u16(2).u16(3).u16(1).u16(4)));
    const auto* m = ani_tail<vexa::vexa_ani_magn>(app, vexa::process_ani_magn);
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(4, m->sFields.iMY);
    EXPECT_EQ(4, m->sFields.iMB);
    EXPECT_EQ(1, m->sFields.iMethody);
  }
  {  // PAST and DISC are never replayed
    TestApp app;
    enter_mng(app);
    // Zeros of the length with exactly one source, so both chunks are accepted and it is not an
    // error that keeps the animation list empty.
    ASSERT_EQ(VEXA_NOERROR, run_reader(app, "PAST", Bytes(41, 0)));
    ASSERT_EQ(VEXA_NOERROR, run_reader(app, "DISC", Data().u16(3)));
    EXPECT_EQ(nullptr, app.handle()->sObjects.pAnihead);
  }
  {  // without play-back caching no object is made, and TERM has no record to point at
    TestApp app;
    // TERM and FRAM still succeed with the cache off. Only LOOP depends on it, as its own test
    // shows.
    vexa_set_cacheplayback(app, false);
    enter_mng(app);
    ASSERT_EQ(VEXA_NOERROR, run_reader(app, "TERM", Data().u8(3)));
    ASSERT_EQ(VEXA_NOERROR, run_reader(app, "FRAM", Data().u8(1)));
    EXPECT_EQ(nullptr, app.handle()->sObjects.pAnihead);
    // Code that uses pTermaniobject must therefore expect null even after a TERM has been read.
    EXPECT_EQ(nullptr, app.handle()->sControl.pTermaniobject);
  }
}

// ---- whole datastreams

namespace {

// One of each control chunk in a datastream that reads without error. Object 1 is defined,
// cloned to 2 and discarded; the loop ends before MEND.
Bytes every_control_chunk() {
  // The order is needed for an error-free read. TERM follows MHDR directly and comes before LOOP,
  // SAVE comes before SEEK, and the BASI is closed by IDAT and IEND before the next control chunk.
  // CLON, MOVE, CLIP and SHOW come before the DISC of object 1.
  return ChunkBuilder()
      .signature_mng()
      .mhdr(8, 8, 100)
      .chunk("TERM", Data().u8(3).u8(0).u32(10).u32(2))
      .chunk("SAVE",
             Data().u8(4).u8(0).u32(1).u32(2).u32(3).u32(4).str("scene").zero().u8(2).str("x"))
      .chunk("SEEK", Data().str("scene"))
      .chunk("BACK", Data().u16(1).u16(2).u16(3).u8(1))
      .chunk("FRAM", Data().u8(1).str("f").zero().u8(2).u8(0).u8(0).u8(1).u32(5).u32(77))
      .chunk("LOOP", Data().u8(0).u32(1).u8(0).u32(1).u32(2).u32(99))
      .chunk("DEFI", Data().u16(1).u8(0).u8(1).i32(2).i32(3))
      .chunk("BASI", Data().u32(2).u32(2).u8(8).u8(2).u8(0).u8(0).u8(0).u16(10).u16(20).u16(30))
      .chunk("IDAT")
      .iend()
      .chunk("CLON", Data().u16(1).u16(2).u8(0))
      .chunk("MOVE", Data().u16(1).u16(2).u8(1).i32(1).i32(1))
      .chunk("CLIP", Data().u16(1).u16(2).u8(0).i32(0).i32(4).i32(0).i32(4))
      .chunk("SHOW", Data().u16(1).u16(2).u8(3))
      .chunk("MAGN", Data().u16(2).u16(2).u16(0))
      .chunk("PAST", Data().u16(2).u8(0).i32(0).i32(0).u16(1).fill(28, 0))
      .chunk("DISC", Data().u16(1))
      .chunk("ENDL", Data().u8(0))
      .mend();
}

}  // namespace

TEST(ReadMng, EveryControlChunkIsStoredInOrder) {
  TestApp app;
  // Here the chunks pass through vexa_read and the real dispatch, so this also covers what
  // run_reader leaves out.
  app.set_input(every_control_chunk());
  ASSERT_EQ(VEXA_NOERROR, vexa_read(app)) << app.calls().describe();
  EXPECT_TRUE(app.calls().errors.empty()) << app.calls().describe();
  std::vector<std::string> aNames;
  // Follows the list from its head. The order of the records is that of the datastream, and IDAT
  // and IEND are stored along with the control chunks.
  for (vexa::vexa_chunkhead* p = app.handle()->sChunks.pFirstchunk; p != nullptr; p = p->pNext)
    aNames.push_back(chunk_name(p->iChunkname));
  const std::vector<std::string> aExpected = {
      "MHDR", "TERM", "SAVE", "SEEK", "BACK", "FRAM", "LOOP", "DEFI", "BASI", "IDAT",
      "IEND", "CLON", "MOVE", "CLIP", "SHOW", "MAGN", "PAST", "DISC", "ENDL", "MEND"};
  EXPECT_EQ(aExpected, aNames);
  EXPECT_EQ(1, app.calls().iSaves);
  EXPECT_EQ(1u, app.calls().terms.size());
  // The stream is closed once at the end of the read.
  EXPECT_EQ(1, app.calls().iClosestream);
  EXPECT_EQ(1u, vexa_get_imagelevel(app));  // MHDR's level stays; BASI's is closed by IEND
}

TEST(ReadMng, NoRecordsWithoutChunkStoring) {
  TestApp app;
  // The same datastream must read without error, so no reader may depend on a stored record of an
  // earlier chunk.
  vexa_set_storechunks(app, false);
  app.set_input(every_control_chunk());
  ASSERT_EQ(VEXA_NOERROR, vexa_read(app)) << app.calls().describe();
  EXPECT_EQ(nullptr, app.handle()->sChunks.pFirstchunk);
}

TEST(ReadMng, FailedAllocationsAreReportedAndLeakNothing) {
  // Every allocation the read makes fails once in turn: the read ends with "Out of memory"
  // and the test application finds every block released again at cleanup.
  uint64_t iTotal;
  {
    // A first run without failures counts the allocations, which sets how often the loop below has
    // to repeat the read.
    TestApp app;
    app.set_input(every_control_chunk());
    // Taken just before the read, so that what TestApp and the handle allocated while being set up
    // is not counted.
    const uint64_t iBefore = app.allocation_count();
    ASSERT_EQ(VEXA_NOERROR, vexa_read(app)) << app.calls().describe();
    iTotal = app.allocation_count() - iBefore;
  }
  // Counts from 1 up to and including iTotal. This works because the same input makes the same
  // allocations each time; a read that allocated less would end without the expected error and
  // fail the test.
  for (uint64_t n = 1; n <= iTotal; n++) {
    TestApp app;
    app.set_input(every_control_chunk());
    // Set after the input is in place and right before the read, to match where the count began in
    // the first run.
    app.fail_allocation(n);
    const vexa_retcode iRetcode = vexa_read(app);
    EXPECT_EQ(VEXA_NOMEMORY, iRetcode) << "allocation " << n;
    // The failure must reach the application through its error callback as well as the return
    // code. Other errors beside it are allowed, so expect_one_error is not used.
    EXPECT_TRUE(app.calls().has_error(VEXA_NOMEMORY)) << "allocation " << n;
  }
}

// The read loop (signature, framing, CRC, suspension-mode buffering) and the chunk dispatch.
#include <zlib.h>

#include "engine/core/handle.h"
#include "engine/read/chunk_records.h"
#include "engine/read/dispatch.h"
#include "engine/read/read_loop.h"
#include "testkit.h"

using namespace vexatest;

namespace {

// A 1x1 grey PNG with private ancillary chunks of the given sizes between IHDR and IDAT.
Bytes png_with_private_chunks(const std::vector<uint32_t>& aSizes) {
  ChunkBuilder b;
  b.signature_png().ihdr(1, 1, 8, 0);
  for (size_t i = 0; i < aSizes.size(); i++) {
    Bytes aData(aSizes[i]);
    // The bytes depend on both position and chunk index, so two chunks of equal size still differ
    // and a mix-up between them changes their CRC. Byte 10 of the second chunk is 10 * 7 + 1 = 71.
    for (uint32_t k = 0; k < aSizes[i]; k++) aData[k] = uint8_t(k * 7 + i);
    b.chunk("prVt", aData);
  }
  return b.idat(Bytes{0x80}).iend().bytes();
}

// Stands for one delivered chunk by identifier, length and CRC of its data, so that two reads can
// be compared as vectors without keeping every payload twice.
struct Seen {
  uint32_t iId;
  uint32_t iLen;
  uint32_t iCrc;
  bool operator==(const Seen& o) const { return iId == o.iId && iLen == o.iLen && iCrc == o.iCrc; }
};

std::vector<Seen> unknowns_seen(TestApp& app) {
  std::vector<Seen> a;
  // The CRC is computed here over the bytes the callback received, not taken from the stream.
  // Bytes lost or doubled between buffer and callback therefore show up, even though the engine's
  // own CRC check passed.
  for (const UnknownCall& u : app.calls().unknowns)
    a.push_back({u.iChunkid, u.iRawlen, crc32_of(u.aData)});
  return a;
}

}  // namespace

TEST(Signature, EmptyShortAndUnknownInputs) {
  {
    TestApp app;
    app.set_input({});
    EXPECT_EQ(vexa_read(app), VEXA_EARLYEOF);
    ASSERT_EQ(app.calls().errors.size(), 1u);
    // No chunk has been read yet, so the error carries the placeholder name 0x40404040 and
    // sequence number 0 instead of a real chunk's.
    EXPECT_EQ(app.calls().errors[0].iChunkname, 0x40404040u);
    EXPECT_EQ(app.calls().errors[0].iChunkseq, 0u);
  }
  {  // suspension mode: the first attempt waits, the retried one ends the input
    TestApp app;
    app.set_input({}, Feed::suspend(0));
    EXPECT_EQ(vexa_read(app), VEXA_READSUSPENDED);
    EXPECT_TRUE(app.calls().errors.empty());
    // Nothing is fed between the two calls. The same empty input that only suspended the first
    // attempt counts as the end of the stream on the second, and closestream has run by then.
    EXPECT_EQ(vexa_read_resume(app), VEXA_EARLYEOF);
    EXPECT_EQ(app.calls().iClosestream, 1);
  }
  // The first four bytes name the type; it stays recorded when the last four are wrong.
  struct Case {
    Bytes aSig;
    vexa_retcode iExpected;
    vexa_imgtype iSigtype;
  };
  // In row order: seven good bytes end too early and leave the type unknown; a wrong fourth byte
  // leaves it unknown too; a PNG and an MNG with a damaged tail keep their type; and 0x8A, which
  // belongs to MNG, does not go with the letters PNG.
  const Case aCases[] = {
      {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A}, VEXA_EARLYEOF, vexa_it_unknown},
      {{0x89, 'P', 'N', 'X', 0x0D, 0x0A, 0x1A, 0x0A}, VEXA_BADSIGNATURE, vexa_it_unknown},
      {{0x89, 'P', 'N', 'G', 0x0D, 0x0D, 0x0A, 0x1A}, VEXA_BADSIGNATURE, vexa_it_png},
      {{0x8A, 'M', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x1A}, VEXA_BADSIGNATURE, vexa_it_mng},
      {{0x8A, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, VEXA_BADSIGNATURE, vexa_it_unknown},
  };
  for (const Case& c : aCases) {
    TestApp app;
    app.set_input(c.aSig);
    EXPECT_EQ(vexa_read(app), c.iExpected);
    ASSERT_EQ(app.calls().errors.size(), 1u);
    EXPECT_EQ(app.calls().errors[0].iChunkname, 0x40404040u);
    EXPECT_EQ(vexa_get_sigtype(app), c.iSigtype);
  }
  struct Type {
    Bytes aSig;
    vexa_imgtype iType;
  };
  const Type aTypes[] = {{ChunkBuilder().signature_png().bytes(), vexa_it_png},
                         {ChunkBuilder().signature_mng().bytes(), vexa_it_mng},
                         {ChunkBuilder().signature_jng().bytes(), vexa_it_jng}};
  for (const Type& t : aTypes) {
    TestApp app;
    app.set_input(t.aSig);
    vexa_read(app);  // a signature alone ends cleanly
    EXPECT_EQ(vexa_get_sigtype(app), t.iType);
  }
}

// Whether the error callback runs depends on where the read fails. A CRC mismatch and a cut inside
// a chunk body only return their code, while a cut inside a length field, or after a whole chunk
// with IHDR still open, is also reported.
TEST(Framing, CrcAndTruncationFailuresAreUnreported) {
  {  // a corrupted CRC in an ancillary chunk stops the read; the error names the previous chunk
    TestApp app;
    ChunkBuilder b;
    b.signature_png().ihdr(1, 1, 8, 0).chunk("prVt", Bytes(10, 1)).bad_crc();
    app.set_input(b.idat(Bytes{0}).iend().bytes());
    EXPECT_EQ(vexa_read(app), VEXA_BADCRC);
    EXPECT_TRUE(app.calls().errors.empty());
    // The current name and number move on only once a chunk has passed its CRC. The damaged prVt
    // would have been number 2, so the handle still holds IHDR and 1.
    EXPECT_EQ(app.handle()->sChunks.iChunkname, chunk_id("IHDR"));
    EXPECT_EQ(app.handle()->sChunks.iChunkseq, 1u);
  }
  {  // the input ends inside a chunk body
    TestApp app;
    Bytes a = png_with_private_chunks({100});
    // The signature takes 8 bytes and IHDR 25: length 4, name 4, data 13, CRC 4. The remaining 50
    // cover the private chunk's length and name and 42 of its 100 data bytes.
    a.resize(8 + 25 + 50);
    app.set_input(a);
    EXPECT_EQ(vexa_read(app), VEXA_EARLYEOF);
    EXPECT_TRUE(app.calls().errors.empty());
  }
  {  // inside a length field: reported
    TestApp app;
    Bytes a = png_with_private_chunks({});
    // Keeps two of the four bytes of the length that follows IHDR.
    a.resize(8 + 25 + 2);
    app.set_input(a);
    EXPECT_EQ(vexa_read(app), VEXA_EARLYEOF);
    EXPECT_EQ(app.calls().errors.size(), 1u);
    EXPECT_EQ(app.calls().iClosestream, 1);
  }
  {  // after a complete chunk, but with IHDR still open: reported
    TestApp app;
    ChunkBuilder b;
    b.signature_png().ihdr(1, 1, 8, 0).idat(Bytes{0x80});
    app.set_input(b.bytes());
    EXPECT_EQ(vexa_read(app), VEXA_EARLYEOF);
    EXPECT_EQ(app.calls().count_error(VEXA_EARLYEOF), 1);
  }
}

TEST(Framing, LengthsBeyondTheFramingLimitAreRefusedBeforeAnyBuffer) {
  // PNG limits a chunk length to 0x7FFFFFFF, so 0x80000000 is the first value past it and
  // 0xFFFFFFFF the last one possible.
  for (uint32_t iLength : {0xFFFFFFFFu, 0x80000000u}) {
    TestApp app;
    ChunkBuilder b;
    b.signature_png().ihdr(1, 1, 8, 0).chunk("prVt", Bytes(4)).wrong_length(iLength);
    app.set_input(b.bytes());
    const uint64_t iAllocs = app.allocation_count();
    EXPECT_EQ(vexa_read(app), VEXA_BADLENGTH);
    EXPECT_EQ(app.calls().count_error(VEXA_BADLENGTH), 1);
    // Peak memory is the evidence that the length was tested before it was used: a buffer of the
    // declared size would take at least 2 GiB, far above the 1 MiB allowed here.
    EXPECT_LE(app.memory().iPeakbytes, 1u << 20);
    (void)iAllocs;
  }
}

TEST(Framing, ReadBufferBoundary) {
  // 4191 data bytes fit the 4200-byte read buffer; 4192 need a buffer of their own.
  for (uint32_t iSize : {4191u, 4192u}) {
    TestApp app;
    // Stored records would allocate for each chunk and hide the allocations of the read buffer
    // that this test counts.
    vexa_set_storechunks(app, false);
    std::vector<uint32_t> aSizes(20, iSize);
    app.set_input(png_with_private_chunks(aSizes));
    vexa_handle h = app.handle();
    uint64_t iFirst = 0, iLast = 0;
    int iCount = 0;
    // The conditional picks the variable to assign: the first call sets iFirst, every later one
    // overwrites iLast. After 20 chunks the difference covers the 19 chunks read between the first
    // and the last callback, which gives 0 allocations when the read buffer is enough and at least
    // 19 when each chunk needs its own.
    app.hooks().processunknown = [&](const UnknownCall&) {
      (iCount++ == 0 ? iFirst : iLast) = app.allocation_count();
      return true;
    };
    EXPECT_EQ(vexa_read(app), VEXA_NOERROR) << app.calls().describe();
    EXPECT_EQ(iCount, 20);
    const uint64_t iDuring = iLast - iFirst;
    if (iSize == 4191)
      EXPECT_EQ(iDuring, 0u);
    else
      EXPECT_GE(iDuring, 19u);
    // The separate buffer does not outlive the read, whichever size was used.
    EXPECT_EQ(h->sRead.pLargebuf, nullptr);
  }
}

TEST(Framing, EndOfDatastream) {
  {  // IEND ends the read: what follows is never read, closestream runs once
    TestApp app;
    Bytes a = solid_png(2, 2, 0x112233);
    const size_t iPng = a.size();
    a.insert(a.end(), 5000, 0xEE);
    app.set_input(a);
    EXPECT_EQ(vexa_read(app), VEXA_NOERROR) << app.calls().describe();
    // The input must stand exactly behind IEND. Reading ahead, even by one of the 5000 trailing
    // bytes, would move the position past iPng.
    EXPECT_EQ(app.input().position(), iPng);
    EXPECT_EQ(app.calls().iClosestream, 1);
  }
  {  // a reader's failure in a chunk that leaves no header open is returned, not 0
    struct Case {
      const char* zName;
      Bytes aStream;
    };
    // Each stream fails in its first chunk, before an IHDR has been accepted: one byte short of
    // the 13 that IHDR needs, a private chunk where a header is due, and an MNG header behind a
    // PNG signature.
    const Case aCases[] = {
        {"IHDR of 12 bytes", ChunkBuilder().signature_png().chunk("IHDR", Bytes(12)).bytes()},
        {"private chunk before IHDR",
         ChunkBuilder().signature_png().chunk("prVt", Bytes(3)).ihdr(1, 1, 8, 0).bytes()},
        {"MHDR in a PNG", ChunkBuilder().signature_png().mhdr(10, 10).mend().bytes()},
    };
    for (const Case& c : aCases) {
      TestApp app;
      app.set_input(c.aStream);
      vexa_retcode iRetcode = vexa_read(app);
      ASSERT_FALSE(app.calls().errors.empty()) << c.zName;
      EXPECT_NE(iRetcode, VEXA_NOERROR) << c.zName;
      // The return value has to be the code of the first error reported, so that an application
      // without an error callback learns the same cause.
      EXPECT_EQ(iRetcode, app.calls().errors[0].iCode) << c.zName;
      EXPECT_EQ(app.calls().errors[0].iChunkseq, 1u) << c.zName;
      EXPECT_EQ(app.calls().iClosestream, 1) << c.zName;
    }
  }
  {  // a failing closestream at the end is reported as an I/O failure
    TestApp app;
    app.answers().bClosestream = false;
    app.set_input(solid_png(1, 1, 0));
    EXPECT_EQ(vexa_read(app), VEXA_APPIOFAILED);
    EXPECT_TRUE(app.calls().has_error(VEXA_APPIOFAILED));
  }
  {  // readdata failing
    TestApp app;
    app.set_input(solid_png(1, 1, 0));
    app.input().iFailat = 8 + 25;  // the length after IHDR cannot be read
    EXPECT_EQ(vexa_read(app), VEXA_APPIOFAILED);
    EXPECT_TRUE(app.calls().has_error(VEXA_APPIOFAILED));
  }
}

TEST(Suspension, SameChunksWhateverTheSlicing) {
  // Chunks of every interesting size: around the read buffer, around the suspension buffer
  // minus one refill, the suspension buffer itself and beyond.
  const std::vector<uint32_t> aSizes = {0,     1,     100,   1023,  1024,  4191,  4192,
                                        8000,  31735, 31736, 31737, 31744, 31745, 32000,
                                        32759, 32760, 32768, 32769, 40000, 70000, 3};
  // Among the sizes, 31744 is 32768 less 1024. Adding the eight bytes of name and CRC takes 31736
  // to 31744 and 32760 to 32768, so both the bare data and the whole chunk meet each limit. The
  // final chunk of 3 bytes follows one of 70000 and shows that reading returns to small chunks.
  const Bytes aStream = png_with_private_chunks(aSizes);

  // Read without suspension, this gives the list that every sliced read below must reproduce.
  TestApp sWhole;
  sWhole.set_input(aStream);
  ASSERT_EQ(vexa_read(sWhole), VEXA_NOERROR) << sWhole.calls().describe();
  const std::vector<Seen> aExpected = unknowns_seen(sWhole);
  ASSERT_EQ(aExpected.size(), aSizes.size());

  for (uint32_t iSlice : {1u, 2u, 3u, 5u, 13u, 100u, 999u, 1000u, 1023u, 1024u, 1025u, 4096u,
                          31744u, 32768u, 33000u, 100000u}) {
    TestApp app;
    // Even slices store their chunks and odd ones do not, so both modes are run across the slice
    // sizes without doubling the reads.
    vexa_set_storechunks(app, iSlice % 2 == 0);
    app.set_input(aStream, Feed::suspend(iSlice));
    PlayOptions sOptions;
    // The stream holds about 450,000 bytes. A slice of one byte may suspend about that often, so
    // the step limit is set far above it.
    sOptions.iMaxsteps = 10000000;
    vexa_retcode iRetcode = read_all(app, sOptions);
    EXPECT_EQ(iRetcode, VEXA_NOERROR) << "slice " << iSlice << "\n" << app.calls().describe();
    EXPECT_EQ(unknowns_seen(app), aExpected) << "slice " << iSlice;
    EXPECT_EQ(app.calls().iClosestream, 1) << "slice " << iSlice;
  }
}

TEST(Suspension, LargeChunkArrivingInPieces) {
  const Bytes aStream = png_with_private_chunks({100000});
  TestApp app;
  app.set_input(aStream, Feed::suspend(1000));
  vexa_retcode iRetcode = vexa_read(app);
  int iSuspensions = 0;
  // Feeds one slice for each suspension. The chunk needs about 100 slices of 1000 bytes, and the
  // bound of 90 below leaves room for the exact number.
  while (iRetcode == VEXA_READSUSPENDED) {
    iSuspensions++;
    EXPECT_TRUE(vexa_status_suspendbreak(app));
    app.feed();
    iRetcode = vexa_read_resume(app);
  }
  EXPECT_EQ(iRetcode, VEXA_NOERROR) << app.calls().describe();
  EXPECT_GT(iSuspensions, 90);
  ASSERT_EQ(app.calls().unknowns.size(), 1u);
  EXPECT_EQ(app.calls().unknowns[0].iRawlen, 100000u);
  // The last byte shows that the chunk was put together to its end: 99999 * 7 = 699993, which is
  // 89 modulo 256.
  EXPECT_EQ(app.calls().unknowns[0].aData[99999], uint8_t(99999 * 7));
}

TEST(Suspension, ReadResumeDuringReadDisplayEndsAsReadDisplay) {
  TestApp app;
  app.set_input(solid_png(4, 4, 0x336699), Feed::suspend(10));
  vexa_retcode iRetcode = vexa_readdisplay(app);
  int iSteps = 0;
  // The step count keeps the test from running forever if the read never stops suspending.
  while (iRetcode == VEXA_READSUSPENDED && iSteps++ < 1000) {
    app.feed();
    iRetcode = vexa_read_resume(app);
  }
  // The read ended like a read-and-display: still displaying, objects kept, and the
  // progressive refresh's timer reached the application.
  EXPECT_TRUE(vexa_status_displaying(app));
  EXPECT_FALSE(vexa_status_reading(app));
  EXPECT_EQ(iRetcode, VEXA_TIMERWAIT) << app.calls().describe();
  EXPECT_EQ(drive(app, iRetcode), VEXA_NOERROR);
}

TEST(Dispatch, TableLookup) {
  using namespace vexa;
  const char* aNames[] = {"BACK", "BASI", "CLIP", "CLON", "DBYK", "DEFI", "DHDR", "DISC", "DROP",
                          "ENDL", "FRAM", "IDAT", "IEND", "IHDR", "IJNG", "IPNG", "JDAA", "JDAT",
                          "JHDR", "JSEP", "JdAA", "LOOP", "MAGN", "MEND", "MHDR", "MOVE", "ORDR",
                          "PAST", "PLTE", "PPLT", "PROM", "SAVE", "SEEK", "SHOW", "TERM", "bKGD",
                          "cHRM", "eXPI", "fPRI", "gAMA", "hIST", "iCCP", "iTXt", "nEED", "pHYg",
                          "pHYs", "sBIT", "sPLT", "sRGB", "tEXt", "tIME", "tRNS", "zTXt"};
  // A lookup that lands on a neighbour would still return a known entry, so the entry's own name
  // is compared as well. JDAA and JdAA differ only in the case of one letter and must both be
  // found.
  for (const char* z : aNames) {
    const vexa_chunkhead* p = find_chunk_entry(chunk_id(z));
    ASSERT_NE(p, unknown_chunk_entry()) << z;
    EXPECT_EQ(p->iChunkname, chunk_id(z)) << z;
  }
  // This is IHDR, 0x49484452, with its highest bit set. The names below fall between known
  // entries, before the first and behind the last; a miss yields the shared unknown entry, never
  // null.
  EXPECT_EQ(find_chunk_entry(0xC9484452u), unknown_chunk_entry());  // top bit set
  EXPECT_EQ(find_chunk_entry(chunk_id("prVt")), unknown_chunk_entry());
  EXPECT_EQ(find_chunk_entry(chunk_id("AAAA")), unknown_chunk_entry());
  EXPECT_EQ(find_chunk_entry(chunk_id("zzzz")), unknown_chunk_entry());

  // A record made from the JdAA entry carries JdAA.
  TestApp app;
  const vexa_chunkhead* pEntry = find_chunk_entry(chunk_id("JdAA"));
  vexa_chunkhead* pRecord = nullptr;
  ASSERT_EQ(pEntry->fCreate(app, pEntry, &pRecord), VEXA_NOERROR);
  EXPECT_EQ(pRecord->iChunkname, chunk_id("JdAA"));
  // Hands the record to the handle's list; the test does not release it itself.
  add_chunk(app, pRecord);
  EXPECT_EQ(vexa_get_imagetype(app), vexa_it_mng);  // a first record that is not IHDR or JHDR
}

TEST(Dispatch, StoredChunksAndSequenceNumbers) {
  {
    TestApp app;
    app.set_input(png_with_private_chunks({5, 0}));
    ASSERT_EQ(vexa_read(app), VEXA_NOERROR) << app.calls().describe();
    vexa_handle h = app.handle();
    EXPECT_EQ(h->sChunks.iFirstchunkname, chunk_id("IHDR"));
    EXPECT_EQ(vexa_get_imagetype(app), vexa_it_png);
    std::vector<std::string> aNames;
    for (vexa::vexa_chunkhead* p = h->sChunks.pFirstchunk; p != nullptr; p = p->pNext)
      aNames.push_back(chunk_name(p->iChunkname));
    EXPECT_EQ(aNames, (std::vector<std::string>{"IHDR", "prVt", "prVt", "IDAT", "IEND"}));
    // Walking back from the tail checks the pPrev links, which the forward walk above does not
    // touch.
    EXPECT_EQ(h->sChunks.pLastchunk->pPrev->iChunkname, chunk_id("IDAT"));
    EXPECT_EQ(h->sChunks.iChunkseq, 5u);  // every chunk that passed its CRC, the last included
    const auto* pUnknown =
        reinterpret_cast<vexa::vexa_chunk_unknown*>(h->sChunks.pFirstchunk->pNext);
    EXPECT_EQ(pUnknown->iDatasize, 5u);
    EXPECT_EQ(vexa_drop_chunks(app), VEXA_NOERROR);
    EXPECT_EQ(h->sChunks.pFirstchunk, nullptr);
  }
  {
    TestApp app;
    vexa_set_storechunks(app, false);
    app.set_input(png_with_private_chunks({5}));
    ASSERT_EQ(vexa_read(app), VEXA_NOERROR);
    EXPECT_EQ(app.handle()->sChunks.pFirstchunk, nullptr);
  }
  {  // unknown critical chunk
    TestApp app;
    ChunkBuilder b;
    // The capital first letter marks a chunk as critical in PNG, so unlike prVt this one cannot be
    // skipped when it is unknown.
    b.signature_png().ihdr(1, 1, 8, 0).chunk("PRVT", Bytes(2));
    app.set_input(b.idat(Bytes{0}).iend().bytes());
    EXPECT_EQ(vexa_read(app), VEXA_CRITICALUNKNOWN);
    ASSERT_EQ(app.calls().errors.size(), 1u);
    EXPECT_EQ(app.calls().errors[0].iChunkname, chunk_id("PRVT"));
    EXPECT_EQ(app.calls().errors[0].iChunkseq, 2u);
  }
  {  // the application refuses an unknown chunk
    TestApp app;
    app.answers().bProcessunknown = false;
    app.set_input(png_with_private_chunks({5}));
    EXPECT_EQ(vexa_read(app), VEXA_APPSIGNALLED);
  }
}

TEST(Crc, MatchesZlibAndTheRunningForm) {
  TestApp app;
  Bytes a(10000);
  for (size_t i = 0; i < a.size(); i++) a[i] = uint8_t(i * 31 + 7);
  for (uint32_t iLen : {1u, 4u, 13u, 4096u, 10000u}) {
    const uint32_t iZlib = uint32_t(crc32(0, a.data(), iLen));
    EXPECT_EQ(vexa::crc(app, a.data(), iLen), iZlib);
    // update_crc leaves both inversions to its caller: it starts from all ones and the result is
    // complemented here, whereas crc does both itself.
    EXPECT_EQ(~vexa::update_crc(app, 0xFFFFFFFFu, a.data(), iLen), iZlib);
  }
  EXPECT_EQ(vexa::crc(app, a.data(), 0), 0u);
  const uint8_t aIend[4] = {'I', 'E', 'N', 'D'};
  // IEND has no data, so its CRC covers the four name bytes alone and is the same in every PNG.
  EXPECT_EQ(vexa::crc(app, aIend, 4), 0xAE426082u);
}

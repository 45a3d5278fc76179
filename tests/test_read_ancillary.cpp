// The readers of the text chunks and of the ancillary chunks that are only validated and
// recorded: tEXt, zTXt, iTXt, pHYs, pHYg, sBIT, sPLT, hIST, tIME, eXPI, fPRI and nEED.
#include <cstring>
#include <iterator>

#include "engine/core/handle.h"
#include "engine/read/chunk_records.h"
#include "engine/read/dispatch.h"
#include "testkit.h"

using namespace vexatest;

namespace {

struct NamedChunk {
  const char* zType;
  Bytes aData;
};

// One pixel of the colour type at depth 8, with chunks before and after its IDAT. Colour type 3
// gets a two-entry palette, before the chunks or (bBeforeplte) after them.
Bytes png_with(uint8_t iColortype, const std::vector<NamedChunk>& aBefore,
               const std::vector<NamedChunk>& aAfter = {}, bool bBeforeplte = false) {
  ChunkBuilder b;
  b.signature_png().ihdr(1, 1, 8, iColortype);
  if (bBeforeplte)
    for (const NamedChunk& c : aBefore) b.chunk(c.zType, c.aData);
  if (iColortype == 3) b.plte({0x102030, 0x405060});
  if (!bBeforeplte)
    for (const NamedChunk& c : aBefore) b.chunk(c.zType, c.aData);
  // Samples per pixel, indexed by colour type: type 2 gives three bytes, type 6 four. Types 1 and
  // 5 do not exist in PNG, and their zeros only keep the index aligned. A palette image has one
  // index byte per pixel.
  const uint32_t iChannels[] = {1, 0, 3, 1, 2, 0, 4};
  b.idat(Bytes(iChannels[iColortype], 0));
  for (const NamedChunk& c : aAfter) b.chunk(c.zType, c.aData);
  return b.iend().bytes();
}

// Reads a whole datastream and expects its one error (or none).
void expect_read(TestApp& app, const Bytes& aStream, vexa_retcode iExpected,
                 const std::string& zWhat) {
  app.set_input(aStream);
  EXPECT_EQ(vexa_read(app), iExpected) << zWhat << "\n" << app.calls().describe();
  if (iExpected == VEXA_NOERROR) {
    EXPECT_TRUE(app.calls().errors.empty()) << zWhat;
  } else {
    // A failed ASSERT leaves only this helper, and the calling test goes on. It stands here to
    // protect the access to errors[0] in the next line.
    ASSERT_EQ(app.calls().errors.size(), 1u) << zWhat;
    EXPECT_EQ(app.calls().errors[0].iCode, iExpected) << zWhat;
  }
}

// Where a chunk is made to stand, by setting the sequencing state of the handle directly: the
// MNG and JNG headers have readers of their own.
enum class Place { toplevel, inpng, afteridat, injng, inbasi };

// Sets only the flags that the chunk readers test for their position; no header record is made, so
// the chunk list stays empty. For the top level the colour type is not used.
void enter(TestApp& app, Place ePlace, uint8_t iColortype = 0) {
  vexa_handle h = app.handle();
  switch (ePlace) {
    case Place::toplevel: h->sSeq.bInmhdr = true; break;
    // After IDAT is the PNG place with one more flag, so this case sets the flag and falls through
    // for the rest.
    case Place::afteridat: h->sSeq.bSeenidat = true; [[fallthrough]];
    case Place::inpng:
      h->sSeq.bInihdr = true;
      h->sImage.iColortype = iColortype;
      break;
    // A JNG keeps its colour type in a field of its own, with its own values such as 10 and 12.
    case Place::injng:
      h->sSeq.bInjhdr = true;
      h->sImage.iJngcolortype = iColortype;
      break;
    // A BASI lies within an MNG, so both flags are set. Readers that accept the top level
    // therefore have to look at bInbasi too: pHYg, for example, is refused here though bInmhdr is
    // set.
    case Place::inbasi:
      h->sSeq.bInmhdr = true;
      h->sSeq.bInbasi = true;
      h->sImage.iColortype = iColortype;
      break;
  }
}

// Runs one chunk through the dispatch, as the read loop does after its CRC check.
vexa_retcode dispatch(TestApp& app, const char* zType, const Bytes& aData) {
  // The dispatch expects the name in front of the data, without length or CRC, so an empty chunk
  // makes a buffer of 4 bytes. The buffer is gone when this function returns; the tests that look
  // at a record afterwards depend on the record having its own copy.
  Bytes aBuf;
  put_u32(aBuf, chunk_id(zType));
  aBuf.insert(aBuf.end(), aData.begin(), aData.end());
  return vexa::process_raw_chunk(app, aBuf.data(), vexa_uint32(aBuf.size()));
}

// The newest record, or null when none is stored. The cast is unchecked, so the caller must know
// which chunk was dispatched last. The record remains the handle's and must not be released here.
template <typename T>
const T* last_record(TestApp& app) {
  return reinterpret_cast<const T*>(app.handle()->sChunks.pLastchunk);
}

// The first stored record of a chunk type.
template <typename T>
const T* find_record(TestApp& app, const char* zType) {
  // Needed after a whole read, where the last record is IEND and not the chunk under test. As in
  // last_record, the type name and T have to agree; nothing compares them.
  for (vexa::vexa_chunkhead* p = app.handle()->sChunks.pFirstchunk; p != nullptr; p = p->pNext)
    if (p->iChunkname == chunk_id(zType)) return reinterpret_cast<const T*>(p);
  return nullptr;
}

std::string text_of(const char* z, vexa_uint32 iSize) {
  // Uses the recorded size and not the terminating zero, so that zeros inside the text survive, as
  // in a nEED list. A null pointer, which records use for empty parts, becomes an empty string.
  return z == nullptr ? std::string() : std::string(z, iSize);
}

// The processtext callback of TextChunks.ReachTheApplicationAndTheRecords: it keeps whether
// language tag and translated keyword were null, which the test kit's record cannot tell.
struct RawText {
  vexa_uint8 iType;
  std::string zKeyword, zText;
  bool bLanguage, bTranslation;
  std::string zLanguage, zTranslation;
};
// The callback is a plain function and has no place for test data, so its results go to this
// global. A test has to clear it before reading.
std::vector<RawText> g_aRawtexts;

vexa_bool keep_text(vexa_handle, vexa_uint8 iType, vexa_pchar zKeyword, vexa_pchar zText,
                    vexa_pchar zLanguage, vexa_pchar zTranslation) {
  // Keyword and text are turned into strings unchecked and so must arrive non-null, even for an
  // empty text. Language and translation may be null; that is noted in the two flags before both
  // are replaced by empty strings.
  g_aRawtexts.push_back({iType, zKeyword, zText, zLanguage != nullptr, zTranslation != nullptr,
                         zLanguage ? zLanguage : "", zTranslation ? zTranslation : ""});
  return true;
}

// Writes flag and text just as given: with flag 1 the caller passes text that is already deflated.
// Keyword, language and translation each end with a zero, so itxt("k", 2, 0, "", "", "t") yields 7
// bytes: k, 0, 2, 0, 0, 0, t.
Bytes itxt(const std::string& zKeyword, uint8_t iFlag, uint8_t iMethod,
           const std::string& zLanguage, const std::string& zTranslation, const Bytes& aText) {
  return Data()
      .str(zKeyword)
      .zero()
      .u8(iFlag)
      .u8(iMethod)
      .str(zLanguage)
      .zero()
      .str(zTranslation)
      .zero()
      .bytes(aText);
}

Bytes bytes_of(const std::string& z) {
  return Bytes(z.begin(), z.end());
}

}  // namespace

TEST(TextChunks, MalformedChunksAreRejected) {
  // An intact compressed text, so that the rows using it fail only for their keyword or
  // compression method.
  const Bytes aHello = deflate_bytes(bytes_of("hello"));
  struct Case {
    const char* zWhat;
    const char* zType;
    Bytes aData;
    vexa_retcode iExpected;
  };
  // The rows also fix the order of the tests. The minimum length comes first: the five-byte iTXt
  // lacks its last separator as well, yet gets VEXA_BADLENGTH. A chunk that is long enough can
  // still end too early: "key" and a zero has no room for the method, and "keyw", zero and flag
  // make six bytes but stop before the method.
  const Case aCases[] = {
      {"tEXt of one byte", "tEXt", Bytes{'a'}, VEXA_BADLENGTH},
      {"tEXt with a leading zero", "tEXt", Data().zero().str("abc"), VEXA_EMPTYKEYWORD},
      {"tEXt without a zero", "tEXt", Data().str("abc"), VEXA_NOSEPARATOR},
      {"zTXt of two bytes", "zTXt", Data().str("k").zero(), VEXA_BADLENGTH},
      {"zTXt with an empty keyword", "zTXt", Data().zero().u8(0).bytes(aHello), VEXA_EMPTYKEYWORD},
      {"zTXt without a zero", "zTXt", Data().str("key"), VEXA_NOSEPARATOR},
      {"zTXt ending at the keyword's zero", "zTXt", Data().str("key").zero(), VEXA_BADLENGTH},
      {"zTXt with method 1", "zTXt", Data().str("k").zero().u8(1).bytes(aHello),
       VEXA_BADCOMPRESSION},
      {"iTXt of five bytes", "iTXt", Data().str("k").zero().u8(0).u8(0).zero(), VEXA_BADLENGTH},
      {"iTXt without its compression method", "iTXt", Data().str("keyw").zero().u8(0),
       VEXA_BADLENGTH},
      {"iTXt without a zero after the language", "iTXt",
       Data().str("key").zero().u8(0).u8(0).str("en"), VEXA_NOSEPARATOR},
      {"iTXt without a zero after the translation", "iTXt",
       Data().str("key").zero().u8(0).u8(0).str("en").zero().str("Kk"), VEXA_NOSEPARATOR},
      {"iTXt with an empty keyword", "iTXt", itxt("", 0, 0, "", "", bytes_of("t")),
       VEXA_EMPTYKEYWORD},
      {"iTXt with flag 2", "iTXt", itxt("k", 2, 0, "", "", bytes_of("t")), VEXA_BADCOMPRESSION},
      {"iTXt with method 1", "iTXt", itxt("k", 1, 1, "", "", aHello), VEXA_BADCOMPRESSION},
  };
  for (const Case& c : aCases) {
    TestApp app;
    expect_read(app, png_with(0, {{c.zType, c.aData}}), c.iExpected, c.zWhat);
    // The whole layout is tested before the application is called, so it never sees part of a
    // malformed text.
    EXPECT_TRUE(app.calls().texts.empty()) << c.zWhat;
  }
}

TEST(TextChunks, ReachTheApplicationAndTheRecords) {
  TestApp app;
  g_aRawtexts.clear();
  ASSERT_EQ(vexa_setcb_processtext(app, keep_text), VEXA_NOERROR);
  const Bytes aLong(150, 'x');  // needs several attempts of the decompression block
  app.set_input(
      png_with(0,
               {{"tEXt", Data().str("Title").zero().str("abc")},
                {"zTXt", Data().str("Comment").zero().u8(0).bytes(deflate_bytes(aLong))},
                {"iTXt", itxt("Author", 1, 0, "en", "Autor", deflate_bytes(bytes_of("Ann")))},
                {"iTXt", itxt("Note", 0, 0, "", "", bytes_of("plain"))}},
               {{"tEXt", Data().str("Empty").zero()}}));
  ASSERT_EQ(vexa_read(app), VEXA_NOERROR) << app.calls().describe();

  // All five texts arrive in stream order, the one behind IDAT included.
  ASSERT_EQ(g_aRawtexts.size(), 5u);
  const RawText& t = g_aRawtexts[0];
  EXPECT_EQ(t.iType, VEXA_TYPE_TEXT);
  EXPECT_EQ(t.zKeyword, "Title");
  EXPECT_EQ(t.zText, "abc");
  // A tEXt has no language or translation and passes null for both. This is how the application
  // can tell it from an iTXt whose language is merely empty.
  EXPECT_FALSE(t.bLanguage);
  EXPECT_FALSE(t.bTranslation);
  EXPECT_EQ(g_aRawtexts[1].iType, VEXA_TYPE_ZTXT);
  EXPECT_EQ(g_aRawtexts[1].zText, std::string(aLong.begin(), aLong.end()));
  EXPECT_FALSE(g_aRawtexts[1].bLanguage);
  const RawText& i = g_aRawtexts[2];
  EXPECT_EQ(i.iType, VEXA_TYPE_ITXT);
  EXPECT_EQ(i.zKeyword, "Author");
  EXPECT_EQ(i.zText, "Ann");
  EXPECT_EQ(i.zLanguage, "en");
  EXPECT_EQ(i.zTranslation, "Autor");
  EXPECT_TRUE(g_aRawtexts[3].bLanguage);  // empty, but present for iTXt
  EXPECT_EQ(g_aRawtexts[3].zLanguage, "");
  EXPECT_EQ(g_aRawtexts[3].zText, "plain");
  EXPECT_EQ(g_aRawtexts[4].zText, "");

  // The records: IHDR, tEXt, zTXt, iTXt, iTXt, IDAT, tEXt, IEND.
  vexa::vexa_chunkhead* p = app.handle()->sChunks.pFirstchunk->pNext;
  const auto* pText = reinterpret_cast<const vexa::vexa_chunk_text*>(p);
  EXPECT_EQ(text_of(pText->zKeyword, pText->iKeywordsize), "Title");
  EXPECT_EQ(text_of(pText->zText, pText->iTextsize), "abc");
  // The stored text ends with a zero that iTextsize does not count: "abc" has size 3 and its
  // terminator at index 3.
  EXPECT_EQ(pText->zText[3], '\0');
  p = p->pNext;
  const auto* pZtxt = reinterpret_cast<const vexa::vexa_chunk_ztxt*>(p);
  // The record holds the inflated text with its size of 150, not the compressed bytes of the
  // stream.
  EXPECT_EQ(pZtxt->iTextsize, aLong.size());
  EXPECT_EQ(text_of(pZtxt->zText, pZtxt->iTextsize), std::string(aLong.begin(), aLong.end()));
  p = p->pNext;
  const auto* pItxt = reinterpret_cast<const vexa::vexa_chunk_itxt*>(p);
  EXPECT_EQ(pItxt->iCompressionflag, 1);
  EXPECT_EQ(text_of(pItxt->zLanguage, pItxt->iLanguagesize), "en");
  EXPECT_EQ(text_of(pItxt->zTranslation, pItxt->iTranslationsize), "Autor");
  EXPECT_EQ(text_of(pItxt->zText, pItxt->iTextsize), "Ann");
  p = p->pNext;
  pItxt = reinterpret_cast<const vexa::vexa_chunk_itxt*>(p);
  EXPECT_EQ(pItxt->iLanguagesize, 0u);
  EXPECT_EQ(pItxt->zLanguage, nullptr);  // empty parts own no block
  EXPECT_EQ(text_of(pItxt->zText, pItxt->iTextsize), "plain");
  // From the second iTXt, one step leads to IDAT and the next to the tEXt behind it.
  pText = reinterpret_cast<const vexa::vexa_chunk_text*>(p->pNext->pNext);
  EXPECT_EQ(pText->iTextsize, 0u);
  // The record keeps null for the empty text, although the callback was given an empty string for
  // the same chunk.
  EXPECT_EQ(pText->zText, nullptr);
  // The records' exact sizes are checked when the test app releases them.
}

TEST(TextChunks, DamagedCompressedTextFailsOnlyWhenNeeded) {
  const Bytes aBroken = {0x78, 0x9C, 0xFF, 0xFF, 0xFF, 0x00};
  const std::vector<NamedChunk> aChunks[] = {
      {{"zTXt", Data().str("k").zero().u8(0).bytes(aBroken)}},
      {{"iTXt", itxt("k", 1, 0, "", "", aBroken)}},
  };
  for (const auto& aChunk : aChunks) {
    struct Case {
      bool bCallback, bStore;
      vexa_retcode iExpected;
    };
    // A compressed text is inflated only if someone takes the result, either the callback or a
    // stored record. Each of them alone is enough to expose the damage; with neither, the same
    // bytes pass and the read succeeds.
    for (const Case& c : {Case{true, false, VEXA_ZLIBFAILED}, Case{false, true, VEXA_ZLIBFAILED},
                          Case{false, false, VEXA_NOERROR}}) {
      TestApp app;
      app.set_callback(Callback::processtext, c.bCallback);
      vexa_set_storechunks(app, c.bStore);
      expect_read(app, png_with(0, aChunk), c.iExpected, aChunk[0].zType);
    }
  }
}

// When processtext returns false, the read stops with VEXA_APPSIGNALLED after that one call. All
// three chunk types are run because each takes its own path with different copies to release; iTXt
// has a language and a translation besides keyword and text.
TEST(TextChunks, RefusalByTheApplication) {
  const std::vector<NamedChunk> aChunks[] = {
      {{"tEXt", Data().str("k").zero().str("v")}},
      {{"zTXt", Data().str("k").zero().u8(0).bytes(deflate_bytes(bytes_of("v")))}},
      {{"iTXt", itxt("k", 1, 0, "de", "K", deflate_bytes(bytes_of("v")))}},
  };
  for (const auto& aChunk : aChunks) {
    TestApp app;
    app.answers().bProcesstext = false;
    expect_read(app, png_with(0, aChunk), VEXA_APPSIGNALLED, aChunk[0].zType);
    EXPECT_EQ(app.calls().texts.size(), 1u);
    // The dispatch made no record, and the copies are gone (checked at the app's end).
    EXPECT_EQ(app.handle()->sChunks.pLastchunk->iChunkname, chunk_id("IHDR"));
  }
}

TEST(Sbit, LengthFollowsTheColourType) {
  struct Case {
    uint8_t iColortype;
    uint32_t iLen;
    vexa_retcode iExpected;
  };
  // Grey needs one byte, grey with alpha two, RGB three and RGBA four. A palette image needs three
  // although its pixels have one channel, since the bits describe the palette's RGB entries.
  const Case aCases[] = {
      {0, 1, VEXA_NOERROR},   {0, 0, VEXA_BADLENGTH}, {2, 3, VEXA_NOERROR},
      {2, 2, VEXA_BADLENGTH}, {2, 4, VEXA_BADLENGTH}, {3, 3, VEXA_NOERROR},
      {4, 2, VEXA_NOERROR},   {6, 4, VEXA_NOERROR},   {6, 5, VEXA_BADLENGTH},
  };
  for (const Case& c : aCases) {
    TestApp app;
    const std::string zWhat =
        "colour type " + std::to_string(c.iColortype) + ", " + std::to_string(c.iLen) + " bytes";
    const Bytes aBits = {5, 6, 7, 8, 1};
    const Bytes aSbit(aBits.begin(), aBits.begin() + c.iLen);
    // The last argument puts sBIT in front of the palette. For colour type 3 it would otherwise
    // follow PLTE and fail with a sequence error, as the block below shows.
    expect_read(app, png_with(c.iColortype, {{"sBIT", aSbit}}, {}, true), c.iExpected, zWhat);
    if (c.iExpected == VEXA_NOERROR) {
      const auto* p = find_record<vexa::vexa_chunk_sbit>(app, "sBIT");
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(p->iType, c.iColortype) << zWhat;
      EXPECT_EQ(std::memcmp(p->aBits, aBits.data(), c.iLen), 0) << zWhat;
    }
  }
  {  // after the palette
    TestApp app;
    ChunkBuilder b;
    // The palette is permitted in an RGB image and the sBIT length is right, which leaves the
    // order as the only fault.
    b.signature_png().ihdr(1, 1, 8, 2).plte({0x102030}).chunk("sBIT", Bytes{8, 8, 8});
    expect_read(app, b.idat(Bytes(3, 0)).iend().bytes(), VEXA_SEQUENCEERROR, "sBIT after PLTE");
  }
  // Elsewhere by placing the chunk directly: a JNG by its own colour types, the top level only
  // empty or with all four channels.
  struct Placed {
    Place ePlace;
    uint8_t iColortype;
    uint32_t iLen;
    vexa_retcode iExpected;
    uint8_t iType;
  };
  // The last column is the colour type the record must hold. At the top level four bytes are
  // stored as type 6 and an empty chunk as type 0. One byte is refused there but accepted in a
  // BASI of colour type 0, so the BASI rule has to win while both flags are set.
  const Placed aPlaced[] = {
      {Place::injng, 10, 3, VEXA_NOERROR, 10},         {Place::injng, 10, 1, VEXA_BADLENGTH, 0},
      {Place::injng, 12, 2, VEXA_NOERROR, 12},         {Place::toplevel, 0, 4, VEXA_NOERROR, 6},
      {Place::toplevel, 0, 0, VEXA_NOERROR, 0},        {Place::toplevel, 0, 3, VEXA_BADLENGTH, 0},
      {Place::toplevel, 0, 1, VEXA_BADLENGTH, 0},      {Place::inbasi, 0, 1, VEXA_NOERROR, 0},
      {Place::afteridat, 0, 1, VEXA_SEQUENCEERROR, 0},
  };
  for (const Placed& c : aPlaced) {
    TestApp app;
    enter(app, c.ePlace, c.iColortype);
    const std::string zWhat = "place " + std::to_string(int(c.ePlace)) + ", colour type " +
                              std::to_string(c.iColortype) + ", " + std::to_string(c.iLen);
    EXPECT_EQ(dispatch(app, "sBIT", Bytes(c.iLen, 4)), c.iExpected) << zWhat;
    if (c.iExpected != VEXA_NOERROR) continue;
    const auto* p = last_record<vexa::vexa_chunk_sbit>(app);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->bEmpty, c.iLen == 0) << zWhat;
    // The record keeps the colour type the length was checked against, so that it writes back
    // with the same length (a BASI's grey sBIT stays one byte).
    EXPECT_EQ(p->iType, c.iType) << zWhat;
  }
}

TEST(Hist, OneFrequencyPerPaletteEntry) {
  struct Case {
    const char* zWhat;
    Bytes aStream;
    vexa_retcode iExpected;
  };
  // Truecolour without a palette leaves hIST nothing to count.
  ChunkBuilder sNopalette;
  sNopalette.signature_png().ihdr(1, 1, 8, 2).chunk("hIST", Bytes{0, 1});
  ChunkBuilder sBeforeplte;
  // Four bytes would match the two palette entries that follow, so only the order is wrong.
  sBeforeplte.signature_png().ihdr(1, 1, 8, 3).chunk("hIST", Bytes{0, 1, 0, 2}).plte({0, 1});
  // Each frequency takes two bytes, so the two-entry palette requires exactly 4 bytes. Six and two
  // are whole numbers of frequencies but the wrong count, and three is not even a whole number.
  const Case aCases[] = {
      {"two entries", png_with(3, {{"hIST", Bytes{0x12, 0x34, 0, 2}}}), VEXA_NOERROR},
      {"three entries", png_with(3, {{"hIST", Bytes(6, 1)}}), VEXA_BADLENGTH},
      {"one entry", png_with(3, {{"hIST", Bytes(2, 1)}}), VEXA_BADLENGTH},
      {"odd length", png_with(3, {{"hIST", Bytes(3, 1)}}), VEXA_BADLENGTH},
      {"after IDAT", png_with(3, {}, {{"hIST", Bytes(4, 1)}}), VEXA_SEQUENCEERROR},
      {"before PLTE", sBeforeplte.idat(Bytes(1, 0)).iend().bytes(), VEXA_SEQUENCEERROR},
      {"without PLTE", sNopalette.idat(Bytes(3, 0)).iend().bytes(), VEXA_SEQUENCEERROR},
  };
  for (const Case& c : aCases) {
    TestApp app;
    expect_read(app, c.aStream, c.iExpected, c.zWhat);
    if (c.iExpected != VEXA_NOERROR) continue;
    const auto* p = find_record<vexa::vexa_chunk_hist>(app, "hIST");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->iEntrycount, 2u);
    // Frequencies are stored high byte first in the stream: 0x12, 0x34 becomes 0x1234, which would
    // read 0x3412 with the bytes swapped.
    EXPECT_EQ(p->aEntries[0], 0x1234);
    EXPECT_EQ(p->aEntries[1], 2);
  }
  TestApp app;  // hIST has no place at the top level of an MNG
  enter(app, Place::toplevel);
  EXPECT_EQ(dispatch(app, "hIST", Bytes(4, 0)), VEXA_SEQUENCEERROR);
}

TEST(Need, SupportedFeaturesOnly) {
  struct Case {
    const char* zWhat;
    Bytes aData;
    bool bAppaccepts;
    vexa_retcode iExpected;
  };
  // Every keyword of the list must be met, by the application or by the engine. pHYs is refused
  // even though its reader exists, since being recorded does not make it a supported feature.
  // Drafts are accepted up to 99. The slash is the character just before '0' in ASCII and tests
  // the digit check, and a zero at the end opens one more, empty keyword that nobody supports.
  const Case aCases[] = {
      {"IHDR and draft 48", Data().str("IHDR").zero().str("draft 48"), false, VEXA_NOERROR},
      {"pHYs", Data().str("pHYs"), false, VEXA_NEEDUNMET},
      {"pHYs accepted by the application", Data().str("pHYs"), true, VEXA_NOERROR},
      {"version 1.0", Data().str("MNG-1.0"), false, VEXA_NOERROR},
      {"version 1.1", Data().str("MNG-1.1"), false, VEXA_NEEDUNMET},
      {"draft 99", Data().str("draft 99"), false, VEXA_NOERROR},
      {"draft 100", Data().str("draft 100"), false, VEXA_NEEDUNMET},
      {"draft 0 and a slash", Data().str("draft 0/"), false, VEXA_NEEDUNMET},
      {"a known id after an unknown one", Data().str("sBIT").zero().str("IHDR"), false,
       VEXA_NEEDUNMET},
      {"an unknown id after known ones", Data().str("JdAA").zero().str("zTXt").zero().str("DROP"),
       false, VEXA_NEEDUNMET},
      {"an empty keyword at the end", Data().str("IHDR").zero(), false, VEXA_NEEDUNMET},
      {"empty", Bytes{}, false, VEXA_BADLENGTH},
  };
  for (const Case& c : aCases) {
    TestApp app;
    app.answers().bProcessneed = c.bAppaccepts;
    enter(app, Place::toplevel);
    EXPECT_EQ(dispatch(app, "nEED", c.aData), c.iExpected) << c.zWhat;
    if (c.iExpected != VEXA_NOERROR) continue;
    const auto* p = last_record<vexa::vexa_chunk_need>(app);
    ASSERT_NE(p, nullptr);
    // Compared by size, because the zeros between the keywords belong to the recorded list.
    EXPECT_EQ(text_of(p->zKeywords, p->iKeywordssize), std::string(c.aData.begin(), c.aData.end()));
  }

  {  // every id of the feature list, in an order unlike the table's
    const char* aIds[] = {"zTXt", "tRNS", "tIME", "tEXt", "sRGB", "nEED", "iTXt", "iCCP", "gAMA",
                          "cHRM", "bKGD", "TERM", "SHOW", "SEEK", "SAVE", "PROM", "PPLT", "PLTE",
                          "MOVE", "MHDR", "MEND", "MAGN", "LOOP", "JdAA", "JHDR", "JDAT", "JDAA",
                          "IPNG", "IJNG", "IHDR", "IEND", "IDAT", "FRAM", "ENDL", "DISC", "DHDR",
                          "DEFI", "CLON", "CLIP", "BASI", "BACK"};
    Data sList;
    for (const char* z : aIds) {
      // Separators go between the keywords only. One in front of the first or behind the last
      // would add an empty keyword, which is refused.
      if (z != aIds[0]) sList.zero();
      sList.str(z);
    }
    TestApp app;
    enter(app, Place::toplevel);
    EXPECT_EQ(dispatch(app, "nEED", sList), VEXA_NOERROR) << app.calls().describe();
    EXPECT_EQ(app.calls().needs.size(), std::size(aIds));  // asked first, refused each time
  }
  {  // the application is asked first, up to the first keyword nobody supports
    TestApp app;
    enter(app, Place::toplevel);
    // The application declines IHDR but the engine supports it, so the list goes on. ORDR is
    // supported by neither and ends it, so the application is never asked about MHDR.
    EXPECT_EQ(dispatch(app, "nEED", Data().str("IHDR").zero().str("ORDR").zero().str("MHDR")),
              VEXA_NEEDUNMET);
    EXPECT_EQ(app.calls().needs, (std::vector<std::string>{"IHDR", "ORDR"}));
  }
  {  // only at the top level of an MNG
    TestApp app;
    expect_read(app, png_with(0, {{"nEED", Data().str("IHDR")}}), VEXA_SEQUENCEERROR, "in a PNG");
  }
}

TEST(AncillaryChunks, PlacementAndLength) {
  // Two entries at sample depth 8, where an entry takes 6 bytes: four samples of one byte and a
  // two-byte frequency.
  const Bytes aPalette8 = Data().str("pal").zero().u8(8).fill(12, 3);
  struct Case {
    const char* zType;
    Place ePlace;
    Bytes aData;
    vexa_retcode iExpected;
  };
  // The sPLT rows turn on the entry size, 6 bytes at depth 8 and 10 at depth 16. Twelve bytes are
  // two entries at depth 8 but no whole number at depth 16, while 20 are two. The name may be
  // empty. An eXPI needs at least one character after its two-byte identifier, so two bytes are
  // too few.
  const Case aCases[] = {
      {"pHYs", Place::inpng, Bytes(9, 1), VEXA_NOERROR},
      {"pHYs", Place::toplevel, Bytes{}, VEXA_NOERROR},
      {"pHYs", Place::inpng, Bytes(8, 1), VEXA_BADLENGTH},
      {"pHYs", Place::afteridat, Bytes(9, 1), VEXA_SEQUENCEERROR},
      {"pHYg", Place::toplevel, Bytes(9, 1), VEXA_NOERROR},
      {"pHYg", Place::toplevel, Bytes(10, 1), VEXA_BADLENGTH},
      {"pHYg", Place::inbasi, Bytes(9, 1), VEXA_SEQUENCEERROR},
      {"tIME", Place::injng, Bytes(7, 1), VEXA_NOERROR},
      {"tIME", Place::inpng, Bytes(6, 1), VEXA_BADLENGTH},
      {"eXPI", Place::toplevel, Data().u16(1).str("a"), VEXA_NOERROR},
      {"eXPI", Place::toplevel, Data().u16(1), VEXA_BADLENGTH},
      {"eXPI", Place::inpng, Data().u16(1).str("a"), VEXA_SEQUENCEERROR},
      {"fPRI", Place::toplevel, Bytes{1, 2}, VEXA_NOERROR},
      {"fPRI", Place::toplevel, Bytes{1}, VEXA_BADLENGTH},
      {"fPRI", Place::injng, Bytes{1, 2}, VEXA_SEQUENCEERROR},
      {"sPLT", Place::inpng, Bytes{}, VEXA_NOERROR},
      {"sPLT", Place::toplevel, aPalette8, VEXA_NOERROR},
      {"sPLT", Place::inpng, Data().zero().u8(16).fill(20, 3), VEXA_NOERROR},
      {"sPLT", Place::inpng, Data().str("p").zero().u8(16).fill(12, 3), VEXA_BADLENGTH},
      {"sPLT", Place::inpng, Data().str("p").zero().u8(4).fill(12, 3), VEXA_BADSAMPLEDEPTH},
      {"sPLT", Place::inpng, Data().str("pal"), VEXA_NOSEPARATOR},
      {"sPLT", Place::inpng, Data().str("pal").zero(), VEXA_BADLENGTH},
      {"sPLT", Place::afteridat, aPalette8, VEXA_SEQUENCEERROR},
      {"sPLT", Place::injng, aPalette8, VEXA_SEQUENCEERROR},
  };
  for (const Case& c : aCases) {
    TestApp app;
    // A fresh handle for each row, so that neither a record nor an error of an earlier row can
    // satisfy the checks below.
    enter(app, c.ePlace);
    const std::string zWhat = std::string(c.zType) + " of " + std::to_string(c.aData.size()) +
                              " bytes at place " + std::to_string(int(c.ePlace));
    EXPECT_EQ(dispatch(app, c.zType, c.aData), c.iExpected) << zWhat;
    if (c.iExpected != VEXA_NOERROR) {
      // The exact vector means one report and no more, and the empty list below means that a
      // refused chunk leaves no record behind.
      EXPECT_EQ(app.calls().error_codes(), std::vector<vexa_retcode>{c.iExpected}) << zWhat;
      EXPECT_EQ(app.handle()->sChunks.pFirstchunk, nullptr) << zWhat;
    } else {
      ASSERT_NE(app.handle()->sChunks.pLastchunk, nullptr) << zWhat;
      EXPECT_EQ(app.handle()->sChunks.pLastchunk->iChunkname, chunk_id(c.zType)) << zWhat;
    }
  }
}

TEST(AncillaryChunks, RecordsHoldTheFields) {
  TestApp app;
  enter(app, Place::toplevel);
  // The two sizes differ by one, so swapped fields would be noticed.
  ASSERT_EQ(dispatch(app, "pHYs", Data().u32(2835).u32(2836).u8(1)), VEXA_NOERROR);
  const auto* pPhys = last_record<vexa::vexa_chunk_phys>(app);
  EXPECT_FALSE(pPhys->bEmpty);
  EXPECT_EQ(pPhys->iSizex, 2835u);
  EXPECT_EQ(pPhys->iSizey, 2836u);
  EXPECT_EQ(pPhys->iUnit, 1);

  // The values are all different and mostly out of range, which shows both that each byte reaches
  // its own field and that the reader passes them on unjudged.
  ASSERT_EQ(dispatch(app, "tIME", Data().u16(2024).u8(13).u8(32).u8(25).u8(61).u8(99)),
            VEXA_NOERROR);
  const auto* pTime = last_record<vexa::vexa_chunk_time>(app);
  EXPECT_EQ(pTime->iYear, 2024);
  EXPECT_EQ(pTime->iMonth, 13);  // not range-tested
  EXPECT_EQ(pTime->iSecond, 99);

  ASSERT_EQ(dispatch(app, "eXPI", Data().u16(7).str("snap")), VEXA_NOERROR);
  const auto* pExpi = last_record<vexa::vexa_chunk_expi>(app);
  EXPECT_EQ(pExpi->iSnapshotid, 7);
  EXPECT_EQ(text_of(pExpi->zName, pExpi->iNamesize), "snap");

  ASSERT_EQ(dispatch(app, "fPRI", Bytes{1, 200}), VEXA_NOERROR);
  EXPECT_EQ(last_record<vexa::vexa_chunk_fpri>(app)->iPriority, 200);

  // Five 16-bit values make the first 10-byte entry and the fill makes the second, 20 bytes in
  // all.
  const Bytes aEntries = Data().u16(1).u16(2).u16(3).u16(4).u16(5).fill(10, 9);
  ASSERT_EQ(dispatch(app, "sPLT", Data().str("sixteen").zero().u8(16).bytes(aEntries)),
            VEXA_NOERROR);
  const auto* pSplt = last_record<vexa::vexa_chunk_splt>(app);
  EXPECT_EQ(text_of(pSplt->zName, pSplt->iNamesize), "sixteen");
  EXPECT_EQ(pSplt->iSampledepth, 16);
  EXPECT_EQ(pSplt->iEntrycount, 2u);
  ASSERT_NE(pSplt->pEntries, nullptr);
  // The entries are kept byte for byte in stream order, with 16-bit samples not converted to the
  // machine's order.
  EXPECT_EQ(Bytes(pSplt->pEntries, pSplt->pEntries + 20), aEntries);

  // The shortest sPLT with content: the zero that ends an empty name, and the depth. Unlike a
  // chunk without data it has a sample depth, but name and entries stay null and the count is 0.
  ASSERT_EQ(dispatch(app, "sPLT", Data().zero().u8(8)), VEXA_NOERROR);  // no name, no entries
  pSplt = last_record<vexa::vexa_chunk_splt>(app);
  EXPECT_EQ(pSplt->zName, nullptr);
  EXPECT_EQ(pSplt->pEntries, nullptr);
  EXPECT_EQ(pSplt->iEntrycount, 0u);
}

TEST(AncillaryChunks, AllocationFailuresDoNotLeak) {
  // Every allocation of a read, failed in turn: each failure is reported and nothing leaks (the
  // test app checks every block at its end).
  const Bytes aPng = png_with(
      3, {{"tEXt", Data().str("Title").zero().str("abc")},
          {"zTXt", Data().str("Comment").zero().u8(0).bytes(deflate_bytes(Bytes(150, 'c')))},
          {"iTXt", itxt("Author", 1, 0, "en", "Autor", deflate_bytes(bytes_of("Ann")))},
          {"iTXt", itxt("Note", 0, 0, "fr", "Note", bytes_of("plain"))},
          {"sPLT", Data().str("pal").zero().u8(8).fill(12, 3)},
          {"hIST", Bytes(4, 1)}});
  // A first read without failures counts the allocations, which sets the range for the loop below.
  uint64_t iAllocations;
  {
    TestApp app;
    const uint64_t iBefore = app.allocation_count();
    expect_read(app, aPng, VEXA_NOERROR, "without failures");
    iAllocations = app.allocation_count() - iBefore;
  }
  for (uint64_t n = 1; n <= iAllocations; n++) {
    TestApp app;
    // Armed before set_input because the counted span also began there; n then names the same
    // allocation in both reads.
    app.fail_allocation(n);
    app.set_input(aPng);
    const vexa_retcode iRetcode = vexa_read(app);
    // The exact code is left open, but it must be an error and must have been reported to the
    // application. The loop over single chunks below insists on VEXA_NOMEMORY.
    EXPECT_NE(iRetcode, VEXA_NOERROR) << "allocation " << n;
    EXPECT_TRUE(app.calls().has_error(iRetcode)) << "allocation " << n;
  }

  // These go straight to the dispatch at the top level, since nEED and eXPI have no place in the
  // PNG above.
  const NamedChunk aToplevel[] = {
      {"nEED", Data().str("IHDR").zero().str("MNG-1.0")},
      {"eXPI", Data().u16(1).str("name")},
      {"sPLT", Data().str("pal").zero().u8(8).fill(6, 1)},
      {"tEXt", Data().str("k").zero().str("v")},
  };
  for (const NamedChunk& c : aToplevel) {
    // The number of allocations is not counted beforehand here: n grows until a dispatch succeeds
    // because its failure point lies beyond the last allocation.
    for (uint64_t n = 1;; n++) {
      TestApp app;
      enter(app, Place::toplevel);
      app.fail_allocation(n);
      const vexa_retcode iRetcode = dispatch(app, c.zType, c.aData);
      if (iRetcode == VEXA_NOERROR) break;  // n is past the chunk's allocations
      EXPECT_EQ(iRetcode, VEXA_NOMEMORY) << c.zType << " allocation " << n;
      // Ends the search if a chunk keeps failing for whatever reason, since the loop has no other
      // bound.
      ASSERT_LT(n, 10u) << c.zType;
    }
  }
}

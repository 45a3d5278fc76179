// The chunk dispatch table, the dispatch step and the stored-chunk list.
#include "engine/read/dispatch.h"

#include "engine/core/list.h"
#include "engine/read/chunk_records.h"
#include "engine/read/read_loop.h"

namespace vexa {
namespace {

#define VEXA_ENTRY(id, name) \
  { chunk_id(id), init_##name, free_##name, read_##name, write_##name, nullptr, nullptr }

// Sorted by chunk id compared as signed 32-bit integers; the search relies on this order.
constexpr vexa_chunkhead kChunktable[] = {
    VEXA_ENTRY("BACK", back), VEXA_ENTRY("BASI", basi), VEXA_ENTRY("CLIP", clip),
    VEXA_ENTRY("CLON", clon), VEXA_ENTRY("DBYK", dbyk), VEXA_ENTRY("DEFI", defi),
    VEXA_ENTRY("DHDR", dhdr), VEXA_ENTRY("DISC", disc), VEXA_ENTRY("DROP", drop),
    VEXA_ENTRY("ENDL", endl), VEXA_ENTRY("FRAM", fram), VEXA_ENTRY("IDAT", idat),
    VEXA_ENTRY("IEND", iend), VEXA_ENTRY("IHDR", ihdr), VEXA_ENTRY("IJNG", ijng),
    VEXA_ENTRY("IPNG", ipng), VEXA_ENTRY("JDAA", jdaa), VEXA_ENTRY("JDAT", jdat),
    VEXA_ENTRY("JHDR", jhdr), VEXA_ENTRY("JSEP", jsep), VEXA_ENTRY("JdAA", jdaa),
    VEXA_ENTRY("LOOP", loop), VEXA_ENTRY("MAGN", magn), VEXA_ENTRY("MEND", mend),
    VEXA_ENTRY("MHDR", mhdr), VEXA_ENTRY("MOVE", move), VEXA_ENTRY("ORDR", ordr),
    VEXA_ENTRY("PAST", past), VEXA_ENTRY("PLTE", plte), VEXA_ENTRY("PPLT", pplt),
    VEXA_ENTRY("PROM", prom), VEXA_ENTRY("SAVE", save), VEXA_ENTRY("SEEK", seek),
    VEXA_ENTRY("SHOW", show), VEXA_ENTRY("TERM", term), VEXA_ENTRY("bKGD", bkgd),
    VEXA_ENTRY("cHRM", chrm), VEXA_ENTRY("eXPI", expi), VEXA_ENTRY("fPRI", fpri),
    VEXA_ENTRY("gAMA", gama), VEXA_ENTRY("hIST", hist), VEXA_ENTRY("iCCP", iccp),
    VEXA_ENTRY("iTXt", itxt), VEXA_ENTRY("nEED", need), VEXA_ENTRY("pHYg", phyg),
    VEXA_ENTRY("pHYs", phys), VEXA_ENTRY("sBIT", sbit), VEXA_ENTRY("sPLT", splt),
    VEXA_ENTRY("sRGB", srgb), VEXA_ENTRY("tEXt", text), VEXA_ENTRY("tIME", time),
    VEXA_ENTRY("tRNS", trns), VEXA_ENTRY("zTXt", ztxt),
};

constexpr vexa_chunkhead kUnknownentry = {kNochunk,      init_unknown, free_unknown, read_unknown,
                                          write_unknown, nullptr,      nullptr};

#undef VEXA_ENTRY

constexpr int kChunkcount = int(sizeof(kChunktable) / sizeof(kChunktable[0]));
static_assert(kChunkcount == 53, "the dispatch table has 53 entries");

constexpr bool table_is_sorted() {
  for (int i = 1; i < kChunkcount; i++)
    if (vexa_int32(kChunktable[i - 1].iChunkname) >= vexa_int32(kChunktable[i].iChunkname))
      return false;
  return true;
}
static_assert(table_is_sorted(), "the dispatch table must ascend by chunk id");

}  // namespace

const vexa_chunkhead* unknown_chunk_entry() {
  return &kUnknownentry;
}

// Binary search; the first probe is IDAT, the most frequent chunk.
const vexa_chunkhead* find_chunk_entry(vexa_chunkid iChunkname) {
  const vexa_int32 iKey = vexa_int32(iChunkname);
  int iLo = 0;
  int iHi = kChunkcount - 1;
  int iMid = 11;
  while (iLo <= iHi) {
    const vexa_int32 iProbe = vexa_int32(kChunktable[iMid].iChunkname);
    if (iKey == iProbe) return &kChunktable[iMid];
    if (iKey < iProbe)
      iHi = iMid - 1;
    else
      iLo = iMid + 1;
    iMid = (iLo + iHi) / 2;
  }
  return &kUnknownentry;
}

void add_chunk(vexa_handle pData, vexa_chunkhead* pChunk) {
  if (pData->sChunks.pFirstchunk == nullptr) {
    pData->sChunks.pFirstchunk = pChunk;
    pData->sChunks.iFirstchunkname = pChunk->iChunkname;
    vexa_imgtype iType = vexa_it_mng;
    if (pChunk->iChunkname == chunk_id("IHDR")) iType = vexa_it_png;
    if (pChunk->iChunkname == chunk_id("JHDR")) iType = vexa_it_jng;
    pData->sInfo.iImagetype = iType;
    pData->sInfo.iSigtype = iType;
  } else {
    pChunk->pPrev = pData->sChunks.pLastchunk;
    pData->sChunks.pLastchunk->pNext = pChunk;
  }
  pData->sChunks.pLastchunk = pChunk;
}

vexa_retcode process_raw_chunk(vexa_handle pData, vexa_uint8* pBuf, vexa_uint32 iBuflen) {
  const vexa_chunkid iChunkname = vexa_get_uint32(pBuf);
  const vexa_chunkhead* pEntry = find_chunk_entry(iChunkname);
  pData->sChunks.iChunkname = iChunkname;
  pData->sChunks.iChunkseq++;

  vexa_chunkhead* pRecord = nullptr;
  vexa_retcode iRetcode = pEntry->fRead(pData, pEntry, iBuflen - 4, pBuf + 4, &pRecord);
  // An unknown chunk's record carries its real id, also when its reader failed.
  if (pRecord != nullptr && pEntry == &kUnknownentry) pRecord->iChunkname = iChunkname;
  if (pRecord != nullptr) add_chunk(pData, pRecord);  // also after a failure: nothing leaks

  // With no header open the datastream is complete: a PNG or JNG ends at its IEND, an MNG at
  // its MEND, and nothing after that is read. A reader's failure still wins over the result of
  // closing the input.
  if (!pData->sSeq.bInmhdr && !pData->sSeq.bInihdr && !pData->sSeq.bInbasi &&
      !pData->sSeq.bInjhdr) {
    vexa_retcode iEofcode = process_eof(pData);
    return iRetcode != VEXA_NOERROR ? iRetcode : iEofcode;
  }
  return iRetcode;
}

void free_all_chunks(vexa_handle pData) {
  release_list(&pData->sChunks.pFirstchunk, &pData->sChunks.pLastchunk,
               [&](vexa_chunkhead* p) { p->fCleanup(pData, p); });
}

}  // namespace vexa

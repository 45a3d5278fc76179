// Creating and releasing chunk records.
#include "engine/read/chunk_records.h"

#include "engine/core/memory.h"

namespace vexa {
namespace {

// Allocates a zero-filled record of type T and copies the dispatch entry's head into it, so
// the record carries its id, its four routines and null links.
template <typename T>
vexa_retcode init_record(vexa_handle pData, const vexa_chunkhead* pEntry,
                         vexa_chunkhead** ppRecord) {
  *ppRecord = nullptr;
  // Left uninitialised because alloc_record fills it in; it is read only after that call has
  // succeeded.
  T* pRecord;
  // On failure the code goes back unchanged, and *ppRecord stays null from the assignment above,
  // so the caller has no record to release.
  if (vexa_retcode iRetcode = alloc_record(pData, &pRecord)) return iRetcode;
  // The id comes from the entry and not from T, so one record type can serve several ids. An entry
  // carrying kNochunk gives the record that placeholder until the real id is stored over it.
  pRecord->sHeader = *pEntry;
  *ppRecord = &pRecord->sHeader;
  return VEXA_NOERROR;
}

// Turns a head pointer back into its record. This works only while sHeader is the first member of
// T, and nothing checks that T matches the type the record was created with.
template <typename T>
T* as(vexa_chunkhead* pRecord) {
  return reinterpret_cast<T*>(pRecord);
}

// A zero-terminated text of iSize characters occupies iSize + 1 bytes.
void release_text(vexa_handle pData, vexa_pchar zText, vexa_uint32 iSize) {
  // A size of 0 means no buffer exists, not even one for the terminator, so the pointer is
  // ignored. Five characters release 6 bytes. Widening before the addition keeps a size of
  // 0xFFFFFFFF from wrapping to 0.
  if (iSize != 0) free_bytes(pData, zText, uint64_t(iSize) + 1);
}

// Releases the array alone; buffers that its elements own must be released before this call.
template <typename T>
void free_array(vexa_handle pData, T* pArray, vexa_uint32 iCount) {
  // The byte count is rebuilt from iCount, which must therefore still be the count at allocation:
  // 3 object ids of 2 bytes give 6. The product is formed in 64 bits so that a large count cannot
  // wrap.
  free_bytes(pData, pArray, uint64_t(iCount) * sizeof(T));
}

// Releases the record itself after the buffers it owns.
template <typename T>
vexa_retcode free_plain(vexa_handle pData, vexa_chunkhead* pRecord) {
  // The cast gives free_record the full record type that init_record allocated, not just the head.
  free_record(pData, as<T>(pRecord));
  return VEXA_NOERROR;
}

}  // namespace

// Records that own nothing but themselves.
#define VEXA_PLAIN_CHUNK(name)                                           \
  vexa_retcode free_##name(vexa_handle pData, vexa_chunkhead* pRecord) { \
    return free_plain<vexa_chunk_##name>(pData, pRecord);                \
  }
// A type belongs here only while its record holds no pointer to a buffer of its own. Once it gains
// one, it needs a routine like those below, or the buffer leaks.
#define VEXA_PLAIN_CHUNKS(X)                                                                      \
  X(ihdr)                                                                                         \
  X(plte)                                                                                         \
  X(iend)                                                                                         \
  X(trns) X(gama) X(chrm) X(srgb) X(bkgd) X(mhdr) X(mend) X(endl) X(defi) X(basi) X(clon) X(back) \
      X(move) X(clip) X(show) X(term) X(jhdr) X(jsep) X(dhdr) X(prom) X(ipng) X(ijng) X(pplt)     \
          X(magn) X(phys) X(phyg) X(sbit) X(hist) X(time) X(fpri)
VEXA_PLAIN_CHUNKS(VEXA_PLAIN_CHUNK)
#undef VEXA_PLAIN_CHUNK
#undef VEXA_PLAIN_CHUNKS

#define VEXA_INIT_CHUNK(name)                                               \
  vexa_retcode init_##name(vexa_handle pData, const vexa_chunkhead* pEntry, \
                           vexa_chunkhead** ppRecord) {                     \
    return init_record<vexa_chunk_##name>(pData, pEntry, ppRecord);         \
  }
VEXA_ALL_CHUNKS(VEXA_INIT_CHUNK)
#undef VEXA_INIT_CHUNK

vexa_retcode free_idat(vexa_handle pData, vexa_chunkhead* pRecord) {
  vexa_chunk_idat* p = as<vexa_chunk_idat>(pRecord);
  // With a block taken over, pData points inside it, so only the block is released, with its own
  // size. For a block of 1000 bytes holding 988 bytes of data, 1000 is passed.
  if (p->pBlock != nullptr)
    free_bytes(pData, p->pBlock, p->iBlocksize);
  else
    free_bytes(pData, p->pData, p->iDatasize);
  // The record goes last, since p and the sizes read through it lie inside it.
  return free_plain<vexa_chunk_idat>(pData, pRecord);
}

vexa_retcode free_jdat(vexa_handle pData, vexa_chunkhead* pRecord) {
  vexa_chunk_jdat* p = as<vexa_chunk_jdat>(pRecord);
  free_bytes(pData, p->sFields.pData, p->sFields.iDatasize);
  return free_plain<vexa_chunk_jdat>(pData, pRecord);
}

// Both names stand for the same record type, so the buffer is released in the same way.
vexa_retcode free_jdaa(vexa_handle pData, vexa_chunkhead* pRecord) {
  return free_jdat(pData, pRecord);
}

vexa_retcode free_unknown(vexa_handle pData, vexa_chunkhead* pRecord) {
  vexa_chunk_unknown* p = as<vexa_chunk_unknown>(pRecord);
  free_bytes(pData, p->pData, p->iDatasize);
  return free_plain<vexa_chunk_unknown>(pData, pRecord);
}

vexa_retcode free_iccp(vexa_handle pData, vexa_chunkhead* pRecord) {
  vexa_chunk_iccp* p = as<vexa_chunk_iccp>(pRecord);
  release_text(pData, p->zName, p->iNamesize);
  // The profile is binary data without a terminator, so its size is passed as it is, unlike the
  // name's.
  free_bytes(pData, p->pProfile, p->iProfilesize);
  return free_plain<vexa_chunk_iccp>(pData, pRecord);
}

vexa_retcode free_text(vexa_handle pData, vexa_chunkhead* pRecord) {
  vexa_chunk_text* p = as<vexa_chunk_text>(pRecord);
  release_text(pData, p->zKeyword, p->iKeywordsize);
  release_text(pData, p->zText, p->iTextsize);
  return free_plain<vexa_chunk_text>(pData, pRecord);
}

vexa_retcode free_ztxt(vexa_handle pData, vexa_chunkhead* pRecord) {
  vexa_chunk_ztxt* p = as<vexa_chunk_ztxt>(pRecord);
  release_text(pData, p->zKeyword, p->iKeywordsize);
  // iTextsize must be the length of the decompressed text, since that is what zText holds.
  release_text(pData, p->zText, p->iTextsize);
  return free_plain<vexa_chunk_ztxt>(pData, pRecord);
}

vexa_retcode free_itxt(vexa_handle pData, vexa_chunkhead* pRecord) {
  vexa_chunk_itxt* p = as<vexa_chunk_itxt>(pRecord);
  release_text(pData, p->zKeyword, p->iKeywordsize);
  release_text(pData, p->zLanguage, p->iLanguagesize);
  release_text(pData, p->zTranslation, p->iTranslationsize);
  release_text(pData, p->zText, p->iTextsize);
  return free_plain<vexa_chunk_itxt>(pData, pRecord);
}

vexa_retcode free_splt(vexa_handle pData, vexa_chunkhead* pRecord) {
  vexa_chunk_splt* p = as<vexa_chunk_splt>(pRecord);
  release_text(pData, p->zName, p->iNamesize);
  // An entry is four samples and a 2-byte frequency: 4 * 2 + 2 = 10 bytes at depth 16, 4 * 1 + 2 =
  // 6 otherwise. Changing iSampledepth after the entries are stored would falsify the size
  // released.
  const uint64_t iEntrysize = p->iSampledepth == 16 ? 10 : 6;
  free_bytes(pData, p->pEntries, uint64_t(p->iEntrycount) * iEntrysize);
  return free_plain<vexa_chunk_splt>(pData, pRecord);
}

vexa_retcode free_loop(vexa_handle pData, vexa_chunkhead* pRecord) {
  // A reference into the record, valid only until free_plain releases it.
  vexa_loop_fields& sFields = as<vexa_chunk_loop>(pRecord)->sFields;
  free_array(pData, sFields.pSignals, sFields.iCount);
  return free_plain<vexa_chunk_loop>(pData, pRecord);
}

vexa_retcode free_past(vexa_handle pData, vexa_chunkhead* pRecord) {
  vexa_chunk_past* p = as<vexa_chunk_past>(pRecord);
  free_array(pData, p->pSources, p->iCount);
  return free_plain<vexa_chunk_past>(pData, pRecord);
}

vexa_retcode free_disc(vexa_handle pData, vexa_chunkhead* pRecord) {
  vexa_chunk_disc* p = as<vexa_chunk_disc>(pRecord);
  free_array(pData, p->pObjectids, p->iCount);
  return free_plain<vexa_chunk_disc>(pData, pRecord);
}

vexa_retcode free_fram(vexa_handle pData, vexa_chunkhead* pRecord) {
  vexa_fram_fields& sFields = as<vexa_chunk_fram>(pRecord)->sFields;
  release_text(pData, sFields.zName, sFields.iNamesize);
  // iCount counts the sync ids only; the name has its own length.
  free_array(pData, sFields.pSyncids, sFields.iCount);
  return free_plain<vexa_chunk_fram>(pData, pRecord);
}

vexa_retcode free_save(vexa_handle pData, vexa_chunkhead* pRecord) {
  vexa_chunk_save* p = as<vexa_chunk_save>(pRecord);
  // The names are reached through the array, so they go before it. The null test covers a record
  // whose count is set but whose array is absent.
  if (p->pEntries != nullptr)
    for (vexa_uint32 i = 0; i < p->iCount; i++)
      release_text(pData, p->pEntries[i].zName, p->pEntries[i].iNamesize);
  free_array(pData, p->pEntries, p->iCount);
  return free_plain<vexa_chunk_save>(pData, pRecord);
}

vexa_retcode free_seek(vexa_handle pData, vexa_chunkhead* pRecord) {
  vexa_chunk_seek* p = as<vexa_chunk_seek>(pRecord);
  release_text(pData, p->zName, p->iNamesize);
  return free_plain<vexa_chunk_seek>(pData, pRecord);
}

vexa_retcode free_expi(vexa_handle pData, vexa_chunkhead* pRecord) {
  vexa_chunk_expi* p = as<vexa_chunk_expi>(pRecord);
  release_text(pData, p->zName, p->iNamesize);
  return free_plain<vexa_chunk_expi>(pData, pRecord);
}

vexa_retcode free_need(vexa_handle pData, vexa_chunkhead* pRecord) {
  vexa_chunk_need* p = as<vexa_chunk_need>(pRecord);
  release_text(pData, p->zKeywords, p->iKeywordssize);
  return free_plain<vexa_chunk_need>(pData, pRecord);
}

vexa_retcode free_drop(vexa_handle pData, vexa_chunkhead* pRecord) {
  vexa_chunk_drop* p = as<vexa_chunk_drop>(pRecord);
  free_array(pData, p->sFields.pChunkids, p->sFields.iCount);
  return free_plain<vexa_chunk_drop>(pData, pRecord);
}

vexa_retcode free_dbyk(vexa_handle pData, vexa_chunkhead* pRecord) {
  vexa_chunk_dbyk* p = as<vexa_chunk_dbyk>(pRecord);
  // The keywords form one text with a single length, so one release covers them all.
  release_text(pData, p->sFields.zKeywords, p->sFields.iKeywordssize);
  return free_plain<vexa_chunk_dbyk>(pData, pRecord);
}

vexa_retcode free_ordr(vexa_handle pData, vexa_chunkhead* pRecord) {
  vexa_chunk_ordr* p = as<vexa_chunk_ordr>(pRecord);
  free_array(pData, p->sFields.pEntries, p->sFields.iCount);
  return free_plain<vexa_chunk_ordr>(pData, pRecord);
}

}  // namespace vexa

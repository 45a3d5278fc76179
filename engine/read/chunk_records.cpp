// Creating and releasing chunk records.
#include "engine/read/chunk_records.h"

#include <cstdint>
#include <initializer_list>

#include "engine/core/memory.h"

namespace vexa {
namespace {

// Allocates a zero-filled record of type T and copies the dispatch entry's head into it, so
// the record carries its id, its four routines and null links.
template <typename T>
vexa_retcode init_record(vexa_handle pData, const vexa_chunkhead* pEntry,
                         vexa_chunkhead** ppRecord) {
  *ppRecord = nullptr;
  T* pRecord;
  // The caller's pointer was nulled beforehand, so a failed allocation leaves it null rather than
  // stale.
  if (vexa_retcode iRetcode = alloc_record(pData, &pRecord)) return iRetcode;
  // Overwrites the head alone; the fields after it stay zero. A record freed before it was filled
  // therefore has sizes of 0 and null pointers, which the release code below relies on.
  pRecord->sHeader = *pEntry;
  *ppRecord = &pRecord->sHeader;
  return VEXA_NOERROR;
}

// The zero-terminated texts a record owns, each iSize characters in iSize + 1 bytes.
struct owned_text {
  vexa_pchar zText;
  // Excludes the terminator; 0 means the text is skipped on release.
  vexa_uint32 iSize;
};

// Sizes are rebuilt from the character counts, so a count must keep matching its buffer: a
// 5-character name gives back 6 bytes. The sum is 64-bit because a count of 0xFFFFFFFF plus 1
// would wrap to 0 in 32 bits.
void release_texts(vexa_handle pData, std::initializer_list<owned_text> aTexts) {
  for (const owned_text& s : aTexts)
    if (s.iSize != 0) free_bytes(pData, s.zText, uint64_t(s.iSize) + 1);
}

template <typename T>
void free_array(vexa_handle pData, T* pArray, vexa_uint32 iCount) {
  // There is no null check here: an empty record passes a null pointer and size 0 on to
  // free_bytes.
  free_bytes(pData, pArray, uint64_t(iCount) * sizeof(T));
}

// What a record owns beyond itself, released before the record: most records own nothing.
template <typename T>
void release_owned(vexa_handle, T&) {}

void release_owned(vexa_handle pData, vexa_chunk_idat& r) {
  // With a block present, pData points inside it and must not be freed itself; the size that goes
  // with the block is iBlocksize, not iDatasize.
  if (r.pBlock != nullptr)
    free_bytes(pData, r.pBlock, r.iBlocksize);
  else
    free_bytes(pData, r.pData, r.iDatasize);
}

void release_owned(vexa_handle pData, vexa_chunk_iccp& r) {
  release_texts(pData, {{r.zName, r.iNamesize}});
  free_bytes(pData, r.pProfile, r.iProfilesize);
}

void release_owned(vexa_handle pData, vexa_chunk_splt& r) {
  release_texts(pData, {{r.zName, r.iNamesize}});
  // An entry is four samples and a 2-byte frequency: 4 * 2 + 2 = 10 bytes at depth 16, otherwise 4
  // * 1 + 2 = 6. Three entries at depth 16 free 30 bytes, so the depth must not change while the
  // entries are held.
  const uint64_t iEntrysize = r.iSampledepth == 16 ? 10 : 6;
  free_bytes(pData, r.pEntries, uint64_t(r.iEntrycount) * iEntrysize);
}

void release_owned(vexa_handle pData, vexa_chunk_text& r) {
  release_texts(pData, {{r.zKeyword, r.iKeywordsize}, {r.zText, r.iTextsize}});
}

void release_owned(vexa_handle pData, vexa_chunk_ztxt& r) {
  release_texts(pData, {{r.zKeyword, r.iKeywordsize}, {r.zText, r.iTextsize}});
}

void release_owned(vexa_handle pData, vexa_chunk_itxt& r) {
  release_texts(pData, {{r.zKeyword, r.iKeywordsize},
                        {r.zLanguage, r.iLanguagesize},
                        {r.zTranslation, r.iTranslationsize},
                        {r.zText, r.iTextsize}});
}

void release_owned(vexa_handle pData, vexa_chunk_save& r) {
  // The names go first, since their pointers and sizes are stored in the array freed afterwards.
  // The check keeps a nonzero count without an array from being walked.
  if (r.pEntries != nullptr)
    for (vexa_uint32 i = 0; i < r.iCount; i++)
      release_texts(pData, {{r.pEntries[i].zName, r.pEntries[i].iNamesize}});
  free_array(pData, r.pEntries, r.iCount);
}

void release_owned(vexa_handle pData, vexa_chunk_fram& r) {
  release_texts(pData, {{r.sFields.zName, r.sFields.iNamesize}});
  free_array(pData, r.sFields.pSyncids, r.sFields.iCount);
}

// The records that own one text or one array.
void release_owned(vexa_handle pData, vexa_chunk_seek& r) {
  release_texts(pData, {{r.zName, r.iNamesize}});
}
void release_owned(vexa_handle pData, vexa_chunk_expi& r) {
  release_texts(pData, {{r.zName, r.iNamesize}});
}
void release_owned(vexa_handle pData, vexa_chunk_need& r) {
  release_texts(pData, {{r.zKeywords, r.iKeywordssize}});
}
void release_owned(vexa_handle pData, vexa_chunk_dbyk& r) {
  release_texts(pData, {{r.sFields.zKeywords, r.sFields.iKeywordssize}});
}
// Serves JDAA too, whose record is an alias of this type.
void release_owned(vexa_handle pData, vexa_chunk_jdat& r) {
  free_bytes(pData, r.sFields.pData, r.sFields.iDatasize);
}
void release_owned(vexa_handle pData, vexa_chunk_unknown& r) {
  free_bytes(pData, r.pData, r.iDatasize);
}
void release_owned(vexa_handle pData, vexa_chunk_loop& r) {
  free_array(pData, r.sFields.pSignals, r.sFields.iCount);
}
// The sources hold no pointers, so freeing the array is enough.
void release_owned(vexa_handle pData, vexa_chunk_past& r) {
  free_array(pData, r.pSources, r.iCount);
}
void release_owned(vexa_handle pData, vexa_chunk_disc& r) {
  free_array(pData, r.pObjectids, r.iCount);
}
void release_owned(vexa_handle pData, vexa_chunk_drop& r) {
  free_array(pData, r.sFields.pChunkids, r.sFields.iCount);
}
void release_owned(vexa_handle pData, vexa_chunk_ordr& r) {
  free_array(pData, r.sFields.pEntries, r.sFields.iCount);
}

}  // namespace

// Every record's create routine makes a zero-filled record with the entry's head; its free
// routine releases what the record owns, then the record.
#define VEXA_RECORD_ROUTINES(name)                                          \
  vexa_retcode init_##name(vexa_handle pData, const vexa_chunkhead* pEntry, \
                           vexa_chunkhead** ppRecord) {                     \
    return init_record<vexa_chunk_##name>(pData, pEntry, ppRecord);         \
  }                                                                         \
  vexa_retcode free_##name(vexa_handle pData, vexa_chunkhead* pRecord) {    \
    vexa_chunk_##name* p = reinterpret_cast<vexa_chunk_##name*>(pRecord);   \
    release_owned(pData, *p);                                               \
    free_record(pData, p);                                                  \
    return VEXA_NOERROR;                                                    \
  }
// The overload is picked at compile time from the record type, and an exact one wins over the
// empty template. A new record type that owns a buffer needs its own overload above this point, or
// it compiles and leaks. The cast from the head back to the record requires sHeader to stay the
// first member.
VEXA_ALL_CHUNKS(VEXA_RECORD_ROUTINES)
#undef VEXA_RECORD_ROUTINES

}  // namespace vexa

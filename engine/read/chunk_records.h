// The record of every chunk type the engine knows. Each begins with the common chunk head;
// variable-length data lives in buffers the record owns (released by its free routine).
#pragma once

#include "engine/core/chunk_fields.h"
#include "engine/read/chunk_head.h"

namespace vexa {

// The record of a chunk whose field struct is all it keeps.
template <typename F>
struct vexa_chunk_of {
  vexa_chunkhead sHeader;
  F sFields;
};

// The chunks whose record is that: vexa_chunk_<name> is vexa_chunk_of<vexa_<name>_fields>.
#define VEXA_FIELD_RECORD(name) using vexa_chunk_##name = vexa_chunk_of<vexa_##name##_fields>;
#define VEXA_FIELD_CHUNKS(X)                                                                      \
  X(ihdr)                                                                                         \
  X(trns)                                                                                         \
  X(gama) X(chrm) X(srgb) X(mhdr) X(loop) X(endl) X(defi) X(basi) X(clon) X(back) X(fram) X(move) \
      X(clip) X(show) X(term) X(jhdr) X(jdat) X(jsep) X(dhdr) X(prom) X(ijng) X(pplt) X(drop)     \
          X(dbyk) X(ordr) X(magn)
VEXA_FIELD_CHUNKS(VEXA_FIELD_RECORD)
#undef VEXA_FIELD_RECORD
#undef VEXA_FIELD_CHUNKS

// ---- PNG image chunks

struct vexa_chunk_plte {
  vexa_chunkhead sHeader;
  vexa_bool bEmpty;
  vexa_uint32 iEntrycount;
  vexa_palette8 aEntries;
};

// The CRC the data was read with, when the read loop checked one: the data never changes, so
// the writer need not compute it again.
struct vexa_chunkcrc {
  vexa_bool bKnown;
  vexa_uint32 iCrc;
};

struct vexa_chunk_idat {
  vexa_chunkhead sHeader;
  vexa_bool bEmpty;
  vexa_uint32 iDatasize;
  vexa_uint8* pData;
  vexa_chunkcrc sCrc;
  // The block the chunk was read into, which pData lies in, when the record took it over from
  // the read loop; null when pData is a block of its own.
  vexa_uint8* pBlock;
  vexa_uint32 iBlocksize;
};

struct vexa_chunk_iend {
  vexa_chunkhead sHeader;
};

struct vexa_chunk_iccp {
  vexa_chunkhead sHeader;
  vexa_bool bEmpty;
  vexa_uint32 iNamesize;
  vexa_pchar zName;  // iNamesize + 1 bytes; absent when iNamesize is 0
  vexa_uint8 iCompression;
  vexa_uint32 iProfilesize;
  vexa_ptr pProfile;  // the decompressed profile
};

struct vexa_chunk_bkgd {
  vexa_chunkhead sHeader;
  vexa_bool bEmpty;
  vexa_uint8 iType;
  vexa_uint8 iIndex;
  vexa_uint16 iGray;
  vexa_uint16 iRed;
  vexa_uint16 iGreen;
  vexa_uint16 iBlue;
};

// ---- MNG control chunks

struct vexa_chunk_mend {
  vexa_chunkhead sHeader;
};

struct vexa_past_source {
  vexa_uint16 iSourceid;
  vexa_uint8 iComposition;
  vexa_uint8 iOrientation;
  vexa_uint8 iOffsettype;
  vexa_int32 iOffsetx;
  vexa_int32 iOffsety;
  vexa_uint8 iBoundarytype;
  vexa_int32 iBoundaryl;
  vexa_int32 iBoundaryr;
  vexa_int32 iBoundaryt;
  vexa_int32 iBoundaryb;
};

struct vexa_chunk_past {
  vexa_chunkhead sHeader;
  vexa_uint16 iDestid;
  vexa_uint8 iTargettype;
  vexa_int32 iTargetx;
  vexa_int32 iTargety;
  vexa_uint32 iCount;
  vexa_past_source* pSources;  // iCount entries
};

struct vexa_chunk_disc {
  vexa_chunkhead sHeader;
  vexa_uint32 iCount;
  vexa_uint16* pObjectids;  // iCount entries
};

struct vexa_save_entry {
  vexa_uint8 iEntrytype;
  vexa_uint32 iOffset[2];     // high word, low word
  vexa_uint32 iStarttime[2];  // high word, low word
  vexa_uint32 iLayernr;
  vexa_uint32 iFramenr;
  vexa_uint32 iNamesize;
  vexa_pchar zName;
};

struct vexa_chunk_save {
  vexa_chunkhead sHeader;
  vexa_bool bEmpty;
  vexa_uint8 iOffsettype;
  vexa_uint32 iCount;
  vexa_save_entry* pEntries;  // iCount entries, each owning its name
};

struct vexa_chunk_seek {
  vexa_chunkhead sHeader;
  vexa_uint32 iNamesize;
  vexa_pchar zName;
};

// ---- JNG and delta-PNG chunks

// JDAT and JDAA (also under the id JdAA).
using vexa_chunk_jdaa = vexa_chunk_jdat;

struct vexa_chunk_ipng {
  vexa_chunkhead sHeader;
};

// ---- ancillary and text chunks

struct vexa_chunk_text {
  vexa_chunkhead sHeader;
  vexa_uint32 iKeywordsize;
  vexa_pchar zKeyword;
  vexa_uint32 iTextsize;
  vexa_pchar zText;
};

struct vexa_chunk_ztxt {
  vexa_chunkhead sHeader;
  vexa_uint32 iKeywordsize;
  vexa_pchar zKeyword;
  vexa_uint8 iCompression;
  vexa_uint32 iTextsize;
  vexa_pchar zText;  // decompressed
};

struct vexa_chunk_itxt {
  vexa_chunkhead sHeader;
  vexa_uint32 iKeywordsize;
  vexa_pchar zKeyword;
  vexa_uint8 iCompressionflag;
  vexa_uint8 iCompressionmethod;
  vexa_uint32 iLanguagesize;
  vexa_pchar zLanguage;
  vexa_uint32 iTranslationsize;
  vexa_pchar zTranslation;
  vexa_uint32 iTextsize;
  vexa_pchar zText;  // decompressed when the flag is 1
};

// pHYs and pHYg.
struct vexa_chunk_phys {
  vexa_chunkhead sHeader;
  vexa_bool bEmpty;
  vexa_uint32 iSizex;
  vexa_uint32 iSizey;
  vexa_uint8 iUnit;
};
using vexa_chunk_phyg = vexa_chunk_phys;

struct vexa_chunk_sbit {
  vexa_chunkhead sHeader;
  vexa_bool bEmpty;
  vexa_uint8 iType;
  vexa_uint8 aBits[4];
};

struct vexa_chunk_splt {
  vexa_chunkhead sHeader;
  vexa_bool bEmpty;
  vexa_uint32 iNamesize;
  vexa_pchar zName;
  vexa_uint8 iSampledepth;
  vexa_uint32 iEntrycount;
  vexa_uint8* pEntries;  // the entry bytes as stored in the chunk
};

struct vexa_chunk_hist {
  vexa_chunkhead sHeader;
  vexa_uint32 iEntrycount;
  vexa_uint16 aEntries[256];
};

struct vexa_chunk_time {
  vexa_chunkhead sHeader;
  vexa_uint16 iYear;
  vexa_uint8 iMonth;
  vexa_uint8 iDay;
  vexa_uint8 iHour;
  vexa_uint8 iMinute;
  vexa_uint8 iSecond;
};

struct vexa_chunk_expi {
  vexa_chunkhead sHeader;
  vexa_uint16 iSnapshotid;
  vexa_uint32 iNamesize;
  vexa_pchar zName;
};

struct vexa_chunk_fpri {
  vexa_chunkhead sHeader;
  vexa_uint8 iDeltatype;
  vexa_uint8 iPriority;
};

struct vexa_chunk_need {
  vexa_chunkhead sHeader;
  vexa_uint32 iKeywordssize;
  vexa_pchar zKeywords;  // iKeywordssize + 1 bytes
};

// Every chunk the engine does not know.
struct vexa_chunk_unknown {
  vexa_chunkhead sHeader;  // carries the real chunk id
  vexa_uint32 iDatasize;
  vexa_uint8* pData;  // absent for an empty chunk
  vexa_chunkcrc sCrc;
};

// The create and free routine of every chunk type, and the readers and writers.
#define VEXA_CHUNK_ROUTINES(name)                                                                \
  vexa_retcode init_##name(vexa_handle pData, const vexa_chunkhead* pEntry,                      \
                           vexa_chunkhead** ppRecord);                                           \
  vexa_retcode free_##name(vexa_handle pData, vexa_chunkhead* pRecord);                          \
  vexa_retcode read_##name(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen, \
                           vexa_uint8* pRawdata, vexa_chunkhead** ppRecord);                     \
  vexa_retcode write_##name(vexa_handle pData, vexa_chunkhead* pRecord);

#define VEXA_ALL_CHUNKS(X)                                                                        \
  X(back)                                                                                         \
  X(basi)                                                                                         \
  X(clip)                                                                                         \
  X(clon)                                                                                         \
  X(dbyk)                                                                                         \
  X(defi)                                                                                         \
  X(dhdr) X(disc) X(drop) X(endl) X(fram) X(idat) X(iend) X(ihdr) X(ijng) X(ipng) X(jdaa) X(jdat) \
      X(jhdr) X(jsep) X(loop) X(magn) X(mend) X(mhdr) X(move) X(ordr) X(past) X(plte) X(pplt)     \
          X(prom) X(save) X(seek) X(show) X(term) X(bkgd) X(chrm) X(expi) X(fpri) X(gama) X(hist) \
              X(iccp) X(itxt) X(need) X(phyg) X(phys) X(sbit) X(splt) X(srgb) X(text) X(time)     \
                  X(trns) X(ztxt) X(unknown)

VEXA_ALL_CHUNKS(VEXA_CHUNK_ROUTINES)

}  // namespace vexa

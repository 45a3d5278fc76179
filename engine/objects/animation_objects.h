// The list of animation objects that makes an MNG replayable.
#pragma once

#include "engine/core/chunk_fields.h"
#include "engine/core/handle.h"
#include "engine/core/memory.h"
#include "engine/objects/image_objects.h"
#include "engine/objects/object_head.h"

namespace vexa {

// Releases every animation object through its own release routine and empties the list.
void free_all_aniobjects(vexa_handle pData);

}  // namespace vexa

namespace vexa {

// Records the image just decoded (a copy of the receiving object) in the animation list.
vexa_retcode create_ani_image(vexa_handle pData);

// Appends an animation object at the tail of the list, stamps it with the current frame,
// layer and play time, and makes it the replay position when a display that is not running
// has none, so that the next resume replays from it.
void add_ani_object(vexa_handle pData, vexa_objheader* pObject);

// The common creation steps of every animation record of type T (which begins with its
// vexa_objheader): nothing when play-back caching is off (*ppRecord stays null), else a
// zero-filled record with its release and replay routines, appended to the list.
template <typename T>
vexa_retcode create_ani_record(vexa_handle pData, vexa_freeobject fFree, vexa_replayobject fReplay,
                               T** ppRecord);

}  // namespace vexa

namespace vexa {

// The animation record of a chunk whose field struct is all the replay needs.
template <typename F>
struct vexa_ani_of {
  vexa_objheader sHeader;
  F sFields;
};

// The records that are that: vexa_ani_<name> is vexa_ani_of<vexa_<name>_fields>.
#define VEXA_ANI_OF(name) using vexa_ani_##name = vexa_ani_of<vexa_##name##_fields>;
#define VEXA_ANI_OF_CHUNKS(X) \
  X(gama)                     \
  X(chrm)                     \
  X(srgb)                     \
  X(defi)                     \
  X(basi) X(clon) X(back) X(fram) X(move) X(clip) X(show) X(term) X(magn) X(dhdr) X(prom) X(pplt)
VEXA_ANI_OF_CHUNKS(VEXA_ANI_OF)
#undef VEXA_ANI_OF
#undef VEXA_ANI_OF_CHUNKS

// Releases an animation record that owns nothing but itself.
template <typename T>
vexa_retcode free_ani_plain(vexa_handle pData, vexa_objheader* pObject) {
  free_record(pData, reinterpret_cast<T*>(pObject));
  return VEXA_NOERROR;
}

// Creates an animation record that holds a copy of sValues (its header is set here); nothing
// when play-back caching is off. Without a release routine the record owns nothing but itself.
template <typename T>
vexa_retcode add_ani_record(vexa_handle pData, vexa_freeobject fFree, vexa_replayobject fReplay,
                            const T& sValues) {
  T* pRecord;
  if (vexa_retcode iRetcode = create_ani_record(pData, fFree, fReplay, &pRecord)) return iRetcode;
  if (pRecord != nullptr) {
    const vexa_objheader sHeader = pRecord->sHeader;
    *pRecord = sValues;
    pRecord->sHeader = sHeader;
  }
  return VEXA_NOERROR;
}

template <typename T>
vexa_retcode add_ani_record(vexa_handle pData, vexa_replayobject fReplay, const T& sValues) {
  return add_ani_record(pData, free_ani_plain<T>, fReplay, sValues);
}

template <typename T>
vexa_retcode create_ani_record(vexa_handle pData, vexa_freeobject fFree, vexa_replayobject fReplay,
                               T** ppRecord) {
  *ppRecord = nullptr;
  if (!pData->sProps.bCacheplayback) return VEXA_NOERROR;
  T* pRecord;
  if (vexa_retcode iRetcode = alloc_record(pData, &pRecord)) return iRetcode;
  vexa_objheader* pHeader = reinterpret_cast<vexa_objheader*>(pRecord);
  pHeader->fFree = fFree;
  pHeader->fReplay = fReplay;
  add_ani_object(pData, pHeader);
  *ppRecord = pRecord;
  return VEXA_NOERROR;
}

}  // namespace vexa

// ---- Records of the top-level colour chunks (PLTE, tRNS, gAMA, cHRM, sRGB, iCCP, bKGD): each
// replays the chunk's change of the stream's global colour information in its place.

namespace vexa {

// PLTE and tRNS: how many of the 256 entries count, and the entries. tRNS keeps its bytes
// uninterpreted: the image that uses them decides their meaning.
template <typename E>
struct vexa_ani_table {
  vexa_objheader sHeader;
  vexa_uint32 iCount;
  E aEntries[256];
};
using vexa_ani_plte = vexa_ani_table<vexa_palette8e>;
using vexa_ani_trns = vexa_ani_table<vexa_uint8>;

struct vexa_ani_iccp {
  vexa_objheader sHeader;
  vexa_bool bEmpty;
  vexa_uint32 iProfilesize;
  vexa_ptr pProfile;  // owned copy; absent when iProfilesize is 0
};

struct vexa_ani_bkgd {
  vexa_objheader sHeader;
  vexa_uint16 iRed;
  vexa_uint16 iGreen;
  vexa_uint16 iBlue;
};

// Each does nothing when play-back caching is off. Counts beyond 256 are taken as 256.
vexa_retcode create_ani_plte(vexa_handle pData, vexa_uint32 iEntrycount,
                             const vexa_palette8 aEntries);
vexa_retcode create_ani_trns(vexa_handle pData, vexa_uint32 iRawlen, const vexa_uint8arr aRawdata);
vexa_retcode create_ani_gama(vexa_handle pData, const vexa_gama_fields& sFields);
vexa_retcode create_ani_chrm(vexa_handle pData, const vexa_chrm_fields& sFields);
vexa_retcode create_ani_srgb(vexa_handle pData, const vexa_srgb_fields& sFields);
// The profile is copied into a block the record owns.
vexa_retcode create_ani_iccp(vexa_handle pData, vexa_bool bEmpty, vexa_uint32 iProfilesize,
                             vexa_ptr pProfile);
vexa_retcode create_ani_bkgd(vexa_handle pData, vexa_uint16 iRed, vexa_uint16 iGreen,
                             vexa_uint16 iBlue);

vexa_retcode free_ani_iccp(vexa_handle pData, vexa_objheader* pObject);

}  // namespace vexa

// ---- Records of the MNG control chunks. Each create_ani_<kind> takes the chunk's fields and
// does nothing when play-back caching is off.
namespace vexa {

struct vexa_ani_loop {
  vexa_objheader sHeader;
  vexa_loop_fields sFields;   // without signals
  vexa_uint32 iRunningcount;  // iterations still to play; counted down by the ENDL
  vexa_uint32 iTimerbreaks;   // the handle's iTimerbreaks when the current iteration began
  // The ENDL counted an iteration that took no timer and asked for one: when it is replayed
  // again, only its jump back to the body is left.
  vexa_bool bIterationbreak;
};

struct vexa_ani_endl {
  vexa_objheader sHeader;
  vexa_endl_fields sFields;
  vexa_ani_loop* pLoop;  // the matching LOOP, found on the first replay
};

struct vexa_ani_save {
  vexa_objheader sHeader;
};

struct vexa_ani_seek {
  vexa_objheader sHeader;
};

struct vexa_ani_ijng {
  vexa_objheader sHeader;
};

struct vexa_ani_ipng {
  vexa_objheader sHeader;
};

// Each create_ani_<kind> takes the chunk's fields, when it has any; its process_ani_<kind>
// replays the chunk through the display processing that ran when the chunk was read. The
// ENDL's counts the loop down and moves the replay position back to the body; an ENDL without
// a LOOP of its level is error 1234. The replay routines of the colour records (PLTE to bKGD)
// stand with them.
vexa_retcode create_ani_loop(vexa_handle pData, const vexa_loop_fields& sFields);
vexa_retcode create_ani_endl(vexa_handle pData, const vexa_endl_fields& sFields);
vexa_retcode create_ani_defi(vexa_handle pData, const vexa_defi_fields& sFields);
vexa_retcode create_ani_basi(vexa_handle pData, const vexa_basi_fields& sFields);
vexa_retcode create_ani_clon(vexa_handle pData, const vexa_clon_fields& sFields);
vexa_retcode create_ani_back(vexa_handle pData, const vexa_back_fields& sFields);
vexa_retcode create_ani_fram(vexa_handle pData, const vexa_fram_fields& sFields);
vexa_retcode create_ani_move(vexa_handle pData, const vexa_move_fields& sFields);
vexa_retcode create_ani_clip(vexa_handle pData, const vexa_clip_fields& sFields);
vexa_retcode create_ani_show(vexa_handle pData, const vexa_show_fields& sFields);
vexa_retcode create_ani_term(vexa_handle pData, const vexa_term_fields& sFields);
vexa_retcode create_ani_magn(vexa_handle pData, const vexa_magn_fields& sFields);
vexa_retcode create_ani_dhdr(vexa_handle pData, const vexa_dhdr_fields& sFields);
vexa_retcode create_ani_prom(vexa_handle pData, const vexa_prom_fields& sFields);
vexa_retcode create_ani_pplt(vexa_handle pData, const vexa_pplt_fields& sFields);
vexa_retcode create_ani_save(vexa_handle pData);
vexa_retcode create_ani_seek(vexa_handle pData);
vexa_retcode create_ani_ijng(vexa_handle pData);
vexa_retcode create_ani_ipng(vexa_handle pData);

vexa_retcode process_ani_loop(vexa_handle pData, vexa_objheader* pObject);
vexa_retcode process_ani_endl(vexa_handle pData, vexa_objheader* pObject);
vexa_retcode process_ani_defi(vexa_handle pData, vexa_objheader* pObject);
vexa_retcode process_ani_basi(vexa_handle pData, vexa_objheader* pObject);
vexa_retcode process_ani_clon(vexa_handle pData, vexa_objheader* pObject);
vexa_retcode process_ani_back(vexa_handle pData, vexa_objheader* pObject);
vexa_retcode process_ani_fram(vexa_handle pData, vexa_objheader* pObject);
vexa_retcode process_ani_move(vexa_handle pData, vexa_objheader* pObject);
vexa_retcode process_ani_clip(vexa_handle pData, vexa_objheader* pObject);
vexa_retcode process_ani_show(vexa_handle pData, vexa_objheader* pObject);
vexa_retcode process_ani_term(vexa_handle pData, vexa_objheader* pObject);
vexa_retcode process_ani_magn(vexa_handle pData, vexa_objheader* pObject);
vexa_retcode process_ani_dhdr(vexa_handle pData, vexa_objheader* pObject);  // opens the delta
vexa_retcode process_ani_prom(vexa_handle pData, vexa_objheader* pObject);
vexa_retcode process_ani_pplt(vexa_handle pData, vexa_objheader* pObject);
vexa_retcode process_ani_save(vexa_handle pData, vexa_objheader* pObject);
vexa_retcode process_ani_seek(vexa_handle pData, vexa_objheader* pObject);
vexa_retcode process_ani_ijng(vexa_handle pData, vexa_objheader* pObject);
vexa_retcode process_ani_ipng(vexa_handle pData, vexa_objheader* pObject);
vexa_retcode process_ani_plte(vexa_handle pData, vexa_objheader* pObject);
vexa_retcode process_ani_trns(vexa_handle pData, vexa_objheader* pObject);
// The stream's default gAMA, cHRM and sRGB from a top-level chunk, as it is read and as it is
// replayed: an empty chunk withdraws the default, one with data sets it.
void take_global_gama(vexa_globaldata& sGlobal, const vexa_gama_fields& sGama);
void take_global_chrm(vexa_globaldata& sGlobal, const vexa_chrm_fields& sChrm);
void take_global_srgb(vexa_globaldata& sGlobal, const vexa_srgb_fields& sSrgb);

vexa_retcode process_ani_gama(vexa_handle pData, vexa_objheader* pObject);
vexa_retcode process_ani_chrm(vexa_handle pData, vexa_objheader* pObject);
vexa_retcode process_ani_srgb(vexa_handle pData, vexa_objheader* pObject);
vexa_retcode process_ani_iccp(vexa_handle pData, vexa_objheader* pObject);
vexa_retcode process_ani_bkgd(vexa_handle pData, vexa_objheader* pObject);

}  // namespace vexa

// Writers of the MNG control chunks and of MAGN. Optional parts are written when the chunk read
// had them ("has" flags) or when they differ from their defaults, so a stored chunk goes out in
// the form it came in and a chunk built with other values still reads back to them.
#include "engine/read/chunk_records.h"
#include "engine/write/writer.h"

namespace vexa {

// Turns stored records into chunk data. A writer takes its typed view of the record, works out the
// data length, and gives write_composed that length with a lambda that puts the fields in chunk
// order. Length and lambda are two separate descriptions of the same layout, so a change to one
// needs the matching change to the other. Optional fields have no tags and are known by position
// alone, so writing a late one forces out those before it. Records marked empty go to write_empty
// instead, and nothing is kept between calls.
vexa_retcode write_mhdr(vexa_handle pData, vexa_chunkhead* pRecord) {
  // Always the 28-byte form: the 12-byte form of the drafts implies their older LOOP and FRAM
  // layouts, and those chunks are written in the current ones.
  const vexa_mhdr_fields& s = as_record<vexa_chunk_mhdr>(pRecord)->sFields;
  return write_composed(pData, pRecord, 28, [&](chunk_data& o) {
    o.put(s.iWidth, s.iHeight, s.iTicks, s.iLayercount, s.iFramecount, s.iPlaytime, s.iSimplicity);
  });
}

vexa_retcode write_mend(vexa_handle pData, vexa_chunkhead* pRecord) {
  return write_empty(pData, pRecord);
}

vexa_retcode write_loop(vexa_handle pData, vexa_chunkhead* pRecord) {
  const vexa_loop_fields& s = as_record<vexa_chunk_loop>(pRecord)->sFields;
  // The flags are worked out from the last field back, each including the one after it. Signals
  // follow the iteration maximum, so a non-zero count forces out the maximum and everything before
  // it.
  const bool bItermax = s.bHasitermax || s.iItermax != kForever || s.iCount != 0;
  const bool bItermin = bItermax || s.bHasitermin || s.iItermin != 1;
  const bool bTermination = bItermin || s.bHastermination || s.iTermination != 0;
  // The base is level (1) and repeat (4); termination adds 1, minimum 4, maximum 4, and each
  // signal 4. Two signals with all else at default give 14 + 8 = 22 bytes.
  const uint64_t iSize = bItermax       ? 14 + uint64_t(s.iCount) * 4
                         : bItermin     ? 10
                         : bTermination ? 6
                                        : 5;
  return write_composed(pData, pRecord, iSize, [&](chunk_data& o) {
    o.u8(s.iLevel);
    o.u32(s.iRepeat);
    if (bTermination) o.u8(s.iTermination);
    if (bItermin) o.u32(s.iItermin);
    if (bItermax) o.u32(s.iItermax);
    for (vexa_uint32 i = 0; i < s.iCount; i++) o.u32(s.pSignals[i]);
  });
}

vexa_retcode write_endl(vexa_handle pData, vexa_chunkhead* pRecord) {
  const vexa_endl_fields& s = as_record<vexa_chunk_endl>(pRecord)->sFields;
  return write_composed(pData, pRecord, 1, [&](chunk_data& o) { o.u8(s.iLevel); });
}

vexa_retcode write_defi(vexa_handle pData, vexa_chunkhead* pRecord) {
  const vexa_defi_fields& s = as_record<vexa_chunk_defi>(pRecord)->sFields;
  // Clipping and location go by their flags alone; concrete and do-not-show also go out when
  // non-zero.
  const bool bClip = s.bHasclip;
  const bool bLoca = bClip || s.bHasloca;
  const bool bConcrete = bLoca || s.bHasconcrete || s.iConcrete != 0;
  const bool bDonotshow = bConcrete || s.bHasdonotshow || s.iDonotshow != 0;
  // The id takes 2 bytes, the two flags 1 each, the location 8 and the clipping 16. With only
  // iConcrete = 1 the size is 4, and the do-not-show byte goes out as 0 to hold its place.
  const uint64_t iSize = bClip ? 28 : bLoca ? 12 : bConcrete ? 4 : bDonotshow ? 3 : 2;
  return write_composed(pData, pRecord, iSize, [&](chunk_data& o) {
    o.u16(s.iObjectid);
    if (bDonotshow) o.u8(s.iDonotshow);
    if (bConcrete) o.u8(s.iConcrete);
    if (bLoca) o.put(s.iXlocation, s.iYlocation);
    if (bClip) o.put(s.iLeftcb, s.iRightcb, s.iTopcb, s.iBottomcb);
  });
}

vexa_retcode write_basi(vexa_handle pData, vexa_chunkhead* pRecord) {
  const vexa_basi_fields& s = as_record<vexa_chunk_basi>(pRecord)->sFields;
  const bool bViewable = s.bHasviewable || s.iViewable != 0;
  // The default for alpha is full opacity at the image's bit depth, not 0, so an alpha of 0 is
  // written out even without its flag.
  const bool bAlpha = bViewable || s.bHasalpha || s.iAlpha != full_opacity(s.sImage.iBitdepth);
  const bool bColour = bAlpha || s.bHascolour || s.iRed != 0 || s.iGreen != 0 || s.iBlue != 0;
  // The 13 bytes are the image header fields, which put_header_fields must fill exactly; colour
  // adds 6, alpha 2 and viewable 1.
  const uint64_t iSize = bViewable ? 22 : bAlpha ? 21 : bColour ? 19 : 13;
  return write_composed(pData, pRecord, iSize, [&](chunk_data& o) {
    put_header_fields(o, s.sImage);
    if (bColour) o.put(s.iRed, s.iGreen, s.iBlue);
    if (bAlpha) o.u16(s.iAlpha);
    if (bViewable) o.u8(s.iViewable);
  });
}

vexa_retcode write_clon(vexa_handle pData, vexa_chunkhead* pRecord) {
  const vexa_clon_fields& s = as_record<vexa_chunk_clon>(pRecord)->sFields;
  const bool bLoca = s.bHasloca;
  const bool bConcrete = bLoca || s.bHasconcrete || s.iConcrete != 0;
  const bool bDonotshow = bConcrete || s.bHasdonotshow || s.iDonotshow != 0;
  const bool bClonetype = bDonotshow || s.bHasclonetype || s.iClonetype != 0;
  // Two ids make the base of 4, and the three single bytes lead up to 7. The location is a type
  // byte and two 4-byte coordinates, hence the step of 9 to 16.
  const uint64_t iSize = bLoca ? 16 : bConcrete ? 7 : bDonotshow ? 6 : bClonetype ? 5 : 4;
  return write_composed(pData, pRecord, iSize, [&](chunk_data& o) {
    o.put(s.iSourceid, s.iCloneid);
    if (bClonetype) o.u8(s.iClonetype);
    if (bDonotshow) o.u8(s.iDonotshow);
    if (bConcrete) o.u8(s.iConcrete);
    if (bLoca) o.put(s.iLocationtype, s.iLocationx, s.iLocationy);
  });
}

vexa_retcode write_past(vexa_handle pData, vexa_chunkhead* pRecord) {
  const vexa_chunk_past* p = as_record<vexa_chunk_past>(pRecord);
  // The fixed part is 2 + 1 + 4 + 4 = 11 bytes, and a source takes 30, of which 16 are its four
  // boundaries. Two sources give 71. Since put writes by the width of the field types, changing a
  // type in the record changes these numbers.
  return write_composed(pData, pRecord, 11 + uint64_t(p->iCount) * 30, [&](chunk_data& o) {
    o.put(p->iDestid, p->iTargettype, p->iTargetx, p->iTargety);
    for (vexa_uint32 i = 0; i < p->iCount; i++) {
      const vexa_past_source& s = p->pSources[i];
      o.put(s.iSourceid, s.iComposition, s.iOrientation, s.iOffsettype, s.iOffsetx, s.iOffsety,
            s.iBoundarytype, s.iBoundaryl, s.iBoundaryr, s.iBoundaryt, s.iBoundaryb);
    }
  });
}

vexa_retcode write_disc(vexa_handle pData, vexa_chunkhead* pRecord) {
  const vexa_chunk_disc* p = as_record<vexa_chunk_disc>(pRecord);
  return write_composed(pData, pRecord, uint64_t(p->iCount) * 2, [&](chunk_data& o) {
    for (vexa_uint32 i = 0; i < p->iCount; i++) o.u16(p->pObjectids[i]);
  });
}

vexa_retcode write_back(vexa_handle pData, vexa_chunkhead* pRecord) {
  const vexa_back_fields& s = as_record<vexa_chunk_back>(pRecord)->sFields;
  // A tile value needs the image id before it, even when that id is 0: iTile = 1 alone gives the
  // full 10 bytes, with mandatory and image id both written as 0.
  const bool bTile = s.bHastile || s.iTile != 0;
  const bool bImageid = bTile || s.bHasimageid || s.iImageid != 0;
  const bool bMandatory = bImageid || s.bHasmandatory || s.iMandatory != 0;
  const uint64_t iSize = bTile ? 10 : bImageid ? 9 : bMandatory ? 7 : 6;
  return write_composed(pData, pRecord, iSize, [&](chunk_data& o) {
    o.put(s.iRed, s.iGreen, s.iBlue);
    if (bMandatory) o.u8(s.iMandatory);
    if (bImageid) o.u16(s.iImageid);
    if (bTile) o.u8(s.iTile);
  });
}

vexa_retcode write_fram(vexa_handle pData, vexa_chunkhead* pRecord) {
  const vexa_fram_fields& s = as_record<vexa_chunk_fram>(pRecord)->sFields;
  if (s.bEmpty) return write_empty(pData, pRecord);
  // Mode and name alone when no sub-fields follow: the name then has no separator.
  const bool bSubfields = s.bHassubfields || s.iChangedelay != 0 || s.iChangetimeout != 0 ||
                          s.iChangeclipping != 0 || s.iChangesyncid != 0;
  uint64_t iSize = 1 + uint64_t(s.iNamesize);
  if (bSubfields) {
    // The zero byte that ends the name, then the four change bytes, which are present even when
    // some of them are 0. A 3-byte name with only a delay change gives 1 + 3 + 5 + 4 = 13.
    iSize += 5;
    if (s.iChangedelay != 0) iSize += 4;
    if (s.iChangetimeout != 0) iSize += 4;
    if (s.iChangeclipping != 0) iSize += 17;
    // The count matters only when the sync id change is set; with a count of 0 the change byte
    // still goes out, with no ids after it.
    if (s.iChangesyncid != 0) iSize += uint64_t(s.iCount) * 4;
  }
  return write_composed(pData, pRecord, iSize, [&](chunk_data& o) {
    o.u8(s.iMode);
    o.bytes(s.zName, s.iNamesize);
    if (!bSubfields) return;
    // The cast keeps the separator one byte wide, because put goes by type and a bare 0 is an int.
    o.put(vexa_uint8(0), s.iChangedelay, s.iChangetimeout, s.iChangeclipping, s.iChangesyncid);
    if (s.iChangedelay != 0) o.u32(s.iDelay);
    if (s.iChangetimeout != 0) o.u32(s.iTimeout);
    if (s.iChangeclipping != 0)
      o.put(s.iBoundarytype, s.iBoundaryl, s.iBoundaryr, s.iBoundaryt, s.iBoundaryb);
    if (s.iChangesyncid != 0)
      for (vexa_uint32 i = 0; i < s.iCount; i++) o.u32(s.pSyncids[i]);
  });
}

vexa_retcode write_move(vexa_handle pData, vexa_chunkhead* pRecord) {
  const vexa_move_fields& s = as_record<vexa_chunk_move>(pRecord)->sFields;
  return write_composed(pData, pRecord, 13, [&](chunk_data& o) {
    o.put(s.iFirstid, s.iLastid, s.iMovetype, s.iMovex, s.iMovey);
  });
}

vexa_retcode write_clip(vexa_handle pData, vexa_chunkhead* pRecord) {
  const vexa_clip_fields& s = as_record<vexa_chunk_clip>(pRecord)->sFields;
  return write_composed(pData, pRecord, 21, [&](chunk_data& o) {
    o.put(s.iFirstid, s.iLastid, s.iCliptype, s.iClipl, s.iClipr, s.iClipt, s.iClipb);
  });
}

vexa_retcode write_show(vexa_handle pData, vexa_chunkhead* pRecord) {
  const vexa_show_fields& s = as_record<vexa_chunk_show>(pRecord)->sFields;
  if (s.bEmpty) return write_empty(pData, pRecord);
  const bool bMode = s.bHasmode || s.iMode != 0;
  // The last id defaults to the first id, not to 0. First and last both 5 with mode 0 and no flags
  // give 2 bytes; mode 2 gives 5, with the last id written so that the mode lands in its place.
  const bool bLastid = bMode || s.bHaslastid || s.iLastid != s.iFirstid;
  const uint64_t iSize = bMode ? 5 : bLastid ? 4 : 2;
  return write_composed(pData, pRecord, iSize, [&](chunk_data& o) {
    o.u16(s.iFirstid);
    if (bLastid) o.u16(s.iLastid);
    if (bMode) o.u8(s.iMode);
  });
}

vexa_retcode write_term(vexa_handle pData, vexa_chunkhead* pRecord) {
  const vexa_term_fields& s = as_record<vexa_chunk_term>(pRecord)->sFields;
  // The iteration part goes out whole or not at all: an action byte, the delay and the maximum, 9
  // bytes after the first.
  return write_composed(pData, pRecord, s.bHasiteration ? 10 : 1, [&](chunk_data& o) {
    o.u8(s.iTermaction);
    if (s.bHasiteration) o.put(s.iIteraction, s.iDelay, s.iItermax);
  });
}

namespace {

// An offset or a time of SAVE: the low word alone in the 4-byte form, both words in the 8-byte.
void put_save_word(chunk_data& o, vexa_uint8 iOffsettype, const vexa_uint32 aWord[2]) {
  // The high word comes first, so the two words form one big-endian 64-bit value.
  if (iOffsettype == 8) o.u32(aWord[0]);
  o.u32(aWord[1]);
}

}  // namespace

vexa_retcode write_save(vexa_handle pData, vexa_chunkhead* pRecord) {
  const vexa_chunk_save* p = as_record<vexa_chunk_save>(pRecord);
  if (p->bEmpty) return write_empty(pData, pRecord);
  // Offset type, then the entries with a zero byte between each two.
  uint64_t iSize = 1;
  for (vexa_uint32 i = 0; i < p->iCount; i++) {
    const vexa_save_entry& e = p->pEntries[i];
    // The entry type byte, the name, and the separator that precedes every entry but the first.
    iSize += 1 + uint64_t(e.iNamesize) + (i != 0 ? 1 : 0);
    // The offset type doubles as the width in bytes. This matches put_save_word only for 4 and 8,
    // as it writes 4 bytes for every value other than 8.
    if (e.iEntrytype <= 1) iSize += p->iOffsettype;
    // Type 0 also has a start time, a layer number and a frame number. With 4-byte offsets, a type
    // 0 entry with a 3-byte name followed by a type 2 entry with a 2-byte name gives 1 + 20 + 4 =
    // 25.
    if (e.iEntrytype == 0) iSize += uint64_t(p->iOffsettype) + 8;
  }
  return write_composed(pData, pRecord, iSize, [&](chunk_data& o) {
    o.u8(p->iOffsettype);
    for (vexa_uint32 i = 0; i < p->iCount; i++) {
      const vexa_save_entry& e = p->pEntries[i];
      if (i != 0) o.u8(0);
      o.u8(e.iEntrytype);
      if (e.iEntrytype <= 1) put_save_word(o, p->iOffsettype, e.iOffset);
      if (e.iEntrytype == 0) {
        put_save_word(o, p->iOffsettype, e.iStarttime);
        o.u32(e.iLayernr);
        o.u32(e.iFramenr);
      }
      // The name has no terminator of its own: the next entry's separator ends it, or the end of
      // the chunk for the last one.
      o.bytes(e.zName, e.iNamesize);
    }
  });
}

vexa_retcode write_seek(vexa_handle pData, vexa_chunkhead* pRecord) {
  const vexa_chunk_seek* p = as_record<vexa_chunk_seek>(pRecord);
  return write_composed(pData, pRecord, p->iNamesize,
                        [&](chunk_data& o) { o.bytes(p->zName, p->iNamesize); });
}

// MNG 1.0's layout, one byte per method, in the shortest form: trailing fields are left out
// while they equal what a reader assumes for them.
vexa_retcode write_magn(vexa_handle pData, vexa_chunkhead* pRecord) {
  const vexa_magn_fields& s = as_record<vexa_chunk_magn>(pRecord)->sFields;
  // Lengths by the number of fields kept (0 to 10).
  constexpr vexa_uint32 kLengths[] = {0, 2, 4, 5, 7, 9, 11, 13, 15, 17, 18};
  // Indexed in chunk order, like kLengths. Some defaults depend on earlier fields: MY, ML and MR
  // follow MX, MT and MB follow MY, and the y method follows the x method.
  const bool aDefault[10] = {
      s.iFirstid == 0, s.iLastid == s.iFirstid, s.iMethodx == 0, s.iMX == 1,
      s.iMY == s.iMX,  s.iML == s.iMX,          s.iMR == s.iMX,  s.iMT == s.iMY,
      s.iMB == s.iMY,  s.iMethody == s.iMethodx};
  // Trimming stops at the first non-default field from the end, so defaults before it stay. Ids 1
  // and 1, x method 2, all factors 3 and y method 2 keep four fields, 7 bytes; a record with only
  // defaults keeps none.
  int iFields = 10;
  while (iFields > 0 && aDefault[iFields - 1]) iFields--;
  // Without magnification in x, MX means nothing; at 18 bytes it is set to 1 so that byte 5 can
  // never pass for the second byte of an older 16-bit method.
  vexa_uint16 iMX = s.iMX;
  // Byte 5 is the high byte of MX, after two ids and the x method. An MX of 515 has high byte 2
  // and goes out as 1, while 7 stays. Only the local copy changes, and with all ten fields written
  // no other factor is derived from it.
  if (iFields == 10 && s.iMethodx == 0 && (iMX >> 8) >= 1 && (iMX >> 8) <= 5) iMX = 1;
  return write_composed(pData, pRecord, kLengths[iFields], [&](chunk_data& o) {
    const vexa_uint16 aFactors[6] = {iMX, s.iMY, s.iML, s.iMR, s.iMT, s.iMB};
    if (iFields > 0) o.u16(s.iFirstid);
    if (iFields > 1) o.u16(s.iLastid);
    if (iFields > 2) o.u8(s.iMethodx);
    // Factor i is field i + 3, so four kept fields write MX alone and nine or ten write all six.
    for (int i = 0; i < 6 && i + 3 < iFields; i++) o.u16(aFactors[i]);
    if (iFields > 9) o.u8(s.iMethody);
  });
}

}  // namespace vexa

// Readers of the MNG chunks that define, change and show objects: DEFI, BASI, CLON, PAST,
// DISC, MOVE, CLIP, SHOW and MAGN. Each hands its fields to an animation object, so that the
// animation replays from memory when it loops, and to the display processing, which acts on
// them at once.
#include <cstdint>

#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/display/display.h"
#include "engine/display/display_chunks.h"
#include "engine/objects/animation_objects.h"
#include "engine/read/chunk_records.h"
#include "engine/read/read_loop.h"
#include "engine/read/read_png.h"
#include "engine/read/reader_record.h"
#include "engine/read/sequence.h"

namespace vexa {
namespace {

// The BASI header tests of IHDR, with filter method 64 allowed (BASI only stands in an MNG).
vexa_retcode check_basi_fields(vexa_handle pData) {
  const vexa_uint8 iBitdepth = pData->sImage.iBitdepth;
  const vexa_uint8 iColortype = pData->sImage.iColortype;
  if (iBitdepth != 1 && iBitdepth != 2 && iBitdepth != 4 && iBitdepth != 8 && iBitdepth != 16)
    return report_error(pData, VEXA_BADBITDEPTH);
  if (iColortype != 0 && iColortype != 2 && iColortype != 3 && iColortype != 4 && iColortype != 6)
    return report_error(pData, VEXA_BADCOLORTYPE);
  if (iColortype == 3 && iBitdepth > 8) return report_error(pData, VEXA_BADBITDEPTH);
  if ((iColortype == 2 || iColortype == 4 || iColortype == 6) && iBitdepth < 8)
    return report_error(pData, VEXA_BADBITDEPTH);
  if (pData->sImage.iCompression != 0) return report_error(pData, VEXA_BADCOMPRESSION);
  if (pData->sImage.iFilter != 0 && pData->sImage.iFilter != 64)
    return report_error(pData, VEXA_BADFILTER);
  if (pData->sImage.iInterlace > 1) return report_error(pData, VEXA_BADINTERLACE);
  return VEXA_NOERROR;
}

// The two MAGN layouts. MNG 1.0 gives the methods one byte each: first id, last id, X method
// (byte 4), MX, MY, ML, MR, MT, MB, Y method (byte 17); an older layout makes every field 16
// bits. Lengths 0, 2 and 4 read the same in both; odd lengths are MNG 1.0, even lengths from 6
// to 16 and 20 the older layout; at 18 bytes an X method in byte 4 (1 to 5) is MNG 1.0, a 0
// there with a method in byte 5 the older layout, anything else MNG 1.0.
bool magn_is_older_layout(vexa_uint32 iRawlen, const vexa_uint8* pRawdata) {
  if (iRawlen <= 4 || iRawlen % 2 != 0) return false;
  if (iRawlen != 18) return true;
  if (pRawdata[4] >= 1 && pRawdata[4] <= 5) return false;
  return pRawdata[4] == 0 && pRawdata[5] >= 1 && pRawdata[5] <= 5;
}

// A method other than 0 multiplies by its factors; a zero one would leave its pixels unwritten.
bool magn_factors_valid(const vexa_magn_fields& s) {
  if (s.iMethodx != 0 && (s.iMX == 0 || s.iML == 0 || s.iMR == 0)) return false;
  if (s.iMethody != 0 && (s.iMY == 0 || s.iMT == 0 || s.iMB == 0)) return false;
  return true;
}

// One source entry of PAST: source object, composition, orientation, offset and boundaries.
vexa_past_source parse_past_source(const vexa_uint8* p) {
  vexa_past_source s;
  chunk_values{p}.get(s.iSourceid, s.iComposition, s.iOrientation, s.iOffsettype, s.iOffsetx,
                      s.iOffsety, s.iBoundarytype, s.iBoundaryl, s.iBoundaryr, s.iBoundaryt,
                      s.iBoundaryb);
  return s;
}

// MOVE: the objects from the first to the last id, how they move (0 to the position, 1 by the
// offset) and the position or offset.
vexa_move_fields parse_move(const vexa_uint8* pRawdata) {
  vexa_move_fields s{};
  chunk_values{pRawdata}.get(s.iFirstid, s.iLastid, s.iMovetype, s.iMovex, s.iMovey);
  return s;
}

// CLIP: the objects from the first to the last id, how the boundaries apply (0 as they are, 1
// as offsets) and the left, right, top and bottom boundary.
vexa_clip_fields parse_clip(const vexa_uint8* pRawdata) {
  vexa_clip_fields sClip{};
  chunk_values{pRawdata}.get(sClip.iFirstid, sClip.iLastid, sClip.iCliptype, sClip.iClipl,
                             sClip.iClipr, sClip.iClipt, sClip.iClipb);
  return sClip;
}

// MOVE and CLIP: top-level chunks of exactly iLength bytes, parsed by fParse.
template <typename F>
vexa_retcode read_fixed_fields(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                               const vexa_uint8* pRawdata, vexa_chunkhead** ppRecord,
                               vexa_uint32 iLength, F (*fParse)(const vexa_uint8*),
                               vexa_retcode (*fAnimate)(vexa_handle, const F&),
                               vexa_retcode (*fDisplay)(vexa_handle, const F&)) {
  if (vexa_retcode iRetcode = check_top_level(pData)) return iRetcode;
  if (iRawlen != iLength) return report_error(pData, VEXA_BADLENGTH);
  return finish_chunk(pData, pEntry, ppRecord, fParse(pRawdata), fAnimate, fDisplay);
}

}  // namespace

vexa_retcode read_defi(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  if (vexa_retcode iRetcode = check_top_level(pData)) return iRetcode;
  if (!length_in(iRawlen, {2, 3, 4, 12, 28})) return report_error(pData, VEXA_BADLENGTH);

  // A field the chunk omits is 0 and its "has" flag false.
  vexa_defi_fields sDefi{};
  sDefi.iObjectid = vexa_get_uint16(pRawdata);
  sDefi.bHasdonotshow = iRawlen >= 3;
  sDefi.iDonotshow = iRawlen >= 3 ? pRawdata[2] : 0;
  sDefi.bHasconcrete = iRawlen >= 4;
  sDefi.iConcrete = iRawlen >= 4 ? pRawdata[3] : 0;
  sDefi.bHasloca = iRawlen >= 12;
  if (sDefi.bHasloca) chunk_values{pRawdata + 4}.get(sDefi.iXlocation, sDefi.iYlocation);
  sDefi.bHasclip = iRawlen >= 28;
  if (sDefi.bHasclip)
    chunk_values{pRawdata + 12}.get(sDefi.iLeftcb, sDefi.iRightcb, sDefi.iTopcb, sDefi.iBottomcb);
  return finish_chunk(pData, pEntry, ppRecord, sDefi, create_ani_defi, process_display_defi);
}

vexa_retcode read_basi(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  if (vexa_retcode iRetcode = check_top_level(pData)) return iRetcode;
  if (!length_in(iRawlen, {13, 19, 21, 22})) return report_error(pData, VEXA_BADLENGTH);

  pData->sSeq.bInbasi = true;
  vexa_basi_fields sBasi{};
  sBasi.sImage = parse_header_fields(pRawdata);
  pData->sImage.iDatawidth = sBasi.sImage.iWidth;
  pData->sImage.iDataheight = sBasi.sImage.iHeight;
  take_header_fields(pData, sBasi.sImage);
  if (vexa_retcode iRetcode = check_basi_fields(pData)) return iRetcode;
  pData->sInfo.iImagelevel++;

  // The basis colour fills the image; without an alpha sample it is fully opaque.
  sBasi.bHascolour = iRawlen >= 19;
  if (sBasi.bHascolour) {
    sBasi.iRed = vexa_get_uint16(pRawdata + 13);
    sBasi.iGreen = vexa_get_uint16(pRawdata + 15);
    sBasi.iBlue = vexa_get_uint16(pRawdata + 17);
  }
  sBasi.bHasalpha = iRawlen >= 21;
  sBasi.iAlpha =
      sBasi.bHasalpha ? vexa_get_uint16(pRawdata + 19) : full_opacity(sBasi.sImage.iBitdepth);
  sBasi.bHasviewable = iRawlen >= 22;
  sBasi.iViewable = sBasi.bHasviewable ? pRawdata[21] : 0;
  return finish_chunk(pData, pEntry, ppRecord, sBasi, create_ani_basi, process_display_basi);
}

vexa_retcode read_clon(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  if (vexa_retcode iRetcode = check_top_level(pData)) return iRetcode;
  if (!length_in(iRawlen, {4, 5, 6, 7, 16})) return report_error(pData, VEXA_BADLENGTH);

  vexa_clon_fields sClon{};
  chunk_values{pRawdata}.get(sClon.iSourceid, sClon.iCloneid);
  sClon.bHasclonetype = iRawlen >= 5;
  sClon.iClonetype = sClon.bHasclonetype ? pRawdata[4] : 0;
  sClon.bHasdonotshow = iRawlen >= 6;
  sClon.iDonotshow = sClon.bHasdonotshow ? pRawdata[5] : 0;
  sClon.bHasconcrete = iRawlen >= 7;
  sClon.iConcrete = sClon.bHasconcrete ? pRawdata[6] : 0;
  sClon.bHasloca = iRawlen == 16;
  if (sClon.bHasloca)
    chunk_values{pRawdata + 7}.get(sClon.iLocationtype, sClon.iLocationx, sClon.iLocationy);
  return finish_chunk(pData, pEntry, ppRecord, sClon, create_ani_clon, process_display_clon);
}

vexa_retcode read_past(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  if (vexa_retcode iRetcode = check_top_level(pData)) return iRetcode;
  // The destination, then one or more source entries of 30 bytes.
  if (iRawlen < 41 || (iRawlen - 11) % 30 != 0) return report_error(pData, VEXA_BADLENGTH);

  // Pasting is recorded only; it does not change what is shown.
  return keep_chunk<vexa_chunk_past>(pData, pEntry, ppRecord, [&](vexa_chunk_past& r) {
    chunk_values{pRawdata}.get(r.iDestid, r.iTargettype, r.iTargetx, r.iTargety);
    return store_array(pData, pRawdata + 11, (iRawlen - 11) / 30, 30, parse_past_source,
                       &r.pSources, &r.iCount);
  });
}

vexa_retcode read_disc(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  if (vexa_retcode iRetcode = check_top_level(pData)) return iRetcode;
  if (iRawlen % 2 != 0) return report_error(pData, VEXA_BADLENGTH);
  const vexa_uint32 iCount = iRawlen / 2;
  return finish_chunk<vexa_chunk_disc>(
      pData, pEntry, ppRecord, no_fields{}, nullptr,
      [&](vexa_handle) { return process_display_disc(pData, iCount, pRawdata); },
      [&](vexa_chunk_disc& r) {
        return store_array(pData, pRawdata, iCount, 2, vexa_get_uint16, &r.pObjectids, &r.iCount);
      });
}

vexa_retcode read_move(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  return read_fixed_fields(pData, pEntry, iRawlen, pRawdata, ppRecord, 13, parse_move,
                           create_ani_move, process_display_move);
}

vexa_retcode read_clip(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  return read_fixed_fields(pData, pEntry, iRawlen, pRawdata, ppRecord, 21, parse_clip,
                           create_ani_clip, process_display_clip);
}

vexa_retcode read_show(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  if (vexa_retcode iRetcode = check_top_level(pData)) return iRetcode;
  if (!length_in(iRawlen, {0, 2, 4, 5})) return report_error(pData, VEXA_BADLENGTH);

  // An empty SHOW shows every visible object; two bytes name one object to make visible.
  vexa_show_fields sShow{};
  sShow.bEmpty = iRawlen == 0;
  sShow.bHaslastid = iRawlen >= 4;
  sShow.bHasmode = iRawlen >= 5;
  if (sShow.bEmpty) {
    sShow.iFirstid = 1;
    sShow.iLastid = 0xFFFF;
    sShow.iMode = 2;
  } else {
    sShow.iFirstid = vexa_get_uint16(pRawdata);
    sShow.iLastid = sShow.bHaslastid ? vexa_get_uint16(pRawdata + 2) : sShow.iFirstid;
    sShow.iMode = sShow.bHasmode ? pRawdata[4] : 0;
  }
  return finish_chunk(pData, pEntry, ppRecord, sShow, create_ani_show, process_display_show);
}

vexa_retcode read_magn(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  // Like every control chunk MAGN stands outside images: inside one it would change the object
  // whose rows are still arriving.
  if (!pData->sSeq.bInmhdr || in_any_image(pData)) return report_error(pData, VEXA_SEQUENCEERROR);
  const bool bOlder = magn_is_older_layout(iRawlen, pRawdata);
  if (iRawlen > 20 || iRawlen == 1 || iRawlen == 3 || (iRawlen > 18 && !bOlder))
    return report_error(pData, VEXA_BADLENGTH);

  // The offsets of X method, MX .. MB and Y method in the layout, and the size of the methods;
  // each absent field has its default, mostly another field's value.
  const vexa_uint32 iMethodsize = bOlder ? 2 : 1;
  const vexa_uint32 iFactors = 4 + iMethodsize;
  auto field16 = [&](vexa_uint32 iOffset, vexa_uint16 iDefault) {
    return iRawlen >= iOffset + 2 ? vexa_get_uint16(pRawdata + iOffset) : iDefault;
  };
  auto method = [&](vexa_uint32 iOffset, vexa_uint16 iDefault) -> vexa_uint16 {
    if (iRawlen < iOffset + iMethodsize) return iDefault;
    return bOlder ? vexa_get_uint16(pRawdata + iOffset) : pRawdata[iOffset];
  };
  vexa_magn_fields sMagn{};
  sMagn.iFirstid = field16(0, 0);
  sMagn.iLastid = field16(2, sMagn.iFirstid);
  sMagn.iMethodx = method(4, 0);
  sMagn.iMX = field16(iFactors, 1);
  sMagn.iMY = field16(iFactors + 2, sMagn.iMX);
  sMagn.iML = field16(iFactors + 4, sMagn.iMX);
  sMagn.iMR = field16(iFactors + 6, sMagn.iMX);
  sMagn.iMT = field16(iFactors + 8, sMagn.iMY);
  sMagn.iMB = field16(iFactors + 10, sMagn.iMY);
  sMagn.iMethody = method(iFactors + 12, sMagn.iMethodx);
  if (sMagn.iMethodx > 5 || sMagn.iMethody > 5) return report_error(pData, VEXA_BADMETHOD);
  if (!magn_factors_valid(sMagn)) return report_error(pData, VEXA_BADMETHOD);
  return finish_chunk(pData, pEntry, ppRecord, sMagn, create_ani_magn, process_display_magn);
}

}  // namespace vexa

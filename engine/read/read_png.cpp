// Readers of the PNG image chunks: IHDR, PLTE, tRNS, IDAT, IEND. PLTE and tRNS may also stand
// at the top level of an MNG, where they set the stream's global palette and transparency.
#include "engine/read/read_png.h"

#include <cstring>

#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/display/display.h"
#include "engine/display/display_chunks.h"
#include "engine/objects/animation_objects.h"
#include "engine/read/chunk_records.h"
#include "engine/read/dispatch.h"
#include "engine/read/read_loop.h"
#include "engine/read/reader_record.h"
#include "engine/read/sequence.h"

namespace vexa {

vexa_imagedata* receiving_data(vexa_handle pData) {
  return receiving_object(pData)->pImagedata;
}

vexa_imagedata* colour_target(vexa_handle pData) {
  return pData->sSeq.bIndhdr ? pData->sObjects.pObjzero->pImagedata : receiving_data(pData);
}

namespace {

bool valid_bitdepth(vexa_uint8 iBitdepth) {
  return iBitdepth == 1 || iBitdepth == 2 || iBitdepth == 4 || iBitdepth == 8 || iBitdepth == 16;
}

bool valid_colortype(vexa_uint8 iColortype) {
  return iColortype == 0 || iColortype == 2 || iColortype == 3 || iColortype == 4 ||
         iColortype == 6;
}

// The IHDR field tests, in the order that decides which error a bad header gets.
vexa_retcode check_ihdr_fields(vexa_handle pData) {
  const vexa_uint8 iColortype = pData->sImage.iColortype;
  const vexa_uint8 iBitdepth = pData->sImage.iBitdepth;
  if (!valid_bitdepth(iBitdepth)) return report_error(pData, VEXA_BADBITDEPTH);
  if (!valid_colortype(iColortype)) return report_error(pData, VEXA_BADCOLORTYPE);
  if (iColortype == 3 && iBitdepth > 8) return report_error(pData, VEXA_BADBITDEPTH);
  if ((iColortype == 2 || iColortype == 4 || iColortype == 6) && iBitdepth < 8)
    return report_error(pData, VEXA_BADBITDEPTH);
  if (pData->sImage.iCompression != 0) return report_error(pData, VEXA_BADCOMPRESSION);
  // Filter method 64 (intrapixel differencing) exists only inside MNG: not in a PNG, nor in an
  // IHDR that opens a datastream with the MNG signature but no MHDR, which is stored (and
  // written back) as a PNG.
  if ((pData->sInfo.iSigtype == vexa_it_png || !pData->sSeq.bInmhdr) && pData->sImage.iFilter != 0)
    return report_error(pData, VEXA_BADFILTER);
  if (pData->sImage.iFilter != 0 && pData->sImage.iFilter != 64)
    return report_error(pData, VEXA_BADFILTER);
  if (pData->sImage.iInterlace > 1) return report_error(pData, VEXA_BADINTERLACE);
  return VEXA_NOERROR;
}

// A delta image may switch between grey and indexed data of its target, but keep every other
// colour type.
vexa_retcode check_delta_colortype(vexa_handle pData) {
  const vexa_uint8 iTarget = pData->sObjects.pObjzero->pImagedata->iColortype;
  const vexa_uint8 iColortype = pData->sImage.iColortype;
  if (iColortype == iTarget) return VEXA_NOERROR;
  if (iColortype == 3 && iTarget != 0) return VEXA_NOERROR;
  if (iColortype == 0 && iTarget != 3) return VEXA_NOERROR;
  return report_error(pData, VEXA_BADCOLORTYPE);
}

// The header values the application can query come from the first IHDR of a PNG datastream.
vexa_retcode take_png_header(vexa_handle pData) {
  pData->sSeq.bHeaderknown = true;
  pData->sInfo.iImagetype = vexa_it_png;
  pData->sInfo.sHeader.iWidth = pData->sImage.iDatawidth;
  pData->sInfo.sHeader.iHeight = pData->sImage.iDataheight;
  const vexa_uint8 iColortype = pData->sImage.iColortype;
  if (iColortype == 4 || iColortype == 6)
    pData->sInfo.iAlphadepth = pData->sImage.iBitdepth;
  else if (iColortype == 3)
    pData->sInfo.iAlphadepth = 8;
  else
    pData->sInfo.iAlphadepth = 0;
  return announce_header(pData);
}

// Gives an image the global tRNS (asked for by an empty PLTE or tRNS), whose raw bytes are read
// by the image's colour type: one gray sample, one RGB sample or up to a palette of alphas.
vexa_retcode take_global_trns(vexa_handle pData, vexa_imagedata* pTarget, vexa_uint8 iColortype) {
  const vexa_uint32 iCount = pData->sGlobal.iGlobaltrnscount;
  const vexa_uint8* pRaw = pData->sGlobal.aGlobaltrnsraw;
  pTarget->bHasTRNS = true;
  switch (iColortype) {
    case 0:
      if (iCount != 2) return report_error(pData, VEXA_BADGLOBALLENGTH);
      pTarget->iTRNSgray = vexa_get_uint16(pRaw);
      pTarget->iTRNSred = pTarget->iTRNSgreen = pTarget->iTRNSblue = 0;
      pTarget->iTRNScount = 0;
      return VEXA_NOERROR;
    case 2:
      if (iCount != 6) return report_error(pData, VEXA_BADGLOBALLENGTH);
      pTarget->iTRNSgray = 0;
      pTarget->iTRNSred = vexa_get_uint16(pRaw);
      pTarget->iTRNSgreen = vexa_get_uint16(pRaw + 2);
      pTarget->iTRNSblue = vexa_get_uint16(pRaw + 4);
      pTarget->iTRNScount = 0;
      return VEXA_NOERROR;
    default:  // 3: the only other colour type a tRNS reaches
      if (iCount < 1 || iCount > pTarget->iPLTEcount || iCount > 256)
        return report_error(pData, VEXA_BADGLOBALLENGTH);
      pTarget->iTRNSgray = pTarget->iTRNSred = pTarget->iTRNSgreen = pTarget->iTRNSblue = 0;
      pTarget->iTRNScount = iCount;
      std::memcpy(pTarget->aTRNSentries, pRaw, iCount);
      return VEXA_NOERROR;
  }
}

void read_palette(const vexa_uint8* pRawdata, vexa_uint32 iCount, vexa_palette8 aEntries) {
  for (vexa_uint32 i = 0; i < iCount; i++) {
    aEntries[i].iRed = pRawdata[3 * i];
    aEntries[i].iGreen = pRawdata[3 * i + 1];
    aEntries[i].iBlue = pRawdata[3 * i + 2];
  }
}

}  // namespace

vexa_retcode announce_header(vexa_handle pData) {
  // Too large is a warning: the application's error callback decides whether reading goes on.
  if (pData->sInfo.sHeader.iWidth > pData->sProps.iMaxwidth ||
      pData->sInfo.sHeader.iHeight > pData->sProps.iMaxheight)
    if (!vexa_process_error(pData, VEXA_IMAGETOOBIG, 0, 0)) return VEXA_IMAGETOOBIG;
  if (pData->sCallbacks.fProcessheader != nullptr &&
      !pData->sCallbacks.fProcessheader(pData, pData->sInfo.sHeader.iWidth,
                                        pData->sInfo.sHeader.iHeight))
    return report_error(pData, VEXA_APPSIGNALLED);
  return VEXA_NOERROR;
}

vexa_ihdr_fields parse_header_fields(const vexa_uint8* pRawdata) {
  return vexa_ihdr_fields{vexa_get_uint32(pRawdata),
                          vexa_get_uint32(pRawdata + 4),
                          pRawdata[8],
                          pRawdata[9],
                          pRawdata[10],
                          pRawdata[11],
                          pRawdata[12]};
}

void take_header_fields(vexa_handle pData, const vexa_ihdr_fields& sHeader) {
  pData->sImage.iBitdepth = sHeader.iBitdepth;
  pData->sImage.iColortype = sHeader.iColortype;
  pData->sImage.iCompression = sHeader.iCompression;
  pData->sImage.iFilter = sHeader.iFilter;
  pData->sImage.iInterlace = sHeader.iInterlace;
}

vexa_retcode read_ihdr(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  if (iRawlen != 13) return report_error(pData, VEXA_BADLENGTH);
  if (pData->sInfo.iSigtype != vexa_it_png && pData->sInfo.iSigtype != vexa_it_mng)
    return report_error(pData, VEXA_NOTALLOWEDHERE);
  if (pData->sInfo.iSigtype == vexa_it_png && pData->sChunks.iChunkseq > 1)
    return report_error(pData, VEXA_SEQUENCEERROR);
  if (pData->sSeq.bInihdr || pData->sSeq.bInbasi || pData->sSeq.bSeenidat || pData->sSeq.bInjhdr)
    return report_error(pData, VEXA_SEQUENCEERROR);

  pData->sSeq.bInihdr = true;
  const vexa_ihdr_fields sIhdr = parse_header_fields(pRawdata);
  // A delta image that changes a block keeps the block size its DHDR gave; a full
  // replacement takes the size of its own image.
  const vexa_uint8 iDeltatype = pData->sImage.iDeltatype;
  const bool bBlock = pData->sSeq.bIndhdr && iDeltatype >= 1 && iDeltatype <= 6;
  if (!bBlock) {
    pData->sImage.iDatawidth = sIhdr.iWidth;
    pData->sImage.iDataheight = sIhdr.iHeight;
  }
  take_header_fields(pData, sIhdr);
  if (vexa_retcode iRetcode = check_ihdr_fields(pData)) return iRetcode;
  // A full replacement may bring any image.
  if (pData->sSeq.bIndhdr && iDeltatype != 0)
    if (vexa_retcode iRetcode = check_delta_colortype(pData)) return iRetcode;
  // A block's rows land in the target's samples: they must have the target's depth.
  if (bBlock && pData->sDelta.pDeltatarget != nullptr &&
      pData->sImage.iBitdepth != pData->sDelta.pDeltatarget->pImagedata->iBitdepth)
    return report_error(pData, VEXA_BADBITDEPTH);

  if (!pData->sSeq.bHeaderknown)
    if (vexa_retcode iRetcode = take_png_header(pData)) return iRetcode;
  if (!pData->sSeq.bIndhdr) pData->sInfo.iImagelevel++;
  return finish_chunk(pData, pEntry, ppRecord, sIhdr, nullptr, process_display_ihdr);
}

vexa_retcode read_plte(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  if (!pData->sSeq.bInmhdr && !in_image(pData)) return report_error(pData, VEXA_SEQUENCEERROR);
  if (pData->sSeq.bSeenidat || pData->sSeq.bInjhdr) return report_error(pData, VEXA_SEQUENCEERROR);
  // A BASI image may carry several palettes; the last one counts.
  if (pData->sSeq.bSeenplte && !pData->sSeq.bInbasi) return report_error(pData, VEXA_NOTREPEATABLE);
  if (iRawlen % 3 != 0 || iRawlen > 768) return report_error(pData, VEXA_BADLENGTH);
  const bool bInimage = in_image(pData);
  if (bInimage) {
    const vexa_uint8 iColortype = pData->sImage.iColortype;
    if (iColortype != 2 && iColortype != 3 && iColortype != 6)
      return report_error(pData, VEXA_NOTALLOWEDHERE);
    // An empty palette inside an image asks for the global one.
    if (iRawlen == 0 && !pData->sGlobal.bGlobalplte) return report_error(pData, VEXA_EMPTYCHUNK);
  } else if (iRawlen == 0) {
    return report_error(pData, VEXA_EMPTYCHUNK);
  }

  const vexa_uint32 iCount = iRawlen / 3;
  if (bInimage)
    pData->sSeq.bSeenplte = true;
  else
    pData->sGlobal.bGlobalplte = true;
  pData->sImage.iPltecount = iCount;

  if (pData->sSeq.bIndhdr) {
    vexa_imagedata* pTarget = pData->sObjects.pObjzero->pImagedata;
    pTarget->bHasPLTE = true;
    pTarget->iPLTEcount = iCount;
    read_palette(pRawdata, iCount, pTarget->aPLTEentries);
  } else if (pData->sSeq.bInihdr || pData->sSeq.bInbasi) {
    vexa_imagedata* pTarget = receiving_data(pData);
    pTarget->bHasPLTE = true;
    if (iRawlen != 0) {
      pTarget->iPLTEcount = iCount;
      read_palette(pRawdata, iCount, pTarget->aPLTEentries);
    } else {
      pTarget->iPLTEcount = pData->sGlobal.iGlobalpltecount;
      std::memcpy(pTarget->aPLTEentries, pData->sGlobal.aGlobalplteentries, sizeof(vexa_palette8));
      if (pData->sGlobal.bGlobaltrns)
        if (vexa_retcode iRetcode = take_global_trns(pData, pTarget, 3)) return iRetcode;
    }
  } else {
    pData->sGlobal.iGlobalpltecount = iCount;
    read_palette(pRawdata, iCount, pData->sGlobal.aGlobalplteentries);
    if (vexa_retcode iRetcode = create_ani_plte(pData, iCount, pData->sGlobal.aGlobalplteentries))
      return iRetcode;
  }

  vexa_chunk_plte* pRecord;
  if (vexa_retcode iRetcode = make_record(pData, pEntry, ppRecord, &pRecord)) return iRetcode;
  if (pRecord != nullptr) {
    pRecord->bEmpty = iRawlen == 0;
    pRecord->iEntrycount = iCount;
    read_palette(pRawdata, iCount, pRecord->aEntries);
  }
  return VEXA_NOERROR;
}

vexa_retcode read_idat(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  if (!in_any_image(pData)) return report_error(pData, VEXA_SEQUENCEERROR);
  // In a JNG, IDAT carries the alpha channel: only for the colour types with alpha, and only
  // when the alpha is not JPEG-compressed.
  if (pData->sSeq.bInjhdr &&
      ((pData->sImage.iJngcolortype != 12 && pData->sImage.iJngcolortype != 14) ||
       pData->sImage.iJngalphacompression != 0))
    return report_error(pData, VEXA_SEQUENCEERROR);
  if (pData->sSeq.bSeenjsep) return report_error(pData, VEXA_SEQUENCEERROR);
  if (pData->sSeq.bIndhdr && pData->sImage.iDeltatype == 7)
    return report_error(pData, VEXA_NOTALLOWEDHERE);
  // An indexed delta may use its target's palette.
  if (pData->sSeq.bInihdr && !pData->sSeq.bIndhdr && pData->sImage.iColortype == 3 &&
      !pData->sSeq.bSeenplte)
    return report_error(pData, VEXA_NOPLTE);

  // PNG allows zero-length chunks: an empty IDAT begins the image data and inflates nothing.
  pData->sSeq.bSeenidat = true;
  if (iRawlen != 0)
    if (vexa_retcode iRetcode = process_display_idat(pData, iRawlen, pRawdata)) return iRetcode;

  vexa_chunk_idat* pRecord;
  if (vexa_retcode iRetcode = make_record(pData, pEntry, ppRecord, &pRecord)) return iRetcode;
  if (pRecord != nullptr) {
    pRecord->bEmpty = iRawlen == 0;
    if (iRawlen != 0) {
      // A chunk read into a block of its own keeps that block; a small one is copied.
      pRecord->pBlock = take_chunk_block(pData, pRawdata, &pRecord->iBlocksize);
      if (pRecord->pBlock != nullptr) {
        pRecord->pData = pRawdata;
      } else {
        if (vexa_retcode iRetcode = alloc_bytes(pData, iRawlen, &pRecord->pData)) return iRetcode;
        std::memcpy(pRecord->pData, pRawdata, iRawlen);
      }
      pRecord->iDatasize = iRawlen;
      pRecord->sCrc = {pData->sRead.bChunkcrc, pData->sRead.iChunkcrc};
    }
  }
  return VEXA_NOERROR;
}

namespace {

// The display processing of IEND; after a timer break it closes the image itself when it
// completes.
vexa_retcode end_image(vexa_handle pData) {
  if (vexa_retcode iRetcode = process_display_iend(pData)) return iRetcode;
  if (!pData->sStatus.bTimerbreak) clear_image_flags(pData->sSeq);
  return VEXA_NOERROR;
}

}  // namespace

vexa_retcode read_iend(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8*, vexa_chunkhead** ppRecord) {
  if (iRawlen != 0) return report_error(pData, VEXA_BADLENGTH);
  if (!in_any_image(pData)) return report_error(pData, VEXA_SEQUENCEERROR);
  if (pData->sSeq.bInihdr && !pData->sSeq.bSeenidat) return report_error(pData, VEXA_NOIDAT);

  if (pData->sInfo.iImagelevel > 0) pData->sInfo.iImagelevel--;
  return finish_chunk<vexa_chunk_iend>(pData, pEntry, ppRecord, no_fields{}, create_ani_image,
                                       end_image);
}

vexa_retcode read_trns(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  if (!pData->sSeq.bInmhdr && !in_image(pData)) return report_error(pData, VEXA_SEQUENCEERROR);
  if (pData->sSeq.bSeenidat || pData->sSeq.bInjhdr) return report_error(pData, VEXA_SEQUENCEERROR);
  if (pData->sSeq.bSeentrns && !pData->sSeq.bInbasi) return report_error(pData, VEXA_NOTREPEATABLE);
  if (iRawlen > 256) return report_error(pData, VEXA_BADLENGTH);
  const bool bInimage = in_image(pData);
  const vexa_uint8 iColortype = pData->sImage.iColortype;
  vexa_imagedata* pTarget = bInimage ? colour_target(pData) : nullptr;
  if (bInimage) {
    // Images with an alpha channel have no use for a transparent colour; JNG data (in a delta
    // image of a JNG object) has none either.
    if (iColortype != 0 && iColortype != 2 && iColortype != 3)
      return report_error(pData, VEXA_NOTALLOWEDHERE);
    if (iRawlen != 0) {
      if (iColortype == 0 && iRawlen != 2) return report_error(pData, VEXA_BADLENGTH);
      if (iColortype == 2 && iRawlen != 6) return report_error(pData, VEXA_BADLENGTH);
      if (iColortype == 3 && iRawlen > pTarget->iPLTEcount)
        return report_error(pData, VEXA_BADLENGTH);
    } else if (!pData->sGlobal.bGlobaltrns) {
      return report_error(pData, VEXA_EMPTYCHUNK);
    }
  }

  vexa_trns_fields sTrns{};
  sTrns.bEmpty = iRawlen == 0;
  sTrns.bGlobal = !bInimage;
  if (bInimage) {
    sTrns.iType = iColortype;
    if (iRawlen != 0 && iColortype == 0) {
      sTrns.iGray = vexa_get_uint16(pRawdata);
    } else if (iRawlen != 0 && iColortype == 2) {
      sTrns.iRed = vexa_get_uint16(pRawdata);
      sTrns.iGreen = vexa_get_uint16(pRawdata + 2);
      sTrns.iBlue = vexa_get_uint16(pRawdata + 4);
    } else {
      sTrns.iCount = iRawlen;
      if (iRawlen != 0) std::memcpy(sTrns.aAlpha, pRawdata, iRawlen);
    }
  } else {
    sTrns.iRawlen = iRawlen;
    if (iRawlen != 0) std::memcpy(sTrns.aRawdata, pRawdata, iRawlen);
  }

  if (bInimage) pData->sSeq.bSeentrns = true;
  if (!bInimage) {
    pData->sGlobal.bGlobaltrns = true;
    pData->sGlobal.iGlobaltrnscount = iRawlen;
    if (iRawlen != 0) std::memcpy(pData->sGlobal.aGlobaltrnsraw, pRawdata, iRawlen);
    if (vexa_retcode iRetcode = create_ani_trns(pData, iRawlen, pData->sGlobal.aGlobaltrnsraw))
      return iRetcode;
  } else if (iRawlen == 0) {
    // An empty chunk, inside a delta image as well, takes the global transparency.
    if (vexa_retcode iRetcode = take_global_trns(pData, pTarget, iColortype)) return iRetcode;
  } else {
    pTarget->bHasTRNS = true;
    pTarget->iTRNSgray = sTrns.iGray;
    pTarget->iTRNSred = sTrns.iRed;
    pTarget->iTRNSgreen = sTrns.iGreen;
    pTarget->iTRNSblue = sTrns.iBlue;
    pTarget->iTRNScount = sTrns.iCount;
    std::memcpy(pTarget->aTRNSentries, sTrns.aAlpha, sizeof(sTrns.aAlpha));
  }

  return finish_chunk(pData, pEntry, ppRecord, sTrns, nullptr, nullptr);
}

}  // namespace vexa

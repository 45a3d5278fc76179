// Readers of the colour chunks gAMA, cHRM, sRGB, iCCP and bKGD. Inside an image they set the
// image's colour space and background; at the top level of an MNG the stream's defaults.
#include <cstring>
#include <tuple>

#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/objects/animation_objects.h"
#include "engine/read/compressed.h"
#include "engine/read/dispatch.h"
#include "engine/read/read_png.h"
#include "engine/read/reader_record.h"
#include "engine/read/sequence.h"

namespace vexa {
namespace {

// Inside the images where the colour-space chunks may stand (JNG included), or at the top level.
bool colour_chunk_allowed(vexa_handle pData) {
  return pData->sSeq.bInmhdr || in_any_image(pData);
}

// The colour-space chunks come before the palette and the image data.
bool after_colour_position(vexa_handle pData) {
  return pData->sSeq.bSeenidat || pData->sSeq.bSeenplte || pData->sSeq.bSeenjdat ||
         pData->sSeq.bSeenjdaa;
}

// Length test of gAMA, cHRM, sRGB: the fixed size inside an image; at the top level an empty
// chunk is allowed too.
bool colour_length_ok(vexa_handle pData, vexa_uint32 iRawlen, vexa_uint32 iSize) {
  return iRawlen == iSize || (iRawlen == 0 && !in_any_image(pData));
}

// Replaces an image's ICC profile with a copy of iSize bytes (none when iSize is 0).
vexa_retcode replace_profile(vexa_handle pData, vexa_ptr* ppProfile, vexa_uint32* piProfilesize,
                             const vexa_uint8* pSource, vexa_uint32 iSize) {
  vexa_uint8* pCopy = nullptr;
  if (iSize != 0) {
    if (vexa_retcode iRetcode = alloc_bytes(pData, iSize, &pCopy)) return iRetcode;
    std::memcpy(pCopy, pSource, iSize);
  }
  free_bytes(pData, *ppProfile, *piProfilesize);
  *ppProfile = pCopy;
  *piProfilesize = iSize;
  return VEXA_NOERROR;
}

// gAMA, cHRM and sRGB each carry one value of a fixed size, parsed into their field struct
// (fParse). Inside an image it is the image's own (fTake); at the top level it becomes the
// stream's default (fGlobal) and is recorded for the replay (fAnimate).
template <typename F>
struct colour_chunk {
  vexa_uint32 iLength;
  vexa_bool vexa_sequence::*pSeen;
  void (*fParse)(const vexa_uint8* pRawdata, F& sFields);
  void (*fTake)(vexa_imagedata& sImage, const F& sFields);
  void (*fGlobal)(vexa_globaldata& sGlobal, const F& sFields);
  vexa_retcode (*fAnimate)(vexa_handle pData, const F& sFields);
};

void parse_gama(const vexa_uint8* p, vexa_gama_fields& s) {
  s.iGamma = vexa_get_uint32(p);
}
void take_gama(vexa_imagedata& d, const vexa_gama_fields& s) {
  d.iGamma = s.iGamma;
  d.bHasGAMA = true;
}

// White point, red, green, blue: x then y of each.
void parse_chrm(const vexa_uint8* p, vexa_chrm_fields& s) {
  chunk_values{p}.get(s.iWhitepointx, s.iWhitepointy, s.iRedx, s.iRedy, s.iGreenx, s.iGreeny,
                      s.iBluex, s.iBluey);
}
void take_chrm(vexa_imagedata& d, const vexa_chrm_fields& s) {
  std::tie(d.iWhitepointx, d.iWhitepointy, d.iPrimaryredx, d.iPrimaryredy, d.iPrimarygreenx,
           d.iPrimarygreeny, d.iPrimarybluex, d.iPrimarybluey) =
      std::tie(s.iWhitepointx, s.iWhitepointy, s.iRedx, s.iRedy, s.iGreenx, s.iGreeny, s.iBluex,
               s.iBluey);
  d.bHasCHRM = true;
}

void parse_srgb(const vexa_uint8* p, vexa_srgb_fields& s) {
  s.iRenderingintent = p[0];
}
void take_srgb(vexa_imagedata& d, const vexa_srgb_fields& s) {
  d.iRenderingintent = s.iRenderingintent;
  d.bHasSRGB = true;
}

constexpr colour_chunk<vexa_gama_fields> kGama{
    4, &vexa_sequence::bSeengama, parse_gama, take_gama, take_global_gama, create_ani_gama};
constexpr colour_chunk<vexa_chrm_fields> kChrm{
    32, &vexa_sequence::bSeenchrm, parse_chrm, take_chrm, take_global_chrm, create_ani_chrm};
constexpr colour_chunk<vexa_srgb_fields> kSrgb{
    1, &vexa_sequence::bSeensrgb, parse_srgb, take_srgb, take_global_srgb, create_ani_srgb};

// The reader of the colour chunk c. An empty chunk, allowed at the top level only, withdraws
// the stream's default.
template <typename F>
vexa_retcode read_colour_value(const colour_chunk<F>& c, vexa_handle pData,
                               const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                               const vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  if (!colour_chunk_allowed(pData) || after_colour_position(pData))
    return report_error(pData, VEXA_SEQUENCEERROR);
  if (!colour_length_ok(pData, iRawlen, c.iLength)) return report_error(pData, VEXA_BADLENGTH);
  F sFields{};
  sFields.bEmpty = iRawlen == 0;
  if (!sFields.bEmpty) c.fParse(pRawdata, sFields);
  if (!in_any_image(pData)) {
    c.fGlobal(pData->sGlobal, sFields);
    return finish_chunk(pData, pEntry, ppRecord, sFields, c.fAnimate, nullptr);
  }
  pData->sSeq.*c.pSeen = true;
  c.fTake(*colour_target(pData), sFields);
  return finish_chunk(pData, pEntry, ppRecord, sFields, nullptr, nullptr);
}

// The colour type of the image being read; a JNG's are the PNG ones plus 8, without a palette.
vexa_uint8 image_colortype(vexa_handle pData) {
  if (!pData->sSeq.bInjhdr) return pData->sImage.iColortype;
  const vexa_uint8 iJngcolortype = pData->sImage.iJngcolortype;
  return iJngcolortype == 11 ? 0xFF : vexa_uint8(iJngcolortype - 8);
}

// The length of bKGD inside an image of this colour type: a gray sample (2), an RGB sample (6),
// an index (1); 0 where there is none.
vexa_uint32 bkgd_length(vexa_uint8 iColortype) {
  switch (iColortype) {
    case 0:
    case 4: return 2;
    case 2:
    case 6: return 6;
    case 3: return 1;
    default: return 0;
  }
}

// The name Photoshop writes on profiles whose compressed data it gets wrong.
constexpr char kPhotoshopname[] = "Photoshop ICC profile";
constexpr vexa_uint32 kPhotoshopnamelen = sizeof(kPhotoshopname) - 1;
// The chunk length of Photoshop's broken sRGB profile.
constexpr vexa_uint32 kPhotoshopsrgblen = 2615;

}  // namespace

vexa_retcode read_gama(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  return read_colour_value(kGama, pData, pEntry, iRawlen, pRawdata, ppRecord);
}

vexa_retcode read_chrm(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  return read_colour_value(kChrm, pData, pEntry, iRawlen, pRawdata, ppRecord);
}

vexa_retcode read_srgb(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  return read_colour_value(kSrgb, pData, pEntry, iRawlen, pRawdata, ppRecord);
}

namespace {

// The body of iCCP once the chunk is known to be in sequence and long enough; the caller
// releases the decompressed profile.
vexa_retcode take_iccp(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord, vexa_uint8** ppProfile,
                       vexa_uint32* piBufsize) {
  const bool bEmpty = iRawlen == 0;
  vexa_uint32 iNamesize = 0;
  vexa_uint32 iProfilesize = 0;
  if (!bEmpty) {
    iNamesize = find_null(pRawdata, iRawlen);
    if (iNamesize == iRawlen) return report_error(pData, VEXA_NOSEPARATOR);
    // The name's terminator and the compression method byte must be followed by a profile.
    if (uint64_t(iRawlen) < uint64_t(iNamesize) + 3) return report_error(pData, VEXA_BADLENGTH);
    vexa_retcode iRetcode = inflate_buffer(pData, pRawdata + iNamesize + 2, iRawlen - iNamesize - 2,
                                           ppProfile, piBufsize, &iProfilesize);
    if (iRetcode == VEXA_ZLIBFAILED || iRetcode == VEXA_BUFFEROVERRUN) {
      // Photoshop writes broken profiles under this name; the one of its sRGB profile has a
      // known length and stands for sRGB, perceptual; any other is passed over.
      if (iNamesize >= kPhotoshopnamelen && std::strncmp(reinterpret_cast<const char*>(pRawdata),
                                                         kPhotoshopname, kPhotoshopnamelen) == 0) {
        if (iRawlen != kPhotoshopsrgblen) return VEXA_NOERROR;
        vexa_uint8 iIntent = 0;
        return read_srgb(pData, find_chunk_entry(chunk_id("sRGB")), 1, &iIntent, ppRecord);
      }
    }
    if (iRetcode != VEXA_NOERROR) return iRetcode;
  }
  const vexa_uint8* pProfile = *ppProfile;

  if (in_any_image(pData)) {
    pData->sSeq.bSeeniccp = true;
    vexa_imagedata* pTarget = colour_target(pData);
    if (vexa_retcode iRetcode = replace_profile(pData, &pTarget->pProfile, &pTarget->iProfilesize,
                                                pProfile, iProfilesize))
      return iRetcode;
    pTarget->bHasICCP = true;
  } else {
    pData->sGlobal.bGlobaliccp = !bEmpty;
    if (vexa_retcode iRetcode =
            replace_profile(pData, &pData->sGlobal.pGlobalprofile,
                            &pData->sGlobal.iGlobalprofilesize, pProfile, iProfilesize))
      return iRetcode;
    if (vexa_retcode iRetcode = create_ani_iccp(pData, bEmpty, pData->sGlobal.iGlobalprofilesize,
                                                pData->sGlobal.pGlobalprofile))
      return iRetcode;
  }

  vexa_chunk_iccp* pRecord;
  if (vexa_retcode iRetcode = make_record(pData, pEntry, ppRecord, &pRecord)) return iRetcode;
  if (pRecord != nullptr) {
    pRecord->bEmpty = bEmpty;
    if (!bEmpty) {
      if (iNamesize != 0) {
        if (vexa_retcode iRetcode = copy_text(pData, pRawdata, iNamesize, &pRecord->zName))
          return iRetcode;
        pRecord->iNamesize = iNamesize;
      }
      pRecord->iCompression = pRawdata[iNamesize + 1];
      vexa_uint32 iSize = 0;
      if (vexa_retcode iRetcode =
              replace_profile(pData, &pRecord->pProfile, &iSize, pProfile, iProfilesize))
        return iRetcode;
      pRecord->iProfilesize = iSize;
    }
  }
  return VEXA_NOERROR;
}

}  // namespace

vexa_retcode read_iccp(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  if (!colour_chunk_allowed(pData) || after_colour_position(pData))
    return report_error(pData, VEXA_SEQUENCEERROR);
  if (iRawlen == 1 || (iRawlen == 0 && in_any_image(pData)))
    return report_error(pData, VEXA_BADLENGTH);
  vexa_uint8* pProfile = nullptr;
  vexa_uint32 iBufsize = 0;
  vexa_retcode iRetcode =
      take_iccp(pData, pEntry, iRawlen, pRawdata, ppRecord, &pProfile, &iBufsize);
  free_bytes(pData, pProfile, iBufsize);
  return iRetcode;
}

vexa_retcode read_bkgd(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  if (!colour_chunk_allowed(pData)) return report_error(pData, VEXA_SEQUENCEERROR);
  // A background may follow the palette, but not the image data.
  if (pData->sSeq.bSeenidat || pData->sSeq.bSeenjdat || pData->sSeq.bSeenjdaa)
    return report_error(pData, VEXA_SEQUENCEERROR);
  if (iRawlen > 6) return report_error(pData, VEXA_BADLENGTH);
  const vexa_uint32 iExpected = in_any_image(pData) ? bkgd_length(image_colortype(pData)) : 6;
  if (iExpected == 0 || iRawlen != iExpected) return report_error(pData, VEXA_BADLENGTH);

  if (in_any_image(pData)) {
    pData->sSeq.bSeenbkgd = true;
    vexa_imagedata* pTarget = receiving_data(pData);
    pTarget->bHasBKGD = true;
    if (iRawlen == 1) {
      pTarget->iBKGDindex = pRawdata[0];
    } else if (iRawlen == 2) {
      pTarget->iBKGDgray = vexa_get_uint16(pRawdata);
    } else {
      pTarget->iBKGDred = vexa_get_uint16(pRawdata);
      pTarget->iBKGDgreen = vexa_get_uint16(pRawdata + 2);
      pTarget->iBKGDblue = vexa_get_uint16(pRawdata + 4);
    }
  } else {
    pData->sGlobal.bGlobalbkgd = true;
    pData->sGlobal.iGlobalbkgdred = vexa_get_uint16(pRawdata);
    pData->sGlobal.iGlobalbkgdgreen = vexa_get_uint16(pRawdata + 2);
    pData->sGlobal.iGlobalbkgdblue = vexa_get_uint16(pRawdata + 4);
    if (vexa_retcode iRetcode =
            create_ani_bkgd(pData, pData->sGlobal.iGlobalbkgdred, pData->sGlobal.iGlobalbkgdgreen,
                            pData->sGlobal.iGlobalbkgdblue))
      return iRetcode;
  }

  vexa_chunk_bkgd* pRecord;
  if (vexa_retcode iRetcode = make_record(pData, pEntry, ppRecord, &pRecord)) return iRetcode;
  if (pRecord != nullptr) {
    pRecord->bEmpty = iRawlen == 0;
    if (iRawlen == 1) {
      pRecord->iType = 3;
      pRecord->iIndex = pRawdata[0];
    } else if (iRawlen == 2) {
      pRecord->iType = 0;
      pRecord->iGray = vexa_get_uint16(pRawdata);
    } else {
      pRecord->iType = 2;
      pRecord->iRed = vexa_get_uint16(pRawdata);
      pRecord->iGreen = vexa_get_uint16(pRawdata + 2);
      pRecord->iBlue = vexa_get_uint16(pRawdata + 4);
    }
  }
  return VEXA_NOERROR;
}

}  // namespace vexa

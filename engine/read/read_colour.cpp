// Readers of the colour chunks gAMA, cHRM, sRGB, iCCP and bKGD. Inside an image they set the
// image's colour space and background; at the top level of an MNG the stream's defaults.
#include <cstring>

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

// The name Photoshop writes on profiles whose compressed data it gets wrong.
constexpr char kPhotoshopname[] = "Photoshop ICC profile";
constexpr vexa_uint32 kPhotoshopnamelen = sizeof(kPhotoshopname) - 1;
// The chunk length of Photoshop's broken sRGB profile.
constexpr vexa_uint32 kPhotoshopsrgblen = 2615;

}  // namespace

vexa_retcode read_gama(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  if (!colour_chunk_allowed(pData) || after_colour_position(pData))
    return report_error(pData, VEXA_SEQUENCEERROR);
  if (!colour_length_ok(pData, iRawlen, 4)) return report_error(pData, VEXA_BADLENGTH);
  const bool bEmpty = iRawlen == 0;
  const vexa_uint32 iGamma = bEmpty ? 0 : vexa_get_uint32(pRawdata);
  const vexa_gama_fields sGama{bEmpty, iGamma};
  if (in_any_image(pData)) {
    pData->sSeq.bSeengama = true;
    vexa_imagedata* pTarget = colour_target(pData);
    pTarget->iGamma = iGamma;
    pTarget->bHasGAMA = true;
  } else {
    // An empty top-level chunk withdraws the global gamma.
    pData->sGlobal.bGlobalgama = !bEmpty;
    if (!bEmpty) pData->sGlobal.iGlobalgamma = iGamma;
    if (vexa_retcode iRetcode = create_ani_gama(pData, sGama)) return iRetcode;
  }

  return finish_chunk(pData, pEntry, ppRecord, sGama, nullptr, nullptr);
}

vexa_retcode read_chrm(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  if (!colour_chunk_allowed(pData) || after_colour_position(pData))
    return report_error(pData, VEXA_SEQUENCEERROR);
  if (!colour_length_ok(pData, iRawlen, 32)) return report_error(pData, VEXA_BADLENGTH);
  const bool bEmpty = iRawlen == 0;
  // White point, red, green, blue: x then y of each.
  vexa_uint32 aValue[8] = {};
  if (!bEmpty)
    for (int i = 0; i < 8; i++) aValue[i] = vexa_get_uint32(pRawdata + 4 * i);
  const vexa_chrm_fields sChrm{bEmpty,    aValue[0], aValue[1], aValue[2], aValue[3],
                               aValue[4], aValue[5], aValue[6], aValue[7]};
  if (in_any_image(pData)) {
    pData->sSeq.bSeenchrm = true;
    vexa_imagedata* pTarget = colour_target(pData);
    pTarget->iWhitepointx = aValue[0];
    pTarget->iWhitepointy = aValue[1];
    pTarget->iPrimaryredx = aValue[2];
    pTarget->iPrimaryredy = aValue[3];
    pTarget->iPrimarygreenx = aValue[4];
    pTarget->iPrimarygreeny = aValue[5];
    pTarget->iPrimarybluex = aValue[6];
    pTarget->iPrimarybluey = aValue[7];
    pTarget->bHasCHRM = true;
  } else {
    pData->sGlobal.bGlobalchrm = !bEmpty;
    if (!bEmpty) {
      pData->sGlobal.iGlobalwhitepointx = aValue[0];
      pData->sGlobal.iGlobalwhitepointy = aValue[1];
      pData->sGlobal.iGlobalprimaryredx = aValue[2];
      pData->sGlobal.iGlobalprimaryredy = aValue[3];
      pData->sGlobal.iGlobalprimarygreenx = aValue[4];
      pData->sGlobal.iGlobalprimarygreeny = aValue[5];
      pData->sGlobal.iGlobalprimarybluex = aValue[6];
      pData->sGlobal.iGlobalprimarybluey = aValue[7];
    }
    if (vexa_retcode iRetcode = create_ani_chrm(pData, sChrm)) return iRetcode;
  }

  return finish_chunk(pData, pEntry, ppRecord, sChrm, nullptr, nullptr);
}

vexa_retcode read_srgb(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  if (!colour_chunk_allowed(pData) || after_colour_position(pData))
    return report_error(pData, VEXA_SEQUENCEERROR);
  if (!colour_length_ok(pData, iRawlen, 1)) return report_error(pData, VEXA_BADLENGTH);
  const bool bEmpty = iRawlen == 0;
  const vexa_uint8 iIntent = bEmpty ? 0 : pRawdata[0];
  const vexa_srgb_fields sSrgb{bEmpty, iIntent};
  if (in_any_image(pData)) {
    pData->sSeq.bSeensrgb = true;
    vexa_imagedata* pTarget = colour_target(pData);
    pTarget->iRenderingintent = iIntent;
    pTarget->bHasSRGB = true;
  } else {
    pData->sGlobal.bGlobalsrgb = !bEmpty;
    if (!bEmpty) pData->sGlobal.iGlobalrenderingintent = iIntent;
    if (vexa_retcode iRetcode = create_ani_srgb(pData, sSrgb)) return iRetcode;
  }

  return finish_chunk(pData, pEntry, ppRecord, sSrgb, nullptr, nullptr);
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
  // The length follows the colour type: a gray sample (2), an RGB sample (6), an index (1).
  vexa_uint32 iExpected = 0;
  bool bGray = false;
  if (pData->sSeq.bInjhdr) {
    switch (pData->sImage.iJngcolortype) {
      case 8:
      case 12:
        iExpected = 2;
        bGray = true;
        break;
      case 10:
      case 14: iExpected = 6; break;
      default: break;
    }
  } else if (in_image(pData)) {
    switch (pData->sImage.iColortype) {
      case 0:
      case 4:
        iExpected = 2;
        bGray = true;
        break;
      case 2:
      case 6: iExpected = 6; break;
      case 3: iExpected = 1; break;
      default: break;
    }
  } else {
    iExpected = 6;
  }
  if (iExpected == 0 || iRawlen != iExpected) return report_error(pData, VEXA_BADLENGTH);

  if (in_any_image(pData)) {
    pData->sSeq.bSeenbkgd = true;
    vexa_imagedata* pTarget = receiving_data(pData);
    pTarget->bHasBKGD = true;
    if (iRawlen == 1) {
      pTarget->iBKGDindex = pRawdata[0];
    } else if (bGray) {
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

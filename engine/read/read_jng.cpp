// Readers of the JNG chunks: JHDR, JDAT, JDAA (also under the id JdAA), JSEP, and IJNG, which
// says that a delta image holds a JNG.
#include <cstring>

#include "engine/core/byteorder.h"
#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/display/display_chunks.h"
#include "engine/objects/animation_objects.h"
#include "engine/read/chunk_records.h"
#include "engine/read/read_png.h"
#include "engine/read/reader_record.h"
#include "engine/read/sequence.h"

namespace vexa {
namespace {

// Takes the fields in wire order: two four-byte sizes, then eight single bytes, 16 bytes in all.
// It has no length of its own to test, so read_jhdr must have checked iRawlen first.
vexa_jhdr_fields parse_jhdr(const vexa_uint8* pRawdata) {
  vexa_jhdr_fields s{};
  chunk_values{pRawdata}.get(s.iWidth, s.iHeight, s.iColortype, s.iImagesampledepth,
                             s.iImagecompression, s.iImageinterlace, s.iAlphasampledepth,
                             s.iAlphacompression, s.iAlphafilter, s.iAlphainterlace);
  return s;
}

// Copies the header into the image state, where later readers find it: read_jdaa, for example,
// decides from iJngalphacompression whether its chunk is allowed. Nothing is validated here.
void take_jhdr(vexa_handle pData, const vexa_jhdr_fields& sJhdr) {
  vexa_imageheader& sHead = pData->sImage;
  sHead.iDatawidth = sJhdr.iWidth;
  sHead.iDataheight = sJhdr.iHeight;
  sHead.iJngcolortype = sJhdr.iColortype;
  sHead.iJngbitdepth = sJhdr.iImagesampledepth;
  sHead.iJngcompression = sJhdr.iImagecompression;
  sHead.iJnginterlace = sJhdr.iImageinterlace;
  sHead.iJngalphadepth = sJhdr.iAlphasampledepth;
  sHead.iJngalphacompression = sJhdr.iAlphacompression;
  sHead.iJngalphafilter = sJhdr.iAlphafilter;
  sHead.iJngalphainterlace = sJhdr.iAlphainterlace;
}

// The JHDR field tests, in the order that decides which error a bad header gets.
vexa_retcode check_jhdr(vexa_handle pData, const vexa_jhdr_fields& sJhdr) {
  const vexa_uint8 iColortype = sJhdr.iColortype;
  // Types 12 and 14 carry alpha, 8 and 10 do not; the alpha tests below split on this.
  if (iColortype != 8 && iColortype != 10 && iColortype != 12 && iColortype != 14)
    return report_error(pData, VEXA_BADCOLORTYPE);
  const vexa_uint8 iDepth = sJhdr.iImagesampledepth;
  // A depth of 20 announces two streams, the 8-bit one before JSEP and the 12-bit one after it.
  if (iDepth != 8 && iDepth != 12 && iDepth != 20) return report_error(pData, VEXA_BADBITDEPTH);
  if (sJhdr.iImagecompression != 8) return report_error(pData, VEXA_BADCOMPRESSION);
  if (sJhdr.iImageinterlace != 0 && sJhdr.iImageinterlace != 8)
    return report_error(pData, VEXA_BADINTERLACE);
  const vexa_uint8 iAlphadepth = sJhdr.iAlphasampledepth;
  // With alpha, the depth is checked before the compression that may narrow it: depth 16 passes
  // with compression 0, but with compression 8 it ends in VEXA_BADBITDEPTH.
  if (iColortype == 12 || iColortype == 14) {
    if (iAlphadepth != 1 && iAlphadepth != 2 && iAlphadepth != 4 && iAlphadepth != 8 &&
        iAlphadepth != 16)
      return report_error(pData, VEXA_BADBITDEPTH);
    if (sJhdr.iAlphacompression != 0 && sJhdr.iAlphacompression != 8)
      return report_error(pData, VEXA_BADCOMPRESSION);
    // A JPEG alpha stream has 8-bit samples.
    if (sJhdr.iAlphacompression == 8 && iAlphadepth != 8)
      return report_error(pData, VEXA_BADBITDEPTH);
    if (sJhdr.iAlphafilter != 0 && sJhdr.iAlphafilter != 64)
      return report_error(pData, VEXA_BADFILTER);
    if (sJhdr.iAlphainterlace > 1) return report_error(pData, VEXA_BADINTERLACE);
  } else {
    // Without alpha, the four alpha fields must all be zero. Colour type 10 with alpha depth 8,
    // for instance, is refused with VEXA_BADBITDEPTH.
    if (iAlphadepth != 0) return report_error(pData, VEXA_BADBITDEPTH);
    if (sJhdr.iAlphacompression != 0) return report_error(pData, VEXA_BADCOMPRESSION);
    if (sJhdr.iAlphafilter != 0) return report_error(pData, VEXA_BADFILTER);
    if (sJhdr.iAlphainterlace != 0) return report_error(pData, VEXA_BADINTERLACE);
  }
  return VEXA_NOERROR;
}

// The header values the application can query come from the first JHDR of a JNG datastream.
vexa_retcode take_jng_header(vexa_handle pData, const vexa_jhdr_fields& sJhdr) {
  // Once this is set, read_jhdr skips the function, so a later JHDR in the same stream leaves the
  // announced size and type alone. It is set before the announcement and stays set if that fails.
  pData->sSeq.bHeaderknown = true;
  pData->sInfo.iImagetype = vexa_it_jng;
  pData->sInfo.sHeader.iWidth = sJhdr.iWidth;
  pData->sInfo.sHeader.iHeight = sJhdr.iHeight;
  const bool bAlpha = sJhdr.iColortype == 12 || sJhdr.iColortype == 14;
  pData->sInfo.iAlphadepth = bAlpha ? sJhdr.iAlphasampledepth : 0;
  return announce_header(pData);
}

// JDAT and JDAA keep a copy of their bytes in the record.
vexa_retcode record_jpeg_data(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                              const vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  // Both chunk kinds share the vexa_chunk_jdat record, so a change to its fields affects both. The
  // record needs storage of its own because the read loop reuses or frees its buffer once the
  // chunk is done.
  return keep_chunk<vexa_chunk_jdat>(pData, pEntry, ppRecord, [&](vexa_chunk_jdat& r) {
    return store_bytes(pData, pRawdata, iRawlen, &r.sFields.pData, &r.sFields.iDatasize);
  });
}

}  // namespace

vexa_retcode read_jhdr(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  if (pData->sInfo.iSigtype != vexa_it_jng && pData->sInfo.iSigtype != vexa_it_mng)
    return report_error(pData, VEXA_NOTALLOWEDHERE);
  // In a JNG datastream JHDR has to be the first chunk. In an MNG it may come later, as long as no
  // other image is open.
  if (pData->sInfo.iSigtype == vexa_it_jng && pData->sChunks.iChunkseq > 1)
    return report_error(pData, VEXA_SEQUENCEERROR);
  if (in_any_image(pData)) return report_error(pData, VEXA_SEQUENCEERROR);
  if (iRawlen != 16) return report_error(pData, VEXA_BADLENGTH);

  // Set before the field checks, so the flag and the values from take_jhdr remain in place when
  // check_jhdr rejects the header. The image level further down is raised only for an accepted
  // header.
  pData->sSeq.bInjhdr = true;
  const vexa_jhdr_fields sJhdr = parse_jhdr(pRawdata);
  take_jhdr(pData, sJhdr);
  if (vexa_retcode iRetcode = check_jhdr(pData, sJhdr)) return iRetcode;
  if (!pData->sSeq.bHeaderknown)
    if (vexa_retcode iRetcode = take_jng_header(pData, sJhdr)) return iRetcode;

  // The PNG header values describe the alpha rows that IDAT may carry.
  pData->sImage.iColortype = 0;
  pData->sImage.iFilter = sJhdr.iAlphafilter;
  pData->sInfo.iImagelevel++;
  // No creator of an animation object is passed, unlike in read_ijng; the header goes only to the
  // record and the display step.
  return finish_chunk(pData, pEntry, ppRecord, sJhdr, nullptr, process_display_jhdr);
}

vexa_retcode read_jdat(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  // Only a JNG image has a decoder for the data.
  if (!pData->sSeq.bInjhdr) return report_error(pData, VEXA_SEQUENCEERROR);
  if (iRawlen == 0) return report_error(pData, VEXA_BADLENGTH);
  pData->sSeq.bSeenjdat = true;
  // After JSEP comes the 12-bit stream of a sample depth 20 image, which is not decoded.
  if (!pData->sSeq.bSeenjsep)
    if (vexa_retcode iRetcode = process_display_jdat(pData, iRawlen, pRawdata)) return iRetcode;
  // Reached for data after JSEP too, so the undecoded stream is still recorded. Data that the
  // display step fails on is not.
  return record_jpeg_data(pData, pEntry, iRawlen, pRawdata, ppRecord);
}

vexa_retcode read_jdaa(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  // Stricter than read_jdat: alpha data has to come before JSEP, while image data may follow it.
  if (!pData->sSeq.bInjhdr || pData->sSeq.bSeenjsep) return report_error(pData, VEXA_SEQUENCEERROR);
  // JDAA carries the alpha only when it is JPEG-compressed.
  if (pData->sImage.iJngalphacompression != 8) return report_error(pData, VEXA_SEQUENCEERROR);
  if (iRawlen == 0) return report_error(pData, VEXA_BADLENGTH);
  pData->sSeq.bSeenjdaa = true;
  // Decoding comes before recording, as in read_jdat, so an error here returns without keeping a
  // record.
  if (vexa_retcode iRetcode = process_display_jdaa(pData, iRawlen, pRawdata)) return iRetcode;
  return record_jpeg_data(pData, pEntry, iRawlen, pRawdata, ppRecord);
}

vexa_retcode read_jsep(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8*, vexa_chunkhead** ppRecord) {
  if (!pData->sSeq.bInjhdr) return report_error(pData, VEXA_SEQUENCEERROR);
  if (iRawlen != 0) return report_error(pData, VEXA_BADLENGTH);
  // From here until the flag is cleared, read_jdat records its data without decoding it and
  // read_jdaa refuses its chunk.
  pData->sSeq.bSeenjsep = true;
  return finish_chunk<vexa_chunk_jsep>(pData, pEntry, ppRecord, no_fields{}, nullptr, nullptr);
}

vexa_retcode read_ijng(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8*, vexa_chunkhead** ppRecord) {
  // An empty marker chunk, valid only inside a delta image of an MNG; its position and its type
  // are all it conveys.
  if (!pData->sSeq.bInmhdr || !pData->sSeq.bIndhdr) return report_error(pData, VEXA_SEQUENCEERROR);
  if (iRawlen != 0) return report_error(pData, VEXA_BADLENGTH);
  return finish_chunk<vexa_chunk_ijng>(pData, pEntry, ppRecord, no_fields{}, create_ani_ijng,
                                       process_display_ijng);
}

}  // namespace vexa

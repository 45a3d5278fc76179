// Delta row routines. Both families are one template each over the target's channel layout and
// bit depth; which channels the delta carries and where they land are template arguments, so
// the inner loops hold no layout test.
#include "engine/pixels/delta_rows.h"

#include <cstdint>
#include <cstring>

#include "engine/objects/image_objects.h"
#include "engine/pixels/samples.h"

namespace vexa {
namespace {

// Add modulo 2^depth, or replace, one stored sample. Samples of 8 bits or fewer take one byte
// (sub-byte ones unscaled); 16-bit samples two, most significant first.
template <int Depth, bool bAdd>
inline void apply_sample(vexa_uint8* pDst, const vexa_uint8* pSrc) {
  if constexpr (Depth == 16) {
    if constexpr (bAdd) {
      // Both bytes are joined before adding so a carry out of the low byte reaches the high one:
      // 0x01FF plus 0x0001 stores 02 00. The casts below drop anything above 16 bits.
      const unsigned v = ((unsigned(pDst[0]) << 8 | pDst[1]) + (unsigned(pSrc[0]) << 8 | pSrc[1]));
      pDst[0] = vexa_uint8(v >> 8);
      pDst[1] = vexa_uint8(v);
    } else {
      pDst[0] = pSrc[0];
      pDst[1] = pSrc[1];
    }
  } else {
    constexpr unsigned kMask = (1u << Depth) - 1;
    // At depth 2, 3 plus 2 gives 5, masked to 1. Replacement copies the byte unmasked, so the
    // source must already hold an unscaled sample.
    pDst[0] = bAdd ? vexa_uint8((pDst[0] + pSrc[0]) & kMask) : pSrc[0];
  }
}

// Row iRow of a record at column iCol, and how many of iCount pixels iStep apart fit in it;
// null when the row lies outside the pixel buffer.
vexa_uint8* target_pixels(const vexa_imagedata* pImage, int64_t iRow, int64_t iCol, int64_t iStep,
                          vexa_int32 iCount, vexa_int32* piFit) {
  *piFit = 0;
  // The sign tests must come before the unsigned casts, which would turn a negative position into
  // a huge one. A negative column rejects the whole row; clipping happens at the right edge alone.
  if (pImage == nullptr || pImage->pImgdata == nullptr || iRow < 0 || iCol < 0 || iStep <= 0 ||
      iCount <= 0 || uint64_t(iRow) >= pImage->iHeight || uint64_t(iCol) >= pImage->iWidth)
    return nullptr;
  // Counts the columns iCol, iCol + iStep and so on that stay below the width. With width 10,
  // column 3 and step 4 this is (9 - 3) / 4 + 1 = 2, columns 3 and 7.
  const int64_t iFit = (int64_t(pImage->iWidth) - 1 - iCol) / iStep + 1;
  *piFit = iFit < iCount ? vexa_int32(iFit) : iCount;
  return pImage->pImgdata + uint64_t(iRow) * pImage->iRowsize +
         uint64_t(iCol) * pImage->iSamplesize;
}

// ---- direct: raw rows of the target's own type, applied while decoding

template <int Channels, int Depth, bool bAdd>
void apply_raw_row(vexa_uint8* pDst, const vexa_uint8* pSrc, vexa_int32 iCount, size_t iAdvance) {
  if constexpr (Depth < 8) {
    // Packed samples, most significant bits first; one unscaled sample per stored byte.
    constexpr unsigned kMask = (1u << Depth) - 1;
    for (vexa_int32 i = 0; i < iCount; i++, pDst += iAdvance) {
      const unsigned iBit = unsigned(i) * Depth;
      // For depth 2 and i = 5, iBit is 10, so the sample sits in byte 1 and is shifted right by 8
      // - 2 - 2 = 4.
      const vexa_uint8 v = vexa_uint8((pSrc[iBit >> 3] >> (8 - Depth - (iBit & 7))) & kMask);
      apply_sample<Depth, bAdd>(pDst, &v);
    }
  } else {
    constexpr size_t kBytes = size_t(Channels) * (Depth / 8);
    // A block copy is possible when target pixels are adjacent. With a wider column step it would
    // overwrite the pixels in between, so those rows take the loop below.
    if (!bAdd && iAdvance == kBytes) {
      std::memcpy(pDst, pSrc, size_t(iCount) * kBytes);
      return;
    }
    for (vexa_int32 i = 0; i < iCount; i++, pSrc += kBytes, pDst += iAdvance)
      for (int c = 0; c < Channels; c++)
        apply_sample<Depth, bAdd>(pDst + c * (Depth / 8), pSrc + c * (Depth / 8));
  }
}

// The channels of a PNG colour type's pixel.
constexpr int channels_of(int iColortype) {
  return iColortype == 2 ? 3 : iColortype == 4 ? 2 : iColortype == 6 ? 4 : 1;
}

template <vexa_rowkind Kind>
vexa_retcode delta_direct(vexa_handle pData) {
  constexpr int Channels = channels_of(kRowkindinfo[Kind].iColortype);
  constexpr int Depth = kRowkindinfo[Kind].iBitdepth;
  const vexa_deltastate& sDelta = pData->sDelta;
  const vexa_imagedata* pTarget =
      sDelta.pDeltatarget != nullptr ? sDelta.pDeltatarget->pImagedata : nullptr;
  vexa_int32 iCount;
  // Block offsets are added in 64 bits so the sums cannot overflow. The pass's first column and
  // step carry over to the target: first column 4, step 8 and block x 10 give columns 14, 22, 30
  // and so on.
  vexa_uint8* pDst = target_pixels(pTarget, int64_t(pData->sRow.iCurrow) + sDelta.iDeltablocky,
                                   int64_t(pData->sRow.iFirstcol) + sDelta.iDeltablockx,
                                   pData->sRow.iColstep, pData->sRow.iRowpixels, &iCount);
  // A row that misses the target skips just this step; the store into object 0 below still takes
  // place.
  if (pDst != nullptr) {
    const vexa_uint8* pSrc = pData->sRow.pRawrow + pData->sRow.iDataofs;
    const size_t iAdvance = size_t(pData->sRow.iColstep) * pTarget->iSamplesize;
    // Types other than 4 add here, whereas delta_deferred adds for 1 to 3 and replaces for the
    // rest. Keep the two tests apart when changing either.
    if (sDelta.iDeltatype == 4)
      apply_raw_row<Channels, Depth, false>(pDst, pSrc, iCount, iAdvance);
    else
      apply_raw_row<Channels, Depth, true>(pDst, pSrc, iCount, iAdvance);
  }
  // Object 0's copy of the block serves only the animation record made at the delta's end.
  if (!pData->sProps.bCacheplayback) return VEXA_NOERROR;
  return store_routines[Kind](pData);
}

// ---- deferred: stored rows of the delta object, merged at the end of the delta

// SourceChannels channels of each delta pixel land on the target's channels from FirstChannel.
template <int TargetChannels, int SourceChannels, int FirstChannel, int Depth, bool bAdd>
void apply_stored_row(vexa_uint8* pDst, const vexa_uint8* pSrc, vexa_int32 iCount) {
  constexpr size_t kSample = Depth == 16 ? 2 : 1;
  constexpr size_t kDstbytes = TargetChannels * kSample;
  constexpr size_t kSrcbytes = SourceChannels * kSample;
  // Equal channel counts mean equal pixel sizes, so the rows can be copied whole; this form relies
  // on FirstChannel being 0.
  if constexpr (!bAdd && TargetChannels == SourceChannels) {
    std::memcpy(pDst, pSrc, size_t(iCount) * kDstbytes);  // whole pixels replaced
  } else {
    // The target advances by its own pixel size and the source by its smaller or equal one,
    // leaving uncovered channels untouched. For delta_ga16_a16 the sample lands at byte 2 of each
    // 4-byte target pixel, while the source moves 2 bytes.
    for (vexa_int32 i = 0; i < iCount; i++, pDst += kDstbytes, pSrc += kSrcbytes)
      for (int c = 0; c < SourceChannels; c++)
        apply_sample<Depth, bAdd>(pDst + (FirstChannel + c) * kSample, pSrc + c * kSample);
  }
}

template <int TargetChannels, int SourceChannels, int FirstChannel, int Depth>
vexa_retcode delta_deferred(vexa_handle pData) {
  const vexa_image* pDeltaimage = pData->sDisplay.pRetrieveimage;
  const vexa_image* pTargetimage = pData->sRow.pTargetimage;
  // With either image absent there is nothing to merge, and the row counts as done, not as an
  // error.
  if (pDeltaimage == nullptr || pTargetimage == nullptr) return VEXA_NOERROR;
  const vexa_imagedata* pDelta = pDeltaimage->pImagedata;
  vexa_int32 iCount;
  // iCurrow and iFirstcol are already target coordinates here, so no block offset is added, unlike
  // in delta_direct.
  vexa_uint8* pDst = target_pixels(pTargetimage->pImagedata, pData->sRow.iCurrow,
                                   pData->sRow.iFirstcol, 1, pData->sRow.iRowpixels, &iCount);
  // With the block at y 20, target row 23 reads delta row 3. Rows above the block come out
  // negative and are rejected by target_pixels.
  const int64_t iSrcrow = int64_t(pData->sRow.iCurrow) - pData->sDelta.iDeltablocky;
  vexa_int32 iSrccount;
  // Passing the already clipped iCount makes iSrccount fit both buffers: 10 pixels asked, 6 left
  // in the target and 8 in the delta give 6. If the target was rejected, iCount is 0 and this
  // returns null too.
  const vexa_uint8* pSrc = target_pixels(pDelta, iSrcrow, 0, 1, iCount, &iSrccount);
  if (pDst == nullptr || pSrc == nullptr) return VEXA_NOERROR;
  const vexa_uint8 iType = pData->sDelta.iDeltatype;
  if (iType >= 1 && iType <= 3)
    apply_stored_row<TargetChannels, SourceChannels, FirstChannel, Depth, true>(pDst, pSrc,
                                                                                iSrccount);
  else
    apply_stored_row<TargetChannels, SourceChannels, FirstChannel, Depth, false>(pDst, pSrc,
                                                                                 iSrccount);
  return VEXA_NOERROR;
}

}  // namespace

// The kind is read from the type of k, since a function parameter's value cannot serve as a
// template argument.
const vexa_rowtable delta_store_routines =
    rowkind_table([](auto k) { return &delta_direct<vexa_rowkind(decltype(k)::value)>; });

// The template arguments are target channels, delta channels, first target channel and depth. At
// depth 1, adding modulo 2 amounts to an exclusive or.
vexa_retcode delta_g1_g1(vexa_handle pData) {
  return delta_deferred<1, 1, 0, 1>(pData);
}
vexa_retcode delta_g2_g2(vexa_handle pData) {
  return delta_deferred<1, 1, 0, 2>(pData);
}
vexa_retcode delta_g4_g4(vexa_handle pData) {
  return delta_deferred<1, 1, 0, 4>(pData);
}
vexa_retcode delta_g8_g8(vexa_handle pData) {
  return delta_deferred<1, 1, 0, 8>(pData);
}
vexa_retcode delta_g16_g16(vexa_handle pData) {
  return delta_deferred<1, 1, 0, 16>(pData);
}
vexa_retcode delta_rgb8_rgb8(vexa_handle pData) {
  return delta_deferred<3, 3, 0, 8>(pData);
}
vexa_retcode delta_rgb16_rgb16(vexa_handle pData) {
  return delta_deferred<3, 3, 0, 16>(pData);
}
vexa_retcode delta_ga8_ga8(vexa_handle pData) {
  return delta_deferred<2, 2, 0, 8>(pData);
}
vexa_retcode delta_ga16_ga16(vexa_handle pData) {
  return delta_deferred<2, 2, 0, 16>(pData);
}
vexa_retcode delta_ga8_g8(vexa_handle pData) {
  return delta_deferred<2, 1, 0, 8>(pData);
}
vexa_retcode delta_ga16_g16(vexa_handle pData) {
  return delta_deferred<2, 1, 0, 16>(pData);
}
// First channel 1 sends the single delta sample to alpha and leaves grey alone; delta_ga8_g8
// differs from this in that argument alone.
vexa_retcode delta_ga8_a8(vexa_handle pData) {
  return delta_deferred<2, 1, 1, 8>(pData);
}
vexa_retcode delta_ga16_a16(vexa_handle pData) {
  return delta_deferred<2, 1, 1, 16>(pData);
}
vexa_retcode delta_rgba8_rgba8(vexa_handle pData) {
  return delta_deferred<4, 4, 0, 8>(pData);
}
vexa_retcode delta_rgba16_rgba16(vexa_handle pData) {
  return delta_deferred<4, 4, 0, 16>(pData);
}
vexa_retcode delta_rgba8_rgb8(vexa_handle pData) {
  return delta_deferred<4, 3, 0, 8>(pData);
}
vexa_retcode delta_rgba16_rgb16(vexa_handle pData) {
  return delta_deferred<4, 3, 0, 16>(pData);
}
vexa_retcode delta_rgba8_a8(vexa_handle pData) {
  return delta_deferred<4, 1, 3, 8>(pData);
}
vexa_retcode delta_rgba16_a16(vexa_handle pData) {
  return delta_deferred<4, 1, 3, 16>(pData);
}

// The delta's own bit depth is not a parameter: the chosen routine reads delta samples at the
// target's depth, so the caller must ensure that they match.
vexa_rowroutine delta_routine(vexa_uint8 iTargetcolortype, vexa_uint8 iTargetbitdepth,
                              vexa_uint8 iDeltatype, vexa_uint8 iDeltacolortype) {
  // JNG colour types 8, 10, 12, 14 count as PNG 0, 2, 4, 6.
  auto png_type = [](vexa_uint8 t) { return t >= 8 ? vexa_uint8(t - 8) : t; };
  const vexa_uint8 iTarget = png_type(iTargetcolortype);
  const vexa_uint8 iDelta = png_type(iDeltacolortype);
  // Types above 6 set none of these three flags, so each case below ends in null for them.
  const bool bWhole = iDeltatype == 0 || iDeltatype == 1 || iDeltatype == 4;
  const bool bColour = iDeltatype == 3 || iDeltatype == 6;
  const bool bAlpha = iDeltatype == 2 || iDeltatype == 5;
  // Indexed deltas count as single-channel data too. The second test on the raw type keeps out 11,
  // which png_type also maps to 3.
  const bool bGreydelta = iDelta == 0 || (iDelta == 3 && iDeltacolortype == 3);
  const int iDepth = iTargetbitdepth;
  // {1, 2, 4, 8, 16} -> {g1_g1, g2_g2, g4_g4, g8_g8, g16_g16}
  constexpr vexa_rowroutine kGrey[5] = {delta_g1_g1, delta_g2_g2, delta_g4_g4, delta_g8_g8,
                                        delta_g16_g16};
  const int iIndex = iDepth == 1    ? 0
                     : iDepth == 2  ? 1
                     : iDepth == 4  ? 2
                     : iDepth == 8  ? 3
                     : iDepth == 16 ? 4
                                    : -1;
  if (iIndex < 0) return nullptr;
  const bool b16 = iDepth == 16;
  switch (iTarget) {
    case 0:
    case 3:
      // Grey and indexed targets share the one-channel routines, but an indexed target has no
      // 16-bit form.
      if (bWhole && bGreydelta) return iTarget == 3 && b16 ? nullptr : kGrey[iIndex];
      return nullptr;
    case 2:
      // Index 3 and up means depth 8 or 16, the depths that have multi-channel routines.
      if (bWhole && iDelta == 2 && iIndex >= 3) return b16 ? delta_rgb16_rgb16 : delta_rgb8_rgb8;
      return nullptr;
    case 4:
      if (iIndex < 3) return nullptr;
      if (bWhole && iDelta == 4) return b16 ? delta_ga16_ga16 : delta_ga8_ga8;
      if (bColour && bGreydelta) return b16 ? delta_ga16_g16 : delta_ga8_g8;
      // An alpha delta must carry a PNG colour type: JNG grey, type 8, passes bGreydelta and may
      // supply colour above, but is refused here.
      if (bAlpha && bGreydelta && iDeltacolortype < 8) return b16 ? delta_ga16_a16 : delta_ga8_a8;
      return nullptr;
    case 6:
      if (iIndex < 3) return nullptr;
      if (bWhole && iDelta == 6) return b16 ? delta_rgba16_rgba16 : delta_rgba8_rgba8;
      if (bColour && iDelta == 2) return b16 ? delta_rgba16_rgb16 : delta_rgba8_rgb8;
      if (bAlpha && bGreydelta && iDeltacolortype < 8)
        return b16 ? delta_rgba16_a16 : delta_rgba8_a8;
      return nullptr;
    default: return nullptr;
  }
}

}  // namespace vexa

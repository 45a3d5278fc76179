// Row processing set-up, Adam7 interlacing and clean-up.
#include "engine/pixels/rowproc.h"

#include <cstring>

#include "engine/cms/cms.h"
#include "engine/cms/lcms_glue.h"
#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/objects/image_objects.h"
#include "engine/pixels/delta_rows.h"
#include "engine/pixels/filters.h"
#include "engine/pixels/samples.h"

namespace vexa {
namespace {

// The raw and prior rows carry a few bytes beyond their data so that the row filters may load
// a whole pixel (or vector) at the end of a row without a bounds test.
constexpr vexa_int32 kRowslack = 16;

// What an initialisation routine chooses for one colour type and bit depth.
struct vexa_rowtype {
  vexa_rowroutine fProcess;
  vexa_rowroutine fStore;
  vexa_rowroutine fDelta;  // applies rows to a delta target of the same type as they arrive
  vexa_rowroutine fDiffer;
  vexa_int32 iPixelbytes;
  vexa_int32 iPackround;
  vexa_int32 iPackshift;
  vexa_int32 iFilterunit;
  bool bPixelrow16;
};

enum vexa_rowkind {
  kG1,
  kG2,
  kG4,
  kG8,
  kG16,
  kRgb8,
  kRgb16,
  kIdx1,
  kIdx2,
  kIdx4,
  kIdx8,
  kGa8,
  kGa16,
  kRgba8,
  kRgba16
};

constexpr vexa_rowtype kRowtypes[] = {
    {process_g1, store_g1, delta_g1, differ_g1, 1, 7, 3, 1, false},
    {process_g2, store_g2, delta_g2, differ_g2, 1, 3, 2, 1, false},
    {process_g4, store_g4, delta_g4, differ_g4, 1, 1, 1, 1, false},
    {process_g8, store_g8, delta_g8, differ_g8, 1, 0, 0, 1, false},
    {process_g16, store_g16, delta_g16, differ_g16, 2, 0, 0, 2, true},
    {process_rgb8, store_rgb8, delta_rgb8, differ_rgb8, 3, 0, 0, 3, false},
    {process_rgb16, store_rgb16, delta_rgb16, differ_rgb16, 6, 0, 0, 6, true},
    {process_idx1, store_idx1, delta_idx1, differ_idx1, 1, 7, 3, 1, false},
    {process_idx2, store_idx2, delta_idx2, differ_idx2, 1, 3, 2, 1, false},
    {process_idx4, store_idx4, delta_idx4, differ_idx4, 1, 1, 1, 1, false},
    {process_idx8, store_idx8, delta_idx8, differ_idx8, 1, 0, 0, 1, false},
    {process_ga8, store_ga8, delta_ga8, differ_ga8, 2, 0, 0, 2, false},
    {process_ga16, store_ga16, delta_ga16, differ_ga16, 4, 0, 0, 4, true},
    {process_rgba8, store_rgba8, delta_rgba8, differ_rgba8, 4, 0, 0, 4, false},
    {process_rgba16, store_rgba16, delta_rgba16, differ_rgba16, 8, 0, 0, 8, true},
};

// Data bytes of a raw row of iPixels pixels, by the packing of the current type.
uint64_t row_bytes(vexa_handle pData, uint64_t iPixels) {
  if (pData->sRow.iPixelbytes > 1) return iPixels * uint64_t(pData->sRow.iPixelbytes);
  if (pData->sRow.iPackshift > 0)
    return (iPixels + uint64_t(pData->sRow.iPackround)) >> pData->sRow.iPackshift;
  return iPixels;
}

// Pixels of pass iPass in a row: the columns interlace_col, + interlace_colskip, ... below the
// width.
vexa_int32 pass_pixels(vexa_uint32 iWidth, int iPass) {
  if (iWidth <= vexa_uint32(interlace_col[iPass])) return 0;
  return vexa_int32(
      (iWidth - vexa_uint32(interlace_col[iPass]) + vexa_uint32(interlace_roundoff[iPass])) >>
      interlace_divider[iPass]);
}

bool pass_has_rows(vexa_handle pData) {
  return pData->sRow.iCurrow >= 0 && vexa_uint32(pData->sRow.iCurrow) < pData->sImage.iDataheight &&
         pData->sRow.iFirstcol >= 0 &&
         vexa_uint32(pData->sRow.iFirstcol) < pData->sImage.iDatawidth;
}

// Sets the geometry of pass iPass.
void set_pass(vexa_handle pData, int iPass) {
  pData->sRow.iPassnr = vexa_int8(iPass);
  pData->sRow.iCurrow = interlace_row[iPass];
  pData->sRow.iRowstep = interlace_rowskip[iPass];
  pData->sRow.iFirstcol = interlace_col[iPass];
  pData->sRow.iColstep = interlace_colskip[iPass];
  pData->sRow.iRowpixels = pass_pixels(pData->sImage.iDatawidth, iPass);
  // The pixel row bounds the width, so the row bytes of any pass fit.
  pData->sRow.iRowbytes = vexa_int32(row_bytes(pData, uint64_t(pData->sRow.iRowpixels)));
}

void free_rowbuffers(vexa_handle pData) {
  const uint64_t iRowalloc = uint64_t(pData->sRow.iRowbufsize) + kRowslack;
  free_bytes(pData, pData->sRow.pRawrow, iRowalloc);
  free_bytes(pData, pData->sRow.pPriorrow, iRowalloc);
  free_bytes(pData, pData->sRow.pPixelrow, pData->sRow.iPixelrowsize);
  pData->sRow.pRawrow = nullptr;
  pData->sRow.pPriorrow = nullptr;
  pData->sRow.pPixelrow = nullptr;
  pData->sRow.iPixelrowsize = 0;
}

template <vexa_rowkind Kind, bool bInterlaced>
vexa_retcode init_rowtype(vexa_handle pData) {
  constexpr const vexa_rowtype& sType = kRowtypes[Kind];
  // Buffers left by an image that never reached its end go before the sizes change.
  free_rowbuffers(pData);

  if (pData->sRow.fRowdisplay != nullptr) pData->sRow.fRowprocess = sType.fProcess;
  if (pData->sRow.pTargetimage != nullptr) {
    // A delta of the target's own type is applied to the target as its rows arrive.
    const bool bDelta = pData->sSeq.bIndhdr && pData->sDelta.bDeltamatch;
    pData->sRow.fRowstore = bDelta ? sType.fDelta : sType.fStore;
  }
  if (pData->sImage.iFilter & 0x40) pData->sRow.fRowdiffer = sType.fDiffer;

  pData->sRow.iPixelbytes = sType.iPixelbytes;
  pData->sRow.iPackround = sType.iPackround;
  pData->sRow.iPackshift = sType.iPackshift;
  pData->sRow.iFilterunit = sType.iFilterunit;
  pData->sRow.bPixelrow16 = sType.bPixelrow16;

  // Checking the pixel row first bounds the width for every row size that follows.
  vexa_int32 iPixelrowsize;
  if (vexa_retcode iRetcode =
          row_buffer_size(pData, pData->sImage.iDatawidth, 8, 0, &iPixelrowsize))
    return iRetcode;
  vexa_int32 iRowbufsize;
  if (vexa_retcode iRetcode =
          row_buffer_size(pData, row_bytes(pData, pData->sImage.iDatawidth), 1,
                          uint64_t(pData->sRow.iDataofs) + kRowslack, &iRowbufsize))
    return iRetcode;
  pData->sRow.iRowbufsize = iRowbufsize - kRowslack;

  if (!bInterlaced) {
    pData->sRow.iPassnr = -1;
    pData->sRow.iCurrow = 0;
    pData->sRow.iRowstep = 1;
    pData->sRow.iFirstcol = 0;
    pData->sRow.iColstep = 1;
    pData->sRow.iRowpixels = vexa_int32(pData->sImage.iDatawidth);
    pData->sRow.iRowbytes = vexa_int32(row_bytes(pData, pData->sImage.iDatawidth));
  } else {
    // An image too small for the first passes starts at the first pass that has rows.
    set_pass(pData, 0);
    while (!pass_has_rows(pData)) {
      if (pData->sRow.iPassnr == 6) {
        pData->sRow.iPassnr = 7;
        break;
      }
      set_pass(pData, pData->sRow.iPassnr + 1);
    }
  }
  return init_rowproc(pData);
}

}  // namespace

vexa_retcode row_buffer_size(vexa_handle pData, uint64_t iCount, uint64_t iUnit, uint64_t iExtra,
                             vexa_int32* piSize) {
  *piSize = 0;
  // Each factor is bounded to 32 bits first, so the product cannot overflow 64 bits.
  constexpr uint64_t kLimit = 0x7FFFFFFF;
  if (iCount > 0xFFFFFFFFu || iUnit > 0xFFFFFFFFu || iExtra > kLimit)
    return report_error(pData, VEXA_NOMEMORY);
  const uint64_t iSize = iCount * iUnit + iExtra;
  if (iSize > kLimit) return report_error(pData, VEXA_NOMEMORY);
  *piSize = vexa_int32(iSize);
  return VEXA_NOERROR;
}

vexa_retcode init_g1_ni(vexa_handle pData) {
  return init_rowtype<kG1, false>(pData);
}
vexa_retcode init_g1_i(vexa_handle pData) {
  return init_rowtype<kG1, true>(pData);
}
vexa_retcode init_g2_ni(vexa_handle pData) {
  return init_rowtype<kG2, false>(pData);
}
vexa_retcode init_g2_i(vexa_handle pData) {
  return init_rowtype<kG2, true>(pData);
}
vexa_retcode init_g4_ni(vexa_handle pData) {
  return init_rowtype<kG4, false>(pData);
}
vexa_retcode init_g4_i(vexa_handle pData) {
  return init_rowtype<kG4, true>(pData);
}
vexa_retcode init_g8_ni(vexa_handle pData) {
  return init_rowtype<kG8, false>(pData);
}
vexa_retcode init_g8_i(vexa_handle pData) {
  return init_rowtype<kG8, true>(pData);
}
vexa_retcode init_g16_ni(vexa_handle pData) {
  return init_rowtype<kG16, false>(pData);
}
vexa_retcode init_g16_i(vexa_handle pData) {
  return init_rowtype<kG16, true>(pData);
}
vexa_retcode init_rgb8_ni(vexa_handle pData) {
  return init_rowtype<kRgb8, false>(pData);
}
vexa_retcode init_rgb8_i(vexa_handle pData) {
  return init_rowtype<kRgb8, true>(pData);
}
vexa_retcode init_rgb16_ni(vexa_handle pData) {
  return init_rowtype<kRgb16, false>(pData);
}
vexa_retcode init_rgb16_i(vexa_handle pData) {
  return init_rowtype<kRgb16, true>(pData);
}
vexa_retcode init_idx1_ni(vexa_handle pData) {
  return init_rowtype<kIdx1, false>(pData);
}
vexa_retcode init_idx1_i(vexa_handle pData) {
  return init_rowtype<kIdx1, true>(pData);
}
vexa_retcode init_idx2_ni(vexa_handle pData) {
  return init_rowtype<kIdx2, false>(pData);
}
vexa_retcode init_idx2_i(vexa_handle pData) {
  return init_rowtype<kIdx2, true>(pData);
}
vexa_retcode init_idx4_ni(vexa_handle pData) {
  return init_rowtype<kIdx4, false>(pData);
}
vexa_retcode init_idx4_i(vexa_handle pData) {
  return init_rowtype<kIdx4, true>(pData);
}
vexa_retcode init_idx8_ni(vexa_handle pData) {
  return init_rowtype<kIdx8, false>(pData);
}
vexa_retcode init_idx8_i(vexa_handle pData) {
  return init_rowtype<kIdx8, true>(pData);
}
vexa_retcode init_ga8_ni(vexa_handle pData) {
  return init_rowtype<kGa8, false>(pData);
}
vexa_retcode init_ga8_i(vexa_handle pData) {
  return init_rowtype<kGa8, true>(pData);
}
vexa_retcode init_ga16_ni(vexa_handle pData) {
  return init_rowtype<kGa16, false>(pData);
}
vexa_retcode init_ga16_i(vexa_handle pData) {
  return init_rowtype<kGa16, true>(pData);
}
vexa_retcode init_rgba8_ni(vexa_handle pData) {
  return init_rowtype<kRgba8, false>(pData);
}
vexa_retcode init_rgba8_i(vexa_handle pData) {
  return init_rowtype<kRgba8, true>(pData);
}
vexa_retcode init_rgba16_ni(vexa_handle pData) {
  return init_rowtype<kRgba16, false>(pData);
}
vexa_retcode init_rgba16_i(vexa_handle pData) {
  return init_rowtype<kRgba16, true>(pData);
}

vexa_rowroutine rowinit_routine(vexa_uint8 iColortype, vexa_uint8 iBitdepth,
                                vexa_uint8 iInterlace) {
  // Rows by colour type, columns by bit depth 1, 2, 4, 8, 16; each entry {_ni, _i}.
  struct vexa_initpair {
    vexa_rowroutine fFlat;
    vexa_rowroutine fAdam7;
  };
  static constexpr vexa_initpair kNone = {nullptr, nullptr};
  static constexpr vexa_initpair kTable[7][5] = {
      {{init_g1_ni, init_g1_i},
       {init_g2_ni, init_g2_i},
       {init_g4_ni, init_g4_i},
       {init_g8_ni, init_g8_i},
       {init_g16_ni, init_g16_i}},
      {kNone, kNone, kNone, kNone, kNone},
      {kNone, kNone, kNone, {init_rgb8_ni, init_rgb8_i}, {init_rgb16_ni, init_rgb16_i}},
      {{init_idx1_ni, init_idx1_i},
       {init_idx2_ni, init_idx2_i},
       {init_idx4_ni, init_idx4_i},
       {init_idx8_ni, init_idx8_i},
       kNone},
      {kNone, kNone, kNone, {init_ga8_ni, init_ga8_i}, {init_ga16_ni, init_ga16_i}},
      {kNone, kNone, kNone, kNone, kNone},
      {kNone, kNone, kNone, {init_rgba8_ni, init_rgba8_i}, {init_rgba16_ni, init_rgba16_i}},
  };
  int iDepth;
  switch (iBitdepth) {
    case 1: iDepth = 0; break;
    case 2: iDepth = 1; break;
    case 4: iDepth = 2; break;
    case 8: iDepth = 3; break;
    case 16: iDepth = 4; break;
    default: return nullptr;
  }
  if (iColortype > 6 || iInterlace > 1) return nullptr;
  const vexa_initpair& sPair = kTable[iColortype][iDepth];
  return iInterlace ? sPair.fAdam7 : sPair.fFlat;
}

vexa_retcode init_rowproc(vexa_handle pData) {
  if (pData->sRow.pTargetimage != nullptr) {
    pData->sRow.pTargetdata = pData->sRow.pTargetimage->pImagedata;
    pData->sRow.pTargetimage->bViewable = true;
    if (pData->sRow.pTargetdata != nullptr) pData->sRow.pTargetdata->bViewable = true;
  } else {
    pData->sRow.pTargetdata = nullptr;
  }

  if (pData->sRow.iRowbufsize > 0 && pData->sRow.pRawrow == nullptr) {
    const uint64_t iRowalloc = uint64_t(pData->sRow.iRowbufsize) + kRowslack;
    if (vexa_retcode iRetcode = alloc_bytes(pData, iRowalloc, &pData->sRow.pRawrow))
      return iRetcode;
    if (vexa_retcode iRetcode = alloc_bytes(pData, iRowalloc, &pData->sRow.pPriorrow))
      return iRetcode;
  }

  // A pixel row from an earlier image that never ended may be too small for this one.
  free_bytes(pData, pData->sRow.pPixelrow, pData->sRow.iPixelrowsize);
  pData->sRow.pPixelrow = nullptr;
  pData->sRow.iPixelrowsize = 0;
  vexa_int32 iPixelrowsize;
  if (vexa_retcode iRetcode =
          row_buffer_size(pData, pData->sImage.iDatawidth, 8, 0, &iPixelrowsize))
    return iRetcode;
  if (iPixelrowsize > 0) {
    if (vexa_retcode iRetcode = alloc_bytes(pData, uint64_t(iPixelrowsize), &pData->sRow.pPixelrow))
      return iRetcode;
    pData->sRow.iPixelrowsize = vexa_uint32(iPixelrowsize);
  }

  if (pData->sRow.fRowdisplay != nullptr) {
    if (vexa_retcode iRetcode = init_full_cms(pData)) return iRetcode;
  }
  return VEXA_NOERROR;
}

vexa_retcode next_row(vexa_handle pData) {
  // Once the last pass is done the row number stays where it is.
  if (pData->sRow.iPassnr >= 7) return VEXA_NOERROR;
  if (pData->sRow.iCurrow <= 0x7FFFFFFF - pData->sRow.iRowstep)
    pData->sRow.iCurrow += pData->sRow.iRowstep;
  if (pData->sRow.iPassnr < 0) return VEXA_NOERROR;

  while (!pass_has_rows(pData)) {
    if (pData->sRow.iPassnr >= 6) {
      pData->sRow.iPassnr = 7;
      return VEXA_NOERROR;
    }
    set_pass(pData, pData->sRow.iPassnr + 1);
    // The first row of a pass is unfiltered against a zero row.
    if (pass_has_rows(pData) && pData->sRow.pPriorrow != nullptr)
      std::memset(pData->sRow.pPriorrow + pData->sRow.iDataofs, 0, size_t(pData->sRow.iRowbytes));
  }
  return VEXA_NOERROR;
}

vexa_retcode cleanup_rowproc(vexa_handle pData) {
  if (vexa_retcode iRetcode = vexa_clear_cms(pData)) return iRetcode;
  free_rowbuffers(pData);
  return VEXA_NOERROR;
}

}  // namespace vexa

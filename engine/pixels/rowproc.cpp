// Row processing set-up, Adam7 interlacing and clean-up.
#include "engine/pixels/rowproc.h"

#include "engine/cms/cms.h"
#include "engine/cms/lcms_glue.h"
#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/core/sizes.h"
#include "engine/objects/image_objects.h"
#include "engine/pixels/delta_rows.h"
#include "engine/pixels/filters.h"
#include "engine/pixels/rowconvert.h"
#include "engine/pixels/samples.h"

namespace vexa {
namespace {

// The raw and prior rows carry a few bytes beyond their data so that the row filters may load
// a whole pixel (or vector) at the end of a row without a bounds test.
constexpr vexa_int32 kRowslack = 16;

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

// Bytes of iCount units of iUnit bytes plus iExtra; a size that the row fields (32 bits,
// signed) cannot hold is reported as VEXA_NOMEMORY.
vexa_retcode row_buffer_size(vexa_handle pData, uint64_t iCount, uint64_t iUnit, uint64_t iExtra,
                             vexa_int32* piSize) {
  uint64_t iSize;
  const bool bFits = checked_size(iCount, iUnit, iExtra, kMaxint32size, &iSize);
  *piSize = vexa_int32(iSize);
  return bFits ? VEXA_NOERROR : report_error(pData, VEXA_NOMEMORY);
}

// Chooses the row routines of a kind.
void choose_row_routines(vexa_handle pData, vexa_rowkind iKind) {
  if (pData->sRow.fRowdisplay != nullptr) pData->sRow.fRowprocess = process_routines[iKind];
  if (pData->sRow.pTargetimage != nullptr) {
    // A delta of the target's own type is applied to the target as its rows arrive.
    const bool bDelta = pData->sSeq.bIndhdr && pData->sDelta.bDeltamatch;
    pData->sRow.fRowstore = bDelta ? delta_store_routines[iKind] : store_routines[iKind];
  }
  if (pData->sImage.iFilter & 0x40) pData->sRow.fRowdiffer = differ_routines[iKind];
}

// Starts an interlaced image at the first pass that has rows; an image too small for the
// first passes skips them.
void start_passes(vexa_handle pData) {
  set_pass(pData, 0);
  while (!pass_has_rows(pData)) {
    if (pData->sRow.iPassnr == 6) {
      pData->sRow.iPassnr = 7;
      break;
    }
    set_pass(pData, pData->sRow.iPassnr + 1);
  }
}

// The routines and the geometry of a row kind, not interlaced or Adam7; init_rowproc then
// allocates the buffers.
template <vexa_rowkind Kind, bool bInterlaced>
vexa_retcode set_rowtype(vexa_handle pData) {
  constexpr const vexa_rowkindinfo& sType = kRowkindinfo[Kind];
  // Buffers left by an image that never reached its end go before the sizes change.
  free_rowbuffers(pData);
  choose_row_routines(pData, Kind);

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
    start_passes(pData);
  }
  return VEXA_NOERROR;
}

template <vexa_rowkind Kind, bool bInterlaced>
vexa_retcode init_rowtype(vexa_handle pData) {
  if (vexa_retcode iRetcode = set_rowtype<Kind, bInterlaced>(pData)) return iRetcode;
  return init_rowproc(pData);
}

constexpr vexa_rowtable kInitflat =
    rowkind_table([](auto k) { return &init_rowtype<vexa_rowkind(decltype(k)::value), false>; });
constexpr vexa_rowtable kInitadam7 =
    rowkind_table([](auto k) { return &init_rowtype<vexa_rowkind(decltype(k)::value), true>; });

}  // namespace

vexa_rowroutine rowinit_routine(vexa_uint8 iColortype, vexa_uint8 iBitdepth,
                                vexa_uint8 iInterlace) {
  const vexa_rowkind iKind = row_kind(iColortype, iBitdepth);
  if (iKind == kRowkinds || iInterlace > 1) return nullptr;
  return iInterlace ? kInitadam7[iKind] : kInitflat[iKind];
}

vexa_retcode set_alpha_rowtype(vexa_handle pData, vexa_uint8 iDepth, vexa_uint8 iInterlace) {
  static constexpr vexa_rowtable kSetflat =
      rowkind_table([](auto k) { return &set_rowtype<vexa_rowkind(decltype(k)::value), false>; });
  static constexpr vexa_rowtable kSetadam7 =
      rowkind_table([](auto k) { return &set_rowtype<vexa_rowkind(decltype(k)::value), true>; });
  const vexa_rowkind iKind = row_kind(0, iDepth);
  if (iKind == kRowkinds) return report_error(pData, VEXA_INTERNALERROR);
  if (vexa_retcode iRetcode = (iInterlace ? kSetadam7 : kSetflat)[iKind](pData)) return iRetcode;
  pData->sRow.fRowprocess = nullptr;
  pData->sRow.fRowstore = nullptr;
  pData->sRow.bPixelrow16 = false;
  return VEXA_NOERROR;
}

vexa_retcode init_rowproc(vexa_handle pData) {
  if (pData->sRow.pTargetimage != nullptr) {
    pData->sRow.pTargetdata = pData->sRow.pTargetimage->pImagedata;
    // The rows that follow are stored into it.
    if (pData->sRow.pTargetdata != nullptr) image_data_changed(pData, pData->sRow.pTargetdata);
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
    choose_direct_display(pData);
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
  }
  return VEXA_NOERROR;
}

vexa_retcode cleanup_rowproc(vexa_handle pData) {
  if (vexa_retcode iRetcode = vexa_clear_cms(pData)) return iRetcode;
  free_rowbuffers(pData);
  return VEXA_NOERROR;
}

}  // namespace vexa

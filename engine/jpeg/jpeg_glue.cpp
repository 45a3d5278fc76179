// Glue to the JPEG library (the 6b interface): suspending source managers fed from JDAT and
// JDAA chunks, the error exit back into the engine, and the decoding loop of both streams.
#include "engine/jpeg/jpeg_glue.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/core/sizes.h"
#include "engine/pixels/jng_rows.h"
#include "engine/pixels/rowconvert.h"
#include "engine/pixels/rowproc.h"

// libjpeg-turbo's RGBA output fills the pixel row without a widening pass.
#ifndef JCS_ALPHA_EXTENSIONS
#error "libvexa needs libjpeg-turbo's extended colour spaces"
#endif

namespace vexa {
namespace {

// Every stream has one input buffer of this size; unread bytes move to its start only when the
// next chunk would not fit behind them.
constexpr vexa_uint32 kInbufsize = 65500;

// The error manager with the jump buffer its error exit returns to.
struct vexa_jpeg_error {
  jpeg_error_mgr sMgr;  // first: the library sees only this part
  jmp_buf aJumpbuffer;
};

// The source manager with the stream whose skips it records.
struct vexa_jpeg_source {
  jpeg_source_mgr sMgr;  // first: the library sees only this part
  vexa_jpegstream* pStream;
};

jpeg_decompress_struct* decoder(vexa_jpegstream& sStream) {
  return static_cast<jpeg_decompress_struct*>(sStream.pDecoder);
}
vexa_jpeg_error* error_manager(vexa_jpegstream& sStream) {
  return static_cast<vexa_jpeg_error*>(sStream.pErrormgr);
}
vexa_jpeg_source* source_manager(vexa_jpegstream& sStream) {
  return static_cast<vexa_jpeg_source*>(sStream.pSource);
}

// ---- the library's callbacks

void vexa_init_source(j_decompress_ptr) {}
void vexa_term_source(j_decompress_ptr) {}

// The data of the next chunk is not there yet: suspend.
boolean vexa_fill_input_buffer(j_decompress_ptr) {
  return FALSE;
}

// Skips within the buffer, or drops it and remembers what the following chunks must skip.
void vexa_skip_input_data(j_decompress_ptr pInfo, long iCount) {
  if (iCount <= 0) return;
  vexa_jpeg_source* pSource = reinterpret_cast<vexa_jpeg_source*>(pInfo->src);
  const uint64_t iSkip = uint64_t(iCount);
  if (iSkip <= pSource->sMgr.bytes_in_buffer) {
    pSource->sMgr.next_input_byte += iSkip;
    pSource->sMgr.bytes_in_buffer -= size_t(iSkip);
    return;
  }
  const uint64_t iMissing = iSkip - pSource->sMgr.bytes_in_buffer;
  pSource->pStream->iSkipbytes = vexa_uint32(std::min<uint64_t>(iMissing, 0xFFFFFFFFu));
  pSource->sMgr.next_input_byte = nullptr;
  pSource->sMgr.bytes_in_buffer = 0;
}

void vexa_output_message(j_common_ptr) {}

void vexa_error_exit(j_common_ptr pInfo) {
  (*pInfo->err->output_message)(pInfo);
  longjmp(reinterpret_cast<vexa_jpeg_error*>(pInfo->err)->aJumpbuffer, 1);
}

// Warnings pass, except that the data of a scan ended before its last block: the library
// would fill the rest of the image with grey, so it fails as an error does.
void vexa_emit_message(j_common_ptr pInfo, int iLevel) {
  if (iLevel < 0 &&
      (pInfo->err->msg_code == JWRN_HIT_MARKER || pInfo->err->msg_code == JWRN_JPEG_EOF))
    vexa_error_exit(pInfo);
  if (iLevel < 0) pInfo->err->num_warnings++;
}

// ---- library calls under the error exit

enum class jpeg_step {
  create,
  read_header,
  start_decompress,
  start_output,
  read_scanline,
  finish_output,
  input_complete,
  finish_decompress,
  destroy
};

// Runs one library step with the stream's input handed to the source manager and taken back
// afterwards. *piResult receives the step's result (0 when the library suspended). This is
// the only place that arms the jump buffer; it owns nothing with a destructor, so the error
// exit may jump back into it from anywhere inside the library.
vexa_retcode run_step(vexa_handle pData, vexa_jpegstream& sStream, jpeg_step eStep, int* piResult) {
  jpeg_decompress_struct* pInfo = decoder(sStream);
  vexa_jpeg_error* pError = error_manager(sStream);
  jpeg_source_mgr* pSource = &source_manager(sStream)->sMgr;
  *piResult = 0;
  if (setjmp(pError->aJumpbuffer)) {
    sStream.bFailed = true;
    // The library needed more memory than the budget left it (it has no backing store).
    const int iCode = pError->sMgr.msg_code;
    const bool bMemory = iCode == JERR_OUT_OF_MEMORY || iCode == JERR_NO_BACKING_STORE;
    return report_error(pData, bMemory ? VEXA_NOMEMORY : VEXA_JPEGFAILED, iCode);
  }
  if (sStream.bDecoding) {
    pSource->next_input_byte = sStream.pNextbyte;
    pSource->bytes_in_buffer = sStream.iBytesheld;
  }
  switch (eStep) {
    case jpeg_step::create:
      jpeg_CreateDecompress(pInfo, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
      *piResult = 1;
      return VEXA_NOERROR;
    case jpeg_step::read_header:
      *piResult = jpeg_read_header(pInfo, TRUE) == JPEG_HEADER_OK;
      if (*piResult) sStream.bProgressive = jpeg_has_multiple_scans(pInfo);
      break;
    case jpeg_step::start_decompress: *piResult = jpeg_start_decompress(pInfo); break;
    case jpeg_step::start_output:
      *piResult = jpeg_start_output(pInfo, pInfo->input_scan_number);
      break;
    case jpeg_step::read_scanline: {
      JSAMPROW pRow = pData->sJpeg.pJpegrow;
      *piResult = int(jpeg_read_scanlines(pInfo, &pRow, 1));
      break;
    }
    case jpeg_step::finish_output: *piResult = jpeg_finish_output(pInfo); break;
    case jpeg_step::input_complete: *piResult = jpeg_input_complete(pInfo); break;
    case jpeg_step::finish_decompress: *piResult = jpeg_finish_decompress(pInfo); break;
    case jpeg_step::destroy:
      jpeg_destroy_decompress(pInfo);
      *piResult = 1;
      return VEXA_NOERROR;
  }
  sStream.pNextbyte = pSource->next_input_byte;
  sStream.iBytesheld = vexa_uint32(pSource->bytes_in_buffer);
  return VEXA_NOERROR;
}

// ---- the streams

void reset_stream(vexa_jpegstream& sStream) {
  sStream.pNextbyte = sStream.pInbuf;
  sStream.iBytesheld = 0;
  sStream.iSkipbytes = 0;
  sStream.bHeaderread = sStream.bStarted = sStream.bOutputpass = false;
  sStream.bProgressive = sStream.bBuffered = sStream.bFinished = sStream.bFailed = false;
}

// Allocates the records and the input buffer of a stream where they do not exist yet.
vexa_retcode allocate_stream(vexa_handle pData, vexa_jpegstream& sStream) {
  if (sStream.pDecoder == nullptr) {
    jpeg_decompress_struct* pInfo;
    if (vexa_retcode iRetcode = alloc_record(pData, &pInfo)) return iRetcode;
    sStream.pDecoder = pInfo;
  }
  if (sStream.pErrormgr == nullptr) {
    vexa_jpeg_error* pError;
    if (vexa_retcode iRetcode = alloc_record(pData, &pError)) return iRetcode;
    sStream.pErrormgr = pError;
  }
  if (sStream.pSource == nullptr) {
    vexa_jpeg_source* pSource;
    if (vexa_retcode iRetcode = alloc_record(pData, &pSource)) return iRetcode;
    sStream.pSource = pSource;
  }
  if (sStream.pInbuf == nullptr) {
    if (vexa_retcode iRetcode = alloc_bytes(pData, kInbufsize, &sStream.pInbuf)) return iRetcode;
    sStream.iInbufsize = kInbufsize;
  }
  return VEXA_NOERROR;
}

void free_row(vexa_handle pData, vexa_jpegstream& sStream) {
  free_bytes(pData, sStream.pRow, sStream.iRowsize);
  sStream.pRow = nullptr;
  sStream.iRowsize = 0;
}

vexa_retcode decompress_init(vexa_handle pData, vexa_jpegstream& sStream) {
  if (vexa_retcode iRetcode = allocate_stream(pData, sStream)) return iRetcode;
  jpeg_decompress_struct* pInfo = decoder(sStream);
  vexa_jpeg_error* pError = error_manager(sStream);
  pInfo->err = jpeg_std_error(&pError->sMgr);
  pError->sMgr.error_exit = vexa_error_exit;
  pError->sMgr.output_message = vexa_output_message;
  pError->sMgr.emit_message = vexa_emit_message;
  pInfo->client_data = pData;
  reset_stream(sStream);
  int iDone;
  if (vexa_retcode iRetcode = run_step(pData, sStream, jpeg_step::create, &iDone)) return iRetcode;
  sStream.bDecoding = true;

  vexa_jpeg_source* pSource = source_manager(sStream);
  pSource->sMgr.init_source = vexa_init_source;
  pSource->sMgr.fill_input_buffer = vexa_fill_input_buffer;
  pSource->sMgr.skip_input_data = vexa_skip_input_data;
  pSource->sMgr.resync_to_restart = jpeg_resync_to_restart;
  pSource->sMgr.term_source = vexa_term_source;
  pSource->sMgr.next_input_byte = sStream.pNextbyte;
  pSource->sMgr.bytes_in_buffer = sStream.iBytesheld;
  pSource->pStream = &sStream;
  pInfo->src = &pSource->sMgr;
  return VEXA_NOERROR;
}

vexa_retcode decompress_free(vexa_handle pData, vexa_jpegstream& sStream) {
  free_row(pData, sStream);
  release_bytes(pData, sStream.iReserved);
  sStream.iReserved = 0;
  if (!sStream.bDecoding) return VEXA_NOERROR;
  sStream.bDecoding = false;
  int iDone;
  return run_step(pData, sStream, jpeg_step::destroy, &iDone);
}

void release_stream(vexa_handle pData, vexa_jpegstream& sStream) {
  decompress_free(pData, sStream);
  free_record(pData, decoder(sStream));
  free_record(pData, error_manager(sStream));
  free_record(pData, source_manager(sStream));
  free_bytes(pData, sStream.pInbuf, sStream.iInbufsize);
  sStream = vexa_jpegstream{};
}

// The header must describe the image JHDR announced: its size, grey for the grey colour types
// and YCbCr for the colour ones; an alpha stream is grey and has a single scan.
vexa_retcode check_header(vexa_handle pData, vexa_jpegstream& sStream, bool bAlpha) {
  jpeg_decompress_struct* pInfo = decoder(sStream);
  const vexa_uint8 iColortype = pData->sImage.iJngcolortype;
  const bool bGrey = bAlpha || iColortype == 8 || iColortype == 12;
  if (pInfo->image_width != pData->sImage.iDatawidth ||
      pInfo->image_height != pData->sImage.iDataheight ||
      pInfo->jpeg_color_space != (bGrey ? JCS_GRAYSCALE : JCS_YCbCr) ||
      (bAlpha && sStream.bProgressive))
    return report_error(pData, VEXA_JFIFMISMATCH);
  // The alpha of a progressive image arrives in another order than its colour: the image is
  // shown once, at its end.
  if (!bAlpha && sStream.bProgressive && (iColortype == 12 || iColortype == 14))
    pData->sRow.fRowdisplay = nullptr;
  // Passes are decoded one by one only where each is shown; otherwise the library decodes the
  // whole stream once its last scan is in.
  sStream.bBuffered =
      sStream.bProgressive && pData->sProps.bDoprogressive && pData->sRow.fRowdisplay != nullptr;
  const int iComponents = bAlpha ? 1 : jpeg_colour_components(pData);
  pInfo->out_color_space = iComponents == 4 ? JCS_EXT_RGBA : bGrey ? JCS_GRAYSCALE : JCS_RGB;
  uint64_t iRowsize;
  if (!checked_size(pInfo->image_width, vexa_uint32(iComponents), 0, kMaxint32size, &iRowsize))
    return report_error(pData, VEXA_NOMEMORY);
  free_row(pData, sStream);
  if (vexa_retcode iRetcode = alloc_bytes(pData, uint64_t(iRowsize), &sStream.pRow))
    return iRetcode;
  sStream.iRowsize = vexa_uint32(iRowsize);
  return VEXA_NOERROR;
}

// Reads the scanlines of the open output pass until it is complete or the library suspends;
// *pbComplete tells which.
vexa_retcode read_scanlines(vexa_handle pData, vexa_jpegstream& sStream, bool bAlpha,
                            bool* pbComplete) {
  const jpeg_decompress_struct* pInfo = decoder(sStream);
  vexa_rowroutine fStore = bAlpha ? pData->sJpeg.fJpegalphastorerow : pData->sJpeg.fJpegstorerow;
  *pbComplete = false;
  while (pInfo->output_scanline < pInfo->output_height) {
    int iLines;
    pData->sJpeg.pJpegrow = bAlpha ? sStream.pRow : jpeg_colour_destination(pData, sStream.pRow);
    if (vexa_retcode iRetcode = run_step(pData, sStream, jpeg_step::read_scanline, &iLines))
      return iRetcode;
    clear_upper_vector_state();  // libjpeg-turbo's wide registers, before the row routines
    if (iLines == 0) return VEXA_NOERROR;
    if (fStore != nullptr)
      if (vexa_retcode iRetcode = fStore(pData)) return iRetcode;
  }
  *pbComplete = true;
  return VEXA_NOERROR;
}

// The output passes of a progressive stream: each shows the latest scan that has arrived, from
// its first row, until the last scan has been shown. *pbComplete is set when it has.
vexa_retcode read_passes(vexa_handle pData, vexa_jpegstream& sStream, bool bAlpha,
                         bool* pbComplete) {
  jpeg_decompress_struct* pInfo = decoder(sStream);
  *pbComplete = false;
  for (;;) {
    int iResult;
    if (!sStream.bOutputpass) {
      if (vexa_retcode iRetcode = run_step(pData, sStream, jpeg_step::start_output, &iResult))
        return iRetcode;
      if (iResult == 0) return VEXA_NOERROR;
      sStream.bOutputpass = true;
      if (!bAlpha) pData->sJpeg.iJpegrows = 0;
    }
    bool bPassdone;
    if (vexa_retcode iRetcode = read_scanlines(pData, sStream, bAlpha, &bPassdone)) return iRetcode;
    if (!bPassdone) return VEXA_NOERROR;
    if (vexa_retcode iRetcode = run_step(pData, sStream, jpeg_step::finish_output, &iResult))
      return iRetcode;
    if (iResult == 0) return VEXA_NOERROR;
    sStream.bOutputpass = false;
    // Every pass that reached the canvas is worth a refresh.
    if (pData->sProps.bDoprogressive && pData->sRow.fRowdisplay != nullptr)
      pData->sDisplay.bNeedrefresh = true;
    if (vexa_retcode iRetcode = run_step(pData, sStream, jpeg_step::input_complete, &iResult))
      return iRetcode;
    if (iResult != 0 && pInfo->output_scan_number == pInfo->input_scan_number) {
      *pbComplete = true;
      return VEXA_NOERROR;
    }
  }
}

// The library allocates outside the memory callbacks, so it is given what is left of the
// budget as its limit, which it keeps by failing cleanly (it has no backing store). Its one
// large block, the coefficients of the whole image that a multi-scan stream is decoded from,
// is counted in the budget as well until the decoder is destroyed, so that it is refused
// before the library starts and later allocations see it.
vexa_retcode budget_decoder(vexa_handle pData, vexa_jpegstream& sStream) {
  jpeg_decompress_struct* pInfo = decoder(sStream);
  if (const uint64_t iLimit = pData->sProps.iMemorylimit; iLimit != 0) {
    const uint64_t iLeft = iLimit > pData->sMemory.iUsed ? iLimit - pData->sMemory.iUsed : 0;
    // 0 would mean no limit to the library.
    pInfo->mem->max_memory_to_use =
        long(std::clamp<uint64_t>(iLeft, 1, uint64_t(std::numeric_limits<long>::max())));
  }
  if (!pInfo->buffered_image && !sStream.bProgressive) return VEXA_NOERROR;
  uint64_t iBytes = 0;
  for (int i = 0; i < pInfo->num_components; i++) {
    const jpeg_component_info& sComp = pInfo->comp_info[i];
    auto round_up = [](uint64_t v, uint64_t m) { return m == 0 ? v : (v + m - 1) / m * m; };
    iBytes += round_up(sComp.width_in_blocks, uint64_t(sComp.h_samp_factor)) *
              round_up(sComp.height_in_blocks, uint64_t(sComp.v_samp_factor)) * sizeof(JBLOCK);
  }
  if (!reserve_bytes(pData, iBytes)) {
    sStream.bFailed = true;
    return report_error(pData, VEXA_NOMEMORY);
  }
  sStream.iReserved = iBytes;
  return VEXA_NOERROR;
}

// Runs the decoder as far as the buffered bytes allow.
vexa_retcode decode(vexa_handle pData, vexa_jpegstream& sStream, bool bAlpha) {
  int iResult;
  if (!sStream.bHeaderread) {
    if (vexa_retcode iRetcode = run_step(pData, sStream, jpeg_step::read_header, &iResult))
      return iRetcode;
    if (iResult == 0) return VEXA_NOERROR;
    sStream.bHeaderread = true;
    if (vexa_retcode iRetcode = check_header(pData, sStream, bAlpha)) return iRetcode;
  }
  if (!sStream.bStarted) {
    decoder(sStream)->buffered_image = sStream.bBuffered;
    if (sStream.iReserved == 0)
      if (vexa_retcode iRetcode = budget_decoder(pData, sStream)) return iRetcode;
    if (vexa_retcode iRetcode = run_step(pData, sStream, jpeg_step::start_decompress, &iResult))
      return iRetcode;
    if (iResult == 0) return VEXA_NOERROR;
    sStream.bStarted = true;
  }
  bool bComplete;
  vexa_retcode iRetcode = sStream.bBuffered ? read_passes(pData, sStream, bAlpha, &bComplete)
                                            : read_scanlines(pData, sStream, bAlpha, &bComplete);
  if (iRetcode != VEXA_NOERROR || !bComplete) return iRetcode;
  if (vexa_retcode iFinish = run_step(pData, sStream, jpeg_step::finish_decompress, &iResult))
    return iFinish;
  if (iResult != 0) {
    sStream.bFinished = true;
    sStream.bHeaderread = sStream.bStarted = false;
  }
  return VEXA_NOERROR;
}

// Drops the bytes of the chunk the decoder asked to skip.
void apply_skip(vexa_jpegstream& sStream, const vexa_uint8** ppData, vexa_uint32* piLeft) {
  const vexa_uint32 iSkip = std::min(sStream.iSkipbytes, *piLeft);
  *ppData += iSkip;
  *piLeft -= iSkip;
  sStream.iSkipbytes -= iSkip;
}

vexa_retcode decompress_data(vexa_handle pData, vexa_jpegstream& sStream, bool bAlpha,
                             vexa_uint32 iRawlen, const vexa_uint8* pRawdata) {
  if (!sStream.bDecoding) return report_error(pData, VEXA_INTERNALERROR);
  if (sStream.bFailed) return VEXA_JPEGFAILED;  // reported when the library failed
  if (sStream.bFinished) return report_error(pData, VEXA_JDATTOOLONG);
  vexa_uint32 iLeft = iRawlen;
  while (iLeft > 0) {
    if (sStream.iSkipbytes != 0) {
      apply_skip(sStream, &pRawdata, &iLeft);
      if (iLeft == 0) break;
    }
    if (sStream.pNextbyte == nullptr || sStream.iBytesheld == 0) sStream.pNextbyte = sStream.pInbuf;
    const vexa_uint32 iOffset = vexa_uint32(sStream.pNextbyte - sStream.pInbuf);
    vexa_uint32 iEnd = iOffset + sStream.iBytesheld;
    if (iOffset != 0 && uint64_t(iEnd) + iLeft > sStream.iInbufsize) {
      std::memmove(sStream.pInbuf, sStream.pNextbyte, sStream.iBytesheld);
      sStream.pNextbyte = sStream.pInbuf;
      iEnd = sStream.iBytesheld;
    }
    const vexa_uint32 iCopy = std::min(sStream.iInbufsize - iEnd, iLeft);
    if (iCopy == 0) return report_error(pData, VEXA_JPEGBUFTOOSMALL);
    std::memcpy(sStream.pInbuf + iEnd, pRawdata, iCopy);
    sStream.iBytesheld += iCopy;
    pRawdata += iCopy;
    iLeft -= iCopy;
    if (vexa_retcode iRetcode = decode(pData, sStream, bAlpha)) return iRetcode;
    if (sStream.bFinished) {
      if (sStream.iBytesheld != 0 || iLeft != 0) return report_error(pData, VEXA_JDATTOOLONG);
      break;
    }
  }
  return VEXA_NOERROR;
}

}  // namespace

vexa_retcode vexajpeg_initialize(vexa_handle pData) {
  // Decoders of an image that never reached its end go first.
  for (vexa_jpegstream* pStream : {&pData->sJpeg.sColour, &pData->sJpeg.sAlpha}) {
    if (vexa_retcode iRetcode = decompress_free(pData, *pStream)) return iRetcode;
    reset_stream(*pStream);
  }
  pData->sJpeg.pJpegrow = nullptr;
  pData->sJpeg.iJpegrows = pData->sJpeg.iJpegalpharows = pData->sJpeg.iJpegdisprows = 0;
  return VEXA_NOERROR;
}

vexa_retcode vexajpeg_cleanup(vexa_handle pData) {
  release_stream(pData, pData->sJpeg.sColour);
  release_stream(pData, pData->sJpeg.sAlpha);
  pData->sJpeg = vexa_jngstate{};
  return VEXA_NOERROR;
}

vexa_retcode vexajpeg_decompressinit(vexa_handle pData) {
  return decompress_init(pData, pData->sJpeg.sColour);
}
vexa_retcode vexajpeg_decompressinit2(vexa_handle pData) {
  return decompress_init(pData, pData->sJpeg.sAlpha);
}

vexa_retcode vexajpeg_decompressdata(vexa_handle pData, vexa_uint32 iRawlen,
                                     const vexa_uint8* pRawdata) {
  return decompress_data(pData, pData->sJpeg.sColour, false, iRawlen, pRawdata);
}
vexa_retcode vexajpeg_decompressdata2(vexa_handle pData, vexa_uint32 iRawlen,
                                      const vexa_uint8* pRawdata) {
  return decompress_data(pData, pData->sJpeg.sAlpha, true, iRawlen, pRawdata);
}

vexa_retcode vexajpeg_decompressfree(vexa_handle pData) {
  return decompress_free(pData, pData->sJpeg.sColour);
}
vexa_retcode vexajpeg_decompressfree2(vexa_handle pData) {
  return decompress_free(pData, pData->sJpeg.sAlpha);
}

bool vexajpeg_ended_early(vexa_handle pData) {
  for (const vexa_jpegstream* pStream : {&pData->sJpeg.sColour, &pData->sJpeg.sAlpha})
    if (pStream->bDecoding && !pStream->bFinished && !pStream->bFailed) return true;
  return false;
}

vexa_retcode vexajpeg_report_early_end(vexa_handle pData) {
  return report_error(pData, VEXA_JPEGFAILED, JWRN_JPEG_EOF);
}

vexa_retcode vexajpeg_refuse_precision(vexa_handle pData) {
  return report_error(pData, VEXA_JPEGFAILED, JERR_BAD_PRECISION);
}

vexa_uint8 vexajpeg_refreshpass(vexa_handle pData) {
  vexa_jpegstream& sStream = pData->sJpeg.sColour;
  if (!sStream.bDecoding || sStream.bFailed || !sStream.bHeaderread || !sStream.bStarted ||
      !sStream.bBuffered)
    return 0;
  if (decoder(sStream)->input_scan_number <= 1) return 0;
  int iComplete;
  if (run_step(pData, sStream, jpeg_step::input_complete, &iComplete) != VEXA_NOERROR) return 0;
  return iComplete ? 7 : 3;
}

}  // namespace vexa

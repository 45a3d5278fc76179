// Display processing of the JNG chunks: JHDR, JDAT, JDAA, and IJNG inside a delta image.
#include "engine/core/errors.h"
#include "engine/display/display.h"
#include "engine/display/display_chunks.h"
#include "engine/jpeg/jpeg_glue.h"
#include "engine/objects/image_objects.h"
#include "engine/pixels/jng_rows.h"
#include "engine/pixels/rowkinds.h"
#include "engine/pixels/rowproc.h"
#include "engine/pixels/samples.h"

namespace vexa {
namespace {

// What the JNG colour types store and show, for 8-bit JPEG samples.
struct vexa_jngtype {
  vexa_rowroutine fStore;       // the colour scanline
  vexa_rowroutine fAlphastore;  // the scanline of a JPEG alpha stream
  vexa_rowkind iRetrieve;       // the kind whose retrieve routine reads the stored rows back
  bool bOpaque;
};

const vexa_jngtype* jng_type(vexa_uint8 iColortype) {
  static constexpr vexa_jngtype kTypes[4] = {
      {store_jpeg_g8, nullptr, kG8, true},
      {store_jpeg_rgb8, nullptr, kRgb8, true},
      {store_jpeg_ga8, store_jpeg_g8_alpha, kGa8, false},
      {store_jpeg_rgba8, store_jpeg_rgb8_alpha, kRgba8, false},
  };
  switch (iColortype) {
    case 8: return &kTypes[0];
    case 10: return &kTypes[1];
    case 12: return &kTypes[2];
    case 14: return &kTypes[3];
    default: return nullptr;
  }
}

// Depth 20 is an 8-bit stream followed (after JSEP) by a 12-bit one: the first is decoded.
vexa_uint8 decoded_depth(vexa_uint8 iJngbitdepth) {
  return iJngbitdepth == 20 ? 8 : iJngbitdepth;
}

void clear_jng_routines(vexa_handle pData) {
  clear_row_routines(pData);
  pData->sJpeg.fJpegstorerow = pData->sJpeg.fJpegalphastorerow = nullptr;
  pData->sJpeg.iJpegrows = pData->sJpeg.iJpegalpharows = pData->sJpeg.iJpegdisprows = 0;
}

vexa_retcode reset_jng_object(vexa_handle pData, vexa_image* pImage, bool bStore) {
  const vexa_imageheader& sHead = pData->sImage;
  if (vexa_retcode iRetcode = reset_object_details(
          pData, pImage, sHead.iDatawidth, sHead.iDataheight, decoded_depth(sHead.iJngbitdepth),
          sHead.iJngcolortype, sHead.iJngalphacompression, sHead.iJngalphafilter,
          sHead.iJngalphainterlace, true, bStore))
    return iRetcode;
  vexa_imagedata* pImagedata = pImage->pImagedata;
  pImagedata->iAlphabitdepth = sHead.iJngalphadepth;
  pImagedata->iAlphasampledepth = sHead.iJngalphadepth;
  pImagedata->iJpegcompression = sHead.iJngcompression;
  pImagedata->iJpeginterlace = sHead.iJnginterlace;
  return VEXA_NOERROR;
}

// Full rows of the image width, 8-bit pixels, shown from the JNG's own object, or, when it is
// not stored, from the pixel row libjpeg writes.
void choose_jng_rows(vexa_handle pData, vexa_image* pImage, bool bStore) {
  vexa_rowstate& sRow = pData->sRow;
  const vexa_imageheader& sHead = pData->sImage;
  sRow.iPassnr = -1;
  sRow.iCurrow = 0;
  sRow.iRowstep = 1;
  sRow.iFirstcol = 0;
  sRow.iColstep = 1;
  sRow.iRowpixels = vexa_int32(sHead.iDatawidth);
  sRow.iRowbufsize = 0;  // no raw rows unless the alpha comes as PNG rows
  sRow.bPixelrow16 = false;
  sRow.fRowinit = init_rowproc;
  pData->sDisplay.pRetrieveimage = pImage;

  const vexa_jngtype* pType = jng_type(sHead.iJngcolortype);
  pData->sJpeg.fJpegstorerow = bStore ? pType->fStore : show_jpeg_pixelrow;
  sRow.fRowretrieve = retrieve_routines[pType->iRetrieve];
  sRow.bPixelrowopaque = pType->bOpaque;
  if (pType->fAlphastore == nullptr) return;
  if (sHead.iJngalphacompression == 0)
    sRow.fRowinit = jpeg_alpha_init_routine(sHead.iJngalphadepth, sHead.iJngalphainterlace);
  else
    pData->sJpeg.fJpegalphastorerow = pType->fAlphastore;
}

}  // namespace

vexa_retcode process_display_jhdr(vexa_handle pData) {
  clear_jng_routines(pData);
  // The 8-bit library cannot decode 12-bit samples: refused before anything is allocated.
  if (pData->sImage.iJngbitdepth == 12) return vexajpeg_refuse_precision(pData);
  if (jng_type(pData->sImage.iJngcolortype) == nullptr)
    return report_error(pData, VEXA_INTERNALERROR);

  vexa_image* pImage = receiving_object(pData);
  // Colour and alpha arrive in separate streams, in any order: they are joined in the object.
  const bool bStore = jng_type(pData->sImage.iJngcolortype)->fAlphastore != nullptr ||
                      rows_need_store(pData, pImage, vexa_it_jng);
  if (pData->sDisplay.iBreakpoint == vexa_breakpoint::none)
    if (vexa_retcode iRetcode = reset_jng_object(pData, pImage, bStore)) return iRetcode;

  pData->sRow.pTargetimage = bStore ? pImage : nullptr;
  if (vexa_retcode iRetcode =
          start_image_layer(pData, pImage, vexa_it_jng, vexa_breakpoint::jngheader))
    return iRetcode;
  if (pData->sStatus.bTimerbreak) return VEXA_NOERROR;
  // Buffers of an image that never reached its end go before the new rows are chosen.
  if (vexa_retcode iRetcode = cleanup_rowproc(pData)) return iRetcode;
  choose_jng_rows(pData, pImage, bStore);
  if (vexa_retcode iRetcode = vexajpeg_initialize(pData)) return iRetcode;
  pData->sRow.iFiltertypeofs = 0;
  pData->sRow.iDataofs = 1;
  return VEXA_NOERROR;
}

vexa_retcode process_display_jdat(vexa_handle pData, vexa_uint32 iRawlen,
                                  const vexa_uint8* pRawdata) {
  if (vexa_retcode iRetcode = draw_pending_background(pData)) return iRetcode;
  if (!pData->sJpeg.sColour.bDecoding) {
    if (vexa_retcode iRetcode = run_pending_rowinit(pData)) return iRetcode;
    if (vexa_retcode iRetcode = vexajpeg_decompressinit(pData)) return iRetcode;
  }
  return vexajpeg_decompressdata(pData, iRawlen, pRawdata);
}

vexa_retcode process_display_jdaa(vexa_handle pData, vexa_uint32 iRawlen,
                                  const vexa_uint8* pRawdata) {
  if (!pData->sJpeg.sAlpha.bDecoding) {
    if (vexa_retcode iRetcode = run_pending_rowinit(pData)) return iRetcode;
    if (vexa_retcode iRetcode = vexajpeg_decompressinit2(pData)) return iRetcode;
  }
  return vexajpeg_decompressdata2(pData, iRawlen, pRawdata);
}

vexa_retcode process_display_ijng(vexa_handle pData) {
  pData->sImage.iDeltaimagetype = 2;
  return VEXA_NOERROR;
}

}  // namespace vexa

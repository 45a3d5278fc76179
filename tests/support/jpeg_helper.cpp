// JPEG streams for JNG test files.
#include "jpeg_helper.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

// clang-format off
#include <jpeglib.h>
// clang-format on

namespace vexatest {
namespace {

// libjpeg's error manager together with the place to jump back to. sMgr must stay the first
// member, because jump_on_error casts the library's jpeg_error_mgr pointer to the whole struct.
struct ErrorJump {
  jpeg_error_mgr sMgr;
  jmp_buf aJump;
};

// libjpeg does not expect error_exit to return, so this leaves through longjmp and makes the
// setjmp in decode_jpeg return 1.
void jump_on_error(j_common_ptr pInfo) {
  longjmp(reinterpret_cast<ErrorJump*>(pInfo->err)->aJump, 1);
}

void quiet(j_common_ptr) {}

}  // namespace

// Takes interleaved 8-bit samples, at least iWidth * iHeight * iComponents of them, with one
// component for grey or three for RGB. The standard error manager is kept, so a libjpeg error ends
// the process instead of returning.
Bytes encode_jpeg(uint32_t iWidth, uint32_t iHeight, int iComponents,
                  const std::vector<uint8_t>& aSamples, const JpegOptions& sOptions) {
  jpeg_compress_struct sInfo;
  jpeg_error_mgr sError;
  sInfo.err = jpeg_std_error(&sError);
  jpeg_create_compress(&sInfo);
  unsigned char* pOut = nullptr;
  unsigned long iOutsize = 0;
  // With a null buffer the library allocates the output itself and grows it as needed; the caller
  // has to release it with free().
  jpeg_mem_dest(&sInfo, &pOut, &iOutsize);
  sInfo.image_width = iWidth;
  sInfo.image_height = iHeight;
  sInfo.input_components = iComponents;
  sInfo.in_color_space = iComponents == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults depend on in_color_space and would overwrite quality, sampling and scan settings,
  // so those come afterwards.
  jpeg_set_defaults(&sInfo);
  jpeg_set_quality(&sInfo, sOptions.iQuality, TRUE);
  // Component 0 is luma and both chroma components stay at 1x1, so factors of 2 and 2 give chroma
  // at half size in both directions.
  if (iComponents == 3) {
    sInfo.comp_info[0].h_samp_factor = sOptions.iHsamp;
    sInfo.comp_info[0].v_samp_factor = sOptions.iVsamp;
  }
  if (sOptions.bProgressive) jpeg_simple_progression(&sInfo);
  jpeg_start_compress(&sInfo, TRUE);
  const size_t iStride = size_t(iWidth) * iComponents;
  while (sInfo.next_scanline < sInfo.image_height) {
    JSAMPROW pRow = const_cast<JSAMPROW>(&aSamples[sInfo.next_scanline * iStride]);
    jpeg_write_scanlines(&sInfo, &pRow, 1);
  }
  jpeg_finish_compress(&sInfo);
  // pOut and iOutsize are final only after jpeg_finish_compress; the copy must precede the free.
  Bytes aJpeg(pOut, pOut + iOutsize);
  jpeg_destroy_compress(&sInfo);
  free(pOut);
  return aJpeg;
}

// Returns a default DecodedJpeg when libjpeg reports an error, so callers never see partly decoded
// samples.
DecodedJpeg decode_jpeg(const Bytes& aJpeg) {
  DecodedJpeg sResult;
  jpeg_decompress_struct sInfo;
  ErrorJump sError;
  sInfo.err = jpeg_std_error(&sError.sMgr);
  sError.sMgr.error_exit = jump_on_error;
  sError.sMgr.output_message = quiet;
  jpeg_create_decompress(&sInfo);
  // Reached a second time, with a nonzero value, when a later library call fails.
  if (setjmp(sError.aJump)) {
    jpeg_destroy_decompress(&sInfo);
    return DecodedJpeg();
  }
  jpeg_mem_src(&sInfo, aJpeg.data(), static_cast<unsigned long>(aJpeg.size()));
  jpeg_read_header(&sInfo, TRUE);
  // Valid only once the header is read; it is also true for a sequential file with several scans.
  const bool bProgressive = jpeg_has_multiple_scans(&sInfo);
  // Computes the output dimensions, so they are read after it. For a multi-scan file it also takes
  // in all scans, which makes input_scan_number below the total.
  jpeg_start_decompress(&sInfo);
  sResult.iWidth = sInfo.output_width;
  sResult.iHeight = sInfo.output_height;
  sResult.iComponents = sInfo.output_components;
  const size_t iStride = size_t(sResult.iWidth) * sResult.iComponents;
  sResult.aSamples.resize(iStride * sResult.iHeight);
  while (sInfo.output_scanline < sInfo.output_height) {
    JSAMPROW pRow = &sResult.aSamples[sInfo.output_scanline * iStride];
    jpeg_read_scanlines(&sInfo, &pRow, 1);
  }
  sResult.iScans = bProgressive ? sInfo.input_scan_number : 1;
  jpeg_finish_decompress(&sInfo);
  jpeg_destroy_decompress(&sInfo);
  return sResult;
}

// Repeatable samples from gradients plus an 8x8 checkerboard of 0 or 48, wrapped to a byte. With
// seed 0, y 0 and c 0, x = 7 gives 21 and x = 8 gives 24 + 48 = 72.
std::vector<uint8_t> jpeg_pattern(uint32_t iWidth, uint32_t iHeight, int iComponents,
                                  uint32_t iSeed) {
  std::vector<uint8_t> aSamples;
  aSamples.reserve(size_t(iWidth) * iHeight * iComponents);
  for (uint32_t y = 0; y < iHeight; y++)
    for (uint32_t x = 0; x < iWidth; x++)
      for (int c = 0; c < iComponents; c++)
        aSamples.push_back(
            uint8_t((x * (3 + c) + y * (5 - c) + iSeed * 37 + ((x ^ y) & 8) * 6) & 0xFF));
  return aSamples;
}

namespace {

// Chunks of at most iPiece bytes of one type.
std::vector<std::pair<const char*, Bytes>> cut(const char* zType, const Bytes& aData,
                                               size_t iPiece) {
  std::vector<std::pair<const char*, Bytes>> aChunks;
  for (size_t iPos = 0; iPos < aData.size(); iPos += iPiece) {
    // Compares with the bytes left instead of adding first, so a huge iPiece cannot overflow. Ten
    // bytes with iPiece 4 give 4, 4 and 2; empty data gives no chunks. iPiece must be above 0 or
    // the loop never advances.
    const size_t iEnd = iPiece >= aData.size() - iPos ? aData.size() : iPos + iPiece;
    aChunks.emplace_back(zType, Bytes(aData.begin() + long(iPos), aData.begin() + long(iEnd)));
  }
  return aChunks;
}

// Alpha samples of the given depth, varying over the image.
std::vector<uint16_t> alpha_pattern(uint32_t iWidth, uint32_t iHeight, uint32_t iDepth) {
  std::vector<uint16_t> aAlpha;
  // Depths below 16 wrap at iMax + 1: at depth 2, x = 3 and y = 1 give 21 + 3 + 1 = 25, stored as
  // 1.
  const uint32_t iMax = (1u << iDepth) - 1;
  for (uint32_t y = 0; y < iHeight; y++)
    for (uint32_t x = 0; x < iWidth; x++)
      aAlpha.push_back(uint16_t(iDepth == 16 ? (x * 4099 + y * 997) & 0xFFFF
                                             : (x * 7 + y * 3 + (x / 3)) % (iMax + 1)));
  return aAlpha;
}

// Scales so that the largest sample becomes 255 (3 * 85, 15 * 17); 16-bit samples keep their high
// byte, 0x1234 becoming 0x12.
uint8_t alpha_to_8(uint16_t iSample, uint32_t iDepth) {
  switch (iDepth) {
    case 1: return uint8_t(iSample * 255);
    case 2: return uint8_t(iSample * 85);
    case 4: return uint8_t(iSample * 17);
    case 16: return uint8_t(iSample >> 8);
    default: return uint8_t(iSample);
  }
}

}  // namespace

// Appends everything from JHDR to IEND but no signature, and returns the 8-bit pixels a reader
// should get.
JngPixels add_jng(ChunkBuilder& sBuilder, const JngSpec& sSpec) {
  const bool bGrey = sSpec.iColortype == 8 || sSpec.iColortype == 12;
  const bool bAlpha = sSpec.iColortype == 12 || sSpec.iColortype == 14;
  const uint32_t w = sSpec.iWidth, h = sSpec.iHeight;
  const int iComponents = bGrey ? 1 : 3;
  JngPixels sPixels;
  sPixels.iWidth = w;
  sPixels.iHeight = h;
  // JNG types 8, 10, 12 and 14 become PNG types 0, 2, 4 and 6.
  sPixels.iColortype = (bGrey ? 0 : 2) + (bAlpha ? 4 : 0);
  sPixels.aJpeg =
      encode_jpeg(w, h, iComponents, jpeg_pattern(w, h, iComponents, sSpec.iSeed), sSpec.sJpeg);
  // JPEG is lossy, so the expected colours come from decoding the stream, not from the pattern.
  const DecodedJpeg sColour = decode_jpeg(sPixels.aJpeg);

  std::vector<uint8_t> aAlpha8;
  std::vector<std::pair<const char*, Bytes>> aAlphachunks;
  if (bAlpha && sSpec.iAlphacompression == 8) {
    const Bytes aJpeg = encode_jpeg(w, h, 1, jpeg_pattern(w, h, 1, sSpec.iSeed + 7), {});
    aAlpha8 = decode_jpeg(aJpeg).aSamples;
    aAlphachunks = cut("JDAA", aJpeg, sSpec.iPiece);
  } else if (bAlpha) {
    const ImageFormat sFormat{w, h, sSpec.iAlphadepth, 0};
    const std::vector<uint16_t> aSamples = alpha_pattern(w, h, sSpec.iAlphadepth);
    // The expected alpha is widened to 8 bits here, while the stream keeps the samples at their
    // own depth.
    for (uint16_t v : aSamples) aAlpha8.push_back(alpha_to_8(v, sSpec.iAlphadepth));
    const Bytes aRaw = pack_rows(sFormat, aSamples);
    const Bytes aZlib =
        deflate_bytes(encode_image(sFormat, aRaw, sSpec.iAlphainterlace != 0, sSpec.aAlphafilters));
    aAlphachunks = cut("IDAT", aZlib, sSpec.iPiece);
  }

  // Joins colour and alpha pixel by pixel, so type 14 yields R, G, B, A.
  for (size_t i = 0; i < size_t(w) * h; i++) {
    for (int c = 0; c < iComponents; c++)
      sPixels.aRaw.push_back(sColour.aSamples[i * iComponents + c]);
    if (bAlpha) sPixels.aRaw.push_back(aAlpha8[i]);
  }

  sBuilder.jhdr(w, h, sSpec.iColortype, sSpec.iSampledepth, 8, sSpec.sJpeg.bProgressive ? 8 : 0,
                bAlpha ? sSpec.iAlphadepth : 0, bAlpha ? sSpec.iAlphacompression : 0, 0,
                bAlpha ? sSpec.iAlphainterlace : 0);
  for (const auto& sExtra : sSpec.aExtra) sBuilder.chunk(sExtra.first.c_str(), sExtra.second);
  const auto aColourchunks = cut("JDAT", sPixels.aJpeg, sSpec.iPiece);
  size_t iAlphanext = 0;
  // Interleaving puts one alpha chunk after each colour chunk; the loop below appends the rest.
  // Three colour and five alpha chunks give C A C A C A A A.
  for (const auto& sChunk : aColourchunks) {
    sBuilder.chunk(sChunk.first, sChunk.second);
    if (sSpec.bInterleave && iAlphanext < aAlphachunks.size()) {
      sBuilder.chunk(aAlphachunks[iAlphanext].first, aAlphachunks[iAlphanext].second);
      iAlphanext++;
    }
  }
  for (; iAlphanext < aAlphachunks.size(); iAlphanext++)
    sBuilder.chunk(aAlphachunks[iAlphanext].first, aAlphachunks[iAlphanext].second);
  if (sSpec.iSampledepth == 20) {
    // The 12-bit stream that follows JSEP: an 8-bit decoder never reads it.
    sBuilder.chunk("JSEP");
    sBuilder.chunk("JDAT", Bytes{0xFF, 0xD8, 0xFF, 0xC1, 0x00, 0x0B, 0x0C, 0x12, 0x34});
  }
  sBuilder.iend();
  return sPixels;
}

// pPixels may be null when the expected pixels are not wanted.
Bytes jng_file(const JngSpec& sSpec, JngPixels* pPixels) {
  ChunkBuilder sBuilder;
  sBuilder.signature_jng();
  JngPixels sPixels = add_jng(sBuilder, sSpec);
  if (pPixels != nullptr) *pPixels = std::move(sPixels);
  return sBuilder.bytes();
}

// Writes the same pixels as an 8-bit PNG without signature. ihdr() must come first, since idat()
// takes its row layout from it.
void add_png_of(ChunkBuilder& sBuilder, const JngPixels& sPixels,
                const std::vector<std::pair<std::string, Bytes>>& aExtra) {
  sBuilder.ihdr(sPixels.iWidth, sPixels.iHeight, 8, sPixels.iColortype);
  for (const auto& sExtra : aExtra) sBuilder.chunk(sExtra.first.c_str(), sExtra.second);
  sBuilder.idat(sPixels.aRaw).iend();
}

Bytes png_file_of(const JngPixels& sPixels,
                  const std::vector<std::pair<std::string, Bytes>>& aExtra) {
  ChunkBuilder sBuilder;
  sBuilder.signature_png();
  add_png_of(sBuilder, sPixels, aExtra);
  return sBuilder.bytes();
}

}  // namespace vexatest

// libpng as the reference decoder.
#include "libpng_reference.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

namespace vexatest {
namespace {

// Decodes a PNG datastream held in memory with libpng, to give tests reference pixels and colour
// chunks. libpng_decode creates libpng's structs and hands libpng a MemoryReader on its own stack,
// from which read_from_memory serves the bytes. decode then reads the header, the colour chunks,
// the rows and the trailing chunks, in that order. A libpng error inside decode jumps back to its
// setjmp and becomes false, after which libpng_decode still destroys the structs.
struct MemoryReader {
  const uint8_t* pData;
  size_t iLen;
  size_t iPos;
};

void read_from_memory(png_structp pPng, png_bytep pOut, png_size_t iLen) {
  MemoryReader* r = static_cast<MemoryReader*>(png_get_io_ptr(pPng));
  // png_error does not return but jumps to the setjmp in decode, so nothing is copied. With 10
  // bytes in all and iPos at 8, a read of 4 gives 12 and stops here.
  if (r->iPos + iLen > r->iLen) png_error(pPng, "read past the end");
  std::memcpy(pOut, r->pData + r->iPos, iLen);
  r->iPos += iLen;
}

void take_colour_chunks(png_structp pPng, png_infop pInfo, LibpngImage& sImage) {
  png_fixed_point iGamma;
  sImage.bHasgama = png_get_gAMA_fixed(pPng, pInfo, &iGamma) != 0;
  sImage.iGamma = sImage.bHasgama ? uint32_t(iGamma) : 0;
  double w[8];
  sImage.bHaschrm =
      png_get_cHRM(pPng, pInfo, &w[0], &w[1], &w[2], &w[3], &w[4], &w[5], &w[6], &w[7]) != 0;
  if (sImage.bHaschrm) std::copy(w, w + 8, sImage.aChrm);
  sImage.bHassrgb = png_get_valid(pPng, pInfo, PNG_INFO_sRGB) != 0;
  sImage.bHasiccp = png_get_valid(pPng, pInfo, PNG_INFO_iCCP) != 0;
}

// The decode proper; no object with a destructor lives here, as libpng leaves by longjmp.
bool decode(png_structp pPng, png_infop pInfo, LibpngLayout eLayout, LibpngImage& sImage,
            std::vector<png_bytep>& aRows) {
  if (setjmp(png_jmpbuf(pPng))) return false;
  png_read_info(pPng, pInfo);
  sImage.iWidth = png_get_image_width(pPng, pInfo);
  sImage.iHeight = png_get_image_height(pPng, pInfo);
  take_colour_chunks(pPng, pInfo, sImage);
  if (eLayout == LibpngLayout::rgba8) {
    png_set_expand(pPng);
    png_set_strip_16(pPng);
    png_set_gray_to_rgb(pPng);
    png_set_add_alpha(pPng, 0xFF, PNG_FILLER_AFTER);
  }
  png_set_interlace_handling(pPng);
  // Brings pInfo in line with the transformations set above; the row size read next depends on it.
  // A 16-bit RGB row of 10 pixels is 60 bytes raw and 40 as rgba8.
  png_read_update_info(pPng, pInfo);
  sImage.iRowbytes = png_get_rowbytes(pPng, pInfo);
  sImage.aPixels.resize(sImage.iRowbytes * sImage.iHeight);
  aRows.resize(sImage.iHeight);
  for (uint32_t y = 0; y < sImage.iHeight; y++) aRows[y] = &sImage.aPixels[y * sImage.iRowbytes];
  png_read_image(pPng, aRows.data());
  png_read_end(pPng, nullptr);
  return true;
}

}  // namespace

bool libpng_decode(const uint8_t* pData, size_t iLen, LibpngLayout eLayout, LibpngImage& sImage) {
  png_structp pPng = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (pPng == nullptr) return false;
  png_infop pInfo = png_create_info_struct(pPng);
  MemoryReader sReader{pData, iLen, 0};
  png_set_read_fn(pPng, &sReader, read_from_memory);
  std::vector<png_bytep> aRows;
  const bool bOk = pInfo != nullptr && decode(pPng, pInfo, eLayout, sImage, aRows);
  png_destroy_read_struct(&pPng, &pInfo, nullptr);
  return bOk;
}

}  // namespace vexatest

// libpng as the reference decoder of the tests and the benchmark: one decode, in the layout
// the caller compares with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexatest {

enum class LibpngLayout {
  // 8-bit RGBA: palettes and tRNS expanded, 16-bit samples taken by their high byte, grey
  // turned into RGB, an opaque alpha added where there is none.
  rgba8,
  // The raw rows: packed samples, 16-bit big-endian, no transformation but interlacing undone.
  raw,
};

struct LibpngImage {
  uint32_t iWidth = 0, iHeight = 0;
  size_t iRowbytes = 0;          // bytes of one row of aPixels
  std::vector<uint8_t> aPixels;  // iHeight rows
  // The colour chunks libpng saw.
  bool bHasgama = false, bHaschrm = false, bHassrgb = false, bHasiccp = false;
  uint32_t iGamma = 0;   // times 100000
  double aChrm[8] = {};  // white x, y, red x, y, green x, y, blue x, y
};

// Decodes a PNG datastream into sImage; false when libpng rejects it. aPixels is resized, not
// refilled, so a caller that decodes the same image again reuses its buffer.
bool libpng_decode(const uint8_t* pData, size_t iLen, LibpngLayout eLayout, LibpngImage& sImage);

inline bool libpng_decode(const std::vector<uint8_t>& aData, LibpngLayout eLayout,
                          LibpngImage& sImage) {
  return libpng_decode(aData.data(), aData.size(), eLayout, sImage);
}

}  // namespace vexatest

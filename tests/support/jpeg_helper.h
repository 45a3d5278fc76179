// JPEG streams for JNG test files, written and read back with libjpeg directly, and the JNG
// datastreams built from them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "chunk_builder.h"

namespace vexatest {

struct JpegOptions {
  int iQuality = 90;
  bool bProgressive = false;
  // Luma sampling factors of a colour stream: 2x2 is 4:2:0, 2x1 4:2:2, 1x1 4:4:4, 4x1 4:1:1.
  int iHsamp = 2;
  int iVsamp = 2;
};

// Encodes 8-bit samples, iComponents (1 grey, 3 RGB) per pixel, row by row.
Bytes encode_jpeg(uint32_t iWidth, uint32_t iHeight, int iComponents,
                  const std::vector<uint8_t>& aSamples, const JpegOptions& sOptions = {});

// What libjpeg makes of a stream with its default settings: grey samples, or RGB for a colour
// stream. Empty when libjpeg fails.
struct DecodedJpeg {
  uint32_t iWidth = 0, iHeight = 0;
  int iComponents = 0;
  std::vector<uint8_t> aSamples;
  int iScans = 0;  // scans in the stream (more than 1: progressive)
};
DecodedJpeg decode_jpeg(const Bytes& aJpeg);

// Samples of a smooth test pattern with some detail: iComponents per pixel.
std::vector<uint8_t> jpeg_pattern(uint32_t iWidth, uint32_t iHeight, int iComponents,
                                  uint32_t iSeed = 1);

// A JNG image for the tests: JPEG colour from a test pattern, alpha as PNG rows or a second
// JPEG stream, chunks cut as asked.
struct JngSpec {
  uint32_t iWidth = 16;
  uint32_t iHeight = 16;
  uint32_t iColortype = 10;        // 8 grey, 10 colour, 12 grey + alpha, 14 colour + alpha
  uint32_t iSampledepth = 8;       // 20: JSEP and a second (unreadable) stream follow
  uint32_t iAlphadepth = 8;        // for 12 and 14
  uint32_t iAlphacompression = 0;  // 0 PNG rows in IDAT, 8 a JPEG stream in JDAA
  uint32_t iAlphainterlace = 0;    // 1 Adam7
  std::vector<int> aAlphafilters = {0};
  JpegOptions sJpeg;
  size_t iPiece = SIZE_MAX;  // largest JDAT, JDAA and IDAT chunk
  bool bInterleave = false;  // alpha chunks alternate with the JDAT chunks
  uint32_t iSeed = 1;
  std::vector<std::pair<std::string, Bytes>> aExtra;  // chunks after JHDR (gAMA, bKGD, ...)
};

// The pixels a JNG decodes to by libjpeg's own decoding and the alpha rules: 8-bit raw rows
// of PNG colour type 0, 2, 4 or 6.
struct JngPixels {
  uint32_t iWidth = 0, iHeight = 0;
  uint32_t iColortype = 0;
  Bytes aRaw;
  Bytes aJpeg;  // the colour stream
};

// Adds JHDR ... IEND to a builder and returns the pixels it must decode to.
JngPixels add_jng(ChunkBuilder& sBuilder, const JngSpec& sSpec);
// A whole JNG datastream.
Bytes jng_file(const JngSpec& sSpec, JngPixels* pPixels = nullptr);
// Adds IHDR ... IEND of the same pixels, with the same extra chunks, to a builder.
void add_png_of(ChunkBuilder& sBuilder, const JngPixels& sPixels,
                const std::vector<std::pair<std::string, Bytes>>& aExtra = {});
Bytes png_file_of(const JngPixels& sPixels,
                  const std::vector<std::pair<std::string, Bytes>>& aExtra = {});

}  // namespace vexatest

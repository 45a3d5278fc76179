// PNG and animated PNG (APNG) files from composed canvases, written with zlib in the smallest
// lossless form that holds every frame, frame by frame as they are made, into a file beside
// the output that takes the output's name only when it is complete.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vexaconv {

// A whole canvas: 8-bit RGB (3 channels) or RGBA (4), rows top to bottom without padding.
struct Image {
  uint32_t iWidth = 0, iHeight = 0, iChannels = 4;
  std::vector<uint8_t> aPixels;
  const uint8_t* row(uint32_t y) const { return &aPixels[size_t(y) * iWidth * iChannels]; }
};

// A part of a canvas: what one frame stores.
struct Area {
  uint32_t iX = 0, iY = 0, iWidth = 0, iHeight = 0;
};

// How the pixels are stored.
struct PngForm {
  uint8_t iColortype = 6;  // 0 grey, 2 RGB, 3 indexed, 4 grey and alpha, 6 RGBA
  uint8_t iDepth = 8;      // below 8 only for indexed and grey
  // Indexed: the colours as 0xRRGGBBAA, those that are not opaque first (they make the tRNS).
  std::vector<uint32_t> aPalette;
  uint32_t iTranslucent = 0;  // palette entries that are not opaque
};

// What the frames of an animation hold: every colour while there are at most 256, whether
// all are grey (and which greys), whether all are opaque. Then the smallest form for them.
class ColourSurvey {
 public:
  void add(const Image& sCanvas, const Area& sArea);
  // bPacked: fewer bits than 8 a sample where they suffice. Animations keep 8: decoders
  // (ffmpeg's among them) misplace packed frames that do not start on a byte.
  PngForm form(bool bPacked) const;

 private:
  bool know(uint32_t iRGBA);  // false once there are more than 256 colours
  bool bGrey = true, bOpaque = true, bFew = true;
  uint32_t iLast = 0;
  bool bHavelast = false;
  std::vector<uint32_t> aTable = std::vector<uint32_t>(1024, 0);  // open addressing, RGBA + 1
  std::vector<uint32_t> aColours;
  uint8_t aGreys[32] = {};  // a bit for every grey level seen
};

// Writes the frames one at a time. Without finish() (a failure on the way) the partial file
// is removed and the output is left as it was.
class PngWriter {
 public:
  // iPlays: how often the animation plays (0 for ever); bAnimated false writes a plain PNG
  // of the one frame given.
  PngWriter(std::string zPath, uint32_t iWidth, uint32_t iHeight, PngForm sForm, bool bAnimated,
            uint32_t iPlays);
  ~PngWriter();
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;

  // The part sArea of sCanvas, shown for iDelayms. The first frame is the whole canvas. Each
  // returns an empty text on success, else what went wrong.
  std::string add(const Image& sCanvas, const Area& sArea, uint32_t iDelayms);
  std::string finish();

 private:
  std::string begin();
  std::string frame_control(const Area& sArea, uint32_t iDelayms);
  std::string image_data(const Image& sCanvas, const Area& sArea);
  std::string chunk(const char* zType, const uint8_t* pData, size_t iLength);
  // The image data of one frame: begun with its size, a filtered row at a time from
  // aFiltered, then ended; the compressed data goes out as it comes.
  std::string data_begin(size_t iBytes);
  std::string data_row();
  std::string data_end();
  std::string flush_deflate(int iFlush);
  std::string emit_data(size_t iBytes);
  void convert_row(const uint8_t* pIn, size_t iPixels, uint32_t iChannels, uint8_t* pOut);
  uint8_t index_of(uint32_t iRGBA);

  std::string zPath, zTemporary;
  uint32_t iWidth, iHeight;
  PngForm sForm;
  bool bAnimated;
  uint32_t iPlays;
  FILE* pFile = nullptr;
  bool bFailed = false, bFinished = false;
  long iActlat = -1;  // where acTL's data begins, patched with the frame count at the end
  uint32_t iFrames = 0, iSequence = 0;
  z_stream sZ{};
  bool bDeflating = false;
  void* pCompressor = nullptr;               // libdeflate's, where it is built in
  std::vector<uint8_t> aWhole, aCompressed;  // for it: a frame's filtered and deflated data
  std::vector<uint8_t> aOut, aRow, aPrior, aFiltered, aTry;
  std::vector<uint32_t> aIndex;  // open addressing: RGBA + 1, and the index beside it
};

// A plain PNG of a whole canvas, in its smallest form. Empty text on success.
std::string write_png(const std::string& zPath, const Image& sImage);

}  // namespace vexaconv

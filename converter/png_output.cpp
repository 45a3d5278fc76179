// PNG and APNG output. libpng writes the signature, IHDR, the first frame's IDAT and IEND;
// acTL, fcTL and fdAT go in between through png_write_chunk, their image data filtered and
// deflated here.
#include "png_output.h"

#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace vexaconv {

namespace {

void put_u32(std::vector<uint8_t>& a, uint32_t v) {
  a.push_back(uint8_t(v >> 24));
  a.push_back(uint8_t(v >> 16));
  a.push_back(uint8_t(v >> 8));
  a.push_back(uint8_t(v));
}

void put_u16(std::vector<uint8_t>& a, uint32_t v) {
  a.push_back(uint8_t(v >> 8));
  a.push_back(uint8_t(v));
}

uint8_t paeth(int a, int b, int c) {
  int p = a + b - c;
  int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return uint8_t(a);
  return uint8_t(pb <= pc ? b : c);
}

// The image's rows, each filtered with the type that gives the smallest sum of absolute
// (signed) bytes, the usual choice of PNG encoders, then deflated into one zlib stream.
bool encode_image(const Image& sImage, std::vector<uint8_t>& aZlib) {
  const size_t iBpp = sImage.iChannels;
  const size_t iRowbytes = size_t(sImage.iWidth) * iBpp;
  std::vector<uint8_t> aFiltered;
  aFiltered.reserve((iRowbytes + 1) * sImage.iHeight);
  std::vector<uint8_t> aPrior(iRowbytes, 0), aTry(iRowbytes), aBest(iRowbytes);
  for (uint32_t y = 0; y < sImage.iHeight; y++) {
    const uint8_t* pRow = sImage.row(y);
    uint64_t iBestsum = UINT64_MAX;
    uint8_t iBesttype = 0;
    for (uint8_t iType = 0; iType < 5; iType++) {
      uint64_t iSum = 0;
      for (size_t i = 0; i < iRowbytes; i++) {
        int a = i >= iBpp ? pRow[i - iBpp] : 0;
        int b = aPrior[i];
        int c = i >= iBpp ? aPrior[i - iBpp] : 0;
        uint8_t iPredict = 0;
        switch (iType) {
          case 1: iPredict = uint8_t(a); break;
          case 2: iPredict = uint8_t(b); break;
          case 3: iPredict = uint8_t((a + b) / 2); break;
          case 4: iPredict = paeth(a, b, c); break;
          default: break;
        }
        aTry[i] = uint8_t(pRow[i] - iPredict);
        iSum += aTry[i] < 128 ? aTry[i] : 256 - aTry[i];
      }
      if (iSum < iBestsum) {
        iBestsum = iSum;
        iBesttype = iType;
        aBest.swap(aTry);
      }
    }
    aFiltered.push_back(iBesttype);
    aFiltered.insert(aFiltered.end(), aBest.begin(), aBest.end());
    aPrior.assign(pRow, pRow + iRowbytes);
  }
  uLongf iSize = compressBound(uLong(aFiltered.size()));
  aZlib.resize(iSize);
  if (compress2(aZlib.data(), &iSize, aFiltered.data(), uLong(aFiltered.size()), 9) != Z_OK)
    return false;
  aZlib.resize(iSize);
  return true;
}

struct WriteState {
  std::string zError;
};

void on_png_error(png_structp pPng, png_const_charp zMessage) {
  static_cast<WriteState*>(png_get_error_ptr(pPng))->zError = zMessage;
  png_longjmp(pPng, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

// Writes sImage as a PNG with libpng; fExtra writes chunks after IHDR (bBeforeidat) and again
// after the image data.
std::string write_with_libpng(const std::string& zPath, const Image& sImage,
                              const std::function<void(png_structp, bool bBeforeidat)>& fExtra) {
  FILE* pFile = std::fopen(zPath.c_str(), "wb");
  if (pFile == nullptr) return "cannot create '" + zPath + "': " + std::strerror(errno);
  WriteState sState;
  png_structp pPng =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &sState, on_png_error, on_png_warning);
  png_infop pInfo = pPng != nullptr ? png_create_info_struct(pPng) : nullptr;
  if (pInfo == nullptr) {
    png_destroy_write_struct(&pPng, nullptr);
    std::fclose(pFile);
    return "out of memory";
  }
  std::vector<png_bytep> aRows(sImage.iHeight);
  for (uint32_t y = 0; y < sImage.iHeight; y++) aRows[y] = const_cast<png_bytep>(sImage.row(y));
  // Nothing with a destructor is created between here and the end of the block.
  if (setjmp(png_jmpbuf(pPng)) == 0) {
    png_init_io(pPng, pFile);
    png_set_IHDR(pPng, pInfo, sImage.iWidth, sImage.iHeight, 8,
                 sImage.iChannels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(pPng, 9);
    png_write_info(pPng, pInfo);
    if (fExtra) fExtra(pPng, true);
    png_write_image(pPng, aRows.data());
    if (fExtra) fExtra(pPng, false);
    png_write_end(pPng, pInfo);
  }
  png_destroy_write_struct(&pPng, &pInfo);
  if (std::fclose(pFile) != 0 && sState.zError.empty())
    sState.zError = "cannot write '" + zPath + "': " + std::strerror(errno);
  return sState.zError;
}

// The fcTL delay is a fraction of two 16-bit numbers: milliseconds over 1000, reduced.
void delay_fraction(uint32_t iMs, uint16_t& iNum, uint16_t& iDen) {
  uint32_t a = iMs, b = 1000;
  while (b != 0) {
    uint32_t t = a % b;
    a = b;
    b = t;
  }
  uint32_t iGcd = iMs == 0 ? 1000 : a;
  iNum = uint16_t(iMs / iGcd);
  iDen = uint16_t(1000 / iGcd);
}

// The longest delay one fcTL holds exactly (as milliseconds over 1000); longer ones continue
// in frames that store one unchanged pixel.
constexpr uint32_t kMaxdelay = 65000;

}  // namespace

std::string write_png(const std::string& zPath, const Image& sImage) {
  return write_with_libpng(zPath, sImage, nullptr);
}

std::string write_apng(const std::string& zPath, const std::vector<AnimationFrame>& aFrames,
                       uint32_t iPlays, const std::function<void(size_t, size_t)>& fProgress) {
  if (aFrames.empty()) return "no frame to write";
  // A piece is one fcTL: a frame, or the continuation of a frame's long delay, which stores
  // the frame's first pixel again.
  struct Piece {
    const AnimationFrame* pFrame;
    bool bWhole;
    uint32_t iDelay;
  };
  std::vector<Piece> aPieces;
  for (const AnimationFrame& sFrame : aFrames) {
    if (sFrame.sPixels.iWidth == 0 || sFrame.sPixels.iHeight == 0) return "empty frame";
    uint32_t iLeft = sFrame.iDelayms;
    bool bWhole = true;
    do {
      uint32_t iDelay = iLeft > kMaxdelay ? kMaxdelay : iLeft;
      aPieces.push_back({&sFrame, bWhole, iDelay});
      iLeft -= iDelay;
      bWhole = false;
    } while (iLeft > 0);
  }
  auto pixels_of = [](const Piece& sPiece) {
    if (sPiece.bWhole) return sPiece.pFrame->sPixels;
    const Image& sAll = sPiece.pFrame->sPixels;
    Image sOne;
    sOne.iWidth = sOne.iHeight = 1;
    sOne.iChannels = sAll.iChannels;
    sOne.aPixels.assign(sAll.aPixels.begin(), sAll.aPixels.begin() + sAll.iChannels);
    return sOne;
  };

  uint32_t iSequence = 0;
  std::string zError;
  auto fctl = [&](png_structp pPng, const Piece& sPiece) {
    std::vector<uint8_t> a;
    uint16_t iNum, iDen;
    delay_fraction(sPiece.iDelay, iNum, iDen);
    put_u32(a, iSequence++);
    put_u32(a, sPiece.bWhole ? sPiece.pFrame->sPixels.iWidth : 1);
    put_u32(a, sPiece.bWhole ? sPiece.pFrame->sPixels.iHeight : 1);
    put_u32(a, sPiece.pFrame->iX);
    put_u32(a, sPiece.pFrame->iY);
    put_u16(a, iNum);
    put_u16(a, iDen);
    a.push_back(0);  // dispose: none, the canvas stays as the frame left it
    a.push_back(0);  // blend: source, the rectangle replaces what was there
    png_write_chunk(pPng, reinterpret_cast<png_const_bytep>("fcTL"), a.data(), a.size());
  };
  auto extra = [&](png_structp pPng, bool bBeforeidat) {
    if (bBeforeidat) {
      std::vector<uint8_t> a;
      put_u32(a, uint32_t(aPieces.size()));
      put_u32(a, iPlays);
      png_write_chunk(pPng, reinterpret_cast<png_const_bytep>("acTL"), a.data(), a.size());
      fctl(pPng, aPieces[0]);
      return;
    }
    for (size_t i = 1; i < aPieces.size(); i++) {
      fctl(pPng, aPieces[i]);
      std::vector<uint8_t> aZlib;
      if (!encode_image(pixels_of(aPieces[i]), aZlib)) {
        zError = "compression failed";
        return;
      }
      std::vector<uint8_t> a;
      put_u32(a, iSequence++);
      a.insert(a.end(), aZlib.begin(), aZlib.end());
      png_write_chunk(pPng, reinterpret_cast<png_const_bytep>("fdAT"), a.data(), a.size());
      if (fProgress) fProgress(i + 1, aPieces.size());
    }
  };
  // The first frame is the default image: libpng writes it as the PNG's own image data.
  std::string zWritten = write_with_libpng(zPath, aFrames[0].sPixels, extra);
  return zWritten.empty() ? zError : zWritten;
}

}  // namespace vexaconv

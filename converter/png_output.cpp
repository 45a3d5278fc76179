// PNG and APNG output: signature, IHDR, PLTE and tRNS for an indexed form, acTL, then for every
// frame an fcTL and its image data (IDAT for the first frame, the default image, fdAT after),
// each row filtered and deflated as it is converted, so that no frame is held compressed or
// whole beside the canvas.
#include "png_output.h"

#include <fcntl.h>
#include <unistd.h>
#if VEXACONV_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vexaconv {

namespace {

// Deflate as most PNG writers do: level 6 is nearly as small as 9 and much faster. libdeflate,
// where it is built in, compresses a frame at that level in less than half of zlib's time and
// a little smaller; zlib streams it row by row otherwise.
constexpr int kLevel = 6;
// Compressed data goes out in chunks of at most this many bytes.
constexpr size_t kChunkdata = 65536;
// The longest delay one fcTL holds exactly (as milliseconds over 1000); longer ones continue
// in frames that store one unchanged pixel.
constexpr uint32_t kMaxdelay = 65000;

void put_u32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

void put_u16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}

uint32_t rgba_at(const uint8_t* p, uint32_t iChannels) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 |
         (iChannels == 4 ? p[3] : 255u);
}

// A slot of the open-addressing colour tables: 1024 slots for at most 257 colours.
size_t slot_of(uint32_t iRGBA) {
  return (iRGBA * 2654435761u) >> 22;
}

uint8_t paeth(int a, int b, int c) {
  int p = a + b - c;
  int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return uint8_t(a);
  return uint8_t(pb <= pc ? b : c);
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

// A name beside the output that no other writer uses.
std::string temporary_beside(const std::string& zPath, int iTry) {
  static std::atomic<unsigned> gCounter{0};
  return zPath + ".part-" + std::to_string(getpid()) + "-" + std::to_string(gCounter++) + "-" +
         std::to_string(iTry);
}

}  // namespace

// ---- the survey

bool ColourSurvey::know(uint32_t iRGBA) {
  const uint32_t iKey = iRGBA + 1;  // 0 marks an empty slot; 0xFFFFFFFF wraps to it too
  if (iKey == 0) {
    if (std::find(aColours.begin(), aColours.end(), iRGBA) != aColours.end()) return true;
  } else {
    for (size_t i = slot_of(iRGBA);; i = (i + 1) & 1023) {
      if (aTable[i] == iKey) return true;
      if (aTable[i] == 0) {
        aTable[i] = iKey;
        break;
      }
    }
  }
  aColours.push_back(iRGBA);
  return aColours.size() <= 256;
}

void ColourSurvey::add(const Image& sCanvas, const Area& sArea) {
  const uint32_t c = sCanvas.iChannels;
  for (uint32_t y = sArea.iY; y < sArea.iY + sArea.iHeight; y++) {
    const uint8_t* p = sCanvas.row(y) + size_t(sArea.iX) * c;
    for (uint32_t x = 0; x < sArea.iWidth; x++, p += c) {
      if (c == 4 && p[3] != 255) bOpaque = false;
      if (bGrey) {
        if (p[0] != p[1] || p[1] != p[2])
          bGrey = false;
        else
          aGreys[p[0] >> 3] |= uint8_t(1 << (p[0] & 7));
      }
      if (!bFew) {
        if (!bGrey && !bOpaque) return;  // nothing more to learn from this frame
        continue;
      }
      const uint32_t iRGBA = rgba_at(p, c);
      if (bHavelast && iRGBA == iLast) continue;
      iLast = iRGBA;
      bHavelast = true;
      if (!know(iRGBA)) {
        bFew = false;
        aColours.clear();
        aTable.clear();
      }
    }
  }
}

PngForm ColourSurvey::form(bool bPacked) const {
  PngForm s;
  if (bGrey && bOpaque) {
    // Grey: the fewest bits whose levels, scaled to 8 bits, are every grey seen.
    s.iColortype = 0;
    for (uint8_t iDepth : {1, 2, 4}) {
      if (!bPacked) break;
      const uint32_t iStep = 255 / ((1u << iDepth) - 1);
      bool bFits = true;
      for (uint32_t v = 0; v < 256 && bFits; v++)
        if ((aGreys[v >> 3] >> (v & 7) & 1) != 0 && v % iStep != 0) bFits = false;
      if (bFits) {
        s.iDepth = iDepth;
        return s;
      }
    }
    return s;
  }
  if (bFew) {
    s.iColortype = 3;
    s.aPalette = aColours;
    // The entries that are not opaque first, so that the tRNS is as short as it can be.
    std::stable_partition(s.aPalette.begin(), s.aPalette.end(),
                          [](uint32_t v) { return (v & 0xFF) != 255; });
    for (uint32_t v : s.aPalette) s.iTranslucent += (v & 0xFF) != 255;
    const size_t n = s.aPalette.size();
    s.iDepth = !bPacked ? 8 : n <= 2 ? 1 : n <= 4 ? 2 : n <= 16 ? 4 : 8;
    return s;
  }
  s.iColortype = bGrey ? 4 : bOpaque ? 2 : 6;
  return s;
}

// ---- the writer

PngWriter::PngWriter(std::string zPath, uint32_t iWidth, uint32_t iHeight, PngForm sForm,
                     bool bAnimated, uint32_t iPlays)
    : zPath(std::move(zPath)),
      iWidth(iWidth),
      iHeight(iHeight),
      sForm(std::move(sForm)),
      bAnimated(bAnimated),
      iPlays(iPlays) {}

PngWriter::~PngWriter() {
  if (bDeflating) deflateEnd(&sZ);
#if VEXACONV_LIBDEFLATE
  if (pCompressor != nullptr)
    libdeflate_free_compressor(static_cast<libdeflate_compressor*>(pCompressor));
#endif
  if (pFile != nullptr) std::fclose(pFile);
  if (!bFinished && !zTemporary.empty()) std::remove(zTemporary.c_str());
}

std::string PngWriter::chunk(const char* zType, const uint8_t* pData, size_t iLength) {
  uint8_t aHead[8];
  put_u32(aHead, uint32_t(iLength));
  std::memcpy(aHead + 4, zType, 4);
  uint32_t iCrc = uint32_t(crc32(0, aHead + 4, 4));
  if (iLength > 0) iCrc = uint32_t(crc32(iCrc, pData, uInt(iLength)));
  uint8_t aCrc[4];
  put_u32(aCrc, iCrc);
  if (std::fwrite(aHead, 1, 8, pFile) != 8 ||
      (iLength > 0 && std::fwrite(pData, 1, iLength, pFile) != iLength) ||
      std::fwrite(aCrc, 1, 4, pFile) != 4)
    return "cannot write '" + zPath + "': " + std::strerror(errno);
  return "";
}

std::string PngWriter::begin() {
  for (int iTry = 0; iTry < 100 && pFile == nullptr; iTry++) {
    zTemporary = temporary_beside(zPath, iTry);
    const int iFd = open(zTemporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (iFd < 0) {
      if (errno == EEXIST) continue;
      const std::string zWhy = std::strerror(errno);
      zTemporary.clear();
      return "cannot create '" + zPath + "': " + zWhy;
    }
    pFile = fdopen(iFd, "wb");
    if (pFile == nullptr) close(iFd);
  }
  if (pFile == nullptr) {
    zTemporary.clear();
    return "cannot create '" + zPath + "'";
  }
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (std::fwrite(kSignature, 1, 8, pFile) != 8) return "cannot write '" + zPath + "'";
  uint8_t aIhdr[13] = {};
  put_u32(aIhdr, iWidth);
  put_u32(aIhdr + 4, iHeight);
  aIhdr[8] = sForm.iDepth;
  aIhdr[9] = sForm.iColortype;
  if (std::string z = chunk("IHDR", aIhdr, 13); !z.empty()) return z;
  if (sForm.iColortype == 3) {
    std::vector<uint8_t> aPlte, aTrns;
    for (uint32_t v : sForm.aPalette) {
      aPlte.insert(aPlte.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8)});
      if (aTrns.size() < sForm.iTranslucent) aTrns.push_back(uint8_t(v));
    }
    if (std::string z = chunk("PLTE", aPlte.data(), aPlte.size()); !z.empty()) return z;
    if (!aTrns.empty())
      if (std::string z = chunk("tRNS", aTrns.data(), aTrns.size()); !z.empty()) return z;
    aIndex.assign(1024, 0);
    for (size_t i = 0; i < sForm.aPalette.size(); i++) {
      size_t s = slot_of(sForm.aPalette[i]);
      while (aIndex[s] != 0) s = (s + 1) & 1023;
      aIndex[s] = uint32_t(i) | 0x100u;  // the index, marked as taken
    }
  }
  if (bAnimated) {
    uint8_t aActl[8];
    put_u32(aActl, 0);  // the frame count, patched at the end
    put_u32(aActl + 4, iPlays);
    iActlat = std::ftell(pFile) + 8;
    if (std::string z = chunk("acTL", aActl, 8); !z.empty()) return z;
  }
#if VEXACONV_LIBDEFLATE
  pCompressor = libdeflate_alloc_compressor(kLevel);
  if (pCompressor == nullptr) return "out of memory";
#else
  if (deflateInit(&sZ, kLevel) != Z_OK) return "out of memory";
  bDeflating = true;
#endif
  aOut.resize(4 + kChunkdata);
  return "";
}

uint8_t PngWriter::index_of(uint32_t iRGBA) {
  for (size_t s = slot_of(iRGBA);; s = (s + 1) & 1023) {
    const uint32_t v = aIndex[s];
    if (v == 0) return 0;  // not surveyed: cannot happen when the survey saw every frame
    if (sForm.aPalette[v & 0xFF] == iRGBA) return uint8_t(v & 0xFF);
  }
}

void PngWriter::convert_row(const uint8_t* pIn, size_t iPixels, uint32_t c, uint8_t* pOut) {
  const uint8_t iType = sForm.iColortype, iDepth = sForm.iDepth;
  if (iDepth < 8) {
    // Packed samples, the first pixel in the highest bits of a byte.
    const uint32_t iPerbyte = 8 / iDepth;
    const uint32_t iStep = 255 / ((1u << iDepth) - 1);
    std::memset(pOut, 0, (iPixels + iPerbyte - 1) / iPerbyte);
    uint32_t iLast = 0;
    uint8_t iLastindex = 0;
    bool bHave = false;
    for (size_t i = 0; i < iPixels; i++, pIn += c) {
      uint32_t v;
      if (iType == 0) {
        v = pIn[0] / iStep;
      } else {
        const uint32_t iRGBA = rgba_at(pIn, c);
        if (!bHave || iRGBA != iLast) iLastindex = index_of(iRGBA), iLast = iRGBA, bHave = true;
        v = iLastindex;
      }
      pOut[i / iPerbyte] |= uint8_t(v << (8 - iDepth - (i % iPerbyte) * iDepth));
    }
    return;
  }
  switch (iType) {
    case 0:
      for (size_t i = 0; i < iPixels; i++, pIn += c) *pOut++ = pIn[0];
      break;
    case 2:
      for (size_t i = 0; i < iPixels; i++, pIn += c) {
        *pOut++ = pIn[0];
        *pOut++ = pIn[1];
        *pOut++ = pIn[2];
      }
      break;
    case 3: {
      uint32_t iLast = 0;
      uint8_t iLastindex = 0;
      bool bHave = false;
      for (size_t i = 0; i < iPixels; i++, pIn += c) {
        const uint32_t iRGBA = rgba_at(pIn, c);
        if (!bHave || iRGBA != iLast) iLastindex = index_of(iRGBA), iLast = iRGBA, bHave = true;
        *pOut++ = iLastindex;
      }
      break;
    }
    case 4:
      for (size_t i = 0; i < iPixels; i++, pIn += c) {
        *pOut++ = pIn[0];
        *pOut++ = c == 4 ? pIn[3] : 255;
      }
      break;
    default:
      for (size_t i = 0; i < iPixels; i++, pIn += c) {
        *pOut++ = pIn[0];
        *pOut++ = pIn[1];
        *pOut++ = pIn[2];
        *pOut++ = c == 4 ? pIn[3] : 255;
      }
      break;
  }
}

// A piece of compressed data already in aOut behind its 4 bytes of room, as an IDAT (the
// first frame) or an fdAT chunk, which begins with its sequence number.
std::string PngWriter::emit_data(size_t iBytes) {
  const bool bFdat = iFrames > 0;
  if (bFdat) put_u32(aOut.data(), iSequence++);
  return chunk(bFdat ? "fdAT" : "IDAT", bFdat ? aOut.data() : aOut.data() + 4,
               iBytes + (bFdat ? 4 : 0));
}

#if VEXACONV_LIBDEFLATE

std::string PngWriter::data_begin(size_t iBytes) {
  aWhole.clear();
  aWhole.reserve(iBytes);
  return "";
}

std::string PngWriter::data_row() {
  aWhole.insert(aWhole.end(), aFiltered.begin(), aFiltered.end());
  return "";
}

std::string PngWriter::data_end() {
  auto* pC = static_cast<libdeflate_compressor*>(pCompressor);
  aCompressed.resize(libdeflate_zlib_compress_bound(pC, aWhole.size()));
  const size_t iSize = libdeflate_zlib_compress(pC, aWhole.data(), aWhole.size(),
                                                aCompressed.data(), aCompressed.size());
  if (iSize == 0) return "compression failed";
  for (size_t iAt = 0; iAt < iSize; iAt += kChunkdata) {
    const size_t n = std::min(kChunkdata, iSize - iAt);
    std::memcpy(aOut.data() + 4, aCompressed.data() + iAt, n);
    if (std::string z = emit_data(n); !z.empty()) return z;
  }
  return "";
}

#else

std::string PngWriter::data_begin(size_t) {
  deflateReset(&sZ);
  sZ.avail_out = uInt(kChunkdata);
  return "";
}

std::string PngWriter::data_row() {
  sZ.next_in = aFiltered.data();
  sZ.avail_in = uInt(aFiltered.size());
  return flush_deflate(Z_NO_FLUSH);
}

std::string PngWriter::data_end() {
  return flush_deflate(Z_FINISH);
}

// Deflates what zlib was given, handing every full piece on.
std::string PngWriter::flush_deflate(int iFlush) {
  for (;;) {
    sZ.next_out = aOut.data() + 4 + (kChunkdata - sZ.avail_out);
    const int iRc = deflate(&sZ, iFlush);
    if (iRc == Z_STREAM_ERROR) return "compression failed";
    const bool bFull = sZ.avail_out == 0;
    const bool bDone = iFlush == Z_FINISH && iRc == Z_STREAM_END;
    if (bFull || (bDone && sZ.avail_out < kChunkdata)) {
      if (std::string z = emit_data(kChunkdata - sZ.avail_out); !z.empty()) return z;
      sZ.avail_out = uInt(kChunkdata);
    }
    if (bDone) return "";
    if (iFlush != Z_FINISH && sZ.avail_in == 0 && !bFull) return "";
  }
}

#endif

std::string PngWriter::image_data(const Image& sCanvas, const Area& sArea) {
  const uint32_t iBits = sForm.iDepth * (sForm.iColortype == 2   ? 3
                                         : sForm.iColortype == 4 ? 2
                                         : sForm.iColortype == 6 ? 4
                                                                 : 1);
  const size_t iRowbytes = (size_t(sArea.iWidth) * iBits + 7) / 8;
  const size_t iBpp = std::max<size_t>(1, iBits / 8);
  // Palette indices and packed samples predict badly: those rows are stored unfiltered.
  const bool bFilter = sForm.iColortype != 3 && sForm.iDepth == 8;
  aRow.assign(iRowbytes, 0);
  aPrior.assign(iRowbytes, 0);
  aFiltered.assign(iRowbytes + 1, 0);
  aTry.assign(iRowbytes, 0);
  if (std::string z = data_begin((iRowbytes + 1) * sArea.iHeight); !z.empty()) return z;
  for (uint32_t y = sArea.iY; y < sArea.iY + sArea.iHeight; y++) {
    convert_row(sCanvas.row(y) + size_t(sArea.iX) * sCanvas.iChannels, sArea.iWidth,
                sCanvas.iChannels, aRow.data());
    if (!bFilter) {
      aFiltered[0] = 0;
      std::memcpy(&aFiltered[1], aRow.data(), iRowbytes);
    } else {
      // Each row with the filter that gives the smallest sum of absolute (signed) bytes.
      uint64_t iBestsum = UINT64_MAX;
      for (uint8_t iType = 0; iType < 5; iType++) {
        uint64_t iSum = 0;
        const uint8_t* r = aRow.data();
        const uint8_t* u = aPrior.data();
        for (size_t i = 0; i < iRowbytes; i++) {
          const int a = i >= iBpp ? r[i - iBpp] : 0, b = u[i], c = i >= iBpp ? u[i - iBpp] : 0;
          uint8_t iPredict = 0;
          switch (iType) {
            case 1: iPredict = uint8_t(a); break;
            case 2: iPredict = uint8_t(b); break;
            case 3: iPredict = uint8_t((a + b) / 2); break;
            case 4: iPredict = paeth(a, b, c); break;
            default: break;
          }
          aTry[i] = uint8_t(r[i] - iPredict);
          iSum += aTry[i] < 128 ? aTry[i] : 256 - aTry[i];
        }
        if (iSum < iBestsum) {
          iBestsum = iSum;
          aFiltered[0] = iType;
          std::memcpy(&aFiltered[1], aTry.data(), iRowbytes);
        }
      }
      aPrior.swap(aRow);
    }
    if (std::string z = data_row(); !z.empty()) return z;
  }
  return data_end();
}

std::string PngWriter::frame_control(const Area& sArea, uint32_t iDelayms) {
  uint8_t a[26];
  uint16_t iNum, iDen;
  delay_fraction(iDelayms, iNum, iDen);
  put_u32(a, iSequence++);
  put_u32(a + 4, sArea.iWidth);
  put_u32(a + 8, sArea.iHeight);
  put_u32(a + 12, sArea.iX);
  put_u32(a + 16, sArea.iY);
  put_u16(a + 20, iNum);
  put_u16(a + 22, iDen);
  a[24] = 0;  // dispose: none, the canvas stays as the frame left it
  a[25] = 0;  // blend: source, the rectangle replaces what was there
  return chunk("fcTL", a, sizeof(a));
}

std::string PngWriter::add(const Image& sCanvas, const Area& sArea, uint32_t iDelayms) {
  std::string z;
  if (bFailed) return "the output failed already";
  if (sArea.iWidth == 0 || sArea.iHeight == 0 || sArea.iX > sCanvas.iWidth - sArea.iWidth ||
      sArea.iY > sCanvas.iHeight - sArea.iHeight || sCanvas.iWidth != iWidth ||
      sCanvas.iHeight != iHeight)
    z = "a frame outside the canvas";
  else if (iFrames == 0 &&
           (sArea.iX != 0 || sArea.iY != 0 || sArea.iWidth != iWidth || sArea.iHeight != iHeight))
    z = "the first frame is not the whole canvas";
  else if (!bAnimated && iFrames > 0)
    z = "a PNG holds one frame";
  if (z.empty() && iFrames == 0) z = begin();
  // A delay longer than one fcTL holds continues in frames of the one pixel at the corner,
  // unchanged.
  uint32_t iLeft = iDelayms;
  Area sPart = sArea;
  while (z.empty()) {
    const uint32_t iDelay = std::min(iLeft, kMaxdelay);
    if (bAnimated) z = frame_control(sPart, iDelay);
    if (z.empty()) z = image_data(sCanvas, sPart);
    iFrames++;
    iLeft -= iDelay;
    if (iLeft == 0 || !bAnimated) break;
    sPart.iWidth = sPart.iHeight = 1;
  }
  bFailed = !z.empty();
  return z;
}

std::string PngWriter::finish() {
  if (bFailed) return "the output failed already";
  if (iFrames == 0) return "no frame to write";
  bFailed = true;
  if (std::string z = chunk("IEND", nullptr, 0); !z.empty()) return z;
  if (iActlat >= 0) {
    uint8_t aActl[12];
    std::memcpy(aActl, "acTL", 4);
    put_u32(aActl + 4, iFrames);
    put_u32(aActl + 8, iPlays);
    uint8_t aCrc[4];
    put_u32(aCrc, uint32_t(crc32(0, aActl, 12)));
    if (std::fseek(pFile, iActlat, SEEK_SET) != 0 || std::fwrite(aActl + 4, 1, 8, pFile) != 8 ||
        std::fwrite(aCrc, 1, 4, pFile) != 4)
      return "cannot write '" + zPath + "': " + std::strerror(errno);
  }
  const int iClosed = std::fclose(pFile);
  pFile = nullptr;
  if (iClosed != 0) return "cannot write '" + zPath + "': " + std::strerror(errno);
  if (std::rename(zTemporary.c_str(), zPath.c_str()) != 0)
    return "cannot create '" + zPath + "': " + std::strerror(errno);
  bFinished = true;
  bFailed = false;
  return "";
}

std::string write_png(const std::string& zPath, const Image& sImage) {
  const Area sAll{0, 0, sImage.iWidth, sImage.iHeight};
  ColourSurvey sSurvey;
  sSurvey.add(sImage, sAll);
  PngWriter sWriter(zPath, sImage.iWidth, sImage.iHeight, sSurvey.form(true), false, 0);
  if (std::string z = sWriter.add(sImage, sAll, 0); !z.empty()) return z;
  return sWriter.finish();
}

}  // namespace vexaconv

// Datastream builder of the test kit.
#include "chunk_builder.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace vexatest {

// ---- big-endian writers and chunk ids

void put_u8(Bytes& aOut, uint32_t iValue) {
  // The cast keeps the low 8 bits, so 0x1234 is written as 0x34.
  aOut.push_back(uint8_t(iValue));
}

void put_u16(Bytes& aOut, uint32_t iValue) {
  aOut.push_back(uint8_t(iValue >> 8));
  aOut.push_back(uint8_t(iValue));
}

void put_u32(Bytes& aOut, uint32_t iValue) {
  aOut.push_back(uint8_t(iValue >> 24));
  aOut.push_back(uint8_t(iValue >> 16));
  aOut.push_back(uint8_t(iValue >> 8));
  aOut.push_back(uint8_t(iValue));
}

// Conversion to unsigned is modulo 2^32, so negative values come out in two's complement: -1
// becomes FF FF FF FF.
void put_i32(Bytes& aOut, int32_t iValue) {
  put_u32(aOut, uint32_t(iValue));
}

// The bytes are widened before the shift; a plain uint8_t would promote to int, and a first byte
// of 0x80 or more would reach the sign bit. The caller guarantees four readable bytes.
uint32_t get_u32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

uint16_t get_u16(const uint8_t* p) {
  return uint16_t((p[0] << 8) | p[1]);
}

// Reads exactly four characters without looking for a terminator, so zName must have at least that
// many. "IHDR" gives 0x49484452. The uint8_t cast stops a negative char from spreading ones over
// the letters already shifted in.
uint32_t chunk_id_of(const char* zName) {
  uint32_t iId = 0;
  for (int i = 0; i < 4; i++) iId = (iId << 8) | uint8_t(zName[i]);
  return iId;
}

// Reverses chunk_id_of for printable ASCII. Other bytes turn into '?', so the text suits messages
// but can't always be turned back into the id.
std::string chunk_name(uint32_t iId) {
  std::string z;
  for (int i = 3; i >= 0; i--) {
    char c = char((iId >> (8 * i)) & 0xFF);
    z += (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return z;
}

// zlib takes the length as a uInt, which may be narrower than size_t, so the data goes in pieces
// of at most 1 GiB with the running CRC carried between them. Empty input skips the loop and gives
// 0.
uint32_t crc32_of(const uint8_t* pData, size_t iLen) {
  uLong iCrc = crc32(0L, Z_NULL, 0);
  while (iLen > 0) {
    uInt iStep = iLen > 0x40000000u ? 0x40000000u : uInt(iLen);
    iCrc = crc32(iCrc, pData, iStep);
    pData += iStep;
    iLen -= iStep;
  }
  return uint32_t(iCrc);
}

uint32_t crc32_of(const Bytes& aData) {
  return crc32_of(aData.data(), aData.size());
}

// ---- image rows

uint32_t ImageFormat::channels() const {
  switch (iColortype) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;  // 0 gray, 3 indexed
  }
}

// Rounds up to whole bytes: 10 columns of 1-bit gray need (10 + 7) / 8 = 2 bytes. Widening to
// size_t first keeps the product from wrapping at 32 bits where size_t is larger.
size_t ImageFormat::row_bytes(uint32_t iColumns) const {
  return (size_t(iColumns) * pixel_bits() + 7) / 8;
}

namespace {

// Sample access in packed rows: sample iIndex (counted over all channels) of a row.
uint32_t get_sample(const uint8_t* pRow, uint32_t iDepth, size_t iIndex) {
  switch (iDepth) {
    case 16: return (uint32_t(pRow[2 * iIndex]) << 8) | pRow[2 * iIndex + 1];
    case 8: return pRow[iIndex];
    // The leftmost sample sits in the highest bits. For depth 2, sample 5 starts at bit 10, which
    // is byte 1 with a shift of 8 - 2 - 2 = 4. Depths 1, 2 and 4 divide 8, so no sample straddles
    // two bytes.
    default: {
      size_t iBit = iIndex * iDepth;
      uint32_t iShift = 8 - iDepth - uint32_t(iBit % 8);
      return (pRow[iBit / 8] >> iShift) & ((1u << iDepth) - 1);
    }
  }
}

// Below 8 bits only the sample's own bits are replaced, so neighbours in the same byte survive and
// surplus high bits of iValue are masked off. For depth 4, sample 1 has shift 0 and mask 0x0F.
void set_sample(uint8_t* pRow, uint32_t iDepth, size_t iIndex, uint32_t iValue) {
  switch (iDepth) {
    case 16:
      pRow[2 * iIndex] = uint8_t(iValue >> 8);
      pRow[2 * iIndex + 1] = uint8_t(iValue);
      break;
    case 8: pRow[iIndex] = uint8_t(iValue); break;
    default: {
      size_t iBit = iIndex * iDepth;
      uint32_t iShift = 8 - iDepth - uint32_t(iBit % 8);
      uint32_t iMask = ((1u << iDepth) - 1) << iShift;
      pRow[iBit / 8] = uint8_t((pRow[iBit / 8] & ~iMask) | ((iValue << iShift) & iMask));
    }
  }
}

// Picks whichever of left, above and upper left lies nearest to a + b - c. With 50, 60 and 40 the
// estimate is 70, the distances are 20, 10 and 30, and 60 wins. Ties go to a, then b; a decoder
// must break them the same way or the pixels won't come back.
uint8_t paeth(int a, int b, int c) {
  int p = a + b - c;
  int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return uint8_t(a);
  if (pb <= pc) return uint8_t(b);
  return uint8_t(c);
}

// Filters aRaw (iRows rows of iRowbytes) starting with row number iFirstrow of the filter list.
void filter_into(Bytes& aOut, const uint8_t* pRaw, size_t iRowbytes, size_t iRows, uint32_t iBpp,
                 const std::vector<int>& aFilters, size_t iFirstrow) {
  // Stands in for the row above the first one. Every call starts with it, so each Adam7 pass is
  // predicted without reference to the pass before.
  Bytes aZero(iRowbytes, 0);
  for (size_t y = 0; y < iRows; y++) {
    const uint8_t* pCur = pRaw + y * iRowbytes;
    const uint8_t* pPrev = y == 0 ? aZero.data() : pCur - iRowbytes;
    // The list repeats over the rows: {1, 4} gives 1, 4, 1, 4. An empty list means filter 0
    // throughout, and also avoids a modulo by zero.
    int iFilter = aFilters.empty() ? 0 : aFilters[(iFirstrow + y) % aFilters.size()];
    aOut.push_back(uint8_t(iFilter));
    for (size_t x = 0; x < iRowbytes; x++) {
      // The left neighbour is the matching byte one pixel back, iBpp bytes away, and counts as 0
      // in the first pixel. Prediction reads the raw bytes, not the filtered output, because those
      // are what a decoder has rebuilt by then.
      int a = x >= iBpp ? pCur[x - iBpp] : 0;
      int b = pPrev[x];
      int c = x >= iBpp ? pPrev[x - iBpp] : 0;
      int iPredict = 0;
      switch (iFilter) {
        case 0: iPredict = 0; break;
        case 1: iPredict = a; break;
        case 2: iPredict = b; break;
        // The sum is taken in int, so it doesn't wrap at 255: 200 and 100 average to 150.
        case 3: iPredict = (a + b) / 2; break;
        case 4: iPredict = paeth(a, b, c); break;
        default: iPredict = 0; break;  // an invalid type on purpose: the bytes go as they are
      }
      // The difference wraps modulo 256: 5 - 10 is stored as 251, and adding 10 back in a byte
      // gives 5.
      aOut.push_back(uint8_t(pCur[x] - iPredict));
    }
  }
}

}  // namespace

// Samples run row by row with the channels of a pixel side by side. Missing ones at the end become
// 0 and surplus ones are ignored. The buffer starts zeroed, so padding bits at the end of a row
// stay 0.
Bytes pack_rows(const ImageFormat& sFormat, const std::vector<uint16_t>& aSamples) {
  size_t iPerrow = size_t(sFormat.iWidth) * sFormat.channels();
  Bytes aOut(sFormat.image_bytes(), 0);
  for (uint32_t y = 0; y < sFormat.iHeight; y++) {
    uint8_t* pRow = aOut.data() + y * sFormat.row_bytes();
    for (size_t i = 0; i < iPerrow; i++) {
      size_t iAt = y * iPerrow + i;
      set_sample(pRow, sFormat.iDepth, i, iAt < aSamples.size() ? aSamples[iAt] : 0);
    }
  }
  return aOut;
}

// The number of rows comes from the size of aRaw, not from iHeight, and an incomplete last row is
// dropped.
Bytes filter_rows(const ImageFormat& sFormat, const Bytes& aRaw, const std::vector<int>& aFilters) {
  size_t iRowbytes = sFormat.row_bytes();
  Bytes aOut;
  // A width of 0 gives empty rows, and the division below needs a nonzero size.
  if (iRowbytes == 0) return aOut;
  filter_into(aOut, aRaw.data(), iRowbytes, aRaw.size() / iRowbytes, sFormat.filter_bpp(), aFilters,
              0);
  return aOut;
}

// Each entry is first column, first row, column step, row step. The third, {0, 4, 4, 8}, takes
// every fourth column of rows 4, 12, 20 and so on. Together the passes visit each pixel once.
const Adam7Pass kAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                             {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

// Counts the columns a pass touches, rounding up; iPass runs from 0 to 6. At width 10, pass 1
// starts at column 4 and gives (10 - 4 + 7) / 8 = 1. The comparison comes first because the
// unsigned subtraction would wrap for narrower images.
uint32_t adam7_columns(int iPass, uint32_t iWidth) {
  const Adam7Pass& p = kAdam7[iPass];
  return iWidth > p.iCol0 ? (iWidth - p.iCol0 + p.iColstep - 1) / p.iColstep : 0;
}

uint32_t adam7_rows(int iPass, uint32_t iHeight) {
  const Adam7Pass& p = kAdam7[iPass];
  return iHeight > p.iRow0 ? (iHeight - p.iRow0 + p.iRowstep - 1) / p.iRowstep : 0;
}

// Builds one pass as a small image with its own row size. Samples are copied singly because, below
// 8 bits, pixels that were apart in the source end up sharing a byte.
Bytes adam7_extract(const ImageFormat& sFormat, const Bytes& aRaw, int iPass) {
  const Adam7Pass& p = kAdam7[iPass];
  uint32_t iCols = adam7_columns(iPass, sFormat.iWidth);
  uint32_t iRows = adam7_rows(iPass, sFormat.iHeight);
  size_t iOutrow = sFormat.row_bytes(iCols);
  uint32_t iChannels = sFormat.channels();
  Bytes aOut(iOutrow * iRows, 0);
  for (uint32_t r = 0; r < iRows; r++) {
    const uint8_t* pSrc = aRaw.data() + size_t(p.iRow0 + r * p.iRowstep) * sFormat.row_bytes();
    uint8_t* pDst = aOut.data() + r * iOutrow;
    for (uint32_t c = 0; c < iCols; c++) {
      size_t iSrccol = p.iCol0 + size_t(c) * p.iColstep;
      for (uint32_t k = 0; k < iChannels; k++) {
        set_sample(pDst, sFormat.iDepth, size_t(c) * iChannels + k,
                   get_sample(pSrc, sFormat.iDepth, iSrccol * iChannels + k));
      }
    }
  }
  return aOut;
}

Bytes encode_image(const ImageFormat& sFormat, const Bytes& aRaw, bool bInterlaced,
                   const std::vector<int>& aFilters) {
  // Too little raw data is a mistake in the calling test, so it stops the program rather than
  // reading past the buffer.
  if (aRaw.size() < sFormat.image_bytes()) {
    std::fprintf(stderr, "encode_image: %zu raw bytes for an image of %zu\n", aRaw.size(),
                 sFormat.image_bytes());
    std::abort();
  }
  if (!bInterlaced) return filter_rows(sFormat, aRaw, aFilters);
  Bytes aOut;
  size_t iRowno = 0;
  for (int iPass = 0; iPass < 7; iPass++) {
    uint32_t iCols = adam7_columns(iPass, sFormat.iWidth);
    uint32_t iRows = adam7_rows(iPass, sFormat.iHeight);
    if (iCols == 0 || iRows == 0) continue;  // an empty pass has no rows and no filter bytes
    Bytes aPass = adam7_extract(sFormat, aRaw, iPass);
    filter_into(aOut, aPass.data(), sFormat.row_bytes(iCols), iRows, sFormat.filter_bpp(), aFilters,
                iRowno);
    // Carries the filter list on across passes instead of restarting it. An 8x8 image has 1, 1, 1,
    // 2, 2, 4 and 4 rows in its passes, so the last pass starts at filter row 11.
    iRowno += iRows;
  }
  return aOut;
}

// compress2 takes the buffer's capacity in iSize and replaces it with the length written, hence
// the resize afterwards.
Bytes deflate_bytes(const Bytes& aData, int iLevel) {
  uLongf iSize = compressBound(uLong(aData.size()));
  Bytes aOut(iSize);
  if (compress2(aOut.data(), &iSize, aData.data(), uLong(aData.size()), iLevel) != Z_OK) {
    std::fprintf(stderr, "deflate_bytes: compress2 failed\n");
    std::abort();
  }
  aOut.resize(iSize);
  return aOut;
}

// Returns the data only if the zlib stream reaches its end. Truncated or corrupt input gives an
// empty result, which looks the same as a valid stream holding no bytes.
Bytes inflate_bytes(const Bytes& aData) {
  z_stream s{};
  if (inflateInit(&s) != Z_OK) return {};
  Bytes aOut;
  uint8_t aBuf[16384];
  s.next_in = const_cast<Bytef*>(aData.data());
  s.avail_in = uInt(aData.size());
  int iRc = Z_OK;
  while (iRc == Z_OK) {
    s.next_out = aBuf;
    s.avail_out = sizeof(aBuf);
    iRc = inflate(&s, Z_NO_FLUSH);
    // Appended before iRc is examined, since the call that reports the end of the stream can
    // deliver bytes too.
    aOut.insert(aOut.end(), aBuf, aBuf + (sizeof(aBuf) - s.avail_out));
    if (iRc == Z_BUF_ERROR && s.avail_in == 0) break;
  }
  inflateEnd(&s);
  return iRc == Z_STREAM_END ? aOut : Bytes{};
}

// ---- the chunk builder

ChunkBuilder& ChunkBuilder::signature_png() {
  return raw({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
}

ChunkBuilder& ChunkBuilder::signature_mng() {
  return raw({0x8A, 'M', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
}

ChunkBuilder& ChunkBuilder::signature_jng() {
  return raw({0x8B, 'J', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
}

// Raw items are written as they are, with no length, type or CRC. Chunk numbers skip them, so
// after a signature the first chunk is still number 0.
ChunkBuilder& ChunkBuilder::raw(const Bytes& aBytes) {
  Item sItem;
  sItem.bRaw = true;
  sItem.aData = aBytes;
  aItems.push_back(std::move(sItem));
  iRawItems++;
  return *this;
}

ChunkBuilder& ChunkBuilder::chunk(const char* zType, const Bytes& aData) {
  return chunk(chunk_id_of(zType), aData);
}

// Stores only type and data. Length and CRC are worked out in bytes(), which is why a chunk can
// still be damaged after it was added.
ChunkBuilder& ChunkBuilder::chunk(uint32_t iType, const Bytes& aData) {
  Item sItem;
  sItem.iType = iType;
  sItem.aData = aData;
  aItems.push_back(std::move(sItem));
  return *this;
}

// Besides adding the chunk, remembers the format and interlacing for the idat() that takes only
// raw rows. Only interlace method 1 turns on Adam7 encoding; any other value is written to the
// header and the rows stay in sequence.
ChunkBuilder& ChunkBuilder::ihdr(uint32_t iWidth, uint32_t iHeight, uint32_t iDepth,
                                 uint32_t iColortype, uint32_t iCompression, uint32_t iFilter,
                                 uint32_t iInterlace) {
  sFormat = ImageFormat{iWidth, iHeight, iDepth, iColortype};
  bInterlaced = iInterlace == 1;
  return chunk("IHDR", Data()
                           .u32(iWidth)
                           .u32(iHeight)
                           .u8(iDepth)
                           .u8(iColortype)
                           .u8(iCompression)
                           .u8(iFilter)
                           .u8(iInterlace));
}

ChunkBuilder& ChunkBuilder::plte(const std::vector<uint32_t>& aRGB) {
  Data sData;
  for (uint32_t c : aRGB) sData.u8(c >> 16).u8(c >> 8).u8(c);
  return chunk("PLTE", sData);
}

ChunkBuilder& ChunkBuilder::trns(const Bytes& aData) {
  return chunk("tRNS", aData);
}

ChunkBuilder& ChunkBuilder::mhdr(uint32_t iWidth, uint32_t iHeight, uint32_t iTicks,
                                 uint32_t iLayers, uint32_t iFrames, uint32_t iPlaytime,
                                 uint32_t iSimplicity) {
  return chunk(
      "MHDR",
      Data().u32(iWidth).u32(iHeight).u32(iTicks).u32(iLayers).u32(iFrames).u32(iPlaytime).u32(
          iSimplicity));
}

ChunkBuilder& ChunkBuilder::mhdr12(uint32_t iWidth, uint32_t iHeight, uint32_t iTicks) {
  return chunk("MHDR", Data().u32(iWidth).u32(iHeight).u32(iTicks));
}

// The remembered format describes the alpha plane, so it uses the alpha depth and alpha
// interlacing, not those of the colour image. An alpha depth of 0 is remembered as 8 but still
// written as 0 in the chunk.
ChunkBuilder& ChunkBuilder::jhdr(uint32_t iWidth, uint32_t iHeight, uint32_t iColortype,
                                 uint32_t iSampledepth, uint32_t iCompression, uint32_t iInterlace,
                                 uint32_t iAlphadepth, uint32_t iAlphacompression,
                                 uint32_t iAlphafilter, uint32_t iAlphainterlace) {
  // The alpha stream of a JNG is PNG-style gray data of the alpha depth.
  sFormat = ImageFormat{iWidth, iHeight, iAlphadepth ? iAlphadepth : 8, 0};
  bInterlaced = iAlphainterlace == 1;
  return chunk("JHDR", Data()
                           .u32(iWidth)
                           .u32(iHeight)
                           .u8(iColortype)
                           .u8(iSampledepth)
                           .u8(iCompression)
                           .u8(iInterlace)
                           .u8(iAlphadepth)
                           .u8(iAlphacompression)
                           .u8(iAlphafilter)
                           .u8(iAlphainterlace));
}

// Relies on the latest ihdr() or jhdr(), so one of them must come first.
ChunkBuilder& ChunkBuilder::idat(const Bytes& aRaw, const IdatOptions& sOptions) {
  return idat(sFormat, bInterlaced, aRaw, sOptions);
}

ChunkBuilder& ChunkBuilder::idat(const ImageFormat& sImage, bool bInterlace, const Bytes& aRaw,
                                 const IdatOptions& sOptions) {
  Bytes aFiltered = encode_image(sImage, aRaw, bInterlace, sOptions.aFilters);
  return idat_compressed(deflate_bytes(aFiltered, sOptions.iLevel), sOptions.aSplit,
                         sOptions.zType);
}

// Cuts the stream at the sizes in aSplit and puts the remainder in one more chunk: 100 bytes with
// {10, 0, 20} become chunks of 10, 0, 20 and 70. Sizes beyond the end are cut down, possibly to
// empty chunks.
ChunkBuilder& ChunkBuilder::idat_compressed(const Bytes& aZlib, const std::vector<size_t>& aSplit,
                                            const char* zType) {
  size_t iAt = 0;
  for (size_t iSize : aSplit) {
    size_t iTake = std::min(iSize, aZlib.size() - iAt);
    chunk(zType, Bytes(aZlib.begin() + long(iAt), aZlib.begin() + long(iAt + iTake)));
    iAt += iTake;
  }
  // With no split list one chunk is written even for empty data.
  if (iAt < aZlib.size() || aSplit.empty()) {
    chunk(zType, Bytes(aZlib.begin() + long(iAt), aZlib.end()));
  }
  return *this;
}

// Negative numbers count from the end: with 5 chunks, -1 means number 4. The reference is good
// only until another item is added, because the vector may move its elements.
ChunkBuilder::Item& ChunkBuilder::item_of_chunk(int iChunk) {
  long iWanted = iChunk < 0 ? long(chunk_count()) + iChunk : iChunk;
  long iSeen = -1;
  for (Item& sItem : aItems) {
    if (!sItem.bRaw && ++iSeen == iWanted) return sItem;
  }
  std::fprintf(stderr, "ChunkBuilder: no chunk %d among %zu\n", iChunk, chunk_count());
  std::abort();
}

// Flips the lowest bit of the CRC that bytes() computes, so a second call on the same chunk undoes
// the first.
ChunkBuilder& ChunkBuilder::bad_crc(int iChunk) {
  item_of_chunk(iChunk).iCrcxor ^= 1;
  return *this;
}

// Changes the length field alone; the data keeps its size and the CRC still matches it.
ChunkBuilder& ChunkBuilder::wrong_length(uint32_t iLength, int iChunk) {
  Item& sItem = item_of_chunk(iChunk);
  sItem.bLengthset = true;
  sItem.iLength = iLength;
  return *this;
}

// Takes effect on the finished stream in bytes(), so chunks may still be added afterwards. The
// last call decides.
ChunkBuilder& ChunkBuilder::truncate(size_t iBytes) {
  iTruncate = iBytes;
  return *this;
}

// Gives the position of the chunk's length field. The 12 covers length, type and CRC at 4 bytes
// each: after an 8-byte signature and a 13-byte IHDR, the next chunk is at 8 + 13 + 12 = 33. A
// false length or a truncation doesn't alter the result.
size_t ChunkBuilder::chunk_offset(int iChunk) const {
  long iWanted = iChunk < 0 ? long(chunk_count()) + iChunk : iChunk;
  long iSeen = -1;
  size_t iOffset = 0;
  for (const Item& sItem : aItems) {
    if (!sItem.bRaw && ++iSeen == iWanted) return iOffset;
    iOffset += sItem.bRaw ? sItem.aData.size() : sItem.aData.size() + 12;
  }
  std::fprintf(stderr, "ChunkBuilder: no chunk %d among %zu\n", iChunk, chunk_count());
  std::abort();
}

Bytes ChunkBuilder::bytes() const {
  Bytes aOut;
  for (const Item& sItem : aItems) {
    if (sItem.bRaw) {
      aOut.insert(aOut.end(), sItem.aData.begin(), sItem.aData.end());
      continue;
    }
    put_u32(aOut, sItem.bLengthset ? sItem.iLength : uint32_t(sItem.aData.size()));
    // Marked after the length field because the CRC covers type and data only.
    size_t iTypeat = aOut.size();
    put_u32(aOut, sItem.iType);
    aOut.insert(aOut.end(), sItem.aData.begin(), sItem.aData.end());
    put_u32(aOut, crc32_of(aOut.data() + iTypeat, aOut.size() - iTypeat) ^ sItem.iCrcxor);
  }
  if (aOut.size() > iTruncate) aOut.resize(iTruncate);
  return aOut;
}

// With bAlpha the colour is 0xAARRGGBB and alpha moves to the end of the pixel: 0x80FF0000 is
// stored as FF 00 00 80. Without it the top byte is ignored.
Bytes solid_png(uint32_t iWidth, uint32_t iHeight, uint32_t iColor, bool bAlpha) {
  ImageFormat sFormat{iWidth, iHeight, 8, bAlpha ? 6u : 2u};
  Bytes aRaw;
  for (uint32_t i = 0; i < iWidth * iHeight; i++) {
    aRaw.push_back(uint8_t(iColor >> 16));
    aRaw.push_back(uint8_t(iColor >> 8));
    aRaw.push_back(uint8_t(iColor));
    if (bAlpha) aRaw.push_back(uint8_t(iColor >> 24));
  }
  return ChunkBuilder()
      .signature_png()
      .ihdr(iWidth, iHeight, 8, sFormat.iColortype)
      .idat(aRaw)
      .iend()
      .bytes();
}

// A file that can't be opened gives the same empty result as an empty file, and a read error
// simply ends the data early.
Bytes read_file(const std::string& zPath) {
  Bytes aOut;
  FILE* f = std::fopen(zPath.c_str(), "rb");
  if (f == nullptr) return aOut;
  uint8_t aBuf[65536];
  size_t iGot;
  while ((iGot = std::fread(aBuf, 1, sizeof(aBuf), f)) > 0)
    aOut.insert(aOut.end(), aBuf, aBuf + iGot);
  std::fclose(f);
  return aOut;
}

}  // namespace vexatest

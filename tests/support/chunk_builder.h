// Datastream builder of the test kit: PNG, MNG and JNG streams chunk by chunk with correct
// CRCs, image rows filtered and deflated as asked, and ways to break a stream on purpose.
// The API is described in testkit.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/read/chunk_head.h"

namespace vexatest {

using Bytes = std::vector<uint8_t>;

// ---- big-endian writers and chunk ids

void put_u8(Bytes& aOut, uint32_t iValue);
void put_u16(Bytes& aOut, uint32_t iValue);
void put_u32(Bytes& aOut, uint32_t iValue);
void put_i32(Bytes& aOut, int32_t iValue);
uint32_t get_u32(const uint8_t* p);
uint16_t get_u16(const uint8_t* p);

// The four letters packed most significant first ("IHDR" -> 0x49484452): the engine's own
// chunk_id for literals (so that code using both namespaces sees one function), and the
// same for letters held in a pointer or a string.
using vexa::chunk_id;
uint32_t chunk_id_of(const char* zName);
template <typename T,
          std::enable_if_t<std::is_same_v<T, const char*> || std::is_same_v<T, char*>, int> = 0>
uint32_t chunk_id(T zName) {
  return chunk_id_of(zName);
}
inline uint32_t chunk_id(const std::string& zName) {
  return chunk_id_of(zName.c_str());
}
// The four letters of an id; non-printable bytes as '?'.
std::string chunk_name(uint32_t iId);

// PNG CRC-32 of the bytes (over type and data for a chunk).
uint32_t crc32_of(const uint8_t* pData, size_t iLen);
uint32_t crc32_of(const Bytes& aData);

// Chunk data written field by field, big-endian: Data().u32(w).u32(h).u8(8).str("text").
class Data {
 public:
  Data() = default;
  Data(std::initializer_list<uint8_t> aInit) : aBytes(aInit) {}
  Data& u8(uint32_t v) {
    put_u8(aBytes, v);
    return *this;
  }
  Data& u16(uint32_t v) {
    put_u16(aBytes, v);
    return *this;
  }
  Data& u32(uint32_t v) {
    put_u32(aBytes, v);
    return *this;
  }
  Data& i32(int32_t v) {
    put_i32(aBytes, v);
    return *this;
  }
  // Byte by byte: GCC 12 (Release) takes a range insert of a short text here for an overflow.
  Data& str(const std::string& z) {
    for (char c : z) aBytes.push_back(uint8_t(c));
    return *this;
  }
  Data& zero() {
    aBytes.push_back(0);
    return *this;
  }  // a zero separator
  Data& bytes(const Bytes& a) {
    aBytes.insert(aBytes.end(), a.begin(), a.end());
    return *this;
  }
  Data& fill(size_t iCount, uint8_t iValue) {
    aBytes.insert(aBytes.end(), iCount, iValue);
    return *this;
  }
  operator const Bytes&() const { return aBytes; }
  const Bytes& get() const { return aBytes; }

 private:
  Bytes aBytes;
};

// ---- image rows

// Layout of a PNG-style image: what IHDR (or an alpha stream of JNG) says about its rows.
struct ImageFormat {
  uint32_t iWidth = 0;
  uint32_t iHeight = 0;
  uint32_t iDepth = 8;      // bits per sample
  uint32_t iColortype = 0;  // 0 gray, 2 RGB, 3 indexed, 4 gray+alpha, 6 RGBA
  uint32_t channels() const;
  uint32_t pixel_bits() const { return iDepth * channels(); }
  uint32_t filter_bpp() const { return pixel_bits() < 8 ? 1 : pixel_bits() / 8; }
  // Bytes of one unfiltered row of iColumns pixels (no filter byte); 0 for no columns.
  size_t row_bytes(uint32_t iColumns) const;
  size_t row_bytes() const { return row_bytes(iWidth); }
  size_t image_bytes() const { return row_bytes() * iHeight; }
};

// Packs samples (channel values in pixel order, row by row; 16-bit samples stored most
// significant byte first, sub-byte samples packed from the high bits) into raw rows.
Bytes pack_rows(const ImageFormat& sFormat, const std::vector<uint16_t>& aSamples);

// Filters consecutive raw rows (each row_bytes long) with one filter type for all rows, or
// with aFilters[i % size] for row i; the result has a filter byte in front of every row.
Bytes filter_rows(const ImageFormat& sFormat, const Bytes& aRaw, const std::vector<int>& aFilters);

// The seven Adam7 passes: first column/row and step of each.
struct Adam7Pass {
  uint32_t iCol0, iRow0, iColstep, iRowstep;
};
extern const Adam7Pass kAdam7[7];
uint32_t adam7_columns(int iPass, uint32_t iWidth);
uint32_t adam7_rows(int iPass, uint32_t iHeight);
// The raw rows of one pass taken from the full image's raw rows.
Bytes adam7_extract(const ImageFormat& sFormat, const Bytes& aRaw, int iPass);

// The filtered (not yet compressed) image data of a whole image: the rows as they are, or
// for bInterlaced each non-empty Adam7 pass in turn (filters then restart in every pass; the
// filter list is indexed by the running row number over all passes).
Bytes encode_image(const ImageFormat& sFormat, const Bytes& aRaw, bool bInterlaced,
                   const std::vector<int>& aFilters);

// zlib streams.
Bytes deflate_bytes(const Bytes& aData, int iLevel = 9);
Bytes inflate_bytes(const Bytes& aData);  // empty on any zlib error

// ---- the chunk builder

// How IDAT data is produced from raw rows.
struct IdatOptions {
  std::vector<int> aFilters = {0};  // one type for all rows, or a per-row list (cycled)
  std::vector<size_t> aSplit;       // sizes of the first IDAT chunks; the rest goes in one more
  int iLevel = 9;                   // zlib level
  const char* zType = "IDAT";       // chunk type (IDAT, or JDAA for example)
};

class ChunkBuilder {
 public:
  // Signatures.
  ChunkBuilder& signature_png();
  ChunkBuilder& signature_mng();
  ChunkBuilder& signature_jng();
  ChunkBuilder& raw(const Bytes& aBytes);  // any bytes, as they are (bad signature, garbage)

  // Any chunk: the type's four letters and its data, length and CRC computed.
  ChunkBuilder& chunk(const char* zType, const Bytes& aData = {});
  ChunkBuilder& chunk(uint32_t iType, const Bytes& aData = {});

  // Common chunks.
  ChunkBuilder& ihdr(uint32_t iWidth, uint32_t iHeight, uint32_t iDepth, uint32_t iColortype,
                     uint32_t iCompression = 0, uint32_t iFilter = 0, uint32_t iInterlace = 0);
  ChunkBuilder& plte(const std::vector<uint32_t>& aRGB);  // entries as 0xRRGGBB
  ChunkBuilder& trns(const Bytes& aData);
  ChunkBuilder& iend() { return chunk("IEND"); }
  // MHDR with 28 bytes (frame width, height, ticks per second, nominal layer count, frame
  // count, play time, simplicity) or, for bShort, only the first 12.
  ChunkBuilder& mhdr(uint32_t iWidth, uint32_t iHeight, uint32_t iTicks = 1000,
                     uint32_t iLayers = 0, uint32_t iFrames = 0, uint32_t iPlaytime = 0,
                     uint32_t iSimplicity = 0);
  ChunkBuilder& mhdr12(uint32_t iWidth, uint32_t iHeight, uint32_t iTicks = 1000);
  ChunkBuilder& mend() { return chunk("MEND"); }
  ChunkBuilder& jhdr(uint32_t iWidth, uint32_t iHeight, uint32_t iColortype = 10,
                     uint32_t iSampledepth = 8, uint32_t iCompression = 8, uint32_t iInterlace = 0,
                     uint32_t iAlphadepth = 0, uint32_t iAlphacompression = 0,
                     uint32_t iAlphafilter = 0, uint32_t iAlphainterlace = 0);

  // Image data from the full image's raw rows (no filter bytes): filtered, Adam7-interlaced
  // when the format's last IHDR said so, deflated and split as asked. The format is that of
  // the last ihdr() unless one is given.
  ChunkBuilder& idat(const Bytes& aRaw, const IdatOptions& sOptions = {});
  ChunkBuilder& idat(const ImageFormat& sFormat, bool bInterlaced, const Bytes& aRaw,
                     const IdatOptions& sOptions = {});
  // Already compressed data split over IDAT chunks (sizes as in IdatOptions::aSplit).
  ChunkBuilder& idat_compressed(const Bytes& aZlib, const std::vector<size_t>& aSplit = {},
                                const char* zType = "IDAT");

  // Breaking the stream. Chunk indices count the chunks added so far from 0 (the signature
  // and raw bytes are not chunks); -1 means the last chunk added.
  ChunkBuilder& bad_crc(int iChunk = -1);                         // CRC off by one bit
  ChunkBuilder& wrong_length(uint32_t iLength, int iChunk = -1);  // length field replaced
  ChunkBuilder& truncate(size_t iBytes);                          // output cut after n bytes

  // The datastream.
  Bytes bytes() const;
  operator Bytes() const { return bytes(); }
  size_t chunk_count() const { return aItems.size() - iRawItems; }
  // Byte offset in bytes() of chunk i's length field.
  size_t chunk_offset(int iChunk) const;
  const ImageFormat& format() const { return sFormat; }
  bool interlaced() const { return bInterlaced; }

 private:
  struct Item {
    bool bRaw = false;
    uint32_t iType = 0;
    Bytes aData;
    bool bLengthset = false;
    uint32_t iLength = 0;
    uint32_t iCrcxor = 0;
  };
  Item& item_of_chunk(int iChunk);
  std::vector<Item> aItems;
  size_t iRawItems = 0;
  size_t iTruncate = SIZE_MAX;
  ImageFormat sFormat;
  bool bInterlaced = false;
};

// A small complete PNG: 8-bit RGB (colour type 2) or, for bAlpha, RGBA, every pixel the
// given colour (0xRRGGBB, alpha 0xAA as the top byte when bAlpha).
Bytes solid_png(uint32_t iWidth, uint32_t iHeight, uint32_t iColor, bool bAlpha = false);

// Whole file contents; empty when it cannot be read.
Bytes read_file(const std::string& zPath);

}  // namespace vexatest

// MNG datastreams chunk by chunk: the control chunks (TERM, BACK, FRAM, DEFI, BASI, LOOP, ENDL,
// SHOW, MOVE, CLIP, CLON, DISC, SAVE, SEEK) with their fields in datastream order, and images
// of one colour or of given pixels. Header-only over the chunk builder, so that the tests, the
// demo program, the benchmark and the fuzzer's seed writer build animations the same way.
//
//   Bytes a = MngBuilder(64, 48, 100)          // MHDR: frame size, ticks per second, ...
//                 .back(0x0000, 0x0000, 0xFFFF)  // 16-bit colour, mandatory colour
//                 .fram(1, 10)                   // framing mode 1, default delay 10 ticks
//                 .defi(1, 0, 8, 8)              // object 1, shown, at 8,8
//                 .solid(16, 16, 0xFF0000)       // decoded into object 1
//                 .loop(1, 5).move(1, 1, 1, 4, 0).show(1, 1, 2).endl(1)
//                 .mend()
//                 .bytes();
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "chunk_builder.h"

namespace vexatest {

class MngBuilder {
 public:
  static constexpr uint32_t kForever = 0x7FFFFFFF;  // LOOP and TERM counts that never run out

  // MHDR with 28 bytes; mhdr12() starts a stream with the 12-byte form instead.
  explicit MngBuilder(uint32_t iWidth, uint32_t iHeight, uint32_t iTicks = 100,
                      uint32_t iLayers = 0, uint32_t iFrames = 0, uint32_t iPlaytime = 0,
                      uint32_t iSimplicity = 0) {
    b.signature_mng().mhdr(iWidth, iHeight, iTicks, iLayers, iFrames, iPlaytime, iSimplicity);
  }
  static MngBuilder mhdr12(uint32_t iWidth, uint32_t iHeight, uint32_t iTicks = 100) {
    MngBuilder m;
    m.b.signature_mng().mhdr12(iWidth, iHeight, iTicks);
    return m;
  }

  MngBuilder& chunk(const char* zType, const Bytes& aData = {}) {
    b.chunk(zType, aData);
    return *this;
  }

  // ---- images

  // An 8-bit RGB image of one colour (0xRRGGBB), decoded into the current object.
  MngBuilder& solid(uint32_t iWidth, uint32_t iHeight, uint32_t iColor) {
    Bytes aRaw;
    aRaw.reserve(size_t(iWidth) * iHeight * 3);
    for (uint64_t i = 0; i < uint64_t(iWidth) * iHeight; i++) {
      aRaw.push_back(uint8_t(iColor >> 16));
      aRaw.push_back(uint8_t(iColor >> 8));
      aRaw.push_back(uint8_t(iColor));
    }
    return pixels(iWidth, iHeight, 2, aRaw);
  }
  // An 8-bit image of the given colour type (2 RGB, 6 RGBA, ...) from its raw rows.
  MngBuilder& pixels(uint32_t iWidth, uint32_t iHeight, uint32_t iColortype, const Bytes& aRaw,
                     const IdatOptions& sOptions = {}) {
    b.ihdr(iWidth, iHeight, 8, iColortype).idat(aRaw, sOptions).iend();
    return *this;
  }
  // An 8-bit indexed image; an empty aPalette writes an empty PLTE (use the global palette).
  MngBuilder& indexed(uint32_t iWidth, uint32_t iHeight, const std::vector<uint32_t>& aPalette,
                      const Bytes& aIndices) {
    b.ihdr(iWidth, iHeight, 8, 3);
    if (aPalette.empty())
      b.chunk("PLTE");
    else
      b.plte(aPalette);
    b.idat(aIndices).iend();
    return *this;
  }
  // An image of any PNG colour type and bit depth from its raw rows (Adam7 with bInterlaced).
  MngBuilder& image(uint32_t iWidth, uint32_t iHeight, uint32_t iDepth, uint32_t iColortype,
                    const Bytes& aRaw, bool bInterlaced = false) {
    b.ihdr(iWidth, iHeight, iDepth, iColortype, 0, 0, bInterlaced ? 1 : 0).idat(aRaw).iend();
    return *this;
  }
  // iFrames whole images stored as libpng-based writers store them: RGB of 8 or 16 bits,
  // iWidth x iHeight, each frame a picture of its own (gradients and a moving checkerboard
  // with a grain of noise, as in a photograph), the image data deflated at iLevel and split
  // into IDAT chunks of iIdatsize bytes.
  MngBuilder& split_frames(uint32_t iFrames, uint32_t iWidth, uint32_t iHeight, uint32_t iDepth,
                           size_t iIdatsize, int iLevel = 6) {
    const uint32_t iBytes = iDepth == 16 ? 2 : 1;
    for (uint32_t f = 0; f < iFrames; f++) {
      Bytes aRaw;
      aRaw.reserve(size_t(iWidth) * iHeight * 3 * iBytes);
      for (uint32_t y = 0; y < iHeight; y++)
        for (uint32_t x = 0; x < iWidth; x++) {
          const uint32_t iChecker = ((x + 3 * f) / 16 + y / 16) & 1;
          uint32_t iGrain = x * 374761393u + y * 668265263u + f * 2246822519u;
          iGrain = (iGrain ^ (iGrain >> 13)) * 1274126177u;
          iGrain ^= iGrain >> 16;
          const uint8_t aRGB[3] = {uint8_t(x + 2 * f + (iGrain & 3)),
                                   uint8_t(y + f + (iGrain >> 2 & 3)),
                                   uint8_t((iChecker ? 200 : 40) + (iGrain >> 4 & 3))};
          for (uint8_t v : aRGB) {
            aRaw.push_back(v);
            if (iBytes == 2) aRaw.push_back(v);  // 8-bit samples widened, as converters do
          }
        }
      const ImageFormat sFormat{iWidth, iHeight, iDepth, 2};
      const Bytes aZlib = deflate_bytes(encode_image(sFormat, aRaw, false, {1}), iLevel);
      b.ihdr(iWidth, iHeight, iDepth, 2)
          .idat_compressed(aZlib, std::vector<size_t>((aZlib.size() - 1) / iIdatsize, iIdatsize))
          .iend();
    }
    return *this;
  }
  // BASI of 8-bit RGB filled with one colour (0xRRGGBB), then IEND.
  MngBuilder& basi(uint32_t iWidth, uint32_t iHeight, uint32_t iColor, bool bViewable = true) {
    auto wide = [](uint32_t v) { return (v & 0xFF) * 0x101; };
    b.chunk("BASI", Data()
                        .u32(iWidth)
                        .u32(iHeight)
                        .u8(8)
                        .u8(2)
                        .u8(0)
                        .u8(0)
                        .u8(0)
                        .u16(wide(iColor >> 16))
                        .u16(wide(iColor >> 8))
                        .u16(wide(iColor))
                        .u16(0xFFFF)
                        .u8(bViewable ? 1 : 0));
    b.iend();
    return *this;
  }

  // ---- control chunks

  MngBuilder& term(uint8_t iAction, uint8_t iIteraction = 0, uint32_t iDelay = 0,
                   uint32_t iItermax = 0) {
    return chunk("TERM", Data().u8(iAction).u8(iIteraction).u32(iDelay).u32(iItermax));
  }
  // 16-bit colour; bit 0 of iMandatory makes the colour mandatory, bit 1 the image.
  MngBuilder& back(uint16_t iRed, uint16_t iGreen, uint16_t iBlue, uint8_t iMandatory = 1,
                   uint16_t iImageid = 0, uint8_t iTile = 0) {
    return chunk("BACK",
                 Data().u16(iRed).u16(iGreen).u16(iBlue).u8(iMandatory).u16(iImageid).u8(iTile));
  }
  // FRAM with only the framing mode (0 keeps the default mode).
  MngBuilder& fram(uint8_t iMode) { return chunk("FRAM", Data().u8(iMode)); }
  // FRAM with a framing mode and a delay in ticks; iChangedelay 2 makes it the default delay,
  // 1 sets it for the next subframe only.
  MngBuilder& fram(uint8_t iMode, uint32_t iDelay, uint8_t iChangedelay = 2) {
    return chunk("FRAM", Data().u8(iMode).zero().u8(iChangedelay).u8(0).u8(0).u8(0).u32(iDelay));
  }
  // FRAM with a clipping box (iCliptype 0 absolute, 1 relative) and no delay change.
  MngBuilder& fram_clip(uint8_t iMode, uint8_t iChangeclipping, uint8_t iCliptype, int32_t iLeft,
                        int32_t iRight, int32_t iTop, int32_t iBottom) {
    return chunk("FRAM", Data()
                             .u8(iMode)
                             .zero()
                             .u8(0)
                             .u8(0)
                             .u8(iChangeclipping)
                             .u8(0)
                             .u8(iCliptype)
                             .i32(iLeft)
                             .i32(iRight)
                             .i32(iTop)
                             .i32(iBottom));
  }
  // DEFI with the object id only: makes the object current (id 0: object 0) and changes nothing.
  MngBuilder& defi(uint16_t iId) { return chunk("DEFI", Data().u16(iId)); }
  // DEFI with do-not-show flag, location and concrete flag.
  MngBuilder& defi(uint16_t iId, uint8_t iDonotshow, int32_t iX, int32_t iY,
                   uint8_t iConcrete = 0) {
    return chunk("DEFI", Data().u16(iId).u8(iDonotshow).u8(iConcrete).i32(iX).i32(iY));
  }
  MngBuilder& loop(uint8_t iLevel, uint32_t iRepeat) {
    return chunk("LOOP", Data().u8(iLevel).u32(iRepeat));
  }
  MngBuilder& endl(uint8_t iLevel) { return chunk("ENDL", Data().u8(iLevel)); }
  MngBuilder& show(uint16_t iFirst, uint16_t iLast, uint8_t iMode) {
    return chunk("SHOW", Data().u16(iFirst).u16(iLast).u8(iMode));
  }
  // iType 0 sets the location, 1 moves by the offsets.
  MngBuilder& move(uint16_t iFirst, uint16_t iLast, uint8_t iType, int32_t iX, int32_t iY) {
    return chunk("MOVE", Data().u16(iFirst).u16(iLast).u8(iType).i32(iX).i32(iY));
  }
  MngBuilder& clip(uint16_t iFirst, uint16_t iLast, uint8_t iType, int32_t iLeft, int32_t iRight,
                   int32_t iTop, int32_t iBottom) {
    return chunk(
        "CLIP",
        Data().u16(iFirst).u16(iLast).u8(iType).i32(iLeft).i32(iRight).i32(iTop).i32(iBottom));
  }
  // CLON of type 0 (full copy), 1 (shared pixels) or 2 (renumber), shown, placed at x, y
  // (iLocationtype 0) or moved by them from the source (1).
  MngBuilder& clon(uint16_t iSource, uint16_t iClone, uint8_t iType, int32_t iX, int32_t iY,
                   uint8_t iLocationtype = 0, uint8_t iDonotshow = 0) {
    return chunk("CLON", Data()
                             .u16(iSource)
                             .u16(iClone)
                             .u8(iType)
                             .u8(iDonotshow)
                             .u8(0)
                             .u8(iLocationtype)
                             .i32(iX)
                             .i32(iY));
  }
  MngBuilder& disc(std::initializer_list<uint16_t> aIds) {
    Data sData;
    for (uint16_t iId : aIds) sData.u16(iId);
    return chunk("DISC", sData);
  }
  MngBuilder& save() { return chunk("SAVE"); }
  MngBuilder& seek(const std::string& zName = "") { return chunk("SEEK", Data().str(zName)); }
  MngBuilder& mend() { return chunk("MEND"); }

  // ---- delta images and magnification

  // DHDR with 4 bytes (iLength 4), the block size (12) or size and location (20).
  MngBuilder& dhdr(uint16_t iId, uint8_t iDeltatype, uint32_t iWidth = 0, uint32_t iHeight = 0,
                   uint32_t iX = 0, uint32_t iY = 0, uint32_t iLength = 20,
                   uint8_t iImagetype = 1) {
    Data sData;
    sData.u16(iId).u8(iImagetype).u8(iDeltatype);
    if (iLength >= 12) sData.u32(iWidth).u32(iHeight);
    if (iLength >= 20) sData.u32(iX).u32(iY);
    return chunk("DHDR", sData);
  }
  // A whole delta image changing a block of object iId: DHDR, the block's image, IEND.
  MngBuilder& delta(uint16_t iId, uint8_t iDeltatype, uint32_t iX, uint32_t iY, uint32_t iWidth,
                    uint32_t iHeight, uint32_t iDepth, uint32_t iColortype, const Bytes& aRaw,
                    bool bInterlaced = false) {
    dhdr(iId, iDeltatype, iWidth, iHeight, iX, iY);
    return image(iWidth, iHeight, iDepth, iColortype, aRaw, bInterlaced);
  }
  MngBuilder& prom(uint8_t iColortype, uint8_t iDepth, uint8_t iFilltype) {
    return chunk("PROM", Data().u8(iColortype).u8(iDepth).u8(iFilltype));
  }
  // MAGN in the MNG 1.0 layout: one byte for each method.
  MngBuilder& magn(uint16_t iFirst, uint16_t iLast, uint8_t iMethodx, uint16_t iMX, uint16_t iMY,
                   uint16_t iML, uint16_t iMR, uint16_t iMT, uint16_t iMB, uint8_t iMethody) {
    return chunk("MAGN", Data()
                             .u16(iFirst)
                             .u16(iLast)
                             .u8(iMethodx)
                             .u16(iMX)
                             .u16(iMY)
                             .u16(iML)
                             .u16(iMR)
                             .u16(iMT)
                             .u16(iMB)
                             .u8(iMethody));
  }

  ChunkBuilder& builder() { return b; }
  Bytes bytes() const { return b.bytes(); }
  operator Bytes() const { return b.bytes(); }

 private:
  MngBuilder() = default;
  ChunkBuilder b;
};

}  // namespace vexatest

// Writes the Python tests' datastreams, built with the test kit's chunk builder, into the
// directory given as the argument: MNG animations, JNG and PNG images that play, and damaged
// or oversized ones that must fail.
#include <cstdio>
#include <string>

#include "animation_builder.h"
#include "chunk_builder.h"
#include "jpeg_helper.h"
#include "process.h"

using namespace vexatest;

namespace {

constexpr uint32_t kForever = MngBuilder::kForever;
constexpr uint32_t R = 0xFF0000, G = 0x00FF00, B = 0x0000FF, W = 0xFFFFFF, Y = 0xFFFF00;

// Colour from the position, alpha falling from 255 to 0 across.
Bytes gradient_rgba(uint32_t iWidth, uint32_t iHeight) {
  Bytes a;
  for (uint32_t y = 0; y < iHeight; y++)
    for (uint32_t x = 0; x < iWidth; x++) {
      a.push_back(uint8_t(40 * x));
      a.push_back(uint8_t(255 - 30 * y));
      a.push_back(uint8_t(17 * (x + y)));
      a.push_back(uint8_t(255 - 255 * x / (iWidth - 1)));
    }
  return a;
}

// Object 1, a blue square on a yellow background, 60 ms per frame.
MngBuilder blue_square() {
  return MngBuilder(20, 8, 50).back(0xFFFF, 0xFFFF, 0).fram(4, 3).defi(1, 0, 0, 1).solid(4, 4, B);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
    return 1;
  }
  const std::string zDir = argv[1];
  auto save = [&](const char* zName, const Bytes& a) { write_file(zDir + "/" + zName, a); };

  // ---- MNG animations

  // Three opaque frames with delays of their own (whole hundredths, so that GIF keeps them),
  // and two text chunks.
  save("timed.mng", MngBuilder(16, 12, 100)
                        .chunk("tEXt", Data().str("Title").zero().str("timed frames"))
                        .chunk("tEXt", Data().str("Author").zero().str("vexa"))
                        .back(0xFFFF, 0xFFFF, 0xFFFF)
                        .fram(1, 20)
                        .defi(0, 0, 1, 1)
                        .solid(6, 6, R)
                        .fram(1, 35, 1)
                        .defi(0, 0, 8, 4)
                        .solid(6, 6, G)
                        .fram(1, 5, 1)
                        .defi(0, 0, 0, 10)
                        .solid(16, 2, B)
                        .mend());
  // A finite LOOP moves the square across four times.
  save("loop.mng",
       blue_square().loop(1, 4).fram(4).move(1, 1, 1, 4, 0).show(1, 1, 0).endl(1).mend());
  // A LOOP without end moves it down and up.
  save("endless.mng", blue_square()
                          .loop(1, kForever)
                          .fram(4)
                          .move(1, 1, 1, 2, 1)
                          .show(1, 1, 0)
                          .fram(4)
                          .move(1, 1, 1, 3, -1)
                          .show(1, 1, 0)
                          .endl(1)
                          .mend());
  // TERM repeats the whole for ever, 300 ms after each pass.
  save("term.mng", MngBuilder(8, 8, 100)
                       .term(3, 0, 30, kForever)
                       .fram(1, 10)
                       .defi(0, 0, 0, 0)
                       .solid(4, 4, R)
                       .defi(0, 0, 4, 4)
                       .solid(4, 4, W)
                       .defi(0, 0, 2, 2)
                       .solid(4, 4, G)
                       .mend());
  // Semi-transparent layers over a transparent canvas, overlapping each other.
  const Bytes aGradient = gradient_rgba(7, 5);
  save("transparency.mng", MngBuilder(12, 9, 100)
                               .fram(1, 15)
                               .defi(0, 0, 0, 0)
                               .pixels(7, 5, 6, aGradient)
                               .defi(0, 0, 4, 3)
                               .pixels(7, 5, 6, aGradient)
                               .defi(0, 0, 2, 5)
                               .solid(3, 3, Y)
                               .mend());

  // ---- JNG and PNG images

  JngSpec sColour;
  sColour.iWidth = 19;
  sColour.iHeight = 13;
  sColour.iColortype = 14;  // colour and alpha as PNG rows
  save("colour-alpha.jng", jng_file(sColour));
  JngSpec sGrey;
  sGrey.iWidth = 9;
  sGrey.iHeight = 17;
  sGrey.iColortype = 8;
  save("grey.jng", jng_file(sGrey));
  save("rgba.png", ChunkBuilder().signature_png().ihdr(7, 5, 8, 6).idat(aGradient).iend());
  Bytes aIndices(9 * 4);
  for (size_t i = 0; i < aIndices.size(); i++) aIndices[i] = uint8_t(i % 5);
  save("palette-trns.png", ChunkBuilder()
                               .signature_png()
                               .ihdr(9, 4, 8, 3)
                               .plte({R, G, B, 0x808080, W})
                               .trns({0, 128})
                               .idat(aIndices)
                               .iend());
  Bytes aGrey16;
  for (uint32_t i = 0; i < 11 * 6; i++) aGrey16.push_back(uint8_t(i * 7)), aGrey16.push_back(0);
  save("grey16-adam7.png",
       ChunkBuilder().signature_png().ihdr(11, 6, 16, 0, 0, 0, 1).idat(aGrey16).iend());

  // ---- datastreams that fail

  // Cut inside the second image's IDAT.
  const Bytes aLoop = read_file(zDir + "/loop.mng");
  ChunkBuilder sTruncated;
  sTruncated.raw(Bytes(aLoop.begin(), aLoop.begin() + aLoop.size() / 2));
  save("truncated.mng", sTruncated);
  save("bad-crc.png",
       ChunkBuilder().signature_png().ihdr(7, 5, 8, 6).idat(aGradient).bad_crc().iend());
  // A 512 x 512 RGBA object: far more than a memory limit of 64 KiB.
  save("large.mng", MngBuilder(512, 512, 100)
                        .defi(1, 0, 0, 0)
                        .pixels(512, 512, 6, Bytes(size_t(512) * 512 * 4, 0x55))
                        .mend());
  return 0;
}

// Writes the Python tests' datastreams, built with the test kit's chunk builder, into the
// directory given as the argument: MNG animations, JNG and PNG images that play, and damaged
// or oversized ones that must fail.
#include <cstdio>
#include <string>

#include "animation_builder.h"
#include "chunk_builder.h"
#include "jpeg_helper.h"
#include "process.h"
#include "sample_animations.h"

using namespace vexatest;

using samples::gradient_rgba;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
    return 1;
  }
  const std::string zDir = argv[1];
  auto save = [&](const char* zName, const Bytes& a) { write_file(zDir + "/" + zName, a); };

  // ---- MNG animations

  // Opaque frames with delays of their own in whole hundredths (GIF keeps them), with texts.
  save("timed.mng", samples::timed_frames({{"Title", "timed frames"}, {"Author", "vexa"}}));
  save("loop.mng", samples::moving_in_a_loop());
  save("endless.mng", samples::loop_for_ever());
  save("term.mng", samples::term_for_ever());
  save("term-twice.mng", samples::term_twice());
  save("transparency.mng", samples::transparent_layers());
  const Bytes aGradient = gradient_rgba(7, 5);
  // 10 000 frames of 200 x 100: a square stepping right and back 5 000 times.
  save("long.mng", MngBuilder(200, 100, 1000)
                       .back(0, 0, 0)
                       .fram(4, 10)
                       .defi(1, 0, 0, 0)
                       .solid(8, 8, 0xFFFFFF)
                       .loop(1, 5000)
                       .fram(4)
                       .move(1, 1, 1, 1, 0)
                       .show(1, 1, 0)
                       .fram(4)
                       .move(1, 1, 1, -1, 0)
                       .show(1, 1, 0)
                       .endl(1)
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
                               .plte({0xFF0000, 0x00FF00, 0x0000FF, 0x808080, 0xFFFFFF})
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

// Writes the fuzzer's seed datastreams, built with the test kit's chunk builder, into the
// directory given as the argument (fuzz/seeds/ in the repository).
#include <cstdio>
#include <string>

#include "chunk_builder.h"
#include "process.h"

using namespace vexatest;

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s <directory>\n", argv[0]);
    return 1;
  }
  const std::string zDir = argv[1];
  auto save = [&](const char* zName, const Bytes& a) { write_file(zDir + "/" + zName, a); };

  Bytes aRgb;
  for (int i = 0; i < 7 * 5 * 3; i++) aRgb.push_back(uint8_t(i * 37));
  IdatOptions sSplit;
  sSplit.aFilters = {0, 1, 2, 3, 4};
  sSplit.aSplit = {3, 1, 7};
  save("rgb-filters-split.png",
       ChunkBuilder().png_signature().ihdr(7, 5, 8, 2).idat(aRgb, sSplit).iend());
  save("rgb-adam7.png", ChunkBuilder().png_signature().ihdr(7, 5, 8, 2, 0, 0, 1).idat(aRgb).iend());
  Bytes aIdx(9 * 4);
  for (size_t i = 0; i < aIdx.size(); i++) aIdx[i] = uint8_t(i % 5);
  save("palette-trns-bkgd.png", ChunkBuilder()
                                    .png_signature()
                                    .ihdr(9, 4, 8, 3)
                                    .chunk("gAMA", Data().u32(45455))
                                    .plte({0xFF0000, 0x00FF00, 0x0000FF, 0x808080, 0xFFFFFF})
                                    .trns({0, 128})
                                    .chunk("bKGD", Data().u8(3))
                                    .idat(aIdx)
                                    .iend());
  Bytes aGa(6 * 6 * 4);
  for (size_t i = 0; i < aGa.size(); i++) aGa[i] = uint8_t(i * 11);
  save("ga16-chrm.png", ChunkBuilder()
                            .png_signature()
                            .ihdr(6, 6, 16, 4)
                            .chunk("gAMA", Data().u32(100000))
                            .chunk("cHRM", Data().u32(31270).u32(32900).u32(64000).u32(33000)
                                               .u32(30000).u32(60000).u32(15000).u32(6000))
                            .idat(aGa)
                            .iend());
  save("text-chunks.png", ChunkBuilder()
                              .png_signature()
                              .ihdr(1, 1, 1, 0)
                              .chunk("tEXt", Data().str("Title").zero().str("seed"))
                              .chunk("zTXt", Data().str("Comment").zero().u8(0).bytes(deflate_bytes({'a', 'b'})))
                              .idat(Bytes{0x80})
                              .iend());
  return 0;
}

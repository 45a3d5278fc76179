// The frame player's own pace, for bench/bench_python.py to compare the Python module with:
//   vexa_bench_player --write FILE    writes the benchmark animation (640 x 480, 200 frames)
//   vexa_bench_player FILE RUNS       plays FILE RUNS times, every frame, and prints the best
//                                     run's seconds and its frame count
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "animation_builder.h"
#include "playback.h"
#include "process.h"

namespace {

constexpr uint32_t kWidth = 640, kHeight = 480, kFrames = 200, kSprites = 4, kSize = 96;
constexpr uint32_t kFullevery = 50;  // a full-canvas picture every 50 frames

vexatest::Bytes sprite(uint32_t i) {
  vexatest::Bytes a;
  const double c = (kSize - 1) / 2.0;
  for (uint32_t y = 0; y < kSize; y++)
    for (uint32_t x = 0; x < kSize; x++) {
      const double d = std::hypot(x - c, y - c) / c;
      a.push_back(uint8_t(60 + 40 * i));
      a.push_back(uint8_t(200 - 30 * i));
      a.push_back(uint8_t(x + y));
      a.push_back(uint8_t(d >= 1 ? 0 : d > 0.8 ? 128 : 255));
    }
  return a;
}

vexatest::Bytes picture(uint32_t k) {
  vexatest::Bytes a;
  for (uint32_t y = 0; y < kHeight; y++)
    for (uint32_t x = 0; x < kWidth; x++) {
      a.push_back(uint8_t((x + k) / 3));
      a.push_back(uint8_t(y / 2));
      a.push_back(uint8_t((x ^ y) + k));
    }
  return a;
}

// Sprites decoded once and moved every frame over the background colour (framing mode 4), a
// new full-canvas picture now and then, 40 ms a frame.
vexatest::Bytes animation() {
  vexatest::MngBuilder m(kWidth, kHeight, 1000, 0, kFrames, kFrames * 40);
  m.back(0x1010, 0x2020, 0x3030);
  for (uint32_t i = 0; i < kSprites; i++)
    m.defi(uint16_t(i + 1), 1, 0, 0).pixels(kSize, kSize, 6, sprite(i));
  m.fram(4, 40);
  for (uint32_t k = 0; k < kFrames; k++) {
    if (k > 0) m.fram(0);
    if (k % kFullevery == 0) m.defi(0, 0, 0, 0).pixels(kWidth, kHeight, 2, picture(k));
    for (uint32_t i = 0; i < kSprites; i++)
      m.move(uint16_t(i + 1), uint16_t(i + 1), 0,
             int32_t((k * (3 + i) + 130 * i) % (kWidth - kSize)),
             int32_t((k * (2 + i) + 90 * i) % (kHeight - kSize)));
    m.show(1, kSprites, 0);
  }
  return m.mend().bytes();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write") == 0) {
    vexatest::write_file(argv[2], animation());
    return 0;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s --write FILE | FILE RUNS\n", argv[0]);
    return 2;
  }
  const int iRuns = std::atoi(argv[2]);
  double dBest = 1e30;
  size_t iFrames = 0;
  for (int r = 0; r < iRuns; r++) {
    auto t0 = std::chrono::steady_clock::now();
    vexaconv::Player sPlayer(argv[1], argv[1], vexaconv::PlayOptions());
    vexaconv::PlayedFrame sFrame;
    iFrames = 0;
    while (sPlayer.next(sFrame)) iFrames++;
    const double d = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (sPlayer.failed()) {
      std::fputs(sPlayer.error_lines().c_str(), stderr);
      return 1;
    }
    if (d < dBest) dBest = d;
  }
  std::printf("%.6f %zu\n", dBest, iFrames);
  return 0;
}

// Writes the demo animation, an MNG of 320x240 that plays for about seven seconds and then once
// more: a title picture for one second, then a landscape on a dark blue background (BACK) in
// which balls bounce and a cloud drifts by. The objects are decoded once (DEFI), copied with
// shared pixels (CLON), then moved (MOVE) and shown (SHOW) in timed frames (FRAM, mode 4) that
// nested loops (LOOP, ENDL) repeat; TERM repeats the whole.
//
//   make_demo <output file>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "animation_builder.h"

using namespace vexatest;

namespace {

constexpr uint32_t kWidth = 320, kHeight = 240;
constexpr uint32_t kTicks = 100;     // ticks per second
constexpr uint32_t kFramedelay = 5;  // 50 ms per frame
constexpr uint32_t kSwing = 30;      // frames in one direction

uint8_t clamp8(double v) {
  return uint8_t(std::clamp(v, 0.0, 255.0));
}

// Alpha of a disc of radius r at distance d from its centre, with a one-pixel soft edge.
double disc(double d, double r) {
  return std::clamp(r + 0.5 - d, 0.0, 1.0);
}

// The title: rings over a gradient from violet to orange.
Bytes title_rows() {
  Bytes a;
  for (uint32_t y = 0; y < kHeight; y++)
    for (uint32_t x = 0; x < kWidth; x++) {
      const double fy = double(y) / (kHeight - 1);
      const double d = std::hypot(double(x) - kWidth / 2.0, double(y) - kHeight / 2.0);
      const double ring = 0.5 + 0.5 * std::cos(d / 7.0);
      a.push_back(clamp8(90 + 160 * fy + 30 * ring));
      a.push_back(clamp8(40 + 90 * fy * ring));
      a.push_back(clamp8(160 - 120 * fy + 60 * ring));
    }
  return a;
}

// Grass with soft diagonal stripes, 320x48 RGB.
Bytes ground_rows(uint32_t w, uint32_t h) {
  Bytes a;
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) {
      const double s = std::sin(x / 9.0 + y / 4.0);
      a.push_back(clamp8(40 + 10 * s));
      a.push_back(clamp8(130 + 35 * s - y));
      a.push_back(clamp8(35 + 8 * s));
    }
  return a;
}

// A round sprite (RGBA), shaded by fColour(dx, dy) with the centre at 0,0.
template <typename Colour>
Bytes round_sprite(uint32_t iSize, double dRadius, Colour fColour) {
  Bytes a;
  const double c = (iSize - 1) / 2.0;
  for (uint32_t y = 0; y < iSize; y++)
    for (uint32_t x = 0; x < iSize; x++) {
      const double dx = x - c, dy = y - c;
      uint8_t r, g, b;
      fColour(dx / dRadius, dy / dRadius, &r, &g, &b);
      a.insert(a.end(), {r, g, b, clamp8(255 * disc(std::hypot(dx, dy), dRadius))});
    }
  return a;
}

// A cloud of three overlapping puffs, white and partly transparent, 64x26 RGBA.
Bytes cloud_rows(uint32_t w, uint32_t h) {
  const double aPuffs[3][3] = {{18, 15, 10}, {34, 11, 11}, {48, 16, 9}};
  Bytes a;
  for (uint32_t y = 0; y < h; y++)
    for (uint32_t x = 0; x < w; x++) {
      double dCover = 0;
      for (const auto& p : aPuffs)
        dCover = std::max(dCover, disc(std::hypot(x - p[0], y - p[1]), p[2]));
      const uint8_t v = clamp8(235 + 20 * (1.0 - y / double(h)));
      a.insert(a.end(), {v, v, v, clamp8(210 * dCover)});
    }
  return a;
}

Bytes demo() {
  IdatOptions sPaeth;
  sPaeth.aFilters = {4};
  MngBuilder m(kWidth, kHeight, kTicks, 0, 1 + 4 * kSwing, 100 + 4 * kSwing * kFramedelay);
  m.term(3, 0, 0, 2)                  // the whole animation twice
      .back(0x1010, 0x2020, 0x5858);  // dark blue, mandatory

  // The objects, decoded once and hidden until the frames show them.
  m.defi(1, 1, 0, kHeight - 48).pixels(kWidth, 48, 2, ground_rows(kWidth, 48), sPaeth);
  m.defi(2, 1, 250, 18)
      .pixels(48, 48, 6,
              round_sprite(48, 21,
                           [](double dx, double dy, uint8_t* r, uint8_t* g, uint8_t* b) {
                             *r = 255;
                             *g = clamp8(230 - 50 * std::hypot(dx, dy));
                             *b = clamp8(90 - 80 * std::hypot(dx, dy));
                           }),
              sPaeth);
  m.defi(3, 1, 20, 120)
      .pixels(24, 24, 6,
              round_sprite(24, 11,
                           [](double dx, double dy, uint8_t* r, uint8_t* g, uint8_t* b) {
                             const double dLight =
                                 std::hypot(dx + 0.4, dy + 0.4);  // lit from the top left
                             *r = clamp8(250 - 110 * dLight);
                             *g = clamp8(90 - 70 * dLight);
                             *b = clamp8(70 - 50 * dLight);
                           }),
              sPaeth);
  m.clon(3, 4, 1, 200, 60, 0, 1)  // two more balls sharing the pixels of the first
      .clon(3, 5, 1, 40, 30, 0, 1);
  m.defi(6, 1, -64, 36).pixels(64, 26, 6, cloud_rows(64, 26), sPaeth);

  // The title, shown for a second.
  m.fram(4, 100, 1).defi(0, 0, 0, 0).pixels(kWidth, kHeight, 2, title_rows(), sPaeth);

  // Frames of 50 ms: the balls swing out and back, the cloud drifts right all the time. Each
  // frame's FRAM gives the delay, so that the title's frame is followed by no empty one.
  m.loop(1, 2);
  const int aOut[3][2] = {{6, -3}, {-4, 2}, {5, 4}};
  for (int iSign : {1, -1}) {
    m.loop(2, kSwing);
    m.fram(0, kFramedelay, 2);
    for (uint16_t iBall = 3; iBall <= 5; iBall++)
      m.move(iBall, iBall, 1, iSign * aOut[iBall - 3][0], iSign * aOut[iBall - 3][1]);
    m.move(6, 6, 1, 3, 0).show(1, 6, 0).endl(2);
  }
  m.endl(1);
  return m.mend();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <output file>\n", argv[0]);
    return 1;
  }
  const Bytes a = demo();
  FILE* f = std::fopen(argv[1], "wb");
  const bool bWritten = f != nullptr && std::fwrite(a.data(), 1, a.size(), f) == a.size();
  if (f == nullptr || std::fclose(f) != 0 || !bWritten) {
    std::fprintf(stderr, "%s: could not write %s\n", argv[0], argv[1]);
    return 1;
  }
  return 0;
}

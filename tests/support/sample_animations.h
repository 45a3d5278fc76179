// Small animations that show how frames are timed and repeated, shared by the converter's
// tests and the Python tests' fixture writer so that both check the same datastreams.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "animation_builder.h"

namespace vexatest {
namespace samples {

// An RGBA image with colour from the position and alpha falling from 255 to 0 across.
inline Bytes gradient_rgba(uint32_t iWidth, uint32_t iHeight) {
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

// Three subframes with their own delays: a red, then a green square and a blue bar, on white;
// tEXt chunks (keyword, text) first when given.
inline Bytes timed_frames(std::initializer_list<std::pair<const char*, const char*>> aTexts = {}) {
  MngBuilder m(16, 12, 100);
  for (const auto& t : aTexts) m.chunk("tEXt", Data().str(t.first).zero().str(t.second));
  return m.back(0xFFFF, 0xFFFF, 0xFFFF)
      .fram(1, 20)
      .defi(0, 0, 1, 1)
      .solid(6, 6, 0xFF0000)
      .fram(1, 35, 1)
      .defi(0, 0, 8, 4)
      .solid(6, 6, 0x00FF00)
      .fram(1, 5, 1)
      .defi(0, 0, 0, 10)
      .solid(16, 2, 0x0000FF)
      .mend();
}

// Object 1, a blue square on a yellow background, 60 ms per subframe.
inline MngBuilder blue_square() {
  return MngBuilder(20, 8, 50)
      .back(0xFFFF, 0xFFFF, 0)
      .fram(4, 3)
      .defi(1, 0, 0, 1)
      .solid(4, 4, 0x0000FF);
}

// A finite LOOP moves the square across four times.
inline Bytes moving_in_a_loop() {
  return blue_square().loop(1, 4).fram(4).move(1, 1, 1, 4, 0).show(1, 1, 0).endl(1).mend();
}

// A LOOP without end moves it down and up.
inline Bytes loop_for_ever() {
  return blue_square()
      .loop(1, MngBuilder::kForever)
      .fram(4)
      .move(1, 1, 1, 2, 1)
      .show(1, 1, 0)
      .fram(4)
      .move(1, 1, 1, 3, -1)
      .show(1, 1, 0)
      .endl(1)
      .mend();
}

// TERM repeats the whole for ever, 300 ms after each pass; the canvas is not cleared.
inline Bytes term_for_ever() {
  return MngBuilder(8, 8, 100)
      .term(3, 0, 30, MngBuilder::kForever)
      .fram(1, 10)
      .defi(0, 0, 0, 0)
      .solid(4, 4, 0xFF0000)
      .defi(0, 0, 4, 4)
      .solid(4, 4, 0xFFFFFF)
      .defi(0, 0, 2, 2)
      .solid(4, 4, 0x00FF00)
      .mend();
}

// A TERM repeating twice, 50 ms after the first pass.
inline Bytes term_twice() {
  return MngBuilder(6, 2, 100)
      .term(3, 1, 5, 2)
      .fram(1, 10)
      .defi(0, 0, 0, 0)
      .solid(3, 2, 0xFFFF00)
      .defi(0, 0, 3, 0)
      .solid(3, 2, 0x0000FF)
      .mend();
}

// Semi-transparent layers over a transparent canvas, overlapping each other.
inline Bytes transparent_layers() {
  const Bytes aGradient = gradient_rgba(7, 5);
  return MngBuilder(12, 9, 100)
      .fram(1, 15)
      .defi(0, 0, 0, 0)
      .pixels(7, 5, 6, aGradient)
      .defi(0, 0, 4, 3)
      .pixels(7, 5, 6, aGradient)
      .defi(0, 0, 2, 5)
      .solid(3, 3, 0x00FF00)
      .mend();
}

}  // namespace samples
}  // namespace vexatest

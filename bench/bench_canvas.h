// The benchmark's application for one play: the datastream in memory, an RGBA8 canvas and a
// virtual clock that every timer request advances, so a play never waits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "libvexa.h"

struct BenchCanvas {
  std::vector<unsigned char>* pRGBA = nullptr;  // sized at the header
  uint32_t iWidth = 0;
  const std::vector<unsigned char>* pData = nullptr;
  size_t iPos = 0;
  uint32_t iTicks = 0;
  unsigned long iRefreshes = 0;
};

// A handle that plays into sCanvas, allocating through the benchmark's counted memory, with an
// RGBA8 canvas style and every callback a play needs; sCanvas must outlive it.
vexa_handle open_bench_canvas(BenchCanvas& sCanvas);

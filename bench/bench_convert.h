// vexaconv against ffmpeg, and its peak memory (bench_convert.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "chunk_builder.h"

// The 60-frame 640x480 16-bit animation of tall images in 32 KiB IDAT chunks (4 ticks a frame
// at 100 ticks per second), with iFrames frames.
vexatest::Bytes tall_image_animation(uint32_t iFrames);
// A 640x480 animation whose LOOP runs iIterations times.
vexatest::Bytes looping_animation(uint32_t iIterations);
// Prints the figures; zPlayer (vexaplay, empty when not built) is measured under Xvfb; zDir
// keeps the files (empty: a temporary folder, removed after).
int bench_convert(const std::string& zVexaconv, const std::string& zPlayer,
                  const std::string& zDir);

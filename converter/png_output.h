// PNG and animated PNG (APNG) files from composed canvases: plain PNGs through libpng, the
// animation chunks (acTL, fcTL, fdAT) written beside libpng's output with zlib, since the
// distribution's libpng has no APNG support.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vexaconv {

// A whole canvas: 8-bit RGB (3 channels) or RGBA (4), rows top to bottom without padding.
struct Image {
  uint32_t iWidth = 0, iHeight = 0, iChannels = 4;
  std::vector<uint8_t> aPixels;
  const uint8_t* row(uint32_t y) const { return &aPixels[size_t(y) * iWidth * iChannels]; }
};

// One animation frame: the part of the canvas that changed since the previous frame (the
// whole canvas for the first), where it lies, and how long the frame is shown.
struct AnimationFrame {
  Image sPixels;
  uint32_t iX = 0, iY = 0;
  uint32_t iDelayms = 0;
};

// Both return an empty text on success, else what went wrong.
std::string write_png(const std::string& zPath, const Image& sImage);
// iPlays: how often the animation is played, 0 for ever. fProgress, when given, hears of
// every frame written (frames written, all frames).
std::string write_apng(const std::string& zPath, const std::vector<AnimationFrame>& aFrames,
                       uint32_t iPlays,
                       const std::function<void(size_t, size_t)>& fProgress = nullptr);

}  // namespace vexaconv

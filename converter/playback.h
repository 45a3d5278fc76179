// Plays a datastream through libvexa's public API on a virtual clock (it never sleeps: every
// timer request advances a tick counter and the display resumes at once) and collects the
// frames as shown: the canvas at each timer request, the rectangle that changed and the delay.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "png_output.h"

namespace vexaconv {

struct PlayOptions {
  bool bBackground = false;  // composite onto iBackground (0xRRGGBB) instead of transparency
  uint32_t iBackground = 0;
  uint32_t iMaxframes = 0;  // 0: no bound; an endless animation then plays one pass
  // Called after every frame with the frames so far, the virtual time and the frame count the
  // datastream announces (0 when it does not say).
  std::function<void(size_t iFrames, uint32_t iTimems, uint32_t iNominal)> fProgress;
  // Called with every frame's number (from 1) and whole canvas; a non-empty result is an
  // error that stops the play.
  std::function<std::string(size_t iFrame, const Image& sCanvas)> fFrame;
};

struct TextChunk {
  uint8_t iType;  // VEXA_TYPE_TEXT, VEXA_TYPE_ZTXT or VEXA_TYPE_ITXT
  std::string zKeyword, zText;
};

struct Playback {
  // What the datastream says about itself.
  int iType = 0;  // vexa_imgtype
  uint32_t iWidth = 0, iHeight = 0, iTicks = 0, iFramecount = 0, iLayercount = 0, iPlaytime = 0,
           iSimplicity = 0;
  std::vector<TextChunk> aTexts;
  bool bEndless = false;    // a LOOP or TERM repeats for ever
  bool bTruncated = false;  // the frame bound stopped the animation
  // The frames as played; the last one's delay is the wait before the animation repeats
  // (endless animations), or 0.
  std::vector<AnimationFrame> aFrames;
  uint32_t total_ms() const;
  Image sLast;  // the canvas as the last frame showed it
  // A failure: empty when the play succeeded, else the two lines to print.
  std::string zError;
};

Playback play_file(const std::string& zInput, const PlayOptions& sOptions);

}  // namespace vexaconv

// Plays a datastream through libvexa's public API on a virtual clock (it never sleeps: every
// timer request advances a tick counter and the display resumes at once) and hands out the
// frames as shown, one at a time: the whole canvas, when it starts, how long it stays and the
// part that differs from the frame before. vexaconv, the Python module and the gdk-pixbuf
// loader all take their frames from here, so they agree on what a frame is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "png_output.h"

namespace vexaconv {

struct PlayOptions {
  bool bBackground = false;  // composite onto iBackground (0xRRGGBB) instead of transparency
  uint32_t iBackground = 0;
  uint32_t iMaxframes = 0;    // 0: no bound; an endless animation then plays one pass
  bool bMemorylimit = false;  // hand iMemorylimit to the engine (else its default budget)
  uint64_t iMemorylimit = 0;
  // Called after every frame with the frames so far, the virtual time and the frame count the
  // datastream announces (0 when it does not say).
  std::function<void(size_t iFrames, uint32_t iTimems, uint32_t iNominal)> fProgress;
};

struct TextChunk {
  uint8_t iType;  // VEXA_TYPE_TEXT, VEXA_TYPE_ZTXT or VEXA_TYPE_ITXT
  std::string zKeyword, zText;
};

// What the datastream says about itself.
struct Playback {
  int iType = 0;  // vexa_imgtype
  uint32_t iWidth = 0, iHeight = 0, iTicks = 0, iFramecount = 0, iLayercount = 0, iPlaytime = 0,
           iSimplicity = 0;
  std::vector<TextChunk> aTexts;
  bool bEndless = false;    // a LOOP or TERM repeats for ever
  bool bTruncated = false;  // the frame bound stopped the animation
};

struct PlayedFrame {
  const Image* pCanvas = nullptr;  // the whole canvas as this frame shows it, until next()
  uint32_t iIndex = 0;             // from 0
  uint32_t iTimems = 0;            // when the frame starts on the datastream's timeline
  // How long it stays; the last frame's is the wait before an endless animation repeats, or 0.
  uint32_t iDelayms = 0;
  // The part that differs from the frame before (the whole canvas for the first frame).
  uint32_t iX = 0, iY = 0, iWidth = 0, iHeight = 0;
};

// Why a play failed: the engine's report, or (code 0) the player's own reason.
struct PlayError {
  int32_t iCode = 0;
  int8_t iSeverity = 0;
  uint32_t iChunk = 0;  // the chunk's name, first letter in the top byte
  uint32_t iSequence = 0;
  std::string zMessage;
};

class Session;
class Source;

class Player {
 public:
  // zName names the input in messages. The file is read as the play goes; data in memory
  // is not copied and must outlive the player.
  Player(std::string zName, std::string zPath, const PlayOptions& sOptions);
  Player(std::string zName, const uint8_t* pData, size_t iSize, const PlayOptions& sOptions);
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // The next whole frame; false when there is none: the end, the frame bound, or a failure.
  bool next(PlayedFrame& sFrame);
  // The datastream's own values, known once the first next() returned; the frame bound and
  // texts late in the stream are final once next() returned false.
  const Playback& info() const { return sInfo; }
  bool failed() const { return !zLines.empty(); }
  const PlayError& error() const { return sError; }
  // The failure as the two lines vexaconv prints; empty while nothing failed.
  const std::string& error_lines() const { return zLines; }

 private:
  bool start();
  void fail(PlayError sWhy, std::string zWhy);
  uint32_t repetition_wait(size_t iFrames);

  std::string zName, zPath;
  const uint8_t* pData = nullptr;  // the datastream in memory, when there is no path
  size_t iSize = 0;
  PlayOptions sOptions;
  bool bStarted = false, bDone = false;
  std::unique_ptr<Source> pSource;  // read as the play goes, never held whole
  std::unique_ptr<Session> pSession;
  Image sOut;  // the canvas of the frame handed out last
  size_t iHanded = 0;
  uint64_t iTime = 0;
  Playback sInfo;
  PlayError sError;
  std::string zLines;
};

// "PNG", "MNG" or "JNG" for a vexa_imgtype, "unknown" for anything else.
const char* type_name(int iType);

// What vexaconv --info prints: the datastream's values, then iFrames frames lasting iTotalms.
std::string info_text(const std::string& zFile, const Playback& sInfo, size_t iFrames,
                      uint64_t iTotalms);

}  // namespace vexaconv

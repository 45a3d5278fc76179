// Whole MNG datastreams played frame by frame on the virtual clock: framing modes and their
// delays, speeds, loops, termination, SAVE/SEEK, SHOW, CLON, MOVE/CLIP, backgrounds, global
// chunks in loops, the go functions, freeze and reset, and the same frames whichever way a
// datastream is read, fed and resumed.
//
// A frame is what one refresh callback showed: the canvas as letters (one per pixel, '.' for
// black, rows joined by '/') and the virtual time, as "RG..@100".
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "animation_builder.h"
#include "engine/core/handle.h"
#include "engine/objects/image_objects.h"
#include "testkit.h"

using namespace vexatest;

namespace {

constexpr uint32_t R = 0xFF0000, G = 0x00FF00, B = 0x0000FF, W = 0xFFFFFF, Y = 0xFFFF00,
                   C = 0x00FFFF, M = 0xFF00FF;
constexpr uint32_t kForever = MngBuilder::kForever;

using Strings = std::vector<std::string>;
using Times = std::vector<uint32_t>;

char letter(const RGBA& c) {
  switch (uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b) {
    case 0: return '.';
    case R: return 'R';
    case G: return 'G';
    case B: return 'B';
    case W: return 'W';
    case Y: return 'Y';
    case C: return 'C';
    case M: return 'M';
    default: return '?';
  }
}

std::string pixels(const Picture& p) {
  std::string z;
  for (uint32_t y = 0; y < p.iHeight; y++) {
    if (y > 0) z += '/';
    for (uint32_t x = 0; x < p.iWidth; x++) z += letter(p.at(x, y));
  }
  return z;
}

// Every frame shown, as "pixels@time" with the time counted from iBase.
Strings timeline(TestApp& app, uint32_t iBase = 0) {
  Strings a;
  for (const Frame& f : app.frames())
    a.push_back(pixels(f.sPicture) + "@" + std::to_string(f.iTime - iBase));
  return a;
}

// The pictures shown one after another, a picture repeated by the next frame counted once,
// joined by blanks ("R G R G" for a 1x1 canvas alternating red and green).
std::string sequence(TestApp& app) {
  std::string z, zLast;
  for (const Frame& f : app.frames()) {
    const std::string zNow = pixels(f.sPicture);
    if (zNow == zLast) continue;
    z += (z.empty() ? "" : " ") + zNow;
    zLast = zNow;
  }
  return z;
}

std::string last_picture(TestApp& app) {
  return app.frames().empty() ? "(no frame)" : pixels(app.frames().back().sPicture);
}

// The two ways of playing a stored stream: displayed while it is read, or read first and then
// played from its animation objects.
enum class Way { readdisplay, read_then_display };
constexpr Way kWays[] = {Way::readdisplay, Way::read_then_display};
const char* name(Way e) {
  return e == Way::readdisplay ? "vexa_readdisplay" : "vexa_read, vexa_display";
}

vexa_retcode run(TestApp& app, const Bytes& aStream, Way eWay, const PlayOptions& sOptions = {}) {
  app.set_input(aStream);
  if (eWay == Way::readdisplay) return play(app, sOptions);
  if (vexa_retcode iRetcode = read_all(app)) return iRetcode;
  return display_all(app, sOptions);
}

const vexa::vexa_image* object(TestApp& app, uint16_t iId) {
  return vexa::find_imageobject(app.handle(), iId);
}

// Calls fLook at every refresh, so that its last call sees the objects as the last frame shows
// them, whatever the end of the run releases afterwards.
template <typename Look>
void at_each_refresh(TestApp& app, Look fLook) {
  app.hooks().refresh = [fLook](const Rect&) {
    fLook();
    return true;
  };
}

// Ends the test program when a test runs far longer than any of these datastreams can take
// to play: a stream that never hands control back would otherwise hang the whole suite.
class Watchdog {
 public:
  explicit Watchdog(int iSeconds)
      : sThread([this, iSeconds] {
          std::unique_lock<std::mutex> sLock(sMutex);
          if (!sDone.wait_for(sLock, std::chrono::seconds(iSeconds), [this] { return bDone; })) {
            std::fprintf(stderr, "the engine never returned control: test abandoned\n");
            std::_Exit(1);
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> sLock(sMutex);
      bDone = true;
    }
    sDone.notify_all();
    sThread.join();
  }

 private:
  std::mutex sMutex;
  std::condition_variable sDone;
  bool bDone = false;
  std::thread sThread;  // last: starts once the members it uses exist
};

class AnimationPlay : public ::testing::Test {
 private:
  Watchdog sWatchdog{120};
};

// Two layers in a first subframe (red at 0, green at 2), one in a second (blue at 1), on a
// 4x1 canvas at 100 ticks per second.
Bytes framing_stream(uint8_t iMode, uint32_t iDelay, uint32_t iTicks = 100) {
  return MngBuilder(4, 1, iTicks)
      .fram(iMode, iDelay)
      .defi(0, 0, 0, 0)
      .solid(2, 1, R)
      .defi(0, 0, 2, 0)
      .solid(2, 1, G)
      .fram(0)
      .defi(0, 0, 1, 0)
      .solid(2, 1, B)
      .mend();
}

// A 1x1 canvas: red, then green, repeated iRepeat times by a LOOP; one tick (10 ms) per layer.
Bytes loop_stream(uint32_t iRepeat) {
  return MngBuilder(1, 1, 100).loop(1, iRepeat).solid(1, 1, R).solid(1, 1, G).endl(1).mend();
}

}  // namespace

// ---- framing modes, delays, speeds

TEST_F(AnimationPlay, EachFramingModeDelaysAndClearsAsItSays) {
  struct Case {
    uint8_t iMode;
    uint32_t iDelay;
    Strings aFrames;
    Times aTimers;
  };
  const Case aCases[] = {
      // 1: a delay before every layer but the first
      {1, 10, {"RR..@0", "RRGG@100", "RBBG@200"}, {100, 100, 1}},
      // 2: one delay per subframe, at the next FRAM
      {2, 10, {"RRGG@0", "RBBG@100"}, {100, 1}},
      // 3: a background layer (here black) before every layer, also after each delay
      {3, 10, {"RR..@0", "..GG@100", ".BB.@200"}, {100, 100, 1}},
      // 4: a background layer and a delay per subframe
      {4, 10, {"RRGG@0", ".BB.@100"}, {100, 1}},
      // delay 0: no timer and no refresh until the end
      {1, 0, {"RBBG@0"}, {1}},
      {2, 0, {"RBBG@0"}, {1}},
      {3, 0, {".BB.@0"}, {1}},
      {4, 0, {".BB.@0"}, {1}},
  };
  for (const Case& c : aCases)
    for (Way eWay : kWays) {
      SCOPED_TRACE("framing mode " + std::to_string(c.iMode) + ", delay " +
                   std::to_string(c.iDelay) + ", " + name(eWay));
      TestApp app;
      EXPECT_EQ(run(app, framing_stream(c.iMode, c.iDelay), eWay), VEXA_NOERROR)
          << app.calls().describe();
      EXPECT_EQ(timeline(app), c.aFrames);
      EXPECT_EQ(app.calls().timers, c.aTimers);
    }
}

TEST_F(AnimationPlay, RefreshesShowTheRegionChangedSinceTheLastRefresh) {
  TestApp app;
  ASSERT_EQ(run(app, framing_stream(1, 10), Way::readdisplay), VEXA_NOERROR);
  // background and red, then green alone, then blue alone
  const std::vector<Rect> aExpected = {{0, 0, 4, 1}, {2, 0, 2, 1}, {1, 0, 2, 1}};
  EXPECT_EQ(app.calls().refreshes, aExpected);
}

TEST_F(AnimationPlay, ADelayForOneSubframeAgainstANewDefault) {
  // A FRAM's delay with change-delay 1 lasts for its subframe; with 2 it becomes the default
  // that later FRAMs without a delay fall back to. Mode 1 waits before each layer, mode 2 at
  // each FRAM; in both the second subframe's delay comes after its layer.
  for (uint8_t iMode : {1, 2})
    for (uint8_t iChange : {1, 2}) {
      SCOPED_TRACE("framing mode " + std::to_string(iMode) + ", change-delay " +
                   std::to_string(iChange));
      const Bytes a = MngBuilder(4, 1, 100)
                          .fram(iMode, 10)
                          .defi(0, 0, 0, 0)
                          .solid(1, 1, R)
                          .fram(0, 30, iChange)
                          .defi(0, 0, 1, 0)
                          .solid(1, 1, G)
                          .fram(0)
                          .defi(0, 0, 2, 0)
                          .solid(1, 1, B)
                          .fram(0)
                          .defi(0, 0, 3, 0)
                          .solid(1, 1, W)
                          .mend();
      TestApp app;
      EXPECT_EQ(run(app, a, Way::readdisplay), VEXA_NOERROR) << app.calls().describe();
      const uint32_t iLast = iChange == 1 ? 100 : 300;
      EXPECT_EQ(app.calls().timers, (Times{100, 300, iLast, 1}));
      EXPECT_EQ(timeline(app),
                (Strings{"R...@0", "RG..@100", "RGB.@400", "RGBW@" + std::to_string(400 + iLast)}));
    }
}

TEST_F(AnimationPlay, FrameClippingForOneSubframeAndAsDefault) {
  // Mode 4 draws the background (yellow) in the frame's clip box: a default box with negative
  // left and top starts at 0,0; a box moved for one subframe lasts only for it.
  const Bytes a = MngBuilder(4, 1, 100)
                      .back(0xFFFF, 0xFFFF, 0)
                      .fram_clip(4, 2, 0, -5, 3, -5, 1)
                      .defi(0, 0, 2, 0)
                      .solid(1, 1, R)
                      .fram_clip(0, 1, 1, 1, 1, 0, 0)  // this subframe: box moved right by 1
                      .defi(0, 0, 3, 0)
                      .solid(1, 1, R)
                      .fram(0)  // back to the default box
                      .defi(0, 0, 3, 0)
                      .solid(1, 1, B)  // clipped away
                      .defi(0, 0, 0, 0)
                      .solid(1, 1, W)
                      .mend();
  for (Way eWay : kWays) {
    SCOPED_TRACE(name(eWay));
    TestApp app;
    EXPECT_EQ(run(app, a, eWay), VEXA_NOERROR) << app.calls().describe();
    EXPECT_EQ(timeline(app), (Strings{"YYR.@0", "YYYR@10", "WYYR@20"}));
    EXPECT_EQ(app.calls().timers, (Times{10, 10, 1}));
  }
}

TEST_F(AnimationPlay, SpeedAndTickRateScaleEveryWait) {
  struct Case {
    const char* zName;
    vexa_speedtype iSpeed;
    uint32_t iTicks;
    Times aTimers;
  };
  const Case aCases[] = {
      {"normal", vexa_st_normal, 100, {100, 100, 1}},
      {"fast", vexa_st_fast, 100, {50, 50, 1}},
      {"slow", vexa_st_slow, 100, {300, 300, 1}},
      {"slowest", vexa_st_slowest, 100, {800, 800, 1}},
      {"tick rate 0", vexa_st_normal, 0, {1000, 1000, 1}},  // an MNG without a rate: 1 s
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.zName);
    TestApp app;
    ASSERT_EQ(vexa_set_speed(app, c.iSpeed), VEXA_NOERROR);
    EXPECT_EQ(run(app, framing_stream(1, 10, c.iTicks), Way::readdisplay), VEXA_NOERROR)
        << app.calls().describe();
    EXPECT_EQ(app.calls().timers, c.aTimers);
    EXPECT_EQ(sequence(app), "RR.. RRGG RBBG");
  }
}

TEST_F(AnimationPlay, TimeAlreadySpentIsTakenFromTheWaitButATimerIsAlwaysSet) {
  // Each tick-count call moves the clock on by iStep: decoding takes that long.
  struct Case {
    uint32_t iStep;
    Times aTimers;
  };
  for (const Case& c : {Case{10, {90, 90, 1}}, Case{150, {1, 1, 1}}}) {
    SCOPED_TRACE("decoding takes " + std::to_string(c.iStep) + " ms");
    TestApp app;
    app.clock().iStep = c.iStep;
    EXPECT_EQ(run(app, framing_stream(1, 10), Way::readdisplay), VEXA_NOERROR);
    EXPECT_EQ(app.calls().timers, c.aTimers);
  }
}

TEST_F(AnimationPlay, AWaitTooLongForThirtyTwoBitsIsClamped) {
  TestApp app;
  ASSERT_EQ(vexa_set_speed(app, vexa_st_slowest), VEXA_NOERROR);
  PlayOptions sStop;
  sStop.iStoptime = 1000;
  EXPECT_EQ(run(app, framing_stream(1, 0xFFFFFFFF, 1), Way::readdisplay, sStop), VEXA_TIMERWAIT);
  ASSERT_FALSE(app.calls().timers.empty());
  EXPECT_EQ(app.calls().timers[0], 0xFFFFFFFFu);  // 0xFFFFFFFF ticks x 8000 ms at 1 tick/s
}

// Tall images (more rows than a progressive refresh waits for) in many IDAT chunks, 4 ticks
// (40 ms) each, then repeated once after a TERM delay of 10 ticks.
Bytes split_idat_stream(uint32_t iFrames) {
  return MngBuilder(24, 320, 100)
      .term(3, 0, 10, 2)
      .fram(1, 4)
      .split_frames(iFrames, 24, 320, 16, 512)
      .mend();
}

// When each frame after the first begins: the end of every timer that ends a frame.
Times frame_starts(TestApp& app) {
  Times a;
  for (const TimerWait& w : app.waits())
    if (w.bFrame) a.push_back(w.iAt + w.iMsecs);
  return a;
}

TEST_F(AnimationPlay, ProgressiveRefreshesWhileReadingCostTheAnimationNoTime) {
  // Read while displayed, each image refreshes every 20 rows and pauses for 1 ms; the frames
  // still begin when the delays say, as when the stream is read first.
  constexpr uint32_t kFrames = 6;
  const Bytes a = split_idat_stream(kFrames);
  Times aWanted;
  for (uint32_t i = 1; i < 2 * kFrames; i++) aWanted.push_back(40 * i + (i >= kFrames ? 100 : 0));
  for (Way eWay : kWays) {
    SCOPED_TRACE(name(eWay));
    TestApp app;
    EXPECT_EQ(run(app, a, eWay), VEXA_NOERROR) << app.calls().describe();
    EXPECT_EQ(frame_starts(app), aWanted);
    size_t iPauses = 0;
    for (const TimerWait& w : app.waits()) iPauses += !w.bFrame;
    if (eWay == Way::readdisplay) {
      EXPECT_GE(iPauses, kFrames * 2);
    }
  }
}

TEST_F(AnimationPlay, AFrameDecodedSlowerThanItsDelayIsFollowedAfterOneMillisecond) {
  // Every canvas row costs 1 ms: an image takes 320 ms, far more than its 40 ms (and the last
  // one's 40 + 100 ms before the repetition).
  constexpr uint32_t kFrames = 3;
  for (Way eWay : kWays) {
    SCOPED_TRACE(name(eWay));
    TestApp app;
    app.clock().iLinestep = 1;
    EXPECT_EQ(run(app, split_idat_stream(kFrames), eWay), VEXA_NOERROR) << app.calls().describe();
    size_t iFrametimers = 0;
    for (const TimerWait& w : app.waits())
      if (w.bFrame) {
        EXPECT_EQ(w.iMsecs, 1u) << "at " << w.iAt;
        iFrametimers++;
      }
    EXPECT_EQ(iFrametimers, 2 * kFrames - 1);
  }
}

TEST_F(AnimationPlay, EveryTimerComesAfterARefreshOfWhatChanged) {
  // Zero-delay frames in an endless loop ask for nothing but the hand-back timer of each
  // iteration (or pass); what the iteration drew is shown before it.
  struct Case {
    const char* zName;
    Bytes aStream;
    char cShown;
  };
  const Case aCases[] = {
      {"black and white 4x4 in a loop",
       MngBuilder(4, 4, 100)
           .fram(1, 0)
           .loop(1, kForever)
           .solid(4, 4, 0)
           .solid(4, 4, W)
           .endl(1)
           .mend(),
       'W'},
      {"one 1x1 image in a loop",
       MngBuilder(1, 1, 100).fram(1, 0).loop(1, kForever).solid(1, 1, R).endl(1).mend(), 'R'},
      {"a TERM repeating two images",
       MngBuilder(2, 1, 100)
           .term(3, 0, 0, kForever)
           .fram(1, 0)
           .solid(2, 1, G)
           .solid(1, 1, B)
           .mend(),
       'B'},
  };
  for (const Case& c : aCases)
    for (Way eWay : kWays) {
      SCOPED_TRACE(std::string(c.zName) + ", " + name(eWay));
      TestApp app;
      size_t iUnshown = 0;
      app.hooks().settimer = [&](uint32_t) {
        const vexa::vexa_box& r = app.handle()->sDisplay.sUpdate;
        iUnshown += r.iLeft < r.iRight && r.iTop < r.iBottom;
        return true;
      };
      PlayOptions sStop;
      sStop.iStoptime = 50;
      EXPECT_EQ(run(app, c.aStream, eWay, sStop), VEXA_TIMERWAIT) << app.calls().describe();
      EXPECT_EQ(iUnshown, 0u);
      ASSERT_GE(app.frames().size(), 40u);
      EXPECT_EQ(pixels(app.frames().back().sPicture)[0], c.cShown);
      for (const TimerWait& w : app.waits()) EXPECT_FALSE(w.bFrame);
    }
}

// ---- loops

TEST_F(AnimationPlay, ALoopPlaysItsBodyAsOftenAsItsRepeatCount) {
  struct Case {
    uint32_t iRepeat;
    uint32_t iBodies;
  };
  for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{3, 3}})
    for (Way eWay : kWays) {
      SCOPED_TRACE("repeat " + std::to_string(c.iRepeat) + ", " + name(eWay));
      TestApp app;
      EXPECT_EQ(run(app, loop_stream(c.iRepeat), eWay), VEXA_NOERROR) << app.calls().describe();
      Strings aExpected;
      for (uint32_t i = 0; i < 2 * c.iBodies; i++)
        aExpected.push_back(std::string(i % 2 ? "G" : "R") + "@" + std::to_string(10 * i));
      EXPECT_EQ(timeline(app), aExpected);
    }
}

TEST_F(AnimationPlay, NestedLoopsEachRepeatTheirOwnBody) {
  // outer twice: red, (green three times), blue
  const Bytes a = MngBuilder(1, 1, 100)
                      .loop(1, 2)
                      .solid(1, 1, R)
                      .loop(2, 3)
                      .solid(1, 1, G)
                      .endl(2)
                      .solid(1, 1, B)
                      .endl(1)
                      .mend();
  for (Way eWay : kWays) {
    SCOPED_TRACE(name(eWay));
    TestApp app;
    EXPECT_EQ(run(app, a, eWay), VEXA_NOERROR) << app.calls().describe();
    std::string zLetters;
    for (const Frame& f : app.frames()) zLetters += pixels(f.sPicture);
    EXPECT_EQ(zLetters, "RGGGBRGGGB");
    ASSERT_EQ(app.frames().size(), 10u);
    EXPECT_EQ(app.frames().back().iTime, 90u);
  }
}

TEST_F(AnimationPlay, ALoopWithoutEndPlaysUntilTheApplicationStops) {
  for (Way eWay : kWays) {
    SCOPED_TRACE(name(eWay));
    TestApp app;
    PlayOptions sStop;
    sStop.iStoptime = 1000;
    EXPECT_EQ(run(app, loop_stream(kForever), eWay, sStop), VEXA_TIMERWAIT);
    std::string zLetters;
    for (const Frame& f : app.frames()) zLetters += pixels(f.sPicture);
    EXPECT_GE(zLetters.size(), 99u);
    EXPECT_EQ(zLetters.find("RR"), std::string::npos);
    EXPECT_EQ(zLetters.find("GG"), std::string::npos);
    EXPECT_EQ(zLetters.find_first_not_of("RG"), std::string::npos) << zLetters;
  }
}

TEST_F(AnimationPlay, ALoopWithoutEndThatTakesNoTimeStillHandsBackControl) {
  // Delay 0: no layer waits, so every pass of the body asks for a 1-ms timer instead.
  const Bytes a = MngBuilder(1, 1, 100)
                      .fram(1, 0)
                      .loop(1, kForever)
                      .solid(1, 1, R)
                      .solid(1, 1, G)
                      .endl(1)
                      .mend();
  for (Way eWay : kWays) {
    SCOPED_TRACE(name(eWay));
    TestApp app;
    PlayOptions sStop;
    sStop.iStoptime = 50;
    EXPECT_EQ(run(app, a, eWay, sStop), VEXA_TIMERWAIT) << app.calls().describe();
    EXPECT_GE(app.calls().timers.size(), 40u);
    for (uint32_t iTimer : app.calls().timers) EXPECT_EQ(iTimer, 1u);
  }
}

// ---- termination

TEST_F(AnimationPlay, TermActionsIterationLimitsAndDelay) {
  // TERM, a mandatory yellow background, then red and green (10 ms per layer).
  struct Case {
    const char* zName;
    uint8_t iAction, iIteraction;
    uint32_t iDelay, iItermax;
    bool bMendanswer;
    uint32_t iPlays;
    char cLast;
    std::vector<std::pair<uint32_t, uint32_t>> aMends;
  };
  const Case aCases[] = {
      {"0: the last frame stays", 0, 0, 0, 0, true, 1, 'G', {}},
      {"1: the background after the end", 1, 0, 0, 0, true, 1, 'Y', {}},
      {"2: nothing more", 2, 0, 0, 0, true, 1, 'G', {}},
      {"3, two iterations, 5 ticks between", 3, 0, 5, 2, true, 2, 'G', {{1, 1}}},
      {"3, two iterations, background after the last", 3, 1, 0, 2, true, 2, 'Y', {{1, 1}}},
      {"3, one iteration", 3, 0, 0, 1, true, 1, 'G', {}},
      {"3, iteration maximum 0", 3, 0, 0, 0, true, 1, 'G', {}},
      {"3, the application ends the repetition", 3, 0, 0, 5, false, 1, 'G', {{1, 4}}},
  };
  for (const Case& c : aCases)
    for (Way eWay : kWays) {
      SCOPED_TRACE(std::string("TERM ") + c.zName + ", " + name(eWay));
      const Bytes a = MngBuilder(1, 1, 100)
                          .term(c.iAction, c.iIteraction, c.iDelay, c.iItermax)
                          .back(0xFFFF, 0xFFFF, 0)
                          .solid(1, 1, R)
                          .solid(1, 1, G)
                          .mend();
      TestApp app;
      app.answers().bProcessmend = c.bMendanswer;
      EXPECT_EQ(run(app, a, eWay), VEXA_NOERROR) << app.calls().describe();
      int iReds = 0;
      for (const Frame& f : app.frames()) iReds += pixels(f.sPicture) == "R";
      EXPECT_EQ(iReds, int(c.iPlays)) << sequence(app);
      EXPECT_EQ(last_picture(app), std::string(1, c.cLast));
      std::vector<std::pair<uint32_t, uint32_t>> aMends;
      for (const MendCall& m : app.calls().mends)
        aMends.emplace_back(m.iIterationsdone, m.iIterationsleft);
      EXPECT_EQ(aMends, c.aMends);
      ASSERT_EQ(app.calls().terms.size(), 1u);
      EXPECT_EQ(app.calls().terms[0].iTermaction, c.iAction);
      if (c.iDelay != 0) {
        // the last frame of the first iteration stays for its own 10 ms, then for the delay
        // between iterations
        ASSERT_GE(app.calls().timers.size(), 2u);
        EXPECT_EQ(app.calls().timers[1], 10 + 10 * c.iDelay);
        ASSERT_GE(app.frames().size(), 3u);
        EXPECT_EQ(app.frames()[1].iTime, 10u);
        EXPECT_GE(app.frames()[2].iTime, 10u + 10 * c.iDelay);
      }
    }
}

TEST_F(AnimationPlay, ATermRepeatingForEverCountsItsIterations) {
  const Bytes a =
      MngBuilder(1, 1, 100).term(3, 0, 0, kForever).solid(1, 1, R).solid(1, 1, G).mend();
  for (Way eWay : kWays) {
    SCOPED_TRACE(name(eWay));
    TestApp app;
    PlayOptions sStop;
    sStop.iStoptime = 500;
    EXPECT_EQ(run(app, a, eWay, sStop), VEXA_TIMERWAIT) << app.calls().describe();
    const std::vector<MendCall>& aMends = app.calls().mends;
    EXPECT_GE(aMends.size(), 10u);
    for (size_t i = 0; i < aMends.size(); i++) {
      EXPECT_EQ(aMends[i].iIterationsdone, i + 1);
      EXPECT_EQ(aMends[i].iIterationsleft, kForever);
    }
  }
}

TEST_F(AnimationPlay, ATermRepeatingForEverWithoutDelaysStillHandsBackControl) {
  // Nothing in a pass asks for a timer: each repetition asks for the shortest one instead of
  // running the next pass inside the same call.
  const Bytes a = MngBuilder(1, 1, 100).term(3, 0, 0, kForever).save().defi(1, 0, 0, 0).mend();
  for (Way eWay : kWays) {
    SCOPED_TRACE(name(eWay));
    TestApp app;
    PlayOptions sStop;
    sStop.iStoptime = 20;
    EXPECT_EQ(run(app, a, eWay, sStop), VEXA_TIMERWAIT) << app.calls().describe();
    EXPECT_GE(app.calls().mends.size(), 10u);
    EXPECT_LE(app.calls().mends.size(), 30u);
    for (uint32_t iTimer : app.calls().timers) EXPECT_EQ(iTimer, 1u);
  }
}

TEST_F(AnimationPlay, ATermRepeatingASavedStreamPlaysEveryIteration) {
  // Each iteration replays the stream from the TERM on, the SAVE with it; the snapshot of the
  // first pass is the one the later iterations go back to.
  const Bytes a =
      MngBuilder(1, 1, 100).term(3, 0, 0, 3).save().solid(1, 1, R).solid(1, 1, G).mend();
  for (Way eWay : kWays) {
    SCOPED_TRACE(name(eWay));
    TestApp app;
    EXPECT_EQ(run(app, a, eWay), VEXA_NOERROR) << app.calls().describe();
    EXPECT_EQ(sequence(app), "R G R G R G");
  }
}

TEST_F(AnimationPlay, ATermRepeatsAsOftenInEveryPlayOfTheStoredStream) {
  // The repetitions are counted by each play, not used up in the stored TERM: after a display
  // reset, or a go-to that starts from the beginning again, the stream repeats as often as in
  // its first play.
  const Bytes a = MngBuilder(1, 1, 100, 2).term(3, 0, 0, 3).solid(1, 1, R).solid(1, 1, G).mend();
  for (Way eWay : kWays) {
    SCOPED_TRACE(name(eWay));
    TestApp app;
    ASSERT_EQ(run(app, a, eWay), VEXA_NOERROR) << app.calls().describe();
    const Strings aFirst = timeline(app);
    ASSERT_EQ(sequence(app), "R G R G R G");
    ASSERT_EQ(app.calls().mends.size(), 2u);
    ASSERT_EQ(vexa_display_reset(app), VEXA_NOERROR) << app.calls().describe();
    app.frames().clear();
    app.calls().clear();
    const uint32_t iStart = app.clock().now();
    EXPECT_EQ(display_all(app), VEXA_NOERROR) << app.calls().describe();
    EXPECT_EQ(timeline(app, iStart), aFirst);
    std::vector<std::pair<uint32_t, uint32_t>> aMends;
    for (const MendCall& m : app.calls().mends)
      aMends.emplace_back(m.iIterationsdone, m.iIterationsleft);
    EXPECT_EQ(aMends, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 2}, {2, 1}}));
    // (Records made by vexa_read all lie in layer 0, so there a go-to finds no target.)
    if (eWay != Way::readdisplay) continue;
    app.frames().clear();
    app.calls().clear();
    EXPECT_EQ(drive(app, vexa_display_golayer(app, 1)), VEXA_NOERROR) << app.calls().describe();
    EXPECT_EQ(sequence(app), "R G R G R G");
    EXPECT_EQ(app.calls().mends.size(), 2u);
  }
}

namespace {

// The frames of each pass of a repeating stream, each as its picture and how long it stayed
// on screen (up to the next frame; the very last frame has no end and shows "-").
std::vector<Strings> passes(TestApp& app, size_t iPasses) {
  std::vector<Strings> a(iPasses);
  const std::vector<Frame>& aFrames = app.frames();
  if (aFrames.size() % iPasses != 0) return a;
  const size_t iPerpass = aFrames.size() / iPasses;
  for (size_t i = 0; i < aFrames.size(); i++) {
    const Picture& p = aFrames[i].sPicture;
    std::string z;
    for (uint32_t y = 0; y < p.iHeight; y++)
      for (uint32_t x = 0; x < p.iWidth; x++) {
        const RGBA c = p.at(x, y);
        z += std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," +
             std::to_string(c.a) + " ";
      }
    z += "for " + (i + 1 < aFrames.size() ? std::to_string(aFrames[i + 1].iTime - aFrames[i].iTime)
                                          : std::string("-"));
    a[i / iPerpass].push_back(z);
  }
  return a;
}

}  // namespace

TEST_F(AnimationPlay, EveryTermRepetitionShowsTheFramesOfTheFirst) {
  // As ImageMagick writes them: TERM repeating, gAMA, cHRM, BACK (not mandatory: the canvas
  // starts transparent), DEFI 0 at (1, 1), FRAM 1 with a delay of 3 ticks at 10 ticks a second,
  // then two RGBA images: half-transparent red, and an opaque green centre in a transparent
  // surround. Without a fresh start each pass blends onto the last one.
  Bytes aRed, aGreen;
  for (int i = 0; i < 9; i++) {
    aRed.insert(aRed.end(), {255, 0, 0, 128});
    aGreen.insert(aGreen.end(), {0, 255, 0, uint8_t(i == 4 ? 255 : 0)});
  }
  Data aChrm;
  for (uint32_t v : {31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000}) aChrm.u32(v);
  struct Case {
    uint32_t iTermdelay;
    Strings aFirst;
  };
  const Case aCases[] = {
      {0, {"for 300", "for 300"}},
      {2, {"for 300", "for 500"}},  // the last frame: its own 300 ms, then TERM's 200
  };
  for (const Case& c : aCases)
    for (Way eWay : kWays) {
      SCOPED_TRACE("TERM delay " + std::to_string(c.iTermdelay) + ", " + name(eWay));
      const Bytes a = MngBuilder(5, 5, 10)
                          .term(3, 0, c.iTermdelay, 4)
                          .chunk("gAMA", Data().u32(45455))
                          .chunk("cHRM", aChrm)
                          .back(0, 0, 0, 0)
                          .defi(0, 0, 1, 1)
                          .fram(1, 3)
                          .pixels(3, 3, 6, aRed)
                          .pixels(3, 3, 6, aGreen)
                          .mend();
      TestApp app;
      app.set_canvas_style(VEXA_CANVAS_RGBA8);
      ASSERT_EQ(run(app, a, eWay), VEXA_NOERROR) << app.calls().describe();
      const std::vector<Strings> aPasses = passes(app, 4);
      ASSERT_EQ(aPasses[0].size(), 2u) << timeline(app).size();
      // The first pass: red at (255, 0, 0, 128), then the green centre over it.
      EXPECT_EQ(app.frames()[0].sPicture.at(1, 1), (RGBA{255, 0, 0, 128}));
      EXPECT_EQ(app.frames()[1].sPicture.at(1, 1), (RGBA{255, 0, 0, 128}));
      EXPECT_EQ(app.frames()[1].sPicture.at(2, 2), (RGBA{0, 255, 0, 255}));
      for (size_t i = 0; i < 2; i++)
        EXPECT_EQ(aPasses[0][i].substr(aPasses[0][i].find("for")), c.aFirst[i]);
      for (size_t k = 1; k < 4; k++) {
        Strings aWant = aPasses[0];
        if (k == 3) aWant.back() = aWant.back().substr(0, aWant.back().find("for")) + "for -";
        EXPECT_EQ(aPasses[k], aWant) << "pass " << k + 1;
      }
    }
}

TEST_F(AnimationPlay, ATermRepetitionOfASavedStreamKeepsItsSnapshot) {
  // Object 1 and a yellow background exist at SAVE; after it a white background and object 2,
  // then a SEEK. Each repetition goes back to the snapshot too: yellow, object 1 kept (frozen),
  // object 2 gone; it starts with its background layer and shows the frames of the first pass.
  const Bytes a = MngBuilder(3, 1, 100)
                      .term(3, 0, 0, 3)
                      .back(0xFFFF, 0xFFFF, 0)
                      .defi(1, 0, 0, 0)
                      .solid(1, 1, R)
                      .save()
                      .fram(1, 2)
                      .back(0xFFFF, 0xFFFF, 0xFFFF)
                      .defi(2, 0, 1, 0)
                      .solid(1, 1, G)
                      .defi(0, 0, 2, 0)
                      .solid(1, 1, B)
                      .seek()
                      .mend();
  for (Way eWay : kWays) {
    SCOPED_TRACE(name(eWay));
    TestApp app;
    std::vector<std::string> aAtmend;
    app.hooks().processmend = [&](const MendCall&) {
      const vexa_handle h = app.handle();
      aAtmend.push_back(std::string(h->sDisplay.pSavedstate != nullptr ? "snapshot" : "none") +
                        (object(app, 1) != nullptr ? ", 1" : "") +
                        (object(app, 2) != nullptr ? ", 2" : "") + ", back " +
                        std::to_string(h->sBack.iBlue));
      return true;
    };
    ASSERT_EQ(run(app, a, eWay), VEXA_NOERROR) << app.calls().describe();
    EXPECT_EQ(aAtmend, Strings(2, "snapshot, 1, back 0"));
    const std::vector<Strings> aPasses = passes(app, 3);
    ASSERT_FALSE(aPasses[0].empty()) << sequence(app);
    EXPECT_EQ(aPasses[1], aPasses[0]);
    EXPECT_EQ(sequence(app), "RYY RGY RGB RYY RGY RGB RYY RGY RGB");
  }
}

// ---- SAVE and SEEK

TEST_F(AnimationPlay, SeekGoesBackToTheSavedObjectsAndBackground) {
  // Object 1 and a yellow background exist at SAVE. After it: a white background, object 2,
  // and object 3 sharing object 1's pixels. SEEK restores yellow and drops 2 and 3; object 1
  // keeps its pixels.
  const Bytes a = MngBuilder(3, 1, 100)
                      .back(0xFFFF, 0xFFFF, 0)
                      .defi(1, 0, 0, 0)
                      .solid(1, 1, R)
                      .save()
                      .back(0xFFFF, 0xFFFF, 0xFFFF)
                      .defi(2, 0, 1, 0)
                      .solid(1, 1, G)
                      .clon(1, 3, 1, 2, 0)
                      .seek("again")
                      .fram(4)
                      .show(1, 3, 0)
                      .mend();
  for (Way eWay : kWays) {
    SCOPED_TRACE(name(eWay));
    TestApp app;
    EXPECT_EQ(run(app, a, eWay), VEXA_NOERROR) << app.calls().describe();
    EXPECT_EQ(timeline(app), (Strings{"RYY@0", "RGY@10", "RYY@20"}));
    EXPECT_EQ(app.calls().iSaves, 1);
    EXPECT_EQ(app.calls().seeks, Strings{"again"});
    const vexa::vexa_image* pOne = object(app, 1);
    ASSERT_NE(pOne, nullptr);
    EXPECT_EQ(pOne->pImagedata->iRefcount, 1u);
    EXPECT_EQ(object(app, 2), nullptr);
    EXPECT_EQ(object(app, 3), nullptr);
  }
}

// ---- SHOW

namespace {

// Objects 1, 2, 3 (red, green, blue) at 0, 1, 2 with the given visibility, the canvas
// cleared by a mode-4 FRAM, then one SHOW over 1..3.
Bytes show_stream(const std::string& zVisible, uint8_t iMode) {
  MngBuilder m(3, 1, 100);
  const uint32_t aColours[] = {R, G, B};
  for (int i = 0; i < 3; i++)
    m.defi(uint16_t(i + 1), zVisible[i] == '1' ? 0 : 1, i, 0).solid(1, 1, aColours[i]);
  return m.fram(4).show(1, 3, iMode).mend();
}

std::string visibility(TestApp& app) {
  std::string z;
  for (uint16_t iId = 1; iId <= 3; iId++) {
    const vexa::vexa_image* p = object(app, iId);
    z += p == nullptr ? '-' : p->bVisible ? '1' : '0';
  }
  return z;
}

}  // namespace

TEST_F(AnimationPlay, EachShowMode) {
  struct Case {
    uint8_t iMode;
    const char* zShown;
    const char* zVisible;  // afterwards, for objects 1..3
  };
  const Case aCases[] = {
      {0, "RGB", "111"},  // make visible and show
      {1, "...", "000"},  // make invisible
      {2, "R.B", "101"},  // show the visible ones
      {3, "...", "111"},  // make visible
      {4, ".G.", "010"},  // toggle, show what became visible
      {5, "...", "010"},  // toggle
      {6, ".G.", "010"},  // the first after a visible one becomes the only visible one, shown
      {7, "...", "010"},  // the same without showing
  };
  for (const Case& c : aCases)
    for (Way eWay : kWays) {
      SCOPED_TRACE("SHOW mode " + std::to_string(c.iMode) + ", " + name(eWay));
      TestApp app;
      EXPECT_EQ(run(app, show_stream("101", c.iMode), eWay), VEXA_NOERROR)
          << app.calls().describe();
      EXPECT_EQ(last_picture(app), c.zShown);
      EXPECT_EQ(visibility(app), c.zVisible);
    }
}

TEST_F(AnimationPlay, ShowingAnObjectWithoutPixelsCompositesNothing) {
  // Object 1 holds an image of width 0, so no pixels; a later image of 2x1 leaves its header
  // standing when object 1 is shown.
  const Bytes a = MngBuilder(2, 1, 100)
                      .defi(1, 0, 0, 0)
                      .solid(0, 1, R)
                      .defi(3, 1, 0, 0)
                      .solid(2, 1, G)
                      .fram(4)
                      .show(1, 1, 0)
                      .mend();
  for (Way eWay : kWays) {
    SCOPED_TRACE(name(eWay));
    TestApp app;
    EXPECT_EQ(run(app, a, eWay), VEXA_NOERROR) << app.calls().describe();
    EXPECT_EQ(last_picture(app), "..") << sequence(app);
  }
}

TEST_F(AnimationPlay, ShowModeSixCyclesThroughTheRangeAndWraps) {
  // Only object 2 visible: the cycle shows 3, then wraps to 1, then 2.
  const Bytes a = MngBuilder(3, 1, 100)
                      .defi(1, 1, 0, 0)
                      .solid(1, 1, R)
                      .defi(2, 0, 1, 0)
                      .solid(1, 1, G)
                      .defi(3, 1, 2, 0)
                      .solid(1, 1, B)
                      .fram(4)
                      .show(1, 3, 6)
                      .fram(4)
                      .show(1, 3, 6)
                      .fram(4)
                      .show(1, 3, 6)
                      .mend();
  for (Way eWay : kWays) {
    SCOPED_TRACE(name(eWay));
    TestApp app;
    EXPECT_EQ(run(app, a, eWay), VEXA_NOERROR) << app.calls().describe();
    EXPECT_EQ(timeline(app), (Strings{"..B@0", "R..@10", ".G.@20"}));
    EXPECT_EQ(visibility(app), "010");
  }
}

TEST_F(AnimationPlay, ShowWalksItsRangeInEitherDirectionAcrossTimerBreaks) {
  // Three hidden objects on the one pixel; every shown object is a layer with a delay before it.
  for (bool bDown : {false, true}) {
    SCOPED_TRACE(bDown ? "3 down to 1" : "1 up to 3");
    const Bytes a = MngBuilder(1, 1, 100)
                        .defi(1, 1, 0, 0)
                        .solid(1, 1, R)
                        .defi(2, 1, 0, 0)
                        .solid(1, 1, G)
                        .defi(3, 1, 0, 0)
                        .solid(1, 1, B)
                        .show(bDown ? 3 : 1, bDown ? 1 : 3, 0)
                        .mend();
    for (Way eWay : kWays) {
      SCOPED_TRACE(name(eWay));
      TestApp app;
      EXPECT_EQ(run(app, a, eWay), VEXA_NOERROR) << app.calls().describe();
      EXPECT_EQ(timeline(app),
                bDown ? (Strings{"B@0", "G@10", "R@20"}) : (Strings{"R@0", "G@10", "B@20"}));
    }
  }
}

// ---- CLON

TEST_F(AnimationPlay, CloneTypesCopyShareOrRenumber) {
  // Object 1 (red at 0) is cloned to object 2 at 2,0, which is shown at once; then the
  // canvas is cleared and the visible objects shown again.
  struct Case {
    uint8_t iType;
    const char* zFinal;
    const char* zObjects;  // at the last frame: position, data reference count, shared data
  };
  const Case aCases[] = {
      {0, "R.R", "1: x 0 n 1, 2: x 2 n 1"},
      {1, "R.R", "1: x 0 n 2, 2: x 2 n 2 shared"},
      {2, "..R", "1: -, 2: x 2 n 1"},
  };
  for (const Case& c : aCases)
    for (Way eWay : kWays) {
      SCOPED_TRACE("CLON type " + std::to_string(c.iType) + ", " + name(eWay));
      const Bytes a = MngBuilder(3, 1, 100)
                          .defi(1, 0, 0, 0)
                          .solid(1, 1, R)
                          .clon(1, 2, c.iType, 2, 0)
                          .fram(4)
                          .show(1, 2, 2)
                          .mend();
      TestApp app;
      std::string zObjects;
      at_each_refresh(app, [&app, &zObjects] {
        const vexa::vexa_image* pOne = object(app, 1);
        const vexa::vexa_image* pTwo = object(app, 2);
        auto describe = [](const vexa::vexa_image* p) {
          return p == nullptr ? std::string("-")
                              : "x " + std::to_string(p->iPosx) + " n " +
                                    std::to_string(p->pImagedata->iRefcount);
        };
        zObjects =
            "1: " + describe(pOne) + ", 2: " + describe(pTwo) +
            (pOne != nullptr && pTwo != nullptr && pOne->pImagedata == pTwo->pImagedata ? " shared"
                                                                                        : "");
      });
      EXPECT_EQ(run(app, a, eWay), VEXA_NOERROR) << app.calls().describe();
      EXPECT_EQ(timeline(app), (Strings{"R..@0", std::string(c.zFinal) + "@10"}));
      EXPECT_EQ(zObjects, c.zObjects);
    }
}

TEST_F(AnimationPlay, ACloneMadeBeforeALaterTermLivesOnInTheRepetition) {
  // A TERM that is not right after MHDR repeats from itself and keeps the objects made before
  // it. The clone is one of them: the stream has ended by the time the repetition (after the
  // TERM's delay) shows it again, and ending the input must not have dropped it.
  const Bytes a = MngBuilder(3, 1, 100)
                      .defi(1, 0, 0, 0)
                      .solid(1, 1, R)
                      .clon(1, 2, 0, 2, 0)
                      .term(3, 0, 5, 2)
                      .fram(4)
                      .show(1, 2, 2)
                      .mend();
  for (Way eWay : kWays) {
    SCOPED_TRACE(name(eWay));
    TestApp app;
    EXPECT_EQ(run(app, a, eWay), VEXA_NOERROR) << app.calls().describe();
    EXPECT_EQ(last_picture(app), "R.R") << sequence(app);
    EXPECT_EQ(app.calls().mends.size(), 1u);
  }
}

TEST_F(AnimationPlay, AnImageReplayedIntoAnObjectSharingItsPixelsKeepsTheSharing) {
  // Object 2 shares object 1's pixels; a loop decodes green into object 1 and shows object 2.
  // Replaying that image changes the shared pixels but not who shares them.
  const Bytes a = MngBuilder(2, 1, 100)
                      .defi(1, 0, 0, 0)
                      .solid(1, 1, R)
                      .clon(1, 2, 1, 1, 0)
                      .loop(1, 3)
                      .defi(1, 0, 0, 0)
                      .solid(1, 1, G)
                      .show(2, 2, 0)
                      .endl(1)
                      .mend();
  for (Way eWay : kWays) {
    SCOPED_TRACE(name(eWay));
    TestApp app;
    std::string zShared;
    at_each_refresh(app, [&app, &zShared] {
      const vexa::vexa_image* pOne = object(app, 1);
      const vexa::vexa_image* pTwo = object(app, 2);
      zShared = pOne == nullptr || pTwo == nullptr ? "missing"
                : pOne->pImagedata != pTwo->pImagedata
                    ? "not shared"
                    : "shared, count " + std::to_string(pOne->pImagedata->iRefcount);
    });
    EXPECT_EQ(run(app, a, eWay), VEXA_NOERROR) << app.calls().describe();
    EXPECT_EQ(last_picture(app), "GG");
    EXPECT_EQ(zShared, "shared, count 2");
  }
}

TEST_F(AnimationPlay, CloneRefusesAMissingSourceAndAnIdInUse) {
  struct Case {
    const char* zName;
    uint16_t iSource, iClone;
    vexa_retcode iCode;
  };
  const Case aCases[] = {
      {"missing source", 5, 6, VEXA_NOSUCHOBJECT},
      {"clone id in use", 1, 1, VEXA_DUPLICATEOBJECT},
      {"clone id 0: object 0 always exists", 1, 0, VEXA_DUPLICATEOBJECT},
  };
  for (const Case& c : aCases)
    for (uint8_t iType : {0, 1, 2}) {
      SCOPED_TRACE(std::string(c.zName) + ", type " + std::to_string(iType));
      const Bytes a = MngBuilder(3, 1, 100)
                          .defi(1, 0, 0, 0)
                          .solid(1, 1, R)
                          .clon(c.iSource, c.iClone, iType, 2, 0)
                          .mend();
      TestApp app;
      EXPECT_EQ(run(app, a, Way::readdisplay), c.iCode);
      EXPECT_EQ(app.calls().error_codes(), std::vector<vexa_retcode>{c.iCode});
      EXPECT_NE(object(app, 1), nullptr);
    }
}

// ---- MOVE and CLIP

TEST_F(AnimationPlay, MoveAndClipReachObjectZeroAndTheLastId) {
  // Object 1 (red) at 1, object 65535 (green) at 3, object 0 at 0. After the change, the
  // canvas is cleared, 1..65535 shown, and object 0 receives a blue pixel.
  struct Case {
    const char* zName;
    const char* zType;
    uint16_t iFirst, iLast;
    uint8_t iKind;
    int32_t a, b;
    const char* zFinal;
    int32_t iX1, iX65535, iX0;
  };
  const Case aCases[] = {
      {"move by +1", "MOVE", 0, 65535, 1, 1, 0, ".BR.G", 2, 4, 1},
      {"move to 0,0", "MOVE", 0, 65535, 0, 0, 0, "B....", 0, 0, 0},
      {"empty range", "MOVE", 2, 1, 1, 1, 0, "BR.G.", 1, 3, 0},
      {"clip to 1..3", "CLIP", 0, 65535, 0, 1, 3, ".R...", 1, 3, 0},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.zName);
    MngBuilder m(5, 1, 100);
    m.defi(1, 0, 1, 0).solid(1, 1, R).defi(65535, 0, 3, 0).solid(1, 1, G);
    if (std::string(c.zType) == "MOVE")
      m.move(c.iFirst, c.iLast, c.iKind, c.a, c.b);
    else
      m.clip(c.iFirst, c.iLast, c.iKind, c.a, c.b, 0, 1);
    const Bytes a = m.fram(4).show(1, 65535, 0).defi(0).solid(1, 1, B).mend();
    for (Way eWay : kWays) {
      SCOPED_TRACE(name(eWay));
      TestApp app;
      EXPECT_EQ(run(app, a, eWay), VEXA_NOERROR) << app.calls().describe();
      EXPECT_EQ(last_picture(app), c.zFinal);
      const vexa::vexa_image* pOne = object(app, 1);
      const vexa::vexa_image* pLast = object(app, 65535);
      ASSERT_NE(pOne, nullptr);
      ASSERT_NE(pLast, nullptr);
      EXPECT_EQ(pOne->iPosx, c.iX1);
      EXPECT_EQ(pLast->iPosx, c.iX65535);
      EXPECT_EQ(app.handle()->sObjects.pObjzero->iPosx, c.iX0);
      if (std::string(c.zType) == "CLIP") {
        EXPECT_TRUE(pLast->bClipped);
        EXPECT_TRUE(app.handle()->sObjects.pObjzero->bClipped);
        EXPECT_EQ(pLast->iClipright, 3);
      }
    }
  }
}

TEST_F(AnimationPlay, PositionsAndBoxesSaturateInsteadOfWrapping) {
  const Bytes a = MngBuilder(2, 1, 100)
                      .defi(1, 0, INT32_MAX - 1, INT32_MIN + 1)
                      .solid(1, 1, R)
                      .move(1, 1, 1, 1000, -1000)
                      .clip(1, 1, 0, INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX)
                      .clip(1, 1, 1, -1000, 1000, -1000, 1000)
                      .clon(1, 2, 0, INT32_MAX, INT32_MAX, 1)
                      .defi(0, 0, 0, 0)
                      .solid(1, 1, G)
                      .show(1, 2, 0)
                      .mend();
  TestApp app;
  std::vector<int64_t> aSeen;
  at_each_refresh(app, [&app, &aSeen] {
    const vexa::vexa_image* pOne = object(app, 1);
    const vexa::vexa_image* pTwo = object(app, 2);
    if (pOne == nullptr || pTwo == nullptr) return;
    aSeen = {pOne->iPosx, pOne->iPosy, pOne->iClipleft, pOne->iClipright, pTwo->iPosx, pTwo->iPosy};
  });
  EXPECT_EQ(run(app, a, Way::readdisplay), VEXA_NOERROR) << app.calls().describe();
  EXPECT_EQ(last_picture(app), "G.");
  // object 1 at the corner, its box as wide as it goes; the copy moved from it by INT32_MAX
  EXPECT_EQ(aSeen,
            (std::vector<int64_t>{INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, -1}));
}

// ---- backgrounds

TEST_F(AnimationPlay, TheBackgroundComesFromBackWhenItIsMandatory) {
  // A red pixel at 0 on a 2x1 canvas; pixel 1 shows the background. The application's
  // background colour is magenta; its background rows, when given, are cyan.
  struct Case {
    const char* zName;
    bool bBack;
    uint8_t iMandatory;
    uint16_t iImageid;
    bool bRows;
    const char* zShown;
  };
  const Case aCases[] = {
      {"no BACK", false, 0, 0, false, "RM"},
      {"BACK not mandatory", true, 0, 0, false, "RM"},
      {"BACK colour mandatory", true, 1, 0, false, "RY"},
      {"BACK image mandatory without an image id", true, 2, 0, false, "RM"},
      {"BACK image mandatory: its colour stands in", true, 2, 7, false, "RY"},
      {"BACK colour and image mandatory", true, 3, 7, false, "RY"},
      {"application rows", false, 0, 0, true, "RC"},
      {"BACK colour over application rows", true, 1, 0, true, "RY"},
  };
  for (const Case& c : aCases)
    for (Way eWay : kWays) {
      SCOPED_TRACE(std::string(c.zName) + ", " + name(eWay));
      MngBuilder m(2, 1, 100);
      if (c.bBack) m.back(0xFFFF, 0xFFFF, 0x0000, c.iMandatory, c.iImageid);
      const Bytes a = m.solid(1, 1, R).mend();
      TestApp app;
      ASSERT_EQ(vexa_set_bgcolor(app, 0xFFFF, 0, 0xFFFF), VEXA_NOERROR);
      if (c.bRows) {
        app.set_callback(Callback::getbkgdline, true);
        app.canvas().fix(2, 1);
        app.canvas().fill_bkgd(RGBA{0, 255, 255, 255});
      }
      EXPECT_EQ(run(app, a, eWay), VEXA_NOERROR) << app.calls().describe();
      EXPECT_EQ(last_picture(app), c.zShown);
    }
}

// ---- global chunks in loops

TEST_F(AnimationPlay, GlobalChunksChangeInTheirPlaceOnEveryIteration) {
  // Each pass sets a red palette and a gamma, shows an image that uses the global palette,
  // then sets a green palette and withdraws the gamma, and shows another. At every refresh
  // (before each later layer) the global state is what the chunks read so far in this pass say.
  const Bytes a = MngBuilder(1, 1, 100)
                      .loop(1, 2)
                      .chunk("PLTE", Data().u8(255).u8(0).u8(0))
                      .chunk("gAMA", Data().u32(45455))
                      .indexed(1, 1, {}, {0})
                      .chunk("PLTE", Data().u8(0).u8(255).u8(0))
                      .chunk("gAMA")
                      .indexed(1, 1, {}, {0})
                      .endl(1)
                      .mend();
  for (Way eWay : kWays) {
    SCOPED_TRACE(name(eWay));
    TestApp app;
    Strings aGlobals;
    app.hooks().refresh = [&app, &aGlobals](const Rect&) {
      const vexa_handle h = app.handle();
      const vexa_palette8e& e = h->sGlobal.aGlobalplteentries[0];
      aGlobals.push_back(std::string(1, letter(RGBA{e.iRed, e.iGreen, e.iBlue, 255})) + " " +
                         (h->sGlobal.bGlobalgama ? std::to_string(h->sGlobal.iGlobalgamma) : "-"));
      return true;
    };
    EXPECT_EQ(run(app, a, eWay), VEXA_NOERROR) << app.calls().describe();
    EXPECT_EQ(sequence(app), "R G R G");
    EXPECT_EQ(aGlobals, (Strings{"G -", "R 45455", "G -", "G -"}));
  }
}

// ---- the go functions

namespace {

// Three frames of one layer each (red at 0, green at 1, blue at 2), 100 ms apart.
Bytes goto_stream() {
  return MngBuilder(3, 1, 100, 5, 3, 300)
      .fram(1, 10)
      .defi(0, 0, 0, 0)
      .solid(1, 1, R)
      .fram(0)
      .defi(0, 0, 1, 0)
      .solid(1, 1, G)
      .fram(0)
      .defi(0, 0, 2, 0)
      .solid(1, 1, B)
      .mend();
}

}  // namespace

TEST_F(AnimationPlay, GoFunctionsShowWhatAStraightPlayShowsAtTheTarget) {
  // The objects record the frame, layer and play time at which the straight play made them;
  // a go-to composites everything up to the target at once (no timer, no refresh), then plays
  // on: its first refresh shows the target's picture.
  TestApp app;
  ASSERT_EQ(run(app, goto_stream(), Way::readdisplay), VEXA_NOERROR) << app.calls().describe();
  const Strings aStraight = timeline(app);
  ASSERT_EQ(aStraight, (Strings{"R..@0", "RG.@100", "RGB@200"}));

  struct Case {
    const char* zName;
    vexa_retcode (*fGo)(vexa_handle, vexa_uint32);
    uint32_t iTarget;
    const char* zShown;  // the straight play's picture at the target
  };
  const Case aCases[] = {
      {"frame 1", vexa_display_goframe, 1, "R.."},   {"frame 2", vexa_display_goframe, 2, "RG."},
      {"layer 2", vexa_display_golayer, 2, "R.."},   {"layer 3", vexa_display_golayer, 3, "RG."},
      {"time 50", vexa_display_gotime, 50, "R.."},   {"time 100", vexa_display_gotime, 100, "RG."},
      {"time 150", vexa_display_gotime, 150, "RG."},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.zName);
    app.frames().clear();
    app.calls().clear();
    EXPECT_EQ(c.fGo(app, c.iTarget), VEXA_TIMERWAIT) << app.calls().describe();
    EXPECT_EQ(app.calls().refreshes.size(), 1u);
    EXPECT_EQ(app.calls().timers.size(), 1u);
    EXPECT_EQ(last_picture(app), c.zShown);
    // and from there the animation plays on to its end
    EXPECT_EQ(drive(app, VEXA_TIMERWAIT), VEXA_NOERROR) << app.calls().describe();
    EXPECT_EQ(last_picture(app), "RGB");
  }
}

TEST_F(AnimationPlay, AGoToBeyondTheLastRecordEndsItsSearchBeforeATermRepeats) {
  // Frames 1 to 3 in a stream that a TERM repeats for ever: no record lies beyond frame 4, and
  // the repetitions replay the same records, so the search ends at the end of the list with the
  // whole animation composited, and the repetition plays on from there.
  const Bytes a = MngBuilder(3, 1, 100, 5, 5, 300)
                      .term(3, 0, 0, kForever)
                      .fram(1, 10)
                      .defi(0, 0, 0, 0)
                      .solid(1, 1, R)
                      .fram(0)
                      .defi(0, 0, 1, 0)
                      .solid(1, 1, G)
                      .fram(0)
                      .defi(0, 0, 2, 0)
                      .solid(1, 1, B)
                      .mend();
  TestApp app;
  PlayOptions sPart;
  sPart.iStopframes = 2;
  ASSERT_EQ(run(app, a, Way::read_then_display, sPart), VEXA_TIMERWAIT) << app.calls().describe();
  ASSERT_EQ(vexa_display_freeze(app), VEXA_NOERROR) << app.calls().describe();
  app.frames().clear();
  app.calls().clear();
  EXPECT_EQ(vexa_display_goframe(app, 4), VEXA_TIMERWAIT) << app.calls().describe();
  EXPECT_EQ(last_picture(app), "RGB");
  EXPECT_FALSE(app.handle()->sGoto.bSearching);
  EXPECT_EQ(app.handle()->sGoto.iRequestframe, 0u);
  ASSERT_EQ(app.calls().mends.size(), 1u);
  EXPECT_EQ(app.calls().mends[0].iIterationsdone, 1u);
  PlayOptions sMore;
  sMore.iStopframes = 5;
  EXPECT_EQ(drive(app, VEXA_TIMERWAIT, sMore), VEXA_TIMERWAIT) << app.calls().describe();
  EXPECT_EQ(app.frames().size(), 5u);
  EXPECT_EQ(app.calls().mends.size(), 2u);
}

TEST_F(AnimationPlay, GoFunctionsRefuseTargetsBeyondTheNominalCounts) {
  TestApp app;
  ASSERT_EQ(run(app, goto_stream(), Way::readdisplay), VEXA_NOERROR);
  app.calls().clear();
  EXPECT_EQ(vexa_display_goframe(app, 4), VEXA_FRAMERANGE);
  EXPECT_EQ(vexa_display_golayer(app, 6), VEXA_LAYERRANGE);
  EXPECT_EQ(vexa_display_gotime(app, 301), VEXA_TIMERANGE);
  EXPECT_EQ(app.calls().error_codes(),
            (std::vector<vexa_retcode>{VEXA_FRAMERANGE, VEXA_LAYERRANGE, VEXA_TIMERANGE}));
  EXPECT_TRUE(app.calls().refreshes.empty());
}

// ---- freeze, reset, replay

TEST_F(AnimationPlay, FreezeStopsDrawingAndResumeContinues) {
  TestApp app;
  app.set_input(loop_stream(3));
  ASSERT_EQ(read_all(app), VEXA_NOERROR);
  PlayOptions sFirst;
  sFirst.iStopframes = 3;
  ASSERT_EQ(display_all(app, sFirst), VEXA_TIMERWAIT) << app.calls().describe();
  EXPECT_EQ(sequence(app), "R G R");
  app.clock().advance(app.calls().timers.back());
  const Picture sBefore = app.canvas().snapshot();
  const size_t iTimers = app.calls().timers.size();
  const size_t iFrames = app.frames().size();

  EXPECT_EQ(vexa_display_freeze(app), VEXA_NOERROR) << app.calls().describe();
  EXPECT_EQ(app.canvas().snapshot(), sBefore);
  EXPECT_EQ(app.calls().timers.size(), iTimers);
  EXPECT_EQ(app.frames().size(), iFrames);
  EXPECT_EQ(vexa_display_freeze(app), VEXA_NOERROR);  // not running: nothing changes
  EXPECT_EQ(app.canvas().snapshot(), sBefore);

  app.clock().advance(5000);
  EXPECT_EQ(drive(app, vexa_display_resume(app)), VEXA_NOERROR) << app.calls().describe();
  EXPECT_EQ(sequence(app), "R G R G R G");
}

TEST_F(AnimationPlay, DisplayResetPlaysTheSameFramesAgain) {
  for (Way eWay : kWays) {
    SCOPED_TRACE(name(eWay));
    TestApp app;
    ASSERT_EQ(run(app, loop_stream(3), eWay), VEXA_NOERROR);
    const Strings aFirst = timeline(app);
    ASSERT_EQ(aFirst.size(), 6u);

    // reset after the end
    EXPECT_EQ(vexa_display_reset(app), VEXA_NOERROR) << app.calls().describe();
    app.frames().clear();
    uint32_t iStart = app.clock().now();
    EXPECT_EQ(display_all(app), VEXA_NOERROR) << app.calls().describe();
    EXPECT_EQ(timeline(app, iStart), aFirst);

    // reset while running, in the middle of a wait
    EXPECT_EQ(vexa_display_reset(app), VEXA_NOERROR);
    PlayOptions sPart;
    sPart.iStopframes = 2;
    EXPECT_EQ(display_all(app, sPart), VEXA_TIMERWAIT);
    EXPECT_EQ(vexa_display_reset(app), VEXA_NOERROR) << app.calls().describe();
    app.frames().clear();
    iStart = app.clock().now();
    EXPECT_EQ(display_all(app), VEXA_NOERROR) << app.calls().describe();
    EXPECT_EQ(timeline(app, iStart), aFirst);
  }
}

// ---- the same frames every way

namespace {

// Every kind of display step with a timer break inside it: layers with delays (mode 1 and 3),
// delays at FRAM (modes 2 and 4), a BASI image, SHOW toggling, cycling and walking down, CLON
// (copying, and renumbering a hidden object), MOVE, CLIP, DISC, SAVE and SEEK, and a loop that
// replays most of it.
Bytes every_step_stream() {
  return MngBuilder(6, 1, 100, 1000, 100, 100000)
      .back(0xFFFF, 0xFFFF, 0)
      .fram(1, 2)
      .defi(1, 0, 0, 0)
      .solid(1, 1, R)
      .defi(2, 1, 1, 0)
      .solid(1, 1, G)
      .defi(3, 0, 2, 0)
      .solid(1, 1, B)
      .defi(4, 0, 3, 0)
      .basi(1, 1, W)
      .defi(6, 1, 5, 0)
      .solid(1, 1, M)
      .clon(6, 8, 2, 5, 0)
      .save()
      .loop(1, 2)
      .show(1, 4, 4)
      .clon(1, 5, 0, 4, 0)
      .show(1, 5, 6)
      .fram(2, 3)
      .move(1, 3, 1, 1, 0)
      .fram(0)
      .show(5, 1, 2)
      .fram(4, 2)
      .clip(1, 5, 0, 0, 4, 0, 1)
      .show(1, 5, 0)
      .disc({2})
      .seek("pass")
      .fram(3, 2)
      .defi(0, 0, 5, 0)
      .solid(1, 1, C)
      .endl(1)
      .mend();
}

}  // namespace

TEST_F(AnimationPlay, EveryWayOfReadingAndResumingShowsTheSameFrames) {
  // A read suspension before every byte and timer breaks in every kind of step must give the
  // frames of the plain play, and so must a replay from the animation objects.
  const Bytes a = every_step_stream();
  TestApp sReference;
  ASSERT_EQ(run(sReference, a, Way::readdisplay), VEXA_NOERROR) << sReference.calls().describe();
  const Strings aFrames = timeline(sReference);
  EXPECT_GT(aFrames.size(), 10u);

  struct Case {
    const char* zName;
    Feed sFeed;
    bool bReadfirst;
  };
  const Case aCases[] = {
      {"read and displayed, suspended before every byte", Feed::suspend(1), false},
      {"read, then displayed", Feed::all(), true},
      {"read suspended before every 3 bytes, then displayed", Feed::suspend(3), true},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.zName);
    TestApp app;
    app.set_input(a, c.sFeed);
    if (c.bReadfirst) {
      ASSERT_EQ(read_all(app), VEXA_NOERROR) << app.calls().describe();
      EXPECT_TRUE(app.frames().empty());
      EXPECT_EQ(display_all(app), VEXA_NOERROR) << app.calls().describe();
    } else {
      EXPECT_EQ(play(app), VEXA_NOERROR) << app.calls().describe();
    }
    EXPECT_EQ(timeline(app), aFrames);
    EXPECT_TRUE(app.calls().errors.empty()) << app.calls().describe();
  }

  // played again after a display reset, from the animation objects the first play kept
  EXPECT_EQ(vexa_display_reset(sReference), VEXA_NOERROR);
  sReference.frames().clear();
  const uint32_t iStart = sReference.clock().now();
  EXPECT_EQ(display_all(sReference), VEXA_NOERROR) << sReference.calls().describe();
  EXPECT_EQ(timeline(sReference, iStart), aFrames);
}

TEST_F(AnimationPlay, GoingToAnyFrameOfTheStreamWithEveryStepPlaysOnToTheSameEnd) {
  // Objects left from the straight play, copies, renumbered and discarded ones, a SAVE and
  // loops: a go-to starts from the stream's beginning all the same.
  TestApp app;
  ASSERT_EQ(run(app, every_step_stream(), Way::readdisplay), VEXA_NOERROR);
  const std::string zEnd = last_picture(app);
  const vexa_uint32 iFrames = vexa_get_currentframe(app);
  ASSERT_GT(iFrames, 5u);
  for (vexa_uint32 iTarget = 1; iTarget < iFrames; iTarget++) {
    SCOPED_TRACE("frame " + std::to_string(iTarget));
    app.calls().clear();
    EXPECT_EQ(drive(app, vexa_display_goframe(app, iTarget)), VEXA_NOERROR)
        << app.calls().describe();
    EXPECT_EQ(last_picture(app), zEnd);
  }
}

// ---- the demo

#ifdef VEXA_DEMO_MNG
TEST_F(AnimationPlay, TheDemoPlaysToItsEnd) {
  const Bytes a = read_file(VEXA_DEMO_MNG);
  if (a.empty()) GTEST_SKIP() << "the demo was not built: " << VEXA_DEMO_MNG;
  for (Way eWay : kWays) {
    SCOPED_TRACE(name(eWay));
    TestApp app;
    app.bRecordframes = false;
    EXPECT_EQ(run(app, a, eWay), VEXA_NOERROR) << app.calls().describe();
    EXPECT_TRUE(app.calls().errors.empty()) << app.calls().describe();
    EXPECT_GT(app.calls().refreshes.size(), 100u);
    EXPECT_GT(app.clock().now(), 5000u);
  }
}
#endif

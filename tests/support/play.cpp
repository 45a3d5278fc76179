// The play driver of the test kit: runs a datastream to its end on the virtual clock.
#include "testkit.h"

namespace vexatest {

// Loops while the result is a timer wait or a read suspension; any other code ends the run and is
// returned as it is. The frame and time limits return the pending wait code instead, so a caller
// can tell a stopped run from a finished one.
vexa_retcode drive(TestApp& app, vexa_retcode iRc, const PlayOptions& sOptions) {
  // Resumes that fed new input make progress by themselves; only the others (timer waits,
  // suspensions with nothing new to give) count towards the bound.
  uint64_t iSteps = 0;
  for (;;) {
    if (iRc != VEXA_TIMERWAIT && iRc != VEXA_READSUSPENDED) return iRc;
    if (app.frames().size() >= sOptions.iStopframes) return iRc;
    bool bProgress = false;
    if (iRc == VEXA_TIMERWAIT) {
      const std::vector<uint32_t>& aTimers = app.calls().timers;
      const uint32_t iTimer = aTimers.empty() ? 0 : aTimers.back();
      // Recorded before the clock advances, so the entry holds the time at which the wait began.
      app.waits().push_back(
          TimerWait{app.clock().now(), iTimer, vexa_status_frametimer(app.handle()) != 0});
      app.clock().advance(iTimer);
      // With a stop time of 100, a 20 ms timer set at 90 moves the clock to 110 and returns
      // without resuming; landing exactly on 100 still resumes.
      if (app.clock().now() > sOptions.iStoptime) return iRc;
    } else {
      bProgress = app.feed();
    }
    if (!bProgress && ++iSteps > sOptions.iMaxsteps) {
      ADD_FAILURE() << "the datastream was still playing after " << sOptions.iMaxsteps
                    << " resumes (last result " << iRc << ", clock " << app.clock().now() << " ms)";
      return iRc;
    }
    // Timer waits go through the display resume even when bReadresume is set.
    if (iRc == VEXA_READSUSPENDED && sOptions.bReadresume) {
      iRc = vexa_read_resume(app.handle());
    } else {
      iRc = vexa_display_resume(app.handle());
    }
  }
}

vexa_retcode play(TestApp& app, const PlayOptions& sOptions) {
  return drive(app, vexa_readdisplay(app.handle()), sOptions);
}

vexa_retcode display_all(TestApp& app, const PlayOptions& sOptions) {
  return drive(app, vexa_display(app.handle()), sOptions);
}

vexa_retcode read_all(TestApp& app, const PlayOptions& sOptions) {
  PlayOptions sRead = sOptions;
  sRead.bReadresume = true;
  return drive(app, vexa_read(app.handle()), sRead);
}

std::vector<Shown> shown_frames(const Bytes& aStream, uint32_t iStoptime, int iBackground) {
  TestApp app;
  app.set_canvas_style(iBackground >= 0 ? VEXA_CANVAS_RGB8 : VEXA_CANVAS_RGBA8);
  if (iBackground >= 0) {
    // Repeats the low byte in both halves, so 0x80 becomes 0x8080 and 0xFF full scale.
    auto wide = [](uint32_t v) { return uint16_t((v & 0xFF) * 0x101); };
    vexa_set_bgcolor(app, wide(iBackground >> 16), wide(iBackground >> 8), wide(iBackground));
  }
  app.set_input(aStream);
  PlayOptions sOptions;
  sOptions.iStoptime = iStoptime;
  play(app, sOptions);
  std::vector<Shown> aShown;
  std::vector<uint32_t> aTimes;
  for (const Frame& f : app.frames()) {
    // Frames at one time collapse into the latest picture: times 0, 0, 40 give two entries, with
    // delays 40 and 0.
    if (!aTimes.empty() && aTimes.back() == f.iTime) {
      aShown.back().sPicture = f.sPicture;
      continue;
    }
    // A delay is known only once the next distinct time arrives, so the last entry keeps 0.
    if (!aShown.empty()) aShown.back().iDelay = f.iTime - aTimes.back();
    aShown.push_back({f.sPicture, 0});
    aTimes.push_back(f.iTime);
  }
  return aShown;
}

}  // namespace vexatest

// Handles on many threads: eight threads decode the same mix of PNG, MNG, JNG and
// colour-managed files at once, each with handles of its own, and every one of them ends on
// the canvas a single thread produced. The ThreadSanitizer build runs this too.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "sample_streams.h"
#include "testkit.h"

using namespace vexatest;

namespace {

struct Outcome {
  vexa_retcode iCode = VEXA_NOERROR;
  size_t iFrames = 0;
  Picture sFinal;
  bool operator==(const Outcome& o) const {
    return iCode == o.iCode && iFrames == o.iFrames && sFinal == o.sFinal;
  }
};

// One file played to its end on the virtual clock; alternate passes read it in suspension mode and
// use an RGBA canvas, so the threads are not all on the same path at once.
Outcome decode(const Bytes& aFile, int iVariant) {
  TestApp app;
  if (iVariant & 1) app.set_canvas_style(VEXA_CANVAS_BGRA8);
  app.set_input(aFile, (iVariant & 2) ? Feed::suspend(97) : Feed::all());
  Outcome s;
  PlayOptions sOptions;
  sOptions.iStoptime = 20000;  // some of the animations repeat for ever
  s.iCode = play(app, sOptions);
  s.iFrames = app.frames().size();
  s.sFinal = app.canvas().snapshot();
  return s;
}

std::vector<SampleStream> files() {
  std::vector<SampleStream> a = sample_streams();
  for (const char* zName : {"basi6a16.png", "basn3p04.png", "tbrn2c08.png", "g03n2c08.png",
                            "ccwn2c08.png", "s39i3p04.png"})
    a.push_back({zName, read_file(pngsuite_file(zName))});
  return a;
}

TEST(Threads, EightThreadsDecodeWhatOneThreadDecodes) {
  VEXA_REQUIRE_PNGSUITE();
  const std::vector<SampleStream> aFiles = files();
  constexpr int kVariants = 4;
  std::vector<Outcome> aExpected;
  for (const SampleStream& f : aFiles) {
    for (int v = 0; v < kVariants; v++) {
      aExpected.push_back(decode(f.aBytes, v));
      // Stopped by the clock (a timer wait) or at the end of the stream: no error.
      EXPECT_TRUE(aExpected.back().iCode == VEXA_NOERROR ||
                  aExpected.back().iCode == VEXA_TIMERWAIT)
          << f.zName << " variant " << v << ": " << aExpected.back().iCode;
    }
  }

  constexpr int kThreads = 8;
  std::vector<std::vector<Outcome>> aResults(kThreads);
  std::vector<std::thread> aThreads;
  for (int t = 0; t < kThreads; t++) {
    aThreads.emplace_back([&, t] {
      // Each thread starts at another file, so different formats decode side by side.
      aResults[t].resize(aExpected.size());
      for (size_t k = 0; k < aExpected.size(); k++) {
        const size_t i = (k + size_t(t) * 5) % aExpected.size();
        aResults[t][i] = decode(aFiles[i / kVariants].aBytes, int(i % kVariants));
      }
    });
  }
  for (std::thread& th : aThreads) th.join();

  for (int t = 0; t < kThreads; t++) {
    for (size_t i = 0; i < aExpected.size(); i++) {
      const Outcome& a = aResults[t][i];
      const Outcome& e = aExpected[i];
      EXPECT_TRUE(a == e) << "thread " << t << ", " << aFiles[i / kVariants].zName << " variant "
                          << i % kVariants << ": code " << a.iCode << " (" << e.iCode << "), "
                          << a.iFrames << " frames (" << e.iFrames << ") "
                          << first_difference(a.sFinal, e.sFinal);
    }
  }
}

}  // namespace

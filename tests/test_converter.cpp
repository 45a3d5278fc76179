// vexaconv as a user meets it: every MNG of a table is converted to an animated PNG, which
// ffmpeg decodes again into frames that must equal, pixel for pixel and delay for delay, what
// the engine shows under the test kit's play driver; pngcheck must accept every file written;
// --frames writes the driver's frames; still images, --info, --last, --max-frames,
// --background, failures and bad arguments.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "animation_builder.h"
#include "process.h"
#include "sample_animations.h"
#include "testkit.h"

namespace {

#ifdef VEXACONV_PATH
// The build passes this macro as a string literal, so the tests run exactly the binary at that
// path.
const char* kConverter = VEXACONV_PATH;
#else
// A null path makes SetUp skip each Converter test instead of failing it.
const char* kConverter = nullptr;
#endif

using namespace vexatest;
constexpr uint32_t kForever = MngBuilder::kForever;

// Reads through libpng's simplified API, which knows nothing of animation chunks: for an animated
// PNG it yields only the default image. A file that cannot be opened gives false, which the
// --frames test uses to find the end of a numbered series.
bool read_png(const std::string& zPath, Picture& sOut) {
  png_image sImage{};
  sImage.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&sImage, zPath.c_str())) return false;
  // The format must be set before PNG_IMAGE_SIZE is used, since that macro works out the buffer
  // size from it. It also makes libpng convert every colour type and depth to four 8-bit channels,
  // so pictures compare byte for byte.
  sImage.format = PNG_FORMAT_RGBA;
  sOut.iWidth = sImage.width;
  sOut.iHeight = sImage.height;
  sOut.aRGBA.assign(PNG_IMAGE_SIZE(sImage), 0);
  return png_image_finish_read(&sImage, nullptr, sOut.aRGBA.data(), 0, nullptr) != 0;
}

// Inside single quotes the shell takes everything literally except the quote itself, so a quote
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shell_quoted(const std::string& z) {
  std::string zOut = "'";
  for (char c : z) zOut += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return zOut + "'";
}

// Gives each test a directory of its own and runs the converter and the checking tools through the
// shell. Whatever a test writes belongs under zDir, which TearDown removes with all its contents.
class Converter : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping here leaves the test body unrun and zDir empty; TearDown still runs and relies on
    // that emptiness to remove nothing.
    if (kConverter == nullptr) GTEST_SKIP() << "the path of vexaconv is not known to this build";
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char zTemplate[] = "/tmp/vexaconv-test-XXXXXX";
    ASSERT_NE(mkdtemp(zTemplate), nullptr);
    zDir = zTemplate;
  }
  void TearDown() override {
    if (!zDir.empty()) std::system(("rm -rf " + shell_quoted(zDir)).c_str());
  }

  std::string path(const std::string& zName) const { return zDir + "/" + zName; }
  // Returns the full path, so that a call can stand directly in an argument list for convert.
  std::string fixture(const std::string& zName, const Bytes& aData) {
    write_file(path(zName), aData);
    return path(zName);
  }

  struct Result {
    // Stays -1 when the command did not exit normally, a value that none of the expected statuses
    // 0, 1 and 2 can match.
    int iStatus = -1;
    std::string zOut, zErr;
  };
  // Quotes each argument on its own, so an element of aArgs reaches the converter as exactly one
  // argument. Both output streams go to files, which also means that the converter sees no
  // terminal. Every call reuses the same two files, so they are read into the result before
  // returning.
  Result convert(const std::vector<std::string>& aArgs) {
    std::string zCmd = shell_quoted(kConverter);
    for (const std::string& z : aArgs) zCmd += " " + shell_quoted(z);
    zCmd += " >" + shell_quoted(path("stdout")) + " 2>" + shell_quoted(path("stderr"));
    Result r;
    int iRaw = std::system(zCmd.c_str());
    // system returns a wait status, not an exit code: on Linux an exit with 2 arrives as 512 and
    // has to be unpacked first.
    r.iStatus = WIFEXITED(iRaw) ? WEXITSTATUS(iRaw) : -1;
    r.zOut = file_text(path("stdout"));
    r.zErr = file_text(path("stderr"));
    return r;
  }

  // ffmpeg's reading of an animated PNG: every frame as RGBA, and its duration in ms.
  std::vector<Shown> decode_apng(const std::string& zFile, uint32_t iWidth, uint32_t iHeight) {
    std::vector<Shown> aOut;
    const std::string zRaw = path("frames.rgba");
    // Passthrough keeps one output frame for each decoded frame. Without it ffmpeg may repeat or
    // drop frames to hold a steady rate, and the frame count would no longer be that of the file.
    // The -y lets a later call overwrite the raw file of an earlier one.
    std::string zCmd = "ffmpeg -v error -y -i " + shell_quoted(zFile) +
                       " -fps_mode passthrough -f rawvideo -pix_fmt rgba " + shell_quoted(zRaw);
    // The ASSERT macros return without a value and so cannot be used in a function that returns a
    // vector; a failed decode is recorded here and shows again as missing frames.
    EXPECT_EQ(std::system(zCmd.c_str()), 0) << zCmd;
    const Bytes aRaw = read_file(zRaw);
    const size_t iFrame = size_t(iWidth) * iHeight * 4;
    // ffprobe prints one duration in seconds per line, in frame order, so the loop below can pair
    // the n-th number with the n-th block of pixels.
    std::istringstream sDurations(command_output(
        "ffprobe -v error -select_streams v -show_entries frame=pkt_duration_time -of csv=p=0 " +
        shell_quoted(zFile)));
    // Only whole frames are taken: at 40 x 320 each is 51200 bytes. The test for a zero frame size
    // is needed because the other condition would then hold for ever.
    for (size_t i = 0; iFrame > 0 && (i + 1) * iFrame <= aRaw.size(); i++) {
      Shown s;
      s.sPicture.iWidth = iWidth;
      s.sPicture.iHeight = iHeight;
      s.sPicture.aRGBA.assign(aRaw.begin() + i * iFrame, aRaw.begin() + (i + 1) * iFrame);
      // Starting from 0 gives a frame a delay of 0 when the list of durations has run out.
      double dSeconds = 0;
      sDurations >> dSeconds;
      // Rounded and not cut off, because a product that lands a hair below 40 would otherwise
      // become 39 ms.
      s.iDelay = uint32_t(std::lround(dSeconds * 1000));
      aOut.push_back(s);
    }
    // Bytes left over would mean that the decoded frames do not have the size the caller gave. The
    // inner choice only avoids a division by zero.
    EXPECT_EQ(aRaw.size() % (iFrame == 0 ? 1 : iFrame), 0u);
    return aOut;
  }

  // Records a failure without ending the test, so the comparison of pixels still runs and tells
  // more about a rejected file.
  void expect_pngcheck(const std::string& zFile) {
    EXPECT_EQ(std::system(("pngcheck -q " + shell_quoted(zFile) + " >/dev/null").c_str()), 0)
        << "pngcheck rejects " << zFile;
  }

  std::string zDir;
};

// Colours: red, green, blue, white.
constexpr uint32_t R = 0xFF0000, G = 0x00FF00, B = 0x0000FF, W = 0xFFFFFF;

using samples::gradient_rgba;

// One animation and the way to compare it: bEndless decides how long the engine plays, whether the
// last delay can be checked and which loop count is expected.
struct AnimationCase {
  const char* zName;
  Bytes aStream;
  bool bEndless;
  int iBackground;  // 0xRRGGBB for --background, -1 for none
};

// Other tests pick entries by position, 1 for the moving object and 2 for the loop for ever, so
// new cases belong at the end.
std::vector<AnimationCase> animation_cases() {
  std::vector<AnimationCase> a;
  a.push_back({"timed frames", samples::timed_frames(), false, -1});
  a.push_back({"moving object in a loop", samples::moving_in_a_loop(), false, -1});
  // Converted up to its first repetition.
  a.push_back({"loop for ever", samples::loop_for_ever(), true, -1});
  a.push_back({"term for ever", samples::term_for_ever(), true, -1});
  // Written out pass by pass.
  a.push_back({"term twice", samples::term_twice(), false, -1});
  a.push_back({"transparency", samples::transparent_layers(), false, -1});
  // Reuses the stream of the case just added. The new element, with its own copy of the bytes, is
  // complete before push_back can move the vector's storage.
  a.push_back({"transparency onto a background colour", a.back().aStream, false, 0x336699});
  return a;
}

TEST_F(Converter, AnimationsBecomeAnimatedPngsThatPlayLikeTheEngine) {
  for (const AnimationCase& c : animation_cases()) {
    SCOPED_TRACE(c.zName);
    const std::string zIn = fixture("in.mng", c.aStream);
    const std::string zOut = path("out.png");
    std::vector<std::string> aArgs = {zIn, zOut};
    if (c.iBackground >= 0) {
      char zColour[16];
      // The option takes six bare hexadecimal digits, so leading zeros have to be kept: 0x0000FF
      // must be passed as 0000FF.
      std::snprintf(zColour, sizeof(zColour), "%06X", unsigned(c.iBackground));
      aArgs = {"--background", zColour, zIn, zOut};
    }
    Result r = convert(aArgs);
    ASSERT_EQ(r.iStatus, 0) << r.zErr;
    EXPECT_EQ(r.zErr, "");
    expect_pngcheck(zOut);

    Picture sFirst;
    // The default image supplies the width and height needed to cut ffmpeg's raw output into
    // frames.
    ASSERT_TRUE(read_png(zOut, sFirst));
    const std::vector<Shown> aApng = decode_apng(zOut, sFirst.iWidth, sFirst.iHeight);
    ASSERT_FALSE(aApng.empty());
    uint32_t iTotal = 0;
    for (const Shown& s : aApng) iTotal += s.iDelay;
    // Endless ones: the driver plays on into the repetition, which gives the last frame's wait.
    const std::vector<Shown> aEngine =
        shown_frames(c.aStream, c.bEndless ? iTotal + 1000 : UINT32_MAX, c.iBackground);
    // An endless animation needs one engine frame more than the file holds, because a frame's
    // delay is known only once the next frame appears. With 10 frames in the file the engine must
    // have shown at least 11.
    ASSERT_GE(aEngine.size(), aApng.size() + (c.bEndless ? 1 : 0));
    if (!c.bEndless) {
      EXPECT_EQ(aEngine.size(), aApng.size());
    }
    // Guards against a comparison that passes because hardly anything was converted.
    EXPECT_GE(aApng.size(), 3u);
    for (size_t i = 0; i < aApng.size(); i++) {
      SCOPED_TRACE("frame " + std::to_string(i));
      EXPECT_EQ(first_difference(aApng[i].sPicture, aEngine[i].sPicture), "");
      // The last frame of a finite animation has no successor to end its delay, so only its pixels
      // are compared.
      if (i + 1 < aApng.size() || c.bEndless) {
        EXPECT_EQ(aApng[i].iDelay, aEngine[i].iDelay);
      }
    }
    // The loop count: 0 for an endless animation, else one play.
    const Bytes aFile = read_file(zOut);
    const Bytes aActl = {'a', 'c', 'T', 'L'};
    auto it = std::search(aFile.begin(), aFile.end(), aActl.begin(), aActl.end());
    ASSERT_NE(it, aFile.end());
    // The match points at the chunk's type. Four bytes of type and four of frame count come before
    // the play count, hence the offset of 8; a play count of 0 means without end.
    EXPECT_EQ(get_u32(&*(it + 8)), c.bEndless ? 0u : 1u);
  }
}

// The engine's whole frames under the play driver, read while displayed: the picture each
// delay ends, and how long it stays. Refreshes in the pauses inside a frame (the progressive
// refreshes of a tall image) are not frames of their own.
std::vector<Shown> whole_frames(const Bytes& aStream) {
  TestApp app;
  app.set_canvas_style(VEXA_CANVAS_RGBA8);
  app.set_input(aStream);
  EXPECT_EQ(play(app), VEXA_NOERROR) << app.calls().describe();
  std::vector<Shown> aShown;
  // The time at which the frame now being measured began; it moves only when a whole frame ends.
  uint32_t iStart = 0;
  size_t iRefresh = 0;
  // Finds the last refresh at or before the given time. The index only moves forward, so the times
  // must be asked for in ascending order, as the waits supply them.
  auto picture_by = [&](uint32_t iTime) {
    while (iRefresh + 1 < app.frames().size() && app.frames()[iRefresh + 1].iTime <= iTime)
      iRefresh++;
    return app.frames()[iRefresh].sPicture;
  };
  for (const TimerWait& w : app.waits()) {
    if (!w.bFrame) continue;
    // The stay runs from the end of the previous frame's wait to the end of this one, so pauses
    // skipped above still count. If a frame starts at 0, pauses until 15 and then waits 25, its
    // delay is 40 and the next frame starts at 40.
    aShown.push_back({picture_by(w.iAt), w.iAt + w.iMsecs - iStart});
    iStart = w.iAt + w.iMsecs;
  }
  // No frame wait follows the final picture, so it is added by hand with a delay of 0.
  aShown.push_back({app.frames().back().sPicture, 0});
  return aShown;
}

TEST_F(Converter, TallImagesInManyIdatChunksBecomeOneFrameEach) {
  // As libpng-based writers store an animation: 60 images taller than a progressive refresh
  // waits for, 16 bits a sample, in IDAT chunks of 1 KiB, 4 ticks (40 ms) each.
  constexpr uint32_t kFrames = 60;
  const Bytes aStream =
      MngBuilder(40, 320, 100).fram(1, 4).split_frames(kFrames, 40, 320, 16, 1024).mend();
  const std::string zIn = fixture("tall.mng", aStream), zOut = path("tall.png");
  Result r = convert({zIn, zOut});
  ASSERT_EQ(r.iStatus, 0) << r.zErr;
  expect_pngcheck(zOut);
  const std::vector<Shown> aApng = decode_apng(zOut, 40, 320);
  const std::vector<Shown> aEngine = whole_frames(aStream);
  // An exact count is the point here: a progressive refresh taken for a frame would push it above
  // 60.
  ASSERT_EQ(aEngine.size(), kFrames);
  ASSERT_EQ(aApng.size(), kFrames);
  for (size_t i = 0; i < kFrames; i++) {
    SCOPED_TRACE("frame " + std::to_string(i));
    EXPECT_EQ(first_difference(aApng[i].sPicture, aEngine[i].sPicture), "");
    if (i + 1 < kFrames) {
      EXPECT_EQ(aEngine[i].iDelay, 40u);
      EXPECT_EQ(aApng[i].iDelay, 40u);
    }
  }
  r = convert({"--info", zIn});
  // The last frame adds no time, so 59 delays of 40 ms make 2360 ms.
  EXPECT_NE(r.zOut.find("frames as played: 60\ntime as played: 2360 ms\n"), std::string::npos)
      << r.zOut;
}

// The colour type and the presence of tRNS in a written PNG.
std::pair<int, bool> png_form(const Bytes& aFile) {
  // The signature (8), the IHDR chunk's length and type (8), its data (13) and its CRC (4) make 33
  // bytes. The colour type is the tenth data byte, at 8 + 8 + 9 = 25.
  if (aFile.size() < 33) return {-1, false};
  const Bytes aTrns = {'t', 'R', 'N', 'S'};
  return {aFile[25],
          std::search(aFile.begin(), aFile.end(), aTrns.begin(), aTrns.end()) != aFile.end()};
}

TEST_F(Converter, AnimationsAreWrittenInTheSmallestFormThatHoldsEveryFrame) {
  // Greys of every level with alpha, and colours of every kind, as raw RGBA rows.
  auto rgba = [](uint32_t iWidth, uint32_t iHeight, bool bGrey, bool bOpaque) {
    Bytes a;
    for (uint32_t y = 0; y < iHeight; y++)
      for (uint32_t x = 0; x < iWidth; x++) {
        // Over 32 x 32 pixels this passes through all 256 levels and wraps, 248 + 31 becoming 23.
        // In the colour variant the green value fixes y and the red then fixes x, so all 1024
        // pixels differ and cannot fit a palette of 256.
        const uint8_t v = uint8_t(x * 8 + y);
        a.insert(a.end(), {v, bGrey ? v : uint8_t(y * 8), bGrey ? v : uint8_t(x ^ y),
                           bOpaque ? uint8_t(255) : uint8_t(x * 8)});
      }
    return a;
  };
  struct Case {
    const char* zName;
    Bytes aStream;
    int iColortype;
    bool bTrns;
  };
  // Each stream adds a second, smaller image, so the chosen form has to suit more than the first
  // frame. In the second case the two 4 x 4 images leave half of the 8 x 8 canvas uncovered, which
  // is where its transparency comes from.
  const Case aCases[] = {
      {"greys", MngBuilder(8, 8, 100).fram(1, 5).solid(8, 8, 0x202020).solid(4, 4, W).mend(), 0,
       false},
      {"few colours on a canvas transparent in part",
       MngBuilder(8, 8, 100).fram(1, 5).solid(4, 4, R).defi(0, 0, 4, 4).solid(4, 4, B).mend(), 3,
       true},
      {"few colours, opaque", MngBuilder(8, 8, 100).fram(1, 5).solid(8, 8, R).solid(4, 4, B).mend(),
       3, false},
      {"many colours, opaque",
       MngBuilder(32, 32, 100)
           .fram(1, 5)
           .pixels(32, 32, 6, rgba(32, 32, false, true))
           .solid(4, 4, B)
           .mend(),
       2, false},
      {"many greys with alpha",
       MngBuilder(32, 32, 100)
           .fram(1, 5)
           .pixels(32, 32, 6, rgba(32, 32, true, false))
           .solid(4, 4, W)
           .mend(),
       4, false},
      {"many colours with alpha",
       MngBuilder(32, 32, 100)
           .fram(1, 5)
           .pixels(32, 32, 6, rgba(32, 32, false, false))
           .solid(4, 4, B)
           .mend(),
       6, false},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.zName);
    const std::string zOut = path("out.png");
    Result r = convert({fixture("in.mng", c.aStream), zOut});
    ASSERT_EQ(r.iStatus, 0) << r.zErr;
    expect_pngcheck(zOut);
    EXPECT_EQ(png_form(read_file(zOut)), std::make_pair(c.iColortype, c.bTrns));
    // The MNG's own header gives the size: width and height follow the 8-byte signature and the
    // first chunk's length and type, at offsets 16 and 20.
    const std::vector<Shown> aApng =
        decode_apng(zOut, vexatest::get_u32(&c.aStream[16]), vexatest::get_u32(&c.aStream[20]));
    const std::vector<Shown> aEngine = shown_frames(c.aStream, UINT32_MAX);
    ASSERT_EQ(aApng.size(), aEngine.size());
    // Comparing full RGBA pictures shows that the smaller form lost neither a colour nor an alpha
    // value.
    for (size_t i = 0; i < aApng.size(); i++)
      EXPECT_EQ(first_difference(aApng[i].sPicture, aEngine[i].sPicture), "") << "frame " << i;
  }
}

TEST_F(Converter, AFailedConversionLeavesNoOutputBehind) {
  // The datastream breaks off inside its fourth image: nothing is written, and an output that
  // was there already stays as it was.
  Bytes aStream = MngBuilder(16, 16, 100).fram(1, 5).split_frames(4, 16, 16, 8, 64).mend();
  // The cut also removes the closing MEND, while the images before the fourth stay whole. The
  // converter therefore has complete frames in hand when it meets the error.
  aStream.resize(aStream.size() - 300);
  const std::string zIn = fixture("broken.mng", aStream);
  for (bool bExisting : {false, true}) {
    SCOPED_TRACE(bExisting ? "over an existing file" : "a new file");
    const std::string zSub = path(bExisting ? "over" : "new");
    // A fresh directory for each round means that the listing below shows only what was put there
    // or what the converter left.
    ASSERT_EQ(mkdir(zSub.c_str(), 0700), 0);
    if (bExisting) write_file(zSub + "/out.png", {'k', 'e', 'e', 'p'});
    for (const std::vector<std::string>& aArgs :
         {std::vector<std::string>{zIn, zSub + "/out.png"},
          std::vector<std::string>{"--frames", zIn, zSub + "/f-%d.png"}}) {
      Result r = convert(aArgs);
      EXPECT_EQ(r.iStatus, 1);
      EXPECT_NE(r.zErr.find("error converting '"), std::string::npos) << r.zErr;
      // Listing the directory instead of looking for one name also catches numbered frames written
      // before the error.
      EXPECT_EQ(command_output("ls " + shell_quoted(zSub)), bExisting ? "out.png" : "");
    }
    if (bExisting) {
      EXPECT_EQ(read_file(zSub + "/out.png"), Bytes({'k', 'e', 'e', 'p'}));
    }
  }
}

TEST_F(Converter, FramesOptionWritesTheDriversFrames) {
  for (const AnimationCase& c : animation_cases()) {
    if (c.iBackground >= 0) continue;
    SCOPED_TRACE(c.zName);
    // The name only has to differ between the cases of this run. With a shared directory, files
    // left by a longer animation would be counted as frames of a shorter one.
    const std::string zSub = path(std::string("frames-") + std::to_string(std::rand()));
    ASSERT_EQ(mkdir(zSub.c_str(), 0700), 0);
    const std::string zIn = fixture("in.mng", c.aStream);
    Result r = convert({"--frames", zIn, zSub + "/f-%03d.png"});
    ASSERT_EQ(r.iStatus, 0) << r.zErr;
    const std::vector<Shown> aEngine = shown_frames(c.aStream, c.bEndless ? 5000 : UINT32_MAX, -1);
    size_t n = 0;
    // Reads upwards from f-001.png until a number is missing; n is then the count of files
    // written, and n + 1 the number of the file being tried.
    for (;; n++) {
      char zName[32];
      std::snprintf(zName, sizeof(zName), "/f-%03zu.png", n + 1);
      Picture sPicture;
      if (!read_png(zSub + zName, sPicture)) break;
      // Must end the test, since the next line would otherwise index past the engine's frames.
      ASSERT_LT(n, aEngine.size());
      EXPECT_EQ(first_difference(sPicture, aEngine[n].sPicture), "") << "frame " << n + 1;
      if (n == 0) expect_pngcheck(zSub + zName);
    }
    // The converter stops an endless animation at its first repetition, while the engine was given
    // 5000 ms and plays on past that point.
    if (c.bEndless) {
      EXPECT_LT(n, aEngine.size());
    } else {
      EXPECT_EQ(n, aEngine.size());
    }
    EXPECT_GE(n, 3u);
  }
}

TEST_F(Converter, StillImagesAndLastFrameBecomePlainPngs) {
  const AnimationCase sMoving = animation_cases()[1];
  struct Case {
    const char* zName;
    Bytes aStream;
    std::vector<std::string> aOptions;
    int iBackground;
  };
  const Bytes aPng =
      ChunkBuilder().signature_png().ihdr(7, 5, 8, 6).idat(gradient_rgba(7, 5)).iend().bytes();
  const Case aCases[] = {
      {"PNG", aPng, {}, -1},
      {"PNG onto a colour", aPng, {"--background", "80ff00"}, 0x80FF00},
      {"last frame of an MNG", sMoving.aStream, {"--last"}, -1},
  };
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.zName);
    // The name has no extension, so PNG and MNG input must be told apart by content.
    const std::string zIn = fixture("in", c.aStream), zOut = path("out.png");
    std::vector<std::string> aArgs = c.aOptions;
    aArgs.push_back(zIn);
    aArgs.push_back(zOut);
    Result r = convert(aArgs);
    ASSERT_EQ(r.iStatus, 0) << r.zErr;
    expect_pngcheck(zOut);
    const Bytes aFile = read_file(zOut);
    const Bytes aActl = {'a', 'c', 'T', 'L'};
    // A plain PNG is recognised by the absence of the animation control chunk.
    EXPECT_EQ(std::search(aFile.begin(), aFile.end(), aActl.begin(), aActl.end()), aFile.end());
    Picture sPicture;
    ASSERT_TRUE(read_png(zOut, sPicture));
    const std::vector<Shown> aEngine = shown_frames(c.aStream, UINT32_MAX, c.iBackground);
    ASSERT_FALSE(aEngine.empty());
    // The last picture serves both kinds of input: the result of a still image and the final frame
    // that --last asks for.
    EXPECT_EQ(first_difference(sPicture, aEngine.back().sPicture), "");
  }
}

TEST_F(Converter, MaxFramesBoundsAnEndlessAnimation) {
  const AnimationCase sEndless = animation_cases()[2];
  const std::string zIn = fixture("in.mng", sEndless.aStream), zOut = path("out.png");
  Result r = convert({"--max-frames", "25", zIn, zOut});
  ASSERT_EQ(r.iStatus, 0) << r.zErr;
  Picture sFirst;
  ASSERT_TRUE(read_png(zOut, sFirst));
  const std::vector<Shown> aApng = decode_apng(zOut, sFirst.iWidth, sFirst.iHeight);
  ASSERT_EQ(aApng.size(), 25u);
  const std::vector<Shown> aEngine = shown_frames(sEndless.aStream, 5000, -1);
  // With a 26th frame shown, the delay of the 25th is known too, so the loop can compare the
  // delays of all 25.
  ASSERT_GT(aEngine.size(), 25u);
  for (size_t i = 0; i < aApng.size(); i++) {
    EXPECT_EQ(first_difference(aApng[i].sPicture, aEngine[i].sPicture), "") << "frame " << i;
    EXPECT_EQ(aApng[i].iDelay, aEngine[i].iDelay) << "frame " << i;
  }
}

TEST_F(Converter, ShowsProgressOnlyOnATerminal) {
  // A datastream that announces 3 frames gets a bar; without a frame count, a running count.
  const Bytes aAnnounced =
      MngBuilder(4, 4, 100, 0, 3).fram(1, 10).solid(4, 4, R).solid(4, 4, G).mend();
  const Bytes aUnannounced = MngBuilder(4, 4, 100).fram(1, 10).solid(4, 4, R).solid(4, 4, G).mend();
  if (!have_program("script")) GTEST_SKIP() << "script (util-linux) is needed for a terminal";
  struct Case {
    const Bytes* pStream;
    const char* zShown;
  };
  for (const Case& c :
       {Case{&aAnnounced, "vexaconv: [##########"}, Case{&aUnannounced, "vexaconv: 1 frames"}}) {
    SCOPED_TRACE(c.zShown);
    const std::string zIn = fixture("in.mng", *c.pStream);
    // script gives the converter a terminal and copies what it writes there.
    std::string zCmd = "script -qefc " +
                       shell_quoted(shell_quoted(kConverter) + " " + shell_quoted(zIn) + " " +
                                    shell_quoted(path("out.png"))) +
                       " /dev/null";
    // The converter's command is quoted twice: the inner quotes are for the shell that script
    // starts, the outer ones for the shell that runs script itself.
    std::string zTerminal = command_output(zCmd);
    EXPECT_NE(zTerminal.find(c.zShown), std::string::npos) << zTerminal;
    // A carriage return followed by the escape sequence that erases to the end of the line.
    EXPECT_NE(zTerminal.find("\r\033[K"), std::string::npos) << "the bar is wiped at the end";
  }
  // The same stream that drew a bar on the terminal must leave stderr empty when it is a file.
  EXPECT_EQ(convert({fixture("in.mng", aAnnounced), path("out.png")}).zErr, "");
}

TEST_F(Converter, InfoDescribesTheDatastreamAndHowItPlays) {
  // The header announces 4 frames, 3 layers and 60 ticks, but only two images follow, so announced
  // and played values cannot be confused. Two frames of 10 ticks and the TERM delay of 30 make 50
  // ticks, which is 500 ms.
  const Bytes aStream = MngBuilder(16, 12, 100, 3, 4, 60, 0x41)
                            .chunk("tEXt", Data().str("Title").zero().str("Balls"))
                            .term(3, 0, 30, kForever)
                            .fram(1, 10)
                            .solid(4, 4, R)
                            .solid(4, 4, G)
                            .mend();
  Result r = convert({"--info", fixture("in.mng", aStream)});
  ASSERT_EQ(r.iStatus, 0) << r.zErr;
  for (const char* zLine :
       {"type: MNG\n", "size: 16 x 12\n", "ticks per second: 100\n", "frame count: 4\n",
        "layer count: 3\n", "play time: 60 ticks\n",
        "simplicity profile: 0x00000041 (profile valid)\n", "text: Title: Balls\n",
        "frames as played: 2\n", "time as played: 500 ms\n", "repeats: for ever\n"})
    EXPECT_NE(r.zOut.find(zLine), std::string::npos) << zLine << " missing in\n" << r.zOut;
  EXPECT_EQ(r.zErr, "");
}

TEST_F(Converter, FailuresPrintTheTwoLineErrorAndExitWithOne) {
  // Colour type 5 does not exist in PNG, so the very first chunk is refused and the message must
  // name IHDR with position 1.
  const std::string zBad =
      fixture("bad.png", ChunkBuilder().signature_png().ihdr(4, 3, 8, 5).iend());
  Result r = convert({zBad, path("out.png")});
  EXPECT_EQ(r.iStatus, 1);
  EXPECT_EQ(r.zErr.substr(0, r.zErr.find('\n')), "error converting '" + zBad + "' chunk IHDR (1):");
  EXPECT_EQ(std::count(r.zErr.begin(), r.zErr.end(), '\n'), 2) << r.zErr;

  const Bytes aTruncated = ChunkBuilder().signature_png().ihdr(4, 3, 8, 2).truncate(20);
  r = convert({fixture("short.png", aTruncated), path("out.png")});
  EXPECT_EQ(r.iStatus, 1);
  EXPECT_NE(r.zErr.find("error converting '"), std::string::npos) << r.zErr;

  r = convert({path("missing.mng"), path("out.png")});
  EXPECT_EQ(r.iStatus, 1);
  EXPECT_NE(r.zErr.find("unable to open '" + path("missing.mng") + "'"), std::string::npos);

  // The input is valid here, so the failure can only come from creating the output.
  r = convert({fixture("good.png", solid_png(2, 2, R)), path("no/such/dir/out.png")});
  EXPECT_EQ(r.iStatus, 1);
  EXPECT_NE(r.zErr.find("cannot create"), std::string::npos) << r.zErr;
}

TEST_F(Converter, BadArgumentsPrintUsageAndExitWithTwo) {
  const std::string zIn = fixture("in.png", solid_png(2, 2, R));
  // The input file is valid throughout, so status 2 must come from the arguments alone. Among the
  // cases are a colour of five digits, one with a digit that is not hexadecimal, and patterns for
  // --frames with no number, two numbers or a conversion other than a number.
  const std::vector<std::vector<std::string>> aCases = {
      {},
      {zIn},
      {zIn, "a.png", "b.png"},
      {"--bogus", zIn, "a.png"},
      {"--max-frames", "0", zIn, "a.png"},
      {"--max-frames", "ten", zIn, "a.png"},
      {"--background", "12345", zIn, "a.png"},
      {"--background", "12345G", zIn, "a.png"},
      {"--frames", zIn, "no-number.png"},
      {"--frames", zIn, "two-%d-%d.png"},
      {"--frames", zIn, "string-%s.png"},
      {"--frames", "--last", zIn, "f-%d.png"},
      {"--info", zIn, "a.png"},
  };
  for (const std::vector<std::string>& aArgs : aCases) {
    std::string zWhat;
    for (const std::string& z : aArgs) zWhat += " " + z;
    SCOPED_TRACE(zWhat);
    Result r = convert(aArgs);
    EXPECT_EQ(r.iStatus, 2);
    EXPECT_NE(r.zErr.find("Usage:  vexaconv"), std::string::npos) << r.zErr;
  }
  Result r = convert({"--help"});
  // Help that was asked for is a success and goes to stdout; the same usage text after an error
  // goes to stderr.
  EXPECT_EQ(r.iStatus, 0);
  EXPECT_NE(r.zOut.find("Usage:  vexaconv"), std::string::npos);
}

}  // namespace

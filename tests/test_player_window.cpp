// vexaplay in a real X window (Xvfb): the window's title and size, the picture it shows, the
// pause before shutdown and the exit status; an animation's timing on screen, and the ways a
// user quits it. Skipped where Xvfb, xwd or xdotool is missing.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "animation_builder.h"
#include "jpeg_helper.h"
#include "process.h"
#include "testkit.h"

extern char** environ;

using namespace vexatest;

namespace {

// A file name in the test directory of this process alone: other runs of the suite on the
// same machine use the same names.
std::string temp_path(const std::string& zName) {
  return testing::TempDir() + "vexa-" + std::to_string(getpid()) + "-" + zName;
}

#ifdef VEXAPLAY_PATH
const char* kPlayer = VEXAPLAY_PATH;
#else
const char* kPlayer = nullptr;
#endif

// An X server of its own for the test.
class Xserver {
 public:
  // Xvfb chooses a free display itself (-displayfd) and writes its number to the pipe once it
  // accepts connections, so tests side by side, or a stale socket, cannot mislead the test.
  Xserver() {
    int aPipe[2];
    if (pipe(aPipe) != 0) return;
    posix_spawn_file_actions_t sActions;
    posix_spawn_file_actions_init(&sActions);
    // The read end goes first: it may itself be descriptor 3.
    posix_spawn_file_actions_addclose(&sActions, aPipe[0]);
    posix_spawn_file_actions_adddup2(&sActions, aPipe[1], 3);
    posix_spawn_file_actions_addopen(&sActions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&sActions, 2, "/dev/null", O_WRONLY, 0);
    // Without key auto-repeat (-r), a key held down stays down: no repeated releases. Without
    // -noreset the server would reset whenever its last client (a probe of the test) leaves,
    // refusing connections meanwhile.
    const char* aArgv[] = {"Xvfb",      "-displayfd", "3",  "-screen",  "0",    "640x480x24",
                           "-nolisten", "tcp",        "-r", "-noreset", nullptr};
    if (posix_spawnp(&iPid, "Xvfb", &sActions, nullptr, const_cast<char* const*>(aArgv), environ) !=
        0)
      iPid = -1;
    posix_spawn_file_actions_destroy(&sActions);
    close(aPipe[1]);
    std::string zNumber;
    pollfd sPoll{aPipe[0], POLLIN, 0};
    while (iPid > 0 && poll(&sPoll, 1, 20000) > 0) {
      char c;
      if (read(aPipe[0], &c, 1) != 1 || c == '\n') break;
      zNumber += c;
    }
    close(aPipe[0]);
    if (iPid > 0 && zNumber.empty()) {
      kill(iPid, SIGTERM);
      waitpid(iPid, nullptr, 0);
      iPid = -1;
    }
    zDisplay = ":" + zNumber;
  }
  ~Xserver() {
    if (iPid > 0) {
      kill(iPid, SIGTERM);
      waitpid(iPid, nullptr, 0);
    }
  }
  bool ok() const { return iPid > 0; }
  std::string display() const { return zDisplay; }

 private:
  pid_t iPid = -1;
  std::string zDisplay;
};

// The player's environment: the test's X server, and for a sanitizer build the leak
// suppressions of the X11 and SDL libraries, which keep some memory until the process ends
// (an LSAN_OPTIONS of the test's own environment comes first and wins). On sdl12-compat the
// video subsystem stays up at exit: shutting it down unloads the X11 libraries SDL 2 opened,
// and the leak check could then no longer tell their blocks from the player's (classic SDL
// ignores the variable).
std::vector<std::string> player_environment(const Xserver& sX) {
  std::vector<std::string> aEnv = {"DISPLAY=" + sX.display(), "SDL12COMPAT_NO_QUIT_VIDEO=1"};
#ifdef VEXA_LSAN_SUPPRESSIONS
  aEnv.push_back(std::string("LSAN_OPTIONS=suppressions=") + VEXA_LSAN_SUPPRESSIONS);
#endif
  return aEnv;
}

// The first window whose name starts with "vexaplay: ", waiting up to ten seconds (a loaded
// machine running the sanitizer build side by side takes its time).
std::string find_window(const std::string& zDisplay) {
  for (int i = 0; i < 200; i++) {
    std::string zId = command_output(
        "DISPLAY=" + zDisplay + " xdotool search --name '^vexaplay: ' 2>/dev/null | head -n 1");
    if (!zId.empty()) return zId;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return "";
}

// The window's pixels from an XWD dump (24-bit TrueColor, 32 bits per pixel).
bool capture(const std::string& zDisplay, const std::string& zWindow, Picture* pPicture) {
  const std::string zFile = testing::TempDir() + "vexaplay-window.xwd";
  command_output("DISPLAY=" + zDisplay + " xwd -silent -id " + zWindow + " > " + zFile);
  const std::string a = file_text(zFile);
  if (a.size() < 100) return false;
  auto u32 = [&](size_t i) { return get_u32(reinterpret_cast<const uint8_t*>(a.data()) + 4 * i); };
  const uint32_t iHeadersize = u32(0), iWidth = u32(4), iHeight = u32(5), iByteorder = u32(7);
  const uint32_t iBpp = u32(11), iBytesperline = u32(12), iColors = u32(19);
  const uint32_t iRedmask = u32(14), iGreenmask = u32(15), iBluemask = u32(16);
  if (iBpp != 32) return false;
  const size_t iData = iHeadersize + size_t(iColors) * 12;
  if (a.size() < iData + size_t(iBytesperline) * iHeight) return false;
  auto channel = [](uint32_t v, uint32_t m) {
    int s = 0;
    while (m != 0 && (m & 1) == 0) m >>= 1, s++;
    return uint8_t((v >> s) & m);
  };
  pPicture->iWidth = iWidth;
  pPicture->iHeight = iHeight;
  pPicture->aRGBA.resize(size_t(iWidth) * iHeight * 4);
  for (uint32_t y = 0; y < iHeight; y++)
    for (uint32_t x = 0; x < iWidth; x++) {
      const uint8_t* p = reinterpret_cast<const uint8_t*>(a.data()) + iData +
                         size_t(y) * iBytesperline + size_t(x) * 4;
      const uint32_t v = iByteorder == 0
                             ? uint32_t(p[0]) | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24
                             : get_u32(p);
      uint8_t* q = &pPicture->aRGBA[(size_t(y) * iWidth + x) * 4];
      q[0] = channel(v, iRedmask);
      q[1] = channel(v, iGreenmask);
      q[2] = channel(v, iBluemask);
      q[3] = 255;
    }
  return true;
}

// Sends WM_DELETE_WINDOW to the window, as a window manager does when the user closes it;
// false when the display cannot be opened or Xlib is not available.
bool close_window(const std::string& zDisplay, const std::string& zWindow);

// Runs xdotool on the display; its output.
std::string xdotool(const std::string& zDisplay, const std::string& zArgs) {
  return command_output("DISPLAY=" + zDisplay + " xdotool " + zArgs + " 2>/dev/null");
}

// Waits up to iMs milliseconds for the process to end: its exit status, -1 for an abnormal
// end, or -2 when it is still running.
int exit_within(pid_t iPid, int iMs) {
  const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(iMs);
  for (;;) {
    int iStatus = 0;
    const pid_t iDone = waitpid(iPid, &iStatus, WNOHANG);
    if (iDone == iPid) return WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
    if (iDone < 0) return -1;
    if (std::chrono::steady_clock::now() >= tEnd) return -2;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// A player that must not outlive its test.
void stop(pid_t iPid) {
  kill(iPid, SIGKILL);
  waitpid(iPid, nullptr, 0);
}

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

bool same_colours(const Picture& a, const Picture& b) {
  if (a.iWidth != b.iWidth || a.iHeight != b.iHeight) return false;
  for (uint32_t y = 0; y < a.iHeight; y++)
    for (uint32_t x = 0; x < a.iWidth; x++) {
      const RGBA p = a.at(x, y), q = b.at(x, y);
      if (p.r != q.r || p.g != q.g || p.b != q.b) return false;
    }
  return true;
}

#define VEXA_REQUIRE_X()                                                           \
  do {                                                                             \
    if (kPlayer == nullptr) GTEST_SKIP() << "vexaplay was not built";              \
    if (!have_program("Xvfb") || !have_program("xwd") || !have_program("xdotool")) \
      GTEST_SKIP() << "Xvfb, xwd or xdotool is missing";                           \
  } while (0)

}  // namespace

TEST(PlayerWindow, ShowsAPngOnTheDefaultBackgroundAndExitsAfterThePause) {
  VEXA_REQUIRE_X();
  Xserver sX;
  ASSERT_TRUE(sX.ok()) << "Xvfb did not start";

  // 40x30 palette image: a colour gradient with a fully transparent band in the middle, which
  // shows the default background (black).
  ChunkBuilder b;
  std::vector<uint32_t> aPalette;
  for (int i = 0; i < 40; i++)
    aPalette.push_back(uint32_t((i * 6) << 16 | (200 - i * 5) << 8 | 90));
  aPalette.push_back(0xFFFFFF);  // index 40: transparent
  Bytes aTrns(41, 255);
  aTrns[40] = 0;
  Bytes aRows;
  for (int y = 0; y < 30; y++)
    for (int x = 0; x < 40; x++) aRows.push_back(uint8_t(y >= 10 && y < 20 ? 40 : x));
  b.signature_png().ihdr(40, 30, 8, 3).plte(aPalette).trns(aTrns).idat(aRows).iend();
  const std::string zFile = temp_path("window-test.png");
  write_file(zFile, b.bytes());

  const std::string zStderr = temp_path("window-test.err");
  const auto tStart = std::chrono::steady_clock::now();
  pid_t iPid = spawn_program({kPlayer, zFile}, player_environment(sX), zStderr);
  ASSERT_GT(iPid, 0);
  const std::string zWindow = find_window(sX.display());
  ASSERT_FALSE(zWindow.empty()) << file_text(zStderr);
  EXPECT_EQ(command_output("DISPLAY=" + sX.display() + " xdotool getwindowname " + zWindow),
            "vexaplay: " + zFile);
  // The window opens when the header is read; the picture follows. Look until it is there or
  // the pause is nearly over.
  auto fExpected = [](uint32_t x, uint32_t y) {
    if (y >= 10 && y < 20) return RGBA{0, 0, 0, 255};
    return RGBA{uint8_t(x * 6), uint8_t(200 - x * 5), 90, 255};
  };
  Picture sShown;
  int iBad = -1;
  for (int iTry = 0; iTry < 20 && iBad != 0; iTry++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!capture(sX.display(), zWindow, &sShown) || sShown.iWidth != 40 || sShown.iHeight != 30)
      continue;
    iBad = 0;
    for (uint32_t y = 0; y < 30; y++)
      for (uint32_t x = 0; x < 40; x++) iBad += sShown.at(x, y) != fExpected(x, y);
  }
  EXPECT_EQ(sShown.iWidth, 40u);
  EXPECT_EQ(sShown.iHeight, 30u);
  for (uint32_t y = 0, iShown = 0; y < sShown.iHeight && iBad > 0; y++)
    for (uint32_t x = 0; x < sShown.iWidth && iShown < 3; x++)
      if (sShown.at(x, y) != fExpected(x, y) && ++iShown)
        ADD_FAILURE() << "pixel " << x << "," << y << ": " << sShown.at(x, y) << " expected "
                      << fExpected(x, y);
  EXPECT_EQ(iBad, 0);
  EXPECT_EQ(wait_exit(iPid), 0);
  const double dSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
  EXPECT_GE(dSeconds, 3.0);  // the pause before shutdown
  EXPECT_NE(file_text(zStderr).find("pausing before shutdown...\n"), std::string::npos);
}

TEST(PlayerWindow, ShowsAJngWithItsAlphaOnTheBackground) {
  VEXA_REQUIRE_X();
  Xserver sX;
  ASSERT_TRUE(sX.ok()) << "Xvfb did not start";
  JngSpec sSpec;
  sSpec.iWidth = 40;
  sSpec.iHeight = 30;
  sSpec.iColortype = 14;
  sSpec.iAlphadepth = 2;
  const Bytes aJng = jng_file(sSpec);
  const std::string zFile = temp_path("window-test.jng");
  write_file(zFile, aJng);
  // What the engine composites on the player's canvas layout, as the test kit sees it.
  TestApp app;
  app.set_canvas_style(VEXA_CANVAS_BGRA8);
  app.set_input(aJng);
  ASSERT_EQ(play(app), VEXA_NOERROR) << app.calls().describe();
  const Picture sExpected = app.canvas().snapshot();

  const std::string zStderr = temp_path("window-jng.err");
  pid_t iPid = spawn_program({kPlayer, zFile}, player_environment(sX), zStderr);
  ASSERT_GT(iPid, 0);
  const std::string zWindow = find_window(sX.display());
  ASSERT_FALSE(zWindow.empty()) << file_text(zStderr);
  Picture sShown;
  bool bSame = false;
  for (int iTry = 0; iTry < 20 && !bSame; iTry++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    bSame = capture(sX.display(), zWindow, &sShown) && same_colours(sShown, sExpected);
  }
  EXPECT_TRUE(bSame) << first_difference(sShown, sExpected);
  EXPECT_EQ(wait_exit(iPid), 0) << file_text(zStderr);
}

TEST(PlayerWindow, ACorruptPngPrintsTheErrorAndExitsWithOne) {
  VEXA_REQUIRE_X();
  Xserver sX;
  ASSERT_TRUE(sX.ok());
  ChunkBuilder b;
  b.signature_png().ihdr(8, 8, 8, 2).chunk("IDAT", Bytes{0x78, 0x9C, 0xFF, 0xFF, 0xFF}).iend();
  const std::string zFile = temp_path("window-corrupt.png");
  write_file(zFile, b.bytes());
  const std::string zStderr = temp_path("window-corrupt.err");
  pid_t iPid = spawn_program({kPlayer, zFile}, player_environment(sX), zStderr);
  ASSERT_GT(iPid, 0);
  EXPECT_EQ(wait_exit(iPid), 1);
  const std::string zErr = file_text(zStderr);
  EXPECT_NE(zErr.find("error playing '" + zFile + "' chunk IDAT (2):\nzlib encountered an error\n"),
            std::string::npos)
      << zErr;
  EXPECT_NE(zErr.find("pausing before shutdown...\n"), std::string::npos);
}

// ---- MNG animations

namespace {

// A red square on blue that moves right by 12 pixels a second: three frames of one second,
// in framing mode 4 (background and delay per frame).
Bytes moving_square() {
  return MngBuilder(40, 30, 100)
      .back(0x2020, 0x4040, 0xC0C0)
      .fram(4, 100)
      .defi(1, 0, 0, 7)
      .solid(16, 16, 0xE02020)
      .fram(0)
      .move(1, 1, 1, 12, 0)
      .show(1, 1, 2)
      .fram(0)
      .move(1, 1, 1, 12, 0)
      .show(1, 1, 2)
      .mend();
}

// An animation without end: two colours alternating every 100 ms.
Bytes endless_blink() {
  return MngBuilder(40, 30, 100)
      .fram(1, 10)
      .loop(1, MngBuilder::kForever)
      .solid(40, 30, 0x30C030)
      .solid(40, 30, 0xC03030)
      .endl(1)
      .mend();
}

struct Shot {
  double dTime;  // seconds since the window appeared
  Picture sPicture;
};

}  // namespace

TEST(PlayerWindow, AnAnimationKeepsItsTimingAndItsLastFrameStaysForThePause) {
  VEXA_REQUIRE_X();
  // What the engine shows, and when, on the virtual clock.
  const Bytes aStream = moving_square();
  TestApp sEngine;
  sEngine.set_input(aStream);
  ASSERT_EQ(play(sEngine), VEXA_NOERROR) << sEngine.calls().describe();
  std::vector<Frame> aFrames = sEngine.frames();
  ASSERT_EQ(aFrames.size(), 3u);
  ASSERT_EQ(aFrames[2].iTime, 2000u);

  Xserver sX;
  ASSERT_TRUE(sX.ok()) << "Xvfb did not start";
  const std::string zFile = temp_path("window-moving.mng");
  const std::string zStderr = temp_path("window-moving.err");
  write_file(zFile, aStream);
  pid_t iPid = spawn_program({kPlayer, zFile}, player_environment(sX), zStderr);
  ASSERT_GT(iPid, 0);
  const std::string zWindow = find_window(sX.display());
  const auto tShown = std::chrono::steady_clock::now();
  if (zWindow.empty()) stop(iPid);
  ASSERT_FALSE(zWindow.empty()) << file_text(zStderr);

  // Screenshots until the player exits (the last frame, then the three-second pause).
  std::vector<Shot> aShots;
  int iStatus = -2;
  while (iStatus == -2 && seconds_since(tShown) < 15) {
    Shot sShot;
    sShot.dTime = seconds_since(tShown);
    if (capture(sX.display(), zWindow, &sShot.sPicture)) aShots.push_back(sShot);
    iStatus = exit_within(iPid, 100);
  }
  if (iStatus == -2) stop(iPid);
  const double dRun = seconds_since(tShown);
  EXPECT_EQ(iStatus, 0) << file_text(zStderr);
  EXPECT_NE(file_text(zStderr).find("pausing before shutdown...\n"), std::string::npos);

  // Each frame is on screen from its time to the next one's (the last for the pause); away
  // from the changes by 0.3 s, every screenshot shows exactly that frame.
  for (size_t k = 0; k < aFrames.size(); k++) {
    SCOPED_TRACE("frame " + std::to_string(k) + " at " + std::to_string(aFrames[k].iTime) + " ms");
    const double dFrom = aFrames[k].iTime / 1000.0 + 0.3;
    const double dTo = (k + 1 < aFrames.size() ? aFrames[k + 1].iTime / 1000.0 : 2.0 + 3.0) - 0.3;
    int iChecked = 0;
    for (const Shot& sShot : aShots) {
      if (sShot.dTime < dFrom || sShot.dTime > dTo) continue;
      iChecked++;
      EXPECT_TRUE(same_colours(sShot.sPicture, aFrames[k].sPicture))
          << "at " << sShot.dTime
          << " s: " << first_difference(sShot.sPicture, aFrames[k].sPicture);
    }
    EXPECT_GT(iChecked, 0) << "no screenshot between " << dFrom << " and " << dTo << " s";
  }
  EXPECT_GE(dRun, 2.0 + 3.0 - 0.3);  // the frames, then the pause
}

namespace {

struct Quit {
  const char* zName;
  // Quits the player whose window is zWindow; false when the event could not be sent.
  bool (*fQuit)(const std::string& zDisplay, const std::string& zWindow);
};

bool press_key(const std::string& zDisplay, const std::string& zWindow, const char* zKey) {
  xdotool(zDisplay, "windowfocus " + zWindow);
  xdotool(zDisplay, std::string("key ") + zKey);
  return true;
}

const Quit kQuits[] = {
    {"Escape",
     [](const std::string& d, const std::string& w) { return press_key(d, w, "Escape"); }},
    {"Q", [](const std::string& d, const std::string& w) { return press_key(d, w, "q"); }},
    {"Click",
     [](const std::string& d, const std::string& w) {
       xdotool(d, "mousemove --window " + w + " 20 15 click 1");
       return true;
     }},
    {"CloseTheWindow", close_window},
};

void PrintTo(const Quit& sQuit, std::ostream* pOut) {
  *pOut << sQuit.zName;
}

class PlayerWindowQuit : public ::testing::TestWithParam<Quit> {};

}  // namespace

TEST_P(PlayerWindowQuit, QuitsAtOnceWithStatusZero) {
  VEXA_REQUIRE_X();
  Xserver sX;
  ASSERT_TRUE(sX.ok()) << "Xvfb did not start";
  const std::string zFile = temp_path(std::string("window-quit-") + GetParam().zName + ".mng");
  const std::string zStderr = temp_path(std::string("window-quit-") + GetParam().zName + ".err");
  write_file(zFile, endless_blink());
  pid_t iPid = spawn_program({kPlayer, zFile}, player_environment(sX), zStderr);
  ASSERT_GT(iPid, 0);
  const std::string zWindow = find_window(sX.display());
  if (zWindow.empty()) stop(iPid);
  ASSERT_FALSE(zWindow.empty()) << file_text(zStderr);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the animation is running
  ASSERT_EQ(exit_within(iPid, 0), -2) << file_text(zStderr);

  const auto tQuit = std::chrono::steady_clock::now();
  if (!GetParam().fQuit(sX.display(), zWindow)) {
    stop(iPid);
    GTEST_SKIP() << "this event cannot be sent here";
  }
  // At once: long before the three-second pause an ending animation would take.
  const int iStatus = exit_within(iPid, 2500);
  if (iStatus == -2) stop(iPid);
  EXPECT_EQ(iStatus, 0) << "after " << seconds_since(tQuit) << " s; " << file_text(zStderr);
  EXPECT_EQ(file_text(zStderr).find("pausing before shutdown"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Events, PlayerWindowQuit, ::testing::ValuesIn(kQuits),
                         [](const ::testing::TestParamInfo<Quit>& i) {
                           return std::string(i.param.zName);
                         });

TEST(PlayerWindow, HoldingEscapeOrPressingOtherKeysDoesNotQuit) {
  VEXA_REQUIRE_X();
  Xserver sX;
  ASSERT_TRUE(sX.ok()) << "Xvfb did not start";
  const std::string zFile = temp_path("window-hold.mng");
  const std::string zStderr = temp_path("window-hold.err");
  write_file(zFile, endless_blink());
  pid_t iPid = spawn_program({kPlayer, zFile}, player_environment(sX), zStderr);
  ASSERT_GT(iPid, 0);
  const std::string zWindow = find_window(sX.display());
  if (zWindow.empty()) stop(iPid);
  ASSERT_FALSE(zWindow.empty()) << file_text(zStderr);
  xdotool(sX.display(), "windowfocus " + zWindow);

  // Key presses are switched off: nothing happens until the key goes up.
  xdotool(sX.display(), "key a");
  xdotool(sX.display(), "keydown Escape");
  const int iWhileheld = exit_within(iPid, 1000);
  xdotool(sX.display(), "keyup Escape");
  const int iStatus = iWhileheld == -2 ? exit_within(iPid, 2500) : iWhileheld;
  if (iStatus == -2) stop(iPid);
  EXPECT_EQ(iWhileheld, -2) << "the player ended while Escape was held down";
  EXPECT_EQ(iStatus, 0) << file_text(zStderr);
  EXPECT_EQ(file_text(zStderr).find("pausing before shutdown"), std::string::npos);
}

// Xlib last: its macros (None, Bool, Status, ...) stay out of the code above.
#ifdef VEXA_HAVE_XLIB
#include <X11/Xlib.h>

namespace {

bool close_window(const std::string& zDisplay, const std::string& zWindow) {
  Display* pDisplay = XOpenDisplay(zDisplay.c_str());
  if (pDisplay == nullptr) return false;
  const Window iWindow = Window(std::stoul(zWindow));
  XEvent sEvent{};
  sEvent.xclient.type = ClientMessage;
  sEvent.xclient.window = iWindow;
  sEvent.xclient.message_type = XInternAtom(pDisplay, "WM_PROTOCOLS", False);
  sEvent.xclient.format = 32;
  sEvent.xclient.data.l[0] = long(XInternAtom(pDisplay, "WM_DELETE_WINDOW", False));
  sEvent.xclient.data.l[1] = CurrentTime;
  const bool bSent = XSendEvent(pDisplay, iWindow, False, NoEventMask, &sEvent) != 0;
  XCloseDisplay(pDisplay);
  return bSent;
}

}  // namespace
#else
namespace {
bool close_window(const std::string&, const std::string&) {
  return false;
}
}  // namespace
#endif

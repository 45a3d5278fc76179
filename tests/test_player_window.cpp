// vexaplay in a real X window (Xvfb): the window's title and size, the picture it shows, the
// pause before shutdown and the exit status. Skipped where Xvfb, xwd or xdotool is missing.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "process.h"
#include "testkit.h"

using namespace vexatest;

namespace {

#ifdef VEXAPLAY_PATH
const char* kPlayer = VEXAPLAY_PATH;
#else
const char* kPlayer = nullptr;
#endif

// An X server of its own for the test.
class Xserver {
 public:
  Xserver() {
    // Display numbers from the process id, so that tests running side by side do not meet.
    const int iFirst = 100 + int(getpid() % 800);
    for (int n = iFirst; n < iFirst + 20 && iPid < 0; n++) {
      const std::string zLock = "/tmp/.X" + std::to_string(n) + "-lock";
      if (access(zLock.c_str(), F_OK) == 0) continue;
      zDisplay = ":" + std::to_string(n);
      iPid = spawn_program({"Xvfb", zDisplay, "-screen", "0", "640x480x24", "-nolisten", "tcp"}, {},
                   "/dev/null");
      const std::string zSocket = "/tmp/.X11-unix/X" + std::to_string(n);
      for (int i = 0; i < 100 && access(zSocket.c_str(), F_OK) != 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (access(zSocket.c_str(), F_OK) != 0) {
        kill(iPid, SIGTERM);
        waitpid(iPid, nullptr, 0);
        iPid = -1;
      }
    }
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

// The first window whose name starts with "vexaplay: ", waiting up to five seconds.
std::string find_window(const std::string& zDisplay) {
  for (int i = 0; i < 100; i++) {
    std::string zId =
        command_output("DISPLAY=" + zDisplay + " xdotool search --name '^vexaplay: ' 2>/dev/null | head -n 1");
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
      const uint32_t v = iByteorder == 0 ? uint32_t(p[0]) | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24
                                         : get_u32(p);
      uint8_t* q = &pPicture->aRGBA[(size_t(y) * iWidth + x) * 4];
      q[0] = channel(v, iRedmask);
      q[1] = channel(v, iGreenmask);
      q[2] = channel(v, iBluemask);
      q[3] = 255;
    }
  return true;
}

#define VEXA_REQUIRE_X()                                                                    \
  do {                                                                                      \
    if (kPlayer == nullptr) GTEST_SKIP() << "vexaplay was not built";                       \
    if (!have_program("Xvfb") || !have_program("xwd") || !have_program("xdotool"))          \
      GTEST_SKIP() << "Xvfb, xwd or xdotool is missing";                                    \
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
  for (int i = 0; i < 40; i++) aPalette.push_back(uint32_t((i * 6) << 16 | (200 - i * 5) << 8 | 90));
  aPalette.push_back(0xFFFFFF);  // index 40: transparent
  Bytes aTrns(41, 255);
  aTrns[40] = 0;
  Bytes aRows;
  for (int y = 0; y < 30; y++)
    for (int x = 0; x < 40; x++) aRows.push_back(uint8_t(y >= 10 && y < 20 ? 40 : x));
  b.png_signature().ihdr(40, 30, 8, 3).plte(aPalette).trns(aTrns).idat(aRows).iend();
  const std::string zFile = testing::TempDir() + "window-test.png";
  write_file(zFile, b.bytes());

  const std::string zStderr = testing::TempDir() + "window-test.err";
  const auto tStart = std::chrono::steady_clock::now();
  pid_t iPid = spawn_program({kPlayer, zFile}, {"DISPLAY=" + sX.display()}, zStderr);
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

TEST(PlayerWindow, ACorruptPngPrintsTheErrorAndExitsWithOne) {
  VEXA_REQUIRE_X();
  Xserver sX;
  ASSERT_TRUE(sX.ok());
  ChunkBuilder b;
  b.png_signature().ihdr(8, 8, 8, 2).chunk("IDAT", Bytes{0x78, 0x9C, 0xFF, 0xFF, 0xFF}).iend();
  const std::string zFile = testing::TempDir() + "window-corrupt.png";
  write_file(zFile, b.bytes());
  const std::string zStderr = testing::TempDir() + "window-corrupt.err";
  pid_t iPid = spawn_program({kPlayer, zFile}, {"DISPLAY=" + sX.display()}, zStderr);
  ASSERT_GT(iPid, 0);
  EXPECT_EQ(wait_exit(iPid), 1);
  const std::string zErr = file_text(zStderr);
  EXPECT_NE(zErr.find("error playing '" + zFile + "' chunk IDAT (2):\nzlib encountered an error\n"),
            std::string::npos)
      << zErr;
  EXPECT_NE(zErr.find("pausing before shutdown...\n"), std::string::npos);
}

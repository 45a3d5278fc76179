// vexaconv against ffmpeg: the time to turn a 60-frame 640x480 16-bit animation of tall images
// in 32 KiB IDAT chunks into an APNG, beside `ffmpeg -f apng` encoding the same frames from
// PNG files, with both output sizes; a 783-frame screen recording of at most 256 colours
// against ffmpeg's APNG of the same frames (sizes, and the pixels compared); and vexaconv's peak
// memory for a LOOP of 10 and of 1000 iterations over a 640x480 animation. Then vexaplay on the
// real clock in an X server of its own (Xvfb): the first pass of the 60-frame animation against
// the sum of its delays.
// Run: build/bench/vexa_bench convert [DIR] (DIR keeps the files; a temporary folder otherwise).
#include "bench_convert.h"

#include <png.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "animation_builder.h"

namespace {

using vexatest::Bytes;
using vexatest::MngBuilder;

struct Run {
  int iStatus = -1;
  double fSeconds = 0;
  long iPeakkib = 0;  // the child's peak resident set
};

// Runs a command line through /bin/sh (every path in it is this program's own), timing it
// and taking its peak memory.
Run run(const std::string& zCommand) {
  Run r;
  const auto t0 = std::chrono::steady_clock::now();
  pid_t iPid = fork();
  if (iPid == 0) {
    execl("/bin/sh", "sh", "-c", zCommand.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int iStatus = 0;
  struct rusage sUsage {};
  if (iPid > 0 && wait4(iPid, &iStatus, 0, &sUsage) == iPid) {
    r.iStatus = WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
    r.iPeakkib = sUsage.ru_maxrss;
  }
  r.fSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return r;
}

long file_size(const std::string& zPath) {
  FILE* p = std::fopen(zPath.c_str(), "rb");
  if (p == nullptr) return -1;
  std::fseek(p, 0, SEEK_END);
  long i = std::ftell(p);
  std::fclose(p);
  return i;
}

bool write_file(const std::string& zPath, const Bytes& a) {
  FILE* p = std::fopen(zPath.c_str(), "wb");
  if (p == nullptr) return false;
  bool bOk = std::fwrite(a.data(), 1, a.size(), p) == a.size();
  return std::fclose(p) == 0 && bOk;
}

// A 640x421 screen recording: a desktop of flat colours with windows, lines of "text" that
// are typed one glyph per frame and scroll, and a pointer that moves, in 64 colours.
struct Screen {
  static constexpr uint32_t kWidth = 640, kHeight = 421;
  std::vector<uint32_t> aPalette;
  std::vector<uint8_t> aPixels;  // indices
  Screen() : aPixels(size_t(kWidth) * kHeight) {
    for (uint32_t i = 0; i < 64; i++)
      aPalette.push_back(((i * 37) & 0xFF) << 16 | ((i * 91) & 0xFF) << 8 | ((i * 53 + 17) & 0xFF));
  }
  void rect(uint32_t x0, uint32_t y0, uint32_t w, uint32_t h, uint8_t c) {
    for (uint32_t y = y0; y < y0 + h && y < kHeight; y++)
      for (uint32_t x = x0; x < x0 + w && x < kWidth; x++) aPixels[size_t(y) * kWidth + x] = c;
  }
  // Frame f: the same desktop, the text typed so far, the pointer where it is by then.
  void draw(uint32_t f) {
    rect(0, 0, kWidth, kHeight, 1);        // desktop
    rect(0, kHeight - 24, kWidth, 24, 2);  // panel
    for (uint32_t i = 0; i < 6; i++) rect(8 + 40 * i, kHeight - 20, 32, 16, uint8_t(3 + i));
    rect(40, 30, 560, 330, 10);  // a window
    rect(40, 30, 560, 20, 11);   // its title bar
    rect(560, 34, 12, 12, 12);
    // Text: glyph g of line l is a 6x9 pattern from its number; line l is typed in frames
    // 30 l ... 30 l + 29, and the view scrolls by one line when it is full.
    const uint32_t iTyped = f;  // glyphs typed
    const uint32_t iLines = 30, iPerline = 80;
    const uint32_t iFirst = iTyped / iPerline >= iLines ? iTyped / iPerline - iLines + 1 : 0;
    for (uint32_t l = iFirst; l <= iTyped / iPerline; l++)
      for (uint32_t g = 0; g < iPerline; g++) {
        const uint32_t iGlyph = l * iPerline + g;
        if (iGlyph >= iTyped) break;
        const uint32_t iCode = (iGlyph * 2654435761u) >> 24;
        if (iCode % 7 == 0) continue;  // a blank
        const uint32_t x0 = 50 + g * 6, y0 = 56 + (l - iFirst) * 10;
        for (uint32_t y = 0; y < 9; y++)
          for (uint32_t x = 0; x < 5; x++)
            if ((iCode >> ((x + y * 3) % 8) & 1) != 0)
              aPixels[size_t(y0 + y) * kWidth + x0 + x] = uint8_t(13 + iCode % 3);
      }
    // The pointer, a 12x18 arrow drifting over the screen.
    const uint32_t px = 100 + (f * 7) % 420, py = 80 + (f * 3) % 280;
    for (uint32_t y = 0; y < 18; y++)
      for (uint32_t x = 0; x <= y * 2 / 3 && x < 12; x++)
        aPixels[size_t(py + y) * kWidth + px + x] = x == 0 || x == y * 2 / 3 ? 0 : 63;
  }
};

// The screen recording as an indexed PNG per frame, for ffmpeg.
bool write_indexed_png(const std::string& zPath, const Screen& s) {
  FILE* pFile = std::fopen(zPath.c_str(), "wb");
  if (pFile == nullptr) return false;
  png_structp pPng = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop pInfo = png_create_info_struct(pPng);
  if (setjmp(png_jmpbuf(pPng))) {
    png_destroy_write_struct(&pPng, &pInfo);
    std::fclose(pFile);
    return false;
  }
  png_init_io(pPng, pFile);
  png_set_IHDR(pPng, pInfo, Screen::kWidth, Screen::kHeight, 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color aPal[256];
  for (size_t i = 0; i < s.aPalette.size(); i++)
    aPal[i] = {png_byte(s.aPalette[i] >> 16), png_byte(s.aPalette[i] >> 8),
               png_byte(s.aPalette[i])};
  png_set_PLTE(pPng, pInfo, aPal, int(s.aPalette.size()));
  png_write_info(pPng, pInfo);
  for (uint32_t y = 0; y < Screen::kHeight; y++)
    png_write_row(pPng, &s.aPixels[size_t(y) * Screen::kWidth]);
  png_write_end(pPng, pInfo);
  png_destroy_write_struct(&pPng, &pInfo);
  return std::fclose(pFile) == 0;
}

// The same recording as ImageMagick writes it from the GIF: every frame a whole indexed
// image, 10 ticks at 100 ticks per second.
Bytes screen_recording(uint32_t iFrames, Screen& s) {
  MngBuilder m(Screen::kWidth, Screen::kHeight, 100);
  m.term(3, 0, 0, 0x7FFFFFFF).fram(1, 10);
  for (uint32_t f = 0; f < iFrames; f++) {
    s.draw(f);
    m.indexed(Screen::kWidth, Screen::kHeight, s.aPalette,
              Bytes(s.aPixels.begin(), s.aPixels.end()));
  }
  return m.mend();
}

// Seconds from vexaplay's start until it says the play is over ("pausing before shutdown"),
// or a negative value when it did not get there.
double player_seconds(const std::string& zPlayer, const std::string& zDisplay,
                      const std::string& zFile) {
  int aPipe[2];
  if (pipe(aPipe) != 0) return -1;
  const auto t0 = std::chrono::steady_clock::now();
  pid_t iPid = fork();
  if (iPid == 0) {
    dup2(aPipe[1], 2);
    close(aPipe[0]);
    close(aPipe[1]);
    setenv("DISPLAY", zDisplay.c_str(), 1);
    setenv("SDL12COMPAT_NO_QUIT_VIDEO", "1", 1);
    execl(zPlayer.c_str(), zPlayer.c_str(), zFile.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(aPipe[1]);
  double fSeconds = -1;
  std::string zSeen;
  char aBuf[256];
  ssize_t n;
  while (iPid > 0 && (n = read(aPipe[0], aBuf, sizeof(aBuf))) > 0) {
    zSeen.append(aBuf, size_t(n));
    if (zSeen.find("pausing before shutdown") != std::string::npos) {
      fSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      break;
    }
  }
  close(aPipe[0]);
  if (iPid > 0) {
    kill(iPid, SIGKILL);
    waitpid(iPid, nullptr, 0);
  }
  return fSeconds;
}

// vexaplay under Xvfb: a one-frame file gives the time to start and show the first frame,
// the 60-frame file that plus its first pass.
void bench_player(const std::string& zPlayer, const std::string& zDir, const std::string& zTall) {
  if (zPlayer.empty() || run("command -v Xvfb >/dev/null").iStatus != 0) {
    std::printf("  vexaplay under Xvfb: not measured (no vexaplay or no Xvfb)\n");
    return;
  }
  const std::string zOne = zDir + "/tall1.mng", zNumber = zDir + "/display";
  if (!write_file(zOne, tall_image_animation(1))) return;
  // Xvfb picks a free display and writes its number once it accepts connections.
  std::remove(zNumber.c_str());
  run("Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp -noreset 3>" + zNumber +
      " >/dev/null 2>&1 & echo $! >" + zNumber + ".pid");
  std::string zDisplay;
  for (int i = 0; i < 200 && zDisplay.empty(); i++) {
    usleep(50000);
    FILE* p = std::fopen(zNumber.c_str(), "r");
    char z[32] = {};
    if (p != nullptr && std::fgets(z, sizeof(z), p) != nullptr && std::strchr(z, '\n'))
      zDisplay = ":" + std::string(z, std::strcspn(z, "\n"));
    if (p != nullptr) std::fclose(p);
  }
  if (!zDisplay.empty()) {
    double fStart = 1e9, fSum = 0, fBest = 1e9;
    for (int i = 0; i < 3; i++) fStart = std::min(fStart, player_seconds(zPlayer, zDisplay, zOne));
    for (int i = 0; i < 3; i++) {
      const double f = player_seconds(zPlayer, zDisplay, zTall) - fStart;
      fSum += f;
      fBest = std::min(fBest, f);
    }
    const double fNominal = 59 * 0.040;
    std::printf(
        "  vexaplay under Xvfb, 60 frames 640x480 of 40 ms: first pass %.3f s (best %.3f s) "
        "against %.3f s of delays, %+.1f %%\n",
        fSum / 3, fBest, fNominal, (fSum / 3 - fNominal) / fNominal * 100);
  } else {
    std::printf("  vexaplay under Xvfb: the X server did not start\n");
  }
  run("kill $(cat " + zNumber + ".pid) 2>/dev/null");
}

}  // namespace

Bytes tall_image_animation(uint32_t iFrames) {
  return MngBuilder(640, 480, 100).fram(1, 4).split_frames(iFrames, 640, 480, 16, 32768).mend();
}

Bytes looping_animation(uint32_t iIterations) {
  // A LOOP that fills the 640x480 canvas red, then green, 4 ticks a frame: every frame
  // replaces the whole canvas.
  return MngBuilder(640, 480, 100)
      .fram(1, 4)
      .loop(1, iIterations)
      .solid(640, 480, 0xFF0000)
      .solid(640, 480, 0x00FF00)
      .endl(1)
      .mend();
}

int bench_convert(const std::string& zVexaconv, const std::string& zPlayer,
                  const std::string& zGiven) {
  if (zVexaconv.empty()) {
    std::printf("vexaconv against ffmpeg: not measured (vexaconv is not built)\n");
    return 0;
  }
  std::string zDir = zGiven;
  if (zDir.empty()) {
    char zTemplate[] = "/tmp/vexa-bench-convert-XXXXXX";
    if (mkdtemp(zTemplate) == nullptr) return 1;
    zDir = zTemplate;
  }
  const std::string zTall = zDir + "/tall60.mng";
  if (!write_file(zTall, tall_image_animation(60))) return 1;
  std::printf("vexaconv against ffmpeg -f apng (files in %s)\n", zDir.c_str());

  // 1. the tall-image animation: vexaconv, then ffmpeg from the same frames as PNG files
  Run sOurs = run(zVexaconv + " " + zTall + " " + zDir + "/tall60.png");
  run("mkdir -p " + zDir + "/tall && " + zVexaconv + " --frames " + zTall + " " + zDir +
      "/tall/f%03d.png");
  Run sTheirs = run("ffmpeg -loglevel error -y -framerate 25 -i " + zDir +
                    "/tall/f%03d.png -f apng -plays 1 " + zDir + "/tall60-ffmpeg.png");
  std::printf(
      "  60 frames 640x480 16-bit, 32 KiB IDATs: vexaconv %.2f s, %ld bytes, peak %ld KiB; "
      "ffmpeg %.2f s, %ld bytes (status %d, %d)\n",
      sOurs.fSeconds, file_size(zDir + "/tall60.png"), sOurs.iPeakkib, sTheirs.fSeconds,
      file_size(zDir + "/tall60-ffmpeg.png"), sOurs.iStatus, sTheirs.iStatus);

  // 2. the screen recording
  Screen sScreen;
  const uint32_t kRecorded = 783;
  const std::string zScreen = zDir + "/screen783.mng";
  if (!write_file(zScreen, screen_recording(kRecorded, sScreen))) return 1;
  run("mkdir -p " + zDir + "/screen");
  Screen sAgain;
  for (uint32_t f = 0; f < kRecorded; f++) {
    sAgain.draw(f);
    char zName[64];
    std::snprintf(zName, sizeof(zName), "/screen/f%03u.png", f + 1);
    if (!write_indexed_png(zDir + zName, sAgain)) return 1;
  }
  Run sOurscreen = run(zVexaconv + " " + zScreen + " " + zDir + "/screen783.png");
  Run sTheirscreen = run("ffmpeg -loglevel error -y -framerate 10 -i " + zDir +
                         "/screen/f%03d.png -f apng -plays 0 " + zDir + "/screen783-ffmpeg.png");
  // Both decoded by ffmpeg to RGB frames: the same digest when the pixels are identical.
  const std::string zDigest = " -fps_mode passthrough -f md5 -pix_fmt rgb24 ";
  run("ffmpeg -loglevel error -y -i " + zDir + "/screen783.png" + zDigest + zDir + "/ours.md5");
  run("ffmpeg -loglevel error -y -i " + zDir + "/screen783-ffmpeg.png" + zDigest + zDir +
      "/theirs.md5");
  const bool bSame = file_size(zDir + "/ours.md5") > 0 &&
                     run("cmp -s " + zDir + "/ours.md5 " + zDir + "/theirs.md5").iStatus == 0;
  const long iOurs = file_size(zDir + "/screen783.png"),
             iTheirs = file_size(zDir + "/screen783-ffmpeg.png");
  std::printf(
      "  783 frames 640x421 screen recording: vexaconv %.2f s, %ld bytes, peak %ld KiB; "
      "ffmpeg %.2f s, "
      "%ld bytes; ratio %.2f; pixels %s\n",
      sOurscreen.fSeconds, iOurs, sOurscreen.iPeakkib, sTheirscreen.fSeconds, iTheirs,
      iTheirs > 0 ? double(iOurs) / double(iTheirs) : 0.0, bSame ? "identical" : "DIFFER");

  // 3. peak memory for 10 and 1000 iterations of a loop
  for (uint32_t iIterations : {10u, 1000u}) {
    const std::string zLoop = zDir + "/loop" + std::to_string(iIterations) + ".mng";
    if (!write_file(zLoop, looping_animation(iIterations))) return 1;
    Run r =
        run(zVexaconv + " " + zLoop + " " + zDir + "/loop" + std::to_string(iIterations) + ".png");
    std::printf(
        "  LOOP of %u iterations on a 640x480 canvas: %.2f s, peak %ld KiB, %ld bytes (status "
        "%d)\n",
        iIterations, r.fSeconds, r.iPeakkib,
        file_size(zDir + "/loop" + std::to_string(iIterations) + ".png"), r.iStatus);
  }
  bench_player(zPlayer, zDir, zTall);
  if (zGiven.empty()) run("rm -rf " + zDir);
  return 0;
}

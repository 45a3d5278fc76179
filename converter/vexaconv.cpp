// vexaconv: turns an MNG animation into an animated PNG, or into one PNG per frame, and a
// PNG or JNG image into a plain PNG, headless and without waiting for the animation's delays.
//
// Exit status: 0 done, 1 the input could not be converted or the output not written, 2 bad
// arguments.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "libvexa.h"
#include "playback.h"
#include "png_output.h"

namespace {

using vexaconv::Image;
using vexaconv::PlayOptions;

// Plays the input once through Player and routes each frame by mode: counted for --info, written
// at once for --frames, kept as the latest copy for --last or input that is not MNG, and otherwise
// fed to ColourSurvey. Only the last route plays the input a second time, in write_animation,
// because PngWriter needs the colour form before its first frame. Failures while converting travel
// as texts, empty meaning success, until main turns them into the exit status.
const char kUsage[] =
    "Usage:  vexaconv [options] INPUT OUTPUT.png\n"
    "        vexaconv --frames [options] INPUT PATTERN\n"
    "        vexaconv --info [options] INPUT\n"
    "\n"
    "Converts an MNG animation into an animated PNG (APNG), and a PNG or JNG image into a\n"
    "PNG, as libvexa composes and times it.\n"
    "\n"
    "  --frames            write every frame as its own PNG; PATTERN holds one %d\n"
    "                      (for example 'out-%03d.png'), frames count from 1\n"
    "  --last              write only the final frame, as a PNG\n"
    "  --max-frames N      stop after N frames (without it, an animation that repeats for\n"
    "                      ever is converted up to its first repetition)\n"
    "  --background RRGGBB composite onto this colour instead of transparency\n"
    "  --info              print what the datastream is and how it plays; write nothing\n"
    "  --help              print this text\n";

// At most one of the three modes is set once parse_arguments returns; none set means the default
// conversion. zOutput stays empty for --info and holds the pattern for --frames.
struct Arguments {
  bool bFrames = false, bLast = false, bInfo = false;
  PlayOptions sPlay;
  std::string zInput, zOutput;
};

[[noreturn]] void bad_arguments(const char* zWhy) {
  std::fprintf(stderr, "vexaconv: %s\n\n%s", zWhy, kUsage);
  std::exit(2);
}

// Takes decimal digits only, from 1 to UINT32_MAX. The first character is tested by hand because
// strtoull also accepts blanks and a sign, and would turn "-1" into a huge value. Zero is refused
// since iMaxframes 0 means no bound.
bool parse_number(const char* z, uint32_t& iValue) {
  if (*z < '0' || *z > '9') return false;
  char* pEnd = nullptr;
  errno = 0;
  unsigned long long iParsed = std::strtoull(z, &pEnd, 10);
  if (errno != 0 || *pEnd != '\0' || iParsed == 0 || iParsed > UINT32_MAX) return false;
  iValue = uint32_t(iParsed);
  return true;
}

bool parse_colour(const char* z, uint32_t& iColour) {
  if (std::strlen(z) != 6) return false;
  iColour = 0;
  for (int i = 0; i < 6; i++) {
    char c = z[i];
    int v = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (v < 0) return false;
    // Earlier digits move up four bits each time, so "FF8000" ends as 0xFF8000, the order
    // iBackground uses.
    iColour = iColour << 4 | uint32_t(v);
  }
  return true;
}

// A frame-name pattern has exactly one conversion of the form %d, %Nd or %0Nd (N up to two
// digits); %% stands for a percent sign. Only such a pattern is handed to snprintf.
bool valid_pattern(const std::string& z) {
  int iConversions = 0;
  for (size_t i = 0; i < z.size(); i++) {
    if (z[i] != '%') continue;
    if (i + 1 < z.size() && z[i + 1] == '%') {
      // Stepping over the second percent sign keeps "%%d" literal; otherwise it would count as a
      // conversion.
      i++;
      continue;
    }
    // For "%03d" j passes the 0, takes 3 as the width and must then stand on the d. "%123d" is
    // refused: after two digits j stands on the 3.
    size_t j = i + 1;
    if (j < z.size() && z[j] == '0') j++;
    size_t iDigits = 0;
    while (j < z.size() && z[j] >= '0' && z[j] <= '9' && iDigits < 2) j++, iDigits++;
    if (j >= z.size() || z[j] != 'd') return false;
    iConversions++;
    i = j;
  }
  return iConversions == 1;
}

Arguments parse_arguments(int argc, char** argv) {
  Arguments a;
  std::string aFiles[2];
  int iFiles = 0;
  for (int i = 1; i < argc; i++) {
    const char* z = argv[i];
    if (std::strcmp(z, "--help") == 0) {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (std::strcmp(z, "--frames") == 0) {
      a.bFrames = true;
    } else if (std::strcmp(z, "--last") == 0) {
      a.bLast = true;
    } else if (std::strcmp(z, "--info") == 0) {
      a.bInfo = true;
    } else if (std::strcmp(z, "--max-frames") == 0) {
      // The bound is tested before argv[i] is read, so an option at the end of the line is
      // reported instead of reading past the arguments.
      if (++i >= argc || !parse_number(argv[i], a.sPlay.iMaxframes))
        bad_arguments("--max-frames needs a positive number");
    } else if (std::strcmp(z, "--background") == 0) {
      if (++i >= argc || !parse_colour(argv[i], a.sPlay.iBackground))
        bad_arguments("--background needs a colour as six hexadecimal digits, RRGGBB");
      a.sPlay.bBackground = true;
    } else if (z[0] == '-' && z[1] != '\0') {
      bad_arguments((std::string("unknown option ") + z).c_str());
    } else {
      // A lone "-" also gets here and counts as a file name.
      if (iFiles == 2) bad_arguments("too many file names");
      aFiles[iFiles++] = z;
    }
  }
  if (a.bFrames && a.bLast) bad_arguments("--frames and --last exclude each other");
  if (a.bInfo && (a.bFrames || a.bLast)) bad_arguments("--info writes nothing");
  int iWanted = a.bInfo ? 1 : 2;
  if (iFiles != iWanted)
    bad_arguments(a.bInfo ? "--info takes one file name" : "an input and an output are needed");
  a.zInput = aFiles[0];
  a.zOutput = aFiles[1];
  if (a.bFrames && !valid_pattern(a.zOutput))
    bad_arguments("the frame pattern needs exactly one %d (or %03d and the like)");
  return a;
}

// A bar when the datastream announces its frame count, else a running count; only on a
// terminal, at most ten times a second, and wiped when the conversion ends.
class Progress {
 public:
  // Descriptor 2 is stderr, where the bar is drawn, so redirecting stdout does not turn it off.
  Progress() : bOn(isatty(2) != 0) {}
  void update(size_t iFrames, uint32_t iTimems, uint32_t iNominal) {
    if (!bOn) return;
    auto sNow = std::chrono::steady_clock::now();
    if (bShown && sNow - sLast < std::chrono::milliseconds(100)) return;
    sLast = sNow;
    bShown = true;
    // Both tests protect bar(): a count of 0 would divide by zero, and more frames than announced
    // would make its 30 - iFull wrap around.
    if (iNominal > 0 && iFrames <= iNominal) {
      std::fprintf(stderr, "\rvexaconv: [%s] %zu/%u frames", bar(iFrames, iNominal).c_str(),
                   iFrames, iNominal);
    } else {
      std::fprintf(stderr, "\rvexaconv: %zu frames, %u.%03u s", iFrames, iTimems / 1000,
                   iTimems % 1000);
    }
  }
  void writing(size_t iDone, size_t iAll) {
    if (!bOn) return;
    auto sNow = std::chrono::steady_clock::now();
    // The last frame passes the time limit, so the bar is seen to fill up.
    if (bShown && sNow - sLast < std::chrono::milliseconds(100) && iDone < iAll) return;
    sLast = sNow;
    bShown = true;
    std::fprintf(stderr, "\rvexaconv: writing [%s] %zu/%zu frames", bar(iDone, iAll).c_str(), iDone,
                 iAll);
  }
  // May be called repeatedly, as main does after each play; it writes nothing if no progress was
  // drawn.
  void finish() {
    if (bShown) std::fputs("\r\033[K", stderr);
  }

 private:
  static std::string bar(size_t iDone, size_t iAll) {
    // Rounds down to 30 cells: 5 of 20 frames fill 7. iAll must not be 0, nor iDone larger than
    // iAll.
    size_t iFull = iDone * 30 / iAll;
    return std::string(iFull, '#') + std::string(30 - iFull, '.');
  }
  bool bOn;
  bool bShown = false;
  std::chrono::steady_clock::time_point sLast;
};

int fail(const std::string& zMessage) {
  std::fputs(zMessage.c_str(), stderr);
  if (!zMessage.empty() && zMessage.back() != '\n') std::fputc('\n', stderr);
  return 1;
}

vexaconv::Area area_of(const vexaconv::PlayedFrame& f) {
  return {f.iX, f.iY, f.iWidth, f.iHeight};
}

// The APNG: the first play surveyed the colours of every frame for the smallest form; this
// second one writes each frame as it is made.
std::string write_animation(const Arguments& a, const vexaconv::PngForm& sForm, size_t iFrames,
                            Progress& sProgress) {
  // The copy keeps the frame bound and background, so this play makes the frames that were
  // surveyed; without the callback the first play's display does not overwrite the writing bar.
  PlayOptions sQuiet = a.sPlay;
  sQuiet.fProgress = nullptr;
  vexaconv::Player sPlayer(a.zInput, a.zInput, sQuiet);
  vexaconv::PlayedFrame f;
  std::unique_ptr<vexaconv::PngWriter> pWriter;
  size_t iWritten = 0;
  while (sPlayer.next(f)) {
    // The writer waits for the first frame because the canvas size and bEndless are known only
    // then.
    if (!pWriter)
      pWriter =
          std::make_unique<vexaconv::PngWriter>(a.zOutput, f.pCanvas->iWidth, f.pCanvas->iHeight,
                                                sForm, true, sPlayer.info().bEndless ? 0 : 1);
    // Returning early destroys pWriter before finish(), which removes its temporary file and
    // leaves an existing output alone.
    if (std::string z = pWriter->add(*f.pCanvas, area_of(f), f.iDelayms); !z.empty()) return z;
    sProgress.writing(++iWritten, iFrames);
  }
  if (sPlayer.failed()) return sPlayer.error_lines();
  if (!pWriter || iWritten != iFrames) return "the second play differs from the first";
  return pWriter->finish();
}

}  // namespace

int main(int argc, char** argv) {
  Arguments a = parse_arguments(argc, argv);
  Progress sProgress;
  // Set before sPlayer is built, since Player holds its own PlayOptions. The callback refers to
  // sProgress, which is declared earlier and so outlives the player.
  if (!a.bInfo)
    a.sPlay.fProgress = [&](size_t n, uint32_t t, uint32_t iNominal) {
      sProgress.update(n, t, iNominal);
    };

  vexaconv::Player sPlayer(a.zInput, a.zInput, a.sPlay);
  vexaconv::PlayedFrame sFrame;
  vexaconv::ColourSurvey sSurvey;
  std::vector<std::string> aWritten;  // the frame files, removed again when the play fails
  Image sLast;
  size_t iFrames = 0;
  uint64_t iTotalms = 0;
  std::string zError;
  while (zError.empty() && sPlayer.next(sFrame)) {
    iFrames++;
    iTotalms += sFrame.iDelayms;
    if (a.bInfo) continue;
    if (a.bFrames) {
      char zName[4096];
      int iLen = std::snprintf(zName, sizeof(zName), a.zOutput.c_str(), int(iFrames));
      // snprintf returns the length the whole name needs, so 4096 or more means it was cut short.
      if (iLen < 0 || size_t(iLen) >= sizeof(zName)) {
        zError = "frame name too long";
        break;
      }
      zError = vexaconv::write_png(zName, *sFrame.pCanvas);
      // Only completed files are listed: if frame 5 fails, frames 1 to 4 are removed below.
      if (zError.empty()) aWritten.push_back(zName);
    } else if (a.bLast || sPlayer.info().iType != vexa_it_mng) {
      // The pixels are copied because pCanvas is valid only until the next call of next().
      sLast = *sFrame.pCanvas;
    } else {
      // The changed part is enough: the first frame covers the whole canvas, and pixels outside a
      // later part were surveyed before.
      sSurvey.add(*sFrame.pCanvas, area_of(sFrame));
    }
  }
  sProgress.finish();
  if (!zError.empty() || sPlayer.failed())
    for (const std::string& zName : aWritten) std::remove(zName.c_str());
  if (!zError.empty()) return fail("vexaconv: " + zError);
  if (sPlayer.failed()) return fail(sPlayer.error_lines());
  if (a.bInfo) {
    std::fputs(vexaconv::info_text(a.zInput, sPlayer.info(), iFrames, iTotalms).c_str(), stdout);
    return 0;
  }
  if (a.bFrames) return 0;

  if (a.bLast || sPlayer.info().iType != vexa_it_mng)
    zError = vexaconv::write_png(a.zOutput, sLast);
  else
    zError = write_animation(a, sSurvey.form(false), iFrames, sProgress);
  sProgress.finish();
  // Position 0 makes rfind test the start only. A text that begins this way is printed as it
  // stands; others get the program's name in front.
  if (zError.rfind("error converting", 0) == 0) return fail(zError);
  if (!zError.empty()) return fail("vexaconv: " + zError);
  return 0;
}

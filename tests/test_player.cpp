// vexaplay as a user meets it on the command line: usage text, the messages of a file that cannot
// be played, the pause before shutdown and the exit status. The player runs under SDL's dummy
// video driver; every run that gets as far as the engine pauses three seconds before it exits,
// so the failing files are played side by side.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// jpeglib.h relies on stdio.h coming first
#include <jpeglib.h>

#include "libvexa.h"
#include "process.h"
#include "testkit.h"

namespace {

#ifdef VEXAPLAY_PATH
const char* kPlayer = VEXAPLAY_PATH;
#else
const char* kPlayer = nullptr;
#endif

using vexatest::Bytes;
using vexatest::ChunkBuilder;

class PlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kPlayer == nullptr) GTEST_SKIP() << "the path of vexaplay is not known to this build";
    char zTemplate[] = "/tmp/vexaplay-test-XXXXXX";
    ASSERT_NE(mkdtemp(zTemplate), nullptr);
    zDir = zTemplate;
  }
  void TearDown() override {
    for (const std::string& zPath : aCreated) std::remove(zPath.c_str());
    if (!zDir.empty()) rmdir(zDir.c_str());
  }

  std::string path(const std::string& zName) { return zDir + "/" + zName; }

  std::string fixture(const std::string& zName, const Bytes& aData) {
    std::string zPath = path(zName);
    vexatest::write_file(zPath, aData);
    aCreated.push_back(zPath);
    return zPath;
  }

  struct run {
    pid_t iPid = -1;
    std::string zErrfile;
    int iStatus = -1;     // exit status, or -1 when the player did not exit normally
    std::string zStderr;  // everything the player wrote on standard error
  };

  // Starts the player under SDL's dummy driver, standard error going into a file.
  run start(const std::vector<std::string>& aArgs) {
    run sRun;
    sRun.zErrfile = path("stderr-" + std::to_string(aCreated.size()));
    aCreated.push_back(sRun.zErrfile);
    std::vector<std::string> aArgv = {kPlayer};
    aArgv.insert(aArgv.end(), aArgs.begin(), aArgs.end());
    sRun.iPid = vexatest::spawn_program(aArgv, {"SDL_VIDEODRIVER=dummy"}, sRun.zErrfile);
    EXPECT_GT(sRun.iPid, 0) << "cannot start " << kPlayer;
    return sRun;
  }

  void finish(run& sRun) {
    if (sRun.iPid < 0) return;
    sRun.iStatus = vexatest::wait_exit(sRun.iPid);
    sRun.zStderr = vexatest::file_text(sRun.zErrfile);
  }

  std::string zDir;
  std::vector<std::string> aCreated;
};

TEST_F(PlayerTest, WithoutArgumentPrintsUsageWithVersionsAndFails) {
  run sRun = start({});
  finish(sRun);
  EXPECT_EQ(sRun.iStatus, 1);

  char zJpegletter[2] = {0, 0};
  if (JPEG_LIB_VERSION % 10 > 0) zJpegletter[0] = char('a' + JPEG_LIB_VERSION % 10 - 1);
  std::string zVexa = std::string("  Compiled with libvexa ") + VEXA_VERSION_TEXT +
                      "; using libvexa " + vexa_version_text() + ".\n";
  std::string zZlib =
      std::string("  Compiled with zlib ") + ZLIB_VERSION + "; using zlib " + zlibVersion() + ".\n";
  std::string zJpeg =
      "  Compiled with libjpeg " + std::to_string(JPEG_LIB_VERSION / 10) + zJpegletter + ".\n";

  // The SDL versions come from SDL's own header and library, which this test does not use:
  // that line is taken apart and put together again.
  std::string zOut = sRun.zStderr;
  std::string zHead = "Usage:  " + std::string(kPlayer) + " <mngfile>\n\n";
  std::string zTail = zVexa + zZlib + zJpeg + "\nPress Esc or Q, or click mouse button, to quit.\n";
  ASSERT_GT(zOut.size(), zHead.size() + zTail.size()) << zOut;
  EXPECT_EQ(zOut.substr(0, zHead.size()), zHead);
  EXPECT_EQ(zOut.substr(zOut.size() - zTail.size()), zTail);

  std::string zSdl = zOut.substr(zHead.size(), zOut.size() - zHead.size() - zTail.size());
  int aBuilt[3] = {0, 0, 0}, aUsed[3] = {0, 0, 0};
  ASSERT_EQ(std::sscanf(zSdl.c_str(), "  Compiled with SDL %d.%d.%d; using SDL %d.%d.%d.",
                        &aBuilt[0], &aBuilt[1], &aBuilt[2], &aUsed[0], &aUsed[1], &aUsed[2]),
            6)
      << zSdl;
  char zRebuilt[128];
  std::snprintf(zRebuilt, sizeof(zRebuilt), "  Compiled with SDL %d.%d.%d; using SDL %d.%d.%d.\n",
                aBuilt[0], aBuilt[1], aBuilt[2], aUsed[0], aUsed[1], aUsed[2]);
  EXPECT_EQ(zSdl, zRebuilt);
  EXPECT_EQ(aBuilt[0] * 100 + aBuilt[1], 102) << "built against SDL 1.2";
  EXPECT_EQ(aUsed[0] * 100 + aUsed[1], 102) << "runs with SDL 1.2";
}

// Every failure prints its message, still pauses, and exits with status 1. The read loop
// returns a truncated chunk and a CRC mismatch without reporting them; the player reports them
// itself, with the chunk that was processed last ("@@@@" and 0 before the first one).
TEST_F(PlayerTest, FailuresPrintTheirErrorPauseAndExitWithOne) {
  // IHDR as the first chunk of a datastream, 8-bit RGB 4 x 3.
  const Bytes aSig = ChunkBuilder().signature_png().bytes();
  const Bytes aIhdr = ChunkBuilder().signature_png().ihdr(4, 3, 8, 2).bytes();
  struct failure {
    const char* zName;
    Bytes aData;
    const char* zChunk;
    int iSeq;
    const char* zMessage;
  };
  const failure aCases[] = {
      {"badsig.png", Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}, "@@@@", 0,
       "The signature is invalid"},
      {"short.png", Bytes{0x89, 'P', 'N'}, "@@@@", 0, "Encountered unexpected end-of-file"},
      {"ihdrcrc.png", ChunkBuilder().signature_png().ihdr(4, 3, 8, 2).bad_crc().bytes(), "@@@@",
       0, "The CRC for this chunk is invalid"},
      {"ihdrcut.png", ChunkBuilder(ChunkBuilder().signature_png().ihdr(4, 3, 8, 2)).truncate(aIhdr.size() - 6).bytes(),
       "@@@@", 0, "Encountered unexpected end-of-file"},
      {"idatcrc.png",
       ChunkBuilder().signature_png().ihdr(4, 3, 8, 2).chunk("IDAT", Bytes(12, 0)).bad_crc().bytes(),
       "IHDR", 1, "The CRC for this chunk is invalid"},
  };

  std::string zMissing = path("missing.png");
  run sMissingrun = start({zMissing});
  std::vector<run> aRuns;
  for (const failure& sCase : aCases) aRuns.push_back(start({fixture(sCase.zName, sCase.aData)}));

  finish(sMissingrun);
  EXPECT_EQ(sMissingrun.iStatus, 1);
  EXPECT_EQ(sMissingrun.zStderr,
            "unable to open '" + zMissing + "'\n" + "pausing before shutdown...\n");

  for (size_t n = 0; n < aRuns.size(); n++) {
    const failure& sCase = aCases[n];
    SCOPED_TRACE(sCase.zName);
    finish(aRuns[n]);
    EXPECT_EQ(aRuns[n].iStatus, 1);
    EXPECT_EQ(aRuns[n].zStderr, "error playing '" + path(sCase.zName) + "' chunk " + sCase.zChunk +
                                    " (" + std::to_string(sCase.iSeq) + "):\n" + sCase.zMessage +
                                    "\n" + "pausing before shutdown...\n");
  }
}

}  // namespace

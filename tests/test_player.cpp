// vexaplay as a user meets it on the command line: usage text, the messages of a file that cannot
// be played, the pause before shutdown and the exit status. The player runs under SDL's dummy
// video driver; every run that gets as far as the engine pauses three seconds before it exits,
// so the failing files are played side by side.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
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

extern char** environ;

namespace {

#ifdef VEXAPLAY_PATH
const char* kPlayer = VEXAPLAY_PATH;
#else
const char* kPlayer = nullptr;
#endif

using bytes = std::vector<uint8_t>;

const bytes kPngsig = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

void put_uint32(bytes& aOut, uint32_t iValue) {
  for (int iShift = 24; iShift >= 0; iShift -= 8) aOut.push_back(uint8_t(iValue >> iShift));
}

// One chunk: length, type, data, CRC over type and data.
bytes chunk(const char* zType, const bytes& aData) {
  bytes aOut;
  put_uint32(aOut, uint32_t(aData.size()));
  aOut.insert(aOut.end(), zType, zType + 4);
  aOut.insert(aOut.end(), aData.begin(), aData.end());
  uLong iCrc = crc32(0L, aOut.data() + 4, uInt(aOut.size() - 4));
  put_uint32(aOut, uint32_t(iCrc));
  return aOut;
}

bytes ihdr_data(uint32_t iWidth, uint32_t iHeight) {
  bytes aData;
  put_uint32(aData, iWidth);
  put_uint32(aData, iHeight);
  aData.insert(aData.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, deflate, adaptive filter, no interlace
  return aData;
}

bytes concat(std::initializer_list<bytes> aParts) {
  bytes aOut;
  for (const bytes& aPart : aParts) aOut.insert(aOut.end(), aPart.begin(), aPart.end());
  return aOut;
}

bytes with_bad_crc(bytes aChunk) {
  aChunk.back() ^= 0xFF;
  return aChunk;
}

bytes cut(bytes aData, size_t iDrop) {
  aData.resize(aData.size() - iDrop);
  return aData;
}

std::string read_file(const std::string& zPath) {
  std::ifstream sIn(zPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(sIn), std::istreambuf_iterator<char>());
}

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

  std::string fixture(const std::string& zName, const bytes& aData) {
    std::string zPath = path(zName);
    std::ofstream(zPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(aData.data()), std::streamsize(aData.size()));
    aCreated.push_back(zPath);
    return zPath;
  }

  struct run {
    pid_t iPid = -1;
    std::string zErrfile;
    int iStatus = -1;     // exit status, or -1 when the player did not exit normally
    std::string zStderr;  // everything the player wrote on standard error
  };

  // Starts the player with standard error going into a file of the temporary directory.
  run start(const std::vector<std::string>& aArgs) {
    run sRun;
    sRun.zErrfile = path("stderr-" + std::to_string(aCreated.size()));
    aCreated.push_back(sRun.zErrfile);

    std::vector<std::string> aEnv;
    for (char** p = environ; *p != nullptr; p++)
      if (std::strncmp(*p, "SDL_VIDEODRIVER=", 16) != 0) aEnv.push_back(*p);
    aEnv.push_back("SDL_VIDEODRIVER=dummy");
    std::vector<char*> aEnvp, aArgv;
    for (std::string& z : aEnv) aEnvp.push_back(z.data());
    aEnvp.push_back(nullptr);
    std::string zProgram = kPlayer;
    aArgv.push_back(zProgram.data());
    std::vector<std::string> aCopy = aArgs;
    for (std::string& z : aCopy) aArgv.push_back(z.data());
    aArgv.push_back(nullptr);

    posix_spawn_file_actions_t sActions;
    posix_spawn_file_actions_init(&sActions);
    posix_spawn_file_actions_addopen(&sActions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&sActions, 2, sRun.zErrfile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int iRc = posix_spawn(&sRun.iPid, kPlayer, &sActions, nullptr, aArgv.data(), aEnvp.data());
    posix_spawn_file_actions_destroy(&sActions);
    EXPECT_EQ(iRc, 0) << "cannot start " << kPlayer;
    if (iRc != 0) sRun.iPid = -1;
    return sRun;
  }

  void finish(run& sRun) {
    if (sRun.iPid < 0) return;
    int iWait = 0;
    ASSERT_EQ(waitpid(sRun.iPid, &iWait, 0), sRun.iPid);
    sRun.iStatus = WIFEXITED(iWait) ? WEXITSTATUS(iWait) : -1;
    sRun.zStderr = read_file(sRun.zErrfile);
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
  const bytes aIhdr = chunk("IHDR", ihdr_data(4, 3));
  struct failure {
    const char* zName;
    bytes aData;
    const char* zChunk;
    int iSeq;
    const char* zMessage;
  };
  const failure aCases[] = {
      {"badsig.png", bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}, "@@@@", 0,
       "The signature is invalid"},
      {"short.png", bytes{0x89, 'P', 'N'}, "@@@@", 0, "Encountered unexpected end-of-file"},
      {"ihdrcrc.png", concat({kPngsig, with_bad_crc(aIhdr)}), "@@@@", 0,
       "The CRC for this chunk is invalid"},
      {"ihdrcut.png", concat({kPngsig, cut(aIhdr, 6)}), "@@@@", 0,
       "Encountered unexpected end-of-file"},
      {"idatcrc.png", concat({kPngsig, aIhdr, with_bad_crc(chunk("IDAT", bytes(12, 0)))}), "IHDR",
       1, "The CRC for this chunk is invalid"},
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

// Every input the fuzzer found (a crash, a sanitizer report, a slow or memory-hungry input) is
// kept in tests/data/fuzz-regressions/ and replayed here through the fuzzer's own harness:
// it must finish with nothing leaked and the engine's memory within the budget the harness gives
// it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_harness.h"
#include "testkit.h"

namespace {

std::vector<std::string> fixtures() {
  std::vector<std::string> a;
  for (const auto& e : std::filesystem::directory_iterator(VEXA_FUZZ_REGRESSIONS))
    if (e.is_regular_file()) a.push_back(e.path().string());
  std::sort(a.begin(), a.end());
  return a;
}

TEST(FuzzRegressions, EveryFindingRunsToItsEndWithinTheBudget) {
  const std::vector<std::string> aFiles = fixtures();
  ASSERT_FALSE(aFiles.empty());
  for (const std::string& zPath : aFiles) {
    SCOPED_TRACE(zPath);
    const vexatest::Bytes a = vexatest::read_file(zPath);
    const vexafuzz::Work sWork = vexafuzz::run_input(a.data(), a.size());
    EXPECT_EQ(sWork.iLeftbytes, 0u);
    EXPECT_LE(sWork.iPeakbytes, vexafuzz::kMemorylimit);
  }
}

}  // namespace

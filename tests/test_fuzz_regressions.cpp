// Every input the fuzzer found (a crash, a sanitizer report, a slow or memory-hungry input) is
// kept in tests/data/fuzz-regressions/ and replayed here through the fuzzer's own harness: it
// must run to its end with nothing leaked and within the memory limit the harness sets.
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
    // Two handles are alive at most at once: the one that read the input and the one that
    // reads what it wrote; each has the harness's memory limit.
    EXPECT_LE(sWork.iPeakbytes, 2 * vexafuzz::kMemorylimit);
  }
}

}  // namespace

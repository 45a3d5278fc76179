// Writes the fuzzer's seed datastreams (the test kit's sample streams) into the directory
// given as the argument (fuzz/seeds/ in the repository).
#include <cstdio>
#include <string>

#include "process.h"
#include "sample_streams.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s <directory>\n", argv[0]);
    return 1;
  }
  for (const vexatest::SampleStream& s : vexatest::sample_streams())
    vexatest::write_file(std::string(argv[1]) + "/" + s.zName, s.aBytes);
  return 0;
}

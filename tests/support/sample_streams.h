// Small datastreams that together use every chunk the engine reads: PNG stills, MNG
// animations with loops, objects, deltas and magnification, JNG, and colour-managed files.
// The fuzzer's seeds are written from them and the thread test decodes them all.
#pragma once

#include <string>
#include <vector>

#include "chunk_builder.h"

namespace vexatest {

struct SampleStream {
  std::string zName;  // a file name: what the stream shows, with the extension of its format
  Bytes aBytes;
};

std::vector<SampleStream> sample_streams();

}  // namespace vexatest

// The fuzzing harness, shared by the fuzzer and the test that replays its findings.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexafuzz {

// The engine's memory limit on every handle: with the frames played (50 at most), it bounds
// what a legitimate datastream may cost, so an input slower than the fuzzer's per-input time
// limit shows work beyond what its objects and frames account for.
constexpr uint64_t kMemorylimit = uint64_t(4) << 20;

// What one input cost the engine.
struct Work {
  uint64_t iPeakbytes = 0;  // the most it held at once
  uint64_t iLeftbytes = 0;  // still held after every handle was cleaned up (a leak)
};

// Plays the input, reads it in suspension mode, writes it back and reads that again.
Work run_input(const uint8_t* pData, size_t iSize);

}  // namespace vexafuzz

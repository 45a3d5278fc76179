// libFuzzer entry points: every input runs through the harness (fuzz_harness.cpp). The
// mutator and the cross-over know the chunk layout: after a mutation the CRC of every chunk
// that can still be framed is made right again, so that mutations reach the code behind the
// checksum test, and cross-over splices whole chunks from one input into another.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "engine/core/byteorder.h"
#include "fuzz_harness.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* pData, size_t iSize, size_t iMaxsize);

namespace {

using vexa::vexa_get_uint32;
using vexa::vexa_put_uint32;

// The datastream signatures are 8 bytes; chunks follow.
constexpr size_t kSignature = 8;

struct Span {
  size_t iOffset;  // of the length field
  size_t iLength;  // of the data
};

// The chunks that lie whole inside the input, in order, up to the first that does not.
std::vector<Span> frame(const uint8_t* pData, size_t iSize) {
  std::vector<Span> a;
  for (size_t i = kSignature; i + 12 <= iSize;) {
    const size_t iLength = vexa_get_uint32(pData + i);
    if (iLength > iSize - i - 12) break;
    a.push_back({i, iLength});
    i += 12 + iLength;
  }
  return a;
}

void repair_crcs(uint8_t* pData, size_t iSize) {
  for (const Span& s : frame(pData, iSize))
    vexa_put_uint32(pData + s.iOffset + 8 + s.iLength,
                    vexa_uint32(crc32(0, pData + s.iOffset + 4, uInt(s.iLength + 4))));
}

size_t chunk_end(const Span& s) {
  return s.iOffset + 12 + s.iLength;
}

// Mutates the data of one chunk with libFuzzer's mutator, its length following the data.
size_t mutate_chunk_data(uint8_t* pData, size_t iSize, size_t iMaxsize, const Span& s) {
  if (s.iLength + (iMaxsize - iSize) == 0) return iSize;
  std::vector<uint8_t> aChunk(pData + s.iOffset + 8, pData + s.iOffset + 8 + s.iLength);
  aChunk.resize(s.iLength + (iMaxsize - iSize));
  const size_t iNew = LLVMFuzzerMutate(aChunk.data(), s.iLength, aChunk.size());
  const size_t iTail = iSize - chunk_end(s);
  std::memmove(pData + s.iOffset + 12 + iNew, pData + chunk_end(s), iTail);
  std::memcpy(pData + s.iOffset + 8, aChunk.data(), iNew);
  vexa_put_uint32(pData + s.iOffset, vexa_uint32(iNew));
  return s.iOffset + 12 + iNew + iTail;
}

// Inserts a copy of a whole chunk at byte iAt (a chunk boundary).
size_t duplicate_chunk(uint8_t* pData, size_t iSize, size_t iMaxsize, const Span& sFrom,
                       size_t iAt) {
  const size_t iLen = 12 + sFrom.iLength;
  if (iLen > iMaxsize - iSize) return iSize;
  std::vector<uint8_t> aChunk(pData + sFrom.iOffset, pData + sFrom.iOffset + iLen);
  std::memmove(pData + iAt + iLen, pData + iAt, iSize - iAt);
  std::memcpy(pData + iAt, aChunk.data(), iLen);
  return iSize + iLen;
}

size_t remove_chunk(uint8_t* pData, size_t iSize, const Span& s) {
  std::memmove(pData + s.iOffset, pData + chunk_end(s), iSize - chunk_end(s));
  return iSize - 12 - s.iLength;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize) {
  vexafuzz::run_input(pData, iSize);
  return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* pData, size_t iSize, size_t iMaxsize,
                                          unsigned int iSeed) {
  std::minstd_rand sRandom(iSeed);
  const std::vector<Span> aChunks = frame(pData, iSize);
  const unsigned iChoice = sRandom() % 8;
  if (aChunks.empty() || iChoice < 3) {
    iSize = LLVMFuzzerMutate(pData, iSize, iMaxsize);
  } else if (iChoice < 6) {
    iSize = mutate_chunk_data(pData, iSize, iMaxsize, aChunks[sRandom() % aChunks.size()]);
  } else if (iChoice == 6) {
    const Span& sFrom = aChunks[sRandom() % aChunks.size()];
    iSize =
        duplicate_chunk(pData, iSize, iMaxsize, sFrom, aChunks[sRandom() % aChunks.size()].iOffset);
  } else {
    iSize = remove_chunk(pData, iSize, aChunks[sRandom() % aChunks.size()]);
  }
  // One mutation in sixteen keeps whatever checksums it made, so the CRC checks stay covered.
  if (sRandom() % 16 != 0) repair_crcs(pData, iSize);
  return iSize;
}

// The first input up to one of its chunk boundaries, a run of whole chunks of the second,
// then the rest of the first from a boundary at or after the first cut.
extern "C" size_t LLVMFuzzerCustomCrossOver(const uint8_t* pData1, size_t iSize1,
                                            const uint8_t* pData2, size_t iSize2, uint8_t* pOut,
                                            size_t iMaxoutsize, unsigned int iSeed) {
  std::minstd_rand sRandom(iSeed);
  const std::vector<Span> a1 = frame(pData1, iSize1);
  const std::vector<Span> a2 = frame(pData2, iSize2);
  if (a1.empty() || a2.empty()) return 0;
  auto boundary = [](const std::vector<Span>& a, size_t i) {
    return i < a.size() ? a[i].iOffset : chunk_end(a.back());
  };
  const size_t iCut = sRandom() % (a1.size() + 1);
  const size_t iResume = iCut + sRandom() % (a1.size() + 1 - iCut);
  const size_t iFirst = sRandom() % a2.size();
  const size_t iLast = iFirst + 1 + sRandom() % std::min<size_t>(4, a2.size() - iFirst);
  const size_t iHead = boundary(a1, iCut);
  const size_t iSpliceat = a2[iFirst].iOffset;
  const size_t iSplice = boundary(a2, iLast) - iSpliceat;
  const size_t iRest = boundary(a1, iResume);
  const size_t iTail = iSize1 - iRest;
  if (iHead + iSplice + iTail > iMaxoutsize) return 0;
  std::memcpy(pOut, pData1, iHead);
  std::memcpy(pOut + iHead, pData2 + iSpliceat, iSplice);
  std::memcpy(pOut + iHead + iSplice, pData1 + iRest, iTail);
  return iHead + iSplice + iTail;
}

// Checked size arithmetic. Every size that a buffer or an index is computed from (widths,
// heights, sample sizes, row sizes, offsets) goes through checked_size, so no size can wrap.
#pragma once

#include <cstdint>

namespace vexa {

// The largest size a signed 32-bit field of the handle holds.
constexpr uint64_t kMaxint32size = 0x7FFFFFFF;

// iCount x iUnit + iExtra in 64 bits. Each operand is bounded to 32 bits first, so the product
// cannot overflow; a result above iLimit (or an operand beyond 32 bits) gives false and
// *piSize 0. The caller reports the error its own way.
constexpr bool checked_size(uint64_t iCount, uint64_t iUnit, uint64_t iExtra, uint64_t iLimit,
                            uint64_t* piSize) {
  *piSize = 0;
  if (iCount > 0xFFFFFFFFu || iUnit > 0xFFFFFFFFu || iExtra > 0xFFFFFFFFu) return false;
  const uint64_t iSize = iCount * iUnit + iExtra;
  if (iSize > iLimit) return false;
  *piSize = iSize;
  return true;
}

}  // namespace vexa

// The row kinds: one per valid PNG colour type and bit depth. Every family of row routines
// (process, store, retrieve, differ, row set-up) is a table indexed by the row kind, built from
// the one table of kinds below.
#pragma once

#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "engine/core/handle.h"

namespace vexa {

enum vexa_rowkind : int {
  kG1,
  kG2,
  kG4,
  kG8,
  kG16,
  kRgb8,
  kRgb16,
  kIdx1,
  kIdx2,
  kIdx4,
  kIdx8,
  kGa8,
  kGa16,
  kRgba8,
  kRgba16,
  kRowkinds  // the number of kinds; also "no kind"
};

// What a row kind fixes about its raw rows and its pixel row.
struct vexa_rowkindinfo {
  int iColortype;
  int iBitdepth;
  vexa_int32 iPixelbytes;  // bytes of a raw pixel; 1 for packed samples
  vexa_int32 iPackround;   // packed samples: pixels per byte - 1 ...
  vexa_int32 iPackshift;   // ... and log2 of pixels per byte
  vexa_int32 iFilterunit;  // distance to the same byte of the previous pixel
  bool bPixelrow16;        // the pixel row holds 16-bit samples
};

inline constexpr vexa_rowkindinfo kRowkindinfo[kRowkinds] = {
    {0, 1, 1, 7, 3, 1, false}, {0, 2, 1, 3, 2, 1, false}, {0, 4, 1, 1, 1, 1, false},
    {0, 8, 1, 0, 0, 1, false}, {0, 16, 2, 0, 0, 2, true}, {2, 8, 3, 0, 0, 3, false},
    {2, 16, 6, 0, 0, 6, true}, {3, 1, 1, 7, 3, 1, false}, {3, 2, 1, 3, 2, 1, false},
    {3, 4, 1, 1, 1, 1, false}, {3, 8, 1, 0, 0, 1, false}, {4, 8, 2, 0, 0, 2, false},
    {4, 16, 4, 0, 0, 4, true}, {6, 8, 4, 0, 0, 4, false}, {6, 16, 8, 0, 0, 8, true},
};

// The kind of a PNG colour type and bit depth; kRowkinds when the combination is not valid.
constexpr vexa_rowkind row_kind(int iColortype, int iBitdepth) {
  for (int k = 0; k < kRowkinds; k++)
    if (kRowkindinfo[k].iColortype == iColortype && kRowkindinfo[k].iBitdepth == iBitdepth)
      return vexa_rowkind(k);
  return kRowkinds;
}

using vexa_rowtable = std::array<vexa_rowroutine, kRowkinds>;

template <typename Instantiate, std::size_t... K>
constexpr vexa_rowtable rowkind_table_of(Instantiate fInstantiate, std::index_sequence<K...>) {
  return {{fInstantiate(std::integral_constant<int, int(K)>{})...}};
}

// A routine family as a table by row kind: fInstantiate(k), k an integral_constant, names the
// template instantiation for kind k (kRowkindinfo[decltype(k)::value]).
template <typename Instantiate>
constexpr vexa_rowtable rowkind_table(Instantiate fInstantiate) {
  return rowkind_table_of(fInstantiate, std::make_index_sequence<kRowkinds>{});
}

}  // namespace vexa

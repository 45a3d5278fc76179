// Big-endian integers of the datastreams: every reader and writer goes through these.
#pragma once

#include "libvexa_types.h"

namespace vexa {

// Builds and splits integers with shifts, so neither the host's byte order nor the pointer's
// alignment matters. The signed forms go through the unsigned ones. No length is checked: the
// caller must supply four bytes, or two for the 16-bit forms.
inline vexa_uint32 vexa_get_uint32(const vexa_uint8* p) {
  return (vexa_uint32(p[0]) << 24) | (vexa_uint32(p[1]) << 16) | (vexa_uint32(p[2]) << 8) |
         vexa_uint32(p[3]);
}
inline vexa_int32 vexa_get_int32(const vexa_uint8* p) {
  return vexa_int32(vexa_get_uint32(p));
}
inline vexa_uint16 vexa_get_uint16(const vexa_uint8* p) {
  // Bytes 0x01 0x02 give 0x0102, which is 258.
  return vexa_uint16((vexa_uint16(p[0]) << 8) | p[1]);
}
inline void vexa_put_uint32(vexa_uint8* p, vexa_uint32 iValue) {
  p[0] = vexa_uint8(iValue >> 24);
  p[1] = vexa_uint8(iValue >> 16);
  p[2] = vexa_uint8(iValue >> 8);
  p[3] = vexa_uint8(iValue);
}
inline void vexa_put_int32(vexa_uint8* p, vexa_int32 iValue) {
  vexa_put_uint32(p, vexa_uint32(iValue));
}
inline void vexa_put_uint16(vexa_uint8* p, vexa_uint16 iValue) {
  p[0] = vexa_uint8(iValue >> 8);
  p[1] = vexa_uint8(iValue);
}

}  // namespace vexa

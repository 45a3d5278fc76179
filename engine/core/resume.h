// Where interrupted work continues. Like a decompressor's mode, the state that says where to
// continue lives in the handle: every step that can stop records one of these and returns,
// and one dispatcher per kind re-enters the step from it.
#pragma once

#include "libvexa_types.h"

namespace vexa {

// A display step that a timer (or a freeze) interrupted; resume_display_step re-enters it,
// while reading as while replaying the animation objects.
enum class vexa_breakpoint : vexa_uint8 {
  none,
  fram,         // FRAM: the interframe delay is over, the new subframe starts
  imageheader,  // IHDR/BASI: the layer's delay is over, the image's rows can be shown
  jngheader,    // JHDR: the layer's delay is over, the JNG's rows can be shown
  showobject,   // SHOW: the object shown in mode 6 is still to be composited
  show,         // SHOW: the walk over the id range continues at iSHOWnextid
  clon,         // CLON: the clone is still to be shown
  imageend,     // IEND: the finished image is still to be composited
  magn,         // MAGN: the walk over the id range continues
  deltaend,     // IEND of a delta image: the changed target is still to be composited
  record,       // between animation records: the current record is replayed again
};

// A read that suspension mode had to stop for want of input; read_graphic retries it.
enum class vexa_suspendpoint : vexa_uint8 {
  none,
  signature,  // the 8-byte signature
  length,     // a chunk's length field
  body,       // a chunk's type, data and CRC into the read buffer
  largebody,  // the same into the large buffer of a chunk that does not fit
};

}  // namespace vexa

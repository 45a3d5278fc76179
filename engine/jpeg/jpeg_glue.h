// Glue to the JPEG library: the colour stream (JDAT) and the alpha stream (JDAA) of a JNG are
// fed to a decoder each, one chunk at a time, with a source manager that never blocks: when
// the bytes run out the library suspends, and the next chunk continues where it stopped.
// Every decoded scanline goes to the JNG row routines as soon as it exists.
#pragma once

#include "engine/core/handle.h"

namespace vexa {

// Resets the JPEG state for a new JNG image (JHDR).
vexa_retcode vexajpeg_initialize(vexa_handle pData);
// Destroys the decoders and releases every record and buffer (engine reset).
vexa_retcode vexajpeg_cleanup(vexa_handle pData);

// Creates the decoder of the colour stream (first JDAT) and of the alpha stream (first JDAA).
vexa_retcode vexajpeg_decompressinit(vexa_handle pData);
vexa_retcode vexajpeg_decompressinit2(vexa_handle pData);

// Feeds one chunk's bytes to the colour (alpha) decoder and stores every scanline it yields.
// A failure inside the library is VEXA_JPEGFAILED (6), reported once with the library's message
// code as extra value; the decoder is then dead and later data gives 6 without a new report.
vexa_retcode vexajpeg_decompressdata(vexa_handle pData, vexa_uint32 iRawlen,
                                     const vexa_uint8* pRawdata);
vexa_retcode vexajpeg_decompressdata2(vexa_handle pData, vexa_uint32 iRawlen,
                                      const vexa_uint8* pRawdata);

// Destroys the colour (alpha) decoder and its scanline buffer (IEND).
vexa_retcode vexajpeg_decompressfree(vexa_handle pData);
vexa_retcode vexajpeg_decompressfree2(vexa_handle pData);

// At the end of the image: whether the data of the colour or alpha stream stopped before the
// end of its JPEG data (not when the library failed on it, which was reported already).
bool vexajpeg_ended_early(vexa_handle pData);
// Reports that as VEXA_JPEGFAILED with the library's message for a premature end
// (JWRN_JPEG_EOF) as extra value.
vexa_retcode vexajpeg_report_early_end(vexa_handle pData);

// The 8-bit library cannot decode 12-bit samples: reports VEXA_JPEGFAILED as the library would.
vexa_retcode vexajpeg_refuse_precision(vexa_handle pData);

// How far a progressive colour stream has come: 0 before its second scan, 3 while scans
// arrive, 7 once its input is complete.
vexa_uint8 vexajpeg_refreshpass(vexa_handle pData);

}  // namespace vexa

// The error table, error reporting and the last-error query.
#include "engine/core/errors.h"

#include "engine/core/handle.h"
#include "engine/core/validity.h"

namespace vexa {
namespace {

// Turns return codes into a text and a severity, and keeps the latest error in the handle's
// sError. Both reporting calls go through record_error, which looks up text and severity;
// vexa_process_error then hands the result to the application's callback, while vexa_store_error
// stops at recording. The record stays until another error overwrites it or clear_errors resets
// it, and vexa_getlasterror reads it without changing it.
struct ErrorEntry {
  vexa_retcode iCode;
  // Points at a string literal, so it stays valid for the whole run and must not be freed.
  const char* zText;
};

// Ascending by code: the lookup is a binary search.
constexpr ErrorEntry kErrortable[] = {
    {VEXA_NOERROR, "No error"},
    {VEXA_NOMEMORY, "Out of memory"},
    {VEXA_BADHANDLE, "The handle is invalid"},
    {VEXA_NOCALLBACK, "A required callback is not defined"},
    {VEXA_EARLYEOF, "Encountered unexpected end-of-file"},
    {VEXA_ZLIBFAILED, "zlib encountered an error"},
    {VEXA_JPEGFAILED, "ijgsrc6b encountered an error"},
    {VEXA_LCMSFAILED, "lcms encountered an error"},
    {VEXA_NOOUTPUTPROFILE, "No output-profile defined for CMS"},
    {VEXA_NOSRGBPROFILE, "No sRGB-profile defined for CMS"},
    {VEXA_BUFFEROVERRUN, "Internal buffer-overflow"},
    {VEXA_NOTNOW, "Function is invalid at this point"},
    {VEXA_WRITEFAILED, "Writing was unsuccessful; disk full?"},
    {VEXA_JPEGBUFTOOSMALL, "Internal buffer for JPEG processing too small"},
    {VEXA_READSUSPENDED, "Reading suspended; waiting for I/O to catch up"},
    {VEXA_TIMERWAIT, "Timer suspension; normal animation delay"},
    {VEXA_SEEKWAIT, "SEEK suspension; application decides"},
    {VEXA_LOOPNOCACHE, "LOOP encountered when playback cache is turned off"},
    {VEXA_APPIOFAILED, "Application signalled I/O error"},
    {VEXA_APPTIMERFAILED, "Application signalled timing error"},
    {VEXA_APPCMSFAILED, "Application signalled CMS error"},
    {VEXA_APPSIGNALLED, "Application signalled an error"},
    {VEXA_APPTRACEFAILED, "Application signalled error during trace-callback"},
    {VEXA_INTERNALERROR, "Internal error in libvexa"},
    {VEXA_BADSIGNATURE, "The signature is invalid"},
    {VEXA_BADCRC, "The CRC for this chunk is invalid"},
    {VEXA_BADLENGTH, "Chunk-length is invalid"},
    {VEXA_SEQUENCEERROR, "Chunk out of sequence"},
    {VEXA_NOTALLOWEDHERE, "Chunk not allowed at this point"},
    {VEXA_NOTREPEATABLE, "Chunk cannot occur multiple times"},
    {VEXA_NOPLTE, "Missing PLTE chunk"},
    {VEXA_NOIDAT, "Missing IDAT chunk(s)"},
    {VEXA_EMPTYCHUNK, "Chunk cannot be empty"},
    {VEXA_BADGLOBALLENGTH, "Global data length invalid"},
    {VEXA_BADBITDEPTH, "The bit_depth is invalid"},
    {VEXA_BADCOLORTYPE, "The color_type is invalid"},
    {VEXA_BADCOMPRESSION, "The compression_method is invalid"},
    {VEXA_BADFILTER, "The filter_method or filter_type is invalid"},
    {VEXA_BADINTERLACE, "The interlace_method is invalid"},
    {VEXA_IDATTOOSHORT, "There is not enough data in the IDAT chunk(s)"},
    {VEXA_PALETTERANGE, "Palette-index out of bounds"},
    {VEXA_NOSEPARATOR, "NULL separator not found"},
    {VEXA_EMPTYKEYWORD, "Keyword cannot be zero-length"},
    {VEXA_NOSUCHOBJECT, "Object does not exist"},
    {VEXA_DUPLICATEOBJECT, "Object already exists"},
    {VEXA_IDATTOOLONG, "Too much data in IDAT chunk(s)"},
    {VEXA_BADSAMPLEDEPTH, "The sample_depth is invalid"},
    {VEXA_BADOFFSETTYPE, "The offset_type is invalid"},
    {VEXA_BADENTRYTYPE, "The entry_type is invalid"},
    {VEXA_TRAILINGNULL, "Chunk must not end with NULL byte"},
    {VEXA_BADIMAGETYPE, "The image_type is invalid"},
    {VEXA_BADDELTATYPE, "The delta_type is invalid"},
    {VEXA_INDEXRANGE, "Index-value out of bounds"},
    {VEXA_JDATTOOLONG, "Too much data in JDAT chunk(s)"},
    {VEXA_JFIFMISMATCH, "JHDR parameters & JFIF-data do not match"},
    {VEXA_BADFILLMETHOD, "The fill_method is invalid"},
    {VEXA_NOTCONCRETE, "Target object for DHDR must be concrete"},
    {VEXA_NOALPHATARGET, "Target object must have alpha-channel"},
    {VEXA_TOOCOMPLEX, "MHDR simplicity indicates unsupported feature(s)"},
    {VEXA_CRITICALUNKNOWN, "Unknown critical chunk encountered"},
    {VEXA_NEEDUNMET, "Requested nEED resources are not supported"},
    {VEXA_BADDELTAOP, "The delta operation is invalid (mismatched color_types?)"},
    {VEXA_BADMETHOD, "Method is invalid"},
    {VEXA_BADCANVASSTYLE, "Canvas_style is invalid"},
    {VEXA_WRONGCHUNK, "Attempt to access the wrong chunk"},
    {VEXA_NOSUCHENTRY, "Attempt to access an non-existing entry"},
    {VEXA_NOHEADER, "No valid header-chunk"},
    {VEXA_NOPARENT, "Parent chunk not found"},
    {VEXA_NOMHDR, "No MNG header (MHDR) found"},
    {VEXA_IMAGETOOBIG, "Image is larger than defined maximum"},
    {VEXA_NOTANIMATION, "Image is not an animation"},
    {VEXA_FRAMERANGE, "Framenr out of bounds"},
    {VEXA_LAYERRANGE, "Layernr out of bounds"},
    {VEXA_TIMERANGE, "Playtime out of bounds"},
    {VEXA_NOTIMPLEMENTED, "Function not yet implemented"},
    {VEXA_FROZEN, "Image is frozen"},
};

// Evaluated at compile time by the assertion below. The comparison is >=, so two entries with the
// same code are refused as well as a pair in the wrong order.
constexpr bool table_is_sorted() {
  for (unsigned i = 1; i < sizeof(kErrortable) / sizeof(kErrortable[0]); i++)
    if (kErrortable[i - 1].iCode >= kErrortable[i].iCode) return false;
  return true;
}
// A new entry put in the wrong place stops the build here; otherwise the binary search could miss
// codes that are in the table.
static_assert(table_is_sorted(), "the error table must ascend by code");

// Records code, extras, message and severity in the handle.
void record_error(vexa_handle pData, vexa_retcode iCode, vexa_int32 iExtra1, vexa_int32 iExtra2) {
  pData->sError.iErrorcode = iCode;
  pData->sError.iErrorx1 = iExtra1;
  pData->sError.iErrorx2 = iExtra2;
  // The cast only fits the field's type: the text is still a constant literal, so nobody may write
  // through this pointer or release it.
  pData->sError.zErrortext = const_cast<vexa_pchar>(error_text(iCode));
  pData->sError.iSeverity = error_severity(iCode);
}

}  // namespace

// Does not return null: a code missing from the table gets a generic text, so record_error can
// store the result unchecked.
const char* error_text(vexa_retcode iCode) {
  int iLo = 0;
  int iHi = int(sizeof(kErrortable) / sizeof(kErrortable[0])) - 1;
  // Both bounds are inclusive, so the search has failed once iLo passes iHi. Stepping past iMid on
  // either side shrinks the range each round and guarantees an end.
  while (iLo <= iHi) {
    int iMid = (iLo + iHi) / 2;
    if (kErrortable[iMid].iCode == iCode) return kErrortable[iMid].zText;
    if (kErrortable[iMid].iCode < iCode)
      iLo = iMid + 1;
    else
      iHi = iMid - 1;
  }
  return "Unknown error";
}

// Derives the severity from bits 10 to 13 of the code, ignoring the others. For example 0x0801
// masks to 0x0800 and gives 5, while 0x0C01 masks to 0x0C00, matches no case and gives 9.
vexa_int8 error_severity(vexa_retcode iCode) {
  // Must come before the switch, which has no case yielding 0: a code with none of the masked bits
  // set falls to the default and would rate 9.
  if (iCode == VEXA_NOERROR) return 0;
  switch (iCode & 0x3C00) {
    case 0x0800: return 5;
    case 0x1000: return 2;
    case 0x2000: return 1;
    default: return 9;
  }
}

// Dereferences the handle without a check, so callers must rule out null first.
void clear_errors(vexa_handle pData) {
  pData->sError.iErrorcode = VEXA_NOERROR;
  pData->sError.iSeverity = 0;
  pData->sError.iErrorx1 = 0;
  pData->sError.iErrorx2 = 0;
  // After a reset the text is null, not the table's "No error"; code that prints the last error
  // has to allow for that.
  pData->sError.zErrortext = nullptr;
}

}  // namespace vexa

using namespace vexa;

extern "C" {

// The result is the callback's own answer, or false when there is no handle or no callback to ask.
vexa_bool vexa_process_error(vexa_handle hHandle, vexa_retcode iError, vexa_int32 iExtra1,
                             vexa_int32 iExtra2) {
  if (hHandle == nullptr) return false;
  // Recording comes first: the callback's severity and text arguments are read back from sError,
  // and a callback that queries the last error finds this one. The error is also kept when no
  // callback is set.
  record_error(hHandle, iError, iExtra1, iExtra2);
  if (hHandle->sCallbacks.fErrorproc == nullptr) return false;
  return hHandle->sCallbacks.fErrorproc(hHandle, iError, hHandle->sError.iSeverity, hHandle->sChunks.iChunkname,
                             hHandle->sChunks.iChunkseq, iExtra1, iExtra2, hHandle->sError.zErrortext);
}

// Calls no callback and returns true even for a null handle, where nothing is recorded.
vexa_bool vexa_store_error(vexa_handle hHandle, vexa_retcode iError, vexa_int32 iExtra1,
                           vexa_int32 iExtra2) {
  if (hHandle != nullptr) record_error(hHandle, iError, iExtra1, iExtra2);
  return true;
}

// The six output pointers are written unconditionally and must not be null. Chunk name and
// sequence are the handle's values at the time of this call, as record_error stores neither.
vexa_retcode vexa_getlasterror(vexa_handle hHandle, vexa_int8* iSeverity, vexa_chunkid* iChunkname,
                               vexa_uint32* iChunkseq, vexa_int32* iExtra1, vexa_int32* iExtra2,
                               vexa_pchar* zErrortext) {
  // On this path the outputs are left untouched, so the caller must test the result before reading
  // them.
  if (!valid_handle(hHandle)) return VEXA_BADHANDLE;
  *iSeverity = hHandle->sError.iSeverity;
  *iChunkname = hHandle->sChunks.iChunkname;
  *iChunkseq = hHandle->sChunks.iChunkseq;
  *iExtra1 = hHandle->sError.iErrorx1;
  *iExtra2 = hHandle->sError.iErrorx2;
  *zErrortext = hHandle->sError.zErrortext;
  // The result is the recorded code itself, so VEXA_NOERROR here means that no error is on record.
  return hHandle->sError.iErrorcode;
}

// Like the run-data reset and the drop operations it checks only for a null handle.
vexa_retcode cleanup_errors(vexa_handle hHandle) {
  // The guard is needed because clear_errors does not check; a null handle is skipped and still
  // gives VEXA_NOERROR.
  if (hHandle != nullptr) clear_errors(hHandle);
  return VEXA_NOERROR;
}

}  // extern "C"

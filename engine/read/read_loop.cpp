// The read loop: signature, chunk framing, CRC, and the suspension-mode input buffer.
#include "engine/read/read_loop.h"

#include <cstring>

#include "engine/api/errors.h"
#include "engine/api/memory.h"
#include "engine/display/display.h"
#include "engine/read/dispatch.h"

namespace vexa {
namespace {

// The largest chunk length PNG framing allows.
constexpr vexa_uint32 kMaxchunklen = 0x7FFFFFFF;

// Requests above this size bypass the suspension buffer: a refill needs kSuspendchunk free
// bytes, which a request this large could leave no room for.
constexpr vexa_uint32 kDirectreadsize = kSuspendbufsize - kSuspendchunk;

// A large request in suspension mode: the bytes go straight into the caller's buffer, possibly
// over several resumes; pReadbufnext remembers how far the caller's buffer is filled.
vexa_retcode read_direct(vexa_handle pData, vexa_uint8* pBuf, vexa_uint32 iSize,
                         vexa_uint32* pRead) {
  if (pData->pReadbufnext == nullptr) {
    if (pData->iSuspendbufleft >= iSize) {  // already buffered in full
      std::memcpy(pBuf, pData->pSuspendbufnext, iSize);
      pData->pSuspendbufnext += iSize;
      pData->iSuspendbufleft -= iSize;
      *pRead = iSize;
      pData->iSuspendpoint = 0;
      return VEXA_NOERROR;
    }
    if (pData->iSuspendbufleft != 0)
      std::memmove(pBuf, pData->pSuspendbufnext, pData->iSuspendbufleft);
    pData->pReadbufnext = pBuf + pData->iSuspendbufleft;
    pData->pSuspendbufnext = pData->pSuspendbuf;
    pData->iSuspendbufleft = 0;
  }
  const vexa_uint32 iCollected = vexa_uint32(pData->pReadbufnext - pBuf);
  const vexa_uint32 iWanted = iSize - iCollected;
  vexa_uint32 iGot = 0;
  if (!pData->fReaddata(pData, pData->pReadbufnext, iWanted, &iGot))
    return report_error(pData, VEXA_APPIOFAILED);
  if (iGot > iWanted) iGot = iWanted;
  if (pData->iSuspendpoint != 0 && iGot == 0) {  // a retried read that brings nothing: the end
    if (vexa_retcode iRetcode = process_eof(pData)) return iRetcode;
    *pRead = iCollected;
    pData->pReadbufnext = nullptr;
  } else if (iGot < iWanted) {
    pData->pReadbufnext += iGot;
    pData->bSuspended = true;
  } else {
    *pRead = iSize;
    pData->pReadbufnext = nullptr;
  }
  pData->iSuspendpoint = 0;
  return VEXA_NOERROR;
}

// A request that fits the suspension buffer: refill it in fixed pieces until the request can
// be served, the application has no more data for now, or the input ends.
vexa_retcode read_buffered(vexa_handle pData, vexa_uint8* pBuf, vexa_uint32 iSize,
                           vexa_uint32* pRead) {
  for (;;) {
    if (pData->bSuspended || pData->bEOF) break;
    if (pData->iSuspendbufleft >= iSize) {
      std::memcpy(pBuf, pData->pSuspendbufnext, iSize);
      *pRead = iSize;
      pData->pSuspendbufnext += iSize;
      pData->iSuspendbufleft -= iSize;
      break;
    }
    vexa_uint32 iUsed = vexa_uint32(pData->pSuspendbufnext - pData->pSuspendbuf);
    if (pData->iSuspendbufsize - iUsed - pData->iSuspendbufleft < kSuspendchunk) {
      std::memmove(pData->pSuspendbuf, pData->pSuspendbufnext, pData->iSuspendbufleft);
      pData->pSuspendbufnext = pData->pSuspendbuf;
    }
    if (pData->iSuspendbufsize - pData->iSuspendbufleft < kSuspendchunk)
      return report_error(pData, VEXA_INTERNALERROR);
    vexa_uint32 iGot = 0;
    if (!pData->fReaddata(pData, pData->pSuspendbufnext + pData->iSuspendbufleft, kSuspendchunk,
                          &iGot))
      return report_error(pData, VEXA_APPIOFAILED);
    if (iGot > kSuspendchunk) iGot = kSuspendchunk;
    pData->iSuspendbufleft += iGot;
    if (pData->iSuspendpoint != 0 && iGot == 0) {  // a retried read that brings nothing: the end
      if (vexa_retcode iRetcode = process_eof(pData)) return iRetcode;
      std::memcpy(pBuf, pData->pSuspendbufnext, pData->iSuspendbufleft);
      *pRead = pData->iSuspendbufleft;
      pData->pSuspendbufnext = pData->pSuspendbuf;
      pData->iSuspendbufleft = 0;
    } else if (pData->iSuspendbufleft < iSize && iGot < kSuspendchunk) {
      pData->bSuspended = true;
    }
    pData->iSuspendpoint = 0;
  }
  pData->iSuspendpoint = 0;
  return VEXA_NOERROR;
}

// The type a signature's first four bytes name; vexa_it_unknown for none.
vexa_imgtype signature_type(const vexa_uint8* pSig) {
  switch (vexa_get_uint32(pSig)) {
    case 0x89504E47: return vexa_it_png;
    case 0x8B4A4E47: return vexa_it_jng;
    case 0x8A4D4E47: return vexa_it_mng;
    default: return vexa_it_unknown;
  }
}

// Replays animation objects, or re-enters a display step a timer interrupted.
vexa_retcode continue_display(vexa_handle pData) {
  if (pData->pCurraniobj != nullptr) {
    do {
      vexa_objheader* pObject = pData->pCurraniobj;
      if (vexa_retcode iRetcode = pObject->fReplay(pData, pObject)) return iRetcode;
      if (pData->pCurraniobj != nullptr && !pData->bTimerbreak && !pData->bSectionbreak) {
        pData->pCurraniobj = pData->pCurraniobj->pNext;
        if (pData->pCurraniobj == nullptr && pData->bSeenterm && !pData->bInmhdr)
          if (vexa_retcode iRetcode = process_display_mend(pData)) return iRetcode;
      }
    } while (pData->pCurraniobj != nullptr && !pData->bTimerbreak && !pData->bSectionbreak);
  } else if (pData->iBreakpoint >= 1 && pData->iBreakpoint <= 9) {
    return resume_display_step(pData);
  }
  return VEXA_NOERROR;
}

// Reads the body of the current chunk (type, data, CRC) into pBuf, checks the CRC and
// dispatches it. A body cut short and a wrong CRC end the read without a report.
vexa_retcode frame_chunk(vexa_handle pData, vexa_uint8* pBuf, vexa_uint32 iTotal,
                         vexa_uint8 iSuspendpoint, bool* pSuspended) {
  vexa_uint32 iRead = 0;
  if (vexa_retcode iRetcode = read_databuffer(pData, pBuf, iTotal, &iRead)) return iRetcode;
  if (pData->bSuspended) {
    pData->iSuspendpoint = iSuspendpoint;
    *pSuspended = true;
    return VEXA_NOERROR;
  }
  if (iRead < iTotal) return VEXA_EARLYEOF;
  const vexa_uint32 iCovered = pData->iChunklen + 4;
  if (crc(pData, pBuf, iCovered) != vexa_get_uint32(pBuf + iCovered)) return VEXA_BADCRC;
  return process_raw_chunk(pData, pBuf, iCovered);
}

void free_largebuf(vexa_handle pData) {
  free_bytes(pData, pData->pLargebuf, pData->iLargebufsize);
  pData->pLargebuf = nullptr;
  pData->iLargebufsize = 0;
}

// Frames one chunk: its length (unless a body read is being resumed), then its body.
vexa_retcode read_next_chunk(vexa_handle pData) {
  if (pData->iSuspendpoint <= 2) {
    vexa_uint32 iRead = 0;
    if (vexa_retcode iRetcode = read_databuffer(pData, pData->pReadbuf, 4, &iRead)) return iRetcode;
    if (pData->bSuspended) {
      pData->iSuspendpoint = 2;
      return VEXA_NOERROR;
    }
    if (iRead < 4) {  // the end of the input
      if (vexa_retcode iRetcode = process_eof(pData)) return iRetcode;
      if (iRead > 0 || pData->bInmhdr || pData->bInihdr || pData->bInjhdr)
        return report_error(pData, VEXA_EARLYEOF);
      return VEXA_NOERROR;  // a clean end at a chunk boundary
    }
    pData->iChunklen = vexa_get_uint32(pData->pReadbuf);
    // Refused before any buffer is sized: PNG framing allows at most 2^31 - 1.
    if (pData->iChunklen > kMaxchunklen) return report_error(pData, VEXA_BADLENGTH);
  }
  const vexa_uint32 iTotal = pData->iChunklen + 8;  // type, data and CRC
  bool bSuspended = false;
  if (iTotal < pData->iReadbufsize)
    return frame_chunk(pData, pData->pReadbuf, iTotal, 3, &bSuspended);
  if (pData->iSuspendpoint != 4) {
    free_largebuf(pData);
    // One byte more than the chunk needs, so a reader may add a terminating zero.
    if (vexa_retcode iRetcode =
            alloc_bytes(pData, uint64_t(pData->iChunklen) + 9, &pData->pLargebuf))
      return iRetcode;
    pData->iLargebufsize = pData->iChunklen + 9;
  }
  vexa_retcode iRetcode = frame_chunk(pData, pData->pLargebuf, iTotal, 4, &bSuspended);
  if (!bSuspended) free_largebuf(pData);
  return iRetcode;
}

}  // namespace

vexa_retcode process_eof(vexa_handle pData) {
  if (pData->bEOF) return VEXA_NOERROR;
  pData->bEOF = true;
  if (pData->fClosestream != nullptr && !pData->fClosestream(pData))
    return report_error(pData, VEXA_APPIOFAILED);
  return VEXA_NOERROR;
}

vexa_retcode read_databuffer(vexa_handle pData, vexa_uint8* pBuf, vexa_uint32 iSize,
                             vexa_uint32* pRead) {
  if (!pData->bSuspensionmode) {
    if (!pData->fReaddata(pData, pBuf, iSize, pRead)) return report_error(pData, VEXA_APPIOFAILED);
    if (*pRead > iSize) *pRead = iSize;
    pData->iSuspendpoint = 0;
    return VEXA_NOERROR;
  }
  *pRead = 0;
  if (pData->pSuspendbuf == nullptr) {
    if (vexa_retcode iRetcode = alloc_bytes(pData, kSuspendbufsize, &pData->pSuspendbuf))
      return iRetcode;
    pData->iSuspendbufsize = kSuspendbufsize;
    pData->pSuspendbufnext = pData->pSuspendbuf;
    pData->iSuspendbufleft = 0;
  }
  if (iSize > kDirectreadsize) return read_direct(pData, pBuf, iSize, pRead);
  return read_buffered(pData, pBuf, iSize, pRead);
}

vexa_retcode read_graphic(vexa_handle pData) {
  if (pData->pReadbuf == nullptr) {
    if (vexa_retcode iRetcode = alloc_bytes(pData, kReadbufsize, &pData->pReadbuf)) return iRetcode;
    pData->iReadbufsize = kReadbufsize;
  }
  if (!pData->bHavesig || pData->iSuspendpoint == 1) {
    vexa_uint32 iRead = 0;
    if (vexa_retcode iRetcode = read_databuffer(pData, pData->pReadbuf, 8, &iRead)) return iRetcode;
    if (pData->bSuspended) {
      pData->iSuspendpoint = 1;
    } else {
      if (iRead < 8) return report_error(pData, VEXA_EARLYEOF);
      // The first four bytes decide the type, which stays set even when the last four,
      // the line-ending check, are wrong.
      const vexa_imgtype iType = signature_type(pData->pReadbuf);
      if (iType == vexa_it_unknown) return report_error(pData, VEXA_BADSIGNATURE);
      pData->iSigtype = iType;
      if (vexa_get_uint32(pData->pReadbuf + 4) != 0x0D0A1A0A)
        return report_error(pData, VEXA_BADSIGNATURE);
      pData->bHavesig = true;
    }
  }
  if (pData->bSuspended) return VEXA_NOERROR;

  vexa_retcode iRetcode;
  do {
    iRetcode = read_chunk(pData);
  } while (iRetcode == VEXA_NOERROR && !pData->bSuspended && !pData->bTimerbreak &&
           !pData->bSectionbreak && (!pData->bEOF || pData->pCurraniobj != nullptr));
  return iRetcode;
}

vexa_retcode read_chunk(vexa_handle pData) {
  if (vexa_retcode iRetcode = continue_display(pData)) return iRetcode;
  if (!pData->bTimerbreak && !pData->bSectionbreak && !pData->bEOF)
    if (vexa_retcode iRetcode = read_next_chunk(pData)) return iRetcode;
  if (!pData->bTimerbreak && !pData->bSuspended && pData->bNeedrefresh)
    return display_progressive_refresh(pData, 1);
  return VEXA_NOERROR;
}

}  // namespace vexa

// The read loop: signature, chunk framing, CRC, and the suspension-mode input buffer.
#include "engine/read/read_loop.h"

#include <cstring>

#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/display/display.h"
#include "engine/objects/object_head.h"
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
  if (pData->sRead.pReadbufnext == nullptr) {
    if (pData->sRead.iSuspendbufleft >= iSize) {  // already buffered in full
      std::memcpy(pBuf, pData->sRead.pSuspendbufnext, iSize);
      pData->sRead.pSuspendbufnext += iSize;
      pData->sRead.iSuspendbufleft -= iSize;
      *pRead = iSize;
      pData->sRead.bRetry = false;
      return VEXA_NOERROR;
    }
    if (pData->sRead.iSuspendbufleft != 0)
      std::memmove(pBuf, pData->sRead.pSuspendbufnext, pData->sRead.iSuspendbufleft);
    pData->sRead.pReadbufnext = pBuf + pData->sRead.iSuspendbufleft;
    pData->sRead.pSuspendbufnext = pData->sRead.pSuspendbuf;
    pData->sRead.iSuspendbufleft = 0;
  }
  const vexa_uint32 iCollected = vexa_uint32(pData->sRead.pReadbufnext - pBuf);
  const vexa_uint32 iWanted = iSize - iCollected;
  vexa_uint32 iGot = 0;
  if (!pData->sCallbacks.fReaddata(pData, pData->sRead.pReadbufnext, iWanted, &iGot))
    return report_error(pData, VEXA_APPIOFAILED);
  if (iGot > iWanted) iGot = iWanted;
  if (pData->sRead.bRetry && iGot == 0) {  // a retried read that brings nothing: the end
    if (vexa_retcode iRetcode = process_eof(pData)) return iRetcode;
    *pRead = iCollected;
    pData->sRead.pReadbufnext = nullptr;
  } else if (iGot < iWanted) {
    pData->sRead.pReadbufnext += iGot;
    pData->sRead.bSuspended = true;
  } else {
    *pRead = iSize;
    pData->sRead.pReadbufnext = nullptr;
  }
  pData->sRead.bRetry = false;
  return VEXA_NOERROR;
}

// A request that fits the suspension buffer: refill it in fixed pieces until the request can
// be served, the application has no more data for now, or the input ends.
vexa_retcode read_buffered(vexa_handle pData, vexa_uint8* pBuf, vexa_uint32 iSize,
                           vexa_uint32* pRead) {
  for (;;) {
    if (pData->sRead.bSuspended || pData->sRead.bEOF) break;
    if (pData->sRead.iSuspendbufleft >= iSize) {
      std::memcpy(pBuf, pData->sRead.pSuspendbufnext, iSize);
      *pRead = iSize;
      pData->sRead.pSuspendbufnext += iSize;
      pData->sRead.iSuspendbufleft -= iSize;
      break;
    }
    vexa_uint32 iUsed = vexa_uint32(pData->sRead.pSuspendbufnext - pData->sRead.pSuspendbuf);
    if (pData->sRead.iSuspendbufsize - iUsed - pData->sRead.iSuspendbufleft < kSuspendchunk) {
      std::memmove(pData->sRead.pSuspendbuf, pData->sRead.pSuspendbufnext,
                   pData->sRead.iSuspendbufleft);
      pData->sRead.pSuspendbufnext = pData->sRead.pSuspendbuf;
    }
    if (pData->sRead.iSuspendbufsize - pData->sRead.iSuspendbufleft < kSuspendchunk)
      return report_error(pData, VEXA_INTERNALERROR);
    vexa_uint32 iGot = 0;
    if (!pData->sCallbacks.fReaddata(pData,
                                     pData->sRead.pSuspendbufnext + pData->sRead.iSuspendbufleft,
                                     kSuspendchunk, &iGot))
      return report_error(pData, VEXA_APPIOFAILED);
    if (iGot > kSuspendchunk) iGot = kSuspendchunk;
    pData->sRead.iSuspendbufleft += iGot;
    if (pData->sRead.bRetry && iGot == 0) {  // a retried read that brings nothing: the end
      if (vexa_retcode iRetcode = process_eof(pData)) return iRetcode;
      std::memcpy(pBuf, pData->sRead.pSuspendbufnext, pData->sRead.iSuspendbufleft);
      *pRead = pData->sRead.iSuspendbufleft;
      pData->sRead.pSuspendbufnext = pData->sRead.pSuspendbuf;
      pData->sRead.iSuspendbufleft = 0;
    } else if (pData->sRead.iSuspendbufleft < iSize && iGot < kSuspendchunk) {
      pData->sRead.bSuspended = true;
    }
    pData->sRead.bRetry = false;
  }
  pData->sRead.bRetry = false;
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
  if (pData->sDisplay.pCurraniobj != nullptr) {
    do {
      vexa_objheader* pObject = pData->sDisplay.pCurraniobj;
      if (vexa_retcode iRetcode = pObject->fReplay(pData, pObject)) return iRetcode;
      if (pData->sDisplay.pCurraniobj != nullptr && !pData->sStatus.bTimerbreak &&
          !pData->sStatus.bSectionbreak) {
        pData->sDisplay.pCurraniobj = pData->sDisplay.pCurraniobj->pNext;
        if (pData->sDisplay.pCurraniobj == nullptr && pData->sSeq.bSeenterm && !pData->sSeq.bInmhdr)
          if (vexa_retcode iRetcode = process_display_mend(pData)) return iRetcode;
      }
    } while (pData->sDisplay.pCurraniobj != nullptr && !pData->sStatus.bTimerbreak &&
             !pData->sStatus.bSectionbreak);
  } else if (pData->sDisplay.iBreakpoint != vexa_breakpoint::none &&
             pData->sDisplay.iBreakpoint != vexa_breakpoint::record) {
    return resume_display_step(pData);
  }
  return VEXA_NOERROR;
}

// Records where a suspended read continues; the read there is then a retry, and a retry that
// brings nothing is the end of the input.
void suspend_at(vexa_handle pData, vexa_suspendpoint iPoint) {
  pData->sRead.iSuspendpoint = iPoint;
  pData->sRead.bRetry = true;
}

// Reads the body of the current chunk (type, data, CRC) into pBuf, checks the CRC and
// dispatches it. A body cut short and a wrong CRC end the read without a report.
vexa_retcode frame_chunk(vexa_handle pData, vexa_uint8* pBuf, vexa_uint32 iTotal,
                         vexa_suspendpoint iPoint, bool* pSuspended) {
  vexa_uint32 iRead = 0;
  if (vexa_retcode iRetcode = read_databuffer(pData, pBuf, iTotal, &iRead)) return iRetcode;
  if (pData->sRead.bSuspended) {
    suspend_at(pData, iPoint);
    *pSuspended = true;
    return VEXA_NOERROR;
  }
  pData->sRead.iSuspendpoint = vexa_suspendpoint::none;
  if (iRead < iTotal) return VEXA_EARLYEOF;
  const vexa_uint32 iCovered = pData->sRead.iChunklen + 4;
  const vexa_uint32 iCrc = vexa_get_uint32(pBuf + iCovered);
  if (crc(pData, pBuf, iCovered) != iCrc) return VEXA_BADCRC;
  pData->sRead.bChunkcrc = true;
  pData->sRead.iChunkcrc = iCrc;
  const vexa_retcode iRetcode = process_raw_chunk(pData, pBuf, iCovered);
  pData->sRead.bChunkcrc = false;
  return iRetcode;
}

void free_largebuf(vexa_handle pData) {
  free_bytes(pData, pData->sRead.pLargebuf, pData->sRead.iLargebufsize);
  pData->sRead.pLargebuf = nullptr;
  pData->sRead.iLargebufsize = 0;
}

// Frames one chunk: its length (unless a body read is being resumed), then its body.
vexa_retcode read_next_chunk(vexa_handle pData) {
  const vexa_suspendpoint iPoint = pData->sRead.iSuspendpoint;
  if (iPoint != vexa_suspendpoint::body && iPoint != vexa_suspendpoint::largebody) {
    vexa_uint32 iRead = 0;
    if (vexa_retcode iRetcode = read_databuffer(pData, pData->sRead.pReadbuf, 4, &iRead))
      return iRetcode;
    if (pData->sRead.bSuspended) {
      suspend_at(pData, vexa_suspendpoint::length);
      return VEXA_NOERROR;
    }
    pData->sRead.iSuspendpoint = vexa_suspendpoint::none;
    if (iRead < 4) {  // the end of the input
      if (vexa_retcode iRetcode = process_eof(pData)) return iRetcode;
      if (iRead > 0 || pData->sSeq.bInmhdr || pData->sSeq.bInihdr || pData->sSeq.bInjhdr)
        return report_error(pData, VEXA_EARLYEOF);
      return VEXA_NOERROR;  // a clean end at a chunk boundary
    }
    pData->sRead.iChunklen = vexa_get_uint32(pData->sRead.pReadbuf);
    // Refused before any buffer is sized: PNG framing allows at most 2^31 - 1.
    if (pData->sRead.iChunklen > kMaxchunklen) return report_error(pData, VEXA_BADLENGTH);
  }
  const vexa_uint32 iTotal = pData->sRead.iChunklen + 8;  // type, data and CRC
  bool bSuspended = false;
  if (iTotal < pData->sRead.iReadbufsize)
    return frame_chunk(pData, pData->sRead.pReadbuf, iTotal, vexa_suspendpoint::body, &bSuspended);
  if (iPoint != vexa_suspendpoint::largebody) {
    free_largebuf(pData);
    // One byte more than the chunk needs, so a reader may add a terminating zero.
    if (vexa_retcode iRetcode =
            alloc_bytes(pData, uint64_t(pData->sRead.iChunklen) + 9, &pData->sRead.pLargebuf))
      return iRetcode;
    pData->sRead.iLargebufsize = pData->sRead.iChunklen + 9;
  }
  vexa_retcode iRetcode =
      frame_chunk(pData, pData->sRead.pLargebuf, iTotal, vexa_suspendpoint::largebody, &bSuspended);
  if (!bSuspended) free_largebuf(pData);
  return iRetcode;
}

}  // namespace

vexa_uint8* take_chunk_block(vexa_handle pData, const vexa_uint8* pRawdata,
                             vexa_uint32* piBlocksize) {
  vexa_uint8* pBlock = pData->sRead.pLargebuf;
  *piBlocksize = 0;
  if (pBlock == nullptr || pRawdata < pBlock || pRawdata >= pBlock + pData->sRead.iLargebufsize)
    return nullptr;
  *piBlocksize = pData->sRead.iLargebufsize;
  pData->sRead.pLargebuf = nullptr;
  pData->sRead.iLargebufsize = 0;
  return pBlock;
}

vexa_retcode process_eof(vexa_handle pData) {
  if (pData->sRead.bEOF) return VEXA_NOERROR;
  pData->sRead.bEOF = true;
  if (pData->sCallbacks.fClosestream != nullptr && !pData->sCallbacks.fClosestream(pData))
    return report_error(pData, VEXA_APPIOFAILED);
  return VEXA_NOERROR;
}

vexa_retcode read_databuffer(vexa_handle pData, vexa_uint8* pBuf, vexa_uint32 iSize,
                             vexa_uint32* pRead) {
  if (!pData->sProps.bSuspensionmode) {
    if (!pData->sCallbacks.fReaddata(pData, pBuf, iSize, pRead))
      return report_error(pData, VEXA_APPIOFAILED);
    if (*pRead > iSize) *pRead = iSize;
    pData->sRead.bRetry = false;
    return VEXA_NOERROR;
  }
  *pRead = 0;
  if (pData->sRead.pSuspendbuf == nullptr) {
    if (vexa_retcode iRetcode = alloc_bytes(pData, kSuspendbufsize, &pData->sRead.pSuspendbuf))
      return iRetcode;
    pData->sRead.iSuspendbufsize = kSuspendbufsize;
    pData->sRead.pSuspendbufnext = pData->sRead.pSuspendbuf;
    pData->sRead.iSuspendbufleft = 0;
  }
  if (iSize > kDirectreadsize) return read_direct(pData, pBuf, iSize, pRead);
  return read_buffered(pData, pBuf, iSize, pRead);
}

vexa_retcode read_graphic(vexa_handle pData) {
  if (pData->sRead.pReadbuf == nullptr) {
    if (vexa_retcode iRetcode = alloc_bytes(pData, kReadbufsize, &pData->sRead.pReadbuf))
      return iRetcode;
    pData->sRead.iReadbufsize = kReadbufsize;
  }
  if (!pData->sRead.bHavesig || pData->sRead.iSuspendpoint == vexa_suspendpoint::signature) {
    vexa_uint32 iRead = 0;
    if (vexa_retcode iRetcode = read_databuffer(pData, pData->sRead.pReadbuf, 8, &iRead))
      return iRetcode;
    if (pData->sRead.bSuspended) {
      suspend_at(pData, vexa_suspendpoint::signature);
    } else {
      pData->sRead.iSuspendpoint = vexa_suspendpoint::none;
      if (iRead < 8) return report_error(pData, VEXA_EARLYEOF);
      // The first four bytes decide the type, which stays set even when the last four,
      // the line-ending check, are wrong.
      const vexa_imgtype iType = signature_type(pData->sRead.pReadbuf);
      if (iType == vexa_it_unknown) return report_error(pData, VEXA_BADSIGNATURE);
      pData->sInfo.iSigtype = iType;
      if (vexa_get_uint32(pData->sRead.pReadbuf + 4) != 0x0D0A1A0A)
        return report_error(pData, VEXA_BADSIGNATURE);
      pData->sRead.bHavesig = true;
    }
  }
  if (pData->sRead.bSuspended) return VEXA_NOERROR;

  vexa_retcode iRetcode;
  do {
    iRetcode = read_chunk(pData);
  } while (iRetcode == VEXA_NOERROR && !pData->sRead.bSuspended && !pData->sStatus.bTimerbreak &&
           !pData->sStatus.bSectionbreak &&
           (!pData->sRead.bEOF || pData->sDisplay.pCurraniobj != nullptr));
  return iRetcode;
}

vexa_retcode read_chunk(vexa_handle pData) {
  if (vexa_retcode iRetcode = continue_display(pData)) return iRetcode;
  if (!pData->sStatus.bTimerbreak && !pData->sStatus.bSectionbreak && !pData->sRead.bEOF)
    if (vexa_retcode iRetcode = read_next_chunk(pData)) return iRetcode;
  if (!pData->sStatus.bTimerbreak && !pData->sRead.bSuspended && pData->sDisplay.bNeedrefresh)
    return display_progressive_refresh(pData, 1);
  return VEXA_NOERROR;
}

}  // namespace vexa

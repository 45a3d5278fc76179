// Readers of the text chunks tEXt, zTXt and iTXt: each text goes to the application's processtext
// callback and, when chunks are stored, into the chunk's record.
#include <cstdint>

#include "engine/core/errors.h"
#include "engine/core/memory.h"
#include "engine/read/chunk_records.h"
#include "engine/read/compressed.h"
#include "engine/read/reader_record.h"
#include "engine/read/sequence.h"

namespace vexa {
namespace {

// Texts may stand anywhere in an MNG and inside every image.
bool text_allowed(vexa_handle pData) {
  return pData->sSeq.bInmhdr || in_any_image(pData);
}

// A run of bytes inside the chunk data (or inside a decompressed block).
struct text_part {
  const vexa_uint8* pBuf;
  vexa_uint32 iLen;
};

// The checks tEXt and zTXt begin with: where the chunk stands, its least length iMinlen, and
// the keyword that opens it, which ends at a zero byte within the data and is not empty.
vexa_retcode check_text_start(vexa_handle pData, vexa_uint32 iRawlen, const vexa_uint8* pRawdata,
                              vexa_uint32 iMinlen, vexa_uint32* piKeywordlen) {
  if (!text_allowed(pData)) return report_error(pData, VEXA_SEQUENCEERROR);
  if (iRawlen < iMinlen) return report_error(pData, VEXA_BADLENGTH);
  const vexa_uint32 iKeywordlen = find_null(pRawdata, iRawlen);
  if (iKeywordlen == iRawlen) return report_error(pData, VEXA_NOSEPARATOR);
  if (iKeywordlen == 0) return report_error(pData, VEXA_EMPTYKEYWORD);
  *piKeywordlen = iKeywordlen;
  return VEXA_NOERROR;
}

// Hands a text to the application as zero-terminated copies that are released after the call;
// language tag and translated keyword exist only for iTXt and are null otherwise.
vexa_retcode give_text(vexa_handle pData, vexa_uint8 iType, text_part sKeyword, text_part sText,
                       const text_part* pLanguage, const text_part* pTranslation) {
  scoped_text sKeywordcopy(pData), sTextcopy(pData), sLanguagecopy(pData), sTranslationcopy(pData);
  if (vexa_retcode iRetcode = sKeywordcopy.copy(sKeyword.pBuf, sKeyword.iLen)) return iRetcode;
  if (vexa_retcode iRetcode = sTextcopy.copy(sText.pBuf, sText.iLen)) return iRetcode;
  if (pLanguage != nullptr) {
    if (vexa_retcode iRetcode = sLanguagecopy.copy(pLanguage->pBuf, pLanguage->iLen))
      return iRetcode;
    if (vexa_retcode iRetcode = sTranslationcopy.copy(pTranslation->pBuf, pTranslation->iLen))
      return iRetcode;
  }
  if (!pData->sCallbacks.fProcesstext(pData, iType, sKeywordcopy.zText, sTextcopy.zText,
                                      sLanguagecopy.zText, sTranslationcopy.zText))
    return report_error(pData, VEXA_APPSIGNALLED);
  return VEXA_NOERROR;
}

// Decompresses a text into *pBlock; the text is the first *piLen bytes of the block (no block at
// all for empty input). The block is released by its owner on every path.
vexa_retcode inflate_text(vexa_handle pData, text_part sCompressed, scoped_block* pBlock,
                          text_part* pText) {
  vexa_uint32 iLen = 0;
  if (vexa_retcode iRetcode = inflate_buffer(pData, sCompressed.pBuf, sCompressed.iLen,
                                             &pBlock->pBuf, &pBlock->iSize, &iLen))
    return iRetcode;
  *pText = {pBlock->pBuf, iLen};
  return VEXA_NOERROR;
}

vexa_retcode store_part(vexa_handle pData, text_part sPart, vexa_pchar* pzField,
                        vexa_uint32* piSizefield) {
  return store_text(pData, sPart.pBuf, sPart.iLen, pzField, piSizefield);
}

// The end of every text reader: the text goes to the application's processtext callback, when
// there is one, and into the record of type R, when chunks are stored. The record keeps the
// keyword, then what fFill(R&) adds, then the text (an exact copy: it is released with its size
// + 1 bytes, which is less than a decompression block).
template <typename R, typename G>
vexa_retcode finish_text(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_chunkhead** ppRecord,
                         vexa_uint8 iType, text_part sKeyword, text_part sText,
                         const text_part* pLanguage, const text_part* pTranslation, G fFill) {
  if (pData->sCallbacks.fProcesstext != nullptr)
    if (vexa_retcode iRetcode = give_text(pData, iType, sKeyword, sText, pLanguage, pTranslation))
      return iRetcode;
  return keep_chunk<R>(pData, pEntry, ppRecord, [&](R& r) {
    if (vexa_retcode iRetcode = store_part(pData, sKeyword, &r.zKeyword, &r.iKeywordsize))
      return iRetcode;
    if (vexa_retcode iRetcode = fFill(r)) return iRetcode;
    return store_part(pData, sText, &r.zText, &r.iTextsize);
  });
}

}  // namespace

vexa_retcode read_text(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  vexa_uint32 iKeywordlen;
  if (vexa_retcode iRetcode = check_text_start(pData, iRawlen, pRawdata, 2, &iKeywordlen))
    return iRetcode;
  const text_part sKeyword = {pRawdata, iKeywordlen};
  const text_part sText = {pRawdata + iKeywordlen + 1, iRawlen - iKeywordlen - 1};

  return finish_text<vexa_chunk_text>(pData, pEntry, ppRecord, VEXA_TYPE_TEXT, sKeyword, sText,
                                      nullptr, nullptr,
                                      [](vexa_chunk_text&) { return VEXA_NOERROR; });
}

vexa_retcode read_ztxt(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  vexa_uint32 iKeywordlen;
  if (vexa_retcode iRetcode = check_text_start(pData, iRawlen, pRawdata, 3, &iKeywordlen))
    return iRetcode;
  // The compression method byte follows the keyword's terminator.
  if (uint64_t(iKeywordlen) + 2 > iRawlen) return report_error(pData, VEXA_BADLENGTH);
  const vexa_uint8 iCompression = pRawdata[iKeywordlen + 1];
  if (iCompression != 0) return report_error(pData, VEXA_BADCOMPRESSION);
  const text_part sKeyword = {pRawdata, iKeywordlen};
  const text_part sCompressed = {pRawdata + iKeywordlen + 2, iRawlen - iKeywordlen - 2};

  // Nobody wants the text: it is not decompressed, so damaged data passes unnoticed.
  if (pData->sCallbacks.fProcesstext == nullptr && !pData->sProps.bStorechunks) return VEXA_NOERROR;
  scoped_block sBlock(pData);
  text_part sText;
  if (vexa_retcode iRetcode = inflate_text(pData, sCompressed, &sBlock, &sText)) return iRetcode;

  return finish_text<vexa_chunk_ztxt>(pData, pEntry, ppRecord, VEXA_TYPE_ZTXT, sKeyword, sText,
                                      nullptr, nullptr, [&](vexa_chunk_ztxt& r) {
                                        r.iCompression = iCompression;
                                        return VEXA_NOERROR;
                                      });
}

vexa_retcode read_itxt(vexa_handle pData, const vexa_chunkhead* pEntry, vexa_uint32 iRawlen,
                       vexa_uint8* pRawdata, vexa_chunkhead** ppRecord) {
  if (!text_allowed(pData)) return report_error(pData, VEXA_SEQUENCEERROR);
  if (iRawlen < 6) return report_error(pData, VEXA_BADLENGTH);
  // keyword, 0, compression flag, compression method, language tag, 0, translated keyword, 0,
  // text: the three zero bytes must lie within the data.
  const vexa_uint32 iKeywordlen = find_null(pRawdata, iRawlen);
  if (iKeywordlen == iRawlen) return report_error(pData, VEXA_NOSEPARATOR);
  if (uint64_t(iKeywordlen) + 3 > iRawlen) return report_error(pData, VEXA_BADLENGTH);
  const vexa_uint32 iLanguageat = iKeywordlen + 3;
  const vexa_uint32 iLanguagelen = find_null(pRawdata + iLanguageat, iRawlen - iLanguageat);
  if (iLanguagelen == iRawlen - iLanguageat) return report_error(pData, VEXA_NOSEPARATOR);
  const vexa_uint32 iTranslationat = iLanguageat + iLanguagelen + 1;
  const vexa_uint32 iTranslationlen =
      find_null(pRawdata + iTranslationat, iRawlen - iTranslationat);
  if (iTranslationlen == iRawlen - iTranslationat) return report_error(pData, VEXA_NOSEPARATOR);
  if (iKeywordlen == 0) return report_error(pData, VEXA_EMPTYKEYWORD);
  const vexa_uint8 iCompressionflag = pRawdata[iKeywordlen + 1];
  const vexa_uint8 iCompressionmethod = pRawdata[iKeywordlen + 2];
  if (iCompressionflag > 1) return report_error(pData, VEXA_BADCOMPRESSION);
  // The method means something only for compressed text; decoders ignore it otherwise.
  if (iCompressionflag == 1 && iCompressionmethod != 0)
    return report_error(pData, VEXA_BADCOMPRESSION);
  const vexa_uint32 iTextat = iTranslationat + iTranslationlen + 1;
  const text_part sKeyword = {pRawdata, iKeywordlen};
  const text_part sLanguage = {pRawdata + iLanguageat, iLanguagelen};
  const text_part sTranslation = {pRawdata + iTranslationat, iTranslationlen};
  const text_part sRawtext = {pRawdata + iTextat, iRawlen - iTextat};

  // Nobody wants the text: it is not decompressed, so damaged data passes unnoticed.
  if (pData->sCallbacks.fProcesstext == nullptr && !pData->sProps.bStorechunks) return VEXA_NOERROR;
  scoped_block sBlock(pData);
  text_part sText = sRawtext;
  if (iCompressionflag == 1)
    if (vexa_retcode iRetcode = inflate_text(pData, sRawtext, &sBlock, &sText)) return iRetcode;

  return finish_text<vexa_chunk_itxt>(
      pData, pEntry, ppRecord, VEXA_TYPE_ITXT, sKeyword, sText, &sLanguage, &sTranslation,
      [&](vexa_chunk_itxt& r) {
        r.iCompressionflag = iCompressionflag;
        r.iCompressionmethod = iCompressionmethod;
        if (vexa_retcode iRetcode = store_part(pData, sLanguage, &r.zLanguage, &r.iLanguagesize))
          return iRetcode;
        return store_part(pData, sTranslation, &r.zTranslation, &r.iTranslationsize);
      });
}

}  // namespace vexa

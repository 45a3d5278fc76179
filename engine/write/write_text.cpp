// Writers of the text chunks tEXt, zTXt and iTXt; compressed texts are deflated anew.
#include "engine/read/chunk_records.h"
#include "engine/read/reader_record.h"
#include "engine/write/writer.h"

namespace vexa {
namespace {

// Deflates a record's text into a block its owner releases.
vexa_retcode deflate_text(vexa_handle pData, vexa_pchar zText, vexa_uint32 iTextsize,
                          scoped_block* pBlock, vexa_uint32* piCompressed) {
  // The block receives the allocated size, which its release needs, while piCompressed receives
  // the shorter length of the finished stream. The two must not be swapped.
  return deflate_buffer(pData, reinterpret_cast<const vexa_uint8*>(zText), iTextsize, &pBlock->pBuf,
                        &pBlock->iSize, piCompressed);
}

}  // namespace

vexa_retcode write_text(vexa_handle pData, vexa_chunkhead* pRecord) {
  const vexa_chunk_text* p = as_record<vexa_chunk_text>(pRecord);
  // The text gets no terminator, since the chunk length marks its end: a 5-byte keyword and a
  // 10-byte text give 5 + 1 + 10 = 16 bytes.
  return write_composed(pData, pRecord, uint64_t(p->iKeywordsize) + 1 + p->iTextsize,
                        [&](chunk_data& o) {
                          o.bytes(p->zKeyword, p->iKeywordsize);
                          o.u8(0);
                          o.bytes(p->zText, p->iTextsize);
                        });
}

vexa_retcode write_ztxt(vexa_handle pData, vexa_chunkhead* pRecord) {
  const vexa_chunk_ztxt* p = as_record<vexa_chunk_ztxt>(pRecord);
  // An empty text still yields a short zlib stream, so the part after the method byte is never
  // missing.
  return write_deflated(pData, pRecord, p->zKeyword, p->iKeywordsize, p->iCompression,
                        reinterpret_cast<const vexa_uint8*>(p->zText), p->iTextsize);
}

vexa_retcode write_itxt(vexa_handle pData, vexa_chunkhead* pRecord) {
  const vexa_chunk_itxt* p = as_record<vexa_chunk_itxt>(pRecord);
  // Declared at function level because the compose step below copies from this block; it has to
  // live until write_composed returns.
  scoped_block sCompressed(pData);
  const vexa_uint8* pText = reinterpret_cast<const vexa_uint8*>(p->zText);
  vexa_uint32 iTextsize = p->iTextsize;
  // Only flag 1 compresses. Otherwise pText and iTextsize keep pointing at the record's plain
  // text, and the code below treats both cases alike.
  if (p->iCompressionflag == 1) {
    if (vexa_retcode iRetcode =
            deflate_text(pData, p->zText, p->iTextsize, &sCompressed, &iTextsize))
      return iRetcode;
    pText = sCompressed.pBuf;
  }
  // keyword, 0, flag, method, language tag, 0, translated keyword, 0, text
  const uint64_t iSize =
      uint64_t(p->iKeywordsize) + 3 + p->iLanguagesize + 1 + p->iTranslationsize + 1 + iTextsize;
  // The 3 in the size covers the keyword's zero, the flag and the method. With keyword 5, language
  // 2, no translation and text 10 the sum is 5 + 3 + 2 + 1 + 0 + 1 + 10 = 22, matching the writes
  // here.
  return write_composed(pData, pRecord, iSize, [&](chunk_data& o) {
    o.bytes(p->zKeyword, p->iKeywordsize);
    o.u8(0);
    o.u8(p->iCompressionflag);
    o.u8(p->iCompressionmethod);
    o.bytes(p->zLanguage, p->iLanguagesize);
    o.u8(0);
    o.bytes(p->zTranslation, p->iTranslationsize);
    o.u8(0);
    o.bytes(pText, iTextsize);
  });
}

}  // namespace vexa

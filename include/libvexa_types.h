/* libvexa scalar types, enumerations and callback types. */
#ifndef LIBVEXA_TYPES_H
#define LIBVEXA_TYPES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Gives the C API its fixed-width scalars, its result and chunk-id types, a few enumerations and
   the signatures of the functions an application hands to the engine. The handle points to a
   struct that is only declared here, so callers pass it around without seeing inside. Each
   callback except the two memory ones takes that handle first, which lets an application find its
   own state from it. Results come back through the return value or, for reads and writes, also
   through a count pointer. */
typedef uint32_t vexa_uint32;
typedef int32_t vexa_int32;
typedef uint64_t vexa_uint64;
typedef uint16_t vexa_uint16;
typedef int16_t vexa_int16;
typedef uint8_t vexa_uint8;
typedef int8_t vexa_int8;
typedef uint8_t vexa_bool; /* 0 is false, anything else true */
typedef void* vexa_ptr;
typedef char* vexa_pchar; /* zero-terminated text */
typedef double vexa_float;

typedef vexa_int32 vexa_retcode;  /* 0 is success */
/* IHDR is 0x49484452, so shifting right by 24 yields 'I' on a machine of either byte order. */
typedef vexa_uint32 vexa_chunkid; /* four letters, most significant first */

/* The engine handle; its record is private to the engine. */
typedef struct vexa_data_struct* vexa_handle;

typedef enum vexa_imgtypes {
  vexa_it_unknown = 0,
  vexa_it_png = 1,
  vexa_it_mng = 2,
  vexa_it_jng = 3
} vexa_imgtype;

typedef enum vexa_speedtypes {
  vexa_st_normal = 0,
  vexa_st_fast = 1,
  vexa_st_slow = 2,
  vexa_st_slowest = 3
} vexa_speedtype;

/* The JPEG library's DCT methods (same values as its J_DCT_METHOD). */
typedef enum vexajpeg_dctmethods {
  vexajpeg_dct_islow = 0,
  vexajpeg_dct_ifast = 1,
  vexajpeg_dct_float = 2
} vexajpeg_dctmethod;

typedef struct vexa_palette8e {
  vexa_uint8 iRed;
  vexa_uint8 iGreen;
  vexa_uint8 iBlue;
} vexa_palette8e;
/* As a function parameter this array type and the next decay to pointers, so sizeof there gives
   the pointer's size and not 768 or 256 bytes. */
typedef vexa_palette8e vexa_palette8[256];
typedef vexa_uint8 vexa_uint8arr[256];

/* Application callbacks. */
typedef vexa_ptr (*vexa_memalloc)(vexa_uint32 iLen);
typedef void (*vexa_memfree)(vexa_ptr pPtr, vexa_uint32 iLen);
typedef vexa_bool (*vexa_openstream)(vexa_handle hHandle);
typedef vexa_bool (*vexa_closestream)(vexa_handle hHandle);
/* The count in pRead is a separate signal from the return value: vexaplay.c returns true at end of
   file and lets the short count tell. */
typedef vexa_bool (*vexa_readdata)(vexa_handle hHandle, vexa_ptr pBuf, vexa_uint32 iBuflen,
                                   vexa_uint32* pRead);
typedef vexa_bool (*vexa_writedata)(vexa_handle hHandle, vexa_ptr pBuf, vexa_uint32 iBuflen,
                                    vexa_uint32* pWritten);
typedef vexa_bool (*vexa_errorproc)(vexa_handle hHandle, vexa_retcode iErrorcode,
                                    vexa_int8 iSeverity, vexa_chunkid iChunkname,
                                    vexa_uint32 iChunkseq, vexa_int32 iExtra1,
                                    vexa_int32 iExtra2, vexa_pchar zErrortext);
typedef vexa_bool (*vexa_traceproc)(vexa_handle hHandle, vexa_int32 iFuncnr, vexa_int32 iFuncseq,
                                    vexa_pchar zFuncname);
typedef vexa_bool (*vexa_processheader)(vexa_handle hHandle, vexa_uint32 iWidth,
                                        vexa_uint32 iHeight);
typedef vexa_bool (*vexa_processtext)(vexa_handle hHandle, vexa_uint8 iType, vexa_pchar zKeyword,
                                      vexa_pchar zText, vexa_pchar zLanguage,
                                      vexa_pchar zTranslation);
typedef vexa_bool (*vexa_processsave)(vexa_handle hHandle);
typedef vexa_bool (*vexa_processseek)(vexa_handle hHandle, vexa_pchar zName);
typedef vexa_bool (*vexa_processneed)(vexa_handle hHandle, vexa_pchar zKeyword);
typedef vexa_bool (*vexa_processmend)(vexa_handle hHandle, vexa_uint32 iIterationsdone,
                                      vexa_uint32 iIterationsleft);
typedef vexa_bool (*vexa_processunknown)(vexa_handle hHandle, vexa_chunkid iChunkid,
                                         vexa_uint32 iRawlen, vexa_ptr pRawdata);
typedef vexa_bool (*vexa_processterm)(vexa_handle hHandle, vexa_uint8 iTermaction,
                                      vexa_uint8 iIteraction, vexa_uint32 iDelay,
                                      vexa_uint32 iItermax);
/* Rows are fetched one at a time, so the application's buffer may have padding between them;
   vexaplay.c steps by the surface's pitch. */
typedef vexa_ptr (*vexa_getcanvasline)(vexa_handle hHandle, vexa_uint32 iLinenr);
typedef vexa_ptr (*vexa_getbkgdline)(vexa_handle hHandle, vexa_uint32 iLinenr);
typedef vexa_ptr (*vexa_getalphaline)(vexa_handle hHandle, vexa_uint32 iLinenr);
typedef vexa_bool (*vexa_refresh)(vexa_handle hHandle, vexa_uint32 iX, vexa_uint32 iY,
                                  vexa_uint32 iWidth, vexa_uint32 iHeight);
typedef vexa_uint32 (*vexa_gettickcount)(vexa_handle hHandle);
/* The callback need not sleep. vexaplay.c stores iMsecs, returns, and calls vexa_display_resume
   once the delay is over. */
typedef vexa_bool (*vexa_settimer)(vexa_handle hHandle, vexa_uint32 iMsecs);

#ifdef __cplusplus
}
#endif

#endif

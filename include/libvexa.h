/* libvexa: decoding and animation engine for MNG, PNG and JNG datastreams. */
#ifndef LIBVEXA_H
#define LIBVEXA_H

#include "libvexa_conf.h"
#include "libvexa_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes. Codes 14, 15 and 16 are not failures: they ask the application to wait. */
#define VEXA_NOERROR           0
/* The pixbuf loader singles this code out: set_engine_error reports it as insufficient memory and
   turns other engine codes into a corrupt image. preview_header also stores it itself when the
   canvas can't be made, because its callback can only return 0 and the reason would be lost. */
#define VEXA_NOMEMORY          1
#define VEXA_BADHANDLE         2
#define VEXA_NOCALLBACK        3
#define VEXA_EARLYEOF          4
#define VEXA_ZLIBFAILED        5
#define VEXA_JPEGFAILED        6
#define VEXA_LCMSFAILED        7
#define VEXA_NOOUTPUTPROFILE   8
#define VEXA_NOSRGBPROFILE     9
#define VEXA_BUFFEROVERRUN     10
#define VEXA_NOTNOW            11
#define VEXA_WRITEFAILED       12
#define VEXA_JPEGBUFTOOSMALL   13
/* The handle stays in use after this code. The loader's advance_preview keeps it, returns success,
   and goes on with vexa_display_resume when load_increment has appended more bytes. */
#define VEXA_READSUSPENDED     14
/* The loader takes this as the end of its preview rather than as a wait: a timer request means
   that the first frame is complete, so it cleans up the handle without an error and leaves the
   rest of the animation to the player. */
#define VEXA_TIMERWAIT         15
#define VEXA_SEEKWAIT          16
#define VEXA_LOOPNOCACHE       17
/* The numbers are grouped, not continuous: 1 to 17, 901 to 905, 999, then blocks that start one
   above a power of two, such as 1025 = 1024 + 1 and 2049 = 2048 + 1. Applications compile these
   values in, so a new code needs an unused number and an existing one can't be renumbered without
   rebuilding them. */
#define VEXA_APPIOFAILED       901
#define VEXA_APPTIMERFAILED    902
#define VEXA_APPCMSFAILED      903
#define VEXA_APPSIGNALLED      904
#define VEXA_APPTRACEFAILED    905
#define VEXA_INTERNALERROR     999
#define VEXA_BADSIGNATURE      1025
/* The number 1026 isn't used in this block, so the codes can't serve as a gapless table index
   starting at 1025. */
#define VEXA_BADCRC            1027
#define VEXA_BADLENGTH         1028
#define VEXA_SEQUENCEERROR     1029
#define VEXA_NOTALLOWEDHERE    1030
#define VEXA_NOTREPEATABLE     1031
#define VEXA_NOPLTE            1032
#define VEXA_NOIDAT            1033
#define VEXA_EMPTYCHUNK        1034
#define VEXA_BADGLOBALLENGTH   1035
#define VEXA_BADBITDEPTH       1036
#define VEXA_BADCOLORTYPE      1037
#define VEXA_BADCOMPRESSION    1038
#define VEXA_BADFILTER         1039
#define VEXA_BADINTERLACE      1040
#define VEXA_IDATTOOSHORT      1041
#define VEXA_PALETTERANGE      1042
#define VEXA_NOSEPARATOR       1043
#define VEXA_EMPTYKEYWORD      1044
#define VEXA_NOSUCHOBJECT      1045
#define VEXA_DUPLICATEOBJECT   1046
#define VEXA_IDATTOOLONG       1047
#define VEXA_BADSAMPLEDEPTH    1048
#define VEXA_BADOFFSETTYPE     1049
#define VEXA_BADENTRYTYPE      1050
#define VEXA_TRAILINGNULL      1051
#define VEXA_BADIMAGETYPE      1052
#define VEXA_BADDELTATYPE      1053
#define VEXA_INDEXRANGE        1054
#define VEXA_JDATTOOLONG       1055
#define VEXA_JFIFMISMATCH      1056
#define VEXA_BADFILLMETHOD     1057
#define VEXA_NOTCONCRETE       1058
#define VEXA_NOALPHATARGET     1059
#define VEXA_TOOCOMPLEX        1060
#define VEXA_CRITICALUNKNOWN   1061
#define VEXA_NEEDUNMET         1062
#define VEXA_BADDELTAOP        1063
#define VEXA_BADMETHOD         1064
#define VEXA_BADCANVASSTYLE    2049
#define VEXA_WRONGCHUNK        2050
#define VEXA_NOSUCHENTRY       2051
#define VEXA_NOHEADER          2052
#define VEXA_NOPARENT          2053
#define VEXA_NOMHDR            2054
#define VEXA_IMAGETOOBIG       4097
#define VEXA_NOTANIMATION      4098
#define VEXA_FRAMERANGE        4099
#define VEXA_LAYERRANGE        4100
#define VEXA_TIMERANGE         4101
#define VEXA_NOTIMPLEMENTED    4102
#define VEXA_FROZEN            8193

/* Canvas styles: the pixel layout of the application's canvas rows. */
#define VEXA_CANVAS_RGB8 0x00000000
/* The styles are built from bits. The lowest bit separates the pairs with reversed colour order:
   0x0000 and 0x0001, 0x1000 and 0x1001, 0x3000 and 0x3001. Bit 0x1000 is set in each style that
   has an alpha sample. */
#define VEXA_CANVAS_BGR8 0x00000001
/* The loader picks this style because a GdkPixbuf with alpha holds non-premultiplied R, G, B, A
   bytes in that order. The engine can then write straight into the pixbuf's rows with no
   conversion. */
#define VEXA_CANVAS_RGBA8 0x00001000
#define VEXA_CANVAS_BGRA8 0x00001001
/* This is 0x1000 | 0x2000: the alpha bit plus a second bit found only in the two styles that put
   alpha before the colours. */
#define VEXA_CANVAS_ARGB8 0x00003000
#define VEXA_CANVAS_ABGR8 0x00003001
/* This is 0x1000 | 0x4000, and it is the only style with bit 0x4000. */
#define VEXA_CANVAS_RGB8_A8 0x00005000
/* This is VEXA_CANVAS_BGRA8 (0x1001) with bit 0x8000 added. Colours in a premultiplied layout are
   already scaled by alpha, so its rows can't be swapped with those of VEXA_CANVAS_BGRA8 even
   though the byte order is the same. */
#define VEXA_CANVAS_BGRA8PM 0x00009001

/* Background-line styles. */
#define VEXA_BKGD_RGB8 0x00000000
/* These two values equal VEXA_CANVAS_RGB8 and VEXA_CANVAS_BGR8, so a number alone doesn't tell
   which set it came from. What matters is which setter it is passed to. */
#define VEXA_BKGD_BGR8 0x00000001

/* Text types passed to processtext. */
#define VEXA_TYPE_TEXT 0
/* In PNG, tEXt and zTXt hold Latin-1 text and iTXt holds UTF-8, so the type matters to a handler
   that converts text for display. */
#define VEXA_TYPE_ZTXT 1
#define VEXA_TYPE_ITXT 2

/* Life cycle. */
VEXA_EXPORT vexa_handle vexa_initialize(vexa_ptr pUserdata, vexa_memalloc fMemalloc,
                                        vexa_memfree fMemfree, vexa_traceproc fTraceproc);
VEXA_EXPORT vexa_retcode vexa_reset(vexa_handle hHandle);
/* Takes the address of the handle, not the handle. The loader depends on the variable being null
   afterwards: advance_preview cleans up hPreview when the preview ends, and ~Context later tests
   the same field to decide whether there is still something to release. */
VEXA_EXPORT vexa_retcode vexa_cleanup(vexa_handle* hHandle);

/* Versions. */
VEXA_EXPORT vexa_pchar vexa_version_text(void);
/* A call is answered by the library loaded at run time, while VEXA_VERSION_SO is fixed when the
   application is compiled. Comparing the two shows whether headers and library belong together. */
VEXA_EXPORT vexa_uint8 vexa_version_so(void);
VEXA_EXPORT vexa_uint8 vexa_version_dll(void);
/* The major, minor and release numbers are the parts of the version text: "1.0.2" gives 1, 0 and
   2. In libvexa_conf.h the text and the three numbers are separate macros, so a new version has to
   change them together. */
VEXA_EXPORT vexa_uint8 vexa_version_major(void);
VEXA_EXPORT vexa_uint8 vexa_version_minor(void);
VEXA_EXPORT vexa_uint8 vexa_version_release(void);

/* Callback registry. */
VEXA_EXPORT vexa_retcode vexa_setcb_memalloc(vexa_handle hHandle, vexa_memalloc fmemalloc);
VEXA_EXPORT vexa_memalloc vexa_getcb_memalloc(vexa_handle hHandle);
/* This function and the allocator must match, since a block from one has to be releasable by the
   other. The loader pairs g_try_malloc0, which zeroes the block and returns null when memory runs
   out, with g_free. The block's length is passed too, for allocators that need it; g_free doesn't. */
VEXA_EXPORT vexa_retcode vexa_setcb_memfree(vexa_handle hHandle, vexa_memfree fmemfree);
VEXA_EXPORT vexa_memfree vexa_getcb_memfree(vexa_handle hHandle);
/* The open and close callbacks report success by returning nonzero. The loader's do nothing else,
   because its bytes are already in memory and there is no file to open. */
VEXA_EXPORT vexa_retcode vexa_setcb_openstream(vexa_handle hHandle, vexa_openstream fopenstream);
VEXA_EXPORT vexa_openstream vexa_getcb_openstream(vexa_handle hHandle);
VEXA_EXPORT vexa_retcode vexa_setcb_closestream(vexa_handle hHandle, vexa_closestream fclosestream);
VEXA_EXPORT vexa_closestream vexa_getcb_closestream(vexa_handle hHandle);
/* The callback stores the number of bytes delivered through its last argument, and that may be
   fewer than requested. With 100 bytes received and 90 already fed, a request for 64 makes
   preview_read copy 10 and move iFed to 100; the next request gets 0. Both calls return 1, because
   running short is not an I/O failure. */
VEXA_EXPORT vexa_retcode vexa_setcb_readdata(vexa_handle hHandle, vexa_readdata freaddata);
VEXA_EXPORT vexa_readdata vexa_getcb_readdata(vexa_handle hHandle);
VEXA_EXPORT vexa_retcode vexa_setcb_writedata(vexa_handle hHandle, vexa_writedata fwritedata);
VEXA_EXPORT vexa_writedata vexa_getcb_writedata(vexa_handle hHandle);
/* The loader's callback keeps only the first error, so a later one can't hide the cause, and
   returns 0. Return codes must still be checked, since some failures come back without a call to
   this callback. */
VEXA_EXPORT vexa_retcode vexa_setcb_errorproc(vexa_handle hHandle, vexa_errorproc ferrorproc);
VEXA_EXPORT vexa_errorproc vexa_getcb_errorproc(vexa_handle hHandle);
/* The loader makes its canvas here, since the size isn't known earlier, and selects the canvas
   style before any row is used. Returning 0 stops the decoding. It does so on purpose when
   size_func sets a dimension to 0, and records that in bSizeonly so that the resulting code isn't
   reported as a failure. */
VEXA_EXPORT vexa_retcode vexa_setcb_processheader(vexa_handle hHandle, vexa_processheader fprocessheader);
VEXA_EXPORT vexa_processheader vexa_getcb_processheader(vexa_handle hHandle);
VEXA_EXPORT vexa_retcode vexa_setcb_processtext(vexa_handle hHandle, vexa_processtext fprocesstext);
VEXA_EXPORT vexa_processtext vexa_getcb_processtext(vexa_handle hHandle);
VEXA_EXPORT vexa_retcode vexa_setcb_processsave(vexa_handle hHandle, vexa_processsave fprocesssave);
VEXA_EXPORT vexa_processsave vexa_getcb_processsave(vexa_handle hHandle);
VEXA_EXPORT vexa_retcode vexa_setcb_processseek(vexa_handle hHandle, vexa_processseek fprocessseek);
VEXA_EXPORT vexa_processseek vexa_getcb_processseek(vexa_handle hHandle);
VEXA_EXPORT vexa_retcode vexa_setcb_processneed(vexa_handle hHandle, vexa_processneed fprocessneed);
VEXA_EXPORT vexa_processneed vexa_getcb_processneed(vexa_handle hHandle);
VEXA_EXPORT vexa_retcode vexa_setcb_processmend(vexa_handle hHandle, vexa_processmend fprocessmend);
VEXA_EXPORT vexa_processmend vexa_getcb_processmend(vexa_handle hHandle);
VEXA_EXPORT vexa_retcode vexa_setcb_processunknown(vexa_handle hHandle, vexa_processunknown fprocessunknown);
VEXA_EXPORT vexa_processunknown vexa_getcb_processunknown(vexa_handle hHandle);
VEXA_EXPORT vexa_retcode vexa_setcb_processterm(vexa_handle hHandle, vexa_processterm fprocessterm);
VEXA_EXPORT vexa_processterm vexa_getcb_processterm(vexa_handle hHandle);
/* The callback returns the address of the first byte of row y, and the row must have room for a
   full line in the chosen style. preview_line multiplies y by the pixbuf's rowstride, which can
   exceed width * 4 because of padding: with a stride of 40, row 2 starts at byte 80. It returns
   null when there is no canvas or y is past the last row. */
VEXA_EXPORT vexa_retcode vexa_setcb_getcanvasline(vexa_handle hHandle, vexa_getcanvasline fgetcanvasline);
VEXA_EXPORT vexa_getcanvasline vexa_getcb_getcanvasline(vexa_handle hHandle);
VEXA_EXPORT vexa_retcode vexa_setcb_getbkgdline(vexa_handle hHandle, vexa_getbkgdline fgetbkgdline);
VEXA_EXPORT vexa_getbkgdline vexa_getcb_getbkgdline(vexa_handle hHandle);
VEXA_EXPORT vexa_retcode vexa_setcb_getalphaline(vexa_handle hHandle, vexa_getalphaline fgetalphaline);
VEXA_EXPORT vexa_getalphaline vexa_getcb_getalphaline(vexa_handle hHandle);
/* The rectangle comes as x, y, width and height. preview_refresh clips it to the canvas: at x = 90
   on a canvas 100 wide, a width of 20 becomes 10. It rejects x >= width first, because the
   unsigned subtraction width - x would otherwise wrap to a huge number. */
VEXA_EXPORT vexa_retcode vexa_setcb_refresh(vexa_handle hHandle, vexa_refresh frefresh);
VEXA_EXPORT vexa_refresh vexa_getcb_refresh(vexa_handle hHandle);
/* The loader's clock always answers 0. It can stand still because the preview is dropped at the
   first timer request, so no delay is ever measured. */
VEXA_EXPORT vexa_retcode vexa_setcb_gettickcount(vexa_handle hHandle, vexa_gettickcount fgettickcount);
VEXA_EXPORT vexa_gettickcount vexa_getcb_gettickcount(vexa_handle hHandle);
/* The callback only has to accept the request; the wait itself is up to the application. The
   loader returns 1 without starting a timer and acts on VEXA_TIMERWAIT instead. */
VEXA_EXPORT vexa_retcode vexa_setcb_settimer(vexa_handle hHandle, vexa_settimer fsettimer);
VEXA_EXPORT vexa_settimer vexa_getcb_settimer(vexa_handle hHandle);

/* Reading, displaying and writing. */
VEXA_EXPORT vexa_retcode vexa_read(vexa_handle hHandle);
VEXA_EXPORT vexa_retcode vexa_read_resume(vexa_handle hHandle);
/* Called once to start a datastream. The loader uses it only on the handle it has just created and
   set up; after a suspension it calls vexa_display_resume, not this function again. */
VEXA_EXPORT vexa_retcode vexa_readdisplay(vexa_handle hHandle);
VEXA_EXPORT vexa_retcode vexa_display(vexa_handle hHandle);
VEXA_EXPORT vexa_retcode vexa_display_resume(vexa_handle hHandle);
VEXA_EXPORT vexa_retcode vexa_display_freeze(vexa_handle hHandle);
VEXA_EXPORT vexa_retcode vexa_display_reset(vexa_handle hHandle);
VEXA_EXPORT vexa_retcode vexa_display_goframe(vexa_handle hHandle, vexa_uint32 iFramenr);
VEXA_EXPORT vexa_retcode vexa_display_golayer(vexa_handle hHandle, vexa_uint32 iLayernr);
VEXA_EXPORT vexa_retcode vexa_display_gotime(vexa_handle hHandle, vexa_uint32 iPlaytime);
VEXA_EXPORT vexa_retcode vexa_write(vexa_handle hHandle);
VEXA_EXPORT vexa_retcode vexa_create(vexa_handle hHandle);

/* Errors. */
VEXA_EXPORT vexa_retcode vexa_getlasterror(vexa_handle hHandle, vexa_int8* iSeverity,
                                           vexa_chunkid* iChunkname, vexa_uint32* iChunkseq,
                                           vexa_int32* iExtra1, vexa_int32* iExtra2,
                                           vexa_pchar* zErrortext);
VEXA_EXPORT vexa_bool vexa_process_error(vexa_handle hHandle, vexa_retcode iError,
                                         vexa_int32 iExtra1, vexa_int32 iExtra2);
/* Lets the application record a code as the last error. advance_preview uses it when
   vexa_getlasterror returns a different code from the one the failed call returned: it stores that
   code with both extras 0, then asks again to get the matching text. */
VEXA_EXPORT vexa_bool vexa_store_error(vexa_handle hHandle, vexa_retcode iError,
                                       vexa_int32 iExtra1, vexa_int32 iExtra2);

/* Run-data reset and drop operations (no handle check). */
VEXA_EXPORT vexa_retcode vexa_reset_rundata(vexa_handle hHandle);
VEXA_EXPORT vexa_retcode vexa_drop_chunks(vexa_handle hHandle);
VEXA_EXPORT vexa_retcode vexa_drop_objects(vexa_handle hHandle, vexa_bool bDropaniobj);
VEXA_EXPORT vexa_retcode vexa_drop_savedata(vexa_handle hHandle);
/* The only function in this header without the vexa_ prefix. With C linkage the spelling is the
   exported symbol, so renaming it would break programs that already link to it. */
VEXA_EXPORT vexa_retcode cleanup_errors(vexa_handle hHandle);

/* Properties. */
VEXA_EXPORT vexa_retcode vexa_set_userdata(vexa_handle hHandle, vexa_ptr value);
/* Callbacks receive the handle as their way back to the application's state, so this pointer is
   what connects them. The loader passes its Context to vexa_initialize and context_of casts it
   back; the cast is unchecked, so the type stored and the type read must be the same. */
VEXA_EXPORT vexa_ptr vexa_get_userdata(vexa_handle hHandle);
/* The style has to agree with the rows that getcanvasline returns, so the loader sets it in the
   header callback, before any row is requested, and gives up if the call doesn't return
   VEXA_NOERROR. */
VEXA_EXPORT vexa_retcode vexa_set_canvasstyle(vexa_handle hHandle, vexa_uint32 value);
VEXA_EXPORT vexa_uint32 vexa_get_canvasstyle(vexa_handle hHandle);
VEXA_EXPORT vexa_retcode vexa_set_bkgdstyle(vexa_handle hHandle, vexa_uint32 value);
VEXA_EXPORT vexa_uint32 vexa_get_bkgdstyle(vexa_handle hHandle);
VEXA_EXPORT vexa_retcode vexa_set_usebkgd(vexa_handle hHandle, vexa_bool value);
VEXA_EXPORT vexa_bool vexa_get_usebkgd(vexa_handle hHandle);
VEXA_EXPORT vexa_retcode vexa_set_srgb(vexa_handle hHandle, vexa_bool value);
VEXA_EXPORT vexa_bool vexa_get_srgb(vexa_handle hHandle);
VEXA_EXPORT vexa_retcode vexa_set_viewgamma(vexa_handle hHandle, vexa_float value);
VEXA_EXPORT vexa_float vexa_get_viewgamma(vexa_handle hHandle);
VEXA_EXPORT vexa_retcode vexa_set_displaygamma(vexa_handle hHandle, vexa_float value);
VEXA_EXPORT vexa_float vexa_get_displaygamma(vexa_handle hHandle);
VEXA_EXPORT vexa_retcode vexa_set_dfltimggamma(vexa_handle hHandle, vexa_float value);
VEXA_EXPORT vexa_float vexa_get_dfltimggamma(vexa_handle hHandle);
VEXA_EXPORT vexa_retcode vexa_set_viewgammaint(vexa_handle hHandle, vexa_uint32 value);
VEXA_EXPORT vexa_uint32 vexa_get_viewgammaint(vexa_handle hHandle);
VEXA_EXPORT vexa_retcode vexa_set_displaygammaint(vexa_handle hHandle, vexa_uint32 value);
VEXA_EXPORT vexa_uint32 vexa_get_displaygammaint(vexa_handle hHandle);
VEXA_EXPORT vexa_retcode vexa_set_dfltimggammaint(vexa_handle hHandle, vexa_uint32 value);
VEXA_EXPORT vexa_uint32 vexa_get_dfltimggammaint(vexa_handle hHandle);
VEXA_EXPORT vexa_retcode vexa_set_storechunks(vexa_handle hHandle, vexa_bool value);
VEXA_EXPORT vexa_bool vexa_get_storechunks(vexa_handle hHandle);
VEXA_EXPORT vexa_retcode vexa_set_sectionbreaks(vexa_handle hHandle, vexa_bool value);
VEXA_EXPORT vexa_bool vexa_get_sectionbreaks(vexa_handle hHandle);
VEXA_EXPORT vexa_retcode vexa_set_cacheplayback(vexa_handle hHandle, vexa_bool value);
VEXA_EXPORT vexa_bool vexa_get_cacheplayback(vexa_handle hHandle);
VEXA_EXPORT vexa_retcode vexa_set_doprogressive(vexa_handle hHandle, vexa_bool value);
VEXA_EXPORT vexa_bool vexa_get_doprogressive(vexa_handle hHandle);
/* The loader switches this on before the first read. Its read callback often delivers less than
   requested simply because the rest hasn't arrived, and in this mode that leads to
   VEXA_READSUSPENDED instead of being taken for the end of the data. */
VEXA_EXPORT vexa_retcode vexa_set_suspensionmode(vexa_handle hHandle, vexa_bool value);
VEXA_EXPORT vexa_bool vexa_get_suspensionmode(vexa_handle hHandle);
VEXA_EXPORT vexa_retcode vexa_set_speed(vexa_handle hHandle, vexa_speedtype value);
VEXA_EXPORT vexa_speedtype vexa_get_speed(vexa_handle hHandle);
VEXA_EXPORT vexa_retcode vexa_set_maxcanvaswidth(vexa_handle hHandle, vexa_uint32 value);
VEXA_EXPORT vexa_uint32 vexa_get_maxcanvaswidth(vexa_handle hHandle);
VEXA_EXPORT vexa_retcode vexa_set_maxcanvasheight(vexa_handle hHandle, vexa_uint32 value);
VEXA_EXPORT vexa_uint32 vexa_get_maxcanvasheight(vexa_handle hHandle);
/* The most memory, in bytes, the engine may hold for the handle's datastream: everything the
   engine and its libraries allocate for it (image objects, stored chunks, animation records,
   row buffers, zlib's and lcms2's blocks, libjpeg's buffers) together; the application's
   canvas is not counted. An allocation that would pass it fails with VEXA_NOMEMORY, reported; the
   handle stays usable. 0 means no limit; the default is 1 GiB. */
VEXA_EXPORT vexa_retcode vexa_set_memorylimit(vexa_handle hHandle, vexa_uint64 value);
/* The loader leaves the limit at its default, and its canvas comes on top of that. new_canvas
   allows up to 2^30 bytes, for instance 16384 x 16384 pixels at 4 bytes each, so a preview can
   need close to 2 GiB in all. */
VEXA_EXPORT vexa_uint64 vexa_get_memorylimit(vexa_handle hHandle);
/* The value is signed because zlib's levels run from 0 (no compression) to 9, with -1 for its
   default. */
VEXA_EXPORT vexa_retcode vexa_set_zlib_level(vexa_handle hHandle, vexa_int32 value);
VEXA_EXPORT vexa_int32 vexa_get_zlib_level(vexa_handle hHandle);
/* Deflate, Z_DEFLATED, is the only method zlib defines. */
VEXA_EXPORT vexa_retcode vexa_set_zlib_method(vexa_handle hHandle, vexa_int32 value);
VEXA_EXPORT vexa_int32 vexa_get_zlib_method(vexa_handle hHandle);
/* The base-two logarithm of zlib's window size: 15 means 32768 bytes, which is also the largest
   window PNG allows. */
VEXA_EXPORT vexa_retcode vexa_set_zlib_windowbits(vexa_handle hHandle, vexa_int32 value);
VEXA_EXPORT vexa_int32 vexa_get_zlib_windowbits(vexa_handle hHandle);
/* In zlib this runs from 1 to 9 and trades memory for speed and compression. */
VEXA_EXPORT vexa_retcode vexa_set_zlib_memlevel(vexa_handle hHandle, vexa_int32 value);
VEXA_EXPORT vexa_int32 vexa_get_zlib_memlevel(vexa_handle hHandle);
VEXA_EXPORT vexa_retcode vexa_set_zlib_strategy(vexa_handle hHandle, vexa_int32 value);
VEXA_EXPORT vexa_int32 vexa_get_zlib_strategy(vexa_handle hHandle);
VEXA_EXPORT vexa_retcode vexa_set_zlib_maxidat(vexa_handle hHandle, vexa_uint32 value);
VEXA_EXPORT vexa_uint32 vexa_get_zlib_maxidat(vexa_handle hHandle);
VEXA_EXPORT vexa_retcode vexa_set_jpeg_dctmethod(vexa_handle hHandle, vexajpeg_dctmethod value);
VEXA_EXPORT vexajpeg_dctmethod vexa_get_jpeg_dctmethod(vexa_handle hHandle);
/* libjpeg's quality scale runs from 0 to 100; a higher value gives larger files with less loss. */
VEXA_EXPORT vexa_retcode vexa_set_jpeg_quality(vexa_handle hHandle, vexa_int32 value);
VEXA_EXPORT vexa_int32 vexa_get_jpeg_quality(vexa_handle hHandle);
/* In libjpeg, 0 means no smoothing and 100 is the strongest. */
VEXA_EXPORT vexa_retcode vexa_set_jpeg_smoothing(vexa_handle hHandle, vexa_int32 value);
VEXA_EXPORT vexa_int32 vexa_get_jpeg_smoothing(vexa_handle hHandle);
VEXA_EXPORT vexa_retcode vexa_set_jpeg_progressive(vexa_handle hHandle, vexa_bool value);
VEXA_EXPORT vexa_bool vexa_get_jpeg_progressive(vexa_handle hHandle);
/* Optimised Huffman tables make libjpeg go over the image an extra time and buffer it meanwhile,
   in exchange for smaller output. */
VEXA_EXPORT vexa_retcode vexa_set_jpeg_optimized(vexa_handle hHandle, vexa_bool value);
VEXA_EXPORT vexa_bool vexa_get_jpeg_optimized(vexa_handle hHandle);
VEXA_EXPORT vexa_retcode vexa_set_jpeg_maxjdat(vexa_handle hHandle, vexa_uint32 value);
VEXA_EXPORT vexa_uint32 vexa_get_jpeg_maxjdat(vexa_handle hHandle);
VEXA_EXPORT vexa_retcode vexa_set_bgcolor(vexa_handle hHandle, vexa_uint16 iRed,
                                          vexa_uint16 iGreen, vexa_uint16 iBlue);
VEXA_EXPORT vexa_retcode vexa_get_bgcolor(vexa_handle hHandle, vexa_uint16* iRed,
                                          vexa_uint16* iGreen, vexa_uint16* iBlue);
VEXA_EXPORT vexa_retcode vexa_set_outputprofile(vexa_handle hHandle, vexa_pchar zFilename);
/* Takes the profile from memory. The size has to be passed because a profile is binary data and
   may contain zero bytes, so its end can't be found from its content. */
VEXA_EXPORT vexa_retcode vexa_set_outputprofile2(vexa_handle hHandle, vexa_uint32 iProfilesize,
                                                 vexa_ptr pProfile);
VEXA_EXPORT vexa_retcode vexa_set_outputsrgb(vexa_handle hHandle);
VEXA_EXPORT vexa_retcode vexa_set_srgbprofile(vexa_handle hHandle, vexa_pchar zFilename);
VEXA_EXPORT vexa_retcode vexa_set_srgbprofile2(vexa_handle hHandle, vexa_uint32 iProfilesize,
                                               vexa_ptr pProfile);
VEXA_EXPORT vexa_retcode vexa_set_srgbimplicit(vexa_handle hHandle);
VEXA_EXPORT vexa_retcode vexa_set_maxcanvassize(vexa_handle hHandle, vexa_uint32 iMaxwidth,
                                                vexa_uint32 iMaxheight);

/* Datastream information and display progress. */
VEXA_EXPORT vexa_imgtype vexa_get_sigtype(vexa_handle hHandle);
VEXA_EXPORT vexa_imgtype vexa_get_imagetype(vexa_handle hHandle);
VEXA_EXPORT vexa_uint32 vexa_get_imagewidth(vexa_handle hHandle);
VEXA_EXPORT vexa_uint32 vexa_get_imageheight(vexa_handle hHandle);
VEXA_EXPORT vexa_uint32 vexa_get_ticks(vexa_handle hHandle);
VEXA_EXPORT vexa_uint32 vexa_get_framecount(vexa_handle hHandle);
VEXA_EXPORT vexa_uint32 vexa_get_layercount(vexa_handle hHandle);
VEXA_EXPORT vexa_uint32 vexa_get_playtime(vexa_handle hHandle);
VEXA_EXPORT vexa_uint32 vexa_get_simplicity(vexa_handle hHandle);
VEXA_EXPORT vexa_uint8 vexa_get_alphadepth(vexa_handle hHandle);
VEXA_EXPORT vexa_uint32 vexa_get_imagelevel(vexa_handle hHandle);
VEXA_EXPORT vexa_uint8 vexa_get_bitdepth(vexa_handle hHandle);
VEXA_EXPORT vexa_uint8 vexa_get_colortype(vexa_handle hHandle);
VEXA_EXPORT vexa_uint8 vexa_get_compression(vexa_handle hHandle);
VEXA_EXPORT vexa_uint8 vexa_get_filter(vexa_handle hHandle);
VEXA_EXPORT vexa_uint8 vexa_get_interlace(vexa_handle hHandle);
/* JNG stores alpha apart from the JPEG colour data, and its header gives the alpha its own depth,
   compression, filter and interlace values. PNG has a single set for the whole image. */
VEXA_EXPORT vexa_uint8 vexa_get_alphabitdepth(vexa_handle hHandle);
VEXA_EXPORT vexa_uint8 vexa_get_alphacompression(vexa_handle hHandle);
VEXA_EXPORT vexa_uint8 vexa_get_alphafilter(vexa_handle hHandle);
VEXA_EXPORT vexa_uint8 vexa_get_alphainterlace(vexa_handle hHandle);
VEXA_EXPORT vexa_uint8 vexa_get_refreshpass(vexa_handle hHandle);
VEXA_EXPORT vexa_uint32 vexa_get_starttime(vexa_handle hHandle);
VEXA_EXPORT vexa_uint32 vexa_get_runtime(vexa_handle hHandle);
VEXA_EXPORT vexa_uint32 vexa_get_currentframe(vexa_handle hHandle);
VEXA_EXPORT vexa_uint32 vexa_get_currentlayer(vexa_handle hHandle);
VEXA_EXPORT vexa_uint32 vexa_get_currentplaytime(vexa_handle hHandle);

/* Status queries. */
VEXA_EXPORT vexa_bool vexa_status_error(vexa_handle hHandle);
VEXA_EXPORT vexa_bool vexa_status_reading(vexa_handle hHandle);
VEXA_EXPORT vexa_bool vexa_status_suspendbreak(vexa_handle hHandle);
VEXA_EXPORT vexa_bool vexa_status_creating(vexa_handle hHandle);
VEXA_EXPORT vexa_bool vexa_status_writing(vexa_handle hHandle);
VEXA_EXPORT vexa_bool vexa_status_displaying(vexa_handle hHandle);
VEXA_EXPORT vexa_bool vexa_status_running(vexa_handle hHandle);
/* A pending timer doesn't by itself mean that a frame has ended, since the engine also pauses
   inside frames. Code that counts or saves frames must ask vexa_status_frametimer as well. */
VEXA_EXPORT vexa_bool vexa_status_timerbreak(vexa_handle hHandle);
/* True while the pending timer ends a frame (an interframe delay, or the wait before a
   repetition); false for a pause inside a frame that only hands control back (a progressive
   refresh, a loop's hand-back) and when no timer is pending. */
VEXA_EXPORT vexa_bool vexa_status_frametimer(vexa_handle hHandle);

#ifdef __cplusplus
}
#endif

#endif

// The engine handle record. One record per datastream, made of sub-records, one per owner, so
// that a reset, a snapshot or a counter restart is a record copy. The record is allocated
// zero-filled, and vexa_reset returns every sub-record that is not kept across a reset to zero.
#pragma once

#include <zlib.h>

#include "engine/core/chunk_fields.h"
#include "engine/core/resume.h"
#include "libvexa.h"

// ISA-L's inflate state stays opaque here; only the inflate glue includes ISA-L.
struct inflate_state;

// The lcms types stay opaque here so that only the colour glue includes lcms.
using vexa_cmsprofile = void*;
using vexa_cmstransform = void*;

namespace vexa {

constexpr vexa_uint32 kHandleMagic = 0x56455841;  // "VEXA"

// A count, delay or timeout of 2^31 - 1 means for ever (LOOP, TERM, FRAM).
constexpr vexa_uint32 kForever = 0x7FFFFFFF;

struct vexa_chunkhead;
struct vexa_objheader;
struct vexa_image;
struct vexa_imagedata;
struct vexa_savedata;

// A per-row routine of the pixel pipeline.
using vexa_rowroutine = vexa_retcode (*)(vexa_handle);

// A rectangle by its edges: left and top inclusive, right and bottom exclusive.
struct vexa_box {
  vexa_int32 iLeft;
  vexa_int32 iRight;
  vexa_int32 iTop;
  vexa_int32 iBottom;
};

// What the header chunk (MHDR, or IHDR/JHDR of a stand-alone image) tells the application.
struct vexa_headerinfo {
  vexa_imgtype iSigtype;
  vexa_imgtype iImagetype;
  // MHDR's fields; a stand-alone image sets the width and height and leaves the rest 0.
  vexa_mhdr_fields sHeader;
  vexa_uint8 iAlphadepth;
  vexa_uint32 iImagelevel;
};

// Properties the application sets; kept across a reset.
struct vexa_properties {
  vexa_uint32 iCanvasstyle;
  vexa_uint32 iBkgdstyle;
  vexa_uint16 iBGred;
  vexa_uint16 iBGgreen;
  vexa_uint16 iBGblue;
  vexa_bool bUseBKGD;
  vexa_bool bIssRGB;
  vexa_cmsprofile pOutputprofile;
  vexa_cmsprofile pSRGBprofile;
  // Changes whenever either profile above is replaced or created: transforms built against
  // the profiles before are stale.
  vexa_uint32 iProfileserial;
  vexa_float dViewgamma;
  vexa_float dDisplaygamma;
  vexa_float dDfltimggamma;
  vexa_bool bStorechunks;
  vexa_bool bSectionbreaks;
  vexa_bool bCacheplayback;
  vexa_bool bDoprogressive;
  vexa_bool bSuspensionmode;
  vexa_speedtype iSpeed;
  vexa_uint32 iMaxwidth;
  vexa_uint32 iMaxheight;
  vexa_uint64 iMemorylimit;  // bytes the engine may hold for this handle; 0 is no limit
  // zlib and JPEG settings of the writer
  vexa_int32 iZlevel;
  vexa_int32 iZmethod;
  vexa_int32 iZwindowbits;
  vexa_int32 iZmemlevel;
  vexa_int32 iZstrategy;
  vexa_uint32 iMaxIDAT;
  vexa_int32 iJPEGdctmethod;
  vexa_int32 iJPEGquality;
  vexa_int32 iJPEGsmoothing;
  vexa_bool bJPEGprogressive;
  vexa_bool bJPEGoptimized;
  vexa_uint32 iMaxJDAT;
};

// The last error reported.
struct vexa_errorstate {
  vexa_retcode iErrorcode;
  vexa_int8 iSeverity;
  vexa_int32 iErrorx1;
  vexa_int32 iErrorx2;
  vexa_pchar zErrortext;
};

// The application's callbacks; kept across a reset.
struct vexa_callbacks {
  vexa_memalloc fMemalloc;
  vexa_memfree fMemfree;
  vexa_openstream fOpenstream;
  vexa_closestream fClosestream;
  vexa_readdata fReaddata;
  vexa_writedata fWritedata;
  vexa_errorproc fErrorproc;
  vexa_traceproc fTraceproc;
  vexa_processheader fProcessheader;
  vexa_processtext fProcesstext;
  vexa_processsave fProcesssave;
  vexa_processseek fProcessseek;
  vexa_processneed fProcessneed;
  vexa_processmend fProcessmend;
  vexa_processunknown fProcessunknown;
  vexa_processterm fProcessterm;
  vexa_getcanvasline fGetcanvasline;
  vexa_getbkgdline fGetbkgdline;
  vexa_getalphaline fGetalphaline;
  vexa_refresh fRefresh;
  vexa_gettickcount fGettickcount;
  vexa_settimer fSettimer;
};

// What the engine is doing.
struct vexa_status {
  vexa_bool bReading;
  vexa_uint32 iSuspendtime;
  vexa_bool bCreating;
  vexa_bool bWriting;
  vexa_bool bDisplaying;
  vexa_bool bRunning;
  vexa_bool bTimerbreak;
  vexa_bool bSectionbreak;
  vexa_bool bFreezing;
  vexa_bool bResetting;
};

// The chunk being read and the list of stored chunk records.
struct vexa_chunklist {
  vexa_chunkid iChunkname;
  vexa_uint32 iChunkseq;
  vexa_chunkhead* pFirstchunk;
  vexa_chunkhead* pLastchunk;
  vexa_chunkid iFirstchunkname;
};

// Where the readers stand in the datastream: which chunks are open or have been seen.
struct vexa_sequence {
  vexa_bool bHeaderknown;
  vexa_bool bInmhdr;
  vexa_bool bInihdr;
  vexa_bool bInbasi;
  vexa_bool bIndhdr;
  vexa_bool bInjhdr;
  vexa_bool bSeenjsep;
  vexa_bool bSeenjdaa;
  vexa_bool bSeenjdat;
  vexa_bool bSeenplte;
  vexa_bool bSeentrns;
  vexa_bool bSeengama;
  vexa_bool bSeenchrm;
  vexa_bool bSeensrgb;
  vexa_bool bSeeniccp;
  vexa_bool bSeenbkgd;
  vexa_bool bSeenidat;
  vexa_bool bSeensave;
  vexa_bool bSeenback;
  vexa_bool bSeenterm;
  vexa_bool bSeenloop;
};

// The image-nesting and seen-chunk flags go when an image is complete.
inline void clear_image_flags(vexa_sequence& sSeq) {
  sSeq.bInihdr = sSeq.bInbasi = sSeq.bIndhdr = sSeq.bInjhdr = false;
  sSeq.bSeenjsep = sSeq.bSeenjdaa = sSeq.bSeenjdat = false;
  sSeq.bSeenplte = sSeq.bSeentrns = sSeq.bSeengama = sSeq.bSeenchrm = false;
  sSeq.bSeensrgb = sSeq.bSeeniccp = sSeq.bSeenbkgd = false;
  sSeq.bSeenidat = false;
}

// State of the MNG control readers and their display processing (MHDR, SHOW, TERM).
struct vexa_mngcontrol {
  vexa_bool bShortmhdr;      // MHDR came in 12 bytes: LOOP and FRAM use their older layout
  vexa_show_fields sSHOW;    // the SHOW being processed, kept across a timer break
  vexa_bool bMisplacedterm;  // TERM came later than right after MHDR, without a SAVE
  vexa_objheader* pTermaniobject;
};

// The header of the image being read (IHDR, BASI, JHDR, DHDR).
struct vexa_imageheader {
  vexa_uint32 iDatawidth;
  vexa_uint32 iDataheight;
  vexa_uint8 iBitdepth;
  vexa_uint8 iColortype;
  vexa_uint8 iCompression;
  vexa_uint8 iFilter;
  vexa_uint8 iInterlace;
  vexa_uint32 iPltecount;
  vexa_uint8 iJngcolortype;
  vexa_uint8 iJngbitdepth;
  vexa_uint8 iJngcompression;
  vexa_uint8 iJnginterlace;
  vexa_uint8 iJngalphadepth;
  vexa_uint8 iJngalphacompression;
  vexa_uint8 iJngalphafilter;
  vexa_uint8 iJngalphainterlace;
  vexa_uint8 iDeltatype;       // delta type of the open DHDR; type 7 (no change) carries no IDAT
  vexa_uint8 iDeltaimagetype;  // what the delta holds: the DHDR value, 1 after IPNG, 2 after IJNG
};

// Global colour data of the top-level MNG chunks (PLTE, tRNS, gAMA, cHRM, sRGB, iCCP, bKGD),
// with a flag per chunk saying whether it is in force. SAVE keeps a copy of it.
struct vexa_globaldata {
  vexa_bool bGlobalplte;
  vexa_bool bGlobaltrns;
  vexa_bool bGlobalgama;
  vexa_bool bGlobalchrm;
  vexa_bool bGlobalsrgb;
  vexa_bool bGlobaliccp;
  vexa_bool bGlobalbkgd;
  vexa_uint32 iGlobalpltecount;
  vexa_palette8 aGlobalplteentries;
  vexa_uint32 iGlobaltrnscount;
  vexa_uint8arr aGlobaltrnsraw;
  vexa_uint32 iGlobalgamma;
  vexa_uint32 iGlobalwhitepointx;
  vexa_uint32 iGlobalwhitepointy;
  vexa_uint32 iGlobalprimaryredx;
  vexa_uint32 iGlobalprimaryredy;
  vexa_uint32 iGlobalprimarygreenx;
  vexa_uint32 iGlobalprimarygreeny;
  vexa_uint32 iGlobalprimarybluex;
  vexa_uint32 iGlobalprimarybluey;
  vexa_uint8 iGlobalrenderingintent;
  vexa_uint32 iGlobalprofilesize;
  vexa_ptr pGlobalprofile;  // owned; absent when iGlobalprofilesize is 0
  vexa_uint16 iGlobalbkgdred;
  vexa_uint16 iGlobalbkgdgreen;
  vexa_uint16 iGlobalbkgdblue;
};

// The read loop: buffers, framing and suspension.
struct vexa_readstate {
  vexa_bool bHavesig;
  vexa_bool bEOF;
  vexa_uint32 iReadbufsize;
  vexa_uint8* pReadbuf;
  vexa_uint32 iLargebufsize;
  vexa_uint8* pLargebuf;
  vexa_uint32 iChunklen;
  vexa_bool bChunkcrc;    // the chunk being dispatched came with iChunkcrc, checked
  vexa_uint32 iChunkcrc;  // so that records of unchanged data can be written without a new CRC
  vexa_bool bSuspended;
  vexa_suspendpoint iSuspendpoint;  // where a suspended read continues
  vexa_bool bRetry;                 // the read at iSuspendpoint was suspended once already
  vexa_uint32 iSuspendbufsize;
  vexa_uint8* pSuspendbuf;
  vexa_uint8* pSuspendbufnext;
  vexa_uint32 iSuspendbufleft;
  vexa_uint8* pReadbufnext;  // where the next bytes of a large suspended read go
};

// Frame, layer and play-time counters of a display, and the TERM repetitions done.
struct vexa_counters {
  vexa_uint32 iCurrentframe;
  vexa_uint32 iCurrentlayer;
  vexa_uint32 iCurrentplaytime;
  vexa_uint32 iIterationsdone;
};

// The target of a go-to.
struct vexa_gototarget {
  vexa_uint32 iRequestframe;
  vexa_uint32 iRequestlayer;
  vexa_uint32 iRequesttime;
  vexa_bool bSearching;
};

// Framing values of FRAM: the defaults for every subframe and those of the current one.
struct vexa_framing {
  vexa_uint8 iMode;
  vexa_uint32 iDelay;
  vexa_uint32 iTimeout;
  vexa_bool bClipping;
  vexa_box sClip;
};

// The display driver's state.
struct vexa_displaystate {
  vexa_bool bFramestarted;
  vexa_bool bRestorebkgd;
  vexa_uint32 iRuntime;
  vexa_uint32 iSynctime;  // where the current frame began: delays are measured from it
  vexa_uint32 iStarttime;
  // The pending timer ends a frame (a delay): the resume after it starts the next frame and
  // takes a new iSynctime. A pause inside a frame (a progressive refresh, a loop's hand-back)
  // keeps the base, so that its time counts toward the frame's delay instead of adding to it.
  vexa_bool bFrametimer;
  vexa_breakpoint iBreakpoint;  // resume point of an interrupted display step
  vexa_bool bNeedrefresh;
  vexa_objheader* pCurraniobj;
  vexa_image* pRetrieveimage;
  vexa_savedata* pSavedstate;
  vexa_box sUpdate;  // the region changed since the last refresh
  vexa_box sSource;  // the part of the object being composited
  vexa_box sDest;    // where it lands on the canvas
  vexa_uint32 iPendingdelay;
  // Timers asked for so far (set_delay counts them). A loop iteration that saw none asks for
  // one at its ENDL, so that an endless loop without delays still returns to the application;
  // a TERM repetition does the same at MEND for a pass through the stream that saw none.
  vexa_uint32 iTimerbreaks;
  vexa_uint32 iPasstimerbreaks;  // iTimerbreaks when the current pass began
  // display processing of the MNG control chunks, kept across a timer break
  vexa_image* pCloneobject;  // a clone still to be shown after a timer break
  vexa_uint16 iSHOWnextid;   // where an interrupted SHOW continues
  vexa_int16 iSHOWstep;      // +1 or -1
  vexa_uint16 iMAGNfirstid;  // the MAGN range kept across a timer break
  vexa_uint16 iMAGNlastid;
  // The object whose whole composite at sCanvasdest is the last thing drawn on the canvas,
  // with its image data unchanged since: a delta of it needs to show only its changed block.
  vexa_image* pCanvasimage;
  vexa_imagedata* pCanvasdata;
  vexa_box sCanvasdest;
};

// The delta image being applied (DHDR ... IEND): its target and block.
struct vexa_deltastate {
  vexa_image* pDeltatarget;
  vexa_uint8 iDeltaimagetype;  // the DHDR value, 1 after IPNG
  vexa_uint8 iDeltatype;
  vexa_uint32 iDeltablockwidth;
  vexa_uint32 iDeltablockheight;
  vexa_uint32 iDeltablockx;  // the target column and row onto which the delta's 0, 0 lands
  vexa_uint32 iDeltablocky;
  // The delta has the target's bit depth and colour type and the display runs: its rows are
  // applied to the target while they are decoded, and the merge at IEND only takes colours.
  vexa_bool bDeltamatch;
  vexa_bool bColourchanged;  // PROM, PPLT or a colour chunk changed how the whole target looks
};

// Image objects and animation objects.
struct vexa_objectlist {
  vexa_image* pImagehead;  // numbered image objects, ascending id
  vexa_image* pImagetail;
  vexa_image* pObjzero;  // object 0, kept for the life of the handle
  vexa_image* pCurrentobject;
  vexa_objheader* pAnihead;  // animation objects
  vexa_objheader* pAnitail;
};

// The row pipeline: geometry of the current row and pass, buffers and the row routines.
struct vexa_rowstate {
  vexa_image* pTargetimage;  // receives the decoded rows; null when rows are only shown
  vexa_imagedata* pTargetdata;
  vexa_int8 iPassnr;  // Adam7 pass 0..6, -1 not interlaced, 7 all passes done
  vexa_int32 iCurrow;
  vexa_int32 iRowstep;
  vexa_int32 iFirstcol;
  vexa_int32 iColstep;
  vexa_int32 iRowpixels;
  vexa_int32 iPixelbytes;
  vexa_int32 iPackround;
  vexa_int32 iPackshift;
  vexa_int32 iRowbytes;
  vexa_int32 iRowbufsize;
  vexa_int32 iFiltertypeofs;
  vexa_int32 iDataofs;
  vexa_uint8* pRawrow;        // filter-type byte, then the row's data
  vexa_uint8* pPriorrow;      // the previous unfiltered row of the same pass
  vexa_uint8* pPixelrow;      // iDatawidth x 8 bytes: RGBA, 8 or 16 bits per sample
  vexa_uint32 iPixelrowsize;  // bytes allocated for pPixelrow
  vexa_bool bPixelrow16;
  vexa_bool bPixelrowopaque;
  vexa_int32 iFilterunit;
  vexa_rowroutine fRowinit;
  vexa_rowroutine fRowprocess;
  vexa_rowroutine fRowstore;
  vexa_rowroutine fRowdiffer;
  vexa_rowroutine fRowcorrect;
  vexa_rowroutine fRowdisplay;
  vexa_rowroutine fRowrestore;
  vexa_rowroutine fRowretrieve;
  vexa_rowroutine fRowdelta;
};

// Colour correction of the image being shown.
struct vexa_colourstate {
  vexa_cmstransform pTransform;  // the transform of the image's data record, which owns it
  vexa_uint8 aGammatable[256];
  vexa_float dLastgamma;
  vexa_bool bGammaidentity;  // aGammatable maps every byte to itself: rows need no lookup
};

// One JPEG stream of a JNG image (its colour data in JDAT, or its alpha in JDAA) and its
// decoder. The library's records stay opaque here so that only the JPEG glue includes it.
struct vexa_jpegstream {
  vexa_ptr pDecoder;   // the library's decompress record; allocated until the reset
  vexa_ptr pErrormgr;  // its error manager, holding the jump buffer of the error exit
  vexa_ptr pSource;    // its suspending source manager
  vexa_uint8* pInbuf;  // bytes the decoder has not consumed yet
  vexa_uint32 iInbufsize;
  const vexa_uint8* pNextbyte;  // first unread byte in pInbuf
  vexa_uint32 iBytesheld;       // unread bytes from pNextbyte on
  vexa_uint32 iSkipbytes;       // bytes the decoder skips that have not arrived yet
  vexa_uint8* pRow;             // one decoded scanline
  vexa_uint32 iRowsize;
  vexa_bool bDecoding;    // the decompress record has been created for this image
  vexa_bool bHeaderread;  // the JPEG header has been read
  vexa_bool bStarted;     // decompression has started
  vexa_bool bOutputpass;  // an output pass of a progressive stream is open
  vexa_bool bProgressive;
  vexa_bool bBuffered;    // a progressive stream decoded pass by pass (buffered-image mode)
  vexa_bool bFinished;    // the stream has reached its end
  vexa_bool bFailed;      // the library failed on this stream; its error has been reported
  vexa_uint64 iReserved;  // budget counted for the library's own coefficient buffer
};

// JNG decoding: the two JPEG streams and the rows decoded so far.
struct vexa_jngstate {
  vexa_jpegstream sColour;
  vexa_jpegstream sAlpha;
  vexa_rowroutine fJpegstorerow;       // stores a decoded colour scanline
  vexa_rowroutine fJpegalphastorerow;  // stores a decoded alpha scanline of JDAA
  vexa_uint8* pJpegrow;                // the scanline the store routines read
  vexa_uint32 iJpegrows;       // colour rows stored in the current pass, the next row's index
  vexa_uint32 iJpegalpharows;  // alpha rows stored
  vexa_uint32 iJpegdisprows;   // rows shown of an image with alpha
};

// The inflate stream of image data, and the deflate stream of the writer. zStream holds the
// input and output the glue works on; when ISA-L inflates, pIsal is its state behind zStream
// (allocated through the memory callbacks while the stream is open), otherwise zlib does.
struct vexa_zlibstate {
  z_stream zStream;
  inflate_state* pIsal;
  vexa_bool bInflating;
  vexa_bool bDeflating;
};

// The chunk writer's buffer: bytes 0 to 7 take a chunk's length and type, its data is composed
// from byte 8 and the CRC follows the data. It exists only while the stored chunks are written.
struct vexa_writestate {
  vexa_uint8* pWritebuf;
  vexa_uint32 iWritebufsize;  // room for chunk data: the block is 12 bytes larger
};

// The bytes the engine holds for this handle (the handle record itself aside); kept across a
// reset, which releases blocks one by one.
struct vexa_memorystate {
  vexa_uint64 iUsed;
  vexa_uint64 iCorrected;  // of iUsed, the corrected pixels image data records keep
  vexa_bool bRefused;      // a library's block was refused since the flag was last cleared
  vexa_ptr pCmscontext;    // the colour library's context, which allocates through the callbacks
  vexa_ptr pCmsblocks;     // the blocks it holds, linked
};

// The CRC table; kept across a reset.
struct vexa_crcstate {
  vexa_uint32 aCRCtable[256];
  vexa_bool bCRCtableready;
  vexa_bool bCRCfold;  // the processor multiplies carry-less: CRCs fold 64 bytes at a time
};

}  // namespace vexa

struct vexa_data_struct {
  vexa_uint32 iMagic;
  vexa_ptr pUserdata;
  vexa::vexa_headerinfo sInfo;
  vexa::vexa_properties sProps;  // kept across a reset
  vexa::vexa_errorstate sError;
  vexa::vexa_callbacks sCallbacks;  // kept across a reset
  vexa::vexa_status sStatus;
  vexa::vexa_chunklist sChunks;
  vexa::vexa_sequence sSeq;
  vexa::vexa_mngcontrol sControl;
  vexa::vexa_imageheader sImage;
  vexa::vexa_globaldata sGlobal;
  vexa::vexa_readstate sRead;
  vexa::vexa_counters sCounters;
  vexa::vexa_gototarget sGoto;
  vexa::vexa_back_fields sBack;  // the BACK values in force
  vexa::vexa_framing sDefaultframe;
  vexa::vexa_framing sFrame;
  vexa::vexa_displaystate sDisplay;
  vexa::vexa_objectlist sObjects;  // object 0 kept across a reset
  vexa::vexa_deltastate sDelta;
  vexa::vexa_rowstate sRow;
  vexa::vexa_colourstate sColour;
  vexa::vexa_zlibstate sZlib;
  vexa::vexa_writestate sWrite;
  vexa::vexa_jngstate sJpeg;
  vexa::vexa_crcstate sCRC;        // kept across a reset
  vexa::vexa_memorystate sMemory;  // kept across a reset
};

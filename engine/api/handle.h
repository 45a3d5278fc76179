// The engine handle record. One flat record per datastream; its fields are grouped by the
// subsystem that owns them. The record is allocated zero-filled, and vexa_reset returns every
// field that is not kept across a reset to zero (see reset_handle_fields).
#pragma once

#include <zlib.h>

#include "engine/objects/image_objects.h"
#include "engine/read/chunk_head.h"
#include "libvexa.h"

// The lcms types stay opaque here so that only the colour glue includes lcms.
using vexa_cmsprofile = void*;
using vexa_cmstransform = void*;

namespace vexa {

constexpr vexa_uint32 kHandleMagic = 0x56455841;  // "VEXA"

struct vexa_savedata;

// A per-row routine of the pixel pipeline.
using vexa_rowroutine = vexa_retcode (*)(vexa_handle);

}  // namespace vexa

struct vexa_data_struct {
  // ---- identity
  vexa_uint32 iMagic;
  vexa_ptr pUserdata;

  // ---- header information (set by the header readers)
  vexa_imgtype iSigtype;
  vexa_imgtype iImagetype;
  vexa_uint32 iWidth;
  vexa_uint32 iHeight;
  vexa_uint32 iTicks;
  vexa_uint32 iLayercount;
  vexa_uint32 iFramecount;
  vexa_uint32 iPlaytime;
  vexa_uint32 iSimplicity;
  vexa_uint8 iAlphadepth;
  vexa_uint32 iImagelevel;

  // ---- properties (kept across a reset)
  vexa_uint32 iCanvasstyle;
  vexa_uint32 iBkgdstyle;
  vexa_uint16 iBGred;
  vexa_uint16 iBGgreen;
  vexa_uint16 iBGblue;
  vexa_bool bUseBKGD;
  vexa_bool bIssRGB;
  vexa_cmsprofile pOutputprofile;
  vexa_cmsprofile pSRGBprofile;
  vexa_float dViewgamma;
  vexa_float dDisplaygamma;
  vexa_float dDfltimggamma;
  vexa_bool bStorechunks;
  vexa_bool bSectionbreaks;
  vexa_bool bCacheplayback;
  vexa_bool bDoprogressive;
  vexa_speedtype iSpeed;
  vexa_uint32 iMaxwidth;
  vexa_uint32 iMaxheight;

  // ---- error state
  vexa_retcode iErrorcode;
  vexa_int8 iSeverity;
  vexa_int32 iErrorx1;
  vexa_int32 iErrorx2;
  vexa_pchar zErrortext;

  // ---- callbacks (kept across a reset)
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

  // ---- status flags
  vexa_bool bReading;
  vexa_uint32 iSuspendtime;
  vexa_bool bSuspensionmode;  // property, kept across a reset
  vexa_bool bCreating;
  vexa_bool bWriting;
  vexa_bool bDisplaying;
  vexa_bool bRunning;
  vexa_bool bTimerbreak;
  vexa_bool bSectionbreak;
  vexa_bool bFreezing;
  vexa_bool bResetting;

  // ---- zlib and JPEG write settings (kept across a reset)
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

  // ---- current chunk (read loop)
  vexa_chunkid iChunkname;
  vexa_uint32 iChunkseq;

  // ---- stored-chunk list
  vexa::vexa_chunkhead* pFirstchunk;
  vexa::vexa_chunkhead* pLastchunk;
  vexa_chunkid iFirstchunkname;

  // ---- sequencing flags of the chunk readers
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
  vexa_bool bGlobalplte;
  vexa_bool bGlobaltrns;
  vexa_bool bGlobalgama;
  vexa_bool bGlobalchrm;
  vexa_bool bGlobalsrgb;
  vexa_bool bGlobaliccp;
  vexa_bool bGlobalbkgd;
  vexa_bool bSeensave;
  vexa_bool bSeenback;
  vexa_bool bSeenterm;
  vexa_bool bSeenloop;

  // ---- MNG control state (MHDR, DEFI, SHOW, TERM readers)
  vexa_bool bShortmhdr;  // MHDR came in 12 bytes: LOOP and FRAM use their older layout
  vexa_uint16 iDEFIobjectid;
  vexa_bool bDEFIhasdonotshow;
  vexa_uint8 iDEFIdonotshow;
  vexa_bool bDEFIhasconcrete;
  vexa_uint8 iDEFIconcrete;
  vexa_bool bDEFIhasloca;
  vexa_int32 iDEFIlocax;
  vexa_int32 iDEFIlocay;
  vexa_bool bDEFIhasclip;
  vexa_int32 iDEFIclipl;
  vexa_int32 iDEFIclipr;
  vexa_int32 iDEFIclipt;
  vexa_int32 iDEFIclipb;
  vexa_uint16 iSHOWfromid;
  vexa_uint16 iSHOWtoid;
  vexa_uint8 iSHOWmode;
  vexa_bool bMisplacedterm;  // TERM came later than right after MHDR, without a SAVE
  vexa::vexa_objheader* pTermaniobject;

  // ---- current image header (IHDR, BASI, JHDR, DHDR)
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
  vexa_uint8 iDeltatype;  // delta type of the open DHDR; type 7 (no change) carries no IDAT

  // ---- global data of top-level MNG chunks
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
  vexa_ptr pGlobalprofile;
  vexa_uint16 iGlobalbkgdred;
  vexa_uint16 iGlobalbkgdgreen;
  vexa_uint16 iGlobalbkgdblue;

  // ---- read loop
  vexa_bool bHavesig;
  vexa_bool bEOF;
  vexa_uint32 iReadbufsize;
  vexa_uint8* pReadbuf;
  vexa_uint32 iLargebufsize;
  vexa_uint8* pLargebuf;
  vexa_uint32 iChunklen;
  vexa_bool bSuspended;
  vexa_uint8 iSuspendpoint;  // 0 none, 1 signature, 2 length, 3 body, 4 large body
  vexa_uint32 iSuspendbufsize;
  vexa_uint8* pSuspendbuf;
  vexa_uint8* pSuspendbufnext;
  vexa_uint32 iSuspendbufleft;
  vexa_uint8* pReadbufnext;  // where the next bytes of a large suspended read go

  // ---- display state
  vexa_bool bFramestarted;
  vexa_uint32 iCurrentframe;
  vexa_uint32 iCurrentlayer;
  vexa_uint32 iCurrentplaytime;
  vexa_uint32 iRequestframe;
  vexa_uint32 iRequestlayer;
  vexa_uint32 iRequesttime;
  vexa_bool bSearching;
  vexa_bool bRestorebkgd;
  vexa_uint32 iRuntime;
  vexa_uint32 iSynctime;
  vexa_uint32 iStarttime;
  vexa_uint8 iBreakpoint;  // resume point of an interrupted display step, 0 none
  vexa_bool bNeedrefresh;
  vexa::vexa_objheader* pCurraniobj;
  vexa_uint32 iIterationsdone;
  vexa::vexa_image* pRetrieveimage;
  vexa::vexa_savedata* pSavedstate;
  vexa_int32 iUpdateleft;
  vexa_int32 iUpdateright;
  vexa_int32 iUpdatetop;
  vexa_int32 iUpdatebottom;
  vexa_int32 iSourceleft;
  vexa_int32 iSourceright;
  vexa_int32 iSourcetop;
  vexa_int32 iSourcebottom;
  vexa_int32 iDestleft;
  vexa_int32 iDestright;
  vexa_int32 iDesttop;
  vexa_int32 iDestbottom;
  vexa_uint16 iBACKred;
  vexa_uint16 iBACKgreen;
  vexa_uint16 iBACKblue;
  vexa_uint8 iBACKmandatory;  // bit 0 colour, bit 1 image
  vexa_uint16 iBACKimageid;
  vexa_uint8 iBACKtile;
  vexa_uint8 iDefaultframingmode;
  vexa_uint32 iDefaultdelay;
  vexa_uint32 iDefaulttimeout;
  vexa_bool bDefaultclipping;
  vexa_int32 iDefaultclipleft;
  vexa_int32 iDefaultclipright;
  vexa_int32 iDefaultcliptop;
  vexa_int32 iDefaultclipbottom;
  vexa_uint8 iFramingmode;
  vexa_uint32 iFramedelay;
  vexa_uint32 iFrametimeout;
  vexa_bool bFrameclipping;
  vexa_int32 iFrameclipleft;
  vexa_int32 iFrameclipright;
  vexa_int32 iFramecliptop;
  vexa_int32 iFrameclipbottom;
  vexa_uint32 iPendingdelay;

  // ---- display processing of the MNG control chunks
  vexa::vexa_image* pCloneobject;  // a clone still to be shown after a timer break
  vexa_uint16 iSHOWnextid;         // where an interrupted SHOW continues
  vexa_int16 iSHOWstep;            // +1 or -1
  vexa_uint16 iMAGNfirstid;        // the MAGN range kept across a timer break
  vexa_uint16 iMAGNlastid;

  // ---- objects
  vexa::vexa_image* pImagehead;  // numbered image objects, ascending id
  vexa::vexa_image* pImagetail;
  vexa::vexa_image* pObjzero;  // object 0, kept for the life of the handle
  vexa::vexa_image* pCurrentobject;
  vexa::vexa_objheader* pAnihead;  // animation objects
  vexa::vexa_objheader* pAnitail;
  // Timers asked for so far (set_delay counts them). A loop iteration that saw none asks for
  // one at its ENDL, so that an endless loop without delays still returns to the application;
  // a TERM repetition does the same at MEND for a pass through the stream that saw none.
  vexa_uint32 iTimerbreaks;
  vexa_uint32 iPasstimerbreaks;  // iTimerbreaks when the current pass began

  // ---- row processing
  vexa::vexa_image* pTargetimage;  // receives the decoded rows; null when rows are only shown
  vexa::vexa_imagedata* pTargetdata;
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
  vexa::vexa_rowroutine fRowinit;
  vexa::vexa_rowroutine fRowprocess;
  vexa::vexa_rowroutine fRowstore;
  vexa::vexa_rowroutine fRowdiffer;
  vexa::vexa_rowroutine fRowcorrect;
  vexa::vexa_rowroutine fRowdisplay;
  vexa::vexa_rowroutine fRowrestore;
  vexa::vexa_rowroutine fRowretrieve;
  vexa::vexa_rowroutine fRowdelta;

  // ---- colour management
  vexa_cmsprofile pImageprofile;
  vexa_cmstransform pTransform;
  vexa_uint8 aGammatable[256];
  vexa_float dLastgamma;
  vexa_bool bGammaidentity;  // aGammatable maps every byte to itself: rows need no lookup

  // ---- zlib stream
  z_stream zStream;
  vexa_bool bInflating;
  vexa_bool bDeflating;

  // ---- CRC table (kept across a reset)
  vexa_uint32 aCRCtable[256];
  vexa_bool bCRCtableready;
  vexa_bool bCRCfold;  // the processor multiplies carry-less: CRCs fold 64 bytes at a time
};

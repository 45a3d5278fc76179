/* vexaplay: shows one MNG, PNG or JNG file in an SDL window.
 *
 * The engine does all of the format work; this program connects it to buffered file streams and
 * to SDL, sleeps whenever the engine asks for a timer and resumes it afterwards. Messages go to
 * standard error. The exit status is 0 for a completed play or a quit by the user and 1 for any
 * failure. */

#include <SDL/SDL.h>
#include <stdio.h>
#include <stdlib.h>
#include <zlib.h>
/* jpeglib.h relies on stdio.h coming first */
#include <jpeglib.h>

#include "libvexa.h"

/* One record per played file, handed to the engine as the handle's userdata. */
typedef struct vexastuff {
  FILE* file;           /* open input; null before the engine opens it and after it closes it */
  char* filename;       /* the command-line argument itself */
  SDL_Surface* surface; /* the video surface; null until the header gives the canvas size */
  vexa_uint32 delay;    /* milliseconds of the pending timer; 0 when none is pending */
} vexastuff;

typedef vexastuff* vexastuffp;

static vexastuffp getstuff(vexa_handle hHandle) {
  return (vexastuffp)vexa_get_userdata(hHandle);
}

static vexa_ptr myvexaalloc(vexa_uint32 iSize) {
  return calloc(1, iSize);
}

static void myvexafree(vexa_ptr pPtr, vexa_uint32 iSize) {
  (void)iSize;
  free(pPtr);
}

static vexa_bool myvexaopenstream(vexa_handle hHandle) {
  vexastuffp pStuff = getstuff(hHandle);
  pStuff->file = fopen(pStuff->filename, "rb");
  if (pStuff->file == NULL) {
    fprintf(stderr, "unable to open '%s'\n", pStuff->filename);
    return 0;
  }
  return 1;
}

/* The engine also calls this when it is cleaned up after a failed open; there is nothing to
 * close then. */
static vexa_bool myvexaclosestream(vexa_handle hHandle) {
  vexastuffp pStuff = getstuff(hHandle);
  if (pStuff->file != NULL) fclose(pStuff->file);
  pStuff->file = NULL;
  return 1;
}

/* End of file and read errors both show as a short count. */
static vexa_bool myvexareadstream(vexa_handle hHandle, vexa_ptr pBuf, vexa_uint32 iSize,
                                  vexa_uint32* pRead) {
  vexastuffp pStuff = getstuff(hHandle);
  *pRead = (vexa_uint32)fread(pBuf, 1, iSize, pStuff->file);
  return 1;
}

static vexa_uint32 myvexagetticks(vexa_handle hHandle) {
  (void)hHandle;
  return SDL_GetTicks();
}

/* The engine never sleeps: it asks for the wait and returns, and the timer loop sleeps. */
static vexa_bool myvexasettimer(vexa_handle hHandle, vexa_uint32 iMsecs) {
  getstuff(hHandle)->delay = iMsecs;
  return 1;
}

static vexa_bool myvexaprocessheader(vexa_handle hHandle, vexa_uint32 iWidth, vexa_uint32 iHeight) {
  vexastuffp pStuff = getstuff(hHandle);
  char zTitle[256];

  pStuff->surface = SDL_SetVideoMode((int)iWidth, (int)iHeight, 32, 0);
  if (pStuff->surface == NULL) {
    fprintf(stderr, "unable to allocate %dx%d video memory: %s\n", (int)iWidth, (int)iHeight,
            SDL_GetError());
    return 0;
  }

  snprintf(zTitle, sizeof(zTitle), "vexaplay: %s", pStuff->filename);
  SDL_WM_SetCaption(zTitle, "vexaplay");

  /* The surface stays locked while the engine draws into it; refresh unlocks it around each
   * screen update. */
  if (SDL_MUSTLOCK(pStuff->surface) && SDL_LockSurface(pStuff->surface) < 0) {
    fprintf(stderr, "could not lock display surface\n");
    exit(1);
  }

  /* SDL's 32-bit software surface holds blue, green, red, then a fourth byte. */
  vexa_set_canvasstyle(hHandle, VEXA_CANVAS_BGRA8);
  return 1;
}

static vexa_ptr myvexagetcanvasline(vexa_handle hHandle, vexa_uint32 iLine) {
  SDL_Surface* pSurface = getstuff(hHandle)->surface;
  return (Uint8*)pSurface->pixels + (size_t)iLine * pSurface->pitch;
}

static vexa_bool myvexarefresh(vexa_handle hHandle, vexa_uint32 iX, vexa_uint32 iY,
                               vexa_uint32 iWidth, vexa_uint32 iHeight) {
  SDL_Surface* pSurface = getstuff(hHandle)->surface;
  SDL_Rect sRect;

  sRect.x = (Sint16)iX;
  sRect.y = (Sint16)iY;
  sRect.w = (Uint16)iWidth;
  sRect.h = (Uint16)iHeight;

  if (SDL_MUSTLOCK(pSurface)) SDL_UnlockSurface(pSurface);
  SDL_UpdateRects(pSurface, 1, &sRect);
  if (SDL_MUSTLOCK(pSurface) && SDL_LockSurface(pSurface) < 0) {
    fprintf(stderr, "could not lock display surface\n");
    return 0;
  }
  return 1;
}

static void printerror(const char* zFilename, vexa_chunkid iChunkname, vexa_uint32 iChunkseq,
                       const char* zText) {
  char zChunk[5];
  zChunk[0] = (char)((iChunkname >> 24) & 0xFF);
  zChunk[1] = (char)((iChunkname >> 16) & 0xFF);
  zChunk[2] = (char)((iChunkname >> 8) & 0xFF);
  zChunk[3] = (char)(iChunkname & 0xFF);
  zChunk[4] = 0;
  fprintf(stderr, "error playing '%s' chunk %s (%d):\n", zFilename, zChunk, (int)iChunkseq);
  fprintf(stderr, "%s\n", zText);
}

/* Returns false, so the engine never carries on past an error it would let us overrule. */
static vexa_bool myvexaerror(vexa_handle hHandle, vexa_retcode iErrorcode, vexa_int8 iSeverity,
                             vexa_chunkid iChunkname, vexa_uint32 iChunkseq, vexa_int32 iExtra1,
                             vexa_int32 iExtra2, vexa_pchar zErrortext) {
  (void)iErrorcode;
  (void)iSeverity;
  (void)iExtra1;
  (void)iExtra2;
  printerror(getstuff(hHandle)->filename, iChunkname, iChunkseq, zErrortext);
  return 0;
}

/* Waiting codes ask for a timer or for data; everything else but 0 is a failure. */
static int isfailure(vexa_retcode iRetcode) {
  return iRetcode != VEXA_NOERROR && iRetcode != VEXA_READSUSPENDED && iRetcode != VEXA_TIMERWAIT &&
         iRetcode != VEXA_SEEKWAIT;
}

/* The read loop returns a truncated chunk body (VEXA_EARLYEOF) and a CRC mismatch (VEXA_BADCRC)
 * without calling the error callback; record and print such a failure here so that none passes
 * silently. A failed open is the one other unreported code: openstream has already said so. */
static void announcefailure(vexa_handle hHandle, vexa_retcode iRetcode, int bFromreaddisplay) {
  vexa_int8 iSeverity;
  vexa_chunkid iChunkname;
  vexa_uint32 iChunkseq;
  vexa_int32 iExtra1, iExtra2;
  vexa_pchar zText;
  vexa_retcode iReported =
      vexa_getlasterror(hHandle, &iSeverity, &iChunkname, &iChunkseq, &iExtra1, &iExtra2, &zText);

  if (iReported == iRetcode) return;
  if (bFromreaddisplay && iRetcode == VEXA_APPIOFAILED && iReported == VEXA_NOERROR) return;
  vexa_store_error(hHandle, iRetcode, 0, 0);
  vexa_getlasterror(hHandle, &iSeverity, &iChunkname, &iChunkseq, &iExtra1, &iExtra2, &zText);
  printerror(getstuff(hHandle)->filename, iChunkname, iChunkseq, zText);
}

static void myvexaquit(vexa_handle hHandle, int iStatus) {
  vexastuffp pStuff = getstuff(hHandle);
  vexa_cleanup(&hHandle);
  free(pStuff);
  exit(iStatus); /* SDL_Quit runs through atexit */
}

/* Takes at most one event, so queued events are handled over several frames. */
static int checkevents(vexa_handle hHandle) {
  SDL_Event sEvent;
  if (!SDL_PollEvent(&sEvent)) return 0;
  switch (sEvent.type) {
    case SDL_KEYUP:
      if (sEvent.key.keysym.sym == SDLK_ESCAPE || sEvent.key.keysym.sym == SDLK_q)
        myvexaquit(hHandle, 0);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_QUIT: myvexaquit(hHandle, 0); break;
    default: break;
  }
  return 1;
}

static void usage(const char* zProgram) {
  const SDL_version* pLinked = SDL_Linked_Version();
  char zLetter[2];
  int iJpegrelease = JPEG_LIB_VERSION % 10;

  /* libjpeg counts its releases 1 = 'a', 2 = 'b', ...; release 0 has no letter. */
  zLetter[0] = (char)(iJpegrelease > 0 ? 'a' + iJpegrelease - 1 : 0);
  zLetter[1] = 0;

  fprintf(stderr, "Usage:  %s <mngfile>\n\n", zProgram);
  fprintf(stderr, "  Compiled with SDL %d.%d.%d; using SDL %d.%d.%d.\n", SDL_MAJOR_VERSION,
          SDL_MINOR_VERSION, SDL_PATCHLEVEL, pLinked->major, pLinked->minor, pLinked->patch);
  fprintf(stderr, "  Compiled with libvexa %s; using libvexa %s.\n", VEXA_VERSION_TEXT,
          vexa_version_text());
  fprintf(stderr, "  Compiled with zlib %s; using zlib %s.\n", ZLIB_VERSION, zlibVersion());
  fprintf(stderr, "  Compiled with libjpeg %d%s.\n", JPEG_LIB_VERSION / 10, zLetter);
  fprintf(stderr, "\nPress Esc or Q, or click mouse button, to quit.\n");
}

int main(int argc, char* argv[]) {
  vexastuffp pStuff;
  vexa_handle hHandle;
  vexa_retcode iRetcode;
  int bFailed;

  if (argc < 2) {
    usage(argv[0]);
    exit(1);
  }

  pStuff = (vexastuffp)calloc(1, sizeof(vexastuff));
  if (pStuff == NULL) {
    fprintf(stderr, "could not allocate stream structure.\n");
    exit(1);
  }
  pStuff->filename = argv[1];

  hHandle = vexa_initialize(pStuff, myvexaalloc, myvexafree, NULL);
  if (hHandle == NULL) {
    fprintf(stderr, "could not initialize libvexa.\n");
    exit(1);
  }

  vexa_setcb_errorproc(hHandle, myvexaerror);
  vexa_setcb_openstream(hHandle, myvexaopenstream);
  vexa_setcb_closestream(hHandle, myvexaclosestream);
  vexa_setcb_readdata(hHandle, myvexareadstream);
  vexa_setcb_gettickcount(hHandle, myvexagetticks);
  vexa_setcb_settimer(hHandle, myvexasettimer);
  vexa_setcb_processheader(hHandle, myvexaprocessheader);
  vexa_setcb_getcanvasline(hHandle, myvexagetcanvasline);
  vexa_setcb_refresh(hHandle, myvexarefresh);

  if (SDL_Init(SDL_INIT_VIDEO) < 0) {
    fprintf(stderr, "%s: Unable to initialize SDL (%s)\n", argv[0], SDL_GetError());
    exit(1);
  }
  atexit(SDL_Quit);

  /* Keys act on release; mouse motion never reaches the queue. */
  SDL_EventState(SDL_KEYDOWN, SDL_IGNORE);
  SDL_EventState(SDL_MOUSEMOTION, SDL_IGNORE);

  iRetcode = vexa_readdisplay(hHandle);
  bFailed = isfailure(iRetcode);
  if (bFailed) announcefailure(hHandle, iRetcode, 1);

  while (!bFailed && pStuff->delay != 0) {
    SDL_Delay(pStuff->delay);
    pStuff->delay = 0;
    iRetcode = vexa_display_resume(hHandle);
    bFailed = isfailure(iRetcode);
    if (bFailed) {
      /* no event poll now: a click must not turn this failure into a clean quit */
      announcefailure(hHandle, iRetcode, 0);
      break;
    }
    checkevents(hHandle);
  }

  fprintf(stderr, "pausing before shutdown...\n");
  SDL_Delay(3000);
  myvexaquit(hHandle, bFailed ? 1 : 0);
  return 0;
}

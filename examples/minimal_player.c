/* examples/minimal_player.c: plays one file into a canvas in memory. */
#include <stdio.h>
#include <stdlib.h>
#include <libvexa.h>

/* The state the callbacks share, reached through vexa_get_userdata. The file is held from my_open
   to my_close; the canvas is allocated by my_header and freed by main, and w also gives the row
   length in my_line. */
typedef struct { FILE* file; const char* name; unsigned char* canvas; vexa_uint32 w, h;
                 vexa_uint32 delay; } app_t;

static vexa_ptr my_alloc(vexa_uint32 size) { return calloc(1, size); } /* zero-filled */
static void my_free(vexa_ptr p, vexa_uint32 size) { (void)size; free(p); }

/* A failed fopen leaves file NULL, which is what my_close tests before closing. */
static vexa_bool my_open(vexa_handle h) {
  app_t* a = vexa_get_userdata(h);
  return (a->file = fopen(a->name, "rb")) != NULL;
}
static vexa_bool my_close(vexa_handle h) {
  app_t* a = vexa_get_userdata(h);
  if (a->file != NULL) fclose(a->file); /* also called after a failed open */
  /* Cleared so that a further call does not close the same file twice. */
  a->file = NULL; return 1;
}
/* End of file shows as a short count in *got, not as a false return. */
static vexa_bool my_read(vexa_handle h, vexa_ptr buf, vexa_uint32 size, vexa_uint32* got) {
  app_t* a = vexa_get_userdata(h);
  *got = (vexa_uint32)fread(buf, 1, size, a->file); return 1;
}
static vexa_bool my_header(vexa_handle h, vexa_uint32 w, vexa_uint32 height) {
  app_t* a = vexa_get_userdata(h);
  /* The cast makes the product a size_t instead of a 32-bit value. A 320x240 picture takes 76800
     pixels of 4 bytes, 307200 in all, matching the RGBA8 style set below. */
  a->w = w; a->h = height; a->canvas = calloc((size_t)w * height, 4);
  return a->canvas != NULL && vexa_set_canvasstyle(h, VEXA_CANVAS_RGBA8) == VEXA_NOERROR;
}
/* Rows lie back to back without padding, so at width 320 row 2 starts at byte 2 * 320 * 4 = 2560. */
static vexa_ptr my_line(vexa_handle h, vexa_uint32 y) {
  app_t* a = vexa_get_userdata(h);
  return a->canvas + (size_t)y * a->w * 4;
}
static vexa_bool my_refresh(vexa_handle h, vexa_uint32 x, vexa_uint32 y, vexa_uint32 w,
                            vexa_uint32 height) {
  (void)h; (void)x; (void)y; (void)w; (void)height; return 1; /* show the rectangle */
}
static vexa_uint32 my_ticks(vexa_handle h) { (void)h; return /* milliseconds */ 0; }
/* Only records the delay; the loop in main is where control returns between frames. */
static vexa_bool my_timer(vexa_handle h, vexa_uint32 ms) {
  ((app_t*)vexa_get_userdata(h))->delay = ms; return 1;
}
static vexa_bool my_error(vexa_handle h, vexa_retcode code, vexa_int8 severity,
                          vexa_chunkid chunk, vexa_uint32 seq, vexa_int32 x1, vexa_int32 x2,
                          vexa_pchar text) {
  (void)h; (void)severity; (void)x1; (void)x2;
  /* The chunk name is packed with its first letter in the top byte: 0x49484452 prints as IHDR. */
  fprintf(stderr, "error %d in chunk %c%c%c%c (%u): %s\n", code, (char)(chunk >> 24),
          (char)(chunk >> 16), (char)(chunk >> 8), (char)chunk, seq, text);
  return 0;
}

int main(int argc, char** argv) {
  /* Zeroing leaves canvas NULL, so the free at the end is harmless if no header ever arrived. */
  app_t app = {0};
  app.name = argc > 1 ? argv[1] : "demo.mng";
  /* The handle keeps working with this local struct through its callbacks, so app must outlive h. */
  vexa_handle h = vexa_initialize(&app, my_alloc, my_free, NULL);
  vexa_setcb_errorproc(h, my_error);
  vexa_setcb_openstream(h, my_open);
  vexa_setcb_closestream(h, my_close);
  vexa_setcb_readdata(h, my_read);
  vexa_setcb_processheader(h, my_header);
  vexa_setcb_getcanvasline(h, my_line);
  vexa_setcb_refresh(h, my_refresh);
  vexa_setcb_gettickcount(h, my_ticks);
  vexa_setcb_settimer(h, my_timer);

  vexa_retcode rc = vexa_readdisplay(h);
  /* Each resume may ask for another wait; any other code, success or error, ends the loop. */
  while (rc == VEXA_TIMERWAIT) {           /* the timer loop */
    /* sleep app.delay milliseconds, handle events, then: */
    rc = vexa_display_resume(h);
  }
  if (rc != VEXA_NOERROR) fprintf(stderr, "failed: %d\n", rc);
  /* The handle goes first, because my_line gave it pointers into the canvas. */
  vexa_cleanup(&h);
  free(app.canvas);
  return rc == VEXA_NOERROR ? 0 : 1;
}

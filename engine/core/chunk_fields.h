// The fields of a chunk, parsed once by its reader. The chunk record and the animation record
// embed the same struct, the display processing takes it by const reference and the writer
// serialises it, so the three can never disagree. Optional fields that a chunk leaves out hold
// their effective default; the "has" flags say which optional parts were present.
#pragma once

#include "libvexa_types.h"

namespace vexa {

struct vexa_mhdr_fields {
  vexa_uint32 iWidth;
  vexa_uint32 iHeight;
  vexa_uint32 iTicks;
  vexa_uint32 iLayercount;
  vexa_uint32 iFramecount;
  vexa_uint32 iPlaytime;
  vexa_uint32 iSimplicity;
};

struct vexa_ihdr_fields {
  vexa_uint32 iWidth;
  vexa_uint32 iHeight;
  vexa_uint8 iBitdepth;
  vexa_uint8 iColortype;
  vexa_uint8 iCompression;
  vexa_uint8 iFilter;
  vexa_uint8 iInterlace;
};

// tRNS inside an image, by the image's colour type: a grey or RGB sample, or one alpha per
// palette entry. At the top level of an MNG the bytes are kept as they are, for the images
// that later take them.
struct vexa_trns_fields {
  vexa_bool bEmpty;  // inside an image: take the global tRNS
  vexa_bool bGlobal;
  vexa_uint8 iType;  // the colour type the samples belong to; 0 at the top level
  vexa_uint32 iCount;
  vexa_uint8 aAlpha[256];
  vexa_uint16 iGray;
  vexa_uint16 iRed;
  vexa_uint16 iGreen;
  vexa_uint16 iBlue;
  vexa_uint32 iRawlen;
  vexa_uint8 aRawdata[256];
};

struct vexa_gama_fields {
  vexa_bool bEmpty;  // an empty top-level chunk withdraws the global value
  vexa_uint32 iGamma;
};

struct vexa_chrm_fields {
  vexa_bool bEmpty;
  vexa_uint32 iWhitepointx;
  vexa_uint32 iWhitepointy;
  vexa_uint32 iRedx;
  vexa_uint32 iRedy;
  vexa_uint32 iGreenx;
  vexa_uint32 iGreeny;
  vexa_uint32 iBluex;
  vexa_uint32 iBluey;
};

struct vexa_srgb_fields {
  vexa_bool bEmpty;
  vexa_uint8 iRenderingintent;
};

struct vexa_loop_fields {
  vexa_uint8 iLevel;
  vexa_uint32 iRepeat;  // kForever repeats for ever
  vexa_uint8 iTermination;
  vexa_uint32 iItermin;   // 1 when left out
  vexa_uint32 iItermax;   // kForever when left out
  vexa_uint32 iCount;     // signals in pSignals
  vexa_uint32* pSignals;  // owned by the record that holds the fields; absent when iCount is 0
  vexa_bool bHastermination;
  vexa_bool bHasitermin;
  vexa_bool bHasitermax;
};

struct vexa_endl_fields {
  vexa_uint8 iLevel;
};

struct vexa_defi_fields {
  vexa_uint16 iObjectid;
  vexa_bool bHasdonotshow;
  vexa_uint8 iDonotshow;
  vexa_bool bHasconcrete;
  vexa_uint8 iConcrete;
  vexa_bool bHasloca;
  vexa_int32 iXlocation;
  vexa_int32 iYlocation;
  vexa_bool bHasclip;
  vexa_int32 iLeftcb;
  vexa_int32 iRightcb;
  vexa_int32 iTopcb;
  vexa_int32 iBottomcb;
};

// The alpha sample of a fully opaque pixel at a bit depth.
constexpr vexa_uint16 full_opacity(vexa_uint8 iBitdepth) {
  return iBitdepth > 8 ? 0xFFFF : 0xFF;
}

struct vexa_basi_fields {
  vexa_ihdr_fields sImage;  // the image header, as IHDR's
  vexa_bool bHascolour;
  vexa_uint16 iRed;
  vexa_uint16 iGreen;
  vexa_uint16 iBlue;
  vexa_bool bHasalpha;
  vexa_uint16 iAlpha;  // full opacity for the bit depth when left out
  vexa_bool bHasviewable;
  vexa_uint8 iViewable;
};

struct vexa_clon_fields {
  vexa_uint16 iSourceid;
  vexa_uint16 iCloneid;
  vexa_bool bHasclonetype;
  vexa_uint8 iClonetype;
  vexa_bool bHasdonotshow;
  vexa_uint8 iDonotshow;
  vexa_bool bHasconcrete;
  vexa_uint8 iConcrete;
  vexa_bool bHasloca;
  vexa_uint8 iLocationtype;
  vexa_int32 iLocationx;
  vexa_int32 iLocationy;
};

// BACK; the handle keeps the values in force in the same form.
struct vexa_back_fields {
  vexa_uint16 iRed;
  vexa_uint16 iGreen;
  vexa_uint16 iBlue;
  vexa_uint8 iMandatory;  // bit 0 colour, bit 1 image
  vexa_uint16 iImageid;
  vexa_uint8 iTile;
  vexa_bool bHasmandatory;
  vexa_bool bHasimageid;
  vexa_bool bHastile;
};

struct vexa_fram_fields {
  vexa_bool bEmpty;
  vexa_uint8 iMode;  // 0 keeps the current mode; older-layout modes are translated
  vexa_uint32 iNamesize;
  vexa_pchar zName;         // owned by the chunk record; absent when iNamesize is 0
  vexa_bool bHassubfields;  // the change bytes after the name's separator are present
  vexa_uint8 iChangedelay;
  vexa_uint8 iChangetimeout;
  vexa_uint8 iChangeclipping;
  vexa_uint8 iChangesyncid;
  vexa_uint32 iDelay;
  vexa_uint32 iTimeout;
  vexa_uint8 iBoundarytype;
  vexa_int32 iBoundaryl;
  vexa_int32 iBoundaryr;
  vexa_int32 iBoundaryt;
  vexa_int32 iBoundaryb;
  vexa_uint32 iCount;     // sync ids in pSyncids
  vexa_uint32* pSyncids;  // owned by the chunk record; absent when iCount is 0
};

struct vexa_move_fields {
  vexa_uint16 iFirstid;
  vexa_uint16 iLastid;
  vexa_uint8 iMovetype;
  vexa_int32 iMovex;
  vexa_int32 iMovey;
};

struct vexa_clip_fields {
  vexa_uint16 iFirstid;
  vexa_uint16 iLastid;
  vexa_uint8 iCliptype;
  vexa_int32 iClipl;
  vexa_int32 iClipr;
  vexa_int32 iClipt;
  vexa_int32 iClipb;
};

// SHOW: an empty chunk shows every object from 1 to 65535 in mode 2; the last id defaults to
// the first, the mode to 0.
struct vexa_show_fields {
  vexa_bool bEmpty;
  vexa_bool bHaslastid;
  vexa_bool bHasmode;
  vexa_uint16 iFirstid;
  vexa_uint16 iLastid;
  vexa_uint8 iMode;
};

struct vexa_term_fields {
  vexa_uint8 iTermaction;
  vexa_bool bHasiteration;  // the 10-byte form
  vexa_uint8 iIteraction;
  vexa_uint32 iDelay;
  vexa_uint32 iItermax;  // kForever repeats for ever
};

// MAGN: absent fields take their defaults (last id the first, MX 1, MY MX, ML and MR MX, MT and
// MB MY, Y method the X method).
struct vexa_magn_fields {
  vexa_uint16 iFirstid;
  vexa_uint16 iLastid;
  vexa_uint16 iMethodx;
  vexa_uint16 iMX;
  vexa_uint16 iMY;
  vexa_uint16 iML;
  vexa_uint16 iMR;
  vexa_uint16 iMT;
  vexa_uint16 iMB;
  vexa_uint16 iMethody;
};

// JHDR: the JNG image header. The alpha fields are 0 for the colour types without alpha.
struct vexa_jhdr_fields {
  vexa_uint32 iWidth;
  vexa_uint32 iHeight;
  vexa_uint8 iColortype;  // 8 grey, 10 colour, 12 grey + alpha, 14 colour + alpha
  vexa_uint8 iImagesampledepth;
  vexa_uint8 iImagecompression;
  vexa_uint8 iImageinterlace;
  vexa_uint8 iAlphasampledepth;
  vexa_uint8 iAlphacompression;  // 0 PNG rows in IDAT, 8 a JPEG stream in JDAA
  vexa_uint8 iAlphafilter;
  vexa_uint8 iAlphainterlace;
};

// JDAT and JDAA (also under the id JdAA): a piece of a JPEG stream.
struct vexa_jdat_fields {
  vexa_bool bEmpty;  // always false: an empty chunk is refused
  vexa_uint32 iDatasize;
  vexa_uint8* pData;  // owned by the chunk record
};
using vexa_jdaa_fields = vexa_jdat_fields;

// JSEP and IJNG carry no fields.
struct vexa_jsep_fields {};
struct vexa_ijng_fields {};

// DHDR: the block is 0 when the chunk leaves it out (a full replacement or no change).
struct vexa_dhdr_fields {
  vexa_uint16 iObjectid;
  vexa_uint8 iImagetype;  // 0 unknown, 1 PNG, 2 JNG
  vexa_uint8 iDeltatype;  // 0 replace all, 1-3 add pixels/alpha/colour, 4-6 replace them, 7 none
  vexa_bool bHasblocksize;
  vexa_uint32 iBlockwidth;
  vexa_uint32 iBlockheight;
  vexa_bool bHasblockloc;
  vexa_uint32 iBlockx;
  vexa_uint32 iBlocky;
};

struct vexa_prom_fields {
  vexa_uint8 iColortype;
  vexa_uint8 iSampledepth;
  vexa_uint8 iFilltype;  // 0 left-bit replication, 1 zero fill
};

struct vexa_pplt_entry {
  vexa_uint8 iRed;
  vexa_uint8 iGreen;
  vexa_uint8 iBlue;
  vexa_uint8 iAlpha;
  vexa_bool bUsed;
};

// PPLT: entries a group did not name are unused, black and opaque.
struct vexa_pplt_fields {
  vexa_uint8 iDeltatype;  // 0/1 colour replace/add, 2/3 alpha, 4/5 both
  vexa_uint32 iCount;     // one past the highest index named
  vexa_pplt_entry aEntries[256];
};

struct vexa_drop_fields {
  vexa_uint32 iCount;
  vexa_chunkid* pChunkids;  // owned by the chunk record; iCount entries
};

struct vexa_dbyk_fields {
  vexa_chunkid iChunkid;
  vexa_uint8 iPolarity;
  vexa_uint32 iKeywordssize;
  vexa_pchar zKeywords;  // owned by the chunk record; iKeywordssize + 1 bytes
};

struct vexa_ordr_entry {
  vexa_chunkid iChunkid;
  vexa_uint8 iOrdertype;
};

struct vexa_ordr_fields {
  vexa_uint32 iCount;
  vexa_ordr_entry* pEntries;  // owned by the chunk record; iCount entries
};

}  // namespace vexa

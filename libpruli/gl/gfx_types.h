#pragma once

// Value types shared by the graphics engine, its callers and the peer
// engine: brushes, strokes, texture formats, matrices and stored paths.
// Plain C layouts: the records cross the C API and some are stored in
// markup elements.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Engine identifiers.
typedef enum GfxId {
  GfxIdDefault = 0,
  GfxIdLumet = 1,
  GfxIdSkia = 2,
  GfxIdSkiaCpu = 3,
  GfxIdLumetSkiaSimulator = 4,
  GfxIdLumetCpuSimulator = 5,
  GfxIdNull = 6,
  GfxIdSystem = 7,  // kind and engine id of the system-surface asset
  GfxIdNone = 8,
} GfxId;

// Memory categories passed to the client's allocator.
enum {
  kGfxMemoryAtlas = 2,
  kGfxMemoryObject = 6,
  kGfxMemoryFontRasterizer = 7,
};

// Asset kinds.
enum {
  kGfxAssetNone = 0,
  kGfxAssetTexture = 1,
  kGfxAssetSurface = 2,
  kGfxAssetFont = 3,
  kGfxAssetParticleSystem = 4,
  kGfxAssetTextureAtIndex = 5,
  kGfxAssetAtlasFont = 6,
  kGfxAssetSystemSurface = 7,
};

// Brush types.
enum {
  kGfxBrushNone = 0,
  kGfxBrushSolid = 1,
  kGfxBrushLinearGradient = 2,
  kGfxBrushRadialGradient = 3,
};

typedef struct GfxBrushSolid {
  uint8_t r, g, b, a;
} GfxBrushSolid;

typedef struct GfxBrushGradient {
  float x0, y0, x1, y1;  // relative to the element rectangle's top-left corner
  uint8_t r0, g0, b0, a0;
  uint8_t r1, g1, b1, a1;
} GfxBrushGradient;

// Fill of an element.
typedef struct GfxBrush {
  int32_t type;
  union {
    GfxBrushSolid solid;
    GfxBrushGradient gradient;
  };
} GfxBrush;

// Stroke of an element: kind 0 is no stroke; cap 1 is round, others butt.
typedef struct GfxStroke {
  int32_t kind;
  int32_t cap;
  float width;
  GfxBrush brush;
} GfxStroke;

typedef enum GfxPaintOrder {
  GfxPaintOrderStrokeFirst = 0,
  GfxPaintOrderFillFirst = 1,
} GfxPaintOrder;

typedef enum GfxColorFormat {
  GfxColorFormatUnknown = 0,
  GfxColorFormatA8 = 1,
  GfxColorFormatRGBA32 = 2,
  GfxColorFormatBGRA32 = 3,
  GfxColorFormatRGB565 = 4,
  GfxColorFormatBGR565 = 5,
  GfxColorFormatRGBA4444 = 6,
  GfxColorFormatARGB4444 = 7,
  GfxColorFormatRGB888 = 8,
} GfxColorFormat;

typedef enum GfxAlphaFormat {
  GfxAlphaFormatUnknown = 0,
  GfxAlphaFormatDirect = 1,
  GfxAlphaFormatPremult = 2,
} GfxAlphaFormat;

typedef enum GfxEncoding {
  GfxEncodingUnknown = 0,
  GfxEncodingNone = 1,
  GfxEncodingRLE = 2,
} GfxEncoding;

typedef struct GfxTextureFormat {
  int32_t color;     // GfxColorFormat
  int32_t alpha;     // GfxAlphaFormat
  int32_t encoding;  // GfxEncoding
} GfxTextureFormat;

// What createTexture makes: a texture from pixels, or an off-screen surface.
typedef enum GfxTextureType {
  GfxTextureTypePixels = 0,
  GfxTextureTypeSurface = 2,
  GfxTextureTypeSurfaceAlt = 3,
  GfxTextureTypeSurfaceOther = 4,
} GfxTextureType;

// Pixels handed out or in.
typedef struct GfxTextureData {
  int32_t width;
  int32_t height;
  int32_t rowBytes;
  int32_t colorFormat;
  int32_t alphaFormat;
  int32_t encoding;
  void* pixels;
} GfxTextureData;

// An integer rectangle given by origin and size.
typedef struct GfxRectI {
  int32_t x, y, width, height;
} GfxRectI;

// A float rectangle given by its corners.
typedef struct GfxRect {
  float x0, y0, x1, y1;
} GfxRect;

typedef enum NativeObject {
  NativeObjectSkiaCanvas = 0,
  NativeObjectLumetCanvas = 1,
} NativeObject;

// A 4x4 matrix: 16 floats and a layout tag. Layout 3 is column-major: the
// element in row r and column c is m[4c + r].
enum { kGLMatrixLayoutColumnMajor = 3 };
typedef struct GLMatrix {
  float m[16];
  int32_t layout;
} GLMatrix;

// Header of a stored path: 48 bytes, little-endian, followed (at `offset`)
// by the command stream.
typedef struct GLPathHeader {
  uint32_t version;  // 1
  uint32_t offset;   // of the command stream from the header; >= 48
  uint8_t reserved0[8];
  uint16_t kind;  // 1: the float command stream
  uint16_t reserved1;
  int16_t length;  // stream bytes, end opcode included
  uint16_t commands;
  uint16_t coordinates;
  uint16_t closes;
  float bounds[4];  // min x, min y, max x, max y
  uint8_t reserved2;
  uint8_t reserved3[3];
} GLPathHeader;

enum {
  kGLPathHeaderSize = 48,
  kGLPathVersion = 1,
  kGLPathKindFloatStream = 1,
};

// A stored path as the engine functions take it.
typedef struct GLPathData {
  const GLPathHeader* header;
  const uint8_t* stream;
} GLPathData;

// Result of gfxGetPathSize: the byte size of the stored path (header and
// stream) and four reserved words.
typedef struct GLPathSize {
  uint32_t total;
  uint32_t reserved[4];
} GLPathSize;

#ifdef __cplusplus
}  // extern "C"

static_assert(sizeof(GLPathHeader) == 48, "stored path header is 48 bytes");
static_assert(sizeof(GLMatrix) == 68, "GLMatrix is 16 floats and a tag");
static_assert(sizeof(GfxBrush) == 28, "brush: type and the gradient variant");
#endif

// The graphics engine's C API.
#include "gl/gfx.h"

#include "gl/gfx_engine.h"
#include "libc/pruli_string.h"
#include "log/log.h"

// Forms the C boundary of the graphics engine: callers hold engines, font managers and math
// objects as void pointers, and these functions cast them back and forward to the C++ methods.
// Creation picks a factory by engine id, after the selection helpers have settled configured and
// command-line choices. Most forwarding calls refuse a null object with a kPruliInvalid report
// before touching it. The color and brush helpers need no engine and work on plain structs, with
// packed colors that hold red in the lowest byte.
extern "C" void gfx_function(void) {}

namespace {

// Returns null typed as void pointer, so that the create functions can report and return in one
// statement.
void* NotSupported(const char* message) {
  PRULI_FATAL(kPruliNotSupported, message, nullptr, nullptr);
  return nullptr;
}

// The fields are filled by position, so the argument order here must follow the declaration of
// GfxClientApi.
GfxClientApi MakeClient(gfx_alloc_func allocate, gfx_realloc_func reallocate, gfx_free_func free_fn,
                        gfx_surface_func surface, gfx_log_func info, gfx_log_func error, void* user) {
  return GfxClientApi{allocate, reallocate, free_fn, surface, info, error, user};
}

// The cast is unchecked and null passes through, so callers test for null first wherever they go
// on to call a method.
gfxengine* Engine(void* engine) { return static_cast<gfxengine*>(engine); }
gfxmath* Math(void* math) { return static_cast<gfxmath*>(math); }

// A solid color with zero alpha would leave no mark, so it counts as nothing to draw.
bool IsSolidDrawable(const GfxBrush& brush) { return brush.type == kGfxBrushSolid && brush.solid.a != 0; }

// One visible end is enough: alpha 0 fading to 255 is drawable, 0 to 0 is not.
bool IsGradientDrawable(const GfxBrush& brush) {
  return (brush.type == kGfxBrushLinearGradient || brush.type == kGfxBrushRadialGradient) &&
         (brush.gradient.a0 != 0 || brush.gradient.a1 != 0);
}

// Red goes lowest and alpha highest: r 0x11, g 0x22, b 0x33, a 0x44 give 0x44332211. Widening
// before the shift keeps a large alpha out of the sign bit of int.
uint32_t Word(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return static_cast<uint32_t>(r) | (static_cast<uint32_t>(g) << 8) | (static_cast<uint32_t>(b) << 16) |
         (static_cast<uint32_t>(a) << 24);
}

}  // namespace

extern "C" {

// A missing or empty name means no preference and gives GfxIdDefault, whereas an unrecognised one
// gives GfxIdNone. The selection functions below treat GfxIdNone from the command line like the
// default.
int gfxNameToId(const char* name) {
  if (name == nullptr || name[0] == '\0' || pruli_strcmp(name, "default") == 0) return GfxIdDefault;
  if (pruli_strcmp(name, "none") == 0) return GfxIdNone;
  if (pruli_strcmp(name, "skia") == 0) return GfxIdSkia;
  return GfxIdNone;
}

// A configured id wins over the command line, and Skia is the last resort. The tests against 0
// rely on GfxIdDefault being zero. Unlike gfxSelectEngine, this returns a configured id exactly as
// it came, also GfxIdNone or a simulator.
int gfxSelectRenderEngine(int configured, int command_line) {
  if (command_line == GfxIdNone) command_line = GfxIdDefault;
  if (configured != 0) return configured;
  if (command_line != 0) return command_line;
  return GfxIdSkia;
}

// GfxIdNone counts as no choice on both sides, so a configured GfxIdNone lets the command line
// decide. The simulator ids become GfxIdLumet at the end, whichever side they came from.
int gfxSelectEngine(int configured, int command_line) {
  if (command_line == GfxIdNone) command_line = GfxIdDefault;
  if (configured == GfxIdNone) configured = GfxIdDefault;
  int id = configured != 0 ? configured : (command_line != 0 ? command_line : GfxIdSkia);
  if (id == GfxIdLumetSkiaSimulator || id == GfxIdLumetCpuSimulator) id = GfxIdLumet;
  return id;
}

// The id decides the factory. With PRULI_GFX_LUMET defined, GfxIdDefault and GfxIdLumet are
// handled before the switch, so its GfxIdDefault case matters only in builds without it; GfxIdSkia
// gives Skia in both. The caller must be ready for null, which comes from a failed factory as well
// as from a refused id.
void* gfxCreate(gfx_alloc_func allocate, gfx_realloc_func reallocate, gfx_free_func free_fn, gfx_surface_func surface,
                gfx_log_func info, gfx_log_func error, void* user, int id, int width, int height) {
#if defined(PRULI_GFX_LUMET)
  // The firmware's configuration draws with the embedded renderer.
  if (id == GfxIdDefault || id == GfxIdLumet) {
    gfxengine* engine =
        Graphics::Factory::createEngineLumet(MakeClient(allocate, reallocate, free_fn, surface, info, error, user));
    if (engine != nullptr) engine->setSize(width, height);
    return engine;
  }
#endif
  switch (id) {
    case GfxIdDefault:
    case GfxIdSkia: {
      GfxClientApi client = MakeClient(allocate, reallocate, free_fn, surface, info, error, user);
      gfxengine* engine = Graphics::Factory::createEngineSkia(client);
      if (engine != nullptr) engine->setSize(width, height);
      return engine;
    }
    case GfxIdLumet:
      return NotSupported("Lumet is not supported");
    case GfxIdSkiaCpu:
      return NotSupported("Skia Cpu is not supported");
    case GfxIdLumetSkiaSimulator:
      return NotSupported("Lumet Skia simulator is not supported");
    case GfxIdLumetCpuSimulator:
      return NotSupported("Lumet CPU simulator is not supported");
    case GfxIdNull:
      return NotSupported("Null is not supported");
    // An id outside the known set gives null without a report, while the known but unavailable
    // ones above go through NotSupported.
    default:
      return nullptr;
  }
}

// GfxIdSkiaCpu is accepted here and in gfxCreateMath, although gfxCreate refuses it: fonts and
// math use the ordinary Skia factories for it. Any id without a case of its own is reported, not
// quietly answered with null.
void* gfxCreateFonts(gfx_alloc_func allocate, gfx_realloc_func reallocate, gfx_free_func free_fn,
                     gfx_surface_func surface, gfx_log_func info, gfx_log_func error, void* user, int id,
                     gfx_font_release_func release, void* release_user) {
#if defined(PRULI_GFX_LUMET)
  if (id == GfxIdDefault || id == GfxIdLumet) {
    return Graphics::Factory::createFontsLumet(MakeClient(allocate, reallocate, free_fn, surface, info, error, user),
                                               release, release_user);
  }
#endif
  switch (id) {
    case GfxIdDefault:
    case GfxIdSkia:
    case GfxIdSkiaCpu:
      return Graphics::Factory::createFontsSkia(MakeClient(allocate, reallocate, free_fn, surface, info, error, user),
                                                release, release_user);
    case GfxIdLumet:
      return NotSupported("Lumet is not supported");
    default:
      return NotSupported("Null is not supported");
  }
}

// Simulator ids have no case here and end in the silent null, so map them with gfxSelectEngine
// first.
void* gfxCreateMath(gfx_alloc_func allocate, gfx_realloc_func reallocate, gfx_free_func free_fn,
                    gfx_surface_func surface, gfx_log_func info, gfx_log_func error, void* user, int id) {
#if defined(PRULI_GFX_LUMET)
  if (id == GfxIdDefault || id == GfxIdLumet) {
    return Graphics::Factory::createMathLumet(MakeClient(allocate, reallocate, free_fn, surface, info, error, user));
  }
#endif
  switch (id) {
    case GfxIdDefault:
    case GfxIdSkia:
    case GfxIdSkiaCpu:
      return Graphics::Factory::createMathSkia(MakeClient(allocate, reallocate, free_fn, surface, info, error, user));
    case GfxIdLumet:
      return NotSupported("Lumet is not supported");
    case GfxIdNull:
      return NotSupported("Null is not supported");
    default:
      return nullptr;
  }
}

// Each object must go to the delete function of its own kind, because the cast cannot tell an
// engine from a font manager or math object.
void gfxDelete(void* engine) { gfxDeleteObject(Engine(engine)); }
void gfxDeleteFonts(void* fonts) { gfxDeleteObject(static_cast<gfxfontmanager*>(fonts)); }
void gfxDeleteMath(void* math) { gfxDeleteObject(Math(math)); }

int gfxGetId(void* engine) { return engine != nullptr ? Engine(engine)->getId() : GfxIdNone; }
int gfxGetFontManagerId(void* fonts) {
  return fonts != nullptr ? static_cast<gfxfontmanager*>(fonts)->getId() : GfxIdNone;
}
int gfxGetMathId(void* math) { return math != nullptr ? Math(math)->getId() : GfxIdNone; }
const char* gfxGetName(void* engine) { return engine != nullptr ? Engine(engine)->getName() : "none"; }

// Equal edges are valid: an area from x 5 to x 5 is empty but well formed. Only reversed edges or
// a null pointer give 0.
int gfxIsAreaValid(const GfxRect* area) {
  if (area == nullptr) return 0;
  return area->x1 >= area->x0 && area->y1 >= area->y0;
}

// The comparisons are strict, so areas that merely touch do not intersect: with x ranges 0 to 10
// and 10 to 20, the test 10 < 10 fails.
int gfxAreaIntersect(const GfxRect* a, const GfxRect* b) {
  if (a == nullptr || b == nullptr) return 0;
  return a->x0 < b->x1 && b->x0 < a->x1 && a->y0 < b->y1 && b->y0 < a->y1;
}

int gfxExecute(void* engine, gfx_draw_func callback, void* user) {
  if (engine == nullptr) return PRULI_REPORT(kPruliInvalid);
  return Engine(engine)->execute(callback, user);
}

int gfxClear(void* engine, uint32_t color) {
  if (engine == nullptr) return PRULI_REPORT(kPruliInvalid);
  return Engine(engine)->clear(Graphics::Color::FromWord(color));
}

int gfxDeleteAsset(void* engine, uint64_t handle) {
  if (engine == nullptr) return PRULI_REPORT(kPruliInvalid);
  return Engine(engine)->deleteAsset(Graphics::Asset::FromHandle(handle));
}

void* gfxGetFontFile(gfxfont* font) {
  if (font == nullptr) {
    PRULI_REPORT(kPruliInvalid);
    return nullptr;
  }
  return font->getFontFile();
}

int gfxSetFontFile(gfxfont* font, void* file) {
  if (font == nullptr) return PRULI_REPORT(kPruliInvalid);
  font->setFontFile(file);
  return 0;
}

// Nothing to convert: an ABGR word already has the byte order that Word builds.
uint32_t gfxColorFromABGR(uint32_t color) { return color; }

int gfxIsBrushDrawable(const GfxBrush* brush) {
  return brush != nullptr && (IsSolidDrawable(*brush) || IsGradientDrawable(*brush));
}

// Needs a non-zero kind, a width above zero and a drawable brush. A NaN width fails the comparison
// and so is not drawable.
int gfxIsStrokeDrawable(const GfxStroke* stroke) {
  return stroke != nullptr && stroke->kind != 0 && stroke->width > 0.0f && gfxIsBrushDrawable(&stroke->brush);
}

// A gradient is represented by its second color alone. If that end is transparent, the result has
// alpha 0 even though the brush is drawable.
uint32_t gfxGetBrushColor(const GfxBrush* brush) {
  if (!gfxIsBrushDrawable(brush)) return 0;
  if (brush->type == kGfxBrushSolid) return Word(brush->solid.r, brush->solid.g, brush->solid.b, brush->solid.a);
  const GfxBrushGradient& g = brush->gradient;
  return Word(g.r1, g.g1, g.b1, g.a1);
}

uint32_t gfxGetStrokeColor(const GfxStroke* stroke) {
  if (!gfxIsStrokeDrawable(stroke)) return 0;
  return gfxGetBrushColor(&stroke->brush);
}

// The brush comes before the stroke, and with neither drawable the answer is opaque black.
// gfxGetSingleColor returns 0 in that case, so the two are not interchangeable.
uint32_t gfxGetColor(const GfxBrush* brush, const GfxStroke* stroke) {
  if (gfxIsBrushDrawable(brush)) return gfxGetBrushColor(brush);
  if (gfxIsStrokeDrawable(stroke)) return gfxGetStrokeColor(stroke);
  return 0xFF000000u;
}

// Only a prefer of 1 puts the brush first; any other value puts the stroke first. The one not
// preferred is still used when the preferred one is not drawable.
uint32_t gfxGetSingleColor(const GfxBrush* brush, const GfxStroke* stroke, int prefer) {
  if (prefer == 1) {
    if (gfxIsBrushDrawable(brush)) return gfxGetBrushColor(brush);
    if (gfxIsStrokeDrawable(stroke)) return gfxGetStrokeColor(stroke);
  } else {
    if (gfxIsStrokeDrawable(stroke)) return gfxGetStrokeColor(stroke);
    if (gfxIsBrushDrawable(brush)) return gfxGetBrushColor(brush);
  }
  return 0;
}

// The reverse of Word: 0x44332211 gives r 0x11, g 0x22, b 0x33, a 0x44, each cast keeping just the
// low byte. A color with alpha 0 is accepted, but gfxIsBrushDrawable then rejects the brush.
int gfxGetBrush(GfxBrush* brush, uint32_t color) {
  if (brush == nullptr) return PRULI_REPORT(kPruliInvalid);
  pruli_memset(brush, 0, sizeof(*brush));
  brush->type = kGfxBrushSolid;
  brush->solid.r = static_cast<uint8_t>(color);
  brush->solid.g = static_cast<uint8_t>(color >> 8);
  brush->solid.b = static_cast<uint8_t>(color >> 16);
  brush->solid.a = static_cast<uint8_t>(color >> 24);
  return 0;
}

const char* gfxPrintTextureFormat(int color_format, int alpha_format, int encoding) {
  // The format values index these tables directly, so the order of the names is fixed. The limits
  // checked below are the last indexes, 8, 2 and 2, and must grow along with the tables.
  static const char* const kColors[] = {"Unknown", "A8",       "RGBA32",   "BGRA32", "RGB565",
                                        "BGR565",  "RGBA4444", "ARGB4444", "RGB888"};
  static const char* const kAlphas[] = {",Unknown", ",Direct ", ",Premult"};
  static const char* const kEncodings[] = {",Unknown", ",None", ",RLE"};
  // One buffer shared by all calls: the next call overwrites the text, so copy it if it must last,
  // and do not call this from two threads at once.
  static char text[128];
  // Negative values would index before the tables: refused like values
  // above them.
  if (color_format < 0 || color_format > 8 || alpha_format < 0 || alpha_format > 2 || encoding < 0 || encoding > 2) {
    PRULI_REPORT(kPruliInvalid);
    return nullptr;
  }
  // Values 1, 2 and 1 give "A8,Premult,None". The commas belong to the later parts, and the
  // longest result is far below 128 bytes.
  pruli_strlcpy(text, kColors[color_format], sizeof(text));
  pruli_strlcat(text, kAlphas[alpha_format], sizeof(text));
  pruli_strlcat(text, kEncodings[encoding], sizeof(text));
  return text;
}

// Reads the matrix held by the engine and gfxSetMatrix replaces it, whereas the functions that
// take a math object work on a matrix the caller owns.
int gfxGetMatrix(void* engine, GLMatrix* matrix) {
  if (engine == nullptr || matrix == nullptr) return PRULI_REPORT(kPruliInvalid);
  return Engine(engine)->getMatrix(matrix);
}

int gfxSetMatrix(void* engine, const GLMatrix* matrix) {
  if (engine == nullptr || matrix == nullptr) return PRULI_REPORT(kPruliInvalid);
  return Engine(engine)->setMatrix(*matrix);
}

int gfxSetIdentityMatrix(void* math, GLMatrix* matrix) {
  if (math == nullptr || matrix == nullptr) return PRULI_REPORT(kPruliInvalid);
  return Math(math)->setIdentityMatrix(matrix);
}

int gfxTranslateMatrix(void* math, GLMatrix* matrix, float x, float y, float z) {
  if (math == nullptr || matrix == nullptr) return PRULI_REPORT(kPruliInvalid);
  return Math(math)->translateMatrix(matrix, x, y, z);
}

int gfxScaleMatrix(void* math, GLMatrix* matrix, float x, float y, float z) {
  if (math == nullptr || matrix == nullptr) return PRULI_REPORT(kPruliInvalid);
  return Math(math)->scaleMatrix(matrix, x, y, z);
}

int gfxRotateMatrix(void* math, GLMatrix* matrix, float degrees, float x, float y, float z) {
  if (math == nullptr || matrix == nullptr) return PRULI_REPORT(kPruliInvalid);
  return Math(math)->rotateMatrix(matrix, degrees, x, y, z);
}

// The only writable operand is a, which takes the result; b is left as it was.
int gfxMultiplyMatrix(void* math, GLMatrix* a, const GLMatrix* b) {
  if (math == nullptr || a == nullptr || b == nullptr) return PRULI_REPORT(kPruliInvalid);
  return Math(math)->multiplyMatrix(a, b);
}

// Checks just the math object and the matrix; vectors and count go on as given, so the array must
// hold count entries. gfxMapVectors2d reaches the mapVectors overload for two-component vectors in
// the same way.
int gfxMapVectors(void* math, const GLMatrix* matrix, GfxVector4* vectors, int count) {
  if (math == nullptr || matrix == nullptr) return PRULI_REPORT(kPruliInvalid);
  return Math(math)->mapVectors(matrix, vectors, count);
}

int gfxMapVectors2d(void* math, const GLMatrix* matrix, GfxVector2* vectors, int count) {
  if (math == nullptr || matrix == nullptr) return PRULI_REPORT(kPruliInvalid);
  return Math(math)->mapVectors(matrix, vectors, count);
}

int gfxIsIdentityMatrix(void* math, const GLMatrix* matrix) {
  if (math == nullptr || matrix == nullptr) {
    // Reported but answered with 0, since an error code returned from a yes-or-no function would
    // read as yes.
    PRULI_REPORT(kPruliInvalid);
    return 0;
  }
  return Math(math)->isIdentity(matrix) ? 1 : 0;
}

// Only the engine is checked for null here; the vector pointer goes to the engine as given.
int gfxTransformMatrix(void* engine, float tx, float ty, float degrees, float sx, float sy, float px, float py,
                       GfxVector4* vector) {
  if (engine == nullptr) return PRULI_REPORT(kPruliInvalid);
  return Engine(engine)->transformMatrix(tx, ty, degrees, sx, sy, px, py, vector);
}

}  // extern "C"

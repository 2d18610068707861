#pragma once

// The graphics engine's C API: engine choice by id or name; creation and
// deletion of the engine, its math object and its font manager; colours,
// brushes and strokes; texture formats; matrices.
//
// Functions that do not return a value, a pointer or a truth value return 0
// on success and an error code otherwise. A null object is reported as a
// fatal engine error with code 22 unless said otherwise. Engine objects are
// passed as untyped pointers: the engine context keeps them that way.

#include <stddef.h>
#include <stdint.h>

#include "gl/gfx_types.h"
#include "glue/glue_types.h"

#ifdef __cplusplus
class gfxengine;
class gfxfont;
namespace Graphics {
struct Vector2;
struct Vector4;
}  // namespace Graphics
typedef Graphics::Vector2 GfxVector2;
typedef Graphics::Vector4 GfxVector4;
typedef int (*gfx_draw_func)(gfxengine* engine, void* user);
typedef int (*gfx_native_func)(gfxengine* engine, int kind, void* canvas, void* user);
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef void* (*gfx_alloc_func)(int kind, uint32_t size, void* user);
typedef void* (*gfx_realloc_func)(int kind, void* block, uint32_t size, void* user);
typedef void (*gfx_free_func)(void* block, void* user);
typedef void* (*gfx_surface_func)(void* user);
typedef void (*gfx_log_func)(const char* tag, const char* text);
typedef int (*gfx_writer_func)(const void* bytes, size_t size, void* user);
// Called with a font (a gfxfont) that its manager releases.
typedef int (*gfx_font_release_func)(void* font, void* user);

// The client record every graphics object keeps.
typedef struct GfxClientApi {
  gfx_alloc_func allocate;
  gfx_realloc_func reallocate;
  gfx_free_func free;
  gfx_surface_func system_surface;
  gfx_log_func info;
  gfx_log_func error;
  void* user;
} GfxClientApi;

// Engine choice.
int gfxNameToId(const char* name);
int gfxSelectRenderEngine(int configured, int command_line);
int gfxSelectEngine(int configured, int command_line);

// Creation and deletion.
void* gfxCreate(gfx_alloc_func allocate, gfx_realloc_func reallocate, gfx_free_func free_fn, gfx_surface_func surface,
                gfx_log_func info, gfx_log_func error, void* user, int id, int width, int height);
void* gfxCreateFonts(gfx_alloc_func allocate, gfx_realloc_func reallocate, gfx_free_func free_fn,
                     gfx_surface_func surface, gfx_log_func info, gfx_log_func error, void* user, int id,
                     gfx_font_release_func release, void* release_user);
void* gfxCreateMath(gfx_alloc_func allocate, gfx_realloc_func reallocate, gfx_free_func free_fn,
                    gfx_surface_func surface, gfx_log_func info, gfx_log_func error, void* user, int id);
void gfxDelete(void* engine);
void gfxDeleteFonts(void* fonts);
void gfxDeleteMath(void* math);

int gfxGetId(void* engine);
int gfxGetFontManagerId(void* fonts);
int gfxGetMathId(void* math);
const char* gfxGetName(void* engine);

// Areas.
int gfxIsAreaValid(const GfxRect* area);
int gfxAreaIntersect(const GfxRect* a, const GfxRect* b);

// Drawing entry points.
int gfxExecute(void* engine, gfx_draw_func callback, void* user);
int gfxClear(void* engine, uint32_t color);
int gfxDeleteAsset(void* engine, uint64_t handle);

// The font-file record a font refers to.
void* gfxGetFontFile(gfxfont* font);
int gfxSetFontFile(gfxfont* font, void* file);

// Colours (words 0xAABBGGRR), brushes and strokes.
uint32_t gfxColorFromABGR(uint32_t color);
int gfxIsBrushDrawable(const GfxBrush* brush);
int gfxIsStrokeDrawable(const GfxStroke* stroke);
uint32_t gfxGetBrushColor(const GfxBrush* brush);
uint32_t gfxGetStrokeColor(const GfxStroke* stroke);
uint32_t gfxGetColor(const GfxBrush* brush, const GfxStroke* stroke);
uint32_t gfxGetSingleColor(const GfxBrush* brush, const GfxStroke* stroke, int prefer);
int gfxGetBrush(GfxBrush* brush, uint32_t color);

// "RGBA32,Premult,None" and the like, in one static buffer.
const char* gfxPrintTextureFormat(int color_format, int alpha_format, int encoding);

// Matrices: the engine's current matrix, and arithmetic through a math
// object.
int gfxGetMatrix(void* engine, GLMatrix* matrix);
int gfxSetMatrix(void* engine, const GLMatrix* matrix);
int gfxSetIdentityMatrix(void* math, GLMatrix* matrix);
int gfxTranslateMatrix(void* math, GLMatrix* matrix, float x, float y, float z);
int gfxScaleMatrix(void* math, GLMatrix* matrix, float x, float y, float z);
int gfxRotateMatrix(void* math, GLMatrix* matrix, float degrees, float x, float y, float z);
int gfxMultiplyMatrix(void* math, GLMatrix* a, const GLMatrix* b);
int gfxMapVectors(void* math, const GLMatrix* matrix, GfxVector4* vectors, int count);
int gfxMapVectors2d(void* math, const GLMatrix* matrix, GfxVector2* vectors, int count);
int gfxIsIdentityMatrix(void* math, const GLMatrix* matrix);
int gfxTransformMatrix(void* engine, float tx, float ty, float degrees, float sx, float sy, float px, float py,
                       GfxVector4* vector);

#ifdef __cplusplus
}
#endif

// Engine choice and the graphics objects of the engine context.
#include "gl/gfx.h"

#include "libc/pruli_string.h"
#include "log/log.h"

extern "C" void gfx_function(void) {}

namespace {

constexpr int kDefault = 0;
constexpr int kLumet = 1;
constexpr int kSkia = 2;
constexpr int kSkiaCpu = 3;
constexpr int kLumetSkiaSimulator = 4;
constexpr int kLumetCpuSimulator = 5;
constexpr int kNull = 6;
constexpr int kNone = 8;

// Every object starts with its client record, so that it can free itself.
struct GfxObject {
  GfxClientApi client;
  int id;
  int width;
  int height;
  gfx_font_release_func release;
  void* release_user;
};

GfxObject* NewObject(const GfxClientApi& client, int id) {
  if (client.allocate == nullptr || client.free == nullptr) {
    PRULI_REPORT(kPruliInvalid);
    return nullptr;
  }
  auto* object = static_cast<GfxObject*>(client.allocate(6, sizeof(GfxObject), client.user));
  if (object == nullptr) {
    PRULI_REPORT(kPruliNoMemory);
    return nullptr;
  }
  pruli_memset(object, 0, sizeof(GfxObject));
  object->client = client;
  object->id = id;
  return object;
}

void DeleteObject(void* p) {
  if (p == nullptr) return;
  auto* object = static_cast<GfxObject*>(p);
  object->client.free(object, object->client.user);
}

void* NotSupported(const char* message) {
  PRULI_FATAL(kPruliNotSupported, message, nullptr, nullptr);
  return nullptr;
}

}  // namespace

extern "C" {

int gfxNameToId(const char* name) {
  if (name == nullptr || name[0] == '\0' || pruli_strcmp(name, "default") == 0) return kDefault;
  if (pruli_strcmp(name, "skia") == 0) return kSkia;
  return kNone;
}

int gfxSelectRenderEngine(int configured, int command_line) {
  if (command_line == kNone) command_line = kDefault;
  if (configured != 0) return configured;
  if (command_line != 0) return command_line;
  return kSkia;
}

int gfxSelectEngine(int configured, int command_line) {
  if (command_line == kNone) command_line = kDefault;
  if (configured == kNone) configured = kDefault;
  int id = configured != 0 ? configured : (command_line != 0 ? command_line : kSkia);
  if (id == kLumetSkiaSimulator || id == kLumetCpuSimulator) id = kLumet;
  return id;
}

void* gfxCreate(gfx_alloc_func allocate, gfx_realloc_func reallocate, gfx_free_func free_fn, gfx_surface_func surface,
                gfx_log_func info, gfx_log_func error, void* user, int id, int width, int height) {
  switch (id) {
    case kDefault:
    case kSkia: {
      GfxObject* engine = NewObject({allocate, reallocate, free_fn, surface, info, error, user}, id);
      if (engine != nullptr) {
        engine->width = width;
        engine->height = height;
      }
      return engine;
    }
    case kLumet: return NotSupported("Lumet is not supported");
    case kSkiaCpu: return NotSupported("Skia Cpu is not supported");
    case kLumetSkiaSimulator: return NotSupported("Lumet Skia simulator is not supported");
    case kLumetCpuSimulator: return NotSupported("Lumet CPU simulator is not supported");
    case kNull: return NotSupported("Null is not supported");
    default: return nullptr;
  }
}

void* gfxCreateFonts(gfx_alloc_func allocate, gfx_realloc_func reallocate, gfx_free_func free_fn,
                     gfx_surface_func surface, gfx_log_func info, gfx_log_func error, void* user, int id,
                     gfx_font_release_func release, void* release_user) {
  switch (id) {
    case kDefault:
    case kSkia:
    case kSkiaCpu: {
      GfxObject* fonts = NewObject({allocate, reallocate, free_fn, surface, info, error, user}, id);
      if (fonts != nullptr) {
        fonts->release = release;
        fonts->release_user = release_user;
      }
      return fonts;
    }
    case kLumet: return NotSupported("Lumet is not supported");
    default: return NotSupported("Null is not supported");
  }
}

void* gfxCreateMath(gfx_alloc_func allocate, gfx_realloc_func reallocate, gfx_free_func free_fn,
                    gfx_surface_func surface, gfx_log_func info, gfx_log_func error, void* user, int id) {
  switch (id) {
    case kDefault:
    case kSkia:
    case kSkiaCpu: return NewObject({allocate, reallocate, free_fn, surface, info, error, user}, id);
    case kLumet: return NotSupported("Lumet is not supported");
    case kNull: return NotSupported("Null is not supported");
    default: return nullptr;
  }
}

void gfxDelete(void* engine) { DeleteObject(engine); }
void gfxDeleteFonts(void* fonts) { DeleteObject(fonts); }
void gfxDeleteMath(void* math) { DeleteObject(math); }

}  // extern "C"

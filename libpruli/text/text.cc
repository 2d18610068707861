// Text sub-contexts of the engine context.
#include "text/text.h"

#include <new>

#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "glue/glue_record.h"
#include "libc/pruli_string.h"
#include "log/log.h"

extern "C" void text_function(void) {}

namespace {

struct Shaper {
  gluecontext* ctx;
};

struct GlyphMap {
  gluecontext* ctx;
};

struct GlyphCollector {
  int subsets;
};

// The context that owns the shaper (only one per process).
gluecontext* g_shaper_owner = nullptr;

}  // namespace

extern "C" {

void* create_text_shaper(gluecontext* ctx) {
  if (g_shaper_owner != nullptr && g_shaper_owner != ctx) {
    PRULI_FATAL(kPruliInvalid, "Text shaper already owned by another context", nullptr, nullptr);
    return nullptr;
  }
  auto* shaper = glue_new_record<Shaper>(ctx);
  if (shaper == nullptr) return nullptr;
  shaper->ctx = ctx;
  g_shaper_owner = ctx;
  return shaper;
}

void delete_text_shaper(void* shaper) {
  if (shaper == nullptr) return;
  auto* s = static_cast<Shaper*>(shaper);
  if (g_shaper_owner == s->ctx) g_shaper_owner = nullptr;
  glueFreeMemory(s->ctx, s);
}

void* glyph_map_new(gluecontext* ctx) {
  auto* map = glue_new_record<GlyphMap>(ctx);
  if (map == nullptr) return nullptr;
  map->ctx = ctx;
  return map;
}

void glyph_map_delete(gluecontext* ctx, void* map) {
  if (map != nullptr) glueFreeMemory(ctx, map);
}

void* glyph_collect_new(void) { return new (std::nothrow) GlyphCollector{0}; }

int glyph_collect_close_font_subset_files(void* collector, gluecontext* ctx) {
  (void)ctx;
  if (collector == nullptr) return PRULI_REPORT(kPruliInvalid);
  // No font subset is open while no text has been collected.
  return 0;
}

void glyph_collect_reset(void* collector) {
  if (collector != nullptr) static_cast<GlyphCollector*>(collector)->subsets = 0;
}

void glyph_collect_delete(void* collector) { delete static_cast<GlyphCollector*>(collector); }

}  // extern "C"

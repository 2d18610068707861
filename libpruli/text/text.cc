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

struct TextBlob {
  gluecontext* ctx;
  int capacity;
  int begin;
  int end;
  uint8_t* items;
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

void* textblob_create(gluecontext* ctx, int capacity) {
  if (capacity <= 0) {
    PRULI_REPORT(kPruliInvalid);
    return nullptr;
  }
  auto* blob = glue_new_record<TextBlob>(ctx);
  if (blob == nullptr) return nullptr;
  blob->items = static_cast<uint8_t*>(glueAllocMemory(ctx, kGlueAllocContext, capacity));
  if (blob->items == nullptr) {
    glueFreeMemory(ctx, blob);
    PRULI_REPORT(kPruliNoMemory);
    return nullptr;
  }
  blob->ctx = ctx;
  blob->capacity = capacity;
  blob->begin = 0;
  blob->end = 0;
  return blob;
}

void textblob_delete(gluecontext* ctx, void* blob) {
  if (blob == nullptr) return;
  auto* b = static_cast<TextBlob*>(blob);
  glueFreeMemory(ctx, b->items);
  glueFreeMemory(ctx, b);
}

int textblob_reset(void* blob) {
  if (blob == nullptr) return PRULI_REPORT(kPruliInvalid);
  auto* b = static_cast<TextBlob*>(blob);
  b->begin = 0;
  b->end = 0;
  return 0;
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

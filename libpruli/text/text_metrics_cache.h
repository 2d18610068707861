#pragma once

// The firmware build's cache of text measurements: 40 measurements per
// engine, each keyed by its complete text layout specification, with the
// font name (at most 10 characters) and the text (at most 63) copied into
// the entry. Entries are added until the cache is full, then the oldest is
// replaced. One block from the engine's memory, made at engine start and
// kept in the engine context's text-metrics slot; no lock (the engine's
// thread only).

#include <stdint.h>

#include "glue/glue_types.h"
#include "text/textlayout.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  kTextMetricsCacheEntries = 40,
  kTextMetricsFontNameMax = 10,
  kTextMetricsTextMax = 63,
};

typedef struct text_metrics_entry {
  textlayoutspec spec;  // its families and text point into this entry
  float metrics[3];     // height, width, advance
  char font_name[kTextMetricsFontNameMax + 1];
  char text[kTextMetricsTextMax + 1];
} text_metrics_entry;

typedef struct text_metrics_cache {
  gluecontext* owner;
  text_metrics_entry entries[kTextMetricsCacheEntries];
  int32_t count;
  int32_t next;
} text_metrics_cache;

// A zeroed cache from the engine's memory; null when there is no room.
text_metrics_cache* create_text_metrics_cache(gluecontext* ctx);
void delete_text_metrics_cache(text_metrics_cache* cache);
// Stores one measurement. Errors (reported with 22, nothing stored): no
// cache, no font name or text, a font name of length 0 or without its
// terminator, a text of 64 characters or more. A font name over 10
// characters is silently not stored.
int text_metrics_cache_add_entry(text_metrics_cache* cache, const textlayoutspec* spec,
                                 const float metrics[3]);
// The stored metrics of an equal specification, or null.
const float* find_cached_metrics(const text_metrics_cache* cache, const textlayoutspec* spec);

#ifdef __cplusplus
}
#endif

// The text-metrics cache of the firmware build.
#include "text/text_metrics_cache.h"

#include <math.h>
#include <string.h>

#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "log/log.h"

// Keeps text measurements in a fixed array inside one allocated block and finds them by linear
// search. Adding fills free slots up to the limit and then reuses them in insertion order; lookups
// do not affect that order. Each entry's specification points at the entry's own string copies, so
// the caller's strings may go away after adding. A returned metrics pointer refers into the entry
// and holds only until that slot is reused or the cache is deleted.
extern "C" void text_metrics_cache_function(void) {}

namespace {

enum { kAllocText = 9 };

// The engine's float comparison; two unset (NaN) sizes are equal.
bool Equalf(float a, float b) {
  if (isnan(a) || isnan(b)) return isnan(a) && isnan(b);
  const float d = a - b;
  // Sizes 12 and 12.000005 count as equal, 12 and 12.1 do not.
  return d < 1e-5f && d > -1e-5f;
}

// strlen, stopping at `limit` (the firmware's C library has no strnlen).
size_t BoundedLength(const char* text, size_t limit) {
  size_t n = 0;
  while (n < limit && text[n] != '\0') ++n;
  return n;
}

// A negative text_length means the text runs to its terminator.
size_t TextLength(const textlayoutspec* spec) {
  if (spec->text == nullptr) return 0;
  if (spec->text_length >= 0) return static_cast<size_t>(spec->text_length);
  return strlen(spec->text);
}

// Every field but the two references, which are compared as texts.
bool SameFields(const textlayoutspec& a, const textlayoutspec& b) {
  // Only the three float sizes get a tolerance. The raw text_length is compared too, so "abc" with
  // length 3 does not match "abc" with an unset length.
  return a.style_low == b.style_low && a.style_high == b.style_high && a.flags == b.flags &&
         a.width == b.width && a.height == b.height && Equalf(a.font_size, b.font_size) &&
         memcmp(a.reserved, b.reserved, sizeof(a.reserved)) == 0 && a.size_step == b.size_step &&
         Equalf(a.min_size, b.min_size) && Equalf(a.max_size, b.max_size) && a.rows == b.rows &&
         a.baseline == b.baseline && a.letter_spacing == b.letter_spacing &&
         a.line_increment == b.line_increment && a.overflow == b.overflow &&
         a.direction == b.direction && a.text_length == b.text_length;
}

}  // namespace

extern "C" {

text_metrics_cache* create_text_metrics_cache(gluecontext* ctx) {
  auto* cache = static_cast<text_metrics_cache*>(
      glueAllocMemory(ctx, kAllocText, sizeof(text_metrics_cache)));
  if (cache == nullptr) return nullptr;
  // Zeroing sets the count and the replacement position to their starting values.
  memset(cache, 0, sizeof(*cache));
  cache->owner = ctx;
  return cache;
}

void delete_text_metrics_cache(text_metrics_cache* cache) {
  if (cache != nullptr) glueFreeMemory(cache->owner, cache);
}

int text_metrics_cache_add_entry(text_metrics_cache* cache, const textlayoutspec* spec,
                                 const float metrics[3]) {
  if (cache == nullptr || spec == nullptr || metrics == nullptr || spec->families == nullptr ||
      spec->text == nullptr) {
    return PRULI_REPORT(kPruliInvalid);
  }
  // Reads at most 12 characters, enough to tell a name that fits from one that is too long without
  // scanning further.
  const size_t name_length = BoundedLength(spec->families, kTextMetricsFontNameMax + 2);
  if (name_length == 0) return PRULI_REPORT(kPruliInvalid);
  if (name_length > kTextMetricsFontNameMax) return 0;
  const size_t text_length = TextLength(spec);
  // The second test catches a stated length beyond the terminator: length 5 with "abc" finds 3 and
  // is refused. The limit is checked first, which bounds that scan.
  if (text_length > kTextMetricsTextMax || BoundedLength(spec->text, text_length) < text_length) {
    return PRULI_REPORT(kPruliInvalid);
  }
  text_metrics_entry* entry;
  if (cache->count < kTextMetricsCacheEntries) {
    entry = &cache->entries[cache->count++];
  } else {
    // The 41st entry takes slot 0 and moves next to 1; after slot 39 it wraps to 0.
    entry = &cache->entries[cache->next];
    entry->spec.families = nullptr;
    entry->spec.text = nullptr;
    cache->next = (cache->next + 1) % kTextMetricsCacheEntries;
  }
  // This copies the caller's pointers as well, so the two references must be redirected to the
  // entry's buffers afterwards.
  entry->spec = *spec;
  memcpy(entry->font_name, spec->families, name_length + 1);
  memcpy(entry->text, spec->text, text_length);
  // The source may go on past text_length, so the terminator is written here rather than copied.
  entry->text[text_length] = '\0';
  entry->spec.families = entry->font_name;
  entry->spec.text = entry->text;
  memcpy(entry->metrics, metrics, sizeof(entry->metrics));
  return 0;
}

const float* find_cached_metrics(const text_metrics_cache* cache, const textlayoutspec* spec) {
  if (cache == nullptr || spec == nullptr || spec->families == nullptr || spec->text == nullptr)
    return nullptr;
  const size_t name_length = BoundedLength(spec->families, kTextMetricsFontNameMax + 2);
  if (name_length > kTextMetricsFontNameMax) return nullptr;
  const size_t text_length = TextLength(spec);
  // What could not have been stored is a plain miss here, with no error reported.
  if (text_length > kTextMetricsTextMax) return nullptr;
  for (int i = 0; i < cache->count; ++i) {
    const text_metrics_entry& entry = cache->entries[i];
    if (entry.spec.families == nullptr || strlen(entry.font_name) != name_length ||
        memcmp(entry.font_name, spec->families, name_length) != 0) {
      continue;
    }
    if (strlen(entry.text) != text_length || memcmp(entry.text, spec->text, text_length) != 0)
      continue;
    // Adding does not look for an equal entry, so with duplicates the one in the lowest slot
    // answers.
    if (SameFields(entry.spec, *spec)) return entry.metrics;
  }
  return nullptr;
}

}  // extern "C"

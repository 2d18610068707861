// Text sub-contexts of the engine context. The low-power engine's shaper
// is a bare record: the texts it draws come shaped in the blob, and a text
// that changes there (a time or a value an expression writes) is shaped
// character by character from the blob's fonts, without HarfBuzz.
// The application processor's HarfBuzz shaper is in text_shaper.cc.
#include "text/text.h"

#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "glue/glue_record.h"
#include "log/log.h"
#ifndef VEK_HOST
#include "gl/gfx_engine.h"
#include "text/fontspec.h"
#include "text/shapedtext.h"
#endif

extern "C" void text_function(void) {}

#ifndef VEK_HOST
namespace {
struct Shaper {
  gluecontext* ctx;
};

// Characters of the right-to-left and joining scripts (Hebrew through
// N'Ko and their presentation forms, and the historic right-to-left
// blocks): they need bidi ordering and contextual shaping.
bool NeedsShaping(uint32_t c) {
  return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) ||
         (c >= 0xFE70 && c <= 0xFEFF) || (c >= 0x10800 && c <= 0x10FFF) ||
         (c >= 0x1E800 && c <= 0x1EFFF);
}

int Utf8Length(uint32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// The span (of a textarea's canvas spans) the byte at `offset` is in.
uint8_t SpanOf(int span_count, const textspan* spans, int offset) {
  if (span_count <= 1 || spans == nullptr) return 0;
  for (int k = 1; k < span_count; ++k)
    if (offset >= spans[k].start && offset < spans[k].start + spans[k].length)
      return static_cast<uint8_t>(k);
  return 0;
}
}  // namespace

extern "C" {

void* create_text_shaper(gluecontext* ctx) {
  auto* shaper = glue_new_record<Shaper>(ctx);
  if (shaper == nullptr) return nullptr;
  shaper->ctx = ctx;
  return shaper;
}

void delete_text_shaper(void* shaper) {
  if (shaper == nullptr) return;
  auto* s = static_cast<Shaper*>(shaper);
  glueFreeMemory(s->ctx, s);
}

void reset_text_shaper(void* shaper) {}

const struct tvx_services* text_expression_services(void) { return nullptr; }

// One shape per character, left to right: the glyph from its font's
// character map, advanced by the glyph's advance (glyph 0, a character the
// font lacks, takes no room). A text that needs bidi ordering or joining
// is not shaped here (95).
int shapedtext_create_and_shape_text(gluecontext* ctx, shapedtext** record, textrun* run,
                                     int span_count, const textspan* spans, float font_size,
                                     uint32_t style_low, uint32_t style_high) {
  if (record == nullptr || run == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (run->length == 0) return 0;
  for (int i = 0; i < run->length; ++i)
    if (NeedsShaping(run->codes[i])) return kPruliNotSupported;
  auto* table = static_cast<gfxfontmanager*>(glueGetFontManager(ctx));
  if (table == nullptr) return PRULI_REPORT(kPruliInvalid);
  shapedtext* out = nullptr;
  int rc = shapedtext_create(ctx, &out, font_size, style_low, style_high);
  if (rc != 0) return rc;
  gfxfont* font = nullptr;
  int current = -1;
  int offset = 0;
  for (int i = 0; rc == 0 && i < run->length; ++i) {
    if (run->ids[i] != current) {
      current = run->ids[i];
      font = get_font(ctx, table, run->ids[i], font_size, style_low, style_high, 1);
      if (font == nullptr) rc = kPruliInvalid;
    }
    if (rc != 0) break;
    const int glyph = font->mapChar(run->codes[i]);
    textglyphmetrics m{};
    if (glyph < 0 ||
        (glyph > 0 && get_glyph_metrics_by_gid(font, static_cast<uint32_t>(glyph), &m) != 0)) {
      rc = kPruliInvalid;
      break;
    }
    const textshape shape{run->codes[i],
                          static_cast<uint16_t>(glyph),
                          run->ids[i],
                          glyph > 0 ? m.advance : 0,
                          glyph > 0 ? m.bearing_x : 0,
                          kTextDirectionLr,
                          SpanOf(span_count, spans, offset),
                          0};
    rc = shapedtext_add_shapes(ctx, &out, &shape, 1);
    offset += Utf8Length(run->codes[i]);
  }
  if (rc != 0) {
    shapedtext_delete(ctx, out);
    return rc;
  }
  *record = out;
  return 0;
}

}  // extern "C"
#endif

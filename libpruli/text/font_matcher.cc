// Text runs and font matching.
#include "text/font_matcher.h"

#include <string.h>

#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "log/log.h"
#include "prulilib/prulilib.h"
#include "text/fontspec.h"
#include "text/text_utils.h"

namespace {

// Gives the characters of a text their font ids and hands the finished run to a callback.
// font_matcher_match_string decodes the text into a textrun, tries the family list in order, then
// fills the gaps from the blob's other fonts (peer) or through glueFontMatcher, whose runs come
// back to font_matcher_font_run_callback. Id 0 marks a character without a font, and
// run->unmatched counts those. Font files enter the blob through
// font_matcher_add_font_to_textblob. A run needs textrun_init before textrun_set, and
// textrun_reset at the end to free its heap arrays.
uint32_t RequestedWeight(uint32_t style_low) {
  // The weight sits in bits 7 to 16. All ones means no weight was set: kDefaultStyleLow,
  // 0x7ffff80, gives 1023 here and so 400.
  uint32_t w = (style_low >> 7) & 1023;
  return w == 1023 ? 400 : w;
}

size_t BoundedLength(const char* text, size_t limit) {
  // The limit is tested before the byte is read, so text without a terminator is not read past its
  // length.
  size_t n = 0;
  while (n < limit && text[n] != 0) ++n;
  return n;
}

bool IsSeparator(char c) { return c == ' ' || c == '\t'; }

// The font files of a face's families that could not be loaded (missing
// or unreadable): each is said once and not tried again, and the texts of
// the family fall back to the other families and the system's fonts. A
// small ring of path hashes, newest last.
constexpr int kMissingFonts = 8;
uint32_t g_missing_fonts[kMissingFonts];
int g_next_missing_font = 0;

bool IsMissingFont(uint32_t hash) {
  for (uint32_t h : g_missing_fonts) {
    // Unused slots hold 0, so a hash of 0 cannot count as a match; a path that hashes to 0 is
    // tried again each time.
    if (h == hash && h != 0) return true;
  }
  return false;
}

void AddMissingFont(uint32_t hash) {
  g_missing_fonts[g_next_missing_font] = hash;
  // The index wraps after the last slot, so the ninth missing font overwrites the first, which may
  // then be tried and logged again.
  g_next_missing_font = (g_next_missing_font + 1) % kMissingFonts;
}

}  // namespace

extern "C" {

void textrun_init(textrun* run) {
  if (run == nullptr) return;
  memset(run, 0, sizeof *run);
  // The pointers lead into the struct itself. A run must therefore not be copied by assignment:
  // the copy would still point at the arrays of the original.
  run->codes = run->inline_codes;
  run->ids = run->inline_ids;
}

int textrun_set(textrun* run, gluecontext* ctx, const char* text, int length, uint32_t style_low,
                uint32_t style_high, uint16_t initial_id) {
  // A filled run is refused, because overwriting its pointers would lose heap arrays; reset it
  // first. The check reads run->length, so the run must have been initialised.
  if (run == nullptr || text == nullptr || length < 0 || run->length != 0)
    return PRULI_REPORT(kPruliInvalid);
  int count = get_unicode_length(text, length);
  // Up to six characters stay in the inline arrays; seven take heap blocks of 28 bytes for the
  // codes and 14 for the ids.
  if (count > kTextRunInline) {
    run->codes = static_cast<uint32_t*>(glueAllocMemory(ctx, kGlueAllocTable, count * 4));
    run->ids = static_cast<uint16_t*>(glueAllocMemory(ctx, kGlueAllocTable, count * 2));
    // Set before the null check so that textrun_reset frees the one block that was obtained when
    // the other allocation failed.
    run->on_heap = 1;
    if (run->codes == nullptr || run->ids == nullptr) {
      textrun_reset(run, ctx);
      return kPruliNoMemory;
    }
  } else {
    run->codes = run->inline_codes;
    run->ids = run->inline_ids;
    run->on_heap = 0;
  }
  convert_utf8_to_unicode(text, length, run->codes, count);
  run->length = count;
  for (int i = 0; i < count; ++i) run->ids[i] = initial_id;
  // Bits 4 to 6 of the style ask for character replacement. Each call is given the preceding
  // character as already replaced, so the loop has to run from the front.
  if ((style_low >> 4) & 7) {
    uint32_t previous = 0;
    for (int i = 0; i < count; ++i) {
      run->codes[i] =
          get_text_replacement_char(0, style_low, style_high, 1, 1, previous, run->codes[i]);
      previous = run->codes[i];
    }
  }
  // With a nonzero initial id the whole run counts as matched from the start.
  run->unmatched = initial_id == 0 ? count : 0;
  run->position = 0;
  return 0;
}

void textrun_reset(textrun* run, gluecontext* ctx) {
  if (run == nullptr) return;
  if (run->on_heap) {
    if (run->codes != nullptr) glueFreeMemory(ctx, run->codes);
    if (run->ids != nullptr) glueFreeMemory(ctx, run->ids);
  }
  // Clears on_heap and the pointers, so a second reset frees nothing and the run can be set again.
  textrun_init(run);
}

int textrun_get_length(const textrun* run) { return run != nullptr ? run->length : 0; }
uint32_t* textrun_get_unicodes(textrun* run) { return run != nullptr ? run->codes : nullptr; }
uint16_t* textrun_get_font_ids(textrun* run) { return run != nullptr ? run->ids : nullptr; }
int textrun_get_unmatched_count(const textrun* run) { return run != nullptr ? run->unmatched : 0; }

// Takes the next character of a platform run. The code must equal the one at position, which
// catches a matcher that skips or reorders text. An id that is already there wins over font_id,
// but position advances either way.
int textrun_match_current(textrun* run, uint32_t code, uint16_t font_id) {
  if (run == nullptr || run->position >= run->length || run->codes[run->position] != code)
    return PRULI_REPORT(kPruliInvalid);
  if (run->ids[run->position] == 0) {
    run->ids[run->position] = font_id;
    if (run->unmatched > 0) --run->unmatched;
  }
  ++run->position;
  return 0;
}

void textrun_match_unmatched_with_font(textrun* run, uint16_t font_id) {
  if (run == nullptr) return;
  for (int i = 0; i < run->length; ++i)
    if (run->ids[i] == 0) run->ids[i] = font_id;
  run->unmatched = 0;
}

// A null list is not an error here: the first step returns kPruliNoData, as at the end of a list.
int fontfamilyiterator_get_first(fontfamilyiterator* it, const char* list) {
  if (it == nullptr) return PRULI_REPORT(kPruliInvalid);
  it->next = list;
  it->name[0] = 0;
  return fontfamilyiterator_get_next(it);
}

// Reads one name and leaves next at the following one. "a , b" gives "a", then "b", then
// kPruliNoData. Spaces may surround a name but not split it: "a b" is kPruliInvalid.
int fontfamilyiterator_get_next(fontfamilyiterator* it) {
  if (it == nullptr) return PRULI_REPORT(kPruliInvalid);
  const char* p = it->next;
  if (p == nullptr) return kPruliNoData;
  while (IsSeparator(*p)) ++p;
  if (*p == 0) {
    // A null next makes further calls return kPruliNoData too.
    it->next = nullptr;
    return kPruliNoData;
  }
  const char* start = p;
  while (*p != 0 && *p != ',' && !IsSeparator(*p)) ++p;
  int n = static_cast<int>(p - start);
  // No characters before a comma: the list starts with one or has two in a row.
  if (n == 0) return kPruliInvalid;
  // The terminator needs a byte, so the longest accepted name has 63 characters.
  if (n >= kFontFamilyNameMax) return kPruliTooLarge;
  memcpy(it->name, start, static_cast<size_t>(n));
  it->name[n] = 0;
  while (IsSeparator(*p)) ++p;
  if (*p == ',') {
    ++p;
    while (IsSeparator(*p)) ++p;
    if (*p == 0) return kPruliInvalid;  // a trailing comma names nothing
    it->next = p;
  } else if (*p == 0) {
    // next stays on the terminator, so this name is still delivered and the following call reports
    // the end.
    it->next = p;
  } else {
    return kPruliInvalid;  // a name not followed by a comma
  }
  return 0;
}

// Returns the blob's entry for the path and index, adding it if needed. The font is loaded once to
// prove that the file is usable and to set the emoji flag; with variable -128 its weight and
// variability are read from it as well. Returns null on failure.
void* font_matcher_add_font_to_textblob(gluecontext* ctx, const char* path, int index, int variable,
                                        uint32_t weight) {
  auto* blob = static_cast<textblob*>(glueGetTextBlob(ctx));
  if (blob == nullptr || path == nullptr) {
    PRULI_REPORT(kPruliInvalid);
    return nullptr;
  }
  if (fontspec* existing = fontspec_find_by_path(blob, path, index)) return existing;
  fontspec* record = fontspec_create(ctx, path, index, variable == -128 ? 0 : variable, 0, weight);
  if (record == nullptr) return nullptr;
  fontspec* spec = fontspec_add_to_textblob(blob, record);
  fontspec_delete(ctx, record);
  if (spec == nullptr) return nullptr;
  // The id is kept because the spec pointer may go stale during get_font; the entry is found again
  // by id afterwards.
  uint16_t id = spec->font_id;
  auto* table = static_cast<gfxfontmanager*>(glueGetFontManager(ctx));
  gfxfont* font = get_font(ctx, table, id, 0, kDefaultStyleLow, kDefaultStyleHigh, 0);
  spec = fontspec_find_by_font_id(blob, id);  // the blob may have moved
  if (spec == nullptr) {
    PRULI_REPORT(kPruliInvalid);
    return nullptr;
  }
  if (font == nullptr) {
    // A font file that is missing or cannot be read (the font loader said
    // why) is not kept.
    fontspec_remove_from_textblob(blob, id);
    return nullptr;
  }
  // Fonts with colour or without scalable outlines are flagged as emoji. The font subsets later
  // read this flag to choose between an atlas and a smaller font file.
  if (font_has_color(font) || !font_is_scalable(font)) fontspec_set_emoji(spec);
  if (variable != -128) return spec;
  int w = 400;
  int is_variable = font_has_variable_weight(font, &w);
  if (!is_variable) {
    // The default is restored in case the failed query changed w; a positive weight from the
    // font's OS/2 data then replaces it.
    w = 400;
    int os2 = 0;
    if (get_font_os2_info(font, &os2) == 0 && os2 > 0) w = os2;
  }
  fontspec_set_variability(spec, is_variable, static_cast<uint32_t>(w));
  // The font was loaded before its variability was known, so it is dropped from the table once the
  // spec holds the detected values.
  delete_font_by_font_id(table, id);
  return spec;
}

int font_matcher_define_font(gluecontext* ctx, const fontmatchrecord* record, int* font_id,
                             int* weight, int* variable) {
  // The outputs get these values first, so a caller sees them on each failure path. Outputs passed
  // as null are skipped.
  if (font_id) *font_id = 0x8000;
  if (weight) *weight = 0;
  if (variable) *variable = 128;
  if (record == nullptr || record->path == nullptr) return PRULI_REPORT(kPruliInvalid);
  auto* spec = static_cast<fontspec*>(font_matcher_add_font_to_textblob(
      ctx, record->path, record->index, record->variable, static_cast<uint32_t>(record->weight)));
  if (spec == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (font_id) *font_id = spec->font_id;
  if (weight) *weight = static_cast<int>(spec->weight);
  if (variable) *variable = (spec->flags & kFontSpecVariable) ? 1 : 0;
  return 0;
}

// Applies one platform run to the textrun passed as user. Kind 2 brings a font file, which is put
// into the blob for its id; kind 1 brings the id itself; another kind leaves id 0 and is refused.
int font_matcher_font_run_callback(gluecontext* ctx, const fontmatchrecord* record, void* user) {
  auto* run = static_cast<textrun*>(user);
  if (record == nullptr || run == nullptr) return PRULI_REPORT(kPruliInvalid);
  int id = 0;
  if (record->kind == 2) {
    auto* spec = static_cast<fontspec*>(font_matcher_add_font_to_textblob(
        ctx, record->path, record->index, record->variable, static_cast<uint32_t>(record->weight)));
    id = spec != nullptr ? spec->font_id : 0;
  } else if (record->kind == 1) {
    id = record->font_id;
  }
  // Ids are stored in 16 bits, and 0 would leave the characters unmatched.
  if (id <= 0 || id > 0xFFFF) return PRULI_REPORT(kPruliInvalid);
  const uint16_t* units = record->text;
  int remaining = record->length;
  while (units != nullptr && remaining > 0) {
    // A surrogate pair yields one code, so two units can advance the run by one character. Records
    // must follow one another in text order without gaps, or textrun_match_current refuses them.
    uint32_t code = convert_utf16_char_to_unicode(&units, &remaining);
    if (textrun_match_current(run, code, static_cast<uint16_t>(id)) != 0)
      return PRULI_REPORT(kPruliInvalid);
  }
  return 0;
}

int font_matcher_match_string(gluecontext* ctx, const char* families, uint32_t style_low,
                              uint32_t style_high, const char* text, int length,
                              font_match_callback callback, void* user) {
  if (ctx == nullptr || callback == nullptr || text == nullptr) return PRULI_REPORT(kPruliInvalid);
  auto* blob = static_cast<textblob*>(glueGetTextBlob(ctx));
  auto* table = static_cast<gfxfontmanager*>(glueGetFontManager(ctx));
  bool peer = glueIsEnabled(ctx, kGlueFeatureLowPowerRole) != 0;
  uint16_t family_ids[kFontFamilyMax];
  int family_count = 0;
  if (families != nullptr) {
    fontfamilyiterator it;
    int rc = fontfamilyiterator_get_first(&it, families);
    for (; rc == 0; rc = fontfamilyiterator_get_next(&it)) {
      // The test comes before the lookup, so a sixth name fails the call once five families are
      // held. Families that were skipped take no slot.
      if (family_count == kFontFamilyMax) {
        console_printf("(tid: %d) too long font fallback chain: %s\n", glueGetId(ctx), families);
        return PRULI_REPORT(kPruliInvalid);
      }
      fontspec* spec = fontspec_find_by_font_family(blob, it.name);
      if (spec == nullptr) {
        if (peer) {
          console_printf("(tid: %d) application font %s is not found from blob\n", glueGetId(ctx),
                         it.name);
          continue;
        }
        char path[kFontSpecPathLimit];
        if (make_font_path(ctx, it.name, path, sizeof path) != 0)
          return PRULI_REPORT(kPruliInvalid);
        const uint32_t hash = pruli_hash(path, static_cast<int>(strlen(path)));
        if (IsMissingFont(hash)) continue;
        // Remembers whether an error was already pending; one that was there before the attempt
        // must not be cleared below.
        const int draw_error = glueGetDrawError(ctx);
        spec = static_cast<fontspec*>(font_matcher_add_font_to_textblob(ctx, path, 0, -128, 0));
        if (spec == nullptr) {
          // The family's texts are drawn in the other fonts: the frame is
          // whole.
          if (draw_error == 0) glueClearDrawError(ctx);
          AddMissingFont(hash);
          console_printf(
              "(tid: %d) font %s of family %s cannot be loaded: its texts use the other fonts\n",
              glueGetId(ctx), path, it.name);
          continue;
        }
      }
      family_ids[family_count++] = spec->font_id;
    }
    // kPruliNoData is the normal end of the list; another code means a malformed or overlong name.
    if (rc != kPruliNoData) {
      console_printf("(tid: %d) invalid font family: %s\n", glueGetId(ctx), families);
      return PRULI_REPORT(kPruliInvalid);
    }
  }
  int n = static_cast<int>(BoundedLength(text, static_cast<size_t>(length < 0 ? 0 : length)));
  // An empty text succeeds without a call to the callback.
  if (n == 0) return 0;
  textrun run;
  textrun_init(&run);
  if (textrun_set(&run, ctx, text, n, style_low, style_high, 0) != 0)
    return PRULI_REPORT(kPruliInvalid);
  // Gives this font to the characters that still have id 0 and that it has a glyph for; glyph
  // index 0 means the font lacks the character. Since earlier ids are not replaced, the order of
  // the calls sets the priority.
  auto give = [&](uint16_t id) -> int {
    gfxfont* font = get_font(ctx, table, id, 24, style_low, style_high, 1);
    if (font == nullptr) return kPruliInvalid;
    for (int i = 0; i < run.length && run.unmatched > 0; ++i) {
      if (run.ids[i] != 0) continue;
      if (get_glyph_index(font, run.codes[i]) > 0) {
        run.ids[i] = id;
        --run.unmatched;
      }
    }
    return 0;
  };
  int result = 0;
  for (int f = 0; f < family_count && run.unmatched > 0; ++f) {
    if (give(family_ids[f]) != 0) {
      textrun_reset(&run, ctx);
      return PRULI_REPORT(kPruliInvalid);
    }
  }
  if (run.unmatched == 0) {
    result = callback(ctx, &run, user);
  } else if (peer) {
    struct Candidate {
      uint16_t id;
      uint8_t rank;
    } candidates[240];
    int count = 0;
    uint32_t requested = RequestedWeight(style_low);
    textblobiterator it;
    textblob_init_iterator(&it, kTextBlobItemFontSpec);
    while (auto* s = static_cast<fontspec*>(textblob_get_next_item_data(blob, &it))) {
      bool family = false;
      for (int f = 0; f < family_count; ++f) family = family || family_ids[f] == s->font_id;
      // Listed families have been tried already. Fonts beyond the array's 240 places are left out.
      if (family || count == 240) continue;
      // Variable fonts come first, then fonts of the requested weight, then the rest. For a
      // request of 700, fonts of 400, 700 and variable weight are tried as variable, 700, 400.
      uint8_t rank = (s->flags & kFontSpecVariable) ? 10 : s->weight == requested ? 1 : 0;
      candidates[count++] = {s->font_id, rank};
    }
    // Past this check there is a family or a candidate, which the final fallback relies on when it
    // reads the first entry of either array.
    if (family_count == 0 && count == 0) {
      console_printf("(tid: %d) no fonts found from text blob.\n", glueGetId(ctx));
      textrun_reset(&run, ctx);
      return PRULI_REPORT(kPruliInvalid);
    }
    for (int a = 1; a < count; ++a)  // stable: equal ranks keep blob order
      for (int b = a; b > 0 && candidates[b - 1].rank < candidates[b].rank; --b) {
        Candidate t = candidates[b];
        candidates[b] = candidates[b - 1];
        candidates[b - 1] = t;
      }
    // Each try may load a font, so at most 40 candidates are tried.
    for (int k = 0; k < count && k < 40 && run.unmatched > 0; ++k) {
      if (give(candidates[k].id) != 0) {
        textrun_reset(&run, ctx);
        return PRULI_REPORT(kPruliInvalid);
      }
    }
    // Characters that no tried font covers still get an id, from the first family or the best
    // candidate, so the callback sees no id 0.
    if (run.unmatched > 0)
      textrun_match_unmatched_with_font(&run, family_count > 0 ? family_ids[0] : candidates[0].id);
    result = callback(ctx, &run, user);
  } else {
    int units = get_utf16_length(run.codes, run.length);
    auto* utf16 = static_cast<uint16_t*>(glueAllocMemory(ctx, kGlueAllocTable, units * 2 + 2));
    if (utf16 == nullptr) {
      textrun_reset(&run, ctx);
      return PRULI_REPORT(kPruliInvalid);
    }
    convert_unicode_to_utf16(run.codes, run.length, utf16, units);
    run.position = 0;
    // The matcher gets the whole text, including characters that a family font covers; those keep
    // their ids in textrun_match_current.
    int rc = glueFontMatcher(ctx, utf16, units, "sans-serif",
                             static_cast<int>(RequestedWeight(style_low)),
                             font_matcher_font_run_callback, &run, font_matcher_define_font);
    glueFreeMemory(ctx, utf16);
    if (rc != 0) {
      textrun_reset(&run, ctx);
      return PRULI_REPORT(kPruliInvalid);
    }
    result = callback(ctx, &run, user);
  }
  textrun_reset(&run, ctx);
  return result;
}

}  // extern "C"

#ifndef VEK_HOST
// The low-power engine has no platform fonts: it matches from its blob.
extern "C" int glueFontMatcher(gluecontext*, const uint16_t*, int, const char*, int,
                               font_match_run_callback, void*, font_match_define_callback) {
  // A context without the low-power role that still has unmatched characters therefore fails in
  // font_matcher_match_string.
  return kPruliNotSupported;
}
#endif

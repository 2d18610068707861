// The host's platform font matcher, over fontconfig: the fonts of the
// family sorted for the locale and weight, and for each character the first
// of them whose character set covers it.
#include <fontconfig/fontconfig.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>

#include "glue/glue_host_bridge.h"
#include "log/log.h"
#include "text/font_matcher.h"
#include "text/text_utils.h"

namespace {

// fontconfig's default configuration is process-wide; it is set up once.
std::once_flag g_fc_once;
bool g_fc_ready = false;

struct Candidate {
  const char* path;
  int index;
  int weight;
  int variable;
  FcCharSet* charset;
};

int FontWeight(FcPattern* font) {
  double w = 0;
  if (FcPatternGetDouble(font, FC_WEIGHT, 0, &w) != FcResultMatch) {
    int iw = 0;
    if (FcPatternGetInteger(font, FC_WEIGHT, 0, &iw) != FcResultMatch) return 400;
    w = iw;
  }
  return static_cast<int>(FcWeightToOpenTypeDouble(w) + 0.5);
}

}  // namespace

extern "C" int glueFontMatcher(gluecontext* ctx, const uint16_t* text, int length, const char* family, int weight,
                               font_match_run_callback run, void* user, font_match_define_callback define) {
  if (text == nullptr || length < 0 || run == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (length == 0) return 0;
  std::call_once(g_fc_once, [] {
    g_fc_ready = FcInit() == FcTrue;
    // fontconfig's configuration is released with the process.
    if (g_fc_ready) atexit([] { FcFini(); });
  });
  if (!g_fc_ready) return PRULI_REPORT(kPruliInvalid);
  static const char kName[] = "locale";
  const char* locale = glueGetEnvironmentVariable(ctx, kName, sizeof(kName) - 1);
  if (locale == nullptr || locale[0] == 0) locale = "en-US";

  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) return kPruliNoMemory;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family != nullptr ? family : "sans-serif"));
  FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(locale));
  FcPatternAddDouble(pattern, FC_WEIGHT, FcWeightFromOpenTypeDouble(weight));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcFontSet* set = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
  FcPatternDestroy(pattern);
  if (set == nullptr || set->nfont == 0) {
    if (set != nullptr) FcFontSetDestroy(set);
    return PRULI_REPORT(kPruliInvalid);
  }
  auto candidate = [&](int k, Candidate* out) {
    FcPattern* font = set->fonts[k];
    FcChar8* file = nullptr;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) return false;
    int index = 0;
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    FcBool variable = FcFalse;
    FcPatternGetBool(font, FC_VARIABLE, 0, &variable);
    FcCharSet* charset = nullptr;
    if (FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch) return false;
    *out = Candidate{reinterpret_cast<const char*>(file), index & 0xFFFF, variable ? weight : FontWeight(font),
                     variable ? 1 : 0, charset};
    return true;
  };
  auto cover = [&](uint32_t code) {
    Candidate c;
    for (int k = 0; k < set->nfont; ++k)
      if (candidate(k, &c) && FcCharSetHasChar(c.charset, code)) return k;
    return 0;  // nothing covers it: the first font (its glyph 0)
  };
  int rc = 0;
  const uint16_t* at = text;
  int remaining = length;
  while (rc == 0 && remaining > 0) {
    const uint16_t* start = at;
    const uint16_t* probe = at;
    int left = remaining;
    uint32_t code = convert_utf16_char_to_unicode(&probe, &left);
    int font = cover(code);
    at = probe;
    remaining = left;
    // Extend the run over characters the same font covers first.
    while (remaining > 0) {
      probe = at;
      left = remaining;
      code = convert_utf16_char_to_unicode(&probe, &left);
      // Marks and joiners stay with their base.
      bool attach = code == 0x200D || code == 0xFE0F || code == 0xFE0E;
      if (!attach && cover(code) != font) break;
      at = probe;
      remaining = left;
    }
    Candidate c;
    if (!candidate(font, &c)) {
      rc = PRULI_REPORT(kPruliInvalid);
      break;
    }
    fontmatchrecord record{2, 0, c.path, c.index, c.weight, c.variable, start, static_cast<int>(at - start)};
    rc = run(ctx, &record, user);
  }
  FcFontSetDestroy(set);
  return rc;
}

// The font matcher over fontconfig. The sorted fonts of the last family
// asked for are kept in the matcher until its style, locales or family
// change.
#include <android/font_matcher.h>
#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <mutex>
#include <string>

// Holds copies of what the accessors return. The path in particular is copied out of the
// fontconfig pattern, so a font stays usable after its matcher changes style, drops its fonts or
// is destroyed.
struct AFont {
  std::string path;
  uint16_t weight;
  size_t index;
  size_t axes;
};

// The cached set is mutable because a match through a const pointer may have to rebuild it. No
// lock guards it, so calls on one matcher must not overlap.
struct AFontMatcher {
  uint16_t weight = 400;
  bool italic = false;
  std::string locale;
  // The sorted fonts of `family` for the style and locale above.
  mutable std::string family;
  mutable FcFontSet* fonts = nullptr;
};

namespace {

std::once_flag g_init_once;
bool g_ready = false;

// Has to follow each change of style or locale: the test for reuse in Fonts compares only the
// family, so an old set would otherwise be taken for the new style.
void DropFonts(const AFontMatcher* matcher) {
  if (matcher->fonts != nullptr) FcFontSetDestroy(matcher->fonts);
  matcher->fonts = nullptr;
  matcher->family.clear();
}

// Returns a set that still belongs to the matcher; callers must not destroy it. A failed or empty
// sort leaves the cache empty, so the next match tries again.
FcFontSet* Fonts(const AFontMatcher* matcher, const char* family) {
  if (matcher->fonts != nullptr && matcher->family == family) return matcher->fonts;
  DropFonts(matcher);
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) return nullptr;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  if (!matcher->locale.empty()) {
    FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(matcher->locale.c_str()));
  }
  // fontconfig has its own weight scale: OpenType 400 becomes 80 there and 700 becomes 200.
  // Weight() converts back.
  FcPatternAddDouble(pattern, FC_WEIGHT, FcWeightFromOpenTypeDouble(matcher->weight));
  FcPatternAddInteger(pattern, FC_SLANT, matcher->italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  // Both substitutions must come before the sort. The first applies the configuration's rules,
  // which turn an alias such as "sans-serif" into real families; the second fills in the
  // properties left open.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcFontSet* set = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
  FcPatternDestroy(pattern);
  // An empty set is turned into null, because Covering falls back to index 0 and the match then
  // reads fonts[0].
  if (set != nullptr && set->nfont == 0) {
    FcFontSetDestroy(set);
    set = nullptr;
  }
  matcher->fonts = set;
  if (set != nullptr) matcher->family = family;
  return set;
}

// One code point of the UTF-16 text at `*at`; a lone surrogate stands for
// itself.
uint32_t Next(const uint16_t* text, uint32_t length, uint32_t* at) {
  uint32_t unit = text[(*at)++];
  if (unit >= 0xD800 && unit < 0xDC00 && *at < length && text[*at] >= 0xDC00 &&
      text[*at] < 0xE000) {
    // U+1F9D1 is stored as D83E DDD1: 0x10000 + (0x3E << 10) + 0x1D1 = 0x1F9D1. Both units are
    // consumed, so a run never ends inside a pair.
    return 0x10000 + ((unit - 0xD800) << 10) + (text[(*at)++] - 0xDC00);
  }
  return unit;
}

// Gives the position of the first font in sort order that has the character. 0 also stands for "no
// font has it", so uncovered characters join a run of the first font.
int Covering(FcFontSet* set, uint32_t code) {
  for (int k = 0; k < set->nfont; ++k) {
    FcCharSet* charset = nullptr;
    if (FcPatternGetCharSet(set->fonts[k], FC_CHARSET, 0, &charset) == FcResultMatch &&
        FcCharSetHasChar(charset, code)) {
      return k;
    }
  }
  return 0;
}

// The zero width joiner and the two variation selectors. They extend the current run whether or
// not its font has them, which keeps a joined emoji sequence from being split at them.
bool Attaches(uint32_t code) { return code == 0x200D || code == 0xFE0F || code == 0xFE0E; }

uint16_t Weight(FcPattern* font) {
  double weight = 0;
  // A weight that is neither a double nor an integer, such as a variable font's range, is reported
  // as 400.
  if (FcPatternGetDouble(font, FC_WEIGHT, 0, &weight) != FcResultMatch) {
    int integer = 0;
    if (FcPatternGetInteger(font, FC_WEIGHT, 0, &integer) != FcResultMatch) return 400;
    weight = integer;
  }
  return static_cast<uint16_t>(FcWeightToOpenTypeDouble(weight) + 0.5);
}

}  // namespace

extern "C" {

AFontMatcher* AFontMatcher_create(void) {
  // Initialisation is tried once per process and its result kept: after a failure, every later
  // call returns null too.
  std::call_once(g_init_once, [] {
    g_ready = FcInit() == FcTrue;
    // fontconfig's configuration is released with the process.
    if (g_ready) atexit([] { FcFini(); });
  });
  return g_ready ? new AFontMatcher() : nullptr;
}

void AFontMatcher_destroy(AFontMatcher* matcher) {
  if (matcher == nullptr) return;
  DropFonts(matcher);
  delete matcher;
}

void AFontMatcher_setStyle(AFontMatcher* matcher, uint16_t weight, bool italic) {
  if (matcher == nullptr) return;
  // 0 selects the default and larger values are capped: 0 becomes 400, 1200 becomes 1000.
  matcher->weight = weight == 0 ? 400 : weight > 1000 ? 1000 : weight;
  matcher->italic = italic;
  DropFonts(matcher);
}

void AFontMatcher_setLocales(AFontMatcher* matcher, const char* language_tags) {
  if (matcher == nullptr) return;
  std::string tags = language_tags != nullptr ? language_tags : "";
  // "en-US,fi-FI" gives "en-US". Without a comma, find returns npos and the whole string is kept;
  // an empty result adds no language to the pattern.
  matcher->locale = tags.substr(0, tags.find(','));
  DropFonts(matcher);
}

AFont* AFontMatcher_match(const AFontMatcher* matcher, const char* family_name,
                          const uint16_t* text, uint32_t text_length, uint32_t* run_length) {
  // Set before the checks, so each path that returns null reports a run of 0.
  if (run_length != nullptr) *run_length = 0;
  if (matcher == nullptr || text == nullptr || text_length == 0) return nullptr;
  FcFontSet* set =
      Fonts(matcher, family_name != nullptr && family_name[0] != 0 ? family_name : "sans-serif");
  if (set == nullptr) return nullptr;
  uint32_t at = 0;
  const int font = Covering(set, Next(text, text_length, &at));
  while (at < text_length) {
    // Decoding goes through a copy of the position, so the character that ends the run is not
    // counted. In "Ab" followed by U+1F9D1, probe reaches 4 but at stays 2.
    uint32_t probe = at;
    uint32_t code = Next(text, text_length, &probe);
    if (!Attaches(code) && Covering(set, code) != font) break;
    at = probe;
  }
  FcPattern* pattern = set->fonts[font];
  FcChar8* file = nullptr;
  if (FcPatternGetString(pattern, FC_FILE, 0, &file) != FcResultMatch) return nullptr;
  // The getters leave these defaults in place when the font lacks the property: index 0 and not
  // variable.
  int index = 0;
  FcPatternGetInteger(pattern, FC_INDEX, 0, &index);
  FcBool variable = FcFalse;
  FcPatternGetBool(pattern, FC_VARIABLE, 0, &variable);
  if (run_length != nullptr) *run_length = at;
  // fontconfig's index carries a named instance in its upper bits.
  return new AFont{reinterpret_cast<const char*>(file), Weight(pattern),
                   static_cast<size_t>(index & 0xFFFF), variable ? 1u : 0u};
}

void AFont_close(AFont* font) { delete font; }
const char* AFont_getFontFilePath(const AFont* font) {
  return font != nullptr ? font->path.c_str() : nullptr;
}
uint16_t AFont_getWeight(const AFont* font) { return font != nullptr ? font->weight : 0; }
size_t AFont_getCollectionIndex(const AFont* font) { return font != nullptr ? font->index : 0; }
size_t AFont_getAxisCount(const AFont* font) { return font != nullptr ? font->axes : 0; }

}  // extern "C"

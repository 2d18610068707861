// Command line, numbered values, feature flags and the settings block.
#include "gl/gfx.h"
#include "glue/glue_context.h"
#include "glue/glue_host_bridge.h"
#include "libc/pruli_string.h"
#include "log/log.h"
#include "prulilib/prulilib.h"

extern "C" void glue_settings_function(void) {}

namespace {

// The command-line options that switch one feature flag: on, or off.
struct FeatureOption {
  // Compared as a whole, so an option with something appended, such as "--benchmark=1", does not
  // match.
  const char* option;
  GlueFeature feature;
  int on;
};
// "--full-update" clears the same flag that "--partial-update" sets, so when both are given the
// later one on the command line wins.
constexpr FeatureOption kFeatureOptions[] = {
    {"--align-rom-files-16-pixels", kGlueFeatureAlignRomFiles16Pixels, 1},
    {"--benchmark", kGlueFeatureBenchmark, 1},
    {"--create-view-info", kGlueFeatureCreateViewInfo, 1},
    {"--full-update", kGlueFeaturePartialUpdate, 0},
    {"--lopower", kGlueFeatureLowPowerRole, 1},
    {"--offload-disabled", kGlueFeatureOffloadDisabled, 1},
    {"--partial-update", kGlueFeaturePartialUpdate, 1},
    {"--premultiply-alpha", kGlueFeaturePremultiplyAlpha, 1},
    {"--use-xml-inspector", kGlueFeatureInspector, 1},
    {"--use-cache-files", kGlueFeatureCacheFiles, 1},
};

// Switches the flag of `arg` when it is one of kFeatureOptions.
bool ApplyFeatureOption(gluecontext* ctx, const char* arg) {
  for (const FeatureOption& entry : kFeatureOptions) {
    if (pruli_strcmp(arg, entry.option) == 0) {
      glueEnable(ctx, entry.feature, entry.on);
      return true;
    }
  }
  return false;
}

// The settings block stores numbers low byte first. Reading and writing byte by byte keeps that
// layout on any processor and needs no alignment: the bytes 2E 20 give 0x202E.
uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
uint32_t GetU32(const uint8_t* p) {
  // Each byte is widened to unsigned before the shift; a plain int could overflow when the top
  // byte is 0x80 or more.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
float GetFloat(const uint8_t* p) {
  uint32_t bits = GetU32(p);
  float f;
  // Copying the bits avoids reading the integer through a float pointer, which the language's
  // aliasing rules forbid. 1.25 is 0x3FA00000 and sits in the block as 00 00 A0 3F.
  pruli_memcpy(&f, &bits, sizeof(f));
  return f;
}
void PutFloat(uint8_t* p, float f) {
  uint32_t bits;
  pruli_memcpy(&bits, &f, sizeof(bits));
  PutU32(p, bits);
}

// Takes a separator from the settings block, turns it into UTF-8 and gives it to the formatter
// through `set`. The block is the source, so callers must store the character there first. Eight
// bytes are ample, as a 16-bit character needs at most three and a terminator.
int PushSeparator(gluecontext* ctx, int offset, int (*set)(const char*)) {
  char utf8[8];
  // Character 0 converts without an error but gives an empty string, so it needs its own test. A
  // surrogate half such as 0xD800 fails in the conversion.
  if (convert_unicode_char_to_utf8_string(GetU16(ctx->settings + offset), utf8, sizeof(utf8)) != 0 || utf8[0] == '\0') {
    return PRULI_REPORT(kPruliInvalid);
  }
  if (set(utf8) != 0) return PRULI_REPORT(kPruliInvalid);
  return 0;
}

void LogNotBuilt(const char* message) {
  // The entry carries the position of this line, whichever option led here, so the message text is
  // what tells them apart. The error is logged but not returned, and parsing goes on.
  glueWriteLogEntry(__FILE__, __LINE__, kPruliInvalid, message, nullptr, nullptr);
}

// A feature flag number: 0-63 (22 for a negative one, 75 beyond).
inline __attribute__((always_inline)) bool ValidFlag(int flag) {
  // Negative numbers must be stopped before the callers use flag / 32 and flag % 32, which would
  // give a negative index or shift.
  if (flag < 0) {
    PRULI_REPORT(kPruliInvalid);
    return false;
  }
  if (flag >= kGlueFeatureCount) {
    PRULI_REPORT(kPruliTooLarge);
    return false;
  }
  return true;
}

// `rest` is written on a match alone and points into `text`, with nothing copied. For
// "--offload=12" it points at "12"; when nothing follows the prefix it points at the empty end of
// the text.
bool StartsWith(const char* text, const char* prefix, const char** rest) {
  int n = pruli_strlen(prefix);
  if (pruli_strncmp(text, prefix, n) != 0) return false;
  *rest = text + n;
  return true;
}

}  // namespace

extern "C" {

// Returns the flag's earlier state as 0 or 1. A bad context or flag number also gives 0, so the
// return value alone does not tell a failure from a flag that was off.
int glueEnable(gluecontext* ctx, int flag, int on) {
  if (!GLUE_CHECK(ctx) || !ValidFlag(flag)) return 0;
  // Flag 41 is bit 9 of word 1. The unsigned 1 keeps the shift valid for bit 31.
  uint32_t bit = 1u << (flag % 32);
  uint32_t& word = ctx->feature_flags[flag / 32];
  int previous = (word & bit) != 0 ? 1 : 0;
  if (on != 0) {
    word |= bit;
  } else {
    word &= ~bit;
  }
  return previous;
}

int glueIsEnabled(gluecontext* ctx, int flag) {
  if (!GLUE_CHECK(ctx) || !ValidFlag(flag)) return 0;
  return (ctx->feature_flags[flag / 32] >> (flag % 32)) & 1u;
}

// Stores a value in the width of its field and drops the upper bits without an error. Returns 0,
// or an error for a number that cannot be set or a separator that the formatter does not take.
int glueSetValue(gluecontext* ctx, int number, int32_t value) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  uint8_t* s = ctx->settings;
  switch (number) {
    case GLUE_WINDOW_X:
      ctx->window_x = static_cast<int16_t>(value);
      return 0;
    case GLUE_WINDOW_Y:
      ctx->window_y = static_cast<int16_t>(value);
      return 0;
    case GLUE_WINDOW_WIDTH:
      // Kept in 16 bits and signed: 70000 comes back as 70000 - 65536 = 4464.
      ctx->window_width = static_cast<int16_t>(value);
      return 0;
    case GLUE_WINDOW_HEIGHT:
      ctx->window_height = static_cast<int16_t>(value);
      return 0;
    case GLUE_WINDOW_FULLSCREEN:
      // The value is dropped, yet the call succeeds; glueGetValue answers 1 whatever was set.
      glueLogPrint(__FILE__, __LINE__, 1, nullptr, "GLUE_WINDOW_FULLSCREEN value is deprecated.");
      return 0;
    case GLUE_WINDOW_DEPTH:
      ctx->depth = static_cast<int16_t>(value);
      return 0;
    case GLUE_INIT_WIDTH:
      ctx->initial_width = static_cast<uint32_t>(value);
      return 0;
    case GLUE_INIT_HEIGHT:
      ctx->initial_height = static_cast<uint32_t>(value);
      return 0;
    case GLUE_ELEMENT_HANDLE_CAPACITY:
      ctx->element_handle_capacity = value;
      return 0;
    case GLUE_SETTINGS_CLOCK_TYPE:
      // Keeps the low byte alone, so 0x10C is stored as 12.
      s[kSettingsClockType] = static_cast<uint8_t>(value);
      return 0;
    case GLUE_SETTINGS_VOICE_OVER_ENABLED:
      s[kSettingsVoiceOver] = value != 0 ? 1 : 0;
      // Posted for every non-zero value, even when voice-over was already on. Switching it off
      // posts nothing.
      if (value != 0) gluePostRedisplay(ctx);
      return 0;
    case GLUE_SETTINGS_FONT_WEIGHT:
      PutU32(s + kSettingsFontWeight, static_cast<uint32_t>(value));
      return 0;
    case GLUE_SETTINGS_OFFLOAD_PREFETCH_ENABLED:
      s[kSettingsPrefetch] = value != 0 ? 1 : 0;
      return 0;
    case GLUE_SETTINGS_TEXTBLOB_TVX_AND_LOCALE_STRINGS_ENABLED:
      s[kSettingsTextblobStrings] = value != 0 ? 1 : 0;
      return 0;
    case GLUE_SETTINGS_DECIMAL_SEPARATOR:
      // Must be stored before the push, because glue_set_decimal_separator reads the character
      // back from the block. Just the low 16 bits are kept.
      PutU16(s + kSettingsDecimalSeparator, static_cast<uint16_t>(value));
      return glue_set_decimal_separator(ctx);
    case GLUE_SETTINGS_GROUPING_SEPARATOR:
      PutU16(s + kSettingsGroupingSeparator, static_cast<uint16_t>(value));
      return glue_set_grouping_separator(ctx);
    case GLUE_DEOFFLOAD_CONTENT_VIEW:
      ctx->deoffload_content_view = static_cast<uint8_t>(value);
      return 0;
    case GLUE_DEOFFLOAD_CONTENT_TROVE:
      ctx->deoffload_content_trove = static_cast<uint8_t>(value);
      return 0;
    // Also catches numbers that can be read but not set, such as GLUE_WINDOW_WIDTH_READ and
    // GLUE_ZERO_VALUE, and those that belong to glueSetFloatValue.
    default:
      return PRULI_REPORT(kPruliInvalid);
  }
}

// Returns 0 both for a stored zero and for a failure; an unknown number can be told apart by the
// reported error.
int32_t glueGetValue(gluecontext* ctx, int number) {
  if (!GLUE_CHECK(ctx)) return 0;
  const uint8_t* s = ctx->settings;
  switch (number) {
    case GLUE_WINDOW_X:
      return ctx->window_x;
    case GLUE_WINDOW_Y:
      return ctx->window_y;
    case GLUE_WINDOW_WIDTH:
    // Two numbers lead to the same field, so the second sees each change made through the first.
    case GLUE_WINDOW_WIDTH_READ:
      return ctx->window_width;
    case GLUE_WINDOW_HEIGHT:
    case GLUE_WINDOW_HEIGHT_READ:
      return ctx->window_height;
    case GLUE_WINDOW_FULLSCREEN:
      glueLogPrint(__FILE__, __LINE__, 1, nullptr, "GLUE_WINDOW_FULLSCREEN value is deprecated.");
      return 1;
    case GLUE_WINDOW_DEPTH:
      return ctx->depth;
    case GLUE_INIT_WIDTH:
      return static_cast<int32_t>(ctx->initial_width);
    case GLUE_INIT_HEIGHT:
      return static_cast<int32_t>(ctx->initial_height);
    case GLUE_ELEMENT_HANDLE_CAPACITY:
      return ctx->element_handle_capacity;
    case GLUE_ZERO_VALUE:
      return 0;
    case GLUE_SETTINGS_CLOCK_TYPE:
      return s[kSettingsClockType];
    case GLUE_SETTINGS_VOICE_OVER_ENABLED:
      return s[kSettingsVoiceOver];
    case GLUE_SETTINGS_FONT_WEIGHT:
      // The bits went in unchanged, so the cast back restores negative values too, such as -700.
      return static_cast<int32_t>(GetU32(s + kSettingsFontWeight));
    case GLUE_SETTINGS_OFFLOAD_PREFETCH_ENABLED:
      return s[kSettingsPrefetch];
    case GLUE_SETTINGS_TEXTBLOB_TVX_AND_LOCALE_STRINGS_ENABLED:
      return s[kSettingsTextblobStrings];
    case GLUE_SETTINGS_DECIMAL_SEPARATOR:
      return GetU16(s + kSettingsDecimalSeparator);
    case GLUE_SETTINGS_GROUPING_SEPARATOR:
      return GetU16(s + kSettingsGroupingSeparator);
    case GLUE_DEOFFLOAD_CONTENT_VIEW:
      return ctx->deoffload_content_view;
    case GLUE_DEOFFLOAD_CONTENT_TROVE:
      return ctx->deoffload_content_trove;
    default:
      PRULI_REPORT(kPruliInvalid);
      return 0;
  }
}

// Maps a number to its byte offset in the settings block, or -1 when it is not a float. The setter
// and the getter both rely on it, so a new float needs an entry just here to work in both
// directions.
static int FloatOffset(int number) {
  switch (number) {
    case GLUE_DEVICE_PIXEL_SCALE:
      return kSettingsDevicePixelScale;
    case GLUE_ANIMATION_DURATION_SCALE:
      return kSettingsAnimationScale;
    case GLUE_SETTINGS_FONT_SCALE:
      return kSettingsFontScale;
    default:
      return -1;
  }
}

int glueSetFloatValue(gluecontext* ctx, int number, float value) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  int offset = FloatOffset(number);
  // Integer settings such as GLUE_WINDOW_WIDTH end here, so their bytes cannot be overwritten with
  // a float.
  if (offset < 0) return PRULI_REPORT(kPruliInvalid);
  PutFloat(ctx->settings + offset, value);
  return 0;
}

float glueGetFloatValue(gluecontext* ctx, int number) {
  if (!GLUE_CHECK(ctx)) return 0.0f;
  int offset = FloatOffset(number);
  if (offset < 0) {
    PRULI_REPORT(kPruliInvalid);
    return 0.0f;
  }
  return GetFloat(ctx->settings + offset);
}

// Gives a separator as UTF-8 text; other numbers have no text form and are refused. `size`
// includes the terminator.
int glueGetValueAsString(gluecontext* ctx, int number, char* out, int size) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  if (out == nullptr || size <= 0) return PRULI_REPORT(kPruliInvalid);
  int offset;
  if (number == GLUE_SETTINGS_DECIMAL_SEPARATOR) {
    offset = kSettingsDecimalSeparator;
  } else if (number == GLUE_SETTINGS_GROUPING_SEPARATOR) {
    offset = kSettingsGroupingSeparator;
  } else {
    // Leaves the caller with a valid empty string even though the call fails.
    out[0] = '\0';
    return PRULI_REPORT(kPruliInvalid);
  }
  // U+066D takes two bytes and a terminator, so a size of 2 fails and 3 is enough.
  if (convert_unicode_char_to_utf8_string(GetU16(ctx->settings + offset), out, size) != 0 || out[0] == '\0') {
    return PRULI_REPORT(kPruliInvalid);
  }
  return 0;
}

int glueIsVoiceOverEnabled(gluecontext* ctx) {
  if (!GLUE_CHECK(ctx)) return 0;
  return ctx->settings[kSettingsVoiceOver];
}

// Fills in the defaults and pushes the separators to the formatter. Fields not named here, such as
// the font weight and voice-over, keep what they held.
int glueInitSettings(gluecontext* ctx) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  uint8_t* s = ctx->settings;
  // The result of glueGetClockType is not looked at, so this start value stands if the call writes
  // nothing.
  int clock_type = GLUE_CLOCK_TYPE_12H;
  glueGetClockType(ctx, &clock_type);
  s[kSettingsClockType] = static_cast<uint8_t>(clock_type);
  PutFloat(s + kSettingsAnimationScale, 1.0f);
  PutFloat(s + kSettingsFontScale, 1.0f);
  PutFloat(s + kSettingsDevicePixelScale, 2.0f);
  s[kSettingsTextblobStrings] = 1;
  PutU16(s + kSettingsDecimalSeparator, '.');
  PutU16(s + kSettingsGroupingSeparator, ',');
  // Comes last because it reads the two separators just stored; its result is the result of the
  // whole call.
  return glueUpdateDecimalFormatSymbols(ctx);
}

// Brings the formatter in line with the block, for use after the block's bytes were written
// directly. It stops at the first failure, so a bad decimal separator means the grouping one is
// not pushed.
int glueUpdateDecimalFormatSymbols(gluecontext* ctx) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  if (glue_set_decimal_separator(ctx) != 0 || glue_set_grouping_separator(ctx) != 0) return kPruliInvalid;
  return 0;
}

// Pushes what the block already holds and changes nothing in it.
int glue_set_decimal_separator(gluecontext* ctx) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  return PushSeparator(ctx, kSettingsDecimalSeparator, set_decimal_separator);
}

int glue_set_grouping_separator(gluecontext* ctx) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  return PushSeparator(ctx, kSettingsGroupingSeparator, set_grouping_separator);
}

// Goes by range alone and does not reject surrogates or values past 0x10FFFF; the conversion below
// does that before it calls this.
int get_unicode_utf8_size(uint32_t code_point) {
  if (code_point < 0x80) return 1;
  if (code_point < 0x800) return 2;
  if (code_point < 0x10000) return 3;
  return 4;
}

int convert_unicode_char_to_utf8_string(uint32_t code_point, char* out, int size) {
  if (out == nullptr || size <= 0) return kPruliInvalid;
  // Done before the checks, so every later failure leaves an empty string in the buffer.
  out[0] = '\0';
  // Surrogate halves have no UTF-8 form of their own.
  if (code_point >= 0x110000 || (code_point >= 0xD800 && code_point <= 0xDFFF)) return kPruliInvalid;
  int n = get_unicode_utf8_size(code_point);
  // Code point 0 also takes this path and succeeds with an empty string, which is why the callers
  // look at the first character as well.
  if (n == 1) {
    if (size < 2) return kPruliInvalid;
    out[0] = static_cast<char>(code_point);
    out[1] = '\0';
    return 0;
  }
  // The n bytes and the terminator must both fit, so 0x800, which takes three bytes, needs a size
  // of 4.
  if (n >= size) return kPruliInvalid;
  // Marks of the first byte, indexed by length. Lengths 0 and 1 do not reach this point.
  static const uint8_t kLead[5] = {0, 0, 0xC0, 0xE0, 0xF0};
  // Fills from the last byte back, six bits at a time, and leaves the top bits for the first byte.
  // For 0x800 this writes 80, then A0, and the 0 that remains gives E0: the bytes E0 A0 80.
  for (int i = n - 1; i > 0; --i) {
    out[i] = static_cast<char>(0x80 | (code_point & 0x3F));
    code_point >>= 6;
  }
  out[0] = static_cast<char>(kLead[n] | code_point);
  out[n] = '\0';
  return 0;
}

// Applies the options in order, each taking effect at once, and leaves argc and argv as they were.
// Index 0 is read like the rest, and null entries and unknown options are skipped without an
// error.
int glueParseCommandLine(gluecontext* ctx, int* argc, char** argv) {
  if (!GLUE_CHECK(ctx)) return kPruliInvalid;
  // A null argv is accepted as long as the count is not positive.
  if (argc == nullptr || (*argc > 0 && argv == nullptr)) return PRULI_REPORT(kPruliInvalid);
  for (int i = 0; i < *argc; ++i) {
    const char* arg = argv[i];
    if (arg == nullptr) continue;
    const char* rest = nullptr;
    if (ApplyFeatureOption(ctx, arg)) continue;
    if (pruli_strcmp(arg, "--voice-over") == 0) {
      // Goes through glueSetValue rather than writing the byte, so a redisplay is posted as well.
      glueSetValue(ctx, GLUE_SETTINGS_VOICE_OVER_ENABLED, 1);
    } else if (pruli_strcmp(arg, "--autotest") == 0) {
      LogNotBuilt("Compiled WITHOUT_AUTOTEST");
    } else if (StartsWith(arg, "--bounding-box=", &rest) || StartsWith(arg, "--bounding-box-elem=", &rest)) {
      LogNotBuilt("Compiled WITHOUT_BOUNDING_BOX_MODE and WITHOUT_ELEMENT_SIZE_TEST");
    } else if (pruli_strcmp(arg, "--ci-test") == 0) {
      LogNotBuilt("Compiled WITHOUT_UNIT_TEST");
    } else if (pruli_strcmp(arg, "--create-romfs") == 0 || pruli_strcmp(arg, "--create-rom-files") == 0 ||
               pruli_strcmp(arg, "--create-romfs-for-opengles") == 0 ||
               pruli_strcmp(arg, "--create-romfs-for-vglite") == 0) {
      LogNotBuilt("Compiled WITHOUT_CREATE_ROMFS");
    } else if (pruli_strcmp(arg, "--create-zipfs") == 0 || pruli_strcmp(arg, "--create-zipfs-for-opengles") == 0 ||
               pruli_strcmp(arg, "--create-zipfs-for-vglite") == 0) {
      LogNotBuilt("Compiled WITHOUT_CREATE_ZIPFS");
    } else if (StartsWith(arg, "--graphics=", &rest)) {
      int id = gfxNameToId(rest);
      // A name that gives no engine, "none" included, is logged and replaced by the default. This
      // sets the default engine alone; the current one stays as it is.
      if (id == kGlueGraphicsNone) {
        glueLogPrint(__FILE__, __LINE__, 1, nullptr, "Unknown Graphics: %s", rest);
        id = kGlueGraphicsDefault;
      }
      ctx->default_graphics_engine = static_cast<uint8_t>(id);
    } else if (pruli_strcmp(arg, "--remote") == 0) {
      // The flag must have been set elsewhere, since "--autotest" above merely logs. Returning
      // here leaves earlier options in force and later ones unread.
      if (glueIsEnabled(ctx, kGlueFeatureAutotest)) {
        glueWriteLogEntry(__FILE__, __LINE__, kPruliInvalid, "Cannot combine --autotest and --remote options", nullptr,
                          nullptr);
        return PRULI_REPORT(kPruliInvalid);
      }
      if (ctx->graphics_engine != kGlueGraphicsNone) glueSetGraphicsEngine(ctx, kGlueGraphicsNone);
    } else if (pruli_strcmp(arg, "--use-flashfs") == 0) {
      LogNotBuilt("Compiled WITHOUT_FLASHFS");
    } else if (pruli_strcmp(arg, "--use-tvs-debugger") == 0) {
      LogNotBuilt("Compiled WITHOUT_TIVRO_SCRIPT");
    } else if (pruli_strcmp(arg, "--use-romfs") == 0 || pruli_strcmp(arg, "--use-rom-files") == 0) {
      LogNotBuilt("Compiled WITHOUT_ROMFS");
    } else if (pruli_strcmp(arg, "--use-zipfs") == 0) {
      LogNotBuilt("Compiled WITHOUT_ZIPFS");
    } else if (StartsWith(arg, "--offload=", &rest)) {
      // Reads as far as the digits go: "12abc" gives 12 and "x" gives 0.
      ctx->test_offload_count = pruli_strtol(rest, nullptr, 10);
    }
  }
  return 0;
}

}  // extern "C"

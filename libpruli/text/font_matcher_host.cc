// The host's platform font matcher: each run of the text gets the system
// font that covers it, for the family, the weight and the engine's locale.
#include <android/font_matcher.h>

#include "glue/glue_host_bridge.h"
#include "log/log.h"
#include "text/font_matcher.h"

// Splits UTF-16 text into runs that one system font covers and passes each run to the callback as
// a kind 2 record, a font file. The walk advances by the length the matcher reports and ends at
// the end of the text or at the first failure, whose code it returns.
extern "C" int glueFontMatcher(gluecontext* ctx, const uint16_t* text, int length,
                               const char* family, int weight, font_match_run_callback run,
                               void* user, font_match_define_callback define) {
  (void)define;
  if (ctx == nullptr || run == nullptr || (text == nullptr && length > 0) || length < 0) {
    return PRULI_REPORT(kPruliInvalid);
  }
  AFontMatcher* matcher = AFontMatcher_create();
  if (matcher == nullptr) return PRULI_REPORT(kPruliInvalid);
  AFontMatcher_setStyle(matcher, static_cast<uint16_t>(weight), false);
  static const char kName[] = "locale";
  const char* locale = glueGetEnvironmentVariable(ctx, kName, sizeof(kName) - 1);
  // An unset or empty locale falls back to "en-US".
  AFontMatcher_setLocales(matcher, locale != nullptr && locale[0] != 0 ? locale : "en-US");
  int at = 0;
  int result = 0;
  while (result == 0 && at < length) {
    uint32_t run_length = 0;
    AFont* font = AFontMatcher_match(matcher, family, text + at, static_cast<uint32_t>(length - at),
                                     &run_length);
    if (font == nullptr) {
      result = PRULI_REPORT(kPruliInvalid);
      break;
    }
    const int variable = AFont_getAxisCount(font) > 0 ? 1 : 0;
    // A font with axes is recorded with the requested weight, a static one with its own: asking
    // 700 of a static 400 font records 400.
    fontmatchrecord record{
        2,
        0,
        AFont_getFontFilePath(font),
        static_cast<int>(AFont_getCollectionIndex(font)),
        variable != 0 && weight > 0 ? weight : static_cast<int>(AFont_getWeight(font)),
        variable,
        text + at,
        static_cast<int>(run_length)};
    // The path belongs to the font, so the callback must run before AFont_close.
    result = run(ctx, &record, user);
    AFont_close(font);
    if (result != 0) {
      result = PRULI_REPORT(result);
    } else if (run_length == 0 || run_length > static_cast<uint32_t>(length - at)) {
      result = PRULI_REPORT(kPruliInvalid);
    } else {
      at += static_cast<int>(run_length);
    }
  }
  AFontMatcher_destroy(matcher);
  return result;
}

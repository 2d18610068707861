/*
 * Runs the matcher against the fonts installed on the machine, so it depends on fontconfig
 * preferring DejaVu Sans for "sans-serif" and on Noto Color Emoji being present. One text is
 * walked run by run, each start being the sum of the lengths before it. The same matcher is then
 * used for a bold match and an empty text.
 */
#include <android/font_matcher.h>
#include <gtest/gtest.h>

#include <string>

namespace {

struct Matched {
  std::string file;
  uint32_t length;
};

Matched Match(AFontMatcher* matcher, const std::u16string& text, uint32_t from) {
  uint32_t length = 0;
  AFont* font = AFontMatcher_match(matcher, "sans-serif",
                                   reinterpret_cast<const uint16_t*>(text.data()) + from,
                                   static_cast<uint32_t>(text.size()) - from, &length);
  if (font == nullptr) return {"", length};
  // Copied before the close, because the returned pointer dies with the font.
  std::string path = AFont_getFontFilePath(font);
  AFont_close(font);
  return {path.substr(path.rfind('/') + 1), length};
}

TEST(FontMatcherTest, RunsFollowTheFontThatCoversThem) {
  AFontMatcher* matcher = AFontMatcher_create();
  ASSERT_NE(matcher, nullptr);
  AFontMatcher_setLocales(matcher, "en-US,fi-FI");
  // "Ab", U+1F9D1 (a surrogate pair only the emoji font has), "c".
  const std::u16string text = u"Ab\U0001F9D1c";
  Matched first = Match(matcher, text, 0);
  EXPECT_EQ(first.file, "DejaVuSans.ttf");
  EXPECT_EQ(first.length, 2u);
  Matched emoji = Match(matcher, text, 2);
  EXPECT_EQ(emoji.file, "NotoColorEmoji.ttf");
  EXPECT_EQ(emoji.length, 2u) << "the pair stays whole";
  Matched last = Match(matcher, text, 4);
  EXPECT_EQ(last.file, "DejaVuSans.ttf");
  EXPECT_EQ(last.length, 1u);

  // The null family resolves to "sans-serif", which is already cached at weight 400. A bold file
  // therefore shows that the style change dropped the cached fonts.
  AFontMatcher_setStyle(matcher, 700, false);
  uint32_t length = 0;
  AFont* bold =
      AFontMatcher_match(matcher, nullptr, reinterpret_cast<const uint16_t*>(u"x"), 1, &length);
  ASSERT_NE(bold, nullptr);
  EXPECT_NE(std::string(AFont_getFontFilePath(bold)).find("DejaVuSans-Bold"), std::string::npos);
  EXPECT_EQ(AFont_getWeight(bold), 700);
  EXPECT_EQ(AFont_getCollectionIndex(bold), 0u);
  EXPECT_EQ(AFont_getAxisCount(bold), 0u);
  AFont_close(bold);

  // length still holds 1 from the bold match, so the 0 expected below shows that a failed match
  // resets it.
  EXPECT_EQ(AFontMatcher_match(matcher, "sans-serif", reinterpret_cast<const uint16_t*>(u"x"), 0,
                               &length),
            nullptr);
  EXPECT_EQ(length, 0u);
  AFontMatcher_destroy(matcher);
}

}  // namespace

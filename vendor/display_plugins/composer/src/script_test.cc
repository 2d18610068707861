/*
 * Checks how the parser splits words, quoted text and comments, and what it reports for an
 * unclosed quote.
 */
#include "composer/script.h"

#include <gtest/gtest.h>

namespace {

TEST(ComposerScript, WordsTextsAndComments) {
  auto script = composer::ParseScript(
      "# a comment\n\nopen liblumcal_algorithm_adapter.so\r\n"
      "hdr.set display_info 0 0 \"panel with blanks\"  # trailing\n");
  ASSERT_TRUE(script.error.empty());
  ASSERT_EQ(script.lines.size(), 2u);
  // The comment and the blank line yield no entry but are counted, hence 3.
  EXPECT_EQ(script.lines[0].number, 3);
  EXPECT_EQ(script.lines[0].words,
            (std::vector<std::string>{"open", "liblumcal_algorithm_adapter.so"}));
  EXPECT_EQ(script.lines[1].words.back(), "panel with blanks");
}

TEST(ComposerScript, UnterminatedTextIsAnErrorWithItsLine) {
  auto script = composer::ParseScript("open x\nhdr.set \"open\n");
  EXPECT_EQ(script.error, "line 2: unterminated text");
  // The valid first line is dropped as well.
  EXPECT_TRUE(script.lines.empty());
}

}  // namespace

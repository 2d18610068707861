// The platform font matcher: runs of one covering font, in text order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "log/log.h"
#include "testing/fake_host.h"
#include "text/font_matcher.h"

namespace {

// Checks the platform matcher against a fake host: the order, offsets, lengths and weights of its
// runs, and how it stops on errors. Record stores what each callback receives in a Seen, which the
// tests then compare. The context is deleted in TearDown, while the host it was created with is
// still alive.
class FontMatcherHostTest : public ::testing::Test {
 protected:
  void SetUp() override { ctx = glueCreate(&host); }
  void TearDown() override { EXPECT_EQ(glueDelete(ctx), 0); }

  struct Seen {
    std::vector<std::string> files;
    std::vector<int> lengths;
    std::vector<int> offsets;
    std::vector<int> weights;
    const uint16_t* text = nullptr;
    // Index of the run at which Record fails; -1 equals no index, so it does not fail.
    int fail_at = -1;
  };
  static int Record(gluecontext*, const fontmatchrecord* record, void* user) {
    auto* seen = static_cast<Seen*>(user);
    EXPECT_EQ(record->kind, 2);
    std::string path = record->path;
    seen->files.push_back(path.substr(path.rfind('/') + 1));
    seen->lengths.push_back(record->length);
    // Record's text points into the caller's buffer, so the difference is the run's offset in
    // units; text must be set first.
    seen->offsets.push_back(static_cast<int>(record->text - seen->text));
    seen->weights.push_back(record->weight);
    return static_cast<int>(seen->files.size()) - 1 == seen->fail_at ? 5 : 0;
  }

  pruli::testing::FakeHost host;
  gluecontext* ctx = nullptr;
};

TEST_F(FontMatcherHostTest, EachRunGoesToTheCallbackInOrder) {
  // The emoji takes two UTF-16 units, so the text has five: runs of 2, 2 and 1 units start at 0, 2
  // and 4.
  const std::u16string text = u"Ab\U0001F9D1c";
  Seen seen;
  seen.text = reinterpret_cast<const uint16_t*>(text.data());
  ASSERT_EQ(glueFontMatcher(ctx, seen.text, static_cast<int>(text.size()), "sans-serif", 700,
                            Record, &seen, nullptr),
            0);
  EXPECT_EQ(seen.files, (std::vector<std::string>{"DejaVuSans-Bold.ttf", "NotoColorEmoji.ttf",
                                                  "DejaVuSans-Bold.ttf"}));
  EXPECT_EQ(seen.lengths, (std::vector<int>{2, 2, 1}));
  EXPECT_EQ(seen.offsets, (std::vector<int>{0, 2, 4}));
  EXPECT_EQ(seen.weights[0], 700) << "the font's own weight";

  Seen none;
  EXPECT_EQ(glueFontMatcher(ctx, seen.text, 0, "sans-serif", 400, Record, &none, nullptr), 0);
  EXPECT_TRUE(none.files.empty()) << "an empty text matches nothing";
}

TEST_F(FontMatcherHostTest, ACallbackFailureStopsTheWalk) {
  const std::u16string text = u"Ab\U0001F9D1c";
  Seen seen;
  seen.text = reinterpret_cast<const uint16_t*>(text.data());
  // The second run returns 5. That code must come back unchanged, and the third run must not be
  // delivered.
  seen.fail_at = 1;
  EXPECT_EQ(glueFontMatcher(ctx, seen.text, static_cast<int>(text.size()), nullptr, 400, Record,
                            &seen, nullptr),
            5);
  EXPECT_EQ(seen.files.size(), 2u);
  // A missing callback or context is refused before matching starts.
  EXPECT_EQ(glueFontMatcher(ctx, seen.text, 1, "sans-serif", 400, nullptr, &seen, nullptr),
            kPruliInvalid);
  EXPECT_EQ(glueFontMatcher(nullptr, seen.text, 1, "sans-serif", 400, Record, &seen, nullptr),
            kPruliInvalid);
}

}  // namespace

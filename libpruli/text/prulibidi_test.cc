// The bidirectional algorithm on one paragraph.
#include "text/prulibidi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "glue/glue.h"
#include "testing/fake_host.h"
#include "text/text_utils.h"

namespace {

class BidiTest : public ::testing::Test {
 protected:
  void SetUp() override { ctx = glueCreate(&host); }
  void TearDown() override {
    EXPECT_EQ(glueDelete(ctx), 0);
    EXPECT_EQ(host.Outstanding(), 0u);
  }
  struct Result {
    int rc;
    int direction;
    std::vector<uint32_t> codes;
    std::vector<int> order;
    // The code points in visual order.
    std::vector<uint32_t> visual;
  };
  Result Run(const std::vector<uint32_t>& in, int direction = 2) {
    Result r{0, direction, in, std::vector<int>(in.size()), {}};
    r.rc =
        prulibidi(ctx, r.codes.data(), r.order.data(), static_cast<int>(in.size()), &r.direction);
    for (int v : r.order) r.visual.push_back(r.codes[v]);
    return r;
  }
  static std::vector<uint32_t> U(const char* utf8) {
    std::vector<uint32_t> out(64);
    int len = static_cast<int>(std::string(utf8).size());
    EXPECT_EQ(convert_utf8_to_unicode(utf8, len, out.data(), 64), 0);
    out.resize(get_unicode_length(utf8, len));
    return out;
  }
  pruli::testing::FakeHost host;
  gluecontext* ctx = nullptr;
};

TEST_F(BidiTest, Classes) {
  EXPECT_EQ(prulibidi_get_class('a'), kBidiL);
  EXPECT_EQ(prulibidi_get_class(0x5D0), kBidiR);
  EXPECT_EQ(prulibidi_get_class(0x627), kBidiAL);
  EXPECT_EQ(prulibidi_get_class('1'), kBidiEN);
  EXPECT_EQ(prulibidi_get_class(0x661), kBidiAN);
  EXPECT_EQ(prulibidi_get_class(0x202B), kBidiRLE);
  EXPECT_EQ(prulibidi_get_class(' '), kBidiWS);
  EXPECT_EQ(prulibidi_get_mirror('('), uint32_t{')'});
  EXPECT_EQ(prulibidi_get_mirror('a'), uint32_t{'a'});
}

TEST_F(BidiTest, Paragraphs) {
  // Latin only: identity, direction 0.
  Result latin = Run(U("Hello, world"));
  EXPECT_EQ(latin.rc, 0);
  EXPECT_EQ(latin.direction, 0);
  for (size_t i = 0; i < latin.order.size(); ++i) EXPECT_EQ(latin.order[i], static_cast<int>(i));

  // Arabic then "12": right to left, the digits keep their order.
  Result arabic = Run(U("عربي 12"));
  EXPECT_EQ(arabic.direction, 1);
  EXPECT_EQ(arabic.order, (std::vector<int>{5, 6, 4, 3, 2, 1, 0}));

  // Hebrew then "(1)": the brackets are mirrored.
  Result hebrew = Run(U("שלום (1)"));
  EXPECT_EQ(hebrew.direction, 1);
  EXPECT_EQ(hebrew.order, (std::vector<int>{7, 6, 5, 4, 3, 2, 1, 0}));
  EXPECT_EQ(hebrew.codes[5], uint32_t{')'});
  EXPECT_EQ(hebrew.codes[7], uint32_t{'('});
  // Displayed: "(" "1" ")" then the word from the right.
  EXPECT_EQ(hebrew.visual[0], uint32_t{'('});
  EXPECT_EQ(hebrew.visual[1], uint32_t{'1'});
  EXPECT_EQ(hebrew.visual[2], uint32_t{')'});

  // Brackets around right-to-left text in a left-to-right paragraph, after
  // a right-to-left word: they take R and are mirrored.
  Result mixed = Run(U("a אב (גד)"), 0);
  EXPECT_EQ(mixed.direction, 0);
  EXPECT_EQ(mixed.codes[5], uint32_t{')'});
  EXPECT_EQ(mixed.codes[8], uint32_t{'('});
  EXPECT_EQ(mixed.order, (std::vector<int>{0, 1, 8, 7, 6, 5, 4, 3, 2}));

  // A space and a tab inside right-to-left text end at the paragraph level:
  // in a left-to-right paragraph they stay between the words.
  Result tab = Run(U("אב \tגד"), 0);
  EXPECT_EQ(tab.order, (std::vector<int>{1, 0, 2, 3, 5, 4}));
}

TEST_F(BidiTest, EmbeddingDepth) {
  std::vector<uint32_t> ten(10, 0x202B), eleven(11, 0x202B);
  ten.push_back('a');
  eleven.push_back('a');
  EXPECT_EQ(Run(ten).rc, 0);
  Result deep = Run(eleven);
  EXPECT_EQ(deep.rc, 75);
  for (size_t i = 0; i < deep.order.size(); ++i) EXPECT_EQ(deep.order[i], static_cast<int>(i));
  // An override turns Latin into right-to-left.
  Result rlo = Run({0x202E, 'a', 'b', 0x202C}, 0);
  EXPECT_EQ(rlo.visual[1], uint32_t{'b'});
}

TEST_F(BidiTest, BadArguments) {
  uint32_t codes[1] = {'a'};
  int order[1];
  int direction = 3;
  EXPECT_EQ(prulibidi(ctx, codes, order, 1, &direction), 22);
  direction = 0;
  EXPECT_EQ(prulibidi(ctx, codes, order, -1, &direction), 22);
  EXPECT_EQ(prulibidi(ctx, codes, order, 0, &direction), 0);
}

TEST_F(BidiTest, TooManyOpenBracketsSkipPairing) {
  std::vector<uint32_t> in = U("שלום");
  for (int i = 0; i < 16; ++i) in.push_back('(');
  Result r = Run(in);
  EXPECT_EQ(r.rc, 0);
  EXPECT_TRUE(host.Logged("Too complex paired brackets"));
}

}  // namespace

/*
 * These tests run source text through both tokenizer layers and compare the kinds and values that
 * come out. Most go through Tokens, which builds a parser, sets the source and steps with
 * tvs_parse_next_token until EOF; LinesAndColumns drives the character layer directly. Strings and
 * names are looked up in the names of one editable view, so an id can still be checked after the
 * parser that interned it has been replaced.
 */
#include "compiler/tvs_tokenizer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compiler/tvs_parser.h"
#include "svgml/svgml_test_util.h"

namespace {

// The value depends on the kind: the number for UNSIGNED, the float's bits for FLOAT, the name id
// for an interned STRING and 0 for operators.
struct Token {
  int kind;
  uint32_t value;
  bool operator==(const Token& other) const { return kind == other.kind && value == other.value; }
};

class TokenizerTest : public svgml_testing::SvgmlTest {
 protected:
  void SetUp() override {
    SvgmlTest::SetUp();
    view = EditableView();
  }
  void TearDown() override {
    // The parser was created from the fixture's ctx, so it goes before the base class tears down.
    if (parser != nullptr) tvs_delete_parser(parser);
    SvgmlTest::TearDown();
  }
  // The token layer's tokens up to the end.
  std::vector<Token> Tokens(const std::string& text) {
    if (parser != nullptr) tvs_delete_parser(parser);
    EXPECT_EQ(tvs_create_text_parser(ctx, &parser, text.c_str(), static_cast<int>(text.size()) + 1), 0);
    // Names and interning must be set before the source is set below, because that call already
    // leaves the first token in the tokenizer, where the loop reads it before advancing.
    parser->names = &view->record->names;
    parser->intern_strings = 1;
    EXPECT_EQ(tvs_parser_set_source(parser, text.c_str(), static_cast<int>(text.size()) + 1), 0);
    std::vector<Token> tokens;
    // The guard ends the loop if a token is never passed; the test then fails on a list of 100
    // tokens instead of hanging.
    for (int guard = 0; guard < 100 && parser->tokenizer.kind != TVS_TOKEN_EOF; ++guard) {
      tokens.push_back({parser->tokenizer.kind, parser->tokenizer.value});
      tvs_parse_next_token(parser);
    }
    return tokens;
  }
  std::vector<int> Kinds(const std::string& text) {
    std::vector<int> kinds;
    for (const Token& token : Tokens(text)) kinds.push_back(token.kind);
    return kinds;
  }
  uint16_t Name(const char* text) { return find_svgml_name(view, text); }
  svgml* view = nullptr;
  tvs_parser* parser = nullptr;
};

constexpr int kId = TVS_TOKEN_IDENTIFIER;

TEST_F(TokenizerTest, OperatorsKeywordsAndEscapes) {
  struct Case {
    const char* text;
    std::vector<int> kinds;
  };
  // The character after a word decides whether it is a keyword: "if(" and "if$" give IF, but in
  // "if-1" the minus makes it an identifier.
  const Case cases[] = {
      // The escaped form has no exclusion set.
      {"a&gt;=b", {kId, TVS_TOKEN_GT, TVS_TOKEN_ASSIGN, kId}},
      {"a>=b", {kId, TVS_TOKEN_GE, kId}},
      {"x=>y", {kId, TVS_TOKEN_ARROW, kId}},
      {"x==y", {kId, TVS_TOKEN_EQ, kId}},
      {"x===y", {kId, TVS_TOKEN_STRICT_EQ, kId}},
      {"a &lt; b", {kId, TVS_TOKEN_LT, kId}},
      {"iffy", {kId}},
      {"if(", {TVS_TOKEN_IF, TVS_TOKEN_LPAREN}},
      {"if-1", {kId, TVS_TOKEN_MINUS, TVS_TOKEN_UNSIGNED}},
      {"if$", {TVS_TOKEN_IF, kId}},
      {"true-1", {kId, TVS_TOKEN_MINUS, TVS_TOKEN_UNSIGNED}},
      // The search meets "function" before "function*".
      {"function*", {TVS_TOKEN_FUNCTION, TVS_TOKEN_STAR}},
      {"a ?. b ?? c", {kId, TVS_TOKEN_OPTIONAL_DOT, kId, TVS_TOKEN_NULLISH, kId}},
      {"`${", {TVS_TOKEN_BACKQUOTE, TVS_TOKEN_TEMPLATE_OPEN}},
      {"a /* note */ + // rest\n b", {kId, TVS_TOKEN_PLUS, kId}},
      {"#1", {TVS_TOKEN_NONE}},
      {"#x", {TVS_TOKEN_PRIVATE_IDENTIFIER}},
  };
  for (const Case& c : cases) EXPECT_EQ(Kinds(c.text), c.kinds) << c.text;
  EXPECT_NE(Name("#1"), 0u);  // interned although it is no identifier
}

TEST_F(TokenizerTest, Numbers) {
  float half = 0.5f;
  uint32_t half_bits;
  std::memcpy(&half_bits, &half, 4);
  struct Case {
    const char* text;
    std::vector<Token> tokens;
  };
  // 4294967295 is the largest 32-bit value and still a number; one more yields no token at all, so
  // the list holds just the operator after it. 0x3F800000 is the bit pattern of 1.0f.
  const Case cases[] = {
      {".5", {{TVS_TOKEN_FLOAT, half_bits}}},
      {"0x1F", {{TVS_TOKEN_UNSIGNED, 31}}},
      {"4294967295", {{TVS_TOKEN_UNSIGNED, 4294967295u}}},
      // Too large for 32 bits: no number, the next token is what follows.
      {"4294967296+", {{TVS_TOKEN_PLUS, 0}}},
      {"0x1FFFFFFFF;", {{TVS_TOKEN_SEMICOLON, 0}}},
      // "+" ends a number: 1e+5 is 1e, "+" and 5.
      {"1e+5", {{TVS_TOKEN_FLOAT, 0x3F800000u}, {TVS_TOKEN_PLUS, 0}, {TVS_TOKEN_UNSIGNED, 5}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;
}

TEST_F(TokenizerTest, StringsAreInternedWithoutEscapes) {
  // The last literal gives two tokens, the string "a" and the identifier b; the quote left at the
  // end adds none, hence six in all.
  std::vector<Token> tokens = Tokens("'ab' 'cd' \"x'y\" '' 'a&apos;b'");
  std::string seen;
  for (const Token& token : tokens) seen += std::to_string(token.kind) + ":" + std::to_string(token.value) + " ";
  ASSERT_EQ(tokens.size(), 6u) << seen;
  EXPECT_EQ(tokens[0], (Token{TVS_TOKEN_STRING, Name("ab")}));
  EXPECT_EQ(tokens[1], (Token{TVS_TOKEN_STRING, Name("cd")}));
  EXPECT_EQ(tokens[2], (Token{TVS_TOKEN_STRING, Name("x'y")}));
  EXPECT_EQ(tokens[3], (Token{TVS_TOKEN_STRING, 0}));
  // "&apos;" closes a single-quoted string.
  EXPECT_EQ(tokens[4], (Token{TVS_TOKEN_STRING, Name("a")}));
  EXPECT_EQ(tokens[5].kind, kId);
}

TEST_F(TokenizerTest, ShortStringsAreInlineWithoutInterning) {
  std::string text = "'abc'";
  // Five characters plus the terminating NUL make 6. Unlike Tokens, this test leaves
  // intern_strings alone.
  ASSERT_EQ(tvs_create_text_parser(ctx, &parser, text.c_str(), 6), 0);
  parser->names = &view->record->names;
  ASSERT_EQ(tvs_parser_set_source(parser, text.c_str(), 6), 0);
  EXPECT_EQ(parser->tokenizer.kind, TVS_TOKEN_INLINE_STRING);
  // The characters are packed from the low byte up: 0x61 is 'a', 0x62 is 'b' and 0x63 is 'c'.
  EXPECT_EQ(parser->tokenizer.value, 0x636261u);
}

TEST_F(TokenizerTest, LinesAndColumns) {
  tvs_tokenizer state;
  const char text[] = "\ta\r b\nc";
  ASSERT_EQ(set_tvs_tokenizer_source_string(&state, text, sizeof(text)), 0);
  tvs_tokenizer_next(&state);  // NONE at "a": a tab counts four columns
  EXPECT_EQ(state.kind, TVS_TOKEN_NONE);
  EXPECT_EQ(state.column, 4);
  // Identifiers are not matched at this layer and nothing was eaten, so the test steps over the
  // letter itself.
  tvs_tokenizer_eat_n(&state, 1);
  tvs_tokenizer_next(&state);  // a carriage return starts no line
  EXPECT_EQ(state.line, 0);
  tvs_tokenizer_eat_n(&state, 1);
  tvs_tokenizer_next(&state);
  EXPECT_EQ(state.line, 1);
  EXPECT_EQ(state.column, 0);
  EXPECT_EQ(tvs_tokenizer_restore_buffer_position(&state, 0, 0, 100), kPruliTooLarge);
  EXPECT_EQ(tvs_tokenizer_peek_at(&state, 50), 255);
  EXPECT_STREQ(tvs_tokenizer_to_string(TVS_TOKEN_GE), ">=");
  EXPECT_STREQ(tvs_tokenizer_to_string(TVS_TOKEN_FUNCTION_STAR), "function*");
  EXPECT_STREQ(tvs_tokenizer_to_string(200), "UNKNOWN TOKEN");
}

}  // namespace

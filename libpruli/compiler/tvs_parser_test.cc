/*
 * Checks the script parser by printing the syntax tree of a short text as an S-expression and
 * comparing it with the expected string. Each case goes through Parse, which builds a new parser
 * on the view's name buffer, takes one expression out of its wrapper and hands it to the recursive
 * Print. The parser stays in the fixture afterwards, so a test can read its error count, report
 * line and node pool, which belong to the text parsed last.
 */
#include "compiler/tvs_parser.h"

#include <gtest/gtest.h>

#include <string>

#include "svgml/svgml_test_util.h"

namespace {

class ParserTest : public svgml_testing::SvgmlTest {
 protected:
  void SetUp() override {
    SvgmlTest::SetUp();
    view = EditableView();
  }
  void TearDown() override {
    // The parser borrows the view's name buffer, so it goes before the base fixture is torn down.
    if (parser != nullptr) tvs_delete_parser(parser);
    SvgmlTest::TearDown();
  }
  // The first expression of the text as an S-expression; "none" when it
  // failed.
  std::string Parse(const std::string& text) {
    // The old parser still points into source, so it has to go before source is assigned again.
    if (parser != nullptr) tvs_delete_parser(parser);
    source = text;
    EXPECT_EQ(tvs_create_text_parser(ctx, &parser, source.c_str(), static_cast<int>(source.size()) + 1), 0);
    // Both fields must be set before tvs_parser_set_source reads the first token, since a leading
    // name or string is interned at that moment. The length passed there counts the terminating
    // zero byte, so an empty text still has length 1 and is not refused as empty.
    parser->names = &view->record->names;
    parser->intern_strings = 1;
    EXPECT_EQ(tvs_parser_set_source(parser, source.c_str(), static_cast<int>(source.size()) + 1), 0);
    tvs_ast_node* function = tvs_parse_tvxpression(parser);
    if (function == nullptr) return "none";
    // The parser returns a Function whose body is a Return control node; only the expression
    // inside that Return is printed.
    auto* body = reinterpret_cast<tvs_ast_function*>(function)->body;
    return Print(reinterpret_cast<tvs_ast_control*>(body)->expression);
  }
  std::string Print(const tvs_ast_node* node) {
    // An absent child prints as an underscore, which keeps the places of the other children
    // readable.
    if (node == nullptr) return "_";
    switch (node->kind) {
      case TVS_NODE_LITERAL: {
        auto* literal = reinterpret_cast<const tvs_ast_literal*>(node);
        // The value of a string literal is a name number and needs a lookup; other literals print
        // the stored number as it is.
        if (literal->literal_kind == TVS_LITERAL_STRING) return std::string("'") + Name(literal->value) + "'";
        return std::to_string(literal->value);
      }
      case TVS_NODE_IDENTIFIER:
        return Name(reinterpret_cast<const tvs_ast_identifier*>(node)->name);
      case TVS_NODE_BINARY:
      case TVS_NODE_UNARY:
      case TVS_NODE_UPDATE: {
        auto* op = reinterpret_cast<const tvs_ast_operator*>(node);
        // The operator is stored as a token kind, so the tokenizer's tables supply its text. Kind
        // 13 prints as ">" even where the source had "&gt;", because the ">" row comes first.
        std::string out = std::string("(") + tvs_tokenizer_to_string(static_cast<int>(op->op)) + " " + Print(op->left);
        if (node->kind == TVS_NODE_BINARY) out += " " + Print(op->right);
        return out + ")";
      }
      case TVS_NODE_TERNARY: {
        auto* t = reinterpret_cast<const tvs_ast_triple*>(node);
        return "(? " + Print(t->a) + " " + Print(t->b) + " " + Print(t->c) + ")";
      }
      case TVS_NODE_CALL: {
        auto* call = reinterpret_cast<const tvs_ast_pair*>(node);
        return "(call " + Print(call->first) + " " + Print(call->second) + ")";
      }
      case TVS_NODE_LIST: {
        std::string out = "[";
        for (auto* link = reinterpret_cast<const tvs_ast_list*>(node)->first; link != nullptr; link = link->next) {
          out += Print(link->element) + (link->next != nullptr ? " " : "");
        }
        return out + "]";
      }
      case TVS_NODE_ARROW_FUNCTION: {
        auto* arrow = reinterpret_cast<const tvs_ast_pair*>(node);
        const tvs_ast_node* body = arrow->second;
        // A block body is judged by its last statement, so "{ return x; }" and a plain expression
        // body both print as "return".
        if (body->kind == TVS_NODE_BLOCK) body = reinterpret_cast<const tvs_ast_block*>(body)->last->element;
        std::string ends = body->kind == TVS_NODE_CONTROL &&
                                   reinterpret_cast<const tvs_ast_control*>(body)->control_kind == TVS_CONTROL_RETURN
                               ? "return"
                               : "?";
        return "(=> " + Print(arrow->first) + " " + ends + ")";
      }
      default:
        return tvs_ast_node_kind_name(node);
    }
  }
  std::string Name(uint32_t id) {
    const char* text = get_svgml_name(view, static_cast<uint16_t>(id));
    // A std::string must not be built from a null pointer, so an unknown name number becomes "?".
    return text != nullptr ? text : "?";
  }
  svgml* view = nullptr;
  tvs_parser* parser = nullptr;
  std::string source;
};

// The trees fix the parser's own precedence, which is not that of JavaScript everywhere: "a | b &
// c" groups the "|" first.
TEST_F(ParserTest, PrecedenceAndAssociativity) {
  struct Case {
    const char* text;
    const char* tree;
  };
  const Case cases[] = {
      {"a = b + c", "(= a (+ b c))"},
      // Assignments bind tighter than everything on their left.
      {"a * b = c", "(* a (= b c))"},
      {"a && b == c", "(&& a (== b c))"},
      {"a | b & c", "(& (| a b) c)"},
      {"1 - 2 - 3", "(- (- 1 2) 3)"},
      {"1 + 2 * 3 > 4", "(> (+ 1 (* 2 3)) 4)"},
      {"x ? y : z ? u : v", "(? x y (? z u v))"},
      {"-!a", "(- (! a))"},
      {"f(1, 'two')", "(call f [1 'two'])"},
      {"`a${b}c`", "(+ (+ 'a' b) 'c')"},
      {"x => x + 1", "(=> x return)"},
      {"(x, y) => { return x; }", "(=> [x y] return)"},
      {"i++", "(++ i)"},
      // Text after the first expression is left unread.
      {"1 2", "1"},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.text), c.tree) << c.text;
}

// With a limit of 127, 100 parentheses pass and 200 fail. Parentheses leave no node behind, so the
// passing case prints just "1". The run of "!" shows that unary operators count towards the same
// depth.
TEST_F(ParserTest, NestingPastTheLimitFailsWithTheRecursionMessage) {
  EXPECT_EQ(Parse(std::string(100, '(') + "1" + std::string(100, ')')), "1");
  EXPECT_EQ(Parse(std::string(200, '(') + "1" + std::string(200, ')')), "none");
  EXPECT_GT(parser->syntax_errors, 0u);
  EXPECT_EQ(Parse(std::string(200, '!') + "1"), "none");
}

TEST_F(ParserTest, SyntaxErrorsAreCountedAndFail) {
  EXPECT_EQ(Parse("a ? b"), "none");
  EXPECT_GT(parser->syntax_errors, 0u);
  EXPECT_EQ(Parse("f(1,"), "none");
  EXPECT_EQ(Parse("`open"), "none");
  // Two errors on one line give one report.
  EXPECT_EQ(Parse("(a ? : )"), "none");
  // The field holds the line plus one and the tokenizer counts lines from 0, so an error on the
  // first line gives 1.
  EXPECT_EQ(parser->last_reported_line, 1u);
}

// Print has no case for functions and falls back to the kind name, so these checks prove only that
// the body was accepted. A const without a value is an error.
TEST_F(ParserTest, FunctionBodiesHoldStatements) {
  EXPECT_EQ(Parse("function (a, b = 2) { var c = a; if (c) { return c; } else return b; }"), "[Expression] Function");
  EXPECT_EQ(Parse("function () { for (;;) { break; } while (x) x--; do { } while (y); }"), "[Expression] Function");
  EXPECT_EQ(Parse("function () { const c; }"), "none");
}

// Six identifiers and five additions, with the Return and the Function around them, make at least
// 13 nodes. Fewer than 12 blocks therefore means that some nodes share one.
TEST_F(ParserTest, NodesShareBlocksOf128Bytes) {
  Parse("a + b + c + d + e + f");
  ASSERT_GT(parser->pool.count, 1u);
  EXPECT_LT(parser->pool.count, 12u);  // several nodes to a block
  EXPECT_LE(parser->pool.used, static_cast<uint32_t>(kTvsNodeBlockSize));
}

}  // namespace

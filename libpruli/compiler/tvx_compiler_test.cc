/*
 * Checks the path from formula text to the instruction words in the view's block. Compile parses
 * one formula into the view's shared tree, tvs_finish_tvx turns the pending formulas into a block,
 * and Function and Opcodes read that block back through the view record. A test that compares
 * instructions therefore finishes first, while one that needs just numbers, modes or literals
 * discards the pending formulas. Function 0 is the root, so the functions of formulas start at 1.
 */
#include "compiler/tvx_compiler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compiler/tvs_emitter.h"
#include "svgml/svgml_test_util.h"
#include "tvx/tvx.h"

namespace {

// Outputs of one parse. Compile zeroes them beforehand, so an expected 0x8000 shows that the
// parser wrote the value itself.
struct Compiled {
  int result;
  uint16_t main, activation, mode;
  uint32_t interval;
};

class CompilerTest : public svgml_testing::SvgmlTest {
 protected:
  void SetUp() override {
    // The base fixture has to be set up first, as the view comes from it.
    SvgmlTest::SetUp();
    view = EditableView();
  }
  Compiled Compile(const std::string& text) {
    Compiled c{};
    c.result = tvs_parse_compile_tvx(view, text.c_str(), static_cast<int>(text.size()), &c.main, &c.activation, &c.mode,
                                     &c.interval, nullptr);
    return c;
  }
  // The instructions of a function of the view's block.
  std::vector<uint32_t> Function(uint32_t index) {
    const auto* block = static_cast<const uint8_t*>(view->record->bytecode);
    std::vector<uint32_t> out;
    if (block == nullptr) return out;
    // The block header holds byte offsets: the function count is at 8, the start of the
    // instructions at 16 and the start of the function records at 24.
    uint32_t functions, records, instructions;
    std::memcpy(&functions, block + 8, 4);
    std::memcpy(&records, block + 24, 4);
    std::memcpy(&instructions, block + 16, 4);
    // An index past the end gives the same empty vector as a missing block or a function without
    // instructions; a comparison with {} does not tell them apart.
    if (index >= functions) return out;
    uint32_t count, first;
    // A record takes 28 bytes and begins with the instruction count and the index of the first
    // instruction. Function 2 has its record at records + 56; if its first instruction is 5, its
    // second word is read at instructions + 4 * (5 + 1), 24 bytes in.
    std::memcpy(&count, block + records + 28 * index, 4);
    std::memcpy(&first, block + records + 28 * index + 4, 4);
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t word;
      std::memcpy(&word, block + instructions + 4 * (first + i), 4);
      out.push_back(word);
    }
    return out;
  }
  std::vector<uint32_t> Opcodes(uint32_t index) {
    std::vector<uint32_t> out;
    // The top byte is the opcode and the low 24 bits are the operand: 21u << 24 | 4 gives 21.
    for (uint32_t word : Function(index)) out.push_back(word >> 24);
    return out;
  }
  svgml* view = nullptr;
};

TEST_F(CompilerTest, NumbersModesAndIntervals) {
  struct Case {
    const char* text;
    uint16_t main, activation, mode;
    uint32_t interval;
  };
  // Modes are combined and the shortest period wins: tenths (100) with minutes (60000) gives 100,
  // while a trove value with minutes gives mode 2 | 1 = 3 and keeps 60000.
  const Case cases[] = {
      {"1 + 2", 1, 0x8000, 0, 0},
      {"getDataBinding(\"battery\", 0)", 1, 2, 2, 0},
      {"getDataBinding('time.sec', 0)", 1, 2, 1, 1000},
      {"getDataBinding('time.sec.tenths', 0) + getDataBinding('time.min', 0)", 1, 2, 1, 100},
      {"getDataBinding('steps', 0) + getDataBinding('time.min', 0)", 1, 2, 3, 60000},
      {"max(getDataBinding('hr', 0), 60)", 1, 2, 2, 0},
      {"getDataBinding(fmt('%d', 1), 'x')", 1, 2, 2, 0},
      // Text after a complete expression is ignored.
      {"1 2", 1, 0x8000, 0, 0},
  };
  for (const Case& c : cases) {
    Compiled got = Compile(c.text);
    // Discarding restarts the numbering, which is why each row expects main number 1.
    tvs_discard_tvx(view);
    EXPECT_EQ(got.result, 0) << c.text;
    EXPECT_EQ(got.main, c.main) << c.text;
    EXPECT_EQ(got.activation, c.activation) << c.text;
    EXPECT_EQ(got.mode, c.mode) << c.text;
    EXPECT_EQ(got.interval, c.interval) << c.text;
  }
}

TEST_F(CompilerTest, ABindingGetsAnActivationFunction) {
  Compiled got = Compile("getDataBinding(\"battery\", 0)");
  ASSERT_EQ(got.result, 0);
  ASSERT_EQ(tvs_finish_tvx(view, nullptr), 0);
  EXPECT_EQ(view->record->expression_context, nullptr);
  EXPECT_EQ(Opcodes(0), (std::vector<uint32_t>{14}));
  EXPECT_EQ(Opcodes(1), (std::vector<uint32_t>{32, 32, 71, 14}));
  uint32_t battery = find_svgml_name(view, "battery");
  ASSERT_NE(battery, 0u);
  // The activation function names the property it depends on: the operand of 87 is the view's name
  // number for "battery", looked up above.
  EXPECT_EQ(Function(2), (std::vector<uint32_t>{87u << 24 | battery, 8u << 24, 14u << 24}));
}

TEST_F(CompilerTest, OperandOrderAndBuiltinRows) {
  // "+" compiles the right operand first; "<" the left, with ">".
  ASSERT_EQ(Compile("1 + 2").result, 0);
  ASSERT_EQ(Compile("1 < 2").result, 0);
  ASSERT_EQ(Compile("1 != 2").result, 0);
  // The opcode of a built-in depends on its argument count. Three arguments take positions 0 to 2,
  // so the call is at 3 with opcode 72; ten arguments put it at 10 with opcode 74.
  ASSERT_EQ(Compile("getTextWidth('a', 12, 'Sans')").result, 0);
  ASSERT_EQ(Compile("getTextWidth('a', 'Sans', 1, 2, 3, 4, 5, 6, 'clip', 7)").result, 0);
  ASSERT_EQ(Compile("getTextWidth()").result, 0);
  ASSERT_EQ(Compile("true ? 1 : 2").result, 0);
  ASSERT_EQ(tvs_finish_tvx(view, nullptr), 0);
  EXPECT_EQ(Function(1), (std::vector<uint32_t>{32u << 24 | 0, 32u << 24 | 1, 41u << 24, 14u << 24}));
  EXPECT_EQ(Opcodes(2), (std::vector<uint32_t>{32, 32, 50, 14}));
  EXPECT_EQ(Opcodes(3), (std::vector<uint32_t>{32, 32, 52, 61, 14}));
  EXPECT_EQ(Opcodes(4).at(3), 72u);
  EXPECT_EQ(Opcodes(5).at(10), 74u);
  EXPECT_EQ(Opcodes(6), (std::vector<uint32_t>{72, 14}));
  // The conditional: jump-if-false past the first branch, jump to the end.
  EXPECT_EQ(Function(7),
            (std::vector<uint32_t>{8u << 24, 21u << 24 | 4, 32u << 24 | 0, 20u << 24 | 5, 32u << 24 | 1, 14u << 24}));
}

TEST_F(CompilerTest, FailuresAndDiscardedFormulas) {
  EXPECT_EQ(Compile("nosuch(1, 2)").result, 0);  // found at the end, when compiled
  ASSERT_EQ(tvs_finish_tvx(view, nullptr), 0);
  EXPECT_EQ(Opcodes(0), (std::vector<uint32_t>{14}));  // nothing but the root
  EXPECT_EQ(Opcodes(1), std::vector<uint32_t>{});

  // A syntax error discards the formulas parsed so far; numbering restarts.
  EXPECT_EQ(Compile("1").main, 1);
  // Two formulas are pending here, so without the discard the formula "4" below would get number 3
  // instead of 1.
  EXPECT_EQ(Compile("2").main, 2);
  EXPECT_EQ(Compile("3 +").result, kPruliInvalid);
  EXPECT_EQ(view->record->expression_context, nullptr);
  EXPECT_EQ(Compile("4").main, 1);
  tvs_discard_tvx(view);

  // A bare name stops the compilation at its formula; those before stay.
  ASSERT_EQ(Compile("5").result, 0);
  ASSERT_EQ(Compile("a + 1").result, 0);
  ASSERT_EQ(tvs_finish_tvx(view, nullptr), 0);
  EXPECT_EQ(Opcodes(1), (std::vector<uint32_t>{32, 14}));
  EXPECT_EQ(Opcodes(2), std::vector<uint32_t>{});

  // Instructions outside the set leave the view without a block.
  void* before = view->record->bytecode;
  ASSERT_EQ(Compile("1 === 1").result, 0);
  EXPECT_EQ(tvs_finish_tvx(view, nullptr), 0);
  EXPECT_EQ(view->record->bytecode, before);

  Compiled missing{};
  EXPECT_EQ(tvs_parse_compile_tvx(view, "", 0, &missing.main, &missing.activation, nullptr, nullptr, nullptr),
            kPruliInvalid);
  EXPECT_EQ(missing.main, 0x8000);
}

TEST_F(CompilerTest, StringLiteralsReachTheCallback) {
  std::vector<std::string> seen;
  // The lambda captures nothing, as it must convert to a plain function pointer; the vector
  // reaches it through user. Each text is copied into a string during the call.
  tvx_string_literal_context literals{&seen, 7, [](void* user, uint32_t element, const char* text) {
                                        EXPECT_EQ(element, 7u);
                                        static_cast<std::vector<std::string>*>(user)->push_back(text);
                                        return 0;
                                      }};
  Compiled c{};
  std::string text = "fmt('%d km', getDataBinding('distance', 0)) + ''";
  ASSERT_EQ(tvs_parse_compile_tvx(view, text.c_str(), static_cast<int>(text.size()), &c.main, &c.activation, &c.mode,
                                  &c.interval, &literals),
            0);
  EXPECT_EQ(seen, (std::vector<std::string>{"%d km", "distance"}));
  tvs_discard_tvx(view);
}

}  // namespace

/*
 * Checks the emitter from two sides: function trees built by hand are written to bytecode blocks
 * whose words are read back by offset, and parsed source text is compiled to see which assignments
 * are accepted. The fixture gives the tests an editable view and an empty root function, to which
 * they append instructions, constants and children before writing it. A write with a null handle
 * leaves the block in the view's record, while a write with a handle goes to the view data heap,
 * where a size limit applies.
 */
#include "compiler/tvs_emitter.h"

#include <string>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "compiler/tvs_parser.h"
#include "svgml/svgml_test_util.h"
#include "svgml/view_data.h"
#include "tvx/tvx.h"

namespace {

// Copies the four bytes out instead of casting the pointer, so the offset needs no alignment. The
// value is read in the host's byte order.
uint32_t Word(const void* block, uint32_t offset) {
  uint32_t value;
  std::memcpy(&value, static_cast<const uint8_t*>(block) + offset, 4);
  return value;
}

// The opcode takes the top 8 bits and the immediate the low 24, so Op(32, 1) is 0x20000001.
uint32_t Op(uint32_t opcode, uint32_t immediate = 0) { return opcode << 24 | immediate; }

class EmitterTest : public svgml_testing::SvgmlTest {
 protected:
  void SetUp() override {
    SvgmlTest::SetUp();
    view = EditableView();
    tvs_ast_initialize_function(&root, ctx);
  }
  void TearDown() override {
    // The root goes before the base fixture is torn down, because its buffers were set up with
    // ctx.
    tvs_free_compiled_function(&root);
    SvgmlTest::TearDown();
  }
  // An ASSERT in here returns from the helper alone: a failed write marks the test as failed, but
  // the calling test goes on.
  void Append(tvs_compiled_function* function, std::vector<uint32_t> instructions,
              std::vector<tvs_constant> constants = {}) {
    for (uint32_t instruction : instructions)
      ASSERT_EQ(tvs_generic_buffer_write(&function->instructions, &instruction), 0);
    for (const tvs_constant& constant : constants)
      ASSERT_EQ(tvs_generic_buffer_write(&function->constants, &constant), 0);
  }
  svgml* view = nullptr;
  tvs_compiled_function root;
};

TEST_F(EmitterTest, OneExpressionFunctionLaysOutTheBlock) {
  tvs_compiled_function child;
  tvs_ast_initialize_function(&child, ctx);
  Append(&child, {Op(32, 0), Op(32, 1), Op(41), Op(14)}, {{11, {0, 0, 0}, 1}, {11, {0, 0, 0}, 2}});
  ASSERT_EQ(tvs_generic_buffer_write(&root.children, &child), 0);
  Append(&root, {Op(14)});
  ASSERT_EQ(tvs_write_tvx_bytecode(view, &root, nullptr), 0);
  const void* block = view->record->bytecode;
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(view->record->bytecode_owned, 1);
  // A 40-byte header, two 28-byte records, five 4-byte instructions and two 8-byte constants make
  // 132 bytes. The records therefore start at 40, the instructions at 40 + 56 = 96 and the
  // constants at 96 + 20 = 116.
  EXPECT_EQ(view->record->bytecode_size, 40u + 2 * 28 + 5 * 4 + 2 * 8);
  // Counts, then the offsets of instructions, constants and functions.
  EXPECT_EQ(Word(block, 0), 5u);
  EXPECT_EQ(Word(block, 4), 2u);
  EXPECT_EQ(Word(block, 8), 2u);
  EXPECT_EQ(Word(block, 16), 96u);
  EXPECT_EQ(Word(block, 20), 116u);
  EXPECT_EQ(Word(block, 24), 40u);
  EXPECT_EQ(Word(block, 32), 0x10000028u);
  // The root: 1 instruction from 0, no constants, 1 child from record 0 + 1.
  const uint32_t root_record[] = {1, 0, 0, 0, 1, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Word(block, 40 + 4 * i), root_record[i]) << i;
  // The expression: 4 instructions from 1 and 2 constants from 0.
  const uint32_t child_record[] = {4, 1, 2, 0, 0};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Word(block, 68 + 4 * i), child_record[i]) << i;
  EXPECT_EQ(Word(block, 96), Op(14));
  // The child's code starts at instruction 1, byte 100, so its third instruction is at byte 108.
  EXPECT_EQ(Word(block, 100 + 8), Op(41));
  EXPECT_EQ(Word(block, 116 + 12), 2u);
}

TEST_F(EmitterTest, ChildrenAreListedBeforeTheirOwnChildren) {
  // root -> a, b; a -> a1; b -> b1: records root, a, b, a1, b1.
  tvs_compiled_function a, b, a1, b1;
  for (auto* f : {&a, &b, &a1, &b1}) tvs_ast_initialize_function(f, ctx);
  Append(&a1, {Op(9), Op(14)});
  Append(&b1, {Op(8), Op(8), Op(14)});
  Append(&a, {Op(14)});
  Append(&b, {Op(14)});
  a.name = 1;
  b.name = 2;
  tvs_generic_buffer_write(&a.children, &a1);
  tvs_generic_buffer_write(&b.children, &b1);
  tvs_generic_buffer_write(&root.children, &a);
  tvs_generic_buffer_write(&root.children, &b);
  Append(&root, {Op(14)});
  ASSERT_EQ(tvs_write_tvx_bytecode(view, &root, nullptr), 0);
  const void* block = view->record->bytecode;
  // Field 0 is the instruction count, 1 the first instruction, 4 the child count and 5 the first
  // child's record number minus one.
  auto record = [&](int index, int field) { return Word(block, 40 + 28 * index + 4 * field); };
  EXPECT_EQ(record(1, 4), 1u);  // a has one child ...
  EXPECT_EQ(record(1, 5), 2u);  // ... record 3 = 2 + 1
  EXPECT_EQ(record(2, 5), 3u);  // b's child is record 4
  EXPECT_EQ(record(3, 0), 2u);  // a1
  EXPECT_EQ(record(4, 0), 3u);  // b1
  // Code is laid out in record order, so b1 starts after the instructions of root, a, b and a1, at
  // index 5.
  EXPECT_EQ(record(4, 1), 1u + 1 + 1 + 2);
}

TEST_F(EmitterTest, TheViewDataHeapTakesBlocksUpTo65534Bytes) {
  // 28 bytes of the root record plus instructions: after the header,
  // 65496 bytes do not fit the heap, 65492 do.
  Append(&root, std::vector<uint32_t>((65496 - 28) / 4, Op(8)));
  uint32_t handle = 0;
  EXPECT_EQ(tvs_write_tvx_bytecode(view, &root, &handle), kPruliInvalid);
  EXPECT_EQ(handle, 0u);
  EXPECT_EQ(tvs_write_tvx_bytecode(view, &root, nullptr), 0);  // the shared block takes it
  // Appending again would add to the 16367 instructions already there. The root starts afresh with
  // 16366, which makes a block of 40 + 65492 = 65532 bytes.
  tvs_free_compiled_function(&root);
  tvs_ast_initialize_function(&root, ctx);
  Append(&root, std::vector<uint32_t>((65492 - 28) / 4, Op(8)));
  ASSERT_EQ(tvs_write_tvx_bytecode(view, &root, &handle), 0);
  uint32_t size = 0;
  const void* block = get_view_data_pointer(view, handle, &size);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(Word(block, 32), 0x10000028u);
  EXPECT_TRUE(tvx::IsValidBlock(block, 65532));
}

TEST_F(EmitterTest, AnInstructionOutsideTheExpressionSetLeavesTheViewWithoutANewBlock) {
  Append(&root, {Op(8), Op(53), Op(14)});
  // One refused opcode between two accepted ones fails the whole write.
  EXPECT_EQ(tvs_write_tvx_bytecode(view, &root, nullptr), kPruliInvalid);
  EXPECT_EQ(view->record->bytecode, nullptr);
  EXPECT_EQ(assert_is_tvx_instruction(Op(87, 5)), 0);
  EXPECT_EQ(assert_is_tvx_instruction(Op(0)), 0);
  EXPECT_EQ(assert_is_tvx_instruction(Op(46)), kPruliInvalid);
}

TEST_F(EmitterTest, ImmediatesStayBelow2To24) {
  tvs_compile_context context{};
  context.current = &root;
  context.allocator = ctx;
  // 16777215 is the largest value that 24 bits hold; one more would run into the opcode byte.
  // Emitting reports this as -1, patching as kPruliTooLarge.
  EXPECT_EQ(tvs_ast_emit_op(&context, 20, (1u << 24) - 1), 0);
  EXPECT_EQ(tvs_ast_emit_op(&context, 20, 1u << 24), -1);
  EXPECT_EQ(tvs_ast_patch_immediate(&context, 0, 1u << 24), kPruliTooLarge);
}

// An increment, decrement or compound assignment reads its target and then
// stores to it; a target that is no name, property or index is refused before
// it is compiled, so nested ones ("-- -- -- x") cost no more than their length.
TEST_F(EmitterTest, OnlyReferencesAreStoredTo) {
  const struct {
    std::string text;
    bool compiles;
  } cases[] = {
      {"x = 1", true},         {"x += 1", true},
      {"a.b++", true},         {"a[1]--", true},
      {"++x", true},           {"1 = 2", false},
      {"(x + 1) += 1", false}, {"(1)++", false},
      {"--(--x)", false},      {std::string(80, '-') + "x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    tvs_parser* parser = nullptr;
    ASSERT_EQ(tvs_create_text_parser(ctx, &parser, c.text.c_str(), static_cast<int>(c.text.size()) + 1), 0);
    // The name buffer has to be in place before tvs_parser_set_source, which reads the first token
    // and may have to intern it.
    parser->names = &view->record->names;
    parser->intern_strings = 1;
    ASSERT_EQ(tvs_parser_set_source(parser, c.text.c_str(), static_cast<int>(c.text.size()) + 1), 0);
    tvs_ast_node* function = tvs_parse_tvxpression(parser);
    ASSERT_NE(function, nullptr);
    tvs_ast_visitor table;
    tvs_get_default_emitter(&table);
    tvs_compiled_function compiled;
    tvs_ast_initialize_function(&compiled, ctx);
    // The refused texts parse as well, so the compile result alone tells the cases apart. The
    // parser is deleted after this because the nodes being compiled live in its pool.
    EXPECT_EQ(tvs_ast_compile(&compiled, function, parser, &table, nullptr) == 0, c.compiles);
    tvs_free_compiled_function(&compiled);
    tvs_delete_parser(parser);
  }
}

}  // namespace

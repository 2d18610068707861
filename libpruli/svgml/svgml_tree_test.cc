// The element buffer and tree editing: nesting, blocks, insertion, copies,
// moves, deletion, resizing, compaction, the style chain and the walks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "svgml/svgml_buffer.h"
#include "svgml/svgml_edit.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_test_util.h"

namespace {

using svgml_testing::Dump;
using svgml_testing::ExpectConsistent;
using svgml_testing::SvgmlTest;

// Exercises the element buffer through handles and raw offsets and, after nearly every edit,
// compares a text dump of the tree and runs a consistency check. Tests build a small sample tree,
// or a long run of rects that spills over several blocks, then insert, move, delete, resize or
// compact. Handles have to follow their records while offsets shift, and several calls use up the
// handle they are given, which is why copies of handles are passed to them. The expected sizes
// rest on fixed record sizes, 184 for a g, 160 for a rect and 204 for a text, and on blocks of
// 8000.
int BlockCount(svgml* view) {
  int n = 0;
  svgml_block* b = view->current_block;
  while (b != nullptr && b->prev != nullptr) b = b->prev;
  for (; b != nullptr; b = b->next) n++;
  return n;
}

// Gives each test an editable root view with one section, plus handles for the sample elements,
// which stay 0 until BuildSample runs.
class TreeTest : public SvgmlTest {
 protected:
  void SetUp() override {
    SvgmlTest::SetUp();
    root = create_root_svgml(nullptr, ctx, 400, 400, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(root, nullptr);
    MakeEditable(root);
    // first_offset is a position, not a handle, so a handle is made from it and promoted to a
    // persistent one for use throughout the test.
    section = promote_to_persistent_xml_elem_handle(root, get_xml_elem_handle(root, root->first_offset));
  }
  // section(g#a(rect#a1 rect#a2) g#b(rect#b1) rect#c)
  void BuildSample() {
    // The order matters: a parent takes appended children only at the end of the buffer, so a must
    // get both its rects before b is added.
    a = Append(root, section, SVGML_TYPE_G, "a");
    a1 = Append(root, a, SVGML_TYPE_RECT, "a1");
    a2 = Append(root, a, SVGML_TYPE_RECT, "a2");
    b = Append(root, section, SVGML_TYPE_G, "b");
    b1 = Append(root, b, SVGML_TYPE_RECT, "b1");
    c = Append(root, section, SVGML_TYPE_RECT, "c");
  }
  // A view holding a template: g#tpl(rect#t1 text#t2)
  svgml* TemplateView(uint32_t* out_template) {
    svgml* source = EditableView("lib.svgml");
    *out_template = Append(source, 0, SVGML_TYPE_G, "tpl");
    // Parent 0, used for the g above, puts an element at the top level; these two go inside that
    // g.
    Append(source, *out_template, SVGML_TYPE_RECT, "t1");
    Append(source, *out_template, SVGML_TYPE_TEXT, "t2");
    return source;
  }
  svgml* root = nullptr;
  uint32_t section = 0, a = 0, a1 = 0, a2 = 0, b = 0, b1 = 0, c = 0;
};

// Checks how nesting shows up in the records: sizes, parent offsets, type word and flags, then the
// appends that must be refused.
TEST_F(TreeTest, ElementsNestByTypeCode) {
  BuildSample();
  EXPECT_EQ(Dump(root), "section#root-view(g#a(rect#a1 rect#a2) g#b(rect#b1) rect#c)");
  ExpectConsistent(root);
  svgelement* g = get_svgelem(root, a, nullptr);
  EXPECT_EQ(g->own_size, 184u);
  // The subtree size counts the record itself and its children: 184 + 2 * 160 = 504.
  EXPECT_EQ(g->subtree_size, 184u + 2 * 160u);
  // The element code sits in the low bits of the type word, beside the bits 0x5000000.
  EXPECT_EQ(g->type, SVGML_TYPE_G | 0x5000000u);
  // The parent link is a buffer offset, not a handle, so edits that shift records must correct it.
  EXPECT_EQ(g->parent, root->first_offset);
  EXPECT_EQ(get_svgml_elem(root, root->first_offset, 0)->subtree_size, root->end_offset - root->first_offset);
  // A fresh record: header kept, identity cleared, change flags 0x60.
  auto* bytes = reinterpret_cast<uint8_t*>(get_svgelem(root, c, nullptr));
  EXPECT_EQ(bytes[29], 0x60);
  EXPECT_EQ(bytes[78], 0);                                                    // no mask name
  EXPECT_EQ(get_svgml_elem(root, OffsetOf(root, c), SVGML_TYPE_G), nullptr);  // wrong type asked
  // A closed parent only takes children at its end.
  EXPECT_EQ(append_xml_elem_to_svgml_buffer(root, a, SVGML_TYPE_RECT), 0u);
  // 0x100000 lies above the bits that hold an element code, so no record is made.
  EXPECT_EQ(append_xml_elem_to_svgml_buffer(root, section, 0x100000), 0u);
  // Eight bytes into a1 is the inside of a record, not a boundary between records.
  EXPECT_EQ(alloc_xml_elem_to_svgml_buffer(root, OffsetOf(root, a1) + 8, a, SVGML_TYPE_RECT), 0u);
  ExpectConsistent(root);
}

// Refused edits return 0 or 22 depending on the call, and lookups fail while the engine lock is
// not held.
TEST_F(TreeTest, EditingNeedsAnEditableViewAndTheEngineLock) {
  BuildSample();
  root->state_flags &= ~static_cast<uint32_t>(SVGML_STATE_EDITABLE);
  EXPECT_EQ(append_xml_elem_to_svgml_buffer(root, section, SVGML_TYPE_RECT), 0u);
  // A copy is passed because the removal drops its handle even when it refuses the edit; c itself
  // stays usable for the checks below.
  uint32_t doomed = get_copy_of_xml_elem_handle(root, c);
  EXPECT_EQ(remove_xml_elem_from_svgml_buffer(root, doomed), 22);
  EXPECT_EQ(get_xml_elem_svgml(root, doomed), nullptr);  // its handle was dropped
  MakeEditable(root);
  glueUnlockMultithreadingMutex(ctx);
  EXPECT_EQ(get_svgelem(root, c, nullptr), nullptr);
  EXPECT_EQ(get_svgml_elem(root, OffsetOf(root, c), 0), nullptr);
  // With the lock back the same handle works again, so the failed lookups did not invalidate it.
  glueLockMultithreadingMutex(ctx);
  EXPECT_NE(get_svgelem(root, c, nullptr), nullptr);
}

// A subtree copied from another view must shift later records without disturbing handles or stored
// offsets.
TEST_F(TreeTest, InsertingACopyKeepsTreeAndHandlesRight) {
  BuildSample();
  uint32_t tpl;
  svgml* source = TemplateView(&tpl);
  std::vector<uint32_t> before_handles = {a, a1, a2, b, b1, c};
  std::vector<std::string> before_ids = {"a", "a1", "a2", "b", "b1", "c"};
  // Event offsets are raw positions. One target lies behind the insertion point and one before it,
  // so the first must move by the copy's 184 + 160 + 204 = 548 bytes and the second must not.
  root->record->event_offsets[0] = OffsetOf(root, b1);
  root->record->event_offsets[1] = OffsetOf(root, a1);
  // The given id replaces that of the copied top element; where null is passed, as for the
  // insertion under b, the copy keeps "tpl".
  uint32_t copy = insert_xml_elem_before(root, b, section, "inserted", source, tpl);
  ASSERT_NE(copy, 0u);
  EXPECT_EQ(Dump(root), "section#root-view(g#a(rect#a1 rect#a2) g#inserted(rect#t1 text#t2) g#b(rect#b1) rect#c)");
  ExpectConsistent(root);
  for (size_t i = 0; i < before_handles.size(); i++) EXPECT_EQ(IdOf(root, before_handles[i]), before_ids[i]);
  EXPECT_EQ(root->record->event_offsets[0], OffsetOf(root, b1));
  EXPECT_EQ(root->record->event_offsets[1], OffsetOf(root, a1));
  // The names live in the destination's buffer now.
  EXPECT_NE(find_svgml_name(root, "t2"), SVGML_NAME_NONE);
  // After the last child, and as the only child of an empty parent.
  ASSERT_NE(insert_xml_elem_after(root, c, section, "last", source, tpl), 0u);
  ASSERT_NE(insert_xml_elem_after(root, b1, b, nullptr, source, tpl), 0u);
  EXPECT_EQ(Dump(root),
            "section#root-view(g#a(rect#a1 rect#a2) g#inserted(rect#t1 text#t2) g#b(rect#b1 g#tpl(rect#t1 "
            "text#t2)) rect#c g#last(rect#t1 text#t2))");
  ExpectConsistent(root);
}

// Each refused insertion returns 0 and must leave the tree exactly as it was.
TEST_F(TreeTest, InsertionOutsideAChildBoundaryIsRefused) {
  BuildSample();
  uint32_t tpl;
  svgml* source = TemplateView(&tpl);
  std::string before = Dump(root);
  EXPECT_EQ(insert_xml_elem_before(root, a1, section, nullptr, source, tpl), 0u);  // a1 is a's child
  EXPECT_EQ(insert_xml_elem_before(root, b, 0, nullptr, source, tpl), 0u);         // no parent
  // A style element is not accepted as the thing to insert, although place and parent are valid.
  uint32_t not_template = Append(source, 0, SVGML_TYPE_STYLE);
  EXPECT_EQ(insert_xml_elem_before(root, b, section, nullptr, source, not_template), 0u);
  EXPECT_EQ(Dump(root), before);
}

// Covers each kind of reference into a deleted range: handles, extra handles and event offsets.
TEST_F(TreeTest, DeletingASubtreeEmptiesItsHandlesAndShiftsTheRest) {
  BuildSample();
  uint32_t extra_a1 = get_copy_of_xml_elem_handle(root, a1);
  // One event target is inside the subtree to be deleted, the other behind it; the first must
  // become SVGML_NO_OFFSET and the second must drop by the subtree size.
  root->record->event_offsets[0] = OffsetOf(root, a2);
  root->record->event_offsets[1] = OffsetOf(root, c);
  uint32_t c_before = OffsetOf(root, c);
  // Read before the deletion, since afterwards no handle leads to the record.
  uint32_t size = get_svgelem(root, a, nullptr)->subtree_size;
  uint32_t doomed = get_copy_of_xml_elem_handle(root, a);
  ASSERT_EQ(delete_xml_elem(root, doomed), 0);
  EXPECT_EQ(Dump(root), "section#root-view(g#b(rect#b1) rect#c)");
  ExpectConsistent(root);
  for (uint32_t gone : {a, a1, a2, extra_a1, doomed}) {
    EXPECT_EQ(get_svgelem(root, gone, nullptr), nullptr);
  }
  EXPECT_EQ(OffsetOf(root, c), c_before - size);
  EXPECT_EQ(IdOf(root, b1), "b1");
  EXPECT_EQ(root->record->event_offsets[0], SVGML_NO_OFFSET);
  EXPECT_EQ(root->record->event_offsets[1], c_before - size);
  // The first call dropped this handle, so using it again gives an error.
  EXPECT_EQ(delete_xml_elem(root, doomed), 22);
  // The blocks keep their room until compaction.
  EXPECT_EQ(root->state_flags & SVGML_STATE_CHANGED, static_cast<uint32_t>(SVGML_STATE_CHANGED));
}

// A move returns a new handle and drops the old ones into the moved subtree, while handles to the
// other elements keep working.
TEST_F(TreeTest, MovingASubtreeKeepsTheTree) {
  BuildSample();
  uint32_t moved = move_xml_elem_after(root, c, section, a);
  ASSERT_NE(moved, 0u);
  EXPECT_EQ(Dump(root), "section#root-view(g#b(rect#b1) rect#c g#a(rect#a1 rect#a2))");
  ExpectConsistent(root);
  EXPECT_EQ(IdOf(root, moved), "a");
  EXPECT_EQ(get_svgelem(root, a, nullptr), nullptr);  // the original is gone
  EXPECT_EQ(get_svgelem(root, a1, nullptr), nullptr);
  EXPECT_EQ(IdOf(root, b1), "b1");
  EXPECT_EQ(IdOf(root, c), "c");
  // The handle passed in is spent; only the returned one refers to the element from here on.
  uint32_t back = move_xml_elem_before(root, b, section, moved);
  ASSERT_NE(back, 0u);
  EXPECT_EQ(Dump(root), "section#root-view(g#a(rect#a1 rect#a2) g#b(rect#b1) rect#c)");
  ExpectConsistent(root);
  // Into its own subtree: refused, and the element stays.
  uint32_t into_self = get_first_xml_elem(root, back);
  EXPECT_EQ(move_xml_elem_before(root, into_self, back, back), 0u);
  EXPECT_EQ(get_svgelem(root, back, nullptr), nullptr);  // its handle went with the failure
  EXPECT_EQ(Dump(root), "section#root-view(g#a(rect#a1 rect#a2) g#b(rect#b1) rect#c)");
}

// The gap opens at the source's own offset, pushing the source up by its size while it is being
// copied; the copy must still be exact.
TEST_F(TreeTest, CopyingBeforeItsOwnPlaceShiftsTheSourceAndStaysExact) {
  BuildSample();
  uint32_t a_offset = OffsetOf(root, a);
  uint32_t size = get_svgelem(root, a, nullptr)->subtree_size;
  uint32_t section_offset = root->first_offset;
  ASSERT_EQ(copy_elems_to_svgml_buffer(root, a_offset, section_offset, root, a_offset, size), 0);
  EXPECT_EQ(Dump(root), "section#root-view(g#a(rect#a1 rect#a2) g#a(rect#a1 rect#a2) g#b(rect#b1) rect#c)");
  ExpectConsistent(root);
  // The handle follows the original, now behind the copy, and does not stay at the old offset.
  EXPECT_EQ(OffsetOf(root, a), a_offset + size);
  // Into the middle of the copied range: refused.
  uint32_t inside = OffsetOf(root, a1);
  EXPECT_EQ(copy_elems_to_svgml_buffer(root, inside, OffsetOf(root, a), root, OffsetOf(root, a), size), 22);
  ExpectConsistent(root);
}

// A record is kept whole, so a block may end with unused room when the next record is too large
// for it.
TEST_F(TreeTest, RecordsFillBlocksWithoutSplitting) {
  // 49 rects of 160 bytes fill 7840 of a block; the 50th does not fit.
  uint32_t g = Append(root, section, SVGML_TYPE_G, "g");
  std::vector<uint32_t> rects;
  for (int i = 0; i < 100; i++) rects.push_back(Append(root, g, SVGML_TYPE_RECT, ("r" + std::to_string(i)).c_str()));
  ExpectConsistent(root);
  // 184 + 100 * 160 = 16184 bytes, more than two blocks of 8000 can hold.
  EXPECT_GE(BlockCount(root), 3);
  svgml_block* first = root->current_block;
  while (first->prev != nullptr) first = first->prev;
  EXPECT_EQ(first->capacity, 252u);  // the root's own block
  EXPECT_EQ(first->next->capacity, 8000u);
  // With the g at its head the block takes 48 rects, 184 + 48 * 160 = 7864. The 136 bytes left are
  // too few for another rect.
  EXPECT_GT(first->next->used, 8000u - 184u);
  for (int i = 0; i < 100; i++) EXPECT_EQ(IdOf(root, rects[i]), "r" + std::to_string(i));
}

// Making room in the middle of a full block pushes records into other blocks, yet handles, offsets
// and the style chain must agree afterwards.
TEST_F(TreeTest, InsertingIntoAFullBlockSpreadsTheFollowingRecords) {
  uint32_t g = Append(root, section, SVGML_TYPE_G, "g");
  std::vector<uint32_t> rects;
  for (int i = 0; i < 60; i++) rects.push_back(Append(root, g, SVGML_TYPE_RECT, ("r" + std::to_string(i)).c_str()));
  // The style is placed behind all the rects so that its offset, kept raw as the chain head, has
  // to be corrected by the insertion.
  uint32_t style = Append(root, section, SVGML_TYPE_STYLE);
  root->record->style_chain_head = OffsetOf(root, style);
  uint32_t widget_offset = OffsetOf(root, rects[59]);
  std::string before = Dump(root);
  uint32_t end_before = root->end_offset;
  // A new record in front of the third rect of the full block.
  uint32_t fresh = alloc_xml_elem_to_svgml_buffer(root, OffsetOf(root, rects[2]), g, SVGML_TYPE_TEXT);
  ASSERT_NE(fresh, 0u);
  // The new record's number is set here from the view's counter, which moves on so that the next
  // element gets a different one.
  get_svgelem(root, fresh, nullptr)->number = root->next_element_number++;
  ExpectConsistent(root);
  // Offsets count record bytes only: the end moves by the 204 of the text record, however the
  // records are spread over blocks.
  EXPECT_EQ(root->end_offset, end_before + 204);
  for (int i = 0; i < 60; i++) EXPECT_EQ(IdOf(root, rects[i]), "r" + std::to_string(i));
  EXPECT_EQ(root->record->style_chain_head, OffsetOf(root, style));
  EXPECT_EQ(OffsetOf(root, rects[59]), widget_offset + 204);
  // Records as large as a block cannot be made in one piece.
  EXPECT_EQ(insert_svgml_block(root, root->end_offset, SVGML_NO_OFFSET, 8004, nullptr, 0), 22);
  // Inside a record: refused.
  EXPECT_EQ(insert_svgml_block(root, OffsetOf(root, rects[5]) + 4, OffsetOf(root, g), 24, nullptr, 0), 22);
  ExpectConsistent(root);
}

// The copied subtree is 184 + 120 * 160 = 19384 bytes, too large for two blocks, and goes in front
// of existing elements.
TEST_F(TreeTest, LargeCopiesSpanSeveralBlocks) {
  svgml* source = EditableView("big.svgml");
  uint32_t tpl = Append(source, 0, SVGML_TYPE_G, "big");
  for (int i = 0; i < 120; i++) Append(source, tpl, SVGML_TYPE_RECT, ("s" + std::to_string(i)).c_str());
  BuildSample();
  uint32_t copy = insert_xml_elem_before(root, b, section, nullptr, source, tpl);
  ASSERT_NE(copy, 0u);
  ExpectConsistent(root);
  EXPECT_EQ(get_svgelem(root, copy, nullptr)->subtree_size, 184u + 120u * 160u);
  EXPECT_EQ(IdOf(root, b1), "b1");
  EXPECT_EQ(IdOf(root, c), "c");
  EXPECT_NE(Dump(root).find("g#a(rect#a1 rect#a2) g#big(rect#s0 rect#s1 "), std::string::npos);
}

// Compaction moves bytes between blocks but no offset changes, because unused room in a block does
// not count in offsets.
TEST_F(TreeTest, CompactionFreesTrailingBlocksAndKeepsOffsets) {
  uint32_t g = Append(root, section, SVGML_TYPE_G, "g");
  std::vector<uint32_t> rects;
  for (int i = 0; i < 150; i++) rects.push_back(Append(root, g, SVGML_TYPE_RECT, ("r" + std::to_string(i)).c_str()));
  int blocks = BlockCount(root);
  // Deletes 65 rects, every second one from 10 to 138, which leaves gaps of 10400 bytes in all,
  // spread over several blocks.
  for (int i = 10; i < 140; i += 2) ASSERT_EQ(delete_xml_elem(root, get_copy_of_xml_elem_handle(root, rects[i])), 0);
  std::vector<uint32_t> offsets;
  for (int i = 0; i < 150; i++) offsets.push_back(OffsetOf(root, rects[i]));
  void* pointer = get_svgelem(root, rects[149], nullptr);
  // Registers the address of the local variable so that compaction can rewrite the pointer in it.
  // It has to be unregistered before the variable goes out of scope.
  ASSERT_EQ(create_pointer_handle(root, &pointer), 0);
  std::string before = Dump(root);
  ASSERT_EQ(compact_svgml_buffer(root), 0);
  EXPECT_LT(BlockCount(root), blocks);
  EXPECT_EQ(root->state_flags & SVGML_STATE_CHANGED, 0u);
  EXPECT_EQ(Dump(root), before);
  ExpectConsistent(root);
  for (int i = 0; i < 150; i++) EXPECT_EQ(OffsetOf(root, rects[i]), offsets[i]);
  // The record may now be at another address; the registered pointer must match what a fresh
  // lookup finds.
  EXPECT_EQ(pointer, get_svgelem(root, rects[149], nullptr));
  EXPECT_EQ(IdOf(root, rects[149]), "r149");
  EXPECT_EQ(delete_pointer_handle(root, &pointer), 0);
  uint32_t view_size, names, descriptors, data;
  EXPECT_EQ(calculate_memory_used_by_svgml(root, &view_size, &names, &descriptors, &data), 0);
  EXPECT_EQ(view_size, 1104u);
  EXPECT_EQ(descriptors, 32u * BlockCount(root));
  // The first block keeps its own capacity of 252, and each later one counts as 8000 whether full
  // or not.
  EXPECT_EQ(data, 252u + 8000u * (BlockCount(root) - 1));
}

// Records read by offset from either end of a chain of blocks, before and
// after compaction frees its trailing blocks and more are added: a search
// that starts from a freed block or misses a new one is caught here (and by
// the address sanitizer).
TEST_F(TreeTest, RecordsAreFoundFromEitherEndAsBlocksAreFreedAndAdded) {
  uint32_t g = Append(root, section, SVGML_TYPE_G, "g");
  std::vector<uint32_t> rects;
  std::vector<std::string> names;
  // Names and handles are pushed together, so the same index in both vectors means the same
  // element.
  auto add = [&](int from, int to) {
    for (int i = from; i < to; i++) {
      names.push_back("r" + std::to_string(i));
      rects.push_back(Append(root, g, SVGML_TYPE_RECT, names.back().c_str()));
    }
  };
  auto read_from_both_ends = [&](const char* when) {
    SCOPED_TRACE(when);
    size_t n = rects.size();
    for (size_t k = 0; k < n; k++) {
      // Alternates between the ends: for n elements the order is 0, n-1, 1, n-2 and so on, so
      // successive lookups jump across the chain of blocks.
      size_t i = k % 2 == 0 ? k / 2 : n - 1 - k / 2;
      uint32_t offset = OffsetOf(root, rects[i]);
      const svgelement* by_offset = get_svgml_elem(root, offset, 0);
      ASSERT_NE(by_offset, nullptr) << i;
      EXPECT_EQ(by_offset, get_svgelem(root, rects[i], nullptr)) << i;
      uint32_t handle = get_xml_elem_handle(root, offset);
      EXPECT_EQ(IdOf(root, handle), names[i]);
      // The handle made for this check is dropped at once, so that repeated passes do not pile
      // handles up.
      ASSERT_EQ(delete_xml_elem_handle(root, handle), 0);
    }
    // The end offset is one past the last record, so nothing may be found there.
    EXPECT_EQ(get_svgml_elem(root, root->end_offset, 0), nullptr);
  };
  add(0, 150);
  int blocks = BlockCount(root);
  ASSERT_GT(blocks, 2);
  read_from_both_ends("several blocks");
  // Takes out 130 rects in a row, 20800 bytes, so that compaction has whole blocks to give back.
  for (int i = 10; i < 140; i++) ASSERT_EQ(delete_xml_elem(root, get_copy_of_xml_elem_handle(root, rects[i])), 0);
  // The vectors lose the same range as the tree; otherwise the next pass would look up dropped
  // handles.
  rects.erase(rects.begin() + 10, rects.begin() + 140);
  names.erase(names.begin() + 10, names.begin() + 140);
  ASSERT_EQ(compact_svgml_buffer(root), 0);
  ASSERT_LT(BlockCount(root), blocks);
  read_from_both_ends("trailing blocks freed");
  // Brings the count from 20 to 270 rects, which needs more blocks than the tree had at the start.
  add(150, 400);
  ASSERT_GT(BlockCount(root), blocks);
  read_from_both_ends("blocks added again");
  ExpectConsistent(root);
}

// With SVGML_LOAD_SINGLE_BLOCK the one block is enlarged instead of a second being chained, in
// steps of 8000.
TEST_F(TreeTest, SingleBlockViewsGrowAndShrinkInBlockSteps) {
  svgml* view = EditableView("single.svgml", SVGML_LOAD_SINGLE_BLOCK);
  uint32_t g = Append(view, 0, SVGML_TYPE_G, "g");
  std::vector<uint32_t> rects;
  for (int i = 0; i < 110; i++) rects.push_back(Append(view, g, SVGML_TYPE_RECT));
  EXPECT_EQ(BlockCount(view), 1);
  // 17784 bytes do not fit in 16000, so the capacity is three steps.
  EXPECT_EQ(view->current_block->capacity, 24000u);  // 184 + 110 * 160 = 17784
  ExpectConsistent(view);
  for (int i = 0; i < 100; i++) ASSERT_EQ(delete_xml_elem(view, get_copy_of_xml_elem_handle(view, rects[i])), 0);
  ASSERT_EQ(compact_svgml_buffer(view), 0);
  // The g and ten rects need 184 + 1600 = 1784 bytes, so one step is enough after compaction.
  EXPECT_EQ(view->current_block->capacity, 8000u);
  ExpectConsistent(view);
  EXPECT_EQ(get_svgelem(view, g, nullptr)->subtree_size, 184u + 10 * 160u);
}

// Changing a record's own size moves its children by the difference, here 16 up and 16 back, and
// the tree stays the same.
TEST_F(TreeTest, ResizingARecordKeepsItsChildrenAndHandles) {
  BuildSample();
  uint32_t a1_offset = OffsetOf(root, a1);
  // Growing in place.
  ASSERT_EQ(resize_xml_elem_in_svgml_buffer(root, a, 184 + 16), 0);
  svgelement* g = get_svgelem(root, a, nullptr);
  EXPECT_EQ(g->own_size, 200u);
  EXPECT_EQ(OffsetOf(root, a1), a1_offset + 16);
  ExpectConsistent(root);
  EXPECT_EQ(Dump(root), "section#root-view(g#a(rect#a1 rect#a2) g#b(rect#b1) rect#c)");
  // Shrinking back.
  ASSERT_EQ(resize_xml_elem_in_svgml_buffer(root, a, 184), 0);
  EXPECT_EQ(OffsetOf(root, a1), a1_offset);
  ExpectConsistent(root);
  // One byte below the plain size of a g and 4 bytes above a block's capacity are both refused.
  EXPECT_EQ(resize_xml_elem_in_svgml_buffer(root, a, 183), 22);
  EXPECT_EQ(resize_xml_elem_in_svgml_buffer(root, a, 8004), 22);
}

// Growing a record beyond its block's free room gives it a new address, and everything that refers
// to it must follow.
TEST_F(TreeTest, ARecordThatNoLongerFitsItsBlockMoves) {
  // Fill the g's block so that growing it cannot stay in place.
  uint32_t g = Append(root, section, SVGML_TYPE_G, "g");
  std::vector<uint32_t> rects;
  // 184 + 48 * 160 = 7864, so 136 bytes remain where the resize below needs 400 more.
  for (int i = 0; i < 48; i++) rects.push_back(Append(root, g, SVGML_TYPE_RECT, ("r" + std::to_string(i)).c_str()));
  // A second handle and a registered pointer to the same record check that not just the handle
  // passed to the resize is updated.
  uint32_t other = get_copy_of_xml_elem_handle(root, g);
  void* pointer = get_svgelem(root, g, nullptr);
  ASSERT_EQ(create_pointer_handle(root, &pointer), 0);
  std::string before = Dump(root);
  uint32_t number = get_svgelem(root, g, nullptr)->number;
  ASSERT_EQ(resize_xml_elem_in_svgml_buffer(root, g, 184 + 400), 0);
  ExpectConsistent(root);
  EXPECT_EQ(Dump(root), before);
  svgelement* moved = get_svgelem(root, g, nullptr);
  EXPECT_EQ(moved->own_size, 584u);
  EXPECT_EQ(moved->number, number);
  // The g's own size grows by 400 and the rects are counted unchanged, 584 + 7680 = 8264.
  EXPECT_EQ(moved->subtree_size, 584u + 48 * 160u);
  EXPECT_EQ(pointer, moved);
  EXPECT_EQ(IdOf(root, other), "g");
  for (int i = 0; i < 48; i++) EXPECT_EQ(IdOf(root, rects[i]), "r" + std::to_string(i));
  EXPECT_EQ(delete_pointer_handle(root, &pointer), 0);
}

// Each style record holds the offset of the one before it in the buffer, and the view holds that
// of the last. Copies and deletions must keep this order.
TEST_F(TreeTest, StyleRecordsStayChainedByDescendingOffset) {
  uint32_t s1 = Append(root, section, SVGML_TYPE_STYLE);
  root->record->style_chain_head = OffsetOf(root, s1);
  BuildSample();
  uint32_t s2 = Append(root, section, SVGML_TYPE_STYLE);
  // The link must take the old head before the next line replaces it, or s1 would fall out of the
  // chain.
  std::memcpy(reinterpret_cast<uint8_t*>(get_svgelem(root, s2, nullptr)) + 28, &root->record->style_chain_head, 4);
  root->record->style_chain_head = OffsetOf(root, s2);
  ExpectConsistent(root);
  // A template with its own style: copied in the middle, it joins the chain.
  svgml* source = EditableView("styled.svgml");
  uint32_t tpl = Append(source, 0, SVGML_TYPE_G, "tpl");
  uint32_t inner = Append(source, tpl, SVGML_TYPE_STYLE);
  source->record->style_chain_head = OffsetOf(source, inner);
  ExpectConsistent(source);
  // The copy lands between s1 and s2, so its style must be linked in the middle: s2, then the
  // copy's style, then s1.
  ASSERT_NE(insert_xml_elem_before(root, b, section, nullptr, source, tpl), 0u);
  ExpectConsistent(root);
  // Removing the middle subtree takes its style out of the chain.
  uint32_t copy = get_first_xml_elem(root, section);
  while (copy != 0 && IdOf(root, copy) != "tpl") copy = get_next_xml_elem(root, 2, section, copy);
  ASSERT_NE(copy, 0u);
  ASSERT_EQ(delete_xml_elem(root, copy), 0);
  ExpectConsistent(root);
  ASSERT_EQ(delete_xml_elem(root, get_copy_of_xml_elem_handle(root, s2)), 0);
  ExpectConsistent(root);
  // With s2 gone, the head falls back to the only style left.
  EXPECT_EQ(root->record->style_chain_head, OffsetOf(root, s1));
}

// Inserting a symbol changes the element code of the copy to that of a widget and leaves the upper
// type bits alone.
TEST_F(TreeTest, SymbolsInsertedBecomeWidgetInstances) {
  svgml* source = EditableView("symbols.svgml");
  uint32_t symbol = Append(source, 0, SVGML_TYPE_SYMBOL, "button");
  Append(source, symbol, SVGML_TYPE_RECT, "face");
  BuildSample();
  uint32_t instance = insert_xml_elem_after(root, c, section, nullptr, source, symbol);
  ASSERT_NE(instance, 0u);
  svgelement* element = get_svgelem(root, instance, nullptr);
  EXPECT_EQ(element->type & SVGML_ELEM_TYPE_MASK, static_cast<uint32_t>(SVGML_TYPE_WIDGET));
  EXPECT_EQ(element->type & 0xFFF00000u, 0x5000000u);
  uint16_t remembered;
  // The widget keeps the symbol's id as a 16-bit name at byte 208, valid in the destination's name
  // table.
  std::memcpy(&remembered, reinterpret_cast<uint8_t*>(element) + 208, 2);
  EXPECT_STREQ(get_svgml_name(root, remembered), "button");
  ExpectConsistent(root);
}

// Names are 16-bit numbers that belong to one view's table, so a plain byte copy would leave
// numbers that mean something else in the destination.
TEST_F(TreeTest, CopiedNamesAreInternedInTheDestination) {
  svgml* source = EditableView("fonts.svgml");
  uint32_t tpl = Append(source, 0, SVGML_TYPE_G, "tpl");
  uint32_t text = Append(source, tpl, SVGML_TYPE_TEXT, "label");
  uint16_t family = create_svgml_name(source, "Watch Sans");
  uint16_t klass = create_svgml_name(source, ".big");
  auto* bytes = reinterpret_cast<uint8_t*>(get_svgelem(source, text, nullptr));
  // Writes the name straight into the text record at byte 88, a second kind of name field that the
  // copy has to translate along with id and class.
  std::memcpy(bytes + 88, &family, 2);
  reinterpret_cast<svgelement*>(bytes)->class_name = klass;
  BuildSample();
  // Shows that the name found later came with the copy and was not there before.
  EXPECT_EQ(find_svgml_name(root, "Watch Sans"), SVGML_NAME_NONE);
  uint32_t copy = insert_xml_elem_after(root, c, section, nullptr, source, tpl);
  ASSERT_NE(copy, 0u);
  uint32_t label = get_first_xml_elem(root, copy);
  auto* copied = reinterpret_cast<uint8_t*>(get_svgelem(root, label, nullptr));
  uint16_t copied_family;
  std::memcpy(&copied_family, copied + 88, 2);
  EXPECT_STREQ(get_svgml_name(root, copied_family), "Watch Sans");
  EXPECT_STREQ(get_xml_elem_class(root, label), ".big");
  EXPECT_EQ(IdOf(root, label), "label");
}

// The pre callback runs before an element's children and the post callback after them; the pre
// result steers the walk.
TEST_F(TreeTest, ChildrenFirstWalkOrder) {
  BuildSample();
  struct Log {
    std::vector<std::string> events;
    int answer = 0;
  } log;
  svgml_walk_callback pre = [](svgml* view, uint32_t, svgelement* element, void* user) {
    auto* l = static_cast<Log*>(user);
    l->events.push_back("pre " + svgml_testing::ElementName(view, element));
    return l->answer;
  };
  svgml_walk_callback post = [](svgml* view, uint32_t, svgelement* element, void* user) {
    static_cast<Log*>(user)->events.push_back("post " + svgml_testing::ElementName(view, element));
    return 0;
  };
  ASSERT_EQ(process_xml_children_first(root, OffsetOf(root, a), pre, post, &log), 0);
  EXPECT_EQ(log.events, (std::vector<std::string>{"pre g#a", "pre rect#a1", "post rect#a1", "pre rect#a2",
                                                  "post rect#a2", "post g#a"}));
  log = Log{};
  // Skipping the children also skips the element's own post call, as the single logged event
  // shows.
  log.answer = SVGML_WALK_SKIP_CHILDREN;
  ASSERT_EQ(process_xml_children_first(root, root->first_offset, pre, post, &log), 0);
  EXPECT_EQ(log.events, (std::vector<std::string>{"pre section#root-view"}));
  log = Log{};
  // An answer the walk does not know stops it with an error.
  log.answer = 7;
  EXPECT_EQ(process_xml_children_first(root, root->first_offset, pre, post, &log), 22);
  EXPECT_EQ(svgelem_contains(root, OffsetOf(root, a), OffsetOf(root, a2)), 1);
  // Containment is strict: an element does not contain itself.
  EXPECT_EQ(svgelem_contains(root, OffsetOf(root, a), OffsetOf(root, a)), 0);
  EXPECT_EQ(svgelem_contains(root, OffsetOf(root, a), OffsetOf(root, b)), 0);
}

// Setting a flag climbs from the element to its ancestors and stops at the first one that already
// has it; siblings are not touched.
TEST_F(TreeTest, ChangeFlagsRiseUntilAnAncestorHasThemAll) {
  BuildSample();
  auto flags = [&](uint32_t handle) { return reinterpret_cast<uint8_t*>(get_svgelem(root, handle, nullptr))[29]; };
  ASSERT_EQ(set_change_flags(root, OffsetOf(root, a1), nullptr, 0x4, nullptr), 0);
  // New records start at 0x60, and adding 0x4 gives 0x64.
  EXPECT_EQ(flags(a1), 0x64);
  EXPECT_EQ(flags(a), 0x64);
  EXPECT_EQ(flags(section), 0x64);
  EXPECT_EQ(flags(b), 0x60);
  // Already set on a: the section is not touched again.
  reinterpret_cast<uint8_t*>(get_svgelem(root, section, nullptr))[29] = 0x60;
  ASSERT_EQ(set_change_flags(root, OffsetOf(root, a2), nullptr, 0x4, nullptr), 0);
  EXPECT_EQ(flags(section), 0x60);
  EXPECT_EQ(set_change_flags(root, SVGML_NO_OFFSET, nullptr, 0x4, nullptr), 22);
  // A call with no flag to set is an error, as is one without an element.
  EXPECT_EQ(set_change_flags(root, OffsetOf(root, a2), nullptr, 0, nullptr), 22);
}

// In a flexible layout a sibling can be placed relative to the one before it, so a change to the
// first affects the second as well.
TEST_F(TreeTest, RelativelyPlacedSiblingsAreCounted) {
  uint32_t box = Append(root, section, SVGML_TYPE_SVG, "box");
  uint32_t first = Append(root, box, SVGML_TYPE_RECT, "first");
  uint32_t second = Append(root, box, SVGML_TYPE_RECT, "second");
  auto* container = reinterpret_cast<uint8_t*>(get_svgelem(root, box, nullptr));
  container[80] = 25;  // a flexible layout
  auto* next = reinterpret_cast<uint8_t*>(get_svgelem(root, second, nullptr));
  uint32_t relative = 0x2;
  std::memcpy(next + 84 + 8, &relative, 4);  // x carries "$"
  EXPECT_EQ(is_next_sibling_relative(root, OffsetOf(root, box), OffsetOf(root, first)), 1);
  // The second rect is the last child, so there is no next sibling to be relative.
  EXPECT_EQ(is_next_sibling_relative(root, OffsetOf(root, box), OffsetOf(root, second)), 0);
  int counter = 0;
  ASSERT_EQ(set_change_flags(root, OffsetOf(root, first), nullptr, 0x1, &counter), 0);
  // The one relative sibling is counted through the optional last argument, which other tests
  // leave null.
  EXPECT_EQ(counter, 1);
  // Flexible sizes of the container are reset.
  uint8_t changed = 0;
  ASSERT_EQ(reset_flexible_size(root, OffsetOf(root, first), nullptr, &changed), 0);
  EXPECT_EQ(changed, 1);
  uint32_t width_flags, height_flags;
  std::memcpy(&width_flags, container + 144, 4);
  std::memcpy(&height_flags, container + 156, 4);
  // The container's width and height flags, at bytes 144 and 156, are both back to 1.
  EXPECT_EQ(width_flags, 1u);
  EXPECT_EQ(height_flags, 1u);
}

// The chosen element becomes the top of the new view without its old parent, and only an empty
// view can be filled this way.
TEST_F(TreeTest, AViewFilledFromOneElementOfAnother) {
  BuildSample();
  svgml* part = create_svgml(ctx, "part.svgml", 400, 400, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(part, nullptr);
  KeepForTeardown(part);
  ASSERT_EQ(copy_svgml_to_new_svgml_buffer(part, root, OffsetOf(root, b)), 0);
  EXPECT_EQ(Dump(part), "g#b(rect#b1)");
  ExpectConsistent(part);
  EXPECT_EQ(copy_svgml_to_new_svgml_buffer(part, root, OffsetOf(root, b)), 22);  // not empty any more
}

// Builds a blob by hand to check that an item is accepted only if it lies within the stated blob
// size.
TEST_F(TreeTest, PathBlobItemsStayInsideTheBlob) {
  uint32_t path = Append(root, section, SVGML_TYPE_PATH, "p");
  // Makes the record 136 bytes long; with the blob starting at byte 96, that leaves exactly the 40
  // bytes written as its size.
  ASSERT_EQ(resize_xml_elem_in_svgml_buffer(root, path, 104 + 32), 0);
  uint8_t* blob = get_xml_elem_blob(root, path);
  ASSERT_EQ(blob, reinterpret_cast<uint8_t*>(get_svgelem(root, path, nullptr)) + 96);
  uint16_t blob_size = 40;
  std::memcpy(blob + 16, &blob_size, 2);
  uint16_t item_length = 12;
  std::memcpy(blob + 24 + 6, &item_length, 2);
  // An item's data follows its 8-byte head, so the item at 24 has its data at 32.
  EXPECT_EQ(get_svgelem_blob_data(blob, blob + 24), blob + 32);
  // An item at 36 would need its head to reach byte 44, past the blob's 40.
  EXPECT_EQ(get_svgelem_blob_data(blob, blob + 36), nullptr);
  EXPECT_EQ(get_xml_elem_blob(root, section), nullptr);
}

}  // namespace

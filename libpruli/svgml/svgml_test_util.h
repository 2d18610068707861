/*
 * Runs each test inside a live engine context and checks at the end that nothing was left behind.
 * Elements come in either through EditableView and Append, record by record, or as markup through
 * ParserFixture, and both ways fill the same buffer. The dump and the consistency check then walk
 * that buffer by the sizes in the records: own_size leads to the next record, subtree_size past
 * all descendants. A handle from Append belongs to the test, which has to delete it before
 * TearDown counts the handles.
 */
#pragma once

// Test support for the document model: an engine context with its handle
// context and the engine lock held, views made editable, a tree dump and a
// consistency check of the element buffer.

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "svgml/svgml.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_attr_value.h"
#include "svgml/svgml_edit.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_parser.h"
#include "testing/fake_host.h"
#include "trove/trove.h"

namespace svgml_testing {

class SvgmlTest : public ::testing::Test {
 protected:
  // Leaves the engine lock held for the whole test, so test bodies call the engine without
  // locking.
  void SetUp() override {
    ctx = glueCreate(&host);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(glueInitMultithreadingMutex(ctx), 0);
    ASSERT_EQ(glueLockMultithreadingMutex(ctx), 0);
    // Has to come before the handle context is created. A fixture that wants a small table sets
    // handle_capacity before calling this SetUp, and 0 keeps the engine's default.
    if (handle_capacity > 0) glueSetValue(ctx, GLUE_ELEMENT_HANDLE_CAPACITY, handle_capacity);
    handles = create_handle_context(ctx);
    ASSERT_NE(handles, nullptr);
    glueSetHandleContext(ctx, handles);
  }

  void TearDown() override {
    // Takes the head afresh each time, as deleting a view unlinks it. The assertion leaves the
    // loop if a deletion fails, which would otherwise repeat forever.
    while (glueGetSVGML(ctx) != nullptr) {
      void* head = glueGetSVGML(ctx);
      ASSERT_EQ(delete_svgml(static_cast<svgml*>(head)), 0);
    }
    for (svgml* view : unlinked_) delete_svgml(view);
    // Temporary handles are dropped before the count, so what remains in use are persistent
    // handles that the test did not delete.
    delete_temporary_handles(ctx);
    if (handles->used != 0) ADD_FAILURE() << "handles left: " << handles->used;
    delete_handle_context(handles);
    if (glueGetTrove(ctx) != nullptr) {
      delete_trove(static_cast<trove*>(glueGetTrove(ctx)));
      // Cleared so that the context does not keep a pointer to the deleted object when it is
      // deleted itself.
      glueSetTrove(ctx, nullptr);
    }
    glueUnlockMultithreadingMutex(ctx);
    EXPECT_EQ(glueDelete(ctx), 0);
    // Checked last, when the context is gone too and nothing should be held from the host any
    // more.
    EXPECT_EQ(host.Outstanding(), 0u);
  }

  // A view with a path, editable (as while it is read).
  svgml* EditableView(const char* path = "test.svgml", uint32_t load_flags = 0) {
    svgml* view = create_svgml(ctx, path, 400, 400, load_flags, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(view, nullptr);
    if (view == nullptr) return nullptr;
    if (glueGetSVGML(ctx) != view) {
      svgml* tail = static_cast<svgml*>(glueGetSVGML(ctx));
      while (tail->next != nullptr) tail = tail->next;
      move_svgml(view, tail);
    }
    MakeEditable(view);
    return view;
  }

  void MakeEditable(svgml* view) {
    // Only the reading flag is set by hand. The call below brings the rest of the view's state in
    // line with it.
    view->state_flags |= SVGML_STATE_READING;
    update_svgml_state(view);
  }

  // Appends an element with an id (none for "") under the parent handle.
  uint32_t Append(svgml* view, uint32_t parent, uint32_t type, const char* id = "") {
    uint32_t handle = append_xml_elem_to_svgml_buffer(view, parent, type);
    EXPECT_NE(handle, 0u) << "append " << id;
    if (handle == 0) return 0;
    svgelement* element = get_svgelem(view, handle, nullptr);
    if (id[0] != '\0') element->id = create_svgml_name(view, id);
    // Numbers are handed out here because no parser does it for these elements. ExpectConsistent
    // requires them to be unique.
    element->number = view->next_element_number++;
    // Persistent, so the handle outlives a clearing of the temporary ones.
    return promote_to_persistent_xml_elem_handle(view, handle);
  }

  uint32_t OffsetOf(svgml* view, uint32_t handle) { return get_xml_elem_offset(view, handle); }

  std::string IdOf(svgml* view, uint32_t handle) {
    const char* id = get_xml_elem_id(view, handle);
    return id != nullptr ? id : "<none>";
  }

  // Views deleted by the test itself are not in the list.
  void KeepForTeardown(svgml* view) { unlinked_.push_back(view); }

  int32_t handle_capacity = 0;
  pruli::testing::FakeHost host;
  gluecontext* ctx = nullptr;
  svgml_handle_context* handles = nullptr;

 private:
  std::vector<svgml*> unlinked_;
};

inline std::string ElementName(svgml* view, const svgelement* element) {
  uint32_t type = element->type & SVGML_ELEM_TYPE_MASK;
  const char* tag = xml_elem_tag_type_to_tag_name(type);
  std::string name = tag != nullptr ? tag : "?";
  // All widget types share the number 49 in the low six bits, so they get one common name in the
  // dump.
  if ((type & 0x3F) == 49) name = "widget";
  if ((type & SVGML_CLASS_IDENTITY) != 0 && element->id > 1)
    name += std::string("#") + get_svgml_name(view, element->id);
  return name;
}

// The tree as "tag#id(child child) sibling".
inline std::string DumpRange(svgml* view, uint32_t from, uint32_t to) {
  // The range covers whole subtrees. With an element at 0 of own size 40 and subtree size 100, its
  // children are dumped from 40 to 100 and the next sibling is read at 100.
  std::string out;
  for (uint32_t at = from; at < to;) {
    svgelement* element = get_svgml_elem(view, at, 0);
    if (element == nullptr) return out + "<broken>";
    if (!out.empty()) out += " ";
    out += ElementName(view, element);
    if (element->subtree_size > element->own_size) {
      out += "(" + DumpRange(view, at + element->own_size, at + element->subtree_size) + ")";
    }
    at += element->subtree_size;
  }
  return out;
}

inline std::string Dump(svgml* view) { return DumpRange(view, view->first_offset, view->end_offset); }

// Checks the block chain, the records in each block, the tree shape, the
// element numbers and the style chain.
inline void ExpectConsistent(svgml* view) {
  // The current block may lie anywhere in the chain, so the walk first goes back to its start.
  svgml_block* block = view->current_block;
  while (block != nullptr && block->prev != nullptr) block = block->prev;
  uint32_t start = view->first_offset;
  for (; block != nullptr; block = block->next) {
    EXPECT_EQ(block->start, start);
    EXPECT_LE(block->used, block->capacity);
    uint32_t at = 0;
    while (at < block->used) {
      auto* element = reinterpret_cast<svgelement*>(block->data + at);
      // These two stop the test at once: a size of 0 would keep the loop from ending, and one that
      // is too large would lead past the block.
      ASSERT_GE(element->own_size, 24u);
      ASSERT_LE(at + element->own_size, block->used) << "record split across blocks";
      at += element->own_size;
    }
    start += block->used;
  }
  EXPECT_EQ(start, view->end_offset);
  struct Open {
    uint32_t offset;
    uint32_t end;
  };
  // The stack holds the ancestors of the current record. An entry is popped once its subtree has
  // ended, so the top is the expected parent, and an empty stack means a root without one.
  std::vector<Open> open;
  std::set<uint32_t> numbers;
  std::vector<uint32_t> styles;
  for (uint32_t at = view->first_offset; at < view->end_offset;) {
    while (!open.empty() && open.back().end <= at) open.pop_back();
    svgelement* element = get_svgml_elem(view, at, 0);
    ASSERT_NE(element, nullptr) << "at " << at;
    uint32_t parent = open.empty() ? SVGML_NO_OFFSET : open.back().offset;
    EXPECT_EQ(element->parent, parent) << "parent of " << at;
    if (!open.empty()) {
      EXPECT_LE(at + element->subtree_size, open.back().end) << "subtree of " << at;
    }
    EXPECT_TRUE(numbers.insert(element->number).second) << "number " << element->number;
    EXPECT_GE(element->number, 4u);
    // Put in at the front, because the chain runs from the last rule back to the first.
    if ((element->type & SVGML_ELEM_TYPE_MASK) == SVGML_TYPE_STYLE) styles.insert(styles.begin(), at);
    open.push_back({at, at + element->subtree_size});
    at += element->own_size;
  }
  std::vector<uint32_t> chain;
  // The size limit ends the walk one entry past the expected count, so a chain that loops back
  // fails the comparison and does not hang.
  for (uint32_t link = view->record->style_chain_head; link != SVGML_NO_OFFSET && chain.size() <= styles.size();) {
    chain.push_back(link);
    uint32_t next;
    __builtin_memcpy(&next, reinterpret_cast<uint8_t*>(get_svgml_elem(view, link, SVGML_TYPE_STYLE)) + 28, 4);
    link = next;
  }
  EXPECT_EQ(chain, styles) << "style chain";
}

// A view "faces/face.svgml" with its parser.
class ParserFixture : public SvgmlTest {
 protected:
  void SetUp() override {
    SvgmlTest::SetUp();
    view = create_svgml(ctx, "faces/face.svgml", 400, 400, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(create_parser(view), 0);
  }
  void TearDown() override {
    // Before the base TearDown, which deletes the view that the parser works on.
    delete_parser(view);
    SvgmlTest::TearDown();
  }
  // Parses the pieces in turn and finishes; the tree dump.
  std::string Parse(std::initializer_list<const char*> pieces) {
    // Passing several pieces shows how the parser copes with markup that is cut at these places.
    for (const char* piece : pieces) EXPECT_EQ(parse_svgml(view, -1, piece), 0);
    // Kept and not checked, so that tests of broken markup can look at the code. It is -1 until a
    // parse has finished.
    finish_result = parse_svgml_finish(view);
    return Dump(view);
  }
  std::string Parse(const char* text) { return Parse({text}); }
  std::string Parse(const std::string& text) { return Parse({text.c_str()}); }
  // An attribute of the element at the offset as text.
  std::string Attr(uint32_t offset, const char* name) {
    uint32_t element = get_xml_elem_handle(view, offset);
    uint32_t handle = create_xml_elem_attribute_handle_from_string(view, element, name, static_cast<int>(strlen(name)));
    char buffer[200];
    int result = get_xml_elem_attribute_as_string(view, element, handle, buffer, sizeof(buffer));
    return result == 0 ? buffer : "error " + std::to_string(result);
  }
  svgml* view = nullptr;
  int finish_result = -1;
};

}  // namespace svgml_testing

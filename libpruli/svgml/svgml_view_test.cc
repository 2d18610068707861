// Views: the view list, paths, construction refusals, definitions, handles,
// unique ids and the root view.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "svgml/svgml.h"
#include "svgml/svgml_names.h"
#include "svgml/svgml_test_util.h"

namespace {

using svgml_testing::SvgmlTest;

// Exercises the life of views in the context's linked list: construction, path building, moving,
// lookup and deletion. Most tests construct views without reading a file and compare the list from
// head to tail as one string of paths, which also checks the back links. Others read raw bytes of
// the root view's record, so they pin offsets and stored values. Refusals are checked through the
// returned value or the host's log, together with the list staying as it was.
class ViewTest : public SvgmlTest {
 protected:
  svgml* Construct(svgml* parent, const char* path, uint32_t flags = SVGML_LOAD_CONSTRUCT_ONLY) {
    return construct_svgml(parent, ctx, path, 400, 400, flags, nullptr, nullptr, nullptr, nullptr);
  }
  svgml* Head() { return static_cast<svgml*>(glueGetSVGML(ctx)); }
  std::string Order() {
    std::string out;
    for (svgml* v = Head(); v != nullptr; v = v->next) {
      if (v->next != nullptr) {
        EXPECT_EQ(v->next->prev, v);
      }
      out += std::string(out.empty() ? "" : " ") + v->record->path;
    }
    return out;
  }
};

// Without a parent, a new view goes to the tail, so a stays the head until it is deleted. The new
// head must then have no prev link.
TEST_F(ViewTest, FirstViewIsTheHeadAndDeletingTheHeadMovesIt) {
  svgml* a = Construct(nullptr, "a.svgml");
  svgml* b = Construct(nullptr, "b.svgml");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(Head(), a);
  EXPECT_EQ(Order(), "a.svgml b.svgml");
  EXPECT_EQ(delete_svgml(a), 0);
  EXPECT_EQ(Head(), b);
  EXPECT_EQ(b->prev, nullptr);
}

TEST_F(ViewTest, PathsAreNormalisedAgainstTheBase) {
  // A relative path replaces what follows the last slash or backslash of the base, and the
  // separator found there is kept. Paths with a scheme, a drive, a leading slash or a leading ./
  // are taken as they are. A bare #id keeps the base's file and replaces its fragment, while an
  // empty path stays empty.
  struct Case {
    const char* base;
    const char* path;
    const char* expected;
  } const cases[] = {
      {"dir/a.svgml", "b.svgml", "dir/b.svgml"},
      {"a.svgml", "b.svgml", "b.svgml"},
      {"dir\\a.svgml", "b.svgml", "dir\\b.svgml"},
      {"dir/a.svgml", "disk://x/b.svgml", "disk://x/b.svgml"},
      {"dir/a.svgml", "/abs/b.svgml", "/abs/b.svgml"},
      {"dir/a.svgml", "./b.svgml", "./b.svgml"},
      {"dir/a.svgml", "c:/b.svgml", "c:/b.svgml"},
      {"dir/a.svgml", "http://host/b.svgml", "http://host/b.svgml"},
      {"dir/file.svgml#x", "#id", "dir/file.svgml#id"},
      {"dir/file.svgml#x", "other.svgml#id", "dir/other.svgml#id"},
      {"", "b.svgml", "b.svgml"},
      {"dir/a.svgml", "", ""},
  };
  for (const Case& c : cases) {
    char out[512];
    EXPECT_EQ(make_svgml_path(ctx, c.base, c.path, out, sizeof(out)), 0) << c.path;
    EXPECT_STREQ(out, c.expected) << c.base << " + " << c.path;
  }
  // Six bytes hold five characters and the terminator, so dir/b.svgml is cut to dir/b, and the
  // call still returns 0.
  char small[6];
  EXPECT_EQ(make_svgml_path(ctx, "dir/a.svgml", "b.svgml", small, sizeof(small)), 0);
  EXPECT_STREQ(small, "dir/b");
  // A null base is an error, 14, unlike the empty base in the cases above. A buffer size of 0
  // gives 22.
  EXPECT_EQ(make_svgml_path(ctx, nullptr, "b", small, sizeof(small)), 14);
  EXPECT_EQ(make_svgml_path(ctx, "", "b", small, 0), 22);
}

TEST_F(ViewTest, ConstructedViewsTakeTheirParentsFolder) {
  svgml* parent = Construct(nullptr, "dir/a.svgml");
  // The parent serves twice: its folder completes the path, and it becomes the child's definition.
  svgml* child = Construct(parent, "b.svgml");
  ASSERT_NE(child, nullptr);
  EXPECT_STREQ(child->record->path, "dir/b.svgml");
  EXPECT_EQ(child->definition, parent);
  // With SVGML_LOAD_AFTER_PARENT the view is linked directly behind its parent, so c comes before
  // b although b was constructed first.
  svgml* top = Construct(parent, "c.svgml", SVGML_LOAD_CONSTRUCT_ONLY | SVGML_LOAD_AFTER_PARENT);
  EXPECT_EQ(Order(), "dir/a.svgml dir/c.svgml dir/b.svgml");
  EXPECT_EQ(top->prev, parent);
}

TEST_F(ViewTest, DefsFilesBecomeReadOnlyDefinitions) {
  svgml* defs = Construct(nullptr, "lib.defs");
  svgml* cache = Construct(nullptr, "lib.defs.cache");
  ASSERT_NE(defs, nullptr);
  ASSERT_NE(cache, nullptr);
  // The .defs ending sets both bits of 0x6 without any flag from the caller. The longer
  // .defs.cache ending must not count as a match.
  EXPECT_EQ(defs->load_flags & 0x6u, 0x6u);
  EXPECT_EQ(cache->load_flags & 0x6u, 0u);
}

TEST_F(ViewTest, RefusedConstructionsLogAndLeaveTheListAlone) {
  // Serves as parent for the last two cases and as the one view that must remain at the end.
  svgml* parent = Construct(nullptr, "dir/a.svgml");
  struct Case {
    svgml* parent;
    const char* path;
    uint32_t flags;
    const char* logged;
  } const cases[] = {
      {nullptr, "x.svgml", SVGML_LOAD_DEFINITIONS, "Invalid flag combination, definitions must be read-only, "},
      {nullptr, "x.svgml", 0x100, "Error 22"},
      {nullptr, "x.svgml", 0x8000000, "Error 22"},
      {nullptr, "#id", 0, "Invalid path"},
      {nullptr, "", 0, "Invalid path"},
      {nullptr, nullptr, 0, "Invalid path"},
      {nullptr, "bad\x01path", 0, "Invalid path"},
      {parent, "lib.defs#id", SVGML_LOAD_DEFINITIONS | SVGML_LOAD_READ_ONLY,
       "Invalid path, cannot load just one element from a definition file"},
      {parent, "missing.defs#id", 0, "Could not find the specified definition file"},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so a message left by an earlier refusal cannot satisfy the check.
    host.log().Clear();
    // The path is replaced by a text in the failure message, because streaming a null character
    // pointer is undefined.
    EXPECT_EQ(Construct(c.parent, c.path, c.flags), nullptr) << (c.path ? c.path : "(null)");
    EXPECT_TRUE(host.Logged(c.logged)) << c.logged;
  }
  // Checked once after the loop: a view left behind by any of the nine refusals would show up
  // here.
  EXPECT_EQ(Order(), "dir/a.svgml");
}

TEST_F(ViewTest, FindByPathPrefersTheViewNearerTheTail) {
  svgml* a = Construct(nullptr, "dir/same.svgml");
  svgml* b = Construct(nullptr, "dir/same.svgml");
  Construct(nullptr, "dir/other.svgml");
  // The name is completed with the folder of a, and b wins because it stands nearer the tail.
  EXPECT_EQ(find_svgml_by_path(a, "same.svgml"), b);
  // The flag hides b from the search while it stays in the list, so the next match, a, is
  // returned.
  b->state_flags |= SVGML_STATE_NOT_FOUND_BY_PATH;
  EXPECT_EQ(find_svgml_by_path(a, "same.svgml"), a);
  EXPECT_EQ(find_svgml_by_path(a, "none.svgml"), nullptr);
  // An invalid path and a path without a match both give null; the log tells them apart.
  EXPECT_EQ(find_svgml_by_path(a, "bad\x7f"), nullptr);
  EXPECT_TRUE(host.Logged("Invalid path"));
}

TEST_F(ViewTest, MovingAViewOntoItselfOrItsPredecessorChangesNothing) {
  svgml* a = Construct(nullptr, "a");
  svgml* b = Construct(nullptr, "b");
  svgml* c = Construct(nullptr, "c");
  EXPECT_EQ(move_svgml(b, b), 0);
  // The first view is placed directly behind the second. As b already follows a, nothing moves.
  EXPECT_EQ(move_svgml(b, a), 0);
  EXPECT_EQ(Order(), "a b c");
  // Moving the head behind c gives b c a, so the context's head has to pass to b.
  EXPECT_EQ(move_svgml(a, c), 0);
  EXPECT_EQ(Order(), "b c a");
  EXPECT_EQ(Head(), b);
  EXPECT_EQ(move_svgml(nullptr, a), 22);
}

TEST_F(ViewTest, DeletingAViewHandsItsDefinitionLinkOn) {
  svgml* a = Construct(nullptr, "a");
  svgml* b = Construct(a, "b");
  svgml* c = Construct(b, "c");
  ASSERT_EQ(c->definition, b);
  // c points to b and b to a. Deleting b must relink c to a, or c would keep a pointer to a
  // deleted view.
  EXPECT_EQ(delete_svgml(b), 0);
  EXPECT_EQ(c->definition, a);
  EXPECT_EQ(Order(), "a c");
}

TEST_F(ViewTest, ViewHandlesGrowAndUniqueIdsHaveNoZeroHalf) {
  svgml* a = Construct(nullptr, "a");
  svgml* b = Construct(nullptr, "b");
  svgml* root = create_root_svgml(nullptr, ctx, 400, 400, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(root, nullptr);
  KeepForTeardown(root);
  EXPECT_EQ(get_svgml_handle(a), 1u);
  EXPECT_EQ(get_svgml_handle(b), 2u);
  // The root view draws its number from the same counter as the constructed views, so it gets 3.
  EXPECT_EQ(get_svgml_handle(root), 3u);
  EXPECT_EQ(find_svgml_by_handle(b, 1), a);
  EXPECT_EQ(find_svgml_by_handle(a, 7), nullptr);
  // A deleted view's number is not given again.
  EXPECT_EQ(delete_svgml(b), 0);
  svgml* d = Construct(nullptr, "d");
  // Number 2 is free again at this point, yet the next view gets 4, so a kept handle cannot come
  // to mean another view.
  EXPECT_EQ(get_svgml_handle(d), 4u);

  svgelement* element = get_svgml_elem(root, root->first_offset, 0);
  uint64_t number = get_svgml_elem_unique_id_number(root, element);
  // The element number fills the high half and the view handle the low half: 4 and 3 give
  // 0x0000000400000003, or 17179869187.
  EXPECT_EQ(number, (uint64_t{4} << 32) | 3u);
  uint32_t view_handle = 0;
  uint32_t element_number = 0;
  get_unique_id_number_components(number, &view_handle, &element_number);
  EXPECT_EQ(view_handle, 3u);
  EXPECT_EQ(element_number, 4u);
  // A zeroed record has element number 0, which yields 0 for the whole id, the same answer as for
  // a null view. A result of 0 therefore means that there is no id.
  svgelement zero{};
  EXPECT_EQ(get_svgml_elem_unique_id_number(root, &zero), 0u);
  EXPECT_EQ(get_svgml_elem_unique_id_number(nullptr, element), 0u);
}

TEST_F(ViewTest, RootViewHoldsOneSectionNamedRootView) {
  svgml* after = Construct(nullptr, "base.svgml");
  svgml* root = create_root_svgml(after, ctx, 390, 400, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->prev, after);
  EXPECT_EQ(root->definition, after);
  // The first record starts at offset 4 and takes 252 bytes, so the buffer ends at 256.
  EXPECT_EQ(root->end_offset, 4u + 252u);
  // Element numbers start at 4, which the section takes.
  EXPECT_EQ(root->next_element_number, 5u);
  // The mask cuts out bits 16 to 24, so other state bits do not affect the comparison.
  EXPECT_EQ(root->state_flags & 0x1FF0000u, 0x5B0000u);
  auto* bytes = reinterpret_cast<uint8_t*>(get_svgml_elem(root, 4, SVGML_TYPE_SECTION));
  ASSERT_NE(bytes, nullptr);
  // Copies the bytes out, which reads fields of the raw record without relying on alignment or on
  // a struct type.
  auto word = [&](int at) {
    uint32_t v;
    std::memcpy(&v, bytes + at, 4);
    return v;
  };
  auto half = [&](int at) {
    uint16_t v;
    std::memcpy(&v, bytes + at, 2);
    return v;
  };
  EXPECT_EQ(word(0), 4u);
  // The low six bits of this word are 0x18, or 24, the type number of a section.
  EXPECT_EQ(word(4), 0x07027418u);
  EXPECT_EQ(word(8), 0x80000000u);
  // The size is stored twice, as a word at 12 and as a halfword at 16. Both are 252, as the
  // section has no children.
  EXPECT_EQ(word(12), 252u);
  EXPECT_EQ(half(16), 252u);
  // The record holds an index into the view's names, not the text itself.
  EXPECT_STREQ(get_svgml_name(root, half(18)), "root-view");
  EXPECT_EQ(word(24), 0x80808080u);
  EXPECT_EQ(bytes[29], 0x60);
  EXPECT_EQ(word(32), 0x80008000u);
  // This bit pattern is a quiet NaN as a 32-bit float.
  EXPECT_EQ(word(84), 0x7FC00000u);
  EXPECT_EQ(half(212), 0x8000u);
  EXPECT_EQ(word(120), 1u);
  EXPECT_EQ(word(244), 0x80000000u);
  EXPECT_EQ(bytes[232], 0x80);
  EXPECT_EQ(bytes[240], 0);
  EXPECT_STREQ(get_svgelem_type(root, 4), "");
  EXPECT_EQ(find_svgml_elem(root, 0, 0, 8, 0, "#root-view"), 4u);
}

TEST_F(ViewTest, DefinitionsAreFoundThroughTheDefinitionLinks) {
  svgml* defs = Construct(nullptr, "lib.defs");
  ASSERT_NE(defs, nullptr);
  // A view made from a .defs path starts out read-only, so it has to be made editable before
  // elements are appended.
  MakeEditable(defs);
  uint32_t panel = Append(defs, 0, SVGML_TYPE_G, "panel");
  Append(defs, panel, SVGML_TYPE_RECT, "label");
  // Makes defs the definition of app, which is the link the searches below follow.
  svgml* app = Construct(defs, "face.svgml");
  uint32_t offset = 0;
  EXPECT_EQ(search_for_view_definition(app, "#panel/label", &offset), defs);
  // The record of panel takes 184 bytes and its first child starts right behind it.
  EXPECT_EQ(offset, OffsetOf(defs, panel) + 184);
  // When the file matches but the id does not, the view is still returned and the offset says that
  // nothing was found. Callers have to check both.
  EXPECT_EQ(search_for_view_definition(app, "lib.defs#missing", &offset), defs);
  EXPECT_EQ(offset, SVGML_NO_OFFSET);
  // Without a file name there is no view to settle on, so a missing id gives null. A text without
  // # gives null too.
  EXPECT_EQ(search_for_view_definition(app, "#missing", &offset), nullptr);
  EXPECT_EQ(search_for_view_definition(app, "no-hash", &offset), nullptr);
  svgml* one = Construct(app, "#panel");
  ASSERT_NE(one, nullptr);
  // The new view is named after the file in which the id was found, not after face.svgml, from
  // which the search began.
  EXPECT_STREQ(one->record->path, "lib.defs#panel");
}

TEST_F(ViewTest, LoadingNeedsAReaderAndAFailedReadLeavesNoView) {
  svgml* a = Construct(nullptr, "a.svgml");
  // The view must be gone from the list again after the failed read, which the Order check below
  // confirms.
  EXPECT_EQ(load_svgml(a, ctx, "b.svgml", 400, 400, 0, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_TRUE(host.Logged("Failed to read SVGML"));
  EXPECT_EQ(Order(), "a.svgml");
  // Construct-only skips the reading step, so the same call succeeds without a reader.
  svgml* only = load_svgml(a, ctx, "c.svgml", 400, 400, SVGML_LOAD_CONSTRUCT_ONLY, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(only, nullptr);
  EXPECT_EQ(Order(), "a.svgml c.svgml");
}

TEST_F(ViewTest, RecordStartsWithItsCreationValues) {
  int user = 0;
  svgml* view = create_svgml(ctx, "p.svgml", 320, 240, SVGML_LOAD_APPLICATION, &user, nullptr, nullptr, nullptr);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->next_element_number, 4u);
  // First and end offset are equal in a view without elements, so a walk from one to the other
  // does nothing.
  EXPECT_EQ(view->first_offset, 4u);
  EXPECT_EQ(view->end_offset, 4u);
  EXPECT_EQ(view->current_block, nullptr);
  EXPECT_EQ(view->record->view_width, 320);
  EXPECT_EQ(view->record->undefined_values[1], PRULI_UNDEFINED);
  // NaN compares unequal even to itself, so an equality check could not pass here.
  EXPECT_TRUE(std::isnan(view->record->nan_values[0]));
  EXPECT_EQ(view->record->user_data, &user);
  EXPECT_EQ(view->record->style_chain_head, SVGML_NO_OFFSET);
  EXPECT_EQ(view->record->final_value, PRULI_UNDEFINED);
  EXPECT_EQ(is_3d_supported(ctx), 0);
  // Starting at -1 makes the expected minor of 0 proof that the function wrote it.
  int major = -1;
  int minor = -1;
  EXPECT_EQ(get_xml_version(&major, &minor), 0);
  EXPECT_EQ(major, 1);
  EXPECT_EQ(minor, 0);
  EXPECT_EQ(get_xml_version(nullptr, &minor), 22);
}

TEST_F(ViewTest, OutOfMemoryWhileCreatingLeavesNothingAllocated) {
  // Taken before the failure is armed, so the comparison below covers whatever create_svgml
  // allocated before the record was refused.
  size_t before = host.Outstanding();
  host.fail_alloc_kind = kSvgmlPoolRecord;
  EXPECT_EQ(create_svgml(ctx, "x", 1, 1, 0, nullptr, nullptr, nullptr, nullptr), nullptr);
  // Switched off before the checks, so that later allocations succeed again.
  host.fail_alloc_kind = -1;
  EXPECT_EQ(host.Outstanding(), before);
  EXPECT_EQ(Head(), nullptr);
}

TEST_F(ViewTest, DeletingTheTopmostViewClearsIt) {
  svgml* a = Construct(nullptr, "a");
  // The context keeps its own pointer to the topmost view, apart from the list, so deletion has to
  // clear it as well.
  glueSetTopmostSVGML(ctx, a);
  EXPECT_EQ(delete_svgml(a), 0);
  EXPECT_EQ(glueGetTopmostSVGML(ctx), nullptr);
}

}  // namespace

// With many names the view answers "no such id" from its name index; the
// answers stay those of the walk over the elements, also for names given
// after a miss and for names that are no element's id.
TEST_F(ViewTest, FindingAnIdAmongManyNamesAnswersAsTheWalkDoes) {
  svgml* view = Construct(nullptr, "many.svgml");
  ASSERT_NE(view, nullptr);
  MakeEditable(view);
  uint32_t root = Append(view, 0, SVGML_TYPE_G, "root");
  std::vector<uint32_t> groups;
  // A hundred named children are meant to bring the name index into play. The names e0 to e99
  // match their position in groups, so e57 must give the offset of groups[57].
  for (int i = 0; i < 100; i++) groups.push_back(Append(view, root, SVGML_TYPE_G, ("e" + std::to_string(i)).c_str()));
  EXPECT_EQ(find_svgml_elem(view, 0, 0, 0, 0, "e57"), OffsetOf(view, groups[57]));
  EXPECT_EQ(find_svgml_elem(view, 0, 0, 0, 0, "#e99"), OffsetOf(view, groups[99]));
  // Asked before the name exists, so a remembered miss would show up once the element is added
  // below.
  EXPECT_EQ(find_svgml_elem(view, 0, 0, 0, 0, "late"), SVGML_NO_OFFSET);
  EXPECT_GT(create_svgml_name(view, "late"), SVGML_NAME_NONE);  // a name, but no element's id
  EXPECT_EQ(find_svgml_elem(view, 0, 0, 0, 0, "late"), SVGML_NO_OFFSET);
  // Creating a name with a leading # must not make the lookup of sel report an element.
  EXPECT_GT(create_svgml_name(view, "#sel"), SVGML_NAME_NONE);  // also names "sel"
  EXPECT_EQ(find_svgml_elem(view, 0, 0, 0, 0, "sel"), SVGML_NO_OFFSET);
  // Adding the elements after the misses checks that the index follows later changes: the same two
  // lookups must now succeed.
  uint32_t late = Append(view, root, SVGML_TYPE_RECT, "late");
  uint32_t sel = Append(view, root, SVGML_TYPE_RECT, "sel");
  EXPECT_EQ(find_svgml_elem(view, 0, 0, 0, 0, "late"), OffsetOf(view, late));
  EXPECT_EQ(find_svgml_elem(view, 0, 0, 0, 0, "sel"), OffsetOf(view, sel));
  EXPECT_EQ(find_svgml_elem(view, 0, 0, 0, 0, "never"), SVGML_NO_OFFSET);
}

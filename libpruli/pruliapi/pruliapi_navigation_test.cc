// Element navigation, identity and tree editing through the public API.
#include <string>

#include "pruliapi/api_test_util.h"

namespace {

using pruliapi_testing::ApiTest;

// The tree shared by most tests here. x2 is the one element in another namespace, hidden brings a
// subtree that is not displayed, and last is a leaf with a class.
constexpr char kFace[] =
    "<svg id='top'>"
    "<g id='x'><g id='child'><rect id='grandchild'/></g><rect id='x2' ns='other'/></g>"
    "<g id='hidden' display='none'><rect id='under_hidden'/></g>"
    "<rect id='last' class='big'/>"
    "</svg>";

// Walks from the first element under root and joins the ids, each followed by a space. It frees no
// handles itself; the step functions have to release the previous one. Each element visited needs
// an id, since a null would go into std::string.
std::string Ids(svgml* view, uint32_t root, const char* ns, bool displayable) {
  std::string out;
  uint32_t at = pruliGetFirstElement(view, root, ns);
  while (at != 0) {
    out += std::string(pruliGetElementId(view, at)) + " ";
    at = displayable ? pruliIterateNextDisplayableElement(view, root, at, ns)
                     : pruliIterateNextElement(view, root, at, ns);
  }
  return out;
}

// A search never returns the root it was given. Root 0 stands above the topmost element, which is
// why top is found from 0 and not from itself.
TEST_F(ApiTest, GetElementByIdRootZeroFindsTheTopARealRootNever) {
  Face(kFace);
  uint32_t top = pruliGetElementById(view, 0, "top", "*");
  ASSERT_NE(top, 0u);
  EXPECT_EQ(pruliIsSameElement(view, top, pruliGetTopmostElement(view)), 1);
  EXPECT_EQ(pruliGetElementById(view, top, "top", "*"), 0u);
  uint32_t x = Id("x");
  EXPECT_EQ(pruliGetElementById(view, x, "x", "*"), 0u);
  EXPECT_STREQ(pruliGetElementId(view, pruliGetElementById(view, x, "grandchild", "*")),
               "grandchild");
  EXPECT_EQ(pruliGetElementById(view, x, "last", "*"), 0u) << "outside the root";
  // A search that finds nothing returns 0 without logging an error.
  EXPECT_FALSE(Logged("Error"));
}

TEST_F(ApiTest, GetElementByIdFailures) {
  Face(kFace);
  struct Case {
    uint32_t root;
    const char* id;
    const char* message;  // null: 0 without a report
  };
  const Case cases[] = {
      {PRULI_SYSTEM_ELEMENT, "x", "Element must not be system or application element"},
      {0, "", "Id must not be null or empty string"},
      {0, nullptr, "Id must not be null or empty string"},
      {0, "never_used_anywhere", nullptr},
  };
  for (const Case& c : cases) {
    // Each row must see just its own messages. The last row depends on this, because it expects
    // none.
    host.log().Clear();
    EXPECT_EQ(pruliGetElementById(view, c.root, c.id, "*"), 0u);
    if (c.message != nullptr) {
      EXPECT_TRUE(Logged(c.message)) << c.message;
    } else {
      EXPECT_FALSE(Logged("Error")) << c.id;
    }
  }
}

TEST_F(ApiTest, NamespaceFilters) {
  Face(kFace);
  uint32_t x = Id("x");
  EXPECT_NE(pruliGetElementById(view, x, "x2", "*"), 0u);
  EXPECT_NE(pruliGetElementById(view, x, "x2", "other"), 0u);
  EXPECT_EQ(pruliGetElementById(view, x, "x2", ""), 0u)
      << "an empty filter takes the root's namespace";
  EXPECT_EQ(pruliGetElementById(view, x, "child", "other"), 0u);
}

TEST_F(ApiTest, FullWalkLeavesTheHandleCountUnchanged) {
  Face(kFace);
  int before = Used();
  // Elements come in document order, parents before their children. The handle count afterwards
  // must match the one before, so the walk leaves none behind.
  EXPECT_EQ(Ids(view, 0, "*", false), "top x child grandchild x2 hidden under_hidden last ");
  EXPECT_EQ(Used(), before);
  EXPECT_EQ(Ids(view, 0, "*", true), "top x child grandchild x2 last ")
      << "a hidden subtree is skipped";
  EXPECT_EQ(Used(), before);
  // The 0 that ends a walk cannot be passed back in to start over: a null current element is an
  // error.
  EXPECT_EQ(pruliIterateNextElement(view, 0, 0, "*"), 0u);
  EXPECT_TRUE(Logged("Error 22"));
}

TEST_F(ApiTest, ParentsChildrenAndSiblings) {
  Face(kFace);
  uint32_t x = Id("x");
  uint32_t grandchild = Id("grandchild");
  EXPECT_STREQ(pruliGetElementId(view, pruliGetParentElement(view, grandchild, "*")), "child");
  // The topmost element has no parent to return, yet the parent test at the end of this case
  // accepts 0 as its parent.
  EXPECT_EQ(pruliGetParentElement(view, pruliGetTopmostElement(view), "*"), 0u);
  EXPECT_STREQ(pruliGetElementId(view, pruliGetFirstChildElement(view, x, "*")), "child");
  EXPECT_EQ(pruliGetChildElementCount(view, x, "*"), 2);
  // The children are x, hidden and last. An element with display none still counts, and deeper
  // descendants do not.
  EXPECT_EQ(pruliGetChildElementCount(view, pruliGetTopmostElement(view), "*"), 3);
  EXPECT_STREQ(pruliGetElementId(view, pruliGetNextSiblingElement(view, Id("child"), "*")), "x2");
  EXPECT_STREQ(pruliGetElementId(view, pruliGetNextSiblingElement(view, x, "*")), "hidden");
  EXPECT_EQ(pruliGetNextSiblingElement(view, Id("last"), "*"), 0u);
  EXPECT_EQ(pruliIsParentElement(view, x, Id("child")), 1);
  EXPECT_EQ(pruliIsParentElement(view, x, grandchild), 0);
  EXPECT_EQ(pruliIsParentElement(view, 0, pruliGetTopmostElement(view)), 1);
}

TEST_F(ApiTest, ComparePositions) {
  Face(kFace);
  uint32_t x = Id("x");
  uint32_t grandchild = Id("grandchild");
  uint32_t last = Id("last");
  struct Case {
    uint32_t a, b;
    int expected;
  };
  // The results are sums of the DOM position bits. A grandchild of x is contained (16) and follows
  // (4), which makes 20; the reverse is 8 + 2 = 10. The system and application elements, or null
  // against a real element, count as disconnected, 1.
  const Case cases[] = {
      {x, grandchild, 20}, {grandchild, x, 10}, {x, last, 4}, {last, x, 2},
      {x, x, 0},           {1, 1, 0},           {1, 2, 1},    {0, x, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pruliCompareElementPosition(view, c.a, c.b), c.expected) << c.a << "," << c.b;
  EXPECT_EQ(pruliElementContains(view, x, grandchild), 1);
  EXPECT_EQ(pruliElementContains(view, grandchild, x), 0);
}

TEST_F(ApiTest, Identity) {
  Face(kFace);
  uint32_t last = Id("last");
  EXPECT_STREQ(pruliGetElementId(view, PRULI_SYSTEM_ELEMENT), "SYSTEM");
  EXPECT_STREQ(pruliGetElementId(view, PRULI_APPLICATION_ELEMENT), "APPLICATION");
  EXPECT_STREQ(pruliGetElementTagName(view, last), "rect");
  EXPECT_STREQ(pruliGetElementTagName(view, PRULI_SYSTEM_ELEMENT), "SYSTEM");
  EXPECT_STREQ(pruliGetElementClass(view, last), "big");
  EXPECT_EQ(pruliGetElementIdNumber(view, PRULI_APPLICATION_ELEMENT), 2u);
  // Real elements are numbered from 4 up, leaving the lower numbers to the special ones.
  EXPECT_GE(pruliGetElementIdNumber(view, last), 4u);
  EXPECT_EQ(pruliIsSystemElement(view, 1), 1);
  EXPECT_EQ(pruliIsSystemElement(view, last), 0);
  EXPECT_EQ(pruliGetElementId(view, 0), nullptr);
  EXPECT_TRUE(Logged("Element must not be null"));
}

TEST_F(ApiTest, PositionData) {
  // The first word selects the layout: y is word 3 in the wide form and word 2 in the narrow one.
  const uint32_t wide[4] = {0x10010, 11, 0, 22};
  const uint32_t narrow[3] = {0x4000C, 5, 6};
  const uint32_t other[4] = {0x1234, 1, 2, 3};
  int32_t x = -1;
  int32_t y = -1;
  EXPECT_EQ(pruliGetElementPositionData(view, wide, &x, &y), 0);
  EXPECT_EQ(x, 11);
  EXPECT_EQ(y, 22);
  EXPECT_EQ(pruliGetElementPositionData(view, narrow, &x, &y), 0);
  EXPECT_EQ(y, 6);
  EXPECT_EQ(pruliGetElementPositionData(view, other, &x, &y), EINVAL);
  // An unknown first word clears both outputs, so the values from the previous call do not linger.
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
}

TEST_F(ApiTest, TreeEditingOnlyWhilePreloading) {
  Face(kFace);
  uint32_t x = Id("x");
  uint32_t child = Id("child");
  // Outside preloading both edits are refused, each in its own way: append returns a null handle
  // and remove returns EINVAL.
  EXPECT_EQ(pruliAppendChildElement(view, x, child), 0u);
  EXPECT_TRUE(Logged("View not in preload state"));
  EXPECT_EQ(pruliRemoveChildElement(view, x, child), EINVAL);

  // The edits below need the preload state, so the flag is set first and the view's state is then
  // updated from it.
  view->view_flags |= SVGML_VIEW_PRELOADING;
  update_svgml_state(view);
  // Appending inserts a copy and returns its handle; the original stays under x, where a later
  // step removes its grandchild. Position 20 confirms that the copy lies inside last.
  uint32_t copy = pruliAppendChildElement(view, Id("last"), child);
  ASSERT_NE(copy, 0u) << Lines();
  EXPECT_EQ(pruliCompareElementPosition(view, Id("last"), copy), 20);
  EXPECT_EQ(pruliGetChildElementCount(view, Id("last"), "*"), 1);
  uint32_t before = pruliInsertBeforeElement(view, x, Id("x2"), Id("hidden"));
  ASSERT_NE(before, 0u);
  // The new element is placed directly before x2, so x2 is its next sibling.
  EXPECT_STREQ(pruliGetElementId(view, pruliGetNextSiblingElement(view, before, "*")), "x2");
  EXPECT_EQ(pruliInsertBeforeElement(view, x, PRULI_SYSTEM_ELEMENT, child), 0u);
  EXPECT_EQ(pruliAppendChildElement(view, PRULI_APPLICATION_ELEMENT, child), 0u);
  EXPECT_TRUE(Logged("Element must not be system or application element or null"));

  EXPECT_EQ(pruliRemoveChildElement(view, x, Id("grandchild")), 0) << "a grandchild is removed too";
  // Searches below x alone, because the copy placed under last could hold the same id.
  EXPECT_EQ(pruliGetElementById(view, x, "grandchild", "*"), 0u);
  EXPECT_EQ(pruliRemoveChildElement(view, Id("last"), x), EINVAL);
  EXPECT_TRUE(Logged("Child element not found"));
  // Checks the tree as a whole after the mix of successful and refused edits.
  svgml_testing::ExpectConsistent(view);
}

TEST_F(ApiTest, MoreSearchesAndSiblings) {
  Face(kFace);
  uint32_t x = Id("x");
  struct Case {
    const char* what;
    uint32_t found;
    const char* id;  // null: no element
  };
  // The rows are evaluated before the loop, so the log check after it covers every search,
  // including those that find nothing. A null or empty namespace narrows the match: x2 is missed
  // under the top's namespace, and the last child of x becomes child. In the path searches the
  // final argument is a tag name instead, null or empty accepts any, a leading # is ignored, and
  // the root itself may match.
  const Case cases[] = {
      {"search", pruliSearchElementById(view, "x2", "*"), "x2"},
      {"search, top's namespace", pruliSearchElementById(view, "x2", nullptr), nullptr},
      {"path", pruliFindElementByIdPath(view, 0, "x/child/grandchild", nullptr), "grandchild"},
      {"path with #", pruliFindElementByIdPath(view, x, "#child", ""), "child"},
      {"path, root included", pruliFindElementByIdPath(view, x, "x", nullptr), "x"},
      {"path, tag", pruliFindElementByIdPath(view, 0, "last", "rect"), "last"},
      {"path, other tag", pruliFindElementByIdPath(view, 0, "last", "g"), nullptr},
      {"path, unknown tag", pruliFindElementByIdPath(view, 0, "last", "nosuchtag"), nullptr},
      {"path outside the root", pruliFindElementByIdPath(view, x, "last", nullptr), nullptr},
      {"number", pruliGetElementByIdNumber(view, pruliGetElementIdNumber(view, Id("last"))),
       "last"},
      {"last child", pruliGetLastChildElement(view, x, "*"), "x2"},
      {"last child, root's namespace", pruliGetLastChildElement(view, x, ""), "child"},
      {"last child of a leaf", pruliGetLastChildElement(view, Id("last"), "*"), nullptr},
      {"previous sibling", pruliGetPreviousSiblingElement(view, Id("last"), "*"), "hidden"},
      {"previous sibling, nested", pruliGetPreviousSiblingElement(view, Id("x2"), "*"), "child"},
      {"first has none", pruliGetPreviousSiblingElement(view, Id("child"), "*"), nullptr},
  };
  for (const Case& c : cases) {
    if (c.id == nullptr) {
      EXPECT_EQ(c.found, 0u) << c.what;
    } else {
      EXPECT_STREQ(pruliGetElementId(view, c.found), c.id) << c.what;
    }
  }
  EXPECT_FALSE(Logged("Error")) << Lines();
  // Number 2 belongs to the application element and comes back as its fixed handle, while 3
  // belongs to no element.
  EXPECT_EQ(pruliGetElementByIdNumber(view, 2), 2u);
  EXPECT_EQ(pruliGetElementByIdNumber(view, 3), 0u);
  // An empty path is an error, unlike a path that merely matches nothing.
  EXPECT_EQ(pruliFindElementByIdPath(view, 0, "", nullptr), 0u);
  EXPECT_TRUE(Logged("Error 22"));
  host.log().Clear();
  EXPECT_EQ(pruliGetPreviousSiblingElement(view, 0, "*"), 0u);
  EXPECT_TRUE(Logged("Element must not be null"));
}

TEST_F(ApiTest, EqualSubtreesTypesAndScriptEvents) {
  Face(
      "<svg id='top'>"
      "<g id='a'><rect id='r' width='4'/></g><g id='a'><rect id='r' width='4'/></g>"
      "<g id='a'><rect id='r' width='5'/></g>"
      "<rect id='plain' script-events='bubbling'/><rect id='inherits' script-events='inherit'/>"
      "</svg>");
  uint32_t first = pruliGetElementById(view, 0, "a", "*");
  // All three groups share the id a, and a search by id yields the first one. The others are
  // reached by stepping through siblings.
  uint32_t second = pruliGetNextSiblingElement(view, first, "*");
  uint32_t third = pruliGetNextSiblingElement(view, second, "*");
  // Two different elements are equal if their whole subtrees match. The third group differs just
  // in the width of its child, 5 instead of 4, and that is enough.
  EXPECT_EQ(pruliIsEqualElement(view, first, second), 1);
  EXPECT_EQ(pruliIsEqualElement(view, first, first), 1);
  EXPECT_EQ(pruliIsEqualElement(view, first, third), 0) << "a child's attribute differs";
  EXPECT_EQ(pruliIsEqualElement(view, first, Id("plain")), 0);
  EXPECT_EQ(pruliIsEqualElement(view, first, 0), 0);

  // The special elements have types of their own, 4096 plus their fixed handle 1 or 2. Null gives
  // type 0.
  EXPECT_EQ(pruliGetElementType(view, PRULI_SYSTEM_ELEMENT), 4097);
  EXPECT_EQ(pruliGetElementType(view, PRULI_APPLICATION_ELEMENT), 4098);
  EXPECT_EQ(pruliGetElementType(view, Id("plain")), 1);
  EXPECT_EQ(pruliGetElementType(view, pruliGetTopmostElement(view)), 1) << "no widget reference";
  EXPECT_EQ(pruliGetElementType(view, 0), 0);

  // The result is a signed 32-bit number, so it is cast before comparing it with patterns whose
  // top bit is set.
  EXPECT_EQ(static_cast<uint32_t>(pruliGetElementScriptEvents(view, 1)), 0x80000000u);
  EXPECT_EQ(static_cast<uint32_t>(pruliGetElementScriptEvents(view, Id("inherits"))), 0xC0000000u);
  // An explicit value is neither undefined nor inherited. The test asks just that it lies in
  // 0..127, not which number it is.
  int32_t bubbling = pruliGetElementScriptEvents(view, Id("plain"));
  EXPECT_GE(bubbling, 0);
  EXPECT_LT(bubbling, 128);
  // Null yields the same value as the system element above, so the logged message is what tells
  // the two apart.
  host.log().Clear();
  EXPECT_EQ(static_cast<uint32_t>(pruliGetElementScriptEvents(view, 0)), 0x80000000u);
  EXPECT_TRUE(Logged("Element must not be null"));
}

TEST_F(ApiTest, Geometry) {
  Face(
      "<svg id='top' width='200' height='100'>"
      "<rect id='r' x='10' y='20' width='30' height='40'/></svg>");
  uint32_t r = Id("r");
  int32_t x = -1, y = -1, width = -1, height = -1;
  EXPECT_EQ(pruliGetElementPosition(view, r, &x, &y), 0) << Lines();
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 20);
  EXPECT_EQ(pruliGetElementSize(view, r, &width, &height), 0);
  EXPECT_EQ(width, 30);
  EXPECT_EQ(height, 40);
  // Holds four corners as x, y pairs. Entries 0 and 1 are the corner at (10, 20), and entries 4
  // and 5 the opposite one: 10 + 30 = 40 and 20 + 40 = 60.
  float points[8];
  EXPECT_EQ(pruliGetElementVertexes(view, 0, r, points), 0);
  EXPECT_FLOAT_EQ(points[0], 10.0f);
  EXPECT_FLOAT_EQ(points[1], 20.0f);
  EXPECT_FLOAT_EQ(points[4], 40.0f);
  EXPECT_FLOAT_EQ(points[5], 60.0f);

  struct Case {
    uint32_t element;
    bool null_output;
    const char* message;
  };
  const Case cases[] = {
      {0, false, "Element must not be null"},
      {PRULI_SYSTEM_ELEMENT, false, "Element must not be system or application element"},
      {r, true, "width or height must not be null"},
  };
  for (const Case& c : cases) {
    host.log().Clear();
    // The 7 shows that a failing call really clears its output. Only height is checked afterwards,
    // because one row passes null in place of width.
    width = height = 7;
    EXPECT_EQ(pruliGetElementSize(view, c.element, c.null_output ? nullptr : &width, &height),
              EINVAL);
    EXPECT_TRUE(Logged(c.message)) << c.message;
    EXPECT_EQ(height, 0);
  }
}

}  // namespace

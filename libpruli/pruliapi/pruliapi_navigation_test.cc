// Element navigation, identity and tree editing through the public API.
#include <string>

#include "pruliapi/api_test_util.h"

namespace {

using pruliapi_testing::ApiTest;

constexpr char kFace[] =
    "<svg id='top'>"
    "<g id='x'><g id='child'><rect id='grandchild'/></g><rect id='x2' ns='other'/></g>"
    "<g id='hidden' display='none'><rect id='under_hidden'/></g>"
    "<rect id='last' class='big'/>"
    "</svg>";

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
  EXPECT_EQ(Ids(view, 0, "*", false), "top x child grandchild x2 hidden under_hidden last ");
  EXPECT_EQ(Used(), before);
  EXPECT_EQ(Ids(view, 0, "*", true), "top x child grandchild x2 last ")
      << "a hidden subtree is skipped";
  EXPECT_EQ(Used(), before);
  EXPECT_EQ(pruliIterateNextElement(view, 0, 0, "*"), 0u);
  EXPECT_TRUE(Logged("Error 22"));
}

TEST_F(ApiTest, ParentsChildrenAndSiblings) {
  Face(kFace);
  uint32_t x = Id("x");
  uint32_t grandchild = Id("grandchild");
  EXPECT_STREQ(pruliGetElementId(view, pruliGetParentElement(view, grandchild, "*")), "child");
  EXPECT_EQ(pruliGetParentElement(view, pruliGetTopmostElement(view), "*"), 0u);
  EXPECT_STREQ(pruliGetElementId(view, pruliGetFirstChildElement(view, x, "*")), "child");
  EXPECT_EQ(pruliGetChildElementCount(view, x, "*"), 2);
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
  EXPECT_GE(pruliGetElementIdNumber(view, last), 4u);
  EXPECT_EQ(pruliIsSystemElement(view, 1), 1);
  EXPECT_EQ(pruliIsSystemElement(view, last), 0);
  EXPECT_EQ(pruliGetElementId(view, 0), nullptr);
  EXPECT_TRUE(Logged("Element must not be null"));
}

TEST_F(ApiTest, PositionData) {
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
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
}

TEST_F(ApiTest, TreeEditingOnlyWhilePreloading) {
  Face(kFace);
  uint32_t x = Id("x");
  uint32_t child = Id("child");
  EXPECT_EQ(pruliAppendChildElement(view, x, child), 0u);
  EXPECT_TRUE(Logged("View not in preload state"));
  EXPECT_EQ(pruliRemoveChildElement(view, x, child), EINVAL);

  view->view_flags |= SVGML_VIEW_PRELOADING;
  update_svgml_state(view);
  uint32_t copy = pruliAppendChildElement(view, Id("last"), child);
  ASSERT_NE(copy, 0u) << Lines();
  EXPECT_EQ(pruliCompareElementPosition(view, Id("last"), copy), 20);
  EXPECT_EQ(pruliGetChildElementCount(view, Id("last"), "*"), 1);
  uint32_t before = pruliInsertBeforeElement(view, x, Id("x2"), Id("hidden"));
  ASSERT_NE(before, 0u);
  EXPECT_STREQ(pruliGetElementId(view, pruliGetNextSiblingElement(view, before, "*")), "x2");
  EXPECT_EQ(pruliInsertBeforeElement(view, x, PRULI_SYSTEM_ELEMENT, child), 0u);
  EXPECT_EQ(pruliAppendChildElement(view, PRULI_APPLICATION_ELEMENT, child), 0u);
  EXPECT_TRUE(Logged("Element must not be system or application element or null"));

  EXPECT_EQ(pruliRemoveChildElement(view, x, Id("grandchild")), 0) << "a grandchild is removed too";
  EXPECT_EQ(pruliGetElementById(view, x, "grandchild", "*"), 0u);
  EXPECT_EQ(pruliRemoveChildElement(view, Id("last"), x), EINVAL);
  EXPECT_TRUE(Logged("Child element not found"));
  svgml_testing::ExpectConsistent(view);
}

}  // namespace

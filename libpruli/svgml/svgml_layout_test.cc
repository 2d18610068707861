// Element sizing: frames, boxes with anchors and flow positions, corner
// points through transforms, content boxes and flexible containers.
#include "svgml/svgml_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "svgml/svgml_test_util.h"

namespace {

// Parses small markup documents and checks the geometry computed for their elements against
// numbers worked out by hand. Each test fills the fixture's view through Parse, confirms
// finish_result is 0, and then finds elements by id. Box takes two steps, first the parent's frame
// and then the element's corners in it, while PositionAndSize asks for whole numbers in the
// coordinates of the view. The expected values rest on a view of 400 by 400.
class LayoutTest : public svgml_testing::ParserFixture {
 protected:
  uint32_t At(const char* id) { return find_svgml_elem(view, 0, 0, 0, 0, id); }
  // The id must name an element of the parsed markup, because its record is read straight away to
  // find the parent.
  std::vector<float> Box(const char* id) {
    float w = 0, h = 0, x0 = -1, y0 = -1, x1 = -1, y1 = -1;
    uint32_t element = At(id);
    const svgelement* e = get_svgml_elem(view, element, 0);
    uint32_t parent = e->parent;
    // The frame comes from the parent, since percentages refer to it. A top-level element has no
    // parent offset, so the constant for the view takes its place.
    EXPECT_EQ(get_container_size_float(view, parent == SVGML_NO_OFFSET ? SVGML_LAYOUT_VIEW : parent, &w, &h), 0);
    EXPECT_EQ(get_vertexes(0, 0, w, h, view, element, &x0, &y0, &x1, &y1), 0);
    return {x0, y0, x1, y1};
  }
  std::vector<int> PositionAndSize(const char* id) {
    int x = -1, y = -1, w = -1, h = -1;
    EXPECT_EQ(get_elem_position_and_size(view, At(id), &x, &y, &w, &h), 0) << id;
    return {x, y, w, h};
  }
};

TEST_F(LayoutTest, FramesAndBoxesOfElements) {
  Parse(
      "<svg id='root'>"
      "<section id='half' width='50%' height='100'>"
      "<section id='auto'/>"
      "<rect id='inner' x='10%' y='5' width='50%' height='20%'/>"
      "</section>"
      "<section id='anchored' x='200' y='200' width='100' height='60' anchor='center-middle'/>"
      "<circle id='dot' cx='30' cy='40' r='5'/>"
      "<line id='line' x1='50' y1='10' x2='20' y2='30'/>"
      "<path id='shape' d='M 10 20 L 60 20 L 60 80 Z'/>"
      "<g id='group'/>"
      "</svg>");
  ASSERT_EQ(finish_result, 0);

  struct Case {
    const char* id;
    // For an element that is no container, such as the rect or the circle, this is the frame of
    // the container around it.
    std::vector<float> frame;  // the frame its children are laid out in
    // For inner, 10% of 200 gives x0 = 20, and 50% of 200 adds 100 for x1 = 120; 20% of 100 adds
    // 20 to y = 5. For anchored, the centre stays at 200, 200, so half of 100 by 60 is taken off,
    // giving 150, 170. The line keeps x0 greater than x1, so callers can't assume sorted corners.
    std::vector<float> box;    // x0, y0, x1, y1 in its own frame
  } const cases[] = {
      {"half", {200, 100}, {0, 0, 200, 100}},
      {"auto", {200, 100}, {0, 0, 200, 100}},  // automatic size: all of the frame
      {"inner", {200, 100}, {20, 5, 120, 25}},
      {"anchored", {100, 60}, {150, 170, 250, 230}},
      {"dot", {400, 400}, {25, 35, 35, 45}},
      {"line", {400, 400}, {50, 10, 20, 30}},  // start and end as given
      {"shape", {400, 400}, {10, 20, 60, 80}},
      {"group", {400, 400}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    float w = 0, h = 0;
    ASSERT_EQ(get_container_size_float(view, At(c.id), &w, &h), 0) << c.id;
    EXPECT_EQ((std::vector<float>{w, h}), c.frame) << c.id;
    EXPECT_EQ(Box(c.id), c.box) << c.id;
  }
}

TEST_F(LayoutTest, AnElementMarkedToFollowStartsAtTheEndOfTheOneBefore) {
  Parse(
      "<svg><rect id='a' x='20' y='0' width='20' height='10'/>"
      "<rect id='b' x='$+10' y='0' width='5' height='5'/></svg>");
  ASSERT_EQ(finish_result, 0);
  // The first rect ends at 20 + 20 = 40, and the +10 after the $ puts this one at 50.
  EXPECT_EQ(PositionAndSize("b"), (std::vector<int>{50, 0, 5, 5}));
}

TEST_F(LayoutTest, CornerPointsFollowGroupsAndSections) {
  Parse(
      "<svg>"
      "<g id='moved' transform='translate(30, 40)'><rect id='r' x='5' y='5' width='10' height='10'/></g>"
      "<section id='box' x='100' y='50' width='200' height='100'>"
      "<section id='turned' x='20' y='10' width='60' height='30' angle='90'/>"
      "</section>"
      "</svg>");
  ASSERT_EQ(finish_result, 0);
  // The group's translation is added to the rect's own position: 30 + 5 = 35 and 40 + 5 = 45.
  EXPECT_EQ(PositionAndSize("r"), (std::vector<int>{35, 45, 10, 10}));
  EXPECT_EQ(PositionAndSize("box"), (std::vector<int>{100, 50, 200, 100}));
  // A turned section reports its own edge lengths, not its bounding box.
  std::vector<int> turned = PositionAndSize("turned");
  EXPECT_EQ(turned[2], 60);
  EXPECT_EQ(turned[3], 30);
  // Turned by 90 degrees about its corner (120, 60).
  EXPECT_EQ(turned[0], 120);
  EXPECT_EQ(turned[1], 60);

  float points[8];
  // Four corner points need eight floats, so a count of 7 is refused.
  EXPECT_EQ(get_elem_vertexes_float(view, SVGML_LAYOUT_VIEW, nullptr, nullptr, At("r"), 7, points, nullptr), 22);
  // The section is no ancestor of the rect, so there is no chain of parents from one to the other
  // and the call fails.
  EXPECT_EQ(get_elem_vertexes_float(view, At("box"), nullptr, nullptr, At("r"), 8, points, nullptr), 22);
}

TEST_F(LayoutTest, FlexibleContainersTakeTheSizeOfTheirContent) {
  Parse(
      "<svg>"
      "<svg id='fits' display='flexible-width' height='40'><rect width='83.2' height='10'/></svg>"
      "<svg id='offset' display='flexible-width' height='40'><rect x='5' width='20' height='10'/></svg>"
      "</svg>");
  ASSERT_EQ(finish_result, 0);
  // Copies the stored width out of the raw record at byte 136, so the tests see what the sizing
  // call wrote and not a value computed again.
  auto width = [&](const char* id) {
    const svgelement* e = get_svgml_elem(view, At(id), 0);
    svgml_length l;
    memcpy(&l, reinterpret_cast<const uint8_t*>(e) + 136, sizeof(l));
    return l;
  };
  svgelement* fits = get_svgml_elem(view, At("fits"), 0);
  ASSERT_EQ(requires_set_flexible_element_size(fits, 26), 1);
  ASSERT_EQ(set_flexible_element_size(view, At("fits"), fits, 26), 0);
  EXPECT_FLOAT_EQ(width("fits").absolute, 83.2f);
  EXPECT_EQ(width("fits").flags, 0u);
  // Once the width is stored the container no longer asks for sizing, so the step isn't repeated.
  EXPECT_EQ(requires_set_flexible_element_size(fits, 26), 0);

  svgelement* offset = get_svgml_elem(view, At("offset"), 0);
  // Content that starts at x = 5 and not at the left edge is refused. The width stays 0, so the
  // container still counts as unsized afterwards.
  EXPECT_EQ(set_flexible_element_size(view, At("offset"), offset, 26), 22);
  EXPECT_EQ(width("offset").absolute, 0.0f);
  EXPECT_EQ(requires_set_flexible_element_size(offset, 26), 1);
}

TEST_F(LayoutTest, ContentBoxesCountNestedGroupsUpToTheStackDepth) {
  std::string markup = "<svg id='root'>";
  for (int i = 0; i < 5; ++i) markup += "<g transform='translate(10, 0)'>";
  markup += "<rect x='0' y='0' width='10' height='10'/>";
  // A sixth nested group finds the stack full: it does not count.
  markup += "<g><rect x='0' y='100' width='10' height='10'/></g>";
  for (int i = 0; i < 5; ++i) markup += "</g>";
  // This rect follows the closed groups, so it must be measured in the root's coordinates again; a
  // leftover shift of 50 would move it.
  markup += "<rect x='0' y='20' width='5' height='5'/></svg>";
  Parse(markup);
  ASSERT_EQ(finish_result, 0);
  float x, y, w, h;
  ASSERT_EQ(get_content_position_and_size_float(view, view->first_offset, &x, &y, &w, &h, 0, nullptr, 0), 0);
  // Five shifts of 10 put the inner rect at x 50 to 60, which gives the width of 60. The last rect
  // reaches down to 20 + 5 = 25. Had the sixth group counted, the height would be 110.
  EXPECT_EQ((std::vector<float>{x, y, w, h}), (std::vector<float>{0, 0, 60, 25}));
}

}  // namespace

// Widget data requests through the public API, answered by a recording
// widget; child addressing, the written-length rule, states and list items.
#include <cstring>

#include "pruliapi/api_test_util.h"
#include "pruliapi/api_test_widget.h"
#include "widget/test_widget.h"

namespace {

using pruliapi_testing::ApiWidget;
using pruliapi_testing::kApiWidget;

class WidgetApiTest : public pruliapi_testing::ApiTest {
 protected:
  void SetUp() override {
    ApiTest::SetUp();
    ApiWidget() = {};
    widget_testing::UseRegistry(ctx);
    ASSERT_EQ(register_widget_definition(ctx, &kApiWidget), 0);
    Face(
        "<svg id='top'><apiwidget id='w' type='apiwidget'><text id='label'>old</text><g "
        "id='box'/></apiwidget>"
        "<apiwidget id='other' type='apiwidget'><g id='foreign'/></apiwidget></svg>");
  }
  void TearDown() override {
    EXPECT_EQ(unregister_widget_definition(ctx, &kApiWidget), 0);
    ApiTest::TearDown();
  }
};

TEST_F(WidgetApiTest, TextToTheWidgetGoesThroughItsHandler) {
  uint32_t w = Id("w");
  EXPECT_EQ(pruliSetWidgetText(view, w, nullptr, nullptr, "hello"), 0) << Lines();
  ASSERT_EQ(ApiWidget().requests.size(), 1u);
  EXPECT_EQ(ApiWidget().requests[0].event, pruliapi_testing::kPublicSetText);
  EXPECT_EQ(ApiWidget().last_set_text, "hello") << "the text pointer survives the trip";
  char buffer[32];
  EXPECT_EQ(pruliGetWidgetText(view, w, nullptr, nullptr, buffer, sizeof(buffer)), 0);
  EXPECT_STREQ(buffer, "widget text");
}

TEST_F(WidgetApiTest, TextChildIsSetWithoutTheHandler) {
  uint32_t w = Id("w");
  EXPECT_EQ(pruliSetWidgetText(view, w, "label", nullptr, "new"), 0) << Lines();
  EXPECT_TRUE(ApiWidget().requests.empty());
  char buffer[32];
  EXPECT_EQ(pruliGetWidgetText(view, w, "label", nullptr, buffer, sizeof(buffer)), 0) << Lines();
  EXPECT_STREQ(buffer, "new");
  EXPECT_EQ(pruliSetWidgetText(view, w, "missing", nullptr, "x"), EINVAL);
  EXPECT_TRUE(Logged("Text element not found"));
  EXPECT_EQ(pruliSetWidgetText(view, w, nullptr, "ns", "x"), EINVAL)
      << "a namespace without a child id";
}

TEST_F(WidgetApiTest, FullBufferIsTooLong) {
  uint32_t w = Id("w");
  ApiWidget().claimed = 8;
  char buffer[8];
  EXPECT_EQ(pruliGetWidgetText(view, w, nullptr, nullptr, buffer, sizeof(buffer)), E2BIG);
  EXPECT_TRUE(Logged("Text too long for output buffer"));
  EXPECT_EQ(buffer[7], '\0');
  ApiWidget().claimed = 7;
  EXPECT_EQ(pruliGetWidgetText(view, w, nullptr, nullptr, buffer, sizeof(buffer)), 0);
}

TEST_F(WidgetApiTest, ValuesAndStates) {
  uint32_t w = Id("w");
  int32_t value = 0;
  EXPECT_EQ(pruliGetWidgetValue(view, w, &value), 0);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(pruliGetWidgetValue(view, w, nullptr), EINVAL);
  EXPECT_TRUE(Logged("Pointer for value must not be null"));
  ApiWidget().requests.clear();
  struct Case {
    int32_t state;
    int result;
    int32_t delivered;  // the public state the widget sees
  };
  const Case cases[] = {{1, EINVAL, 0}, {50, EINVAL, 0}, {0, EINVAL, 0}, {2, 0, 2},
                        {9, 0, 9},      {99, 0, 99},     {100, 0, 100}};
  for (const Case& c : cases) {
    ApiWidget().requests.clear();
    EXPECT_EQ(pruliSetWidgetState(view, w, c.state, 1), c.result) << c.state;
    if (c.result == 0) {
      ASSERT_EQ(ApiWidget().requests.size(), 1u) << c.state;
      EXPECT_EQ(ApiWidget().requests[0].event, pruliapi_testing::kPublicSetState);
      EXPECT_EQ(ApiWidget().requests[0].z, c.delivered) << c.state;
    } else {
      EXPECT_TRUE(ApiWidget().requests.empty()) << c.state;
    }
  }
  EXPECT_EQ(pruliSetWidgetState(view, PRULI_SYSTEM_ELEMENT, 2, 1), EINVAL);
}

TEST_F(WidgetApiTest, DataRecordsAndListItems) {
  const uint32_t record[2] = {0x00080008, 42};
  int32_t value = 0;
  EXPECT_EQ(pruliGetWidgetValueData(view, record, &value), 0);
  EXPECT_EQ(value, 42);
  const uint32_t other[2] = {0x0004000C, 42};
  EXPECT_EQ(pruliGetWidgetValueData(view, other, &value), EINVAL);
  EXPECT_EQ(value, PRULI_UNDEFINED);

  uint32_t w = Id("w");
  EXPECT_EQ(pruliAppendWidgetItem(view, w, 0), kPruliNotSupported);
  EXPECT_EQ(pruliAppendWidgetItem(view, w, Id("box")), kPruliNotSupported);
  EXPECT_EQ(pruliAppendWidgetItem(view, w, Id("foreign")), EINVAL);
  EXPECT_EQ(pruliGetWidgetItemCount(view, w), 0);
  EXPECT_EQ(pruliGetWidgetItemCount(view, PRULI_SYSTEM_ELEMENT), -1);
  EXPECT_EQ(pruliGetFirstWidgetItem(view, w), 0u);
  EXPECT_EQ(pruliSetWidgetVirtualItemCount(view, w), kPruliNotSupported);
}

}  // namespace

// Data bindings: trove values reach bound elements, widget listeners and
// view callbacks; the engine's data context.
#include "view/data_binding.h"

#include <cstring>
#include <string>

#include "svgml/svgml.h"
#include "svgml/svgml_attr_value.h"
#include "svgml/svgml_trove.h"
#include "view/view_test_support.h"

namespace {

using view_testing::Event;
using view_testing::ViewTest;

constexpr int32_t U = PRULI_UNDEFINED;
// The name "steps" is bound by a var and by a section, so one change takes both ways of delivery.
// The var inside the symbol carries the same name to show that it is skipped. The widget has no
// binding and can hear of changes only as a listener.
constexpr const char* kFace =
    "<svg id='face'>"
    "<var id='steps' data-binding='steps' value='3'/>"
    "<section id='box' data-binding='steps'/>"
    "<symbol id='hidden'><var id='never' data-binding='steps'/></symbol>"
    "<var id='heart' data-binding='heart' value='60'/>"
    "<widget id='w'/>"
    "</svg>";

struct Heard {
  int id;
  std::string name;
  uint32_t source, target;
  int event;
};
// Global because the view callback is a plain function; SetUp empties it for each test.
std::vector<Heard> g_heard;

int ViewCallback(svgml* view, uint32_t source, uint32_t target, void* view_user, int64_t time,
                 int event, int id, const char* name, const trove_value* value, void* user) {
  g_heard.push_back(Heard{id, name, source, target, event});
  return 0;
}

trove_value_block S32(int32_t value) {
  trove_value_block block{};
  block.type = kTroveS32;
  std::memcpy(block.value, &value, sizeof(value));
  return block;
}

class DataBindingTest : public ViewTest {
 protected:
  // The names must be registered from the view before their ids can be asked for. The view must
  // also be visible, or no change would reach its bindings.
  void SetUp() override {
    ViewTest::SetUp();
    g_heard.clear();
    view = Base("face.svgml", kFace);
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->state_flags & SVGML_STATE_VISIBLE, 0u);
    ASSERT_EQ(update_svgml_trove_names(view), 0);
    ASSERT_EQ(get_trove_value_id(store, "steps", &steps), 0);
    ASSERT_EQ(get_trove_value_id(store, "heart", &heart), 0);
  }
  uint32_t Offset(const char* id, uint32_t type) {
    return find_svgml_elem(view, 0, 0, 0, type, id);
  }
  int32_t VarValue(const char* id) { return VarValueAt(Offset(id, SVGML_TYPE_VAR)); }
  // Gives -1 when the attribute cannot be read or is not four bytes long, which keeps a failed
  // read apart from an undefined value.
  int32_t VarValueAt(uint32_t offset) {
    uint32_t handle = get_xml_elem_handle(view, offset);
    void* value = nullptr;
    uint32_t size = 0;
    int32_t out = -1;
    if (get_xml_elem_attribute(view, handle, 0x376, &value, &size, nullptr) == 0 && size == 4) {
      std::memcpy(&out, value, 4);
    }
    delete_xml_elem_handle(view, handle);
    return out;
  }
  // What the pending work publishes: the visible view's bindings are in use,
  // its listeners' ids are the system ids.
  void Publish() {
    // Without this step the ids would not count as active, and process_trove_changes_callback
    // would skip the bindings.
    trove_id_set active = view->record->bindings;
    ASSERT_EQ(set_active_trove_ids(store, &active, &view->record->combined, nullptr), 0);
  }
  void Write(const char* name, const trove_value_block& block) {
    int changed = 0;
    // With this flag, writing an equal value leaves nothing for the next batch.
    ASSERT_EQ(set_trove_value(store, name, &block, kTroveSetIfChanged, &changed), 0);
  }
  // The batch the host signal hands over.
  void Deliver() {
    trove_id_set changed{};
    // The view is passed as the user pointer; the callback climbs from it to the top of the stack.
    ASSERT_EQ(get_trove_changes(store, process_trove_changes_callback, 0, view, &changed), 0);
  }

  svgml* view = nullptr;
  int steps = -1, heart = -1;
};

TEST_F(DataBindingTest, BoundNamesAreRegisteredWithTheirElementsValues) {
  EXPECT_TRUE(is_trove_id_set(&view->record->bindings, steps));
  EXPECT_TRUE(is_trove_id_set(&view->record->bindings, heart));
  trove_value_block block{};
  ASSERT_EQ(get_trove_value(store, "steps", &block), 0);
  EXPECT_EQ(block.type, kTroveS32);
  int32_t value;
  std::memcpy(&value, block.value, 4);
  // The 3 comes from the value attribute of the "steps" var in the markup, since no test code has
  // written it to the store.
  EXPECT_EQ(value, 3);

  // After load every bound value is pushed into the view.
  Write("heart", S32(72));
  // The iteration is limited to the ids the view binds, and the callback pushes each s32 value
  // among them.
  ASSERT_EQ(
      iterate_trove_values(store, 0, &view->record->bindings, set_data_binding_callback, view), 0);
  EXPECT_EQ(VarValue("heart"), 72);
  EXPECT_EQ(VarValue("steps"), 3);
}

TEST_F(DataBindingTest, AChangeReachesBindingsWidgetListenersAndTheViewCallback) {
  uint32_t widget = Offset("w", SVGML_TYPE_WIDGET);
  ASSERT_NE(widget, SVGML_NO_OFFSET);
  // Sets up both kinds of listener. The view callback needs two registrations: the id it listens
  // to and the function itself.
  ASSERT_EQ(add_widget_trove_listener(view, widget, steps), 0);
  ASSERT_EQ(add_svgml_trove_listener(view, steps), 0);
  ASSERT_EQ(register_svgml_trove_callback(view, ViewCallback, nullptr), 0);
  Publish();
  Deliver();  // the registrations' own batch
  loop().Reset();
  g_heard.clear();

  Write("steps", S32(7));
  Deliver();
  EXPECT_EQ(VarValue("steps"), 7);
  uint32_t hidden = Offset("hidden", SVGML_TYPE_SYMBOL);
  uint32_t never = find_svgml_elem(view, hidden, 0, 0, SVGML_TYPE_VAR, "never");
  ASSERT_NE(never, SVGML_NO_OFFSET);
  EXPECT_EQ(VarValueAt(never), U);  // inside a symbol: not bound
  uint32_t box = Offset("box", SVGML_TYPE_SECTION);
  // One call although two elements are bound: the var has its attribute set directly, and only the
  // section gets an event, with the 7 as last argument.
  ASSERT_EQ(loop().calls.size(), 1u);
  EXPECT_EQ(loop().calls[0], (Event{view, 1, static_cast<int32_t>(box), 58, 0, 0, 7}));
  ASSERT_EQ(loop().posts.size(), 1u);
  // The post names the changed id but not the 7; its last field stays undefined.
  EXPECT_EQ(loop().posts[0],
            (Event{view, 1, static_cast<int32_t>(widget), 54, 0x1000000, steps, U}));
  ASSERT_EQ(g_heard.size(), 1u);
  EXPECT_EQ(g_heard[0].id, steps);
  EXPECT_EQ(g_heard[0].name, "steps");
  EXPECT_EQ(g_heard[0].source, 1);
  EXPECT_EQ(g_heard[0].target, 2);
  EXPECT_EQ(g_heard[0].event, 51);

  // The same value again is no change.
  Write("steps", S32(7));
  Deliver();
  // The recorders were not reset after the first delivery, so unchanged counts mean that nothing
  // more arrived.
  EXPECT_EQ(loop().calls.size(), 1u);
  EXPECT_EQ(loop().posts.size(), 1u);
  EXPECT_EQ(g_heard.size(), 1u);
}

TEST_F(DataBindingTest, OnlyS32ValuesOfViewsOnScreenReachBindings) {
  uint32_t widget = Offset("w", SVGML_TYPE_WIDGET);
  ASSERT_EQ(add_widget_trove_listener(view, widget, heart), 0);
  // Makes "heart" active, so that below the type alone, and later the visibility alone, keeps the
  // value from the binding.
  Publish();

  // A float value: the widget hears it, the binding keeps its value.
  trove_value number{};
  number.block.type = kTroveFloat;
  float f = 2.5f;
  std::memcpy(number.block.value, &f, sizeof(f));
  std::strcpy(number.name, "heart");
  number.id = heart;
  // Calls the callback directly with a hand-made value, so the store itself still holds the old
  // one.
  ASSERT_EQ(process_trove_changes_callback(store, "heart", heart, &number, 0, 0, view), 0);
  EXPECT_EQ(VarValue("heart"), 60);
  EXPECT_EQ(loop().posts.size(), 1u);

  // A hidden view's bindings are left alone.
  view->state_flags &= ~static_cast<uint32_t>(SVGML_STATE_VISIBLE);
  trove_value s32{};
  s32.block = S32(99);
  // The value is s32 this time and the id is still active, so only the cleared flag can hold it
  // back.
  ASSERT_EQ(process_trove_changes_callback(store, "heart", heart, &s32, 0, 0, view), 0);
  EXPECT_EQ(VarValue("heart"), 60);
}

TEST_F(DataBindingTest, ValuesNobodyUsesReachNoView) {
  int unrelated = -1;
  // Registered in the store, but neither bound nor listened to by the view.
  ASSERT_EQ(register_trove_value(store, "battery", nullptr, &unrelated), 0);
  Publish();
  Deliver();
  loop().Reset();
  trove_value_block block = S32(50);
  Write("battery", block);
  Deliver();
  EXPECT_TRUE(loop().calls.empty());
  EXPECT_TRUE(loop().posts.empty());
  EXPECT_EQ(VarValue("steps"), 3);
}

TEST_F(DataBindingTest, SettingByName) {
  EXPECT_EQ(set_data_binding_value(view, "heart", 80, 0), 0);
  EXPECT_EQ(VarValue("heart"), 80);
  EXPECT_EQ(set_data_binding_value(view, "nobody", 1, 0), 0);
  // A reserved argument other than 0 is refused before anything is written, so the 80 stays.
  EXPECT_EQ(set_data_binding_value(view, "heart", 81, 1), 22);
  EXPECT_EQ(VarValue("heart"), 80);
}

TEST_F(DataBindingTest, TheDataContextKeepsNamesSortedAndGrows) {
  std::vector<uint32_t> keys;
  // Counting down puts each new name in front of all earlier ones, so each insertion after the
  // first has to shift every entry.
  for (int i = 19; i >= 0; --i) {
    char name[16];
    std::snprintf(name, sizeof(name), "binding%03d", i);  // 10 characters
    keys.push_back(create_data_binding(view, name, i));
    ASSERT_NE(keys.back(), 0x80000000u) << name;
  }
  // Name i was stored as number 19 - i, so "binding007" has index 12 and, at 11 bytes a name, key
  // 132. Storing it again must return that key.
  EXPECT_EQ(create_data_binding(view, "binding007", 700), keys[19 - 7]);
  EXPECT_EQ(create_data_binding(view, "", 1), 0x80000000u);

  // Fetched after the last insertion, because growth may move the block.
  auto* block = static_cast<const uint8_t*>(glueGetDataContext(ctx));
  ASSERT_NE(block, nullptr);
  uint32_t size, used, count;
  std::memcpy(&size, block, 4);
  std::memcpy(&used, block + 4, 4);
  std::memcpy(&count, block + 8, 4);
  EXPECT_EQ(count, 20u);
  // Ten characters and a NUL for each of 20 names; the repeated and the empty name added nothing.
  EXPECT_EQ(used, 20u * 11u);
  // The sixth name takes the block from 128 to 256 bytes, the thirteenth to 384 and the twentieth
  // to 512.
  EXPECT_GT(size, 128u);
  EXPECT_EQ(size % 8, 0u);
  EXPECT_GE(size, 12 + used + 8 * count);
  // Entry i ends 8 * i bytes before the block's end, sorted by name.
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t offset;
    int32_t value;
    std::memcpy(&offset, block + size - 8 * (i + 1), 4);
    std::memcpy(&value, block + size - 8 * (i + 1) + 4, 4);
    char expected[16];
    std::snprintf(expected, sizeof(expected), "binding%03d", static_cast<int>(i % 1000));
    EXPECT_STREQ(reinterpret_cast<const char*>(block + 12 + offset), expected);
    EXPECT_EQ(value, i == 7 ? 700 : static_cast<int32_t>(i));
  }
}

}  // namespace

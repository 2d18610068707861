// Trove listeners of a view and its widgets, and the bindings of its
// data-bound elements.
#include <gtest/gtest.h>

#include <cstring>

#include "svgml/svgml_test_util.h"
#include "svgml/svgml_trove.h"

namespace {

using svgml_testing::SvgmlTest;

// Checks the listener and bindings functions through their return codes and the sets left in the
// view record. Each test starts with an editable view holding one section with nine widgets, one
// more than there are listener slots. Widgets are kept as handles and turned into offsets at each
// use, because inserting or deleting elements moves the offsets the slots store.
class TroveListenerTest : public SvgmlTest {
 protected:
  void SetUp() override {
    SvgmlTest::SetUp();
    view = EditableView();
    section = Append(view, 0, SVGML_TYPE_SECTION, "top");
    for (int i = 0; i < 9; i++) widgets[i] = Append(view, section, SVGML_TYPE_WIDGET);
  }
  uint32_t Widget(int i) { return OffsetOf(view, widgets[i]); }
  bool Listens(int id) { return is_trove_id_set(&view->record->combined, id) != 0; }
  svgml* view = nullptr;
  uint32_t section = 0;
  uint32_t widgets[9] = {};
};

TEST_F(TroveListenerTest, TheViewsOwnIdsAreKeptOnce) {
  EXPECT_EQ(add_svgml_trove_listener(view, 5), 0);
  // The repeat yields 17, the already-set code, and a single removal is then enough to stop
  // listening.
  EXPECT_EQ(add_svgml_trove_listener(view, 5), 17);
  EXPECT_TRUE(Listens(5));
  EXPECT_EQ(remove_svgml_trove_listener(view, 5), 0);
  EXPECT_FALSE(Listens(5));
  // Ids 128 and -1 lie outside what the set accepts, so both adding and removing report 22.
  EXPECT_EQ(add_svgml_trove_listener(view, 128), 22);
  EXPECT_EQ(remove_svgml_trove_listener(view, -1), 22);
}

TEST_F(TroveListenerTest, EightWidgetsListenAndANinthIsRefused) {
  // Widgets 0 to 7 take ids 10 to 17, one slot each, which fills the table.
  for (int i = 0; i < 8; i++) ASSERT_EQ(add_widget_trove_listener(view, Widget(i), 10 + i), 0) << i;
  // The existing slot is found before a free one is sought, so a full table still answers 17 here
  // and not 12.
  EXPECT_EQ(add_widget_trove_listener(view, Widget(3), 13), 17);
  EXPECT_EQ(add_widget_trove_listener(view, Widget(8), 40), 12);
  EXPECT_EQ(add_widget_trove_listener(view, OffsetOf(view, section), 40), 22);  // not a widget
  // The first widget's last id goes: its slot is free for the ninth, and the
  // later widgets still listen.
  EXPECT_EQ(remove_widget_trove_listener(view, Widget(0), 10), 0);
  EXPECT_FALSE(Listens(10));
  for (int i = 1; i < 8; i++) EXPECT_TRUE(Listens(10 + i)) << i;
  EXPECT_EQ(add_widget_trove_listener(view, Widget(8), 40), 0);
  // The search for a free slot runs from the front, so the ninth widget lands in the slot just
  // released.
  EXPECT_EQ(view->record->widgets[0].element, Widget(8));
  // Widget 0 no longer has a slot, which gives 2, whereas a widget with a slot but without the id
  // gives 0.
  EXPECT_EQ(remove_widget_trove_listener(view, Widget(0), 10), 2);
  EXPECT_EQ(remove_widget_trove_listener(view, Widget(8), 41), 0);  // not set: nothing to do
}

TEST_F(TroveListenerTest, WidgetSlotsFollowTheirElements) {
  ASSERT_EQ(add_widget_trove_listener(view, Widget(2), 7), 0);
  ASSERT_EQ(add_widget_trove_listener(view, Widget(4), 8), 0);
  // A new record in front of everything moves the widgets.
  uint32_t fresh = alloc_xml_elem_to_svgml_buffer(view, OffsetOf(view, section) + 252, section, SVGML_TYPE_RECT);
  ASSERT_NE(fresh, 0u);
  // Widget() is evaluated again after the insertion, so this compares the slot with the widget's
  // new offset.
  EXPECT_EQ(view->record->widgets[0].element, Widget(2));
  EXPECT_EQ(view->record->widgets[1].element, Widget(4));
  // A removed widget takes its listener slot and ids with it.
  ASSERT_EQ(delete_xml_elem(view, get_copy_of_xml_elem_handle(view, widgets[2])), 0);
  // The freed slot stays empty and the other listener keeps slot 1: slots are not moved together,
  // only their offsets follow the elements.
  EXPECT_EQ(view->record->widgets[0].element, 0u);
  EXPECT_FALSE(Listens(7));
  EXPECT_TRUE(Listens(8));
  EXPECT_EQ(view->record->widgets[1].element, Widget(4));
  EXPECT_EQ(adjust_trove_listener_offsets(view, SVGML_NO_OFFSET, 10, 4), 22);
  // An empty range is refused, not treated as nothing to do.
  EXPECT_EQ(adjust_trove_listener_offsets(view, 10, 10, 4), 22);
}

int Callback(svgml*, uint32_t, uint32_t, void*, int64_t, int, int, const char*, const trove_value*, void*) { return 0; }

TEST_F(TroveListenerTest, OneTroveCallbackAtATime) {
  int user = 0;
  EXPECT_EQ(register_svgml_trove_callback(view, Callback, &user), 0);
  // The second registration fails even for the same function, since the check only asks whether a
  // callback is present.
  EXPECT_EQ(register_svgml_trove_callback(view, Callback, nullptr), 17);
  // User data without a callback is refused and leaves the registered callback in place, so the
  // next line still has something to clear.
  EXPECT_EQ(register_svgml_trove_callback(view, nullptr, &user), 22);
  EXPECT_EQ(register_svgml_trove_callback(view, nullptr, nullptr), 0);
  EXPECT_EQ(view->record->trove_callback, nullptr);
  EXPECT_EQ(register_svgml_trove_callback(view, Callback, nullptr), 0);
}

TEST_F(TroveListenerTest, DataBindingsFillTheBindingsSet) {
  auto* store = create_trove(ctx);
  ASSERT_NE(store, nullptr);
  glueSetTrove(ctx, store);
  int unrelated;
  // Gives the trove a value that no element binds, so the indexes searched below cover more than
  // the bound name.
  ASSERT_EQ(register_trove_value(store, "unrelated", nullptr, &unrelated), 0);
  uint32_t var = Append(view, section, SVGML_TYPE_VAR);
  uint16_t steps = create_svgml_name(view, "steps");
  // Writes the name id straight into the record's binding field, where BoundName reads it for a
  // var element.
  std::memcpy(reinterpret_cast<uint8_t*>(get_svgelem(view, var, nullptr)) + 28, &steps, 2);
  // A binding inside a hidden subtree does not count.
  uint32_t hidden = Append(view, 0, SVGML_TYPE_SYMBOL, "hidden");
  uint16_t battery = create_svgml_name(view, "battery");
  auto* symbol = reinterpret_cast<uint8_t*>(get_svgelem(view, hidden, nullptr));
  std::memcpy(symbol + 210, &battery, 2);
  ASSERT_EQ(update_svgml_trove_names(view), 0);
  int steps_id = -1;
  ASSERT_EQ(get_trove_value_id(store, "steps", &steps_id), 0);
  EXPECT_TRUE(is_trove_id_set(&view->record->bindings, steps_id));
  int battery_id = -1;
  // The lookup fails because the walk skipped the symbol before reading its binding, so "battery"
  // was never registered.
  EXPECT_NE(get_trove_value_id(store, "battery", &battery_id), 0);
  // Used by index: through the bindings or the listeners.
  int count = get_trove_value_count(store);
  bool steps_used = false;
  // The index of "steps" is not assumed to equal its id, so it is found by comparing the id at
  // each index.
  for (int i = 0; i < count; i++) {
    if (get_trove_id_by_index(store, i) == steps_id) steps_used = is_trove_value_used_in_svgml_by_index(view, i) != 0;
  }
  EXPECT_TRUE(steps_used);
  // The count is one past the last valid index, and 128 is above the highest index accepted; both
  // answer 0.
  EXPECT_EQ(is_trove_value_used_in_svgml_by_index(view, count), 0);
  EXPECT_EQ(is_trove_value_used_in_svgml_by_index(view, 128), 0);
}

}  // namespace

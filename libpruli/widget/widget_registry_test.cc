// The widget registry: registration rules, type handles across the layers,
// versions and the widget-set checksum, the start-up check, and a widget's
// callback in the running event loop.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "event/event_context.h"
#include "event/event_loop.h"
#include "glue/glue.h"
#include "libc/pruli_string.h"
#include "svgml/svgml.h"
#include "svgml/svgml_attr.h"
#include "svgml/svgml_attr_value.h"
#include "svgml/svgml_edit.h"
#include "svgml/svgml_elem.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_names.h"
#include "svgml/svgml_text_elem.h"
#include "svgml/svgml_version.h"
#include "testing/engine_entry.h"
#include "testing/fake_host.h"
#include "widget/widget.h"
#include "widget/widget_builtin.h"

namespace {

// Ignore and Other do the same but are separate functions, because the registry tells a repeated
// registration from a rival one by the callback pointer alone.
int Ignore(svgml*, uint32_t, uint32_t, int64_t, int32_t, int32_t, intptr_t, intptr_t) { return 0; }
int Other(svgml*, uint32_t, uint32_t, int64_t, int32_t, int32_t, intptr_t, intptr_t) { return 0; }

// Fields not set here are zero, so the definition has no attributes, fields, base or data. The
// name is kept as a pointer, so its string must outlive the definition.
pruliwidgetdefinition Definition(const char* name, pruli_widget_callback callback = Ignore) {
  pruliwidgetdefinition definition{};
  definition.name = name;
  definition.callback = callback;
  definition.callback_kind = PRULI_WIDGET_CALLBACK;
  return definition;
}

// Starts without the device layer's widgets (a test installs its own list)
// and unregisters whatever a test registered.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tivro_vendor_widget_list = nullptr;
    tivro_vendor_widget_count = 0;
  }
  // Unregisters first, since the registered table outlives the test object and would otherwise
  // keep pointers into its members. Then the device list goes back to what it was when the fixture
  // was constructed.
  void TearDown() override {
    for (const pruliwidgetdefinition* definition : registered_) unregister_widget_definition(nullptr, definition);
    tivro_vendor_widget_list = device_list_;
    tivro_vendor_widget_count = device_count_;
  }
  // Only successful registrations are noted for TearDown. Calls that are expected to fail or to
  // change nothing go straight to register_widget_definition.
  int Register(const pruliwidgetdefinition* definition) {
    int result = register_widget_definition(nullptr, definition);
    if (result == 0) registered_.push_back(definition);
    return result;
  }
  // Folds every failure into 0, which is not a valid handle.
  uint32_t HandleOf(const char* name) {
    uint32_t handle = 0;
    const void* definition = nullptr;
    return get_widget_definition_from_string(nullptr, name, &handle, &definition) == 0 ? handle : 0;
  }
  // A definition (and its name) that lives as long as the test.
  pruliwidgetdefinition* Make(const std::string& name, pruli_widget_callback callback = Ignore) {
    // Both containers are deques because push_back leaves existing elements where they are. The
    // registry holds pointers to the definitions, and these hold pointers to the names.
    names_.push_back(name);
    definitions_.push_back(Definition(names_.back().c_str(), callback));
    return &definitions_.back();
  }
  std::vector<const pruliwidgetdefinition*> registered_;
  // Member initialisers run before SetUp clears the globals, so these two hold the linked device
  // layer's values.
  const pruliwidgetdefinition* const* device_list_ = tivro_vendor_widget_list;
  int device_count_ = tivro_vendor_widget_count;
  std::deque<std::string> names_;
  std::deque<pruliwidgetdefinition> definitions_;
};

TEST_F(RegistryTest, RegistrationsNeedANameAndAHandler) {
  pruliwidgetdefinition no_name = Definition(nullptr);
  pruliwidgetdefinition empty = Definition("");
  pruliwidgetdefinition no_handler = Definition("w", nullptr);
  // One character over the limit; the last line of the test registers 255 characters to show that
  // the limit itself is allowed.
  std::string long_name(256, 'a');
  pruliwidgetdefinition too_long = Definition(long_name.c_str());
  for (const pruliwidgetdefinition* definition : {&no_name, &empty, &no_handler, &too_long}) {
    EXPECT_EQ(register_widget_definition(nullptr, definition), kPruliInvalid);
    // The public entry point must refuse the same definitions with the same code.
    EXPECT_EQ(pruliRegisterWidgetDefinition(nullptr, definition), kPruliInvalid);
  }
  EXPECT_EQ(register_widget_definition(nullptr, nullptr), kPruliInvalid);
  EXPECT_EQ(Register(Make(std::string(255, 'a'))), 0);
}

TEST_F(RegistryTest, ANameIsRegisteredOnceAndTheListHasTwentySlots) {
  pruliwidgetdefinition* first = Make("Gauge");
  pruliwidgetdefinition* same = Make("Gauge");
  pruliwidgetdefinition* rival = Make("Gauge", Other);
  ASSERT_EQ(Register(first), 0);
  // Success here does not mean that the table took the second definition; the lookup below still
  // returns the first.
  EXPECT_EQ(register_widget_definition(nullptr, same), 0);  // same handler: nothing changes
  EXPECT_EQ(register_widget_definition(nullptr, rival), kPruliAlreadySet);
  const void* found = nullptr;
  uint32_t handle = 0;
  ASSERT_EQ(get_widget_definition_from_string(nullptr, "Gauge", &handle, &found), 0);
  EXPECT_EQ(found, first);

  // Fills the slots that "Gauge" left. The numbers fall from 100, and as text "W100" sorts before
  // "W98" and "W98" before "W99", so the insertions land at different places in the list.
  for (int i = 0; i + 1 < PRULI_MAX_REGISTERED_WIDGETS; i++) {
    ASSERT_EQ(Register(Make("W" + std::to_string(100 - i))), 0) << i;
  }
  // The name is new, so neither the repeat nor the rival rule applies and the full table is what
  // refuses it.
  EXPECT_EQ(register_widget_definition(nullptr, Make("W1")), kPruliNoMemory);
  // The list stays sorted whatever the order of registration.
  const pruliwidgetdefinition* previous = nullptr;
  for (int i = 0;; i++) {
    const pruliwidgetdefinition* definition = nullptr;
    int result = get_widget_definition_by_index(i, &definition);
    if (result == kPruliNotFound) break;
    ASSERT_EQ(result, 0);
    if (definition == nullptr) continue;  // a built-in not in this build
    // Strictly less, so a duplicate name would fail here as well as a misplaced one.
    if (previous != nullptr) {
      EXPECT_LT(strcmp(previous->name, definition->name), 0);
    }
    previous = definition;
  }
  EXPECT_EQ(check_event_handlers(nullptr), 0);
}

TEST_F(RegistryTest, BuiltInNamesKeepTheirHandlesWhileTheirDefinitionsAreMissing) {
  // Missing: the name answers "not found" and cannot be taken.
  const void* found = nullptr;
  // Starts at 1 so that the 0 expected below must have been written by the call.
  uint32_t handle = 1;
  EXPECT_EQ(get_widget_definition_from_string(nullptr, "Clock", &handle, &found), kPruliNotFound);
  EXPECT_EQ(handle, 0u);
  // The handle belongs to entry 5, since 0xFF01 + 5 = 0xFF06. It is in the built-in range, so the
  // null view is not needed.
  EXPECT_EQ(get_widget_definition_from_handle(nullptr, 0xFF06, &found), kPruliNotFound);
  EXPECT_EQ(register_widget_definition(nullptr, Make("Clock")), kPruliAlreadySet);
  uint32_t before = 0;
  ASSERT_EQ(get_svgml_widget_set_checksum(nullptr, &before), 0);

  // A stand-in "Clock" bound to its entry: index 5, handle 0xFF06.
  pruliwidgetdefinition clock = Definition("Clock");
  ASSERT_EQ(bind_builtin_widget_definition(&clock), 0);
  EXPECT_EQ(HandleOf("Clock"), 0xFF06u);
  EXPECT_EQ(get_widget_definition_from_handle(nullptr, 0xFF06, &found), 0);
  EXPECT_EQ(found, &clock);
  // The bound built-in is found by name with the same callback, so this succeeds and adds nothing
  // to the registered table; TearDown has nothing to remove.
  EXPECT_EQ(register_widget_definition(nullptr, &clock), 0);  // its own handler
  pruliwidgetdefinition rival = Definition("Clock", Other);
  EXPECT_EQ(register_widget_definition(nullptr, &rival), kPruliAlreadySet);
  EXPECT_EQ(bind_builtin_widget_definition(&rival), kPruliAlreadySet);
  // Binding works only for names in the built-in table, unlike registration, which takes new
  // names.
  pruliwidgetdefinition stranger = Definition("Stranger");
  EXPECT_EQ(bind_builtin_widget_definition(&stranger), kPruliInvalid);
  EXPECT_EQ(check_event_handlers(nullptr), 0);
  uint32_t with_clock = 0;
  ASSERT_EQ(get_svgml_widget_set_checksum(nullptr, &with_clock), 0);
  // An unbound built-in is skipped by the checksum, so binding one adds its version.
  EXPECT_NE(with_clock, before);
  // The definition is a local variable, so it must leave the built-in table before the test
  // returns.
  EXPECT_EQ(unbind_builtin_widget_definition(&clock), 0);
  EXPECT_EQ(unbind_builtin_widget_definition(&clock), kPruliInvalid);

  // The names are in the order the handles require.
  const char* const* names = get_builtin_widget_names();
  EXPECT_STREQ(names[0], "AlignedArc");
  EXPECT_STREQ(names[11], "LottiePlayer");
  EXPECT_STREQ(names[14], "SpriteImage");
  EXPECT_EQ(find_builtin_widget_name("SpriteImage"), 14);
  EXPECT_EQ(find_builtin_widget_name("Sprite Image"), -1);
}

TEST_F(RegistryTest, HandlesFollowTheDeviceListAndNamesResolveThroughTheView) {
  pruliwidgetdefinition a = Definition("Alpha"), b = Definition("Beta"), c = Definition("Gamma");
  const pruliwidgetdefinition* device[] = {&a, &b, &c};
  tivro_vendor_widget_list = device;
  tivro_vendor_widget_count = 3;
  pruliwidgetdefinition& mine = *Make("Mine");
  ASSERT_EQ(Register(&mine), 0);
  // Device widgets are numbered by position from 0xFF10, so "Gamma" at index 2 gets 0xFF12. "Mine"
  // is the first registered widget and follows the three of them: 0xFF10 + 3 = 0xFF13.
  EXPECT_EQ(HandleOf("Alpha"), 0xFF10u);
  EXPECT_EQ(HandleOf("Gamma"), 0xFF12u);
  EXPECT_EQ(HandleOf("Mine"), 0xFF13u);
  EXPECT_EQ(HandleOf("Nobody"), 0u);

  const void* found = nullptr;
  EXPECT_EQ(get_widget_definition_from_handle(nullptr, 0xFF13, &found), 0);
  EXPECT_EQ(found, &mine);
  EXPECT_EQ(get_widget_definition_from_handle(nullptr, 0xFF11, &found), 0);
  EXPECT_EQ(found, &b);
  // The four cases are the two reserved ends, the handle one past "Mine", and the first built-in,
  // whose definition is not bound. The output is cleared each time, although the lookup before had
  // set it.
  for (uint32_t handle : {0u, 0xFFFFu, 0xFF14u, 0xFF01u}) {
    EXPECT_EQ(get_widget_definition_from_handle(nullptr, handle, &found), kPruliNotFound) << handle;
    EXPECT_EQ(found, nullptr);
  }
  uint32_t out_handle = 0;
  // An empty name is a wrong argument, not a name that was not found.
  EXPECT_EQ(get_widget_definition_from_string(nullptr, "", &out_handle, &found), kPruliInvalid);

  const pruliwidgetdefinition* by_index = nullptr;
  // The index counts the missing built-ins too, so "Mine" comes after PRULI_BUILTIN_WIDGET_MAX
  // entries and three device widgets.
  EXPECT_EQ(get_widget_definition_by_index(PRULI_BUILTIN_WIDGET_MAX + 3, &by_index), 0);
  EXPECT_EQ(by_index, &mine);
  EXPECT_EQ(get_widget_definition_by_index(PRULI_BUILTIN_WIDGET_MAX + 4, &by_index), kPruliNotFound);
  EXPECT_EQ(get_widget_definition_by_index(-1, &by_index), kPruliInvalid);
  EXPECT_EQ(check_event_handlers(nullptr), 0);

  // A device list out of name order fails the start-up check.
  const pruliwidgetdefinition* unordered[] = {&b, &a};
  tivro_vendor_widget_list = unordered;
  tivro_vendor_widget_count = 2;
  EXPECT_EQ(check_event_handlers(nullptr), kPruliInvalid);

  EXPECT_EQ(unregister_widget_definition(nullptr, &mine), 0);
  EXPECT_EQ(unregister_widget_definition(nullptr, &mine), kPruliInvalid);
  // The widget is already gone, so TearDown must not unregister it again.
  registered_.clear();
}

TEST_F(RegistryTest, AttributeNamesStartWithTheWidgetName) {
  struct Case {
    const char* name;
    uint32_t defined;
    int result;
  } cases[] = {
      {"dial.speed", 1, 0},        {"_speed", 1, 0},  // deprecated but accepted
      {"speed", 1, kPruliInvalid}, {"dialx.speed", 1, kPruliInvalid},
      {"", 1, kPruliInvalid},      {"", 0, 0},  // a removed entry is not checked
  };
  // The cases differ in the name and the defined mark alone. "dialx.speed" shows that sharing the
  // first letters is not enough: the period must follow the widget's name directly.
  for (const Case& c : cases) {
    pruliwidgetattribute attribute{c.name, 0x3FF, nullptr, nullptr, 0, 0, 4, 0, c.defined};
    pruliwidgetdefinition definition = Definition("dial");
    definition.attributes = &attribute;
    definition.attribute_count = 1;
    definition.data_size = 8;
    EXPECT_EQ(check_widget_specific_attribute_names(&definition), c.result) << c.name;
  }
}

TEST_F(RegistryTest, VersionsAndTheChecksumFollowTheIncludedLayout) {
  // The layout places the speed in bytes 0 to 3, the state in byte 4 and the field in bytes 12 to
  // 15 of 20. The third attribute is marked as not defined and serves as the excluded entry below.
  const pruliwidgetenum states[] = {{0, "off"}, {1, "on"}};
  pruliwidgetattribute attributes[] = {
      {"dial.speed", 0x3FF, nullptr, nullptr, 0, 0, 4, 0, 1},
      {"dial.state", 0x1FF, nullptr, states, 0, 4, 1, sizeof(states), 1},
      {"dial.old", 0x3FF, nullptr, nullptr, 0, 8, 4, 0, 0},
  };
  pruliwidgetfield fields[] = {{"", "_field_angle", 12, 4, 1}};
  pruliwidgetdefinition& dial = *Make("dial");
  dial.attributes = attributes;
  dial.attribute_count = 3;
  dial.fields = fields;
  dial.field_count = 1;
  dial.data_size = 20;
  ASSERT_EQ(Register(&dial), 0);

  // Computes the value afresh on each call, so the lambda can be compared before and after the
  // definition is edited in place.
  auto version = [&] {
    uint32_t value = 0;
    EXPECT_EQ(get_widget_version(nullptr, &dial, &value), 0);
    return value;
  };
  auto checksum = [&] {
    uint32_t value = 0;
    EXPECT_EQ(get_svgml_widget_set_checksum(nullptr, &value), 0);
    return value;
  };
  uint32_t base_version = version();
  uint32_t base_checksum = checksum();
  // The two low bits of a version are fixed at binary 10, whatever the hash.
  EXPECT_EQ(base_version & 3u, 2u);

  // Each included change moves both; the excluded entry moves neither.
  std::vector<std::function<void(bool)>> changes = {
      [&](bool on) { attributes[0].offset = on ? 16 : 0; },
      [&](bool on) { attributes[0].size = on ? 2 : 4; },
      [&](bool on) { attributes[0].type = on ? 0x7FF : 0x3FF; },
      [&](bool on) { attributes[0].name = on ? "dial.pace" : "dial.speed"; },
      [&](bool on) { attributes[1].enumeration_size = on ? sizeof(states[0]) : sizeof(states); },
      [&](bool on) { fields[0].offset = on ? 16 : 12; },
      [&](bool on) { dial.data_size = on ? 24 : 20; },
  };
  // Each change is undone before the next one, so every comparison is against the base layout with
  // a single difference.
  for (size_t i = 0; i < changes.size(); i++) {
    changes[i](true);
    EXPECT_NE(version(), base_version) << i;
    EXPECT_NE(checksum(), base_checksum) << i;
    changes[i](false);
  }
  attributes[2].offset = 100;
  attributes[2].name = "dial.older";
  EXPECT_EQ(version(), base_version);
  EXPECT_EQ(checksum(), base_checksum);

  // The schema version of compiled markup follows the widget set.
  pruli::testing::FakeHost host;
  gluecontext* ctx = glueCreate(&host);
  ASSERT_NE(ctx, nullptr);
  // The context gets the checksum as a callback, and get_svgml_version reaches the widget set
  // through it. Changing data_size from 20 to 24 must therefore change the schema version, and
  // going back must restore it.
  ASSERT_EQ(glueSetWidgetSetChecksumCallback(ctx, get_svgml_widget_set_checksum), 0);
  int64_t schema = get_svgml_version(ctx);
  dial.data_size = 24;
  EXPECT_NE(get_svgml_version(ctx), schema);
  dial.data_size = 20;
  EXPECT_EQ(get_svgml_version(ctx), schema);
  EXPECT_EQ(glueDelete(ctx), 0);
}

// A widget in the running event loop.
constexpr uint32_t kMarkupMouseMoveForTest = 5;

struct Delivery {
  uint32_t source, target;
  int32_t event, z;
};
// A widget callback is a plain function pointer without user data, so what it hears goes into a
// global that SetUp empties for each test.
std::vector<Delivery> g_deliveries;

int Record(svgml*, uint32_t source, uint32_t target, int64_t, int32_t event, int32_t, intptr_t, intptr_t z) {
  // The last argument is narrowed to 32 bits for storing; the tests read only small numbers from
  // it, such as a phase or a value.
  g_deliveries.push_back({source, target, event, static_cast<int32_t>(z)});
  return 0;
}

std::vector<int> g_view_events;
int ViewCallback(svgml*, uint32_t, void*, int64_t, int event, int32_t, intptr_t, intptr_t) {
  g_view_events.push_back(event);
  return 0;
}

class WidgetLoopTest : public RegistryTest {
 protected:
  void SetUp() override {
    g_deliveries.clear();
    g_view_events.clear();
    ctx = glueCreate(&host);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(glue_main_init(ctx, 0, nullptr), 0);
    // The definition is a member because the registry keeps a pointer to it until TearDown.
    widget = Definition("testwidget", Record);
    ASSERT_EQ(pruliRegisterWidgetDefinition(nullptr, &widget), 0);
    // Added by hand, since the registration went through the public call and not through Register.
    registered_.push_back(&widget);
  }
  void TearDown() override {
    // The context is closed and deleted while the widget is still registered; the base class
    // unregisters it only afterwards.
    EXPECT_EQ(glueCloseEvent(ctx, host.monotonic_ms), 0);
    EXPECT_EQ(glueDelete(ctx), 0);
    RegistryTest::TearDown();
  }
  int InEntry(std::function<int()> work) { return pruli::testing::InEntry(ctx, host.monotonic_ms, std::move(work)); }

  // section#root(section#w type='testwidget' (rect#r))
  svgml* View() {
    svgml* view = nullptr;
    InEntry([&] {
      view =
          create_root_svgml(event_top_view(ctx), ctx, 400, 400, 0, nullptr, ViewCallback, nullptr, post_event_handler);
      if (view == nullptr) return static_cast<int>(kPruliNoMemory);
      pruli_strlcpy(view->record->path, "w.svgml", sizeof(view->record->path));
      // The tree is built in the reading state, and update_svgml_state follows each change of the
      // flag, here and when it is cleared below.
      view->state_flags |= SVGML_STATE_READING;
      update_svgml_state(view);
      uint32_t root = get_xml_elem_handle(view, view->first_offset);
      uint32_t element = append_xml_elem_to_svgml_buffer(view, root, SVGML_TYPE_SECTION);
      svgelement* record = get_svgelem(view, element, &widget_offset);
      record->id = create_svgml_name(view, "w");
      uint16_t type = create_svgml_name(view, "testwidget");
      // The element stores its widget type as a 16-bit name of the view. The registry resolves
      // such a number through the view's names, and so finds the definition registered in SetUp.
      memcpy(reinterpret_cast<uint8_t*>(record) + kSvgmlWidgetTypeOffset, &type, sizeof(type));
      uint32_t events = parse_standard_attribute_type("system-events", 13);
      EXPECT_EQ(parse_and_set_xml_elem_attribute(view, element, events, "all", 3), 0);
      uint32_t child = append_xml_elem_to_svgml_buffer(view, element, SVGML_TYPE_RECT);
      get_svgelem(view, child, &child_offset)->id = create_svgml_name(view, "r");
      // Read again after the child has been appended, so that the tests hold the widget's offset
      // in the finished tree.
      get_svgelem(view, element, &widget_offset);
      view->state_flags &= ~static_cast<uint32_t>(SVGML_STATE_READING);
      update_svgml_state(view);
      // The handles made while building end here, so the fixture keeps offsets and each test asks
      // for a new handle inside its own entry.
      delete_temporary_handles(ctx);
      return 0;
    });
    return view;
  }

  pruli::testing::FakeHost host;
  gluecontext* ctx = nullptr;
  pruliwidgetdefinition widget{};
  uint32_t widget_offset = 0, child_offset = 0;
};

TEST_F(WidgetLoopTest, TheWidgetCallbackHearsTheLoadEventInBothPhases) {
  svgml* view = View();
  ASSERT_NE(view, nullptr);
  InEntry([&] {
    // The event is sent to the root, yet the widget below it must hear it. The view's markup
    // number for the event reaches the callback as the public number 8.
    return send_system_event(view, view->first_offset, EVENT_TIME_NOW, kMarkupLoad, PRULI_UNDEFINED, PRULI_UNDEFINED,
                             PRULI_UNDEFINED, 0);
  });
  constexpr int32_t kEngineLoad = 8;
  ASSERT_EQ(g_deliveries.size(), 2u);
  for (size_t i = 0; i < 2; i++) {
    EXPECT_EQ(g_deliveries[i].event, kEngineLoad);
    // The last argument carries the phase: 1 in the first delivery, 2 in the second.
    EXPECT_EQ(g_deliveries[i].z, static_cast<int32_t>(i + 1));
    EXPECT_EQ(g_deliveries[i].source, static_cast<uint32_t>(kEventSystem));
    EXPECT_NE(g_deliveries[i].target, widget_offset);  // a handle, not the offset
  }
}

TEST_F(WidgetLoopTest, SetValueReachesTheWidget) {
  svgml* view = View();
  ASSERT_NE(view, nullptr);
  InEntry([&] {
    // The handle is made inside the entry that uses it, from the offset the fixture saved.
    uint32_t element = get_xml_elem_handle(view, widget_offset);
    EXPECT_EQ(pruliSetWidgetValue(view, element, 77, 1), 0);
    return 0;
  });
  ASSERT_EQ(g_deliveries.size(), 1u);
  EXPECT_EQ(g_deliveries[0].z, 77);
  // Outside the loop the guard reports 13 and the call goes on: null fails.
  EXPECT_EQ(pruliSetWidgetValue(view, 0, 1, 1), kPruliInvalid);
}

TEST_F(WidgetLoopTest, ByDefaultChildrenInteractionsGoToTheWidgetsParent) {
  svgml* view = View();
  ASSERT_NE(view, nullptr);
  // Drops what the view callback heard while the tree was being built, so that the check below
  // sees this test's events alone.
  g_view_events.clear();
  InEntry([&] {
    EXPECT_EQ(default_widget_event(view, child_offset, widget_offset, EVENT_TIME_NOW, kMarkupMouseMoveForTest, 1, 2, 3),
              0);
    EXPECT_EQ(default_widget_event(view, child_offset, widget_offset, EVENT_TIME_NOW, kMarkupLoad, 0, 0, 1), 0);
    return 0;
  });
  EXPECT_TRUE(g_view_events.empty());
  // "activate" from the child is posted to the root, which leaves it to the
  // view.
  InEntry([&] { return default_widget_event(view, child_offset, widget_offset, EVENT_TIME_NOW, 17, 0, 0, 0); });
  EXPECT_EQ(g_view_events.size(), 1u);
  // A value change of the named widget marks its parent's change bits.
  InEntry([&] {
    EXPECT_EQ(default_widget_event(view, kEventSystem, widget_offset, EVENT_TIME_NOW, kMarkupSetValue, 0, 0, 5), 0);
    // The widget's parent is the root, at first_offset. Bit 0x10 of its change flags byte must be
    // set once the value request has been handled.
    EXPECT_NE(
        reinterpret_cast<const uint8_t*>(get_svgml_elem(view, view->first_offset, 0))[kSvgmlChangeFlagsOffset] & 0x10,
        0);
    return 0;
  });
}

TEST_F(WidgetLoopTest, EventStylesSwapTheOppositeStateWord) {
  svgml* view = View();
  ASSERT_NE(view, nullptr);
  // Events 18 to 21 bring in "focusin", "focusout", "selected" and "unselected". The opposite word
  // is removed wherever it stands and the new one goes to the end, so "focusout big focusout"
  // becomes "big focusin". A word already present is not doubled: "selected unselected" becomes
  // "selected".
  struct Case {
    const char* before;
    uint32_t event;
    const char* after;
  } cases[] = {
      {"big focusout", 18, "big focusin"},
      {"focusout big focusout", 18, "big focusin"},
      {"big", 18, "big"},  // neither word: unchanged
      {"unselected x", 20, "x selected"},
      {"selected unselected", 20, "selected"},
      {"x selected", 21, "x unselected"},
      {"focusin", 19, "focusout"},
  };
  uint32_t class_attribute = parse_standard_attribute_type("class", 5);
  for (const Case& c : cases) {
    InEntry([&] {
      uint32_t element = get_xml_elem_handle(view, widget_offset);
      EXPECT_EQ(parse_and_set_xml_elem_attribute(view, element, class_attribute, c.before,
                                                 static_cast<int>(strlen(c.before))),
                0);
      EXPECT_EQ(apply_event_style(view, widget_offset, c.event), 0) << c.before;
      const svgelement* record = get_svgml_elem(view, widget_offset, 0);
      // The class is stored as a name of the view, so it is turned back into text for the
      // comparison.
      EXPECT_STREQ(get_svgml_name(view, record->class_name), c.after) << c.before;
      return 0;
    });
  }
  InEntry([&] {
    // 22 is one past the four state events and must be refused.
    EXPECT_EQ(apply_event_style(view, widget_offset, 22), kPruliInvalid);
    return 0;
  });
}

}  // namespace

namespace {

// Texts and images reach a widget's text and image children through the
// pointer-wide arguments, whole and unclipped on a 64-bit host.
TEST_F(WidgetLoopTest, TextAndImageRequestsReachTheWidgetsChildren) {
  svgml* view = View();
  ASSERT_NE(view, nullptr);
  uint32_t text_offset = 0, image_offset = 0;
  InEntry([&] {
    view->state_flags |= SVGML_STATE_READING;
    update_svgml_state(view);
    uint32_t widget_handle = get_xml_elem_handle(view, widget_offset);
    uint32_t image = append_xml_elem_to_svgml_buffer(view, widget_handle, parse_xml_elem_tag_type("image", 5));
    get_svgelem(view, image, &image_offset);
    uint32_t text = append_xml_elem_to_svgml_buffer(view, widget_handle, SVGML_TYPE_TEXT);
    EXPECT_EQ(set_text_buffer_attribute(view, text, "hello world", 11, 0, nullptr), 0);
    get_svgelem(view, text, &text_offset);
    // The image and the text were appended below the widget, so its offset is read again before
    // the requests use it.
    get_svgelem(view, widget_handle, &widget_offset);
    view->state_flags &= ~static_cast<uint32_t>(SVGML_STATE_READING);
    update_svgml_state(view);
    delete_temporary_handles(ctx);
    return 0;
  });
  ASSERT_NE(text_offset, 0u);
  // For the reading requests x is the room in bytes, y points to the length to fill in and z to
  // the buffer. The setting requests use x for the text length and z for the text.
  auto request = [&](uint32_t event, int32_t x, intptr_t y, intptr_t z) {
    return InEntry(
        [&] { return default_widget_event(view, kEventSystem, widget_offset, EVENT_TIME_NOW, event, x, y, z); });
  };
  // "gettext" into 5 bytes: four characters and the NUL.
  char small[5] = {'x', 'x', 'x', 'x', 'x'};
  // Starts at -1 so that the 4 expected below must have been written. It counts the characters
  // copied, not the 11 of the whole text.
  int32_t length = -1;
  EXPECT_EQ(request(61, 5, reinterpret_cast<intptr_t>(&length), reinterpret_cast<intptr_t>(small)), 0);
  EXPECT_EQ(std::string(small), "hell");
  EXPECT_EQ(length, 4);
  // "settext" replaces it (references decoded) and tells the parent.
  const char text[] = "a &amp; b";
  InEntry([&] {
    // 60 is the markup number of "settext", whose public number is 53. The length 9 counts the
    // source bytes, with "&amp;" as five of them; reading it back gives the five characters "a &
    // b".
    EXPECT_EQ(default_widget_event(view, kEventSystem, widget_offset, EVENT_TIME_NOW, 60, 9, PRULI_UNDEFINED,
                                   reinterpret_cast<intptr_t>(text)),
              0);
    const svgelement* root = get_svgml_elem(view, view->first_offset, 0);
    EXPECT_NE(root, nullptr);
    // EXPECT_NE does not end the test, so the pointer is tested again before it is read.
    if (root != nullptr) {
      EXPECT_NE(reinterpret_cast<const uint8_t*>(root)[kSvgmlChangeFlagsOffset] & 0x10, 0);
    }
    return 0;
  });
  char whole[32] = {};
  // A y of 0 asks for the text without its length.
  EXPECT_EQ(request(61, sizeof(whole), 0, reinterpret_cast<intptr_t>(whole)), 0);
  EXPECT_EQ(std::string(whole), "a & b");
  // A room of 0 and a missing buffer are refused.
  EXPECT_EQ(request(61, 0, 0, reinterpret_cast<intptr_t>(whole)), kPruliInvalid);
  EXPECT_EQ(request(61, 8, 0, 0), kPruliInvalid);

  // "setimage" and "getimage" on the image child.
  const char href[] = "face.png";
  // The request goes to the widget, which has both an image and a text child; the reference must
  // end up on the image. Its length of 8 comes back below without the NUL.
  EXPECT_EQ(request(62, 8, PRULI_UNDEFINED, reinterpret_cast<intptr_t>(href)), 0);
  char image[16] = {};
  length = -1;
  EXPECT_EQ(request(63, sizeof(image), reinterpret_cast<intptr_t>(&length), reinterpret_cast<intptr_t>(image)), 0);
  EXPECT_EQ(std::string(image), "face.png");
  EXPECT_EQ(length, 8);
}

}  // namespace

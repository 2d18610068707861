// Trove values and listeners through the public API.
#include <string>

#include "glue/glue.h"
#include "pruliapi/api_test_util.h"
#include "svgml/svgml_buffer.h"
#include "trove/trove.h"

namespace {

using pruliapi_testing::ApiTest;

// Covers reading, writing and listening to trove values by name. The fixture creates a trove,
// attaches it to ctx and keeps the pointer, so a test can act through the API and then look
// directly at the ids and change bits in the store or in the view's record. A name gets its id
// when it is first registered, which writing a value or adding a listener does. Codes are 0 for
// success, 2 for a value never set, 17 for a repeated registration and 22 for a refused argument.
class TroveApiTest : public ApiTest {
 protected:
  // The base setup comes first because the trove is created on ctx and attached to it.
  void SetUp() override {
    ApiTest::SetUp();
    store = create_trove(ctx);
    glueSetTrove(ctx, store);
  }
  // Builds a u32 record with the low byte first. Only the two lowest bytes are filled, so values
  // must stay below 65536: 300 becomes 44 and 1, as 44 + 1 * 256 = 300.
  static trove_value_block U32(uint32_t value) {
    trove_value_block block{};
    block.value[0] = static_cast<uint8_t>(value);
    block.value[1] = static_cast<uint8_t>(value >> 8);
    block.type = kTroveU32;
    return block;
  }
  // Looks the name up first, so a name the store does not know reports false rather than failing.
  bool Changed(const char* name) {
    int id = 0;
    return get_trove_value_id(store, name, &id) == 0 && is_trove_id_set(&store->changed_ids, id);
  }
  trove* store = nullptr;
};

TEST_F(TroveApiTest, ValuesAreReadAndWritten) {
  Face("<svg id='top'/>");
  // Never set: 2, a zero record and no error line.
  trove_value_block out = U32(9);
  host.log().Clear();
  EXPECT_EQ(pruliGetTroveValue(view, "steps", &out), 2);
  // `out` went in as a u32 holding 9, so the zeros show that the record is cleared when there is
  // no value.
  EXPECT_EQ(out.type, 0);
  EXPECT_EQ(out.value[0], 0);
  EXPECT_FALSE(Logged("Error")) << Lines();

  const trove_value_block steps = U32(300);
  EXPECT_EQ(pruliSetTroveValue(view, "steps", &steps, 0), 0);
  EXPECT_EQ(pruliGetTroveValue(view, "steps", &out), 0);
  EXPECT_EQ(out.type, kTroveU32);
  // The shift binds tighter than the or: 44 | (1 << 8) = 300.
  EXPECT_EQ(out.value[0] | out.value[1] << 8, 300);
  int id = -1;
  ASSERT_EQ(get_trove_value_id(store, "steps", &id), 0);
  // Blanked so that the 300 below has to come from the read by id and not from the read by name.
  out = trove_value_block{};
  EXPECT_EQ(pruliGetTroveValueById(view, id, &out), 0);
  EXPECT_EQ(out.value[0] | out.value[1] << 8, 300);
  EXPECT_STREQ(pruliGetTroveNameByIndex(view, 0), "steps");
  // Set but listened to by nothing: not in use; past the slots: reported.
  EXPECT_EQ(pruliIsTroveValueUsedByIndex(view, 0), 0);
  host.log().Clear();
  // The return value is 0 here as well, so only the log line separates a bad index from an unused
  // value.
  EXPECT_EQ(pruliIsTroveValueUsedByIndex(view, 128), 0);
  EXPECT_TRUE(Logged("Trove index out of range"));

  struct Case {
    const char* what;
    const char* name;
    trove_value_block value;
    const char* log;
  };
  const Case refused[] = {
      {"type byte 0", "steps", trove_value_block{}, "Value type is not defined"},
      {"empty name", "", U32(1), "Name and value must not be null"},
  };
  for (const Case& c : refused) {
    host.log().Clear();
    // Both refusals share the code 22; the log text tells which argument was at fault.
    EXPECT_EQ(pruliSetTroveValue(view, c.name, &c.value, 0), 22) << c.what;
    EXPECT_TRUE(Logged(c.log)) << c.what;
  }
  EXPECT_EQ(pruliGetTroveValue(view, "steps", nullptr), 22);
  EXPECT_TRUE(Logged("Name or value must not be null"));
}

// Mode 0 marks a value changed only when it differs; 7 acts as 0; 1 marks it
// always, 2 never.
TEST_F(TroveApiTest, ModesOfAWrite) {
  Face("<svg id='top'/>");
  const trove_value_block value = U32(5);
  // Stores the 5 once up front, so that each write in the loop repeats an equal value and the mode
  // alone decides about the mark.
  ASSERT_EQ(pruliSetTroveValue(view, "hr", &value, 0), 0);
  struct Case {
    int mode;
    bool changed;
  };
  const Case cases[] = {{0, false}, {7, false}, {1, true}, {2, false}};
  for (const Case& c : cases) {
    // Cleared in each round, otherwise the mark left by mode 1 would still be set when mode 2 is
    // checked.
    store->changed_ids = trove_id_set{};
    EXPECT_EQ(pruliSetTroveValue(view, "hr", &value, c.mode), 0);
    EXPECT_EQ(Changed("hr"), c.changed) << "mode " << c.mode;
  }
}

TEST_F(TroveApiTest, ChangeIdAndListeners) {
  Face("<svg id='top'><dial id='w'/></svg>");
  int32_t id = 0;
  EXPECT_EQ(pruliGetTroveChangeId(view, 33, 0x1000000, 12, 0, &id), 0);
  EXPECT_EQ(id, 12);
  // Just the third argument differs from the accepted call. The refusal also replaces the 12 still
  // held in `id`.
  EXPECT_EQ(pruliGetTroveChangeId(view, 33, 0x1000001, 12, 0, &id), 22);
  EXPECT_EQ(id, PRULI_UNDEFINED);

  EXPECT_EQ(pruliAddTroveListener(view, "steps"), 0);
  EXPECT_EQ(pruliAddTroveListener(view, "steps"), 17);
  int steps = -1;
  ASSERT_EQ(get_trove_value_id(store, "steps", &steps), 0) << "the name was registered";
  // A view's listeners are kept as bits in its own id set, indexed by the id the store gave the
  // name.
  EXPECT_TRUE(is_trove_id_set(&view->record->own, steps));
  EXPECT_EQ(pruliRemoveTroveListener(view, "steps"), 0);
  EXPECT_FALSE(is_trove_id_set(&view->record->own, steps));
  // Removing a listener for an unknown name succeeds, whereas adding one with an empty name is
  // refused.
  EXPECT_EQ(pruliRemoveTroveListener(view, "never-registered"), 0);
  EXPECT_EQ(pruliAddTroveListener(view, ""), 22);

  // A widget element listens to values; the pseudo-elements cannot.
  const uint32_t widget = Id("w");
  EXPECT_EQ(pruliAddTroveValueListener(view, widget, "hr"), 0);
  EXPECT_EQ(pruliAddTroveValueListener(view, widget, "hr"), 17);
  EXPECT_EQ(pruliRemoveTroveValueListener(view, widget, "hr"), 0);
  host.log().Clear();
  EXPECT_EQ(pruliAddTroveValueListener(view, PRULI_APPLICATION_ELEMENT, "hr"), 22);
  EXPECT_TRUE(Logged("Element must be valid element type"));
}

// Serves as a non-null address to register; its result plays no part in the checks.
int Callback(svgml*, uint32_t, uint32_t, void*, int64_t, int, int, const char*, const trove_value*,
             void*) {
  return 0;
}

TEST_F(TroveApiTest, OneTroveCallbackAView) {
  Face("<svg id='top'/>");
  int data = 0;
  EXPECT_EQ(pruliRegisterTroveCallback(view, Callback, &data), 0);
  EXPECT_EQ(pruliRegisterTroveCallback(view, Callback, &data), 17);
  // User data without a callback is refused. Clearing the registration takes null for both, as in
  // the next call.
  EXPECT_EQ(pruliRegisterTroveCallback(view, nullptr, &data), 22);
  EXPECT_EQ(pruliRegisterTroveCallback(view, nullptr, nullptr), 0);
  EXPECT_EQ(view->record->trove_callback, nullptr);
}

}  // namespace

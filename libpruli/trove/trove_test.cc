/*
 * Exercises the trove's C interface against a fake host, from write modes and signalling to
 * pausing, closing and printing. The fixture creates a context with its mutex, attaches a new
 * trove, and detaches and deletes both after each test. Values go in as blocks built by two small
 * helpers; changes come out through a callback that records the names delivered. Result codes are
 * compared as plain numbers: here 2 answers an absent name, 12 a full table, 13 a refused name and
 * 22 a bad argument.
 */
#include "trove/trove.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "glue/glue.h"
#include "log/log.h"
#include "testing/fake_host.h"

namespace {

// The block starts zeroed, so its timestamp is 0 and a write with it is stamped with the current
// time.
trove_value_block S32(int32_t v) {
  trove_value_block b{};
  std::memcpy(b.value, &v, sizeof(v));
  b.type = kTroveS32;
  return b;
}

trove_value_block Float(float v) {
  trove_value_block b{};
  std::memcpy(b.value, &v, sizeof(v));
  b.type = kTroveFloat;
  return b;
}

struct Delivered {
  std::vector<std::string> names;
};

// The user pointer must be a Delivered; Changes hands it through get_trove_changes, so names
// arrive in delivery order.
int Collect(trove*, const char* name, int, const trove_value*, int, int64_t, void* user) {
  static_cast<Delivered*>(user)->names.emplace_back(name);
  return 0;
}

class TroveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = glueCreate(nullptr);
    ASSERT_EQ(glueInitMultithreadingMutex(ctx), 0);
    store = create_trove(ctx);
    ASSERT_NE(store, nullptr);
    glueSetTrove(ctx, store);
  }
  void TearDown() override {
    // The context must let go of the trove before the trove is deleted, or it would keep a
    // dangling pointer.
    glueSetTrove(ctx, nullptr);
    delete_trove(store);
    EXPECT_EQ(glueDelete(ctx), 0);
    // Checked only after glueDelete, so that what the context itself releases is counted too.
    EXPECT_EQ(host.Outstanding(), 0u);
  }
  // Takes the pending batch and returns its ids. Tests also call it just to empty the batch, so
  // that marks seen later come from later writes.
  trove_id_set Changes(Delivered* delivered = nullptr) {
    Delivered ignored;
    trove_id_set changed{};
    EXPECT_EQ(get_trove_changes(store, Collect, 0, delivered != nullptr ? delivered : &ignored, &changed), 0);
    return changed;
  }
  pruli::testing::FakeHost host;
  gluecontext* ctx = nullptr;
  trove* store = nullptr;
};

TEST_F(TroveTest, WriteModesMarkChanges) {
  trove_value_block seven = S32(7);
  // first_changed and second_changed are the reported difference in value, the marked pair the bit
  // in changed_ids. They part ways for kTroveSetAlways: writing 7 over 7 reports 0 but still marks
  // the id.
  struct Case {
    int mode;
    int first_changed, second_changed;
    bool first_marked, second_marked;
  } cases[] = {
      {kTroveSetIfChanged, 1, 0, true, false},
      {kTroveSetAlways, 1, 0, true, true},
      {kTroveSetSilently, 1, 0, false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A new name for each mode makes the first write a real change, from undefined to 7.
    std::string name = "value" + std::to_string(n++);
    int changed = -1;
    ASSERT_EQ(set_trove_value(store, name.c_str(), &seven, c.mode, &changed), 0);
    EXPECT_EQ(changed, c.first_changed) << c.mode;
    int id;
    ASSERT_EQ(get_trove_value_id(store, name.c_str(), &id), 0);
    EXPECT_EQ(is_trove_id_set(&store->changed_ids, id) == 1, c.first_marked) << c.mode;
    Changes();
    ASSERT_EQ(set_trove_value(store, name.c_str(), &seven, c.mode, &changed), 0);
    EXPECT_EQ(changed, c.second_changed) << c.mode;
    EXPECT_EQ(is_trove_id_set(&store->changed_ids, id) == 1, c.second_marked) << c.mode;
    Changes();
  }
  trove_value_block out;
  ASSERT_EQ(get_trove_value(store, "value0", &out), 0);
  EXPECT_EQ(out.timestamp, host.epoch_ms);  // written "now"
  EXPECT_EQ(set_trove_value(store, "value0", &seven, 3, nullptr), 22);
}

TEST_F(TroveTest, TenWritesRaiseOneSignalAndDeliverOnlyUsedIds) {
  for (int i = 0; i < 10; ++i) {
    trove_value_block v = S32(i);
    ASSERT_EQ(set_trove_value(store, ("id" + std::to_string(i)).c_str(), &v, kTroveSetIfChanged, nullptr), 0);
  }
  EXPECT_EQ(host.signals, std::vector<int>{7});
  trove_id_set active{}, system{};
  // Ids follow the order of registration, so 2 and 5 are id2 and id5. One is active and the other
  // a system id; either is enough for delivery.
  trove_enable_id(&active, 2, 1);
  trove_enable_id(&system, 5, 1);
  set_active_trove_ids(store, &active, &system, nullptr);
  Delivered delivered;
  trove_id_set changed = Changes(&delivered);
  EXPECT_EQ(delivered.names, (std::vector<std::string>{"id2", "id5"}));
  // 0x3FF has bits 0 to 9 set: the returned set holds changed ids even when no callback was made
  // for them.
  EXPECT_EQ(changed.words[0], 0x3FFu);  // all ten are listed
  // The next write signals again.
  trove_value_block v = S32(100);
  // Taking the batch above rearmed the signal, so this write adds a second 7.
  set_trove_value(store, "id1", &v, kTroveSetIfChanged, nullptr);
  EXPECT_EQ(host.signals, (std::vector<int>{7, 7}));
}

TEST_F(TroveTest, AFailedSignalLeavesTheValueButNotTheMark) {
  // With the host refusing the signal, the write still returns 0 and stores the value, but both
  // the mark and the signalled flag are taken back.
  host.signal_result = 5;
  trove_value_block v = S32(1);
  EXPECT_EQ(set_trove_value(store, "x", &v, kTroveSetAlways, nullptr), 0);
  EXPECT_EQ(trove_mask_is_any_id_set(&store->changed_ids), 0);
  EXPECT_EQ(store->flags & kTroveChangeSignalled, 0u);
  trove_value_block out;
  EXPECT_EQ(get_trove_value(store, "x", &out), 0);
  EXPECT_EQ(out.value[0], 1);
  store->signal = nullptr;  // no signal at all: the change is not recorded either
  EXPECT_EQ(set_trove_value(store, "y", &v, kTroveSetAlways, nullptr), 0);
  EXPECT_EQ(trove_mask_is_any_id_set(&store->changed_ids), 0);
}

TEST_F(TroveTest, NamesAndCapacity) {
  // 63 characters plus the terminator fill kTroveNameSize exactly; 64 are one too many.
  std::string max_name(63, 'n');
  std::string too_long(64, 'n');
  trove_value_block v = S32(1);
  int id = -5;
  EXPECT_EQ(register_trove_value(store, max_name.c_str(), &v, &id), 0);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(register_trove_value(store, too_long.c_str(), nullptr, &id), 22);
  // The id is overwritten with -1 on failure rather than left at its earlier 0.
  EXPECT_EQ(id, -1);
  EXPECT_EQ(set_trove_value(store, too_long.c_str(), &v, 0, nullptr), 22);
  // The long name already holds id 0, so 127 more names bring the table to its 128 entries.
  for (int i = 1; i < 128; ++i) {
    char name[16];
    snprintf(name, sizeof(name), "k%03d", i);
    ASSERT_EQ(register_trove_value(store, name, nullptr, &id), 0);
    ASSERT_EQ(id, i);  // ids in order of registration
  }
  // A known name is still found in a full table and gives back its old id; only new names get 12.
  EXPECT_EQ(register_trove_value(store, "k003", nullptr, &id), 0);
  EXPECT_EQ(id, 3);
  EXPECT_EQ(set_trove_value(store, "the129th", &v, 0, nullptr), 12);
  EXPECT_EQ(register_trove_value(store, "the129th", nullptr, &id), 12);
  EXPECT_EQ(get_trove_value_count(store), 128);
  // Sorted by name; ids stay with their names.
  EXPECT_STREQ(get_trove_name_by_index(store, 0), "k001");
  // Position and id differ: k001 sorts before the name made of n's, yet keeps id 1 from being
  // registered second.
  EXPECT_EQ(get_trove_id_by_index(store, 0), 1);
  EXPECT_EQ(get_trove_id_by_index(store, 128), -1);
  trove_value_block out;
  EXPECT_EQ(get_trove_value_by_id(store, 0, &out), 0);
  EXPECT_EQ(out.value[0], 1);
  EXPECT_EQ(get_trove_value_by_index(store, 200, &out), 2);
  EXPECT_EQ(get_trove_value(store, "", &out), 2);
  EXPECT_EQ(get_trove_value(store, "absent", &out), 2);
}

TEST(TroveValues, FloatEquality) {
  // The pairs bracket the tolerance: a difference of about 0.000001 at 1.0 is equal, 0.0001 is
  // not. NaN equals NaN here, so rewriting an undefined float is no change.
  struct Case {
    float a, b;
    bool equal;
  } cases[] = {
      {1.0f, 1.000001f, true},      {1.0f, 1.0001f, false},  {NAN, NAN, true},   {INFINITY, INFINITY, true},
      {INFINITY, -INFINITY, false}, {INFINITY, 3.0f, false}, {NAN, 1.0f, false},
  };
  for (const Case& c : cases) {
    trove_value stored{};
    stored.block = Float(c.a);
    trove_value_block block = Float(c.b);
    EXPECT_EQ(is_trove_value_equal(&stored, &block) == 1, c.equal) << c.a << " " << c.b;
  }
  trove_value stored{};
  stored.block = S32(1);
  trove_value_block block = Float(1.0f);
  EXPECT_EQ(is_trove_value_equal(&stored, &block), 0);  // types differ
  stored.block.type = kTroveUndefined;
  block = stored.block;
  EXPECT_EQ(is_trove_value_equal(&stored, &block), 0);
}

TEST_F(TroveTest, PausedTroveKeepsActiveIdsForTheResume) {
  trove_id_set active{}, system{}, toggled{};
  trove_enable_id(&active, 1, 1);
  set_active_trove_ids(store, &active, &system, &toggled);
  // Bit 1 is set because id 1 went from inactive to active.
  EXPECT_EQ(toggled.words[0], 0x2u);
  ASSERT_EQ(set_trove_state(store, 1), 0);
  EXPECT_EQ(is_trove_id_active(store, 1), 0);
  trove_id_set next{};
  trove_enable_id(&next, 4, 1);
  // While paused, the new set is kept for later instead of taking effect; the resume then
  // activates 4, and 1 is gone because the newer set replaced it.
  set_active_trove_ids(store, &next, &system, nullptr);
  EXPECT_EQ(trove_mask_is_any_id_set(&next), 0);  // the caller's set is cleared
  EXPECT_EQ(trove_mask_is_any_id_set(&store->active_ids), 0);
  set_trove_state(store, 0);
  EXPECT_EQ(is_trove_id_active(store, 4), 1);
  EXPECT_EQ(is_trove_id_active(store, 1), 0);
}

TEST_F(TroveTest, ClosedTroveAdmitsOnlyAllowedNames) {
  trove_add_to_allow_list(store, "allowed");
  store->flags |= kTroveClosed;
  trove_value_block v = S32(3);
  int id;
  EXPECT_EQ(set_trove_value(store, "other", &v, 0, nullptr), 13);
  EXPECT_EQ(register_trove_value(store, "other", nullptr, &id), 13);
  EXPECT_EQ(set_trove_value(store, "allowed", &v, 0, nullptr), 0);
  // The refused name left no entry behind.
  EXPECT_EQ(get_trove_value_count(store), 1);
  // Through the host's trove callback: 13 passes without a report.
  glueSetTroveCallback(ctx, set_trove_value_callback);
  EXPECT_EQ(glueSetTroveValueUint8(ctx, "other", 1, 0, 0), 13);
  EXPECT_TRUE(host.exceptions.empty());
  glueSetTrovePermissionCallback(ctx, trove_permission_callback);
  // After the permission callback returns 0 for the name, the same write that gave 13 succeeds.
  EXPECT_EQ(glueGetTrovePermissionCallback(ctx)(ctx, "other"), 0);
  EXPECT_EQ(glueSetTroveValueUint8(ctx, "other", 1, 0, 0), 0);
  reset_trove(store);
  EXPECT_EQ(store->flags, 0u);
  // The reset clears the flags but keeps both entries, allowed and other.
  EXPECT_EQ(get_trove_value_count(store), 2);
}

TEST_F(TroveTest, PrintAndIterate) {
  trove_value_block u8{};
  u8.type = kTroveU8;
  u8.value[0] = 200;
  set_trove_value(store, "battery", &u8, 0, nullptr);
  trove_value_block f = Float(1.5f);
  set_trove_value(store, "scale", &f, 0, nullptr);
  trove_add_to_allow_list(store, "unset");
  trove_id_set all{};
  trove_enable_all_ids(&all);
  ASSERT_EQ(iterate_trove_values(store, 0, &all, print_trove_value, nullptr), 0);
  auto lines = host.log().Texts("pruli");
  ASSERT_EQ(lines.size(), 3u);
  // Names are right-aligned to column 65: 58 spaces and 7 letters here, 60 and 5 below.
  EXPECT_EQ(lines[0], std::string(58, ' ') + "battery  200");
  EXPECT_EQ(lines[1], std::string(60, ' ') + "scale  1.500000");
  EXPECT_EQ(lines[2], std::string(60, ' ') + "unset  undefined");
  EXPECT_EQ(is_trove_id_set(&all, -1), 0);
  // A negative id and one past 127 both read as not set, but leave different error codes.
  EXPECT_EQ(get_error_code(), 22);
  EXPECT_EQ(is_trove_id_set(&all, 128), 0);
  EXPECT_EQ(get_error_code(), 75);
}

}  // namespace

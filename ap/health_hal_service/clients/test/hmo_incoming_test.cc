// What the health-metrics-offload client makes of its nanoapp's messages:
// reassembled batches into events, achieved goals, flush acknowledgements,
// persistent configurations.

#include <gtest/gtest.h>

#include "hmo_fixture.h"

namespace vendor::norvale_hathwick::healthservices::implementation::test {
namespace {

using T = SensorDataType;

// Messages are built in the test and handed straight to the client's OnSensorData, with no daemon
// between them. That is why most of these tests work without a connection; results are read from
// callback_ under its mutex.
class HmoIncomingTest : public HmoFixture {
 protected:
  void SetUp() override {
    HmoFixture::SetUp();
    // The types start out as unknown, so the first batch has a change to available to report.
    OnAvailabilityUnknown({T::kHeartRate, T::kHeartRateStats, T::kDistanceWorkout});
    client_ = MakeClient(hmo::msg::CANONICAL_TYPE_HEART_RATE);
  }
  void Deliver(uint32_t type, const std::string& payload, uint64_t app_id = kHealthAppA) {
    // The message is a local whose address is passed on, so it is valid for the length of the call
    // alone.
    auto m = FromNanoapp(type, payload, app_id);
    client_->OnSensorData(&m);
  }
  // The base is 1 s, and each delta counts from the update before it. Deltas of 0, 500 and 500
  // give 1000000, 1000500 and 1001000 microseconds, with the values 60, 61 and 62.
  static hmo::msg::FlatDataUpdates HeartRates(std::initializer_list<uint64_t> deltas_us) {
    hmo::msg::FlatDataUpdates batch;
    batch.set_canonical_type(hmo::msg::CANONICAL_TYPE_HEART_RATE);
    batch.set_elapsed_time_since_boot_base_us(1000000);
    float bpm = 60;
    for (uint64_t d : deltas_us) {
      auto* u = batch.add_data_updates();
      u->set_elapsed_time_since_boot_delta_us(d);
      u->set_volatile_base_value_float(bpm++);
      u->set_accuracy(3);
    }
    return batch;
  }
  // Copies the events out under the mutex. The count check does not stop the test, so an empty
  // list returns early here; front() on it would be undefined.
  std::vector<SensorEvent> OnlyBatch() {
    std::lock_guard lock(callback_.mutex);
    EXPECT_EQ(callback_.batches.size(), 1u);
    if (callback_.batches.empty()) return {};
    return callback_.batches.front().events;
  }
  // Takes the callback's mutex itself, so it must be called outside the blocks that already hold
  // it.
  size_t Batches() {
    std::lock_guard lock(callback_.mutex);
    return callback_.batches.size();
  }
  HmoClient* client_ = nullptr;
};

TEST_F(HmoIncomingTest, ChunksJoinIntoOneFlatBatchWithTimesFromTheBase) {
  const std::string bytes = HeartRates({0, 500, 500}).SerializeAsString();
  // The division rounds down, so the first two chunks have equal length and the last one takes the
  // remainder.
  const size_t third = bytes.size() / 3;
  Deliver(15, bytes.substr(0, third));
  Deliver(15, bytes.substr(third, third));
  EXPECT_EQ(Batches(), 0u);
  Deliver(16, bytes.substr(2 * third));
  std::vector<SensorEvent> events = OnlyBatch();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].time_stamp_ns, 1000000000u);
  EXPECT_EQ(events[1].time_stamp_ns, 1000500000u);
  EXPECT_EQ(events[2].time_stamp_ns, 1001000000u);
  EXPECT_EQ(events[0].sensor_data_type, T::kHeartRate);
  EXPECT_EQ(events[0].accuracy, 3);
  EXPECT_EQ(std::get<float>(events[2].value), 62.0f);
  EXPECT_FALSE(events[0].aggregation_id.has_value());
  {
    // The type became available once.
    std::lock_guard lock(callback_.mutex);
    ASSERT_EQ(callback_.availability.size(), 1u);
    EXPECT_EQ(callback_.availability[0][0].status, Availability::Status::kAvailable);
    // OnlyBatch expects exactly one batch, so the one already checked has to go before the next
    // arrives.
    callback_.batches.clear();
  }
  // A final chunk alone decodes alone.
  Deliver(16, HeartRates({7}).SerializeAsString());
  EXPECT_EQ(OnlyBatch().size(), 1u);
  // Counts whole batches: four messages with four updates in total make 2.
  EXPECT_EQ(client_->events().data_updates_received, 2u);
}

TEST_F(HmoIncomingTest, ChunksOfTheTwoTagsAndOfALostConnectionNeverJoin) {
  const std::string flat = HeartRates({0, 500}).SerializeAsString();
  hmo::msg::DataUpdates old_form;
  old_form.set_canonical_type(hmo::msg::CANONICAL_TYPE_HEART_RATE);
  old_form.set_elapsed_time_since_boot_base_us(10);
  auto* u = old_form.add_data_updates();
  u->set_derivation(hmo::msg::DATA_TYPE_DERIVATION_INSTANTANEOUS);
  u->set_elapsed_time_offset_us(5);
  u->set_float_value(70);
  const std::string old_bytes = old_form.SerializeAsString();
  // Interleaved chunks of tags 7 and 2: each batch whole.
  Deliver(15, flat.substr(0, 4));
  // The other tag's chunks arrive while four bytes of the flat batch are waiting. With one shared
  // buffer both batches would be spoiled.
  Deliver(5, old_bytes.substr(0, 3));
  Deliver(6, old_bytes.substr(3));
  Deliver(16, flat.substr(4));
  {
    std::lock_guard lock(callback_.mutex);
    ASSERT_EQ(callback_.batches.size(), 2u);
    EXPECT_EQ(callback_.batches[0].events.size(), 1u);
    // 10 us of base and 5 us of offset make 15000 ns. This batch comes first because its final
    // chunk was delivered before the flat one's.
    EXPECT_EQ(callback_.batches[0].events[0].time_stamp_ns, 15000u);
    EXPECT_EQ(callback_.batches[1].events.size(), 2u);
    callback_.batches.clear();
  }
  // A batch cut by a lost connection is dropped with it: the next batch
  // arrives alone.
  client_->OnConnected();
  Deliver(15, flat.substr(0, 4));
  client_->OnNanoappDisconnected();
  // The whole batch is sent here, not its rest. If the four bytes from before the disconnection
  // were still held, they would precede it and decoding would go wrong.
  Deliver(16, flat);
  EXPECT_EQ(OnlyBatch().size(), 2u);
  // Discarding a part on disconnection is not counted as a dropped batch.
  EXPECT_EQ(client_->events().batches_dropped, 0u);
}

TEST_F(HmoIncomingTest, OversizedAndUndecodableBatchesAreDroppedAndCounted) {
  const std::string chunk(4000, '\x0a');
  // Runs until the chunks sent add up to more than the limit, so the buffer overflows before the
  // final part arrives.
  for (size_t sent = 0; sent <= HmoClient::kMaxBatchBytes; sent += chunk.size()) {
    Deliver(15, chunk);
  }
  // Valid on its own, but as the final part of an oversized batch it is dropped with the rest. The
  // count rises by one for the batch, not once for each chunk.
  Deliver(16, HeartRates({0}).SerializeAsString());
  EXPECT_EQ(Batches(), 0u);
  EXPECT_EQ(client_->events().batches_dropped, 1u);
  Deliver(16, std::string("\x0a\xff", 2));  // a length past the end
  EXPECT_EQ(client_->events().batches_dropped, 2u);
  // The buffer is ready for the next batch.
  Deliver(16, HeartRates({0}).SerializeAsString());
  EXPECT_EQ(OnlyBatch().size(), 1u);
}

TEST_F(HmoIncomingTest, UpdateRulesOfBothBatchForms) {
  // Flat: an update with a delta and field 19 only abandons the batch.
  hmo::msg::FlatDataUpdates flat = HeartRates({0});
  auto* event_only = flat.add_data_updates();
  event_only->set_elapsed_time_since_boot_delta_us(1);
  event_only->set_extra_enum_a(3);
  Deliver(16, flat.SerializeAsString());
  // The first update was valid, and even so nothing of this batch is delivered.
  EXPECT_EQ(Batches(), 0u);

  // Accuracy 7 gives 0, none gives 5; a volatile value keeps no aggregation
  // id, segment statistics do.
  hmo::msg::FlatDataUpdates mixed = HeartRates({0});
  mixed.mutable_data_updates(0)->set_accuracy(7);
  mixed.mutable_data_updates(0)->set_segment_number(4);
  auto* stats = mixed.add_data_updates();
  stats->set_elapsed_time_since_boot_delta_us(1);
  stats->set_segment_number(4);
  stats->mutable_segment_stats()->set_count(3);
  // The maximum alone is set, which is enough for the update to arrive as statistics.
  stats->mutable_segment_stats()->mutable_stats_value()->mutable_float_stats()->set_max(80);
  Deliver(16, mixed.SerializeAsString());
  std::vector<SensorEvent> events = OnlyBatch();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].accuracy, 0);
  EXPECT_FALSE(events[0].aggregation_id.has_value());
  EXPECT_EQ(events[1].accuracy, 5);
  EXPECT_EQ(events[1].aggregation_id, 4);
  EXPECT_EQ(events[1].sensor_data_type, T::kHeartRateStats);
  EXPECT_EQ(std::get<Stats<float>>(events[1].value).maximum, 80.0f);

  // Old form: an update with field 9 only is skipped, the others delivered.
  {
    std::lock_guard lock(callback_.mutex);
    callback_.batches.clear();
  }
  hmo::msg::DataUpdates old_form;
  old_form.set_canonical_type(hmo::msg::CANONICAL_TYPE_HEART_RATE);
  old_form.set_elapsed_time_since_boot_base_us(0);
  auto* skipped = old_form.add_data_updates();
  skipped->set_elapsed_time_offset_us(1);
  skipped->set_event_value(2);
  auto* value = old_form.add_data_updates();
  value->set_derivation(hmo::msg::DATA_TYPE_DERIVATION_INSTANTANEOUS);
  value->set_elapsed_time_offset_us(1);
  value->set_int_value(65);
  Deliver(6, old_form.SerializeAsString());
  events = OnlyBatch();
  ASSERT_EQ(events.size(), 1u);
  // The skipped update still moves the time on: base 0, plus its 1 us, plus 1 us for the delivered
  // one, gives 2000 ns.
  EXPECT_EQ(events[0].time_stamp_ns, 2000u);
  // The integer field of the old form arrives as uint32_t, unlike the float values above, so
  // std::get has to name that type.
  EXPECT_EQ(std::get<uint32_t>(events[0].value), 65u);

  // Another family or app id: nothing.
  {
    std::lock_guard lock(callback_.mutex);
    callback_.batches.clear();
  }
  Deliver(16, HeartRates({0}).SerializeAsString(), kHealthAppB);
  hmo::msg::FlatDataUpdates other = HeartRates({0});
  other.set_canonical_type(hmo::msg::CANONICAL_TYPE_SPEED);
  Deliver(16, other.SerializeAsString());
  EXPECT_EQ(Batches(), 0u);
}

TEST_F(HmoIncomingTest, FlushAcknowledgementNeedsItsCanonicalType) {
  // Starting and flushing send requests, so this test needs the connection that the others do
  // without.
  ConnectClient(*client_);
  ASSERT_TRUE(client_->StartAlwaysOnTracking({}, {T::kHeartRate}));
  ASSERT_TRUE(client_->Flush({T::kHeartRate}));
  hmo::msg::FlushCompleted without;
  Deliver(10, without.SerializeAsString());
  {
    std::lock_guard lock(callback_.mutex);
    // The acknowledgement without a type leaves the flush waiting, so the valid one further down
    // can still complete it.
    EXPECT_TRUE(callback_.flushes.empty());
  }
  hmo::msg::FlushCompleted with;
  with.set_canonical_type(hmo::msg::CANONICAL_TYPE_HEART_RATE);
  Deliver(9, with.SerializeAsString());  // a chunk: dropped
  Deliver(10, with.SerializeAsString());
  std::lock_guard lock(callback_.mutex);
  ASSERT_EQ(callback_.flushes.size(), 1u);
  EXPECT_EQ(callback_.flushes[0], std::vector<SensorDataType>{T::kHeartRate});
}

TEST_F(HmoIncomingTest, AchievedGoalsResolveOnceAndPersistentConfigurationsAreKept) {
  ASSERT_TRUE(client_->SetDataOffset({}, std::nullopt) == false);
  GoalConfig goal{T::kHeartRate, 0, false, {GoalThreshold{{}, 9, 150.0f, 0, 0}}};
  client_->AddGoal(goal);  // not sent (no daemon), but stored
  ASSERT_EQ(client_->goals().count(9), 1u);
  hmo::msg::AchievedGoal achieved;
  achieved.set_goal_id(9);
  achieved.set_achieved_time_ns(123);
  Deliver(8, achieved.SerializeAsString());
  // The first message removes the goal, so the repeat finds none and gives no second event. The
  // counter below still rises for both, hence 2 beside a single batch.
  Deliver(8, achieved.SerializeAsString());
  {
    std::lock_guard lock(callback_.mutex);
    ASSERT_EQ(callback_.batches.size(), 1u);
    EXPECT_EQ(callback_.batches[0].type, SensorEventType::kGoalEvent);
    const SensorEvent& e = callback_.batches[0].events.at(0);
    EXPECT_EQ(e.time_stamp_ns, 123u);
    EXPECT_EQ(std::get<ThresholdEvent>(e.value).goal_id, 9);
  }
  EXPECT_EQ(client_->events().goals_achieved, 2u);
  EXPECT_TRUE(client_->goals().empty());

  hmo::msg::PersistentConfiguration kept;
  kept.set_canonical_type(hmo::msg::CANONICAL_TYPE_HEART_RATE);
  kept.set_data("table");
  // Type 12 is the final part for tag 5, since 2 x 5 + 2 = 12, so the message is handled at once.
  Deliver(12, kept.SerializeAsString());
  ASSERT_TRUE(client_->stored_configuration().has_value());
  EXPECT_EQ(client_->stored_configuration()->persistent_configuration(0).data(), "table");
  // The next client of the family reads it from its file.
  auto next = MakeClient(hmo::msg::CANONICAL_TYPE_HEART_RATE);
  ASSERT_TRUE(next->stored_configuration().has_value());
  EXPECT_EQ(next->stored_configuration()->persistent_configuration(0).data(), "table");
}

}  // namespace
}  // namespace vendor::norvale_hathwick::healthservices::implementation::test

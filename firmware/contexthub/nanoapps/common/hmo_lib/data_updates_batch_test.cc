// Batching on the virtual clock: delta-coded timestamps, the statistics
// reserve, streaming, flush timers and batches kept until the host takes
// them.

#include <algorithm>
#include <array>
#include <vector>

#include "gtest/gtest.h"
#include "hmo/batching_parameters.h"
#include "hmo/data_updates_batch.h"
#include "testing/hmo_test_util.h"

namespace {

namespace pb = hmo::msg::pwpb;
using hmo::CanonicalType;
using hmo::DataTypeDerivation;
using hmo::MetricData;
using hmo_test::Bytes;
using hmo_test::RecordingConsumer;

using HeartRateBatch = hmo::DataUpdatesBatch<float, hmo::HeartRateBatchingParameters, 1, true>;
using StepsBatch = hmo::DataUpdatesBatch<int, hmo::SwimLapsMetricsBatchingParameters, 2, true>;

constexpr uint64_t kSecondNs = 1'000'000'000;

// Builds an instantaneous sample with no segment number and no accuracy, so the tests vary just
// the time and the value.
MetricData<float> HeartRate(uint64_t timestamp_ns, float bpm) {
  return {CanonicalType::CANONICAL_TYPE_HEART_RATE,
          DataTypeDerivation::DATA_TYPE_DERIVATION_INSTANTANEOUS,
          {},
          hmo::kNoAccuracy,
          timestamp_ns,
          bpm};
}

// The header and the nested updates are kept apart because the updates are gathered by a callback
// while the header is being read.
struct Decoded {
  pb::FlatDataUpdates::Message header;
  std::vector<pb::FlatDataUpdate::Message> updates;
};

Decoded Decode(const Bytes& bytes) {
  Decoded decoded;
  std::vector<pb::FlatDataUpdate::Message>* updates = &decoded.updates;
  // The callback runs once for each data_updates field that Read meets, so the vector ends up in
  // wire order. It is set before Read because Read is what invokes it.
  decoded.header.data_updates.SetDecoder([updates](pw::protobuf::StreamDecoder& d) {
    auto nested = d.GetNestedDecoder();
    if (!nested.ok()) return nested.status();
    return pb::FlatDataUpdate::ReadFields(*nested, updates->emplace_back());
  });
  // EXPECT rather than ASSERT, since a fatal assertion can only return from a void function. After
  // a failed decode the caller gets whatever was read up to then.
  EXPECT_TRUE(pb::FlatDataUpdates::StreamDecoder(
                  pw::as_bytes(pw::span<const uint8_t>(bytes.data(), bytes.size())))
                  .Read(decoded.header)
                  .ok());
  return decoded;
}

TEST(FlatDataUpdatesEncoder, DeltasAreMicrosecondsSinceThePreviousUpdate) {
  std::array<std::byte, 256> buffer;  // room for the statistics reserve
  hmo::FlatDataUpdatesEncoder encoder(buffer);
  // The first value sets the base: 10'000'000 ns become 10'000 us with delta 0. The second lies
  // 1'500'000 ns later and gets delta 1500.
  ASSERT_TRUE(encoder.EncodeMetricData(HeartRate(10'000'000, 70)).ok());
  ASSERT_TRUE(encoder.EncodeMetricData(HeartRate(11'500'000, 71)).ok());
  // Taken before the two refused calls, to prove that a refusal leaves no partial bytes in the
  // message.
  const size_t size = encoder.size();
  // 11'499'000 ns is one microsecond before the last accepted value. A delta cannot express going
  // back, so the value is refused.
  EXPECT_EQ(encoder.EncodeMetricData(HeartRate(11'499'000, 72)), pw::Status::FailedPrecondition());
  MetricData<float> workout_stats = HeartRate(12'000'000, 1);
  workout_stats.derivation = DataTypeDerivation::DATA_TYPE_DERIVATION_WORKOUT_AVERAGE;
  EXPECT_EQ(encoder.EncodeMetricData(workout_stats), pw::Status::InvalidArgument());
  EXPECT_EQ(encoder.size(), size);

  const Decoded decoded = Decode(hmo_test::ToBytes(encoder.data()));
  EXPECT_EQ(decoded.header.elapsed_time_since_boot_base_us, 10'000);
  ASSERT_EQ(decoded.updates.size(), 2u);
  EXPECT_EQ(decoded.updates[0].elapsed_time_since_boot_delta_us, 0u);
  EXPECT_EQ(decoded.updates[1].elapsed_time_since_boot_delta_us, 1500u);
  EXPECT_EQ(decoded.updates[1].volatile_base_value_float, 71.0f);
  // kNoAccuracy must leave the field out of the message, not write it as zero.
  EXPECT_FALSE(decoded.updates[1].accuracy.has_value());
}

// Runs one heart rate batch behind a registered consumer, so a test can reach it directly through
// Add or by way of the provider through host messages, timers and wake-ups.
class BatchTest : public hmo_test::ProviderFixture {
 protected:
  void SetUp() override {
    ProviderFixture::SetUp();
    // This pointer is how the provider gets from the consumer to the batch. It is set before any
    // test sends a message that changes the batching mode or flushes.
    consumer_.batch = &batch_;
    ASSERT_TRUE(provider_.RegisterConsumer(consumer_).ok());
  }
  // FlatDataUpdates messages the host received (chunks joined).
  std::vector<Bytes> Batches() const {
    std::vector<Bytes> batches;
    Bytes joined;
    for (const auto& m : harness_.host_messages()) {
      // Type 15 is a chunk with more to follow and type 16 ends a batch. Other host messages, such
      // as capabilities, are skipped, and a batch whose last chunk has not arrived is not
      // returned.
      if (m.message_type != 15 && m.message_type != 16) continue;
      joined.insert(joined.end(), m.bytes.begin(), m.bytes.end());
      // The clear puts the moved-from vector back into a known empty state before the next batch
      // is joined in it.
      if (m.message_type == 16) batches.push_back(std::move(joined)), joined.clear();
    }
    return batches;
  }
  // Carries the encoder's status out of the lambda by reference, so the tests can assert on it.
  pw::Status Add(uint64_t timestamp_ns, float bpm) {
    pw::Status status;
    Run([&] { status = batch_.EncodeMetricData(HeartRate(timestamp_ns, bpm)); });
    return status;
  }

  // Declared before consumer_, which is given its address in SetUp. Members are destroyed in
  // reverse order, so the batch outlives the consumer that points to it.
  HeartRateBatch batch_;
  RecordingConsumer consumer_{CanonicalType::CANONICAL_TYPE_HEART_RATE, calls_, {2}};
};

TEST_F(BatchTest, AFullHeartRateBatchKeepsTheStatisticsReserve) {
  SetHostId();
  ASSERT_EQ(HeartRateBatch::kBufferSize, 9926u);
  uint64_t t = kSecondNs;
  size_t accepted = 0;
  // Adds one value per second until a batch reaches the host. The limit of 1000 turns a batch that
  // never flushes into a failure instead of an endless loop.
  while (Batches().empty()) {
    ASSERT_TRUE(Add(t, 60 + accepted % 40).ok());
    t += kSecondNs;
    ++accepted;
    ASSERT_LT(accepted, 1000u);
  }
  // The value that found fewer than 9 + 3 x 29 bytes free flushed the batch
  // and opened the next one.
  const std::vector<Bytes> batches = Batches();
  ASSERT_EQ(batches.size(), 1u);
  const size_t update_size = hmo::HeartRateBatchingParameters::kUpdateFieldSize;  // 11
  // The reserve is 9 + 3 x 29 = 96 bytes. Before the last value went in at least 96 were free, and
  // it took at most 11, so between 85 and 95 bytes stay unused and the batch measures 9831 to 9841
  // bytes.
  EXPECT_GE(9926u - batches[0].size(), 96u - update_size);
  EXPECT_LT(9926u - batches[0].size(), 96u);
  const Decoded decoded = Decode(batches[0]);
  // The last accepted value triggered the flush and is already in the next batch, hence one less.
  EXPECT_EQ(decoded.updates.size(), accepted - 1);
  EXPECT_EQ(decoded.header.canonical_type, CanonicalType::CANONICAL_TYPE_HEART_RATE);
  const Decoded next = Decode(hmo_test::ToBytes(batch_.encoder().data()));
  ASSERT_EQ(next.updates.size(), 1u);
  // t was advanced once more after the last accepted value, so that value's own time is t -
  // kSecondNs. It must be the base of the new message, in microseconds.
  EXPECT_EQ(next.header.elapsed_time_since_boot_base_us,
            static_cast<int64_t>((t - kSecondNs) / 1000));
  // 9926 bytes leave as chunks of the host limit.
  std::vector<uint32_t> types;
  for (const auto& m : harness_.host_messages()) {
    if (m.message_type >= 15) types.push_back(m.message_type);
  }
  EXPECT_EQ(types, (std::vector<uint32_t>{15, 15, 16}));
}

TEST_F(BatchTest, StreamingSendsEachValueAlone) {
  SetHostId();
  FromHost(1, {0x08, 0x66, 0x22, 0x02, 0x18, 0x00});  // batching period 0
  EXPECT_TRUE(batch_.streaming());
  ASSERT_TRUE(Add(kSecondNs, 70).ok());
  ASSERT_TRUE(Add(2 * kSecondNs, 71).ok());
  const std::vector<Bytes> batches = Batches();
  ASSERT_EQ(batches.size(), 2u);
  for (const Bytes& b : batches) {
    const Decoded decoded = Decode(b);
    ASSERT_EQ(decoded.updates.size(), 1u);
    // Each value opens its own message and is therefore its own base. A delta of 1'000'000 in the
    // second would mean the base had survived the first send.
    EXPECT_EQ(decoded.updates[0].elapsed_time_since_boot_delta_us, 0u);
  }
}

TEST_F(BatchTest, StreamingWithoutAHostKeepsValuesUntilItIsKnown) {
  Run([&] { batch_.SetStreamingMode(); });
  uint64_t t = kSecondNs;
  size_t kept = 0;
  // With no host to send to, streamed values pile up in the buffer until one is refused.
  while (Add(t, 70).ok()) {
    t += kSecondNs;
    ASSERT_LT(++kept, 1000u);
  }
  // At up to 11 bytes per value, the 9926 byte buffer holds roughly 900 values, so 800 leaves some
  // margin for the header and the reserve.
  EXPECT_GT(kept, 800u);
  EXPECT_TRUE(harness_.host_messages().empty());

  SetHostId();
  // t is still the time of the refused value. Now that the host is known, adding it first sends
  // the kept batch and then the value alone, which gives two messages.
  ASSERT_TRUE(Add(t, 71).ok());
  const std::vector<Bytes> batches = Batches();
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(Decode(batches[0]).updates.size(), kept);
  EXPECT_EQ(Decode(batches[1]).updates.size(), 1u);
}

TEST_F(BatchTest, FlushTimerRunsOnlyForPeriodsBelow900Seconds) {
  SetHostId();
  // The limit is exclusive: 900 s sets no timer, while 899 s does.
  FromHost(1, {0x08, 0x66, 0x22, 0x03, 0x18, 0x84, 0x07});  // 900 s
  EXPECT_FALSE(batch_.IsFlushTimerSet());
  FromHost(1, {0x08, 0x66, 0x22, 0x03, 0x18, 0x83, 0x07});  // 899 s
  EXPECT_TRUE(batch_.IsFlushTimerSet());
  EXPECT_EQ(batch_.flush_period_ns(), 899 * kSecondNs);

  ASSERT_TRUE(Add(kSecondNs, 70).ok());
  // 898 s is still short of the 899 s period. The two seconds that follow reach 900 s and cross
  // it.
  harness_.AdvanceBy(std::chrono::seconds(898));
  EXPECT_TRUE(Batches().empty());
  harness_.AdvanceBy(std::chrono::seconds(2));  // the clock's ticks round the deadline up
  EXPECT_EQ(Batches().size(), 1u);
  EXPECT_TRUE(logs_.Contains("Timer event message handled by batch controller"));
  // Re-armed after the flush.
  ASSERT_TRUE(Add(2 * kSecondNs, 71).ok());
  // The second deadline lies one period after the first, at about 1798 s. This step ends at 1797
  // s, just before it, and the next at 1799 s, just after.
  harness_.AdvanceBy(std::chrono::seconds(897));
  EXPECT_EQ(Batches().size(), 1u);
  harness_.AdvanceBy(std::chrono::seconds(2));
  EXPECT_EQ(Batches().size(), 2u);
  // A timer that fired is re-armed, not cancelled (the runtime has dropped
  // it: cancelling it is refused with a warning each period).
  EXPECT_FALSE(logs_.Contains("tried to cancel expired/invalid timer"));
  EXPECT_FALSE(logs_.Contains("Failed to cancel CHRE timer."));

  // Back to 900 s: the timer stops.
  FromHost(1, {0x08, 0x66, 0x22, 0x03, 0x18, 0x84, 0x07});
  EXPECT_FALSE(batch_.IsFlushTimerSet());
  ASSERT_TRUE(Add(3 * kSecondNs, 72).ok());
  // 2000 s is more than two periods of 899 s, so a timer left running would have sent the third
  // value.
  harness_.AdvanceBy(std::chrono::seconds(2000));
  EXPECT_EQ(Batches().size(), 2u);
}

TEST_F(BatchTest, ABatchFlushedBeforeTheHostIsKnownArrivesAfterSetHostId) {
  ASSERT_TRUE(Add(kSecondNs, 70).ok());
  Run([&] { batch_.Flush(); });
  // Without a known host this flush may neither drop the batch nor report its completion. The
  // check for no host messages below covers both.
  FromHost(4, {0x08, 0x66});  // a flush from the host before it named itself
  ASSERT_TRUE(Add(2 * kSecondNs, 71).ok());
  EXPECT_TRUE(harness_.host_messages().empty());

  SetHostId();
  FromHost(4, {0x08, 0x66});
  const std::vector<Bytes> batches = Batches();
  ASSERT_EQ(batches.size(), 1u);
  const Decoded decoded = Decode(batches[0]);
  // The unsent batch stayed open, so the value added after the two flushes joined it and is coded
  // relative to the first one, 1'000'000 us later.
  ASSERT_EQ(decoded.updates.size(), 2u);
  EXPECT_EQ(decoded.updates[1].elapsed_time_since_boot_delta_us, 1'000'000u);
  EXPECT_EQ(harness_.host_messages().back().message_type, 10u);  // FlushCompleted after it
  // Taken: the next flush has nothing to send.
  harness_.ClearHostMessages();
  Run([&] { batch_.Flush(); });
  EXPECT_TRUE(Batches().empty());
}

TEST_F(BatchTest, OnlyTheLatestSegmentTotalFollowsTheBatch) {
  SetHostId();
  // This batch is not attached to a consumer, so the provider cannot reach it and the test flushes
  // it by hand.
  StepsBatch steps;
  auto total = [](uint64_t t, int value) {
    return MetricData<int>{CanonicalType::CANONICAL_TYPE_SWIM_LAPS,
                           DataTypeDerivation::DATA_TYPE_DERIVATION_SEGMENT_TOTAL,
                           2,
                           hmo::kNoAccuracy,
                           t,
                           value};
  };
  MetricData<int> workout = total(kSecondNs, 7);
  workout.derivation = DataTypeDerivation::DATA_TYPE_DERIVATION_WORKOUT_TOTAL;
  // A workout total belongs to no segment, so the number set by the helper is removed.
  workout.segment_number.reset();
  Run([&] {
    ASSERT_TRUE(steps.EncodeMetricData(total(kSecondNs, 3)).ok());
    ASSERT_TRUE(steps.EncodeMetricData(workout).ok());
    ASSERT_TRUE(steps.EncodeMetricData(total(2 * kSecondNs, 4)).ok());
    steps.Flush();
  });
  const std::vector<Bytes> batches = Batches();
  // The workout total is in the first message. Segment totals are held back until the flush, where
  // 4 has replaced 3, and the survivor follows in a message of its own.
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(Decode(batches[0]).updates[0].cumulative_exercise_count_value_int, 7u);
  const Decoded segment = Decode(batches[1]);
  ASSERT_EQ(segment.updates.size(), 1u);
  EXPECT_EQ(segment.updates[0].cumulative_segment_count_value_int, 4u);
  EXPECT_EQ(segment.updates[0].segment_number, 2u);
  // The base is the time of the surviving total, 2 s, and not that of the replaced one at 1 s.
  EXPECT_EQ(segment.header.elapsed_time_since_boot_base_us, 2'000'000);
}

TEST_F(BatchTest, HostWakeUpFlushes) {
  SetHostId();
  ASSERT_TRUE(Add(kSecondNs, 70).ok());
  // The wake-up travels from the provider through the consumer to the batch. Neither a full buffer
  // nor a timer is involved.
  harness_.PostEvent(instance_, CHRE_EVENT_HOST_AWAKE, {});
  EXPECT_EQ(Batches().size(), 1u);
}

// A serialized segment total is a view of its owner's buffer: reusing that
// buffer before the flush must not change the total that is sent.
TEST_F(BatchTest, ASerializedSegmentTotalIsKeptWhenItsOwnerReusesTheBuffer) {
  SetHostId();
  using OemBatch =
      hmo::DataUpdatesBatch<pw::ConstByteSpan, hmo::FixedBatchingParameters<64>, 2, false>;
  OemBatch oem;
  std::array<std::byte, 4> owner_buffer = {std::byte{1}, std::byte{2}, std::byte{3}, std::byte{4}};
  Run([&] {
    ASSERT_TRUE(
        oem.EncodeMetricData(MetricData<pw::ConstByteSpan>{
                                 CanonicalType::CANONICAL_TYPE_SWIM_LAPS,
                                 DataTypeDerivation::DATA_TYPE_DERIVATION_SEGMENT_TOTAL, 1,
                                 hmo::kNoAccuracy, kSecondNs, pw::ConstByteSpan(owner_buffer)})
            .ok());
    // Overwritten after encoding but before the flush. Had the batch kept just the view, the host
    // would get 0xEE bytes.
    owner_buffer.fill(std::byte{0xEE});  // the owner serializes its next value
    oem.Flush();
  });
  const std::vector<Bytes> batches = Batches();
  ASSERT_EQ(batches.size(), 1u);
  const Bytes& sent = batches[0];
  const Bytes expected = {1, 2, 3, 4};
  EXPECT_NE(std::search(sent.begin(), sent.end(), expected.begin(), expected.end()), sent.end());
  EXPECT_EQ(std::find(sent.begin(), sent.end(), 0xEE), sent.end());

  // A total larger than the message could ever hold is refused.
  std::array<std::byte, 65> huge{};
  Run([&] {
    EXPECT_EQ(oem.EncodeMetricData(MetricData<pw::ConstByteSpan>{
                  CanonicalType::CANONICAL_TYPE_SWIM_LAPS,
                  DataTypeDerivation::DATA_TYPE_DERIVATION_SEGMENT_TOTAL, 1, hmo::kNoAccuracy,
                  2 * kSecondNs, pw::ConstByteSpan(huge)}),
              pw::Status::ResourceExhausted());
  });
}

}  // namespace

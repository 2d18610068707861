// The provider's handling of host messages and the host messenger's chunks.

#include <numeric>
#include <vector>

#include "gtest/gtest.h"
#include "hmo/health_metrics_provider.h"
#include "hmo/host_messenger.h"
#include "testing/hmo_test_util.h"

namespace {

using hmo::CanonicalType;
using hmo::HostMessenger;
using hmo_test::Bytes;
using hmo_test::CallLog;
using hmo_test::RecordingConsumer;

// Adds two helpers to the fixture: one sends a payload through the messenger, the other reads back
// the types of what left. A type carries both the tag and the chunk's position, so a list of types
// shows how a message was cut.
class ProviderTest : public hmo_test::ProviderFixture {
 protected:
  std::vector<uint32_t> SentTypes() const {
    std::vector<uint32_t> types;
    for (const auto& m : harness_.host_messages()) types.push_back(m.message_type);
    return types;
  }
  // Byte i of the payload holds i modulo 256, so joined chunks can be checked for order and loss.
  // The call is made inside Run and its status is carried out through the captured variable.
  pw::Status Send(HostMessenger::MessageTag tag, size_t size) {
    Bytes payload(size);
    std::iota(payload.begin(), payload.end(), 0);
    pw::Status status;
    Run([&] {
      status = hmo::GetHostMessenger().SendMessage(
          tag, pw::as_bytes(pw::span<const uint8_t>(payload.data(), payload.size())));
    });
    return status;
  }
};

TEST_F(ProviderTest, RegistrationIsBoundedAndUniquePerType) {
  CallLog log;
  std::vector<std::unique_ptr<RecordingConsumer>> consumers;
  // Types 101 to 109, one more than the provider accepts.
  for (int i = 0; i < 9; ++i) {
    consumers.push_back(
        std::make_unique<RecordingConsumer>(static_cast<CanonicalType>(101 + i), log));
  }
  // A different object with the type of consumers[0], so the refusal below rests on the type and
  // not on the address.
  RecordingConsumer duplicate(CanonicalType::CANONICAL_TYPE_ABSOLUTE_ELEVATION, log);
  EXPECT_TRUE(provider_.RegisterConsumer(*consumers[0]).ok());
  EXPECT_EQ(provider_.RegisterConsumer(duplicate), pw::Status::AlreadyExists());
  // With consumers[0] this makes eight registrations, and the ninth is refused although its type
  // is new.
  for (int i = 1; i < 8; ++i) EXPECT_TRUE(provider_.RegisterConsumer(*consumers[i]).ok());
  EXPECT_EQ(provider_.RegisterConsumer(*consumers[8]), pw::Status::ResourceExhausted());
}

TEST_F(ProviderTest, SetHostIdFromTheHealthServiceSendsEveryConsumersCapabilities) {
  // Registered first, so its failure also shows that the consumers after it still get their
  // capabilities sent.
  RecordingConsumer without(CanonicalType::CANONICAL_TYPE_SPEED, calls_);  // no callback
  RecordingConsumer heart_rate(CanonicalType::CANONICAL_TYPE_HEART_RATE, calls_, {2, 47});
  std::set<int> all;
  // Each value from 0 to 95 encodes as a key byte and a one-byte varint, 192 bytes in all. The
  // canonical type adds a key and a two-byte varint, which gives the 195 bytes expected below.
  for (int i = 0; i < 96; ++i) all.insert(i);
  RecordingConsumer swim_laps(CanonicalType::CANONICAL_TYPE_SWIM_LAPS, calls_, all);
  for (auto* c : {&without, &heart_rate, &swim_laps})
    ASSERT_TRUE(provider_.RegisterConsumer(*c).ok());

  // Another client cannot take the metrics.
  FromHost(7, {}, 0x1234);
  EXPECT_TRUE(harness_.host_messages().empty());
  EXPECT_TRUE(logs_.Contains("TestProvider - Ignoring SetHostId from host endpoint 0x1234"));

  SetHostId();
  // Two messages for three consumers. Type 4 is tag 1 sent as a single, last chunk: 2 * 1 + 2.
  ASSERT_EQ(SentTypes(), (std::vector<uint32_t>{4, 4}));
  const auto& sent = harness_.host_messages();
  EXPECT_EQ(sent[0].host_endpoint, hmo::kHealthServiceHostEndpoint);
  // Field 1 is the type, 0x66 = 102. Field 2 repeats once per capability, here 2 and 0x2F = 47.
  EXPECT_EQ(sent[0].bytes, (Bytes{0x08, 0x66, 0x10, 0x02, 0x10, 0x2F}));
  EXPECT_EQ(sent[1].bytes.size(), 195u);
  EXPECT_TRUE(logs_.Contains("No capabilities given for CANONICAL_TYPE_SPEED"));
  EXPECT_TRUE(
      logs_.Contains("TestProvider - Failed to send capabilities to host: FAILED_PRECONDITION"));

  // Once set, another client's SetHostId changes nothing either.
  harness_.ClearHostMessages();
  FromHost(7, {}, 0x1234);
  EXPECT_TRUE(harness_.host_messages().empty());
  EXPECT_TRUE(Send(HostMessenger::MessageTag::kAchievedGoal, 3).ok());
  // Tag 3 in one chunk gives type 8. The endpoint checked next shows that 0x1234 did not replace
  // the one already set.
  ASSERT_EQ(SentTypes(), (std::vector<uint32_t>{8}));
  EXPECT_EQ(harness_.host_messages()[0].host_endpoint, hmo::kHealthServiceHostEndpoint);
}

TEST_F(ProviderTest, MessagesAreCutIntoChunksOfTheHostLimit) {
  SetHostId();
  constexpr size_t kLimit = CHRE_MESSAGE_TO_HOST_MAX_SIZE;
  struct Case {
    size_t size;
    std::vector<uint32_t> types;
    size_t last_size;
  };
  // The tag's value is 5, so 11 marks a chunk with more to follow and 12 the last one. A payload
  // of exactly the limit stays one chunk, with no empty chunk after it, and one byte more makes a
  // second chunk of size 1.
  const Case cases[] = {{1, {12}, 1},
                        {kLimit, {12}, kLimit},
                        {kLimit + 1, {11, 12}, 1},
                        {kLimit * 5 / 2, {11, 11, 12}, kLimit / 2}};
  for (const Case& c : cases) {
    harness_.ClearHostMessages();
    EXPECT_TRUE(Send(HostMessenger::MessageTag::kPersistentConfiguration, c.size).ok());
    EXPECT_EQ(SentTypes(), c.types) << c.size;
    Bytes joined;
    for (const auto& m : harness_.host_messages())
      joined.insert(joined.end(), m.bytes.begin(), m.bytes.end());
    ASSERT_EQ(joined.size(), c.size);
    // Follows from the counting pattern in Send: the last byte is size - 1 cut to eight bits,
    // which a lost or swapped tail would normally break.
    EXPECT_EQ(joined[c.size - 1], static_cast<uint8_t>(c.size - 1));
    EXPECT_EQ(harness_.host_messages().back().bytes.size(), c.last_size);
  }
  // An empty payload sends nothing.
  harness_.ClearHostMessages();
  EXPECT_TRUE(Send(HostMessenger::MessageTag::kPersistentConfiguration, 0).ok());
  EXPECT_TRUE(harness_.host_messages().empty());
}

// Covers the three ways a send fails: no endpoint, no memory and a refusal by the runtime. The
// last two must also give back every copy they allocated.
TEST_F(ProviderTest, AMessageLeavesWholeOrNotAtAll) {
  // Without a host endpoint nothing leaves.
  EXPECT_EQ(Send(HostMessenger::MessageTag::kFlatDataUpdates, 10),
            pw::Status::FailedPrecondition());
  SetHostId();
  // The failure counter is read through the concrete class, so the cast holds only while no other
  // messenger is installed as an override.
  auto& messenger = static_cast<hmo::ChreHostMessenger&>(hmo::GetHostMessenger());
  // Read after the send without an endpoint, which returns before the counter is touched. The two
  // failures below then account for the + 2.
  const uint32_t failed = messenger.failed_messages();
  const size_t blocks = nanoapp_test::Harness::LiveHeapBlocks();

  // Memory for the second chunk is missing: not even the first is sent.
  nanoapp_test::Harness::FailHeapAfter(1);
  // The first copy is allocated and the second fails, so the sender has to free the first one
  // again before it returns.
  EXPECT_EQ(Send(HostMessenger::MessageTag::kFlatDataUpdates, 2 * CHRE_MESSAGE_TO_HOST_MAX_SIZE),
            pw::Status::ResourceExhausted());
  // Must come before the refused send below, which would otherwise stop at the allocation and
  // never reach the link.
  nanoapp_test::Harness::AllowHeap();
  EXPECT_TRUE(harness_.host_messages().empty());
  EXPECT_TRUE(logs_.Contains("Failed to allocate buffer for message fragment"));

  // A refused chunk ends the message.
  harness_.SetHostLinkDown(true);
  EXPECT_EQ(Send(HostMessenger::MessageTag::kFlatDataUpdates, 3 * CHRE_MESSAGE_TO_HOST_MAX_SIZE),
            pw::Status::Unavailable());
  harness_.SetHostLinkDown(false);
  EXPECT_TRUE(harness_.host_messages().empty());
  // One log line for three chunks: after the first refusal the other two are not tried.
  EXPECT_EQ(logs_.Count("Failed to send fragment"), 1u);
  EXPECT_EQ(messenger.failed_messages(), failed + 2);
  // The refused chunk is freed through the runtime's callback and the two untried ones by the
  // sender. A missed free would raise this count.
  EXPECT_EQ(nanoapp_test::Harness::LiveHeapBlocks(), blocks);
}

// SetTracking, goals, flushes and configurations reach the consumers and
// the hooks in order; malformed messages change nothing and get no answer.
TEST_F(ProviderTest, SetTrackingDrivesTheConsumerOfItsType) {
  // Host messages in this test carry the plain tag as their type, 1 for SetTracking, while
  // messages to the host use the doubled numbering.
  RecordingConsumer heart_rate(CanonicalType::CANONICAL_TYPE_HEART_RATE, calls_, {2});
  ASSERT_TRUE(provider_.RegisterConsumer(heart_rate).ok());
  SetHostId();
  harness_.ClearHostMessages();

  // Another type: nothing, silently.
  FromHost(1, {0x08, 0x67, 0x10, 0x0A});
  EXPECT_TRUE(calls_.empty());
  // No exercise type: durations and offsets only.
  FromHost(1, {0x08, 0x66, 0x10, 0x0A, 0x5A, 0x02, 0x1A, 0x00});
  // Field 11 (0x5A) wraps a field 3 of length zero. Even that empty value is recorded as a raw
  // offset.
  EXPECT_EQ(calls_, (CallLog{"durations", "offsets+raw"}));
  // Pause with an exercise type: the last call comes before the state changes.
  calls_.clear();
  FromHost(1, {0x08, 0x66, 0x10, 0x0A, 0x18, 0x03, 0x22, 0x02, 0x08, 0x02});
  // Field 3 is the state, 3 here, and field 4 holds the exercise type 2. Without a start
  // transition no start hook is called.
  EXPECT_EQ(calls_, (CallLog{"durations", "offsets", "last call", "tracking"}));
  // A start transition calls both start hooks, the flag set.
  calls_.clear();
  // The transition is set on the recording consumer itself, so the start hooks depend on what the
  // consumer reports.
  heart_rate.transition = hmo::TrackingStateTransition::kStart;
  FromHost(1, {0x08, 0x66, 0x10, 0x0A, 0x18, 0x01, 0x22, 0x04, 0x08, 0x02, 0x10, 0x01});
  // The nested bytes 0x08 0x02 0x10 0x01 give exercise type 2 and flag 1, the numbers in the two
  // start entries.
  EXPECT_EQ(calls_, (CallLog{"durations", "offsets", "tracking", "start 2", "start flag 1"}));

  // Four derivations do not decode: dropped without a log.
  calls_.clear();
  const size_t log_lines = logs_.Text().size();
  // Field 2 (0x10) occurs four times, with 10, 11, 12 and 20. The rest of the message is well
  // formed, so the count alone causes the drop.
  FromHost(1, {0x08, 0x66, 0x10, 0x0A, 0x10, 0x0B, 0x10, 0x0C, 0x10, 0x14, 0x18, 0x02, 0x22, 0x02,
               0x08, 0x02});
  EXPECT_TRUE(calls_.empty());
  EXPECT_EQ(logs_.Text().size(), log_lines);
  // Truncated, missing type, unknown kinds: logged and dropped.
  FromHost(1, {0x08});
  FromHost(1, {0x10, 0x0A});
  FromHost(2, {0x0A, 0x05, 0x01});
  FromHost(0, {});
  FromHost(9, {0x01});
  EXPECT_TRUE(calls_.empty());
  EXPECT_TRUE(logs_.Contains("TestProvider - Missing canonical type in SetTracking message"));
  EXPECT_TRUE(logs_.Contains("TestProvider - Failed to decode AddGoal message: DATA_LOSS"));
  EXPECT_TRUE(logs_.Contains("Received message with unspecified tag"));
  EXPECT_TRUE(logs_.Contains("Received message with unknown tag: 9"));
  EXPECT_TRUE(harness_.host_messages().empty());
}

TEST_F(ProviderTest, GoalsFlushesAndConfigurations) {
  RecordingConsumer heart_rate(CanonicalType::CANONICAL_TYPE_HEART_RATE, calls_, {2});
  ASSERT_TRUE(provider_.RegisterConsumer(heart_rate).ok());
  SetHostId();
  harness_.ClearHostMessages();

  // AddGoal: type 102, derivation 10, value 1.0, at or below, id 9, debounce 4.
  FromHost(2, {0x08, 0x66, 0x10, 0x0A, 0x25, 0x00, 0x00, 0x80, 0x3F, 0x30, 0x02, 0x38, 0x09, 0x48,
               0x04});
  // Unspecified comparison: refused with the type's name.
  FromHost(2, {0x08, 0x66, 0x10, 0x0A, 0x25, 0x00, 0x00, 0x80, 0x3F, 0x30, 0x00, 0x38, 0x09});
  FromHost(3, {0x08, 0x09});
  // A single goal entry, although two AddGoal messages were sent: the one with comparison 0 never
  // reached the consumer.
  EXPECT_EQ(calls_, (CallLog{"goal 9 1 4 0", "remove 9"}));
  EXPECT_TRUE(logs_.Contains(
      "TestProvider - Comparison type is unspecified in AddGoal message for consumer with "
      "canonical type CANONICAL_TYPE_HEART_RATE"));

  // Flush answers FlushCompleted (tag 4: type 10).
  FromHost(4, {0x08, 0x66});
  ASSERT_EQ(harness_.host_messages().size(), 1u);
  EXPECT_EQ(harness_.host_messages()[0].message_type, 10u);
  // The answer names the flushed type, 102, so the host can tell which flush has completed.
  EXPECT_EQ(harness_.host_messages()[0].bytes, (Bytes{0x08, 0x66}));

  // SetConfigurations 3 (profile), 9 (unknown), 1: the profile only.
  calls_.clear();
  // Field 3 is 14 bytes long: floats 175 and 70, then 40 and 1. Field 9 (0x4A) is empty, and field
  // 1 names type 102 but leads to no call here.
  FromHost(5, {0x1A, 0x0E, 0x0D, 0x00, 0x00, 0x2F, 0x43, 0x15, 0x00, 0x00, 0x8C, 0x42,
               0x18, 0x28, 0x20, 0x01, 0x4A, 0x00, 0x0A, 0x04, 0x08, 0x66, 0x12, 0x00});
  EXPECT_EQ(calls_, (CallLog{"profile 40"}));
  EXPECT_TRUE(logs_.Contains("TestProvider - Unknown field number 9 in SetConfigurations message"));
  // Still only the flush answer from above: configurations are not answered, not even when a field
  // is unknown.
  EXPECT_EQ(harness_.host_messages().size(), 1u);
}

}  // namespace

namespace {

namespace pb = hmo::msg::pwpb;

TEST(OffsetChecks, OffsetsMustMatchTheMetricsValueType) {
  pw::log_host::ScopedCapture logs;
  pb::SetTracking::Message message;
  message.canonical_type = CanonicalType::CANONICAL_TYPE_SPEED;
  hmo::HealthMetricsConsumer::RawOemOffsets raw;
  // No offset at all is valid.
  EXPECT_TRUE(hmo::ValidateMetricOffset<float>(message, raw));

  // Only the integer member is set, so the same message passes for int and fails for float and for
  // bytes.
  message.workout_offset = pb::MetricValue::Message{3u, {}, {}};
  EXPECT_FALSE(hmo::ValidateMetricOffset<float>(message, raw));
  EXPECT_TRUE(logs.Contains(
      "Wrong offset type when expecting float type for canonical type CANONICAL_TYPE_SPEED"));
  EXPECT_TRUE(hmo::ValidateMetricOffset<int>(message, raw));
  EXPECT_FALSE(hmo::ValidateMetricOffset<pw::ConstByteSpan>(message, raw));
  // Clears the integer offset, so that the raw segment alone decides the next two results.
  message.workout_offset.reset();
  const std::byte oem[] = {std::byte{1}};
  raw.segment = pw::ConstByteSpan(oem);
  // A raw offset fits only a metric whose value is a byte span.
  EXPECT_FALSE(hmo::ValidateMetricOffset<int>(message, raw));
  EXPECT_TRUE(hmo::ValidateMetricOffset<pw::ConstByteSpan>(message, raw));

  // Statistics: all four numbers or none, in the member of the right type.
  pb::StatsData::Message stats{
      5, pb::StatsValue::Message{{}, pb::FloatStatsValue::Message{1.0f, 2.0f, 1.5f}}};
  message.workout_stats_offset = std::move(stats);
  EXPECT_TRUE(hmo::ValidateStatsOffset<float>(message));
  EXPECT_FALSE(hmo::ValidateStatsOffset<int>(message));
  // One of the numbers is missing. The workout statistics set above are still valid, so this shows
  // that the segment statistics are checked as well.
  message.segment_stats_offset = pb::StatsData::Message{
      5, pb::StatsValue::Message{{}, pb::FloatStatsValue::Message{1.0f, {}, 1.5f}}};
  EXPECT_FALSE(hmo::ValidateStatsOffset<float>(message));
  EXPECT_TRUE(
      logs.Contains("Invalid segment stats offset for canonical type CANONICAL_TYPE_SPEED"));
  // Statistics without any value count as absent and pass.
  message.segment_stats_offset = pb::StatsData::Message{};
  EXPECT_TRUE(hmo::ValidateStatsOffset<float>(message));
}

}  // namespace

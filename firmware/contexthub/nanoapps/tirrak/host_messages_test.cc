// The low-SpO2 nanoapp's host messages: the enable request and utility
// decoders, and the history series as protoc reads them (one key per
// repeated element).

#include "tirrak/host_messages.h"

#include <string>
#include <vector>

#include "fitness_testing/fitness_testing.h"
#include "gtest/gtest.h"
#include "nanoapp_cli_util.pb.h"
#include "nanoapp_test/harness.h"
#include "pb_encode.h"
#include "tirrak.pb.h"

namespace chre::tirrak {
namespace {

using nanoapp_test::Harness;
using nanoapp_test::RecordingNanoapp;

// A copy of one message, kept for checks after the nanoapp has finished running.
struct Sent {
  uint32_t type;
  std::vector<uint8_t> bytes;
};

// Copies the bytes because the message owns runtime heap memory, which is released when `message`
// goes away after the call. Send always reports success, so the counts the senders return must
// equal the number of recorded messages.
struct RecordingSink : MessageSink {
  bool Send(EncodedMessage message, uint32_t type) override {
    sent.push_back(
        {type, std::vector<uint8_t>(message.bytes.get(), message.bytes.get() + message.size)});
    return true;
  }
  std::vector<Sent> sent;
};

// Reads the bytes with protoc against the schema, so the encoders are checked by a parser other
// than nanopb. The result is text with one line per scalar or repeated element, which the tests
// search or compare.
std::string Decode(const std::vector<uint8_t>& bytes, const char* type) {
  return fitness::testing::ProtocDecode(bytes, VEK_TIRRAK_PROTO_DIR, "tirrak.proto",
                                        std::string("tirrak.") + type);
}

// Counts plain substring matches, not whole field names: "host_time_ns: 7" also matches inside a
// longer name ending that way, or before a further digit. Keys that end in a newline rule out the
// second case.
size_t Count(const std::string& text, const std::string& key) {
  size_t n = 0;
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) ++n;
  return n;
}

// The encoders allocate from the runtime heap, so they run as a nanoapp.
class TirrakMessagesTest : public ::testing::Test {
 protected:
  void SetUp() override { id_ = harness_.Start(app_); }
  // Code that encodes must go through here so that it runs as the nanoapp started in SetUp, whose
  // id selects the context.
  void Run(std::function<void()> fn) { harness_.RunIn(id_, std::move(fn)); }

  Harness harness_;
  RecordingNanoapp app_{"tirrak_messages", 0x4E6F72766C00F001ull};
  uint16_t id_ = 0;
};

// Builds decoder input in ordinary memory, so the decoder tests need no running nanoapp. A message
// over 256 bytes would fail the expectation.
template <typename T>
std::vector<uint8_t> Encode(const pb_msgdesc_t* fields, const T& message) {
  std::vector<uint8_t> bytes(256);
  pb_ostream_t stream = pb_ostream_from_buffer(bytes.data(), bytes.size());
  EXPECT_TRUE(pb_encode(&stream, fields, &message));
  bytes.resize(stream.bytes_written);
  return bytes;
}

// The first request holds two incomplete groups and one complete single field. The second
// completes the groups with counts beyond both ends of the range. Both use the same `r`, so fields
// set earlier stay set.
TEST(TirrakEnableRequestTest, GroupsApplyOnlyWhenWholeAndCountsAreClamped) {
  tirrak_TirrakEnableRequest r = tirrak_TirrakEnableRequest_init_zero;
  r.has_probability_threshold = r.has_probability_min_count = true;
  r.probability_threshold = 0.7f;
  r.probability_min_count = 3;
  r.has_barometer_min_hpa = true;
  r.barometer_min_hpa = 800;
  r.has_verbose_logging = r.verbose_logging = true;
  std::vector<uint8_t> bytes = Encode(tirrak_TirrakEnableRequest_fields, r);
  EnableConfig config;
  ASSERT_TRUE(DecodeTirrakEnableRequest(bytes.data(), bytes.size(), &config));
  EXPECT_FALSE(config.has_probability_thresholds);  // field 10 missing
  EXPECT_FALSE(config.has_barometer);               // field 2 missing
  EXPECT_TRUE(config.has_verbose_logging && config.verbose_logging);
  EXPECT_FALSE(config.has_countdown);

  // The third probability field completes that group. The counts now check both clamp limits:
  // 70000 becomes 65535 and -4 becomes 0.
  r.has_probability_lookback_count = true;
  r.probability_min_count = 70000;
  r.probability_lookback_count = -4;
  r.has_barometer_max_delta_hpa = true;
  r.barometer_max_delta_hpa = 100;
  bytes = Encode(tirrak_TirrakEnableRequest_fields, r);
  ASSERT_TRUE(DecodeTirrakEnableRequest(bytes.data(), bytes.size(), &config));
  ASSERT_TRUE(config.has_probability_thresholds);
  EXPECT_FLOAT_EQ(config.probability_threshold, 0.7f);
  EXPECT_EQ(config.probability_min_count, 65535);
  EXPECT_EQ(config.probability_lookback_count, 0);
  ASSERT_TRUE(config.has_barometer);
  EXPECT_FLOAT_EQ(config.barometer_min_hpa, 800);
  EXPECT_FLOAT_EQ(config.barometer_max_delta_hpa, 100);

  const uint8_t garbage[] = {0x0A, 0xFF};
  EXPECT_FALSE(DecodeTirrakEnableRequest(garbage, sizeof(garbage), &config));
  // `config` still holds the barometer values from the earlier success, since a failed decode
  // leaves it alone. The check below therefore also proves that a successful decode clears old
  // settings.
  EXPECT_TRUE(DecodeTirrakEnableRequest(nullptr, 0, &config));  // empty: nothing set
  EXPECT_FALSE(config.has_barometer || config.has_post_check_enabled);
}

TEST(TirrakUtilityRequestTest, ReadsMemberNineteenOnly) {
  // Pairs the command tag and value put into the envelope with the kind expected back. False
  // values are included to show that a command is recognised by its presence, not by its value.
  struct Case {
    pb_size_t which;
    bool value;
    UtilityCommand::Kind kind;
  };
  const Case cases[] = {
      {nanoapp_cli_util_TirrakNanoappRequest_enable_tag, true, UtilityCommand::Kind::kEnable},
      {nanoapp_cli_util_TirrakNanoappRequest_enable_tag, false, UtilityCommand::Kind::kEnable},
      {nanoapp_cli_util_TirrakNanoappRequest_trigger_detection_event_tag, false,
       UtilityCommand::Kind::kTrigger},
      {nanoapp_cli_util_TirrakNanoappRequest_restrict_to_gating_stage_tag, true,
       UtilityCommand::Kind::kRestrict},
      {nanoapp_cli_util_TirrakNanoappRequest_trigger_repeat_detection_event_tag, true,
       UtilityCommand::Kind::kTriggerRepeat},
      {0, false, UtilityCommand::Kind::kOther},  // the member with no command
  };
  for (const Case& c : cases) {
    nanoapp_cli_util_Request r = nanoapp_cli_util_Request_init_zero;
    r.which_request = nanoapp_cli_util_Request_tirrak_nanoapp_request_tag;
    r.request.tirrak_nanoapp_request.which_command = c.which;
    // The commands are bools in one union, so writing through `enable` sets the value for
    // whichever command `which` selects. With tag 0 no command is encoded at all, and only the
    // empty member remains.
    r.request.tirrak_nanoapp_request.command.enable = c.value;
    const std::vector<uint8_t> bytes = Encode(nanoapp_cli_util_Request_fields, r);
    UtilityCommand command;
    ASSERT_TRUE(DecodeUtilityRequest(bytes.data(), bytes.size(), &command)) << c.which;
    EXPECT_EQ(command.kind, c.kind) << c.which;
    // The nanopb tag and the decoder's field enumerator are both the protobuf field number, so
    // they can be compared directly. The last case expects 0 because no field was read.
    EXPECT_EQ(command.which, c.which);
    EXPECT_EQ(command.value, c.value) << c.which;
  }
  nanoapp_cli_util_Request other = nanoapp_cli_util_Request_init_zero;
  other.which_request = nanoapp_cli_util_Request_udpa_nanoapp_request_tag;
  const std::vector<uint8_t> bytes = Encode(nanoapp_cli_util_Request_fields, other);
  UtilityCommand command;
  // Another nanoapp's envelope must decode successfully and be told apart by kind alone, whereas
  // the malformed bytes further down must return false.
  ASSERT_TRUE(DecodeUtilityRequest(bytes.data(), bytes.size(), &command));
  EXPECT_EQ(command.kind, UtilityCommand::Kind::kNotTirrak);
  const uint8_t garbage[] = {0x9A, 0x01, 0x05, 0x08};
  EXPECT_FALSE(DecodeUtilityRequest(garbage, sizeof(garbage), &command));
}

// Fills both histories so that each leaves a partial last slice, then checks every message for its
// times, element count and final mark.
TEST_F(TirrakMessagesTest, HistoryReportsSliceAFullHistoryAndEndWithFinal) {
  auto probabilities = std::make_unique<ProbabilityHistory>();
  auto timestamps = std::make_unique<TimestampHistory>();
  for (uint32_t i = 0; i < kProbabilityHistorySize; ++i) probabilities->PushBack(0.25f);
  // Increasing values let the test recognise the newest entry: 705 of them run from 1000 to 1704.
  for (uint32_t i = 0; i < kLevelHistorySize; ++i) timestamps->PushBack(1000u + i);
  RecordingSink sink;
  Run([&] { EXPECT_EQ(SendModelProbabilityHistory(7, 9, *probabilities, *timestamps, sink), 7u); });
  ASSERT_EQ(sink.sent.size(), 7u);
  // The slices add up to the full histories: 3 * 375 + 283 = 1408 probabilities and 2 * 350 + 5 =
  // 705 timestamps.
  const size_t probability_counts[] = {375, 375, 375, 283};
  const size_t timestamp_counts[] = {350, 350, 5};
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(sink.sent[i].type, kModelOutputHistoryType);
    const std::string text = Decode(sink.sent[i].bytes, "ModelOutputHistoryReport");
    EXPECT_EQ(Count(text, "host_time_ns: 7\n"), 1u) << i;
    EXPECT_EQ(Count(text, "boot_time_ns: 9\n"), 1u) << i;
    EXPECT_EQ(Count(text, "probabilities: "), i < 4 ? probability_counts[i] : 0) << i;
    // Messages 0 to 3 carry probabilities only and 4 to 6 timestamps only, hence the shift by 4.
    EXPECT_EQ(Count(text, "timestamps_ns: "), i < 4 ? 0 : timestamp_counts[i - 4]) << i;
    EXPECT_EQ(Count(text, "final: true"), i == 6 ? 1u : 0u) << i;
  }
  // The last message must hold the newest timestamp, which shows that slices run from oldest to
  // newest and drop nothing at the end.
  EXPECT_NE(Decode(sink.sent[6].bytes, "ModelOutputHistoryReport").find("timestamps_ns: 1704\n"),
            std::string::npos);
  // Unpacked: the raw reading shows one key per element.
  EXPECT_EQ(Count(fitness::testing::ProtocDecodeRaw(sink.sent[4].bytes), "6: "), 350u);

  // Timestamps alone are not enough: with no probabilities the whole report is skipped, not just
  // its first half.
  sink.sent.clear();
  ProbabilityHistory empty;
  Run([&] { EXPECT_EQ(SendModelProbabilityHistory(7, 9, empty, *timestamps, sink), 0u); });
  EXPECT_TRUE(sink.sent.empty());
}

// None of the four sliced sources is set, so the first message is also the last and must carry the
// final mark. The short histories travel in that same message.
TEST_F(TirrakMessagesTest, PostDetectionSeriesWithoutHistoriesIsOneFinalMessage) {
  chre::ArrayQueue<float, kBarometerHistorySize> barometer;
  barometer.push(1000.5f);
  barometer.push(1000.25f);
  chre::ArrayQueue<float, kPerfusionHistorySize> perfusion;
  // The negative value must be carried like any other, so three elements are expected.
  for (const float p : {0.5f, -1.0f, 0.75f}) perfusion.push(p);
  SleepChangeHistory sleep;
  sleep.PushBack(11);
  PostDetectionContext context;
  context.host_time_ns = 42;
  context.boot_time_ns = 43;
  context.barometer_history = &barometer;
  context.perfusion_history = &perfusion;
  context.sleep_changes = &sleep;
  context.sleep_state_enabled = true;
  RecordingSink sink;
  Run([&] { EXPECT_EQ(BuildAndSendPostDetectionEventMetadata(context, sink), 1u); });
  ASSERT_EQ(sink.sent.size(), 1u);
  EXPECT_EQ(sink.sent[0].type, kPostDetectionEventType);
  const std::string text = Decode(sink.sent[0].bytes, "PostDetectionEventMetadata");
  EXPECT_NE(text.find("final: true"), std::string::npos) << text;
  EXPECT_EQ(Count(text, "barometer_history_hpa: "), 2u);
  EXPECT_EQ(Count(text, "perfusion_history: "), 3u);
  EXPECT_NE(text.find("sleep_state_change_times_ns: 11"), std::string::npos);
  EXPECT_NE(text.find("boot_time_ns: 43"), std::string::npos);
}

// Fills all four sliced sources and varies only the number of PPG samples requested, which changes
// how many messages lie between the levels and the timestamps.
TEST_F(TirrakMessagesTest, PostDetectionSeriesSlicesEachSourceInOrder) {
  auto probabilities = std::make_unique<ProbabilityHistory>();
  auto levels = std::make_unique<LevelHistory>();
  auto timestamps = std::make_unique<TimestampHistory>();
  auto ppg = std::make_unique<RawPpgRing>();
  for (int i = 0; i < 10; ++i) probabilities->PushBack(0.5f);
  for (int i = 0; i < 5; ++i) levels->PushBack(Spo2Level::kFalling);
  for (int i = 0; i < 5; ++i) timestamps->PushBack(100u + static_cast<uint64_t>(i));
  // Each value equals its index, so the first value printed reveals where the PPG slice began.
  for (uint32_t i = 0; i < kRawPpgSize; ++i) ppg->PushBack(static_cast<float>(i));
  PostDetectionContext context;
  context.host_time_ns = 42;
  context.probabilities = probabilities.get();
  context.levels = levels.get();
  context.timestamps = timestamps.get();
  context.raw_ppg = ppg.get();

  struct Case {
    uint64_t requested;
    size_t ppg_messages;
    const char* first_value;
  };
  // 7125 samples need ten messages and start at 0. 1000 samples need two, of 750 and 250, and
  // start at 7125 - 1000 = 6125. A request for 0 sends no PPG, so there is no first value to
  // check.
  const Case cases[] = {{7125, 10, "raw_ppg: 0\n"}, {1000, 2, "raw_ppg: 6125\n"}, {0, 0, nullptr}};
  for (const Case& c : cases) {
    context.ppg_samples_post_detection = c.requested;
    RecordingSink sink;
    Run([&] { BuildAndSendPostDetectionEventMetadata(context, sink); });
    // First message, probabilities, levels, PPG, timestamps.
    ASSERT_EQ(sink.sent.size(), 4 + c.ppg_messages) << c.requested;
    std::vector<std::string> texts;
    for (const Sent& s : sink.sent) texts.push_back(Decode(s.bytes, "PostDetectionEventMetadata"));
    EXPECT_NE(texts[0].find("final: false"), std::string::npos);
    EXPECT_EQ(Count(texts[1], "probabilities: "), 10u);
    // protoc shows the level as its number, 6 for kFalling.
    EXPECT_EQ(Count(texts[2], "levels: 6"), 5u);
    size_t ppg_values = 0;
    for (size_t i = 0; i < c.ppg_messages; ++i) {
      const size_t n = Count(texts[3 + i], "raw_ppg: ");
      // Cannot wrap, because `i` stays below the expected message count: for 7125 the last round
      // leaves 7125 - 6750 = 375.
      const size_t left = static_cast<size_t>(c.requested) - 750 * i;
      EXPECT_EQ(n, left < 750 ? left : 750u) << i;  // 7125: nine of 750, one of 375
      ppg_values += n;
    }
    EXPECT_EQ(ppg_values, c.requested);
    if (c.first_value != nullptr) {
      EXPECT_NE(texts[3].find(c.first_value), std::string::npos);
    }
    // The timestamps come last whether or not PPG was sent, so they are looked up from the end.
    EXPECT_EQ(Count(texts.back(), "timestamps_ns: "), 5u);
    for (size_t i = 0; i < texts.size(); ++i) {
      EXPECT_EQ(Count(texts[i], "host_time_ns: 42"), 1u) << i;
      // The opening message prints "final: false", which this key does not match. Only the last
      // message may print true.
      EXPECT_EQ(Count(texts[i], "final: true"), i + 1 == texts.size() ? 1u : 0u) << i;
    }
  }
}

TEST_F(TirrakMessagesTest, PpgStartCountsFromTheOldestStoredValue) {
  // 300 stored, 7000 requested: the first 125 are skipped; with 7100
  // requested nothing is left, and `final` still comes on the first message.
  auto ppg = std::make_unique<RawPpgRing>();
  // The ring is only partly filled, which separates the requested count from the stored one.
  // Values again equal their index.
  for (int i = 0; i < 300; ++i) ppg->PushBack(static_cast<float>(i));
  PostDetectionContext context;
  context.raw_ppg = ppg.get();
  context.ppg_samples_post_detection = 7000;
  RecordingSink sink;
  Run([&] { BuildAndSendPostDetectionEventMetadata(context, sink); });
  // One opening message plus one PPG slice: the start is 7125 - 7000 = 125, and the 175 values
  // left fit into a single slice.
  ASSERT_EQ(sink.sent.size(), 2u);
  const std::string ppg_text = Decode(sink.sent[1].bytes, "PostDetectionEventMetadata");
  EXPECT_EQ(Count(ppg_text, "raw_ppg: "), 175u);
  EXPECT_NE(ppg_text.find("raw_ppg: 125\n"), std::string::npos);

  // Now the start is 7125 - 6800 = 325, past the 300 stored values. No slice follows, so the
  // opening message has to be the final one.
  context.ppg_samples_post_detection = 6800;
  sink.sent.clear();
  Run([&] { BuildAndSendPostDetectionEventMetadata(context, sink); });
  ASSERT_EQ(sink.sent.size(), 1u);
  EXPECT_NE(Decode(sink.sent[0].bytes, "PostDetectionEventMetadata").find("final: true"),
            std::string::npos);
}

// Encodes each event with a mix of true and false arguments and compares the complete text, so a
// missing, extra or swapped field fails the test.
TEST_F(TirrakMessagesTest, EventsCarryEveryField) {
  MotionHistory motion;
  motion.PushBack(0.25f);
  motion.PushBack(1.5f);
  std::vector<uint8_t> detection, failure, motion_bytes, status;
  // The messages are created, copied and released inside this call because their buffers come from
  // the runtime heap. Only the copied bytes are used after it. An ASSERT in here leaves just the
  // lambda, not the test.
  Run([&] {
    EncodedMessage m = EncodeDetectionEvent(5, 6, false, true, true);
    ASSERT_TRUE(m);
    detection.assign(m.bytes.get(), m.bytes.get() + m.size);
    // Assigning to `m` releases the previous buffer, so its bytes have to be copied out first.
    m = EncodeDetectionPostCheckFailureEvent(8, 2, true, false, true);
    ASSERT_TRUE(m);
    failure.assign(m.bytes.get(), m.bytes.get() + m.size);
    m = EncodePostDetectionMotionEvent(9, true, motion);
    ASSERT_TRUE(m);
    motion_bytes.assign(m.bytes.get(), m.bytes.get() + m.size);
    tirrak_TirrakStatusEvent event = tirrak_TirrakStatusEvent_init_zero;
    event.has_algo_version = true;
    event.algo_version = kAlgoVersion;
    DurationHistory gate;
    for (const uint64_t d : {10u, 20u, 30u}) gate.PushBack(d);
    // `gate` is bound only during this call; the encoder clears the callback in `event` before it
    // returns.
    m = EncodeTirrakStatusEvent(event, gate);
    ASSERT_TRUE(m);
    status.assign(m.bytes.get(), m.bytes.get() + m.size);
  });
  // The false value must appear in the text, which shows that the presence flags are set even for
  // default values.
  EXPECT_EQ(Decode(detection, "DetectionEvent"),
            "host_time_ns: 5\nboot_time_ns: 6\nforced: false\nrepeat: true\n"
            "reverse_check_result: true\n");
  EXPECT_EQ(Decode(failure, "DetectionPostCheckFailureEvent"),
            "host_time_ns: 8\nfailed_periodicity_channels: 2\nhypoxia_history_passed: true\n"
            "no_breathing_passed: false\nflag: true\n");
  EXPECT_EQ(Decode(motion_bytes, "PostDetectionMotionCheckEvent"),
            "detection_host_time_ns: 9\naccel_ptp_g: 0.25\naccel_ptp_g: 1.5\n"
            "motion_detected: true\n");
  // Fields of the status event that were never marked present must not show up, so only the
  // version and the three durations are expected, oldest first.
  EXPECT_EQ(Decode(status, "TirrakStatusEvent"),
            "algo_version: 202510060\naccel_gate_durations_ns: 10\naccel_gate_durations_ns: 20\n"
            "accel_gate_durations_ns: 30\n");
}

}  // namespace
}  // namespace chre::tirrak

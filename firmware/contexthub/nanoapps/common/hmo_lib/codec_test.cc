// The generated codecs: byte-exact output, presence, capacities and what
// protoc reads from the same .proto files.

#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "hmo/data_updates_batch.h"
#include "hmo/proto/breathing_quality_metrics.pwpb.h"
#include "hmo/proto/hmo_msg.pwpb.h"
#include "hmo/proto/hsvq_hal_oem_heart_rate_zones.pwpb.h"
#include "hmo/proto/metrics_manager.pwpb.h"
#include "hmo/proto/session_sync.pwpb.h"
#include "hmo/protocol.h"
#include "hmo_msg.pb.h"

namespace {

namespace pb = hmo::msg::pwpb;
using Bytes = std::vector<uint8_t>;

Bytes ToBytes(pw::ConstByteSpan span) {
  return Bytes(reinterpret_cast<const uint8_t*>(span.data()),
               reinterpret_cast<const uint8_t*>(span.data()) + span.size());
}
// The span borrows the vector's storage, so `bytes` has to outlive the decoder that reads through
// it.
pw::ConstByteSpan Span(const Bytes& bytes) {
  return pw::as_bytes(pw::span<const uint8_t>(bytes.data(), bytes.size()));
}

// protoc's text form of `bytes` decoded as `type` from `proto` in `dir`.
std::string ProtocDecode(const Bytes& bytes, const std::string& type, const std::string& dir,
                         const std::string& proto) {
  // The file name depends on the message type alone, so a second decode of the same type
  // overwrites the first one's input.
  const std::string in = std::string(VEK_TEST_OUTPUT_DIR) + "/hmo_decode_" + type + ".bin";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before protoc opens it.
  std::ofstream(in, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  // Standard error is folded into the pipe, so protoc's complaint ends up in the returned text and
  // in a failing test's output.
  const std::string command = std::string(VEK_PROTOC) + " --decode=" + type + " -I" + dir + " " +
                              dir + "/" + proto + " < " + in + " 2>&1";
  std::string text;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "popen failed";
  std::array<char, 512> chunk;
  while (fgets(chunk.data(), chunk.size(), pipe) != nullptr) text += chunk.data();
  const int rc = pclose(pipe);
  // A failed decode is returned as text too, so callers that search for a field miss it and can
  // print the reason.
  return rc == 0 ? text : "protoc failed: " + text;
}

TEST(HmoCodec, OemAndSessionSyncBytes) {
  std::array<std::byte, 32> buffer;
  hsvq_hal::oem::breathing_quality_metrics::pwpb::BreathingQualityMetricsData::MemoryEncoder bqm(
      buffer);
  ASSERT_TRUE(bqm.Write({7, true, true}).ok());
  // Each tag is the field number shifted left by three plus the wire type: 0x08, 0x10 and 0x18 are
  // fields 1, 2 and 3 as varints, and true is written as 1.
  EXPECT_EQ(ToBytes(bqm.data()), (Bytes{0x08, 0x07, 0x10, 0x01, 0x18, 0x01}));

  // OEM configurations decode with unknown fields skipped.
  namespace hrz = hsvq_hal::oem::heart_rate_zones::pwpb;
  // Field 7 (tag 0x38) stands between fields 2 and 3, so the decoder has to step over it and go on
  // to read the peak. 0x8C 0x01 is 12 + 128 = 140 and 0xA0 0x01 is 32 + 128 = 160.
  const Bytes zones = {0x08, 0x73, 0x10, 0x8C, 0x01, 0x38, 0x01, 0x18, 0xA0, 0x01};
  hrz::PredefinedHeartRateZonesConfig::Message config;
  ASSERT_TRUE(hrz::PredefinedHeartRateZonesConfig::StreamDecoder(Span(zones)).Read(config).ok());
  EXPECT_EQ(config.fat_burn_bpm, 115);
  EXPECT_EQ(config.cardio_bpm, 140);
  EXPECT_EQ(config.peak_bpm, 160);

  namespace ss = android::healthservices::sessionsync::pwpb;
  ss::DataUpdate::Message update;
  update.heart_rate_bpm = 72.5f;
  ss::DataUpdate::MemoryEncoder heart_rate(buffer);
  ASSERT_TRUE(heart_rate.Write(update).ok());
  // 0x6D is 13 << 3 | 5, field 13 as a fixed 32-bit value, and 72.5f is 0x42910000 with its low
  // byte first.
  EXPECT_EQ(ToBytes(heart_rate.data()), (Bytes{0x6D, 0x00, 0x00, 0x91, 0x42}));

  // An upload without points or OEM data writes neither field 2 nor 30.
  ss::DataMessage::Message upload;
  upload.time_ns = 5;
  upload.workout = std::move(update);
  // This encoder starts again at the front of the shared buffer and overwrites the bytes behind
  // heart_rate.data(), which is why those were compared first.
  ss::DataMessage::MemoryEncoder message(buffer);
  ASSERT_TRUE(message.Write(upload).ok());
  // 0x08 0x05 is the time, and 0x1A 0x05 opens field 3 as a nested message of five bytes, the same
  // five as above.
  EXPECT_EQ(ToBytes(message.data()), (Bytes{0x08, 0x05, 0x1A, 0x05, 0x6D, 0x00, 0x00, 0x91, 0x42}));
  EXPECT_NE(ProtocDecode(ToBytes(message.data()), "android.healthservices.sessionsync.DataMessage",
                         HMO_SESSION_SYNC_DIR, "session_sync.proto")
                .find("heart_rate_bpm: 72.5"),
            std::string::npos);
}

TEST(HmoCodec, CapabilitiesListEachExerciseTypeOnce) {
  std::array<std::byte, hmo::kSharedEncodingBufferSize> buffer;
  pb::CanonicalTypeCapabilities::MemoryEncoder two(buffer);
  ASSERT_TRUE(two.WriteCanonicalType(pb::CanonicalType::CANONICAL_TYPE_HEART_RATE).ok());
  ASSERT_TRUE(two.WriteExerciseTypes(pb::ExerciseType::EXERCISE_TYPE_RUNNING).ok());
  ASSERT_TRUE(two.WriteExerciseTypes(pb::ExerciseType::EXERCISE_TYPE_HIKING).ok());
  // The exercise types go out unpacked, with the tag 0x10 repeated before each value: 2, then 47
  // (0x2F).
  EXPECT_EQ(ToBytes(two.data()), (Bytes{0x08, 0x66, 0x10, 0x02, 0x10, 0x2F}));

  // All 96 types for a type above 127 fill the shared buffer exactly.
  pb::CanonicalTypeCapabilities::Message all;
  all.canonical_type = pb::CanonicalType::CANONICAL_TYPE_SWIM_LAPS;
  // The values 0 to 95 include zero, which a repeated field must still write as an element.
  for (int i = 0; i < 96; ++i) all.exercise_types.push_back(static_cast<pb::ExerciseType>(i));
  pb::CanonicalTypeCapabilities::MemoryEncoder full(buffer);
  ASSERT_TRUE(full.Write(all).ok());
  // The type takes a tag and a two-byte varint, 3 bytes, and each of the 96 exercise types a tag
  // and one byte: 3 + 96 * 2 = 195.
  EXPECT_EQ(full.size(), 195u);
  EXPECT_EQ(pb::CanonicalTypeCapabilities::EncodedSizeBytes(all), 195u);
  const std::string text = ProtocDecode(ToBytes(full.data()), "hmo.msg.CanonicalTypeCapabilities",
                                        HMO_PROTO_DIR, "hmo_msg.proto");
  EXPECT_NE(text.find("canonical_type: CANONICAL_TYPE_SWIM_LAPS"), std::string::npos) << text;
  EXPECT_NE(text.find("exercise_types: EXERCISE_TYPE_PREPARING"), std::string::npos);
}

TEST(HmoCodec, SetTrackingKeepsPresenceAndBoundsDerivations) {
  // canonical type 102, derivations 10 and 11 (one packed field), segment 0,
  // workout offset with a float member.
  const Bytes with_two = {0x08, 0x66, 0x12, 0x02, 0x0A, 0x0B, 0x28, 0x00,
                          0x5A, 0x05, 0x15, 0x00, 0x00, 0x80, 0x3F};
  // The packed field is 0x12 0x02 0x0A 0x0B: field 2, two bytes, then the values with no tags
  // between them. 0x5A opens field 11, whose member 0x15 is field 2 as a float, 1.0.
  pb::SetTracking::Message message;
  ASSERT_TRUE(pb::SetTracking::StreamDecoder(Span(with_two)).Read(message).ok());
  EXPECT_EQ(message.canonical_type, pb::CanonicalType::CANONICAL_TYPE_HEART_RATE);
  ASSERT_EQ(message.derivations.size(), 2u);
  EXPECT_EQ(message.derivations[1], pb::DataTypeDerivation::DATA_TYPE_DERIVATION_WORKOUT_AVERAGE);
  ASSERT_TRUE(message.segment_number.has_value());  // present though zero
  EXPECT_EQ(*message.segment_number, 0);
  EXPECT_FALSE(message.command.has_value());
  ASSERT_TRUE(message.workout_offset.has_value());
  EXPECT_EQ(message.workout_offset->float_value, 1.0f);
  EXPECT_FALSE(message.workout_offset->int_value.has_value());

  // Four derivations, unpacked, do not fit the three slots.
  const Bytes with_four = {0x08, 0x66, 0x10, 0x0A, 0x10, 0x0B, 0x10, 0x0C, 0x10, 0x14};
  // The same field arrives here as four separate varints (tag 0x10). The fourth value, 0x14, finds
  // no slot, and the read reports that instead of dropping the value silently.
  pb::SetTracking::Message refused;
  EXPECT_EQ(pb::SetTracking::StreamDecoder(Span(with_four)).Read(refused),
            pw::Status::ResourceExhausted());
  // Truncated input fails too.
  const Bytes truncated = {0x08, 0x66, 0x5A, 0x05, 0x15, 0x00};
  // The nested message announces five bytes but only two follow.
  EXPECT_FALSE(pb::SetTracking::StreamDecoder(Span(truncated)).Read(refused).ok());
}

TEST(HmoCodec, EnumerationNames) {
  // A value without an enumerator yields the fallback passed as the second argument; 150 has none,
  // while 199 lies further up and is named.
  EXPECT_STREQ(pb::CanonicalTypeToString(static_cast<pb::CanonicalType>(150), "none"), "none");
  EXPECT_STREQ(pb::CanonicalTypeToString(static_cast<pb::CanonicalType>(199), "none"),
               "CANONICAL_TYPE_VOLATILE_PLATFORM_END");
  // The exercise types end at 95, so 96 is the first value past them.
  EXPECT_STREQ(pb::ExerciseTypeToString(static_cast<pb::ExerciseType>(96), "?"), "?");
  EXPECT_STREQ(pb::ExerciseTypeToString(pb::ExerciseType::EXERCISE_TYPE_HIKING, "?"),
               "EXERCISE_TYPE_HIKING");
  EXPECT_TRUE(hmo::IsSegment(pb::DataTypeDerivation::DATA_TYPE_DERIVATION_SEGMENT_DURATION));
  EXPECT_FALSE(hmo::IsSegment(pb::DataTypeDerivation::DATA_TYPE_DERIVATION_WORKOUT_TOTAL));
}

TEST(HmoCodec, FlatDataUpdatesReadByProtoc) {
  std::array<std::byte, 128> buffer;
  hmo::FlatDataUpdatesEncoder encoder(buffer);
  hmo::MetricData<int> total{pb::CanonicalType::CANONICAL_TYPE_STEPS,
                             pb::DataTypeDerivation::DATA_TYPE_DERIVATION_SEGMENT_TOTAL,
                             3,
                             hmo::kNoAccuracy,
                             2'000'000'000,
                             120};
  ASSERT_TRUE(encoder.EncodeMetricData(total).ok());
  // Field 1 (canonical type 301), field 2 (base 2 s in µs), then one update
  // with the segment number, a zero delta and field 16; no accuracy field.
  EXPECT_EQ(ToBytes(encoder.data()), (Bytes{0x08, 0xAD, 0x02, 0x10, 0x80, 0x89, 0x7A, 0x1A, 0x07,
                                            0x08, 0x03, 0x10, 0x00, 0x80, 0x01, 0x78}));
  hmo::StatsData<float> stats;
  stats.canonical_type = pb::CanonicalType::CANONICAL_TYPE_STEPS;
  stats.derivation = pb::DataTypeDerivation::DATA_TYPE_DERIVATION_WORKOUT_AVERAGE;
  // This is 1.5 ms after the first update, hence the delta of 1500 µs expected below.
  stats.timestamp = 2'001'500'000;
  stats.count = 4;
  stats.min = 1;
  stats.max = 3;
  stats.average = 2;
  // The statistics join the update already in the encoder, so one decode shows both.
  ASSERT_TRUE(encoder.EncodeStatsData(stats).ok());
  const std::string text = ProtocDecode(ToBytes(encoder.data()), "hmo.msg.FlatDataUpdates",
                                        HMO_PROTO_DIR, "hmo_msg.proto");
  EXPECT_NE(text.find("cumulative_segment_count_value_int: 120"), std::string::npos) << text;
  EXPECT_NE(text.find("elapsed_time_since_boot_delta_us: 1500"), std::string::npos) << text;
  EXPECT_NE(text.find("average: 2"), std::string::npos) << text;
}

// The batch encoder writes what the application processor's protobuf
// writes for the same message.
TEST(HmoCodec, FlatDataUpdatesMatchLibprotobuf) {
  std::array<std::byte, 256> buffer;
  hmo::FlatDataUpdatesEncoder encoder(buffer);
  hmo::msg::FlatDataUpdates reference;
  reference.set_canonical_type(hmo::msg::CANONICAL_TYPE_HEART_RATE);
  reference.set_elapsed_time_since_boot_base_us(7'000'000);
  for (int i = 0; i < 3; ++i) {
    hmo::MetricData<float> value{pb::CanonicalType::CANONICAL_TYPE_HEART_RATE,
                                 pb::DataTypeDerivation::DATA_TYPE_DERIVATION_INSTANTANEOUS,
                                 {},
                                 i == 1 ? 2 : hmo::kNoAccuracy,
                                 7'000'000'000u + i * 250'000'000u,
                                 60.5f + i};
    ASSERT_TRUE(encoder.EncodeMetricData(value).ok());
    hmo::msg::FlatDataUpdate* update = reference.add_data_updates();
    // A delta counts from the update before it, not from the base: samples at 7.0, 7.25 and 7.5 s
    // give 0, 250,000 and 250,000 µs, where counting from the base would give 500,000 for the
    // last.
    update->set_elapsed_time_since_boot_delta_us(i == 0 ? 0 : 250'000);
    // kNoAccuracy must leave the field out altogether, so the reference sets it for the middle
    // update only.
    if (i == 1) update->set_accuracy(2);
    update->set_volatile_base_value_float(60.5f + i);
  }
  std::string expected;
  ASSERT_TRUE(reference.SerializeToString(&expected));
  // Comparing bytes rather than parsed messages also pins the order of the fields and the explicit
  // zero delta of the first update.
  EXPECT_EQ(ToBytes(encoder.data()), Bytes(expected.begin(), expected.end()));
}

TEST(HmoCodec, NanoappDataReadFieldByField) {
  // Field 103 {1 {1: 60.0, 2: 80.0, 3: 70.0}}.
  const Bytes bytes = {0xBA, 0x06, 0x11, 0x0A, 0x0F, 0x0D, 0x00, 0x00, 0x70, 0x42,
                       0x15, 0x00, 0x00, 0xA0, 0x42, 0x1D, 0x00, 0x00, 0x8C, 0x42};
  namespace mm = hsvq_hal::metrics_manager::pwpb;
  // 0xBA 0x06 is 58 + 6 * 128 = 826, which is 103 << 3 | 2. The 17 bytes it announces hold a
  // two-byte header and three floats of five bytes each.
  mm::NanoappData::StreamDecoder decoder(Span(bytes));
  // Next() moves onto a field, and only then does Field() have a number to give.
  ASSERT_TRUE(decoder.Next().ok());
  auto field = decoder.Field();
  ASSERT_TRUE(field.ok());
  ASSERT_EQ(*field, mm::NanoappData::Fields::kHeartRateStatsData);
  mm::HeartRateStatsData::Message stats;
  auto nested = decoder.GetHeartRateStatsDataDecoder();
  ASSERT_TRUE(nested.ok());
  ASSERT_TRUE(nested->Read(stats).ok());
  ASSERT_TRUE(stats.stats.has_value());
  EXPECT_EQ(stats.stats->value_2, 80.0f);
  // The end of the input is reported as OutOfRange, and Field() reports it as well instead of
  // repeating the last field.
  EXPECT_EQ(decoder.Next(), pw::Status::OutOfRange());
  EXPECT_EQ(decoder.Field().status(), pw::Status::OutOfRange());
}

}  // namespace
